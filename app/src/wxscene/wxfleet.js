// Who flies at the weather scene's airport: the traffic tables, made-up liveries, and the mix of
// the airlines the airport panel passes, with the real liveries each of them may wear.
import { AC, familyTypes, typesOf } from "./wxplanes.js";
import { realLiveries } from "./wxliveries.js";
import { hashStr, makeRng } from "./wxpaint.js";

// gap: seconds between movements; ops: how often each kind is chosen; types: by weight.
export const TRAFFIC = {
  grass: { gap: [14, 30], ops: { tg: 3, arr: 2, dep: 3, taxi: 2, circuit: 1.5 }, types: { cub: 3, c172: 5, twin: 0.6 } },
  small: { gap: [10, 22], ops: { arr: 3, dep: 3, tg: 1, taxi: 2.5, circuit: 1, veh: 1.6 }, types: { c172: 4, twin: 2, pc12: 2, kingair: 2, bizjet: 1.2, cub: 0.5 } },
  medium: { gap: [7, 15], ops: { arr: 3, dep: 3, taxi: 2.4, push: 1.6, veh: 3 }, types: { atr: 3, crj: 3, nb: 3, kingair: 0.4, bizjet: 0.6 } },
  large: { gap: [5, 11], ops: { arr: 3, dep: 3, taxi: 2.4, push: 1.6, veh: 3.5 }, types: { nb: 6, wide: 3, crj: 1.4, atr: 0.4 } },
  huge: { gap: [3.5, 8], ops: { arr: 3, dep: 3, taxi: 2.6, push: 1.7, veh: 4, far: 2.6 }, types: { nb: 5, wide: 4, jumbo: 1.5, super: 1.2, crj: 0.4 } },
};
export const FAR_TYPES = { nb: 4, wide: 3, jumbo: 1 };
export const AIRLINER = ["atr", "crj", "nb", "wide", "jumbo", "super"];
export const CIRCUIT_TYPES = { c172: 4, cub: 2, twin: 1 };
export const MIX_MIN = 0.01;

export const TAILS = ["#1f4e8c", "#0f6b6b", "#a8322d", "#d8742a", "#2f7a3a", "#6a3d8f", "#e0b028", "#7a1f3a", "#3f8fd0", "#1d2b4f", "#2a9d8f", "#5c6b7a", "#b04a6a", "#3c5a2a"];
export const WHITES = ["#f3f3f1", "#eef0f2", "#f5f2ec", "#e9ecef"];
const ODD_BASES = ["#c9ced4", "#d3d6da", "#26385e", "#b9bec5"];
const DESIGNS = { plain: 5, sweep: 6, belly: 4, cheat: 1.6, full: 1.6, band: 0.8, white: 0.8 };

// The first key at which the running subtraction reaches 0.
export function weighted(weights, rand) {
  const entries = Object.entries(weights);
  let x = rand() * entries.reduce((s, [, w]) => s + w, 0);
  for (const [key, w] of entries) {
    x -= w;
    if (x <= 0) return key;
  }
  return entries[entries.length - 1][0];
}

export const pickOf = (list, rand) => list[Math.floor(rand() * list.length) % list.length];

export function makeLivery(rand, light) {
  const pick = (list) => pickOf(list, rand);
  if (light) {
    const stripe = pick(TAILS);
    const base = pick(WHITES);
    const tail = rand() < 0.5 ? stripe : pick(WHITES);
    return { base, tail, accent: stripe, engines: pick(WHITES), belly: 0, design: [3, 0.1, 0.12, 0], maker: 0.5 };
  }
  const tail = pick(TAILS);
  const base = rand() < 0.86 ? pick(WHITES) : pick(ODD_BASES);
  const acc = rand() < 0.55 ? (rand() < 0.5 ? tail : pick(TAILS)) : base;
  let eng = rand() < 0.4 ? tail : rand() < 0.6 ? "#d6d9dc" : base;
  let belly = rand() < 0.3 ? 1 : rand() < 0.12 ? 2 : 0;
  const design = weighted(DESIGNS, rand);
  const [u, v, f, w] = [rand(), rand(), rand(), rand()];
  const fin = (list) => list[Math.floor(f * list.length)];
  let des;
  let paintTail = tail;
  if (design === "plain") des = [0, 0, 0, fin([0, 1, 2, 3, 4])];
  else if (design === "sweep") des = [1, 0.76 + 0.1 * u, 0.1 + 0.26 * v, fin([0, 0, 1])];
  else if (design === "belly") (des = [2, -0.55 + 0.5 * u, 0.22 + 0.28 * v, fin([0, 2, 3])]), (belly = 0);
  else if (design === "cheat") des = [3, 0.3, 0.1 + 0.07 * u, fin([1, 4, 4])];
  else if (design === "full") {
    des = [4, -0.5 + 0.5 * u, v < 0.5 ? 1 : 0, fin([0, 2])];
    if (eng !== tail && v < 0.5) eng = acc;
  } else if (design === "band") des = [5, 0.3 + 0.32 * u, 0.03 + 0.04 * v, 0];
  else (des = [0, 0, 0, 0]), (paintTail = base), (eng = "#d6d9dc"), (belly = 0);
  des[3] += 8 * (w < 0.5 ? 1 : w < 0.8 ? 0 : 2);
  const maker = rand() < 0.4 ? 0.05 : rand() < 0.66 ? 0.95 : 0.5;
  return { base, tail: paintTail, accent: acc, engines: eng, belly, design: des, maker };
}

export const airlineLivery = (code) => makeLivery(makeRng(hashStr(`airline|${code}`)), false);

export function homeLiveries(code) {
  const rand = makeRng(hashStr(`${code}|livery`));
  return [0, 1, 2].map(() => makeLivery(rand, false));
}

// The flights the airlines input makes, by type; null when it makes none.
export function airlineMix(airlines, realKeys = null) {
  if (!Array.isArray(airlines) || !airlines.length) return null;
  const only = Array.isArray(realKeys) ? new Set(realKeys) : null;
  const entries = [];
  for (const a of airlines) {
    if (!a || a.code == null) continue;
    const code = String(a.code);
    const aw = Math.max(0, Number(a.w) || 1);
    const made = airlineLivery(code);
    for (const [fam, share] of Object.entries(a.families || {})) {
      let types = familyTypes(fam, code, a.kinds?.[fam]);
      if (!types || !Object.keys(types).length) types = { nb0: 1 };
      const total = Object.values(types).reduce((s, w) => s + Math.max(0, w), 0);
      for (const [type, tw] of Object.entries(types)) {
        if (!AC[type] || !(tw > 0)) continue;
        const w = aw * Math.max(0, Number(share) || 0) * (tw / total);
        const real = realLiveries(code, type).filter((r) => !only || only.has(r.real));
        entries.push({ code, type, w, made, real });
      }
    }
  }
  const whole = entries.reduce((s, e) => s + e.w, 0);
  const byType = {};
  for (const e of entries) byType[e.type] = (byType[e.type] || 0) + e.w;
  const kept = entries.filter((e) => e.w > 0 && byType[e.type] >= MIX_MIN * whole);
  if (!kept.length) return null;
  const keptBy = {};
  for (const e of kept) keptBy[e.type] = (keptBy[e.type] || 0) + e.w;
  return { entries: kept, total: kept.reduce((s, e) => s + e.w, 0), byType: keptBy };
}

// A flight of a class (or of anything) drawn from the mix by weight.
export function drawFlight(mix, cls, rand) {
  const members = cls ? new Set(typesOf(cls)) : null;
  const pool = members ? mix.entries.filter((e) => e.type === cls || members.has(e.type)) : mix.entries;
  if (!pool.length) return null;
  let x = rand() * pool.reduce((s, e) => s + e.w, 0);
  for (const e of pool) {
    x -= e.w;
    if (x <= 0) return e;
  }
  return pool[pool.length - 1];
}
