// The 3D plane's meshes without a browser: every built type and generic kind, the shapes' own
// rules, the vertex limit and the polygon cutting, and the committed light-type figures.
import assert from "node:assert/strict";
import fs from "node:fs";
import { describe, test } from "node:test";
import { AC } from "../../app/src/wxscene/wxplanes.js";
import { LIGHTSPEC, PLAN3D } from "../../app/src/plane3d/figures3d.js";
import { BUILT, PART, figuresFor, modelFor, modelOf, triangulate } from "../../app/src/plane3d/model.js";
import { crossing, pathPoints } from "../../app/src/plane3d/mesh.js";
import { OUT, figuresText } from "../../tools/make_plane3d_figures.mjs";

const KINDS = ["narrowbody", "widebody", "quad", "regional", "turboprop", "bizjet", "single", "twin", "heli"];
// The CRJ900's figures draw its winglet out to 12.78 m, past its 24.85 m span.
const SPAN_OFF = new Set(["crj9"]);

describe("every model", () => {
  for (const name of [...BUILT, ...KINDS]) {
    test(name, () => {
      const m = modelFor(name);
      const T = figuresFor(name);
      assert.ok(m.vertices <= 65535 && m.vertices > 500, `${m.vertices} vertices`);
      const { body, gear, clear } = m.ranges;
      assert.deepEqual([body[0], gear[0], clear[0], clear[0] + clear[1]], [0, body[1], body[1] + gear[1], m.index.length]);
      assert.equal(m.index.length, 3 * m.triangles);
      for (const i of m.index) assert.ok(i < m.vertices);
      for (let i = 0; i < m.vertices; i++) {
        const l = Math.hypot(m.normal[3 * i], m.normal[3 * i + 1], m.normal[3 * i + 2]);
        assert.ok(l === 0 || Math.abs(l - 1) < 1e-5, `normal ${i}: ${l}`);
        assert.ok(Number.isInteger(m.part[i]) && m.part[i] >= 0 && m.part[i] <= 13);
      }
      if (!SPAN_OFF.has(name)) assert.ok(Math.abs(m.span / T.span - 1) < 0.02, `span ${m.span} against ${T.span}`);
      assert.ok(Math.abs(m.H / T.H - 1) < 0.02, `height ${m.H} against ${T.H}`);
      let low = Infinity;
      for (let i = 0; i < m.vertices; i++) if (m.part[i] === PART.TYRE) low = Math.min(low, m.position[3 * i + 1]);
      if (name !== "heli") assert.ok(Math.abs(low) < 1e-4, `the wheels' lowest point at ${low}`);
      assert.equal(m.generic, !BUILT.has(name));
    });
  }
});

describe("choosing and shaping", () => {
  test("a name that is neither a type nor a kind is drawn as the generic narrowbody", () => {
    const m = modelFor("no such thing");
    assert.equal(m.generic, true);
    assert.equal(m.vertices, modelFor("narrowbody").vertices);
    assert.equal(figuresFor("no such thing").key, "nb0");
    assert.notEqual(modelFor("single").key, modelFor("c172").key, "the generic single isn't the built 172");
  });

  test("the generic quad hangs its engines at 38% and 68% of the half span", () => {
    const G = figuresFor("quad");
    assert.deepEqual(G.engines.map((e) => Math.round((100 * e.z) / (G.span / 2))), [38, 68]);
  });

  test("the 747's upper deck is a lobe only where cos a > 0.72 round the ring; none with noLobe", () => {
    const m = modelFor("b744");
    const y = (ring, k) => m.position[3 * (ring * 24 + k) + 1];
    // Ring 23 lies in the main cabin, behind the upper deck.
    const deck = Math.max(...Array.from({ length: 24 }, (_, k) => y(23, k)));
    const humped = Array.from({ length: 45 }, (_, r) => r).filter((r) => y(r, 0) > deck + 0.25);
    assert.ok(humped.length > 3);
    for (const r of humped) {
      for (let k = 0; k < 24; k++) {
        const lobe = [0, 1, 2, 22, 23].includes(k);
        if (!lobe) assert.ok(y(r, k) <= deck + 0.01, `ring ${r} point ${k} at ${y(r, k)} over the deck's ${deck}`);
      }
    }
    // A light type's cabin rising over its tail cone would make a lobe but for its noLobe.
    const cub = modelFor("j3");
    const lobed = modelOf("j3-lobed", { ...LIGHTSPEC.j3, noLobe: false });
    let differs = 0;
    for (let i = 0; i < 45 * 24; i++) if (cub.position[3 * i + 1] !== lobed.position[3 * i + 1]) differs++;
    assert.ok(differs > 0);
  });

  test("the A350-900's wing follows its own planform, not the sprites'", () => {
    const m = modelFor("a359");
    const T = AC.a359;
    const zEnd = T.end.wing[T.end.wing.length - 1][0];
    const lead = (plan) => crossing(pathPoints(plan, T.L, 1), 1, zEnd, true)[1];
    let most = -Infinity;
    for (let i = 0; i < m.vertices; i++) if (m.part[i] === PART.WING && Math.abs(m.position[3 * i + 2] - zEnd) < 1e-3) most = Math.max(most, m.position[3 * i]);
    assert.ok(Math.abs(most - lead(PLAN3D.a359)) < 0.02, `${most} against ${lead(PLAN3D.a359)}`);
    assert.ok(Math.abs(lead(PLAN3D.a359) - lead(T.plan.wing)) > 0.5);
  });

  test("figures making more than 65,535 vertices fail by name", () => {
    const strut = [[0.4, 1, 0.5], [0.45, 2, 4], 0.05];
    assert.throws(() => modelOf("huge", { ...LIGHTSPEC.c172, struts: Array(1000).fill(strut) }), /^Error: model too big: \d+ vertices$/);
  });
});

describe("cutting polygons into triangles", () => {
  const area = (pts) => pts.reduce((s, p, i) => s + p[0] * pts[(i + 1) % pts.length][1] - pts[(i + 1) % pts.length][0] * p[1], 0) / 2;
  const cases = {
    convex: [[0, 0], [4, 0], [5, 2], [3, 4], [0, 3]],
    concave: [[0, 0], [6, 0], [6, 4], [3, 1], [0, 4]],
    "an L": [[0, 0], [4, 0], [4, 1], [1, 1], [1, 4], [0, 4]],
  };
  for (const [name, pts] of Object.entries(cases)) {
    for (const [way, poly] of [["anticlockwise", pts], ["clockwise", [...pts].reverse()]]) {
      test(`${name}, ${way}: n − 2 triangles covering it exactly`, () => {
        const tris = triangulate(poly);
        assert.equal(tris.length, poly.length - 2);
        const sum = tris.reduce((s, t) => s + Math.abs(area(t.map((i) => poly[i]))), 0);
        assert.ok(Math.abs(sum - Math.abs(area(poly))) < 1e-9);
      });
    }
  }

  test("a polygon crossing itself is fanned where no ear is left, never an error", () => {
    const bow = [[0, 0], [4, 4], [4, 0], [2, 3], [0, 4]];
    const tris = triangulate(bow);
    assert.equal(tris.length, bow.length - 2);
    for (const t of tris) assert.equal(new Set(t).size, 3);
  });
});

test("the committed light-type and cockpit figures are what the figures script makes", () => {
  assert.equal(fs.readFileSync(OUT, "utf8"), figuresText());
  assert.equal(Object.keys(LIGHTSPEC).length, 14);
  assert.equal(BUILT.size, 48);
});
