// Sharing diagnostics in the main page: the Privacy pane's two cards follow the State's
// "diagnostics" and call their commands, the one-time question waits for the ground, the page in
// sight and no other dialog, the look and performance options go to the native side a second after
// they change and only then, and Settings' reset turns sharing off and its Undo back on.
import assert from "node:assert/strict";
import { test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { answers, drawn, MAIN } from "./support/main-page.mjs";
import { keepSnackbars, keepToasts, pauseClock, resetSettings, until } from "./support/page-helpers.mjs";
import { FLYING, state } from "./support/states.mjs";

const { page } = pageTests();

const KEY = "0123456789abcdef".repeat(4);
const diagnostics = (changes, more = {}) => state({ diagnostics: { on: false, ask: false, key: false, sent: 0, held: 0, ...changes }, ...more });
const sent = async (p, cmd) => (await p.calls()).filter((c) => c.cmd === cmd).map((c) => c.args);
const openPrivacy = async (p) => {
  await p.evaluate(() => window.dispatchEvent(new CustomEvent("open-settings", { detail: "privacy" })));
  await until(p, () => !document.getElementById("set-privacy").hidden, undefined, "the Privacy pane");
};
const cards = (p) =>
  p.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    return {
      shown: !$("share-card").hidden && !$("shared-card").hidden,
      on: $("share-on").checked,
      sub: $("share-sub").textContent,
      shared: $("shared-sub").textContent,
      canDelete: !$("shared-delete").disabled,
      code: $("shared-code-row").hidden ? null : $("shared-code").textContent,
    };
  });
const question = (p) => p.evaluate(() => [...document.querySelectorAll("dialog[open] .m3-dialog-headline")].some((h) => h.textContent === "Help make Tailbeacon better?"));

// One page for the question asked and the cards: the question goes first, as any open dialog, Settings
// among them, holds it back, and its answer leaves the cards as they were.
test("one page: the question answered, and the cards", (t) =>
  page(
    "index.html",
    {
      ...MAIN,
      answers: answers({
        diagnostics_asked: { ok: null },
        set_diagnostics: { ok: null },
        diagnostics_report: { ok: { app: { channel: "release", version: "<b>0.5.1</b>" }, samples: [] } },
        diagnostics_key: { ok: KEY },
        diagnostics_delete: { error: "The site says Not now" },
        open_on_site: { ok: null },
      }),
    },
    async (p) => {
      await drawn(p);
      await t.test("waits for the ground, the page in sight and no other dialog, and sends the answer", async () => {
        const cases = [
          ["not to be asked", diagnostics({}), false],
          ["in the air", diagnostics({ ask: true }, FLYING), false],
        ];
        for (const [what, s, asked] of cases) {
          await p.fire("state", s);
          assert.equal(await question(p), asked, what);
        }
        await p.fire("page-covered", true);
        await p.fire("state", diagnostics({ ask: true }));
        assert.equal(await question(p), false, "covered");
        await p.fire("page-covered", false);
        await until(p, () => !!document.querySelector("dialog[open]"), undefined, "the question once back in sight");
        assert.equal(await question(p), true);
        await p.locator("dialog[open] .m3-dialog-actions button", { hasText: "Share" }).click();
        await until(p, () => window.__standin.calls.some((c) => c.cmd === "diagnostics_asked"), undefined, "the answer");
        assert.deepEqual(await sent(p, "diagnostics_asked"), [{ answer: true }]);
        await p.fire("state", diagnostics({ ask: true }));
        assert.equal(await question(p), false, "asked once");
      });
      await t.test("follow the State", async () => {
        await openPrivacy(p);
        const hidden = "•".repeat(16);
        const cases = [
          ["never shared", {}, { on: false, sub: "Off: nothing about your PC leaves it", shared: "Nothing has been shared from this PC", canDelete: false, code: null }],
          ["sharing, nothing sent yet", { on: true, key: true }, { on: true, sub: "On: every half hour, what Tailbeacon costs your PC goes to the site", shared: "Nothing sent since Tailbeacon started", canDelete: true, code: hidden }],
          ["sent and held", { on: true, key: true, sent: 3, held: 2 }, { on: true, sub: "On: every half hour, what Tailbeacon costs your PC goes to the site", shared: "3 reports sent since Tailbeacon started, 2 waiting to go again", canDelete: true, code: hidden }],
          ["off with a key", { key: true, sent: 1 }, { on: false, sub: "Off: nothing about your PC leaves it", shared: "1 report sent since Tailbeacon started", canDelete: true, code: hidden }],
        ];
        for (const [what, changes, expected] of cases) {
          await p.fire("state", diagnostics(changes));
          assert.deepEqual(await cards(p), { shown: true, ...expected }, what);
        }
      });
      await t.test("switch, report, code, deleting and the site's page call their commands", async () => {
        await keepToasts(p);
        await keepSnackbars(p);
        await openPrivacy(p);
        await p.fire("state", diagnostics({ key: true }));
        await p.locator("#share-on").click();
        assert.deepEqual(await sent(p, "set_diagnostics"), [{ on: true }]);

        await p.locator("#share-see").click();
        const report = p.locator("dialog[open] pre.diagnostics-report");
        await report.waitFor();
        assert.match(await report.textContent(), /"version": "<b>0.5.1<\/b>"/);
        assert.equal(await report.locator("b").count(), 0, "the report is shown as text");
        await p.locator("dialog[open] .m3-dialog-actions button", { hasText: "Close" }).click();

        await p.locator("#shared-code-show").click();
        await until(p, (k) => document.getElementById("shared-code").textContent === k, KEY, "the code shown");
        await p.locator("#shared-code-show").click();
        assert.equal(await p.locator("#shared-code").textContent(), "•".repeat(16));
        await p.locator("#shared-code-copy").click();
        await until(p, () => window.toasts.includes("Code copied"), undefined, "the copy's toast");

        await p.locator("#shared-delete").click();
        await until(p, () => window.snackbars.includes("Couldn't delete what you've shared: The site says Not now"), undefined, "the refusal");
        await p.locator("#shared-site").click();
        assert.deepEqual(await sent(p, "open_on_site"), [{ path: "/privacy/diagnostics" }]);
        assert.equal((await sent(p, "diagnostics_delete")).length, 1);
      });
    },
  ));

// The question is asked once per start, so the case that holds it back with another dialog has a
// page of its own: the one whose clock the look's case then stops.
test("one page: the question over no other dialog, and the look and options told", (t) =>
  page("index.html", { ...MAIN, clock: true, answers: answers({ diagnostics_asked: { ok: null }, diagnostics_page: { ok: null } }) }, async (p) => {
    await drawn(p);
    await t.test("never over another dialog; closing it answers null", async () => {
      await p.evaluate(() => {
        window.M3.dialog({ headline: "Something else", actions: [{ label: "OK", value: true }] });
      });
      await p.fire("state", diagnostics({ ask: true }));
      assert.equal(await question(p), false);
      await p.locator("dialog[open] .m3-dialog-actions button", { hasText: "OK" }).click();
      await until(p, () => !document.querySelector("dialog[open]"), undefined, "the other dialog gone");
      assert.equal(await question(p), false, "it waits for the next State");
      await p.fire("state", diagnostics({ ask: true }));
      await until(p, () => !!document.querySelector("dialog[open]"), undefined, "the question");
      assert.equal(await question(p), true);
      await p.keyboard.press("Escape");
      await until(p, () => window.__standin.calls.some((c) => c.cmd === "diagnostics_asked"), undefined, "the answer");
      assert.deepEqual(await sent(p, "diagnostics_asked"), [{ answer: null }]);
    });
    await t.test("the look and options go a second after a change, only when they changed and while sharing", async () => {
      await pauseClock(p);
      await p.mouse.click(5, 400);
      await p.clock.runFor(1500);
      assert.deepEqual(await sent(p, "diagnostics_page"), [], "not while off");
      await p.fire("state", diagnostics({ on: true, key: true }));
      await p.clock.runFor(1000);
      const perf = { blur: false, motion: false, map: false, pictures: false, lights: false, terrain: false };
      assert.deepEqual(await sent(p, "diagnostics_page"), [{ look: "dark", perf }], "told once sharing is on");
      await p.mouse.click(5, 400);
      await p.clock.runFor(1500);
      assert.equal((await sent(p, "diagnostics_page")).length, 1, "nothing changed");
      await p.evaluate(() => import("./perf.js").then((m) => m.setPerfOption("blur", true)));
      await p.keyboard.press("Shift");
      await p.clock.runFor(900);
      assert.equal((await sent(p, "diagnostics_page")).length, 1, "not before the second");
      await p.clock.runFor(200);
      assert.deepEqual((await sent(p, "diagnostics_page"))[1], { look: "dark", perf: { ...perf, blur: true } });
    });
  }));

test("Reset turns sharing off through the native side, and Undo turns it back on", () =>
  page(
    "index.html",
    {
      ...MAIN,
      clock: true,
      answers: answers({
        get_state: { ok: diagnostics({ on: true, key: true }) },
        set_diagnostics: { ok: null },
        set_auto_log: { ok: null },
        set_pilots_shown: { ok: null },
        set_shot_clipboard: { ok: null },
        set_descent_settings: { ok: null },
        set_monitor: { ok: null },
        set_streamer: { ok: null },
        set_streamer_auto: { ok: null },
        diagnostics_page: { ok: null },
      }),
    },
    async (p) => {
      await drawn(p);
      await pauseClock(p);
      await resetSettings(p);
      assert.deepEqual(await sent(p, "set_diagnostics"), [{ on: false }]);
      await p.locator(".m3-snackbar button", { hasText: "Undo" }).click();
      await until(p, () => window.resets === 2, undefined, "the undo");
      assert.deepEqual(await sent(p, "set_diagnostics"), [{ on: false }, { on: true }]);
    },
  ));
