// How the weather scene looks at each time of day and in each weather: the tables, the target look
// worked out from the options and the layout, easing toward it, the drifts that keep the sky moving,
// and the generated textures every shader samples (made once per page from fixed seeds).
import { hashStr, makeRng } from "./wxpaint.js";

const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16) / 255);
export const lum = (c) => 0.3 * c[0] + 0.55 * c[1] + 0.15 * c[2];
const mixN = (a, b, t) => a + (b - a) * t;
export const mix = (a, b, t) => a.map((v, i) => mixN(v, b[i], t));
const mul = (c, k) => c.map((v) => v * k);
const add = (a, b) => a.map((v, i) => v + b[i]);
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
export const smooth = (a, b, v) => {
  const t = clamp((v - a) / (b - a), 0, 1);
  return t * t * (3 - 2 * t);
};

const TOD_ROWS = {
  night: "#060a16 #161d30 #0c0f18 #000000 0 #1f283f 0.6 #121826 1 1 1 #1d2333 #0b0e16 0,-80 0,0",
  dawn: "#0f1631 #3a3b5c #5c4766 #ff9466 0 #2e3656 0.65 #2c3150 1 0.55 0.6 #4c4b68 #1d2034 1,-28 0,0",
  first: "#2a4174 #c49193 #ffa27e #ff9a70 0 #646a88 0.72 #8a7c90 0.7 0.12 0 #d6a0a2 #45475f 1,-12 0,0",
  sunrise: "#4f74b0 #ffc28c #ffa864 #ffb066 0.95 #9e97a6 0.85 #d9b9a4 0.25 0 0 #ffd3a6 #77708a 1,5 0.35,0.12",
  day: "#3d77c4 #bdd5ea #fff8e8 #fff1dc 1 #b3c1d6 1 #c2d2e2 0 0 0 #ffffff #9ba7b8 -0.4,130 0.95,0.55",
  evening: "#4677bb #e8d6b3 #ffd99e #ffe1a6 1 #b6ad9c 0.95 #ddd0b6 0 0 0 #fff0d8 #958f96 -0.78,50 0.6,0.35",
  sunset: "#3f5591 #ff9659 #ff8446 #ff7e3e 0.9 #9a7b78 0.78 #d99a7a 0.35 0 0 #ffb088 #694f69 -1,4 0.3,0.1",
  last: "#233266 #ad6c7d #cc756d #ff7a5c 0 #56517a 0.65 #6c5a78 0.75 0.1 0 #ad7584 #373554 -1,-12 0,0",
  dusk: "#0d1430 #2f3155 #433553 #ff8a60 0 #2a3150 0.65 #262b46 1 0.55 0.7 #3a3a58 #151829 -1,-28 0,0",
};
const TOD_KEYS = ["zen", "hor", "glow", "sunCol", "sunI", "amb", "ambI", "haze", "lights", "stars", "moon", "cLit", "cShade", "sun", "aim"];
const cell = (s) => (s[0] === "#" ? hex(s) : s.includes(",") ? s.split(",").map(Number) : Number(s));
const table = (rows, keys) => Object.fromEntries(Object.entries(rows).map(([name, row]) =>
  [name, Object.fromEntries(row.split(" ").map((s, i) => [keys[i], cell(s)]))]));
export const TOD = table(TOD_ROWS, TOD_KEYS);

const WX_ROWS = {
  clear: "0 0.1 0.26 0.5 0 0 0 0.35 0 1 0 0 0 0 0.045 none 0 0 0 0",
  little: "0.3 0.05 0.3 0.7 0.04 0 0 0.25 0.04 1 0 0 0 0 0.05 none 0 0 0.42 0",
  mostly: "0.66 0.07 0.28 0.85 0.18 0 0 0 0.3 0.75 0 0 0 0 0.06 none 0 0 0.5 0",
  overcast: "0.97 0.16 0.24 1.0 0.22 0.55 44 0 0.72 0.06 0 0 0 0 0.08 none 0 0 0 0.15",
  drizzle: "1 0.2 0.22 1.0 0.25 0.85 54 0 0.8 0 0.22 0 0 0.7 0.14 drizzle 0.2 0 0 0.4",
  rain: "1 0.18 0.22 1.1 0.38 0.9 52 0 0.85 0 0.6 0 0 1 0.1 rain 0.45 0 0 0.5",
  heavy: "1 0.17 0.21 1.2 0.55 1 56 0 0.92 0 1 0 0 1 0.26 heavy 0.7 0 0 0.8",
  storm: "1 0.13 0.24 1.5 0.75 1 54 0 0.95 0 0.85 0 0 1 0.26 storm 0.85 1 0 0.8",
  snow: "1 0.22 0.22 1.0 0.12 0.8 48 0 0.7 0 0 1 0 0.25 0.32 snow 0 0 0 0.6",
  fog: "1 0.3 0.2 0.8 0 0 0 0 0.6 0.25 0 0 1 0.3 0.2 fog 0 0 0 1",
};
const WX_KEYS = ["cov", "soft", "scale", "warp", "dark", "deck", "base", "wisp", "gloom", "sunVis", "rain", "snow", "fog", "wet", "haze", "glass", "shafts", "bolt", "shadow", "lowVis"];
export const WX = Object.fromEntries(Object.entries(WX_ROWS).map(([name, row]) =>
  [name, Object.fromEntries(row.split(" ").map((s, i) => [WX_KEYS[i], s === "none" ? null : Number.isNaN(Number(s)) ? s : Number(s)]))]));

const CLOUD_ROWS = {
  clear: [0.6, 0, 0.4, 0, 7], little: [0.4, 0, 0.3, 0, 7], mostly: [0.5, 0.08, 0.4, 1, 6.5],
  overcast: [0.3, 0.7, 0, 0, 2.2], drizzle: [0.3, 0.75, 0, 0, 1.8], rain: [0.32, 0.85, 0, 0, 2.2],
  heavy: [0.34, 0.9, 0, 0, 2.6], storm: [0.4, 1, 0, 0, 5], snow: [0.28, 0.5, 0, 0, 1.8], fog: [0.28, 0.4, 0, 0, 1.5],
};
export const CLOUD = Object.fromEntries(Object.entries(CLOUD_ROWS).map(([k, [thick, hang, high, ripple]]) => [k, { thick, hang, high, ripple }]));
export const cloudK = Object.fromEntries(Object.entries(CLOUD_ROWS).map(([k, row]) => [k, row[4]]));
export const TOWN = { grass: 0.15, small: 0.35, medium: 0.6, large: 0.85, huge: 1 };

// What lands on the glass: only its mist and focus shape the look.
export const GLASS_LOOK = {
  drizzle: { mist: 0, focus: 0.2 }, rain: { mist: 0, focus: 0.36 }, heavy: { mist: 0, focus: 0.45 },
  storm: { mist: 0, focus: 0.42 }, snow: { mist: 0, focus: 0.12 }, fog: { mist: 0.62, focus: 0.04 },
};

export function windOf(weather, wind) {
  const windy = String(weather).startsWith("wind-");
  return clamp(wind == null ? (windy ? 0.85 : 0.2) : Number(wind) || 0, 0, 1);
}

// The moon's place and phase follow the airport's code.
export function moonOf(seed) {
  return {
    x: 60 + (hashStr(`${seed}moon`) % 240),
    y: 14 + (hashStr(`${seed}moonY`) % 22),
    phase: ((hashStr(`${seed}phase`) % 1000) / 1000) * 2 - 1,
  };
}

export function lookFor(opts, layout) {
  const weather = String(opts.weather || "clear");
  const windy = weather.startsWith("wind-");
  const base = WX[windy ? weather.slice(5) : weather] ? (windy ? weather.slice(5) : weather) : "clear";
  const W = WX[base];
  const T = TOD[opts.time] || TOD.day;
  const g = W.gloom;
  const n = T.lights;
  const wind = windOf(weather, opts.wind);
  const s = base === "storm" ? 1 : 0;
  const hy = layout.hy;
  const o = {};

  const greyZ = mul([0.62, 0.65, 0.7], lum(T.zen) * 1.25 + 0.04);
  const greyH = mul([0.7, 0.72, 0.75], lum(T.hor) * 1.05 + 0.03);
  o.zen = mix(T.zen, mix(greyZ, [0.3, 0.3, 0.38], s * 0.5), g);
  let hor = mix(T.hor, greyH, g * 0.92);
  o.glowCol = mul(T.glow, (base === "fog" ? 0.25 : 1) * (1 - 0.75 * g) * (T.sunI > 0 ? 0.55 : 0.5));

  const e = T.sun[1];
  const low = e < 40;
  o.sunX = 180 + T.sun[0] * layout.sunSide * 120;
  o.sunY = hy - e;
  o.sunR = e < 14 ? 5.5 : 4.2;
  o.sunVis = T.sunI > 0 ? W.sunVis * clamp((e + 3) / 6, 0, 1) : 0;
  o.sunCol = mul(T.sunCol, T.sunI * (0.15 + 0.85 * W.sunVis));
  o.sunDir = [o.sunX === 180 ? 0.5 : Math.sign(o.sunX - 180) * 0.8, low ? 1 : -0.6];

  const moon = moonOf(layout.seed);
  const moonlit = T.moon === 1;
  const sl = moonlit
    ? [(moon.x - 180) / 160, 0.1 + 0.52 * (1 - moon.y / hy), 1]
    : [o.sunDir[0], low ? clamp(e / 60, 0.1, 0.6) + 0.05 : clamp(e / 100, 0.6, 1.3), o.sunDir[1]];
  const sn = Math.hypot(...sl);
  o.sunL = sl.map((v) => v / sn);

  const a = mul(T.amb, T.ambI * (1 - 0.18 * g) * (s ? 0.62 : 1));
  o.amb = mul(mix(a, mul([0.72, 0.75, 0.8], lum(a) * 1.05), 0.8 * g), base === "snow" ? 1.25 : 1);
  [o.aimUp, o.aimFront] = T.aim;

  o.hazeCol = mix(T.haze, mix(hor, greyH, 0.5), 0.7 * g);
  o.hazeK = W.haze * 1.5 * ((opts.elevationFt || 0) > 3000 ? 0.7 : 1);

  const f0 = mix(mul([0.78, 0.8, 0.83], lum(T.hor) * 0.85 + 0.12), T.glow, T.sunI > 0 ? 0.1 : 0.05);
  o.fogCol = mix(f0, mul(f0, 0.35), 0.75 * n);
  o.fogK = W.fog * 0.27;
  o.skyFog = W.fog * 0.92;

  o.cov = W.cov + (windy && base === "clear" ? 0.1 : 0);
  o.cloudK = cloudK[base] ?? 6;
  o.soft = W.soft * (windy ? 0.75 : 1);
  o.scale = W.scale * (windy ? 1.25 : 1);
  o.warp = W.warp * (windy ? 1.25 : 1) * (W.deck > 0.3 ? 0.55 : 1);
  o.dark = W.dark;
  o.deck = W.deck;
  o.base = W.base === 0 ? 0 : hy - (hy - W.base) * (hy / 74);
  o.wisp = CLOUD[base].high * (1 - 0.6 * n);
  o.thick = CLOUD[base].thick;
  o.hang = CLOUD[base].hang;
  o.ripple = CLOUD[base].ripple;
  o.streak = windy ? 1 : 0;

  let cl = T.cLit;
  let cs = T.cShade;
  if (moonlit) cl = mul(cl, 1.45);
  else if (low) cs = mix(cs, mul([0.66, 0.74, 1.05], lum(cs) * 1.1), 0.5);
  const rimK = (moonlit ? 1 : 1 - 0.85 * g) * (1 - W.fog);
  const rimCol = moonlit ? [0.2, 0.24, 0.34] : T.sunI > 0 ? mul(T.sunCol, low ? 0.55 : 0.16) : mul(T.glow, 0.45);
  o.rim = mul(rimCol, rimK);
  o.rimAt = moonlit ? [moon.x, moon.y] : [o.sunX, o.sunY];
  o.under = low ? (T.sunI > 0 ? 0.85 : e > -20 ? 0.6 : 0.22) * (1 - g) : 0;

  let cLit = mix(cl, mul(greyH, 0.98), 0.7 * g);
  let cShade = mix(cs, mul(greyZ, 0.72), 0.55 * g);
  if (W.deck > 0.3) cLit = mix(cLit, cShade, 0.25 + 0.25 * W.dark);
  if (base === "snow") {
    cLit = mix(cLit, hor, 0.35);
    cShade = mix(cShade, hor, 0.5);
  }
  if (s) {
    cLit = mul(cLit, 0.62);
    cShade = mix(cShade, [0.12, 0.13, 0.18], 0.55);
  }

  o.stars = T.stars * (1 - W.cov) * (1 - W.fog);
  o.moon = T.moon * clamp(1 - 1.1 * W.cov, 0, 1) * (1 - W.fog);
  o.lights = Math.max(n, 0.9 * W.lowVis);
  o.windows = n;

  const town = (TOWN[layout.size] ?? TOWN.medium) * (layout.skyline ? 1.2 : 1);
  const gn = n * town * (0.35 + 0.9 * W.cov) * (1 - 0.5 * W.fog);
  hor = mix(hor, [0.32, 0.24, 0.18], 0.32 * gn);
  const all = 0.2 + 0.8 * smooth(0.7, 1, W.cov);
  o.cShade = add(cShade, mul([0.1, 0.065, 0.04], gn * all));
  o.cLit = add(cLit, mul([0.12, 0.08, 0.05], gn * all));
  o.town = mul([0.15, 0.095, 0.055], gn);
  o.hor = hor;

  o.dayLights = 1 - n;
  o.wet = W.wet;
  o.snowGround = base === "snow" ? 1 : 0;
  o.rain = W.rain;
  o.snowFall = W.snow;
  o.shafts = W.shafts * (1 - 0.5 * n);
  o.bolt = W.bolt;
  o.shadow = W.shadow * W.sunVis * T.sunI;
  const glass = W.glass && GLASS_LOOK[W.glass];
  o.mist = glass ? glass.mist : 0;
  o.focus = glass ? glass.focus * (0.35 + 0.95 * n) : 0;
  o.wind = wind;
  o.windDir = (opts.flow ?? 1) < 0 ? 1 : -1;
  o.precCol = mix(mul(o.amb, 1.1), [0.85, 0.88, 0.95], 0.15);
  o.glassLight = mix(hor, o.amb, 0.5);
  o.mistCol = mix(mul(hor, 0.85), o.amb, 0.4);
  return o;
}

// Moves every value of cur toward tgt; jump (or a value not there yet) takes the target at once.
export function ease(cur, tgt, dt, jump = false) {
  const f = 1 - Math.exp(-dt / 0.6);
  for (const [key, t] of Object.entries(tgt)) {
    const c = cur[key];
    if (jump || c === undefined) cur[key] = Array.isArray(t) ? t.slice() : t;
    else if (Array.isArray(t)) for (let i = 0; i < t.length; i++) c[i] += (t[i] - c[i]) * f;
    else cur[key] = c + (t - c) * f;
  }
  return cur;
}

export function makeGusts(rand) {
  const g = new Float32Array(512);
  for (let i = 0; i < 512; i++) g[i] = rand();
  return g;
}

function gustNoise(table, t) {
  const i = Math.floor(t);
  const f = t - i;
  const a = table[((i % 512) + 512) % 512];
  const b = table[(((i + 1) % 512) + 512) % 512];
  return a + (b - a) * f * f * (3 - 2 * f);
}

export const gustAt = (table, time) => gustNoise(table, time * 0.45) * 0.65 + gustNoise(table, time * 1.7 + 200) * 0.35;

const wrap = (v) => v - Math.floor(v);
const PAIRS = ["forms", "lumps", "streak", "hiPatch", "hiFibre", "fog", "shadow", "ripple", "twinkle"];

// The drifts, their random starting points drawn where the sky starts.
export function makeDrifts(rand) {
  const D = { time: 0, gust: 0, mist: rand(), shafts: 0, rain: [0, 0, 0], snow: [0, 0, 0], sway: 0, beacon: 0 };
  for (const key of PAIRS) D[key] = [0, 0];
  for (const key of ["forms", "lumps", "hiFibre", "hiPatch", "shadow", "fog"]) D[key] = [rand(), rand()];
  return D;
}

function through(off, m, dx, dz) {
  off[0] = wrap(off[0] - (m[0] * dx + m[2] * dz));
  off[1] = wrap(off[1] - (m[1] * dx + m[3] * dz));
}

export function cloudMatrices(look) {
  const sA = look.scale * 0.7;
  const sB = 2.3 * sA;
  const along = 1 / (1 + 0.5 * look.streak);
  return {
    forms: [sA * 0.946 * along, sA * 0.325 * along, -sA * 0.325, sA * 0.946],
    lumps: [sB * 0.839 * along, -sB * 0.545 * along, sB * 0.545, sB * 0.839],
  };
}

export function drift(D, look, gusts, dt) {
  D.time += dt;
  D.gust = gustAt(gusts, D.time);
  const w = look.wind * (0.7 + 0.6 * D.gust);
  const sp = (0.004 + 0.03 * w) * dt;
  const wd = look.windDir;
  const M = cloudMatrices(look);
  const dx = wd * sp * 6.5;
  const dz = -0.9 * sp;
  through(D.forms, M.forms, dx, dz);
  through(D.lumps, M.lumps, 1.12 * dx + 0.005 * dt, 1.3 * dz - 0.007 * dt);
  D.streak[0] = wrap(D.streak[0] - 0.1 * dx);
  D.streak[1] = wrap(D.streak[1] - 0.1 * dz + 0.0009 * dt);
  D.hiPatch[0] = wrap(D.hiPatch[0] - wd * sp * 0.07);
  D.hiPatch[1] = wrap(D.hiPatch[1] + 0.00012 * dt);
  D.hiFibre[0] = wrap(D.hiFibre[0] - wd * sp * 0.11 - 0.00015 * dt);
  D.hiFibre[1] = wrap(D.hiFibre[1] + 0.0002 * dt);
  D.fog[0] = wrap(D.fog[0] - wd * (0.0015 + 0.004 * w) * dt);
  D.fog[1] = wrap(D.fog[1] + 0.0011 * dt);
  D.shadow[0] = wrap(D.shadow[0] - wd * sp * 0.6);
  D.shadow[1] = wrap(D.shadow[1] - 0.15 * sp);
  D.ripple[0] = wrap(D.ripple[0] + 0.011 * dt);
  D.ripple[1] = wrap(D.ripple[1] - 0.023 * dt);
  D.twinkle[0] = wrap(D.twinkle[0] + 0.071 * dt);
  D.twinkle[1] = wrap(D.twinkle[1] + 0.0437 * dt);
  D.mist = wrap(D.mist + 0.0019 * dt);
  D.shafts = wrap(D.shafts - wd * sp * 0.25);
  [13.5, 17, 21].forEach((r, i) => { D.rain[i] += r * dt; });
  [0.55 + 0.3 * w, 0.6 + 0.25 * w, 0.68 + 0.2 * w].forEach((r, i) => { D.snow[i] += r * dt; });
  D.sway += dt * (1.1 + w);
  D.beacon = (D.beacon + (dt * 12 * 2 * Math.PI) / 60) % (2 * Math.PI);
  return D;
}

const quintic = (t) => t * t * t * (t * (t * 6 - 15) + 10);

// Smooth tiling noise of a cx × cy lattice over a size × size field, added at weight.
function addLattice(out, size, cx, cy, rand, weight, stride = 1, offset = 0) {
  const lat = new Float32Array(cx * cy);
  for (let i = 0; i < lat.length; i++) lat[i] = rand();
  for (let y = 0; y < size; y++) {
    const v = (y / size) * cy;
    const j = Math.floor(v);
    const fy = quintic(v - j);
    const r0 = (j % cy) * cx;
    const r1 = ((j + 1) % cy) * cx;
    for (let x = 0; x < size; x++) {
      const u = (x / size) * cx;
      const i = Math.floor(u);
      const fx = quintic(u - i);
      const i1 = (i + 1) % cx;
      const top = lat[r0 + i] + (lat[r0 + i1] - lat[r0 + i]) * fx;
      const bot = lat[r1 + i] + (lat[r1 + i1] - lat[r1 + i]) * fx;
      out[(y * size + x) * stride + offset] += weight * (top + (bot - top) * fy);
    }
  }
}

let noiseCache = null;
// 512 × 512 RGBA bytes, each channel its own 16 × 16 tiling lattice.
export function noiseBytes() {
  if (noiseCache) return noiseCache;
  const rand = makeRng(hashStr("wx-noise"));
  const f = new Float32Array(512 * 512 * 4);
  for (let ch = 0; ch < 4; ch++) addLattice(f, 512, 16, 16, rand, 1, 4, ch);
  noiseCache = new Uint8Array(f.length);
  for (let i = 0; i < f.length; i++) noiseCache[i] = Math.round(f[i] * 255);
  return noiseCache;
}

const N = 256;
function smoothNoise(cx, cy, octaves, rand) {
  const f = new Float32Array(N * N);
  for (let o = 0, w = 1; o < octaves; o++, w /= 2) addLattice(f, N, cx << o, cy << o, rand, w);
  return f;
}

function lumps(c, octaves, rand) {
  const f = new Float32Array(N * N);
  for (let o = 0, w = 1; o < octaves; o++, w /= 2) {
    const n = c << o;
    const px = new Float32Array(n * n);
    const py = new Float32Array(n * n);
    for (let i = 0; i < n * n; i++) {
      px[i] = 0.15 + 0.7 * rand();
      py[i] = 0.15 + 0.7 * rand();
    }
    for (let y = 0; y < N; y++) {
      const v = (y / N) * n;
      const cj = Math.floor(v);
      for (let x = 0; x < N; x++) {
        const u = (x / N) * n;
        const ci = Math.floor(u);
        let best = 1;
        for (let dj = -1; dj <= 1; dj++) {
          for (let di = -1; di <= 1; di++) {
            const k = (((cj + dj + n) % n) * n) + ((ci + di + n) % n);
            const ddx = ci + di + px[k] - u;
            const ddy = cj + dj + py[k] - v;
            best = Math.min(best, ddx * ddx + ddy * ddy);
          }
        }
        f[y * N + x] += w * (1 - best);
      }
    }
  }
  return f;
}

function fill(f) {
  let lo = Infinity;
  let hi = -Infinity;
  for (const v of f) {
    lo = Math.min(lo, v);
    hi = Math.max(hi, v);
  }
  const span = hi - lo || 1;
  for (let i = 0; i < f.length; i++) f[i] = (f[i] - lo) / span;
  return f;
}

function pack(field, other) {
  const sx = new Float32Array(N * N);
  const sy = new Float32Array(N * N);
  let gmax = 0.000001;
  for (let y = 0; y < N; y++) {
    for (let x = 0; x < N; x++) {
      const i = y * N + x;
      sx[i] = (field[y * N + ((x + 1) % N)] - field[y * N + ((x + N - 1) % N)]) / 2;
      sy[i] = (field[((y + 1) % N) * N + x] - field[((y + N - 1) % N) * N + x]) / 2;
      gmax = Math.max(gmax, Math.hypot(sx[i], sy[i]));
    }
  }
  const bytes = new Uint8Array(N * N * 4);
  for (let i = 0; i < N * N; i++) {
    bytes[i * 4] = Math.round(field[i] * 255);
    bytes[i * 4 + 1] = Math.round(127.5 + (sx[i] / gmax) * 127);
    bytes[i * 4 + 2] = Math.round(127.5 + (sy[i] / gmax) * 127);
    bytes[i * 4 + 3] = Math.round(other[i] * 255);
  }
  return { bytes, slope: (gmax * 255 * 256) / 127 };
}

let cloudCache = null;
// The shape map (forms, high-cloud patches in alpha), the billow map (lumps, fibres in alpha) and
// the level table: level[c] is the forms' value above which c/64 of the sky lies.
export function cloudMaps() {
  if (cloudCache) return cloudCache;
  const rand = makeRng(hashStr("wx-clouds"));
  const forms = fill(smoothNoise(7, 7, 4, rand));
  const shape = pack(forms, fill(smoothNoise(5, 5, 3, rand)));
  const fibres = fill(smoothNoise(3, 28, 3, rand)).map((f) => 1 - Math.abs(2 * f - 1));
  const billow = pack(fill(lumps(6, 3, rand)), fibres);
  const hist = new Uint32Array(256);
  for (const v of forms) hist[Math.round(v * 255)]++;
  const level = new Float32Array(65);
  for (let c = 0; c <= 64; c++) {
    const limit = (c / 64) * forms.length;
    let sum = 0;
    let b = 255;
    while (b >= 0 && sum + hist[b] <= limit) sum += hist[b--];
    level[c] = (b + 0.5) / 255;
  }
  cloudCache = { size: N, shape: shape.bytes, shapeSlope: shape.slope, billow: billow.bytes, billowSlope: billow.slope, level };
  return cloudCache;
}
