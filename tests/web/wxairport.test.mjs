// Airports painted in Chromium: each size and background, colour and glow kept as artefacts; the
// same airport at two details lists the same parked aircraft and lamps.
import assert from "node:assert/strict";
import fs from "node:fs";
import { describe, test } from "node:test";
import { artifactPath, pageTests } from "./support/browser.mjs";

const { page } = pageTests();
const open = (body) => page("wxplanes.html", { ready: false }, async (p) => {
  await p.waitForFunction(() => window.wxReady);
  await body(p);
});

const CASES = [["grass", "flat"], ["small", "sea"], ["medium", "hills"], ["large", "city"], ["huge", "mountains"], ["medium", "sea"]];

describe("airport painting", () => {
  test("every size and background paints its layers, lamps and parked aircraft", () =>
    open(async (p) => {
      const got = await p.evaluate(async (cases) => {
        const { layoutFor } = await import("./wxscene/wxpaint.js");
        const { paintAirport } = await import("./wxscene/wxairport.js");
        const out = [];
        for (const [size, bg] of cases) {
          const L = layoutFor("LFPG", size, bg === "mountains" ? 6000 : 0);
          L.bg = bg;
          const A = paintAirport(L, 2);
          const alpha = A.alb.getContext("2d").getImageData(0, 0, A.alb.width, A.alb.height).data;
          let filled = 0;
          for (let i = 3; i < alpha.length; i += 4) filled += alpha[i] > 0 ? 1 : 0;
          const url = async (c) => {
            const blob = await c.convertToBlob();
            return new Promise((done) => {
              const r = new FileReader();
              r.onload = () => done(r.result);
              r.readAsDataURL(blob);
            });
          };
          out.push({ size, bg, w: A.alb.width, filled: filled / (alpha.length / 4), lamps: A.lights.length, kinds: [...new Set(A.lights.map((l) => l.kind))],
            parked: A.parked, windsock: !!L.windsockPx, beacon: !!L.beacon, alb: await url(A.alb), emi: await url(A.emi) });
        }
        return out;
      }, CASES);
      for (const r of got) {
        for (const layer of ["alb", "emi"]) fs.writeFileSync(artifactPath(`wxairport-${r.size}-${r.bg}-${layer}.png`), Buffer.from(r[layer].split(",")[1], "base64"));
        const what = `${r.size} ${r.bg}`;
        assert.equal(r.w, 720, what);
        assert.ok(r.filled > 0.45 && r.filled < 0.9, `${what}: ${r.filled}`);
        assert.ok(r.parked.length > 0 && r.windsock, what);
        assert.equal(r.beacon, r.size !== "grass", what);
        if (r.size !== "grass") assert.ok(r.lamps > 20 && r.kinds.includes(1), what);
        if (["medium", "large", "huge"].includes(r.size)) assert.ok(r.parked.some((a) => a.gate && a.nose), what);
        if (r.size === "huge") assert.ok(r.parked.some((a) => a.far && a.dir === -1));
      }
    }));
  test("the same airport at detail 1.5 and 3 parks the same aircraft and lights the same lamps; the north grows spruce", () =>
    open(async (p) => {
      const got = await p.evaluate(async () => {
        const { layoutFor, makeRng } = await import("./wxscene/wxpaint.js");
        const { paintAirport, treeKinds } = await import("./wxscene/wxairport.js");
        const at = (k) => {
          const A = paintAirport(layoutFor("EGKK", "large"), k);
          return { parked: A.parked, lights: A.lights, w: A.alb.width };
        };
        const rand = makeRng(1);
        const north = Array.from({ length: 20 }, () => treeKinds({ seed: "ENGM", bg: "flat" }, rand)).flat();
        const south = Array.from({ length: 20 }, () => treeKinds({ seed: "LIRF", bg: "flat" }, rand)).flat();
        return { a: at(1.5), b: at(3), north, south };
      });
      assert.deepEqual(got.a.parked, got.b.parked);
      assert.deepEqual(got.a.lights, got.b.lights);
      assert.deepEqual([got.a.w, got.b.w], [540, 1080]);
      const share = (list) => list.filter((k) => k === "spruce").length / list.length;
      assert.ok(share(got.north) > 0.5 && share(got.south) < 0.2, `${share(got.north)} ${share(got.south)}`);
    }));
});
