// The motion of liquid glass: springs, one frame loop shared by every liquid control that asks for
// frames only while something moves, the amounts things swell and stretch, the goo that joins
// rounded boxes into one outline, the light of a press, and the flowing selection (Drop).
// Under reduced motion (the system's or performance mode's) everything jumps: springs land at once
// and nothing swells or stretches.
import { onPerf, still } from "./perf.js";

export const clamp = (x, a, b) => Math.min(b, Math.max(a, x));

// A spring by response (s) and damping fraction, as stiffness and damping ratio.
export const RD = (response, damping) => ({ k: ((2 * Math.PI) / response) ** 2, z: damping });

export const SP = {
  fast: { k: 800, z: 0.6 },
  def: { k: 380, z: 0.8 },
  fx: { k: 1600, z: 1 },
  fxFast: { k: 3800, z: 1 },
  hold: { k: 2400, z: 1 },
};

export const FEEL = {
  swellX: 0.04,
  swellY: 0.05,
  swellSpring: RD(0.3, 0.62),
  swellKick: 6,
  pull: RD(0.12, 0.8),
  release: RD(0.3, 0.6),
  reach: 7,
  elong: 0.09,
  knob: 2,
  momentum: 0.35,
  leash: 0.25,
  overshoot: 0.25,
};

export const MOMENTUM = {
  stretch: 0.26,
  squash: 0.12,
  taper: 0.22,
  stretchSpring: RD(0.24, 0.36),
  momentumSpring: RD(0.16, 1),
  smooth: 0.03,
  press: RD(0.2, 0.62),
  tap: RD(0.28, 0.86),
  drag: RD(0.05, 1),
};

const SUBSTEPS = 480;

// ---- the jump flag

const reducedQuery = window.matchMedia ? window.matchMedia("(prefers-reduced-motion: reduce)") : null;
let jump = still("motion").matches;
const jumpers = new Set();

export const jumping = () => jump;
export const amt = () => (jump ? 0 : 1);

export function onJump(fn) {
  jumpers.add(fn);
  return () => jumpers.delete(fn);
}

function judge() {
  const now = still("motion").matches;
  if (now === jump) return;
  jump = now;
  // What moves lands on the next frame.
  if (jump && things.size && !frame) ask();
  for (const fn of [...jumpers]) {
    try {
      fn(jump);
    } catch (error) {
      warn(error);
    }
  }
}
onPerf(judge);
reducedQuery?.addEventListener?.("change", judge);

function warn(error) {
  console.warn("liquid:", error && error.message ? error.message : error);
}

// ---- springs

export class Spring {
  constructor(value = 0, response = 0.4, damping = 1, precision = 0.001) {
    this.value = value;
    this.target = value;
    this.velocity = 0;
    this.precision = precision;
    this.set(response, damping);
  }

  set(response, damping) {
    const w = (2 * Math.PI) / response;
    this.stiffness = w * w;
    this.friction = 2 * damping * w;
    return this;
  }

  use({ k, z }) {
    this.stiffness = k;
    this.friction = 2 * z * Math.sqrt(k);
    return this;
  }

  to(target, velocity) {
    this.target = target;
    if (velocity !== undefined) this.velocity = velocity;
    if (jump) this.snap(target);
    return this;
  }

  snap(value) {
    this.value = value;
    this.target = value;
    this.velocity = 0;
    return this;
  }

  get resting() {
    return this.value === this.target && this.velocity === 0;
  }

  step(dt) {
    if (this.resting || !(dt > 0)) return false;
    if (jump) {
      this.snap(this.target);
      return false;
    }
    const n = Math.max(1, Math.ceil(dt * SUBSTEPS));
    const h = dt / n;
    let { value, velocity } = this;
    for (let i = 0; i < n; i++) {
      velocity += (-this.stiffness * (value - this.target) - this.friction * velocity) * h;
      value += velocity * h;
    }
    this.value = value;
    this.velocity = velocity;
    if (Math.abs(value - this.target) < this.precision && Math.abs(velocity) < 10 * this.precision) this.snap(this.target);
    return !this.resting;
  }
}

export function stepAll(list, dt) {
  let any = false;
  for (const spring of list) if (spring.step(dt)) any = true;
  return any;
}

// ---- the loop

const manual = globalThis.__liquidManual === true;
const things = new Set();
let frame = 0;
let last = 0;
let virtual = 0;
export const stats = { frames: 0, ms: 0, worst: 0 };

function ask() {
  if (frame || manual) return;
  frame = requestAnimationFrame(tick);
}

function tick(t) {
  frame = 0;
  const dt = last ? clamp((t - last) / 1000, 0.001, 0.05) : 1 / 60;
  last = t;
  const t0 = performance.now();
  for (const thing of [...things]) {
    let on = false;
    try {
      on = thing.step(dt);
    } catch (error) {
      warn(error);
    }
    if (!on) things.delete(thing);
  }
  const took = performance.now() - t0;
  stats.frames++;
  stats.ms += took;
  stats.worst = Math.max(stats.worst, took);
  if (things.size) ask();
  else last = 0;
}

export function wake(thing) {
  things.add(thing);
  ask();
}

export function halt() {
  things.clear();
  if (frame) cancelAnimationFrame(frame);
  frame = 0;
  last = 0;
}

export const busy = () => things.size;
export function moving() {
  return [...things].map((thing) => (thing && thing.constructor ? thing.constructor.name : "") || "?");
}

// The time a control measures its pointer's speed by: the frames' own, so that on the manual
// clock a drag is as fast however busy the machine is.
export const now = () => (manual ? virtual : performance.now());

// The manual clock: frames run only here, each 1/60 s later. Answers how many things still move.
export function advance(ms) {
  if (!manual) return things.size;
  const step = 1000 / 60;
  const n = Math.round(ms / step);
  for (let i = 0; i < n && things.size; i++) {
    virtual += step;
    tick(virtual);
  }
  return things.size;
}

// ---- feel

const band = (d, reach) => (reach > 0 && d > 0 ? reach * (1 - 1 / (1 + d / reach)) : 0);

export function rubber(x, reach) {
  return Math.sign(x) * band(Math.abs(x), reach);
}

export function pullOf(dx, dy) {
  const d = Math.hypot(dx, dy);
  if (d === 0) return { x: 0, y: 0 };
  const f = band(d, FEEL.reach * amt()) / d;
  return { x: dx * f, y: dy * f };
}

export function deform(W, H, s, ox, oy) {
  const a = amt();
  const Ws = W * (1 + FEEL.swellX * a * s);
  const Hs = H * (1 + FEEL.swellY * a * s);
  const reach = FEEL.reach * a;
  const ex = reach > 0 ? FEEL.elong * a * Math.min(Math.abs(ox) / reach, 1) : 0;
  const ey = reach > 0 ? FEEL.elong * a * Math.min(Math.abs(oy) / reach, 1) : 0;
  return { w: (Ws * (1 + ex)) / (1 + ey), h: (Hs * (1 + ey)) / (1 + ex) };
}

// An element's box inside a positioned ancestor from the layout offsets, so that a transform
// under way can't skew it.
export function offsetIn(el, container) {
  let x = 0;
  let y = 0;
  for (let node = el; node && node !== container; node = node.offsetParent) {
    x += node.offsetLeft;
    y += node.offsetTop;
  }
  const w = el.offsetWidth;
  const h = el.offsetHeight;
  return { x, y, w, h, cx: x + w / 2, cy: y + h / 2 };
}

// The computed corner radii (top-left, top-right, bottom-right, bottom-left), capped at half the
// smaller side.
export function cornersOf(el) {
  const style = getComputedStyle(el);
  const w = el.offsetWidth;
  const h = el.offsetHeight;
  const least = Math.min(w, h);
  const read = (value) => {
    const first = String(value).trim().split(/\s+/)[0] || "0";
    const n = parseFloat(first);
    if (!Number.isFinite(n)) return 0;
    return Math.min(first.endsWith("%") ? (n / 100) * least : n, least / 2);
  };
  return [
    read(style.borderTopLeftRadius),
    read(style.borderTopRightRadius),
    read(style.borderBottomRightRadius),
    read(style.borderBottomLeftRadius),
  ];
}

// Takes inline style properties off an element, and the style attribute once nothing is left, so
// that what was styled for a moment is as it was.
export function unstyle(el, ...names) {
  for (const name of names) el.style.removeProperty(name);
  if (el.getAttribute("style") === "") el.removeAttribute("style");
}

// ---- goo

export function sdb(x, y, s) {
  const right = x > s.x;
  const below = y > s.y;
  let r = s.r;
  if (s.rr) r = s.rr[right ? (below ? 2 : 1) : below ? 3 : 0];
  const qx = Math.abs(x - s.x) - s.w2 + r;
  const qy = Math.abs(y - s.y) - s.h2 + r;
  return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - r;
}

const f2 = (n) => n.toFixed(2);
const f1 = (n) => n.toFixed(1);

function roundedBox(s) {
  const [a, b, c, d] = s.rr || [s.r, s.r, s.r, s.r];
  const x0 = s.x - s.w2;
  const x1 = s.x + s.w2;
  const y0 = s.y - s.h2;
  const y1 = s.y + s.h2;
  const arc = (r, x, y) => `A${f2(r)} ${f2(r)} 0 0 1 ${f2(x)} ${f2(y)}`;
  return (
    `M${f2(x0 + a)} ${f2(y0)}H${f2(x1 - b)}${arc(b, x1, y0 + b)}V${f2(y1 - c)}${arc(c, x1 - c, y1)}` +
    `H${f2(x0 + d)}${arc(d, x0, y1 - d)}V${f2(y0 + a)}${arc(a, x0 + a, y0)}Z`
  );
}

// Segments of each marching-squares case, as pairs of cell edges (0 top, 1 right, 2 bottom, 3 left).
const T = 0;
const R = 1;
const B = 2;
const L = 3;
const CASES = [
  [],
  [[L, B]],
  [[B, R]],
  [[L, R]],
  [[T, R]],
  null,
  [[T, B]],
  [[L, T]],
  [[L, T]],
  [[T, B]],
  null,
  [[T, R]],
  [[L, R]],
  [[B, R]],
  [[L, B]],
  [],
];

export class Goo {
  constructor(h = 2) {
    this.h = h;
    this.field = new Float64Array(0);
    this.links = new Int32Array(0);
    this.seen = new Uint8Array(0);
    this.points = new Float64Array(0);
    this.order = [];
  }

  grow(points) {
    if (this.field.length >= points) return;
    this.field = new Float64Array(points);
    this.links = new Int32Array(points * 4).fill(-1);
    this.seen = new Uint8Array(points * 2);
    this.points = new Float64Array(points * 4);
  }

  trace(list) {
    const shapes = [];
    let reach = 0;
    for (const s of list) {
      if (!(s.w2 > 0.5 && s.h2 > 0.5)) continue;
      const most = Math.min(s.w2, s.h2);
      const k = s.k > 0 ? s.k : 0;
      shapes.push({
        x: s.x,
        y: s.y,
        w2: s.w2,
        h2: s.h2,
        r: clamp(s.r || 0, 0, most),
        rr: s.rr ? s.rr.map((r) => clamp(r || 0, 0, most)) : null,
        k,
      });
      reach = Math.max(reach, k);
    }
    if (!shapes.length) return "";
    if (shapes.length === 1) return roundedBox(shapes[0]);

    const h = this.h;
    const pad = reach * 0.5 + 2 * h;
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    for (const s of shapes) {
      minX = Math.min(minX, s.x - s.w2);
      maxX = Math.max(maxX, s.x + s.w2);
      minY = Math.min(minY, s.y - s.h2);
      maxY = Math.max(maxY, s.y + s.h2);
    }
    const x0 = Math.floor((minX - pad) / h) * h;
    const y0 = Math.floor((minY - pad) / h) * h;
    const nx = Math.round((Math.ceil((maxX + pad) / h) * h - x0) / h) + 1;
    const ny = Math.round((Math.ceil((maxY + pad) / h) * h - y0) / h) + 1;
    this.grow(nx * ny);
    const { field, links, seen, points, order } = this;

    for (let j = 0; j < ny; j++) {
      const y = y0 + j * h;
      for (let i = 0; i < nx; i++) {
        const x = x0 + i * h;
        let d = sdb(x, y, shapes[0]);
        for (let n = 1; n < shapes.length; n++) {
          const s = shapes[n];
          const b = sdb(x, y, s);
          if (s.k > 0.05) {
            const g = s.k - Math.abs(d - b);
            d = Math.min(d, b) - (g > 0 ? (g * g) / (4 * s.k) : 0);
          } else {
            d = Math.min(d, b);
          }
        }
        field[j * nx + i] = d;
      }
    }

    // Edge ids: 2 · point for the edge to its right, 2 · point + 1 for the edge downward.
    const crossing = (e) => {
      const p = e >> 1;
      const i = p % nx;
      const j = (p - i) / nx;
      const a = field[p];
      const b = e & 1 ? field[p + nx] : field[p + 1];
      const t = a / (a - b);
      points[2 * e] = x0 + (e & 1 ? i : i + t) * h;
      points[2 * e + 1] = y0 + (e & 1 ? j + t : j) * h;
    };
    const link = (e1, e2) => {
      for (const [from, to] of [
        [e1, e2],
        [e2, e1],
      ]) {
        if (links[2 * from] === -1) {
          links[2 * from] = to;
          order.push(from);
          crossing(from);
        } else links[2 * from + 1] = to;
      }
    };
    for (let j = 0; j < ny - 1; j++) {
      for (let i = 0; i < nx - 1; i++) {
        const p = j * nx + i;
        const tl = field[p];
        const tr = field[p + 1];
        const br = field[p + nx + 1];
        const bl = field[p + nx];
        const code = (tl < 0 ? 8 : 0) | (tr < 0 ? 4 : 0) | (br < 0 ? 2 : 0) | (bl < 0 ? 1 : 0);
        if (code === 0 || code === 15) continue;
        const edge = [2 * p, 2 * (p + 1) + 1, 2 * (p + nx), 2 * p + 1];
        let segments = CASES[code];
        if (!segments) {
          const negative = tl + tr + br + bl < 0;
          const a = [
            [L, T],
            [B, R],
          ];
          const b = [
            [T, R],
            [L, B],
          ];
          segments = code === 5 ? (negative ? a : b) : negative ? b : a;
        }
        for (const [u, v] of segments) link(edge[u], edge[v]);
      }
    }

    let out = "";
    for (const start of order) {
      if (seen[start]) continue;
      seen[start] = 1;
      out += `M${f1(points[2 * start])} ${f1(points[2 * start + 1])}`;
      let prev = -1;
      let cur = start;
      for (;;) {
        const first = links[2 * cur];
        const next = first !== prev ? first : links[2 * cur + 1];
        if (next === -1 || seen[next]) break;
        seen[next] = 1;
        out += `L${f1(points[2 * next])} ${f1(points[2 * next + 1])}`;
        prev = cur;
        cur = next;
      }
      out += "Z";
    }
    for (const e of order) {
      links[2 * e] = -1;
      links[2 * e + 1] = -1;
      seen[e] = 0;
    }
    order.length = 0;
    return out;
  }
}

// A drop lying along a horizontal track: round ends of radii r1 at xT and r2 `span` further along
// dir, joined by their outer tangents.
export function dropPath(xT, cy, span, dir, r1, r2) {
  const b = clamp((r1 - r2) / span, -0.999, 0.999);
  const a = Math.sqrt(1 - b * b);
  const x2 = xT + dir * span;
  const p1 = xT + dir * r1 * b;
  const p2 = x2 + dir * r2 * b;
  const sweep = dir > 0 ? 1 : 0;
  return (
    `M${f2(p1)} ${f2(cy - r1 * a)}L${f2(p2)} ${f2(cy - r2 * a)}` +
    `A${f2(r2)} ${f2(r2)} 0 ${b < 0 ? 1 : 0} ${sweep} ${f2(p2)} ${f2(cy + r2 * a)}` +
    `L${f2(p1)} ${f2(cy + r1 * a)}` +
    `A${f2(r1)} ${f2(r1)} 0 ${b > 0 ? 1 : 0} ${sweep} ${f2(p1)} ${f2(cy - r1 * a)}Z`
  );
}

// ---- the light of a press

let uid = 0;
const SVGNS = "http://www.w3.org/2000/svg";

export class Light {
  // Light(host) in an HTML element; Light(svg, target, colour) in an SVG, filling the target (an
  // element, or the id of a path shown through a `use` of its own).
  constructor(host, target, colour) {
    this.host = host;
    this.radius = new Spring(1, 0.5, 1, 0.05).use(SP.fx);
    this.opacity = new Spring(0, 0.3, 1, 0.002).use(SP.fx);
    this.x = 0;
    this.y = 0;
    this.el = null;
    this.svg = target !== undefined;
    if (this.svg) this.made(target, colour);
  }

  made(target, colour) {
    const svg = this.host;
    let defs = svg.querySelector("defs");
    if (!defs) {
      defs = document.createElementNS(SVGNS, "defs");
      svg.prepend(defs);
    }
    const id = "liquid-light-" + ++uid;
    const gradient = document.createElementNS(SVGNS, "radialGradient");
    gradient.id = id;
    gradient.setAttribute("gradientUnits", "userSpaceOnUse");
    gradient.setAttribute("r", "1");
    for (const [offset, opacity] of [
      [0, 0.22],
      [0.55, 0.09],
      [1, 0],
    ]) {
      const stop = document.createElementNS(SVGNS, "stop");
      stop.setAttribute("offset", String(offset));
      stop.setAttribute("stop-color", colour);
      stop.setAttribute("stop-opacity", String(opacity));
      gradient.append(stop);
    }
    defs.append(gradient);
    let el = target;
    if (typeof target === "string") {
      el = document.createElementNS(SVGNS, "use");
      el.setAttribute("href", "#" + target);
      svg.append(el);
    }
    el.setAttribute("fill", `url(#${id})`);
    el.setAttribute("stroke", "none");
    el.setAttribute("opacity", "0");
    el.style.pointerEvents = "none";
    this.gradient = gradient;
    this.el = el;
  }

  springs() {
    return [this.radius, this.opacity];
  }

  start(x, y, R) {
    this.x = x;
    this.y = y;
    this.radius.snap(0.25 * R).to(R);
    this.opacity.use(SP.fxFast).to(1);
    if (!this.svg && !this.el) {
      this.el = document.createElement("span");
      this.el.className = "liquid-light";
      this.el.setAttribute("aria-hidden", "true");
      this.host.append(this.el);
    }
  }

  at(x, y) {
    this.x = x;
    this.y = y;
  }

  end() {
    this.opacity.use(RD(0.3, 1)).to(0);
  }

  gone() {
    this.opacity.snap(0);
    this.radius.snap(1);
    if (this.svg) this.el.setAttribute("opacity", "0");
    else if (this.el) {
      this.el.remove();
      this.el = null;
    }
  }

  get out() {
    return this.svg ? this.opacity.value < 0.003 && this.opacity.resting : !this.el;
  }

  render() {
    const o = clamp(this.opacity.value, 0, 1);
    const r = f1(Math.max(this.radius.value, 1));
    if (this.svg) {
      this.gradient.setAttribute("cx", f1(this.x));
      this.gradient.setAttribute("cy", f1(this.y));
      this.gradient.setAttribute("r", r);
      this.el.setAttribute("opacity", o.toFixed(3));
      return;
    }
    if (!this.el) return;
    if (o < 0.003 && this.opacity.resting) {
      this.gone();
      return;
    }
    this.el.style.opacity = o.toFixed(3);
    this.el.style.setProperty("--lx", f1(this.x) + "px");
    this.el.style.setProperty("--ly", f1(this.y) + "px");
    this.el.style.setProperty("--lr", r + "px");
  }
}

// ---- the flowing selection

let dropGlass = null;

// The glass every drop turns to while it moves; none keeps drops opaque.
export function useDropGlass(glass) {
  dropGlass = glass || null;
}

export const dropGlassNow = () => dropGlass;

const mix = (a, b, f) => a + (b - a) * f;
const mixAll = (a, b, f) => a.map((v, i) => mix(v, b[i], f));
const disabled = (el) => el.disabled === true || el.getAttribute("aria-disabled") === "true";

export class Drop {
  constructor(o) {
    this.o = { axis: "x", light: "var(--m3-on-surface)", place: (item) => item, ...o };
    this.root = o.root;
    this.items = [...o.items];
    this.x = this.o.axis === "x";
    this.head = new Spring(0, 0.4, 1, 0.05).use(SP.fast);
    this.tail = new Spring(0, 0.4, 1, 0.05).use({ k: 230, z: 0.85 });
    this.on = new Spring(0, 0.4, 1, 0.002).use(SP.fast);
    this.glass = new Spring(0, 0.2, 0.7, 0.0005);
    this.flowing = false;
    this.boxes = [];
    this.cs = [];
    this.own = [];
    this.rFrom = null;
    this.rTo = null;
    this.cFrom = 0;
    this.sel = -1;
    this.shown = -1;
    this.p = null;
    this.eaten = -Infinity;
    this.path = "";
    this.shapes = [];
    this.written = {};
    this.covers = [];
    this.measured = false;
    this.scale = 1;
    this.goo = new Goo(2);
    this.build();
    this.listen();
    this.measure();
  }

  build() {
    const layer = document.createElement("div");
    layer.className = "liquid-drop" + (this.o.className ? " " + this.o.className : "");
    layer.setAttribute("aria-hidden", "true");
    layer.inert = true;
    const svg = document.createElementNS(SVGNS, "svg");
    svg.setAttribute("class", "liquid-drop-svg");
    const shape = document.createElementNS(SVGNS, "path");
    shape.setAttribute("class", "liquid-drop-shape");
    shape.id = "liquid-drop-" + ++uid;
    svg.append(shape);
    const copies = (lit) => {
      const box = document.createElement("div");
      box.className = "liquid-copies " + (lit ? "is-lit" : "is-plain");
      for (const item of this.items) box.append(this.o.copy(item, lit));
      return box;
    };
    this.plain = copies(false);
    this.lit = copies(true);
    layer.append(svg, this.plain, this.lit);
    this.layer = layer;
    this.svg = svg;
    this.shape = shape;
    this.root.prepend(layer);
    this.light = new Light(svg, shape.id, this.o.light);
  }

  listen() {
    const on = (target, type, fn, capture) => {
      target.addEventListener(type, fn, capture);
      return () => target.removeEventListener(type, fn, capture);
    };
    this.unlisten = [
      on(this.root, "pointerdown", (e) => this.down(e), false),
      on(this.root, "click", (e) => this.click(e), true),
      on(window, "pointermove", (e) => this.move(e), true),
      on(window, "pointerup", (e) => this.up(e), true),
      on(window, "pointercancel", (e) => this.cancel(e), true),
    ];
  }

  springs() {
    return [this.head, this.tail, this.on, this.glass, ...this.light.springs()];
  }

  measure() {
    const root = this.root;
    if (this.gone || !root.isConnected || !root.offsetWidth || root.hasAttribute("data-liquid-wrapped")) return;
    const frame = this.layer.getBoundingClientRect();
    const lw = this.layer.offsetWidth;
    this.scale = lw && Math.abs(frame.width - lw) > 1 ? lw / frame.width : 1;
    const boxes = this.items.map((item) => {
      const r = this.o.place(item).getBoundingClientRect();
      const x = (r.left - frame.left) * this.scale;
      const y = (r.top - frame.top) * this.scale;
      const w = r.width * this.scale;
      const h = r.height * this.scale;
      return { x, y, w, h, cx: x + w / 2, cy: y + h / 2 };
    });
    if (!boxes.length || !(boxes[0].w > 0)) return;
    this.boxes = boxes;
    this.cs = boxes.map((b) => (this.x ? b.cx : b.cy));
    this.own = [];
    for (const [copies, own] of [
      [this.plain, true],
      [this.lit, false],
    ]) {
      [...copies.children].forEach((copy, i) => {
        const b = boxes[i];
        Object.assign(copy.style, { left: b.x + "px", top: b.y + "px", width: b.w + "px", height: b.h + "px" });
        if (!own) return;
        copy.style.borderRadius = "";
        copy.style.removeProperty("--cover");
        this.own.push(cornersOf(copy));
      });
    }
    this.covers = [];
    const first = !this.measured;
    this.measured = true;
    this.sync(first, !first);
  }

  sync(now = false, relayout = false) {
    if (this.gone) return;
    if (!this.measured) {
      this.measure();
      return;
    }
    const i = this.o.chosen();
    const corners = i >= 0 ? cornersOf(this.o.place(this.items[i])) : this.rTo;
    if (i !== this.sel || !this.rTo) {
      this.rFrom = this.rTo ? this.cornersAt(this.head.value) : corners;
      this.cFrom = this.head.value;
      if (i !== this.sel && i >= 0) dropGlass?.fresh(this);
    }
    this.rTo = corners;
    for (const copies of [this.plain, this.lit]) {
      [...copies.children].forEach((copy, n) => copy.classList.toggle("is-chosen", n === i));
    }
    const was = this.sel;
    this.sel = i;
    if (i < 0) {
      this.on.to(0);
    } else {
      this.shown = i;
      const c = this.cs[i];
      if (was < 0 || now || this.on.value < 0.05) {
        this.head.use(SP.fast).snap(c);
        this.tail.snap(c);
        this.rFrom = corners;
        this.cFrom = c;
        if (now) this.on.snap(1);
        else this.on.to(1);
      } else if (!this.p?.drag) {
        if (!relayout && (Math.abs(this.head.value - c) > 4 || Math.abs(this.tail.value - c) > 4)) {
          this.flowing = true;
          this.toGlass();
        }
        this.head.use(SP.fast).to(c);
        this.tail.use({ k: 230, z: 0.85 }).to(c);
        this.on.to(1);
      }
    }
    wake(this);
  }

  toGlass() {
    if (!dropGlass || !dropGlass.may() || jump || this.o.opaque) return;
    if (this.glass.target !== 1) {
      if (this.glass.value < 0.05) dropGlass.fresh(this);
      this.glass.set(0.2, 0.62).to(1);
    }
    wake(this);
  }

  fromGlass() {
    if (this.glass.target !== 0) this.glass.set(0.08, 1).to(0);
    wake(this);
  }

  half(i) {
    const b = this.boxes[i];
    return b ? (this.x ? b.w : b.h) / 2 : 0;
  }

  // Half length, half breadth and middle across of the drop at a position along the axis.
  segAt(pos) {
    const { boxes, cs } = this;
    const of = (b) => (this.x ? { H: b.w / 2, C: b.h / 2, M: b.cy } : { H: b.h / 2, C: b.w / 2, M: b.cx });
    const n = cs.length;
    if (pos <= cs[0]) return of(boxes[0]);
    if (pos >= cs[n - 1]) return of(boxes[n - 1]);
    let i = 0;
    while (i < n - 2 && pos > cs[i + 1]) i++;
    const a = of(boxes[i]);
    const b = of(boxes[i + 1]);
    const span = cs[i + 1] - cs[i];
    const f = span > 0 ? (pos - cs[i]) / span : 0;
    return { H: mix(a.H, b.H, f), C: mix(a.C, b.C, f), M: mix(a.M, b.M, f) };
  }

  cornersAt(pos) {
    const to = this.cs[this.shown];
    const span = to - this.cFrom;
    if (Math.abs(span) <= 0.5 || !this.rFrom) return this.rTo;
    return mixAll(this.rFrom, this.rTo, clamp((pos - this.cFrom) / span, 0, 1));
  }

  down(e) {
    if (e.button !== 0 || this.p || !this.measured || this.gone) return;
    const i = this.items.findIndex((item) => item.contains(e.target));
    if (i < 0 || disabled(this.items[i])) return;
    const rect = this.root.getBoundingClientRect();
    this.p = {
      id: e.pointerId,
      i,
      at: this.x ? e.clientX : e.clientY,
      head: this.head.value,
      drag: false,
      ox: rect.left + this.root.clientLeft - this.root.scrollLeft,
      oy: rect.top + this.root.clientTop - this.root.scrollTop,
    };
    if (jump) return;
    const b = this.boxes[i];
    this.light.start(...this.lightAt(e), 1.1 * Math.max(b.w, b.h));
    if (i === this.sel) this.toGlass();
    wake(this);
  }

  lightAt(e) {
    return [(e.clientX - this.p.ox) * this.scale, (e.clientY - this.p.oy) * this.scale];
  }

  move(e) {
    const p = this.p;
    if (!p || e.pointerId !== p.id) return;
    if (!jump) this.light.at(...this.lightAt(e));
    const d = ((this.x ? e.clientX : e.clientY) - p.at) * this.scale;
    if (p.i !== this.sel || jump || (!p.drag && Math.abs(d) < 6)) {
      wake(this);
      return;
    }
    if (!p.drag) {
      p.drag = true;
      try {
        this.root.setPointerCapture(p.id);
      } catch {
        // A pointer already gone.
      }
    }
    const first = this.cs[0];
    const last = this.cs[this.cs.length - 1];
    const give = 6 * amt();
    let x = p.head + d;
    if (x > last) x = last + rubber(x - last, give);
    else if (x < first) x = first + rubber(x - first, give);
    this.head.use(SP.hold).to(x);
    this.tail.to(x);
    wake(this);
  }

  up(e) {
    const p = this.p;
    if (!p || e.pointerId !== p.id) return;
    this.p = null;
    this.light.end();
    if (!p.drag) {
      if (!this.flowing) this.fromGlass();
      wake(this);
      return;
    }
    let near = 0;
    this.cs.forEach((c, i) => {
      if (Math.abs(c - this.head.value) < Math.abs(this.cs[near] - this.head.value)) near = i;
    });
    if (near !== this.o.chosen()) {
      this.o.choose(near);
      this.eaten = performance.now();
    }
    this.sync();
    if (!this.flowing) this.fromGlass();
  }

  cancel(e) {
    const p = this.p;
    if (!p || e.pointerId !== p.id) return;
    this.p = null;
    this.light.end();
    this.sync();
    if (!this.flowing) this.fromGlass();
  }

  // The click a drag ends in lands on a choice, or on the root that held the pointer.
  click(e) {
    if (performance.now() - this.eaten > 300) return;
    if (e.target !== this.root && !this.items.some((item) => item.contains(e.target))) return;
    e.stopPropagation();
    e.preventDefault();
  }

  step(dt) {
    if (this.gone) return false;
    let on = stepAll(this.springs(), dt);
    if (this.shown < 0) return on;
    const H = this.half(this.shown);
    const leash = FEEL.leash * amt() * 2 * H;
    const lag = this.tail.value - this.head.value;
    if (Math.abs(lag) > leash) {
      this.tail.value = this.head.value + Math.sign(lag) * leash;
      on = on || !this.tail.resting;
    }
    if (this.flowing && !this.p && this.sel >= 0) {
      const c = this.cs[this.sel];
      if (Math.abs(this.head.value - c) < 0.12 * H && Math.abs(this.tail.value - c) < 0.12 * H) {
        this.flowing = false;
        this.fromGlass();
        on = true;
      }
    }
    this.render();
    return on || !this.glass.resting;
  }

  // One end of the drop at `pos`, with a neck reaching `k` toward the shapes before it.
  end(pos, k, g, C, thin, fat0) {
    const seg = this.segAt(pos);
    const Hp = seg.H;
    let lo = pos - Hp * g;
    let hi = pos + Hp * g;
    const n = this.cs.length - 1;
    const E0 = this.cs[0] - this.half(0);
    const E1 = this.cs[n] + this.half(n);
    const give = 3 * amt();
    let fat = fat0;
    if (hi > E1) {
      const e = hi - E1;
      hi = E1 + rubber(e, give);
      lo = Math.min(lo, hi - 2 * Hp * 0.85);
      fat = 1 + 0.06 * clamp(e / Hp, 0, 1);
    } else if (lo < E0) {
      const e = E0 - lo;
      lo = E0 - rubber(e, give);
      hi = Math.max(hi, lo + 2 * Hp * 0.85);
      fat = 1 + 0.06 * clamp(e / Hp, 0, 1);
    }
    const across = Math.min(C * thin * fat, C);
    const along = (hi - lo) / 2;
    const fixed = this.o.radius ? this.o.radius(this.boxes[this.shown]) : null;
    const rr = (fixed !== null && fixed !== undefined ? [fixed, fixed, fixed, fixed] : this.cornersAt(pos)).map((r) =>
      Math.min(r * fat, across, along),
    );
    const mid = (lo + hi) / 2;
    return {
      x: this.x ? mid : seg.M,
      y: this.x ? seg.M : mid,
      w2: this.x ? along : across,
      h2: this.x ? across : along,
      r: Math.max(...rr),
      rr,
      k,
      fat,
      lo,
      hi,
    };
  }

  render() {
    if (!this.measured || this.shown < 0) return;
    const glassOk = !!dropGlass && dropGlass.may() && !this.o.opaque;
    const glassy = glassOk ? clamp(this.glass.value, 0, 1) : 0;
    const a = this.head.value;
    const t = this.tail.value;
    const s = Math.abs(a - t);
    const { H, C } = this.segAt(a);
    const K = 1.3 * C;
    const shown = clamp(this.on.value, 0, 1);
    const g = clamp(0.5 + 0.5 * this.on.value, 0, 1.2);
    const thin = 1 - 0.24 * clamp(s / (2 * H), 0, 1);
    const k = K * clamp((s - (2 * H - K / 2)) / (K / 2), 0, 1);
    this.shapes = s < 0.05 ? [this.end(a, 0, g, C, thin, 1)] : [this.end(t, 0, g, C, thin, 1), this.end(a, k, g, C, thin, 1)];
    const path = shown > 0.01 ? this.goo.trace(this.shapes) : "";
    if (path !== this.path) {
      this.path = path;
      this.shape.setAttribute("d", path);
      this.lit.style.clipPath = path ? `path('${path}')` : "inset(50%)";
      this.plain.style.clipPath = path ? `path(evenodd, 'M-9999 -9999H9999V9999H-9999Z${path}')` : "";
    }

    // How much of each choice the drop covers, along the axis.
    const covered = this.boxes.map((b, i) => {
      const c = this.cs[i];
      const h = this.half(i);
      let most = 0;
      for (const sh of this.shapes) most = Math.max(most, Math.min(sh.hi, c + h) - Math.max(sh.lo, c - h));
      return { len: 2 * h, cov: clamp(most, 0, 2 * h) };
    });
    [...this.plain.children].forEach((copy, i) => {
      const share = shown > 0.01 ? (covered[i].cov / covered[i].len) * shown : 0;
      const text = share.toFixed(3);
      if (this.covers[i] === text) return;
      this.covers[i] = text;
      copy.style.setProperty("--cover", text);
      copy.style.borderRadius =
        share > 0 && this.own[i] && this.rTo
          ? mixAll(this.own[i], this.rTo, share)
              .map((r) => r.toFixed(2) + "px")
              .join(" ")
          : "";
    });

    let drew = false;
    if (dropGlass) {
      if (glassy > 0.002 && shown > 0.01) drew = !!dropGlass.draw(this, this.shapes, glassy);
      if (!drew) dropGlass.hide(this);
    }
    this.write("path", this.shape, drew ? 0 : shown);
    const litOpacity = drew && glassy >= 0.5 ? 0 : shown;
    this.write("lit", this.lit, litOpacity);
    if (this.o.under) {
      this.items.forEach((item, i) => {
        const whole = litOpacity > 0.99 && covered[i].cov >= covered[i].len - 0.5;
        this.o.place(item).classList.toggle("liquid-under", whole);
      });
    }
    this.light.render();
  }

  write(key, el, value) {
    const text = value.toFixed(3);
    if (this.written[key] === text) return;
    this.written[key] = text;
    el.style.opacity = text;
  }

  dispose() {
    if (this.gone) return;
    this.gone = true;
    for (const off of this.unlisten) off();
    dropGlass?.hide(this);
    this.layer.remove();
    for (const item of this.items) this.o.place(item).classList.remove("liquid-under");
  }
}
