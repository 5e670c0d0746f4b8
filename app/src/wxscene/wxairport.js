// Paints an airport's layout once into three layers the ground shader lights every frame: colour,
// material (depth, shine, facing up) and glow; and lists its lamps and the aircraft parked there.
// Everything is 2D canvas paths; what stands is queued and painted farthest first.
import { F, VW, depthOf, hashStr, makeRng } from "./wxpaint.js";
import { makeCanvas } from "./wxplanes.js";

const rgbOf = (c) => {
  if (Array.isArray(c)) return c;
  if (c[0] === "#") return [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));
  return c.match(/[\d.]+/g).slice(0, 3).map(Number);
};
const css = (c) => `rgb(${c.map((v) => Math.trunc(Math.min(255, Math.max(0, v)))).join(",")})`;
export const mixC = (a, b, t) => {
  const x = rgbOf(a);
  const y = rgbOf(b);
  return css(x.map((v, i) => v + (y[i] - v) * t));
};
export const shadeC = (c, t) => mixC(c, t > 0 ? "#ffffff" : "#000000", Math.abs(t));

// The trees: crown width for height, crown base, trunk, airiness, bark, leaves.
export const TREES = {
  oak: { w: [0.85, 1.15], base: 0.3, trunk: 0.07, air: 0, bark: "#4a3f33", leaves: ["#33432a", "#445831", "#566c39", "#6e8447"] },
  lime: { w: [0.58, 0.76], base: 0.24, trunk: 0.04, air: 0.2, bark: "#4d4439", leaves: ["#35482b", "#496134", "#5d763d", "#788f4c"] },
  birch: { w: [0.4, 0.52], base: 0.3, trunk: 0.026, air: 1, bark: "#bdb9ae", leaves: ["#3d4f2f", "#546a3b", "#6b8246", "#869a54"] },
  poplar: { w: [0.2, 0.27], base: 0.1, trunk: 0.03, air: 0.2, bark: "#55503f", leaves: ["#324429", "#435a31", "#556e3b", "#6c844a"] },
  spruce: { w: [0.34, 0.44], base: 0.08, trunk: 0.03, air: 0, bark: "#3b3028", leaves: ["#1d2c23", "#283b2e", "#364e3a", "#4b6447"] },
  pine: { w: [0.5, 0.68], base: 0.58, trunk: 0.036, air: 0.5, bark: "#6e4f3c", leaves: ["#243428", "#324731", "#455a3b", "#5d7347"] },
  bush: { w: [1.1, 1.7], base: 0, trunk: 0, air: 0, bark: "#3b3028", leaves: ["#33412a", "#445531", "#56683a", "#6c7d46"] },
};
const NORTH = ["EN", "ES", "EF", "EE", "EV", "EY", "BI", "BG", "CY", "CZ", "PA", "U", "LS", "LO"];

// The kinds that grow at an airport, the first the commonest.
export function treeKinds(L, rand) {
  if (L.bg === "mountains" || NORTH.some((p) => L.seed.toUpperCase().startsWith(p))) return ["spruce", "spruce", "pine", "spruce", "birch"];
  return rand() < 0.25 ? ["oak", "spruce", "lime", "pine", "birch"] : ["oak", "lime", "oak", "poplar", "birch", "lime"];
}

const SPAN = { atr: 27, crj: 25, nb: 36, wide: 65, jumbo: 65, super: 80 };
const SILL = { atr: 2.2, crj: 2.4, nb: 3.3, wide: 4.7, jumbo: 4.8, super: 5.1 };
const STAND_TYPES = [["atr", "crj", "crj", "nb", "nb"], ["nb", "nb", "nb", "wide", "wide", "crj"], ["nb", "wide", "wide", "jumbo", "super", "nb", "wide"]];
const TOWER_H = { small: 18, medium: 38, large: 72, huge: 95 };

export function paintAirport(L, k) {
  const W = Math.round(VW * k);
  const H = Math.round(190 * k);
  const [alb, mat, emi] = [0, 1, 2].map(() => makeCanvas(W, H));
  const ca = alb.getContext("2d", { willReadFrequently: true });
  const cm = mat.getContext("2d", { willReadFrequently: true });
  const ce = emi.getContext("2d", { willReadFrequently: true });
  cm.fillStyle = "rgb(250,0,0)";
  cm.fillRect(0, 0, W, H);
  ce.fillStyle = "#000";
  ce.fillRect(0, 0, W, H);
  for (const c of [ca, cm, ce]) c.setTransform(k, 0, 0, k, 0, 0);
  const rand = makeRng(hashStr(`${L.seed}|${L.size}|paint`));
  const R = (a, b) => a + (b - a) * rand();
  const pick = (list) => list[Math.floor(rand() * list.length) % list.length];
  const size = L.size;
  const big = size === "medium" || size === "large" || size === "huge";
  const half = (d) => L.Xat(VW, d);
  const sun = -L.sunSide;
  const lights = [];
  const parked = [];
  const queue = [];
  const later = (d, paint) => queue.push({ d, paint });

  // 1D smooth noise and its fractal sum.
  const table = Float32Array.from({ length: 1024 }, rand);
  const noise = (x, t = table) => {
    const i = Math.floor(x);
    const f = x - i;
    const a = t[i & 1023];
    const b = t[(i + 1) & 1023];
    return a + (b - a) * f * f * (3 - 2 * f);
  };
  const fractal = (x, n) => {
    let sum = 0;
    let wsum = 0;
    for (let i = 0, w = 0.5, f = 1; i < n; i++, w /= 2, f *= 2.07) (sum += w * noise(x * f + i * 17.3)), (wsum += w);
    return sum / wsum;
  };

  const matOf = (d, shine, up) => `rgb(${Math.round(depthOf(d) * 255)},${Math.round(shine * 255)},${Math.round(up * 255)})`;
  const fill = (path, col, d, shine = 0.1, up = 0.05, glow = null) => {
    ca.fillStyle = col;
    ca.fill(path);
    cm.fillStyle = matOf(d, shine, up);
    cm.fill(path);
    ce.fillStyle = glow || "#000";
    ce.fill(path);
  };
  const rect = (x, y, w, h) => {
    const p = new Path2D();
    p.rect(x, y, w, h);
    return p;
  };
  const lamp = (x, y, sz, col, I, d, ground = null, end = 0, kind = 0) => {
    lights.push({ x, y, size: sz, col, I, depth: depthOf(d), ground, end, kind });
  };

  function band(dFar, dNear, col, shine, up, glow = null, x0 = -4, x1 = VW + 4) {
    const y0 = L.yAt(dFar);
    const y1 = Math.min(192, L.yAt(dNear));
    if (y1 <= y0) return;
    ca.fillStyle = col;
    ca.fillRect(x0, y0, x1 - x0, y1 - y0);
    const g = cm.createLinearGradient(0, y0, 0, y1);
    for (let i = 0; i <= 6; i++) {
      const y = y0 + ((y1 - y0) * i) / 6;
      const d = y > L.hy ? Math.min(90000, (F * L.h) / (y - L.hy)) : 90000;
      g.addColorStop(i / 6, matOf(d, shine, up));
    }
    cm.fillStyle = g;
    cm.fillRect(x0, y0, x1 - x0, y1 - y0);
    ce.fillStyle = glow || "#000";
    ce.fillRect(x0, y0, x1 - x0, y1 - y0);
  }

  // ---- the background ----------------------------------------------------------------------------
  const grass = L.palette.grass;
  band(90000, 1, grass, 0.08, 1);
  for (let i = 0; i < 110; i++) {
    const d = L.rwy * 0.4 * 60 ** rand();
    const w = R(25, 180);
    const h = Math.max(0.25, (F * L.h) / d * R(0.04, 0.22));
    const x = R(-20, VW + 20);
    ca.globalAlpha = R(0.25, 0.55);
    ca.fillStyle = mixC(grass, pick(["#8a8352", "#4f6440", "#958b5c", "#5f7048", "#7a7a55", "#6b6a48"]), R(0.3, 0.7));
    ca.beginPath();
    ca.ellipse(x, L.yAt(d), w / 2, h / 2, 0, 0, Math.PI * 2);
    ca.fill();
  }
  ca.globalAlpha = 1;
  {
    const strip = size === "grass" ? 7 : 12;
    let i = 0;
    for (let d = size === "grass" ? 46 : L.apron; d < 2000; d += strip, i++) {
      const y0 = L.yAt(d + strip);
      const y1 = L.yAt(d);
      if (y1 - y0 < 0.14) break;
      ca.fillStyle = i % 2 ? "rgba(0,25,0,0.055)" : "rgba(255,255,215,0.05)";
      ca.fillRect(-4, y0, VW + 8, y1 - y0);
    }
  }

  function ridge(d, relief, base, col, freq, sharp, snow) {
    const off = rand() * 500;
    const yLine = L.hy + 0.3;
    const s = L.sAt(d);
    const pts = [];
    for (let x = -4; x <= 364; x += 1.5) {
      let n = fractal(x * freq + off, 5);
      if (sharp) n = 1 - Math.abs(2 * n - 1) * 0.9;
      n = n ** (sharp ? 1.6 : 1.1);
      pts.push([x, yLine - (base + relief * n) * s, n]);
    }
    const p = new Path2D();
    p.moveTo(-4, yLine + 1);
    for (const [x, y] of pts) p.lineTo(x, y);
    p.lineTo(364, yLine + 1);
    p.closePath();
    const top = Math.min(...pts.map((q) => q[1]));
    const g = ca.createLinearGradient(0, top, 0, yLine);
    g.addColorStop(0, shadeC(col, 0.06));
    g.addColorStop(1, shadeC(col, -0.12));
    fill(p, g, d, 0.02, 0.55);
    for (let i = 1; i < pts.length; i++) {
      const slope = (pts[i - 1][1] - pts[i][1]) / 1.5;
      const lit = slope * -L.sunSide;
      if (Math.abs(lit) > 0.15) {
        ca.fillStyle = lit > 0 ? "rgba(255,245,225,0.10)" : "rgba(10,15,30,0.14)";
        ca.fillRect(pts[i][0] - 0.75, pts[i][1], 1.5, yLine - pts[i][1]);
      }
      if (snow && pts[i][2] > snow) {
        const full = (base + relief) * s;
        const depth = (pts[i][2] - snow) * full * (0.5 + 0.4 * noise(pts[i][0] * 0.7));
        fill(rect(pts[i][0] - 0.8, pts[i][1], 1.6, depth), "rgba(240,243,248,0.92)", d, 0.05, 0.9);
      }
    }
  }

  if (L.bg === "mountains") {
    const p = L.peaks;
    ridge(42000, 2600 * p + 600, 100, "#6f7682", 0.013, true, L.snowline);
    ridge(22000, 1300 * p + 300, 40, "#5b6670", 0.02, true, L.snowline + 0.08);
    ridge(9000, 380 * p + 120, 0, "#4c5a4e", 0.028, false, 0);
  } else if (L.bg === "hills") {
    ridge(14000, 420, 30, "#5f6e62", 0.011, false, 0);
    ridge(6500, 190, 0, "#55684c", 0.02, false, 0);
  } else if (L.bg === "sea") {
    const shore = R(2500, 4500);
    band(90000, shore, "#3d5866", 1, 1);
    cm.fillStyle = matOf(14000, 1, 1);
    cm.fillRect(-4, L.yAt(90000), VW + 8, L.yAt(shore) - L.yAt(90000));
    if (rand() < 0.7) {
      const left = rand() < 0.5;
      const w = R(0.2, 0.4) * VW;
      const rise = R(1.5, 5);
      const p = new Path2D();
      const x0 = left ? -4 : VW + 4 - w;
      p.moveTo(x0, L.hy + 0.3);
      for (let i = 0; i <= 24; i++) p.lineTo(x0 + (w * i) / 24, L.hy + 0.3 - rise * Math.sin((Math.PI * i) / 24) * (left ? 1 - i / 48 : 0.5 + i / 48));
      p.closePath();
      fill(p, "#55634f", 16000, 0.05, 0.5);
    }
  } else {
    for (let x = -4; x < 364; x += 0.8) {
      if (fractal(x * 0.05 + 40, 4) < 0.42) continue;
      const h = (L.h - 0.4) * 9 * 0.45 * L.sAt(5000);
      fill(rect(x, L.hy - h, 0.9, h), mixC("#46553f", "#566349", rand()), 5000, 0.03, 0.4);
    }
  }

  if (L.skyline) {
    const centre = R(0.2, 0.8) * VW;
    const spread = R(0.2, 0.35) * VW * (0.6 + L.skyline);
    const n = Math.round(40 + 110 * L.skyline);
    const dBase = L.bg === "sea" ? 5500 : 9000;
    for (let i = 0; i < n; i++) {
      const d = dBase * R(0.75, 1.3);
      const x = centre + (rand() + rand() + rand() - 1.5) * spread * 1.4;
      const dist = (x - centre) / spread;
      const hM = (30 + rand() ** 2.2 * 260 * L.skyline * Math.exp(-1.4 * dist * dist)) * (size === "huge" ? 1.3 : 1);
      const wM = R(25, 70);
      const col = pick(["#7d848c", "#8f8a82", "#6c7884", "#99968f", "#5f6b78"]);
      const shine = rand() < 0.4 ? 0.5 : 0.15;
      const s = L.sAt(d);
      const hU = hM * s;
      const wU = wM * s;
      const top = L.hy + 0.3 - hU;
      fill(rect(x - wU / 2, top, wU, hU), col, d, shine, 0.1);
      for (let y = top + 0.4; y < L.hy; y += 0.55) {
        for (let wx = x - wU / 2 + 0.2; wx < x + wU / 2 - 0.2; wx += 0.5) {
          if (rand() >= 0.38) continue;
          ce.globalAlpha = R(0.35, 0.9);
          ce.fillStyle = pick(["#ffcf8a", "#ffe2b0", "#d8e4ff", "#ffbf70"]);
          ce.fillRect(wx, y, 0.22, 0.22);
        }
      }
      ce.globalAlpha = 1;
      if (hU > 6 && rand() < 0.6) lamp(x, top - 0.3, 0.7, [1, 0.12, 0.08], 0.9, d, null, 0, 2);
    }
  }

  // ---- trees -------------------------------------------------------------------------------------
  const kinds = treeKinds(L, rand);
  const kindPick = () => (rand() < 0.4 ? kinds[0] : pick(kinds));
  const DABS = Array.from({ length: 8 }, (_, v) => Array.from({ length: 7 }, (_, i) => {
    const a = (i / 7) * Math.PI * 2 + 0.8 * v;
    const r = 1 + (0.14 * ((5 * i + 3 * v) % 7)) / 6;
    return [Math.cos(a) * r, Math.sin(a) * r];
  }));
  let dabAt = 0;
  const dab = (p, x, y, rx, ry, turn) => {
    const pts = DABS[dabAt++ % 8];
    const c = Math.cos(turn);
    const s = Math.sin(turn);
    pts.forEach(([u, v], i) => {
      const px = x + (u * rx * c - v * ry * s);
      const py = y + (u * rx * s + v * ry * c);
      if (i) p.lineTo(px, py);
      else p.moveTo(px, py);
    });
    p.closePath();
  };

  // One tree of hU units at x on the ground line yg, its clumps gathered into eight tone paths.
  function tree(kind, x, yg, hU, d) {
    const T = TREES[kind];
    const kd = Math.min(k, 2);
    const px = hU * kd;
    const rx = (hU * R(T.w[0], T.w[1])) / 2;
    const tint = R(-0.15, 0.15);
    const leaves = T.leaves.map((c) => mixC(c, tint > 0 ? "#8f8c3c" : "#1f3d30", Math.abs(tint)));
    const tones = [shadeC(leaves[0], -0.1), leaves[0], leaves[1], mixC(leaves[1], leaves[2], 0.35), shadeC(leaves[0], -0.22), leaves[2], mixC(leaves[2], leaves[3], 0.45), leaves[3]];
    const UP = [0.18, 0.26, 0.44, 0.52, 0.14, 0.7, 0.78, 0.93];
    const paths = tones.map(() => new Path2D());
    ca.fillStyle = "rgba(14,22,10,0.24)";
    ca.beginPath();
    ca.ellipse(x + L.sunSide * 0.35 * rx, yg, 1.1 * rx, Math.max(0.3, (rx * L.h) / d), 0, 0, Math.PI * 2);
    ca.fill();
    if (T.trunk && px > 9) {
      const th = Math.max(0.5, hU * T.trunk);
      const top = yg - hU * Math.min(0.9, T.base + 0.24);
      fill(taper(x, yg, th, th / 2, top), T.bark, d, 0.03, 0.12);
      fill(rect(sun > 0 ? x : x - th / 3, top, th / 3, yg - top), shadeC(T.bark, 0.2), d, 0.03, 0.3);
    }
    const toneFor = (l) => (l > 0.76 ? 7 : l > 0.6 ? 6 : l > 0.45 ? 5 : l > 0.3 ? 3 : l > 0.15 ? 2 : 1);
    if (kind === "spruce") {
      const tiers = Math.min(12, Math.max(3, Math.round(px / 6)));
      for (let t = 0; t < tiers; t++) {
        const yT = yg - hU * (T.base + (0.9 - T.base) * (t / tiers));
        const w = rx * (1 - (0.92 * t) / tiers) * R(0.85, 1.12);
        const boughs = Math.min(5, Math.max(1, Math.round((w * kd) / 5)));
        for (let b = 0; b < boughs; b++) {
          const across = boughs > 1 ? (b / (boughs - 1)) * 2 - 1 : 0;
          const bx = x + across * w * 0.5;
          const p = paths[t % 2 ? 0 : 1];
          p.moveTo(bx - w / boughs - 0.2, yT);
          p.lineTo(bx, yT - (hU * 0.9) / tiers - 0.3);
          p.lineTo(bx + w / boughs + 0.2, yT);
          p.closePath();
          const light = 0.56 + 0.36 * across * sun + R(-0.15, 0.15);
          if (light > 0.5) dab(paths[toneFor(light)], bx + sun * 0.2 * w / boughs, yT - 0.35 * hU / tiers, 0.4 * w / boughs, 0.25 * hU / tiers, 0);
        }
      }
      dab(paths[2], x, yg - 0.96 * hU, 0.3, 0.6, 0);
    } else {
      const ry = (hU * (1 - T.base)) / 2;
      const cy = yg - hU * T.base - ry;
      const tall = ry > 1.6 * rx;
      const n = Math.min(52, Math.max(2, Math.round(((Math.PI * rx * ry * kd * kd) / 42) * (tall ? 1.7 : 1) * (1 - 0.3 * T.air))));
      const rc = (Math.sqrt(rx * ry) * 1.3) / Math.sqrt(n) * (1 - 0.12 * T.air);
      const fine = rc * kd >= 5.2;
      for (let i = 0; i < n; i++) {
        const a = rand() * Math.PI * 2;
        const r = Math.sqrt(rand());
        const u = Math.cos(a) * r;
        const v = Math.sin(a) * r;
        const wide = tall ? rx * (0.4 + 0.6 * Math.sin(Math.PI * ((1 - v) / 2) ** 0.6)) : rx;
        const cx = x + u * wide;
        const cyy = cy + v * ry;
        const light = 0.44 - 0.28 * (-v) + 0.2 * sun * u + R(-0.1, 0.1);
        const s = (fine ? 1.1 : 1.3) * rc * R(0.55, 0.85);
        dab(paths[light < 0.2 ? 0 : 1], cx, cyy, s, s * R(0.5, 0.8), tall ? Math.PI / 2 : 0);
        if (light > (fine ? 0.24 : 0.3)) dab(paths[toneFor(light)], cx + sun * 0.07 * rc, cyy - 0.2 * s, 0.9 * s, 0.86 * s * 0.65, 0);
        if (light > (fine ? 0.54 : 0.6)) dab(paths[6], cx + sun * 0.14 * rc, cyy - 0.4 * s, 0.62 * s, 0.58 * s * 0.65, 0);
        if (fine && light > 0.76 && rand() < 0.6) dab(paths[7], cx + sun * 0.2 * rc, cyy - 0.56 * s, 0.34 * s, 0.32 * s * 0.65, 0);
      }
    }
    for (const i of [4, 0, 1, 2, 3, 5, 6, 7]) {
      ca.fillStyle = tones[i];
      ca.fill(paths[i]);
      cm.fillStyle = matOf(d, 0.04, UP[i]);
      cm.fill(paths[i]);
      if (i === 0 || i === 4) (ce.fillStyle = "#000"), ce.fill(paths[i]);
    }
  }

  const treeAt = (kind, X, d, hM) => later(d, () => tree(kind, L.xAt(X, d), L.yAt(d), hM * L.sAt(d), d));
  function treeRow(d, cover, hM, back) {
    const off = rand() * 300;
    const s = L.sAt(d);
    for (let x = -4; x < 364;) {
      const step = Math.max(0.5, hM * s * (back ? 0.62 : 0.42)) * R(0.6, 1.4);
      if (noise(x * 0.035 + off) <= cover) {
        const kind = kindPick();
        const hh = hM * R(0.65, 1.25) * (kind === "bush" ? 0.22 : 1);
        treeAt(kind, L.Xat(x, d), d, hh);
      }
      x += step;
    }
  }
  const copse = (n, X, d, spread) => {
    for (let i = 0; i < n; i++) treeAt(kindPick(), X + R(-spread, spread), d + R(-spread / 2, spread / 2), R(9, 17));
  };

  if (size === "grass") {
    const d0 = R(520, 780);
    treeRow(d0 * 1.3, 0.72, 17, true);
    treeRow(d0 * 1.13, 0.62, 16, true);
    treeRow(d0, 0.5, 15, false);
    const hedge = R(250, 330);
    const off = rand() * 300;
    for (let x = -4; x < 364; x += Math.max(0.5, 13 * L.sAt(hedge + 3) * 0.42) * R(0.6, 1.4)) {
      if (noise(x * 0.035 + off) <= 0.7) treeAt("bush", L.Xat(x, hedge + 3), hedge + 3, 13 * 0.22 * R(0.65, 1.25));
    }
    treeRow(hedge, 0.3, 13, false);
  } else {
    const d0 = R(1800, 2600);
    treeRow(d0 * 1.2, 0.6, 19, true);
    treeRow(d0, 0.5, 18, false);
    treeRow(R(1000, 1400), 0.34, 17, false);
  }

  // ---- buildings -----------------------------------------------------------------------------------
  // A front wM × hM metres centred on X at d, in units.
  const front = (X, d, wM, hM) => {
    const s = L.sAt(d);
    return { s, x0: L.xAt(X - wM / 2, d), w: wM * s, yg: L.yAt(d), h: hM * s };
  };
  // A shape narrowing from the ground line up to top.
  const taper = (x, yg, foot, head, top) => {
    const p = new Path2D();
    p.moveTo(x - foot / 2, yg);
    p.lineTo(x - head / 2, top);
    p.lineTo(x + head / 2, top);
    p.lineTo(x + foot / 2, yg);
    p.closePath();
    return p;
  };

  function box(X, d, wM, hM, col, roof, o = {}) {
    later(d, () => {
      const { s, x0, w, yg, h } = front(X, d, wM, hM);
      const top = yg - h;
      const g = ca.createLinearGradient(x0, 0, x0 + w, 0);
      g.addColorStop(0, shadeC(col, sun < 0 ? 0.05 : -0.07));
      g.addColorStop(1, shadeC(col, sun > 0 ? 0.05 : -0.07));
      fill(rect(x0, top, w, h), g, d, o.shine ?? 0.12, 0.05);
      const lift = L.h > hM ? ((L.h - hM) / d) * F * 0.04 : 0.15;
      const rh = Math.max(0.2, (o.roofDepth ?? 0.8) * lift);
      fill(rect(x0, top - rh, w, rh), roof, d + 5, 0.35, 0.95);
      fill(rect(x0, top - 0.15, w, 0.15), shadeC(roof, 0.22), d, 0.35, 0.5);
      ca.fillStyle = "rgba(15,18,24,0.3)";
      ca.fillRect(x0, top, w, 0.1);
      fill(rect(x0, yg - Math.min(h * 0.08, 0.4), w, Math.min(h * 0.08, 0.4)), shadeC(col, -0.3), d, 0.1, 0.05);
      if (o.glass) {
        const gy = yg - h * o.glass[1];
        const gh = h * (o.glass[1] - o.glass[0]);
        fill(rect(x0, gy, w, gh), L.palette.glass, d, 0.75, 0.05);
        const bay = Math.max(0.8, 6 * s);
        for (let x = x0; x < x0 + w - 0.2; x += bay) {
          ce.fillStyle = shadeC(o.glow || "#8a6c40", -0.7 * rand());
          ce.fillRect(x + 0.1, gy, Math.min(bay - 0.2, x0 + w - x), gh);
        }
        const sky = ca.createLinearGradient(0, gy, 0, gy + gh * 0.6);
        sky.addColorStop(0, "rgba(190,215,235,0.26)");
        sky.addColorStop(1, "rgba(190,215,235,0)");
        ca.fillStyle = sky;
        ca.fillRect(x0, gy, w, gh * 0.6);
        ca.fillStyle = "rgba(20,24,30,0.5)";
        for (let x = x0; x < x0 + w; x += Math.max(0.6, 3.5 * s)) ca.fillRect(x, gy, 0.08, gh);
        if (gh > 1.6) ca.fillRect(x0, gy + gh * 0.45, w, 0.08);
        if (w > 30 && h > 8) fill(rect(x0 + w / 2 - 1, yg - 2.2, 2, 2.2), "#30363c", d, 0.3, 0.05, "#7a6038");
      } else if (o.windows) {
        for (let y = top + 0.5; y < yg - 0.9; y += Math.max(0.7, 2.6 * s)) {
          for (let x = x0 + 0.3; x < x0 + w - 0.5; x += Math.max(0.8, 3.4 * s)) {
            const lit = rand() < 0.55;
            fill(rect(x, y, 0.4, 0.35), "#3a4048", d, 0.6, 0.05, lit ? pick(["#b08858", "#c8a878", "#a07a50"]) : null);
          }
        }
      }
    });
  }

  function hangar(X, d, wM, hM) {
    later(d, () => {
      const { s, x0, w, yg, h } = front(X, d, wM, hM);
      const col = L.palette.hangar;
      const p = new Path2D();
      p.moveTo(x0, yg);
      p.lineTo(x0, yg - 0.7 * h);
      p.quadraticCurveTo(x0 + w / 2, yg - 1.25 * h, x0 + w, yg - 0.7 * h);
      p.lineTo(x0 + w, yg);
      p.closePath();
      fill(p, col, d, 0.15, 0.05);
      for (let x = x0; x < x0 + w; x += Math.max(0.5, 1.1 * s)) {
        ca.fillStyle = "rgba(15,20,28,0.13)";
        ca.fillRect(x, yg - h, 0.06, h);
        ca.fillStyle = "rgba(255,255,255,0.1)";
        ca.fillRect(x + 0.06, yg - h, 0.06, h);
      }
      fill(rect(x0, yg - 0.78 * h, w, 0.08 * h), shadeC(col, 0.15), d, 0.4, 0.9);
      const doorW = 0.8 * w;
      const doorH = 0.6 * h;
      const dx0 = x0 + (w - doorW) / 2;
      const panels = Math.min(8, Math.max(3, Math.round(wM / Math.max(1.4, 4.2))));
      const open = 1 + Math.floor(rand() * 3);
      const pw = doorW / panels;
      for (let i = 0; i < panels; i++) {
        const px = dx0 + i * pw;
        if (i < open) fill(rect(px, yg - doorH, pw, doorH), "#2c2e31", d, 0.1, 0.05, "#9a7444");
        else fill(rect(px, yg - doorH, pw, doorH), shadeC(col, i % 2 ? 0.05 : -0.05), d, 0.2, 0.05, rand() < 0.3 ? "#6a5232" : null);
      }
      fill(rect(dx0, yg - doorH - 0.2, doorW, 0.2), shadeC(col, -0.25), d, 0.2, 0.05);
      lamp(dx0 + doorW / 2, yg - doorH - 0.4, 0.9, [1, 0.78, 0.45], 0.7, d, yg);
    });
  }

  function mast(X, d, hM) {
    later(d, () => {
      const s = L.sAt(d);
      const x = L.xAt(X, d);
      const yg = L.yAt(d);
      const h = hM * s;
      fill(taper(x, yg, s, 0.4 * s, yg - h), "#74777b", d, 0.2, 0.05);
      fill(taper(x + sun * 0.2 * s, yg, 0.4 * s, 0.16 * s, yg - h), "#a3a6a8", d, 0.2, 0.1);
      fill(rect(x - 0.8 * s, yg - 0.6 * s, 1.6 * s, 0.6 * s), "#9c9a92", d, 0.1, 0.3);
      const fw = Math.max(1.2, 4 * s);
      fill(rect(x - fw / 2, yg - h - 0.8 * s, fw, 0.8 * s), "#484b4f", d, 0.2, 0.05);
      const n = rand() < 0.5 ? 3 : 4;
      for (let r = 0; r < 2; r++) for (let i = 0; i < n; i++) fill(rect(x - fw / 2 + (i + 0.1) * (fw / n), yg - h - 0.8 * s + r * 0.4 * s, 0.8 * (fw / n), 0.3 * s), "#d8d4c4", d, 0.5, 0.05, "#ffbe78");
      for (let i = -1; i <= 1; i++) lamp(x + (i * fw) / 3, yg - h - 0.4 * s, 1.2, [1, 0.62, 0.25], 1.1, d, yg, 0, 3);
      const g = ce.createRadialGradient(x, yg, 0, x, yg, 30 * s);
      g.addColorStop(0, "rgba(255,150,70,0.30)");
      g.addColorStop(0.4, "rgba(255,130,55,0.12)");
      g.addColorStop(1, "rgba(255,120,40,0)");
      ce.save();
      ce.globalCompositeOperation = "lighter";
      ce.translate(x, yg);
      ce.scale(1, Math.max(0.05, L.h / d));
      ce.translate(-x, -yg);
      ce.fillStyle = g;
      ce.fillRect(x - 30 * s, yg - 30 * s, 60 * s, 60 * s);
      ce.restore();
    });
  }

  function tower(X, d) {
    const hM = TOWER_H[size] || 38;
    later(d, () => {
      const s = L.sAt(d);
      const x = L.xAt(X, d);
      const yg = L.yAt(d);
      const h = hM * s;
      const sw = Math.max(0.8, 6 * s);
      const cab = Math.max(2.4, 15 * s);
      const ch = Math.max(1.5, 6.5 * s);
      fill(taper(x, yg, sw, sw / 1.3, yg - h + ch), L.palette.facade, d, 0.12, 0.05);
      fill(rect(x - sw / 8, yg - h + ch + 0.5, sw / 4, h - ch - 1.5), "#3a3020", d, 0.5, 0.05, "#3a3020");
      fill(rect(x - cab / 2 - 0.2, yg - h + ch, cab + 0.4, 0.25), "#5a5e62", d, 0.2, 0.6);
      fill(rect(x - cab / 2, yg - h, cab, ch), "#2c3c46", d, 0.8, 0.05, "#2e4a44");
      ca.fillStyle = "rgba(190,215,235,0.22)";
      ca.fillRect(x - cab / 2, yg - h, cab, ch * 0.45);
      ca.fillStyle = "#1c2228";
      for (let i = 0; i <= 5; i++) ca.fillRect(x - cab / 2 + (i * cab) / 5 - 0.04, yg - h, 0.08, ch);
      fill(rect(x - cab / 2 - 0.2, yg - h - 0.3, cab + 0.4, 0.3), L.palette.roof, d, 0.3, 0.9);
      fill(rect(x - 0.05, yg - h - 1.5, 0.1, 1.2), "#6a6e72", d, 0.2, 0.05);
      lamp(x, yg - h - 1.6, 0.8, [1, 0.1, 0.05], 1, d, null, 0, 2);
      L.towerTop = [x, yg - h];
    });
  }

  function lampRow(d, spacing, X0, X1, sz, col, I, lift = 0.12, kind = 1, end = 0) {
    const yg = L.yAt(d);
    const first = Math.ceil(Math.min(X0, X1) / spacing) * spacing;
    for (let X = first; X <= Math.max(X0, X1); X += spacing) {
      const x = L.xAt(X, d);
      if (x < -6 || x > VW + 6) continue;
      lamp(x, yg - lift, sz, col, I, d, yg, end, kind);
    }
  }

  // ---- the far side --------------------------------------------------------------------------------
  const rwFar = L.rwy + L.rwyW / 2;
  const farD = size === "huge" ? L.rwy + 300 + R(90, 170) : rwFar + R(180, 420);
  if (size !== "grass") {
    const n = size === "small" ? 2 : L.hangarCount;
    const hw = half(farD);
    for (let i = 0; i < n; i++) {
      const wM = size === "large" || size === "huge" ? R(60, 110) : R(30, 60);
      const X = -hw + ((i + 0.5) / n) * 2 * hw + R(-0.2, 0.2) * hw;
      hangar(X, farD + R(0, size === "huge" ? 50 : 120), wM, wM * R(0.3, 0.42));
    }
    if (size === "huge") {
      for (let i = 0; i < 4; i++) {
        const d = L.rwy2 + R(350, 550);
        box(R(-1, 1) * half(d) * 0.8, d, R(120, 220), R(14, 22), pick(["#a49d8d", "#8e9499", "#b3ad9c"]), L.palette.roof, { glass: [0.18, 0.32], glow: "#e0b070", roofDepth: 1.5 });
      }
    }
    const copses = size === "small" ? 2 : 3;
    for (let i = 0; i < copses; i++) {
      const d = size === "small" ? rwFar + R(60, 200) : farD + R(60, 200);
      copse(3 + Math.floor(rand() * 4), R(-0.9, 0.9) * half(d), d, 45);
    }
    const towerD = size === "small" && !L.towerFar ? (L.twy || L.rwy) - 40 : farD + (size === "huge" ? 20 : 60);
    tower(L.towerX * 0.8 * half(towerD), towerD);
    if (size === "huge") {
      band(L.rwy2 + 30, L.rwy2 - 30, "#3b3d40", 0.85, 1);
      const y = L.yAt(L.rwy2);
      fill(rect(-4, y - 0.05, VW + 8, 0.1), "#cfcfca", L.rwy2, 0.85, 1);
      lampRow(L.rwy2 + 30, 60, -half(L.rwy2 + 30) - 60, half(L.rwy2 + 30) + 60, 0.45, [1, 0.97, 0.88], 0.8);
      lampRow(L.rwy2 - 30, 60, -half(L.rwy2 - 30) - 60, half(L.rwy2 - 30) + 60, 0.4, [1, 0.97, 0.88], 0.7);
    }
  }

  // ---- the runway ------------------------------------------------------------------------------------
  const end = L.rwyEnd;
  const rx0 = end && end.side < 0 ? L.xAt(end.X, L.rwy) : -4;
  const rx1 = end && end.side > 0 ? L.xAt(end.X, L.rwy) : VW + 4;
  const rN = L.rwy - L.rwyW / 2;
  const rF = L.rwy + L.rwyW / 2;
  const inRwy = (X) => (!end || (end.side < 0 ? X >= end.X : X <= end.X));
  if (size === "grass") {
    const strip = mixC(grass, "#a8b46e", 0.5);
    band(rF, rN, strip, 0.08, 1, null, rx0, rx1);
    const q = L.rwyW / 4;
    for (const i of [1, 3]) band(rF - i * q, rF - (i + 1) * q, mixC(grass, "#bcc47e", 0.55), 0.08, 1, null, rx0, rx1);
    band(rF, rF - 1.2, mixC(grass, "#4c5a38", 0.5), 0.08, 1, null, rx0, rx1);
    band(rN + 1.2, rN, mixC(grass, "#4c5a38", 0.5), 0.08, 1, null, rx0, rx1);
    for (const d of [rN, rF]) {
      for (let X = -600; X <= 600; X += 50) {
        if (!inRwy(X)) continue;
        later(d, () => {
          const s = L.sAt(d);
          fill(rect(L.xAt(X, d) - s, L.yAt(d) - 0.7 * s, 2 * s, 0.7 * s), "#eeece4", d, 0.3, 0.5);
        });
      }
    }
  } else {
    band(rF, rN, "#3d3f42", 0.85, 1, null, rx0, rx1);
    for (let i = 0; i < 14; i++) {
      const d = L.rwy + R(-0.2, 0.2) * L.rwyW;
      const x = R(rx0, rx1);
      ca.fillStyle = "rgba(20,20,22,0.35)";
      ca.fillRect(x, L.yAt(d) - 0.1, R(10, 60), Math.max(0.08, 0.6 * L.sAt(d) * L.h / d));
    }
    band(rF - 1, rF - 2, "#cfcfca", 0.85, 1, null, rx0, rx1);
    band(rN + 2, rN + 1, "#cfcfca", 0.85, 1, null, rx0, rx1);
    const cl = (a, b) => band(L.rwy + 0.5, L.rwy - 0.5, "#d6d6d0", 0.85, 1, null, L.xAt(a, L.rwy), L.xAt(b, L.rwy));
    for (let X = -3000; X < 3000; X += 50) if (inRwy(X) && inRwy(X + 30)) cl(X, X + 30);
    if (end) {
      const inward = -end.side;
      const X0 = end.X + inward * 0.15 * 45;
      for (let i = 0; i < 6; i++) {
        const a = L.rwy - L.rwyW / 2 + ((i + 0.5) / 6) * L.rwyW;
        band(a + 0.9, a - 0.9, "#dcdcd6", 0.85, 1, null, Math.min(L.xAt(X0, a), L.xAt(X0 + inward * 0.75 * 45, a)), Math.max(L.xAt(X0, a), L.xAt(X0 + inward * 0.75 * 45, a)));
      }
      for (const [at, len, wf] of [[150, 22, 0.09], [300, 22, 0.09], [400, 45, 0.2], [600, 22, 0.09]]) {
        for (const sgn of [-1, 1]) {
          const a = L.rwy + sgn * 0.22 * L.rwyW;
          const xa = L.xAt(end.X + inward * at, a);
          const xb = L.xAt(end.X + inward * (at + len), a);
          band(a + (wf * L.rwyW) / 2, a - (wf * L.rwyW) / 2, "#d8d8d2", 0.85, 1, null, Math.min(xa, xb), Math.max(xa, xb));
        }
      }
      const pa = L.xAt(end.X, L.rwy);
      const pb = L.xAt(end.X + end.side * 60, L.rwy);
      band(rF, rN, "#4a4b4c", 0.8, 1, null, Math.min(pa, pb), Math.max(pa, pb));
      for (let i = 0; i < 3; i++) {
        const xa = L.xAt(end.X + end.side * (12 + i * 20), L.rwy);
        band(L.rwy + 0.5, L.rwy - 0.5, "#b8962e", 0.8, 1, null, Math.min(xa, xa + end.side * 8 * L.sAt(L.rwy)), Math.max(xa, xa + end.side * 8 * L.sAt(L.rwy)));
      }
    }
    const bigLights = size === "large" || size === "huge";
    const lo = end && end.side < 0 ? end.X : -4000;
    const hi = end && end.side > 0 ? end.X : 4000;
    lampRow(rN - 1, 60, lo, hi, bigLights ? 0.75 : 0.65, [1, 0.96, 0.86], 1, 0.25);
    lampRow(rF + 1, 60, lo, hi, bigLights ? 0.65 : 0.55, [1, 0.96, 0.86], 0.85, 0.2);
    if (bigLights) lampRow(L.rwy, 30, lo, hi, 0.45, [1, 1, 0.95], 0.55, 0.05);
    if (end) {
      for (let i = 0; i < 7; i++) {
        const a = rN + ((i + 0.5) / 7) * L.rwyW;
        lamp(L.xAt(end.X, a), L.yAt(a) - 0.1, 0.75, [0.2, 1, 0.45], 1, a, L.yAt(a), end.side, 1);
      }
      for (let i = 1; i <= 8; i++) {
        const x = L.xAt(end.X + end.side * 30 * i, L.rwy);
        if (x < 0 || x > VW) break;
        lamp(x, L.yAt(L.rwy) - 0.1 - 0.05 * i, 0.8, [1, 0.95, 0.85], 0.9, L.rwy, L.yAt(L.rwy), 9, 1);
      }
    }
  }

  // ---- the near side ------------------------------------------------------------------------------------
  if (L.twy) {
    const tN = L.twy - 11.5;
    const tF = L.twy + 11.5;
    band(tF, tN, "#45474a", 0.8, 1);
    band(L.twy + 0.3, L.twy - 0.3, "#c39a2c", 0.8, 1);
    if (L.lane) {
      band(tN, L.apron, "#4d4f52", 0.75, 1);
      band(L.lane + 0.3, L.lane - 0.3, "#b08c2c", 0.75, 1);
    }
    for (const X of L.links) {
      const hw = 15;
      const p = new Path2D();
      p.moveTo(L.xAt(X - hw, tF), L.yAt(tF));
      p.lineTo(L.xAt(X - hw, rN), L.yAt(rN));
      p.lineTo(L.xAt(X + hw, rN), L.yAt(rN));
      p.lineTo(L.xAt(X + hw, tF), L.yAt(tF));
      p.closePath();
      fill(p, "#434548", (tF + rN) / 2, 0.8, 1);
      const c = new Path2D();
      c.moveTo(L.xAt(X - 0.3, tF), L.yAt(tF));
      c.lineTo(L.xAt(X - 0.3, rN), L.yAt(rN));
      c.lineTo(L.xAt(X + 0.3, rN), L.yAt(rN));
      c.lineTo(L.xAt(X + 0.3, tF), L.yAt(tF));
      c.closePath();
      fill(c, "#b8922c", (tF + rN) / 2, 0.8, 1);
      const hold = rN - Math.min(30, 0.45 * (rN - tF));
      for (const o of [0, 2.4]) {
        const a = L.xAt(X - hw, hold - o);
        const b = L.xAt(X + hw, hold - o);
        band(hold - o + 0.3, hold - o - 0.3, "#c9a02e", 0.8, 1, null, a, b);
      }
      for (let d = tF + 15; d < rN; d += 15) lamp(L.xAt(X, d), L.yAt(d) - 0.05, 0.45, [0.2, 1, 0.4], 0.7, d, L.yAt(d), 0, 1);
    }
    const nearEdge = L.lane ? L.apron : tN;
    lampRow(nearEdge, 30, -4000, 4000, 0.6, [0.25, 0.45, 1], 0.9);
    lampRow(tF, 30, -4000, 4000, 0.5, [0.25, 0.45, 1], 0.75);
  }
  if (size === "grass") band(L.apron, 1, mixC(grass, "#7c7a5a", 0.35), 0.1, 1);
  else {
    band(L.apron, 1, "#8b8a85", 0.65, 1);
    const yA = L.yAt(L.apron);
    const g = ce.createLinearGradient(0, yA, 0, 190);
    g.addColorStop(0, "rgba(120,70,30,0.16)");
    g.addColorStop(0.5, "rgba(110,62,26,0.10)");
    g.addColorStop(1, "rgba(60,34,14,0.05)");
    ce.fillStyle = g;
    ce.fillRect(-4, yA, VW + 8, 192 - yA);
    ca.fillStyle = "rgba(40,40,40,0.14)";
    for (let X = -2000; X <= 2000; X += 25) {
      const p = new Path2D();
      p.moveTo(L.xAt(X, L.apron), yA);
      p.lineTo(L.xAt(X, 5), L.yAt(5));
      ca.strokeStyle = "rgba(40,40,40,0.14)";
      ca.lineWidth = 0.08;
      ca.stroke(p);
    }
    ca.fillStyle = "rgba(40,40,40,0.1)";
    for (let d = L.apron; d > 8; d *= 0.9) ca.fillRect(-4, L.yAt(d), VW + 8, 0.07);
    for (let i = 0; i < 70; i++) {
      const d = R(10, L.apron - 22);
      const X = R(-1, 1) * half(d);
      const p = new Path2D();
      p.moveTo(L.xAt(X, d + 22), L.yAt(d + 22));
      p.lineTo(L.xAt(X + 25, d + 22), L.yAt(d + 22));
      p.lineTo(L.xAt(X + 25, d), L.yAt(d));
      p.lineTo(L.xAt(X, d), L.yAt(d));
      p.closePath();
      ca.fillStyle = rand() < 0.5 ? "rgba(255,255,255,0.04)" : "rgba(0,0,0,0.04)";
      ca.fill(p);
    }
    for (let i = 0; i < 18; i++) {
      const d = R(15, L.apron);
      ca.fillStyle = "rgba(30,28,24,0.18)";
      ca.beginPath();
      ca.ellipse(R(0, VW), L.yAt(d), R(1, 4) * L.sAt(d) * 0.3, Math.max(0.1, R(0.5, 1.5) * L.sAt(d) * L.h / d), 0, 0, Math.PI * 2);
      ca.fill();
    }
    if (L.road) {
      band(L.road + 5, L.road - 5, "#626262", 0.7, 1);
      for (let X = -1000; X < 1000; X += 8) {
        const a = L.xAt(X, L.road);
        const b = L.xAt(X + 4, L.road);
        if (b < -4 || a > VW + 4) continue;
        band(L.road + 0.15, L.road - 0.15, "#d8d8d0", 0.7, 1, null, a, b);
      }
    }
  }

  // ---- by size ---------------------------------------------------------------------------------------
  const away = -L.pierSide;
  if (size === "grass") {
    const hd = R(95, 120);
    const hX = away * R(0.3, 0.6) * half(hd);
    const hw = R(22, 30);
    hangar(hX, hd, hw, R(8, 10));
    later(52, () => {
      const s = L.sAt(52);
      const x = L.xAt(-hX * 0.4, 52);
      const yg = L.yAt(52);
      fill(rect(x - 0.4 * s, yg - 1.8 * s, 0.8 * s, 1.8 * s), "#b8322a", 52, 0.3, 0.05);
      fill(rect(x - 0.3 * s, yg - 1.5 * s, 0.6 * s, 0.5 * s), "#e8e4dc", 52, 0.4, 0.05, "#ffe0b0");
      lamp(x, yg - 2.6 * s, 1.0, [1, 0.75, 0.42], 0.8, 52, yg);
    });
    for (let i = 0; i < 8; i++) {
      const nearSide = i < 4;
      const d = nearSide ? R(rN - 88, rN - 14) : R(rF + 24, rF + 245);
      const edge = (rand() < 0.5 ? -1 : 1) * R(0.75, 1.05) * half(d);
      treeAt(kindPick(), edge, d, R(9, 17));
    }
    later(62, () => {
      const s = L.sAt(62);
      const yg = L.yAt(62);
      fill(rect(-4, yg - 1.1 * s, VW + 8, Math.max(0.08, 0.08 * s)), "#f0efe8", 62, 0.3, 0.1);
      for (let X = -half(62) - 3; X < half(62) + 3; X += 2.5) fill(rect(L.xAt(X, 62) - 0.05 * s, yg - 1.2 * s, Math.max(0.06, 0.1 * s), 1.2 * s), "#f0efe8", 62, 0.3, 0.1);
    });
    parked.push({ type: "cub", X: R(-0.6, 0.6) * half(60), d: R(56, 66), dir: rand() < 0.5 ? -1 : 1, still: true });
    if (rand() < 0.6) parked.push({ type: "c172", X: hX + (hw / 2 + 8) * -away, d: hd - 12, dir: away, still: true });
  } else if (size === "small") {
    const side = away;
    [200, 174, 148].forEach((d) => hangar(side * R(0.45, 0.8) * half(d), d, R(24, 36), R(8, 11)));
    const bX = L.pierSide * 0.5 * half(150);
    box(bX, 150, 32, 6, L.palette.facade, L.palette.roof, { glass: [0.55, 0.75], glow: "#9a7a50" });
    for (let i = 0; i < 4; i++) {
      const d = R(80, 120);
      parked.push({ type: pick(["c172", "c172", "twin", "pc12", "cub"]), X: R(-0.7, 0.7) * half(d), d, dir: rand() < 0.5 ? -1 : 1, still: true });
    }
    if (rand() < 0.7) parked.push({ type: "bizjet", X: bX - L.pierSide * 30, d: 130, dir: -L.pierSide });
    mast(L.pierSide * 0.2 * half(120), 120, 10);
    mast(-L.pierSide * 0.5 * half(110), 110, 10);
  } else {
    pier();
  }

  function pier() {
    const i = { medium: 0, large: 1, huge: 2 }[size];
    const s0 = L.pierSide;
    const fX = s0 * [56, 76, 86][i];
    const hM = [11, 14, 17][i];
    const dNear = 40;
    const dFar = L.apron - 8;
    const types = STAND_TYPES[i];
    const stands = [];
    const first = pick(types);
    stands.push({ type: first, d: L.apron - [24, 36, 44][i] });
    if ((size === "large" || size === "huge") && s0 > 0) {
      const prev = stands[0];
      for (const t of types) {
        const d = prev.d - SPAN[prev.type] / 2 - 5 - SPAN[t] / 2;
        if (d - SPAN[t] / 2 >= L.road + 5 + 7) {
          stands.push({ type: t, d });
          break;
        }
      }
    }
    later(dFar, () => {
      const xa = L.xAt(fX, dFar);
      const xb = L.xAt(fX, dNear);
      const ya = L.yAt(dFar);
      const yb = L.yAt(dNear);
      const ha = hM * L.sAt(dFar);
      const hb = hM * L.sAt(dNear);
      const wall = new Path2D();
      wall.moveTo(xa, ya);
      wall.lineTo(xa, ya - ha);
      wall.lineTo(xb, yb - hb);
      wall.lineTo(xb, yb);
      wall.closePath();
      ca.fillStyle = L.palette.facade;
      ca.fill(wall);
      const g = cm.createLinearGradient(xa, 0, xb, 0);
      g.addColorStop(0, matOf(dFar, 0.12, 0.05));
      g.addColorStop(1, matOf(dNear, 0.12, 0.05));
      cm.fillStyle = g;
      cm.fill(wall);
      ce.fillStyle = "#000";
      ce.fill(wall);
      const at = (f, t) => [xa + (xb - xa) * t, ya + (yb - ya) * t - (ha + (hb - ha) * t) * f];
      const quad = (f0, f1, col, glow) => {
        const p = new Path2D();
        p.moveTo(...at(f0, 0));
        p.lineTo(...at(f1, 0));
        p.lineTo(...at(f1, 1));
        p.lineTo(...at(f0, 1));
        p.closePath();
        ca.fillStyle = col;
        ca.fill(p);
        if (glow) (ce.fillStyle = glow), ce.fill(p);
      };
      quad(0, 0.3, shadeC(L.palette.facade, -0.15));
      quad(0.42, 0.84, L.palette.glass, shadeC("#8a6840", -0.75 * rand()));
      quad(0.98, 1.02, shadeC(L.palette.roof, 0.22));
      for (let t = 0; t < 1; t += 4 / (dFar - dNear)) {
        const [x0, y0] = at(0.42, t);
        const [, y1] = at(0.84, t);
        ca.fillStyle = "rgba(20,24,30,0.5)";
        ca.fillRect(x0, y1, 0.06, y0 - y1);
      }
    });
    for (const st of stands) {
      const bridge = R(14, 22);
      const noseX = fX - s0 * (bridge + 1.5);
      parked.push({ type: st.type, X: noseX, d: st.d, dir: s0, nose: true, gate: true });
      const sp = SPAN[st.type];
      const yS = L.yAt(st.d);
      ca.strokeStyle = "rgba(205,165,45,0.75)";
      ca.lineWidth = 0.12;
      ca.beginPath();
      ca.moveTo(L.xAt(noseX, st.d), yS);
      ca.quadraticCurveTo(L.xAt(noseX - s0 * 40, st.d), yS, L.xAt(noseX - s0 * 60, L.lane || L.apron), L.yAt(L.lane || L.apron));
      ca.stroke();
      const bar = L.xAt(noseX + s0 * 1, st.d);
      ca.strokeStyle = "rgba(205,165,45,0.75)";
      ca.beginPath();
      ca.moveTo(bar, L.yAt(st.d + 3));
      ca.lineTo(bar, L.yAt(st.d - 3));
      ca.stroke();
      ca.strokeStyle = "rgba(190,60,50,0.5)";
      const back = { atr: 27, crj: 36, nb: 38, wide: 67, jumbo: 71, super: 73 }[st.type] + 8;
      const box4 = [[noseX, st.d - sp / 2 - 4], [noseX - s0 * back, st.d - sp / 2 - 4], [noseX - s0 * back, st.d + sp / 2 + 4], [noseX, st.d + sp / 2 + 4]];
      ca.beginPath();
      box4.forEach(([X, d], j) => (j ? ca.lineTo(L.xAt(X, d), L.yAt(d)) : ca.moveTo(L.xAt(X, d), L.yAt(d))));
      ca.closePath();
      ca.stroke();
      later(st.d - 1, () => {
        const s = L.sAt(st.d);
        const xP = L.xAt(fX, st.d);
        const xA = L.xAt(noseX + s0 * 1.5, st.d);
        const yTop = yS - 0.44 * hM * s;
        const ySill = yS - SILL[st.type] * s;
        const p = new Path2D();
        p.moveTo(xP, yTop);
        p.lineTo(xA, ySill - 2.7 * s);
        p.lineTo(xA, ySill);
        p.lineTo(xP, yTop + 2.7 * s);
        p.closePath();
        fill(p, "#b9bcbf", st.d, 0.2, 0.05);
        const w = new Path2D();
        w.moveTo(xP, yTop + 0.9 * s);
        w.lineTo(xA, ySill - 1.8 * s);
        w.lineTo(xA, ySill - 1.3 * s);
        w.lineTo(xP, yTop + 1.4 * s);
        w.closePath();
        fill(w, "#3a4048", st.d, 0.6, 0.05, "#6a5636");
        const cx = xP + (xA - xP) * 0.68;
        const cy = yTop + (ySill - yTop) * 0.68 + 2.7 * s;
        fill(rect(cx - 0.3 * s, cy, 0.6 * s, yS - cy), "#6a6e72", st.d, 0.2, 0.05);
        fill(rect(cx - 0.9 * s, yS - 0.6 * s, 1.8 * s, 0.6 * s), "#2a2c2e", st.d, 0.1, 0.05);
        lamp(xP, yTop - 0.5 * s, 0.9, [1, 0.7, 0.4], 0.6, st.d, yS);
      });
    }
    const mastH = [20, 25, 30][i];
    mast(fX, dFar + 4, mastH);
    mast(-s0 * 0.9 * half(L.apron - 5), L.apron - 5, mastH);
    if (size === "huge") {
      const d = L.rwy + 318;
      box(0, d, 420, 12, L.palette.facade, L.palette.roof, { glass: [0.45, 0.8], glow: "#9a7a50", roofDepth: 1.2 });
      for (let X = -half(d) - 40; X < half(d) + 40; X += R(55, 75)) parked.push({ type: pick(["nb", "wide", "nb", "jumbo"]), X, d: d - 30, dir: -1, far: true });
    }
  }

  // ---- the windsock and the rotating beacon ----------------------------------------------------------
  {
    const ws = L.windsock;
    later(ws.d, () => {
      const s = L.sAt(ws.d);
      const x = L.xAt(ws.X, ws.d);
      const yg = L.yAt(ws.d);
      fill(rect(x - Math.max(0.06, 0.08 * s), yg - ws.mast * s, Math.max(0.12, 0.16 * s), ws.mast * s), "#8a8c8e", ws.d, 0.3, 0.05);
      lamp(x, yg - ws.mast * s - 0.2, 0.7, [1, 0.1, 0.05], 0.8, ws.d, null, 0, 2);
      L.windsockPx = { x, y: yg - ws.mast * s, s, d: ws.d, len: ws.len };
    });
  }
  if (size !== "grass") {
    const onTower = rand() < 0.5;
    const d = size === "small" ? 165 : farD;
    const X = away * 0.85 * half(d);
    later(d - 0.01, () => {
      if (onTower && L.towerTop) {
        L.beacon = { x: L.towerTop[0] + 1.2, y: L.towerTop[1] + 1.4, depth: depthOf(d) };
        return;
      }
      const s = L.sAt(d);
      const x = L.xAt(X, d);
      const yg = L.yAt(d);
      fill(rect(x - 0.25 * s, yg - 18 * s, Math.max(0.1, 0.5 * s), 18 * s), "#7a7c80", d, 0.2, 0.05);
      L.beacon = { x, y: yg - 18 * s, depth: depthOf(d) };
    });
  }

  // Farthest first; painting one may queue more.
  while (queue.length) {
    let at = 0;
    for (let i = 1; i < queue.length; i++) if (queue[i].d > queue[at].d) at = i;
    queue.splice(at, 1)[0].paint();
  }

  // The painterly finish.
  const n1 = Float32Array.from({ length: 1024 }, rand);
  const n2 = Float32Array.from({ length: 1024 }, rand);
  const img = ca.getImageData(0, 0, W, H);
  const px = img.data;
  const rowN = new Float32Array(H);
  for (let y = 0; y < H; y++) rowN[y] = (noise((y / k) * 0.9, n2) - 0.5) * (y / k > L.hy ? 1 : 0.2);
  for (let y = 0; y < H; y++) {
    const yu = y / k;
    const base = 1 + 0.07 * rowN[y];
    for (let x = 0; x < W; x++) {
      const i = (y * W + x) * 4;
      if (!px[i + 3]) continue;
      const xu = x / k;
      const m = base + 0.11 * (noise(xu * 0.045 + yu * 0.4, n1) - 0.5) + 0.05 * (noise(xu * 0.35 + yu * 3.1, n2) - 0.5);
      px[i] = Math.min(255, px[i] * m);
      px[i + 1] = Math.min(255, px[i + 1] * m);
      px[i + 2] = Math.min(255, px[i + 2] * m);
    }
  }
  ca.putImageData(img, 0, 0);
  return { alb, mat, emi, lights, parked, k };
}
