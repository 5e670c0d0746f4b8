// Makes the figures the 3D plane needs beyond the weather scene's (app/src/plane3d/figures3d.js):
// the A350-900's wing as the maker draws it, the light aircraft and business jets in the airliners'
// record form, and the cockpit panes of the types that have them. The light types' shapes follow
// one recipe (the generic models' own) from each type's bound sizes and a few proportions below;
// length, span and fin top bind. Run by hand from the repository:
//   node tools/make_plane3d_figures.mjs
// and commit what it writes; a page test checks that the two agree.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { genericFigures } from "../app/src/plane3d/model.js";

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
export const OUT = path.join(REPO, "app/src/plane3d/figures3d.js");

const r = (v, d = 4) => Math.round(v * 10 ** d) / 10 ** d;

const A359_WING = [[0.3228, 2.9], [0.336, 3.0], [0.3966, 8.0], [0.4621, 14.0], [0.5474, 22.0], [0.6317, 30.0], [0.6489, 31.5], [0.6624, 32.0], [0.6775, 32.2], [0.6951, 32.375], [0.7027, 32.2], [0.6945, 32.0], [0.6609, 30.0], [0.6479, 28.0], [0.6349, 26.0], [0.6224, 24.0], [0.6098, 22.0], [0.5973, 20.0], [0.5853, 18.0], [0.5738, 16.0], [0.5621, 14.0], [0.5593, 13.0], [0.5465, 11.0], [0.5428, 10.0], [0.5413, 9.0], [0.5403, 7.0], [0.5393, 5.0], [0.5388, 4.0], [0.5388, 2.9]];
const asPath = (pts) => pts.flatMap((p, i) => [i ? "L" : "M", p[0], p[1]]);

// key: name, cls, L, span, H, engines ("nose", "twin", "rear"), propeller diameter, gear ("fixed",
// "single", "airliner"), then D (fuselage height), W/D, gH (belly height), chord, wing, tail, marks.
const LIGHT = {
  c172: ["Cessna 172S Skyhawk", "light", 8.28, 11.0, 2.37, "nose", 1.9304, "fixed", 1.3, 0.86, 0.6, 1.5, "high", "low", { spats: true, struts: 1 }],
  p28a: ["Piper PA-28-181 Archer", "light", 7.32, 10.82, 2.67, "nose", 1.9304, "fixed", 1.25, 0.9, 0.55, 1.6, "low", "low", { spats: true, groundPitch: 4.54 }],
  sr22: ["Cirrus SR22", "light", 7.92, 11.67, 2.87, "nose", 1.98, "fixed", 1.35, 0.92, 0.55, 1.3, "low", "low", { spats: true }],
  pc12: ["Pilatus PC-12 NGX", "light", 14.4, 16.28, 4.24, "nose", 2.69, "single", 1.75, 0.9, 0.85, 2.0, "low", "T", {}],
  c208: ["Cessna 208B Grand Caravan EX", "light", 12.675, 15.875, 4.5, "nose", 2.69, "fixed", 1.75, 0.92, 1.0, 1.95, "high", "low", { struts: 1 }],
  b350: ["Beechcraft King Air 350i", "turboprop", 14.22, 17.65, 4.48, "twin", 2.667, "airliner", 1.7, 0.85, 0.8, 2.0, "low", "T", {}],
  be58: ["Beechcraft Baron G58", "light", 9.09, 11.53, 2.75, "twin", 1.93, "single", 1.3, 0.9, 0.6, 1.6, "low", "low", {}],
  cl35: ["Bombardier Challenger 350", "biz", 20.9, 21.0, 5.91, "rear", 0, "airliner", 2.2, 1.0, 0.8, 2.8, "low", "T", {}],
  c25b: ["Cessna Citation CJ3+", "biz", 15.59, 16.26, 4.69, "rear", 0, "single", 1.75, 0.9, 0.6, 2.0, "low", "low", {}],
  dhc6: ["De Havilland Canada DHC-6 Twin Otter", "turboprop", 15.77, 19.81, 5.87, "twin", 2.59, "fixed", 1.75, 0.92, 1.0, 1.98, "high", "low", { struts: 1 }],
  da42: ["Diamond DA42 Twin Star", "light", 8.56, 13.42, 2.52, "twin", 1.9, "single", 1.25, 0.9, 0.55, 1.3, "low", "T", {}],
  j3: ["Piper J-3 Cub", "light", 6.83, 10.74, 2.0, "nose", 1.8288, "fixed", 1.2, 0.68, 0.55, 1.6, "high", "low", { tail: true, struts: 2, groundPitch: 10.0 }],
  e55p: ["Embraer Phenom 300E", "biz", 15.64, 15.91, 4.9, "rear", 0, "single", 1.8, 0.9, 0.6, 2.0, "low", "T", {}],
  glf6: ["Gulfstream G650ER", "biz", 30.41, 30.36, 8.0, "rear", 0, "airliner", 2.5, 1.0, 0.95, 3.6, "low", "T", {}],
};

function lightRecord(key, [name, cls, L, span, H, engines, dia, gear, D, wOverD, gH, chord, wing, tail, marks]) {
  const light = cls !== "biz";
  const rec = { L, D, span, gH, wing, tail, chord, finH: H - gH - D, finC: Math.max(1.1, 0.09 * L), light, fixed: gear === "fixed", name };
  rec.gear = marks.tail ? "tail" : "tri";
  rec.eng = engines === "rear" ? "rear" : engines === "twin" ? "prop2" : "none";
  rec.nose = engines === "nose" ? "prop" : "jet";
  const G = genericFigures(rec, key);
  const W = D * wOverD;
  const f = (m) => r(m / L);
  const T = {
    name, cls, real: false, noLobe: true, L, span, H, D, W: r(W, 3), belly: gH,
    top: G.top.map((v) => (typeof v === "number" ? r(v) : v)),
    bot: G.bot.map((v) => (typeof v === "number" ? r(v) : v)),
    fin: G.fin.map((v) => (typeof v === "number" ? r(v) : v)),
    plan: {
      body: G.plan.body.map((v, i) => (typeof v === "number" ? r(i % 3 === 2 ? (v * wOverD) / (light ? 0.86 : 0.97) : v) : v)),
      wing: G.plan.wing.map((v) => (typeof v === "number" ? r(v) : v)),
      stab: G.plan.stab.map((v) => (typeof v === "number" ? r(v) : v)),
      fin: G.plan.fin.map((v) => r(v)),
    },
    end: {
      wing: G.end.wing.map((s) => s.map((v) => r(v, 3))),
      // A T-tail's tailplane sits level on the fin's top, not above it.
      stab: G.end.stab.map((s) => [s[0], ...(tail === "T" ? G.end.stab[0].slice(1) : s.slice(1))].map((v) => r(v, 3))),
      fin: G.end.fin.map((s) => s.map((v) => r(v, 3))),
      body: { yc: r(G.end.body.yc, 3), ry: r(G.end.body.ry, 3), n: 2.3, nAt: asPath([[0, 2], [0.08, 3.2], [0.45, 3.4], [0.75, 2.6], [1, 2]]) },
      hspan: r(G.end.hspan, 3),
    },
    lamps: { nav: G.lamps.nav.map((v) => r(v)), tail: G.lamps.tail.map((v) => r(v)) },
    glass: G.glass.map((v) => (typeof v === "number" ? r(v) : v)),
    posts: [],
    win: light ? null : { ...G.win, y: r(G.win.y, 3), w: r(G.win.w, 3), h: r(G.win.h, 3), rows: [[r(0.2), r(0.62)]] },
    doors: G.doors.map((d) => d.map((v) => r(v, 3))),
    exits: [], holds: [], seams: [],
  };
  const e = G.engines[0];
  if (engines === "nose") T.eng = { nose: true, x: [0, f(-0.06)], y: r(e.y, 3), prop: { dia } };
  else if (engines === "twin") {
    const f0 = e.f;
    const f1 = e.f + e.len / L;
    const a = (0.15 * e.len) / L;
    const y = e.y;
    const d = e.d;
    T.eng = {
      x: [r(f0 - 0.45 / L), r(f0 - 0.03 / L), r(f0 - 0.03 / L), r(f1)], y: r(y, 3), d: r(d, 3), w: r(0.85 * d, 3), lat: r(e.z, 3),
      prop: { dia, blades: 3, spinner: [0.45, r(0.5 * d, 3)] },
      nacelle: asPath([[f0, y - 0.2 * d], [f0, y + 0.2 * d], [f0 + a, y + 0.5 * d], [f1 - 2 * a, y + 0.45 * d], [f1, y + 0.1 * d], [f1, y - 0.1 * d], [f1 - 3 * a, y - 0.5 * d], [f0 + a, y - 0.5 * d]].map(([p, q]) => [r(p), r(q, 3)])),
    };
  } else {
    const fl = e.f;
    const fe = e.f + e.len / L;
    T.eng = { x: [r(fl), r(fe), r(fe + 0.012), r(fe + 0.025)], y: r(e.y, 3), d: r(e.d, 3), dIn: r(0.9 * e.d, 3), dOut: r(0.82 * e.d, 3), core: r(0.42 * e.d, 3), scarf: 0.1, flat: 0, lat: r(W / 2 + 0.62 * e.d, 3), rear: true };
  }
  const g = G.gear;
  T.gear = { nose: g.nose.map((v) => r(v)), main: [r(g.main[0]), r(g.main[1], 3), 1], track: r(g.track, 3), rake: marks.tail ? -0.1 : 0.08 };
  if (gear === "fixed") T.gear.fixed = true;
  if (gear === "single") T.gear.single = true;
  if (marks.tail) {
    T.gear.tail = true;
    // The tail wheel drawn where it touches the ground with the nose up as the type stands.
    T.gear.noseDrop = r((g.main[0] - g.nose[0]) * L * Math.tan(((marks.groundPitch || 0) * Math.PI) / 180), 3);
  }
  if (marks.spats) {
    T.gear.spat = [r(1.4 * g.main[1], 3), r(0.75 * g.main[1], 3), r(0.42 * g.main[1], 3)];
    T.gear.noseSpat = [r(1.3 * g.nose[1], 3), r(0.7 * g.nose[1], 3), r(0.4 * g.nose[1], 3)];
  }
  if (wing === "high" && gear === "fixed") T.gear.legFrom = [r(gH + 0.12, 3), r(0.4 * W, 3)];
  if (gear === "airliner") T.gear.legTop = r(gH + 0.2 * D, 3);
  if (marks.struts) {
    const wingY = gH + 0.95 * D;
    const [rootF, , , rootBack] = [G.plan.wing[1], 0, 0, G.plan.wing[10]];
    const mid = (rootF + rootBack) / 2;
    const sets = marks.struts === 2 ? [[mid - 0.05, 0.55], [mid + 0.05, 0.55]] : [[mid, 0.55]];
    T.struts = sets.map(([fm, out]) => [[r(fm), r(gH + 0.15, 3), r(0.45 * W, 3)], [r(fm), r(wingY - 0.04, 3), r((out * span) / 2, 3)], 0.045]);
  }
  if (marks.groundPitch) T.groundPitch = marks.groundPitch;
  return T;
}

// Cockpit panes: s metres back from the nose's tip, y up.
const COCKPIT = {
  a20n: {
    panes: [
      [[1.668, 4.535], [1.695, 4.578], [1.725, 4.603], [1.773, 4.62], [2.157, 4.62], [2.203, 4.601], [2.225, 4.579], [2.244, 4.533], [2.244, 4.15], [2.225, 4.104], [2.203, 4.082], [2.157, 4.063], [1.66, 4.063], [1.616, 4.084], [1.602, 4.101], [1.59, 4.148]],
      [[2.324, 4.533], [2.343, 4.579], [2.365, 4.601], [2.411, 4.62], [2.648, 4.62], [2.702, 4.62], [2.759, 4.62], [2.791, 4.62], [2.792, 4.62], [2.814, 4.599], [2.83, 4.581], [2.848, 4.533], [2.848, 4.387], [2.839, 4.334], [2.82, 4.278], [2.796, 4.23], [2.731, 4.144], [2.691, 4.11], [2.643, 4.087], [2.592, 4.074], [2.411, 4.074], [2.365, 4.094], [2.343, 4.115], [2.324, 4.161]],
    ],
    front: [[[0.075, 4.147], [0.094, 4.101], [0.116, 4.079], [0.162, 4.06], [0.523, 4.06], [0.568, 4.08], [0.585, 4.099], [0.599, 4.146], [0.586, 4.254], [0.579, 4.307], [0.571, 4.373], [0.564, 4.426], [0.551, 4.534], [0.527, 4.578], [0.5, 4.602], [0.453, 4.62], [0.162, 4.62], [0.116, 4.601], [0.094, 4.579], [0.075, 4.533]]],
    corner: [0.65, 3.76, 0.58, 4.92],
    to: 3.248,
  },
  pc12: { panes: [[[3.05, 2.17], [3.9, 2.72], [4.35, 2.68], [4.35, 2.1], [3.4, 2.05]]], to: 4.75, centre: [2.85, 3.675, 0.035] },
};

export function makeFigures() {
  const LIGHTSPEC = Object.fromEntries(Object.entries(LIGHT).map(([key, row]) => [key, lightRecord(key, row)]));
  return { PLAN3D: { a359: asPath(A359_WING) }, LIGHTSPEC, COCKPIT3D: COCKPIT };
}

export function figuresText() {
  const { PLAN3D, LIGHTSPEC, COCKPIT3D } = makeFigures();
  return [
    "// Made by tools/make_plane3d_figures.mjs: do not edit by hand.",
    `export const PLAN3D = ${JSON.stringify(PLAN3D)};`,
    `export const LIGHTSPEC = ${JSON.stringify(LIGHTSPEC)};`,
    `export const COCKPIT3D = ${JSON.stringify(COCKPIT3D)};`,
    "",
  ].join("\n");
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  fs.writeFileSync(OUT, figuresText());
  console.log("wrote", path.relative(REPO, OUT));
}
