// Morphs a glass from any shape, size and place to any other with a measured choreography: growing,
// it collapses into a droplet, travels, swells into the target, overshoots and squares off;
// shrinking, it follows the close recording, whose drip deforms it on the way. The liquid
// deformation rides on top as Fourier modes that turn and mirror with the direction of travel. A
// retarget starts again from what is on screen and carries its velocity over.

export const FPS = 60;
export const MODES = 4;
export const DROPLET = 3;
export const TRAVEL = 9;
export const REF = { size: 1.481, travel: 1.282, outline: 0.2, aspect: 0.8566 };
export const TRAVEL_FULL = 0.5;
export const BALANCE = 0.1;
export const CARRY = 0.05;
export const RAMP = 0.05;
export const LIVE = 0.035;
export const LONGEST = 60;
export const DENT_LAG = 0.02;
export const GRID = 480;
export const CHANNELS = 9;
export const RHO_MIN = 0.05;
export const KNEE = 0.12;
export const REACH = 0.25;
export const BAND = 0.5;
export const RUNUP = 2.5;
export const EASE = 0.8;
export const HOLD_LAG = 0.006;
export const SNAP_LAG = 0.016;
export const SNAP_AT = 0.1;
export const SNAP_RAMP = 0.08;
export const STILL = 1;
export const FADE = 0.15;
export const QUIET = 0.01;
export const DRIP = 0.5;
export const PROFILES = 16;
export const SPEC_KEYS = ["kind", "x", "y", "w", "h", "radius"];

export const KINDS = {
  circle: "Circle",
  ellipse: "Ellipse",
  squircle: "Squircle",
  flower: "Flower",
  capsule: "Capsule",
  rect: "Rounded rectangle",
  appleButton: "Apple button (measured)",
  appleMenu: "Apple menu (measured)",
};

const clamp = (x, a, b) => Math.min(b, Math.max(a, x));
const smoothstep = (a, b, x) => {
  const t = clamp((x - a) / (b - a), 0, 1);
  return t * t * (3 - 2 * t);
};

// ---- the measured tables: x, y, size, drop, round, square, then the deformation columns

const OPEN_HEAD = [
  [0, 0, 0, 0, 0, 1], [0.004, 0.005, 0, -0.008, 0.107, 0.662], [0.008, 0.009, 0, -0.135, 0.224, 0.474],
  [0.093, 0.139, 0, -0.555, 0.805, 0], [0.241, 0.354, 0.387, -0.555, 0.888, 0], [0.382, 0.578, 0.609, -0.555, 0.816, 0.091],
  [0.512, 0.782, 0.741, -0.555, 0.69, 0.129], [0.628, 0.949, 0.827, -0.555, 0.556, 0.172], [0.73, 1.065, 0.883, -0.555, 0.427, 0.226],
  [0.814, 1.138, 0.924, -0.555, 0.321, 0.252], [0.881, 1.171, 0.951, -0.555, 0.227, 0.276], [0.931, 1.175, 0.97, -0.555, 0.154, 0.3],
  [0.969, 1.162, 0.982, -0.555, 0.101, 0.311], [0.996, 1.141, 0.994, -0.555, 0.056, 0.363], [1.012, 1.115, 1.004, -0.555, -0.017, 0.678],
  [1.022, 1.092, 1.006, -0.555, -0.019, 0.615], [1.028, 1.066, 1.008, -0.555, -0.035, 0.705], [1.03, 1.048, 1.009, -0.555, -0.039, 0.787],
  [1.028, 1.031, 1.008, -0.555, -0.036, 0.857], [1.025, 1.019, 1.007, -0.555, -0.035, 0.909], [1.021, 1.01, 1.006, -0.555, -0.032, 0.948],
  [1.016, 1.002, 1.005, -0.555, -0.026, 0.974], [1.012, 0.998, 1.004, -0.555, -0.02, 0.987], [1.011, 0.996, 1.004, -0.555, -0.013, 0.996],
  [1.009, 0.995, 1.003, -0.555, -0.008, 1.003], [1.006, 0.994, 1.002, -0.555, -0.005, 1.007], [1.004, 0.993, 1.001, -0.555, -0.003, 1.008],
  [1.002, 0.993, 1.001, -0.555, -0.001, 1.006], [1.001, 0.994, 1.001, -0.555, 0, 1.003], [1, 0.996, 1, -0.555, 0.002, 1.002],
  [1, 0.998, 1, -0.555, 0.002, 0.999], [1, 0.999, 1, -0.555, 0.002, 0.998], [1, 0.999, 1, -0.555, 0.001, 0.998],
  [1, 0.999, 1, -0.555, 0.001, 0.999], [1, 1, 1, -0.555, 0, 1],
];
const OPEN_DEFORM = {
  3: [-0.02, -0.001, 0.007, -0.023, -0.002, 0.078, 0.011, -0.008, -0.01, 0.004, -0.014],
  4: [-0.002, -0.001, 0.002, -0.011, -0.002, 0.032, 0.004, -0.013, -0.005, -0.001, 0.003],
};
const CLOSE_HEAD = [
  [0, 0, 0, 0, 0, 1], [0.021, -0.081, 0.008, 0, 0.036, 0.931], [0.072, -0.173, 0.03, 0, 0.117, 0.763],
  [0.146, -0.186, 0.065, 0, 0.242, 0.625], [0.231, -0.135, 0.114, 0, 0.367, 0.525], [0.318, -0.038, 0.177, 0, 0.486, 0.446],
  [0.411, 0.087, 0.25, 0, 0.609, 0.349], [0.498, 0.228, 0.334, 0, 0.712, 0.279], [0.578, 0.371, 0.425, 0, 0.813, 0.231],
  [0.654, 0.507, 0.52, 0, 0.897, 0.192], [0.717, 0.632, 0.62, 0, 0.994, 0.134], [0.781, 0.743, 0.714, 0, 1.079, 0.09],
  [0.857, 0.831, 0.792, 0, 1.045, 0.005], [0.93, 0.901, 0.864, 0, 0.976, 0.033], [0.97, 0.955, 0.911, 0, 0.83, 0],
  [0.983, 0.993, 0.927, 0, 0.568, 0], [0.988, 1.023, 0.958, 0, 0.355, 0], [0.993, 1.043, 0.985, 0, 0.174, 0.176],
  [0.998, 1.056, 1.008, 0, 0.046, 0.781], [0.999, 1.051, 1.007, 0, 0.018, 0.944], [0.999, 1.043, 1.002, 0, 0.017, 0.988],
  [1.001, 1.035, 0.998, 0, 0.01, 1.013], [1.004, 1.028, 0.993, 0, -0.002, 1.003], [1.004, 1.022, 0.991, 0, -0.004, 1.002],
  [1.003, 1.017, 0.99, 0, -0.003, 1], [1.003, 1.013, 0.989, 0, -0.008, 0.989], [1.003, 1.009, 0.99, 0, -0.01, 0.992],
  [1.002, 1.006, 0.99, 0, -0.005, 0.985], [1.001, 1.004, 0.991, 0, 0, 0.988], [1.002, 1.002, 0.993, 0, 0.001, 0.998],
  [1.004, 1.001, 0.994, 0, -0.004, 1.007], [1.005, 1, 0.995, 0, -0.007, 1.003], [1.004, 1, 0.995, 0, -0.006, 0.998],
  [1.003, 0.999, 0.997, 0, -0.002, 1], [1.001, 0.999, 0.999, 0, 0.001, 1.006], [1.001, 1, 0.999, 0, 0.002, 1.006],
  [1, 1, 1, 0, 0.001, 1.002], [1, 1, 1, 0, 0.001, 1], [1, 1, 1, 0, 0, 1],
];
const CLOSE_DEFORM = {
  10: [-0.007, 0.018, -0.014, 0.014, -0.059, 0.06, 0.008, 0.024, 0.04, -0.005, 0.016],
  11: [-0.008, 0.022, -0.018, 0.028, -0.066, 0.088, 0.012, 0.029, 0.045, -0.002, 0.008],
  12: [-0.019, -0.024, -0.029, 0.007, -0.006, 0.113, 0.016, 0.028, 0.028, 0.003, -0.01],
  13: [-0.025, -0.045, -0.039, -0.022, 0.095, 0.117, 0.016, 0.045, -0.018, 0.007, -0.026],
  14: [-0.032, -0.038, -0.033, -0.006, 0.151, 0.101, 0.014, 0.061, -0.069, 0.002, -0.007],
  15: [-0.048, -0.031, 0.01, 0.055, 0.139, 0.061, 0.009, 0.075, -0.094, -0.004, 0.014],
  16: [-0.034, 0.002, 0.01, 0.077, 0.107, 0.023, 0.003, 0.052, -0.063, -0.006, 0.022],
  17: [-0.006, 0.012, -0.015, 0.052, 0.063, 0.004, 0.001, 0.017, -0.018, -0.002, 0.008],
};

// The deformation of the rows not measured: eased from 0 at the ends to the telling rows, kept
// within the small bound the recording shows there.
function fillTable(head, given, bound) {
  const last = head.length - 1;
  const known = Object.keys(given).map(Number).sort((a, b) => a - b);
  const first = known[0];
  const end = known[known.length - 1];
  const zeros = new Array(11).fill(0);
  return head.map((row, i) => {
    let deform;
    if (given[i]) deform = given[i];
    else {
      const [i0, v0, i1, v1] = i < first ? [0, zeros, first, given[first]] : [end, given[end], last, zeros];
      const t = smoothstep(0, 1, (i - i0) / (i1 - i0));
      deform = v0.map((v, k) => clamp(v + (v1[k] - v) * t, -bound, bound));
    }
    if (i === 0 || i === last) deform = zeros;
    return [...row, ...deform];
  });
}

const TABLES = {
  open: { rows: fillTable(OPEN_HEAD, OPEN_DEFORM, 0.017), dir: 0.7164, drip: 1, lens: [[0, 0.08, 1], [0.11, 0.28, 0]] },
  close: { rows: fillTable(CLOSE_HEAD, CLOSE_DEFORM, 0.041), dir: -2.4251, drip: DRIP, lens: [[0.03, 0.18, 0.85], [0.2, 0.25, 0]] },
};

// A table's row at time t: Catmull-Rom through the rows, mirrored at both ends so it rests there.
export function rowAt(table, t) {
  const rows = table.rows;
  const last = rows.length - 1;
  const x = clamp(t * FPS, 0, last);
  const i = Math.min(Math.floor(x), last - 1);
  const f = x - i;
  const pick = (k) => rows[k < 0 ? -k : k > last ? 2 * last - k : k];
  const r = [pick(i - 1), pick(i), pick(i + 1), pick(i + 2)];
  const w = [(-f + 2 * f * f - f ** 3) / 2, (2 - 5 * f * f + 3 * f ** 3) / 2, (f + 4 * f * f - 3 * f ** 3) / 2, (f ** 3 - f * f) / 2];
  return r[0].map((_, c) => w[0] * r[0][c] + w[1] * r[1][c] + w[2] * r[2][c] + w[3] * r[3][c]);
}

// ---- curves

export function damp(x, v, target, w, dt) {
  if (!(w > 0) || !(dt > 0)) return [x, v];
  if (!Number.isFinite(w)) return [target, 0];
  const e = x - target;
  const b = v + w * e;
  const k = Math.exp(-w * dt);
  return [target + (e + b * dt) * k, (v - w * b * dt) * k];
}

export function clutch(t, ramp) {
  if (ramp <= 0 || t >= ramp) return t - ramp / 2;
  const s = Math.max(t, 0) / ramp;
  return ramp * s ** 3 * (1 - s / 2);
}

export function clock(t, slow, run, ease = 0) {
  if (t >= slow * run) return t - (slow - 1) * run;
  if (!ease) return t / slow;
  const s = t / (slow * run);
  return run * (s + ease * s * (1 - s));
}

export function keep(x) {
  if (x <= KNEE) return 1;
  return (KNEE + (REACH - KNEE) * Math.tanh((x - KNEE) / (REACH - KNEE))) / x;
}

export function slowdown(share, e) {
  if (share === 1 || !(e > 0)) return [1, 1];
  const b = BAND * share * e;
  return [(share * e - b / 2) / (e - b / 2), b];
}

export function past(p, [k0, b0, k1, b1]) {
  if (k0 === 1 && k1 === 1) return p;
  return p - (1 - k1) * clutch(p - 1, b1) + (1 - k0) * clutch(-p, b0);
}

function lens(segments, u, k, x0, u0) {
  let x = x0;
  let v = 0;
  let target = 0;
  let w = 0;
  let at = u0;
  for (const [start, response, goal] of segments) {
    if (start > u) break;
    if (start > u0) {
      [x, v] = damp(x, v, target, w, start - at);
      at = start;
    }
    target = k * goal;
    w = (2 * Math.PI) / response;
  }
  return damp(x, v, target, w, Math.max(u, u0) - at)[0];
}

// How concave an outline is: 0 convex, 1 a flower.
export function dents(rho) {
  const n = rho.length;
  const every = Math.max(1, Math.round(n / 180));
  const pts = [];
  for (let k = 0; k < n; k += every) {
    const a = (2 * Math.PI * k) / n;
    pts.push([Math.cos(a) * rho[k], Math.sin(a) * rho[k]]);
  }
  let wrong = 0;
  for (let i = 0; i < pts.length; i++) {
    const [a, b, c] = [pts[(i + pts.length - 1) % pts.length], pts[i], pts[(i + 1) % pts.length]];
    const turn = Math.atan2((b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0]), (b[0] - a[0]) * (c[0] - b[0]) + (b[1] - a[1]) * (c[1] - b[1]));
    if (turn < 0) wrong -= turn;
  }
  return smoothstep(0.05, 0.5, wrong / (2 * Math.PI));
}

// ---- profiles

function roundBoxInside(x, y, hw, hh, r) {
  const ex = Math.abs(x) - hw + r;
  const ey = Math.abs(y) - hh + r;
  const d = Math.hypot(Math.max(ex, 0), Math.max(ey, 0)) + Math.min(Math.max(ex, ey), 0) - r;
  return d < 0;
}

function traced(w, h, radius, n) {
  const rho = new Float64Array(n);
  const hw = w / 2;
  const hh = h / 2;
  for (let k = 0; k < n; k++) {
    const a = (2 * Math.PI * k) / n;
    const dx = Math.cos(a) * hw;
    const dy = Math.sin(a) * hh;
    let lo = 0;
    let hi = 2;
    for (let i = 0; i < 40; i++) {
      const mid = (lo + hi) / 2;
      if (roundBoxInside(dx * mid, dy * mid, hw, hh, radius)) lo = mid;
      else hi = mid;
    }
    rho[k] = lo;
  }
  return rho;
}

function byFormula(n, f) {
  const rho = new Float64Array(n);
  for (let k = 0; k < n; k++) rho[k] = f((2 * Math.PI * k) / n);
  return rho;
}

export function profileFromPoints(points, n) {
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const [x, y] of points) {
    x0 = Math.min(x0, x);
    y0 = Math.min(y0, y);
    x1 = Math.max(x1, x);
    y1 = Math.max(y1, y);
  }
  const cx = (x0 + x1) / 2;
  const cy = (y0 + y1) / 2;
  const hw = (x1 - x0) / 2 || 1;
  const hh = (y1 - y0) / 2 || 1;
  const pts = points.map(([x, y]) => [(x - cx) / hw, (y - cy) / hh]);
  const rho = new Float64Array(n);
  for (let k = 0; k < n; k++) {
    const a = (2 * Math.PI * k) / n;
    const dx = Math.cos(a);
    const dy = Math.sin(a);
    let best = 0;
    for (let i = 0; i < pts.length; i++) {
      const [px, py] = pts[i];
      const [qx, qy] = pts[(i + 1) % pts.length];
      const ex = qx - px;
      const ey = qy - py;
      const denom = dx * ey - dy * ex;
      if (Math.abs(denom) < 1e-12) continue;
      const t = (px * ey - py * ex) / denom;
      const s = (px * dy - py * dx) / denom;
      if (t > 0 && s >= 0 && s <= 1) best = Math.max(best, t);
    }
    rho[k] = best;
  }
  return rho;
}

const cache = new Map();

function profileKey(spec, recorded) {
  const { kind } = spec;
  if (["circle", "ellipse", "squircle", "flower"].includes(kind)) return kind;
  if ((kind === "appleButton" || kind === "appleMenu") && recorded?.[kind]) return kind;
  return [kind, spec.w, spec.h, spec.radius].join(" ");
}

function makeProfile(spec, n, recorded) {
  const { kind, w = 1, h = 1 } = spec;
  switch (kind) {
    case "circle":
    case "ellipse":
      return new Float64Array(n).fill(1);
    case "squircle":
      return byFormula(n, (a) => (Math.abs(Math.cos(a)) ** 4 + Math.abs(Math.sin(a)) ** 4) ** -0.25);
    case "flower":
      return byFormula(n, (a) => 1 - (0.26 * (1 - Math.cos(6 * a))) / 2);
    case "capsule":
      return traced(w, h, Math.min(w, h) / 2, n);
    case "rect":
      return traced(w, h, Math.min(spec.radius ?? 24, w / 2, h / 2), n);
    case "appleButton":
      return recorded?.appleButton ? profileFromPoints(recorded.appleButton, n) : makeProfile({ ...spec, kind: "capsule" }, n);
    case "appleMenu":
      return recorded?.appleMenu ? profileFromPoints(recorded.appleMenu, n) : makeProfile({ ...spec, kind: "squircle" }, n);
    default:
      throw new Error(`unknown shape kind ${kind}`);
  }
}

// A drag morphs to the same shape every frame, and a traced profile costs milliseconds.
export function profileOf(spec, n, recorded) {
  if (!(spec.kind in KINDS)) throw new Error(`unknown shape kind ${spec.kind}`);
  const key = `${n} ${profileKey(spec, recorded)}`;
  let rho = cache.get(key);
  if (rho) cache.delete(key);
  else rho = makeProfile(spec, n, recorded);
  cache.set(key, rho);
  while (cache.size > PROFILES) cache.delete(cache.keys().next().value);
  return rho;
}

export function outlinePoints(rho, cx, cy, w, h, step = 1) {
  const n = rho.length;
  const pts = [];
  for (let k = 0; k < n; k += step) {
    const a = (2 * Math.PI * k) / n;
    pts.push([cx + Math.cos(a) * rho[k] * (w / 2), cy + Math.sin(a) * rho[k] * (h / 2)]);
  }
  return pts;
}

// ---- one choreography

// A spec at rest: its box (centre, log sizes, no dome) and profile.
export function stateOf(spec, n, recorded) {
  const rho = profileOf(spec, n, recorded);
  return { box: [spec.x, spec.y, Math.log(Math.max(spec.w, 0.001)), Math.log(Math.max(spec.h, 0.001)), 0], rho };
}

const mean = (a) => a.reduce((s, v) => s + v, 0) / a.length;

// Open weight of a pair by growth in area: 1 growing, 0 shrinking, a blend round equal areas.
export function balance(a, b) {
  const size0 = (a.box[2] + a.box[3]) / 2;
  const size1 = (b.box[2] + b.box[3]) / 2;
  const sq = (r) => mean(Array.from(r, (v) => v * v));
  const grow = size1 - size0 + Math.log(sq(b.rho) / sq(a.rho)) / 2;
  return smoothstep(-BALANCE, BALANCE, grow);
}

class Choreography {
  constructor(a, b, { fresh, late }) {
    this.a = a;
    this.b = b;
    const [cx0, cy0, lw0, lh0, dome0raw] = a.box;
    const [cx1, cy1, lw1, lh1] = b.box;
    this.size0 = (lw0 + lh0) / 2;
    this.size1 = (lw1 + lh1) / 2;
    this.aspect0 = lw0 - lh0;
    this.aspect1 = lw1 - lh1;
    this.dx = cx1 - cx0;
    this.dy = cy1 - cy0;
    const travel = Math.hypot(this.dx, this.dy) / Math.exp((this.size0 + this.size1) / 2);
    const A = Math.hypot(lw1 - lw0, lh1 - lh0) / Math.SQRT2 / REF.size;
    const B = travel / REF.travel;
    let sq = 0;
    for (let k = 0; k < a.rho.length; k++) sq += (b.rho[k] - a.rho[k]) ** 2;
    const C = Math.sqrt(sq / a.rho.length) / REF.outline;
    const m = Math.min(1, Math.hypot(A, B, C));
    this.m = m;
    const open = balance(a, b);
    const dir = Math.atan2(this.dy, this.dx);
    this.reach = m * Math.min(1, travel / TRAVEL_FULL);
    const collapse = (k) => 0.555 + (0.805 * k) / 2;
    this.still = fresh ? 1 - smoothstep(0, STILL, travel) : 0;
    const dome0 = clamp(dome0raw || 0, 0, 1);
    this.dome0 = dome0;
    this.pace = Math.max(2 / 3, (m * collapse(Math.abs(this.aspect0))) / collapse(REF.aspect));
    const entry = (dome0 * DROPLET) / FPS;
    const ramp = dome0 * RAMP;
    const run = DROPLET / FPS - entry;
    this.parts = [];
    for (const [name, weight] of [
      ["open", open],
      ["close", 1 - open],
    ]) {
      if (!(weight > 0)) continue;
      const table = TABLES[name];
      const isOpen = name === "open";
      const hand = clamp(Math.sin(2 * dir) / Math.sin(2 * table.dir), -1, 1);
      const k = table.drip + (1 - table.drip) * smoothstep(0, 0.9, Math.abs(hand));
      const turns = [];
      for (let j = 1; j <= MODES; j++) turns.push([Math.cos(j * dir) * k, Math.sin(j * dir) * k, hand]);
      const slow = isOpen ? Math.max((2 + (RUNUP - 2) * this.still) / 3, this.pace) : 1;
      const partRun = isOpen ? run : 0;
      const part = {
        table,
        weight,
        turns,
        slow,
        run: partRun,
        ease: isOpen ? EASE * this.still : 0,
        inPlace: isOpen && this.still > 0,
        entry,
        ramp,
        entryRow: rowAt(table, entry),
      };
      part.end = (table.rows.length - 1) / FPS - entry + (slow - 1) * partRun + ramp / 2;
      this.parts.push(part);
    }
    this.duration = Math.max(...this.parts.map((p) => p.end));
    this.handover = this.still > 0 && !late ? Math.max(...this.parts.map((p) => p.slow * p.run)) : 0;
    this.caps = { x: [1, 1, 1, 1], y: [1, 1, 1, 1] };
    this.excursions();
    this.lag = null;
    const dentLag = DENT_LAG * Math.max(dents(a.rho), dents(b.rho));
    if (dentLag > 0 || this.still > 0) this.tabulate(dentLag);
  }

  // The first nine columns mixed, the dome and the motion-induced modes at time t.
  mixed(t) {
    const cols = new Array(9).fill(0);
    let dome = 0;
    const modes = new Array(2 * MODES).fill(0);
    for (const p of this.parts) {
      const c = clutch(t, p.ramp);
      const u = p.entry + clock(c, p.slow, p.run, p.ease);
      const row = rowAt(p.table, u);
      if (p.inPlace) {
        const centre = rowAt(p.table, p.entry + clock(c, this.pace, p.run));
        row[0] = centre[0];
        row[1] = centre[1];
      }
      const e = p.entryRow;
      for (const k of [0, 1, 2]) row[k] = e[k] === 1 ? 1 : (row[k] - e[k]) / (1 - e[k]);
      row[3] = (row[3] - e[3]) * (1 - this.dome0);
      for (let k = 0; k < 9; k++) cols[k] += p.weight * row[k];
      dome += p.weight * lens(p.table.lens, u, this.m, this.dome0, p.entry);
      p.turns.forEach(([c2, s2, hand], j) => {
        const A = row[TRAVEL + 2 * j];
        const B = row[TRAVEL + 2 * j + 1];
        const f = p.weight * this.reach;
        modes[2 * j] += f * (c2 * A - s2 * hand * B);
        modes[2 * j + 1] += f * (s2 * A + c2 * hand * B);
      });
    }
    return { cols, dome, modes };
  }

  // The nine channels: profile weights, log size, log aspect, three symmetric terms, the centre.
  channels(t, mixed = this.mixed(t)) {
    const [X, Y, P, C, R, S, mn, c2, c4] = mixed.cols;
    const m = this.m;
    const q = clamp(P, 0, 1);
    const square = 1 - m * (1 - S);
    return [
      square * (1 - q),
      square * q,
      (1 - P) * (this.size0 + m * C) + P * this.size1,
      (1 - m * R) * ((1 - P) * this.aspect0 + P * this.aspect1),
      mn,
      c2,
      c4,
      past(X, this.caps.x),
      past(Y, this.caps.y),
    ];
  }

  excursions() {
    let wind = 0;
    let over = 0;
    const peaks = { x: [0, 0], y: [0, 0] };
    for (let t = 0; t <= this.duration; t += 1 / 120) {
      const [X, Y] = this.mixed(t).cols;
      wind = Math.max(wind, Math.hypot(Math.min(X, 0) * this.dx, Math.min(Y, 0) * this.dy));
      over = Math.max(over, Math.hypot(Math.max(X - 1, 0) * this.dx, Math.max(Y - 1, 0) * this.dy));
      peaks.x = [Math.max(peaks.x[0], -X), Math.max(peaks.x[1], X - 1)];
      peaks.y = [Math.max(peaks.y[0], -Y), Math.max(peaks.y[1], Y - 1)];
    }
    const keep0 = keep(wind / Math.exp(this.size0));
    const keep1 = keep(over / Math.exp(this.size1));
    for (const axis of ["x", "y"]) {
      const [k0, b0] = slowdown(keep0, peaks[axis][0]);
      const [k1, b1] = slowdown(keep1, peaks[axis][1]);
      this.caps[axis] = [k0, b0, k1, b1];
    }
  }

  // Lagged channels stepped at 480 a second: dents form and melt, and in place every channel
  // trails a little so the corners snap back late.
  tabulate(dentLag) {
    const h = 1 / GRID;
    const still = this.still;
    const hold = HOLD_LAG * still;
    const sizeScale = Math.exp(this.size1);
    let x = this.channels(0);
    let v = new Array(CHANNELS).fill(0);
    const table = [x.slice()];
    for (let i = 1; ; i++) {
      const t = i * h;
      const target = this.channels(t - h / 2);
      const snap = hold + (SNAP_LAG * still - hold) * smoothstep(SNAP_AT, SNAP_AT + SNAP_RAMP, t);
      const letGo = smoothstep(this.duration - FADE, this.duration, t);
      const next = x.slice();
      const vel = v.slice();
      for (let c = 0; c < CHANNELS; c++) {
        let tc;
        if (still > 0) tc = c < 2 ? snap : hold;
        else tc = c < 2 ? dentLag : 0;
        if (tc > 0) [next[c], vel[c]] = damp(x[c], v[c], target[c], 1 / tc, h);
        else [next[c], vel[c]] = [target[c], 0];
        if (still > 0 && c < 7) {
          next[c] += (target[c] - next[c]) * letGo;
          vel[c] *= 1 - letGo;
        }
      }
      x = next;
      v = vel;
      table.push(x.slice());
      if (t > this.duration) {
        const end = this.channels(this.duration + 1);
        const off = Math.max(
          Math.abs(x[0] - end[0]),
          Math.abs(x[1] - end[1]),
          Math.abs(v[0] * dentLag),
          Math.abs(v[1] * dentLag),
          (Math.abs(x[7] - end[7]) * Math.abs(this.dx)) / sizeScale,
          (Math.abs(x[8] - end[8]) * Math.abs(this.dy)) / sizeScale,
        );
        if (off < 1e-5 || t > this.duration + 0.5) break;
      }
    }
    this.lag = { table, all: still > 0 };
    this.duration = (table.length - 1) * h;
  }

  lagged(t) {
    const { table } = this.lag;
    const x = clamp(t * GRID, 0, table.length - 1);
    const i = Math.min(Math.floor(x), table.length - 2);
    const f = x - i;
    return table[i].map((v, c) => v + (table[i + 1][c] - v) * f);
  }

  // The box and profile at t; `plain` leaves the lags out.
  state(t, rhoOut, plain = false) {
    const mixed = this.mixed(t);
    let ch = this.channels(t, mixed);
    if (this.lag && !plain) {
      const lag = this.lagged(t);
      if (this.lag.all) ch = lag;
      else ch = [lag[0], lag[1], ...ch.slice(2)];
    }
    const [w0, w1, size, aspect, mn, c2, c4, px, py] = ch;
    const m = this.m;
    const modes = mixed.modes.slice();
    modes[2] += m * c2;
    modes[6] += m * c4;
    const box = [this.a.box[0] + px * this.dx, this.a.box[1] + py * this.dy, size + aspect / 2, size - aspect / 2, mixed.dome];
    const n = rhoOut.length;
    const basis = basisOf(n);
    for (let k = 0; k < n; k++) {
      let r = 1 + w0 * (this.a.rho[k] - 1) + w1 * (this.b.rho[k] - 1) + m * mn;
      for (let j = 0; j < MODES; j++) r += modes[2 * j] * basis.cos[j][k] + modes[2 * j + 1] * basis.sin[j][k];
      rhoOut[k] = r;
    }
    return box;
  }
}

const bases = new Map();
function basisOf(n) {
  let b = bases.get(n);
  if (!b) {
    b = { cos: [], sin: [] };
    for (let j = 1; j <= MODES; j++) {
      b.cos.push(Float64Array.from({ length: n }, (_, k) => Math.cos((j * 2 * Math.PI * k) / n)));
      b.sin.push(Float64Array.from({ length: n }, (_, k) => Math.sin((j * 2 * Math.PI * k) / n)));
    }
    bases.set(n, b);
  }
  return b;
}

// ---- fades: a difference that dies out critically damped

class Fade {
  constructor(E, V, T, scales, tolerance = 1e-4) {
    this.E = E;
    this.V = V;
    this.T = T;
    this.t = 0;
    let p0 = 0;
    let pc = 0;
    for (let i = 0; i < E.length; i++) {
      p0 = Math.max(p0, Math.abs(E[i]) / scales[i]);
      pc = Math.max(pc, Math.abs(V[i] + E[i] / T) / scales[i]);
    }
    this.p0 = p0;
    this.pc = pc;
    this.tolerance = tolerance;
  }

  at(i, t = this.t) {
    return (this.E[i] + (this.V[i] + this.E[i] / this.T) * t) * Math.exp(-t / this.T);
  }

  size(t = this.t) {
    return (this.p0 + this.pc * t) * Math.exp(-t / this.T);
  }

  done(t = this.t) {
    const peaked = this.pc === 0 || t > this.T - this.p0 / this.pc;
    return peaked && this.size(t) < this.tolerance;
  }
}

// ---- the glass

const sameSpec = (a, b) => SPEC_KEYS.every((k) => a[k] === b[k]);

export class GlassMorph {
  constructor(spec, { angles = 720, recorded } = {}) {
    this.n = angles;
    this.recorded = recorded;
    this.out = new Float64Array(angles);
    this.jump(spec);
  }

  restState(spec) {
    return stateOf(spec, this.n, this.recorded);
  }

  jump(spec) {
    this.target = { ...spec };
    this.goal = this.restState(spec);
    this.chore = null;
    this.fade = null;
    this.offset = null;
    this.t = 0;
  }

  get resting() {
    return !this.chore && !this.fade && !this.offset;
  }

  quiet() {
    if (this.chore) return false;
    return [this.fade, this.offset].every((f) => !f || f.size() < QUIET);
  }

  // The state at t as a flat vector [box (5), rho (n)].
  vector(t, { plain = false, fades = true } = {}) {
    const n = this.n;
    const v = new Float64Array(5 + n);
    const rho = v.subarray(5);
    let box;
    if (this.chore) box = this.chore.state(Math.min(t, this.chore.duration), rho, plain);
    else {
      box = this.goal.box;
      rho.set(this.goal.rho);
    }
    v.set(box, 0);
    if (fades) {
      for (const f of [this.fade, plain ? null : this.offset]) {
        if (!f) continue;
        for (let i = 0; i < v.length; i++) v[i] += f.at(i, t - f.start);
      }
    }
    return v;
  }

  morphTo(spec, { live = false } = {}) {
    if (!(spec.kind in KINDS)) throw new Error(`unknown shape kind ${spec.kind}`);
    if (this.resting && sameSpec(spec, this.target)) {
      this.target = { ...spec };
      return;
    }
    const rest = this.resting || this.quiet();
    const late = !rest && !!this.chore && this.t < this.chore.handover;
    const t = this.t;
    const h = 1e-5;
    const screen = this.vector(t);
    const screenB = this.vector(t - h);
    const screenV = this.vector(t + h).map((x, i) => (x - screenB[i]) / (2 * h));
    let start = screen;
    let startV = screenV;
    const n = this.n;
    const size1 = Math.exp((Math.log(Math.max(spec.w, 0.001)) + Math.log(Math.max(spec.h, 0.001))) / 2);
    const scales = [size1, size1, 1, 1, 1, ...new Array(n).fill(1)];
    let offset = null;
    if ((this.chore && this.chore.lag && this.chore.lag.all) || this.offset) {
      const plain = this.vector(t, { plain: true });
      const plainB = this.vector(t - h, { plain: true });
      const plainF = this.vector(t + h, { plain: true });
      const plainV = plainF.map((x, i) => (x - plainB[i]) / (2 * h));
      offset = new Fade(
        screen.map((x, i) => x - plain[i]),
        screenV.map((x, i) => x - plainV[i]),
        CARRY,
        scales,
      );
      start = plain;
      startV = plainV;
    }
    this.target = { ...spec };
    this.goal = this.restState(spec);
    const a = { box: Array.from(start.subarray(0, 5)), rho: Float64Array.from(start.subarray(5)) };
    this.chore = live ? null : new Choreography(a, this.goal, { fresh: rest || late, late });
    this.fade = null;
    this.offset = null;
    this.t = 0;
    const now = this.vector(0, { fades: false });
    const soon = this.vector(h, { fades: false });
    this.fade = new Fade(
      start.map((x, i) => x - now[i]),
      startV.map((x, i) => x - (soon[i] - now[i]) / h),
      live ? LIVE : CARRY,
      scales,
    );
    this.fade.start = 0;
    if (offset) {
      offset.start = 0;
      this.offset = offset;
    }
  }

  step(dt) {
    this.t += Math.min(dt, LONGEST);
    if (!(dt < LONGEST)) {
      this.chore = null;
      this.fade = null;
      this.offset = null;
    }
    if (this.chore && this.t >= this.chore.duration) this.chore = null;
    for (const key of ["fade", "offset"]) {
      const f = this[key];
      if (f) f.t = this.t - f.start;
      if (f && f.done()) this[key] = null;
    }
    if (this.resting) this.t = 0;
    return !this.resting;
  }

  shape() {
    let box;
    if (this.resting) {
      box = this.goal.box;
      this.out.set(this.goal.rho);
    } else {
      const v = this.vector(this.t);
      box = v.subarray(0, 5);
      this.out.set(v.subarray(5));
    }
    for (let k = 0; k < this.n; k++) if (!(this.out[k] >= RHO_MIN)) this.out[k] = RHO_MIN;
    return { cx: box[0], cy: box[1], w: Math.exp(box[2]), h: Math.exp(box[3]), rho: this.out, dome: this.resting ? 0 : box[4] };
  }
}
