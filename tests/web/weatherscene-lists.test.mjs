// The weather scene's draw lists and glass worked out in node on fixture worlds: no GPU, a sheet
// that holds every rectangle, and the traffic world placed by hand.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { MAX_DROPS, createGlass, stepGlass, buildDrops, GLASSY, FLAKE, SIT, SLIDE } from "../../app/src/wxscene/wxglass.js";
import { LIGHT_FLOATS, MAX_LIGHTS, MAX_SPRITES, SPRITE_FLOATS, buildDraws, createDraws, drawPlane, drawWindsock } from "../../app/src/wxscene/weatherscene.js";
import { lookFor, makeGusts } from "../../app/src/wxscene/wxlook.js";
import { layoutFor, makeRng } from "../../app/src/wxscene/wxpaint.js";
import { createWorld } from "../../app/src/wxscene/wxtraffic.js";

const RECT = { r: [0, 0, 120, 40], ax: 60, ay: 34, k: 10, uv: [0, 0, 0.1, 0.1], at: [0.5, -0.5, 0, -1], side: [0, 0, 0.1, 0.05], a9nose: [0.01, 0.02], a9tail: [0.03, 0.04] };
const SHEET = { rects: new Proxy({}, { get: () => RECT }) };

function fixture({ weather = "clear", time = "night", wind = null, lamps = [] } = {}) {
  const L = layoutFor("EGLL", "large");
  L.windsockPx = { x: 100, y: 60, s: 2, d: L.windsock.d, len: L.windsock.len };
  const look = lookFor({ weather, time, wind }, L);
  look.focus = 0;
  const world = createWorld({ layout: L, look, weather, events: 11 });
  world.clear();
  return { L, look, world, lamps, sheet: SHEET, gusts: makeGusts(makeRng(3)), gust: 0.5, time: 0, beaconAngle: 0 };
}

// A plane of the world set where the test wants it.
function plane(c, over) {
  assert.ok(c.world.spawn("taxi", "nb"));
  const p = c.world.lastPlane;
  Object.assign(p, { X: 0, d: 250, alt: 0, pitch: 0, taxi: 0, land: 0, tug: null }, over);
  return p;
}

const sprites = (D) => Array.from({ length: D.ns }, (_, i) => D.sprites.subarray(i * SPRITE_FLOATS, (i + 1) * SPRITE_FLOATS));
const lights = (D) => Array.from({ length: D.nl }, (_, i) => D.lights.subarray(i * LIGHT_FLOATS, (i + 1) * LIGHT_FLOATS));
const colourOf = (l) => [l[4], l[5], l[6]];
const isRed = (l) => l[4] > 0 && l[5] / l[4] < 0.2;
const isGreen = (l) => l[5] > 0 && l[4] / l[5] < 0.2;

describe("draw lists", () => {
  test("a frame holds at most 220 sprites and 1800 lights; the rest are dropped", () => {
    const lamps = Array.from({ length: 2500 }, (_, i) => ({ x: i % 360, y: 120, size: 0.6, col: [1, 0.9, 0.8], I: 1, depth: 0.3, ground: 122, end: 0, kind: 1 }));
    const c = fixture({ weather: "rain", lamps });
    for (const f of c.world.puffs) Object.assign(f, { on: true, X: 0, d: 300, alt: 1, r: 2, r0: 2, life: 2, age: 0.1, col: [0.8, 0.8, 0.8], alpha: 0.5 });
    for (let i = 0; i < 20; i++) plane(c, { X: i * 5 - 50, psi: 0.3, taxi: 1 });
    const D = buildDraws(createDraws(), c);
    assert.equal(D.ns, MAX_SPRITES);
    assert.equal(D.nl, MAX_LIGHTS);
  });

  test("heading left mirrors the aircraft and shows a red wingtip light; heading right, green", () => {
    for (const [psi, mirrored, colour] of [[Math.PI, true, isRed], [0, false, isGreen]]) {
      const c = fixture();
      const D = createDraws();
      drawPlane(D, plane(c, { psi, dir: Math.cos(psi) }), c);
      const side = sprites(D).find((s) => s[7] === 0 || s[7] === 4 || s[7] === 5);
      assert.equal(side[2] < 0, mirrored, `psi ${psi}`);
      const nav = lights(D).filter((l) => l[7] === 0 && (isRed(l) || isGreen(l)));
      assert.ok(nav.length && nav.every(colour), `psi ${psi}: ${nav.map(colourOf)}`);
    }
  });

  test("a parked aircraft shows no navigation lights until it is about to push", () => {
    const c = fixture();
    const navs = (p) => {
      const D = createDraws();
      drawPlane(D, p, c);
      return lights(D).filter((l) => isGreen(l) || isRed(l)).length;
    };
    const p = plane(c, { kind: "park", phase: "park", psi: 0, beaconOn: false });
    assert.equal(navs(p), 0);
    Object.assign(p, { kind: "push", phase: "push", beaconOn: true, beacon: 0 });
    assert.ok(navs(p) > 0);
  });

  test("the airport's lamps are off on a clear day and on in fog by day", () => {
    const lamps = [{ x: 100, y: 120, size: 0.6, col: [1, 0.96, 0.86], I: 1, depth: 0.3, ground: 122, end: 0, kind: 1 }];
    const count = (weather) => buildDraws(createDraws(), fixture({ weather, time: "day", lamps })).nl;
    assert.equal(count("clear"), 0);
    assert.ok(count("fog") > 0);
  });

  test("the windsock hangs in calm air and streams out level at 0.85", () => {
    const angleOf = (wind) => {
      const c = fixture({ wind });
      c.gust = 0.3;
      const D = createDraws();
      drawWindsock(D, c);
      const segs = sprites(D).filter((s) => s[7] === 3);
      assert.equal(segs.length, 5);
      const last = segs[4];
      return Math.abs(Math.atan2(Math.sin(last[4]), Math.abs(Math.cos(last[4]))));
    };
    assert.ok(angleOf(0) > 1.1, `calm: ${angleOf(0)}`);
    assert.ok(angleOf(0.85) < 0.35, `windy: ${angleOf(0.85)}`);
  });
});

describe("the glass", () => {
  const rand = (seed) => makeRng(seed);

  test("never more than 1600 drops, whatever the weather and wind", () => {
    for (const [name, row] of Object.entries(GLASSY)) {
      const big = { ...row, rate: 4000, flakes: row.flakes * 200, cap: 5000 };
      const G = createGlass(rand(1));
      const r = rand(2);
      let most = 0;
      for (let i = 0; i < 400; i++) {
        stepGlass(G, big, 0.05, r, 1, -1, 0.8);
        most = Math.max(most, G.n);
      }
      assert.ok(most <= MAX_DROPS && most > 1000, `${name}: ${most}`);
    }
  });

  test("a drying glass dries and nothing lands on it", () => {
    const G = createGlass(rand(4));
    const r = rand(5);
    for (let i = 0; i < 200; i++) stepGlass(G, GLASSY.rain, 0.05, r);
    assert.ok(G.n > 50);
    let before = G.n;
    for (let i = 0; i < 8000 && G.n; i++) {
      stepGlass(G, null, 0.05, r);
      assert.ok(G.n <= before, "nothing lands");
      before = G.n;
    }
    assert.equal(G.n, 0);
  });

  test("flakes sit 1.5 to 6 s, fade over the last 30 % and melt into small drops", () => {
    const G = createGlass(rand(6));
    const r = rand(7);
    const seen = new Map();
    for (let t = 0; t < 30; t += 0.05) {
      stepGlass(G, t < 10 ? GLASSY.snow : { ...GLASSY.snow, flakes: 0, rate: 0.0001 }, 0.05, r, 0.5);
      for (let i = 0; i < G.n; i++) if (G.kind[i] === FLAKE) seen.set(`${G.x[i]}|${G.life[i]}`, G.life[i]);
    }
    assert.ok(seen.size > 20);
    for (const life of seen.values()) assert.ok(life >= 1.5 && life <= 6, `${life}`);
    const one = createGlass(rand(8));
    stepGlass(one, { ...GLASSY.snow, flakes: 1000 }, 0.05, rand(9), 0.5);
    const i = [...Array(one.n).keys()].find((k) => one.kind[k] === FLAKE);
    const life = one.life[i];
    const white = (age) => {
      one.age[i] = age;
      const out = new Float32Array(MAX_DROPS * 8);
      buildDrops(one, out, new Float32Array(1600), 0);
      return out[i * 8 + 5];
    };
    assert.ok(Math.abs(white(0.5 * life) - 0.95) < 1e-6);
    assert.ok(Math.abs(white(0.85 * life) - 0.475) < 1e-3);
    assert.ok(white(life) < 1e-6);
    const r0 = one.r[i];
    one.age[i] = life + 1;
    const row = { ...GLASSY.snow, flakes: 0 };
    one.n = i + 1;
    stepGlass(one, row, 0.01, rand(10));
    assert.equal(one.kind[i], SIT);
    assert.ok(Math.abs(one.r[i] - 0.45 * r0) < 1e-5);
  });

  test("a slider under 0.55 of its slide radius stops and needs 1.15 times as much to go again", () => {
    const G = createGlass(rand(12));
    G.sticky.fill(0.5);
    G.n = 1;
    G.x[0] = 180; G.y[0] = 40; G.r[0] = 3.5; G.slide[0] = 3; G.kind[0] = SIT; G.gone[0] = 0; G.run[0] = 0; G.film[0] = 0;
    const dry = { ...GLASSY.rain, rate: 0, flakes: 0.000001 };
    stepGlass(G, dry, 0.01, rand(13));
    assert.equal(G.kind[0], SLIDE);
    G.r[0] = 0.54 * 3;
    G.run[0] = -1e9;
    G.film[0] = -1e9;
    stepGlass(G, dry, 0.01, rand(14));
    assert.equal(G.kind[0], SIT);
    assert.ok(Math.abs(G.slide[0] - 3.45) < 1e-5);
    G.r[0] = 3.2;
    stepGlass(G, dry, 0.01, rand(15));
    assert.equal(G.kind[0], SIT, "3.2 is not enough any more");
    G.r[0] = 3.5;
    stepGlass(G, dry, 0.01, rand(16));
    assert.equal(G.kind[0], SLIDE);
  });
});
