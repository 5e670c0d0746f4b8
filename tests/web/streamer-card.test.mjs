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
  // One page for the cases that tell the card States and press it: the refusal's snackbar and
  // Settings are shut before the warnings, whose chip cases want the top bar.
  test("one page: the card by State, its commands, and the warning before turning it off", (t) =>
    page(
      "index.html",
      { ...MAIN, answers: answers({ set_streamer: { ok: null }, set_streamer_auto: { error: "The file can't be written" }, streaming_app: { ok: "OBS" } }) },
      async (p) => {
        await drawn(p);
        await t.test("the switches and their lines follow the State", async () => {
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
        });
        await t.test("each switch calls its command; a refusal puts it back and says why", async () => {
          await openPrivacy(p);
          await p.fire("state", streamer({}));
          await p.locator("#streamer-on").click();
          await p.locator("#streamer-auto").click();
          await until(p, () => /Couldn't turn streamer mode with OBS or Streamlabs on: The file can't be written/.test(document.querySelector(".m3-snackbar-text")?.textContent || ""), undefined, "the snackbar");
          assert.deepEqual(await sent(p, "set_streamer"), [{ on: true }]);
          assert.deepEqual(await sent(p, "set_streamer_auto"), [{ on: true }]);
          assert.equal(await p.evaluate(() => document.getElementById("streamer-auto").checked), false);
        });
        await p.locator(".m3-snackbar-close").click();
        await until(p, () => !document.querySelector(".m3-snackbar"), undefined, "the snackbar to go");
        await p.locator("#settings-close").click();
        await until(p, () => !document.getElementById("settings").open, undefined, "Settings to shut");
        await t.test("turning the mode off, by its switch or the top bar's chip, warns first while streaming_app names a program", async () => {
          await p.fire("state", streamer({ on: true }));
          // The chip's cases come first, while Settings is shut and leaves the top bar to be pressed.
          const offBy = {
            chip: () => p.locator("#top-streamer").click(),
            switch: async () => {
              if (!(await p.evaluate(() => document.getElementById("settings").open))) await openPrivacy(p);
              await p.locator("#streamer-on").click();
            },
          };
          const dialog = () =>
            p.evaluate(() => {
              const d = document.querySelector("dialog.m3-dialog[open]:not(#settings)");
              return d ? [d.querySelector(".m3-dialog-headline").textContent, d.querySelector(".m3-dialog-body").textContent] : null;
            });
          const cases = [
            // [what, streaming_app's answer, the button pressed in the warning, whether it went off]
            ["chip", { ok: "Streamlabs" }, "Keep it on", false],
            ["chip", { ok: "Streamlabs" }, "Turn it off", true],
            ["chip", { error: "it stopped partway through" }, null, true],
            ["switch", { ok: "OBS" }, "Keep it on", false],
            ["switch", { ok: "OBS" }, "Turn it off", true],
            ["switch", { ok: null }, null, true],
          ];
          for (const [by, running, pressed, off] of cases) {
            const what = `${by}, ${JSON.stringify(running)}, ${pressed}`;
            await p.evaluate((r) => window.__standin.answer("streaming_app", r), running);
            const before = (await sent(p, "set_streamer")).length;
            const asked = (await sent(p, "streaming_app")).length;
            await offBy[by]();
            await until(p, (n) => window.__standin.calls.filter((c) => c.cmd === "streaming_app").length > n, asked, "the look");
            if (pressed) {
              await until(p, () => !!document.querySelector("dialog.m3-dialog[open]:not(#settings)"), undefined, "the warning");
              const [headline, body] = await dialog();
              assert.equal(headline, `${running.ok} is running`);
              assert.match(body, /^Turn streamer mode off anyway\? .* on your stream\.$/);
              await p.locator("dialog.m3-dialog[open]:not(#settings) .m3-btn", { hasText: pressed }).click();
              await until(p, () => !document.querySelector("dialog.m3-dialog[open]:not(#settings)"), undefined, "the warning to close");
            }
            if (off) await until(p, (n) => window.__standin.calls.filter((c) => c.cmd === "set_streamer").length > n, before, "the mode off");
            assert.deepEqual((await sent(p, "set_streamer")).slice(before), off ? [{ on: false }] : [], what);
            // Kept on, the switch is put back; the chip follows the State alone.
            if (by === "switch") assert.equal(await p.evaluate(() => document.getElementById("streamer-on").checked), !off, what);
            // The native side answers with the State; the mode is on again for the next case.
            await p.fire("state", streamer({ on: false }));
            await p.fire("state", streamer({ on: true }));
          }
        });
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
