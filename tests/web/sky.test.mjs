// The sky round the globe without a browser: where the sun's and moon's clocks put things (against
// a published ephemeris), the Milky Way's clouds, the stored strength, how much of the screen is
// space, the meshes of the night's sphere and the pole caps, and the star table.
import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { describe, test } from "node:test";
import { capData, FROM, RINGS, SEGMENTS } from "../../app/src/poles.js";
import { inflation, sphereData } from "../../app/src/nightglobe.js";
import { backAlpha, cameraAxes, cloudsKept, milkyWay, readStars, sidereal, spaceShare, sublunar, unit } from "../../app/src/sky.js";
import { colourIndex, degrees, hours, starsFile } from "../../tools/make_stars.mjs";
import { APP } from "./support/server.mjs";

const Astronomy = createRequire(path.join(APP, "package.json"))("astronomy-engine");
const STARS = path.join(APP, "src/stars.bin");

// The angle between two [lon, lat] places, degrees.
const apart = (a, b) => {
  const [u, v] = [unit(a), unit(b)];
  return (Math.acos(Math.min(1, u[0] * v[0] + u[1] * v[1] + u[2] * v[2])) * 180) / Math.PI;
};
const wrap = (d) => ((((d + 180) % 360) + 360) % 360) - 180;

describe("where the sky is", () => {
  const times = ["2000-01-01T12:00:00Z", "2019-07-16T21:30:00Z", "2024-04-08T18:17:00Z", "2025-06-01T12:00:00Z", "2026-12-16T03:00:00Z", "2031-02-28T09:45:00Z", "2040-10-10T00:00:00Z"];

  test("sidereal time and the moon's overhead point agree with the ephemeris within 0.3°", () => {
    for (const iso of times) {
      const t = Date.parse(iso);
      const date = new Date(t);
      const gast = Astronomy.SiderealTime(date) * 15;
      assert.ok(Math.abs(wrap(sidereal(t) - gast)) < 0.3, `sidereal time at ${iso}`);
      const time = Astronomy.MakeTime(date);
      const ofDate = Astronomy.RotateVector(Astronomy.Rotation_EQJ_EQD(time), Astronomy.GeoMoon(time));
      const eq = Astronomy.EquatorFromVector(ofDate);
      const expected = [wrap(eq.ra * 15 - gast), eq.dec];
      assert.ok(apart(sublunar(t), expected) < 0.3, `the moon at ${iso}: ${sublunar(t)} against ${expected}`);
    }
  });

});

describe("the Milky Way and its strength", () => {
  test("the same 272 clouds every time, ending with the five patches", () => {
    const clouds = milkyWay();
    assert.equal(clouds.length, 272);
    assert.deepEqual(milkyWay(), clouds);
    const lmc = clouds[267];
    assert.ok(apart([80.9, -69.8], [(Math.atan2(lmc.dir[1], lmc.dir[0]) * 180) / Math.PI, (Math.asin(lmc.dir[2]) * 180) / Math.PI]) < 1e-9);
    assert.ok(clouds.every((c) => c.sprite >= 0 && c.sprite < 4 && c.size >= 4 && Math.abs(Math.hypot(...c.dir) - 1) < 1e-9));
  });

  test("the stored strength: a number clamped to 0..3, else 2", () => {
    const cases = [
      ["abc", 2],
      ["", 2],
      [" ", 2],
      [null, 2],
      ["7", 3],
      ["-1", 0],
      ["1.5", 1.5],
      ["Infinity", 2],
    ];
    try {
      for (const [stored, want] of cases) {
        globalThis.localStorage = { getItem: (key) => (key === "tbn.sky.clouds" ? stored : null) };
        assert.equal(cloudsKept(), want, `stored ${JSON.stringify(stored)}`);
      }
      globalThis.localStorage = {
        getItem() {
          throw new Error("no storage");
        },
      };
      assert.equal(cloudsKept(), 2);
    } finally {
      delete globalThis.localStorage;
    }
  });
});

describe("how much of the screen is space", () => {
  // A 400 px square view looking at the Earth's middle from 3 Earth radii out: the globe's disc
  // is a circle of focal × tan(asin(1 / 3)) px round the view's middle.
  const view = (focal, middle) => ({
    ratio: 1,
    cssWidth: 400,
    cssHeight: 400,
    eye: [3, 0, 0],
    forward: [-1, 0, 0],
    right: [0, 1, 0],
    up: [0, 0, 1],
    focal,
    middle,
  });

  test("a globe filling the screen leaves no space; 3 rays of 25 in space give full alpha", () => {
    // A disc of 707 px round the middle: every corner (283 px away) on the globe.
    const filling = view(2000, [200, 200]);
    assert.equal(spaceShare(filling), 0);
    assert.equal(backAlpha(spaceShare(filling)), 0);
    // Centred on the bottom left corner with a disc of 470 px only the top right corner and its
    // two neighbours (500 px and more away) miss.
    const corner = view(470 / Math.tan(Math.asin(1 / 3)), [0, 400]);
    assert.equal(spaceShare(corner), 3 / 25);
    assert.equal(backAlpha(spaceShare(corner)), 1);
    assert.equal(spaceShare(view(100, [200, 200])), 24 / 25);
    assert.ok(Math.abs(backAlpha(1 / 25) - 1 / 3) < 1e-9);
  });
});

describe("the meshes", () => {
  test("the night's sphere: 10,585 vertices, 62,208 indices, rows from the South Pole", () => {
    const { vertices, indices } = sphereData();
    assert.equal(vertices.length / 2, 10585);
    assert.equal(indices.length, 62208);
    assert.deepEqual([vertices[0], vertices[1]], [-Math.PI, -Math.PI / 2].map(Math.fround));
    assert.deepEqual([vertices[288], vertices[289]], [Math.PI, -Math.PI / 2].map(Math.fround));
    assert.ok(Math.abs(vertices[vertices.length - 1] - Math.PI / 2) < 1e-6);
    assert.deepEqual([...indices.subarray(0, 6)], [0, 1, 145, 1, 146, 145]);
    assert.equal(Math.max(...indices), 10584);
    assert.equal(inflation(0), 0.00024 + 1.5);
    assert.ok(Math.abs(inflation(500) - (0.00024 + 0.003)) < 1e-12);
  });

  test("the pole discs: a pole and 16 rings out to 83.1°, the north first, rings closed", () => {
    const { vertices, indices } = capData();
    const perDisc = 1 + RINGS * SEGMENTS;
    assert.equal(vertices.length / 2, 2 * perDisc);
    const latOf = (v) => (vertices[2 * v + 1] * 180) / Math.PI;
    assert.ok(Math.abs(latOf(0) - 90) < 1e-5);
    assert.ok(Math.abs(latOf(perDisc) + 90) < 1e-5);
    for (const r of [1, 8, 16]) {
      const want = 90 - ((90 - FROM + 0.2) * r) / RINGS;
      assert.ok(Math.abs(latOf(1 + (r - 1) * SEGMENTS) - want) < 1e-4, `north ring ${r}`);
      assert.ok(Math.abs(latOf(perDisc + 1 + (r - 1) * SEGMENTS) + want) < 1e-4, `south ring ${r}`);
    }
    assert.ok(Math.abs(latOf(perDisc - 1) - 83.1) < 1e-4);
    // The first fan's last triangle wraps to the ring's first vertex.
    assert.deepEqual([...indices.subarray(3 * (SEGMENTS - 1), 3 * SEGMENTS)], [0, SEGMENTS, 1]);
    const perDiscIndices = SEGMENTS * 3 + (RINGS - 1) * SEGMENTS * 6;
    assert.equal(indices.length, 2 * perDiscIndices);
    assert.equal(indices[perDiscIndices], perDisc);
    assert.equal(Math.max(...indices), 2 * perDisc - 1);
  });
});

describe("the star table", () => {
  test("stars.bin: TBNS, 8 + 6 × count bytes, brightest first, to magnitude 6.5", () => {
    const bytes = fs.readFileSync(STARS);
    assert.equal(bytes.toString("ascii", 0, 4), "TBNS");
    const count = bytes.readUInt32LE(4);
    assert.ok(count > 8000, `${count} stars`);
    assert.equal(bytes.length, 8 + 6 * count);
    const mags = [...bytes.subarray(8 + 4 * count, 8 + 5 * count)].map((v) => v / 20 - 2);
    assert.equal(mags[0], -1.45);
    assert.ok(mags.every((m, i) => i === 0 || m >= mags[i - 1]));
    assert.ok(mags.every((m) => m <= 6.5));
    const { data } = readStars(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
    // Sirius: right ascension 101.29°, declination −16.72°, white-blue.
    const [x, y, z, mag, ci] = data.subarray(0, 5);
    assert.ok(apart([(Math.atan2(y, x) * 180) / Math.PI, (Math.asin(z) * 180) / Math.PI], [101.287, -16.716]) < 0.02);
    assert.ok(Math.abs(mag + 1.45) < 1e-6 && ci > -0.1 && ci < 0.1);
  });

  test("a table of the wrong length or magic is not the stars", () => {
    const good = starsFile([{ RA: "06h 45m 08.9s", Dec: "-16° 42′ 58″", V: "-1.46", K: "10125" }]);
    assert.equal(readStars(new Uint8Array(good).buffer).count, 1);
    for (const bad of [good.subarray(0, good.length - 1), Buffer.concat([good, Buffer.alloc(1)]), Buffer.from("XBNS" + "\0".repeat(4)), Buffer.alloc(3)]) {
      assert.throws(() => readStars(new Uint8Array(bad).buffer), { message: "not the stars" });
    }
  });

  test("the maker reads the catalogue's places and works B−V back from its colour temperature", () => {
    assert.ok(Math.abs(hours("06h 45m 08.9s") - 101.287083) < 1e-5);
    assert.ok(Math.abs(degrees("-16° 42′ 58″") + 16.716111) < 1e-5);
    assert.ok(Math.abs(degrees("+00° 30′ 00″") - 0.5) < 1e-9);
    const ballesteros = (c) => 4600 * (1 / (0.92 * c + 1.7) + 1 / (0.92 * c + 0.62));
    for (const c of [-0.3, 0, 0.65, 1.5]) assert.ok(Math.abs(colourIndex(ballesteros(c)) - c) < 1e-9, `B−V ${c}`);
    const made = starsFile([
      { RA: "00h 00m 00.0s", Dec: "+00° 00′ 00″", V: "6.60", K: "5000" },
      { RA: "12h 00m 00.0s", Dec: "+90° 00′ 00″", V: "3.00" },
      { RA: "18h 00m 00.0s", Dec: "-45° 00′ 00″", V: "1.00", K: "5800" },
    ]);
    assert.equal(made.readUInt32LE(4), 2);
    assert.deepEqual([made.readUInt16LE(8), made.readUInt16LE(10)], [49152, 32768]);
    assert.deepEqual([made.readInt16LE(12), made.readInt16LE(14)], [-16383, 32767]);
    assert.deepEqual([made[16], made[17]], [60, 100]);
    assert.equal(made[19], 255);
  });
});
