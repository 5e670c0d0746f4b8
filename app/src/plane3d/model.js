// The tracked plane's triangle mesh, made in code from the same figures the weather scene draws
// its side views from: no model files. Axes are the side view's own (x along the length from its
// middle, nose positive; y up from the ground under the wheels; z towards the right wing), so the
// paint maps in that frame fit as they are. Metres throughout.
import { AC } from "../wxscene/wxplanes.js";
import { LIGHTSPEC, PLAN3D } from "./figures3d.js";
import { MAX_VERTICES, Mesh, PART, clamp, faceNormal, crossing, heightAt, lerp, pathPoints, stationAt, triangulate } from "./mesh.js";

export { PART, triangulate };

export const BUILT = new Set([...Object.keys(AC).filter((k) => AC[k].real), ...Object.keys(LIGHTSPEC)]);

export const GENERIC_KINDS = { narrowbody: "nb0", widebody: "wide0", quad: "jumbo", regional: "crj", turboprop: "atr", bizjet: "bizjet", single: "c172", twin: "twin", heli: "heli" };
export const HELI = { L: 10.8, D: 1.9, span: 10.7, gH: 0.55, finH: 1.2, finC: 0.9, chord: 0.5, name: "Helicopter" };

const models = new Map();
const figures = new Map();

// ---- the fuselage

function fuselage(M, T) {
  const L = T.L;
  const X = (f) => L / 2 - f * L;
  const crown = pathPoints(T.top, L, 16);
  const belly = pathPoints(T.bot, L, 16);
  const plan = pathPoints(T.plan.body, L, 1);
  const B = T.end.body;
  const D = T.D;
  const share = clamp((B.yc - T.belly) / D, 0.35, 0.65);
  const nAt = B.nAt ? pathPoints(B.nAt, L, 1) : null;
  const nUp = (x) => (nAt ? heightAt(nAt, x) : B.n || 2);
  const fair = T.fairing ? pathPoints(T.fairing, L, 10) : null;
  let fx0 = 0;
  let fx1 = 0;
  if (fair) {
    fx0 = Math.min(...fair.map((p) => p[0]));
    fx1 = Math.max(...fair.map((p) => p[0]));
  }
  const samples = [];
  for (let i = 0; i <= 42; i++) samples.push(heightAt(crown, X(0.45 + i / 100)));
  samples.sort((a, b) => a - b);
  const mainCrown = samples[12];
  const lobe = (c) => {
    const t = clamp((c - 0.72) / 0.18, 0, 1);
    return t * t * (3 - 2 * t);
  };
  const fEnd = (L / 2 - Math.min(crown[crown.length - 1][0], belly[belly.length - 1][0])) / L;
  const fs = [];
  for (let i = 1; i <= 18; i++) fs.push(0.2 * (i / 18) ** 1.7);
  for (let i = 1; i <= 9; i++) fs.push(0.2 + (0.48 * i) / 9);
  for (let i = 1; i <= 18; i++) fs.push(0.68 + ((fEnd - 0.68) * i) / 18);
  const start = M.mark();
  const mids = [];
  const rings = fs.map((f) => {
    const x = X(f);
    const yTop = heightAt(crown, x);
    const hump = !T.noLobe && yTop - mainCrown > 0.25 ? yTop - mainCrown : 0;
    const yt = yTop - hump;
    let yb = heightAt(belly, x);
    const w = Math.max(0.01, heightAt(plan, x));
    const up = nUp(x);
    let down = nAt ? up : 2.1;
    if (fair && x > fx0 && x < fx1) {
      const cut = crossing(fair, 0, x);
      const t = (x - fx0) / (fx1 - fx0);
      const k = Math.sin(Math.PI * t) ** 0.6;
      if (cut && cut[0] < yb) {
        yb = lerp(yb, cut[0], k);
        down = lerp(2.1, 3.2, k);
      } else {
        down = lerp(2.1, 2.8, k);
      }
    }
    const yw = yb + share * (yt - yb);
    mids.push([x, (yt + yb) / 2]);
    const ring = [];
    for (let k = 0; k < 24; k++) {
      const a = (2 * Math.PI * k) / 24;
      const c = Math.cos(a);
      const s = Math.sin(a);
      const n = c >= 0 ? up : down;
      const z = w * Math.sign(s) * Math.abs(s) ** (2 / n);
      const y = c >= 0 ? yw + (yt - yw) * c ** (2 / n) + hump * lobe(c) : yw - (yw - yb) * (-c) ** (2 / n);
      ring.push(M.v(x, y, z, PART.SKIN));
    }
    return ring;
  });
  M.fan(M.v(crown[0][0], crown[0][1], 0, PART.SKIN), rings[0]);
  M.joinRings(rings);
  const lastX = X(fs[fs.length - 1]);
  M.fan(M.v(lastX + 0.02, mids[mids.length - 1][1], 0, PART.SKIN), rings[rings.length - 1]);
  // The ring nearest x (the first of two as near): the rings run nose to tail, x falling.
  const midNear = (x) => {
    let lo = 0;
    let hi = mids.length;
    while (lo < hi) {
      const m = (lo + hi) >> 1;
      if (mids[m][0] > x) lo = m + 1;
      else hi = m;
    }
    if (lo === 0) return mids[0][1];
    if (lo === mids.length) return mids[lo - 1][1];
    return Math.abs(mids[lo][0] - x) < Math.abs(mids[lo - 1][0] - x) ? mids[lo][1] : mids[lo - 1][1];
  };
  M.orient(start, null, (nx, ny, nz, cx, cy, cz) => ny * (cy - midNear(cx)) + nz * cz);
  return {
    crownAt: (x) => heightAt(crown, x),
    bellyAt: (x) => heightAt(belly, x),
    halfWidth: (x) => Math.max(0.01, heightAt(plan, x)),
  };
}

// ---- wings, tailplanes, tips and fin

// Both sides of a lifting surface; answers the underside's height at z.
function liftingPair(M, planform, stations, { zIn, zEnd, most, m, every, part }) {
  const zs = [zIn, zEnd];
  for (const p of planform) if (p[1] > zIn && p[1] < zEnd) zs.push(p[1]);
  for (const s of stations) if (s[0] > zIn && s[0] < zEnd) zs.push(s[0]);
  const n = Math.max(1, Math.ceil((zEnd - zIn) / every));
  for (let i = 1; i < n; i++) zs.push(zIn + ((zEnd - zIn) * i) / n);
  zs.sort((a, b) => a - b);
  const kept = [];
  for (const z of zs) if (!kept.length || z > kept[kept.length - 1] + every / 2) kept.push(z);
  kept[kept.length - 1] = zEnd;
  const minZ = Math.min(...planform.map((p) => p[1]));
  const sections = kept.map((z) => {
    const range = crossing(planform, 1, Math.max(z, minZ + 0.01), true) || [0, 0];
    const [low, high] = stationAt(stations, z);
    const chord = range[1] - range[0];
    return { s: z, lead: range[1], trail: range[0], mid: (low + high) / 2, t: Math.min(high - low, most * chord), m };
  });
  M.loft(sections, (x, s, d) => M.v(x, d, s, part));
  M.loft(sections, (x, s, d) => M.v(x, d, -s, part));
  return (z) => stationAt(stations, z)[0];
}

function tipDevice(M, T, planform) {
  const L = T.L;
  const sides = (typeof T.tip[0] === "string" ? [T.tip] : T.tip).map((p) => pathPoints(p, L, 8));
  const ys = sides.flat().map((p) => p[1]);
  const yLo = Math.min(...ys);
  const yHi = Math.max(...ys);
  const end = T.end.tip;
  const ext = end.map(([z, y]) => {
    if (y >= yLo && y <= yHi) {
      let lo = Infinity;
      let hi = -Infinity;
      for (const s of sides) {
        const r = crossing(s, 1, y);
        if (r) {
          lo = Math.min(lo, r[0]);
          hi = Math.max(hi, r[1]);
        }
      }
      if (lo <= hi) return [lo, hi];
    }
    return crossing(planform, 1, z, true) || [0, 0];
  });
  const tris = triangulate(end);
  for (const side of [1, -1]) {
    const start = M.mark();
    const front = end.map(([z, y], i) => M.v(ext[i][1], y, side * z, PART.TIP));
    const back = end.map(([z, y], i) => M.v(ext[i][0], y, side * z, PART.TIP));
    for (const [a, b, c] of tris) {
      M.tri(front[a], front[b], front[c]);
      M.tri(back[a], back[c], back[b]);
    }
    for (let i = 0; i < end.length; i++) {
      const j = (i + 1) % end.length;
      M.quad(front[i], front[j], back[j], back[i]);
    }
    M.orient(start);
  }
}

function fin(M, T) {
  const out = pathPoints(T.fin, T.L, 10);
  const ys = out.map((p) => p[1]);
  const y0 = Math.min(...ys);
  const y1 = Math.max(...ys);
  const hw = T.end.fin;
  const halfAt = (y) => {
    if (y <= hw[0][0]) return hw[0][1];
    if (y > hw[hw.length - 1][0]) return 0.9 * hw[hw.length - 1][1];
    for (let i = 0; i + 1 < hw.length; i++) if (y <= hw[i + 1][0]) return lerp(hw[i][1], hw[i + 1][1], (y - hw[i][0]) / (hw[i + 1][0] - hw[i][0]));
    return hw[hw.length - 1][1];
  };
  const sections = [];
  for (let i = 0; i <= 16; i++) {
    const y = lerp(y0 + 0.02, y1 - 0.01, (i / 16) ** 1.4);
    const r = crossing(out, 1, y, true) || [0, 0];
    const chord = r[1] - r[0];
    sections.push({ s: y, lead: r[1], trail: r[0], mid: 0, t: Math.min(2 * halfAt(y), 0.2 * chord), m: 0 });
  }
  M.loft(sections, (x, s, d) => M.v(x, s, d, PART.FIN));
}

// ---- engines

const bezPts = (p0, p1, p2, p3, n) => {
  const out = [];
  for (let j = 1; j <= n; j++) {
    const t = j / n;
    const u = 1 - t;
    out.push([0, 1].map((i) => u * u * u * p0[i] + 3 * u * u * t * p1[i] + 3 * u * t * t * p2[i] + t * t * t * p3[i]));
  }
  return out;
};

function turbofan(M, T, e, pylon, under) {
  const L = T.L;
  const X = (f) => L / 2 - f * L;
  const [xl, xe, xc, xp] = e.x.map(X);
  const len = xl - xe;
  const r = e.d / 2;
  const rIn = e.dIn / 2;
  const rOut = e.dOut / 2;
  const rc = e.core / 2;
  const sc = (e.scarf || 0) / 2;
  const low = 1 - (e.flat || 0);
  const rp = (e.plug || 1.24 * e.core) / 2;
  const wide = (T.end.engW || e.d) / e.d;
  const y = e.y;
  const o = { around: 16, wide, low };
  const round = { around: 16 };
  for (const side of [1, -1]) {
    const z = side * e.lat;
    const lip = [xl, rIn];
    const a = bezPts(lip, [xl - 0.1 * len, 1.01 * r], [xl - 0.25 * len, r], [xl - 0.4 * len, r], 6);
    const b = bezPts(a[5], [xl - 0.68 * len, r], [xe + 0.12 * len, 1.1 * rOut], [xe, rOut], 7);
    M.lathe([lip, ...a, ...b], y, z, PART.COWL, { ...o, scarf: sc });
    const lipEnd = [xl - Math.min(0.25, 0.06 * len), 0.93 * rIn];
    M.lathe([[xl + 0.2 * sc, rIn], [xl - 0.05, 0.97 * rIn], lipEnd], y, z, PART.LIP, o);
    const fanX = xl - 0.16 * len;
    M.lathe([lipEnd, [fanX, 0.9 * rIn]], y, z, PART.DARK, o);
    M.flatRing(fanX, y, z, 0.22 * rIn, 0.9 * rIn, 1, PART.DARK, o);
    M.lathe([[fanX, 0.22 * rIn], [fanX + 0.25 * rIn, 0.12 * rIn], [fanX + 0.4 * rIn, 0.01]], y, z, PART.METAL, round);
    if (e.long) {
      M.flatRing(xe + 0.02, y, z, rp, rOut, -1, PART.DARK, o);
      M.lathe([[xe + 0.02, rp], [xc + 0.3 * (xp - xc), 0.9 * rp], [xp, 0.03]], y, z, PART.METAL, round);
    } else {
      const rc0 = Math.min(1.35 * rc, 0.85 * rOut);
      M.flatRing(xe + 0.03, y, z, rc0, 0.98 * rOut, -1, PART.DARK, o);
      M.lathe([[xe + 0.03, rc0], [xe - 0.5 * (xe - xc), lerp(rc0, rc, 0.6)], [xc, rc]], y, z, PART.METAL, round);
      const rq = Math.min(rp, 0.95 * rc);
      M.flatRing(xc, y, z, rq, rc, -1, PART.DARK, round);
      M.lathe([[xc, rq], [xc + 0.7 * (xp - xc), 0.62 * rp], [xp, 0.03]], y, z, PART.METAL, round);
    }
    if (e.rear) {
      const x0 = xl - 0.3 * len;
      const x1 = xl - 0.75 * len;
      const h = 0.35 * r;
      M.slab([[x0, y + h], [x1, y + 0.8 * h], [x1, y - 0.8 * h], [x0, y - h]], side * (e.lat - r * wide), side * 0.6 * (T.W / 2), PART.PYLON);
    } else if (pylon) {
      const pw = Math.max(0.18, 0.12 * e.d * wide);
      M.slab(pathPoints(pylon, L, 6), z - pw, z + pw, PART.PYLON);
    } else {
      const top = under(e.lat + 0.2);
      const pw = Math.max(0.18, 0.12 * e.d);
      M.slab([[xl - 0.25 * len, y + 0.8 * r], [xe - 0.2 * len, y + 0.7 * r], [xe - 0.2 * len, top], [xl - 0.1 * len, top]], z - pw, z + pw, PART.PYLON);
    }
  }
}

function turboprop(M, T, e) {
  const L = T.L;
  const X = (f) => L / 2 - f * L;
  const out = pathPoints(e.nacelle, L, 8);
  const xs = out.map((p) => p[0]);
  const x0 = Math.min(...xs);
  const x1 = Math.max(...xs);
  const rows = [];
  for (let i = 0; i <= 14; i++) {
    const x = lerp(x1 - 0.01, x0 + 0.01, i / 14);
    const r = crossing(out, 0, x) || [e.y, e.y];
    rows.push([x, r[0], r[1]]);
  }
  const hMax = Math.max(...rows.map((r) => r[2] - r[1]));
  const sd = (e.prop.spinner || [0.6, 0.5])[1];
  const xp = X(e.x[1]);
  const xt = X(e.x[0]);
  for (const side of [1, -1]) {
    const z = side * e.lat;
    const start = M.mark();
    const rings = rows.map(([x, lo, hi]) => {
      const h = hi - lo;
      const mid = (lo + hi) / 2;
      const hw = (e.w / 2) * Math.sqrt(Math.min(1, h / Math.max(hMax, 0.01)));
      const ring = [];
      for (let k = 0; k < 16; k++) {
        const a = (2 * Math.PI * k) / 16;
        const c = Math.cos(a);
        const s = Math.sin(a);
        ring.push(M.v(x, mid + (h / 2) * Math.sign(c) * Math.abs(c) ** 0.8, z + hw * Math.sign(s) * Math.abs(s) ** 0.8, PART.NACELLE));
      }
      return ring;
    });
    M.joinRings(rings);
    M.fan(M.v(rows[0][0], (rows[0][1] + rows[0][2]) / 2, z, PART.NACELLE), rings[0]);
    const last = rows[rows.length - 1];
    M.fan(M.v(last[0], (last[1] + last[2]) / 2, z, PART.NACELLE), rings[rings.length - 1]);
    M.orient(start);
    M.lathe([[xp - 0.12, sd / 2], [xp, sd / 2], [lerp(xp, xt, 0.55), 0.38 * sd], [xt, 0.02]], e.y, z, PART.METAL, { around: 14 });
    M.disc([xp - 0.04, e.y, z], e.prop.dia, "x");
  }
}

function propeller(M, centre, dia, spinner) {
  M.disc(centre, dia, "x");
  if (spinner) {
    const [len, d] = spinner;
    const x = centre[0];
    M.lathe([[x - 0.4 * len, d / 2], [x, 0.42 * d], [x + 0.6 * len, 0.02]], centre[1], centre[2], PART.METAL, { around: 12 });
  }
}

// ---- gear

function tyre(M, x, y, z, r, w, sides) {
  M.cylinder([x, y, z - w / 2], [x, y, z + w / 2], r, PART.TYRE, { sides });
}

function hub(M, x, y, zFace, out, r) {
  const z0 = zFace + out * 0.005;
  M.cylinder([x, y, z0], [x, y, z0 + out * 0.004], r, PART.METAL, { sides: 8 });
}

function airlinerGear(M, T, body, under) {
  const L = T.L;
  const X = (f) => L / 2 - f * L;
  const g = T.gear;
  const [fm, dm, axles] = g.main;
  const xm = X(fm);
  const rm = dm / 2;
  const gap = 0.4 * dm;
  const hw = 0.19 * dm;
  const pairs = [[g.track / 2, g.legTop ?? (under ? under(g.track / 2 - 0.05) : body.bellyAt(xm))]];
  if (g.track2) pairs.push([g.track2 / 2, body.bellyAt(xm) + 0.2]);
  for (const [tr, top] of pairs) {
    for (const side of [1, -1]) {
      const z = side * tr;
      M.cylinder([xm, rm, z], [xm + 0.1, top, z], Math.max(0.09, 0.11 * dm), PART.STRUT);
      const ax = [];
      for (let i = 0; i < (axles || 1); i++) ax.push(xm + (i - ((axles || 1) - 1) / 2) * 1.12 * dm);
      if (ax.length > 1) M.cylinder([ax[0] - 0.2 * dm, rm, z], [ax[ax.length - 1] + 0.2 * dm, rm, z], 0.09 * dm, PART.STRUT, { sides: 8 });
      for (const x of ax) {
        for (const s of [1, -1]) {
          const zc = z + s * gap;
          tyre(M, x, rm, zc, rm, 2 * hw, 12);
          hub(M, x, rm, zc + s * hw, s, 0.55 * rm);
        }
        M.cylinder([x, rm, z - gap], [x, rm, z + gap], Math.max(0.05, 0.05 * dm), PART.STRUT, { sides: 8, caps: false });
      }
    }
  }
  const [fn, dn] = g.nose;
  const xn = X(fn);
  const rn = dn / 2;
  const rake = g.rake ?? 0.25;
  M.cylinder([xn, rn, 0], [xn + rake, body.bellyAt(xn + rake + 0.1), 0], Math.max(0.07, 0.1 * dn), PART.STRUT);
  for (const s of [1, -1]) {
    const zc = s * 0.33 * dn;
    tyre(M, xn, rn, zc, rn, 2 * 0.14 * dn, 12);
    hub(M, xn, rn, zc + s * 0.14 * dn, s, 0.5 * rn);
  }
  M.cylinder([xn, rn, -0.33 * dn], [xn, rn, 0.33 * dn], Math.max(0.04, 0.05 * dn), PART.STRUT, { sides: 8, caps: false });
}

function spat(M, x, yWheel, [length, height, width]) {
  const r = height / 2;
  const prof = [[0.42, 0.02], [0.34, 0.55 * r], [0.14, 0.95 * r], [-0.06, r], [-0.3, 0.8 * r], [-0.5, 0.35 * r], [-0.58, 0.02]].map(([f, rr]) => [x + f * length, rr]);
  M.lathe(prof, yWheel + (0.12 * height) / 2, 0, PART.SKIN, { around: 14, wide: width / height });
}

function spatAt(M, x, y, z, dims) {
  const start = M.count;
  spat(M, x, y, dims);
  for (let i = start; i < M.count; i++) M.pos[3 * i + 2] += z;
}

function lightGear(M, T, body, under) {
  const L = T.L;
  const X = (f) => L / 2 - f * L;
  const g = T.gear;
  const [fm, dm] = g.main;
  const xm = X(fm);
  const rm = dm / 2;
  const tr = g.track / 2;
  const tw = g.tyreW ?? 0.32 * dm;
  const was = M.group;
  M.group = g.fixed ? "body" : "gear";
  for (const side of [1, -1]) {
    const z = side * tr;
    const top = g.legFrom ? [xm, g.legFrom[0], side * g.legFrom[1]] : [xm + 0.05, g.legTop ?? (under ? under(tr - 0.05) : body.bellyAt(xm) + 0.2), z];
    const zIn = z - side * (tw / 2 + 0.03);
    M.cylinder([xm, rm, zIn], top, g.legR ?? Math.max(0.035, 0.09 * dm), PART.STRUT, { sides: 8 });
    M.cylinder([xm, rm, zIn], [xm, rm, z], Math.max(0.025, 0.06 * dm), PART.STRUT, { sides: 6, caps: false });
    tyre(M, xm, rm, z, rm, tw, 14);
    hub(M, xm, rm, z + side * (tw / 2), side, 0.5 * rm);
    if (g.spat) spatAt(M, xm, rm, z, g.spat);
  }
  const [fn, dn] = g.nose;
  const xn = X(fn);
  const rn = dn / 2 - (g.noseDrop || 0);
  if (g.tail) {
    M.cylinder([xn, rn, 0], [xn - 0.25, body.bellyAt(xn - 0.25) + 0.02, 0], 0.03, PART.STRUT, { sides: 6 });
  } else {
    const rake = g.rake ?? 0.08;
    M.cylinder([xn, rn, 0], [xn + rake, body.bellyAt(xn + rake + 0.1), 0], Math.max(0.035, 0.1 * dn), PART.STRUT, { sides: 8 });
  }
  tyre(M, xn, rn, 0, dn / 2, 0.3 * dn, 12);
  if (g.noseSpat) spatAt(M, xn, rn, 0, g.noseSpat);
  M.group = was;
}

// ---- the finish

function finish(M, T, { key, name, generic, nav, tail }) {
  if (M.count > MAX_VERTICES) throw new Error(`model too big: ${M.count} vertices`);
  const n = M.count;
  const P = M.pos;
  const position = new Float32Array(P.subarray(0, 3 * n));
  const acc = new Float64Array(3 * n);
  const { body, gear, clear } = M.groups;
  const index = new Uint16Array(body.n + gear.n + clear.n);
  index.set(body.view(), 0);
  index.set(gear.view(), body.n);
  index.set(clear.view(), body.n + gear.n);
  const f = [0, 0, 0];
  for (let t = 0; t < index.length; t += 3) {
    const a = 3 * index[t];
    const b = 3 * index[t + 1];
    const c = 3 * index[t + 2];
    faceNormal(P, a, b, c, f);
    acc[a] += f[0];
    acc[a + 1] += f[1];
    acc[a + 2] += f[2];
    acc[b] += f[0];
    acc[b + 1] += f[1];
    acc[b + 2] += f[2];
    acc[c] += f[0];
    acc[c + 1] += f[1];
    acc[c + 2] += f[2];
  }
  const normal = new Float32Array(3 * n);
  for (let i = 0; i < n; i++) {
    const l = Math.hypot(acc[3 * i], acc[3 * i + 1], acc[3 * i + 2]);
    if (l > 0) for (let k = 0; k < 3; k++) normal[3 * i + k] = acc[3 * i + k] / l;
  }
  const nb = body.n;
  const ng = gear.n;
  const ranges = { body: [0, nb], gear: [nb, ng], clear: [nb + ng, clear.n] };
  let minX = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  let maxZ = 0;
  for (let i = 0; i < 3 * n; i += 3) {
    if (P[i] < minX) minX = P[i];
    if (P[i] > maxX) maxX = P[i];
    if (P[i + 1] > maxY) maxY = P[i + 1];
    const z = Math.abs(P[i + 2]);
    if (z > maxZ) maxZ = z;
  }
  // Every fourth vertex of the body, each once, in the order the triangles first use them.
  const seen = new Uint8Array(n);
  const hullAt = [];
  for (let t = 0; t < nb; t++) {
    const i = index[t];
    if (i % 4 === 0 && !seen[i]) {
      seen[i] = 1;
      hullAt.push(i);
    }
  }
  const hull = new Float32Array(3 * hullAt.length);
  let h = 0;
  for (const i of hullAt) for (let k = 0; k < 3; k++) hull[h++] = P[3 * i + k];
  const L = T.L;
  const mainX = L / 2 - T.gear.main[0] * L;
  return {
    position, normal, part: new Float32Array(M.parts.subarray(0, n)), index, ranges, vertices: n, triangles: index.length / 3,
    key, name, L, span: 2 * maxZ, H: maxY, box: [minX, maxX, maxY, maxZ],
    mainX, refX: mainX + 0.045 * L, refY: T.belly + T.D / 2,
    groundPitch: T.groundPitch || 0,
    lamps: { navR: nav, navL: [nav[0], nav[1], -nav[2]], tail },
    hull, generic: !!generic,
  };
}

// ---- a real type (or a light type of LIGHTSPEC)

function realModel(key, T) {
  const L = T.L;
  const X = (f) => L / 2 - f * L;
  const M = new Mesh();
  const body = fuselage(M, T);
  const st = T.end.wing;
  const lastZ = st[st.length - 1][0];
  const zEnd = T.end.tip ? lastZ : Math.min(T.span / 2, lastZ);
  const planform = pathPoints(PLAN3D[key] || T.plan.wing, L, 1);
  const mid = X((T.gear.main[0] + (T.eng ? T.eng.x[0] : T.gear.main[0])) / 2);
  const under = liftingPair(M, planform, st, { zIn: 0.35 * body.halfWidth(mid), zEnd, most: 0.15, m: 0.02, every: Math.max(1.2, T.span / 22), part: PART.WING });
  if (T.end.tip && T.tip) tipDevice(M, T, planform);
  const ss = T.end.stab;
  liftingPair(M, pathPoints(T.plan.stab, L, 1), ss, { zIn: 0.2, zEnd: ss[ss.length - 1][0], most: 0.11, m: 0, every: Math.max(1, T.span / 30), part: PART.STAB });
  fin(M, T);
  const e = T.eng;
  if (e && e.nose) M.disc([X(e.x[1]), e.y, 0], e.prop.dia, "x");
  else {
    for (const [eng, pylon] of [[T.eng, T.pylon], [T.eng2, T.pylon2]]) {
      if (!eng) continue;
      if (eng.prop) turboprop(M, T, eng);
      else turbofan(M, T, eng, pylon, under);
    }
  }
  for (const [a, b, r] of T.struts || []) {
    for (const side of [1, -1]) M.cylinder([X(a[0]), a[1], side * a[2]], [X(b[0]), b[1], side * b[2]], r, PART.WING, { sides: 8 });
  }
  if (T.gear.fixed || T.gear.single) lightGear(M, T, body, under);
  else {
    M.group = "gear";
    airlinerGear(M, T, body, under);
    M.group = "body";
  }
  const nav = [X(T.lamps.nav[0]), T.lamps.nav[1], zEnd];
  const tail = [X(T.lamps.tail[0]) + 0.15, T.lamps.tail[1], 0];
  return finish(M, T, { key, name: T.name, generic: false, nav, tail });
}

// ---- generic figures

const asPath = (pts) => pts.flatMap((p, i) => [i ? "L" : "M", p[0], p[1]]);

export function genericFigures(rec, key) {
  const heli = rec === HELI;
  const { L, D, span } = rec;
  const belly = rec.gH;
  const yc = belly + D / 2;
  const topY = belly + D;
  const light = !!(rec.light || rec.nose === "turbo" || rec.nose === "ga" || heli);
  const W = D * (light ? 0.86 : 0.97);
  const rear = rec.eng === "rear";
  const nL = Math.min(0.3, ((light ? 1.0 : 1.55) * D) / L);
  const tL = Math.min(0.45, ((rear ? 2.3 : 2.7) * D) / L);
  const finC = rec.finC;
  let crown;
  let bot;
  let half;
  if (heli) {
    crown = [[0, belly + 0.35 * D], [0.03, belly + 0.68 * D], [0.08, belly + 0.9 * D], [0.16, topY], [0.38, topY], [0.48, belly + 0.7 * D], [0.56, belly + 0.58 * D], [1, belly + 0.6 * D]];
    bot = [[0, belly + 0.35 * D], [0.03, belly + 0.12 * D], [0.1, belly], [0.36, belly], [0.45, belly + 0.25 * D], [0.56, belly + 0.43 * D], [1, belly + 0.5 * D]];
    half = [[0, 0], [0.03, 0.3 * W], [0.1, 0.45 * W], [0.2, W / 2], [0.36, W / 2], [0.48, 0.2 * W], [0.56, 0.16], [1, 0.1]];
  } else if (light) {
    const cab = 0.42;
    crown = [[0, yc - 0.05 * D], [0.02, yc + 0.22 * D], [(0.9 * D) / L, yc + 0.38 * D], [0.45 * cab, topY + 0.02 * D], [cab, topY], [1.15 * cab, topY - 0.06 * D], [1 - (0.3 * finC) / L, yc + 0.18 * D], [1, yc + 0.14 * D]];
    bot = [[0, yc - 0.05 * D], [0.015, yc - 0.3 * D], [(0.8 * D) / L, belly], [0.9 * cab, belly], [1.2 * cab, belly + 0.08 * D], [0.85, yc - 0.12 * D], [1, yc]];
    half = [[0, 0.12 * W], [0.02, 0.3 * W], [0.06, 0.42 * W], [0.14, W / 2], [cab, W / 2], [0.7, 0.25 * W], [1, 0.08 * W]];
  } else {
    const hump = rec.hump ? 0.42 * D : 0;
    crown = [[0, yc - 0.1 * D], [0.06 * nL, yc + 0.12 * D], [0.25 * nL, yc + 0.3 * D], [0.55 * nL, topY - 0.04 * D + hump / 2], [nL, topY + hump]];
    if (hump) crown.push([0.3, topY + hump], [0.38, topY + 0.4 * hump], [0.42, topY]);
    crown.push([1 - tL, topY], [1 - 0.4 * tL, topY - 0.04 * D], [1 - (0.15 * D) / L, topY - 0.12 * D], [1, yc + 0.28 * D]);
    bot = [[0, yc - 0.1 * D], [0.06 * nL, yc - 0.3 * D], [0.3 * nL, belly + 0.08 * D], [0.9 * nL, belly], [1 - 1.25 * tL, belly], [1 - 0.85 * tL, belly + 0.18 * D], [1 - 0.4 * tL, belly + 0.45 * D], [1, yc + 0.1 * D]];
    half = [[0, 0], [0.06 * nL, 0.2 * W], [0.25 * nL, 0.36 * W], [0.6 * nL, 0.47 * W], [nL, W / 2], [1 - tL, W / 2], [1 - 0.5 * tL, 0.33 * W], [1, 0.09 * W]];
  }
  const tailWheel = rec.gear === "tail";
  const highWing = rec.wing === "high";
  const s = span / 2;
  const cr = rec.chord * (light ? 1.05 : 1.35);
  const ct = rec.chord * (light ? 0.85 : 0.42);
  const noseF = tailWheel ? 0.96 : light ? 0.1 : 1.05 * nL;
  const rootF = heli || (highWing && light) ? 0.3 : rear ? 0.47 : 0.4;
  const sweep = light ? 0.03 : rec.eng === "prop2" ? 0.06 : 0.5;
  const wingY = highWing ? belly + 0.95 * D : belly + (light ? 0.12 : 0.2) * D;
  const dihedral = highWing ? 0.01 : light ? 0.08 : 0.09;
  const zr = W / 2;
  const le = (z) => rootF + (Math.max(0, z - zr) * sweep) / L;
  const wingPlan = [[rootF, 0.8 * zr], [le(s), s], [le(s) + ct / L, s], [rootF + cr / L, 0.8 * zr]];
  const wingSt = [zr, s].map((z) => {
    const c = lerp(cr, ct, (z - zr) / (s - zr));
    const yy = wingY + (z - zr) * dihedral;
    return [z, yy - 0.065 * c, yy + 0.065 * c];
  });
  const tTail = rec.tail === "T";
  const finTop = topY + rec.finH;
  const finRootY = heli ? belly + 0.5 * D : topY - D * (light ? 0.35 : 0.08);
  const finBack = 1 - (light ? 0.005 : (0.12 * D) / L);
  const finLead = finBack - (1.25 * finC) / L;
  const finSweep = rec.finH * (light ? 0.35 : 0.75);
  const stabY = tTail ? finTop - 0.12 : yc + (light ? 0.15 : 0.22) * D;
  const hs = heli ? 1.0 : (span * (light ? 0.34 : 0.33)) / 2;
  const sc = 0.62 * finC;
  const stabRoot = 1 - (finC * (tTail ? 0.75 : 1.25)) / L;
  const k = light ? 0.12 : 0.55;
  const e = light ? 0 : 0.05;
  const stabPlan = [[stabRoot, 0.1], [stabRoot + (hs * k) / L, hs], [stabRoot + (hs * k + 0.55 * sc) / L, hs], [stabRoot + sc / L, 0.1]];
  const stabSt = [[0.2, stabY - 0.05 * sc, stabY + 0.05 * sc], [hs, stabY - 0.05 + hs * e, stabY + 0.05 + hs * e]];
  const finOut = [[finLead, finRootY - 0.15], [finLead + finSweep / L, finTop], [finLead + (finSweep + 0.62 * finC) / L, finTop], [finBack, finRootY - 0.15]];
  const mainD = heli ? 0.1 : Math.max(0.38, belly * (light ? 0.75 : 0.78));
  const noseD = tailWheel ? 0.25 : Math.max(0.32, belly * (light ? 0.62 : 0.5));
  const mainF = tailWheel ? rootF - 0.02 : rootF + (0.62 * cr) / L;
  const engines = [];
  if (rec.eng === "fan2" || rec.eng === "fan4") {
    const four = rec.eng === "fan4";
    const d = D * (four ? 0.42 : 0.54);
    const len = 1.75 * d;
    for (const z of four ? [0.38 * s, 0.68 * s] : [0.33 * s]) {
      const wl = wingY - 0.08 + (z - zr) * dihedral;
      engines.push({ type: "fan", f: le(z) - (0.42 * len) / L, len, d, z, y: Math.max(wl - 0.62 * d, d / 2 + 0.35) });
    }
  } else if (rear) {
    const d = 0.36 * D;
    const len = 2.6 * d;
    engines.push({ type: "fan", f: 0.73 - len / (2 * L), len, d, z: W / 2 + 0.62 * d, y: yc + 0.22 * D, rear: true });
  } else if (rec.eng === "prop2") {
    const d = D * (light ? 0.45 : 0.36);
    const len = rec.chord * (light ? 1.5 : 2.1);
    const z = 0.3 * s;
    const wl = wingY + (z - zr) * dihedral;
    engines.push({ type: "prop", f: le(z) - (0.75 * rec.chord) / L, len, d, z, y: highWing ? wl - 0.35 * d : wl + 0.1 * d, dia: span * (light ? 0.165 : 0.145) });
  }
  if ((rec.nose === "prop" || (light && rec.eng === "none")) && !heli) engines.push({ type: "nose", dia: span * (key === "pc12" ? 0.16 : 0.17), y: yc - 0.05 * D });
  const glass = light
    ? [[0.55 * nL, topY - 0.12 * D], [0.16, topY - 0.02 * D], [0.4, topY - 0.02 * D], [0.42, yc + 0.08 * D], [0.75 * nL, yc + 0.05 * D]]
    : [[0.48 * nL, yc + 0.12 * D], [0.66 * nL, yc + 0.36 * D], [0.92 * nL, yc + 0.38 * D], [0.95 * nL, yc + 0.16 * D], [0.62 * nL, yc + 0.1 * D]];
  const doors = light ? [[0.3, belly + 0.08 * D, 0.45 * D, 0.7 * D]] : [[1.12 * nL, belly + 0.22 * D, 0.21 * D, 0.47 * D], [1 - 1.06 * tL, belly + 0.25 * D, 0.21 * D, 0.47 * D]];
  return {
    name: rec.name || key, key, cls: rec.cls, maker: rec.maker ?? 0.5, generic: true, light, heli,
    L, span, D, W, belly, H: finTop,
    top: asPath(crown), bot: asPath(bot),
    plan: { body: asPath(half), wing: asPath(wingPlan), stab: asPath(stabPlan), fin: [finLead, finBack, 0.065 * finC] },
    end: { wing: wingSt, stab: stabSt, fin: [[finRootY, Math.max(0.05, 0.065 * finC)], [finTop, Math.max(0.03, 0.03 * finC)]], body: { yc: belly + D * (light ? 0.55 : 0.52), ry: 0.48 * D, n: light ? 2.3 : 2.05 }, hspan: 2 * hs },
    fin: asPath(finOut),
    gear: { nose: [noseF, noseD], main: [mainF, mainD, 1], track: span * (light ? 0.24 : 0.21), rake: tailWheel ? -0.1 : 0.2, fixed: !!rec.fixed, tail: tailWheel },
    lamps: { nav: [le(s) + (0.4 * ct) / L, wingSt[1][2]], tail: [1, yc + 0.15 * D] },
    glass: asPath(glass), posts: [],
    win: light ? null : { y: yc + 0.14 * D, w: Math.min(0.27, 0.065 * D), h: Math.min(0.38, 0.085 * D), pitch: 0.53, rows: [[1.3 * nL, 1 - 1.12 * tL]] },
    doors, exits: [], holds: [], seams: [], engines,
  };
}

function genericModel(name, G) {
  const L = G.L;
  const X = (f) => L / 2 - f * L;
  const M = new Mesh();
  const body = fuselage(M, G);
  let under = null;
  if (!G.heli) under = liftingPair(M, pathPoints(G.plan.wing, L, 1), G.end.wing, { zIn: 0.2 * G.W, zEnd: G.span / 2, most: 0.14, m: 0.02, every: Math.max(0.8, G.span / 24), part: PART.WING });
  liftingPair(M, pathPoints(G.plan.stab, L, 1), G.end.stab, { zIn: 0.1, zEnd: G.end.hspan / 2, most: 0.11, m: 0, every: Math.max(0.5, G.span / 30), part: PART.STAB });
  fin(M, G);
  const crown = pathPoints(G.top, L, 1);
  for (const e of G.engines) {
    if (e.type === "nose") propeller(M, [crown[0][0] + 0.08, e.y, 0], e.dia, [0.5, 0.3 * G.D]);
    else if (e.type === "fan") {
      const f = e.f;
      const eng = { x: [f, f + e.len / L, f + e.len / L + 0.012, f + e.len / L + 0.025], y: e.y, d: e.d, dIn: 0.9 * e.d, dOut: 0.82 * e.d, core: 0.42 * e.d, scarf: 0.1, flat: 0, lat: e.z, rear: e.rear };
      turbofan(M, { ...G, end: { ...G.end, engW: null } }, eng, null, under);
    } else {
      const xl = X(e.f);
      const r = e.d / 2;
      for (const side of [1, -1]) {
        M.lathe([[xl, 0.35 * r], [xl - 0.08 * e.len, 0.85 * r], [xl - 0.25 * e.len, r], [xl - 0.7 * e.len, 0.9 * r], [xl - e.len, 0.2 * r]], e.y, side * e.z, PART.COWL, { around: 16 });
        propeller(M, [xl + 0.12, e.y, side * e.z], e.dia, [0.9 * r, 0.7 * r]);
      }
    }
  }
  if (G.heli) heliParts(M, G);
  else if (G.light && G.gear.fixed) genericFixedGear(M, G, body);
  else {
    M.group = "gear";
    airlinerGear(M, G, body, under);
    M.group = "body";
  }
  const tip = G.end.wing[G.end.wing.length - 1];
  const nav = [X(G.lamps.nav[0]), (tip[1] + tip[2]) / 2, G.span / 2 - 0.05];
  const tail = [X(1), G.lamps.tail[1], 0];
  // Apart from a built type of the same record key (the generic single stands on c172's record).
  return finish(M, G, { key: `generic:${G.key}`, name: G.name, generic: true, nav, tail });
}

function genericFixedGear(M, G, body) {
  const L = G.L;
  const X = (f) => L / 2 - f * L;
  const [fm, dm] = G.gear.main;
  const xm = X(fm);
  const rm = dm / 2;
  const tr = G.gear.track / 2;
  M.group = "gear";
  for (const side of [1, -1]) {
    M.cylinder([xm, rm, side * tr], [xm + 0.1, G.belly + 0.1, side * 0.3 * G.W], 0.05, PART.STRUT, { sides: 8 });
    tyre(M, xm, rm, side * tr, rm, 2 * 0.14 * dm, 14);
  }
  const [fn, dn] = G.gear.nose;
  const xn = X(fn);
  const rn = dn / 2;
  M.cylinder([xn, rn, 0], [xn + (G.gear.tail ? -0.1 : 0.15), body.bellyAt(xn + 0.1), 0], 0.045, PART.STRUT, { sides: 8 });
  tyre(M, xn, rn, 0, rn, 2 * 0.15 * dn, 12);
  M.group = "body";
}

function heliParts(M, G) {
  const L = G.L;
  const X = (f) => L / 2 - f * L;
  const W = G.W;
  const D = G.D;
  M.group = "gear";
  for (const side of [1, -1]) {
    const z = side * 0.62 * W;
    M.cylinder([X(0.06), 0.06, z], [X(0.42), 0.06, z], 0.05, PART.STRUT);
    M.cylinder([X(0.03), 0.2, z], [X(0.06), 0.06, z], 0.05, PART.STRUT);
    for (const f of [0.14, 0.34]) M.cylinder([X(f), 0.06, z], [X(f), G.belly + 0.05, side * 0.35 * W], 0.04, PART.STRUT, { sides: 6 });
  }
  M.group = "body";
  const mastTop = G.belly + D + 0.45;
  M.cylinder([X(0.27), G.belly + D - 0.05, 0], [X(0.27), mastTop, 0], 0.09, PART.METAL);
  M.disc([X(0.27), mastTop, 0], G.span, "y");
  M.disc([X(1) + 0.3, G.belly + 0.75 * D, 0.25], 1.6, "z");
}

// ---- the exports

function recordFor(name) {
  if (BUILT.has(name)) {
    if (LIGHTSPEC[name]) return { record: { ...LIGHTSPEC[name], key: name }, real: true };
    return { record: AC[name], real: true };
  }
  if (name === "heli") return { record: genericFigures(HELI, "heli"), real: false };
  let key = GENERIC_KINDS[name] || name;
  if (key === "heli") return { record: genericFigures(HELI, "heli"), real: false };
  if (!AC[key] || AC[key].real) key = AC[key] && !AC[key].real ? key : "nb0";
  return { record: genericFigures(AC[key], key), real: false };
}

export function figuresFor(name) {
  if (!figures.has(name)) figures.set(name, recordFor(name).record);
  return figures.get(name);
}

export function modelFor(name) {
  if (models.has(name)) return models.get(name);
  const { record, real } = recordFor(name);
  figures.set(name, record);
  const model = real ? realModel(name, record) : genericModel(name, record);
  models.set(name, model);
  return model;
}

// The model of figures not in any table (a test's own), made the real types' way.
export const modelOf = (key, record) => realModel(key, record);
