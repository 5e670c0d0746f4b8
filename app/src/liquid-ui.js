// The liquid controls: the motion engine put on the application's own controls while liquid glass
// is on in this window. The rail's chosen view and the connected groups' choices are drops that
// flow, the map looks' ring flows, switches and range sliders get momentum, buttons swell and lean
// when pressed, and "Follow Volanta" buds out of "New flight". The real controls stay on top and
// still choose; stop() puts every one back as it was.
import {
  Drop,
  FEEL,
  Goo,
  Light,
  MOMENTUM,
  RD,
  SP,
  Spring,
  amt,
  clamp,
  deform,
  dropGlassNow,
  dropPath,
  halt,
  jumping,
  now as clock,
  offsetIn,
  onJump,
  pullOf,
  rubber,
  stepAll,
  unstyle,
  useDropGlass,
  wake,
} from "./liquid.js";
import { dropGlass } from "./drop-glass.js";

const WATCHED = ".m3-segmented, .map-choices, .map-looks, input.m3-switch, m3-range-slider";
const PRESSABLE = ".m3-btn, .m3-icon-btn";
const SVGNS = "http://www.w3.org/2000/svg";

let live = false;
let parts = null;
const measured = new Set();
const owned = new Map();
let undo = [];
let pending = 0;
const presses = new Map();
const buds = new WeakMap();
const budding = new Set();

const warn = (error) => console.warn("liquid:", error && error.message ? error.message : error);

function listen(target, type, fn, options) {
  target.addEventListener(type, fn, options);
  undo.push(() => target.removeEventListener(type, fn, options));
}

function observe(make, ...args) {
  const observer = make();
  observer.observe(...args);
  return observer;
}

function svgWith(className) {
  const svg = document.createElementNS(SVGNS, "svg");
  svg.setAttribute("class", className);
  svg.setAttribute("aria-hidden", "true");
  const path = document.createElementNS(SVGNS, "path");
  svg.append(path);
  return { svg, path };
}

const smooth = (e0, e1, x) => {
  const t = clamp((x - e0) / (e1 - e0), 0, 1);
  return t * t * (3 - 2 * t);
};

// ---- owning and letting go

function own(el, thing) {
  owned.set(el, thing);
  measured.add(thing);
}

function letGo(el) {
  const thing = owned.get(el);
  if (!thing) return;
  owned.delete(el);
  measured.delete(thing);
  try {
    thing.dispose();
  } catch (error) {
    warn(error);
  }
}

function remeasure() {
  if (pending || !live) return;
  pending = requestAnimationFrame(() => {
    pending = 0;
    if (!live) return;
    for (const thing of [...measured]) {
      try {
        thing.measure();
      } catch (error) {
        warn(error);
      }
    }
  });
}

// Everything liquid inside root measured and drawn as laid out now.
export function measureWithin(root) {
  if (!live) return;
  for (const [el, thing] of owned) {
    if (!root.contains(el)) continue;
    thing.measure();
    thing.render?.();
  }
}

// ---- the rail

function takeRail() {
  const rail = document.querySelector(".rail");
  const items = rail ? [...rail.children].filter((c) => c.classList.contains("rail-item")) : [];
  if (!items.length) return;
  rail.setAttribute("data-liquid", "");
  const drop = new Drop({
    root: rail,
    items,
    axis: "y",
    className: "is-rail",
    place: (item) => item.querySelector(".rail-pill") || item,
    copy: (item) => {
      const copy = document.createElement("span");
      copy.className = "liquid-copy";
      const icon = document.createElement("span");
      icon.className = "m3-icon";
      icon.textContent = item.querySelector(".rail-pill .m3-icon")?.textContent || "";
      copy.append(icon);
      return copy;
    },
    chosen: () => items.findIndex((item) => item.classList.contains("is-active")),
    choose: (i) => items[i].click(),
    light: "var(--m3-on-secondary-container)",
    under: true,
  });
  const resized = observe(() => new ResizeObserver(() => drop.measure()), rail);
  const classes = new MutationObserver(() => drop.sync());
  for (const item of items) classes.observe(item, { attributes: true, attributeFilter: ["class"] });
  document.documentElement.classList.add("liquid-rail");
  own(rail, {
    drop,
    measure: () => drop.measure(),
    render: () => drop.render(),
    dispose() {
      resized.disconnect();
      classes.disconnect();
      drop.dispose();
      rail.removeAttribute("data-liquid");
      document.documentElement.classList.remove("liquid-rail");
    },
  });
}

// ---- connected groups

const CHOSEN_BY = ["aria-pressed", "aria-checked", "aria-selected"];

function copyOf(item) {
  const copy = document.createElement("span");
  copy.className = item.className + " liquid-copy";
  for (const node of item.childNodes) {
    if (node.nodeType === 1 && node.classList.contains("m3-ripple")) continue;
    const clone = node.cloneNode(true);
    if (clone.nodeType === 1) {
      clone.removeAttribute("id");
      for (const inner of clone.querySelectorAll("[id]")) inner.removeAttribute("id");
    }
    copy.append(clone);
  }
  return copy;
}

function takeGroup(group, choice) {
  const items = [...group.children].filter((c) => c.matches(choice));
  if (items.length < 2) return;
  group.setAttribute("data-liquid", "");
  const drop = new Drop({
    root: group,
    items,
    axis: "x",
    className: "is-group",
    copy: copyOf,
    chosen: () => items.findIndex((item) => CHOSEN_BY.some((a) => item.getAttribute(a) === "true")),
    choose: (i) => items[i].click(),
    light: "var(--liquid-drop-ink)",
    opaque: !!group.closest("#map-menu-panel"),
  });
  const chosen = new MutationObserver(() => drop.sync());
  for (const item of items) chosen.observe(item, { attributes: true, attributeFilter: CHOSEN_BY });
  // A drop flows along one row: a group wrapped onto more keeps its solid look.
  const fit = () => {
    const wrapped = new Set(items.map((item) => item.offsetTop)).size > 1;
    group.toggleAttribute("data-liquid-wrapped", wrapped);
    if (!wrapped) drop.measure();
  };
  const resized = new ResizeObserver(fit);
  for (const el of [group, ...items]) resized.observe(el);
  fit();
  own(group, {
    drop,
    measure: fit,
    render: () => drop.render(),
    dispose() {
      chosen.disconnect();
      resized.disconnect();
      drop.dispose();
      for (const name of ["data-liquid", "data-liquid-wrapped"]) group.removeAttribute(name);
      group.classList.remove("liquid-glassy");
    },
  });
}

// ---- the map looks' ring

class Ring {
  constructor(group) {
    this.group = group;
    this.radios = [...group.children].filter((c) => c.getAttribute("role") === "radio");
    group.setAttribute("data-liquid", "");
    ({ svg: this.svg, path: this.path } = svgWith("liquid-ring"));
    group.append(this.svg);
    this.goo = new Goo(2);
    const front = () => new Spring(0, 0.4, 1, 0.05).use(SP.fast);
    const back = () => new Spring(0, 0.4, 1, 0.05).use({ k: 230, z: 0.85 });
    this.fx = front();
    this.fy = front();
    this.bx = back();
    this.by = back();
    this.boxes = [];
    this.shown = -1;
    this.resized = observe(() => new ResizeObserver(() => this.measure()), group);
    this.checked = new MutationObserver(() => this.sync(false));
    for (const radio of this.radios) this.checked.observe(radio, { attributes: true, attributeFilter: ["aria-checked"] });
    this.measure();
  }

  measure() {
    if (!this.group.offsetWidth) return;
    this.boxes = this.radios.map((radio) => offsetIn(radio, this.group));
    this.sync(true);
  }

  sync(land) {
    const i = this.radios.findIndex((radio) => radio.getAttribute("aria-checked") === "true");
    const b = this.boxes[i];
    if (!b) return;
    const first = this.shown < 0;
    this.shown = i;
    for (const [spring, to] of [
      [this.fx, b.cx],
      [this.fy, b.cy],
      [this.bx, b.cx],
      [this.by, b.cy],
    ]) {
      if (first || land) spring.snap(to);
      else spring.to(to);
    }
    this.render();
    wake(this);
  }

  step(dt) {
    const on = stepAll([this.fx, this.fy, this.bx, this.by], dt);
    this.render();
    return on;
  }

  render() {
    const b = this.boxes[this.shown];
    if (!b) return;
    const w2 = b.w / 2 - 1.5;
    const h2 = b.h / 2 - 1.5;
    const s = Math.hypot(this.fx.value - this.bx.value, this.fy.value - this.by.value);
    const K = 1.1 * Math.min(w2, h2);
    const k = K * clamp((s - (2 * w2 - K / 2)) / (K / 2), 0, 1);
    const front = { x: this.fx.value, y: this.fy.value, w2, h2, r: 18.5, k };
    const shapes = s < 0.05 ? [front] : [{ ...front, x: this.bx.value, y: this.by.value, k: 0 }, front];
    this.path.setAttribute("d", this.goo.trace(shapes));
  }

  dispose() {
    this.resized.disconnect();
    this.checked.disconnect();
    this.svg.remove();
    this.group.removeAttribute("data-liquid");
  }
}

// ---- switches

const CHECKED = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "checked");

export class Switch {
  constructor(input) {
    this.input = input;
    input.setAttribute("data-liquid", "");
    const focused = document.activeElement === input;
    this.wrap = document.createElement("span");
    this.wrap.className = "liquid-switch";
    input.replaceWith(this.wrap);
    ({ svg: this.svg, path: this.path } = svgWith("liquid-knob"));
    this.svg.setAttribute("viewBox", "0 0 52 32");
    this.wrap.append(input, this.svg);
    if (focused) input.focus({ preventScroll: true });
    const on = this.checked;
    this.c = new Spring(on ? 36 : 16, 0.4, 1, 0.02).use(MOMENTUM.tap);
    this.d = new Spring(on ? 24 : 16, 0.4, 1, 0.02).use(MOMENTUM.press);
    this.stretch = new Spring(0, 0.4, 1, 0.0005).use(MOMENTUM.stretchSpring);
    this.motion = new Spring(0, 0.4, 1, 0.0005).use(MOMENTUM.momentumSpring);
    this.speed = 0;
    this.p = null;
    this.eat = false;
    const self = this;
    // The page sets `checked` without any event: the knob follows all the same.
    Object.defineProperty(input, "checked", {
      configurable: true,
      get() {
        return CHECKED.get.call(this);
      },
      set(value) {
        CHECKED.set.call(this, value);
        self.sync();
      },
    });
    const on_ = (target, type, fn, options) => {
      target.addEventListener(type, fn, options);
      return () => target.removeEventListener(type, fn, options);
    };
    this.unlisten = [
      on_(input, "pointerdown", (e) => this.down(e)),
      on_(window, "pointermove", (e) => this.move(e), true),
      on_(window, "pointerup", (e) => this.up(e), true),
      on_(window, "pointercancel", (e) => this.cancel(e), true),
      on_(input, "keydown", () => (this.eat = false)),
      on_(input, "click", (e) => this.click(e), true),
      on_(input, "change", () => this.sync()),
    ];
    this.render();
  }

  get checked() {
    return CHECKED.get.call(this.input);
  }

  rest() {
    return (this.checked ? 24 : 16) + (this.p ? FEEL.knob * amt() : 0);
  }

  down(e) {
    if (e.button !== 0 || this.p || this.input.disabled) return;
    this.eat = false;
    this.p = { id: e.pointerId, x: e.clientX, c: this.c.value, drag: false };
    this.d.to(this.rest());
    wake(this);
  }

  move(e) {
    const p = this.p;
    if (!p || e.pointerId !== p.id) return;
    const dx = e.clientX - p.x;
    if (!p.drag && Math.abs(dx) < 4) return;
    if (!p.drag) {
      p.drag = true;
      try {
        this.input.setPointerCapture(p.id);
      } catch {
        // A pointer already gone.
      }
    }
    const give = 4 * amt();
    let x = p.c + dx;
    if (x > 36) x = 36 + rubber(x - 36, give);
    else if (x < 16) x = 16 + rubber(x - 16, give);
    this.c.use(MOMENTUM.drag).to(x);
    wake(this);
  }

  up(e) {
    const p = this.p;
    if (!p || e.pointerId !== p.id) return;
    this.p = null;
    // Let go on its own side, the click that follows must not turn it.
    if (p.drag) this.eat = this.c.value > 26 === this.checked;
    this.sync();
  }

  cancel(e) {
    if (!this.p || e.pointerId !== this.p.id) return;
    this.p = null;
    this.sync();
  }

  click(e) {
    if (!this.eat) return;
    this.eat = false;
    e.preventDefault();
    // The browser puts the box back only once the click's dispatch is over, after its microtasks.
    setTimeout(() => this.sync());
  }

  sync() {
    this.c.use(MOMENTUM.tap).to(this.checked ? 36 : 16);
    this.d.to(this.rest());
    wake(this);
  }

  measure() {}

  step(dt) {
    const was = this.c.value;
    let on = stepAll([this.c, this.d], dt);
    const raw = (this.c.value - was) / dt;
    this.speed += (raw - this.speed) * (1 - Math.exp(-dt / MOMENTUM.smooth));
    if (Math.abs(this.speed) < 1 || jumping()) this.speed = 0;
    const v = clamp(this.speed / (16 * this.d.value), -1, 1);
    this.stretch.to(Math.abs(v));
    this.motion.to(v);
    on = stepAll([this.stretch, this.motion], dt) || on;
    this.render();
    return on || this.speed !== 0;
  }

  render() {
    const mf = FEEL.momentum * amt();
    const st = clamp(this.stretch.value, -0.6, 1.2) * mf;
    const a = Math.min(1, Math.abs(this.motion.value)) * mf;
    const dir = this.motion.value < 0 ? -1 : 1;
    const D = this.d.value;
    const length = D * (1 + MOMENTUM.stretch * st);
    const lead = (D / 2) * (1 - MOMENTUM.squash * st);
    const trail = lead * (1 - MOMENTUM.taper * a);
    const least = Math.abs(lead - trail) + 0.25;
    let span = Math.max(length - lead - trail, least);
    const centre = this.c.value - dir * a * 0.5 * (length - D);
    let lo = centre - (trail + span + lead) / 2;
    let hi = lo + trail + span + lead;
    if (lo < 2) {
      span = Math.max(least, span - (2 - lo));
      lo = 2;
      hi = lo + trail + span + lead;
    }
    if (hi > 50) {
      span = Math.max(least, span - (hi - 50));
      hi = 50;
      lo = hi - trail - span - lead;
    }
    // The tail trails: a knob moving right has its trailing end on the left.
    const xT = dir > 0 ? lo + trail : hi - trail;
    this.path.setAttribute("d", dropPath(xT, 16, span, dir, trail, lead));
    const q = clamp((clamp((this.c.value - 16) / 20, 0, 1) - 0.4) / 0.2, 0, 1);
    this.path.style.fill =
      q === 0
        ? "var(--m3-outline)"
        : q === 1
          ? "var(--m3-on-primary)"
          : `color-mix(in srgb, var(--m3-on-primary) ${(q * 100).toFixed(1)}%, var(--m3-outline))`;
  }

  dispose() {
    for (const off of this.unlisten) off();
    delete this.input.checked;
    const focused = document.activeElement === this.input;
    this.wrap.replaceWith(this.input);
    if (focused) this.input.focus({ preventScroll: true });
    this.input.removeAttribute("data-liquid");
  }
}

// ---- range sliders

export class Range {
  constructor(el) {
    this.el = el;
    el.setAttribute("data-liquid", "");
    const now = clock();
    this.h = {};
    for (const which of ["low", "high"]) {
      // A slider taken before its first layout has no place yet: that placement isn't a move.
      const left = parseFloat(el._handles[which].style.left);
      this.h[which] = {
        last: Number.isFinite(left) ? left : null,
        time: now,
        speed: 0,
        stretch: new Spring(0, 0.4, 1, 0.0005).use(MOMENTUM.stretchSpring),
        motion: new Spring(0, 0.4, 1, 0.0005).use(MOMENTUM.momentumSpring),
      };
    }
    this.over = new Spring(0, 0.4, 1, 0.01).use(MOMENTUM.tap);
    this.overOf = null;
    const kit = el._layout;
    el._layout = () => {
      kit.call(el);
      this.placed();
    };
    const back = () => {
      this.over.use(MOMENTUM.tap).to(0);
      wake(this);
    };
    const on_ = (type, fn) => {
      el.addEventListener(type, fn);
      return () => el.removeEventListener(type, fn);
    };
    this.unlisten = [
      on_("pointermove", (e) => this.move(e)),
      on_("pointerup", back),
      on_("pointercancel", back),
      on_("lostpointercapture", back),
    ];
  }

  placed() {
    const now = clock();
    for (const which of ["low", "high"]) {
      const h = this.h[which];
      const left = parseFloat(this.el._handles[which].style.left) || 0;
      const dt = Math.max((now - h.time) / 1000, 1 / 120);
      if (h.last !== null) h.speed = h.speed * 0.4 + ((left - h.last) / dt) * 0.6;
      h.last = left;
      h.time = now;
    }
    wake(this);
  }

  move(e) {
    const which = this.el._drag && this.el._drag.which;
    if (!which) return;
    const r = this.el.getBoundingClientRect();
    const past = e.clientX < r.left ? e.clientX - r.left : e.clientX > r.right ? e.clientX - r.right : 0;
    this.overOf = which;
    this.over.use(SP.hold).to(rubber(past, 6 * amt()));
    wake(this);
  }

  measure() {}

  step(dt) {
    let on = this.over.step(dt);
    for (const which of ["low", "high"]) {
      const h = this.h[which];
      h.speed *= Math.exp(-dt / 0.06);
      if (Math.abs(h.speed) < 1 || jumping()) h.speed = 0;
      const v = clamp(h.speed / 1600, -1, 1);
      h.stretch.to(Math.abs(v));
      h.motion.to(v);
      on = stepAll([h.stretch, h.motion], dt) || on || h.speed !== 0;
      this.render(which);
    }
    return on;
  }

  render(which) {
    const h = this.h[which];
    const handle = this.el._handles[which];
    const w = parseFloat(handle.style.width) || 4;
    const mf = FEEL.momentum * amt();
    const st = clamp(h.stretch.value, -0.6, 1.2) * mf;
    const a = Math.min(1, Math.abs(h.motion.value)) * mf;
    const dir = h.motion.value < 0 ? -1 : 1;
    const extra = MOMENTUM.stretch * 44 * st;
    const over = this.overOf === which ? this.over.value : 0;
    const sq = Math.abs(over);
    const sx = (w + extra + 0.6 * sq) / w;
    const sy = Math.max(0.68, 1 - MOMENTUM.squash * st - (1.2 * sq) / 44);
    const shift = 0.35 * over - dir * a * 0.5 * Math.max(extra, 0);
    const style = handle.style;
    if (Math.abs(sx - 1) < 0.002 && Math.abs(sy - 1) < 0.002 && Math.abs(shift) < 0.05) {
      unstyle(handle, "scale", "translate", "transform-origin");
      return;
    }
    style.transformOrigin = "0 0";
    style.scale = `${sx.toFixed(4)} ${sy.toFixed(4)}`;
    style.translate = `${shift.toFixed(2)}px 0px`;
  }

  dispose() {
    delete this.el._layout;
    for (const off of this.unlisten) off();
    for (const which of ["low", "high"]) unstyle(this.el._handles[which], "scale", "translate", "transform-origin");
    this.el.removeAttribute("data-liquid");
  }
}

// ---- taking the page's controls

function takeAll() {
  if (!live) return;
  const each = (selector, take) => {
    for (const el of document.querySelectorAll(selector)) {
      if (owned.has(el) || el.hasAttribute("data-liquid")) continue;
      try {
        take(el);
      } catch (error) {
        warn(error);
      }
    }
  };
  if (parts.groups) {
    each(".m3-segmented", (el) => takeGroup(el, ".m3-segment"));
    each(".map-choices", (el) => takeGroup(el, ".map-choice"));
    each(".map-looks[role='radiogroup']", (el) => own(el, new Ring(el)));
  }
  if (parts.controls) {
    each("input.m3-switch", (el) => own(el, new Switch(el)));
    each("m3-range-slider", (el) => {
      if (el._handles) own(el, new Range(el));
      else {
        customElements.whenDefined("m3-range-slider").then(() => {
          if (live && parts.controls && el.isConnected && !owned.has(el) && el._handles) own(el, new Range(el));
        });
      }
    });
  }
}

function watchPage() {
  const seen = new MutationObserver((records) => {
    const added = [];
    let removed = false;
    for (const r of records) {
      for (const node of r.addedNodes) if (node.nodeType === 1) added.push(node);
      if (r.removedNodes.length && owned.size) removed = true;
    }
    queueMicrotask(() => {
      if (!live) return;
      if (removed) for (const el of [...owned.keys()]) if (!el.isConnected) letGo(el);
      let search = false;
      for (const el of added) {
        if (!el.isConnected) continue;
        if (parts.presses) mark(el);
        if (el.matches(WATCHED) || el.querySelector(WATCHED)) search = true;
      }
      if (search) takeAll();
    });
  });
  seen.observe(document.body, { childList: true, subtree: true });
  undo.push(() => seen.disconnect());
}

// ---- presses

function outside(el) {
  return !el.closest(".map-tools");
}

function markOne(el) {
  if (el.hasAttribute("data-liquid-btn") || !outside(el)) return;
  el.setAttribute("data-liquid-btn", "");
  el.setAttribute("data-liquid", "");
}

function mark(scope) {
  if (scope.matches(PRESSABLE)) markOne(scope);
  for (const el of scope.querySelectorAll(PRESSABLE)) markOne(el);
}

class Press {
  constructor(el) {
    this.el = el;
    this.swell = new Spring(0, 0.4, 1, 0.001).use(FEEL.swellSpring);
    this.ox = new Spring(0, 0.4, 1, 0.01).use(FEEL.pull);
    this.oy = new Spring(0, 0.4, 1, 0.01).use(FEEL.pull);
    this.light = new Light(el);
    this.held = false;
  }

  start(clientX, clientY) {
    const el = this.el;
    const rect = el.getBoundingClientRect();
    this.W = el.offsetWidth;
    this.H = el.offsetHeight;
    this.scale = rect.width / this.W || 1;
    this.rect = rect;
    const x = clientX === undefined ? this.W / 2 : (clientX - rect.left) / this.scale;
    const y = clientY === undefined ? this.H / 2 : (clientY - rect.top) / this.scale;
    this.from = { x: clientX, y: clientY };
    this.held = true;
    this.swell.use(FEEL.swellSpring).to(1, FEEL.swellKick * (1 - this.swell.value));
    this.light.start(x, y, 1.1 * Math.max(this.W, this.H));
    el.style.transition = "none";
    wake(this);
  }

  pull(e) {
    if (!this.held || this.from.x === undefined) return;
    const p = pullOf((e.clientX - this.from.x) / this.scale, (e.clientY - this.from.y) / this.scale);
    this.ox.use(FEEL.pull).to(p.x);
    this.oy.use(FEEL.pull).to(p.y);
    this.light.at((e.clientX - this.rect.left) / this.scale, (e.clientY - this.rect.top) / this.scale);
    wake(this);
  }

  release() {
    if (!this.held) return;
    this.held = false;
    for (const s of [this.swell, this.ox, this.oy]) s.use(FEEL.release).to(0);
    this.light.end();
    wake(this);
  }

  clear() {
    unstyle(this.el, "scale", "translate", "transition");
  }

  step(dt) {
    if (!live) return false;
    const on = stepAll([this.swell, this.ox, this.oy, ...this.light.springs()], dt);
    this.light.render();
    if (!on && !this.held && this.light.out) {
      this.clear();
      if (presses.get(this.el) === this) presses.delete(this.el);
      return false;
    }
    const { w, h } = deform(this.W, this.H, this.swell.value, this.ox.value, this.oy.value);
    this.el.style.scale = `${(w / this.W).toFixed(4)} ${(h / this.H).toFixed(4)}`;
    this.el.style.translate = `${this.ox.value.toFixed(2)}px ${this.oy.value.toFixed(2)}px`;
    return true;
  }

  settle() {
    for (const s of [this.swell, this.ox, this.oy]) s.snap(0);
    this.light.gone();
    this.clear();
  }
}

function press(el, x, y) {
  if (!el || el.disabled || el.getAttribute("aria-disabled") === "true" || !outside(el)) return;
  if (!el.offsetWidth || jumping()) return;
  markOne(el);
  let record = presses.get(el);
  if (!record) {
    record = new Press(el);
    presses.set(el, record);
  }
  record.start(x, y);
}

function releaseAll() {
  for (const record of presses.values()) record.release();
}

function takePresses() {
  mark(document.body);
  listen(
    window,
    "pointerdown",
    (e) => {
      if (e.button !== 0 || !(e.target instanceof Element)) return;
      press(e.target.closest(PRESSABLE), e.clientX, e.clientY);
    },
    true,
  );
  listen(
    window,
    "keydown",
    (e) => {
      if ((e.key !== " " && e.key !== "Enter") || e.repeat) return;
      if (!(e.target instanceof Element) || !e.target.matches(PRESSABLE)) return;
      press(e.target);
      // Enter clicks at once: a tap.
      if (e.key === "Enter") setTimeout(releaseAll, 90);
    },
    true,
  );
  listen(
    window,
    "pointermove",
    (e) => {
      if (!e.buttons) return;
      for (const record of presses.values()) record.pull(e);
    },
    true,
  );
  for (const type of ["pointerup", "pointercancel", "dragstart"]) listen(window, type, releaseAll, true);
  listen(
    window,
    "keyup",
    (e) => {
      if (e.key === " " || e.key === "Enter") releaseAll();
    },
    true,
  );
  listen(window, "blur", (e) => e.target === window && releaseAll());
  listen(
    document,
    "focusout",
    (e) => {
      presses.get(e.target)?.release();
    },
    true,
  );
  undo.push(() => {
    for (const record of presses.values()) record.settle();
    presses.clear();
    for (const el of document.querySelectorAll("[data-liquid-btn]")) {
      el.removeAttribute("data-liquid-btn");
      el.removeAttribute("data-liquid");
    }
  });
}

// ---- the bud of "Follow Volanta"

class Bud {
  constructor(row, tip, newFlight, out) {
    this.row = row;
    this.tip = tip;
    this.n = newFlight;
    this.out = out;
    ({ svg: this.svg, path: this.path } = svgWith("liquid-bud"));
    row.prepend(this.svg);
    this.goo = new Goo(2);
    this.v = new Spring(out ? 0 : 1, 0.3, 1, 0.002);
    if (out) {
      this.v.use(SP.def).to(1);
      tip.style.opacity = "0";
    } else {
      this.v.use(RD(0.35, 0.9)).to(0);
    }
    budding.add(this);
    this.draw();
    wake(this);
  }

  measure(tipBox, newBox) {
    this.t = tipBox;
    this.nb = newBox;
  }

  step(dt) {
    if (!live || this.ended) return false;
    const on = this.v.step(dt);
    this.draw();
    if (!on) this.end();
    return on;
  }

  draw() {
    const { t, nb } = this;
    if (!t) return;
    const v = this.v.value;
    const grow = 0.35 + 0.65 * smooth(0, 0.8, v);
    const hw = (t.w / 2) * grow;
    const from = nb.x + nb.w - hw;
    const cx = from + (t.cx - from) * smooth(0, 1, v);
    const tonal = smooth(0.75, 1, v);
    const shapes = [
      { x: nb.cx, y: nb.cy, w2: nb.w / 2, h2: nb.h / 2, r: nb.h / 2 },
      { x: cx, y: t.cy, w2: hw, h2: (t.h / 2) * (0.6 + 0.4 * grow), r: t.h / 2, k: 30 * (1 - smooth(0.7, 1, v)) },
    ];
    this.path.setAttribute("d", this.goo.trace(shapes));
    this.path.style.fill = `color-mix(in srgb, var(--m3-secondary-container) ${Math.round(tonal * 100)}%, var(--m3-primary))`;
    if (this.out) this.tip.style.opacity = tonal.toFixed(3);
  }

  end() {
    if (this.ended) return;
    this.ended = true;
    budding.delete(this);
    this.svg.remove();
    unstyle(this.tip, "opacity");
  }
}

export function bud(box, on) {
  if (!live || !box) return;
  const last = buds.get(box);
  if (!last) {
    buds.set(box, { on });
    return;
  }
  if (last.on === on) return;
  last.on = on;
  const tip = box.querySelector("[data-bud]");
  const row = tip && tip.parentElement;
  const newFlight = row && row.querySelector("[data-act='new']");
  if (!newFlight || jumping() || !row.offsetWidth) return;
  tip.hidden = false;
  const t = offsetIn(tip, row);
  const n = offsetIn(newFlight, row);
  tip.hidden = !on;
  if (!t.w || !n.w) return;
  last.running?.end();
  last.running = new Bud(row, tip, newFlight, on);
  last.running.measure(t, n);
  last.running.draw();
}

// ---- start and stop

export function start(what = {}) {
  if (live) return;
  live = true;
  parts = {
    rail: what.rail !== false,
    groups: what.groups !== false,
    controls: what.controls !== false,
    presses: what.presses !== false,
  };
  undo = [];
  const root = document.documentElement;
  root.classList.add("liquid");
  useDropGlass(dropGlass);
  if (parts.rail) takeRail();
  takeAll();
  if (parts.presses) takePresses();
  watchPage();

  if (document.fonts) {
    document.fonts.ready.then(remeasure, () => {});
    listen(document.fonts, "loadingdone", remeasure);
  }
  listen(window, "resize", remeasure);
  const classes = observe(() => new MutationObserver(remeasure), root, { attributes: true, attributeFilter: ["class"] });
  undo.push(() => classes.disconnect());
  undo.push(onJump(remeasure));
  undo.push(() => {
    if (pending) cancelAnimationFrame(pending);
    pending = 0;
  });

  window.__liquid = {
    owned,
    measured,
    get dropGlass() {
      return dropGlassNow();
    },
  };
}

export function stop() {
  if (!live) return;
  live = false;
  for (const step of undo.reverse()) {
    try {
      step();
    } catch (error) {
      warn(error);
    }
  }
  undo = [];
  for (const el of [...owned.keys()]) letGo(el);
  measured.clear();
  for (const running of [...budding]) running.end();
  halt();
  useDropGlass(null);
  try {
    dropGlass.stop();
  } catch (error) {
    warn(error);
  }
  document.documentElement.classList.remove("liquid", "liquid-rail");
  delete window.__liquid;
}
