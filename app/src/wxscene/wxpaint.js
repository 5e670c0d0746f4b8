// The weather scene's frame and camera, its seeded numbers, and the layout of an airport of a given
// size, drawn from the airport's code so the same airport always looks the same.
import { AC, hashStr, makeCanvas, mulberry32, planeSprites } from "./wxplanes.js";
import { LIVERIES, liveryJobs } from "./wxliveries.js";

export { hashStr };

export const VW = 360;
export const VH = 190;
export const F = 435;

// h camera height, hy horizon row, then distances in metres (0: none).
export const GEO = {
  grass: { h: 5, hy: 82, rwy: 150, rwyW: 22, twy: 0, apron: 44, road: 0, rwy2: 0 },
  small: { h: 9, hy: 78, rwy: 260, rwyW: 30, twy: 185, apron: 140, road: 70, rwy2: 0 },
  medium: { h: 14, hy: 76, rwy: 285, rwyW: 45, twy: 214, apron: 174, road: 92, rwy2: 0 },
  large: { h: 19.5, hy: 74, rwy: 360, rwyW: 45, twy: 278, apron: 234, road: 122, rwy2: 0 },
  huge: { h: 24, hy: 72, rwy: 415, rwyW: 60, twy: 318, apron: 268, road: 142, rwy2: 1020 },
};
export const SIZES = Object.keys(GEO);

// A zero seed would be a dull stream; it counts as 1.
export const makeRng = (seed) => mulberry32(seed >>> 0 || 1);

export const depthOf = (d) => d / (d + 600);

const PALETTE = {
  grass: ["#66734c", "#6c7650", "#617048", "#727851"],
  roof: ["#6e7277", "#7c7468", "#5f676e", "#8a8378"],
  facade: ["#c9c6bd", "#b9bcbf", "#d2cbbf", "#aeb5b9"],
  glass: ["#38485a", "#2f4150", "#40505e", "#344554"],
  hangar: ["#a7adb2", "#9aa39c", "#b7b0a2", "#8f9aa6"],
};
const BACKS_SMALL = ["flat", "flat", "hills", "hills", "sea", "city"];
const BACKS_BIG = ["flat", "hills", "sea", "city", "city"];
const END_CHANCE = { grass: 0.7, small: 0.55, medium: 0.25 };
const HANGARS = { grass: 1, small: 3, medium: 3, large: 4, huge: 5 };

export function layoutFor(seed, size, elevationFt = 0) {
  if (!GEO[size]) size = "medium";
  const G = GEO[size];
  const code = String(seed);
  const rand = makeRng(hashStr(`${code}|${size}`));
  const pick = (list) => list[Math.floor(rand() * list.length) % list.length];
  const L = { ...G, size, seed: code };
  L.yAt = (d, alt = 0) => G.hy + (F * (G.h - alt)) / d;
  L.sAt = (d) => F / d;
  L.xAt = (X, d) => 180 + (F * X) / d;
  L.Xat = (x, d) => ((x - 180) * d) / F;
  L.lane = G.twy && size !== "small" ? (G.apron + G.twy - 11.5) / 2 : 0;
  const light = size === "grass" || size === "small";

  L.sunSide = rand() < 0.5 ? -1 : 1;
  const high = elevationFt > 3000;
  L.bg = high ? "mountains" : pick(light ? BACKS_SMALL : BACKS_BIG);
  L.skyline = size === "huge" ? 1 : size === "large" ? 0.6 : L.bg === "city" ? 0.35 : 0;
  L.peaks = high ? Math.min(1, Math.max(0.35, (elevationFt - 2000) / 6000)) : 0;
  L.snowline = elevationFt > 6000 ? 0.45 : elevationFt > 4500 ? 0.62 : 0.8;
  const half = L.Xat(VW, G.rwy);
  L.rwyEnd = null;
  if (END_CHANCE[size] && rand() < END_CHANCE[size]) {
    const side = rand() < 0.5 ? -1 : 1;
    L.rwyEnd = { side, X: side * half * (0.55 + 0.3 * rand()) };
  }
  L.links = [];
  if (G.twy) {
    const n = 1 + Math.floor(rand() * 2.5);
    for (let i = 0; i < n; i++) L.links.push((rand() * 1.6 - 0.8) * half);
  }
  L.pierSide = rand() < 0.8 ? 1 : -1;
  L.towerX = rand() * 1.5 - 0.75;
  L.towerFar = rand() < (size === "large" || size === "huge" ? 0.6 : 0.4);
  L.hangarCount = HANGARS[size];
  L.palette = Object.fromEntries(Object.entries(PALETTE).map(([key, list]) => [key, pick(list)]));
  const sx = L.pierSide === 1 ? 50 + 100 * rand() : 210 + 100 * rand();
  L.windsock = {
    d: G.rwy - G.rwyW / 2 - (size === "grass" ? 12 : 25),
    mast: size === "grass" ? 5.5 : size === "small" ? 6.5 : 8,
    len: size === "grass" ? 3.6 : size === "small" ? 4.5 : 6.5,
  };
  L.windsock.X = L.Xat(sx, L.windsock.d);
  return L;
}

// ---- The sprite sheet ------------------------------------------------------------------------

// Vehicles side on, metres.
export const VEH = {
  tug: { L: 6.2, H: 1.7 }, bag: { L: 3.0, H: 2.0 }, cart: { L: 3.2, H: 1.7 }, fuel: { L: 10, H: 3.2 },
  follow: { L: 4.6, H: 1.7 }, bus: { L: 12, H: 3.1 }, cater: { L: 8, H: 3.8 },
};
const VK = 12;

// Shapes of a vehicle, facing right, y up; each [path-maker, lightness (or [top, bottom]), tail, accent, window].
function vehicleParts(name, L) {
  const box = (x0, x1, y0, y1, l = [0.98, 0.65], tail = 1, acc = 0, win = 0) => [["rect", x0, y0, x1 - x0, y1 - y0], l, tail, acc, win];
  const round = (x0, x1, y0, y1, r, l, tail = 1) => [["round", x0, y0, x1 - x0, y1 - y0, r], l, tail, 0, 0];
  const wheel = (x, r) => [["disc", x, r, r], 0.1, 0, 0, 0];
  const glass = (x0, x1, y0, y1, win = 0) => box(x0, x1, y0, y1, 0.15, 0, 0, win);
  const h = L / 2;
  switch (name) {
    case "tug": return [box(-h, h, 0.35, 1.1), box(-0.1 * L, 0.275 * L, 1.1, 1.65, [0.9, 0.7]), glass(-0.05 * L, 0.225 * L, 1.15, 1.55),
      box(-h, h, 0.75, 0.85, 0.85, 0, 1), wheel(-0.3 * L, 0.38), wheel(0.3 * L, 0.38)];
    case "bag": return [box(-h, h, 0.3, 1.0), box(-0.3 * L - 0.04, -0.3 * L + 0.04, 1.0, 1.85, 0.3, 0), box(0.2 * L - 0.04, 0.2 * L + 0.04, 1.0, 1.85, 0.3, 0),
      box(-0.3 * L, 0.25 * L, 1.85, 1.97, 0.8), wheel(-0.275 * L, 0.3), wheel(0.275 * L, 0.3)];
    case "cart": return [box(-h, h, 0.4, 1.6, [0.9, 0.6], 0), box(-h, h, 1.5, 1.7, 0.8), wheel(-0.3 * L, 0.25), wheel(0.3 * L, 0.25)];
    case "fuel": return [round(-h, h - 2.6, 0.7, 3.1, 1.1, [1, 0.88, 0.55], 0), box(h - 2.4, h, 0.5, 2.8), glass(h - 2.0, h - 0.3, 1.9, 2.6),
      box(-h, h - 2.6, 1.5, 1.75, 0.85, 0, 1), wheel(h - 1.4, 0.5), wheel(-h + 1.5, 0.5), wheel(-h + 2.6, 0.5)];
    case "follow": {
      const parts = [box(-h, h, 0.35, 1.0), [["poly", [[-0.35 * L, 1.0], [0.3 * L, 1.0], [0.15 * L, 1.5], [-0.25 * L, 1.5]]], 0.9, 1, 0, 0],
        glass(-0.225 * L, 0.15 * L, 1.05, 1.42), box(-0.125 * L, 0.125 * L, 1.5, 1.75, 0.95, 0, 1)];
      for (let i = 0; i < 8; i++) parts.push(box(-h + (i * L) / 8, -h + (i * L) / 8 + L / 16, i % 2 ? 0.72 : 0.6, (i % 2 ? 0.72 : 0.6) + 0.12, 0.12, 0));
      return [...parts, wheel(-0.31 * L, 0.33), wheel(0.31 * L, 0.33)];
    }
    case "bus": {
      const parts = [round(-h, h, 0.35, 3.05, 0.4, [0.98, 0.7])];
      for (let x = -h + 0.6; x + 1.1 <= h - 0.3; x += 1.4) parts.push(glass(x, x + 1.1, 1.6, 2.7, 0.8));
      return [...parts, box(-h, h, 1.2, 1.35, 0.85, 0, 1), wheel(-h + 2, 0.45), wheel(h - 2.4, 0.45)];
    }
    default: return [box(-h, h - 2.2, 1.0, 3.8, [1, 0.75], 0), box(-h, h - 2.2, 2.2, 2.5, 0.9), box(h - 2.2, h, 0.5, 2.5), glass(h - 1.9, h - 0.3, 1.7, 2.3),
      wheel(h - 1.3, 0.5), wheel(-h + 1.5, 0.5)];
  }
}

function shapePath(shape) {
  const p = new Path2D();
  const [kind, ...a] = shape;
  if (kind === "rect") p.rect(...a);
  else if (kind === "round") p.roundRect(...a);
  else if (kind === "disc") p.arc(a[0], a[1], a[2], 0, Math.PI * 2);
  else a[0].forEach(([x, y], i) => (i ? p.lineTo(x, y) : p.moveTo(x, y)));
  p.closePath();
  return p;
}

function vehicleJob(name) {
  const { L, H } = VEH[name];
  const w = Math.ceil(L * VK + 16);
  const h = Math.ceil(H * VK + 14);
  const key = `v:${name}`;
  return {
    key, w, h,
    paint(x1, x2, sx, sy, part, rects) {
      const ox = sx + w / 2;
      const oy = sy + h - 6;
      for (const ctx of [x1, x2]) ctx.save(), ctx.setTransform(VK, 0, 0, -VK, ox, oy);
      for (const [shape, l, tail, acc, win] of vehicleParts(name, L)) {
        const top = shape[0] === "disc" ? shape[2] + shape[3] : shape[0] === "poly" ? 1.5 : shape[2] + shape[4];
        const bottom = shape[0] === "disc" ? 0 : shape[0] === "poly" ? 1.0 : shape[2];
        const grad = Array.isArray(l) ? [0, top, 0, bottom] : null;
        const stops = Array.isArray(l) ? l.map((v, i) => [i / (l.length - 1), v]) : l;
        part(shapePath(shape), stops, tail, acc, win, 0, 0, grad);
      }
      for (const ctx of [x1, x2]) ctx.restore();
      rects[key] = { r: [sx, sy, w, h], ax: w / 2, ay: h - 6, k: VK };
    },
  };
}

// Every box the sheet holds at detail kA.
export function sheetJobs(opts, kA) {
  const types = opts.types || Object.keys(AC);
  const views = { up: 1, end: 1, ...opts.views };
  const typeScale = opts.typeScale || {};
  const viewScale = (view) => (view === "up" ? views.up : view === "side" || view === "sidep" ? 1 : views.end);
  const jobs = planeSprites(types, kA, undefined, (name, view) => (typeScale[name] ?? 1) * viewScale(view));
  const liveryType = opts.liveryTypes || {};
  const groups = new Map();
  for (const key of opts.liveries || []) {
    const f = typeScale[liveryType[key] ?? LIVERIES[key]?.type] ?? 1;
    if (!groups.has(f)) groups.set(f, []);
    groups.get(f).push(key);
  }
  for (const f of [...groups.keys()].sort((a, b) => a - b)) jobs.push(...liveryJobs(groups.get(f), kA * f));
  for (const name of Object.keys(VEH)) jobs.push(vehicleJob(name));
  return jobs;
}

// Shelves, tallest first; answers each box's place and the sheet's height.
export function packSheet(jobs, S) {
  const order = jobs.map((job, i) => i).sort((a, b) => jobs[b].h - jobs[a].h || a - b);
  const rows = [];
  const at = new Array(jobs.length);
  let wide = false;
  for (const i of order) {
    const { w, h } = jobs[i];
    if (w > S) wide = true;
    let row = rows.find((r) => r.used + w <= S);
    if (!row) {
      const last = rows[rows.length - 1];
      row = { y: last ? last.y + last.h + 2 : 0, h, used: 0 };
      rows.push(row);
    }
    at[i] = [row.used, row.y];
    row.used += w + 2;
  }
  const last = rows[rows.length - 1];
  const height = last ? Math.ceil((last.y + last.h) / 4) * 4 : 4;
  return { at, height, wide };
}

const sheetBytes = (w, h) => Math.round(w * h * 8 * (4 / 3));

// The detail and width the sheet is painted at, and where each box goes.
export function planAtlas(opts = {}) {
  const maxSize = Math.min(4096, opts.maxSize ?? 2048);
  const budget = opts.bytes ?? 44000000;
  const wanted = opts.k ?? 6.5;
  const area = sheetJobs(opts, wanted).reduce((s, j) => s + j.w * j.h, 0);
  const S = Math.min(area > 600000 ? 2048 : 1024, maxSize);
  const tried = new Map();
  const trial = (k) => {
    if (!tried.has(k)) {
      const jobs = sheetJobs(opts, k);
      const pack = packSheet(jobs, S);
      const ok = pack.height <= maxSize && sheetBytes(S, pack.height) <= budget && !pack.wide;
      tried.set(k, { k, jobs, ...pack, ok });
    }
    return tried.get(k);
  };
  let best = trial(wanted);
  if (!best.ok) {
    let hi = wanted;
    let k = wanted;
    while (!best.ok && k > 1.5) {
      hi = k;
      k *= 0.8;
      best = trial(k);
    }
    if (best.ok) {
      let lo = k;
      for (let i = 0; i < 10; i++) {
        const mid = Math.sqrt(lo * hi);
        if (trial(mid).ok) (lo = mid), (best = trial(mid));
        else hi = mid;
      }
    }
  }
  return { ...best, w: S, h: best.height, bytes: sheetBytes(S, best.height), tries: tried.size };
}

const byte = (v) => Math.round(Math.min(1, Math.max(0, v)) * 255);
const rgb = (a, b, c) => `rgb(${byte(a)},${byte(b)},${byte(c)})`;

// The sheet's own fill: lightness, tail and accent on sheet 1; window, engine and belly on sheet 2.
export function partFor(x1, x2) {
  return (path, l, tail = 0, accent = 0, win = 0, eng = 0, belly = 0, gradient = null) => {
    if (gradient) {
      const g = x1.createLinearGradient(...gradient);
      for (const [at, v] of l) g.addColorStop(at, rgb(v, tail, accent));
      x1.fillStyle = g;
    } else x1.fillStyle = rgb(l, tail, accent);
    x1.fill(path);
    x2.fillStyle = rgb(win, eng, belly);
    x2.fill(path);
  };
}

// Two blank sheet canvases; a replaced sheet of the same size lends its own, cleared, as fresh
// canvas memory is dear on some hosts.
export function sheetCanvases(w, h, spare = null, make = makeCanvas) {
  const lent = spare && [spare.c1, spare.c2].every((c) => c && c.width === w && c.height === h);
  if (!lent) return [make(w, h), make(w, h)];
  // Setting the size, even to the same one, clears the pixels and the context's state.
  for (const c of [spare.c1, spare.c2]) c.width = w;
  return [spare.c1, spare.c2];
}

// `spare`: a sheet this one replaces, whose canvases it may take over.
export function paintAtlas(opts = {}, spare = null) {
  const plan = planAtlas(opts);
  const [c1, c2] = sheetCanvases(plan.w, plan.h, spare);
  const x1 = c1.getContext("2d", { willReadFrequently: true });
  const x2 = c2.getContext("2d");
  const part = partFor(x1, x2);
  const rects = {};
  plan.jobs.forEach((job, i) => job.paint(x1, x2, plan.at[i][0], plan.at[i][1], part, rects));
  return { c1, c2, rects, w: plan.w, h: plan.h, k: plan.k, bytes: plan.bytes };
}
