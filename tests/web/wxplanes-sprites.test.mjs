// The aircraft sprites painted in Chromium into two sheets; the sheets are kept as artefacts with
// their channels as painted (sheet 1: lightness, skin, fin; sheet 2: glow, cowls, wingtips).
import assert from "node:assert/strict";
import fs from "node:fs";
import { describe, test } from "node:test";
import { artifactPath, pageTests } from "./support/browser.mjs";

const { page } = pageTests();
const open = (body) => page("wxplanes.html", { ready: false }, async (p) => {
  await p.waitForFunction(() => window.wxReady);
  await body(p);
});

const TYPES = ["a20n", "at76", "b744", "b38m", "c172", "jumbo", "super"];

async function keep(p, name, expr) {
  const urls = await p.evaluate(expr);
  urls.forEach((url, i) => fs.writeFileSync(artifactPath(`${name}-${i + 1}.png`), Buffer.from(url.split(",")[1], "base64")));
}

describe("aircraft sprites", () => {
  test("every type's views land on both sheets: a turboprop's still views only with all four asked", () =>
    open(async (p) => {
      const got = await p.evaluate((types) => {
        const { planes, paintJobs } = window.wx;
        const all = planes.planeSprites(types, 6.5);
        const { sheets, x1, x2, rects } = paintJobs(all);
        window.kept = sheets;
        const covered = {};
        for (const [key, { r }] of Object.entries(rects)) {
          const a = x1.getImageData(...r).data;
          const b = x2.getImageData(...r).data;
          let n = 0;
          let glow = 0;
          for (let i = 3; i < a.length; i += 4) n += a[i] > 0 ? 1 : 0;
          for (let i = 0; i < b.length; i += 4) glow = Math.max(glow, b[i]);
          covered[key] = { n, glow, real: !!rects[key].real, ax: rects[key].ax, w: r[2] };
        }
        const fewer = planes.planeSprites(["at76", "c172"], 6.5, ["side", "nose"]).map((j) => j.key);
        return { keys: all.map((j) => j.key), covered, fewer };
      }, TYPES);
      await keep(p, "wxplanes-sheet", () => window.kept.map((c) => c.toDataURL()));
      const views = (key, list) => list.map((v) => `${key}:${v}`);
      assert.deepEqual(got.keys, [
        ...views("a20n", ["side", "up", "nose", "tail"]),
        ...views("at76", ["side", "up", "nose", "tail", "sidep", "nosep", "tailp"]),
        ...views("b744", ["side", "up", "nose", "tail"]),
        ...views("b38m", ["side", "up", "nose", "tail"]),
        ...views("c172", ["side", "up", "end"]),
        ...views("jumbo", ["side", "up", "end"]),
        ...views("super", ["side", "up", "end"]),
      ]);
      assert.deepEqual(got.fewer, ["at76:side", "at76:nose", "c172:side", "c172:up", "c172:end"]);
      for (const [key, c] of Object.entries(got.covered)) {
        assert.ok(c.n > 50, `${key} is painted (${c.n} pixels)`);
        assert.ok(c.ax > 0 && c.ax < c.w, `${key}: its anchor lies in it`);
        assert.equal(c.real, !/^(c172|jumbo|super):/.test(key), key);
      }
      for (const key of ["a20n:side", "b744:side", "jumbo:side", "super:side"]) assert.ok(got.covered[key].glow > 200, `${key} has lit windows`);
    }));

  test("settling changes only sheet 1's red", () =>
    open(async (p) => {
      const got = await p.evaluate(() => {
        const { planes, paintJobs } = window.wx;
        const { x1, rects } = paintJobs(planes.planeSprites(["a20n"], 8, ["side"]));
        const { r } = rects["a20n:side"];
        const before = x1.getImageData(...r).data;
        const scratch = new OffscreenCanvas(r[2], r[3]).getContext("2d", { willReadFrequently: true });
        scratch.fillStyle = "rgba(20,20,20,0.6)";
        scratch.fillRect(0, 0, r[2] / 2, r[3]);
        const line = (y) => [[100, y], [-100, y]];
        planes.settle(x1, scratch, { sx: r[0], sy: r[1], w: r[2], h: r[3], ox: r[2] / 2, oy: r[3] - 4, k: 8 }, { crown: line(5.9), belly: line(1.75) });
        const after = x1.getImageData(...r).data;
        let red = 0;
        let other = 0;
        for (let i = 0; i < before.length; i += 4) {
          if (before[i] !== after[i]) red++;
          if (before[i + 3] !== after[i + 3] || (before[i + 3] === 255 && (before[i + 1] !== after[i + 1] || before[i + 2] !== after[i + 2]))) other++;
        }
        return { red, other, cleared: scratch.getImageData(0, 0, r[2], r[3]).data.every((v) => v === 0) };
      });
      assert.ok(got.red > 500, `red changed in ${got.red} pixels`);
      assert.equal(got.other, 0);
      assert.ok(got.cleared, "the scratch layer is cleared");
    }));

  test("the windows lit in a side sprite are those the same seeded draws give", () =>
    open(async (p) => {
      const got = await p.evaluate(() => {
        const { planes, paintJobs } = window.wx;
        const out = {};
        for (const key of ["a20n", "b744"]) {
          const T = planes.AC[key];
          const k = 24;
          const { x2, rects } = paintJobs(planes.planeSprites([key], k, ["up"]), 2400);
          const { r } = rects[`${key}:up`];
          const fr = planes.sideFrame(T, k);
          const rand = planes.seeded(T.name);
          const seen = [];
          const want = [];
          for (const win of [T.win, T.win2].filter(Boolean)) {
            for (const [x, y] of planes.windowsOf(T, win)) {
              want.push(rand() < 0.8);
              const px = Math.floor(r[0] + fr.ox + x * k);
              const py = Math.floor(r[1] + fr.oy - y * k);
              seen.push(x2.getImageData(px, py, 1, 1).data[0]);
            }
          }
          out[key] = { seen, want };
        }
        return out;
      });
      // A window the wing or an engine hides (wholly, or at an antialiased edge) is left out; every
      // other one glows fully or dimly as the draws say.
      for (const [key, { seen, want }] of Object.entries(got)) {
        const shown = seen.map((v, i) => [v, want[i]]).filter(([v]) => v >= 240 || (v > 0 && v < 30));
        assert.ok(shown.length > 30 && shown.length > 0.6 * want.length, `${key}: ${shown.length} of ${want.length} windows shown`);
        assert.ok(shown.some(([, lit]) => !lit), `${key} has dark windows`);
        assert.deepEqual(shown.map(([v]) => v > 128), shown.map(([, lit]) => lit), key);
      }
    }));
});
