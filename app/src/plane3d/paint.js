// The paint the renderer lays onto a 3D plane: its livery, its detail (glazing, windows, door
// outlines, panel joins), its cockpit's panes, the windscreen head on, and its soft shadow. The side
// maps share the weather scene's side frame of the type, px = ox + x·k, py = oy − y·k. Each map is
// kept while it is one of the last two asked for of its kind.
import { makeRng } from "../wxscene/wxpaint.js";
import { LIVERIES, liveryJobs, realLiveries, wearLivery } from "../wxscene/wxliveries.js";
import { AC, hashStr, makeCanvas, seeded, sideFrame, windowsOf } from "../wxscene/wxplanes.js";
import { COCKPIT3D } from "./figures3d.js";
import { pathPoints } from "./mesh.js";

export const KEEP = 2;

// A cache of at most KEEP entries, the latest asked for last.
function kept(make) {
  const entries = new Map();
  const get = (key, ...args) => {
    if (entries.has(key)) {
      const v = entries.get(key);
      entries.delete(key);
      entries.set(key, v);
      return v;
    }
    const v = make(...args);
    entries.set(key, v);
    while (entries.size > KEEP) entries.delete(entries.keys().next().value);
    return v;
  };
  get.entries = entries;
  return get;
}

// A type's own cockpit panes; a generic model has none.
const cockpitOf = (T) => (T.generic ? null : COCKPIT3D[T.key] || null);

export const mapK = (T) => Math.min(40, 2048 / (T.L + 2));

const level = (v) => Math.round(v * 255);

// Three grey layers (ink, glow, glass) on one frame, in red, green and blue. Ink is painted in red
// on the map itself and glow and glass together in green and blue on a second canvas, added on at
// the end: every channel is blended alone, so this is the same as three grey layers joined, at
// half the canvases. Glow and glass are always given together.
function layers(w, h, setTransform) {
  const [ink, light] = [0, 1].map(() => {
    const c = makeCanvas(w, h);
    const g = c.getContext("2d");
    g.fillStyle = "#000";
    g.fillRect(0, 0, w, h);
    setTransform(g);
    return g;
  });
  const fill = (path, [inkV, glow, glass], rule = "nonzero") => {
    if (inkV !== null) {
      ink.fillStyle = `rgb(${level(inkV)},0,0)`;
      ink.fill(path, rule);
    }
    if (glow !== null) {
      light.fillStyle = `rgb(0,${level(glow)},${level(glass)})`;
      light.fill(path, rule);
    }
  };
  const stroke = (path, width, v) => {
    ink.lineWidth = width;
    ink.strokeStyle = `rgb(${level(v)},0,0)`;
    ink.stroke(path);
  };
  const join = () => {
    ink.setTransform(1, 0, 0, 1, 0, 0);
    ink.globalCompositeOperation = "lighter";
    ink.drawImage(light.canvas, 0, 0);
    return ink.canvas;
  };
  return { fill, stroke, join };
}

const polyPath = (pts) => {
  const p = new Path2D();
  pts.forEach(([x, y], i) => (i ? p.lineTo(x, y) : p.moveTo(x, y)));
  p.closePath();
  return p;
};

const roundRect = (x, y, w, h, r) => {
  const p = new Path2D();
  p.roundRect(x, y, w, h, Math.min(r, w / 2, h / 2));
  return p;
};

function paintDetail(T) {
  const L = T.L;
  const X = (f) => L / 2 - f * L;
  const k = mapK(T);
  const fr = sideFrame(T, k);
  const P = layers(fr.w, fr.h, (g) => g.setTransform(k, 0, 0, -k, fr.ox, fr.oy));
  if (!cockpitOf(T) && T.glass) {
    P.fill(polyPath(pathPoints(T.glass, L, 8)), [0.86, 0.3, 1]);
    for (const [fa, ya, fb, yb] of T.posts || []) {
      P.fill(polyPath([[X(fa) - 0.035, ya], [X(fa) + 0.035, ya], [X(fb) + 0.035, yb], [X(fb) - 0.035, yb]]), [0, 0, 0]);
    }
  }
  const rand = seeded(T.name || T.key);
  for (const win of [T.win, T.win2]) {
    if (!win) continue;
    for (const [x, y] of windowsOf(T, win)) {
      const lit = rand() < 0.8;
      P.fill(roundRect(x - win.w / 2, y - win.h / 2, win.w, win.h, 0.45 * win.w), [0.82, lit ? 1 : 0.05, 1]);
    }
  }
  for (const [list, width, v, r] of [[T.doors, 0.06, 0.55, 0.14], [T.exits, 0.05, 0.45, 0.1], [T.holds, 0.05, 0.3, 0.12]]) {
    for (const [f, sill, w, h] of list || []) P.stroke(roundRect(X(f) - w / 2, sill, w, h, r), width, v);
  }
  const line = (a, b) => {
    const p = new Path2D();
    p.moveTo(...a);
    p.lineTo(...b);
    return p;
  };
  for (const f of T.seams || []) P.stroke(line([X(f), 0], [X(f), T.belly + T.D + 0.15]), 0.04, 0.14);
  if (T.rudder) P.stroke(line([X(T.rudder[0]), T.rudder[1]], [X(T.rudder[2]), T.rudder[3]]), 0.05, 0.3);
  return { canvas: P.join(), w: fr.w, h: fr.h, ox: fr.ox, oy: fr.oy, k };
}

function paintFront(C) {
  const all = [...C.front, ...(C.frontMask || [])].flat();
  const zMax = Math.max(...all.map((p) => Math.abs(p[0]))) + 0.25;
  const y0 = Math.min(...all.map((p) => p[1])) - 0.2;
  const y1 = Math.max(...all.map((p) => p[1])) + 0.2;
  const k = Math.min(240, 900 / (2 * zMax), 500 / (y1 - y0));
  const w = Math.ceil(2 * zMax * k) + 4;
  const h = Math.ceil((y1 - y0) * k) + 4;
  const ox = w / 2;
  const oy = 2 + y1 * k;
  const P = layers(w, h, (g) => g.setTransform(k, 0, 0, -k, ox, oy));
  for (const side of [1, -1]) {
    for (const m of C.frontMask || []) P.fill(polyPath(m.map(([z, y]) => [side * z, y])), [0.96, null, null]);
    for (const p of C.front) P.fill(polyPath(p.map(([z, y]) => [side * z, y])), [0.86, 0.22, 1]);
  }
  return { canvas: P.join(), w, h, ox, oy, k };
}

function paintCockpit(T) {
  const C = cockpitOf(T);
  if (!C) return null;
  const L = T.L;
  const ys = [...C.panes, ...(C.mask || [])].flat().map((p) => p[1]);
  const y0 = Math.min(...ys) - 0.15;
  const y1 = Math.max(...ys) + 0.15;
  const k = Math.min(220, 1400 / (C.to + 0.3), 700 / (y1 - y0));
  const w = Math.ceil((C.to + 0.3) * k) + 4;
  const h = Math.ceil((y1 - y0) * k) + 4;
  const ox = w - 2 - (L / 2) * k;
  const oy = 2 + y1 * k;
  const P = layers(w, h, (g) => g.setTransform(k, 0, 0, -k, ox, oy));
  const at = (poly) => polyPath(poly.map(([s, y]) => [L / 2 - s, y]));
  for (const m of C.mask || []) P.fill(at(m), [0.96, null, null]);
  for (const p of C.panes) P.fill(at(p), [0.86, 0.22, 1]);
  const post = C.centre ? [L / 2 - C.centre[0], L / 2 - C.centre[1], C.centre[2]] : [0, 0, 0];
  return { canvas: P.join(), w, h, ox, oy, k, xRear: L / 2 - C.to, post, front: C.front ? paintFront(C) : null, corner: C.corner || null };
}

// The blur below works only on `box` ([x0, x1, y0, y1], inclusive), the part of the mask that may
// not be 0. Every sum it makes is exact (a few float32 values in [0, 1] well within a double), so a
// mean over nothing but 0 is 0 and a sum may start anywhere along a line: the pixels are those of
// a blur over the whole mask.

// A running mean of 2r + 1 along each row of `from` (w by h) into `to`, held at the edges.
function blurRows(from, to, w, h, r, box) {
  const span = 2 * r + 1;
  const c0 = Math.max(0, box[0] - r);
  const c1 = Math.min(w - 1, box[1] + r);
  for (let row = box[2]; row <= box[3]; row++) {
    const o = row * w;
    let sum = 0;
    for (let i = c0 - r; i <= c0 + r; i++) sum += from[o + Math.min(w - 1, Math.max(0, i))];
    // Held ends apart from the middle, where no index needs holding.
    const mid0 = Math.max(c0, r);
    const mid1 = Math.min(c1, w - r - 2);
    let i = c0;
    for (; i < mid0 && i <= c1; i++) {
      to[o + i] = sum / span;
      sum += from[o + Math.min(w - 1, i + r + 1)] - from[o + Math.max(0, i - r)];
    }
    for (; i <= mid1; i++) {
      to[o + i] = sum / span;
      sum += from[o + i + r + 1] - from[o + i - r];
    }
    for (; i <= c1; i++) {
      to[o + i] = sum / span;
      sum += from[o + Math.min(w - 1, i + r + 1)] - from[o + Math.max(0, i - r)];
    }
  }
  box[0] = c0;
  box[1] = c1;
}

// The same down each column, all columns a row at a time (a column at a time strides through
// memory).
function blurColumns(from, to, w, h, r, box, sums) {
  const span = 2 * r + 1;
  const [c0, c1] = box;
  const r0 = Math.max(0, box[2] - r);
  const r1 = Math.min(h - 1, box[3] + r);
  sums.fill(0);
  for (let i = r0 - r; i <= r0 + r; i++) {
    const o = Math.min(h - 1, Math.max(0, i)) * w;
    for (let c = c0; c <= c1; c++) sums[c] += from[o + c];
  }
  for (let row = r0; row <= r1; row++) {
    const o = row * w;
    const add = Math.min(h - 1, row + r + 1) * w;
    const drop = Math.max(0, row - r) * w;
    for (let c = c0; c <= c1; c++) {
      to[o + c] = sums[c] / span;
      sums[c] += from[add + c] - from[drop + c];
    }
  }
  box[2] = r0;
  box[3] = r1;
}

// Every triangle of index[0, end) seen from above (x across, z down, scaled by k from x0, z0)
// filled into a w by h mask: their union, as the non-zero rule with all wound one way would fill.
// Answers the box of what was filled.
function footprint(mask, w, h, P, index, end, x0, z0, k) {
  const box = [w, -1, h, -1];
  for (let t = 0; t < end; t += 3) {
    const a = 3 * index[t];
    const b = 3 * index[t + 1];
    const c = 3 * index[t + 2];
    const ax = (P[a] - x0) * k;
    const ay = (P[a + 2] - z0) * k;
    const bx = (P[b] - x0) * k;
    const by = (P[b + 2] - z0) * k;
    const cx = (P[c] - x0) * k;
    const cy = (P[c + 2] - z0) * k;
    const ya = Math.max(0, Math.ceil(Math.min(ay, by, cy) - 0.5));
    const yb = Math.min(h - 1, Math.floor(Math.max(ay, by, cy) - 0.5));
    for (let y = ya; y <= yb; y++) {
      // Where the row's centre line crosses the triangle's edges (a flat edge on it adds the
      // whole edge), written out thrice: a call for each would cost more than the rest.
      const py = y + 0.5;
      let lo = Infinity;
      let hi = -Infinity;
      if ((ay <= py && by >= py) || (by <= py && ay >= py)) {
        if (ay === by) {
          lo = Math.min(lo, Math.min(ax, bx));
          hi = Math.max(hi, Math.max(ax, bx));
        } else {
          const x = ax + ((py - ay) * (bx - ax)) / (by - ay);
          lo = Math.min(lo, x);
          hi = Math.max(hi, x);
        }
      }
      if ((by <= py && cy >= py) || (cy <= py && by >= py)) {
        if (by === cy) {
          lo = Math.min(lo, Math.min(bx, cx));
          hi = Math.max(hi, Math.max(bx, cx));
        } else {
          const x = bx + ((py - by) * (cx - bx)) / (cy - by);
          lo = Math.min(lo, x);
          hi = Math.max(hi, x);
        }
      }
      if ((cy <= py && ay >= py) || (ay <= py && cy >= py)) {
        if (cy === ay) {
          lo = Math.min(lo, Math.min(cx, ax));
          hi = Math.max(hi, Math.max(cx, ax));
        } else {
          const x = cx + ((py - cy) * (ax - cx)) / (ay - cy);
          lo = Math.min(lo, x);
          hi = Math.max(hi, x);
        }
      }
      const from = Math.max(0, Math.ceil(lo - 0.5));
      const to = Math.min(w - 1, Math.floor(hi - 0.5));
      if (from <= to) {
        mask.fill(1, y * w + from, y * w + to + 1);
        box[0] = Math.min(box[0], from);
        box[1] = Math.max(box[1], to);
        box[2] = Math.min(box[2], y);
        box[3] = Math.max(box[3], y);
      }
    }
  }
  return box;
}

// The 256 opaque greys as whole pixels, their bytes in canvas order whatever the machine's.
const GREYS = (() => {
  const pixels = new Uint32Array(256);
  const bytes = new Uint8Array(pixels.buffer);
  for (let c = 0; c < 256; c++) bytes.set([c, c, c, 255], 4 * c);
  return pixels;
})();

// Grey levels in [0, 1] (above 1 held) of `box` as opaque grey pixels into `pixels` (w by h,
// which may share the values' memory: each pixel is written after its value is read).
function greyPixels(values, pixels, w, box) {
  for (let y = box[2]; y <= box[3]; y++) {
    for (let i = y * w + box[0]; i <= y * w + box[1]; i++) {
      // Rounds v·255 as Math.round would: it is exact for a float32 v, and these are many pixels.
      const v = values[i];
      pixels[i] = GREYS[v >= 1 ? 255 : (v * 255 + 0.5) | 0];
    }
  }
}

function paintShadow(model) {
  const m = 0.12 * Math.max(model.L, model.span);
  const [minX, maxX, , maxZ] = model.box;
  const x0 = minX - m;
  const x1 = maxX + m;
  const z0 = -maxZ - m;
  const z1 = maxZ + m;
  const k = Math.min(8, 512 / Math.max(x1 - x0, z1 - z0));
  const w = Math.ceil((x1 - x0) * k);
  const h = Math.ceil((z1 - z0) * k);
  // The footprint of the body and gear in a mask of our own: far quicker than a path.
  const mask = new Float32Array(w * h);
  const box = footprint(mask, w, h, model.position, model.index, model.ranges.gear[0] + model.ranges.gear[1], x0, z0, k);
  // Softened as a blur filter of max(1, k × max(L, span) × 0.008) px would: three box passes.
  const sigma = Math.round(Math.max(1, k * Math.max(model.L, model.span) * 0.008) * 10) / 10;
  const r = Math.max(1, Math.round((Math.sqrt(4 * sigma * sigma + 1) - 1) / 2));
  const other = new Float32Array(w * h);
  const sums = new Float64Array(w);
  for (let pass = 0; pass < 3 && box[1] >= 0; pass++) {
    blurRows(mask, other, w, h, r, box);
    blurColumns(other, mask, w, h, r, box, sums);
  }
  // An opaque canvas starts black, so only the box is put; its pixels are written over the mask.
  const canvas = makeCanvas(w, h);
  const g = canvas.getContext("2d", { alpha: false });
  if (box[1] >= 0) {
    greyPixels(mask, new Uint32Array(mask.buffer), w, box);
    g.putImageData(new ImageData(new Uint8ClampedArray(mask.buffer), w, h), 0, 0, box[0], box[2], box[1] - box[0] + 1, box[3] - box[2] + 1);
  }
  return { canvas, x0, x1, z0, z1 };
}

function paintLivery(key) {
  const L = LIVERIES[key];
  const T = L && AC[L.type];
  if (!T) return null;
  const k = mapK(T);
  const [job] = liveryJobs([key], k);
  if (!job) return null;
  const canvas = makeCanvas(job.w, job.h);
  const rects = {};
  job.paint(canvas.getContext("2d"), null, 0, 0, null, rects);
  const r = rects[`liv:${key}`];
  return { key, canvas, w: job.w, h: job.h, ox: r.ox, oy: r.oy, k: r.k, half: r.half, tip: L.tip, eng: L.eng, base: L.base, name: L.name };
}

const liveries = kept(paintLivery);
const details = kept(paintDetail);
const cockpits = kept(paintCockpit);
const shadows = kept(paintShadow);

export const liveryMap = (key) => liveries(key, key);
const typeKey = (T) => (T.generic ? `generic:${T.key}` : T.key);
export const detailMap = (T) => details(typeKey(T), T);
export const cockpitMap = (T) => cockpits(typeKey(T), T);
export const shadowMap = (model) => shadows(model.key, model);
// What each cache holds now, oldest first (for the page's tests).
export const keptMaps = () => ({ liveries: [...liveries.entries.keys()], details: [...details.entries.keys()], cockpits: [...cockpits.entries.keys()], shadows: [...shadows.entries.keys()] });

const text = (v) => (typeof v === "string" ? v.trim().toUpperCase() : "");

// The airline a plane flies for: a callsign's three letters before a digit, else `airline` if it
// is three capitals; else none.
export function airlineOf(callsign, airline) {
  const c = text(callsign);
  if (/^[A-Z]{3}[0-9]/.test(c)) return c.slice(0, 3);
  const a = typeof airline === "string" ? airline.trim() : "";
  return /^[A-Z]{3}$/.test(a) ? a : null;
}

const bareReg = (r) => r.replace(/[\s-]/g, "");

// The livery key a plane of this type wears, or null for plain white.
export function liveryFor(type, { callsign, airline, registration } = {}) {
  const reg = text(registration);
  if (reg) {
    for (const [key, L] of Object.entries(LIVERIES)) if (L.type === type && L.reg && bareReg(L.reg.toUpperCase()) === bareReg(reg)) return key;
  }
  const code = airlineOf(callsign, airline);
  if (!code) return null;
  const real = realLiveries(code, type);
  if (!real.length) return null;
  const worn = wearLivery(real, null, makeRng(hashStr(`${code}|${reg || text(callsign)}|3d`)));
  return worn ? worn.map : null;
}
