// The weather scene's sprite sheet painted in Chromium for an airport: what it holds, the vehicles
// drawn onto it, and where sprites read it. The two sheets are kept as artefacts.
import assert from "node:assert/strict";
import fs from "node:fs";
import { describe, test } from "node:test";
import { artifactPath, pageTests } from "./support/browser.mjs";

const { page } = pageTests();
const open = (body) => page("wxplanes.html", { ready: false }, async (p) => {
  await p.waitForFunction(() => window.wxReady);
  await body(p);
});

describe("the sprite sheet", () => {
  test("a large airport's sheet: its types, the vehicles and the airlines' paint maps, painted and placed", () =>
    open(async (p) => {
      const got = await p.evaluate(async () => {
        const { layoutFor } = await import("./wxscene/wxpaint.js");
        const { airlineMix } = await import("./wxscene/wxfleet.js");
        const { buildAtlas } = await import("./wxscene/wxsheet.js");
        const layout = layoutFor("EDDF", "large");
        const mix = airlineMix([{ code: "DLH", w: 4, families: { A320: 1, A350: 0.4 } }, { code: "EZY", w: 1, families: { A320: 1 } }]);
        const input = { layout, mix, parked: [{ type: "nb", d: 198, gate: true }, { type: "c172", d: 110 }] };
        const sheet = buildAtlas(input);
        const again = buildAtlas(input, sheet);
        const x1 = sheet.c1.getContext("2d");
        const cover = {};
        for (const [key, rect] of Object.entries(sheet.rects)) {
          const a = x1.getImageData(...rect.r).data;
          let n = 0;
          for (let i = 3; i < a.length; i += 4) n += a[i] > 0 ? 1 : 0;
          cover[key] = { n, ax: rect.ax, w: rect.r[2], uv: rect.uv, a9nose: rect.a9nose || null };
        }
        window.kept = [sheet.c1, sheet.c2].map((c) => {
          const out = document.createElement("canvas");
          out.width = c.width;
          out.height = c.height;
          out.getContext("2d").drawImage(c, 0, 0);
          return out.toDataURL();
        });
        return { same: again === sheet, k: sheet.k, w: sheet.w, h: sheet.h, bytes: sheet.bytes, summary: sheet.summary, cover };
      });
      const urls = await p.evaluate(() => window.kept);
      urls.forEach((url, i) => fs.writeFileSync(artifactPath(`wxatlas-sheet-${i + 1}.png`), Buffer.from(url.split(",")[1], "base64")));
      assert.ok(got.same, "an unchanged key keeps the sheet");
      assert.ok(got.bytes <= 44000000 && [1024, 2048].includes(got.w), got.summary);
      for (const name of ["tug", "bag", "cart", "fuel", "follow", "bus", "cater"]) {
        const v = got.cover[`v:${name}`];
        assert.ok(v && v.n > 100 && v.ax === v.w / 2, name);
      }
      assert.ok(got.cover["a359:side"].n > 1000 && got.cover["c172:side"].n > 50);
      assert.ok(!Object.keys(got.cover).some((key) => key.startsWith("b77w:")), "no type the airlines don't fly");
      const maps = Object.entries(got.cover).filter(([key]) => key.startsWith("liv:"));
      assert.ok(maps.length > 0);
      for (const [key, m] of maps) assert.ok(m.n > 100 && m.a9nose && m.a9nose[0] > m.uv[0] && m.a9nose[0] < m.uv[2], key);
      for (const { uv } of Object.values(got.cover)) assert.ok(uv[0] >= 0 && uv[2] <= 1 && uv[1] >= 0 && uv[3] <= 1 && uv[0] < uv[2]);
    }));

  test("a sheet painted on the canvases of the one it replaces matches a fresh one; another size gets its own", () =>
    open(async (p) => {
      const got = await p.evaluate(async () => {
        const { paintAtlas } = await import("./wxscene/wxpaint.js");
        const opts = { types: ["a20n", "at76", "c172"], k: 5 };
        const fresh = paintAtlas(opts);
        const old = paintAtlas(opts);
        // Leave the old sheet dirty and its contexts in a strange state.
        for (const c of [old.c1, old.c2]) {
          const ctx = c.getContext("2d");
          ctx.fillStyle = "#f00";
          ctx.fillRect(0, 0, c.width, c.height);
          ctx.setTransform(3, 0, 0, 3, 40, 40);
          ctx.globalAlpha = 0.3;
          ctx.beginPath();
          ctx.rect(0, 0, 5, 5);
          ctx.clip();
        }
        const lent = paintAtlas(opts, old);
        const pixels = (c) => c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        const same = [0, 1].every((i) => {
          const [a, b] = [pixels([fresh.c1, fresh.c2][i]), pixels([lent.c1, lent.c2][i])];
          return a.length === b.length && a.every((v, j) => v === b[j]);
        });
        const other = paintAtlas({ ...opts, k: 9 }, lent);
        return { took: lent.c1 === old.c1 && lent.c2 === old.c2, same, own: other.c1 !== lent.c1 && other.h !== lent.h };
      });
      assert.ok(got.took, "the same size takes the old canvases");
      assert.ok(got.same, "and paints them as a fresh sheet");
      assert.ok(got.own, "another size gets canvases of its own");
    }));
});
