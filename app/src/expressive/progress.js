// The expressive wavy progress indicator, m3x-progress: a value from 0 to 1 draws a wavy line that
// is flat near either end; no value (or not a number) runs the indeterminate cycle.
import { Spring, motionAllowed } from "./springs.js";
import { ambient } from "./ambient.js";

// A CSS cubic Bézier timing curve: x(t) solved for the time fraction by Newton's steps, then y(t).
export function cubicBezier(x1, y1, x2, y2) {
  const at = (a, b, t) => 3 * (1 - t) * (1 - t) * t * a + 3 * (1 - t) * t * t * b + t * t * t;
  const slope = (a, b, t) => 3 * (1 - t) * (1 - t) * a + 6 * (1 - t) * t * (b - a) + 3 * t * t * (1 - b);
  return (fraction) => {
    const f = Math.min(1, Math.max(0, fraction));
    let t = f;
    for (let i = 0; i < 8; i++) {
      const d = slope(x1, x2, t);
      if (Math.abs(d) < 1e-6) break;
      t -= (at(x1, x2, t) - f) / d;
    }
    return at(y1, y2, t);
  };
}

const STANDARD = cubicBezier(0.2, 0, 0, 1);
const ACCELERATE = cubicBezier(0.3, 0, 0.8, 0.15);
const GAP = 4;
const FLAT_BELOW = 0.1;
const FLAT_FROM = 0.95;
const RAMP_MS = 500;
const TRAVEL_MS = 1600;
const CYCLE_MS = 1750;
const STILL_AT_MS = 400;
const WHILE_MS = 120000;
const LINES = [
  [[0, 1000, cubicBezier(0.2, 0, 0.8, 1)], [250, 1000, cubicBezier(0.4, 0, 1, 1)]],
  [[650, 850, cubicBezier(0, 0, 0.65, 1)], [900, 850, cubicBezier(0.1, 0, 0.45, 1)]],
];

const clamp01 = (v) => Math.min(1, Math.max(0, v));
const n2 = (v) => String(Math.round(v * 100) / 100);

// A wave from x0 to x1: a point every 2 px and one at x1; flat, a single segment.
function wave(x0, x1, centre, height, length, phase) {
  if (x1 <= x0) return "";
  if (!height) return `M${n2(x0)} ${n2(centre)}L${n2(x1)} ${n2(centre)}`;
  const y = (x) => centre + height * Math.sin((2 * Math.PI * (x - phase)) / length);
  let d = `M${n2(x0)} ${n2(y(x0))}`;
  for (let x = x0 + 2; x < x1; x += 2) d += `L${n2(x)} ${n2(y(x))}`;
  return d + `L${n2(x1)} ${n2(y(x1))}`;
}

const line = (x0, x1, centre) => (x1 > x0 ? `M${n2(x0)} ${n2(centre)}L${n2(x1)} ${n2(centre)}` : "");

function defineProgress() {
  if (typeof customElements === "undefined" || customElements.get("m3x-progress")) return;
  const SVG = "http://www.w3.org/2000/svg";

  class Progress extends HTMLElement {
    static get observedAttributes() {
      return ["value", "thick"];
    }

    connectedCallback() {
      if (!this.svg) {
        this.setAttribute("role", "progressbar");
        if (!this.hasAttribute("aria-label") && !this.hasAttribute("aria-labelledby")) {
          this.setAttribute("aria-label", this.hasAttribute("value") ? "Progress" : "Loading");
        }
        this.svg = document.createElementNS(SVG, "svg");
        this.svg.setAttribute("aria-hidden", "true");
        this.track = document.createElementNS(SVG, "path");
        this.track.setAttribute("class", "x-progress-track");
        this.active = document.createElementNS(SVG, "path");
        this.active.setAttribute("class", "x-progress-active");
        this.stopDot = document.createElementNS(SVG, "circle");
        this.stopDot.setAttribute("class", "x-progress-stop");
        this.svg.append(this.track, this.active, this.stopDot);
        this.append(this.svg);
        this.shown = new Spring("slowEffects", { precision: 0.0005, onUpdate: () => this.frame || this.draw() });
        this.phase = 0;
        this.height = 0;
        this.ramp = null;
        this.travelUntil = 0;
        this.frame = 0;
        this.last = null;
        this.tick = this.tick.bind(this);
      }
      if (typeof ResizeObserver === "function") {
        this.resizer = new ResizeObserver(() => this.draw());
        this.resizer.observe(this);
      }
      this.watch = ambient(this, {
        maxMs: WHILE_MS,
        start: () => this.indeterminate() && this.run(),
        stop: () => this.indeterminate() && this.halt(),
      });
      this.sync();
    }

    disconnectedCallback() {
      if (this.resizer) this.resizer.disconnect();
      if (this.watch) this.watch.dispose();
      this.resizer = null;
      this.watch = null;
      this.halt();
    }

    attributeChangedCallback() {
      if (this.svg && this.isConnected) this.sync();
    }

    value() {
      const raw = this.getAttribute("value");
      const v = raw === null || raw.trim() === "" ? NaN : Number(raw);
      return Number.isFinite(v) ? clamp01(v) : null;
    }

    indeterminate() {
      return this.value() === null;
    }

    sync() {
      const v = this.value();
      if (v === null) {
        this.removeAttribute("aria-valuenow");
        this.rampTo(1);
        if (this.watch) this.watch.refresh();
        if (this.watch && this.watch.running) this.run();
        this.draw();
        return;
      }
      this.setAttribute("aria-valuemin", "0");
      this.setAttribute("aria-valuemax", "100");
      this.setAttribute("aria-valuenow", String(Math.round(v * 100)));
      const changed = v !== this.shown.target;
      this.shown.to(v);
      this.rampTo(v > FLAT_BELOW && v < FLAT_FROM ? 1 : 0);
      if (changed && motionAllowed()) {
        this.travelUntil = performance.now() + TRAVEL_MS;
        this.run();
      } else {
        this.draw();
      }
    }

    rampTo(goal) {
      if (this.ramp ? this.ramp.to === goal : this.height === goal) return;
      if (!motionAllowed()) {
        this.ramp = null;
        this.height = goal;
        return;
      }
      const curve = goal > this.height ? STANDARD : ACCELERATE;
      this.ramp = { from: this.height, to: goal, start: performance.now(), curve };
    }

    stepRamp(now) {
      if (!this.ramp) return;
      const f = (now - this.ramp.start) / RAMP_MS;
      if (f >= 1) {
        this.height = this.ramp.to;
        this.ramp = null;
      } else {
        this.height = this.ramp.from + (this.ramp.to - this.ramp.from) * this.ramp.curve(f);
      }
    }

    run() {
      if (this.frame || !this.isConnected) return;
      this.last = null;
      this.frame = requestAnimationFrame(this.tick);
    }

    halt() {
      if (this.frame) cancelAnimationFrame(this.frame);
      this.frame = 0;
      if (this.svg) this.draw();
    }

    tick(now) {
      this.frame = 0;
      const dt = this.last === null ? 0 : Math.min(64, now - this.last);
      this.last = now;
      const indeterminate = this.indeterminate();
      this.phase += (dt / 1000) * (indeterminate ? 20 : 40);
      this.stepRamp(now);
      this.draw(now);
      const more = indeterminate
        ? !!this.watch && this.watch.running
        : now < this.travelUntil || !this.shown.resting || !!this.ramp;
      if (more) this.frame = requestAnimationFrame(this.tick);
    }

    draw(now = performance.now()) {
      const W = this.clientWidth;
      if (!W) return;
      const thick = this.hasAttribute("thick");
      const s = thick ? 8 : 4;
      const most = thick ? 4 : 3;
      const H = s + 2 * most;
      const c = H / 2;
      const x0 = s / 2;
      const x1 = W - s / 2;
      const span = x1 - x0;
      const height = most * this.height;
      const skip = GAP + s;
      this.svg.setAttribute("viewBox", `0 0 ${W} ${H}`);
      this.svg.setAttribute("width", String(W));
      this.svg.setAttribute("height", String(H));
      for (const p of [this.track, this.active]) p.setAttribute("stroke-width", String(s));
      this.stopDot.setAttribute("cy", n2(c));
      let active = "";
      let track = "";
      let dot = 0;
      if (this.indeterminate()) {
        const cycle = motionAllowed() ? now % CYCLE_MS : STILL_AT_MS;
        const shown = [];
        for (const [head, tail] of LINES) {
          const h = head[2](clamp01((cycle - head[0]) / head[1]));
          const t = tail[2](clamp01((cycle - tail[0]) / tail[1]));
          if (h > t) shown.push([x0 + t * span, x0 + h * span]);
        }
        shown.sort((a, b) => a[0] - b[0]);
        let from = x0;
        for (const [a, b] of shown) {
          active += wave(a, b, c, height, 20, this.phase);
          track += line(from, a - skip, c);
          from = b + skip;
        }
        track += line(from, x1, c);
      } else {
        const p = this.shown.value;
        const end = x0 + p * span;
        if (p > 0) active = wave(x0, Math.max(end, x0 + 0.01), c, height, 40, this.phase);
        const start = p > 0 ? end + skip : x0;
        track = line(start, x1, c);
        if (start < x1 - GAP) dot = 2;
      }
      this.active.setAttribute("d", active);
      this.track.setAttribute("d", track);
      this.stopDot.setAttribute("cx", n2(W - 2 - (s - 4) / 2));
      this.stopDot.setAttribute("r", String(dot));
    }
  }

  customElements.define("m3x-progress", Progress);
}

defineProgress();
