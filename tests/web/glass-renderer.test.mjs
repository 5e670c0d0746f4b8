// The map glass's renderer in Chromium (WebGL in software) over a checkerboard: which copy each
// frost reads, the least bevel, joined groups of boxes, an outline's wrap at 2π, the textures'
// 64 px steps, and the page's budget of contexts.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { WEBGL } from "./support/map-page.mjs";

const { page } = pageTests();

const open = (body) =>
  page("glass-renderer.html", { ready: false }, async (p) => {
    await p.waitForFunction(() => window.probeReady);
    await body(p);
  });

const SIZE = 256;
const drawn = (p, shapes, options) => p.evaluate(([s, o]) => window.probe.draw(s, o), [shapes, options]);
const at = (px, x, y) => px.slice((y * SIZE + x) * 4, (y * SIZE + x) * 4 + 4);

// The red channel's values inside the middle 120 px square.
function inner(px) {
  const out = [];
  for (let y = 68; y < 188; y++) for (let x = 68; x < 188; x++) out.push(at(px, x, y)[0]);
  return out;
}
const spread = (values) => {
  const mean = values.reduce((s, v) => s + v, 0) / values.length;
  return Math.sqrt(values.reduce((s, v) => s + (v - mean) ** 2, 0) / values.length);
};
const same = (a, b, tolerance = 1) => a.every((v, i) => Math.abs(v - b[i]) <= tolerance);

describe("the glass renderer", () => {
  test("frost 0 reads the sharp copy, 0.5 the light blur, 1 the heavy", WEBGL, () =>
    open(async (p) => {
      const sharp = inner(await drawn(p, [{ uFrost: 0 }]));
      assert.ok(sharp.every((v) => v <= 1 || v >= 254), "only black and white squares");
      const light = inner(await drawn(p, [{ uFrost: 0.5 }]));
      const heavy = inner(await drawn(p, [{ uFrost: 1 }]));
      const quarter = inner(await drawn(p, [{ uFrost: 0.25 }]));
      // 8 px squares under a 5 px blur keep a trace; under 24 px none.
      assert.ok(spread(light) > 1 && spread(light) < 10, `the light blur keeps a trace of the squares: ${spread(light)}`);
      assert.ok(spread(heavy) < 1 && spread(heavy) < spread(light) / 2, `the heavy blur leaves them flat: ${spread(heavy)}`);
      // Half way to the light blur is the mean of the sharp copy and the light blur.
      const mixed = sharp.map((v, i) => (v + light[i]) / 2);
      assert.ok(same(quarter, mixed, 2), "0.25 mixes the sharp copy and the light blur evenly");
    }));

  test("a bevel under 1 px acts as 1 px", WEBGL, () =>
    open(async (p) => {
      const lens = { uFrost: 0, uDisp: 12, uRadius: 30 };
      const one = await drawn(p, [{ ...lens, uBevel: 1 }]);
      for (const bevel of [0, 0.4]) assert.ok(same(await drawn(p, [{ ...lens, uBevel: bevel }]), one, 0), `bevel ${bevel}`);
      assert.ok(!same(await drawn(p, [{ ...lens, uBevel: 20 }]), one, 0), "a wider bevel bends more");
    }));

  test("a group of one box is that box; bridge 0 leaves the neck alone; neck 0 a plain union", WEBGL, () =>
    open(async (p) => {
      const group = (boxes, necks, bridges) => {
        const pad = (list) => [...list.flat(), ...new Array(32 - list.flat().length).fill(0)];
        return {
          uCount: boxes.length,
          uBoxes: pad(boxes),
          uBoxLook: pad(necks.map((n) => [n, 1, 1, 0])),
          uBoxTint: pad(bridges.map((b) => [0, 0, 0, b])),
        };
      };
      const pill = (cx) => ({ uBox: [cx, 128, 20, 20], uCenter: [cx, 128], uRadius: 20 });
      const alone = await drawn(p, [{ ...pill(128) }]);
      assert.ok(same(await drawn(p, [group([[128, 128, 20, 20]], [0], [0])]), alone, 1), "one box");

      const two = [[103, 128, 20, 20], [153, 128, 20, 20]];
      const gap = (px) => at(px, 128, 128)[3];
      const union = await drawn(p, [pill(103), pill(153)]);
      const plain = await drawn(p, [group(two, [0, 0], [0, 0])]);
      assert.ok(same(plain, union, 1), "neck 0 and bridge 0: the two boxes alone");
      assert.equal(gap(plain), 0);
      const necked = await drawn(p, [group(two, [0, 40], [0, 0])]);
      assert.equal(gap(necked), 255, "the neck fills the gap");
      assert.ok(at(necked, 128, 111)[3] < 255, "but narrower than the boxes");
      const bridged = await drawn(p, [group(two, [0, 0], [0, 1])]);
      assert.equal(at(bridged, 128, 110)[3], 255, "joined all the way the sides are straight");
    }));

  test("an outline's angle just under 2π interpolates between its last sample and sample 0", WEBGL, () =>
    open(async (p) => {
      // A dent round angle 0 (radius 0.6), 1 elsewhere.
      const rho = Array.from({ length: 720 }, (_, k) => (k < 20 || k >= 700 ? 0.6 : 1));
      // The box's centre a little below a pixel row: that row's pixels to the right lie just under 2π.
      const px = await drawn(p, [{ uPolar: 1, uBox: [128.5, 128.8, 100, 100], uCenter: [128.5, 128.8] }], { outline: rho });
      assert.equal(at(px, 128 + 50, 128)[3], 255, "0.5 is inside the dent's 0.6");
      assert.equal(at(px, 128 + 70, 128)[3], 0, "0.7 is outside it");
      assert.equal(at(px, 128, 128 + 90)[3], 255, "elsewhere the radius is 1");
    }));

  test("a copy under 64 px gets 64 x 64 textures, which a later copy that fits reuses", WEBGL, () =>
    open(async (p) => {
      const levels = await p.evaluate(() => {
        const { renderer, backdrop } = window.probe;
        const fresh = new renderer.constructor(window.probe.gl);
        fresh.fromCanvas(backdrop, { x: 3, y: 5, w: 20, h: 30 });
        const first = fresh.levels.map((l) => l.a);
        const sizes = fresh.levels.map((l) => [l.w, l.h, l.cw, l.ch]);
        fresh.fromCanvas(backdrop, { x: 0, y: 0, w: 60, h: 50 });
        const reused = fresh.levels.every((l, i) => l.a === first[i]);
        fresh.fromCanvas(backdrop, { x: 0, y: 0, w: 65, h: 50 });
        return { sizes, reused, grown: [fresh.levels[0].w, fresh.levels[0].h], region: fresh.region };
      });
      assert.deepEqual(levels.sizes, [[64, 64, 20, 30], [64, 64, 10, 15], [64, 64, 5, 8]]);
      assert.equal(levels.reused, true);
      assert.deepEqual(levels.grown, [128, 64]);
      assert.deepEqual(levels.region, { x: 0, y: 0, w: 65, h: 50 });
    }));

  test("a claim over the budget gives back the least recently seen holder off screen, and goes ahead when all are on screen", WEBGL, () =>
    open(async (p) => {
      const result = await p.evaluate(() => {
        const { contexts } = window.probe;
        const released = [];
        const holder = (name, onScreen, seen) => ({ name, seen, onScreen: () => onScreen, release: () => released.push(name) });
        const others = contexts.others();
        const list = [];
        for (let i = 0; i < contexts.budget - others; i++) {
          const h = holder(`on${i}`, true, i);
          contexts.claim(h);
          list.push(h);
        }
        const over = holder("over", true, 100);
        contexts.claim(over);
        const allOn = { released: [...released], held: contexts.holders.size };
        for (const h of list) contexts.drop(h);
        contexts.drop(over);
        const old = holder("old", false, 1);
        const older = holder("older", false, 0);
        const mine = [older, old];
        for (let i = 0; i < contexts.budget - others - 2; i++) mine.push(holder(`x${i}`, true, 5));
        for (const h of mine) contexts.claim(h);
        contexts.claim(holder("new", true, 9));
        return { allOn, released, others };
      });
      assert.equal(result.others, 0);
      assert.deepEqual(result.allOn, { released: [], held: 11 });
      assert.deepEqual(result.released, ["older"]);
    }));
});
