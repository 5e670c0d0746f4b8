// The weather scene's frame and camera, its seeded numbers, and the layout of an airport of a given
// size, drawn from the airport's code so the same airport always looks the same.
import { mulberry32 } from "./wxplanes.js";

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

// 32-bit FNV-1a over UTF-16 code units, unsigned.
export function hashStr(s) {
  let h = 2166136261;
  const text = String(s);
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 16777619);
  }
  return h >>> 0;
}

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
