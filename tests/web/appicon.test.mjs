// The application icon on the main page: what a window tells the native side when it opens, the
// App icon grid by group, December 2026's limited-edition offer and its claim, the redraw when the
// claims change, the top bar's brand icon, and the reset.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { answers, drawn, MAIN } from "./support/main-page.mjs";
import { SMALL_MAP } from "./support/map-page.mjs";
import { keepSnackbars, pauseClock, until } from "./support/page-helpers.mjs";

const { page } = pageTests();

const XMAS = "christmas-2026";
const december = { ok: { claimed: [], claimable: [XMAS] } };
const claimedAlready = { ok: { claimed: [XMAS], claimable: [] } };
const noClaims = { ok: { claimed: [], claimable: [] } };
const iconAnswers = (extra = {}) => answers({ app_icon_claims: noClaims, set_app_icon: { ok: null }, ...extra });

const openIcons = async (p) => {
  await p.evaluate(() => window.dispatchEvent(new CustomEvent("open-settings", { detail: "appearance#app-icons" })));
  await until(p, () => !document.getElementById("app-icons-card").hidden && !!document.querySelector("#app-icons .app-icon"), undefined, "the grid");
};
// Settings shut, as a case leaves it open.
const shutSettings = async (p) => {
  // Its close button, which of the two the layout shows: Escape goes only where the focus is.
  await p.locator("#settings-close:visible, #settings-close-list:visible").first().click();
  await until(p, () => !document.getElementById("settings").open, undefined, "Settings to shut");
};
const groups = (p) =>
  p.evaluate(() =>
    [...document.querySelectorAll("#app-icons > .app-icon-group")].map((label) => {
      const items = [];
      for (let n = label.nextElementSibling; n && !n.classList.contains("app-icon-group"); n = n.nextElementSibling) {
        if (n.classList.contains("app-icon-offer-card")) items.push("offer:" + n.dataset.icon);
        else items.push(...[...n.querySelectorAll(".app-icon")].map((b) => b.dataset.icon));
      }
      return [label.textContent, items];
    }),
  );
const checked = (p) => p.evaluate(() => [...document.querySelectorAll('#app-icons .app-icon[aria-checked="true"]')].map((b) => b.dataset.icon));
const calls = async (p, cmd) => (await p.calls()).filter((c) => c.cmd === cmd).map((c) => c.args);
const brand = (p) => p.evaluate(() => {
  const img = document.getElementById("brand-icon");
  return img.hidden ? null : img.getAttribute("src");
});

const LOGO = ["classic", "flower", "clover", "sunny", "burst", "light", "inverse", "mono"];
const PRIDE = ["progress", "rainbow", "trans", "bi", "pan", "lesbian", "mlm", "nonbinary", "asexual", "aromantic"];
const EXTRAS = ["night", "pass", "retro", "snow", "sunset"];

describe("application icon", () => {
  test("a window tells the native side the claims it knows, then its choice, and shows it in the top bar", () =>
    page(
      "index.html",
      { ...MAIN, viewport: SMALL_MAP, storage: { "tbn.app-icon": "night", "tbn.app-icon-claims": JSON.stringify([XMAS]) }, answers: iconAnswers({ app_icon_claims: claimedAlready }) },
      async (p) => {
        await drawn(p);
        await until(p, () => window.__standin.order.includes("invoke set_app_icon"), undefined, "the choice told");
        const order = await p.evaluate(() => window.__standin.order.filter((o) => o.includes("app_icon")));
        assert.deepEqual(order, ["invoke app_icon_claims", "invoke set_app_icon"]);
        assert.deepEqual(await calls(p, "app_icon_claims"), [{ known: [XMAS] }]);
        assert.deepEqual(await calls(p, "set_app_icon"), [{ id: "night" }]);
        await until(p, () => !document.getElementById("brand-icon").hidden, undefined, "the brand icon");
        assert.equal(await brand(p), "app-icons/night.svg");
        assert.equal(await p.locator(".rail-brand").evaluate((el) => el.classList.contains("has-icon")), true);
      },
    ));

  // One page for the grid's cases without an offer: each opens the grid afresh, the refusal comes
  // first (it wants nothing chosen yet), and the reset last, as it leaves the most changed: it
  // takes back the claim the redraw made, and chooses retro in the grid as a kept retro is chosen
  // at the start.
  test("one page: the grid, a refused choice, the redraw on app-icon-claims and the reset", (t) =>
    page("index.html", { ...MAIN, answers: iconAnswers() }, async (p) => {
      await drawn(p);
      await t.test("a choice the native side refuses says why and puts the grid back", async () => {
        await openIcons(p);
        await until(p, () => window.__standin.order.includes("invoke set_app_icon"), undefined, "the start's choice");
        await p.evaluate(() => window.__standin.answer("set_app_icon", { error: "the picture can't be read" }));
        await p.locator('#app-icons .app-icon[data-icon="sunset"]').click();
        await until(p, () => !!document.querySelector(".m3-snackbar-text"), undefined, "the snackbar");
        assert.equal(await p.locator(".m3-snackbar-text").textContent(), "Couldn't change it: the picture can't be read");
        await until(p, () => document.querySelector('#app-icons .app-icon[data-icon="classic"]')?.getAttribute("aria-checked") === "true", undefined, "the grid put back");
        assert.deepEqual(await checked(p), ["classic"]);
        assert.equal(await p.evaluate(() => localStorage.getItem("tbn.app-icon")), null);
        await p.evaluate(() => window.__standin.answer("set_app_icon", { ok: null }));
        await shutSettings(p);
      });

      await t.test("the grid shows the icons by group in the table's order, the limited edition only once claimed", async () => {
        await openIcons(p);
        assert.deepEqual(await groups(p), [["Logo", LOGO], ["Pride", PRIDE], ["Extras", EXTRAS]]);
        assert.deepEqual(await checked(p), ["classic"]);
        const night = p.locator('#app-icons .app-icon[data-icon="night"]');
        assert.equal(await night.getAttribute("aria-label"), "Night");
        assert.equal(await night.locator("img").getAttribute("src"), "app-icons/night.svg");
        assert.equal(await p.locator('#app-icons [role="radiogroup"]').first().getAttribute("aria-label"), "Logo");
        assert.equal(
          await p.locator("#app-icons-card .settings-note").textContent(),
          "On the taskbar, Start menu, tray and your shortcut. Windows can take a moment to show it.",
        );
        await p.locator("#app-icons-card").screenshot({ path: artifactPath("app-icons.png") });

        await night.click();
        await until(p, () => localStorage.getItem("tbn.app-icon") === "night", undefined, "the choice kept");
        assert.deepEqual(await checked(p), ["night"]);
        assert.deepEqual((await calls(p, "set_app_icon")).at(-1), { id: "night" });
        assert.equal(await brand(p), "app-icons/night.svg");
        await shutSettings(p);
      });

      await t.test("the grid is drawn again on app-icon-claims, as when another window claimed the edition", async () => {
        await openIcons(p);
        assert.equal((await groups(p)).length, 3);
        await p.evaluate((id) => {
          localStorage.setItem("tbn.app-icon-claims", JSON.stringify([id]));
          window.dispatchEvent(new CustomEvent("app-icon-claims"));
        }, XMAS);
        await until(p, () => document.querySelectorAll("#app-icons > .app-icon-group").length === 4, undefined, "the redraw");
        assert.deepEqual((await groups(p)).at(-1), ["Limited edition", [XMAS]]);
      });

      await t.test("the reset puts the icon back to classic on both sides and marks it in the grid", async () => {
        // As a page that kept retro would start: the edition unclaimed, no snackbar up, retro chosen
        // and told.
        await p.evaluate(() => {
          localStorage.removeItem("tbn.app-icon-claims");
          window.dispatchEvent(new CustomEvent("app-icon-claims"));
          document.querySelector(".m3-snackbar-close")?.click();
        });
        await until(p, () => document.querySelectorAll("#app-icons > .app-icon-group").length === 3, undefined, "the redraw");
        await until(p, () => !document.querySelector(".m3-snackbar"), undefined, "the snackbar to go");
        await p.locator('#app-icons .app-icon[data-icon="retro"]').click();
        await until(p, () => localStorage.getItem("tbn.app-icon") === "retro", undefined, "retro kept");
        assert.deepEqual((await calls(p, "set_app_icon")).at(-1), { id: "retro" });
        await keepSnackbars(p);
        await shutSettings(p);
        await openIcons(p);
        assert.deepEqual(await checked(p), ["retro"]);
        await p.evaluate(() => window.dispatchEvent(new CustomEvent("open-settings", { detail: "advanced#reset-settings" })));
        await p.locator("#reset-settings").click();
        await p.locator(".m3-dialog-actions button", { hasText: "Reset to default" }).click();
        await until(p, () => document.querySelector(".m3-snackbar-text")?.textContent.startsWith("Settings reset"), undefined, "the snackbar");
        assert.doesNotMatch(await p.locator(".m3-snackbar-text").textContent(), /App icon/);
        assert.deepEqual((await calls(p, "set_app_icon")).at(-1), { id: "classic" });
        assert.equal(await p.evaluate(() => localStorage.getItem("tbn.app-icon")), "classic");
        assert.deepEqual(await checked(p), ["classic"]);
        assert.equal(await brand(p), "app-icons/classic.svg");

        await p.locator(".m3-snackbar button", { hasText: "Undo" }).click();
        await until(p, () => localStorage.getItem("tbn.app-icon") === "retro", undefined, "the undo");
        assert.deepEqual((await calls(p, "set_app_icon")).at(-1), { id: "retro" });
      });
    }));

  // One page for the offer: the failed claim first, as the one that made stops the clock.
  test("one page: the limited edition offered in December 2026, a failed claim and a made one", (t) =>
    page("index.html", { ...MAIN, clock: true, answers: iconAnswers({ app_icon_claims: december, claim_app_icon: { error: "it can't be claimed now" } }) }, async (p) => {
      await drawn(p);
      await t.test("a claim that fails says why, gives the button back and asks the native side for the claims again", async () => {
        await openIcons(p);
        const asked = (await calls(p, "app_icon_claims")).length;
        await p.locator("button.app-icon-offer").click();
        await until(p, () => !!document.querySelector(".m3-snackbar-text"), undefined, "the snackbar");
        assert.equal(await p.locator(".m3-snackbar-text").textContent(), "Couldn't claim it: it can't be claimed now");
        await until(p, (n) => window.__standin.calls.filter((c) => c.cmd === "app_icon_claims").length > n, asked, "the claims asked again");
        assert.equal(await p.locator("button.app-icon-offer").isDisabled(), false);
        assert.equal(await p.evaluate(() => localStorage.getItem("tbn.app-icon")), null);
        await shutSettings(p);
      });

      await t.test("in December 2026 the limited edition is offered, and claiming it toasts and makes it the icon", async () => {
        await p.evaluate((answer) => window.__standin.answer("claim_app_icon", answer), claimedAlready);
        const claimed = (await calls(p, "claim_app_icon")).length;
        await openIcons(p);
        assert.deepEqual((await groups(p)).at(-1), ["Limited edition", [`offer:${XMAS}`]]);
        const offer = p.locator(".app-icon-offer-card");
        assert.equal(await offer.locator(".app-icon-offer-name").textContent(), "Christmas 2026");
        assert.equal(await offer.locator(".app-icon-tag").textContent(), "Limited edition");
        assert.equal(await offer.locator(".app-icon-offer-line").textContent(), "Here till the end of December. Claim it and it's yours to use for good");
        const claim = offer.locator("button.app-icon-offer");
        assert.equal(await claim.getAttribute("aria-label"), "Claim Christmas 2026");
        await p.evaluate(() => window.dispatchEvent(new CustomEvent("open-settings", { detail: "appearance#app-icons" })));
        await until(p, () => document.activeElement.classList.contains("app-icon-offer"), undefined, "the keyboard on the offer");
        // The toast goes by itself after a while: the clock stands still until it has been read.
        await pauseClock(p);
        await p.locator("#app-icons-card").screenshot({ path: artifactPath("app-icons-offer.png") });

        await claim.click();
        await p.clock.runFor(20);
        await until(p, () => !!document.querySelector(".m3-toast-text")?.textContent, undefined, "the toast");
        assert.equal(await p.locator(".m3-toast-text").textContent(), "Christmas 2026 is yours to keep: it's your app's icon now");
        assert.deepEqual((await calls(p, "claim_app_icon")).slice(claimed), [{ id: XMAS }]);
        assert.equal(await p.evaluate(() => localStorage.getItem("tbn.app-icon")), XMAS);
        assert.equal(await p.evaluate(() => localStorage.getItem("tbn.app-icon-claims")), JSON.stringify([XMAS]));
        assert.deepEqual((await groups(p)).at(-1), ["Limited edition", [XMAS]]);
        assert.deepEqual(await checked(p), [XMAS]);
        assert.equal(await brand(p), `app-icons/${XMAS}.svg`);
      });
    }));
});
