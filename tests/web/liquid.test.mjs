// The liquid motion engine without a browser: springs, the rubber band and the swell, the goo
// outline, the drop along a track, and the frame loop on a frame source the test drives.
import assert from "node:assert/strict";
import { describe, test } from "node:test";

// The little of a window that the engine and performance mode touch at load.
const store = new Map();
const frames = [];
Object.assign(globalThis, {
  window: globalThis,
  matchMedia: () => ({ matches: false, addEventListener() {} }),
  localStorage: {
    getItem: (k) => store.get(k) ?? null,
    setItem: (k, v) => store.set(k, String(v)),
    removeItem: (k) => store.delete(k),
  },
  document: { documentElement: { classList: { toggle() {} }, toggleAttribute() {} } },
  addEventListener() {},
  requestAnimationFrame: (fn) => frames.push(fn),
  cancelAnimationFrame: (id) => (frames[id - 1] = null),
});

const L = await import("../../app/src/liquid.js");
const perf = await import("../../app/src/perf.js");

// Runs the frame asked for last at time t (ms); answers whether one was asked for.
function runFrame(t) {
  const fn = frames.at(-1);
  frames.length = 0;
  if (!fn) return false;
  fn(t);
  return true;
}

describe("springs", () => {
  test("a spring in flight keeps its velocity when sent elsewhere; a given velocity replaces it; jumping lands at once", () => {
    const s = new L.Spring(0, 0.3, 0.8);
    s.to(100);
    for (let i = 0; i < 6; i++) s.step(1 / 60);
    const v = s.velocity;
    assert.ok(v > 0);
    s.to(-50);
    assert.equal(s.velocity, v, "the new target keeps the speed");
    s.to(-50, -3);
    assert.equal(s.velocity, -3);
    assert.equal(new L.Spring(0).use(L.SP.def).stiffness, 380);
    assert.ok(Math.abs(new L.Spring(0, 0.5, 1).stiffness - L.RD(0.5, 1).k) < 1e-9);

    let landed = 0;
    while (s.step(1 / 60)) landed++;
    assert.ok(landed < 200 && s.resting && s.value === -50, "it comes to rest on its target");

    const told = [];
    const stop = L.onJump((on) => told.push(on));
    perf.setPerfOption("motion", true);
    try {
      assert.equal(L.jumping(), true);
      assert.equal(L.amt(), 0);
      s.to(7);
      assert.equal(s.value, 7);
      const moving = new L.Spring(0);
      moving.target = 5;
      assert.equal(moving.step(1 / 60), false);
      assert.equal(moving.value, 5);
    } finally {
      perf.setPerfOption("motion", false);
      stop();
    }
    assert.deepEqual(told, [true, false]);
  });
});

describe("feel", () => {
  test("the rubber band gives less the further it goes, keeps the sign, and is nothing without reach", () => {
    for (const [x, reach, want] of [
      [7, 7, 3.5],
      [5, 0, 0],
      [-7, 7, -3.5],
      [0, 7, 0],
    ]) {
      assert.equal(L.rubber(x, reach), want, `rubber(${x}, ${reach})`);
    }
    assert.ok(L.rubber(1e9, 6) < 6);
    const pull = L.pullOf(30, 40);
    assert.ok(Math.abs(Math.hypot(pull.x, pull.y) - L.rubber(50, L.FEEL.reach)) < 1e-9);
    assert.deepEqual(L.pullOf(0, 0), { x: 0, y: 0 });
  });

  test("a lean lengthens a control its own way and keeps its area; a press swells it", () => {
    const leant = L.deform(100, 40, 0, 7, 0);
    assert.ok(Math.abs(leant.w - 109) < 1e-9);
    assert.ok(Math.abs(leant.h - 36.7) < 0.005);
    assert.ok(Math.abs(leant.w * leant.h - 4000) < 1e-6);
    const far = L.deform(100, 40, 0, 0, -40);
    assert.ok(Math.abs(far.h - 43.6) < 1e-9 && Math.abs(far.w - 100 / 1.09) < 1e-9);
    const swollen = L.deform(100, 40, 1, 0, 0);
    assert.ok(Math.abs(swollen.w - 104) < 1e-9 && Math.abs(swollen.h - 42) < 1e-9);
  });
});

describe("goo and paths", () => {
  const contours = (d) => d.split("M").length - 1;

  test("nothing and shapes under half a pixel trace to nothing; one shape is the exact rounded box", () => {
    const goo = new L.Goo();
    assert.equal(goo.trace([]), "");
    assert.equal(goo.trace([{ x: 5, y: 5, w2: 0.5, h2: 8, r: 0 }, { x: 9, y: 5, w2: 8, h2: 0.4, r: 0 }]), "");
    assert.equal(
      goo.trace([{ x: 10, y: 10, w2: 10, h2: 6, r: 4 }]),
      "M4.00 4.00H16.00A4.00 4.00 0 0 1 20.00 8.00V12.00A4.00 4.00 0 0 1 16.00 16.00" +
        "H4.00A4.00 4.00 0 0 1 0.00 12.00V8.00A4.00 4.00 0 0 1 4.00 4.00Z",
    );
    assert.equal(
      goo.trace([{ x: 10, y: 10, w2: 10, h2: 6, r: 0, rr: [1, 2, 30, -1] }]),
      "M1.00 4.00H18.00A2.00 2.00 0 0 1 20.00 6.00V10.00A6.00 6.00 0 0 1 14.00 16.00" +
        "H0.00A0.00 0.00 0 0 1 0.00 16.00V5.00A1.00 1.00 0 0 1 1.00 4.00Z",
      "each corner its own, capped at the half size and never below 0",
    );
  });

  test("shapes apart stay apart without a neck, overlapping ones are one, and a neck joins a gap under half its reach", () => {
    const goo = new L.Goo();
    const a = { x: 10, y: 10, w2: 10, h2: 6, r: 4 };
    assert.equal(contours(goo.trace([a, { ...a, x: 40, k: 0 }])), 2);
    assert.equal(contours(goo.trace([a, { ...a, x: 24, k: 0 }])), 1);
    assert.equal(contours(goo.trace([a, { ...a, x: 34, k: 0 }])), 2, "a 4 px gap and no neck");
    assert.equal(contours(goo.trace([a, { ...a, x: 34, k: 12 }])), 1, "a 4 px gap under a neck of 12");
    assert.equal(contours(goo.trace([a, { ...a, x: 40, k: 12 }])), 2, "a 10 px gap snaps the neck");
    const union = goo.trace([a, { ...a, x: 24, k: 0 }]);
    assert.match(union, /^M[\d.]+ [\d.]+(L-?[\d.]+ -?[\d.]+)+Z$/);
    assert.equal(goo.trace([a, { ...a, x: 24, k: 0 }]), union, "the buffers are clean for the next trace");
    assert.ok(L.sdb(10, 10, a) < 0 && L.sdb(0.2, 4.2, a) > 0 && Math.abs(L.sdb(20, 10, a)) < 1e-9);
  });

  test("a drop along a track: two round ends joined by their outer tangents", () => {
    assert.equal(
      L.dropPath(10, 16, 20, 1, 8, 8),
      "M10.00 8.00L30.00 8.00A8.00 8.00 0 0 1 30.00 24.00L10.00 24.00A8.00 8.00 0 0 1 10.00 8.00Z",
    );
    assert.equal(
      L.dropPath(40, 16, 20, -1, 12, 8),
      "M37.60 4.24L18.40 8.16A8.00 8.00 0 0 0 18.40 23.84L37.60 27.76A12.00 12.00 0 1 0 37.60 4.24Z",
    );
  });
});

describe("the loop", () => {
  test("frames only while something moves: the first after idle is 1/60 s, a long gap at most 0.05 s, a short one 1 ms", () => {
    const dts = [];
    let left = 4;
    const thing = { step: (dt) => (dts.push(dt), --left > 0) };
    L.wake(thing);
    L.wake(thing);
    assert.equal(frames.length, 1, "one frame asked for");
    assert.equal(L.busy(), 1);
    runFrame(1000);
    runFrame(1500);
    runFrame(1500.1);
    runFrame(1520.1);
    assert.deepEqual(dts.map((d) => +d.toFixed(6)), [+(1 / 60).toFixed(6), 0.05, 0.001, 0.02]);
    assert.equal(frames.length, 0, "no frame once it rests");
    assert.equal(L.busy(), 0);

    left = 1;
    L.wake(thing);
    runFrame(9000);
    assert.equal(dts.at(-1), 1 / 60, "idle again: the next first frame is 1/60 s");
    assert.ok(L.stats.frames >= 5 && L.stats.ms >= 0 && L.stats.worst >= 0);
  });

  test("a thing that throws is warned about and dropped; halt drops everything", () => {
    const warned = [];
    const warn = console.warn;
    console.warn = (...args) => warned.push(args.join(" "));
    try {
      let stepped = 0;
      L.wake({ step: () => {
        throw new Error("broken");
      } });
      L.wake({ step: () => ++stepped > 0 });
      runFrame(100);
      assert.deepEqual(warned, ["liquid: broken"]);
      assert.equal(L.busy(), 1);
      assert.deepEqual(L.moving(), ["Object"]);
      L.halt();
      assert.equal(L.busy(), 0);
      assert.equal(runFrame(120), false, "the frame asked for was cancelled");
    } finally {
      console.warn = warn;
    }
  });

  test("the manual clock runs whole frames of 1/60 s and stops when nothing moves", async () => {
    globalThis.__liquidManual = true;
    const M = await import("../../app/src/liquid.js?manual");
    delete globalThis.__liquidManual;
    const dts = [];
    let left = 10;
    M.wake({ step: (dt) => (dts.push(dt), --left > 0) });
    assert.equal(frames.length, 0, "no animation frame is asked for");
    assert.equal(M.advance(50), 1);
    assert.equal(dts.length, 3);
    assert.ok(dts.every((dt) => Math.abs(dt - 1 / 60) < 1e-9));
    assert.equal(M.advance(1000), 0);
    assert.equal(dts.length, 10);
  });
});
