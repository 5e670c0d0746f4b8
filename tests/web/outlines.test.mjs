// The outline files the achievement tips draw, as the tool made them.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { APP } from "./support/server.mjs";

const read = (name) => JSON.parse(fs.readFileSync(path.join(APP, "src/outlines", name), "utf8"));
const countries = read("countries.json");
const states = read("states.json");
const byCode = (file, code) => file.features.find((f) => f.properties.code === code);

describe("the outline files", () => {
  test("every feature is a MultiPolygon of closed rings with points to two decimals and no id", () => {
    for (const [name, file] of [
      ["countries", countries],
      ["states", states],
    ]) {
      assert.equal(file.type, "FeatureCollection");
      for (const f of file.features) {
        const code = f.properties.code;
        assert.equal(f.id, undefined, `${name} ${code}`);
        assert.equal(f.geometry.type, "MultiPolygon", `${name} ${code}`);
        assert.ok(f.geometry.coordinates.length > 0, `${name} ${code} has a part`);
        for (const polygon of f.geometry.coordinates) {
          for (const ring of polygon) {
            assert.ok(ring.length >= 4, `${name} ${code}: a ring of ${ring.length}`);
            assert.deepEqual(ring[0], ring[ring.length - 1], `${name} ${code}: a ring closes`);
            for (const p of ring) {
              assert.ok(p.every((v) => Number.isFinite(v) && Math.abs(v * 100 - Math.round(v * 100)) < 1e-9), `${name} ${code}: ${p}`);
            }
          }
        }
      }
    }
  });

  test("countries: one per code with its continent and bbox; the dots-only places have none", () => {
    assert.equal(countries.features.length, 234);
    const codes = countries.features.map((f) => f.properties.code);
    assert.equal(new Set(codes).size, codes.length);
    for (const f of countries.features) {
      const { code, continent, bbox, small } = f.properties;
      assert.match(code, /^[A-Z]{2}$/);
      assert.ok(["AF", "AN", "AS", "EU", "NA", "OC", "SA"].includes(continent), `${code}: ${continent}`);
      assert.equal(bbox.length, 4, code);
      assert.ok(bbox[0] <= bbox[2] && bbox[1] <= bbox[3] && bbox[2] - bbox[0] <= 360, `${code}: ${bbox}`);
      assert.equal(typeof small, "boolean", code);
    }
    assert.equal(countries.features.filter((f) => f.properties.small).length, 45);
    for (const code of ["GI", "YT", "CC", "UM"]) assert.equal(byCode(countries, code), undefined, code);
    for (const code of ["FR", "NO", "GF", "RE"]) assert.ok(byCode(countries, code), code);
  });

  test("bounds run the short way round: Portugal's west and Fiji's east above 180, Antarctica to the pole", () => {
    const portugal = byCode(countries, "PT").properties.bbox;
    assert.ok(portugal[0] > 180 && portugal[2] > portugal[0], `${portugal}`);
    assert.ok(Math.abs(portugal[0] - 328.72) < 0.05 && Math.abs(portugal[3] - 42.14) < 0.05, `${portugal}`);
    assert.ok(Math.abs(byCode(countries, "FJ").properties.bbox[2] - 181.75) < 0.05);
    const antarctica = byCode(countries, "AQ");
    assert.equal(antarctica.properties.bbox[1], -90);
    assert.equal(Math.min(...antarctica.geometry.coordinates.flat(2).map((p) => p[1])), -90);
    assert.ok(antarctica.properties.bbox[2] - antarctica.properties.bbox[0] > 350);
  });

  test("states: the fifty, keyed US- and the postal code, with a bbox and nothing else", () => {
    assert.equal(states.features.length, 50);
    for (const f of states.features) {
      assert.match(f.properties.code, /^US-[A-Z]{2}$/);
      assert.deepEqual(Object.keys(f.properties).sort(), ["bbox", "code"]);
    }
    assert.ok(byCode(states, "US-AK").properties.bbox[2] > 180, "Alaska's Aleutians run on past 180");
    assert.equal(byCode(states, "US-DC"), undefined);
  });
});
