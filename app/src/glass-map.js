// The map's buttons as one floating toolbar of glass: pressed, a button swells; held and pulled, it
// leans toward the pointer on a stiff rubber band, its area kept; the pointer lights it; chosen or
// standing out, it takes the theme's tint, crossfading when that changes.
import * as glass from "./glass.js";
import { clamp, SP, Spring } from "./liquid.js";
import { onTheme } from "./theme.js";

export const SWELL = 0.04;
export const PULL = 7;
export const STRETCH = 0.55;
export const GLYPH = 0.65;
export const NECK = 40;
export const TOLERANCE = 48;
const MOST = 8;

const LOOKS = {
  base: { tint: "--m3-surface-container-highest", ink: "--m3-on-surface-variant", amount: 0.42, frost: 0.5, ratio: 3 },
  chosen: { tint: "--m3-secondary-container", ink: "--m3-on-secondary-container", amount: 0.82, frost: 0.5, ratio: 3 },
  alert: { tint: "--m3-primary", ink: "--m3-on-primary", amount: 0.9, frost: 0.5, ratio: 3 },
};

// The looks of a table of {tint, ink, ...} as the theme has them now.
export function looksOf(table) {
  const names = {};
  for (const [key, l] of Object.entries(table)) {
    names[`${key}.tint`] = l.tint;
    names[`${key}.ink`] = l.ink;
  }
  const rgb = glass.colours(names);
  const out = {};
  for (const [key, l] of Object.entries(table)) out[key] = glass.look({ ...l, tint: rgb[`${key}.tint`], ink: rgb[`${key}.ink`] });
  return out;
}

// Inline styles written only when they change, and never on a missing element.
const written = new WeakMap();
function style(el, name, value) {
  if (!el) return;
  const mine = written.get(el) || {};
  if (mine[name] === value) return;
  mine[name] = value;
  written.set(el, mine);
  if (value) el.style.setProperty(name, value);
  else {
    el.style.removeProperty(name);
    if (el.getAttribute("style") === "") el.removeAttribute("style");
  }
}

let state = null;
let themed = false;

const kindOf = (el) =>
  el.classList.contains("is-off")
    ? "alert"
    : el.getAttribute("aria-pressed") === "true" || el.getAttribute("aria-expanded") === "true"
      ? "chosen"
      : "base";

class Button {
  constructor(el) {
    this.el = el;
    this.icon = el.querySelector(".m3-icon");
    this.swell = new Spring(0, 0.375, 0.61);
    this.pullX = new Spring(0, 0.12, 0.8, 0.01);
    this.pullY = new Spring(0, 0.12, 0.8, 0.01);
    this.glow = new Spring(0, 0.2, 1);
    this.tone = new Spring(1, 0.25, 1);
    this.stick = new Spring(1, 0.3, 1, 0.002).use(SP.def);
    this.from = null;
    this.kind = kindOf(el);
    this.pointer = null;
    this.pressing = null;
    this.gone = false;
    this.shown = false;
    this.rest = null;
    this.undo = [];
    const on = (type, fn) => {
      el.addEventListener(type, fn);
      this.undo.push(() => el.removeEventListener(type, fn));
    };
    const note = (e) => {
      this.pointer = stagePoint(e);
      this.glow.set(0.2, 1).to(1);
      glass.request();
    };
    on("pointerenter", note);
    on("pointermove", note);
    on("pointerleave", () => {
      this.glow.set(0.35, 1).to(0);
      glass.request();
    });
    on("pointerdown", (e) => {
      if (e.button === 0) this.press(stagePoint(e));
    });
    on("keydown", (e) => {
      if ((e.key === " " || e.key === "Enter") && !e.repeat) this.press(null);
    });
    on("keyup", (e) => {
      if (e.key === " " || e.key === "Enter") this.release();
    });
    on("blur", () => this.release());
    this.observer = new MutationObserver(() => this.judge());
    this.observer.observe(el, { attributes: true, attributeFilter: ["aria-pressed", "aria-expanded", "class", "hidden", "disabled"] });
  }

  look() {
    const now = state.looks[this.kind];
    return this.from && this.tone.value < 1 ? glass.mixLook(this.from, now, this.tone.value) : now;
  }

  judge() {
    const kind = kindOf(this.el);
    if (kind !== this.kind) {
      this.from = this.look();
      this.kind = kind;
      this.tone.snap(0);
      if (glass.still()) this.tone.snap(1);
      else this.tone.to(1);
    }
    this.measure();
    glass.request();
  }

  measure() {
    this.shown = !this.el.hidden && !!this.el.offsetParent;
    this.rest = this.shown ? glass.boxOf(this.el, state.stage) : null;
  }

  centre() {
    return this.rest ? { x: this.rest.x + this.rest.w / 2, y: this.rest.y + this.rest.h / 2 } : { x: 0, y: 0 };
  }

  press(at) {
    if (this.gone) return;
    this.pressing = at || this.centre();
    if (glass.still()) return;
    this.swell.set(0.375, 0.61).to(1, 19.5 * (1 - this.swell.value));
    glass.request();
  }

  pull(at) {
    if (!this.pressing || glass.still()) return;
    const dx = at.x - this.pressing.x;
    const dy = at.y - this.pressing.y;
    const d = Math.hypot(dx, dy);
    const f = d > 0 ? (PULL * (1 - 1 / (1 + d / PULL))) / d : 0;
    this.pullX.set(0.12, 0.8).to(dx * f);
    this.pullY.set(0.12, 0.8).to(dy * f);
    glass.request();
  }

  release() {
    this.pressing = null;
    for (const s of [this.swell, this.pullX, this.pullY]) s.set(0.3, 0.6).to(0);
    glass.request();
  }

  settle() {
    for (const s of [this.swell, this.pullX, this.pullY]) s.snap(0);
    style(this.icon, "transform", "");
  }

  // Stage px: swollen, and stretched each way by its own share of the lean with its area kept.
  box() {
    const s = 1 + SWELL * this.swell.value;
    const W = this.rest.w * s;
    const H = this.rest.h * s;
    const ox = this.pullX.value;
    const oy = this.pullY.value;
    const kx = 1 + (STRETCH * Math.abs(ox)) / W;
    const ky = 1 + (STRETCH * Math.abs(oy)) / H;
    const c = this.centre();
    return { cx: c.x + ox, cy: c.y + oy, w: (W * kx) / ky, h: (H * ky) / kx };
  }

  extent() {
    const r = this.rest;
    const g = PULL + r.w * SWELL;
    return [r.x - g, r.y - g, r.x + r.w + g, r.y + r.h + g];
  }

  step(dt) {
    let moving = false;
    for (const s of [this.swell, this.pullX, this.pullY, this.glow, this.tone, this.stick]) if (s.step(dt)) moving = true;
    if (this.from && this.tone.resting) this.from = null;
    const sw = this.swell.value;
    const ox = this.pullX.value;
    const oy = this.pullY.value;
    const k = GLYPH;
    style(
      this.icon,
      "transform",
      sw === 0 && ox === 0 && oy === 0 ? "" : `translate(${(ox * k).toFixed(2)}px, ${(oy * k).toFixed(2)}px) scale(${(1 + SWELL * sw * k).toFixed(4)})`,
    );
    return moving;
  }

  dispose() {
    this.observer.disconnect();
    for (const undo of this.undo.splice(0)) undo();
    this.settle();
  }
}

function stagePoint(e) {
  const r = state.stage.getBoundingClientRect();
  return { x: e.clientX - r.left, y: e.clientY - r.top };
}

// Every button as one shape, drawn in one pass: joined boxes with their own tints.
const toolbar = {
  visibleButtons() {
    return state.buttons.filter((b) => b.shown && b.rest).slice(0, MOST);
  },
  visible() {
    return this.visibleButtons().length > 0;
  },
  frost: () => 0.5,
  extent() {
    let box = null;
    for (const b of state.buttons) {
      if (!b.shown || !b.rest) continue;
      const e = b.extent();
      box = box ? [Math.min(box[0], e[0]), Math.min(box[1], e[1]), Math.max(box[2], e[2]), Math.max(box[3], e[3])] : e;
    }
    return box;
  },
  step(dt) {
    let moving = false;
    for (const b of state.buttons) {
      if (b.step(dt)) moving = true;
      if (b.gone) b.stick.snap(0);
      else if (b.stick.target !== 1) {
        b.stick.use(SP.def).to(1);
        moving = true;
      }
    }
    return moving;
  },
  uniforms(dpr, origin) {
    const list = this.visibleButtons();
    if (!list.length) return null;
    const ox = origin.x / dpr;
    const oy = origin.y / dpr;
    const boxes = new Array(32).fill(0);
    const looks = new Array(32).fill(0);
    const tints = new Array(32).fill(0);
    let x0 = Infinity;
    let y0 = Infinity;
    let x1 = -Infinity;
    let y1 = -Infinity;
    let glowing = null;
    let press = 0;
    list.forEach((b, i) => {
      const box = b.box();
      const lk = b.look();
      boxes.splice(i * 4, 4, (box.cx - ox) * dpr, (box.cy - oy) * dpr, (box.w / 2) * dpr, (box.h / 2) * dpr);
      const stuck = i === 0 ? 0 : clamp(Math.min(b.stick.value, list[i - 1].stick.value), 0, 1);
      const bridge = glass.smoothstep(0.5, 1, stuck);
      looks.splice(i * 4, 4, NECK * dpr * stuck * (1 - bridge), lk.goal, lk.side, lk.amount);
      tints.splice(i * 4, 4, lk.tint[0], lk.tint[1], lk.tint[2], bridge);
      x0 = Math.min(x0, box.cx - box.w / 2);
      y0 = Math.min(y0, box.cy - box.h / 2);
      x1 = Math.max(x1, box.cx + box.w / 2);
      y1 = Math.max(y1, box.cy + box.h / 2);
      if (b.pointer && (!glowing || b.glow.value > glowing.glow.value)) glowing = b;
      press = Math.max(press, b.swell.value);
    });
    const base = state.looks.base;
    const lk = { ...base, haze: base.haze + 0.04 * press };
    const glow = glowing ? [glowing.pointer.x, glowing.pointer.y, glowing.glow.value * (0.55 + 0.45 * clamp(glowing.swell.value, 0, 1))] : null;
    const uniforms = glass.uniformsFor(lk, { cx: (x0 + x1) / 2, cy: (y0 + y1) / 2, hw: (x1 - x0) / 2, hh: (y1 - y0) / 2, radius: 20, bevel: 9, glow, glowR: 22 }, dpr, origin);
    uniforms.uCount = list.length;
    uniforms.uBoxes = boxes;
    uniforms.uBoxLook = looks;
    uniforms.uBoxTint = tints;
    return { uniforms, cut: glass.cutFor(x0, y0, x1, y1, dpr, origin) };
  },
};

function measureAll() {
  for (const b of state.buttons) b.measure();
}

function relook() {
  state.looks = looksOf(LOOKS);
}

export function init(map) {
  if (state) return;
  const stage = document.querySelector(".stage");
  const tools = stage?.querySelector(".map-tools");
  const menuPanel = document.getElementById("map-menu-panel");
  if (!stage || !tools || !menuPanel) return;
  state = { stage, tools, buttons: [], looks: null, undo: [] };
  relook();
  state.buttons = [...tools.querySelectorAll(".m3-icon-btn")].map((el) => new Button(el));
  glass.onChange((on) => {
    tools.toggleAttribute("data-liquid", on);
    if (on) {
      relook();
      measureAll();
    } else for (const b of state.buttons) b.settle();
  });
  glass.start({ map, stage, measure: measureAll });
  glass.add(toolbar, "map");
  const listen = (type, fn) => {
    window.addEventListener(type, fn);
    state.undo.push(() => window.removeEventListener(type, fn));
  };
  listen("pointermove", (e) => {
    const at = stagePoint(e);
    for (const b of state.buttons) b.pull(at);
  });
  for (const type of ["pointerup", "pointercancel", "blur"]) {
    listen(type, () => {
      for (const b of state.buttons) if (b.pressing) b.release();
    });
  }
  if (!themed) {
    themed = true;
    onTheme(() => {
      if (!state) return;
      relook();
      glass.request();
    });
  }
  window.__glass = { glass, buttons: state.buttons, toolbar, menu: null, tolerance: TOLERANCE };
}

export function stop() {
  if (!state) return;
  for (const undo of state.undo.splice(0)) undo();
  glass.stop();
  state.tools.removeAttribute("data-liquid");
  for (const b of state.buttons) b.dispose();
  state.buttons.length = 0;
  state = null;
  delete window.__glass;
}
