// The aircraft figures without a browser: the types made by plugs, the type table, which type
// stands for a class, family or designator, lights and main gear, and the committed figures.
import assert from "node:assert/strict";
import fs from "node:fs";
import { describe, test } from "node:test";
import { AC, CLASSES, SPECS, familyTypes, mainGearX, pickType, resize, seeded, stretch, typesOf } from "../../app/src/wxscene/wxplanes.js";
import { KINDS2 } from "../../app/src/wxscene/wxtypes2.js";
import { LIVERY_OUT, OUT, makeFigures, makeLiveries } from "../../tools/make_wxfigures.mjs";

const near = (a, b, what, eps = 1e-6) => assert.ok(Math.abs(a - b) < eps, `${what}: ${a} against ${b}`);

// The sizes that bind every real type: length, span, fin top.
const SIZES = {
  a20n: [37.57, 35.8, 11.9], a320: [37.57, 34.1, 11.9], a21n: [44.51, 35.8, 11.9], bcs3: [38.71, 35.1, 11.66],
  a359: [66.61, 64.75, 17.26], b77w: [73.9, 64.8, 18.4], b738: [39.47, 35.79, 12.46], b38m: [39.47, 35.92, 12.3],
  b789: [62.81, 60.12, 16.95], b788: [56.72, 60.12, 16.84], b78x: [68.3, 60.12, 16.95], a333: [63.67, 60.3, 16.8],
  a332: [58.82, 60.3, 17.34], a339: [63.66, 64.0, 16.8], at76: [27.17, 27.05, 7.65], dh8d: [32.83, 28.42, 8.34],
  e295: [41.6, 35.12, 10.38], crj9: [36.24, 24.85, 7.35], dh8c: [25.68, 27.43, 7.49], b752: [47.32, 38.05, 13.62],
  b753: [54.43, 38.05, 13.6], b763: [54.94, 47.57, 15.71], b764: [61.37, 51.92, 16.88], b744: [70.67, 64.44, 19.43],
  b748: [76.25, 68.4, 19.43], a388: [72.73, 79.75, 24.33], b737: [33.63, 35.79, 12.46], b739: [42.11, 35.79, 12.46],
  b39m: [42.11, 35.92, 12.3], b38m2: [39.47, 35.92, 12.3], b772: [63.77, 60.93, 18.4], bcs1: [34.98, 35.1, 11.64],
  crj7: [32.33, 23.24, 7.35], a321: [44.51, 34.1, 11.9],
};

describe("types made by plugs", () => {
  test("the derived types come to their lengths", () => {
    for (const [key, L] of Object.entries({ b739: 42.11, b39m: 42.11, b772: 63.77, bcs1: 34.98, crj7: 32.33, a321: 44.51, a21n: 44.51 })) {
      near(SPECS[key].L, L, key);
    }
  });

  test("only figures strictly behind a plug move; a figure inside a length taken out closes onto its place", () => {
    const T = AC.a20n;
    const door = T.doors[0][0] * T.L;
    for (const [how, made] of [
      ["stretch", stretch(T, [[door, 2]])],
      ["resize", resize(T, [[door, 2]], 100)],
    ]) {
      near(made.doors[0][0] * made.L, door, `${how}: the door at the plug`, 3e-3);
      near(made.doors[1][0] * made.L, T.doors[1][0] * T.L + 2, `${how}: the door behind it`, 3e-3);
    }
    const cut = resize(T, [[door - 1, -2]], 100);
    near(cut.doors[0][0] * cut.L, door - 1, "the door inside the cut", 3e-3);
    near(cut.doors[1][0] * cut.L, T.doors[1][0] * T.L - 2, "the door behind the cut", 3e-3);
  });

  test("the 737-700's wing and main gear move 3.0 m forward with the front plug only", () => {
    const [b8, b7] = [SPECS.b738, SPECS.b737];
    const m = (T, f) => f * T.L;
    near(m(b7, b7.gear.main[0]), m(b8, b8.gear.main[0]) - 3.0, "main gear", 3e-3);
    near(m(b7, b7.wing.le[0]), m(b8, b8.wing.le[0]) - 3.0, "the wing's leading edge", 3e-3);
    near(m(b7, b7.eng.x[0]), m(b8, b8.eng.x[0]) - 3.0, "the engine's lip", 3e-3);
    near(m(b7, b7.lamps.nav[0]), m(b8, b8.lamps.nav[0]) - 3.0, "the wingtip light", 3e-3);
    near(m(b7, b7.lamps.tail[0]), m(b8, b8.lamps.tail[0]) - 5.84, "the tail light moves with both", 3e-3);
  });
});

describe("the type table", () => {
  test("every real type with its sizes, and the generic ones beside them", () => {
    assert.deepEqual(Object.keys(SPECS).sort(), Object.keys(SIZES).sort());
    for (const [key, [L, span, H]] of Object.entries(SIZES)) {
      const T = AC[key];
      assert.deepEqual([T.real, T.key], [true, key]);
      near(T.L, L, `${key} L`);
      assert.deepEqual([T.span, T.H], [span, H], key);
    }
    assert.equal(Object.keys(AC).length, 48);
    assert.equal(AC.nb0.maker, 1);
    assert.equal(AC.wide0.maker, 0.5);
    assert.deepEqual(AC.at76.stillKeys, ["at76:sidep", "at76:nosep", "at76:tailp"]);
    assert.equal(AC.a20n.stillKeys, undefined);
  });

  test("lights and main wheels by the formulas", () => {
    const T = AC.a20n;
    assert.deepEqual(T.lights.nav, [T.L / 2 - 0.556 * T.L, 4.38]);
    near(mainGearX(T), T.L / 2 - 0.4714 * T.L, "a20n main gear");
    const c = AC.c172; // high-winged light: wing root at 0.2 L
    near(c.lights.nav[0], 0.2 * 8.3 - 0.1 * 1.5 - 0.2 * 1.5, "c172 nav x");
    near(c.lights.nav[1], 0.6 + 0.7 + 0.45 * 1.4, "c172 nav y");
    near(c.lights.taxi[0], 4.15 - 0.6 * 1.4, "c172 taxi");
    const j = AC.bizjet; // rear engines: root at 0.02 L
    near(j.lights.land[0], 0.02 * 16.9 + 0.05 * 2.2, "bizjet land x");
    near(j.lights.nav[1], 0.7 + 0.95 - 0.3 * 1.9 + 0.035 * 16.3, "bizjet nav y");
    for (const [key, x] of [["cub", 0.26 * 6.9], ["c172", 0.2 * 8.3 - 0.55 * 1.5], ["bizjet", 0.02 * 16.9 - 0.55 * 2.2], ["wide", 0.1 * 66.8 - 0.55 * 9.5]]) {
      near(mainGearX(AC[key]), x, key);
    }
  });

  test("a window row whose ends are one fraction is one window", async () => {
    const { windowsOf } = await import("../../app/src/wxscene/wxplanes.js");
    const T = SPECS.b738;
    const row = (a, b) => windowsOf(T, { ...T.win, rows: [[a, b]] }).length;
    assert.equal(row(0.4383, 0.4383), 1);
    assert.equal(row(0.2, 0.2 + (3 * T.win.pitch) / T.L), 4);
  });

  test("seeded repeats its sequence for a name", () => {
    const draw = (name) => Array.from({ length: 5 }, seeded(name));
    assert.deepEqual(draw("Airbus A320neo"), draw("Airbus A320neo"));
    assert.notDeepEqual(draw("Airbus A320neo"), draw("Airbus A321neo"));
    assert.ok(draw("x").every((v) => v >= 0 && v < 1));
  });
});

describe("classes, families and designators", () => {
  test("familyTypes", () => {
    const cases = [
      ["Air France's row, both neos never", ["A320", "AFR"], { a20n: 0, a320: 41, a321: 8, a21n: 0 }],
      ["EJU flies EZY's row", ["A320", "EJU"], { a20n: 72, a320: 262, a321: 0, a21n: 21 }],
      ["EFW flies BAW's row", ["A320", "EFW"], { a20n: 36, a320: 70, a321: 0, a21n: 20 }],
      ["no row: the family's weights", ["A320", "XXX"], { a20n: 3, a320: 3, a21n: 2 }],
      ["designators it flies", ["B737", "RYR", { B38M: 3, B738: 5, B737: 0 }], { b38m2: 3, b738: 5 }],
      ["shares added by drawn type", ["A330", "DAL", { A332: 1, A333: 2, A343: 1 }], { a332: 1, a333: 3 }],
      ["designators outside the tables: the family", ["A340", "DLH", { A345: 0, MD11: 4 }], { wide0: 1 }],
      ["a family with no row", ["CONCORDE", "BAW"], null],
    ];
    for (const [what, args, want] of cases) assert.deepEqual(familyTypes(...args), want, what);
  });

  test("a row of zeros but for never-types gives a320 1", async () => {
    const { A320_FLEET, A320_NEVER } = await import("../../app/src/wxscene/wxplanes.js");
    A320_FLEET.ZZZ = [0, 0, 0, 9, 0, 4];
    A320_NEVER.ZZZ = ["a20n", "a21n"];
    try {
      assert.deepEqual(familyTypes("A320", "ZZZ"), { a20n: 0, a320: 1, a321: 0, a21n: 0 });
    } finally {
      delete A320_FLEET.ZZZ;
      delete A320_NEVER.ZZZ;
    }
  });

  test("pickType draws nothing for a type, one number for a class, weighted by maker", () => {
    let draws = 0;
    const counting = (v) => () => (draws++, v);
    assert.equal(pickType("b738", counting(0.5)), "b738");
    assert.equal(draws, 0);
    for (const cls of Object.keys(CLASSES)) {
      draws = 0;
      assert.ok(typesOf(cls).includes(pickType(cls, counting(0.999))), cls);
      assert.equal(draws, 1, cls);
    }
    // A Boeing buyer: every Boeing at 1.15 of its weight, the rest at 0.15.
    const weights = Object.entries(CLASSES.nb).map(([t, w]) => [t, w * (AC[t].maker === 1 ? 1.15 : 0.15)]);
    assert.deepEqual(weights.find(([t]) => t === "b738")[1], 2.6 * 1.15);
    assert.deepEqual(weights.find(([t]) => t === "a20n")[1], 3 * 0.15);
    const total = weights.reduce((s, [, w]) => s + w, 0);
    let cum = 0;
    for (const [type, w] of weights) {
      assert.equal(pickType("nb", () => (cum + w * 0.5) / total, 1), type);
      cum += w;
    }
    assert.equal(pickType("nb", () => 1 - 1e-12, 1), weights[weights.length - 1][0]);
  });

  test("every designator maps to a type in the table", () => {
    assert.equal(Object.keys(KINDS2).length, 78);
    for (const [d, type] of Object.entries(KINDS2)) assert.ok(AC[type], d);
  });
});

// Paths of "M" f y, "L" f y and "C" f1 y1 f2 y2 f y commands; answers the x numbers.
function xsOf(path, what) {
  const counts = { M: 2, L: 2, C: 6 };
  const xs = [];
  for (let i = 0; i < path.length; ) {
    const n = counts[path[i]];
    assert.ok(n, `${what}: a command at ${i}: ${path[i]}`);
    const args = path.slice(i + 1, i + 1 + n);
    assert.ok(args.length === n && args.every(Number.isFinite), `${what}: numbers after ${path[i]} at ${i}`);
    for (let j = 0; j < n; j += 2) xs.push(args[j]);
    i += n + 1;
  }
  assert.equal(path[0], "M", `${what} starts with a move`);
  return xs;
}

describe("the figures' data", () => {
  test("every record: paths parse, fractions within 0..1, stations in order", () => {
    const unit = (v, what) => assert.ok(v >= 0 && v <= 1, `${what}: ${v}`);
    for (const [key, T] of Object.entries(SPECS)) {
      const tips = T.tip ? (typeof T.tip[0] === "string" ? [T.tip] : T.tip) : [];
      const paths = { top: T.top, bot: T.bot, fin: T.fin, glass: T.glass, fairing: T.fairing, pylon: T.pylon, pylon2: T.pylon2, nacelle: T.eng.nacelle, "plan.body": T.plan.body, "plan.wing": T.plan.wing, "plan.stab": T.plan.stab };
      tips.forEach((p, i) => (paths[`tip ${i}`] = p));
      for (const [name, p] of Object.entries(paths)) if (p) for (const x of xsOf(p, `${key} ${name}`)) unit(x, `${key} ${name}`);
      const fractions = [
        ...T.win.rows.flat(), ...(T.win2?.rows.flat() || []), ...T.seams, T.rudder[0], T.rudder[2],
        ...[T.doors, T.exits, T.holds, T.aerials].flatMap((list) => list.map((e) => e[0])),
        ...T.eng.x, T.gear.nose[0], T.gear.main[0], ...Object.values(T.lamps).map((l) => l[0]), T.plan.fin[0], T.plan.fin[1],
        T.wing.le[0], T.wing.le[2], T.wing.te[0], T.wing.te[2], T.wing.root[0], T.stab[0], T.stab[2], T.stab[4], T.stab[6],
      ];
      for (const v of fractions) unit(v, `${key}: a fraction`);
      for (const [a, b] of T.win.rows) assert.ok(a <= b, `${key}: a window row runs aft`);
      for (const name of ["wing", "stab"]) {
        const z = T.end[name].map((s) => s[0]);
        assert.deepEqual(z, [...z].sort((a, b) => a - b), `${key} end.${name} out in order`);
        for (const [, lo, hi] of T.end[name]) assert.ok(lo <= hi, `${key} end.${name}: low under high`);
      }
      const y = T.end.fin.map((s) => s[0]);
      assert.deepEqual(y, [...y].sort((a, b) => a - b), `${key} end.fin up in order`);
      assert.deepEqual(T.eng.x, [...T.eng.x].sort((a, b) => a - b), `${key} engine stations`);
      assert.ok(T.top[1] === 0 && T.bot[1] === 0 && T.top[2] === T.bot[2], `${key}: crown and belly start at one nose point`);
    }
  });

  test("the committed figures and liveries are what the script makes", () => {
    assert.equal(fs.readFileSync(OUT, "utf8"), makeFigures());
    assert.equal(fs.readFileSync(LIVERY_OUT, "utf8"), makeLiveries());
  });
});
