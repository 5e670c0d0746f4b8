// Material's shapes on springs, over the kit's shapes (M3Shapes): a path that morphs from one named
// shape to another, and the expressive loading indicator, m3x-loading.
import { MORPH, Spring, solve } from "./springs.js";
import { ambient } from "./ambient.js";

// Soft enough to be anything's: the spiky bursts and booms are left out.
export const SOFT = Object.freeze([
  "circle", "oval", "pill", "pentagon", "gem", "sunny", "cookie4", "cookie6", "cookie7", "cookie9", "cookie12",
  "clover4", "clover8", "softBurst", "flower", "puffy", "puffyDiamond", "ghostish", "bun", "heart", "arch",
  "semiCircle", "fan", "diamond", "clamShell",
]);

const kit = () => globalThis.M3Shapes || null;

export function shapePath(name, size = 100) {
  return kit() ? kit().path(name, size) : "";
}

export function morphPath(from, to, progress, size = 100) {
  return kit() ? kit().morphPath(from, to, progress, size) : "";
}

const SVG = "http://www.w3.org/2000/svg";

// An SVG in a 100 box with one path, hidden from assistive technology.
export function shapeSvg(className) {
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("viewBox", "0 0 100 100");
  svg.setAttribute("aria-hidden", "true");
  if (className) svg.setAttribute("class", className);
  const path = document.createElementNS(SVG, "path");
  svg.append(path);
  return { svg, path };
}

export class ShapeMorph {
  constructor(path, shape, { size = 100, spec = "defaultSpatial", onFrame } = {}) {
    this.path = path;
    this.size = size;
    this.from = shape;
    this.to = shape;
    this.onFrame = onFrame;
    this.spring = new Spring(spec, { value: 1, precision: 0.002, onUpdate: (p) => this.draw(p) });
    this.draw(1);
  }

  draw(p) {
    const d = this.from === this.to ? shapePath(this.to, this.size) : morphPath(this.from, this.to, p, this.size);
    this.path.setAttribute("d", d);
    if (this.onFrame) this.onFrame(p);
  }

  morphTo(shape, nameOrSpec) {
    if (!shape || shape === this.to) return;
    const s = this.spring;
    const moving = !s.resting;
    if (shape === this.from && moving) {
      // Sent back half way: the same morph runs the other way from where it is.
      this.from = this.to;
      this.to = shape;
      const velocity = -s.velocity;
      s.stop();
      s.value = 1 - s.value;
      s.velocity = velocity;
    } else {
      this.from = moving && s.value < 0.5 ? this.from : this.to;
      this.to = shape;
      s.stop();
      s.value = 0;
      s.velocity = 0;
    }
    s.to(1, nameOrSpec ? { spec: nameOrSpec } : {});
  }

  // Straight to a shape, still.
  jump(shape) {
    this.spring.stop();
    this.from = shape;
    this.to = shape;
    this.spring.set(1);
  }
}

// ---- the loading indicator

const LOADING = ["softBurst", "cookie9", "pentagon", "pill", "sunny", "cookie4", "oval"];
const MORPH_EVERY_MS = 650;
const TURN_MS = 4666;
const SCALE = 38 / 48;
const LOADING_WHILE_MS = 120000;

// Every running indicator shares one frame loop.
const spinning = new Set();
let frame = 0;
function loop(now) {
  frame = 0;
  for (const el of [...spinning]) el.frame(now);
  if (spinning.size) frame = requestAnimationFrame(loop);
}

function defineLoading() {
  if (typeof customElements === "undefined" || customElements.get("m3x-loading")) return;

  class Loading extends HTMLElement {
    connectedCallback() {
      if (!kit()) return;
      if (!this.group) {
        if (!this.hasAttribute("role")) this.setAttribute("role", "progressbar");
        if (!this.hasAttribute("aria-label") && !this.hasAttribute("aria-labelledby")) this.setAttribute("aria-label", "Loading");
        const { svg, path } = shapeSvg();
        this.group = document.createElementNS(SVG, "g");
        this.group.append(path);
        svg.append(this.group);
        this.shape = path;
        this.append(svg);
        this.index = 0;
        this.turns = 0;
        this.steady = 0;
        this.morphAt = 0;
        this.startedAt = 0;
        this.still();
        if (!kit().loaded && kit().ready) kit().ready.then(() => this.running || this.still());
      }
      this.watch = ambient(this, { start: () => this.start(), stop: () => this.stop(), maxMs: LOADING_WHILE_MS });
    }

    disconnectedCallback() {
      if (this.watch) this.watch.dispose();
      this.watch = null;
    }

    get running() {
      return spinning.has(this);
    }

    place(angle) {
      this.group.setAttribute("transform", `translate(50 50) rotate(${angle.toFixed(2)}) scale(${SCALE}) translate(-50 -50)`);
    }

    steadyAngle(ms) {
      return ((ms % TURN_MS) / TURN_MS) * 360;
    }

    still() {
      this.shape.setAttribute("d", shapePath(LOADING[this.index]));
      this.place(this.turns + this.steadyAngle(this.steady));
    }

    start() {
      this.startedAt = performance.now();
      this.morphAt = this.startedAt;
      this.timer = setInterval(() => {
        this.turns += 90;
        this.index = (this.index + 1) % LOADING.length;
        this.morphAt = performance.now();
      }, MORPH_EVERY_MS);
      spinning.add(this);
      if (!frame) frame = requestAnimationFrame(loop);
    }

    stop() {
      clearInterval(this.timer);
      if (!spinning.delete(this)) return;
      this.steady += performance.now() - this.startedAt;
      this.startedAt = 0;
      this.still();
    }

    frame(now) {
      const turn = this.steadyAngle(this.steady + Math.max(0, now - this.startedAt));
      if (this.turns === 0) {
        this.shape.setAttribute("d", shapePath(LOADING[0]));
        this.place(turn);
        return;
      }
      const t = Math.max(0, now - this.morphAt) / 1000;
      const p = 1 + solve(MORPH, -1, 0, t)[0];
      const before = LOADING[(this.index + LOADING.length - 1) % LOADING.length];
      this.shape.setAttribute("d", morphPath(before, LOADING[this.index], p));
      this.place((p - 1) * 90 + this.turns + turn);
    }
  }

  customElements.define("m3x-loading", Loading);
}

defineLoading();
