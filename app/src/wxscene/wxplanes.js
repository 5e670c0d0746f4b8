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

// Numbers in [0, 1) seeded from a text (FNV-1a over its UTF-16 units, then mulberry32), so that the
// sprites and the 3D plane light the same windows of a type.
export function seeded(name) {
  let h = 2166136261;
  const text = String(name);
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619);
  }
  let state = h >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) | 0;
    let t = Math.imul(state ^ (state >>> 15), 1 | state);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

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
