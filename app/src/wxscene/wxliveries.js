// Airline liveries painted into paint maps in each type's side frame, for the weather scene's
// traffic. The table ships a few plain colour fields; any subset works, down to none (made-up
// liveries then serve), and a mark the tables don't hold is skipped.
import { LIVERIES, LOGOS, LOGOS2 } from "./wxliverydata.js";
import { AC, fanCowl, mulberry32, sideFrame } from "./wxplanes.js";

export { LIVERIES, LOGOS, LOGOS2 };
export const SPECIAL_ODDS = 0.08;
export const REAL_ODDS = 0.5;

const B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const DIGIT = Object.fromEntries([...B64].map((c, i) => [c, i]));

// An encoded outline: two base-64 characters a number (12 bits), each over 4095.
export function decode(text) {
  const out = [];
  for (let i = 0; i + 1 < text.length; i += 2) {
    const a = DIGIT[text[i]];
    const b = DIGIT[text[i + 1]];
    if (a === undefined || b === undefined) throw new Error(`wxscene: an outline character at ${i}`);
    out.push((a * 64 + b) / 4095);
  }
  return out;
}

// What the scene's sprites take from a livery, for the parts its map doesn't cover.
function recordOf(key, L) {
  return {
    base: L.base, tail: L.base, accent: L.tip, engines: L.eng, belly: null, design: [0, 0, 0, 16],
    maker: AC[L.type]?.maker ?? 0.5, map: key, mapKey: `liv:${key}`, real: key, std: L.std, share: L.share,
  };
}
export const RECORDS = Object.fromEntries(Object.entries(LIVERIES).map(([key, L]) => [key, recordOf(key, L)]));

export function realLiveries(code, type) {
  return Object.entries(LIVERIES)
    .filter(([, L]) => L.type === type && (L.airline === code || (L.also || []).includes(code)))
    .map(([key]) => RECORDS[key]);
}

export function wearLivery(real, made, rng) {
  if (!real || !real.length) return made;
  const r = rng();
  const r2 = rng();
  const specials = real.filter((x) => !x.std);
  const standard = real.filter((x) => x.std);
  if (standard.length) {
    if (r < SPECIAL_ODDS * specials.length) return specials[Math.floor(r / SPECIAL_ODDS)];
    const share = (x) => x.share ?? 1;
    let left = r2 * standard.reduce((s, x) => s + share(x), 0);
    for (const x of standard) {
      left -= share(x);
      if (left < 0) return x;
    }
    return standard[standard.length - 1];
  }
  return r < REAL_ODDS ? specials[Math.floor(r2 * specials.length)] : made;
}

const warned = new Set();
function markOf(table, name) {
  const mark = table[name];
  if (!mark && !warned.has(name)) {
    warned.add(name);
    console.warn(`wxscene: no mark ${name}`);
  }
  return mark;
}

// A closed Catmull-Rom curve through the points, sharp at the corners.
function smoothPath(pts, corners, closed = true) {
  const p = new Path2D();
  const n = pts.length;
  const sharp = new Set(corners);
  const at = (i) => pts[((i % n) + n) % n];
  p.moveTo(...pts[0]);
  const last = closed ? n : n - 1;
  for (let i = 0; i < last; i++) {
    const a = at(i);
    const b = at(i + 1);
    const m = sharp.has(i) || (!closed && i === 0) ? a : at(i - 1);
    const q = sharp.has((i + 1) % n) || (!closed && i + 1 === n - 1) ? b : at(i + 2);
    p.bezierCurveTo(a[0] + (b[0] - m[0]) / 6, a[1] + (b[1] - m[1]) / 6, b[0] - (q[0] - a[0]) / 6, b[1] - (q[1] - a[1]) / 6, b[0], b[1]);
  }
  if (closed) p.closePath();
  return p;
}

const pairs = (nums) => nums.reduce((out, v, i) => (i % 2 ? out[out.length - 1].push(v) : out.push([v]), out), []);

// Draws a mark into the box (x0..x1 by y0..y1 in the frame's metres, y up).
function drawMark(ctx, special, name, box, how, colour, mirror, stretchToBox) {
  const mark = markOf(special ? LOGOS : LOGOS2, name);
  if (!mark) return;
  const [x0, y0, x1, y1] = box;
  const bw = Math.abs(x1 - x0);
  const bh = y1 - y0;
  const aspect = mark.aspect || 1;
  const uw = Math.min(1, aspect);
  const uh = Math.min(1, 1 / aspect);
  let sx;
  let sy;
  if (stretchToBox) (sx = bw / uw), (sy = bh / uh);
  else sx = sy = Math.min(bw / uw, bh / uh);
  const cx = (x0 + x1) / 2;
  const cy = (y0 + y1) / 2;
  ctx.save();
  ctx.translate(cx, cy);
  if (mirror) ctx.scale(-1, 1);
  ctx.scale(sx, -sy);
  ctx.translate(-uw / 2, -uh / 2);
  const slotColour = (slot) => (Array.isArray(colour) ? colour[slot] : colour) ?? mark.colours?.[slot] ?? "#000";
  if (special) {
    for (const [slot, enc] of mark.outlines) {
      const p = new Path2D();
      pairs(decode(enc)).forEach(([x, y], i) => (i ? p.lineTo(x, y) : p.moveTo(x, y)));
      p.closePath();
      ctx.fillStyle = slotColour(slot);
      ctx.fill(p, "evenodd");
    }
  } else {
    for (const [slot, d, rule, pen] of mark.paths) {
      const p = new Path2D(d);
      const c = slotColour(slot);
      const width = pen || mark.stroke;
      if (rule === "stroke") {
        ctx.strokeStyle = c;
        ctx.lineWidth = width || 0.02;
        ctx.lineCap = ctx.lineJoin = "round";
        ctx.stroke(p);
        continue;
      }
      ctx.fillStyle = c;
      ctx.fill(p, rule || "nonzero");
      if (pen) {
        ctx.strokeStyle = c;
        ctx.lineWidth = pen;
        ctx.lineJoin = "miter";
        ctx.miterLimit = 3;
        ctx.stroke(p);
      }
    }
  }
  ctx.restore();
}

// Places one logo entry (a box, or a turned one with its middle and size) on a side.
function placeLogo(ctx, special, entry, side, X, T) {
  const [name, a, b, c, d, how, colour, rotation, clip] = entry;
  const mirror = how === "flip" || (side === "left" && how !== "forward");
  ctx.save();
  if (clip) {
    ctx.beginPath();
    ctx.rect(X(clip[2]), clip[1], X(clip[0]) - X(clip[2]), clip[3] - clip[1]);
    ctx.clip();
  }
  const stretch = !special && (how === "text" || how === "flip");
  if (typeof rotation === "number") {
    ctx.translate(X(a), b);
    ctx.rotate((rotation * Math.PI) / 180);
    drawMark(ctx, special, name, [-c / 2, -d / 2, c / 2, d / 2], how, colour, mirror, stretch);
  } else {
    drawMark(ctx, special, name, [X(c), b, X(a), d], how, colour, mirror, stretch);
  }
  ctx.restore();
}

function paintSpecial(ctx, L, T, side) {
  const X = (s) => T.L / 2 - s;
  const point = ([fx, fy]) => [X(fx * L.L), fy * L.H];
  for (const [name, enc] of L.blocks[side]) {
    const p = new Path2D();
    pairs(decode(enc)).map(point).forEach(([x, y], i) => (i ? p.lineTo(x, y) : p.moveTo(x, y)));
    p.closePath();
    ctx.fillStyle = L.colours[name] || name;
    ctx.fill(p);
    if (name === L.art && L.dots) {
      const { n, size, s, y, colours, seed } = L.dots;
      const rand = mulberry32(seed);
      ctx.save();
      ctx.clip(p);
      for (let i = 0; i < n; i++) {
        const ds = s[0] + rand() * (s[1] - s[0]);
        const dy = y[0] + rand() * (y[1] - y[0]);
        ctx.fillStyle = colours[Math.floor(rand() * colours.length)];
        ctx.fillRect(X(ds) - size / 2, dy - size / 2, size, size);
      }
      ctx.restore();
    }
  }
  for (const entry of L.logos?.[side] || []) placeLogo(ctx, true, entry, side, X, T);
}

function paintStandard(ctx, L, T, side) {
  const X = (s) => T.L / 2 - s;
  for (const [colour, enc, corners, line, width] of L.fields[side]) {
    const pts = pairs(decode(enc)).map(([fx, fy]) => [X(fx * L.L), fy * L.H]);
    const p = smoothPath(pts, corners || [], colour !== null);
    if (colour) {
      ctx.fillStyle = colour;
      ctx.fill(p);
    }
    if (line) {
      ctx.strokeStyle = line;
      ctx.lineWidth = width;
      ctx.lineJoin = ctx.lineCap = "round";
      ctx.stroke(p);
    }
  }
  if (L.doors) {
    ctx.strokeStyle = L.doors;
    for (const [f, sill, w, h] of T.doors) {
      const x = X(f * T.L);
      const g = L.doorsOn ? 0 : 0.04;
      ctx.lineWidth = L.doorsOn ? 0.12 : 0.1;
      ctx.beginPath();
      ctx.roundRect(x - w / 2 - g, sill - g, w + 2 * g, h + 2 * g, L.doorsOn ? 0.14 : 0.16);
      ctx.stroke();
    }
  }
  if (!T.eng.prop) {
    const cowl = new Path2D();
    const c = fanCowl(T);
    for (let i = 0; i < c.length; ) {
      if (c[i] === "C") cowl.bezierCurveTo(...c.slice(i + 1, i + 7)), (i += 7);
      else cowl[c[i] === "M" ? "moveTo" : "lineTo"](c[i + 1], c[i + 2]), (i += 3);
    }
    cowl.closePath();
    ctx.save();
    ctx.fillStyle = L.eng;
    ctx.fill(cowl);
    ctx.clip(cowl);
    const E = T.eng;
    const [xl, xe] = [X(E.x[0] * T.L), X(E.x[1] * T.L)];
    const bottom = E.y - (E.d / 2) * (1 - (E.flat || 0));
    const depth = E.y + E.d / 2 - bottom;
    for (const [colour, from, to] of L.engBands || []) {
      ctx.fillStyle = colour;
      ctx.fillRect(xe - 1, bottom + from * depth, xl - xe + 2, (to - from) * depth);
    }
    for (const entry of L.cowl?.[side] || []) placeLogo(ctx, false, entry, side, X, T);
    ctx.restore();
  }
  for (const entry of L.logos?.[side] || []) placeLogo(ctx, false, entry, side, X, T);
}

// The jobs that paint these liveries' maps at k px a metre: the right side in the upper half, the
// left side below it, stored mirrored as the sprite shows it heading left.
export function liveryJobs(keys, k) {
  const jobs = [];
  for (const key of keys) {
    const L = LIVERIES[key];
    const T = L && AC[L.type];
    if (!T) continue;
    const fr = sideFrame(T, k);
    const w = fr.w;
    const half = fr.h;
    jobs.push({
      key: `liv:${key}`, w, h: 2 * half,
      paint(x1, x2, sx, sy, part, rects) {
        ["right", "left"].forEach((side, i) => {
          const top = sy + i * half;
          x1.save();
          x1.beginPath();
          x1.rect(sx, top, w, half);
          x1.clip();
          x1.fillStyle = L.base;
          x1.fillRect(sx, top, w, half);
          x1.setTransform(side === "left" ? -k : k, 0, 0, -k, sx + fr.ox, top + fr.oy);
          if (L.std) paintStandard(x1, L, T, side);
          else paintSpecial(x1, L, T, side);
          x1.restore();
        });
        rects[`liv:${key}`] = { r: [sx, sy, w, 2 * half], ox: fr.ox, oy: fr.oy, k, half, L: T.L };
      },
    });
  }
  return jobs;
}
