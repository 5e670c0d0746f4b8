// The map's buttons as one floating toolbar of glass: pressed, a button swells; held and pulled, it
// leans toward the pointer on a stiff rubber band, its area kept; the pointer lights it; chosen or
// standing out, it takes the theme's tint, crossfading when that changes. The map menu grows out of
// its button in glass and shrinks back into it, its rows painted inside the glass while it morphs.
import * as glass from "./glass.js";
import { CARRY, SPEC_KEYS } from "./glass-morph.js";
import { paintRows } from "./glass-rows.js";
import { amt, clamp, FEEL, SP, Spring } from "./liquid.js";
import { measureWithin } from "./liquid-ui.js";
import { neighbour } from "./neighbours.js";
import { onTheme } from "./theme.js";

export const SWELL = 0.04;
export const PULL = 7;
export const STRETCH = 0.55;
export const GLYPH = 0.65;
export const NECK = 40;
export const TOLERANCE = 48;
export const MENU_RADIUS = 28;
const MOST = 8;

const LOOKS = {
  base: { tint: "--m3-surface-container-highest", ink: "--m3-on-surface-variant", amount: 0.42, frost: 0.5, ratio: 3 },
  chosen: { tint: "--m3-secondary-container", ink: "--m3-on-secondary-container", amount: 0.82, frost: 0.5, ratio: 3 },
  alert: { tint: "--m3-primary", ink: "--m3-on-primary", amount: 0.9, frost: 0.5, ratio: 3 },
  menu: { tint: "--m3-surface-container", ink: "--m3-on-surface", amount: 0.72, frost: 1, ratio: 4.5, shadow: 0.2, rim: 0.42 },
};

const warn = (error) => console.warn("glass:", error && error.message ? error.message : error);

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

// The box round two boxes [x0, y0, x1, y1], either of which may be missing.
const union = (a, b) => (a && b ? [Math.min(a[0], b[0]), Math.min(a[1], b[1]), Math.max(a[2], b[2]), Math.max(a[3], b[3])] : a || b);

// Every button as one shape, drawn in one pass: joined boxes with their own tints.
const toolbar = {
  visibleButtons() {
    return state.buttons.filter((b) => b.shown && b.rest && !b.gone).slice(0, MOST);
  },
  visible() {
    return this.visibleButtons().length > 0;
  },
  frost: () => 0.5,
  extent() {
    let box = null;
    for (const b of state.buttons) if (b.shown && b.rest) box = union(box, b.extent());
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

// ---- the map menu, grown out of its button

const sameSpec = (a, b) => !!a && !!b && SPEC_KEYS.every((k) => a[k] === b[k]);
const boxFrom = (b) => [b.x, b.y, b.x + b.w, b.y + b.h];
const grown = (box, g) => [box[0] - g, box[1] - g, box[2] + g, box[3] + g];
// Changes that can't alter the painted rows: the menu's own styling of the panel, and the
// selections' layers, which follow the choices.
const OWN = new Set(["style", "hidden", "inert"]);
const DRAWN_BY_CHOICES = ".liquid-drop, .liquid-ring";
// Settled below a pixel, a colour step, an opacity step.
const SUBPIXEL = 0.25;
const STEP = 1 / 255;
const SETTLE_AHEAD = [0, 4 / 60];
const idleSoon = (fn) => (window.requestIdleCallback ? window.requestIdleCallback(fn, { timeout: 3000 }) : setTimeout(fn, 200));
const TAMED = [
  ["cx", "x"],
  ["cy", "y"],
  ["w", "w"],
  ["h", "h"],
];

export class Menu {
  constructor(button, panel) {
    this.button = button;
    this.panel = panel;
    this.morph = null;
    this.open = button.el.getAttribute("aria-expanded") === "true";
    this.content = new Spring(this.open ? 1 : 0, 0.25, 1, STEP);
    this.label = new Spring(1, 0.14, 1, STEP);
    this.spec = null;
    this.from = null;
    this.carry = null;
    this.now = null;
    this.panelBox = null;
    this.rows = null;
    this.rowsOf = null;
    this.paints = 0;
    this.ready = null;
    this.painted = false;
    this.inGlass = false;
    this.waiting = null;
    this.observer = new ResizeObserver(() => this.resized());
    this.observer.observe(panel);
    // What the painted rows show goes stale with any change in or above the panel, a theme, a
    // font or a picture arriving; while shut, they are painted again ahead.
    this.watch = new MutationObserver((records) => {
      if (this.changed(records)) this.stale();
    });
    this.watch.observe(panel, { subtree: true, attributes: true, childList: true, characterData: true });
    for (let el = panel.parentElement; el; el = el.parentElement) this.watch.observe(el, { attributes: true });
    this.undo = [];
    const on = (target, type, fn, capture) => {
      target.addEventListener(type, fn, capture);
      this.undo.push(() => target.removeEventListener(type, fn, capture));
    };
    on(panel, "load", () => this.stale(), true);
    if (document.fonts) on(document.fonts, "loadingdone", () => this.stale());
  }

  changed(records) {
    return records.some((r) => {
      if (r.target === this.panel && r.type === "attributes" && OWN.has(r.attributeName)) return false;
      const el = r.target.nodeType === Node.ELEMENT_NODE ? r.target : r.target.parentElement;
      return !(el && this.panel.contains(el) && el.closest(DRAWN_BY_CHOICES));
    });
  }

  stale() {
    if (!this.rowsOf) return;
    this.rowsOf = null;
    this.ready = null;
    if (!this.open && state?.menu === this && glass.isOn()) this.warmSoon();
  }

  // The rows as painted last, shut, still show what the panel shows, at its size now. Rows painted
  // while it showed may carry a hover or a focus ring.
  rowsFresh() {
    if (this.changed(this.watch.takeRecords())) this.rowsOf = null;
    const r = this.rowsOf;
    const b = this.panelBox;
    return !!r && !r.shown && !!b && r.w === b.w && r.h === b.h && r.dpr === (window.devicePixelRatio || 1);
  }

  // The panel's box and the menu's shape spec, relative to the stage.
  measureBox() {
    const b = glass.boxOf(this.panel, state.stage);
    this.panelBox = b;
    this.spec = { kind: "rect", x: b.x + b.w / 2, y: b.y + b.h / 2, w: b.w, h: b.h, radius: MENU_RADIUS };
  }

  measure() {
    if (this.open && !this.panel.hidden) this.measureBox();
  }

  // Where a close goes to and an open comes from: the button as it is now, pressed and leaning.
  buttonSpec() {
    if (!this.button.rest) this.button.measure();
    if (!this.button.rest) return null;
    const b = this.button.box();
    return { kind: Math.abs(b.w - b.h) < 0.5 ? "circle" : "capsule", x: b.cx, y: b.cy, w: b.w, h: b.h, radius: Math.min(b.w, b.h) / 2 };
  }

  // Where the morph is now, noted as it sets off anew. What the taming took off the glass on screen
  // is carried over and let go within a few frames, so that a turn mid-way doesn't jump.
  setOff() {
    const seen = this.morph.resting ? null : this.outline();
    const s = this.morph.shape();
    this.carry = seen ? { cx: seen.cx - s.cx, cy: seen.cy - s.cy, w: seen.w - s.w, h: seen.h - s.h, t: 0 } : null;
    this.from = { cx: s.cx, cy: s.cy, w: s.w, h: s.h };
  }

  reset() {
    glass.cancel("menu");
    this.now = null;
    this.inGlass = false;
  }

  set(on) {
    this.open = on;
    if (!glass.isOn()) return false;
    this.reset();
    const still = glass.still();
    if (on) {
      this.panel.hidden = false;
      this.panel.inert = false;
      this.measureBox();
      const from = this.buttonSpec();
      this.button.settle();
      this.button.gone = true;
      if (still || (!from && !this.morph)) {
        if (this.morph) this.morph.jump(this.spec);
        else this.morph = glass.morph(this.spec);
        this.from = null;
        this.carry = null;
        this.content.snap(1);
        this.label.snap(0);
      } else {
        const ready = this.ready;
        this.ready = null;
        if (!this.morph && ready && sameSpec(ready.from, from) && sameSpec(ready.to, this.spec)) {
          // Worked out ahead from the same two shapes: the same morph, already under way.
          this.morph = ready.morph;
          this.paint(true);
          this.carry = null;
          this.from = ready.start;
        } else {
          if (!this.morph) this.morph = glass.morph(from);
          this.paint(true);
          this.setOff();
          this.morph.morphTo(this.spec);
        }
        this.label.set(0.06, 1).to(0);
        glass.after(0.1, () => this.content.set(0.25, 1).to(1), "menu");
      }
    } else {
      this.panel.inert = true;
      const to = this.buttonSpec();
      if (still || !this.morph || !to) {
        this.morph = null;
        this.from = null;
        this.carry = null;
        this.button.gone = false;
        this.content.snap(0);
        this.label.snap(1);
        this.panel.hidden = true;
      } else {
        this.paint();
        this.setOff();
        this.morph.morphTo(to);
        glass.after(0.012, () => this.content.set(0.12, 1).to(0), "menu");
        glass.after(0.13, () => this.label.set(0.14, 1).to(1), "menu");
      }
    }
    this.apply();
    glass.request();
    return true;
  }

  resized() {
    if (!this.open || this.panel.hidden || !glass.isOn()) return;
    const before = this.spec;
    this.measureBox();
    if (sameSpec(before, this.spec)) return;
    if (this.morph && !sameSpec(this.morph.target, this.spec)) this.morph.morphTo(this.spec, { live: true });
    if (this.painted && !this.realRows()) this.paint();
    glass.request();
  }

  // ---- the shape on the map surface

  visible() {
    return !!this.morph;
  }

  frost() {
    return 1;
  }

  extent() {
    if (!this.spec) return null;
    const menu = [this.spec.x - this.spec.w / 2, this.spec.y - this.spec.h / 2, this.spec.x + this.spec.w / 2, this.spec.y + this.spec.h / 2];
    if (this.open && this.morph?.resting) return menu;
    return this.travel(menu);
  }

  // The box round the button and the menu, grown for the little overshoot past either end.
  travel(menu) {
    const rest = this.button.rest;
    return grown(union(menu, rest && boxFrom(rest)), 0.15 * Math.max(this.spec.w, this.spec.h));
  }

  // Only what goes past the target shrinks, to a quarter: the droplet, the blob and the landing stay.
  tame(s) {
    const k = Math.min(1, FEEL.overshoot * amt());
    if (!this.from || !this.morph || this.morph.resting) return;
    const t = this.morph.target;
    const fade = this.carry ? Math.exp(-this.carry.t / CARRY) : 0;
    for (const [key, tkey] of TAMED) {
      const a = this.from[key];
      const b = t[tkey];
      const v = s[key];
      const span = b - a;
      if (k < 1 && (Math.abs(span) < 0.5 || (v - a) / span > 1)) s[key] = b + (v - b) * k;
      if (fade) s[key] += this.carry[key] * fade;
    }
  }

  // The outline this frame, worked out once: the glass, its look and the rows' clip all take it.
  outline() {
    if (!this.now) this.now = glass.outlineOf(this.morph, (s) => this.tame(s));
    return this.now;
  }

  realRows() {
    return !this.painted || (this.open && !!this.morph?.resting && this.content.value >= 0.995);
  }

  // An open morph past its choreography whose easing tail stays within a fraction of a pixel of
  // the shape it lands on, now and a few frames on, is landed now.
  settled() {
    const m = this.morph;
    if (!m || m.resting || m.chore || !this.open || this.carry) return false;
    const t = m.target;
    const goal = m.goal.rho;
    const half = Math.max(t.w, t.h) / 2;
    for (const ahead of SETTLE_AHEAD) {
      const v = m.vector(m.t + ahead);
      if (v[4] > 1e-3 || Math.abs(v[0] - t.x) > SUBPIXEL || Math.abs(v[1] - t.y) > SUBPIXEL) return false;
      if (Math.abs(Math.exp(v[2]) - t.w) > SUBPIXEL || Math.abs(Math.exp(v[3]) - t.h) > SUBPIXEL) return false;
      for (let k = 0; k < goal.length; k++) if (Math.abs(v[5 + k] - goal[k]) * half > SUBPIXEL) return false;
    }
    return true;
  }

  step(dt) {
    let moving = false;
    if (this.morph?.step(dt)) moving = true;
    if (moving && this.settled()) {
      this.morph.jump(this.spec);
      moving = false;
    }
    if (this.content.step(dt)) moving = true;
    if (this.label.step(dt)) moving = true;
    this.now = null;
    if (this.carry) {
      this.carry.t += dt;
      if (this.carry.t > 8 * CARRY) this.carry = null;
    }
    if (!this.open && this.morph?.resting) {
      this.morph = null;
      this.button.gone = false;
      moving = true;
      this.warmSoon();
    }
    this.apply();
    return moving;
  }

  uniforms(dpr, origin) {
    if (!this.morph || !this.spec) return null;
    const c = clamp(this.content.value, 0, 1);
    const lk = glass.mixLook(state.looks.base, state.looks.menu, c);
    let content = null;
    if (this.painted && !this.realRows()) {
      const b = this.panelBox;
      content = { x: b.x, y: b.y, w: b.w, h: b.h, alpha: glass.smoothstep(0.25, 0.9, c), blur: 13 * (1 - c) ** 1.7 };
      this.inGlass = true;
    }
    if (this.open && this.morph.resting) {
      const { x, y, w, h } = this.spec;
      const uniforms = glass.uniformsFor(lk, { cx: x, cy: y, hw: w / 2, hh: h / 2, radius: MENU_RADIUS, bevel: 14, content }, dpr, origin);
      return { uniforms, cut: glass.cutFor(x - w / 2, y - h / 2, x + w / 2, y + h / 2, dpr, origin) };
    }
    const s = this.outline();
    const dome = s.dome;
    const uniforms = glass.uniformsFor(lk, { cx: s.cx, cy: s.cy, hw: s.w / 2, hh: s.h / 2, polar: 1, lens: dome, bevel: 14, zoom: 1 + 0.45 * dome, content }, dpr, origin);
    // The rim reaches the outline's inscribed circle rather than its box's as the dome rises.
    const bev = Math.min(s.inscribed, 14 + (s.inscribed - 14) * glass.smoothstep(0, 1, dome));
    uniforms.uBevel = bev * dpr;
    uniforms.uDisp = bev * (0.45 + 0.25 * dome) * dpr;
    uniforms.uFrost = lk.frost + (1 - lk.frost) * dome;
    uniforms.uHaze = lk.haze + 0.07 * dome;
    uniforms.uChroma = 0.03 + 0.08 * dome;
    return { uniforms, cut: glass.cutFor(...s.box, dpr, origin), outline: s.rho };
  }

  // ---- the page

  apply() {
    const c = glass.smoothstep(0.25, 0.9, this.content.value);
    const panel = this.panel;
    if (!this.open && c < 0.02 && !panel.hidden) panel.hidden = true;
    let opacity = "";
    let clip = "";
    if (!this.open && !this.morph) {
      // Shut and gone: the panel as the page has it.
    } else if (this.painted) {
      // No frame without either: the real rows stay until the glass has drawn the painted ones.
      opacity = this.realRows() || (!this.open && !this.inGlass) ? "" : "0";
    } else {
      opacity = c >= 1 ? "" : c.toFixed(3);
      if (this.morph && !this.morph.resting && c > 0 && this.panelBox) {
        clip = `path("${glass.outlinePath(this.outline(), this.panelBox.x, this.panelBox.y)}")`;
      }
    }
    style(panel, "opacity", opacity);
    style(panel, "clip-path", clip);
    const label = Math.max(0, this.label.value);
    style(this.button.icon, "opacity", label >= 1 ? "" : label.toFixed(3));
  }

  // The rows into the content texture; a failure leaves nothing painted, and the real rows fade in
  // and are clipped to the outline instead.
  paintCanvas(shown = true) {
    this.rowsOf = null;
    measureWithin(this.panel);
    this.rows ||= document.createElement("canvas");
    paintRows(this.panel, this.rows);
    // Whatever changed before now is in the painting.
    this.watch.takeRecords();
    const b = this.panelBox;
    this.rowsOf = { key: ++this.paints, w: b.w, h: b.h, dpr: window.devicePixelRatio || 1, shown };
  }

  // Opening, painted again only when what they show changed; uploaded again only when painted again.
  paint(opening = false) {
    this.painted = false;
    if (!this.spec) return;
    if (!opening || !this.rowsFresh()) {
      try {
        this.paintCanvas();
      } catch (error) {
        warn(error);
        return;
      }
    }
    this.painted = glass.setContent(this.rows, this.rowsOf.key);
  }

  // ---- the glass coming and going

  glassy() {
    if (!this.open) return;
    this.reset();
    this.panel.hidden = false;
    this.panel.inert = false;
    this.measureBox();
    this.button.settle();
    this.button.gone = true;
    if (this.morph) this.morph.jump(this.spec);
    else this.morph = glass.morph(this.spec);
    this.from = null;
    this.carry = null;
    this.painted = false;
    this.content.snap(1);
    this.label.snap(0);
    this.apply();
    glass.request();
  }

  plain() {
    this.reset();
    this.morph = null;
    this.from = null;
    this.carry = null;
    this.painted = false;
    this.button.gone = false;
    this.button.stick.snap(1);
    this.content.snap(this.open ? 1 : 0);
    this.label.snap(1);
    this.panel.inert = false;
    this.panel.hidden = !this.open;
    style(this.panel, "opacity", "");
    style(this.panel, "clip-path", "");
    style(this.button.icon, "opacity", "");
  }

  // Made ready ahead while shut: the panel shown unseen for a moment to be measured and painted,
  // then the surface readied for the largest box the menu reaches on its way.
  warm() {
    if (this.open || !this.panel.hidden || !glass.isOn()) return false;
    let box = null;
    style(this.panel, "opacity", "0");
    this.panel.hidden = false;
    try {
      this.measureBox();
      this.paintCanvas(false);
      box = union(this.travel([this.panelBox.x, this.panelBox.y, this.panelBox.x + this.panelBox.w, this.panelBox.y + this.panelBox.h]), toolbar.extent());
      // The outlines' profiles are traced now too, and a morph's working out run once, so that
      // the first open neither traces nor compiles anything.
      const from = this.buttonSpec();
      glass.morph(this.spec);
      this.ready = null;
      if (from) {
        const trial = glass.morph(from);
        trial.morphTo(this.spec);
        trial.step(1 / 60);
        glass.outlineOf(trial, (s) => this.tame(s));
        // The open's own morph, kept for an open from the same place to the same shape.
        const morph = glass.morph(from);
        const s = morph.shape();
        morph.morphTo(this.spec);
        this.ready = { from, to: { ...this.spec }, morph, start: { cx: s.cx, cy: s.cy, w: s.w, h: s.h } };
      }
    } catch (error) {
      warn(error);
      box = null;
    } finally {
      this.panel.hidden = true;
      style(this.panel, "opacity", "");
    }
    if (!box) return false;
    glass.warm({ x: box[0], y: box[1], w: box[2] - box[0], h: box[3] - box[1] }, this.rows, "map", this.rowsOf?.key ?? null);
    return true;
  }

  // Once at a time: 1.5 s on, then at an idle moment, and only while the window shows.
  warmSoon() {
    if (this.waiting) return;
    const attempt = () => {
      this.waiting = null;
      if (!state || state.menu !== this || this.open || !glass.isOn()) return;
      if (document.hidden) {
        const shown = () => {
          this.waiting = null;
          attempt();
        };
        document.addEventListener("visibilitychange", shown, { once: true });
        this.waiting = { cancel: () => document.removeEventListener("visibilitychange", shown) };
        return;
      }
      if (this.warm() && window.__glass) window.__glass.warmed = Math.round(performance.now());
    };
    const timer = setTimeout(() => {
      const idle = idleSoon(attempt);
      this.waiting = { cancel: () => (window.cancelIdleCallback && window.requestIdleCallback ? window.cancelIdleCallback(idle) : clearTimeout(idle)) };
    }, 1500);
    this.waiting = { cancel: () => clearTimeout(timer) };
  }

  dispose() {
    this.waiting?.cancel();
    this.waiting = null;
    this.observer.disconnect();
    this.watch.disconnect();
    for (const undo of this.undo.splice(0)) undo();
    this.ready = null;
    this.plain();
  }
}

function measureAll() {
  for (const b of state.buttons) b.measure();
  state.menu?.measure();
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
  state = { stage, tools, buttons: [], menu: null, looks: null, undo: [] };
  relook();
  state.buttons = [...tools.querySelectorAll(".m3-icon-btn")].map((el) => new Button(el));
  const menuButton = state.buttons.find((b) => b.el.id === "map-menu");
  if (menuButton) state.menu = new Menu(menuButton, menuPanel);
  glass.onChange((on) => {
    tools.toggleAttribute("data-liquid", on);
    if (on) {
      relook();
      measureAll();
      state.menu?.glassy();
      state.menu?.warmSoon();
    } else {
      for (const b of state.buttons) b.settle();
      state.menu?.plain();
    }
  });
  glass.start({ map, stage, measure: measureAll });
  glass.add(toolbar, "map");
  if (state.menu) {
    glass.add(state.menu, "map");
    neighbour("mapmenu")?.growWith((on) => state.menu.set(on));
    if (glass.isOn() && state.menu.open && !state.menu.morph) state.menu.glassy();
  }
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
      state.menu?.stale();
      relook();
      glass.request();
    });
  }
  window.__glass = { glass, buttons: state.buttons, toolbar, menu: state.menu, tolerance: TOLERANCE };
}

export function stop() {
  if (!state) return;
  neighbour("mapmenu")?.growWith(null);
  state.menu?.waiting?.cancel();
  for (const undo of state.undo.splice(0)) undo();
  glass.stop();
  state.tools.removeAttribute("data-liquid");
  for (const b of state.buttons) b.dispose();
  state.menu?.dispose();
  state.buttons.length = 0;
  state = null;
  delete window.__glass;
}
