// Every aircraft type the pages draw, as figures in metres and fractions of the length, the types
// made from others by plugs, the one type table `AC`, which type stands for a class, fleet family
// or designator, and the sprites painted from the figures. Nothing here loads a picture, a font
// or anything from the network.
import { FIGURES } from "./wxfigures.js";
import { CLASSES2, DERIVED2, FAMILIES2, KINDS2, KINDS2_AIRLINE, SPECS2, mapNumbers, propEnd, propSide } from "./wxtypes2.js";

// A canvas to paint on: offscreen where the browser has them.
export function makeCanvas(w, h) {
  if (typeof OffscreenCanvas === "function") return new OffscreenCanvas(w, h);
  const c = document.createElement("canvas");
  c.width = w;
  c.height = h;
  return c;
}

// Numbers in [0, 1) from a 32-bit seed (mulberry32).
export function mulberry32(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) | 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// 32-bit FNV-1a over a text's UTF-16 units, unsigned.
export function hashStr(s) {
  let h = 2166136261;
  const text = String(s);
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619);
  }
  return h >>> 0;
}

// Numbers in [0, 1) seeded from a text, so that the sprites and the 3D plane light the same
// windows of a type.
export const seeded = (name) => mulberry32(hashStr(name));

const A20N = {
  name: "Airbus A320neo", cls: "nb", maker: 0, L: 37.57, span: 35.8, H: 11.9, D: 4.14, W: 3.95, belly: 1.75,
  top: ["M", 0, 3.11, "C", 0, 3.6, 0.012, 3.95, 0.033, 4.15, "L", 0.062, 5.12, "C", 0.08, 5.42, 0.115, 5.86, 0.158, 5.89, "L", 0.8, 5.93, "C", 0.88, 5.93, 0.95, 5.76, 0.99, 5.54, "C", 0.997, 5.5, 1, 5.3, 1, 5.02],
  bot: ["M", 0, 3.11, "C", 0, 2.29, 0.04, 1.75, 0.11, 1.75, "L", 0.63, 1.8, "C", 0.69, 1.82, 0.735, 2.1, 0.78, 2.53, "L", 0.99, 4.55, "C", 0.996, 4.6, 1, 4.64, 1, 4.72],
  fin: ["M", 0.752, 5.9, "C", 0.785, 5.93, 0.8, 6.15, 0.815, 6.8, "L", 0.9255, 11.74, "C", 0.928, 11.86, 0.932, 11.9, 0.938, 11.9, "L", 0.978, 11.9, "L", 0.936, 5.7],
  rudder: [0.9585, 11.9, 0.898, 5.95],
  stab: [0.851, 4.42, 0.945, 5.32, 0.979, 5.38, 0.952, 4.55],
  glass: ["M", 0.0345, 4.12, "L", 0.0555, 4.8, "L", 0.0855, 4.8, "L", 0.0885, 4.72, "L", 0.0885, 4.3, "L", 0.084, 4.05, "L", 0.05, 4.03],
  posts: [[0.0565, 4.8, 0.0535, 4.03], [0.0735, 4.8, 0.0735, 4.03]],
  win: { y: 4.4, w: 0.23, h: 0.33, pitch: 0.533, rows: [[0.165, 0.735]] },
  doors: [[0.1355, 3.36, 0.86, 1.9], [0.787, 3.42, 0.86, 1.9]],
  exits: [[0.382, 3.9, 0.52, 1.0], [0.406, 3.9, 0.52, 1.0]],
  holds: [[0.25, 2.2, 1.8, 1.2], [0.655, 2.3, 1.8, 1.2]],
  seams: [0.022, 0.118, 0.6, 0.76],
  aerials: [[0.148, 1], [0.745, 1], [0.21, -1], [0.62, -1]],
  fairing: ["M", 0.285, 3.15, "C", 0.31, 2.4, 0.33, 1.63, 0.37, 1.61, "L", 0.52, 1.61, "C", 0.56, 1.63, 0.575, 1.9, 0.585, 2.3, "L", 0.5, 3.2],
  wing: { le: [0.33, 2.92, 0.563, 4.42], te: [0.507, 3.1, 0.592, 4.15], root: [0.507, 2.3], canoes: [[0.493, 0.567, 3.35, 0.34], [0.448, 0.537, 2.9, 0.36], [0.441, 0.522, 2.52, 0.42]] },
  tip: ["M", 0.544, 4.36, "C", 0.568, 4.45, 0.581, 4.9, 0.603, 6.78, "L", 0.615, 6.78, "L", 0.597, 4.9, "C", 0.594, 4.55, 0.592, 4.4, 0.596, 4.2],
  eng: { x: [0.297, 0.396, 0.418, 0.437], y: 1.7, d: 2.48, dIn: 2.34, dOut: 2.25, core: 1.0, scarf: 0.3, flat: 0, lat: 5.75 },
  pylon: ["M", 0.335, 2.88, "L", 0.375, 3.1, "L", 0.43, 3.18, "L", 0.428, 2.45, "L", 0.395, 2.3],
  gear: { nose: [0.135, 0.76], main: [0.4714, 1.14, 1], track: 7.59, rake: 0.3 },
  end: {
    hspan: 12.45, tipTop: 6.78, engW: 2.62,
    wing: [[1.9, 2.52, 3.46], [3, 2.7, 3.52], [4.5, 2.85, 3.64], [6, 3.1, 3.76], [7, 3.37, 3.85], [8, 3.46, 3.92], [10, 3.67, 4.09], [12, 3.88, 4.24], [14, 4.09, 4.42], [16, 4.31, 4.58], [17.3, 4.53, 4.78]],
    tip: [[17.25, 4.53], [17.6, 4.8], [17.78, 5.3], [17.88, 6.0], [17.9, 6.78], [17.78, 6.78], [17.72, 6.0], [17.6, 5.3], [17.42, 4.92], [17.25, 4.78]],
    stab: [[1.0, 4.62, 5.15], [2.0, 4.72, 5.09], [4.0, 5.0, 5.31], [6.0, 5.31, 5.5], [6.225, 5.36, 5.47]],
    fin: [[5.9, 0.55], [6.5, 0.42], [8.5, 0.3], [11.6, 0.17]],
    body: { yc: 4.0, ry: 2.0, n: 2.3, fair: [1.74, 1.55] },
  },
  plan: {
    body: ["M", 0, 0, ...[0.0027, 0.29, 0.008, 0.52, 0.0133, 0.66, 0.0266, 0.92, 0.0399, 1.17, 0.0532, 1.39, 0.0665, 1.575, 0.0799, 1.71, 0.1065, 1.85, 0.1331, 1.93, 0.16, 1.975, 0.745, 1.975, 0.7716, 1.9, 0.798, 1.73, 0.8246, 1.575, 0.851, 1.375, 0.8768, 1.2, 0.9032, 1.05, 0.9296, 0.9, 0.943, 0.83, 0.9563, 0.72, 0.9694, 0.58, 0.9827, 0.425, 0.9905, 0.32, 0.998, 0.22, 1, 0.18].flatMap((v, i, a) => (i % 2 ? [] : ["L", v, a[i + 1]]))],
    wing: ["M", 0.3314, 1.9, ...[0.3524, 3.0, 0.5486, 17.0, 0.5568, 17.3, 0.5691, 17.6, 0.5957, 17.8, 0.6122, 17.9, 0.6255, 17.85, 0.6077, 17.6, 0.5949, 17.3, 0.5917, 17.0, 0.5158, 8.0, 0.5076, 7.0, 0.5057, 1.9].flatMap((v, i, a) => (i % 2 ? [] : ["L", v, a[i + 1]]))],
    stab: ["M", 0.8536, 1.0, "L", 0.9414, 6.225, "L", 0.9748, 6.225, "L", 0.9439, 1.0],
    fin: [0.752, 0.936, 0.3],
  },
  lamps: { nav: [0.556, 4.38], tail: [0.998, 4.9], top: [0.454, 5.97], belly: [0.567, 1.6], land: [0.405, 2.35], taxi: [0.135, 1.3] },
  vr: 74, vapp: 69, climb: 9.5, rot: 12.5, aoa: 5.5, app: 3, flare: 5.5, acc: 2.3, gearT: 10,
};

// Remaps every fraction along the length: `at` for the fuselage's own figures, `aw` for the wing
// and what hangs on it.
function remap(T, L, at, aw) {
  const N = structuredClone(T);
  delete N._side;
  delete N._ink;
  delete N._windows;
  delete N._views;
  N.L = L;
  const xs = (p, m) => p && mapNumbers(p, (v, isX) => (isX ? m(v) : v));
  const first = (list, m) => list && list.map((e) => [m(e[0]), ...e.slice(1)]);
  const fy = (a, m) => a.map((v, i) => (i % 2 ? v : m(v)));
  for (const k of ["top", "bot", "fin", "glass"]) N[k] = xs(T[k], at);
  N.rudder = fy(T.rudder, at);
  N.stab = fy(T.stab, at);
  N.posts = T.posts.map((p) => fy(p, at));
  N.win.rows = T.win.rows.map(([a, b]) => [at(a), at(b)]);
  N.doors = first(T.doors, at);
  N.holds = first(T.holds, at);
  N.aerials = first(T.aerials, at);
  N.seams = T.seams.map(at);
  N.gear.nose = [at(T.gear.nose[0]), ...T.gear.nose.slice(1)];
  for (const [k, v] of Object.entries(T.lamps)) N.lamps[k] = [(k === "nav" || k === "land" ? aw : at)(v[0]), v[1]];
  N.plan.body = xs(T.plan.body, at);
  N.plan.stab = xs(T.plan.stab, at);
  N.plan.fin = [at(T.plan.fin[0]), at(T.plan.fin[1]), T.plan.fin[2]];
  N.fairing = xs(T.fairing, aw);
  N.pylon = xs(T.pylon, aw);
  if (T.tip) N.tip = typeof T.tip[0] === "string" ? xs(T.tip, aw) : T.tip.map((p) => xs(p, aw));
  N.exits = first(T.exits, aw);
  N.wing.le = fy(T.wing.le, aw);
  N.wing.te = fy(T.wing.te, aw);
  N.wing.root = [aw(T.wing.root[0]), T.wing.root[1]];
  N.wing.canoes = T.wing.canoes.map(([a, b, ...rest]) => [aw(a), aw(b), ...rest]);
  N.eng.x = T.eng.x.map(aw);
  N.gear.main = [aw(T.gear.main[0]), ...T.gear.main.slice(1)];
  N.plan.wing = xs(T.plan.wing, aw);
  return N;
}

// A type lengthened by plugs, each [where (m from the nose), metres added]; a figure moves with a
// plug only when it lies strictly behind the plug's place.
export function stretch(T, plugs) {
  const L = T.L + plugs.reduce((s, p) => s + p[1], 0);
  const map = (f) => {
    const m = f * T.L;
    const added = plugs.reduce((s, [where, add]) => (where < m ? s + add : s), 0);
    return (m + added) / L;
  };
  return remap(T, L, map, map);
}

const round = (v, d) => Math.round(v * 10 ** d) / 10 ** d;

// A type lengthened or shortened (negative plugs), its wing kept where the fuselage ahead of
// `wingAt` (m from the nose) puts it; a point inside a length taken out closes up onto its place.
export function resize(T, plugs, wingAt) {
  const L = round(T.L + plugs.reduce((s, p) => s + p[1], 0), 3);
  const mapBy = (list) => (f) => {
    const m = f * T.L;
    let added = 0;
    for (const [where, metres] of list) if (m > where) added += metres >= 0 ? metres : Math.max(metres, where - m);
    return round((m + added) / L, 4);
  };
  return remap(T, L, mapBy(plugs), mapBy(plugs.filter(([where]) => where <= wingAt)));
}

const plugged = (T, plugs, wingAt) => (wingAt === undefined ? stretch(T, plugs) : resize(T, plugs, wingAt));

const nav320 = A20N.plan.wing;
function a320ceo() {
  const T = structuredClone(A20N);
  Object.assign(T, { name: "Airbus A320ceo", span: 34.1 });
  T.eng = { x: [0.3005, 0.3926, 0.3927, 0.435], y: 1.71, d: 2.3, dIn: 1.95, dOut: 1.2, core: 1.0, plug: 1.1, long: true, scarf: 0.2, flat: 0, lat: 5.75 };
  T.tip = ["M", 0.5535, 3.95, "L", 0.5545, 4.8, "L", 0.5795, 4.8, "L", 0.5755, 3.95];
  T.end.tip = [[16.95, 3.9], [17.05, 3.9], [17.08, 4.8], [16.98, 4.8]];
  T.end.tipTop = 4.8;
  T.end.engW = 2.3;
  T.end.wing = [...T.end.wing.filter((s) => s[0] < 16.95), [16.95, 4.42, 4.66]];
  T.plan.wing = [...nav320.slice(0, 9), "L", 0.5566, 17.05, "L", 0.5928, 17.05, ...nav320.slice(-12)];
  T.lamps.nav = [0.557, 4.4];
  return T;
}

function a321neo() {
  const T = stretch(A20N, [[8, 4.27], [23.5, 2.67]]);
  const f = (m) => round(m / T.L, 4);
  T.name = "Airbus A321neo";
  T.doors = [[f(5.02), 3.36, 0.86, 1.9], [f(19.1), 3.38, 0.86, 1.9], [f(36.58), 3.42, 0.86, 1.9]];
  T.exits = [[f(25.9), 3.9, 0.52, 1.0], [f(26.95), 3.9, 0.52, 1.0]];
  T.win = { y: 4.4, w: 0.23, h: 0.33, pitch: 0.533, rows: [[0.137, 0.405], [0.452, 0.567], [0.633, 0.781]] };
  return Object.assign(T, { vr: 77, vapp: 71, climb: 8.5, rot: 12, acc: 2.1, gearT: 10 });
}

export const SPECS = { a20n: A20N, a320: a320ceo(), a21n: a321neo(), bcs3: FIGURES.bcs3, a359: FIGURES.a359, b77w: FIGURES.b77w };
Object.assign(SPECS, structuredClone(SPECS2));
for (const key of ["b737", "b739", "b39m", "b38m2", "b772", "bcs1", "crj7", "a321"]) SPECS[key] = DERIVED2[key](SPECS, plugged);

const NB = { L: 37.6, D: 3.95, span: 35.8, gH: 1.4, nose: "jet", wing: "low", tail: "low", finH: 6.0, finC: 5.4, chord: 5.2, gear: "tri", eng: "fan2", vapp: 70, vr: 74, climb: 8 };
const WIDE = { L: 66.8, D: 6.1, span: 64.8, gH: 2.0, nose: "jet", wing: "low", tail: "low", finH: 10.0, finC: 9.5, chord: 9.5, gear: "tri", eng: "fan2", vapp: 72, vr: 80, climb: 8 };
const g = (L, D, span, gH, nose, wing, tail, finH, finC, chord, gear, eng, marks, vapp, vr, climb) => ({ L, D, span, gH, nose, wing, tail, finH, finC, chord, gear, eng, ...marks, vapp, vr, climb });
export const GENERIC = {
  cub: g(6.9, 1.2, 10.7, 0.55, "prop", "high", "low", 1.25, 1.1, 1.6, "tail", "none", { fixed: true, light: true }, 25, 19, 6),
  c172: g(8.3, 1.4, 11, 0.6, "prop", "high", "low", 1.45, 1.35, 1.5, "tri", "none", { fixed: true, light: true }, 32, 27, 6),
  twin: g(9.1, 1.4, 11.5, 0.7, "ga", "low", "low", 1.6, 1.4, 1.6, "tri", "prop2", { light: true }, 45, 40, 7),
  pc12: g(14.4, 1.75, 16.3, 0.85, "turbo", "low", "T", 2.6, 2.3, 2.0, "tri", "none", {}, 46, 44, 7),
  kingair: g(13.4, 1.7, 16.6, 0.8, "ga", "low", "T", 2.5, 2.2, 2.0, "tri", "prop2", {}, 50, 48, 8),
  bizjet: g(16.9, 1.9, 16.3, 0.7, "jet", "low", "T", 2.9, 2.6, 2.2, "tri", "rear", {}, 58, 56, 10),
  atr: g(27.2, 2.8, 27, 0.9, "jet", "high", "T", 4.5, 4.2, 2.6, "tri", "prop2", {}, 55, 52, 7),
  crj: g(36.4, 2.7, 24.9, 1.0, "jet", "low", "T", 4.6, 4.2, 3.4, "tri", "rear", {}, 70, 70, 9),
  nb: { ...NB },
  wide: { ...WIDE },
  jumbo: g(70.7, 6.2, 64.4, 2.2, "jet", "low", "low", 10.6, 10, 10, "tri", "fan4", { hump: true }, 75, 82, 7),
  super: g(72.7, 8.0, 79.8, 2.2, "jet", "low", "low", 13.5, 12, 12, "tri", "fan4", { deck2: true }, 72, 80, 7),
  nb0: { ...NB, maker: 1 },
  wide0: { ...WIDE, maker: 0.5 },
};

const isLight = (T) => !!(T.light || T.nose === "turbo" || T.nose === "ga");
// The generic wing root's leading edge, metres from the middle.
const wingRoot = (T) => (T.wing === "high" && T.light ? 0.2 : T.eng === "rear" ? 0.02 : 0.1) * T.L;

export function mainGearX(T) {
  if (T.real) return T.L / 2 - T.gear.main[0] * T.L;
  return T.gear === "tail" ? 0.26 * T.L : wingRoot(T) - 0.55 * T.chord;
}

function lightsOf(T) {
  if (T.real) return Object.fromEntries(Object.entries(T.lamps).map(([k, [f, y]]) => [k, [T.L / 2 - f * T.L, y]]));
  const yc = T.gH + T.D / 2;
  const wr = wingRoot(T);
  const high = T.wing === "high";
  const light = !!T.light;
  return {
    nav: [wr - (light ? 0.1 * T.chord : 0.22 * T.span) - 0.2 * T.chord, high ? yc + 0.45 * T.D : yc - 0.3 * T.D + 0.035 * T.span],
    tail: [-T.L / 2, yc + 0.2 * T.D],
    top: [0.02 * T.L, yc + 0.52 * T.D],
    belly: [-0.05 * T.L, yc - 0.52 * T.D],
    land: [wr + 0.05 * T.chord, high ? yc + 0.4 * T.D : yc - 0.2 * T.D],
    taxi: [T.L / 2 - (light ? 0.6 * T.D : 1.4 * T.D), 1.3 * T.gH],
  };
}

for (const T of Object.values(SPECS)) T.real = true;
export const AC = { ...GENERIC, ...SPECS };
for (const [key, T] of Object.entries(AC)) {
  T.key = key;
  T.lights = lightsOf(T);
  if (T.eng && T.eng.prop) T.stillKeys = [`${key}:sidep`, `${key}:nosep`, `${key}:tailp`];
}

const CLASS_BASE = {
  nb: { a20n: 3, a320: 3, a21n: 2, bcs3: 1.2, nb0: 0.3 },
  wide: { a359: 1, b77w: 1.2, wide0: 0.25 },
};
export const CLASSES = Object.fromEntries(
  [...new Set([...Object.keys(CLASS_BASE), ...Object.keys(CLASSES2)])].map((c) => [c, { ...CLASS_BASE[c], ...CLASSES2[c] }]),
);

export const FAMILIES = {
  A320: { a20n: 3, a320: 3, a21n: 2 },
  A220: { bcs3: 5, bcs1: 1 },
  A350: { a359: 1 },
  B777: { b77w: 8.3, b772: 4.2 },
  ...FAMILIES2,
};

// Aircraft of the A320 family in service: [A318, A319, A320ceo, A320neo, A321ceo, A321neo].
const FLEET_ROWS = `EZY 0 82 180 72 0 21|WZZ 0 0 12 0 35 198|VLG 0 6 92 22 18 4|AFR 4 1 36 0 8 0|IGO 0 0 26 174 0 190|EWG 0 23 45 8 6 5|DLH 0 22 44 26 52 20|EZS 0 0 24 7 0 0|PGT 0 0 9 46 0 65|THY 0 6 21 0 67 58|FFT 0 0 6 94 21 62|VOE 0 17 24 0 0 0|SAS 0 4 5 48 0 3|CES 0 31 134 123 74 30|BAW 0 23 47 36 0 20|IBE 0 3 11 21 14 7|BEL 0 13 16 8 0 0|ANZ 0 0 17 6 0 14|AAY 0 28 4 0 0 0|AAL 0 126 48 0 203 79|CSN 0 9 93 74 81 94|SWR 0 0 6 11 6 7|AUA 0 0 29 7 6 0|JBU 0 0 130 0 63 41|VOI 0 0 44 56 10 37|AIC 0 6 4 86 13 10|CSC 0 18 55 38 46 27|IBS 0 0 13 0 0 12|VKG 0 0 0 0 6 3|FIN 0 5 10 0 14 0|CQH 0 0 75 48 0 12|TAM 0 19 57 30 27 14|UAL 0 66 61 0 0 78|TAP 0 3 14 18 3 37|VIV 0 0 44 30 10 32|AEE 0 0 24 21 3 24|TRA 0 0 0 0 0 19|TKJ 0 0 5 27 0 17|AXM 0 0 70 29 0 9|CFG 0 0 9 7 12 9|EIN 0 0 27 8 0 14|ACA 0 0 16 0 18 6|CCA 0 27 38 53 61 46|SVR 0 4 22 3 14 8|VJC 0 0 16 0 6 43|DAL 0 57 40 0 127 106|ITY 0 10 14 19 0 9`;
export const A320_FLEET = Object.fromEntries(FLEET_ROWS.split("|").map((row) => {
  const [code, ...n] = row.split(" ");
  return [code, n.map(Number)];
}));
export const A320_NEVER = { WZZ: ["a20n"], AFR: ["a20n", "a21n"] };
export const A320_SAME = { EJU: "EZY", EFW: "BAW" };

export function familyTypes(fam, code, kinds) {
  if (kinds) {
    const out = {};
    for (const [designator, share] of Object.entries(kinds)) {
      if (!(share > 0)) continue;
      const type = KINDS2_AIRLINE[code]?.[designator] ?? KINDS2[designator];
      if (type && AC[type]) out[type] = (out[type] || 0) + share;
    }
    if (Object.keys(out).length) return out;
  }
  if (fam === "A320") {
    const row = A320_FLEET[code] || A320_FLEET[A320_SAME[code]];
    const out = row ? { a20n: row[3], a320: row[0] + row[1] + row[2], a321: row[4], a21n: row[5] } : { ...FAMILIES.A320 };
    for (const type of A320_NEVER[code] || []) out[type] = 0;
    if (!Object.values(out).some((w) => w > 0)) out.a320 = 1;
    return out;
  }
  return FAMILIES[fam] ? { ...FAMILIES[fam] } : null;
}

export const typesOf = (name) => (CLASSES[name] ? Object.keys(CLASSES[name]) : [name]);

export function pickType(name, rand, maker = 0.5) {
  const cls = CLASSES[name];
  if (!cls) return name;
  const list = Object.entries(cls).map(([type, w]) => [type, w * (AC[type]?.maker === 1 ? 0.15 + maker : 0.15 + (1 - maker))]);
  let r = rand() * list.reduce((s, [, w]) => s + w, 0);
  for (const [type, w] of list) {
    r -= w;
    if (r <= 0) return type;
  }
  return list[list.length - 1][0];
}

// ---- Sprites -------------------------------------------------------------------------------

const clamp = (v, a, b) => Math.min(b, Math.max(a, v));

// The side frame every drawing of a type's side shares: middle of the length on the ground at (ox, oy).
export function sideFrame(T, k) {
  const PAD = Math.max(4, Math.ceil(0.25 * k));
  const w = Math.ceil(T.L * k + 2 * PAD);
  const h = Math.ceil((T.H + 0.2) * k + 2 * PAD);
  return { PAD, w, h, ox: w / 2, oy: h - PAD };
}

// A path of our commands (metres) as a Path2D; closed unless it is a line.
function toPath(cmds, open = false) {
  if (typeof Path2D !== "undefined" && cmds instanceof Path2D) return cmds;
  const p = new Path2D();
  for (let i = 0; i < cmds.length; ) {
    const c = cmds[i];
    if (c === "M") p.moveTo(cmds[i + 1], cmds[i + 2]), (i += 3);
    else if (c === "L") p.lineTo(cmds[i + 1], cmds[i + 2]), (i += 3);
    else if (c === "C") p.bezierCurveTo(cmds[i + 1], cmds[i + 2], cmds[i + 3], cmds[i + 4], cmds[i + 5], cmds[i + 6]), (i += 7);
    else throw new Error(`wxscene: a path command ${c}`);
  }
  if (!open) p.closePath();
  return p;
}

const poly = (pts) => pts.flatMap(([x, y], i) => [i ? "L" : "M", x, y]);

// Points along a path of our commands, 24 a curve.
function samplePath(cmds) {
  const pts = [];
  let cur = [0, 0];
  for (let i = 0; i < cmds.length; ) {
    const c = cmds[i];
    if (c === "C") {
      const [x1, y1, x2, y2, x, y] = cmds.slice(i + 1, i + 7);
      for (let s = 1; s <= 24; s++) {
        const t = s / 24;
        const u = 1 - t;
        pts.push([u * u * u * cur[0] + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x, u * u * u * cur[1] + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y]);
      }
      cur = [x, y];
      i += 7;
    } else {
      cur = [cmds[i + 1], cmds[i + 2]];
      pts.push(cur);
      i += 3;
    }
  }
  return pts;
}

// The height of a line of points (x falling) at x, held at its ends.
function heightAt(pts, x) {
  if (x >= pts[0][0]) return pts[0][1];
  if (x <= pts[pts.length - 1][0]) return pts[pts.length - 1][1];
  let lo = 0;
  let hi = pts.length - 1;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (pts[mid][0] >= x) lo = mid;
    else hi = mid;
  }
  const [a, b] = [pts[lo], pts[hi]];
  return a[0] === b[0] ? a[1] : a[1] + ((x - a[0]) / (b[0] - a[0])) * (b[1] - a[1]);
}

// The painted skin's lightness at a height up a round body (0 the belly, 1 the crown).
export function bodyTone(v) {
  const s = clamp(v, 0, 1);
  const up = s * s * (3 - 2 * s);
  return 0.5 + 0.44 * up ** 0.8 + 0.06 * Math.exp(-((s - 0.8) ** 2) / 0.012) - 0.05 * clamp((s - 0.93) / 0.07, 0, 1) + 0.05 * Math.exp(-(s * s) / 0.006);
}

let scratchCanvas = null;
function scratchFor(w, h) {
  if (!scratchCanvas || scratchCanvas.width < w || scratchCanvas.height < h) {
    scratchCanvas = makeCanvas(Math.max(w, scratchCanvas?.width || 0), Math.max(h, scratchCanvas?.height || 0));
  }
  const ctx = scratchCanvas.getContext("2d", { willReadFrequently: true });
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, w, h);
  return ctx;
}

// The scratch layer's ink as one number a pixel, grey level above coverage, and the tiles
// that hold any.
const TILE = 8;
function readInk(scratch, w, h) {
  const src = scratch.getImageData(0, 0, w, h).data;
  const ink = new Uint16Array(w * h);
  const tw = Math.ceil(w / TILE);
  const tiles = new Uint8Array(tw * Math.ceil(h / TILE));
  for (let py = 0; py < h; py++) {
    for (let px = 0; px < w; px++) {
      const j = py * w + px;
      const a = src[4 * j + 3];
      if (a === 0) continue;
      ink[j] = (src[4 * j] << 8) | a;
      tiles[((py / TILE) | 0) * tw + ((px / TILE) | 0)] = 1;
    }
  }
  return { ink, tiles };
}

// Runs of marked tiles a tile row, as pixel rectangles [x, y, w, h] inside the slot.
function tileRuns(tiles, w, h) {
  const tw = Math.ceil(w / TILE);
  const out = [];
  for (let ty = 0; ty * TILE < h; ty++) {
    for (let tx = 0; tx < tw; tx++) {
      if (!tiles[ty * tw + tx]) continue;
      const x0 = tx;
      while (tx + 1 < tw && tiles[ty * tw + tx + 1]) tx++;
      const y = ty * TILE;
      out.push([x0 * TILE, y, Math.min(w, (tx + 1) * TILE) - x0 * TILE, Math.min(h, y + TILE) - y]);
    }
  }
  return out;
}

// Shades the skin round the body and lays the ink over the lightness (red) alone, inside the
// given rectangles of the slot; pixels outside them must hold neither skin nor ink.
function settleRects(x1, frame, body, ink, rects) {
  const { sx, sy, w, ox, oy, k } = frame;
  let tops = null;
  let spans = null;
  if (body) {
    tops = new Float64Array(w);
    spans = new Float64Array(w);
    for (let px = 0; px < w; px++) {
      const X = (px + 0.5 - ox) / k;
      tops[px] = heightAt(body.crown, X);
      spans[px] = tops[px] - heightAt(body.belly, X);
    }
  }
  for (const [rx, ry, rw, rh] of rects) {
    const img = x1.getImageData(sx + rx, sy + ry, rw, rh);
    const d = img.data;
    for (let r = 0; r < rh; r++) {
      const py = ry + r;
      const y = (oy - (py + 0.5)) / k;
      for (let c = 0; c < rw; c++) {
        const i = (r * rw + c) * 4;
        if (d[i + 3] === 0) continue;
        const px = rx + c;
        let l = d[i];
        const m = d[i + 1];
        if (body && m > 0) {
          const top = tops[px];
          const span = spans[px];
          if (span > 0.02) l *= 1 + (bodyTone(1 - (top - y) / span) - 1) * (m / 255);
        }
        const v = ink ? ink[py * w + px] : 0;
        const a = v & 255;
        if (a > 0) l += ((v >> 8) - l) * (a / 255);
        d[i] = Math.round(clamp(l, 0, 255));
      }
    }
    x1.putImageData(img, sx + rx, sy + ry);
  }
}

// Shades the skin round the body and lays the scratch layer's ink over the lightness (red) alone.
// `frame` is { sx, sy, w, h, ox, oy, k }; `body` { crown, belly } point lines, or null.
export function settle(x1, scratch, frame, body) {
  const { w, h, ox, oy, k } = frame;
  const { ink } = readInk(scratch, w, h);
  settleRects(x1, frame, body, ink, [[0, 0, w, h]]);
  scratch.setTransform(1, 0, 0, 1, 0, 0);
  scratch.clearRect(0, 0, w, h);
  scratch.setTransform(k, 0, 0, -k, ox, oy);
}

const byte = (v) => Math.round(clamp(v, 0, 1) * 255);
const rgb = (a, b, c) => `rgb(${byte(a)},${byte(b)},${byte(c)})`;

// Widens a box [x0, y0, x1, y1] to hold a path of our commands (its control points bound it); a
// Path2D, whose points we don't know, makes it unbounded.
function grow(box, path) {
  if (!Array.isArray(path)) {
    box.splice(0, 4, -Infinity, -Infinity, Infinity, Infinity);
    return;
  }
  for (let i = 0; i < path.length; ) {
    const n = path[i] === "C" ? 3 : 1;
    for (let j = 0; j < n; j++) {
      const x = path[i + 1 + 2 * j];
      const y = path[i + 2 + 2 * j];
      box[0] = Math.min(box[0], x);
      box[1] = Math.min(box[1], y);
      box[2] = Math.max(box[2], x);
      box[3] = Math.max(box[3], y);
    }
    i += 1 + 2 * n;
  }
}

// The pen of a real type records what a view paints, once a type and view (its figures are in
// metres, so every detail level replays the same): each fill with its path made once and its
// style on either sheet, shading in sheet 1's red and the masks in the other channels; ink and
// lines kept for the settling that lays them through the scratch layer; and each settling with
// the box (metres) of what was filled with the skin mask before it.
// Gradients by their ends, stops and masks: the views of a type share them (a gradient belongs to
// no canvas).
const gradients = new Map();

function makePen(ctx, ops) {
  const style = (tone, c1, c2, sheet) => {
    const colour = (t) => (sheet === 1 ? rgb(t, c1[0], c1[1]) : rgb(c2[0], c2[1], c2[2]));
    // Every stop carries the same masks, so sheet 2 needs no gradient.
    if (typeof tone === "number" || sheet === 2) return colour(tone);
    const key = `${tone.a} ${tone.b} ${tone.s} ${c1}`;
    let gr = gradients.get(key);
    if (!gr) {
      gr = ctx.createLinearGradient(tone.a[0], tone.a[1], tone.b[0], tone.b[1]);
      for (const [at, t] of tone.s) gr.addColorStop(clamp(at, 0, 1), colour(t));
      if (gradients.size >= 20000) gradients.clear();
      gradients.set(key, gr);
    }
    return gr;
  };
  const skin = [Infinity, Infinity, -Infinity, -Infinity];
  const paint = (path, tone, m = {}, alpha = 1) => {
    if (m.p) grow(skin, path);
    const c1 = [m.p || 0, m.f || 0];
    const c2 = [m.w || 0, m.e || 0, m.x || 0];
    ops.push({ path: toPath(path), alpha, s1: style(tone, c1, c2, 1), s2: style(tone, c1, c2, 2) });
  };
  let inks = [];
  return {
    fill: (path, tone, masks) => paint(path, tone, masks),
    glaze: (path, tone, alpha, masks) => paint(path, tone, masks, alpha),
    settle(body) {
      ops.push({ settle: true, body, skin: skin.slice(), inks });
      inks = [];
    },
    ink(path, tone, alpha) {
      inks.push((scratch) => {
        scratch.globalAlpha = alpha;
        scratch.fillStyle = rgb(tone, tone, tone);
        scratch.fill(toPath(path));
        scratch.globalAlpha = 1;
      });
    },
    line(path, width, tone, alpha) {
      inks.push((scratch) => {
        scratch.globalAlpha = alpha;
        scratch.strokeStyle = rgb(tone, tone, tone);
        scratch.lineWidth = width;
        scratch.lineJoin = scratch.lineCap = "round";
        scratch.stroke(toPath(path, true));
        scratch.globalAlpha = 1;
      });
    },
    grad: (x0, y0, x1_, y1, s) => ({ a: [x0, y0], b: [x1_, y1], s }),
    oval(x, y, rx, ry) {
      const p = new Path2D();
      p.ellipse(x, y, Math.max(0, rx), Math.max(0, ry), 0, 0, Math.PI * 2);
      return p;
    },
    rect(x, y, w, h) {
      const p = new Path2D();
      p.rect(x, y, w, h);
      return p;
    },
    round(cx, y0, w, h, radius) {
      const p = new Path2D();
      p.roundRect(cx - w / 2, y0, w, h, Math.min(radius, w / 2, h / 2));
      return p;
    },
  };
}

const vgrad = (pen, top, bottom, s) => pen.grad(0, top, 0, bottom, typeof s === "number" ? [[0, s], [1, s]] : s);
const yRange = (cmds) => {
  let lo = Infinity;
  let hi = -Infinity;
  mapNumbers(cmds, (v, isX) => {
    if (!isX) (lo = Math.min(lo, v)), (hi = Math.max(hi, v));
    return v;
  });
  return [lo, hi];
};

// The turbofan cowl's side outline in the side frame's metres (x from the middle, nose positive).
export function fanCowl(T, E = T.eng) {
  const X = (f) => T.L / 2 - f * T.L;
  const [xl, xe] = [X(E.x[0]), X(E.x[1])];
  const len = xl - xe;
  const ya = E.y;
  const [r, rIn, rOut] = [E.d / 2, E.dIn / 2, E.dOut / 2];
  const sc = (E.scarf || 0) / 2;
  const lo = 1 - (E.flat || 0);
  return [
    "M", xl + sc, ya + rIn,
    "C", xl - 0.1 * len, ya + 1.01 * r, xl - 0.25 * len, ya + r, xl - 0.4 * len, ya + r,
    "C", xl - 0.68 * len, ya + r, xe + 0.12 * len, ya + 1.1 * rOut, xe, ya + rOut,
    "L", xe, ya - rOut,
    "C", xe + 0.12 * len, ya - 1.1 * rOut * lo, xl - 0.68 * len, ya - r * lo, xl - 0.4 * len, ya - r * lo,
    "C", xl - 0.25 * len, ya - r * lo, xl - 0.1 * len, ya - 1.01 * r * lo, xl - sc, ya - rIn * lo,
    "C", xl - 0.3 * sc + 0.07, ya - 0.4 * rIn, xl + 0.3 * sc + 0.07, ya + 0.4 * rIn, xl + sc, ya + rIn,
  ];
}

function paintNacelle(T, pen, E, pylon) {
  const X = (f) => T.L / 2 - f * T.L;
  const [xl, xe, xc, xp] = E.x.map(X);
  const len = xl - xe;
  const ya = E.y;
  const r = E.d / 2;
  const rIn = E.dIn / 2;
  const rc = E.core / 2;
  const sc = (E.scarf || 0) / 2;
  const lo = 1 - (E.flat || 0);
  if (pylon) {
    const side = mapNumbers(pylon, (v, isX) => (isX ? X(v) : v));
    const [a, b] = yRange(side);
    pen.fill(side, vgrad(pen, b, a, [[0, 0.66], [0.5, 0.84], [1, 0.8]]));
  }
  if (!E.long) pen.fill(poly([[xe + 0.08 * len, ya + 1.35 * rc], [xc, ya + rc], [xc, ya - rc], [xe + 0.08 * len, ya - 1.35 * rc]]), vgrad(pen, ya + 1.35 * rc, ya - 1.35 * rc, [[0, 0.62], [0.3, 0.7], [1, 0.3]]));
  const rp = (E.plug || 1.24 * E.core) / 2;
  const x7 = xc + 0.7 * (xp - xc);
  pen.fill(poly([[xc, ya + rp], [x7, ya + 0.62 * rp], [xp, ya + 0.03], [xp, ya - 0.03], [x7, ya - 0.62 * rp], [xc, ya - rp]]), vgrad(pen, ya + rp, ya - rp, [[0, 0.5], [1, 0.24]]));
  pen.fill(fanCowl(T, E), vgrad(pen, ya + r, ya - r * lo, [[0, 0.86], [0.16, 1], [0.48, 0.86], [0.8, 0.6], [1, 0.48]]), { e: 1 });
  const lw = Math.max(0.12, 0.055 * E.d);
  const face = ["C", xl - 0.3 * sc + 0.07, ya - 0.4 * rIn, xl + 0.3 * sc + 0.07, ya + 0.4 * rIn, xl + sc, ya + rIn];
  pen.fill(["M", xl - sc, ya - rIn * lo, ...face, "L", xl + sc - lw, ya + rIn, "C", xl + 0.3 * sc + 0.07 - lw, ya + 0.4 * rIn, xl - 0.3 * sc + 0.07 - lw, ya - 0.4 * rIn, xl - sc - lw, ya - rIn * lo], vgrad(pen, ya + rIn, ya - rIn * lo, [[0, 0.9], [0.25, 1], [0.7, 0.8], [1, 0.62]]));
  const xj = xl - 0.47 * len;
  pen.line(["M", xj, ya + 0.99 * r, "L", xj, ya - 0.99 * r * lo], 0.04, 0.1, 0.22);
  if (E.chev) {
    const rOut = E.dOut / 2;
    const step = (2 * rOut) / 7;
    for (let i = 0; i < 7; i++) {
      const y0 = ya - rOut + i * step;
      pen.fill(poly([[xe + 0.07 * len, y0], [xe - 0.02, y0 + step / 2], [xe + 0.07 * len, y0 + step]]), 0.42);
    }
  }
}

function bodyLines(T) {
  if (!T._side) {
    const X = (f) => T.L / 2 - f * T.L;
    const side = (p) => samplePath(mapNumbers(p, (v, isX) => (isX ? X(v) : v)));
    T._side = { crown: side(T.top), belly: side(T.bot) };
  }
  return T._side;
}

// Each window of the rows of `win`, in order: [x metres, y metres].
export function windowsOf(T, win) {
  const out = [];
  if (!win) return out;
  for (const [a, b] of win.rows) {
    for (let m = a * T.L; m <= b * T.L + 1e-6; m += win.pitch) out.push([T.L / 2 - m, win.y + (win.slope || 0) * m]);
  }
  return out;
}

// A type's cabin windows as paths, lit as the 3D plane lights them (the same `seeded` draws);
// made once a type. (One path for all of them would antialias their edges differently.)
function cabinWindows(T, pen) {
  if (!T._windows) {
    const rand = seeded(T.name);
    T._windows = [T.win, T.win2].filter(Boolean).map((win) => {
      const each = windowsOf(T, win).map(([x, y]) => pen.round(x, y - win.h / 2, win.w, win.h, 0.45 * win.w));
      return { each, lit: each.map(() => rand() < 0.8) };
    });
  }
  return T._windows;
}

function paintSide(T, pen, { gear, still }) {
  const L = T.L;
  const X = (f) => L / 2 - f * L;
  const side = (p) => mapNumbers(p, (v, isX) => (isX ? X(v) : v));
  const body = bodyLines(T);
  const crownAt = (x) => heightAt(body.crown, x);
  const bellyAt = (x) => heightAt(body.belly, x);
  // 1-3: fin, rudder hinge, fuselage.
  pen.fill(side(T.fin), vgrad(pen, T.H, crownAt(X(T.rudder[2])), [[0, 0.95], [1, 0.84]]), { f: 1 });
  pen.line(["M", X(T.rudder[0]), T.rudder[1], "L", X(T.rudder[2]), T.rudder[3]], 0.05, 0.1, 0.3);
  const top = side(T.top);
  const bot = body.belly.slice().reverse();
  pen.fill([...top, ...bot.flatMap(([x, y]) => ["L", x, y])], 1, { p: 1 });
  // 4: the wing's shadow on the fuselage.
  const { le, te, root } = T.wing;
  const yLe = (f) => le[1] + ((f - le[0]) / (le[2] - le[0] || 1)) * (le[3] - le[1]);
  const high = root[1] > T.belly + 0.6 * T.D;
  const low = high ? root[1] - 0.6 : T.belly - 0.3;
  pen.ink(poly([[X(le[0]), le[1]], [X(root[0]), yLe(root[0])], [X(root[0] + 0.03), low], [X(le[0] + 0.015), low]]), 0.05, 0.3);
  // 5-7: panel joins, glazing, posts.
  for (const s of T.seams) pen.line(["M", X(s), bellyAt(X(s)), "L", X(s), crownAt(X(s))], 0.04, 0.1, 0.13);
  const glass = side(T.glass);
  const [g0, g1] = yRange(glass);
  pen.fill(glass, vgrad(pen, g1, g0, [[0, 0.5], [0.45, 0.24], [1, 0.13]]), { w: 0.4 });
  for (const [fa, ya, fb, yb] of T.posts) pen.fill(poly([[X(fa) - 0.035, ya], [X(fa) + 0.035, ya], [X(fb) + 0.035, yb], [X(fb) - 0.035, yb]]), 0.92, { p: 1 });
  // 8: cabin windows, lit as the 3D plane lights them.
  for (const { each, lit } of cabinWindows(T, pen)) each.forEach((path, i) => pen.fill(path, 0.2, { w: lit[i] ? 1 : 0.05 }));
  // 9-13: doors, exits, holds, aerials, the APU's exhaust.
  const outline = (list, width, alpha, radius) => {
    for (const [f, sill, w, h] of list) pen.line(pen.round(X(f), sill, w, h, radius), width, 0.08, alpha);
  };
  outline(T.doors, 0.055, 0.5, 0.14);
  outline(T.exits, 0.045, 0.4, 0.1);
  outline(T.holds, 0.045, 0.22, 0.12);
  for (const [f, s] of T.aerials) {
    const x = X(f);
    const y = s > 0 ? crownAt(x) - 0.03 : bellyAt(x) + 0.03;
    pen.fill(poly([[x + 0.22, y], [x - 0.1, y + 0.42 * s], [x - 0.26, y + 0.42 * s], [x - 0.2, y]]), 0.9);
  }
  const endTop = T.top[T.top.length - 1];
  const endBot = T.bot[T.bot.length - 1];
  pen.fill(pen.oval(-L / 2 + 0.03, (endTop + endBot) / 2, 0.07, 0.42 * (endTop - endBot)), 0.22);
  // 14: shade the fuselage.
  pen.settle(body);
  // 15-16: the fairing, the near tailplane.
  if (T.fairing) {
    const fair = side(T.fairing);
    const [a, b] = yRange(fair);
    pen.fill(fair, vgrad(pen, b, a, [[0, 0.82], [0.5, 0.86], [0.8, 0.68], [1, 0.5]]), { p: 1 });
    pen.line(fair, 0.04, 0.08, 0.16);
  }
  const st = T.stab;
  const [rl, tl, tt, rt] = [[X(st[0]), st[1]], [X(st[2]), st[3]], [X(st[4]), st[5]], [X(st[6]), st[7]]];
  pen.fill(poly([rl, tl, tt, rt]), vgrad(pen, tl[1], Math.min(rl[1], rt[1]), [[0, 0.8], [1, 0.64]]));
  pen.fill(poly([rl, tl, tt, [tt[0], tt[1] - 0.1], [tl[0], tl[1] - 0.16], [X(st[0] + 0.012), rl[1] - 0.2]]), 0.95);
  // 17-18: main gear.
  const wheels = (x, dia, n) => {
    const r = dia / 2;
    for (let i = 0; i < n; i++) {
      const wx = x + (i - (n - 1) / 2) * 1.12 * dia;
      pen.fill(pen.oval(wx, r, r, r), 0.1);
      pen.fill(pen.oval(wx, r, 0.52 * r, 0.52 * r), 0.5);
      pen.fill(pen.oval(wx, r, 0.2 * r, 0.2 * r), 0.28);
    }
  };
  if (gear) {
    const x = X(T.gear.main[0]);
    const r = T.gear.main[1] / 2;
    const topY = T.gear.legTop ?? root[1] + 0.1;
    pen.fill(poly([[x - 0.1, r], [x + 0.1, r], [x + 0.16, topY], [x - 0.16, topY]]), pen.grad(x - 0.16, 0, x + 0.16, 0, [[0, 0.5], [0.5, 0.72], [1, 0.55]]));
    pen.fill(poly([[x - 0.07, r + 0.15], [x - 0.75, topY - 0.15], [x - 0.62, topY], [x + 0.05, r + 0.3]]), 0.5);
    pen.fill(poly([[x - 0.3, 2 * r + 0.25], [x + 0.34, 2 * r + 0.25], [x + 0.42, topY + 0.1], [x - 0.38, topY + 0.1]]), vgrad(pen, topY, 2 * r, [[0, 0.72], [1, 0.9]]));
    wheels(x, T.gear.main[1], T.gear.main[2]);
  }
  // 19-21: the wing edge on, flap track fairings, wingtip devices.
  const [lr, lt, tT, tr, rr] = [[X(le[0]), le[1]], [X(le[2]), le[3]], [X(te[2]), te[3]], [X(te[0]), te[1]], [X(root[0]), root[1]]];
  const dx = lt[0] - lr[0];
  const dy = lt[1] - lr[1];
  const n = Math.hypot(dx, dy) || 1;
  let nx = dy / n;
  let ny = -dx / n;
  if ((tr[0] - lr[0]) * nx + (tr[1] - lr[1]) * ny < 0) (nx = -nx), (ny = -ny);
  pen.fill(poly([lr, lt, tT, tr, rr, [lr[0], rr[1]]]), pen.grad(lr[0], lr[1], lr[0] + 1.5 * nx, lr[1] + 1.5 * ny, [[0, 0.86], [0.25, 0.76], [1, 0.6]]));
  pen.fill(poly([lr, lt, [lt[0] + 0.14 * nx, lt[1] + 0.14 * ny], [lr[0] + 0.26 * nx, lr[1] + 0.26 * ny]]), 0.97);
  for (const [f0, f1, y, d] of T.wing.canoes) {
    const [xa, xb] = [X(f0), X(f1)];
    const m = xa - xb;
    pen.fill(["M", xa, y, "C", xa, y + 0.6 * d, xa - 0.2 * m, y + 0.52 * d, xa - 0.45 * m, y + 0.5 * d, "L", xb, y + 0.12 * d, "L", xa - 0.5 * m, y - 0.5 * d, "C", xa - 0.2 * m, y - 0.55 * d, xa, y - 0.5 * d, xa, y], vgrad(pen, y + 0.5 * d, y - 0.5 * d, [[0, 0.93], [0.4, 0.84], [1, 0.52]]));
  }
  const tips = T.tip ? (typeof T.tip[0] === "string" ? [T.tip] : T.tip) : [];
  for (const tip of tips) {
    const p = side(tip);
    const [a, b] = yRange(p);
    pen.fill(p, vgrad(pen, b, a, [[0, 0.98], [1, 0.86]]), { x: 1 });
  }
  // 22: engines, the farther first.
  if (T.eng.prop) propSide(T, pen, X, still);
  else {
    if (T.eng2) paintNacelle(T, pen, T.eng2, T.pylon2);
    paintNacelle(T, pen, T.eng, T.pylon);
  }
  // 23: nose gear.
  if (gear) {
    const x = X(T.gear.nose[0]);
    const r = T.gear.nose[1] / 2;
    const rake = T.gear.rake ?? 0.25;
    const topY = bellyAt(x + rake) + 0.05;
    pen.fill(poly([[x - 0.07, r], [x + 0.07, r], [x + rake + 0.09, topY], [x + rake - 0.09, topY]]), pen.grad(x - 0.1, 0, x + 0.1, 0, [[0, 0.5], [0.5, 0.72], [1, 0.55]]));
    pen.fill(poly([[x + 0.03, r + 0.3], [x - 0.55, topY - 0.05], [x - 0.45, topY], [x + 0.1, r + 0.42]]), 0.5);
    pen.fill(poly([[x + rake - 0.5, topY + 0.05], [x + rake + 0.55, topY + 0.05], [x + rake + 0.5, topY - 0.5], [x + rake - 0.42, topY - 0.42]]), vgrad(pen, topY, topY - 0.5, [[0, 0.6], [1, 0.82]]));
    wheels(x, T.gear.nose[1], 1);
  }
  pen.settle(null);
}

function paintEnd(T, pen, { tail, still }) {
  const E = T.end;
  const yc = E.body.yc;
  const ry = E.body.ry;
  const n = E.body.n;
  const fair = E.body.fair;
  const half = T.W / 2;
  const bottom = fair ? fair[0] : T.belly;
  const band = (stations, s) => [...stations.map(([z, , hi]) => [s * z, hi]), ...stations.slice().reverse().map(([z, lo]) => [s * z, lo])];
  const wingUnder = (z) => {
    const st = E.wing;
    const a = Math.abs(z);
    let i = 0;
    while (i < st.length - 2 && st[i + 1][0] < a) i++;
    const [z0, y0] = st[i];
    const [z1, y1] = st[i + 1];
    return y0 + ((a - z0) / (z1 - z0 || 1)) * (y1 - y0);
  };
  const stabs = () => {
    const ys = E.stab.flatMap(([, lo, hi]) => [lo, hi]);
    for (const s of [1, -1]) pen.fill(poly(band(E.stab, s)), vgrad(pen, Math.max(...ys), Math.min(...ys), [[0, 0.94], [1, 0.6]]));
  };
  const fin = () => {
    const last = E.fin[E.fin.length - 1][1];
    const pts = [...E.fin.map(([y, w]) => [w, y]), [0.55 * last, T.H], [-0.55 * last, T.H], ...E.fin.slice().reverse().map(([y, w]) => [-w, y])];
    const w0 = E.fin[0][1];
    pen.fill(poly(pts), pen.grad(-w0, 0, w0, 0, [[0, 0.78], [0.45, 0.96], [1, 0.78]]), { f: 1 });
  };
  const wings = () => {
    const st = E.wing;
    for (const s of [1, -1]) {
      pen.fill(poly(band(st, s)), vgrad(pen, st[st.length - 1][2], st[0][1], [[0, 0.95], [0.4, 0.82], [1, 0.58]]));
      if (E.tip) {
        const top = st[st.length - 1][2];
        pen.fill(poly(E.tip.map(([z, y]) => [s * z, y])), vgrad(pen, E.tipTop, top - 0.3, [[0, 0.98], [1, 0.82]]), { x: 1 });
      }
    }
  };
  const engines = () => {
    for (const E2 of [T.eng2, T.eng].filter(Boolean)) {
      for (const s of [1, -1]) {
        if (E2.prop) {
          propEnd(T, pen, s, tail, still, wingUnder(E2.lat));
          continue;
        }
        const z = s * E2.lat;
        const r = E2.d / 2;
        const lo = 1 - (E2.flat || 0);
        const cy = E2.y - (r * (1 - lo)) / 2;
        const hh = (r * (1 + lo)) / 2;
        const ew = (E2 === T.eng2 ? E.engW : E.engW) / 2;
        const pw = 0.12 * ew;
        if (E2.rear) pen.fill(poly([[z, cy + 0.2 * hh], [s * 0.7 * half, cy + 0.3 * hh], [s * 0.7 * half, cy - 0.3 * hh], [z, cy - 0.2 * hh]]), 0.74);
        else pen.fill(pen.rect(z - pw, cy, 2 * pw, wingUnder(E2.lat) - cy + 0.05), 0.74);
        pen.fill(pen.oval(z, cy, ew, hh), vgrad(pen, cy + hh, cy - hh, [[0, 0.95], [0.25, 1], [0.6, 0.78], [1, 0.5]]), { e: 1 });
        const rIn = Math.min(E2.dIn / 2, hh);
        if (tail) {
          pen.fill(pen.oval(z, cy, Math.min(E2.dOut / 2, ew), Math.min(E2.dOut / 2, hh)), 0.14);
          if (!E2.long) pen.fill(pen.oval(z, E2.y, 0.62 * E2.core * 0.5, 0.62 * E2.core * 0.5), vgrad(pen, E2.y + 0.31 * E2.core, E2.y - 0.31 * E2.core, [[0, 0.66], [1, 0.36]]));
          pen.fill(pen.oval(z, E2.y, 0.3 * E2.core * 0.5, 0.3 * E2.core * 0.5), 0.1);
        } else {
          pen.fill(pen.oval(z, cy, rIn * (ew / hh), rIn), vgrad(pen, cy + rIn, cy - rIn, [[0, 1], [1, 0.7]]));
          const rd = Math.max(0.05, rIn - 0.13);
          pen.fill(pen.oval(z, cy, rd * (ew / hh), rd), vgrad(pen, cy + rd, cy - rd, [[0, 0.1], [1, 0.24]]));
          pen.fill(pen.oval(z, E2.y, 0.3 * rIn, 0.3 * rIn), vgrad(pen, E2.y + 0.3 * rIn, E2.y - 0.3 * rIn, [[0, 0.6], [1, 0.3]]));
        }
      }
    }
  };
  const halfWidth = (y) => {
    const t = y >= yc ? (y - yc) / ry : (yc - y) / (yc - bottom || 1);
    return half * Math.max(0.02, 1 - Math.min(1, Math.abs(t)) ** n) ** (1 / n);
  };
  const fuselage = () => {
    const pts = [];
    for (let i = 0; i <= 28; i++) {
      const a = (Math.PI * i) / 28;
      const c = Math.cos(a);
      pts.push([half * Math.sign(c) * Math.abs(c) ** (2 / n), yc + ry * Math.sin(a) ** (2 / n)]);
    }
    const path = poly(pts);
    if (fair) {
      const [fb, fw] = fair;
      path.push("C", -half, yc - 0.6 * (yc - fb), -fw - 0.3, fb, -fw, fb, "L", fw, fb, "C", fw + 0.3, fb, half, yc - 0.6 * (yc - fb), half, yc);
    } else {
      const rb = yc - T.belly;
      for (let i = 1; i <= 16; i++) {
        const a = Math.PI + (Math.PI * i) / 16;
        path.push("L", half * Math.cos(a), yc + rb * Math.sin(a));
      }
    }
    pen.fill(path, vgrad(pen, yc + ry, bottom, [[0, 0.9], [0.18, 0.98], [0.5, 0.8], [0.8, 0.58], [1, 0.52]]), { p: 1 });
    if (tail) {
      const endTop = T.top[T.top.length - 1];
      const endBot = T.bot[T.bot.length - 1];
      const endY = (endTop + endBot) / 2;
      pen.ink(pen.oval(0, (T.belly + T.D / 2 + endY) / 2, 0.6 * half, 0.62 * (T.D / 2)), 1, 0.1);
      pen.fill(pen.oval(0, endY, 0.2, 0.2), 0.2);
    } else {
      const [g0, g1] = yRange(T.glass);
      const w0 = 0.9 * halfWidth(g0 + 0.1);
      const w1 = 0.84 * halfWidth(g1);
      pen.fill(poly([[-w0, g0 + 0.12], [-w1, g1], [w1, g1], [w0, g0 + 0.12], [0.5 * w0, g0], [-0.5 * w0, g0]]), vgrad(pen, g1, g0, [[0, 0.46], [1, 0.14]]), { w: 0.4 });
      for (const f of [-0.52, 0, 0.52]) pen.fill(poly([[f * w1 - 0.035, g1], [f * w1 + 0.035, g1], [f * w0 + 0.035, g0], [f * w0 - 0.035, g0]]), 0.9, { p: 1 });
    }
  };
  const gear = () => {
    const G = T.gear;
    const dm = G.main[1];
    const dn = G.nose[1];
    const legTop = (z) => G.legTop ?? wingUnder(z);
    const legs = [...[1, -1].map((s) => [s * (G.track / 2), legTop(G.track / 2)]), ...(G.track2 ? [1, -1].map((s) => [s * (G.track2 / 2), T.belly + 0.2]) : [])];
    for (const [z, top] of legs) {
      pen.fill(pen.rect(z - 0.1, dm / 2, 0.2, Math.max(0.1, top - dm / 2)), 0.6);
      for (const s of [1, -1]) pen.fill(pen.round(z + s * 0.4 * dm, 0, 0.38 * dm, dm, 0.1 * dm), 0.1);
    }
    pen.fill(pen.rect(-0.07, dn / 2, 0.14, Math.max(0.1, T.belly - dn / 2)), 0.6);
    for (const s of [1, -1]) pen.fill(pen.round(s * 0.33 * dn, 0, 0.28 * dn, dn, 0.1 * dn), 0.1);
  };
  const order = tail ? [engines, wings, fuselage, stabs, fin] : [stabs, fin, wings, engines, fuselage];
  for (const step of order) step();
  gear();
  pen.settle(null);
}

// ---- Generic types: the sheet painter's own fill, channels of their own ------------------------

function genericFigures(T) {
  const yc = T.gH + T.D / 2;
  return { yc, top: yc + T.D / 2, bot: yc - T.D / 2, L2: T.L / 2, light: isLight(T), wr: wingRoot(T) };
}

function genericSide(T, part, gearDown) {
  const { yc, top, bot, L2, light, wr } = genericFigures(T);
  const D = T.D;
  const P = (cmds) => toPath(cmds);
  const lin = (x0, y0, x1, y1, stops) => [x0, y0, x1, y1, stops];
  const down = (y0, y1, stops) => lin(0, y0, 0, y1, stops);
  const fill = (path, l, tail = 0, accent = 0, win = 0, eng = 0, belly = 0) => {
    if (Array.isArray(l)) part(P(path), l[4], tail, accent, win, eng, belly, l.slice(0, 4));
    else part(P(path), l, tail, accent, win, eng, belly, null);
  };
  // 1-2: fin and its mark.
  const tailTip = light ? -L2 + 0.1 : -L2 + 0.15 * D;
  const fr0 = tailTip + 0.1;
  const fr1 = fr0 + 1.1 * T.finC;
  const finRoot = light ? yc + 0.12 * D : top - 0.05 * D;
  const sweep = T.finC * (light ? 0.35 : 0.6);
  const ft = top + T.finH - (light ? 0.2 * D : 0);
  fill(poly([[fr0, finRoot], [fr1, finRoot], [fr0 + 0.45 * T.finC + 0.2 * sweep, finRoot + 0.85 * T.finH], [fr0 + 0.55 * sweep, ft], [fr0 - 0.05 * T.finC, ft]]), down(ft, finRoot, [[0, 0.95], [1, 0.75]]), 1);
  const my = finRoot + 0.42 * T.finH;
  fill(poly([[fr0 + 0.08 * T.finC, my], [fr1 - 0.35 * T.finC, my + 0.12 * T.finH], [fr1 - 0.47 * T.finC, my + 0.26 * T.finH], [fr0 + 0.1 * T.finC, my + 0.14 * T.finH]]), 0.9, 1, 1);
  // 3: fuselage.
  let body;
  if (light) {
    const cab = 0.42 * T.L;
    body = ["M", L2, yc - 0.05 * D, "C", L2, yc + 0.3 * D, L2 - 0.3 * D, yc + 0.36 * D, L2 - 0.9 * D, yc + 0.38 * D, "C", L2 - 0.6 * cab, top + 0.05 * D, L2 - cab, top, L2 - 1.15 * cab, top - 0.05 * D, "L", -L2 + 0.3 * T.finC, yc + 0.15 * D, "L", -L2, yc + 0.12 * D, "L", -L2 + 0.2 * T.finC, yc - 0.05 * D, "C", -L2 + 0.35 * T.L, bot + 0.25 * D, L2 - 1.1 * cab, bot, L2 - 0.9 * cab, bot, "L", L2 - 0.8 * D, bot, "C", L2 - 0.2 * D, bot, L2, yc - 0.35 * D, L2, yc - 0.05 * D];
  } else {
    const nose = 1.55 * D;
    const tl = (T.eng === "rear" ? 2.3 : 2.7) * D;
    body = ["M", L2, yc - 0.1 * D];
    if (T.hump) body.push("C", L2, yc + 0.3 * D, L2 - 0.4 * nose, top + 0.1 * D, L2 - nose, top + 0.3 * D, "C", L2 - 1.6 * nose, top + 0.42 * D, L2 - 0.3 * T.L, top + 0.42 * D, L2 - 0.36 * T.L, top + 0.03 * D, "L", L2 - 0.42 * T.L, top);
    else body.push("C", L2, yc + 0.28 * D, L2 - 0.45 * nose, top, L2 - nose, top);
    body.push("L", -L2 + tl, top, "C", -L2 + 0.4 * tl, top, -L2 + 0.15 * D, top - 0.08 * D, -L2, yc + 0.28 * D, "L", -L2 + 0.1 * D, yc + 0.15 * D, "C", -L2 + 0.6 * tl, bot + 0.25 * D, -L2 + 1.05 * tl, bot, -L2 + 1.25 * tl, bot, "L", L2 - 0.9 * nose, bot, "C", L2 - 0.25 * nose, bot, L2, yc - 0.38 * D, L2, yc - 0.1 * D);
  }
  fill(body, down(T.hump ? top + 0.42 * D : top, bot, [[0, 1], [0.25, 0.94], [0.55, 0.82], [0.8, 0.6], [1, 0.42]]));
  // 4: cheatline.
  if (!light) fill(poly([[-L2 + 2.2 * D, yc - 0.08 * D], [-L2 + 2.2 * D + T.L - 3.4 * D, yc - 0.08 * D], [-L2 + 2.2 * D + T.L - 3.4 * D, yc - 0.01 * D], [-L2 + 2.2 * D, yc - 0.01 * D]]), 0.85, 0, 1);
  // 5: windows, windscreen, doors.
  const row = (y, x0, x1, pitch, size, glow = 1) => {
    for (let x = x0; x < x1; x += pitch) fill(poly([[x - 0.4 * size, y - 0.55 * size], [x + 0.4 * size, y - 0.55 * size], [x + 0.4 * size, y + 0.55 * size], [x - 0.4 * size, y + 0.55 * size]]), 0.12, 0, 0, glow);
  };
  if (light) {
    const cab = 0.42 * T.L;
    const props = T.nose === "turbo" || T.eng === "prop2";
    fill(poly([[L2 - 0.95 * D, yc + 0.36 * D], [L2 - 0.55 * cab, top - 0.06 * D], [L2 - 1.05 * cab, top - 0.1 * D], [L2 - 1.05 * cab, yc + 0.05 * D], [L2 - 0.9 * D, yc + 0.05 * D]]), 0.14, 0, 0, props ? 0.6 : 0.25);
    if (T.nose === "turbo" || (T.eng === "prop2" && T.L > 12)) row(yc + 0.15 * D, -L2 + 0.4 * T.L, L2 - 1.1 * cab, 0.75, 0.42);
  } else {
    row(yc + 0.15 * D, -L2 + 2.4 * D, L2 - 1.7 * D, Math.max(0.53, 0.16 * D), Math.max(0.28, 0.08 * D));
    if (T.deck2) row(yc + 0.36 * D, -L2 + 3.0 * D, L2 - 2.3 * D, Math.max(0.53, 0.16 * D), Math.max(0.28, 0.07 * D));
    if (T.hump) row(top + 0.2 * D, L2 - 0.33 * T.L, L2 - 1.7 * D, 0.6, 0.3);
    const wy = T.hump ? top + 0.25 * D : yc + 0.22 * D;
    fill(poly([[L2 - 0.55 * D, wy], [L2 - 0.85 * D, wy + 0.13 * D], [L2 - 1.3 * D, wy + 0.15 * D], [L2 - 1.3 * D, wy]]), 0.1);
    for (const x of [L2 - 1.9 * D, -L2 + 2.6 * D]) fill(poly([[x - 0.11 * D, yc - 0.15 * D], [x + 0.11 * D, yc - 0.15 * D], [x + 0.11 * D, yc + 0.4 * D], [x - 0.11 * D, yc + 0.4 * D]]), 0.7);
  }
  // 6-7: the wing edge on, a high wing's strut.
  const high = T.wing === "high";
  const wy = high ? top - 0.02 * D : bot + 0.22 * D;
  const wsw = light ? 0.1 * T.chord : 0.22 * T.span;
  const rise = high ? -0.05 * D : 0.035 * T.span;
  fill(poly([[wr, wy], [wr - wsw, wy + rise], [wr - wsw - 0.4 * T.chord, wy + rise], [wr - T.chord, wy - 0.04 * D], [wr - 0.8 * T.chord, wy - 0.12 * D]]), down(wy + rise, wy - 0.12 * D, [[0, 0.88], [1, 0.62]]));
  if (high && light) fill(poly([[wr - 0.5 * T.chord, wy - 0.05], [wr - 0.45 * T.chord, bot + 0.15 * D], [wr - 0.38 * T.chord, bot + 0.15 * D], [wr - 0.42 * T.chord, wy - 0.05]]), 0.55);
  // 8: engines.
  const fan = (x, y, len, dia, p) => {
    if (p !== undefined) fill(poly([[x + 0.1 * len, y + 0.3 * dia], [x - 0.1 * len, p], [x - 0.55 * len, p], [x - 0.45 * len, y + 0.3 * dia]]), 0.7);
    fill(["M", x + 0.5 * len, y + 0.48 * dia, "C", x + 0.56 * len, y + 0.2 * dia, x + 0.56 * len, y - 0.25 * dia, x + 0.5 * len, y - 0.48 * dia, "L", x - 0.32 * len, y - 0.38 * dia, "L", x - 0.5 * len, y - 0.12 * dia, "L", x - 0.5 * len, y + 0.12 * dia, "L", x - 0.32 * len, y + 0.4 * dia], down(y + dia / 2, y - dia / 2, [[0, 0.95], [0.5, 0.8], [1, 0.45]]), 0, 0, 0, 1);
    const lip = new Path2D();
    lip.ellipse(x + 0.49 * len, y, 0.06 * len, 0.47 * dia, 0, 0, Math.PI * 2);
    part(lip, 0.85, 0, 0, 0, 0.3, 0, null);
    fill(poly([[x - 0.5 * len, y + 0.1 * dia], [x - 0.66 * len, y], [x - 0.5 * len, y - 0.1 * dia]]), 0.35);
  };
  if (T.eng === "fan2" || T.eng === "fan4") {
    const four = T.eng === "fan4";
    const dia = D * (T.L > 60 ? 0.52 : 0.5) * (four ? 0.62 : 1);
    const len = 1.9 * dia;
    const ex = wr + 0.25 * len;
    const ey = wy - 0.62 * dia;
    if (four) fan(ex - 0.22 * T.span, ey + 0.022 * T.span, len, dia, wy + 0.02 * T.span);
    fan(ex - 0.06 * T.span, ey + 0.005 * T.span, len, dia, wy);
  } else if (T.eng === "rear") {
    const dia = 0.42 * D;
    fan(-L2 + 0.24 * T.L, top - 0.05 * D, 2.8 * dia, dia);
  } else if (T.eng === "prop2") {
    const dia = D * (T.L > 20 ? 0.36 : 0.45);
    const x = wr + 0.9 * dia;
    const y = high ? wy - 0.35 * dia : wy + 0.05 * dia;
    const len = 1.15 * T.chord;
    fill(poly([[x, y + 0.5 * dia], [x - len, y + 0.35 * dia], [x - len, y - 0.2 * dia], [x, y - 0.5 * dia]]), down(y + 0.5 * dia, y - 0.5 * dia, [[0, 0.92], [1, 0.55]]), 0, 0, 0, 1);
    const spin = new Path2D();
    spin.arc(x + 0.18 * dia, y, 0.22 * dia, 0, Math.PI * 2);
    part(spin, 0.8, 1, 0, 0, 0, 0, null);
    const blur = new Path2D();
    blur.ellipse(x + 0.3 * dia, y, 0.06 * dia, 1.6 * dia, 0, 0, Math.PI * 2);
    part(blur, 0.3, 0, 0, 0, 0, 0, null);
  }
  if (T.nose === "prop" || T.nose === "turbo") {
    const spin = new Path2D();
    spin.ellipse(L2 + 0.05, yc + 0.02 * D, 0.18 * D, 0.16 * D, 0, 0, Math.PI * 2);
    part(spin, 0.75, 1, 0, 0, 0, 0, null);
    const blur = new Path2D();
    blur.ellipse(L2 + 0.12, yc, 0.05 * D, 0.95 * D, 0, 0, Math.PI * 2);
    part(blur, 0.3, 0, 0, 0, 0, 0, null);
  }
  // 9: tailplane.
  const tee = T.tail === "T";
  const c = (tee ? 0.85 : 0.95) * T.finC;
  const ty = tee ? ft - 0.08 * T.finC : yc + 0.05 * D;
  fill(poly([[fr0 + 0.05 * c, ty], [fr0 + c, ty + 0.06 * c], [fr0 + 0.75 * c, ty + 0.12 * c], [fr0 - 0.08 * c, ty + 0.08 * c]]), tee ? 0.8 : 0.82, tee ? 1 : 0);
  // 10: wheels.
  if (gearDown) {
    const r = Math.max(0.22, 0.32 * T.gH);
    const legW = Math.max(0.12, 0.36 * r);
    const leg = (x, topY, radius = r, w = legW) => {
      fill(poly([[x - w / 2, radius], [x + w / 2, radius], [x + w / 2, topY], [x - w / 2, topY]]), 0.55);
    };
    const wheel = (x, radius) => {
      const p = new Path2D();
      p.arc(x, radius, radius, 0, Math.PI * 2);
      part(p, 0.1, 0, 0, 0, 0, 0, null);
    };
    const xm = mainGearX(T);
    leg(xm, bot + 0.15 * D);
    wheel(xm, r);
    if (T.L > 60) {
      leg(xm + 0.06 * T.L, bot + 0.1 * D);
      wheel(xm + 0.06 * T.L, r);
      wheel(xm + 0.06 * T.L - 2.1 * r, r);
    }
    if (T.L > 30) wheel(xm - 2.1 * r, r);
    if (T.gear === "tail") {
      leg(-L2 + 0.4, yc, 0.5 * r, 0.08);
      wheel(-L2 + 0.4, 0.5 * r);
    } else {
      const xn = L2 - (light ? 0.6 : 1.4) * D;
      leg(xn, bot + 0.1 * D, 0.85 * r);
      wheel(xn, 0.85 * r);
    }
  }
}

function genericEnd(T, part) {
  const { yc, top, bot, light } = genericFigures(T);
  const D = T.D;
  const s = T.span / 2;
  const high = T.wing === "high";
  const tee = T.tail === "T";
  const fill = (cmds, l, tail = 0, accent = 0, win = 0, eng = 0, grad = null) => part(toPath(cmds), l, tail, accent, win, eng, 0, grad);
  const oval = (x, y, rx, ry) => {
    const p = new Path2D();
    p.ellipse(x, y, rx, ry, 0, 0, Math.PI * 2);
    return p;
  };
  const across = (x0, x1, stops) => [x0, 0, x1, 0, stops];
  const down = (y0, y1, stops) => [0, y0, 0, y1, stops];
  // 1-2: tailplane and fin.
  const ty = tee ? top + T.finH - 0.1 * D : yc + 0.15 * D;
  const t = T.span * (light ? 0.33 : 0.3);
  const th0 = Math.max(0.15, 0.06 * D);
  fill(poly([[-t, ty + 0.1 * t], [t, ty + 0.1 * t], [t, ty + 0.1 * t + th0], [-t, ty + 0.1 * t + th0]]), 0.75, tee ? 1 : 0);
  const fw = Math.max(0.18, 0.08 * D);
  const finP = poly([[-fw, top - 0.1 * D], [-0.5 * fw, top + T.finH], [0.5 * fw, top + T.finH], [fw, top - 0.1 * D]]);
  const fg = across(-fw, fw, [[0, 0.95], [1, 0.7]]);
  part(toPath(finP), fg[4], 1, 0, 0, 0, 0, fg.slice(0, 4));
  // 3: wings.
  const wy = high ? top - 0.05 * D : bot + 0.22 * D;
  const dih = high ? -0.02 : 0.07;
  const th = Math.max(0.2, 0.1 * D);
  const g = down(wy + th, wy - th, [[0, 0.9], [1, 0.6]]);
  part(toPath(poly([[-s, wy + s * dih], [0, wy + th], [s, wy + s * dih], [s, wy + s * dih - 0.35 * th], [0, wy - 0.4 * th], [-s, wy + s * dih - 0.35 * th]])), g[4], 0, 0, 0, 0, 0, g.slice(0, 4));
  // 4: engines.
  const pod = (x, y, rr, prop, disc) => {
    const e = down(y + rr, y - rr, [[0, 0.95], [1, 0.5]]);
    part(oval(x, y, rr, rr), e[4], 0, 0, 0, 1, 0, e.slice(0, 4));
    if (prop) {
      part(oval(x, y, 0.72 * rr, 0.72 * rr), 0.7, 0, 0, 0, 1, 0, null);
      part(oval(x, y, disc / 2, disc / 2), 0.28, 0, 0, 0, 0, 0, null);
    } else part(oval(x, y, 0.72 * rr, 0.72 * rr), 0.16, 0, 0, 0, 0, 0, null);
  };
  if (T.eng === "fan2" || T.eng === "fan4") {
    const four = T.eng === "fan4";
    const rr = D * (four ? 0.17 : 0.26);
    for (const f of four ? [0.36, 0.66] : [0.34]) for (const sg of [1, -1]) pod(sg * s * f, wy + s * f * dih - 1.25 * rr, rr, false);
  } else if (T.eng === "prop2") {
    const rr = 0.22 * D;
    for (const sg of [1, -1]) pod(sg * 0.33 * s, wy + 0.33 * s * dih + (high ? -0.6 * rr : 0.2 * rr), rr, true, 0.9 * D);
  } else if (T.eng === "rear") {
    const rr = 0.2 * D;
    const hw = (T.deck2 ? 0.43 : 0.5) * D;
    for (const sg of [1, -1]) pod(sg * (hw + 1.1 * rr), top - 0.08 * D, rr, false);
  }
  // 5: fuselage, windscreen, a nose propeller.
  const hw = (T.deck2 ? 0.43 : 0.5) * D;
  const b = down(top, bot, [[0, 1], [0.4, 0.9], [0.75, 0.6], [1, 0.42]]);
  part(oval(0, yc, hw, D / 2), b[4], 0, 0, 0, 0, 0, b.slice(0, 4));
  part(oval(0, yc + 0.18 * D, 0.6 * hw, 0.1 * D), 0.1, 0, 0, 0, 0, 0, null);
  if (T.nose === "prop" || T.nose === "turbo") {
    part(oval(0, yc, 0.95 * D, 0.95 * D), 0.25, 0, 0, 0, 0, 0, null);
    part(oval(0, yc, 0.16 * D, 0.16 * D), 0.75, 1, 0, 0, 0, 0, null);
  }
  // 6: gear, always.
  const r = Math.max(0.22, 0.32 * T.gH);
  const track = T.gear === "tail" ? 0.35 * s : Math.max(0.9 * D, 0.12 * T.span);
  for (const sg of [1, -1]) {
    const x = sg * track;
    fill(poly([[x - 0.08, r], [x + 0.08, r], [x + 0.08, Math.max(r + 0.1, wy)], [x - 0.08, Math.max(r + 0.1, wy)]]), 0.55);
    part(oval(x, r, 0.4 * r, r), 0.1, 0, 0, 0, 0, 0, null);
  }
  fill(poly([[-0.06, r], [0.06, r], [0.06, Math.max(r + 0.1, bot + 0.1)], [-0.06, Math.max(r + 0.1, bot + 0.1)]]), 0.55);
  part(oval(0, 0.8 * r, 0.35 * r, 0.8 * r), 0.1, 0, 0, 0, 0, 0, null);
}

// ---- The jobs --------------------------------------------------------------------------------

const SIDE_VIEWS = new Set(["side", "up", "sidep"]);

// Both sheets kept to the slot and set to metres, y up, at the slot's origin (undone by restore).
function enterSlot(contexts, sx, sy, w, h, k, ox, oy) {
  for (const ctx of contexts) {
    ctx.save();
    ctx.beginPath();
    ctx.rect(sx, sy, w, h);
    ctx.clip();
    ctx.setTransform(k, 0, 0, -k, sx + ox, sy + oy);
  }
}

// The ink a view lays doesn't hang on its gear or propellers: the side views share theirs, and so
// do the nose and the tail views with their still twins.
const inkGroup = (view) => (SIDE_VIEWS.has(view) ? "side" : view.startsWith("tail") ? "tail" : "nose");

// A type's ink for one settling, laid through the scratch layer once and kept with the type.
function inkOf(T, key, inks, w, h, ox, oy, k) {
  T._ink ||= new Map();
  let got = T._ink.get(key);
  if (!got) {
    const scratch = scratchFor(w, h);
    scratch.setTransform(k, 0, 0, -k, ox, oy);
    for (const lay of inks) lay(scratch);
    got = readInk(scratch, w, h);
    // A few detail levels at most (the sheet tries some before it settles on one).
    if (T._ink.size >= 16) T._ink.clear();
    T._ink.set(key, got);
  }
  return got;
}

// Marks the tiles the skin covers: inside the box, between the body's belly and crown lines (the
// fuselage the skin is painted on), with two pixels to spare. A line's extremes over a tile lie at
// its columns' edges or at the line's own points.
function markSkin(tiles, w, h, box, body, ox, oy, k) {
  if (!(box[2] >= box[0] && box[3] >= box[1])) return;
  const tw = Math.ceil(w / TILE);
  const th = Math.ceil(h / TILE);
  const px0 = clamp(Math.floor(ox + box[0] * k - 2), 0, w - 1);
  const px1 = clamp(Math.ceil(ox + box[2] * k + 2), 0, w - 1);
  const top = oy - box[3] * k - 2;
  const bottom = oy - box[1] * k + 2;
  const { crown, belly } = body;
  for (let tx = Math.floor(px0 / TILE); tx <= Math.floor(px1 / TILE); tx++) {
    const a = Math.max(px0, tx * TILE) - 2;
    const b = Math.min(px1 + 1, (tx + 1) * TILE) + 2;
    const [Xa, Xb] = [(a - ox) / k, (b - ox) / k];
    let hi = -Infinity;
    let lo = Infinity;
    for (let px = a; px <= b; px++) {
      const X = (px - ox) / k;
      hi = Math.max(hi, heightAt(crown, X));
      lo = Math.min(lo, heightAt(belly, X));
    }
    for (const [X, y] of crown) if (X >= Xa && X <= Xb) hi = Math.max(hi, y);
    for (const [X, y] of belly) if (X >= Xa && X <= Xb) lo = Math.min(lo, y);
    const y0 = clamp(Math.floor(Math.max(top, oy - hi * k - 2) / TILE), 0, th - 1);
    const y1 = clamp(Math.floor(Math.min(bottom, oy - lo * k + 2) / TILE), 0, th - 1);
    for (let ty = y0; ty <= y1; ty++) tiles[ty * tw + tx] = 1;
  }
}

// What a view of a type paints, recorded by its painter the first time.
function viewOps(T, view, ctx) {
  T._views ||= new Map();
  let ops = T._views.get(view);
  if (!ops) {
    ops = [];
    const pen = makePen(ctx, ops);
    const still = view.endsWith("p");
    if (SIDE_VIEWS.has(view)) paintSide(T, pen, { gear: view !== "up", still });
    else paintEnd(T, pen, { tail: view.startsWith("tail"), still });
    T._views.set(view, ops);
  }
  return ops;
}

function realJob(T, view, k) {
  const side = SIDE_VIEWS.has(view);
  const fr = sideFrame(T, k);
  const w = side ? fr.w : Math.ceil(T.span * k + 2 * fr.PAD);
  const { h, oy } = fr;
  const ox = w / 2;
  const key = `${T.key}:${view}`;
  const yc = T.belly + T.D / 2;
  const v = ((oy - h / 2) / k - yc) / (T.D / 2);
  const dv = -h / (k * T.D);
  const at = side ? [0.5, -w / (2 * k * T.L), v, dv] : [view.startsWith("tail") ? 0.96 : 0.05, 0, v, dv];
  return {
    key, w, h,
    paint(x1, x2, sx, sy, part, rects) {
      enterSlot([x1, x2], sx, sy, w, h, k, ox, oy);
      const frame = { sx, sy, w, h, ox, oy, k };
      let step = 0;
      for (const op of viewOps(T, view, x1)) {
        if (!op.settle) {
          x1.globalAlpha = x2.globalAlpha = op.alpha;
          x1.fillStyle = op.s1;
          x1.fill(op.path);
          x2.fillStyle = op.s2;
          x2.fill(op.path);
          continue;
        }
        x1.globalAlpha = x2.globalAlpha = 1;
        const ink = op.inks.length ? inkOf(T, `${inkGroup(view)}|${step}|${k}`, op.inks, w, h, ox, oy, k) : null;
        step++;
        if (!op.body && !ink) continue;
        const tiles = ink ? ink.tiles.slice() : new Uint8Array(Math.ceil(w / TILE) * Math.ceil(h / TILE));
        if (op.body) markSkin(tiles, w, h, op.skin, op.body, ox, oy, k);
        x1.save();
        x1.setTransform(1, 0, 0, 1, 0, 0);
        settleRects(x1, frame, op.body, ink && ink.ink, tileRuns(tiles, w, h));
        x1.restore();
      }
      x1.globalAlpha = x2.globalAlpha = 1;
      for (const ctx of [x1, x2]) ctx.restore();
      rects[key] = { r: [sx, sy, w, h], ax: side ? ox + mainGearX(T) * k : ox, ay: oy, k, real: true, at };
    },
  };
}

function genericJob(T, view, k) {
  const end = view === "end";
  const h = Math.ceil((T.gH + T.D + T.finH + 0.6) * k + 20);
  const w = Math.ceil((end ? T.span : T.L) * k + 24);
  const ox = w / 2;
  const oy = h - 8;
  const key = `${T.key}:${view}`;
  return {
    key, w, h,
    paint(x1, x2, sx, sy, part, rects) {
      enterSlot([x1, x2], sx, sy, w, h, k, ox, oy);
      if (end) genericEnd(T, part);
      else genericSide(T, part, view === "side");
      for (const ctx of [x1, x2]) ctx.restore();
      rects[key] = { r: [sx, sy, w, h], ax: end ? w / 2 : ox + mainGearX(T) * k, ay: oy, k };
    },
  };
}

// The sprite jobs for these types at k0 px a metre; `scaleOf(name, view)` may draw a view smaller.
export function planeSprites(types, k0, views = ["side", "up", "nose", "tail"], scaleOf = null) {
  const jobs = [];
  const scale = (name, view) => k0 * (scaleOf ? scaleOf(name, view) : 1);
  for (const name of types) {
    const T = AC[name];
    if (!T) continue;
    if (!T.real) {
      for (const view of ["side", "up", "end"]) jobs.push(genericJob(T, view, scale(name, view === "end" ? "nose" : view)));
      continue;
    }
    const list = [...views];
    if (T.stillKeys && ["side", "up", "nose", "tail"].every((v) => views.includes(v))) list.push("sidep", "nosep", "tailp");
    for (const view of list) jobs.push(realJob(T, view, scale(name, view)));
  }
  return jobs;
}
