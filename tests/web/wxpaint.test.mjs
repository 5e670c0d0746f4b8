// The weather scene's frame, seeded numbers and airport layouts, without a browser.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { GEO, SIZES, hashStr, layoutFor, makeRng } from "../../app/src/wxscene/wxpaint.js";

const draws = (rand, n = 5) => Array.from({ length: n }, rand);
const plain = (L) => JSON.stringify(L);

describe("seeded numbers", () => {
  test("FNV-1a over the text", () => {
    assert.equal(hashStr(""), 2166136261);
    assert.equal(hashStr("a"), 0xe40c292c);
    assert.equal(hashStr("foobar"), 0xbf9cf968);
  });
  test("a zero seed counts as 1, and a seed repeats its numbers", () => {
    assert.deepEqual(draws(makeRng(0)), draws(makeRng(1)));
    assert.deepEqual(draws(makeRng(42)), draws(makeRng(42)));
    assert.notDeepEqual(draws(makeRng(42)), draws(makeRng(43)));
    for (const x of draws(makeRng(7), 1000)) assert.ok(x >= 0 && x < 1);
  });
});

describe("airport layouts", () => {
  test("high ground gives mountains with peaks and a snowline", () => {
    const L = layoutFor("ENGM", "large", 6000);
    assert.equal(L.bg, "mountains");
    assert.ok(Math.abs(L.peaks - 0.667) < 0.001, String(L.peaks));
    assert.equal(L.snowline, 0.62);
    assert.equal(L.rwyEnd, null);
    assert.notEqual(layoutFor("ENGM", "large", 2500).bg, "mountains");
  });
  test("one code and size give one layout; another size another", () => {
    assert.equal(plain(layoutFor("EGLL", "huge")), plain(layoutFor("EGLL", "huge")));
    assert.notEqual(plain(layoutFor("EGLL", "huge")), plain(layoutFor("EGLL", "large")));
    assert.equal(layoutFor("EGLL", "nonsense").rwy, GEO.medium.rwy);
  });
  test("over many codes: the runway's end is never in view at large and huge, sometimes at grass", () => {
    const codes = Array.from({ length: 300 }, (_, i) => `K${i.toString(36).toUpperCase().padStart(3, "0")}`);
    for (const size of ["large", "huge"]) assert.ok(codes.every((c) => layoutFor(c, size).rwyEnd === null), size);
    const ends = codes.map((c) => layoutFor(c, "grass").rwyEnd).filter(Boolean);
    assert.ok(ends.length > 150 && ends.length < 270, String(ends.length));
    for (const c of codes.slice(0, 50)) {
      const L = layoutFor(c, "small");
      assert.ok(L.links.length >= 1 && L.links.length <= 3);
      assert.equal(layoutFor(c, "grass").links.length, 0);
    }
  });
  test("a point at the camera's height lies on the horizon row at any distance", () => {
    for (const size of SIZES) {
      const L = layoutFor("LFPG", size);
      for (const d of [10, 300, 5000]) assert.ok(Math.abs(L.yAt(d, L.h) - L.hy) < 1e-9);
      assert.ok(Math.abs(L.xAt(L.Xat(77, 400), 400) - 77) < 1e-9);
    }
  });
});
