// The glass's shape morphing and its readability rule, in Node: which recording a pair takes, the
// run-up in place, how far a small glass overshoots, retargets that keep the motion continuous,
// the live easing, the least radius and the unknown kind.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { balance, GlassMorph, profileFromPoints, profileOf, stateOf } from "../../app/src/glass-morph.js";
import { readable } from "../../app/src/glass-looks.js";

const N = 720;
const glassBox = (over = {}) => ({ kind: "capsule", x: 0, y: 0, w: 40, h: 40, radius: 24, ...over });

// Steps the glass by dt until it rests (or `most` seconds), calling look(shape, t) each step.
function run(glass, look, { dt = 1 / 600, most = 3 } = {}) {
  let t = 0;
  while (t < most) {
    const moving = glass.step(dt);
    t += dt;
    look(glass.shape(), t);
    if (!moving) return t;
  }
  return t;
}

describe("morphing", () => {
  test("a morph to the shape it rests at does nothing", () => {
    const glass = new GlassMorph(glassBox());
    glass.morphTo(glassBox());
    assert.equal(glass.resting, true);
    assert.equal(glass.step(1 / 60), false);
  });

  test("growing pairs take the open recording, shrinking ones the close, about equal areas a blend", () => {
    const cases = [
      [glassBox(), glassBox({ w: 200, h: 300, kind: "rect" }), (w) => w === 1],
      [glassBox({ w: 200, h: 300, kind: "rect" }), glassBox(), (w) => w === 0],
      [glassBox({ kind: "circle", w: 100, h: 100 }), glassBox({ kind: "circle", x: 400, w: 100, h: 100 }), (w) => Math.abs(w - 0.5) < 1e-9],
      [glassBox({ kind: "circle", w: 100, h: 100 }), glassBox({ kind: "circle", w: 105, h: 105 }), (w) => w > 0.5 && w < 1],
      [glassBox({ kind: "circle", w: 100, h: 100 }), glassBox({ kind: "circle", w: 95, h: 95 }), (w) => w > 0 && w < 0.5],
    ];
    for (const [from, to, ok] of cases) {
      const w = balance(stateOf(from, N), stateOf(to, N));
      assert.ok(ok(w), `${JSON.stringify(from)} -> ${JSON.stringify(to)}: open weight ${w}`);
    }
  });

  test("in place the collapse to the droplet spreads over at least 2.5 frames; sent far, it doesn't", () => {
    const droplet = (to) => {
      const glass = new GlassMorph(glassBox({ w: 44, h: 44 }));
      glass.morphTo(to);
      let least = Infinity;
      let at = 0;
      run(glass, (s, t) => {
        if (s.w * s.h < least) [least, at] = [s.w * s.h, t];
      }, { most: 0.2 });
      return at * 60;
    };
    const inPlace = droplet(glassBox({ kind: "rect", w: 260, h: 320 }));
    const far = droplet(glassBox({ kind: "rect", x: 900, y: 700, w: 260, h: 320 }));
    assert.ok(inPlace >= 2.5, `in place the droplet comes at frame ${inPlace}`);
    assert.ok(far < 2.5, `sent far the droplet comes at frame ${far}`);
  });

  test("a small glass sent far overshoots and winds up by at most about a quarter of its size", () => {
    const to = glassBox({ x: 1600, y: 900 });
    const glass = new GlassMorph(glassBox());
    glass.morphTo(to);
    const dist = Math.hypot(to.x, to.y);
    const [ux, uy] = [to.x / dist, to.y / dist];
    let over = 0;
    let wind = 0;
    run(glass, (s) => {
      const along = s.cx * ux + s.cy * uy;
      over = Math.max(over, along - dist);
      wind = Math.max(wind, -along);
    });
    assert.ok(over > 0, "it overshoots");
    assert.ok(over <= 0.26 * 40, `overshoot ${over} px`);
    assert.ok(wind <= 0.26 * 40, `wind-up ${wind} px`);
  });

  test("a retarget mid-morph keeps position and velocity continuous", () => {
    const dt = 1e-3;
    for (const to of [glassBox({ kind: "rect", x: 300, y: 200, w: 240, h: 320 }), glassBox({ kind: "rect", w: 240, h: 320 })]) {
      const glass = new GlassMorph(glassBox());
      glass.morphTo(to);
      const seen = [];
      for (let i = 0; i < 90; i++) {
        glass.step(dt);
        const s = glass.shape();
        seen.push([s.cx, s.cy, Math.log(s.w)]);
      }
      glass.morphTo(glassBox({ kind: "circle", x: -200, y: 400, w: 60, h: 60 }));
      const now = glass.shape();
      glass.step(dt);
      const next = glass.shape();
      const [a, b] = seen.slice(-2);
      const here = [now.cx, now.cy, Math.log(now.w)];
      const after = [next.cx, next.cy, Math.log(next.w)];
      for (let k = 0; k < 3; k++) {
        const scale = k < 2 ? 1 : 0.01;
        assert.ok(Math.abs(here[k] - b[k]) < 1e-6 * Math.max(1, Math.abs(b[k])), `channel ${k} jumps from ${b[k]} to ${here[k]}`);
        const before = (b[k] - a[k]) / dt;
        const later = (after[k] - here[k]) / dt;
        assert.ok(Math.abs(later - before) < 0.05 * Math.abs(before) + 20 * scale, `channel ${k}'s speed ${before} becomes ${later}`);
      }
    }
  });

  test("a glass that is already a blob skips the run-up: it doesn't collapse again", () => {
    const glass = new GlassMorph(glassBox());
    glass.morphTo(glassBox({ kind: "rect", x: 600, y: 400, w: 240, h: 320 }));
    while (glass.shape().dome < 0.99) assert.ok(glass.step(1 / 600), "the dome reaches 1");
    const start = glass.shape();
    const startSize = Math.log(start.w * start.h) / 2;
    const to = glassBox({ kind: "rect", x: -600, y: 400, w: 240, h: 320 });
    glass.morphTo(to);
    let least = Infinity;
    run(glass, (s) => {
      least = Math.min(least, Math.log(s.w * s.h) / 2);
    });
    assert.ok(least > startSize - 0.02, `log size ${least} under the start ${startSize}`);
  });

  test("a live retarget eases there with a time constant of 0.035 s and no choreography", () => {
    const glass = new GlassMorph(glassBox());
    glass.morphTo(glassBox({ x: 100 }), { live: true });
    let dome = 0;
    let at = null;
    run(glass, (s, t) => {
      dome = Math.max(dome, s.dome);
      if (at === null && t >= 0.035 - 1e-9) at = s.cx;
    }, { dt: 0.035 / 20 });
    // A critically damped fade from rest keeps (1 + t/T) e^(-t/T) of the way at t = T.
    assert.ok(Math.abs((100 - at) / 100 - 2 / Math.E) < 0.01, `at ${at}`);
    assert.equal(dome, 0);
  });

  test("no radius falls under 0.05 whatever the fades add", () => {
    const glass = new GlassMorph(glassBox({ kind: "flower", w: 200, h: 200 }));
    let least = Infinity;
    const targets = [glassBox({ kind: "flower", x: 900, w: 4, h: 600 }), glassBox({ kind: "squircle", x: -900, w: 600, h: 4 }), glassBox({ kind: "flower", w: 1, h: 1 })];
    for (const to of targets) {
      glass.morphTo(to);
      for (let i = 0; i < 10; i++) {
        glass.step(1 / 120);
        least = Math.min(least, ...glass.shape().rho);
      }
    }
    run(glass, (s) => {
      least = Math.min(least, ...s.rho);
    });
    assert.ok(least >= 0.05, `least radius ${least}`);
  });

  test("an unknown kind throws", () => {
    assert.throws(() => new GlassMorph(glassBox({ kind: "blob" })), { message: "unknown shape kind blob" });
    assert.throws(() => new GlassMorph(glassBox()).morphTo(glassBox({ kind: "star" })), { message: "unknown shape kind star" });
    assert.throws(() => profileOf(glassBox({ kind: "blob" }), N), { message: "unknown shape kind blob" });
  });

  test("profiles: a square's points reach the corners at √2, a capsule's sides are flat", () => {
    const square = profileFromPoints([[0, 0], [10, 0], [10, 10], [0, 10]], 8);
    assert.ok(Math.abs(square[0] - 1) < 1e-9 && Math.abs(square[1] - Math.SQRT2) < 1e-9);
    const capsule = profileOf(glassBox({ w: 200, h: 40 }), 360);
    // Straight along the top: at angle a the radius in box space is 1 / sin a.
    const a = (80 * Math.PI) / 180;
    assert.ok(Math.abs(capsule[80] - 1 / Math.sin(a)) < 1e-6);
  });
});

describe("readability", () => {
  const contrast = (a, b) => (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
  const lum = (c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
  test("lighter ink gets side +1 and a goal just under what keeps the ratio; darker ink side -1 and a goal at most 1", () => {
    for (const ratio of [3, 4.5]) {
      const light = readable([0.95, 0.95, 0.95], [0.2, 0.2, 0.25], ratio);
      assert.equal(light.side, 1);
      assert.ok(contrast(lum(0.95), lum(light.goal)) > ratio, "glass at the goal still reads");
      assert.ok(contrast(lum(0.95), lum(light.goal / 0.94)) < ratio * 1.001, "the goal is just under the limit");
      const dark = readable([0.1, 0.1, 0.1], [0.9, 0.9, 0.92], ratio);
      assert.equal(dark.side, -1);
      assert.ok(dark.goal <= 1 && dark.goal > 0);
      assert.ok(contrast(lum(0.1), lum(Math.min(1, dark.goal))) >= ratio * 0.999);
    }
    assert.equal(readable([0.5, 0.5, 0.5], [1, 1, 1], 21).goal, 1);
  });
});
