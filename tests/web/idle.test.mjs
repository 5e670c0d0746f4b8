// idle.js: out of sight when the document is hidden or the native side says the window is covered;
// looking and at the window by the focus and the pilot's touches of the last 20 s.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { pauseClock } from "./support/page-helpers.mjs";

const { page } = pageTests();

// The kit's page with idle.js loaded; the document's visibility and focus are the test's to set.
const withIdle = (body) =>
  page("kit.html", { clock: true }, async (p) => {
    await pauseClock(p);
    await p.evaluate(async () => {
      const look = { state: "visible", focus: false };
      Object.defineProperty(document, "visibilityState", { get: () => look.state });
      document.hasFocus = () => look.focus;
      window.look = look;
      window.seen = { look: 0, change: 0, sight: 0 };
      const idle = await import("/idle.js");
      window.idle = idle;
      idle.onLook(() => window.seen.look++);
      idle.onSightChange(() => window.seen.change++);
      idle.onSight(() => window.seen.sight++);
    });
    p.now = () =>
      p.evaluate(() => ({ out: idle.outOfSight(), looking: idle.looking(), at: idle.atWindow(), ...window.seen }));
    p.setHidden = (on) =>
      p.evaluate((hide) => {
        window.look.state = hide ? "hidden" : "visible";
        document.dispatchEvent(new Event("visibilitychange"));
      }, on);
    await body(p);
  });

describe("idle.js", () => {
  test("a hidden document is out of sight, and coming back is told once", () =>
    withIdle(async (p) => {
      await p.evaluate(() => (window.look.focus = true));
      assert.deepEqual(await p.now(), { out: false, looking: true, at: false, look: 0, change: 0, sight: 0 });
      await p.setHidden(true);
      assert.deepEqual(await p.now(), { out: true, looking: false, at: false, look: 1, change: 1, sight: 0 });
      await p.setHidden(true);
      await p.setHidden(false);
      assert.deepEqual(await p.now(), { out: false, looking: true, at: false, look: 3, change: 2, sight: 1 });
    }));

  test("a covered window is out of sight while drawn, until the native side says otherwise", () =>
    withIdle(async (p) => {
      await p.evaluate(() => (window.look.focus = true));
      await p.fire("page-covered", true);
      assert.deepEqual(await p.now(), { out: true, looking: false, at: false, look: 1, change: 1, sight: 0 });
      await p.setHidden(true);
      assert.equal((await p.now()).change, 1, "hidden while covered is still the one absence");
      await p.setHidden(false);
      await p.fire("page-covered", false);
      assert.deepEqual(await p.now(), { out: false, looking: true, at: false, look: 4, change: 2, sight: 1 });
    }));

  test("a touch makes the pilot at the window for 20 s, and the rest is told", () =>
    withIdle(async (p) => {
      await p.mouse.move(200, 200);
      assert.deepEqual(await p.now(), { out: false, looking: true, at: true, look: 1, change: 0, sight: 0 });
      await p.clock.runFor(19_999);
      assert.equal((await p.now()).at, true);
      await p.clock.runFor(1);
      assert.deepEqual(await p.now(), { out: false, looking: false, at: false, look: 2, change: 0, sight: 0 });
      await p.keyboard.press("Shift");
      await p.fire("page-covered", true);
      const covered = await p.now();
      assert.equal(covered.at, false, "touched but covered");
      assert.equal(covered.looking, false);
    }));

  test("an untouched page without the focus is idle: in sight, but nobody looks", () =>
    withIdle(async (p) => {
      await p.clock.runFor(60_000);
      assert.deepEqual(await p.now(), { out: false, looking: false, at: false, look: 0, change: 0, sight: 0 });
      await p.evaluate(() => window.dispatchEvent(new Event("focus")));
      await p.evaluate(() => (window.look.focus = true));
      assert.equal((await p.now()).looking, true, "the focus alone is looking");
      assert.equal((await p.now()).at, false, "but not at the window");
    }));
});
