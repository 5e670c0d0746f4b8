// The liquid controls in a page of their own, on the engine's manual clock: the flowing drops of
// the rail and the groups, the looks' ring, momentum switches and range sliders, presses, the bud,
// and stop() leaving the page as it was.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { until } from "./support/page-helpers.mjs";

const { page } = pageTests();

const VIEW = { viewport: { width: 1000, height: 640 } };

// The test page with the engine on the manual clock and the controls started.
function liquidPage(options, body, start = true) {
  return page("liquid.html", { ...VIEW, ...options }, async (p) => {
    await p.waitForFunction(() => window.pageReady && customElements.get("m3-range-slider"));
    await p.evaluate(async (on) => {
      window.__liquidManual = true;
      window.L = await import("./liquid.js");
      window.ui = await import("./liquid-ui.js");
      await document.fonts.ready;
      if (on) window.ui.start();
    }, start);
    p.advance = (ms = 1000 / 60) => p.evaluate((m) => window.L.advance(m), ms);
    p.frames = (n = 2) =>
      p.evaluate((count) => new Promise((resolve) => {
        const next = (left) => (left ? requestAnimationFrame(() => next(left - 1)) : resolve());
        next(count);
      }), n);
    await body(p);
  });
}

// The drop of a group or the rail, with what a test reads of it.
const DROP = (selector) => `window.__liquid.owned.get(document.querySelector("${selector}")).drop`;
const dropState = (p, id) =>
  p.evaluate(
    (expr) => {
      const d = eval(expr);
      return {
        head: d.head.value,
        tail: d.tail.value,
        on: d.on.value,
        sel: d.sel,
        cs: d.cs,
        halves: d.boxes.map((b) => (d.x ? b.w : b.h) / 2),
        flowing: d.flowing,
        glass: d.glass.target,
        path: d.path,
        shapes: d.shapes.map(({ lo, hi, fat, w2, h2 }) => ({ lo, hi, fat, w2, h2 })),
        lit: d.lit.style.opacity,
        busy: window.L.busy(),
      };
    },
    DROP(id),
  );

// A drop glass that may always draw but never does, so that a drop's turn to glass shows.
const fakeGlass = (p) =>
  p.evaluate(() => {
    window.glassSeen = { fresh: 0 };
    window.L.useDropGlass({ may: () => true, fresh: () => window.glassSeen.fresh++, draw: () => false, hide() {} });
  });

const centre = async (p, selector) => {
  const box = await p.locator(selector).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
};

describe("flowing drops", () => {
  test("a group's drop flows to the next choice with its back on a leash, turns to glass on the way and lands; the same choice again stays", () =>
    liquidPage({}, async (p) => {
      await fakeGlass(p);
      const before = await dropState(p, "#units");
      assert.equal(before.sel, 0);
      assert.equal(before.head, before.cs[0]);
      await p.locator("#units > [value=gal]").click();
      const seen = [];
      for (let i = 0; i < 90; i++) {
        await p.advance();
        const s = await dropState(p, "#units");
        seen.push(s);
        if (i === 5) await p.screenshot({ path: artifactPath("liquid-group-mid-flow.png"), clip: { x: 100, y: 0, width: 300, height: 60 } });
        if (!s.busy) break;
      }
      const leash = Math.max(...seen.map((s) => Math.abs(s.tail - s.head) / (2 * s.halves[2])));
      assert.ok(leash <= 0.25 + 1e-6, `the back trailed ${leash} of the length`);
      assert.ok(leash > 0.05, "it stretched on the way");
      assert.ok(seen.some((s) => s.flowing && s.glass === 1), "glass while it flows");
      assert.ok(seen.some((s) => s.shapes.length === 2), "head and tail apart on the way");
      const landed = seen.at(-1);
      assert.equal(landed.busy, 0);
      assert.equal(landed.sel, 2);
      assert.equal(landed.head, landed.cs[2]);
      assert.equal(landed.tail, landed.cs[2]);
      assert.equal(landed.flowing, false);
      assert.equal(landed.glass, 0);
      assert.deepEqual(await p.evaluate(() => window.choices), ["gal"]);

      await p.locator("#units > [value=gal]").click();
      await p.advance(500);
      const again = await dropState(p, "#units");
      assert.equal(again.head, landed.head);
      assert.equal(again.path, landed.path);
      assert.equal(again.glass, 0);

      // Words that change push the later choices along: the drop follows without glass.
      await p.evaluate(() => (document.querySelector("#units > [value=kg]").textContent = "Kilograms!"));
      await p.frames(3);
      await p.advance(1000);
      const moved = await dropState(p, "#units");
      assert.ok(moved.cs[2] > landed.cs[2] + 2, `the choice moved ${moved.cs[2] - landed.cs[2]} px`);
      assert.equal(moved.head, moved.cs[2]);
      assert.equal(moved.glass, 0);
    }));

  test("dragged past either end it presses in at most 6 px and squashes at most 3 px and 6 %; let go between two it picks the nearer and eats the click", () =>
    liquidPage({}, async (p) => {
      await p.evaluate(() => {
        window.trusted = 0;
        document.addEventListener("click", (e) => (window.trusted += e.isTrusted ? 1 : 0));
      });
      const kg = await centre(p, "#units > [value=kg]");
      await p.mouse.move(kg.x, kg.y);
      await p.mouse.down();
      const ends = [];
      for (const dx of [-8, -40, -120, -300]) {
        await p.mouse.move(kg.x + dx, kg.y);
        await p.advance(300);
        ends.push(await dropState(p, "#units"));
      }
      const gal = await centre(p, "#units > [value=gal]");
      for (const x of [gal.x, gal.x + 100, gal.x + 400]) {
        await p.mouse.move(x, kg.y);
        await p.advance(300);
        ends.push(await dropState(p, "#units"));
      }
      for (const s of ends) {
        const first = s.cs[0];
        const last = s.cs.at(-1);
        const E0 = first - s.halves[0];
        const E1 = last + s.halves.at(-1);
        assert.ok(s.head > first - 6 && s.head < last + 6, `head ${s.head} within 6 px past the end centres`);
        for (const sh of s.shapes) {
          assert.ok(sh.lo > E0 - 3 && sh.hi < E1 + 3, `pressed ${E0 - sh.lo} / ${sh.hi - E1} px past the ends`);
          assert.ok(sh.fat <= 1.06 + 1e-9);
        }
      }
      assert.ok(ends[3].shapes.some((sh) => sh.fat > 1), "squashed into the end it fattens");

      // Between Pounds and Gallons, nearer Pounds.
      const lb = await centre(p, "#units > [value=lb]");
      const s = await dropState(p, "#units");
      const x = kg.x + (lb.x - kg.x) + 0.3 * (gal.x - lb.x);
      await p.mouse.move(x, kg.y);
      await p.advance(300);
      const held = await dropState(p, "#units");
      assert.ok(held.head > s.cs[1], JSON.stringify(held));
      await p.mouse.up();
      await p.advance(1000);
      const after = await dropState(p, "#units");
      assert.equal(after.sel, 1);
      assert.equal(after.head, after.cs[1]);
      assert.deepEqual(await p.evaluate(() => window.choices), ["lb"]);
      assert.equal(await p.evaluate(() => window.trusted), 0, "the click the drag ended in was eaten");
    }));

  test("with nothing chosen the drop shrinks away, and grows out of the next choice's middle", () =>
    liquidPage({}, async (p) => {
      await p.evaluate(() => {
        for (const b of document.querySelectorAll("#paths > button")) b.setAttribute("aria-checked", "false");
      });
      await p.advance(1000);
      const gone = await dropState(p, "#paths");
      assert.equal(gone.sel, -1);
      assert.equal(gone.path, "");
      assert.equal(Number(gone.lit), 0);
      await p.locator("#paths > button:nth-of-type(2)").click();
      await p.advance(1000 / 60);
      const growing = await dropState(p, "#paths");
      assert.equal(growing.head, growing.cs[1], "it starts in the new choice's middle");
      assert.ok(growing.on < 1);
      await p.advance(1000);
      const grown = await dropState(p, "#paths");
      assert.equal(grown.on, 1);
      assert.equal(Number(grown.lit), 1);
    }));

  test("the rail's drop follows the view chosen, and the icon under it is lit", () =>
    liquidPage({}, async (p) => {
      assert.equal(await p.evaluate(() => document.documentElement.classList.contains("liquid-rail")), true);
      await p.locator('.rail-item[data-view="hangar"]').click();
      await p.advance(5 * (1000 / 60));
      await p.screenshot({ path: artifactPath("liquid-rail-mid-flow.png"), clip: { x: 0, y: 0, width: 100, height: 460 } });
      await p.advance(2000);
      const s = await dropState(p, ".rail");
      assert.equal(s.sel, 2);
      assert.equal(s.head, s.cs[2]);
      const under = await p.evaluate(() => [...document.querySelectorAll(".rail-pill.liquid-under")].map((e) => e.closest(".rail-item").dataset.view));
      assert.deepEqual(under, ["hangar"]);
    }));
});

describe("explore", () => {
  test("start", () =>
    liquidPage({}, async (p) => {
      await p.frames();
      await p.advance(500);
    }));
});
