// The settings dialog on the main page: opening and its panes, a preference followed by a second
// window, the search, the inert window behind it, switches bound to commands, the panes' lines,
// and resetting every preference with its undo.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { answers, drawn, MAIN } from "./support/main-page.mjs";
import { SMALL_MAP } from "./support/map-page.mjs";
import { keepSnackbars, pauseClock, until } from "./support/page-helpers.mjs";
import { PILOT, state } from "./support/states.mjs";

// The site.json beside the pages, when a case gives one: else the pages' own (none).
let site = null;
const { page } = pageTests({ canned: (key) => (key === "site.json" && site ? { type: "application/json", body: JSON.stringify(site) } : null) });

const openSettings = async (p) => {
  await p.locator('.rail .rail-item[data-view="settings"]').click();
  await until(p, () => document.getElementById("settings").open, undefined, "the dialog");
};
const chosenPane = (p) =>
  p.evaluate(() => [...document.querySelectorAll(".settings-pane")].filter((x) => !x.hidden).map((x) => x.id));
const closeSettings = async (p) => {
  await p.locator("#settings-close").click();
  await until(p, () => !document.getElementById("settings").open, undefined, "the dialog to close");
};
const signedIn = state({ account: { account: PILOT, synced: 1767225600 } });

describe("settings dialog", () => {
  // One page for the cases on the same answers but for open_link's, which its case sets as it goes;
  // the search's and the links' States are told to the page as the native side tells a new one,
  // and the page's own State told again after. Each closes the dialog and its snackbar and puts back
  // the pane it keeps, and the one with a second window, which changes the theme, comes last.
  test("one page: the panes on opening, the window behind, searching, the addresses' links, and a second window following", (t) =>
    page("index.html", { ...MAIN, answers: answers({ open_link: { ok: null } }) }, async (p) => {
      await drawn(p);
      const keptPane = () => p.evaluate(() => localStorage.getItem("tbn.settings-tab"));
      const putBackPane = (pane) =>
        p.evaluate((v) => (v === null ? localStorage.removeItem("tbn.settings-tab") : localStorage.setItem("tbn.settings-tab", v)), pane);
      const pane = await keptPane();
      const putBack = async () => {
        if (await p.evaluate(() => document.getElementById("settings").open)) await closeSettings(p);
        if (await p.locator(".m3-snackbar-close").count()) await p.locator(".m3-snackbar-close").click();
        await until(p, () => !document.querySelector(".m3-snackbar"), undefined, "the snackbar to go");
        await p.fire("state", state());
        await p.evaluate(() => (window.__standin.calls.length = 0));
        await putBackPane(pane);
      };

      await t.test("opens on General at first and then on the pane used last; a pane of one card lists no cards", async () => {
        await openSettings(p);
        assert.deepEqual(await chosenPane(p), ["set-general"]);
        assert.equal(await p.locator("#settings-sections").isHidden(), false);
        assert.equal(await p.locator(".settings-section").count(), 6);
        await p.screenshot({ path: artifactPath("settings-general.png") });
        await p.locator("#tab-set-screenshots").click();
        assert.equal(await p.locator("#settings-sections").isHidden(), true);
        await p.locator("#tab-set-appearance").click();
        assert.equal(await p.locator("#settings-pane-title").textContent(), "Appearance");
        await closeSettings(p);
        await openSettings(p);
        assert.deepEqual(await chosenPane(p), ["set-appearance"]);
        assert.equal(await p.evaluate(() => document.activeElement.id), "tab-set-appearance");
        await closeSettings(p);
        await putBackPane(pane);
      });

      await t.test("a pane asked for with an element's id takes the keyboard; the window behind is inert but for its own buttons; Escape gives all back", async () => {
        await p.locator("#map-search-input").focus();
        const inert = () =>
          p.evaluate(() =>
            ["top-bell", "map-search", "top-home", "win-min", "panel", "window-buttons"].map((id) => document.getElementById(id).closest("[inert]") !== null),
          );
        await p.evaluate(() => window.dispatchEvent(new CustomEvent("open-settings", { detail: "third#simbrief-pilot" })));
        await until(p, () => document.activeElement && document.activeElement.id === "simbrief-pilot", undefined, "the field");
        assert.deepEqual(await chosenPane(p), ["set-third"]);
        assert.deepEqual(await inert(), [true, true, true, false, true, false]);
        assert.equal(await p.locator(".topbar").evaluate((el) => el.inert), false);
        await p.keyboard.press("Escape");
        await until(p, () => !document.getElementById("settings").open, undefined, "the dialog to close");
        assert.equal(await p.evaluate(() => document.activeElement.id), "map-search-input");
        assert.deepEqual(await inert(), [false, false, false, false, false, false]);
        await p.locator("#map-search-input").blur();
        await putBackPane(pane);
      });

      await t.test("searching: words match at the start of words, titles first, at most 40; Escape empties it, then closes", async () => {
        await p.fire("state", signedIn);
        await openSettings(p);
        const field = p.locator("#settings-search");
        await field.fill("out");
        const titles = await p.locator(".settings-result-title").allTextContents();
        assert.ok(titles.includes("Sign out"), titles.join(" | "));
        assert.equal(await p.locator("#settings-nav").isHidden(), true);
        await field.fill("zzzq");
        assert.equal(await p.locator("#settings-found").textContent(), "Nothing found");
        await field.fill("a");
        const many = await p.evaluate(() => [...document.querySelectorAll(".settings-result-title")].map((t) => t.textContent));
        assert.equal(many.length, 40);
        const firstOther = many.findIndex((t) => !/(^|[^\p{L}\p{N}])a/iu.test(t));
        assert.ok(firstOther === -1 || many.slice(firstOther).every((t) => !/(^|[^\p{L}\p{N}])a/iu.test(t)), many.join(" | "));
        assert.equal(await p.locator("#settings-found").textContent(), "40 settings");

        await field.fill("clipboard");
        await field.press("Enter");
        assert.deepEqual(await chosenPane(p), ["set-screenshots"]);
        assert.equal(await p.evaluate(() => document.activeElement.id), "clipboard");
        assert.equal(await p.locator("#settings-search").inputValue(), "");

        await field.fill("theme");
        await field.press("Escape");
        assert.equal(await field.inputValue(), "");
        assert.equal(await p.evaluate(() => document.getElementById("settings").open), true);
        await field.press("Escape");
        await until(p, () => !document.getElementById("settings").open, undefined, "the second Escape to close");
      });
      await putBack();

      await t.test("the flight monitor's and overlay's addresses open in the browser through open_link, a refusal told; hidden, there's nothing to press", async () => {
        await p.fire("state", state({ monitor: { on: true, url: "http://192.168.1.5:8170/x", overlay: true, overlayUrl: "http://127.0.0.1:8170/s3cret/overlay", overlays: 1 } }));
        await keepSnackbars(p);
        await p.evaluate(() => window.dispatchEvent(new CustomEvent("open-settings", { detail: "general#overlay-card" })));
        const opened = async () => (await p.calls()).filter((c) => c.cmd === "open_link").map((c) => c.args);
        const cases = [
          ["#monitor-url a", { ok: null }, { url: "http://192.168.1.5:8170/x" }, null],
          ["#overlay-url a", { error: "The browser couldn't be opened: no handler" }, { url: "http://127.0.0.1:8170/s3cret/overlay" }, "Couldn't open the link: The browser couldn't be opened: no handler"],
        ];
        for (const [link, answer, args, said] of cases) {
          await p.evaluate((r) => window.__standin.answer("open_link", r), answer);
          const before = (await opened()).length;
          await p.locator(link).click();
          await until(p, (n) => window.__standin.calls.filter((c) => c.cmd === "open_link").length > n, before, "open_link");
          assert.deepEqual((await opened()).slice(before), [args], link);
          if (said) await until(p, (words) => window.snackbars.includes(words), said, "the snackbar");
        }
        assert.equal(await p.evaluate(() => location.pathname), "/index.html", "the window stays on its page");
        assert.deepEqual(await p.evaluate(() => window.snackbars), cases.map((c) => c[3]).filter(Boolean));

        await p.fire("state", state({ streamer: { on: true }, monitor: { on: true, url: "http://192.168.1.5:8170/x", overlay: true, overlayUrl: "http://127.0.0.1:8170/s3cret/overlay", overlays: 1 } }));
        assert.equal(await p.locator("#monitor-url a, #overlay-url a").count(), 0);
      });
      await putBack();

      // The second window opens in the first one's context, which loads the page from its cache.
      await t.test("a preference changed in one window is followed by another in the same browser through the storage event", async () => {
        const first = p;
        await page("index.html", { ...MAIN, context: first.context(), answers: answers() }, async (second) => {
          await second.setViewportSize(MAIN.viewport);
          await second.emulateMedia({ colorScheme: "dark", reducedMotion: MAIN.reducedMotion });
          await drawn(second);
          await openSettings(first);
          await first.locator("#tab-set-appearance").click();
          await first.locator('#theme-choice .m3-segment[value="light"]').click();
          await first.locator("#rail-names").check();
          await until(
            second,
            () =>
              document.documentElement.getAttribute("data-m3-theme") === "light" &&
              document.documentElement.classList.contains("rail-names"),
            undefined,
            "the second window to follow",
          );
          await second.screenshot({ path: artifactPath("main-page-light.png") });
          const told = (await first.calls()).filter((c) => c.cmd === "set_window_theme").at(-1).args;
          assert.deepEqual([told.choice, told.accent, told.fuel], ["light", "#6750a4", "kg"]);
        });
      });
    }));

  // These cases' checks don't depend on the window's size: their map is drawn small.
  test("the panes' lines: performance mode's effects, Discord not yet told, the overlay's link, other accounts' flights", () =>
    page(
      "index.html",
      {
        ...MAIN,
        viewport: SMALL_MAP,
        storage: { "tbn.perf": JSON.stringify(["blur", "motion", "map"]) },
        answers: answers({
          get_state: {
            ok: state({
              account: { account: PILOT, others: { flights: 1, handles: ["tui"] } },
              discord: { on: true, told: false },
              monitor: { overlay: true, overlayUrl: "http://127.0.0.1:8170/s3cret/overlay", overlays: 2 },
            }),
          },
        }),
      },
      async (p) => {
        await drawn(p);
        const line = () =>
          p.evaluate(() => [
            document.getElementById("perf-mode").checked,
            document.getElementById("perf-custom").hidden,
            document.getElementById("perf-sub").textContent,
          ]);
        assert.deepEqual(await line(), [false, false, "Frosted glass, animations and map movement off"]);
        await p.evaluate(async () => (await import("./perf.js")).setPerfOption("lights", true));
        assert.deepEqual(await line(), [true, false, "Frosted glass, animations, map movement and detailed city lights off"]);
        assert.equal(await p.locator("#discord-sub").textContent(), "Off till you choose: you'll be asked");
        assert.equal(await p.locator("#discord-on").isChecked(), false);
        assert.equal(await p.locator("#overlay-sub").textContent(), "On, open in 2 places");
        await p.evaluate(() => window.dispatchEvent(new CustomEvent("open-settings", { detail: "general#overlay-card" })));
        await p.locator('#overlay-show .m3-segment[value="route"]').click();
        assert.equal(await p.locator("#overlay-url").textContent(), "http://127.0.0.1:8170/s3cret/overlay?show=route");
        assert.match(await p.locator("#overlay-how").textContent(), /set its Width to 452 and Height to 140,/);
        assert.equal(
          await p.locator("#account-others").textContent(),
          "1 flight here is @tui's: it stays on this PC, and isn't added to your account.",
        );
      },
    ));

  // The site's address comes from the file the build writes beside the pages; one that can't be
  // read leaves it out.
  const SITES = [
    { file: { site: "https://tailbeacon.app" }, line: "Tailbeacon 0.5.1 · https://tailbeacon.app" },
    { file: { site: "javascript:alert(1)" }, line: "Tailbeacon 0.5.1" },
    { file: {}, line: "Tailbeacon 0.5.1" },
  ];
  // One context for the three: in the other cases' the browser keeps the pages' own site.json,
  // which would stand in for the case's.
  const prepare = async () => {};
  for (const { file, line } of SITES) {
    test(`the About line with ${JSON.stringify(file)} beside the pages reads "${line}"`, async () => {
      site = file;
      try {
        await page("index.html", { ...MAIN, viewport: SMALL_MAP, version: "0.5.1", prepare, answers: answers() }, async (p) => {
          await drawn(p);
          await until(p, () => document.getElementById("about").textContent !== "", undefined, "the About line");
          assert.equal(await p.locator("#about").textContent(), line);
        });
      } finally {
        site = null;
      }
    });
  }

  test("streamer mode hides the Pilot ID and saving it empty keeps it; a switch whose command fails goes back and says so", () =>
    page(
      "index.html",
      {
        ...MAIN,
        viewport: SMALL_MAP,
        clock: true,
        answers: answers({
          get_state: { ok: state({ streamer: { on: true }, simbrief: { pilot: "123456" }, monitor: { on: true, url: "http://192.168.1.5:8170/x" } }) },
          set_shot_clipboard: { error: "screenshots.json couldn't be written" },
        }),
      },
      async (p) => {
        await drawn(p);
        // The toast and the snackbar go by themselves after a while: the clock stands still until
        // they have been read.
        await pauseClock(p);
        await p.evaluate(() => window.dispatchEvent(new CustomEvent("open-settings", { detail: "third" })));
        const field = p.locator("#simbrief-pilot");
        assert.equal(await field.inputValue(), "");
        assert.equal(await field.getAttribute("placeholder"), "Hidden for streaming");
        assert.equal(await p.locator("#simbrief-reveal").isHidden(), true);
        await p.locator('#simbrief-form button[type="submit"]').click();
        // A toast writes its words a frame after it appears.
        await p.clock.runFor(20);
        await until(p, () => document.querySelector(".m3-toast-text")?.textContent === "Your Pilot ID is kept: it's hidden for streaming", undefined, "the toast");
        assert.equal((await p.calls()).some((c) => c.cmd === "set_simbrief"), false);
        assert.equal(await p.locator("#monitor-url").textContent(), "Hidden for streaming");
        assert.equal(await p.locator("#top-streamer").isVisible(), true);

        await p.evaluate(() => window.dispatchEvent(new CustomEvent("open-settings", { detail: "screenshots" })));
        const clipboard = p.locator("#clipboard");
        assert.equal(await clipboard.isChecked(), true);
        await clipboard.click();
        await until(p, () => !!document.querySelector(".m3-snackbar-text"), undefined, "the snackbar");
        assert.equal(await p.locator(".m3-snackbar-text").textContent(), "Couldn't turn off that: screenshots.json couldn't be written");
        assert.equal(await clipboard.isChecked(), true);
      },
    ));
});

describe("reset to default", () => {
  const RESETTABLE = {
    "tbn.theme": "light",
    "tbn.accent": "#d81b60",
    "tbn.rail-names": "1",
    "tbn.perf": '["blur"]',
    "map-look": "satellite",
    "map-globe": "on",
    "tbn.fuel-units": "lb",
    "tbn.overlay-show": "route",
    "summary-theme": "light",
    "tbn.pop-opacity": "40",
    "tbn.levelSound": "0",
  };
  const UNTOUCHED = { "tbn.exp.glass": "1", "tbn.settings-tab": "advanced", "tbn.get-started": null };
  const storage = (p, keys) =>
    p.evaluate((names) => Object.fromEntries(names.map((k) => [k, localStorage.getItem(k)])), keys);

  async function resetFromAdvanced(p) {
    await p.evaluate(() => window.dispatchEvent(new CustomEvent("open-settings", { detail: "advanced#reset-settings" })));
    await p.locator("#reset-settings").click();
    await p.locator(".m3-dialog-headline", { hasText: "Reset settings?" }).waitFor();
    await p.screenshot({ path: artifactPath("settings-reset-dialog.png") });
    await p.locator(".m3-dialog-actions button", { hasText: "Reset to default" }).click();
    await until(p, () => document.querySelector(".m3-snackbar-text")?.textContent.startsWith("Settings reset"), undefined, "the snackbar");
  }

  test("every registered preference goes back to how it came, and Undo puts every key back to the letter", () =>
    page(
      "index.html",
      {
        ...MAIN,
        clock: true,
        storage: { ...RESETTABLE, "tbn.exp.glass": "1" },
        answers: answers({
          get_state: { ok: state({ logbook: { auto: false }, pilots: { shown: "friends" }, descent: { remind: false, nm: 50 } }) },
          set_auto_log: { ok: null },
          set_pilots_shown: { ok: null },
          set_shot_clipboard: { ok: null },
          set_descent_settings: { ok: null },
          set_monitor: { ok: null },
          set_streamer: { ok: null },
          set_streamer_auto: { ok: null },
          set_diagnostics: { ok: null },
        }),
      },
      async (p) => {
        await drawn(p);
        // The snackbar with Undo goes by itself after a while: the clock stands still till it is
        // used, and with it the map, which the reset and its undo give another look twice over.
        await pauseClock(p);
        // Settings tells the page once a reset, or its undo, has set every preference.
        await p.evaluate(() => {
          window.resets = 0;
          window.addEventListener("preferences-reset", () => window.resets++);
        });
        const before = await storage(p, [...Object.keys(RESETTABLE), "tbn.log-paths", "tbn.exp.glass"]);
        await resetFromAdvanced(p);
        const after = await storage(p, [...Object.keys(RESETTABLE), "tbn.log-paths", "tbn.exp.glass"]);
        assert.deepEqual(after, {
          "tbn.theme": "dark",
          "tbn.accent": "#6750a4",
          "tbn.rail-names": "0",
          "tbn.perf": null,
          "map-look": "dark",
          "map-globe": null,
          "tbn.fuel-units": null,
          "tbn.overlay-show": "all",
          "summary-theme": "dark",
          "tbn.pop-opacity": "94",
          "tbn.levelSound": "1",
          "tbn.log-paths": "flown",
          "tbn.exp.glass": "1",
        });
        assert.equal(await p.evaluate(() => document.documentElement.getAttribute("data-m3-theme")), "dark");
        const native = (await p.calls()).filter((c) => c.cmd.startsWith("set_") && c.cmd !== "set_window_theme");
        assert.deepEqual(
          native.map((c) => [c.cmd, c.args]),
          [
            ["set_streamer", { on: false }],
            ["set_streamer_auto", { on: false }],
            ["set_diagnostics", { on: false }],
            ["set_pilots_shown", { who: "everyone" }],
            ["set_auto_log", { on: true }],
            ["set_shot_clipboard", { on: true }],
            ["set_descent_settings", { remind: true, nm: 30 }],
            ["set_descent_settings", { pause: false }],
            ["set_monitor", { on: false }],
          ],
        );

        await p.locator(".m3-snackbar button", { hasText: "Undo" }).click();
        await until(p, () => window.resets === 2, undefined, "the undo");
        assert.deepEqual(await storage(p, [...Object.keys(RESETTABLE), "tbn.log-paths", "tbn.exp.glass"]), before);
        const undone = (await p.calls()).filter((c) => c.cmd === "set_auto_log" || c.cmd === "set_descent_settings").slice(-3);
        assert.deepEqual(undone.map((c) => c.args), [{ on: false }, { remind: false, nm: 50 }, { pause: false }]);
        assert.equal(await p.evaluate(() => document.documentElement.getAttribute("data-accent")), "#d81b60");
      },
    ));

  test("before the first State the native side's preferences are left alone", () =>
    page("index.html", { ...MAIN, answers: answers({ get_state: { wait: true } }) }, async (p) => {
      await until(p, () => window.__standin.order.includes("invoke get_state"), undefined, "get_state");
      await keepSnackbars(p);
      await resetFromAdvanced(p);
      assert.equal(await p.locator(".m3-snackbar-text").textContent(), "Settings reset");
      const native = (await p.calls()).filter((c) => c.cmd.startsWith("set_") && c.cmd !== "set_window_theme");
      assert.deepEqual(native, []);
      assert.deepEqual(await storage(p, Object.keys(UNTOUCHED)), { "tbn.exp.glass": null, "tbn.settings-tab": "advanced", "tbn.get-started": null });
    }));
});
