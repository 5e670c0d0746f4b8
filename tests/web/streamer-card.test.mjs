// Streamer mode's card in Settings' Privacy pane: its switches and lines follow the State, call
// their commands (a refusal puts the switch back and says why), and Reset and its Undo bring them
// back through the native side.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { answers, drawn, MAIN } from "./support/main-page.mjs";
import { pauseClock, resetSettings, until } from "./support/page-helpers.mjs";
import { state } from "./support/states.mjs";

const { page } = pageTests();

const card = (p) =>
  p.evaluate(() => ({
    shown: !document.getElementById("streamer-card").hidden,
    on: document.getElementById("streamer-on").checked,
    sub: document.getElementById("streamer-sub").textContent,
    auto: document.getElementById("streamer-auto").checked,
    autoSub: document.getElementById("streamer-auto-sub").textContent,
  }));
const openPrivacy = async (p) => {
  await p.evaluate(() => window.dispatchEvent(new CustomEvent("open-settings", { detail: "privacy" })));
  await until(p, () => !document.getElementById("set-privacy").hidden, undefined, "the Privacy pane");
};
const streamer = (changes) => state({ streamer: { on: false, auto: false, byApp: false, running: null, ...changes } });
const sent = async (p, cmd) => (await p.calls()).filter((c) => c.cmd === cmd).map((c) => c.args);

describe("streamer mode's card", () => {
  test("the switches and their lines follow the State", () =>
    page("index.html", { ...MAIN, answers: answers() }, async (p) => {
      await drawn(p);
      await openPrivacy(p);
      const cases = [
        ["off", {}, { shown: true, on: false, sub: "Links, codes and folders stay off the screen; Copy still copies them", auto: false, autoSub: "Turns on when OBS or Streamlabs starts, and off when it stops" }],
        ["on by the pilot", { on: true }, { shown: true, on: true, sub: "On: links, codes and folders are hidden", auto: false, autoSub: "Turns on when OBS or Streamlabs starts, and off when it stops" }],
        ["watching, nothing running", { auto: true }, { shown: true, on: false, sub: "Links, codes and folders stay off the screen; Copy still copies them", auto: true, autoSub: "Watching for OBS or Streamlabs" }],
        ["on because Streamlabs runs", { on: true, auto: true, byApp: true, running: "Streamlabs" }, { shown: true, on: true, sub: "On while Streamlabs is running", auto: true, autoSub: "Streamlabs is running" }],
      ];
      for (const [what, changes, expected] of cases) {
        await p.fire("state", streamer(changes));
        assert.deepEqual(await card(p), expected, what);
      }
    }));

  test("each switch calls its command; a refusal puts it back and says why", () =>
    page(
      "index.html",
      { ...MAIN, answers: answers({ set_streamer: { ok: null }, set_streamer_auto: { error: "The file can't be written" } }) },
      async (p) => {
        await drawn(p);
        await openPrivacy(p);
        await p.fire("state", streamer({}));
        await p.locator("#streamer-on").click();
        await p.locator("#streamer-auto").click();
        await until(p, () => /Couldn't turn streamer mode with OBS or Streamlabs on: The file can't be written/.test(document.querySelector(".m3-snackbar-text")?.textContent || ""), undefined, "the snackbar");
        assert.deepEqual(await sent(p, "set_streamer"), [{ on: true }]);
        assert.deepEqual(await sent(p, "set_streamer_auto"), [{ on: true }]);
        assert.equal(await p.evaluate(() => document.getElementById("streamer-auto").checked), false);
      },
    ));

  test("Reset turns both off through the native side, and Undo puts back the pilot's own choice", () =>
    page(
      "index.html",
      {
        ...MAIN,
        clock: true,
        answers: answers({
          get_state: { ok: streamer({ on: true, auto: true, byApp: false, running: "OBS" }) },
          set_streamer: { ok: null },
          set_streamer_auto: { ok: null },
          set_auto_log: { ok: null },
          set_pilots_shown: { ok: null },
          set_shot_clipboard: { ok: null },
          set_descent_settings: { ok: null },
          set_monitor: { ok: null },
        }),
      },
      async (p) => {
        await drawn(p);
        await pauseClock(p);
        await resetSettings(p);
        assert.deepEqual(await sent(p, "set_streamer"), [{ on: false }]);
        assert.deepEqual(await sent(p, "set_streamer_auto"), [{ on: false }]);
        await p.locator(".m3-snackbar button", { hasText: "Undo" }).click();
        await until(p, () => window.resets === 2, undefined, "the undo");
        assert.deepEqual(await sent(p, "set_streamer"), [{ on: false }, { on: true }]);
        assert.deepEqual(await sent(p, "set_streamer_auto"), [{ on: false }, { on: true }]);
      },
    ));
});
