// The weather scene's look: the target worked out from weather, time and airport, easing, and the
// generated textures, whose bytes are pinned by digest so a change to them is a deliberate one.
import assert from "node:assert/strict";
import crypto from "node:crypto";
import { describe, test } from "node:test";
import { cloudMaps, drift, ease, lookFor, makeDrifts, makeGusts, moonOf, noiseBytes } from "../../app/src/wxscene/wxlook.js";
import { layoutFor, makeRng } from "../../app/src/wxscene/wxpaint.js";

const near = (a, b, what, eps = 1e-9) => assert.ok(Math.abs(a - b) < eps, `${what}: ${a} against ${b}`);
const digest = (bytes) => crypto.createHash("sha256").update(bytes).digest("hex");
const L = layoutFor("EGLL", "huge");

describe("the target look", () => {
  test("windy clear: more cover, crisper, finer and more ragged, streaked", () => {
    const calm = lookFor({ weather: "clear" }, L);
    const windy = lookFor({ weather: "wind-clear" }, L);
    near(windy.cov, calm.cov + 0.1, "cover");
    for (const [key, k] of [["soft", 0.75], ["scale", 1.25], ["warp", 1.25]]) near(windy[key], calm[key] * k, key);
    assert.equal(windy.streak, 1);
    assert.equal(windy.wind, 0.85);
    assert.equal(calm.wind, 0.2);
    assert.equal(lookFor({ weather: "wind-clear", wind: 3 }, L).wind, 1);
  });
  test("cloud light: the moon's place by night, from behind the viewer under a high sun", () => {
    const night = lookFor({ weather: "clear", time: "night" }, L);
    const moon = moonOf(L.seed);
    assert.deepEqual(night.rimAt, [moon.x, moon.y]);
    const sl = [(moon.x - 180) / 160, 0.1 + 0.52 * (1 - moon.y / L.hy), 1];
    sl.forEach((v, i) => near(night.sunL[i], v / Math.hypot(...sl), `moonlight ${i}`));
    const day = lookFor({ weather: "clear", time: "day" }, L);
    assert.ok(day.sunL[2] < 0, "away component of a high sun");
    near(Math.hypot(...day.sunL), 1, "normalised");
    assert.ok(lookFor({ weather: "clear", time: "sunset" }, L).sunL[2] > 0, "a low sun lights from beyond");
  });
  test("thinner haze above 3000 ft", () => {
    near(lookFor({ weather: "rain", elevationFt: 5000 }, L).hazeK, lookFor({ weather: "rain" }, L).hazeK * 0.7, "haze");
  });
  test("overcast night over a huge airport with a skyline warms the horizon and the cloud base", () => {
    const big = lookFor({ weather: "overcast", time: "night" }, L);
    const grass = lookFor({ weather: "overcast", time: "night" }, layoutFor("EGLL", "grass"));
    assert.ok(big.hor[0] - big.hor[2] > grass.hor[0] - grass.hor[2]);
    assert.ok(big.cShade[0] > grass.cShade[0] && big.town[0] > grass.town[0]);
  });
  test("low visibility turns the lights on by day; an unknown time reads as day", () => {
    assert.equal(lookFor({ weather: "fog", time: "day" }, L).lights, 0.9);
    assert.deepEqual(lookFor({ weather: "rain", time: "noon" }, L), lookFor({ weather: "rain", time: "day" }, L));
  });
});

describe("easing and drifts", () => {
  test("0.6 s of easing covers 63% of the way, element by element; a jump lands", () => {
    const cur = { a: 0, c: [0, 1] };
    for (let i = 0; i < 12; i++) ease(cur, { a: 1, c: [1, 0] }, 0.05);
    near(cur.a, 1 - Math.exp(-1), "value", 1e-9);
    near(cur.c[1], Math.exp(-1), "colour", 1e-9);
    ease(cur, { a: 5, c: [2, 2], fresh: 3 }, 0.05, true);
    assert.deepEqual(cur, { a: 5, c: [2, 2], fresh: 3 });
  });
  test("drifts stay wrapped while the fall counts keep growing, and one seed drifts one way", () => {
    const look = lookFor({ weather: "wind-storm" }, L);
    const run = () => {
      const rand = makeRng(9);
      const D = makeDrifts(rand);
      const gusts = makeGusts(rand);
      for (let i = 0; i < 4000; i++) drift(D, look, gusts, 0.05);
      return D;
    };
    const D = run();
    for (const key of ["forms", "lumps", "streak", "fog", "shadow"]) for (const v of D[key]) assert.ok(v >= 0 && v < 1, key);
    near(D.rain[0], 13.5 * 200, "rain", 1e-6);
    assert.deepEqual(run(), D);
  });
});

describe("generated textures", () => {
  const clouds = cloudMaps();
  test("noise and cloud bytes are the ones kept", () => {
    assert.equal(noiseBytes().length, 512 * 512 * 4);
    assert.equal(digest(noiseBytes()), "2c2f76938ac057670daaeda4c24d6ea27da255e5a07d4e04a8807f2cf898c9d4");
    assert.equal(digest(clouds.shape), "0e8051eaa6b5a2fc8efa8905ec3bfdb778ef4a0eef599aa0b1dc49533966fd68");
    assert.equal(digest(clouds.billow), "8e1c22f525156aaff4cc026269b055296cff8a078855f783dca1219f522674ab");
    assert.equal(noiseBytes(), noiseBytes(), "made once");
  });
  test("the level table never rises and spans the forms", () => {
    const { level } = clouds;
    assert.equal(level.length, 65);
    for (let c = 1; c < 65; c++) assert.ok(level[c] <= level[c - 1], `level ${c}`);
    assert.ok(level[0] > 1 && level[64] < 0);
    assert.ok(level[32] > 0.2 && level[32] < 0.8);
  });
});
