// The airport panel's live weather picture: the view from a terminal window across the apron, drawn
// with WebGL2 from the layout, the painted airport, the sprite sheet, the traffic world and the
// glass. The caller feeds it frames, eases it with `set` and ends it with `destroy`.
import { AC, mainGearX, typesOf } from "./wxplanes.js";
import { AIRLINER } from "./wxfleet.js";
import { F, SIZES, VEH, VH, VW, depthOf, layoutFor, makeRng } from "./wxpaint.js";
import { paintAirport } from "./wxairport.js";
import { buildAtlas } from "./wxsheet.js";
import { createWorld } from "./wxtraffic.js";
import { WX, cloudMaps, cloudMatrices, drift, ease, gustAt, lookFor, lum, makeDrifts, makeGusts, moonOf, noiseBytes, smooth } from "./wxlook.js";
import { DROP_FLOATS, GLASSY, MAX_DROPS, MAX_WIPES, buildDrops, createGlass, stepGlass, wipeGlass } from "./wxglass.js";
import { PROGRAMS } from "./wxshaders.js";

export { SIZES, GLASSY, stepGlass, buildDrops };

export const TIMES = ["dawn", "first", "sunrise", "day", "evening", "sunset", "last", "dusk", "night"];
const BASES = ["clear", "little", "mostly", "overcast", "drizzle", "rain", "heavy", "storm", "snow", "fog"];
const WEATHERS = [...BASES, ...BASES.filter((b) => b !== "fog").map((b) => `wind-${b}`)];

const DEFAULTS = {
  weather: "clear", time: "day", size: "medium", seed: "XXXX", flow: 1, wind: null, elevationFt: 0, still: false,
  events: null, dpr: null, airlines: null, sheetBytes: 44000000, realKeys: null, observe: true, preserve: false,
};

export const MAX_SPRITES = 220;
export const MAX_LIGHTS = 1800;
export const SPRITE_FLOATS = 40;
export const LIGHT_FLOATS = 12;
const STEP = 0.05;
const TAU = Math.PI * 2;
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

const baseOf = (weather) => (WEATHERS.includes(weather) ? weather.replace(/^wind-/, "") : "clear");
export const glassRow = (weather) => GLASSY[WX[baseOf(weather)].glass] || null;

// ---- draw lists ------------------------------------------------------------------------------------

const rgbCache = new Map();
function rgb(hex) {
  if (Array.isArray(hex)) return hex;
  let c = rgbCache.get(hex);
  if (!c) {
    const h = String(hex || "#808080");
    c = [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16) / 255).map((v) => (Number.isFinite(v) ? v : 0.5));
    rgbCache.set(hex, c);
  }
  return c;
}

export function createDraws() {
  return { sprites: new Float32Array(MAX_SPRITES * SPRITE_FLOATS), lights: new Float32Array(MAX_LIGHTS * LIGHT_FLOATS), ns: 0, nl: 0, order: [] };
}

// A sprite's slot (its first float), or -1 once the frame is full; the slot starts zeroed.
function sprite(D, cx, cy, hw, hh, turn, alpha, depth, kind) {
  if (D.ns >= MAX_SPRITES) return -1;
  const o = D.ns++ * SPRITE_FLOATS;
  const S = D.sprites;
  S.fill(0, o, o + SPRITE_FLOATS);
  S[o] = cx; S[o + 1] = cy; S[o + 2] = hw; S[o + 3] = hh;
  S[o + 4] = turn; S[o + 5] = alpha; S[o + 6] = depth; S[o + 7] = kind;
  return o;
}

const put = (S, at, c, w = 0) => { S[at] = c[0]; S[at + 1] = c[1]; S[at + 2] = c[2]; S[at + 3] = w; };
const put4 = (S, at, a) => { if (a) for (let i = 0; i < 4; i++) S[at + i] = a[i] ?? 0; };

function light(D, x, y, hw, hh, r, g, b, kind = 0, turn = 0, p1 = 28, p2 = 0.2, depth = 0) {
  if (D.nl >= MAX_LIGHTS || r + g + b < 0.004) return;
  const o = D.nl++ * LIGHT_FLOATS;
  const L = D.lights;
  L[o] = x; L[o + 1] = y; L[o + 2] = hw; L[o + 3] = hh;
  L[o + 4] = r; L[o + 5] = g; L[o + 6] = b; L[o + 7] = kind;
  L[o + 8] = turn; L[o + 9] = p1; L[o + 10] = p2; L[o + 11] = depth;
}
const lightC = (D, x, y, size, c, k, kind = 0, p1 = 28, p2 = 0.2, depth = 0) =>
  light(D, x, y, size, size, c[0] * k, c[1] * k, c[2] * k, kind, 0, p1, p2, depth);

// How thick the air is for beams: night, fog, rain, snow and haze all light them up.
const beamOf = (look) => clamp(0.15 * look.lights + 1.8 * look.fogK + 0.8 * look.rain + 0.8 * look.snowFall + 0.6 * look.hazeK, 0, 1.4);

function drawLamps(D, c) {
  const { look, lamps, world } = c;
  const n = look.lights;
  const fog = look.fogK;
  const halo = 0.15 + 0.8 * fog + 0.25 * look.rain + 0.3 * look.snowFall;
  const day = look.dayLights * (1 - fog);
  const bokeh = look.focus > 0.25 && n > 0.5 ? (look.focus - 0.25) * n : 0;
  const wet = look.wet;
  const from = -(world ? world.flow : 1);
  for (const lp of lamps) {
    const on = lp.kind === 3 ? (n > 0.5 ? 1 : n / 2) : n;
    if (on < 0.02) continue;
    const col = lp.end && lp.end !== 9 && lp.end !== from ? [1, 0.12, 0.08] : lp.col;
    const m = (600 * lp.depth) / (1 - lp.depth);
    const I = lp.I * on * Math.exp(-fog * m * 0.009) * (1 - 0.7 * day) * (lp.kind === 1 ? 1.7 : 1.2);
    if (I < 0.01) continue;
    const size = lp.size * (1.25 + 1.5 * fog) + 0.3 * look.rain;
    if (bokeh > 0.05 && lp.depth < 0.9) {
      const R = 1.8 + bokeh * 5 * (0.6 + 0.4 * (1 - lp.depth));
      lightC(D, lp.x, lp.y, R, col, I * (0.22 + 0.5 / (R * R)), 3, 28, 0.2, lp.depth);
      lightC(D, lp.x, lp.y, size, col, I / 2, 0, 30, halo, lp.depth);
    } else lightC(D, lp.x, lp.y, size * (1.6 + halo), col, I, 0, 22 + 18 / (1 + halo), halo, lp.depth);
    if (wet > 0.15 && lp.ground != null) {
      const len = 3 + 10 * (1 - lp.depth) + 2 * size;
      const w = 0.35 + 0.35 * size + 2.2 * bokeh;
      const k = (I * wet * 0.3) / (1 + 3 * bokeh);
      light(D, lp.x, lp.ground + len + 0.8 + 2 * bokeh, w, len, col[0] * k, col[1] * k, col[2] * k, 1, 0, 28, lp.x * 0.013, 0);
    }
  }
}

function viewKeys(p, cp, sp) {
  const T = p.T;
  const key = T.key;
  if (!T.real) return { side: `${key}:${p.gear > 0.5 ? "side" : "up"}`, end: `${key}:end`, endSide: "nose" };
  const still = !!T.stillKeys && p.kind === "park" && !p.beaconOn;
  const endSide = sp <= 0 ? "nose" : "tail";
  return {
    side: still ? `${key}:sidep` : `${key}:${p.gear > 0.5 ? "side" : "up"}`,
    end: `${key}:${endSide}${still ? "p" : ""}`,
    endSide,
  };
}

function putView(D, c, p, key, isEnd, at) {
  const rect = c.sheet.rects[key];
  if (!rect) return;
  const { s, x0, y0, yg, cp, sp, refl, endSide } = at;
  const [, , rw, rh] = rect.r;
  const u = s / rect.k;
  const T = p.T;
  let hw, ox, turn, ax;
  if (isEnd) {
    ax = x0 - mainGearX(T) * s * cp;
    hw = (rw / 2) * u * Math.abs(sp);
    ox = (rw / 2 - rect.ax) * u * Math.abs(sp);
    turn = 0;
  } else {
    ax = x0;
    hw = (rw / 2) * u * cp;
    ox = (rw / 2 - rect.ax) * u * cp;
    turn = -p.pitch * Math.sign(cp || 1);
  }
  const oy = (rh / 2 - rect.ay) * u;
  let cx = ax + ox * Math.cos(turn) - oy * Math.sin(turn);
  let cy = y0 + ox * Math.sin(turn) + oy * Math.cos(turn);
  let hh = (rh / 2) * u;
  if (refl) {
    cy = 2 * yg - cy;
    hh = -hh;
    turn = -turn;
  }
  const liv = p.livery;
  const map = T.real && liv.mapKey ? c.sheet.rects[liv.mapKey] : null;
  const kind = !T.real ? 0 : map ? 5 : 4;
  const o = sprite(D, cx, cy, hw, hh, turn, 1, depthOf(p.d), kind);
  if (o < 0) return;
  const S = D.sprites;
  const n = c.look.lights;
  const parked = p.kind === "park";
  put4(S, o + 8, rect.uv);
  put(S, o + 12, rgb(liv.base), parked ? n * 0.5 : n * 0.9);
  put(S, o + 16, rgb(liv.tail), parked && p.stand ? n * 0.2 : n * 0.8);
  put(S, o + 20, rgb(liv.accent), liv.belly || 0);
  put(S, o + 24, rgb(liv.engines), c.look.deck > 0.3 && p.alt > 5 ? c.look.deck : 0);
  S[o + 28] = refl ? 1 : 0;
  S[o + 29] = refl ? (T.D || 4) * s * 1.6 + 1 : 0;
  S[o + 30] = !refl && p.alt < 3 ? 1 : 0;
  S[o + 31] = yg;
  if (T.real) put4(S, o + 32, rect.at);
  if (kind === 5) {
    const cols = endSide === "nose" ? map.a9nose : map.a9tail;
    put4(S, o + 36, isEnd ? [cols[0], map.side[1], cols[1], map.side[3]] : map.side);
  }
  else if (kind === 4) put4(S, o + 36, liv.design);
}

// The aircraft's lamp at [x, y] (metres from the middle, nose positive; above the wheels) on the picture.
function lampAt(p, lamp, s, x0, y0, cp) {
  const x = lamp[0] - mainGearX(p.T);
  const y = lamp[1];
  const a = p.pitch;
  const xr = x * Math.cos(a) - y * Math.sin(a);
  const yr = x * Math.sin(a) + y * Math.cos(a);
  return [x0 + xr * s * cp, y0 - yr * s];
}

export function drawPlane(D, p, c) {
  const { L, look } = c;
  const T = p.T;
  const s = L.sAt(p.d);
  const x0 = L.xAt(p.X, p.d);
  if (x0 < -T.L * s - 60 || x0 > VW + T.L * s + 60) return;
  const y0 = L.yAt(p.d, p.alt);
  const yg = L.yAt(p.d, 0);
  const cp = Math.cos(p.psi);
  const sp = Math.sin(p.psi);
  const n = look.lights;
  const fog = look.fogK;
  const depth = depthOf(p.d);

  const sunny = clamp(lum(look.sunCol) * look.aimUp * 1.4, 0, 1);
  const sa = (0.28 + 0.4 * sunny) * Math.exp(-p.alt / (0.5 * T.span + 2)) * (1 - 1.5 * fog) * (1 - 0.6 * n);
  if (sa > 0.02) {
    const hw = (0.5 * T.L * Math.abs(cp) + 0.5 * T.span * Math.abs(sp)) * s * 0.95;
    const hh = Math.max(0.35, ((F * L.h) / (p.d * p.d)) * T.span * 0.6);
    sprite(D, x0, yg, hw, hh, 0, sa, depth, 1);
  }

  const keys = viewKeys(p, cp, sp);
  const order = Math.abs(sp) <= 0.06 ? ["side"] : Math.abs(cp) >= Math.abs(sp) ? ["end", "side"] : Math.abs(cp) > 0.06 ? ["side", "end"] : ["end"];
  const at = { s, x0, y0, yg, cp, sp, refl: false, endSide: keys.endSide };
  if (look.wet > 0.2 && p.alt < 4 * (T.D || 4)) {
    at.refl = true;
    for (const v of order) putView(D, c, p, keys[v], v === "end", at);
    at.refl = false;
  }
  for (const v of order) putView(D, c, p, keys[v], v === "end", at);
  if (p.tug && p.tug.on) drawVehicle(D, p.tug, c);

  const fogT = Math.exp(-fog * p.d * 0.009);
  const lit = clamp(n + 1.5 * fog, 0, 1);
  const k1 = (0.35 + 0.65 * lit) * fogT * (1 - 0.5 * look.dayLights * (1 - fog));
  const halo = 0.18 + 0.7 * (fog + 0.3 * look.rain + 0.3 * look.focus);
  const ps = Math.max(0.55, 0.7 * s);
  const lamps = T.lights;
  const parked = p.kind === "park";
  const where = (name) => lampAt(p, lamps[name], s, x0, y0, cp);
  if (!parked) {
    const [nx, ny] = where("nav");
    lightC(D, nx, ny, 1.5 * ps, cp >= 0 ? [0.15, 1, 0.3] : [1, 0.12, 0.08], 1.4 * k1, 0, 26, halo, depth);
    const [tx, ty] = where("tail");
    lightC(D, tx, ty, 1.2 * ps, [1, 0.97, 0.9], k1, 0, 28, halo, depth);
    const phase = (p.beacon * 1.1) % 1;
    if (phase < 0.12) {
      const b = 2.2 * fogT * (1 - phase / 0.12);
      const [bx, by] = where("top");
      lightC(D, bx, by, 2.2 * ps, [1, 0.08, 0.04], b, 0, 30, halo + 0.2, depth);
      const [lx, ly] = where("belly");
      lightC(D, lx, ly, 1.8 * ps, [0.8, 0.06, 0.03], b, 0, 30, halo + 0.2, depth);
    }
  }
  if (["arr", "dep", "tg", "circuit"].includes(p.kind)) {
    const phase = (p.strobe / p.strobeP) % 1;
    if (phase < 0.04 || (phase >= 0.11 && phase < 0.15)) {
      const si = 4.5 * fogT * (0.5 + 0.5 * lit);
      const [nx, ny] = where("nav");
      lightC(D, nx, ny, 5 * ps, [1, 1, 1.05], si, 5, 28, 0.2, depth);
      const tail = lampAt(p, [lamps.tail[0] - 0.2, lamps.tail[1]], s, x0, y0, cp);
      lightC(D, tail[0], tail[1], 3.5 * ps, [0.7, 0.7, 0.75], si, 5, 28, 0.2, depth);
    }
  }
  const beamK = beamOf(look);
  const beamAngle = cp >= 0 ? -p.pitch + 0.035 : Math.PI + p.pitch - 0.035;
  const beam = (x, y, len, half, angle, k, col, p1) => {
    if (beamK <= 0.02) return;
    const b = k * beamK;
    light(D, x + Math.cos(angle) * len, y + Math.sin(angle) * len, len, half, col[0] * b, col[1] * b, col[2] * b, 2, angle, p1, 0.2, 0);
  };
  if (p.land > 0.05 && Math.abs(sp) < 0.4) {
    const li = p.land * (2.2 + 3.5 * lit) * Math.max(fogT, 0.25);
    const [lx, ly] = where("land");
    lightC(D, lx, ly, 4 * ps + 1.2, [1, 0.97, 0.88], li, 5, 28, 0.35, depth);
    lightC(D, lx, ly, 2.5 * ps + 2, [0.5, 0.49, 0.45], li, 0, 10, halo + 0.5, depth);
    const len = 30 + 40 * s;
    beam(lx, ly, len, 0.32 * len, beamAngle, li * 0.09, [1, 0.97, 0.9], 0.06);
  }
  if (p.taxi > 0.05 || p.phase === "line" || p.phase === "roll" || p.phase === "rotate") {
    const ti = (1.2 + 2.5 * lit) * Math.max(fogT, 0.3);
    const [tx, ty] = where("taxi");
    if (Math.abs(sp) < 0.6) {
      lightC(D, tx, ty, 2.8 * ps + 0.6, [1, 0.96, 0.86], ti, 0, 16, halo + 0.4, depth);
      const len = 14 + 25 * s;
      beam(tx, ty, len, 0.3 * len, beamAngle + 0.04 * Math.sign(cp || 1), ti * 0.07, [1, 1, 1], 0.08);
    }
    if (sp < 0) lightC(D, tx, ty, 5 * ps, [1.5, 1.45, 1.3], ti, 5, 22, 0.4, depth);
    if (look.wet > 0.2 && p.alt < 2) {
      const k = ti * 0.25 * look.wet;
      light(D, tx, yg + 5 + 3 * s, 0.8 + s, 5 + 3 * s, k, 0.95 * k, 0.85 * k, 1, 0, 28, tx * 0.01, 0);
    }
  }
}

export function drawVehicle(D, v, c) {
  const { L, look, sheet } = c;
  const s = L.sAt(v.d);
  const x = L.xAt(v.X, v.d);
  const yg = L.yAt(v.d);
  const face = Math.cos(v.psi) >= 0 ? 1 : -1;
  const fog = look.fogK;
  const n = look.lights;
  const depth = depthOf(v.d);
  const carts = v.carts || 0;
  sprite(D, x - face * carts * 1.7 * s * 0.5, yg, 0.55 * v.L * s + 1.7 * s * carts, Math.max(0.25, 0.35 * s), 0, 0.3 * (1 - fog), depth, 1);
  const body = (key, cx) => {
    const rect = sheet.rects[key];
    if (!rect) return;
    const u = s / rect.k;
    const [, , rw, rh] = rect.r;
    const o = sprite(D, cx + (rw / 2 - rect.ax) * u * face, yg + (rh / 2 - rect.ay) * u, (rw / 2) * u * face, (rh / 2) * u, 0, 1, depth, 0);
    if (o < 0) return;
    const S = D.sprites;
    put4(S, o + 8, rect.uv);
    put(S, o + 12, rgb(v.body), n / 2);
    put(S, o + 16, rgb(v.body), 0);
    put(S, o + 20, rgb(v.accent || "#2a2a2a"), 0);
    put(S, o + 24, [0.3, 0.3, 0.32], 0);
    S[o + 30] = 1;
    S[o + 31] = yg;
  };
  body(`v:${v.kind}`, x);
  for (let i = 1; i <= carts; i++) body("v:cart", x - face * (v.L / 2 + 0.6 + (i - 0.5) * (3.2 + 0.6)) * s);
  if (n > 0.05 || fog > 0.05) {
    const fogT = Math.exp(-fog * v.d * 0.01);
    const H = VEH[v.kind]?.H || 2;
    const phase = (v.beacon * 1.3) % 1;
    const b = (0.6 + Math.max(0, Math.sin(TAU * phase)) * 1.4) * fogT * Math.max(n, 0.4);
    lightC(D, x, yg - (H + 0.2) * s, 1 + 0.6 * s, [1, 0.55, 0.08], b, 0, 22, 0.35, depth);
    lightC(D, x + (face * v.L * s) / 2, yg - 0.35 * H * s, 0.9 + 0.6 * s, [1, 0.95, 0.8], 1.4 * n * fogT, 0, 20, 0.4, depth);
  }
}

export function drawWindsock(D, c) {
  const ws = c.L.windsockPx;
  if (!ws) return;
  const { look } = c;
  const gust = c.gust ?? 0.5;
  const w = clamp(look.wind * (0.55 + 0.75 * gust), 0, 1.2);
  const droop = -1.35 + 1.29 * smooth(0.05, 0.85, w);
  const down = look.windDir >= 0 ? 1 : -1;
  const seg = (ws.len / 5) * ws.s;
  let x = ws.x;
  let y = ws.y + 0.15 * ws.s;
  let angle = droop;
  const depth = depthOf(ws.d);
  for (let i = 0; i < 5; i++) {
    const flutter = (gustAt(c.gusts, c.time * (2.2 + 3 * w) + 1.7 * i + 300) - 0.5) * (0.25 + 0.5 * w) * (0.4 + 0.25 * i);
    const a = angle + flutter;
    const dx = Math.cos(a) * seg * down;
    const dy = -Math.sin(a) * seg;
    const turn = Math.atan2(dy, dx);
    const o = sprite(D, x + dx / 2, y + dy / 2, 0.52 * seg, Math.max(0.18, (ws.len / 8) * (1 - 0.09 * i) * ws.s), turn, 1, depth, 3);
    if (o >= 0) put(D.sprites, o + 12, i % 2 ? [0.92, 0.92, 0.9] : [0.95, 0.42, 0.12]);
    x += dx;
    y += dy;
    angle = 0.6 * angle + 0.4 * droop - 0.06 * (1 - w);
  }
}

// Every sprite and light of the frame, in the order they are drawn.
export function buildDraws(D, c) {
  D.ns = 0;
  D.nl = 0;
  const { L, look, world } = c;
  drawLamps(D, c);
  const order = D.order;
  order.length = 0;
  if (world) {
    for (const p of world.planes) if (p.on) order.push(p);
    for (const v of world.vehicles) if (v.on && !v.plane) order.push(v);
    order.sort((a, b) => b.d - a.d || (a.alt || 0) - (b.alt || 0));
    for (const o of order) (o.T ? drawPlane : drawVehicle)(D, o, c);
    for (const f of world.puffs) {
      if (!f.on) continue;
      const s = L.sAt(f.d);
      const r = f.r * s;
      const o = sprite(D, L.xAt(f.X, f.d), L.yAt(f.d, f.alt) - 0.5 * r, r, 0.75 * r, 0, f.alpha * (1 - f.age / f.life) ** 2, depthOf(f.d), 2);
      if (o < 0) continue;
      put(D.sprites, o + 12, f.col);
      D.sprites[o + 32] = f.X * 0.013;
      D.sprites[o + 33] = f.age * 0.05;
    }
  }
  drawWindsock(D, c);
  const n = look.lights;
  if (L.beacon && n > 0.3) {
    const B = L.beacon;
    const m = (600 * B.depth) / (1 - B.depth);
    const I = n * 3.5 * Math.exp(-look.fogK * m * 0.009);
    const a = c.beaconAngle || 0;
    const white = I * Math.max(0, Math.cos(a)) ** 24;
    const green = I * Math.max(0, Math.cos(a + Math.PI)) ** 24;
    if (white > 0.01) lightC(D, B.x, B.y, 3.5, [1, 1, 0.95], white, 5, 30, 0.3, B.depth);
    if (green > 0.01) lightC(D, B.x, B.y, 3.5, [0.2, 1, 0.4], green, 5, 30, 0.3, B.depth);
    lightC(D, B.x, B.y, 1, [0.1, 0.12, 0.1], I, 0, 30, 0.1, B.depth);
  }
  if (world && world.lightning.flash > 0.02) {
    const k = 3 * world.lightning.flash;
    for (const sg of world.segments) {
      if (!sg.on) continue;
      const dx = sg.x1 - sg.x0;
      const dy = sg.y1 - sg.y0;
      light(D, (sg.x0 + sg.x1) / 2, (sg.y0 + sg.y1) / 2, Math.hypot(dx, dy) / 2 + 0.4 * sg.w, 1.6 * sg.w, 0.85 * k, 0.88 * k, k, 4, Math.atan2(dy, dx), 28, 0.2, 0.985);
    }
  }
  return D;
}

// ---- the scene -------------------------------------------------------------------------------------

const ORDER_PROGRAMS = Object.keys(PROGRAMS);

function compile(gl, name, vs, fs) {
  const shader = (type, src) => {
    const sh = gl.createShader(type);
    gl.shaderSource(sh, src);
    gl.compileShader(sh);
    if (!gl.getShaderParameter(sh, gl.COMPILE_STATUS) && !gl.isContextLost()) {
      const log = gl.getShaderInfoLog(sh);
      gl.deleteShader(sh);
      throw new Error(`${name}: ${log}\n${src.split("\n").slice(0, 3).join("\n")}`);
    }
    return sh;
  };
  const v = shader(gl.VERTEX_SHADER, vs);
  const f = shader(gl.FRAGMENT_SHADER, fs);
  const prog = gl.createProgram();
  gl.attachShader(prog, v);
  gl.attachShader(prog, f);
  gl.bindAttribLocation(prog, 0, "aPos");
  gl.linkProgram(prog);
  gl.deleteShader(v);
  gl.deleteShader(f);
  if (!gl.getProgramParameter(prog, gl.LINK_STATUS) && !gl.isContextLost()) {
    throw new Error(`${name}: ${gl.getProgramInfoLog(prog)}\n${fs.split("\n").slice(0, 3).join("\n")}`);
  }
  return { prog, loc: new Map(), unit: 0 };
}

function texture(gl, w, h, data, { repeat = false, mip = false, nearest = false, premultiply = false, format = null } = {}) {
  const t = gl.createTexture();
  gl.bindTexture(gl.TEXTURE_2D, t);
  gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, premultiply);
  const [internal, fmt, type] = format || [gl.RGBA8, gl.RGBA, gl.UNSIGNED_BYTE];
  if (data && !ArrayBuffer.isView(data)) gl.texImage2D(gl.TEXTURE_2D, 0, internal, fmt, type, data);
  else gl.texImage2D(gl.TEXTURE_2D, 0, internal, w, h, 0, fmt, type, data || null);
  gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
  const wrap = repeat ? gl.REPEAT : gl.CLAMP_TO_EDGE;
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, wrap);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, wrap);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, nearest ? gl.NEAREST : gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, nearest ? gl.NEAREST : mip ? gl.LINEAR_MIPMAP_LINEAR : gl.LINEAR);
  if (mip) gl.generateMipmap(gl.TEXTURE_2D);
  return t;
}

export function createScene(canvas, options = {}) {
  const opts = { ...DEFAULTS, ...options };
  opts.flow = opts.flow < 0 ? -1 : 1;
  let gl = null;
  try {
    gl = canvas.getContext("webgl2", { alpha: false, antialias: false, depth: false, stencil: false, premultipliedAlpha: false, preserveDrawingBuffer: !!opts.preserve });
  } catch {
    gl = null;
  }
  if (!gl) return null;

  const stats = { jsMs: 0, renderMs: 0, gpuMs: null, losses: 0, passes: 0, drops: 0, sprites: 0, lights: 0, planes: 0, w: 0, h: 0, sheetMs: 0, sheet: "" };
  const draws = createDraws();
  const dropData = new Float32Array(MAX_DROPS * DROP_FLOATS);
  const wipeData = new Float32Array(MAX_WIPES * DROP_FLOATS);
  let rand;
  let eventsSeed;
  const reseed = () => {
    eventsSeed = opts.events == null ? (Math.random() * 2 ** 32) >>> 0 : opts.events >>> 0;
    rand = makeRng(eventsSeed);
  };
  reseed();
  const R = (a, b) => a + (b - a) * rand();
  let glass = createGlass(rand);
  const gusts = makeGusts(rand);
  let drifts = makeDrifts(rand);
  let L = layoutFor(opts.seed, opts.size, opts.elevationFt);
  let target = lookFor(opts, L);
  const look = ease({}, target, 0, true);
  let world = null;
  let airport = null;
  let sheet = null;
  let parkedOnce = false;
  let mistAcc = 0;
  let mistFresh = true;
  let dropsDrawn = false;
  let lost = false;
  let destroyed = false;
  let gpu = null;
  let targets = null;
  let size = { w: 0, h: 0, px: 1, k: 0, fit: [0, 0, VW, VH] };

  const newWorld = () => {
    world = createWorld({ layout: L, look, weather: opts.weather, airlines: opts.airlines, realKeys: opts.realKeys, events: eventsSeed, flow: opts.flow });
    parkedOnce = false;
  };
  newWorld();

  // ---- GPU side ----
  function initGpu() {
    const P = {};
    for (const name of ORDER_PROGRAMS) P[name] = compile(gl, name, ...PROGRAMS[name]);
    const buffer = (data, usage = gl.STATIC_DRAW) => {
      const b = gl.createBuffer();
      gl.bindBuffer(gl.ARRAY_BUFFER, b);
      gl.bufferData(gl.ARRAY_BUFFER, data, usage);
      return b;
    };
    const tri = buffer(new Float32Array([-1, -1, 3, -1, -1, 3]));
    const quad = buffer(new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]));
    const vao = (base, groups, count) => {
      const a = gl.createVertexArray();
      gl.bindVertexArray(a);
      gl.bindBuffer(gl.ARRAY_BUFFER, base);
      gl.enableVertexAttribArray(0);
      gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
      let inst = null;
      if (groups) {
        inst = buffer(groups * 16 * count, gl.DYNAMIC_DRAW);
        for (let i = 0; i < groups; i++) {
          gl.enableVertexAttribArray(1 + i);
          gl.vertexAttribPointer(1 + i, 4, gl.FLOAT, false, groups * 16, i * 16);
          gl.vertexAttribDivisor(1 + i, 1);
        }
      }
      gl.bindVertexArray(null);
      return { vao: a, inst };
    };
    const noise = noiseBytes();
    const maps = cloudMaps();
    const ext = {
      half: gl.getExtension("EXT_color_buffer_float") || gl.getExtension("EXT_color_buffer_half_float"),
      linear: gl.getExtension("OES_texture_float_linear"),
      timer: gl.getExtension("EXT_disjoint_timer_query_webgl2"),
      lose: gl.getExtension("WEBGL_lose_context"),
    };
    gpu = {
      P, ext, tri, quad,
      full: vao(tri, 0, 0), sprites: vao(quad, 10, MAX_SPRITES), lights: vao(quad, 3, MAX_LIGHTS), drops: vao(quad, 2, MAX_DROPS),
      noise: texture(gl, 512, 512, noise, { repeat: true }),
      shape: texture(gl, maps.size, maps.size, maps.shape, { repeat: true, mip: true }),
      billow: texture(gl, maps.size, maps.size, maps.billow, { repeat: true, mip: true }),
      airport: null, sheet: null, query: null,
    };
    if (airport) uploadAirport();
    if (sheet) uploadSheet();
  }

  function uploadAirport() {
    if (gpu.airport) for (const t of gpu.airport) gl.deleteTexture(t);
    gpu.airport = [airport.alb, airport.mat, airport.emi].map((c) => texture(gl, 0, 0, c));
  }
  function uploadSheet() {
    if (gpu.sheet) for (const t of gpu.sheet) gl.deleteTexture(t);
    gpu.sheet = [sheet.c1, sheet.c2].map((c) => texture(gl, 0, 0, c, { mip: true, premultiply: true }));
  }

  function makeTarget(w, h, { nearest = false, depth = false, format = null } = {}) {
    const tex = texture(gl, w, h, null, { nearest, format });
    const fb = gl.createFramebuffer();
    gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, tex, 0);
    let rb = null;
    if (depth) {
      rb = gl.createRenderbuffer();
      gl.bindRenderbuffer(gl.RENDERBUFFER, rb);
      gl.renderbufferStorage(gl.RENDERBUFFER, gl.DEPTH_COMPONENT16, w, h);
      gl.framebufferRenderbuffer(gl.FRAMEBUFFER, gl.DEPTH_ATTACHMENT, gl.RENDERBUFFER, rb);
    }
    const ok = gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE;
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    return { tex, fb, rb, w, h, ok };
  }
  function freeTarget(t) {
    gl.deleteTexture(t.tex);
    gl.deleteFramebuffer(t.fb);
    if (t.rb) gl.deleteRenderbuffer(t.rb);
  }
  function freeTargets() {
    if (targets) for (const t of Object.values(targets)) freeTarget(t);
    targets = null;
  }
  function makeTargets(w, h) {
    freeTargets();
    const hw = Math.ceil(w / 2);
    const hh = Math.ceil(h / 2);
    const qw = Math.ceil(hw / 2);
    const qh = Math.ceil(hh / 2);
    targets = {
      sky: makeTarget(hw, hh), scene: makeTarget(w, h), halfA: makeTarget(hw, hh), halfB: makeTarget(hw, hh),
      quarterA: makeTarget(qw, qh), quarterB: makeTarget(qw, qh), drops: makeTarget(w, h, { nearest: true, depth: true }), mist: makeTarget(qw, qh),
    };
    let lights = gpu.ext.half ? makeTarget(hw, hh, { format: [gl.RGBA16F, gl.RGBA, gl.HALF_FLOAT] }) : null;
    if (lights && !lights.ok) freeTarget(lights), (lights = null);
    targets.lights = lights || makeTarget(hw, hh);
    mistFresh = true;
    dropsDrawn = true;
  }

  // ---- sizing and the airport ----
  // Answers whether the canvas took a new size.
  function resize(force = false) {
    if (destroyed || lost) return false;
    const ratio = Math.min(1.5, opts.dpr ?? globalThis.devicePixelRatio ?? 1) || 1;
    let bw = canvas.clientWidth;
    let bh = canvas.clientHeight;
    if (!bw || !bh) {
      const sized = canvas.getAttribute && canvas.getAttribute("width") && canvas.getAttribute("height");
      [bw, bh] = sized ? [canvas.width / ratio, canvas.height / ratio] : [420, 222];
    }
    const w = Math.max(16, Math.round(bw * ratio));
    const h = Math.max(16, Math.round(bh * ratio));
    if (!force && targets && w === size.w && h === size.h) return false;
    canvas.width = w;
    canvas.height = h;
    const fit = w / h > VW / VH ? [0, (VH - (VW * h) / w) * 0.35, VW, (VW * h) / w] : [(VW - (VH * w) / h) / 2, 0, (VH * w) / h, VH];
    const px = w / fit[2];
    const k = clamp(Math.ceil(px * 2 * 2) / 2, 1.5, 3);
    size = { w, h, px, k: size.k, fit };
    if (k !== size.k || !airport) {
      size.k = k;
      paint();
    }
    stats.w = w;
    stats.h = h;
    makeTargets(w, h);
    return true;
  }

  function paint() {
    airport = paintAirport(L, size.k);
    const old = sheet;
    sheet = buildAtlas({ layout: L, parked: airport.parked, mix: world.mix, maxTexture: Math.min(4096, gl.getParameter(gl.MAX_TEXTURE_SIZE) || 2048) }, sheet, opts.sheetBytes);
    if (sheet !== old) {
      stats.sheetMs = sheet.ms;
      stats.sheet = sheet.summary;
    }
    lampsOf = airport.lights;
    uploadAirport();
    if (sheet !== old) uploadSheet();
    if (!parkedOnce) {
      world.parkAll(airport.parked);
      parkedOnce = true;
    }
  }
  let lampsOf = [];

  // ---- moving on ----
  function stepDrifts(h) {
    ease(look, target, h);
    drift(drifts, look, gusts, h);
  }
  function stepGlassOn(h) {
    stepGlass(glass, glassRow(opts.weather), h, rand, look.wind, look.windDir, drifts.gust);
    if (look.mist > 0.01) mistAcc += h / 26;
  }
  function step(dt) {
    for (let left = dt; left > 1e-9; left -= STEP) {
      const h = Math.min(STEP, left);
      stepDrifts(h);
      world.substep(h);
      stepGlassOn(h);
    }
  }

  function startStill() {
    world.clear();
    world.stopped = false;
    const dep = rand() < 0.55;
    if (world.spawn(dep ? "dep" : "arr")) world.placeForStill(world.lastPlane);
    if (opts.size !== "grass" && opts.size !== "small" && rand() < 0.7 && world.spawn("taxi")) {
      const p = world.lastPlane;
      if (!p.stand) p.X = L.Xat(R(40, 320), p.d);
    }
    if (rand() < 0.7 && world.spawn("veh")) {
      const v = world.vehicles.filter((x) => x.on && !x.plane).pop();
      if (v && !v.path) (v.X = L.Xat(R(40, 320), v.d)), (v.stopX = null);
    }
    world.stopped = true;
    const warm = baseOf(opts.weather) === "fog" ? 32 : 22;
    for (let t = 0; t < warm; t += STEP) {
      drift(drifts, look, gusts, STEP);
      stepGlassOn(STEP);
      world.stepLightning(STEP);
    }
    const Lg = world.lightning;
    for (const sg of world.segments) sg.on = false;
    Lg.flash = 0;
    if ((look.bolt || 0) > 0.5) {
      Lg.flash = 0.75;
      Lg.strokes = [];
      Lg.x = R(60, 300);
      Lg.y = 20;
      let x = Lg.x;
      for (let y = (look.base || 50) - 4; y < L.hy + 1; ) {
        const sg = world.segments.find((s) => !s.on);
        if (!sg) break;
        const stepY = Math.min(R(1.5, 4.5), L.hy + 1 - y);
        const nx = x + (rand() - 0.5) * 1.4 * stepY;
        Object.assign(sg, { on: true, x0: x, y0: y, x1: nx, y1: y + stepY, w: 0.9 });
        x = nx;
        y += stepY;
      }
    }
    mistAcc = 0;
  }

  function start() {
    ease(look, target, 0, true);
    drifts = makeDrifts(rand);
    if (opts.still) return startStill();
    world.stopped = false;
    step(baseOf(opts.weather) === "fog" ? 32 : 9);
  }

  // ---- rendering ----
  function use(p) {
    gl.useProgram(p.prog);
    p.unit = 0;
    return p;
  }
  function U(p, name, ...v) {
    let at = p.loc.get(name);
    if (at === undefined) p.loc.set(name, (at = gl.getUniformLocation(p.prog, name)));
    if (at === null) return;
    const a = v.length === 1 && Array.isArray(v[0]) ? v[0] : v;
    if (a.length === 1) gl.uniform1f(at, a[0]);
    else if (a.length === 2) gl.uniform2f(at, a[0], a[1]);
    else if (a.length === 3) gl.uniform3f(at, a[0], a[1], a[2]);
    else gl.uniform4f(at, a[0], a[1], a[2], a[3]);
  }
  function T(p, name, tex) {
    let at = p.loc.get(name);
    if (at === undefined) p.loc.set(name, (at = gl.getUniformLocation(p.prog, name)));
    const unit = p.unit++;
    gl.activeTexture(gl.TEXTURE0 + unit);
    gl.bindTexture(gl.TEXTURE_2D, tex);
    if (at !== null) gl.uniform1i(at, unit);
  }
  function into(t) {
    gl.bindFramebuffer(gl.FRAMEBUFFER, t ? t.fb : null);
    gl.viewport(0, 0, t ? t.w : size.w, t ? t.h : size.h);
    stats.passes++;
  }
  // One instanced draw of n records from a preallocated array.
  function instanced(arrays, data, n, floats) {
    gl.bindVertexArray(arrays.vao);
    gl.bindBuffer(gl.ARRAY_BUFFER, arrays.inst);
    // A fresh store each frame, so the upload never waits for the last frame's draw to finish.
    gl.bufferData(gl.ARRAY_BUFFER, data.byteLength, gl.DYNAMIC_DRAW);
    gl.bufferSubData(gl.ARRAY_BUFFER, 0, data, 0, n * floats);
    gl.drawArraysInstanced(gl.TRIANGLE_STRIP, 0, 4, n);
  }
  // The drops as domes on the drop map, or (wipe 1) as wipes on the mist.
  function dropPass(data, n, wipe) {
    const p = use(gpu.P.drop);
    U(p, "uFit", size.fit);
    U(p, "uPx", size.px);
    U(p, "uWipe", wipe);
    instanced(gpu.drops, data, n, DROP_FLOATS);
  }
  function fullPass() {
    gl.bindVertexArray(gpu.full.vao);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
  }
  function lighting(p) {
    U(p, "uAmb", look.amb);
    U(p, "uSunCol", look.sunCol);
    U(p, "uSunAim", look.aimUp, look.aimFront);
    U(p, "uHazeCol", look.hazeCol);
    U(p, "uHazeK", look.hazeK);
    U(p, "uFogCol", look.fogCol);
    U(p, "uFogK", look.fogK);
    U(p, "uFogOff", drifts.fog);
    U(p, "uFlashG", world.lightning.flash * 0.35);
    T(p, "uNoise", gpu.noise);
  }
  function edgeLevel() {
    const cov = look.cov;
    if (cov <= 0.002) return 9;
    const level = cloudMaps().level;
    const cv = clamp(cov, 0, 1) ** 1.35 * 64;
    const c0 = Math.min(63, Math.floor(cv));
    return level[c0] + (level[c0 + 1] - level[c0]) * (cv - c0) - 0.3 * smooth(0.9, 1, cov);
  }

  function skyPass() {
    const p = use(gpu.P.sky);
    into(targets.sky);
    const M = cloudMatrices(look);
    const moon = moonOf(L.seed);
    const maps = cloudMaps();
    U(p, "uFit", size.fit);
    U(p, "uHy", L.hy);
    U(p, "uPxH", size.fit[3] / targets.sky.h);
    U(p, "uZen", look.zen);
    U(p, "uHor", look.hor);
    U(p, "uGlowCol", look.glowCol);
    U(p, "uSunCol", look.sunCol);
    U(p, "uSun", look.sunX, look.sunY, look.sunR, look.sunVis);
    U(p, "uCloud", edgeLevel(), Math.max(0.01, look.soft), look.cov, look.warp);
    U(p, "uCloud2", look.dark, look.base, look.deck, look.wisp);
    U(p, "uCloud3", look.thick, look.hang, look.windDir * look.wind * 0.3 * (0.4 + look.streak), look.ripple);
    U(p, "uCLit", look.cLit);
    U(p, "uCShade", look.cShade);
    U(p, "uCloudK", look.cloudK);
    U(p, "uMapA", M.forms);
    U(p, "uMapB", M.lumps);
    U(p, "uGrad", maps.shapeSlope / 256, maps.billowSlope / 256);
    U(p, "uOct", drifts.forms[0], drifts.forms[1], drifts.lumps[0], drifts.lumps[1]);
    U(p, "uWarp", drifts.hiFibre);
    U(p, "uWisp", drifts.hiPatch);
    U(p, "uSunL", look.sunL);
    U(p, "uTown", look.town);
    U(p, "uRim", look.rim[0], look.rim[1], look.rim[2], look.under);
    U(p, "uRimAt", look.rimAt);
    U(p, "uTorn", drifts.streak[0], drifts.streak[1], look.streak * clamp(1.3 * look.wind, 0, 1));
    U(p, "uStars", look.stars, drifts.twinkle[0], drifts.twinkle[1], look.moon);
    U(p, "uMoon", moon.x, moon.y, 5.5, moon.phase);
    const Lg = world.lightning;
    U(p, "uFlash", Lg.x ?? 180, Lg.y ?? 20, Lg.flash * (look.bolt || 0) * 0.8, 34);
    U(p, "uFogSky", look.fogCol[0], look.fogCol[1], look.fogCol[2], look.skyFog);
    U(p, "uShafts", look.shafts, drifts.shafts, look.windDir * look.wind * -0.5);
    T(p, "uNoise", gpu.noise);
    T(p, "uShape", gpu.shape);
    T(p, "uBillow", gpu.billow);
    fullPass();
  }

  function render() {
    const t0 = performance.now();
    stats.passes = 0;
    const timer = gpu.ext.timer;
    let q = null;
    if (timer && !gpu.query) {
      q = gl.createQuery();
      gl.beginQuery(timer.TIME_ELAPSED_EXT, q);
    }
    gl.disable(gl.DEPTH_TEST);
    gl.disable(gl.BLEND);
    skyPass();

    let p = use(gpu.P.scene);
    into(targets.scene);
    lighting(p);
    U(p, "uFit", size.fit);
    U(p, "uHy", L.hy);
    U(p, "uLights", look.windows);
    U(p, "uWet", look.wet);
    U(p, "uSnow", look.snowGround);
    U(p, "uShadow", drifts.shadow[0], drifts.shadow[1], look.shadow, look.cov);
    U(p, "uWater", drifts.ripple[0], drifts.ripple[1], lum(look.sunCol) * look.sunVis * 0.6, look.sunX);
    T(p, "uSky", targets.sky.tex);
    T(p, "uAlb", gpu.airport[0]);
    T(p, "uMat", gpu.airport[1]);
    T(p, "uGlow", gpu.airport[2]);
    fullPass();

    if (draws.ns) {
      p = use(gpu.P.sprite);
      lighting(p);
      U(p, "uFit", size.fit);
      U(p, "uWet", look.wet);
      U(p, "uFlood", look.windows);
      T(p, "uMat", gpu.airport[1]);
      T(p, "uGlow", gpu.airport[2]);
      T(p, "uSheet1", gpu.sheet[0]);
      T(p, "uSheet2", gpu.sheet[1]);
      T(p, "uSky", targets.sky.tex);
      gl.enable(gl.BLEND);
      gl.blendEquation(gl.FUNC_ADD);
      gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
      instanced(gpu.sprites, draws.sprites, draws.ns, SPRITE_FLOATS);
      gl.disable(gl.BLEND);
    }

    into(targets.lights);
    gl.clearColor(0, 0, 0, 0);
    gl.clear(gl.COLOR_BUFFER_BIT);
    if (draws.nl) {
      p = use(gpu.P.glow);
      U(p, "uFit", size.fit);
      U(p, "uRipple", drifts.ripple);
      T(p, "uMat", gpu.airport[1]);
      T(p, "uNoise", gpu.noise);
      gl.enable(gl.BLEND);
      gl.blendFunc(gl.ONE, gl.ONE);
      instanced(gpu.lights, draws.lights, draws.nl, LIGHT_FLOATS);
      gl.disable(gl.BLEND);
    }

    const { drops: nd, wipes: nw } = buildDrops(glass, dropData, wipeData, look.mist);
    stats.drops = nd;
    if (nd || dropsDrawn) {
      into(targets.drops);
      gl.clearColor(0.5, 0.5, 0, 0);
      gl.clearDepth(1);
      gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
      dropsDrawn = nd > 0;
      if (nd) {
        gl.enable(gl.DEPTH_TEST);
        gl.depthFunc(gl.LESS);
        dropPass(dropData, nd, 0);
        gl.disable(gl.DEPTH_TEST);
      }
    }

    if (look.mist > 0.01) {
      into(targets.mist);
      if (mistFresh) {
        gl.clearColor(0, 0, 0, 0);
        gl.clear(gl.COLOR_BUFFER_BIT);
        mistFresh = false;
      }
      gl.enable(gl.BLEND);
      if (mistAcc >= 2 / 255) {
        const whole = Math.floor(mistAcc * 255) / 255;
        mistAcc -= whole;
        p = use(gpu.P.mistFade);
        U(p, "uAmount", whole);
        gl.blendEquation(gl.FUNC_REVERSE_SUBTRACT);
        gl.blendFunc(gl.ONE, gl.ONE);
        fullPass();
      }
      if (nw) {
        gl.blendEquation(gl.MAX);
        dropPass(wipeData, nw, 1);
      }
      gl.blendEquation(gl.FUNC_ADD);
      gl.disable(gl.BLEND);
    }

    const blur = look.focus > 0.01 || look.mist > 0.01;
    if (blur) {
      const down = (src, dst) => {
        const d = use(gpu.P.down);
        into(dst);
        T(d, "uSrc", src.tex);
        fullPass();
      };
      const gauss = (a, b, sigma) => {
        for (const [src, dst, dir] of [[a, b, [1 / a.w, 0]], [b, a, [0, 1 / b.h]]]) {
          const g = use(gpu.P.blur);
          into(dst);
          U(g, "uDir", dir);
          U(g, "uSigma", sigma);
          T(g, "uSrc", src.tex);
          fullPass();
        }
      };
      down(targets.scene, targets.halfA);
      down(targets.halfA, targets.quarterA);
      gauss(targets.halfA, targets.halfB, Math.min(6, (1.6 * size.px) / 1.5 + 0.6));
      gauss(targets.quarterA, targets.quarterB, Math.min(7, (2.6 * size.px) / 1.5 + 0.8));
    }

    p = use(gpu.P.glass);
    into(null);
    U(p, "uFit", size.fit);
    U(p, "uSize", size.w, size.h);
    U(p, "uBlur", blur ? 1 : 0);
    U(p, "uGlass", look.focus, look.mist, 0, 0);
    U(p, "uMistCol", look.mistCol);
    U(p, "uPrecCol", look.precCol);
    U(p, "uSkyLight", look.glassLight);
    U(p, "uMistDrift", drifts.mist, drifts.mist * 0.7);
    U(p, "uRain", look.rain, 1, -look.windDir * (0.06 + 0.55 * look.wind * (0.7 + 0.5 * drifts.gust)), 0);
    U(p, "uRainFall", drifts.rain);
    U(p, "uSnow", look.snowFall, 0, -look.windDir * (0.1 + 0.9 * look.wind * (0.6 + 0.6 * drifts.gust)), drifts.sway);
    U(p, "uSnowFall", drifts.snow);
    U(p, "uFlash", world.lightning.flash);
    T(p, "uScene", targets.scene.tex);
    T(p, "uHalf", blur ? targets.halfA.tex : targets.scene.tex);
    T(p, "uQuarter", blur ? targets.quarterA.tex : targets.scene.tex);
    T(p, "uDrops", targets.drops.tex);
    T(p, "uMist", targets.mist.tex);
    T(p, "uNoise", gpu.noise);
    T(p, "uLightsT", targets.lights.tex);
    fullPass();
    gl.bindVertexArray(null);

    if (q) {
      gl.endQuery(timer.TIME_ELAPSED_EXT);
      gpu.query = q;
    } else if (gpu.query && gl.getQueryParameter(gpu.query, gl.QUERY_RESULT_AVAILABLE)) {
      if (!gl.getParameter(timer.GPU_DISJOINT_EXT)) stats.gpuMs = gl.getQueryParameter(gpu.query, gl.QUERY_RESULT) / 1e6;
      gl.deleteQuery(gpu.query);
      gpu.query = null;
    }
    stats.renderMs = performance.now() - t0;
  }

  function draw() {
    buildDraws(draws, { L, look, world, lamps: lampsOf, sheet, gusts, gust: drifts.gust, time: drifts.time, beaconAngle: drifts.beacon });
    stats.sprites = draws.ns;
    stats.lights = draws.nl;
    stats.planes = 0;
    for (const p of world.planes) if (p.on && p.kind !== "park") stats.planes++;
    render();
  }

  function frame(ms = 33) {
    if (destroyed || lost || !gpu) return;
    const t0 = performance.now();
    if (!targets) resize(true);
    if (!opts.still) step(clamp(Number(ms) || 0, 0, 100) / 1000);
    draw();
    stats.jsMs = performance.now() - t0;
  }

  function redrawIfStill() {
    if (opts.still && !destroyed && !lost && gpu) frame(0);
  }

  function set(partial = {}) {
    if (destroyed) return;
    const was = { ...opts };
    Object.assign(opts, partial);
    opts.flow = opts.flow < 0 ? -1 : 1;
    const changed = (key) => key in partial && partial[key] !== was[key];
    if (changed("events")) {
      reseed();
      world.reseed(eventsSeed);
    }
    target = lookFor(opts, L);
    world.weather = opts.weather;
    world.flow = opts.flow;
    if (changed("seed") || changed("size") || changed("elevationFt") || changed("airlines")) {
      L = layoutFor(opts.seed, opts.size, opts.elevationFt);
      target = lookFor(opts, L);
      newWorld();
      if (gpu && !lost) paint();
      else airport = null;
      wipeGlass(glass);
      mistFresh = true;
      start();
    } else if (opts.still || was.still !== opts.still) {
      ease(look, target, 0, true);
      if (opts.still) {
        wipeGlass(glass);
        mistFresh = true;
        startStill();
      } else {
        world.stopped = false;
        world.resume();
      }
    }
    redrawIfStill();
  }

  function onLost(e) {
    e.preventDefault();
    if (lost) return;
    lost = true;
    stats.losses++;
    gpu = null;
    targets = null;
  }
  function onRestored() {
    if (destroyed) return;
    lost = false;
    try {
      initGpu();
    } catch (error) {
      console.warn(`wxscene: ${error.message}`);
      return;
    }
    resize(true);
    redrawIfStill();
  }

  let observer = null;
  function free() {
    if (observer) observer.disconnect();
    observer = null;
    canvas.removeEventListener("webglcontextlost", onLost);
    canvas.removeEventListener("webglcontextrestored", onRestored);
  }

  canvas.addEventListener("webglcontextlost", onLost);
  canvas.addEventListener("webglcontextrestored", onRestored);
  try {
    initGpu();
  } catch (error) {
    console.warn(`wxscene: ${error.message}`);
    free();
    gl.getExtension("WEBGL_lose_context")?.loseContext();
    return null;
  }
  if (opts.observe && typeof ResizeObserver === "function") {
    observer = new ResizeObserver(() => {
      if (resize()) redrawIfStill();
    });
    observer.observe(canvas);
  }
  resize(true);
  start();
  redrawIfStill();

  function destroy() {
    if (destroyed) return;
    destroyed = true;
    free();
    if (!lost && gpu) {
      freeTargets();
      for (const t of [gpu.noise, gpu.shape, gpu.billow, ...(gpu.airport || []), ...(gpu.sheet || [])]) gl.deleteTexture(t);
      for (const b of [gpu.tri, gpu.quad, gpu.sprites.inst, gpu.lights.inst, gpu.drops.inst]) gl.deleteBuffer(b);
      for (const v of [gpu.full, gpu.sprites, gpu.lights, gpu.drops]) gl.deleteVertexArray(v.vao);
      for (const p of Object.values(gpu.P)) gl.deleteProgram(p.prog);
      if (gpu.query) gl.deleteQuery(gpu.query);
      gpu.ext.lose?.loseContext();
    }
    gpu = null;
    airport = null;
    sheet = null;
  }

  const debug = {
    spawn(kind, type = null) {
      if (destroyed) return false;
      if (type) {
        const airliner = !!opts.airlines && AIRLINER.includes(type);
        const onSheet = typesOf(type).every((t) => AC[t] && sheet && sheet.rects[`${t}:side`]);
        if (!airliner && !onSheet) return false;
      }
      return world.spawn(kind, type);
    },
    clear: () => world.clear(),
    resume: () => world.resume(),
    simulate: (seconds) => world.simulate(seconds),
    get planes() {
      return world.planes.filter((p) => p.on).map((p) => ({ type: p.type, kind: p.kind, phase: p.phase, X: p.X, d: p.d, alt: p.alt, v: p.v }));
    },
    get layout() {
      return L;
    },
    skyPass(n = 1) {
      if (destroyed || lost || !gpu) return null;
      if (!targets) resize(true);
      for (let i = 0; i < n; i++) skyPass();
      const px = new Uint8Array(4);
      gl.bindFramebuffer(gl.FRAMEBUFFER, targets.sky.fb);
      gl.readPixels(targets.sky.w >> 1, targets.sky.h >> 1, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      return px[0];
    },
  };

  return {
    set, frame, resize: () => { resize(); redrawIfStill(); }, destroy,
    get stats() {
      return stats;
    },
    debug,
  };
}
