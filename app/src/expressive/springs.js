// Springs as Material 3 Expressive moves things: a damped oscillator solved in closed form, so a
// late frame lands where it should and a spring sent somewhere new in mid-flight keeps its speed.
// Running springs share one frame loop; each spring is also a CSS linear() easing.

const spring = (damping, stiffness, kind) => Object.freeze({ damping, stiffness, kind });

export const EXPRESSIVE = Object.freeze({
  fastSpatial: spring(0.6, 800, "spatial"),
  defaultSpatial: spring(0.8, 380, "spatial"),
  slowSpatial: spring(0.8, 200, "spatial"),
  fastEffects: spring(1, 3800, "effects"),
  defaultEffects: spring(1, 1600, "effects"),
  slowEffects: spring(1, 800, "effects"),
});

export const STANDARD = Object.freeze({
  fastSpatial: spring(0.9, 1400, "spatial"),
  defaultSpatial: spring(0.9, 700, "spatial"),
  slowSpatial: spring(0.9, 300, "spatial"),
  fastEffects: EXPRESSIVE.fastEffects,
  defaultEffects: EXPRESSIVE.defaultEffects,
  slowEffects: EXPRESSIVE.slowEffects,
});

export const MORPH = spring(0.6, 200, "spatial");

// Outside a page (the build's tools and their tests) nothing asks for reduced motion.
const reduced =
  typeof matchMedia === "function" ? matchMedia("(prefers-reduced-motion: reduce)") : { matches: false };

export function motionAllowed() {
  return !reduced.matches && !document.documentElement.classList.contains("perf-motion");
}

// Told when the system's reduced-motion setting changes.
export function onReducedMotion(fn) {
  if (reduced.addEventListener) reduced.addEventListener("change", fn);
  return () => reduced.removeEventListener && reduced.removeEventListener("change", fn);
}

export function scheme() {
  return document.documentElement.getAttribute("data-x-motion") === "standard" ? STANDARD : EXPRESSIVE;
}

export function spec(nameOrSpec) {
  if (nameOrSpec && typeof nameOrSpec === "object") return nameOrSpec;
  return scheme()[nameOrSpec] || EXPRESSIVE.defaultSpatial;
}

// Where a spring is t seconds after it started X from its target with velocity V: [x, v].
export function solve(p, X, V, t) {
  const w0 = Math.sqrt(p.stiffness);
  const z = p.damping;
  if (z < 1) {
    const a = z * w0;
    const wd = w0 * Math.sqrt(1 - z * z);
    const e = Math.exp(-a * t);
    const c = Math.cos(wd * t);
    const s = Math.sin(wd * t);
    return [e * (X * c + ((V + a * X) / wd) * s), e * (V * c - ((a * V + w0 * w0 * X) / wd) * s)];
  }
  if (z === 1) {
    const b = V + w0 * X;
    const e = Math.exp(-w0 * t);
    return [e * (X + b * t), e * (V - w0 * b * t)];
  }
  const root = w0 * Math.sqrt(z * z - 1);
  const r1 = -z * w0 + root;
  const r2 = -z * w0 - root;
  const c2 = (V - r1 * X) / (r2 - r1);
  const c1 = X - c2;
  const e1 = Math.exp(r1 * t);
  const e2 = Math.exp(r2 * t);
  return [c1 * e1 + c2 * e2, c1 * r1 * e1 + c2 * r2 * e2];
}

// Seconds until a unit move from rest is quiet for good: stepped a 240th of a second at a time,
// quiet once it has stayed within a thousandth (and barely moving) for 50 ms.
function settling(p) {
  const step = 1 / 240;
  let quiet = 0;
  for (let t = 0; t <= 10; t += step) {
    const [x, v] = solve(p, -1, 0, t);
    if (Math.abs(x) < 0.001 && Math.abs(v) < 0.01) {
      quiet += step;
      if (quiet >= 0.05) return t - 0.05;
    } else {
      quiet = 0;
    }
  }
  return 10;
}

const stop4 = (n) => String(Math.round(n * 10000) / 10000);
const easings = new WeakMap();

export function cssEasing(nameOrSpec, { points = 48 } = {}) {
  const p = spec(nameOrSpec);
  if (points === 48 && easings.has(p)) return easings.get(p);
  const seconds = settling(p);
  const stops = [];
  for (let i = 0; i <= points; i++) {
    if (i === points) {
      stops.push("1");
      break;
    }
    let y = 1 + solve(p, -1, 0, (seconds * i) / points)[0];
    if (p.kind === "effects") y = Math.min(1, y);
    stops.push(stop4(y));
  }
  const result = { easing: `linear(${stops.join(", ")})`, duration: Math.round(seconds * 1000) };
  if (points === 48) easings.set(p, result);
  return result;
}

const kebab = (name) => name.replace(/[A-Z]/g, (c) => "-" + c.toLowerCase());

export function cssTokens() {
  const lines = [];
  for (const [prefix, set] of [
    ["", EXPRESSIVE],
    ["standard-", STANDARD],
  ]) {
    for (const name of Object.keys(set)) {
      const { easing, duration } = cssEasing(set[name]);
      lines.push(`--x-spring-${prefix}${kebab(name)}: ${easing};`);
      lines.push(`--x-spring-${prefix}${kebab(name)}-ms: ${duration}ms;`);
    }
  }
  return lines;
}

// ---- running springs, one frame loop for all

const running = new Set();
let frame = 0;

function tick(now) {
  frame = 0;
  for (const s of [...running]) s._step(now);
  if (running.size) frame = requestAnimationFrame(tick);
}

function wake(s) {
  running.add(s);
  if (!frame) frame = requestAnimationFrame(tick);
}

export class Spring {
  constructor(nameOrSpec = "defaultSpatial", { value = 0, precision = 0.001, onUpdate, onRest } = {}) {
    this.spec = spec(nameOrSpec);
    this.value = value;
    this.velocity = 0;
    this.target = value;
    this.precision = precision;
    this.onUpdate = onUpdate || (() => {});
    this.onRest = onRest || (() => {});
    this._from = 0;
    this._speed = 0;
    this._at = 0;
  }

  get resting() {
    return !running.has(this);
  }

  to(target, { velocity, spec: next } = {}) {
    if (next) this.spec = spec(next);
    if (velocity !== undefined) this.velocity = velocity;
    this.target = target;
    if (!motionAllowed()) return this.set(target);
    if (Math.abs(this.value - target) < this.precision && Math.abs(this.velocity) < 10 * this.precision) {
      return this.set(target);
    }
    this._from = this.value - target;
    this._speed = this.velocity;
    this._at = performance.now();
    wake(this);
  }

  set(value) {
    running.delete(this);
    this.value = value;
    this.target = value;
    this.velocity = 0;
    this.onUpdate(value, 0);
    this.onRest(value);
  }

  stop() {
    running.delete(this);
    this.velocity = 0;
  }

  _step(now) {
    const t = Math.max(0, (now - this._at) / 1000);
    let [x, v] = solve(this.spec, this._from, this._speed, t);
    // A fade never flashes past where it is going.
    if (this.spec.kind === "effects" && this._from !== 0 && Math.sign(x) !== Math.sign(this._from)) {
      x = 0;
      v = 0;
    }
    this.value = this.target + x;
    this.velocity = v;
    if (Math.abs(x) < this.precision && Math.abs(v) < 10 * this.precision) {
      running.delete(this);
      this.value = this.target;
      this.velocity = 0;
      this.onUpdate(this.target, 0);
      this.onRest(this.target);
      return;
    }
    this.onUpdate(this.value, this.velocity);
  }
}

export function animate(el, keyframes, nameOrSpec = "defaultSpatial", options = {}) {
  if (!motionAllowed()) {
    if (Array.isArray(keyframes) && options.fill && options.fill !== "none" && keyframes.length) {
      const last = keyframes[keyframes.length - 1];
      for (const [prop, value] of Object.entries(last)) {
        if (prop !== "offset" && prop !== "easing" && prop !== "composite") el.style[prop] = value;
      }
    }
    return null;
  }
  const { easing, duration } = cssEasing(nameOrSpec);
  return el.animate(keyframes, { easing, duration, ...options });
}
