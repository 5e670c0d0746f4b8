// Presses that feel alive: a pressed control squishes and its corners morph toward a small pressed
// corner, then spring back past round; in a button group the pressed button grows while its
// neighbours give way. Controls are marked by the layer: data-x-press, and data-x-group on a group.
import { Spring, motionAllowed } from "./springs.js";

const GROW = 0.15; // Material's expanded ratio for button groups
const ROOM = 6; // a neighbour keeps this much either side of its label
const ENTER_RELEASE_MS = 90;
const LIQUID = "[data-liquid], .liquid-drop";
const STYLES = ["scale", "border-radius", "flex", "min-width", "width"];

const records = new WeakMap();
const styled = new Set();
const held = new Set();
const hoverWidth = new WeakMap();
const restWidths = new WeakMap();
let holder = null;
let abort = null;

const liquid = (el) => !!el.closest(LIQUID);
const disabled = (el) => el.matches(":disabled") || el.getAttribute("aria-disabled") === "true";
// A custom property's number ("12px" is 12), or null when it has none.
const number = (text) => (Number.isFinite(parseFloat(text)) ? parseFloat(text) : null);

function groupOf(el) {
  const parent = el.parentElement;
  return parent && parent.hasAttribute("data-x-group") && !liquid(parent) ? parent : null;
}

const shown = (el) => el.getClientRects().length > 0;

function buttonsOf(group) {
  return [...group.children].filter(
    (b) => shown(b) && b.getAttribute("aria-hidden") !== "true" && !b.classList.contains("liquid-drop"),
  );
}

// Takes the module's inline styles off, and the style attribute too once nothing else is in it.
function unstyle(el, names = STYLES) {
  for (const name of names) el.style.removeProperty(name);
  if (el.getAttribute("style") === "") el.removeAttribute("style");
}

function record(el) {
  let r = records.get(el);
  if (!r) {
    r = { rest: 0, pressed: 0, squish: 0.04, connected: false, corners: true, width: null };
    r.spring = new Spring("fastSpatial", {
      value: 0,
      precision: 0.002,
      onUpdate: (v) => squishFrame(el, r, v),
      onRest: (v) => v === 0 && unstyle(el, ["scale", "border-radius"]),
    });
    records.set(el, r);
  }
  return r;
}

function squishFrame(el, r, v) {
  styled.add(el);
  el.style.scale = (1 - r.squish * v).toFixed(4);
  if (r.corners) el.style.borderRadius = Math.max(r.pressed * 0.5, r.rest + (r.pressed - r.rest) * v).toFixed(2) + "px";
}

function measure(el, r) {
  const w = el.offsetWidth;
  const h = el.offsetHeight;
  const half = Math.min(w, h) / 2;
  const style = getComputedStyle(el);
  r.rest = Math.min(parseFloat(style.borderTopLeftRadius) || 0, half);
  const own = number(style.getPropertyValue("--x-press-radius"));
  r.pressed = Math.min(own !== null ? own : h <= 40 ? 8 : h <= 56 ? 12 : h <= 96 ? 16 : 28, half);
  const group = groupOf(el);
  r.connected = !!group && group.getAttribute("data-x-group") === "connected";
  const squish = number(style.getPropertyValue("--x-press-squish"));
  r.squish = group ? 0 : squish !== null ? squish : Math.min(0.05, 2 / Math.max(24, w));
  r.corners = !r.connected && !el.matches(".m3-menu-item");
}

// The width a box is given inline (its used width, as its box sizing counts it).
const boxWidth = (el) => parseFloat(getComputedStyle(el).width) || el.getBoundingClientRect().width;

// From the press until its buttons rest, the group keeps its width: a button that grows or a label
// that becomes bolder can't widen it, wrap its row and carry the button out from under the pointer.
function holdBox(group) {
  if (held.has(group)) return;
  const width = hoverWidth.has(group) ? hoverWidth.get(group) : boxWidth(group);
  held.add(group);
  styled.add(group);
  group.style.width = width + "px";
}

function letGo(group) {
  if (held.delete(group)) unstyle(group, ["width"]);
}

const atRest = (b) => {
  const r = records.get(b);
  return !r || (r.spring.resting && (!r.width || r.width.resting));
};

// The span of a button's words: its text and in-flow children, not ripples or other layers.
function labelWidth(button) {
  let left = Infinity;
  let right = -Infinity;
  const take = (rect) => {
    if (!rect.width) return;
    left = Math.min(left, rect.left);
    right = Math.max(right, rect.right);
  };
  for (const node of button.childNodes) {
    if (node.nodeType === Node.TEXT_NODE && node.textContent.trim()) {
      const range = document.createRange();
      range.selectNodeContents(node);
      take(range.getBoundingClientRect());
    } else if (node.nodeType === Node.ELEMENT_NODE) {
      const position = getComputedStyle(node).position;
      if (position !== "absolute" && position !== "fixed") take(node.getBoundingClientRect());
    }
  }
  return right > left ? right - left : 0;
}

function widthSpring(b, group) {
  const r = record(b);
  if (!r.width) {
    r.width = new Spring("fastSpatial", {
      value: 0,
      precision: 0.05,
      onUpdate: (v) => {
        const rest = restWidths.get(group)?.get(b) ?? b.getBoundingClientRect().width;
        styled.add(b);
        b.style.flex = "none";
        b.style.minWidth = "0";
        b.style.width = Math.max(0, rest + v) + "px";
      },
      onRest: (v) => v === 0 && unstyle(b, ["flex", "min-width", "width"]),
    });
  }
  return r.width;
}

function restOf(group, buttons) {
  const still = buttons.every((b) => {
    const w = records.get(b)?.width;
    return !w || (w.resting && w.value === 0);
  });
  if (still || !restWidths.has(group)) {
    restWidths.set(group, new Map(buttons.map((b) => [b, b.getBoundingClientRect().width])));
  }
  return restWidths.get(group);
}

function growGroup(group, el) {
  const buttons = buttonsOf(group);
  const i = buttons.indexOf(el);
  if (i < 0) return;
  const rest = restOf(group, buttons);
  const neighbours = [buttons[i - 1], buttons[i + 1]].filter(Boolean);
  let extra = 0;
  if (neighbours.length) {
    const slack = Math.min(...neighbours.map((n) => (rest.get(n) ?? 0) - labelWidth(n) - 2 * ROOM));
    extra = Math.max(0, Math.min(GROW * (rest.get(el) ?? 0), slack * neighbours.length));
  }
  for (const b of buttons) {
    const target = b === el ? extra : neighbours.includes(b) ? -extra / neighbours.length : 0;
    widthSpring(b, group).to(target, { spec: "fastSpatial" });
  }
}

// After the click: the group lets its box go, and buttons still moving spring on to their new
// widths (the click may have chosen another button, whose bolder label is wider).
function rebase(group) {
  const buttons = buttonsOf(group);
  if (!abort || liquid(group) || buttons.some((b) => records.get(b)?.width && records.get(b).width.target !== 0)) return;
  letGo(group);
  const moving = buttons.filter((b) => records.get(b)?.width && !records.get(b).width.resting);
  if (!moving.length) return;
  const now = new Map(buttons.map((b) => [b, b.getBoundingClientRect().width]));
  for (const b of buttons) unstyle(b, ["flex", "min-width", "width"]);
  const rest = new Map(buttons.map((b) => [b, b.getBoundingClientRect().width]));
  restWidths.set(group, rest);
  for (const b of moving) {
    const w = records.get(b).width;
    const velocity = w.velocity;
    w.stop();
    w.value = now.get(b) - rest.get(b);
    w.to(0, { velocity });
  }
}

export function press(el) {
  if (!el || disabled(el)) return;
  const group = groupOf(el);
  if (group) holdBox(group);
  if (!motionAllowed()) return;
  const r = record(el);
  if (r.spring.resting) measure(el, r);
  r.spring.to(1, { spec: "fastSpatial" });
  if (group) growGroup(group, el);
}

export function release(el) {
  if (!el) return;
  const r = records.get(el);
  const group = groupOf(el);
  if (group && !(r && r.width)) {
    setTimeout(() => {
      if (held.has(group) && buttonsOf(group).every(atRest)) letGo(group);
    }, 0);
  }
  if (r) r.spring.to(0, { spec: "fastSpatial" });
  if (!group) return;
  for (const b of buttonsOf(group)) records.get(b)?.width?.to(0, { spec: "fastSpatial" });
  setTimeout(() => rebase(group), 0);
}

// The pressable element an event starts at: a marked control or a group's button, not in liquid glass.
function pressable(node) {
  for (let n = node instanceof Element ? node : null; n; n = n.parentElement) {
    if (n.hasAttribute("data-x-press") || (n.parentElement && n.parentElement.hasAttribute("data-x-group"))) {
      return liquid(n) ? null : n;
    }
  }
  return null;
}

function letHolderGo() {
  if (holder) release(holder);
  holder = null;
}

function arrows(e) {
  const el = e.target;
  const group = el instanceof Element ? el.parentElement : null;
  if (!group || group.getAttribute("data-x-group") !== "connected") return;
  if (group.classList.contains("m3-segmented") || liquid(group)) return;
  const buttons = buttonsOf(group).filter((b) => !disabled(b));
  const i = buttons.indexOf(el);
  if (i < 0) return;
  const back = getComputedStyle(group).direction === "rtl" ? -1 : 1;
  const next = {
    ArrowRight: (i + back + buttons.length) % buttons.length,
    ArrowLeft: (i - back + buttons.length) % buttons.length,
    Home: 0,
    End: buttons.length - 1,
  }[e.key];
  e.preventDefault();
  buttons[next].focus();
}

export function install() {
  if (abort) return;
  abort = new AbortController();
  const on = (type, fn) => document.addEventListener(type, fn, { signal: abort.signal, capture: true });
  on("pointerdown", (e) => {
    if (e.button !== 0) return;
    const el = pressable(e.target);
    if (!el) return;
    holder = el;
    press(el);
  });
  for (const type of ["pointerup", "pointercancel", "dragstart"]) on(type, letHolderGo);
  on("pointerover", (e) => {
    const group = e.target instanceof Element ? e.target.closest("[data-x-group]") : null;
    if (group && !hoverWidth.has(group)) hoverWidth.set(group, boxWidth(group));
  });
  on("pointerout", (e) => {
    const to = e.relatedTarget instanceof Node ? e.relatedTarget : null;
    if (holder && holder.contains(e.target) && !(to && holder.contains(to))) letHolderGo();
    const group = e.target instanceof Element ? e.target.closest("[data-x-group]") : null;
    if (group && !(to && group.contains(to))) hoverWidth.delete(group);
  });
  on("keydown", (e) => {
    if (e.key === "ArrowRight" || e.key === "ArrowLeft" || e.key === "Home" || e.key === "End") {
      arrows(e);
      return;
    }
    if ((e.key !== " " && e.key !== "Enter") || e.repeat) return;
    const el = pressable(e.target);
    if (!el || el !== e.target) return;
    press(el);
    if (e.key === "Enter") setTimeout(() => release(el), ENTER_RELEASE_MS);
  });
  on("keyup", (e) => {
    const el = e.key === " " ? pressable(e.target) : null;
    if (el && el === e.target) release(el);
  });
  on("focusout", (e) => {
    const r = records.get(e.target);
    if (r && !r.spring.resting && e.target !== holder) release(e.target);
  });
}

export function uninstall() {
  if (!abort) return;
  abort.abort();
  abort = null;
  holder = null;
  for (const el of styled) {
    const r = records.get(el);
    for (const s of r ? [r.spring, r.width] : []) {
      if (!s) continue;
      s.stop();
      s.value = 0;
      s.target = 0;
    }
    unstyle(el);
  }
  styled.clear();
  held.clear();
}
