// The 3D plane's paint maps in Chromium: glazing painted in the detail map only for a type without
// cockpit panes of its own, the cockpit and windscreen maps of one with them, the shadow's
// footprint and a livery's two halves.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pageTests } from "./support/browser.mjs";

const { page } = pageTests();

describe("paint maps", () => {
  test("the glazing is in the detail map only for a type without cockpit panes; the panes in the cockpit map", async () => {
    let got;
    await page("wxplanes.html", async (p) => {
      got = await p.evaluate(async () => {
        const [M, P, S] = await Promise.all([import("/plane3d/model.js"), import("/plane3d/paint.js"), import("/plane3d/mesh.js")]);
        const { COCKPIT3D } = await import("/plane3d/figures3d.js");
        const at = (map, x, y) => [...map.canvas.getContext("2d").getImageData(Math.round(map.ox + x * map.k), Math.round(map.oy - y * map.k), 1, 1).data];
        const middle = (pts) => [pts.reduce((s, q) => s + q[0], 0) / pts.length, pts.reduce((s, q) => s + q[1], 0) / pts.length];
        const glazing = (key) => {
          const T = M.figuresFor(key);
          return at(P.detailMap(T), ...middle(S.pathPoints(T.glass, T.L, 8)));
        };
        const T = M.figuresFor("a20n");
        const cockpit = P.cockpitMap(T);
        const [s, y] = middle(COCKPIT3D.a20n.panes[0]);
        const front = cockpit.front;
        const [fz, fy] = middle(COCKPIT3D.a20n.front[0]);
        const pc12 = P.cockpitMap(M.figuresFor("pc12"));
        return {
          a20n: glazing("a20n"), b738: glazing("b738"),
          pane: at(cockpit, T.L / 2 - s, y), front: [at(front, fz, fy), at(front, -fz, fy)], rear: cockpit.xRear,
          noCockpit: P.cockpitMap(M.figuresFor("b738")), pc12: pc12.post, pc12L: M.figuresFor("pc12").L,
        };
      });
    });
    assert.equal(got.a20n[2], 0, `no glass painted in the A320neo's detail map: ${got.a20n}`);
    assert.equal(got.b738[2], 255, `the 737-800's glazing painted: ${got.b738}`);
    assert.ok(Math.abs(got.b738[0] - 219) <= 2, `ink 0.86: ${got.b738}`);
    assert.deepEqual(got.pane.slice(1), [56, 255, 255], `a side pane: glow 0.22, glass, opaque: ${got.pane}`);
    for (const c of got.front) assert.equal(c[2], 255, "both front panes, the left mirrored");
    assert.ok(Math.abs(got.rear - (37.57 / 2 - 3.248)) < 1e-9);
    assert.equal(got.noCockpit, null);
    got.pc12.forEach((v, i) => assert.ok(Math.abs(v - [got.pc12L / 2 - 2.85, got.pc12L / 2 - 3.675, 0.035][i]) < 1e-9));
  });

  test("the shadow covers the footprint, softly; a livery's two halves", async () => {
    let got;
    await page("wxplanes.html", async (p) => {
      got = await p.evaluate(async () => {
        const [M, P] = await Promise.all([import("/plane3d/model.js"), import("/plane3d/paint.js")]);
        const m = M.modelFor("a20n");
        const sh = P.shadowMap(m);
        const g = sh.canvas.getContext("2d");
        const w = sh.canvas.width;
        const h = sh.canvas.height;
        const px = (x, z) => g.getImageData(Math.round(((x - sh.x0) / (sh.x1 - sh.x0)) * w), Math.round(((z - sh.z0) / (sh.z1 - sh.z0)) * h), 1, 1).data[0];
        const liv = P.liveryMap("EZY-A20N");
        return {
          body: px(0, 0), wingtip: px(m.lamps.navR[0], m.lamps.navR[2] - 1), corner: px(sh.x0 + 0.5, sh.z0 + 0.5), beside: px(12, 0.5 * (sh.z1 + m.box[3])),
          rect: [sh.x0, sh.x1, sh.z0, sh.z1], box: m.box, L: m.L, span: m.span,
          livery: liv && { h: liv.h, half: liv.half, canvas: liv.canvas.height, base: liv.base, key: liv.key }, none: P.liveryMap("no such livery"),
        };
      });
    });
    assert.ok(got.body > 200 && got.wingtip > 100, `under the fuselage ${got.body}, the wing ${got.wingtip}`);
    assert.ok(got.corner < 5 && got.beside < 40, `clear of it: ${got.corner}, ${got.beside}`);
    const margin = 0.12 * Math.max(got.L, got.span);
    assert.ok(Math.abs(got.rect[0] - (got.box[0] - margin)) < 1e-9 && Math.abs(got.rect[3] - (got.box[3] + margin)) < 1e-9);
    assert.equal(got.livery.h, 2 * got.livery.half);
    assert.equal(got.livery.canvas, got.livery.h);
    assert.equal(got.livery.key, "EZY-A20N");
    assert.equal(got.none, null);
  });
});
