// The building blocks of the 3D plane's meshes: reading the figures' paths and outlines, cutting
// polygons into triangles, and the surfaces a model is made of (lofted sections, turned profiles,
// flat rings, cylinders, slabs), each turned to face outwards.

export const PART = { SKIN: 0, FIN: 1, WING: 2, STAB: 3, COWL: 4, METAL: 5, DARK: 6, TYRE: 7, STRUT: 8, TIP: 9, LIP: 10, PROP: 11, PYLON: 12, NACELLE: 13 };
export const MAX_VERTICES = 65535;

export const clamp = (v, a, b) => Math.min(b, Math.max(a, v));
export const lerp = (a, b, t) => a + (b - a) * t;
export const smoothstep = (a, b, x) => {
  const t = clamp((x - a) / (b - a), 0, 1);
  return t * t * (3 - 2 * t);
};

const bez = (p0, p1, p2, p3, t) => {
  const u = 1 - t;
  return [0, 1].map((i) => u * u * u * p0[i] + 3 * u * u * t * p1[i] + 3 * u * t * t * p2[i] + t * t * t * p3[i]);
};

// A path's points in metres: x from [f] as L/2 − f·L, the other number as it stands; each cubic
// adds n points after its start.
export function pathPoints(path, L, n) {
  const out = [];
  let cur = null;
  const X = (f) => L / 2 - f * L;
  for (let i = 0; i < path.length; ) {
    const op = path[i];
    if (op === "M" || op === "L") {
      cur = [X(path[i + 1]), path[i + 2]];
      out.push(cur);
      i += 3;
    } else if (op === "C") {
      const p1 = [X(path[i + 1]), path[i + 2]];
      const p2 = [X(path[i + 3]), path[i + 4]];
      const p3 = [X(path[i + 5]), path[i + 6]];
      for (let j = 1; j <= n; j++) out.push(bez(cur, p1, p2, p3, j / n));
      cur = p3;
      i += 7;
    } else {
      i++;
    }
  }
  return out;
}

// A line's height at x, its points running nose to tail (x falling); held beyond its ends.
export function heightAt(line, x) {
  if (!line.length) return 0;
  if (x >= line[0][0]) return line[0][1];
  const last = line[line.length - 1];
  if (x <= last[0]) return last[1];
  let found = null;
  for (let i = 0; i + 1 < line.length; i++) {
    const xa = line[i][0];
    const ya = line[i][1];
    const xb = line[i + 1][0];
    const yb = line[i + 1][1];
    if (x <= xa && x >= xb) {
      found = xa === xb ? yb : ya + ((x - xa) / (xb - xa)) * (yb - ya);
      if (x !== xb) return found;
    }
  }
  return found ?? last[1];
}

// Where a closed outline crosses the line coordinate `a` = v: [least, greatest] of the other, or
// null; held clamps v into the outline's range first.
export function crossing(outline, a, v, held = false) {
  const b = 1 - a;
  if (held) {
    let lo = Infinity;
    let hi = -Infinity;
    for (const p of outline) {
      lo = Math.min(lo, p[a]);
      hi = Math.max(hi, p[a]);
    }
    const e = (hi - lo) / 10000;
    v = clamp(v, lo + e, hi - e);
  }
  let lo = Infinity;
  let hi = -Infinity;
  for (let i = 0; i < outline.length; i++) {
    const p = outline[i];
    const q = outline[(i + 1) % outline.length];
    if (p[a] === v && q[a] === v) {
      lo = Math.min(lo, p[b], q[b]);
      hi = Math.max(hi, p[b], q[b]);
    } else if ((p[a] - v) * (q[a] - v) <= 0 && p[a] !== q[a]) {
      const w = p[b] + ((v - p[a]) / (q[a] - p[a])) * (q[b] - p[b]);
      lo = Math.min(lo, w);
      hi = Math.max(hi, w);
    }
  }
  return lo <= hi ? [lo, hi] : null;
}

// A station list [[z, low, high]...] at z: interpolated, held at the ends.
export function stationAt(list, z) {
  if (z <= list[0][0]) return [list[0][1], list[0][2]];
  for (let i = 0; i + 1 < list.length; i++) {
    const [za, la, ha] = list[i];
    const [zb, lb, hb] = list[i + 1];
    if (z <= zb) {
      const t = zb === za ? 1 : (z - za) / (zb - za);
      return [lerp(la, lb, t), lerp(ha, hb, t)];
    }
  }
  const e = list[list.length - 1];
  return [e[1], e[2]];
}

const signedArea = (pts) => {
  let s = 0;
  for (let i = 0; i < pts.length; i++) {
    const p = pts[i];
    const q = pts[(i + 1) % pts.length];
    s += p[0] * q[1] - q[0] * p[1];
  }
  return s / 2;
};

const turn = (a, b, c) => (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);

function strictlyInside(p, a, b, c, sense) {
  return sense * turn(a, b, p) > 0 && sense * turn(b, c, p) > 0 && sense * turn(c, a, p) > 0;
}

// Ear clipping of a polygon without holes, either way round: triangles as index triples. A
// polygon folding over itself, where no ear is left, has its remaining corners fanned.
export function triangulate(pts) {
  const out = [];
  const rest = pts.map((_, i) => i);
  const sense = signedArea(pts) >= 0 ? 1 : -1;
  let rounds = 0;
  while (rest.length > 3 && rounds++ < 5000) {
    let cut = -1;
    for (let i = 0; i < rest.length; i++) {
      const ia = rest[(i + rest.length - 1) % rest.length];
      const ib = rest[i];
      const ic = rest[(i + 1) % rest.length];
      const [a, b, c] = [pts[ia], pts[ib], pts[ic]];
      if (sense * turn(a, b, c) <= 1e-12) continue;
      let ear = true;
      for (const j of rest) {
        if (j === ia || j === ib || j === ic) continue;
        if (strictlyInside(pts[j], a, b, c, sense)) {
          ear = false;
          break;
        }
      }
      if (ear) {
        out.push([ia, ib, ic]);
        cut = i;
        break;
      }
    }
    if (cut < 0) break;
    rest.splice(cut, 1);
  }
  if (rest.length === 3) out.push([rest[0], rest[1], rest[2]]);
  else for (let i = 1; i + 1 < rest.length; i++) out.push([rest[0], rest[i], rest[i + 1]]);
  return out;
}

// NACA four-digit half thickness (a fraction of the thickness) and camber line at u.
export const halfThickness = (u) => 5 * (0.2969 * Math.sqrt(u) - 0.126 * u - 0.3516 * u * u + 0.2843 * u ** 3 - 0.1036 * u ** 4);
export const camber = (m, u) => (u < 0.4 ? (m / 0.16) * (0.8 * u - u * u) : (m / 0.36) * (0.2 + 0.8 * u - u * u));
const US = Array.from({ length: 8 }, (_, j) => (1 - Math.cos((Math.PI * j) / 7)) / 2);
const HALF = US.map(halfThickness);

// The cosines and sines of n steps round a circle, from 0.
const circles = new Map();
function circle(n) {
  let c = circles.get(n);
  if (!c) {
    c = { cos: new Float64Array(n), sin: new Float64Array(n) };
    for (let k = 0; k < n; k++) {
      const a = (2 * Math.PI * k) / n;
      c.cos[k] = Math.cos(a);
      c.sin[k] = Math.sin(a);
    }
    circles.set(n, c);
  }
  return c;
}

// The unnormalised normal of the triangle whose vertices start at a, b and c of P, into out.
export function faceNormal(P, a, b, c, out) {
  const ux = P[b] - P[a];
  const uy = P[b + 1] - P[a + 1];
  const uz = P[b + 2] - P[a + 2];
  const vx = P[c] - P[a];
  const vy = P[c + 1] - P[a + 1];
  const vz = P[c + 2] - P[a + 2];
  out[0] = uy * vz - uz * vy;
  out[1] = uz * vx - ux * vz;
  out[2] = ux * vy - uy * vx;
  return out;
}

const sub = (a, b) => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const crossV = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];

// A growing list of vertex indices in a typed array: a model is built in a fresh page, where
// every call and every boxed number costs.
class Indices {
  constructor() {
    this.a = new Uint32Array(16384);
    this.n = 0;
  }

  push3(a, b, c) {
    let n = this.n;
    if (n + 3 > this.a.length) {
      const more = new Uint32Array(2 * this.a.length);
      more.set(this.a);
      this.a = more;
    }
    const A = this.a;
    A[n++] = a;
    A[n++] = b;
    A[n++] = c;
    this.n = n;
  }

  view() {
    return this.a.subarray(0, this.n);
  }
}

export class Mesh {
  constructor() {
    // Room for an airliner without growing.
    this.pos = new Float64Array(3 * 8192);
    this.parts = new Uint8Array(8192);
    this.count = 0;
    this.groups = { body: new Indices(), gear: new Indices(), clear: new Indices() };
    this.group = "body";
    // Vertices met in this pass of orient have seen[i] === pass.
    this.seen = new Uint32Array(8192);
    this.pass = 0;
  }

  v(x, y, z, part) {
    const n = this.count;
    if (n === this.parts.length) this.grow();
    const P = this.pos;
    P[3 * n] = x;
    P[3 * n + 1] = y;
    P[3 * n + 2] = z;
    this.parts[n] = part;
    this.count = n + 1;
    return n;
  }

  grow() {
    const cap = 2 * this.parts.length;
    const pos = new Float64Array(3 * cap);
    pos.set(this.pos);
    const parts = new Uint8Array(cap);
    parts.set(this.parts);
    const seen = new Uint32Array(cap);
    seen.set(this.seen);
    this.pos = pos;
    this.parts = parts;
    this.seen = seen;
  }

  tri(a, b, c) {
    this.groups[this.group].push3(a, b, c);
  }

  quad(a, b, c, d) {
    const g = this.groups[this.group];
    g.push3(a, b, c);
    g.push3(a, c, d);
  }

  point(i) {
    return [this.pos[3 * i], this.pos[3 * i + 1], this.pos[3 * i + 2]];
  }

  // Turns every triangle from `start` of the group in use over when, summed, they face `middle`
  // (else the mean of their vertices); `score(nx, ny, nz, cx, cy, cz)` of a face's normal and
  // centre may replace the test.
  orient(start, middle = null, score = null) {
    const list = this.groups[this.group];
    const idx = list.a;
    const end = list.n;
    if (end <= start) return;
    const P = this.pos;
    let mx = 0;
    let my = 0;
    let mz = 0;
    if (middle) {
      [mx, my, mz] = middle;
    } else if (!score) {
      // The mean of the vertices used, each counted once in the order first met.
      const seen = this.seen;
      const pass = ++this.pass;
      let count = 0;
      for (let t = start; t < end; t++) {
        const i = idx[t];
        if (seen[i] === pass) continue;
        seen[i] = pass;
        mx += P[3 * i];
        my += P[3 * i + 1];
        mz += P[3 * i + 2];
        count++;
      }
      mx /= count;
      my /= count;
      mz /= count;
    }
    let sum = 0;
    const n = [0, 0, 0];
    for (let t = start; t < end; t += 3) {
      const a = 3 * idx[t];
      const b = 3 * idx[t + 1];
      const c = 3 * idx[t + 2];
      faceNormal(P, a, b, c, n);
      const nx = n[0];
      const ny = n[1];
      const nz = n[2];
      const cx = (P[a] + P[b] + P[c]) / 3;
      const cy = (P[a + 1] + P[b + 1] + P[c + 1]) / 3;
      const cz = (P[a + 2] + P[b + 2] + P[c + 2]) / 3;
      sum += score ? score(nx, ny, nz, cx, cy, cz) : nx * (cx - mx) + ny * (cy - my) + nz * (cz - mz);
    }
    if (sum < 0) {
      for (let t = start; t < end; t += 3) {
        const b = idx[t + 1];
        idx[t + 1] = idx[t + 2];
        idx[t + 2] = b;
      }
    }
  }

  mark() {
    return this.groups[this.group].n;
  }

  // Rings of points joined by quads, each ring closed.
  joinRings(rings) {
    const g = this.groups[this.group];
    for (let r = 0; r + 1 < rings.length; r++) {
      const a = rings[r];
      const b = rings[r + 1];
      for (let k = 0; k < a.length; k++) {
        const k2 = k + 1 === a.length ? 0 : k + 1;
        g.push3(a[k], a[k2], b[k2]);
        g.push3(a[k], b[k2], b[k]);
      }
    }
  }

  fan(centre, ring) {
    const g = this.groups[this.group];
    for (let k = 0; k < ring.length; k++) g.push3(centre, ring[k], ring[k + 1 === ring.length ? 0 : k + 1]);
  }

  // A lifting surface through sections {s, lead, trail, mid, t, m}; put(x, s, d) makes the
  // vertex of that point and answers it. The outer end is closed, the inner left open.
  loft(sections, put, middle = null) {
    const start = this.mark();
    const rings = sections.map(({ s, lead, trail, mid, t, m }) => {
      const c = lead - trail;
      const ring = [];
      const c3 = camber(m, 0.3);
      for (let j = 7; j >= 0; j--) ring.push(put(lead - US[j] * c, s, mid + (camber(m, US[j]) - c3) * c + HALF[j] * t));
      for (let j = 1; j <= 6; j++) ring.push(put(lead - US[j] * c, s, mid + (camber(m, US[j]) - c3) * c - HALF[j] * t));
      return ring;
    });
    this.joinRings(rings);
    const e = sections[sections.length - 1];
    this.fan(put((e.lead + e.trail) / 2, e.s, e.mid), rings[rings.length - 1]);
    this.orient(start, middle);
  }

  // A profile [[x, r]...] turned about an axis along x at (y, z).
  lathe(profile, y, z, part, { around = 18, wide = 1, low = 1, scarf = 0, middle = null } = {}) {
    const start = this.mark();
    const { cos, sin } = circle(around);
    const rings = profile.map((p, i) => {
      const x = p[0];
      const r = p[1];
      const ring = [];
      for (let k = 0; k < around; k++) {
        const c = cos[k];
        const lean = i === 0 ? scarf * c : 0;
        ring.push(this.v(x + lean, y + r * c * (c < 0 ? low : 1), z + r * sin[k] * wide, part));
      }
      return ring;
    });
    this.joinRings(rings);
    const mx = profile.reduce((s, p) => s + p[0], 0) / profile.length;
    this.orient(start, middle || [mx, y, z]);
  }

  // A flat ring across the axis at x (a disc when r0 ≤ 1e−4), facing forwards (+1) or back (−1).
  flatRing(x, y, z, r0, r1, facing, part, { around = 18, wide = 1, low = 1 } = {}) {
    const start = this.mark();
    const { cos, sin } = circle(around);
    const ringAt = (r) => {
      const ring = [];
      for (let k = 0; k < around; k++) {
        const c = cos[k];
        ring.push(this.v(x, y + r * c * (c < 0 ? low : 1), z + r * sin[k] * wide, part));
      }
      return ring;
    };
    const outer = ringAt(r1);
    if (r0 <= 1e-4) this.fan(this.v(x, y, z, part), outer);
    else this.joinRings([ringAt(r0), outer]);
    this.orient(start, null, (nx) => nx * facing);
  }

  // A cylinder from a to b; caps unless told not to, of their own part if given.
  cylinder(a, b, r, part, { sides = 10, caps = true, capPart = part } = {}) {
    const start = this.mark();
    const d = sub(b, a);
    const len = Math.hypot(...d) || 1;
    const ax = d.map((v) => v / len);
    // The first side straight down where it can be, so a wheel's lowest point is a vertex.
    const down = [ax[0] * ax[1], ax[1] * ax[1] - 1, ax[2] * ax[1]];
    let u = Math.hypot(...down) > 0.1 ? down : crossV(ax, [1, 0, 0]);
    const ul = Math.hypot(...u);
    u = u.map((v) => v / ul);
    const w = crossV(ax, u);
    const { cos, sin } = circle(sides);
    const ring = (p, pt) => {
      const out = [];
      for (let k = 0; k < sides; k++) {
        const c = cos[k] * r;
        const s = sin[k] * r;
        out.push(this.v(p[0] + u[0] * c + w[0] * s, p[1] + u[1] * c + w[1] * s, p[2] + u[2] * c + w[2] * s, pt));
      }
      return out;
    };
    this.joinRings([ring(a, part), ring(b, part)]);
    if (caps) {
      this.fan(this.v(a[0], a[1], a[2], capPart), ring(a, capPart));
      this.fan(this.v(b[0], b[1], b[2], capPart), ring(b, capPart));
    }
    this.orient(start, [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2]);
  }

  // A flat side outline [[x, y]...] made solid across z from z0 to z1.
  slab(outline, z0, z1, part) {
    const start = this.mark();
    const tris = triangulate(outline);
    const a = outline.map((p) => this.v(p[0], p[1], z0, part));
    const b = outline.map((p) => this.v(p[0], p[1], z1, part));
    for (const t of tris) {
      this.tri(a[t[0]], a[t[1]], a[t[2]]);
      this.tri(b[t[0]], b[t[2]], b[t[1]]);
    }
    for (let i = 0; i < outline.length; i++) {
      const i2 = (i + 1) % outline.length;
      this.quad(a[i], a[i2], b[i2], b[i]);
    }
    const cx = outline.reduce((s, p) => s + p[0], 0) / outline.length;
    const cy = outline.reduce((s, p) => s + p[1], 0) / outline.length;
    this.orient(start, [cx, cy, (z0 + z1) / 2]);
  }

  // A see-through disc of 28 segments across an axis ("x", "y" or "z").
  disc(centre, dia, axis) {
    const was = this.group;
    this.group = "clear";
    const ring = [];
    const { cos, sin } = circle(28);
    for (let k = 0; k < 28; k++) {
      const c = (cos[k] * dia) / 2;
      const s = (sin[k] * dia) / 2;
      const p = axis === "x" ? [0, c, s] : axis === "y" ? [c, 0, s] : [c, s, 0];
      ring.push(this.v(centre[0] + p[0], centre[1] + p[1], centre[2] + p[2], PART.PROP));
    }
    this.fan(this.v(centre[0], centre[1], centre[2], PART.PROP), ring);
    this.group = was;
  }
}
