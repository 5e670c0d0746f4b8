// Makes the figures of the drawn airliners (app/src/wxscene/wxfigures.js) from each type's bound
// sizes and a small hand-kept table of proportions: where the nose and tail cone end, where the
// doors, windows, holds, wing, engines and gear stand. The outlines follow the same recipe for
// every type; what the recipe can't make (the 747's hump, the A380's decks, the turboprops'
// nacelles, split tips) is hand-tuned below. Run by hand from the repository:
//   node tools/make_wxfigures.mjs
// and commit what it writes; a page test checks that the two agree. It also encodes the liveries
// drawn as plain colour fields in tools/liveries/ (app/src/wxscene/wxliverydata.js).
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
export const OUT = path.join(REPO, "app/src/wxscene/wxfigures.js");
export const LIVERY_OUT = path.join(REPO, "app/src/wxscene/wxliverydata.js");
const LIVERY_SRC = path.join(REPO, "tools/liveries");

const r = (v, d = 4) => Math.round(v * 10 ** d) / 10 ** d;
const deg = Math.PI / 180;

// Sizes that bind (length, span, fin top) and who makes each type.
export const SIZES = {
  bcs3: ["Airbus A220-300", "nb", 0, 38.71, 35.1, 11.66],
  a359: ["Airbus A350-900", "wide", 0, 66.61, 64.75, 17.26],
  b77w: ["Boeing 777-300ER", "wide", 1, 73.9, 64.8, 18.4],
  b738: ["Boeing 737-800", "nb", 1, 39.47, 35.79, 12.46],
  b38m: ["Boeing 737 MAX 8", "nb", 1, 39.47, 35.92, 12.3],
  b789: ["Boeing 787-9", "wide", 1, 62.81, 60.12, 16.95],
  b788: ["Boeing 787-8", "wide", 1, 56.72, 60.12, 16.84],
  b78x: ["Boeing 787-10", "wide", 1, 68.3, 60.12, 16.95],
  a333: ["Airbus A330-300", "wide", 0, 63.67, 60.3, 16.8],
  a332: ["Airbus A330-200", "wide", 0, 58.82, 60.3, 17.34],
  a339: ["Airbus A330-900", "wide", 0, 63.66, 64.0, 16.8],
  at76: ["ATR 72-600", "atr", 0.5, 27.17, 27.05, 7.65],
  dh8d: ["De Havilland Dash 8-400", "atr", 0.5, 32.83, 28.42, 8.34],
  e295: ["Embraer 195-E2", "crj", 0.5, 41.6, 35.12, 10.38],
  crj9: ["Bombardier CRJ900", "crj", 0.5, 36.24, 24.85, 7.35],
  dh8c: ["De Havilland Canada Dash 8-300", "atr", 0.5, 25.68, 27.43, 7.49],
  b752: ["Boeing 757-200", "nb", 1, 47.32, 38.05, 13.62],
  b753: ["Boeing 757-300", "nb", 1, 54.43, 38.05, 13.6],
  b763: ["Boeing 767-300ER", "wide", 1, 54.94, 47.57, 15.71],
  b764: ["Boeing 767-400ER", "wide", 1, 61.37, 51.92, 16.88],
  b744: ["Boeing 747-400", "jumbo", 1, 70.67, 64.44, 19.43],
  b748: ["Boeing 747-8", "jumbo", 1, 76.25, 68.4, 19.43],
  a388: ["Airbus A380-800", "super", 0, 72.73, 79.75, 24.33],
};

// Proportions, in metres from the nose unless said: D W belly (fuselage height, width, underside),
// nose and tail (lengths of the nose and the tail cone), wing [root leading edge, root chord, tip
// chord, sweep°, dihedral°], fin [root leading edge, root chord, tip chord], stab [root leading
// edge, root chord, half span], eng [lip, length, diameter, axis height, out] (+ flags), gear
// [nose, main, nose wheel, main wheel, axles, track], doors/exits/holds [stations], rows [[from,
// to]], tip (the wingtip's kind), fly [vr, vapp, climb, rot, aoa, app, flare, acc, gearT].
const NB = { door: [0.86, 1.9], win: [0.23, 0.33, 0.533] };
const WIDE = { door: [1.07, 1.93], win: [0.27, 0.38, 0.55] };
export const PROPORTIONS = {
  bcs3: { ...NB, D: 3.7, W: 3.51, belly: 1.74, nose: 5.2, tail: 7.8, wing: [14.2, 6.2, 1.6, 24, 5], fin: [29.2, 6.6, 2.9], stab: [33.4, 3.2, 5.7], eng: [11.2, 4.3, 2.3, 1.75, 5.5], gear: [4.6, 18.6, 0.7, 1.1, 1, 6.9], doors: [4.5, 33.8], exits: [15.8], holds: [9.1, 24.2], rows: [[6.3, 15.3], [16.4, 31.5]], tip: "blended", fly: [72, 66, 9, 12, 5.5, 3, 5.5, 2.3, 9] },
  a359: { ...WIDE, D: 6.09, W: 5.96, belly: 2.35, nose: 9.6, tail: 14.5, wing: [24.6, 13.8, 2.6, 31, 5], fin: [53.6, 10.8, 4.2], stab: [57.6, 6.0, 9.6], eng: [20.6, 6.6, 3.6, 2.85, 10.2], gear: [7.6, 34.5, 1.1, 1.4, 2, 10.6], doors: [6.7, 18.6, 44.9, 60.2], exits: [], holds: [13.5, 44.2], rows: [[8.1, 17.7], [19.6, 44.0], [45.8, 59.3]], tip: "blended", fly: [80, 72, 8, 12, 5, 3, 5, 2.0, 10] },
  b77w: { ...WIDE, D: 6.2, W: 6.2, belly: 2.1, nose: 9.8, tail: 15.5, wing: [27.9, 14.6, 2.8, 31.6, 6], fin: [59.6, 11.2, 4.4], stab: [62.4, 6.6, 10.8], eng: [23.3, 7.3, 3.9, 2.55, 9.6], gear: [7.9, 39.0, 1.25, 1.4, 3, 10.97], doors: [6.9, 16.9, 34.3, 49.5, 63.4], exits: [], holds: [14.6, 50.2], rows: [[8.1, 16.0], [17.8, 33.4], [35.2, 48.6], [50.4, 62.5]], tip: "raked", fly: [82, 75, 8, 11, 5, 3, 5, 1.9, 10] },
  b738: { ...NB, D: 4.01, W: 3.76, belly: 1.14, nose: 5.3, tail: 8.2, wing: [14.6, 7.8, 1.3, 25, 6], fin: [30.6, 6.5, 2.5], stab: [33.8, 3.6, 6.5], eng: [12.8, 3.7, 2.06, 1.45, 4.9, { flat: 0.145 }], gear: [4.2, 20.0, 0.7, 1.1, 1, 5.72], doors: [4.8, 32.8], exits: [16.7, 17.5], holds: [9.2, 25.0], rows: [[6.0, 16.2], [17.3, 17.3], [18.0, 32.0]], tip: "blended", fly: [76, 72, 9, 12, 5.5, 2.5, 5, 2.2, 9] },
  b38m: { ...NB, D: 4.01, W: 3.76, belly: 1.14, nose: 5.3, tail: 8.4, wing: [14.6, 7.8, 1.3, 25, 6], fin: [30.6, 6.5, 2.5], stab: [33.8, 3.6, 6.5], eng: [12.7, 4.2, 2.2, 1.6, 4.9, { chev: true }], gear: [4.2, 20.0, 0.7, 1.1, 1, 5.72], doors: [4.8, 32.8], exits: [16.7, 17.5], holds: [9.2, 25.0], rows: [[6.0, 16.2], [17.3, 17.3], [18.0, 32.0]], tip: "split", fly: [76, 71, 9, 12, 5.5, 2.5, 5, 2.2, 9] },
  b789: { ...WIDE, D: 5.94, W: 5.77, belly: 2.2, nose: 9.4, tail: 14.0, wing: [24.0, 12.0, 1.8, 32, 6], fin: [50.6, 10.4, 3.8], stab: [54.8, 6.0, 9.6], eng: [20.0, 6.2, 3.5, 2.6, 9.7, { chev: true }], gear: [6.2, 33.5, 1.1, 1.3, 2, 9.8], doors: [6.4, 17.1, 40.4, 56.5], exits: [], holds: [12.6, 42.0], rows: [[7.8, 16.2], [18.0, 39.6], [41.3, 55.6]], tip: "raked", fly: [80, 73, 8, 12, 5, 3, 5, 2.0, 10] },
  b788: { ...WIDE, D: 5.94, W: 5.77, belly: 2.2, nose: 9.4, tail: 14.0, wing: [21.6, 12.0, 1.8, 32, 6], fin: [44.5, 10.4, 3.8], stab: [48.7, 6.0, 9.6], eng: [17.6, 6.2, 3.5, 2.6, 9.7, { chev: true }], gear: [6.2, 30.3, 1.1, 1.3, 2, 9.8], doors: [6.4, 15.6, 35.6, 50.4], exits: [], holds: [11.9, 37.4], rows: [[7.8, 14.7], [16.5, 34.8], [36.5, 49.5]], tip: "raked", fly: [78, 71, 8.5, 12, 5, 3, 5, 2.1, 10] },
  b78x: { ...WIDE, D: 5.94, W: 5.77, belly: 2.2, nose: 9.4, tail: 14.0, wing: [27.2, 12.0, 1.8, 32, 6], fin: [56.1, 10.4, 3.8], stab: [60.3, 6.0, 9.6], eng: [23.2, 6.2, 3.5, 2.6, 9.7, { chev: true }], gear: [6.2, 37.0, 1.1, 1.3, 2, 9.8], doors: [6.4, 19.1, 45.9, 62.0], exits: [], holds: [13.6, 47.4], rows: [[7.8, 18.2], [20.0, 45.1], [46.8, 61.1]], tip: "raked", fly: [82, 75, 8, 11.5, 5, 3, 5, 1.9, 10] },
  a333: { ...WIDE, D: 5.64, W: 5.64, belly: 2.0, nose: 9.2, tail: 14.6, wing: [24.8, 10.6, 2.4, 30, 5.5], fin: [51.6, 10.0, 3.6], stab: [56.2, 5.6, 9.7], eng: [21.6, 5.4, 3.1, 2.4, 9.4, { long: true }], gear: [6.0, 35.0, 1.05, 1.27, 2, 10.68], doors: [6.1, 16.7, 44.3, 57.4], exits: [], holds: [12.6, 45.8], rows: [[7.6, 15.9], [17.6, 43.5], [45.1, 56.6]], tip: "winglet", fly: [78, 70, 8, 12, 5, 3, 5, 2.0, 10] },
  a332: { ...WIDE, D: 5.64, W: 5.64, belly: 2.0, nose: 9.2, tail: 14.6, wing: [22.4, 10.6, 2.4, 30, 5.5], fin: [46.8, 10.5, 3.8], stab: [51.4, 5.6, 9.7], eng: [19.2, 5.4, 3.1, 2.4, 9.4, { long: true }], gear: [6.0, 32.6, 1.05, 1.27, 2, 10.68], doors: [6.1, 14.3, 39.5, 52.6], exits: [], holds: [11.6, 41.0], rows: [[7.6, 13.5], [15.2, 38.7], [40.3, 51.8]], tip: "winglet", fly: [77, 70, 8.5, 12, 5, 3, 5, 2.1, 10] },
  a339: { ...WIDE, D: 5.64, W: 5.64, belly: 2.0, nose: 9.2, tail: 14.6, wing: [24.8, 10.6, 2.0, 30, 5.5], fin: [51.6, 10.0, 3.6], stab: [56.2, 5.6, 9.7], eng: [20.8, 6.2, 3.5, 2.45, 9.4], gear: [6.0, 35.0, 1.05, 1.27, 2, 10.68], doors: [6.1, 16.7, 44.3, 57.4], exits: [], holds: [12.6, 45.8], rows: [[7.6, 15.9], [17.6, 43.5], [45.1, 56.6]], tip: "sharklet", fly: [78, 70, 8, 12, 5, 3, 5, 2.0, 10] },
  at76: { door: [0.72, 1.75], win: [0.22, 0.3, 0.76], D: 2.6, W: 2.57, belly: 0.95, nose: 3.2, tail: 6.6, high: true, wing: [10.6, 2.6, 1.4, 3, 2], fin: [20.4, 4.6, 2.0], stab: [24.6, 1.7, 3.7], tee: true, eng: [8.35, 0, 1.4, 2.8, 4.05], gear: [1.5, 12.27, 0.45, 0.81, 1, 4.1], doors: [3.6, 21.0], exits: [], holds: [2.5, 22.5], rows: [[5.0, 19.9]], tip: "none", fly: [57, 56, 7, 10, 5, 3, 4, 1.8, 8] },
  dh8d: { door: [0.8, 1.7], win: [0.25, 0.33, 0.8], D: 2.69, W: 2.69, belly: 1.1, nose: 3.6, tail: 7.6, high: true, wing: [12.5, 2.8, 1.3, 3, 2], fin: [25.0, 4.9, 2.4], stab: [29.6, 1.8, 4.0], tee: true, eng: [10.0, 0, 1.45, 3.25, 4.2], gear: [2.0, 15.4, 0.6, 1.0, 1, 8.8], doors: [3.2, 27.6], exits: [], holds: [2.4, 26.4], rows: [[5.0, 25.3]], tip: "none", slope: 0.0156, fly: [62, 62, 7, 10, 5, 3, 4, 1.9, 8] },
  e295: { ...NB, D: 3.35, W: 3.01, belly: 1.05, nose: 4.6, tail: 7.4, wing: [15.8, 6.0, 1.4, 26, 5], fin: [32.0, 5.6, 2.4], stab: [35.6, 3.0, 5.8], eng: [12.8, 4.0, 2.25, 1.55, 5.1, { chev: false }], gear: [3.8, 20.9, 0.66, 1.05, 1, 6.0], doors: [3.8, 35.9], exits: [18.1], holds: [9.2, 27.6], rows: [[5.6, 35.0]], tip: "raked", fly: [70, 66, 9, 12, 5.5, 3, 5, 2.2, 8] },
  crj9: { ...NB, door: [0.8, 1.8], win: [0.22, 0.3, 0.508], D: 2.69, W: 2.69, belly: 0.7, nose: 3.9, tail: 6.8, wing: [14.6, 4.8, 1.2, 26, 4], fin: [28.8, 4.3, 2.6], stab: [32.6, 2.0, 4.3], tee: true, eng: [25.4, 4.6, 1.45, 2.75, 2.5, { rear: true }], gear: [2.6, 18.6, 0.6, 0.9, 1, 4.0], doors: [3.4, 29.8], exits: [14.0, 19.6], holds: [8.0, 20.3, 27.6], rows: [[4.9, 28.4]], tip: "winglet", slope: 0.0335, fly: [74, 70, 9, 12, 5.5, 3, 5, 2.2, 8] },
  dh8c: { door: [0.75, 1.65], win: [0.25, 0.33, 0.8], D: 2.69, W: 2.69, belly: 1.05, nose: 3.4, tail: 6.6, high: true, wing: [9.1, 2.7, 1.3, 3, 2], fin: [18.8, 4.6, 2.4], stab: [22.4, 1.8, 3.7], tee: true, eng: [7.05, 0, 1.45, 3.2, 4.0], gear: [1.9, 11.3, 0.6, 0.95, 1, 7.87], doors: [3.0, 20.0], exits: [], holds: [2.2, 19.0], rows: [[4.7, 18.8]], tip: "none", fly: [55, 55, 7, 10, 5, 3, 4, 1.9, 8] },
  b752: { ...NB, D: 4.1, W: 3.76, belly: 1.55, nose: 6.0, tail: 9.4, wing: [17.6, 8.0, 1.6, 25, 6], fin: [37.6, 7.2, 2.6], stab: [41.0, 4.2, 7.5], eng: [14.4, 4.4, 2.5, 1.85, 6.6], gear: [5.3, 24.4, 0.8, 1.17, 2, 7.32], doors: [5.0, 11.2, 36.8, 43.4], exits: [20.6, 21.4], holds: [10.3, 30.8], rows: [[6.5, 10.3], [12.1, 20.2], [21.8, 35.9], [37.7, 42.5]], tip: "none", fly: [80, 70, 9, 12, 5.5, 3, 5, 2.3, 10] },
  b753: { ...NB, D: 4.1, W: 3.76, belly: 1.55, nose: 6.0, tail: 9.4, wing: [21.2, 8.0, 1.6, 25, 6], fin: [44.7, 7.2, 2.6], stab: [48.1, 4.2, 7.5], eng: [18.0, 4.4, 2.5, 1.85, 6.6], gear: [5.3, 28.0, 0.8, 1.17, 2, 7.32], doors: [5.0, 12.8, 26.1, 41.4, 50.5], exits: [24.2, 25.0], holds: [10.3, 36.2], rows: [[6.5, 11.9], [13.7, 25.2], [27.0, 40.5], [42.3, 49.6]], tip: "none", fly: [82, 72, 8.5, 12, 5.5, 3, 5, 2.1, 10] },
  b763: { ...WIDE, D: 5.41, W: 5.03, belly: 1.9, nose: 8.0, tail: 12.4, wing: [21.5, 10.2, 2.4, 31.5, 6], fin: [44.4, 9.1, 3.4], stab: [48.2, 5.2, 9.3], eng: [17.9, 5.2, 2.9, 2.25, 7.6], gear: [6.1, 28.3, 1.0, 1.17, 2, 9.3], doors: [5.6, 14.3, 40.5, 49.0], exits: [23.9], holds: [11.2, 38.6], rows: [[7.1, 13.4], [15.2, 39.6], [41.4, 48.1]], tip: "none", slope: 0, fly: [80, 72, 8.5, 12, 5, 3, 5, 2.1, 10] },
  b764: { ...WIDE, D: 5.41, W: 5.03, belly: 1.9, nose: 8.0, tail: 12.4, wing: [24.6, 10.2, 2.0, 31.5, 6], fin: [50.8, 9.1, 3.4], stab: [54.6, 5.2, 9.3], eng: [21.0, 5.2, 2.9, 2.25, 7.6], gear: [6.1, 31.6, 1.0, 1.17, 2, 9.3], doors: [5.6, 16.8, 46.2, 55.4], exits: [27.0], holds: [12.4, 44.6], rows: [[7.1, 15.9], [17.7, 45.3], [47.1, 54.5]], tip: "raked", slope: 0.021, fly: [82, 74, 8, 12, 5, 3, 5, 2.0, 10] },
  b744: { ...WIDE, D: 7.8, W: 6.5, belly: 2.2, nose: 10.0, tail: 15.6, hump: [2.3, 22.6], wing: [23.3, 14.8, 4.0, 37.5, 7], fin: [56.8, 12.0, 4.6], stab: [61.2, 7.0, 11.1], eng: [32.4, 5.3, 2.7, 2.91, 21.0], gear: [7.75, 34.9, 1.245, 1.245, 4, 11.0], doors: [6.5, 17.0, 34.8, 48.3, 59.0], exits: [], holds: [13.6, 46.1], rows: [[8.0, 16.2], [17.8, 34.0], [35.6, 47.5], [49.1, 58.2]], tip: "winglet", fly: [82, 75, 7, 11, 5, 3, 5, 1.8, 10] },
  b748: { ...WIDE, D: 7.8, W: 6.5, belly: 2.2, nose: 10.0, tail: 15.6, hump: [2.3, 27.2], wing: [27.1, 14.8, 3.6, 37.5, 7], fin: [62.4, 12.0, 4.6], stab: [66.8, 7.0, 11.1], eng: [36.4, 6.0, 3.2, 2.85, 21.0, { chev: true }], gear: [7.75, 38.7, 1.245, 1.245, 4, 11.0], doors: [6.5, 20.8, 38.6, 52.1, 64.6], exits: [], holds: [14.8, 50.0], rows: [[8.0, 20.0], [21.6, 37.8], [39.4, 51.3], [52.9, 63.8]], tip: "raked", fly: [84, 77, 7, 11, 5, 3, 5, 1.7, 10] },
  a388: { ...WIDE, D: 8.41, W: 7.14, belly: 2.6, nose: 11.0, tail: 16.0, deck2: true, wing: [24.4, 17.8, 4.2, 33.5, 5.6], fin: [57.4, 13.0, 4.4], stab: [61.4, 8.0, 15.3], eng: [25.6, 6.6, 3.5, 3.45, 25.8], gear: [6.9, 36.5, 1.27, 1.4, 5, 12.46], doors: [6.8, 20.4, 38.6, 51.9, 63.2], exits: [], holds: [14.8, 48.4], rows: [[8.3, 19.6], [21.2, 37.8], [39.4, 51.1], [52.7, 62.4]], tip: "fence", fly: [80, 72, 7, 11, 5, 3, 5, 1.7, 12] },
};

// The four-engined types' inboard engines: [lip, axis height, out].
const INBOARD = { b744: [23.18, 2.17, 11.68], b748: [26.4, 2.2, 12.6], a388: [20.0, 2.75, 15.6] };

const pathOf = (cmds) => cmds.flat().map((v) => (typeof v === "number" ? r(v) : v));

function figure(key) {
  const [name, cls, maker, L, span, H] = SIZES[key];
  const P = PROPORTIONS[key];
  const { D, W, belly } = P;
  const f = (m) => r(m / L);
  const topY = belly + D;
  const yc = belly + D / 2;
  const nf = P.nose / L;
  const tf = P.tail / L;
  const yn = belly + 0.33 * D;
  const tailTop = belly + 0.79 * D;
  const tailBot = belly + 0.72 * D;
  const hump = P.hump ? P.hump[0] : 0;
  const humpEnd = P.hump ? P.hump[1] / L : 0;

  const top = [["M", 0, yn], ["C", 0, yn + 0.12 * D, 0.075 * nf, yn + 0.2 * D, 0.21 * nf, yn + 0.25 * D], ["L", 0.39 * nf, belly + 0.81 * D]];
  if (hump) {
    top.push(["C", 0.6 * nf, belly + 0.95 * D, 0.8 * nf, topY + 0.6 * hump, nf * 1.3, topY + 0.95 * hump]);
    top.push(["L", humpEnd - 0.06, topY + hump], ["C", humpEnd - 0.02, topY + hump, humpEnd - 0.01, topY + 0.3 * hump, humpEnd + 0.04, topY]);
  } else {
    top.push(["C", 0.5 * nf, belly + 0.9 * D, 0.73 * nf, topY - 0.01 * D, nf, topY]);
  }
  top.push(["L", 1 - tf, topY], ["C", 1 - 0.45 * tf, topY, 1 - 0.1 * tf, tailTop + 0.2 * D, 0.99, tailTop + 0.05 * D], ["C", 0.997, tailTop + 0.03 * D, 1, tailTop + 0.01 * D, 1, tailTop]);
  const bot = [["M", 0, yn], ["C", 0, yn - 0.2 * D, 0.25 * nf, belly, 0.7 * nf, belly], ["L", 1 - 1.85 * tf, belly + 0.01 * D], ["C", 1 - 1.55 * tf, belly + 0.02 * D, 1 - 1.3 * tf, belly + 0.09 * D, 1 - 1.1 * tf, belly + 0.19 * D], ["L", 0.99, tailBot - 0.04 * D], ["C", 0.996, tailBot - 0.02 * D, 1, tailBot - 0.01 * D, 1, tailBot]];

  // Wing.
  const [wx, cr, ct, sweep, dih] = P.wing;
  const s = span / 2;
  const out = s - W / 2;
  const wy = P.high ? topY - 0.05 : belly + 0.3 * D;
  const tipLE = wx + out * Math.tan(sweep * deg);
  const tipY = wy + out * Math.tan(dih * deg);
  const rootTE = wx + cr;
  const wing = {
    le: [f(wx), r(wy), f(tipLE), r(tipY)],
    te: [f(rootTE), r(wy + 0.18), f(tipLE + ct), r(tipY - 0.27)],
    root: [f(rootTE), r(P.high ? wy - 0.3 : wy - 0.62)],
    canoes: P.high ? [] : [0.25, 0.45, 0.65].map((t) => {
      const te = wx + cr + t * (tipLE + ct - wx - cr);
      return [f(te - 0.1 * cr), f(te + 0.06 * cr), r(wy + t * out * Math.tan(dih * deg) + 0.1), r(0.3 + 0.015 * cr * (1 - t))];
    }),
  };
  const wingTop = (z) => wy + (z - W / 2) * Math.tan(dih * deg);

  // Tip device from the side and end on.
  const tipH = { sharklet: 2.4, blended: 2.5, split: 2.9, winglet: 2.0, fence: 1.4, raked: 0, none: 0 }[P.tip];
  let tip = null;
  let endTip = null;
  let tipTop = r(tipY + 0.15);
  if (P.tip === "raked") {
    tip = pathOf([["M", f(tipLE - 0.6), tipY - 0.05], ["L", f(tipLE + 2.2), tipY + 0.04], ["L", f(tipLE + ct + 0.6), tipY + 0.1], ["L", f(tipLE + ct - 0.2), tipY - 0.02]]);
  } else if (tipH) {
    const up = ["M", f(tipLE - 0.3), tipY - 0.06, "C", f(tipLE + 0.1), tipY + 0.1, f(tipLE + 0.4), tipY + 0.5 * tipH, f(tipLE + 0.9), tipY + tipH, "L", f(tipLE + 0.9 + 0.35 * ct), tipY + tipH, "L", f(tipLE + 0.8 * ct), tipY + 0.5, "C", f(tipLE + 0.9 * ct), tipY + 0.15, f(tipLE + ct), tipY, f(tipLE + ct + 0.05), tipY - 0.2];
    tip = pathOf(up);
    if (P.tip === "split") tip = [tip, pathOf(["M", f(tipLE + 0.3), tipY - 0.1, "L", f(tipLE + 0.9), tipY - 1.1, "L", f(tipLE + 1.2), tipY - 1.1, "L", f(tipLE + ct), tipY - 0.1])];
    if (P.tip === "fence") tip = pathOf(["M", f(tipLE - 0.4), tipY - 0.7, "L", f(tipLE + 0.2), tipY + tipH, "L", f(tipLE + 0.9), tipY + tipH, "L", f(tipLE + 0.6), tipY - 0.7]);
    tipTop = r(tipY + tipH);
    const cant = P.tip === "winglet" ? 0.35 : 0.25;
    endTip = [[s - 0.05, tipY], [s + 0.1, tipY + 0.25 * tipH], [s + cant * 0.8, tipY + 0.6 * tipH], [s + cant, tipY + tipH], [s + cant - 0.12, tipY + tipH], [s + cant * 0.6 - 0.1, tipY + 0.6 * tipH], [s - 0.1, tipY + 0.25 * tipH]].map(([z, y]) => [r(z, 3), r(y, 3)]);
    if (P.tip === "split") endTip.push([r(s - 0.1, 3), r(tipY - 1.1, 3)], [r(s - 0.25, 3), r(tipY - 0.05, 3)]);
  } else if (P.tip === "none" && !P.high) {
    tipTop = r(tipY + 0.12);
  }

  // Fin and tailplane.
  const [fx, fc, fct] = P.fin;
  const finTopLE = fx + fc - fct - 0.25;
  const fin = pathOf([["M", f(fx), topY - 0.03], ["C", f(fx + 0.5), topY, f(fx + 0.9), topY + 0.2, f(fx + 1.3), topY + 0.7], ["L", f(finTopLE), H - 0.15], ["C", f(finTopLE + 0.05), H - 0.05, f(finTopLE + 0.12), H, f(finTopLE + 0.3), H], ["L", f(finTopLE + fct), H], ["L", f(Math.min(fx + fc, L - 0.15)), topY - 0.2]]);
  const rudder = [f(finTopLE + 0.62 * fct), r(H), f(fx + 0.72 * fc), r(topY)];
  const [sx, sc, hs] = P.stab;
  const sy = P.tee ? H - 0.25 : Math.max(yc + 0.22 * D, tailTop - 0.35 * D + 0.2);
  const stabSweep = Math.min(P.tee ? 0.55 : 0.62, (L - 0.3 - 0.45 * sc - sx) / hs);
  const stab = [f(sx), r(sy), f(sx + hs * stabSweep), r(sy + hs * 0.08), f(sx + hs * stabSweep + 0.45 * sc), r(sy + hs * 0.08 + 0.05), f(sx + sc), r(sy + 0.12)];

  // Cockpit, windows, doors.
  const glassPts = [[0.218, 0.572], [0.351, 0.739], [0.541, 0.739], [0.56, 0.72], [0.56, 0.619], [0.532, 0.556], [0.316, 0.551]];
  // A hump's cockpit sits on the upper deck, a little further aft.
  const gx = hump ? 1.2 * nf : nf;
  const gy = (b) => belly + b * D + (hump ? 0.45 * hump : 0);
  const glass = pathOf(glassPts.map(([a, b], i) => [i ? "L" : "M", a * gx, gy(b)]));
  const posts = [[0.357 * gx, gy(0.739), 0.338 * gx, gy(0.551)], [0.465 * gx, gy(0.739), 0.465 * gx, gy(0.551)]].map((p) => p.map((v) => r(v)));
  const [ww, wh, pitch] = P.win;
  const win = { y: r(belly + (P.hump || P.deck2 ? 0.42 : 0.64) * D), w: ww, h: wh, pitch, rows: P.rows.map(([a, b]) => [f(a), f(b)]) };
  if (P.slope !== undefined) win.slope = P.slope;
  const [dw, dh] = P.door;
  const doors = P.doors.map((m) => [f(m), r(belly + 0.39 * D * (P.high ? 0.55 : 1)), dw, dh]);
  const exits = P.exits.map((m) => [f(m), r(belly + 0.52 * D), 0.52, 1.0]);
  const holds = P.holds.map((m) => [f(m), r(P.high ? belly + 0.12 : belly + 0.1 * D + 0.05), r(Math.min(1.8, 0.42 * D)), r(Math.min(1.75, 0.3 * D))]);
  const seams = [r(0.6 * nf), r(nf * 0.75), f(wx + 0.8 * cr), r(1 - 1.1 * tf)].sort((a, b) => a - b);
  const aerials = [[r(nf * 0.95), 1], [r(1 - 1.2 * tf), 1], [r(nf * 1.3), -1], [f(rootTE + 1.5), -1]];
  const fairing = P.high
    ? pathOf([["M", f(wx - 1.2), topY - 0.1], ["C", f(wx - 0.6), topY + 0.45, f(wx + 0.3), topY + 0.55, f(wx + 1.4), topY + 0.55], ["L", f(rootTE - 0.6), topY + 0.5], ["C", f(rootTE + 0.4), topY + 0.45, f(rootTE + 1.4), topY + 0.2, f(rootTE + 2.2), topY - 0.1]])
    : pathOf([["M", f(wx - 1.7), belly + 0.34 * D], ["C", f(wx - 0.8), belly + 0.16 * D, f(wx - 0.05), belly - 0.12, f(wx + 1.5), belly - 0.14], ["L", f(rootTE - 1.0), belly - 0.14], ["C", f(rootTE + 0.5), belly - 0.12, f(rootTE + 1.6), belly + 0.05, f(rootTE + 2.4), belly + 0.13 * D], ["L", f(rootTE + 0.3), belly + 0.35 * D]]);

  // Engines.
  const [ex, elen, ed, ey, elat, flags = {}] = P.eng;
  let eng;
  let pylon = null;
  if (P.high) {
    eng = turboprop(key, P, L, f, wy);
  } else {
    eng = {
      x: [f(ex), f(ex + elen), f(ex + elen * 1.22), f(ex + elen * 1.42)],
      y: r(ey), d: r(ed), dIn: r(0.94 * ed), dOut: r(0.9 * ed), core: r(0.4 * ed), scarf: r(0.12 * ed, 2), flat: flags.flat ?? 0, lat: elat,
    };
    if (flags.long) Object.assign(eng, { dOut: r(0.52 * ed), plug: r(0.45 * ed), long: true });
    if (flags.chev) eng.chev = true;
    if (flags.rear) eng.rear = true;
    pylon = flags.rear
      ? pathOf([["M", f(ex + 0.3 * elen), ey + 0.3], ["L", f(ex + 0.5 * elen), ey + 0.6], ["L", f(ex + 0.85 * elen), ey + 0.6], ["L", f(ex + 0.9 * elen), ey + 0.2]])
      : pylon4(f, ex, elen, ey, ed, wingTop(elat));
  }

  // Gear.
  const [gn, gm, dn, dm, axles, track] = P.gear;
  const gear = { nose: [f(gn), dn], main: [f(gm), dm, axles], track, rake: r(P.high ? 0.1 : 0.15 + 0.02 * D, 2) };
  if (P.high) gear.legTop = r(P.eng[0] ? (key === "at76" ? 0.62 : 2.0) : 0.62, 2);

  // End view.
  const stations = [];
  const nst = 7;
  for (let i = 0; i <= nst; i++) {
    const z = W / 2 * 0.96 + (i / nst) * (s - W / 2 * 0.96 - (tipH ? 0.3 : 0));
    const c = cr + (ct - cr) * Math.min(1, Math.max(0, (z - W / 2) / out));
    const yt = P.high ? wy + 0.3 - (z - W / 2) * 0.02 : wingTop(z) + 0.12 * c;
    stations.push([r(z, 3), r(yt - 0.12 * c, 3), r(yt, 3)]);
  }
  const stabStations = [0.5, 0.35, 0.7, 1].map((t, i) => {
    const z = i === 0 ? 0.9 : t * hs;
    const c = sc * (1 - 0.55 * z / hs);
    const y = sy + z * (P.tee ? 0.01 : 0.08);
    return [r(z, 3), r(y - 0.06 * c, 3), r(y + 0.06 * c, 3)];
  });
  const end = {
    hspan: r(2 * hs, 3), tipTop, engW: r(P.high ? eng.w : 1.06 * ed, 3), wing: stations, stab: stabStations,
    fin: [[r(topY - 0.1, 3), r(0.06 * fc + 0.05, 3)], [r(topY + 0.3 * (H - topY), 3), r(0.045 * fc, 3)], [r(topY + 0.7 * (H - topY), 3), r(0.035 * fc, 3)], [r(H - 0.3, 3), r(0.025 * fc, 3)]],
    body: { yc: r(P.deck2 ? belly + 0.52 * D : belly + 0.54 * D, 3), ry: r(0.48 * D, 3), n: r(P.deck2 ? 2.4 : 2.3, 2), fair: [r(belly - 0.01, 3), r(0.37 * W, 3)] },
  };
  if (endTip) end.tip = endTip;

  // Plan view.
  const hw = W / 2;
  const nosePlan = [0, 0.06, 0.12, 0.22, 0.35, 0.5, 0.7, 0.85, 1].map((t) => [t * nf * 1.15, hw * Math.sqrt(1 - (1 - t) ** 2.2) * (t ? 1 : 0)]);
  const tailPlan = [0, 0.25, 0.5, 0.75, 0.9, 1].map((t) => [1 - tf * 1.1 + t * tf * 1.1, hw * (1 - 0.88 * t ** 1.4)]);
  const body = ["M", 0, 0, ...[...nosePlan.slice(1), ...tailPlan].flatMap(([a, b]) => ["L", r(a), r(b)])];
  const plan = {
    body,
    wing: pathOf([["M", f(wx - 0.2), 0.96 * hw], ["L", f(wx + 0.3), hw + 1.1], ["L", f(tipLE), s - (tipH ? 0.2 : 0)], ["L", f(tipLE + 0.3), s], ["L", f(tipLE + ct), s], ["L", f(tipLE + ct - 0.1), s - 0.4], ["L", f(wx + cr * 0.72), hw + 0.25 * out], ["L", f(rootTE), 0.96 * hw]]),
    stab: pathOf([["M", f(sx), 0.9], ["L", f(sx + hs * stabSweep), hs], ["L", f(sx + hs * stabSweep + 0.45 * sc), hs], ["L", f(sx + sc), 0.9]]),
    fin: [f(fx), f(Math.min(fx + fc, L - 0.15)), r(0.12 * fc, 2)],
  };

  const lamps = {
    nav: [f(tipLE + 0.2), r(tipY + 0.03)], tail: [0.998, r(tailTop - 0.1)], top: [f(wx + 0.6 * cr), r((hump ? topY : topY) + 0.05)],
    belly: [f(rootTE + 0.5), r(belly - 0.15)], land: [f(wx + 1.8), r(P.high ? wy - 0.2 : wy - 0.55)], taxi: [f(gn), r(Math.max(1.0, belly * 0.9))],
  };
  const [vr, vapp, climb, rot, aoa, app, flare, acc, gearT] = P.fly;

  const rec = { name, cls, maker, L, span, H, D, W, belly, top: pathOf(top), bot: pathOf(bot), fin, rudder, stab, glass, posts, win };
  if (P.hump) rec.win2 = { y: r(topY + 0.45 * hump), w: 0.25, h: 0.36, pitch: 0.508, rows: [[r(nf * 1.4), r(humpEnd - 0.09)]] };
  if (P.deck2) rec.win2 = { y: r(belly + 0.83 * D), w: 0.27, h: 0.38, pitch: 0.533, rows: P.rows.map(([a, b], i) => [f(a + (i === 0 ? 1.2 : 0)), f(b)]) };
  Object.assign(rec, { doors, exits, holds, seams, aerials, fairing, wing });
  if (tip) rec.tip = tip;
  rec.eng = eng;
  if (pylon) rec.pylon = pylon;
  if (INBOARD[key]) {
    const [ix, iy, ilat] = INBOARD[key];
    rec.eng2 = { ...eng, x: [f(ix), f(ix + elen), f(ix + elen * 1.22), f(ix + elen * 1.42)], y: iy, lat: ilat };
    rec.pylon2 = pylon4(f, ix, elen, iy, ed, wingTop(ilat));
  }
  if (P.deck2 || P.hump) gear.track2 = key === "a388" ? 5.26 : 3.84;
  Object.assign(rec, { gear, end, plan, lamps, vr, vapp, climb, rot, aoa, app, flare, acc, gearT });
  return mend(key, rec);
}

function pylon4(f, ex, elen, ey, ed, under) {
  return pathOf([["M", f(ex + 0.15 * elen), ey + 0.45 * ed], ["L", f(ex + 0.45 * elen), under + 0.2], ["L", f(ex + 1.15 * elen), under + 0.25], ["L", f(ex + 1.1 * elen), ey + 0.3 * ed], ["L", f(ex + 0.8 * elen), ey + 0.45 * ed]]);
}

function turboprop(key, P, L, f, wy) {
  const [ex, , d, y, lat] = P.eng;
  const blades = key === "dh8c" ? 4 : 6;
  const dia = { at76: 3.93, dh8d: 4.11, dh8c: 3.96 }[key];
  const aft = ex + 5.2;
  const low = r(y - 0.5);
  return {
    prop: { dia, blades, spinner: [0.75, 0.62] },
    x: [f(ex), f(ex + 0.7), f(ex + 0.7), f(aft)], y, d, low, w: 1.1, lat, intake: 0.3,
    nacelle: pathOf([["M", f(ex + 0.73), y + 0.35], ["C", f(ex + 1.15), wy - 0.2, f(ex + 1.85), wy, f(ex + 2.65), wy], ["L", f(aft - 0.6), wy], ["C", f(aft - 0.2), wy - 0.05, f(aft), wy - 0.3, f(aft), wy - 0.55], ["C", f(aft - 0.6), y - 0.1, f(aft - 1.3), low, f(aft - 2.2), low], ["L", f(ex + 1.2), low], ["C", f(ex + 0.9), low + 0.02, f(ex + 0.74), low + 0.18, f(ex + 0.73), low + 0.3]]),
    exhaust: [f(ex + 4.2), r(y - 0.05), 0.55, 0.32],
  };
}

// The two rows the tables give in full, laid over what the recipe makes.
function mend(key, rec) {
  if (key === "at76") {
    rec.eng = {
      prop: { dia: 3.93, blades: 6, spinner: [0.75, 0.62] }, x: [0.3073, 0.3331, 0.3331, 0.5006], y: 2.8, d: 1.4, low: 2.3, w: 1.1, lat: 4.05, intake: 0.3,
      nacelle: ["M", 0.3342, 3.15, "C", 0.3497, 3.5, 0.3754, 3.62, 0.4049, 3.62, "L", 0.4785, 3.62, "C", 0.4932, 3.6, 0.5006, 3.5, 0.5006, 3.4, "C", 0.4785, 2.9, 0.4527, 2.35, 0.4196, 2.3, "L", 0.3533, 2.3, "C", 0.3423, 2.32, 0.3357, 2.48, 0.3342, 2.6],
      exhaust: [0.4619, 2.75, 0.55, 0.32],
    };
    rec.gear = { nose: [0.0552, 0.45], main: [0.4516, 0.81, 1], track: 4.1, rake: 0.1, legTop: 0.62 };
  }
  if (key === "dh8d") rec.gear.legTop = 2.07;
  if (key === "dh8c") rec.gear.legTop = 2.0;
  if (key === "b744") {
    rec.eng = { x: [0.4586, 0.5108, 0.5306, 0.5405], y: 2.91, d: 2.7, dIn: 2.35, dOut: 2.0, core: 1.15, plug: 0.65, scarf: 0.0, flat: 0.0, lat: 21.0 };
    rec.eng2 = { ...rec.eng, x: [0.3289, 0.3806, 0.4005, 0.4104], y: 2.17, lat: 11.68 };
    rec.gear = { nose: [0.1097, 1.245], main: [0.4938, 1.245, 4], track: 11.0, track2: 3.84, rake: 0.15 };
    rec.win2 = { y: 8.6, w: 0.25, h: 0.36, pitch: 0.508, rows: [[0.1387, 0.208], [0.2292, 0.3184]] };
  }
  if (key.startsWith("b78")) delete rec.end.tip;
  return rec;
}

export function makeFigures() {
  const figures = Object.fromEntries(Object.keys(SIZES).map((key) => [key, figure(key)]));
  return (
    "// Made by tools/make_wxfigures.mjs from each type's sizes and proportions: run it again rather\n" +
    "// than editing these figures by hand.\n" +
    `export const FIGURES = ${JSON.stringify(figures)};\n`
  );
}

const B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Numbers 0..1 as two base-64 characters each (12 bits).
export function encode(values) {
  return values.map((v) => {
    const n = Math.round(Math.min(1, Math.max(0, v)) * 4095);
    return B64[n >> 6] + B64[n & 63];
  }).join("");
}

const attr = (tag, name) => (tag.match(new RegExp(`\\s${name}="([^"]*)"`)) || [])[1];

// One livery's shapes: each polygon a field (or a block, for the specials), each polyline a line;
// points in thousandths of the length back from the nose and of the height down from the top.
function shapesOf(key, special) {
  const svg = fs.readFileSync(path.join(LIVERY_SRC, `${key}.svg`), "utf8");
  const sides = { right: [], left: [] };
  for (const [tag, kind] of svg.matchAll(/<(polygon|polyline)\b[^>]*>/g)) {
    const pts = attr(tag, "points").trim().split(/[\s,]+/).map(Number);
    const xy = pts.map((v, i) => (i % 2 ? 1 - v / 1000 : v / 1000));
    const corners = (attr(tag, "data-corners") || "").split(/\s+/).filter(Boolean).map(Number);
    const side = attr(tag, "data-side") || "both";
    let shape;
    if (special) shape = [attr(tag, "fill"), encode(xy)];
    else if (kind === "polyline") shape = [null, encode(xy), [], attr(tag, "stroke"), Number(attr(tag, "stroke-width"))];
    else shape = [attr(tag, "fill"), encode(xy), corners, attr(tag, "stroke") || null, Number(attr(tag, "stroke-width") || 0)];
    for (const s of side === "both" ? ["right", "left"] : [side]) sides[s].push(shape);
  }
  return sides;
}

export function makeLiveries() {
  const { order, liveries } = JSON.parse(fs.readFileSync(path.join(LIVERY_SRC, "liveries.json"), "utf8"));
  const table = {};
  for (const key of order) {
    const rec = { ...liveries[key] };
    if (rec.std) rec.fields = shapesOf(key, false);
    else rec.blocks = shapesOf(key, true);
    table[key] = rec;
  }
  return (
    "// Made by tools/make_wxfigures.mjs from the colour fields in tools/liveries/: run it again rather\n" +
    "// than editing these by hand. The mark tables hold no airline's logo, title or wordmark.\n" +
    `export const LIVERIES = ${JSON.stringify(table)};\n` +
    "export const LOGOS = {};\n" +
    "export const LOGOS2 = {};\n"
  );
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  fs.writeFileSync(OUT, makeFigures());
  fs.writeFileSync(LIVERY_OUT, makeLiveries());
  console.log(`wrote ${path.relative(REPO, OUT)} and ${path.relative(REPO, LIVERY_OUT)}`);
}
