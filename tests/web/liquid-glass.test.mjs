// The liquid glass switch in the application's windows: turns that overlap, every window following
// the feature through storage, the popped-out panel getting the controls, turning it off leaving
// the main page as it was, and the engine asking for no frame once everything rests.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { answers, drawn, MAIN, pageSnapshot } from "./support/main-page.mjs";
import { pauseClock, until } from "./support/page-helpers.mjs";

const { page, newContext } = pageTests();

const PANEL = { ...MAIN, answers: { ...answers(), "window:show": { ok: null } } };

// Turns the feature on and off in the page, one after the other without waiting between.
const turns = (p, list) =>
  p.evaluate(async (ons) => {
    const { setExperimental } = await import("./experimental.js");
    for (const on of ons) setExperimental("glass", on);
  }, list);

const liquidNow = (p) =>
  p.evaluate(async () => {
    const { liquid } = await import("./liquid-glass.js");
    return {
      on: liquid.on,
      bud: typeof liquid.bud,
      root: document.documentElement.classList.contains("liquid"),
      marked: document.querySelectorAll("[data-liquid]").length,
      hook: "__liquid" in window,
    };
  });

const OFF = { on: false, bud: "object", root: false, marked: 0, hook: false };

describe("the liquid glass switch", () => {
  // One main page for both (a load costs much): the overlapping turns first, on a page that has
  // never had the feature, then the feature off again, with no key in storage as before, for the
  // panel to open.
  test("one main page: turns that overlap, then another window and the popped-out panel following", async (t) => {
    const context = await newContext(MAIN);
    try {
      await page("index.html", { ...MAIN, context, answers: answers() }, async (main) => {
        await drawn(main);
        await t.test("on and off at once draws nothing; on, off and on again ends on, and listeners hear each turn", async () => {
          await main.evaluate(async () => {
            const { onLiquid } = await import("./liquid-glass.js");
            window.heard = [];
            window.unheard = [
              onLiquid((on) => window.heard.push(on)),
              onLiquid(() => {
                throw new Error("a listener that fails");
              }),
            ];
          });
          await turns(main, [true, false]);
          // Let the controls' load finish: the overtaken turn must then do nothing.
          await main.evaluate(async () => {
            await import("./liquid-ui.js");
          });
          await main.evaluate(() => new Promise((resolve) => setTimeout(resolve)));
          assert.deepEqual(await liquidNow(main), OFF);

          await turns(main, [true, false, true]);
          await until(main, () => document.documentElement.classList.contains("liquid"), undefined, "liquid glass on");
          const on = await liquidNow(main);
          assert.equal(on.on, true);
          assert.equal(on.bud, "function");
          assert.ok(on.marked > 5 && on.hook);
          assert.equal(await main.evaluate(() => document.querySelector(".rail").hasAttribute("data-liquid")), true);
          assert.deepEqual(await main.evaluate(() => window.heard), [false, false, true]);
        });
        await turns(main, [false]);
        await until(main, () => !document.documentElement.classList.contains("liquid"), undefined, "liquid glass off");
        await main.evaluate(() => window.unheard.forEach((unheard) => unheard()));
        assert.equal(await main.evaluate(() => localStorage.getItem("tbn.exp.glass")), null, "no key left in storage");

        await t.test("another window and the popped-out panel follow the feature through storage; the panel gets the controls", async () => {
          await page("panel.html?label=panel", { ...PANEL, context }, async (panel) => {
            await until(panel, () => window.__standin.calls.some((c) => c.cmd === "event:emitTo"), undefined, "the panel's hello");
            await turns(main, [true]);
            await until(panel, () => document.documentElement.classList.contains("liquid"), undefined, "the panel to follow");
            const there = await liquidNow(panel);
            assert.equal(there.on, true);
            assert.ok(there.marked > 0, "the panel's buttons are liquid");
            await until(main, () => document.documentElement.classList.contains("liquid"), undefined, "the main page");
            await turns(panel, [false]);
            await until(main, () => !document.documentElement.classList.contains("liquid"), undefined, "the main page to follow");
            assert.deepEqual(await liquidNow(main), OFF);
            assert.deepEqual(await liquidNow(panel), OFF);
          });
        });
      });
    } finally {
      await context.close();
    }
  });

  test("turned off after on, the main page is as it was: its markup, the root's classes and every inline style", () =>
    page("index.html", { ...MAIN, clock: true, answers: answers() }, async (p) => {
      await drawn(p);
      // The map writes its credit line once made: made before the first look, not between looks.
      await p.evaluate(async () => {
        await (await import("/map.js")).ready();
      });
      await pauseClock(p);
      const snapshot = () => pageSnapshot(p);
      const before = await snapshot();
      await turns(p, [true]);
      await until(p, () => document.documentElement.classList.contains("liquid"), undefined, "liquid glass on");
      const during = await snapshot();
      assert.notEqual(during.body, before.body);
      await turns(p, [false]);
      assert.deepEqual(await liquidNow(p), OFF);
      assert.deepEqual(await snapshot(), before);
    }));
});

describe("at rest", () => {
  test("once the last spring rests the engine asks for no frame", () =>
    page("liquid.html", { viewport: { width: 1000, height: 640 } }, async (p) => {
      await p.waitForFunction(() => window.pageReady);
      await p.evaluate(async () => {
        window.L = await import("./liquid.js");
        window.ui = await import("./liquid-ui.js");
        window.ui.start();
      });
      await p.locator("#units > [value=gal]").click();
      await until(p, () => window.L.stats.frames > 0 && window.L.busy() === 0, undefined, "the drop to land");
      const frames = await p.evaluate(async () => {
        const at = window.L.stats.frames;
        await new Promise((resolve) => {
          const next = (left) => (left ? requestAnimationFrame(() => next(left - 1)) : resolve());
          next(30);
        });
        return { at, now: window.L.stats.frames, busy: window.L.busy() };
      });
      assert.deepEqual(frames, { at: frames.at, now: frames.at, busy: 0 });
    }));
});
