// The raised buildings' light without a browser: where the sun stands seen from a place, and the
// light MapLibre is given for it.
import assert from "node:assert/strict";
import path from "node:path";
import { describe, test } from "node:test";
import { pathToFileURL } from "node:url";
import { APP } from "./support/server.mjs";

const { easeFrames, lightFor, sunFrom } = await import(pathToFileURL(path.join(APP, "src/terrain.js")).href);

const close = (a, b, what, tolerance = 1e-6) => assert.ok(Math.abs(a - b) <= tolerance, `${what}: ${a} is not ${b}`);

describe("the sun and the light", () => {
  test("sunFrom: the sun's bearing and height seen from known places", () => {
    const cases = [
      // [sun overhead at, seen from, bearing, height]
      [[0, 0], [0, 0], null, 90],
      [[0, 0], [90, 0], 270, 0],
      [[0, 0], [-90, 0], 90, 0],
      [[0, 23.44], [0, 0], 0, 66.56],
      [[0, -23.44], [0, 51.5], 180, 15.06],
      [[180, 0], [0, 0], null, -90],
      [[30, 0], [0, 0], 90, 60],
      // Hour angle 10° west at 60° N: sin h = cos 60° cos 10°; tan A = sin 10° / (cos 10° sin 60°) from the south.
      [[-10, 0], [0, 60], 191.51, 29.5],
    ];
    for (const [sun, at, bearing, height] of cases) {
      const s = sunFrom(sun, at);
      const what = `sun over ${sun} seen from ${at}`;
      close(s.height, height, what + " height", 0.01);
      if (bearing !== null) close(s.bearing, bearing, what + " bearing", 0.01);
      assert.ok(s.bearing >= 0 && s.bearing < 360, what);
    }
  });

  test("lightFor: soft from the south-west with the sun down, after the sun once it is up, never too low or too high", () => {
    const cases = [
      // [sun, intensity, position, intensity given]
      [{ bearing: 95, height: -0.1 }, 0.5, [1.15, 210, 30], 0.4],
      [{ bearing: 95, height: -40 }, 0.45, [1.15, 210, 30], 0.45 * 0.8],
      // Sunrise: the sign alone moves the light to the sun's bearing.
      [{ bearing: 95, height: 0 }, 0.5, [1.15, 95, 65], 0.5],
      [{ bearing: 95.4, height: 10 }, 0.5, [1.15, 95, 65], 0.5],
      [{ bearing: 200.6, height: 40.4 }, 0.45, [1.15, 201, 50], 0.45],
      [{ bearing: 180, height: 59.6 }, 0.5, [1.15, 180, 30], 0.5],
      [{ bearing: 180, height: 89 }, 0.5, [1.15, 180, 30], 0.5],
    ];
    for (const [sun, intensity, position, given] of cases) {
      const light = lightFor(sun, intensity);
      assert.deepEqual({ ...light, intensity: 0 }, { anchor: "map", position, color: "#ffffff", intensity: 0 }, JSON.stringify(sun));
      close(light.intensity, given, JSON.stringify(sun));
    }
  });
});

describe("the ground's ease", () => {
  // Frames stamped by hand, 100 ms apart from the start.
  const run = (from, to, ms) => {
    const queue = [];
    const [raf, now] = [globalThis.requestAnimationFrame, performance.now];
    globalThis.requestAnimationFrame = (f) => queue.push(f);
    performance.now = () => 0;
    const seen = [];
    let ended = 0;
    try {
      easeFrames(from, to, ms, (h) => seen.push(Math.round(h * 1000) / 1000), () => ended++);
      for (let t = 0; queue.length; t += 100) queue.shift()(t);
    } finally {
      globalThis.requestAnimationFrame = raf;
      performance.now = now;
    }
    return { seen, ended };
  };

  test("eases over its time, a frame at a time, and ends once; already there it takes one frame", () => {
    assert.deepEqual(run(0, 1, 400), { seen: [0, 0.156, 0.5, 0.844, 1], ended: 1 });
    assert.deepEqual(run(1, 1, 700), { seen: [1], ended: 1 });
    assert.deepEqual(run(0, 0, 700), { seen: [0], ended: 1 });
  });
});
