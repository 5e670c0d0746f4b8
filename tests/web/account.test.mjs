// The pilot's picture and level badge in Settings' Account pane: the cookie shape, the picture's
// address kept an attribute whatever it holds, the first letter without one, the badge above level 0.
// The sign-in code shown as text, and what the pages do with an account set to be deleted.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { answers, drawn, MAIN } from "./support/main-page.mjs";
import { SMALL_MAP } from "./support/map-page.mjs";
import { until } from "./support/page-helpers.mjs";
import { PILOT, state } from "./support/states.mjs";

const { page } = pageTests();

const openAccount = async (p) => {
  await p.locator('.rail .rail-item[data-view="settings"]').click();
  await until(p, () => document.getElementById("settings").open, undefined, "the dialog");
  await p.locator("#tab-set-account").click();
  await until(p, () => !document.getElementById("account-in").hidden, undefined, "the signed-in account");
};

const PENDING = { at: 1700000000, purge: 1702592000, handle: "kiwiflyer", name: "Aroha", avatar: "" };
const pendingState = () => state({ account: { account: null, pendingDeletion: PENDING } });
const question = (p) => p.locator("dialog.m3-dialog:modal", { hasText: "is set to be deleted" });
const dialogButton = (p, label) => p.locator("dialog.m3-dialog:modal .m3-btn", { hasText: new RegExp(`^${label}$`) });
const callsOf = async (p, names) => (await p.calls()).filter((c) => names.includes(c.cmd)).map((c) => [c.cmd, c.args]);
const ACCOUNT_CALLS = ["sign_out", "delete_account", "restore_account"];

const picture = (p) =>
  p.evaluate(() => {
    const holder = document.getElementById("account-avatar");
    const level = document.getElementById("account-level");
    return {
      images: [...holder.querySelectorAll("img")].map((img) => img.getAttribute("src")),
      elements: holder.querySelectorAll("*").length,
      letter: holder.querySelector(".avatar--letter")?.textContent ?? null,
      level: level.hidden ? null : [level.textContent, level.querySelector(".level-badge").getAttribute("aria-label")],
    };
  });

// Settings shut, as a case leaves it open.
const shutSettings = async (p) => {
  // Its close button, which of the two the layout shows: Escape goes only where the focus is.
  await p.locator("#settings-close:visible, #settings-close-list:visible").first().click();
  await until(p, () => !document.getElementById("settings").open, undefined, "the dialog to shut");
};

describe("account pane", () => {
  // One page for the cases that tell it States and read the pane: each State is told whole, and
  // Settings is shut between them. The deletion cases below are asked once per load: their own.
  test("one page: the picture and badge, the modules, Settings' buttons and the sign-in code", (t) => {
    // A picture the page's policy lets load, with quotes and markup after it.
    const hostile =
      "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1 1'%3E%3Crect width='1' height='1' fill='teal'/%3E%3C/svg%3E" +
      `#"><img src=x onerror="window.hit=1"><script>window.hit=2</script>'`;
    return page(
      "index.html",
      {
        ...MAIN,
        answers: answers({
          get_state: { ok: state({ account: { account: { ...PILOT, avatar: hostile, level: 7 } } }) },
          delete_account: { error: "Not while flying" },
          sign_out: { ok: null },
          restore_account: { error: "The site turned it down (error 404)" },
        }),
      },
      async (p) => {
        await drawn(p);
        await t.test("the picture in the cookie shape and the level badge; a picture's address with quotes and markup stays its src", async () => {
          await openAccount(p);
          assert.deepEqual(await picture(p), { images: [hostile], elements: 2, letter: null, level: ["7", "Level 7"] });
          assert.equal(await p.evaluate(() => window.hit), undefined);
          await until(p, () => "avatarCookie" in document.documentElement.dataset, undefined, "the cookie shape");
          const mask = await p.locator("#account-avatar .avatar").evaluate((el) => getComputedStyle(el).maskImage || getComputedStyle(el).webkitMaskImage);
          assert.match(mask, /^url\("data:image\/svg\+xml,/);
          await p.locator("#set-account").screenshot({ path: artifactPath("account-pane.png") });

          await p.fire("state", state({ account: { account: { ...PILOT, name: "élan", avatar: null, level: 0 } } }));
          await until(p, () => document.getElementById("account-level").hidden, undefined, "the badge to go");
          assert.deepEqual(await picture(p), { images: [], elements: 1, letter: "É", level: null });

          await p.fire("state", state({ account: { account: { ...PILOT, avatar: "", level: 30 } } }));
          await until(p, () => !document.getElementById("account-level").hidden, undefined, "the badge");
          assert.deepEqual((await picture(p)).level, ["30", "Level 30"]);
          assert.equal(await p.locator("#account-level .level-badge").getAttribute("data-tier"), "2");
          // The rise from 7 to 30 shows the level-up over the window, which lies over Settings' close
          // button for four seconds unless clicked away.
          await p.locator(".lu").click();
          await until(p, () => !document.querySelector(".lu"), undefined, "the level-up to go");
          await shutSettings(p);
        });

        await t.test("the page modules are provided to the bell and the search", async () => {
          const made = await p.evaluate(async () => {
            const { neighbour } = await import("./neighbours.js");
            const parsed = (html) => {
              const body = new DOMParser().parseFromString(html, "text/html").body;
              return [...body.querySelectorAll("*")].map((el) => [el.tagName, el.className, el.getAttribute("src"), el.textContent]);
            };
            return [
              parsed(neighbour("avatar").avatar({ handle: "tui", avatar: 'a"b<c>' }, "bell-avatar")),
              parsed(neighbour("levels").levelBadge(12, "bell-level")),
              neighbour("levels").levelBadge(0, "bell-level"),
              neighbour("levels").levelBadge("7; x", "bell-level"),
            ];
          });
          assert.deepEqual(made[0], [
            ["SPAN", "avatar bell-avatar", null, ""],
            ["IMG", "", 'a"b<c>', ""],
          ]);
          assert.deepEqual(made[1], [["SPAN", "level-badge bell-level", null, "12"]]);
          assert.deepEqual(made.slice(2), ["", ""]);
        });

        await t.test("Settings' buttons ask before deleting, and a refusal is told in the snackbar", async () => {
          await p.fire("state", state({ account: { account: PILOT } }));
          await openAccount(p);
          await p.locator("#account-delete").click();
          await dialogButton(p, "Cancel").click();
          assert.deepEqual(await callsOf(p, ACCOUNT_CALLS), []);
          await p.locator("#account-delete").click();
          assert.match(await p.locator("dialog.m3-dialog:modal").textContent(), /Delete @kiwiflyer\?/);
          await dialogButton(p, "Delete").click();
          await until(p, () => /Couldn't delete it: Not while flying/.test(document.body.textContent), undefined, "the snackbar");
          assert.deepEqual(await callsOf(p, ACCOUNT_CALLS), [["delete_account", { now: false }]]);

          await p.locator("#sign-out").click();
          await until(p, () => window.__standin.calls.some((c) => c.cmd === "sign_out"), undefined, "sign_out");

          // Set to be deleted now: the pane offers the three answers; the question was asked already.
          await p.fire("state", pendingState());
          await dialogButton(p, "Cancel deletion").click();
          await until(p, () => /Couldn't call it off: The site turned it down \(error 404\)/.test(document.body.textContent), undefined, "the snackbar");
          await until(p, () => !document.getElementById("account-deleting").hidden, undefined, "the pane's answers");
          await p.locator("#deleting-keep").click();
          await p.locator("#deleting-out").click();
          await until(p, () => window.__standin.calls.filter((c) => c.cmd === "sign_out").length === 2, undefined, "the second sign_out");
          assert.deepEqual(
            (await callsOf(p, ACCOUNT_CALLS)).map(([cmd]) => cmd),
            ["delete_account", "sign_out", "restore_account", "restore_account", "sign_out"],
          );
          await shutSettings(p);
        });

        await t.test("a sign-in code holding markup shows as text", async () => {
          const code = '<img src=x onerror="window.hit=1">&amp;';
          await p.fire("state", state({ account: { code } }));
          await p.locator('.rail .rail-item[data-view="settings"]').click();
          await p.locator("#tab-set-account").click();
          await until(p, () => !document.getElementById("account-wait").hidden, undefined, "the waiting sign-in");
          assert.equal(await p.locator("#account-code").textContent(), code);
          assert.equal(await p.locator("#account-code img").count(), 0);
          assert.equal(await p.evaluate(() => window.hit), undefined);
        });
      },
    );
  });

  for (const [label, expected] of [
    ["Cancel deletion", [["restore_account", null]]],
    ["Delete now", [["delete_account", { now: true }]]],
    ["Sign out", [["sign_out", null]]],
  ]) {
    test(`with a deletion pending the page asks once per load; "${label}" calls its command`, () =>
      page(
        "index.html",
        { ...MAIN, viewport: SMALL_MAP, answers: answers({ get_state: { ok: pendingState() }, restore_account: { ok: null }, delete_account: { ok: null }, sign_out: { ok: null } }) },
        async (p) => {
          await drawn(p);
          await question(p).waitFor();
          assert.match(await question(p).textContent(), /@kiwiflyer is set to be deleted.*hidden till 14 December 2023/);
          await dialogButton(p, label).click();
          // Deleting at once is asked again.
          if (label === "Delete now") {
            await until(p, () => /now\?/.test(document.querySelector("dialog.m3-dialog:modal")?.textContent), undefined, "the second question");
            await dialogButton(p, "Delete now").click();
          }
          await until(p, (names) => window.__standin.calls.some((c) => names.includes(c.cmd)), ACCOUNT_CALLS, "the command");
          assert.deepEqual(await callsOf(p, ACCOUNT_CALLS), expected);
          await p.fire("state", pendingState());
          await p.fire("state", pendingState());
          assert.equal(await question(p).count(), 0, "asked once");
        },
      ));
  }
});
