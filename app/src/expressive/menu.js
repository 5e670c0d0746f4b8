// The kit's menus grow out of what opened them and run back into it: the menu starts as its button
// (its box, corners and colour) and grows to its full size; its rows arrive one after another.
import { Spring, cssEasing, motionAllowed } from "./springs.js";

const MENU_RADIUS = 16;
const REACH = 16; // the shadow's reach, so that it isn't cut off while the menu grows
const ROWS = ".m3-menu-item, .m3-menu-info, .m3-menu-separator";
const own = Element.prototype.animate;

let kitMenu = null;
const morphs = new Map();

const clamp01 = (v) => Math.min(1, Math.max(0, v));
const n2 = (v) => v.toFixed(2);

// The anchor's own layout box about the middle of its box on screen (not as a press squished it).
function anchorBox(anchor) {
  if (anchor instanceof Element) {
    const r = anchor.getBoundingClientRect();
    const x = (r.left + r.right) / 2;
    const y = (r.top + r.bottom) / 2;
    const w = anchor.offsetWidth || r.width;
    const h = anchor.offsetHeight || r.height;
    return { left: x - w / 2, right: x + w / 2, top: y - h / 2, bottom: y + h / 2, height: h };
  }
  const x = anchor.clientX !== undefined ? anchor.clientX : anchor.x;
  const y = anchor.clientY !== undefined ? anchor.clientY : anchor.y;
  return { left: x, right: x, top: y, bottom: y, height: 0 };
}

function insetsFrom(menu, box) {
  const m = menu.getBoundingClientRect();
  return { top: box.top - m.top, right: m.right - box.right, bottom: m.bottom - box.bottom, left: box.left - m.left };
}

const see = (colour) => colour && colour !== "transparent" && !/^rgba\(.*,\s*0\)$/.test(colour);

function clip(menu, morph, p) {
  const k = Math.max(-0.04, 1 - p);
  const out = REACH * clamp01(p);
  const i = morph.insets;
  const radius = morph.menuRadius + (morph.anchorRadius - morph.menuRadius) * (1 - clamp01(p)) + out;
  const side = (v) => n2(v * k - out) + "px";
  menu.style.clipPath = `inset(${side(i.top)} ${side(i.right)} ${side(i.bottom)} ${side(i.left)} round ${n2(radius)}px)`;
}

function unclip(menu) {
  menu.style.removeProperty("clip-path");
  if (menu.getAttribute("style") === "") menu.removeAttribute("style");
}

// The menu takes the button's colour at once, and the stylesheet's transition carries it to its own.
function fromColour(menu, anchor) {
  if (!(anchor instanceof Element)) return;
  const colour = getComputedStyle(anchor).backgroundColor;
  if (!see(colour)) return;
  menu.style.transition = "none";
  menu.style.backgroundColor = colour;
  void getComputedStyle(menu).backgroundColor;
  menu.style.removeProperty("transition");
  menu.style.removeProperty("background-color");
}

function moveOverAnchor(menu, box) {
  const m = menu.getBoundingClientRect();
  let top = m.top;
  if (m.top >= box.bottom - 1) top = box.top;
  else if (m.bottom <= box.top + 1) top = box.bottom - m.height;
  top = Math.max(8, Math.min(top, window.innerHeight - 8 - m.height));
  if (Math.round(top) !== Math.round(m.top)) menu.style.top = Math.round(top) + "px";
}

function grow(menu, anchor) {
  if (!menu || !motionAllowed() || menu.inert || morphs.has(menu)) return;
  const element = anchor instanceof Element;
  if (element && !anchor.isConnected) return;
  for (const [m, morph] of morphs) if (!m.isConnected && morph.spring.resting) morphs.delete(m);
  for (const a of menu.getAnimations()) {
    if (!(a instanceof CSSAnimation) && !(a instanceof CSSTransition)) a.cancel();
  }
  const box = anchorBox(anchor);
  if (element) moveOverAnchor(menu, box);
  const morph = {
    anchor: element ? anchor : null,
    insets: insetsFrom(menu, box),
    anchorRadius: element ? Math.min(parseFloat(getComputedStyle(anchor).borderTopLeftRadius) || 0, box.height / 2) : 0,
    menuRadius: parseFloat(getComputedStyle(menu).borderTopLeftRadius) || MENU_RADIUS,
  };
  morph.spring = new Spring("defaultSpatial", {
    value: 0,
    precision: 0.002,
    onUpdate: (p) => clip(menu, morph, p),
    onRest: (p) => p === 1 && unclip(menu),
  });
  morphs.set(menu, morph);
  fromColour(menu, anchor);
  clip(menu, morph, 0);
  menu.animate = (keyframes, timing) => {
    const closing = kitMenu && menu.inert && motionAllowed() && morphs.get(menu) === morph;
    return (closing && shrink(menu, morph)) || own.call(menu, keyframes, timing);
  };
  morph.spring.to(1);
  own.call(menu, [{ opacity: 0 }, { opacity: 1 }], { duration: 70, easing: "linear" });
  const { easing, duration } = cssEasing("fastSpatial");
  [...menu.children]
    .filter((row) => row.matches(ROWS))
    .forEach((row, i) => {
      row.animate([{ opacity: 0, translate: "0 -6px" }, { opacity: 1, translate: "0 0" }], {
        easing,
        duration,
        delay: 40 + Math.min(i, 8) * 28,
        fill: "backwards",
      });
    });
}

// The close: rows go first, then the menu runs back into its button and fades as it gets there.
// Answers the fade the kit waits for, or null to leave the close to the kit (its button has gone).
function shrink(menu, morph) {
  if (morph.anchor) {
    if (!morph.anchor.isConnected) return null;
    morph.insets = insetsFrom(menu, anchorBox(morph.anchor));
    const colour = getComputedStyle(morph.anchor).backgroundColor;
    if (see(colour)) menu.style.backgroundColor = colour;
  }
  for (const row of menu.children) {
    if (row.matches(ROWS)) row.animate([{ opacity: 1 }, { opacity: 0 }], { duration: 80, easing: "linear", fill: "forwards" });
  }
  morph.spring.onRest = () => {};
  morph.spring.to(0, { spec: "fastSpatial" });
  const fade = own.call(menu, [{ opacity: 1 }, { opacity: 0 }], {
    duration: 150,
    delay: 110,
    easing: "cubic-bezier(0.3, 0, 1, 1)",
    fill: "forwards",
  });
  fade.finished.then(
    () => morphs.delete(menu),
    () => morphs.delete(menu),
  );
  return fade;
}

export function install() {
  const M3 = globalThis.M3;
  if (kitMenu || !M3 || typeof M3.menu !== "function") return;
  kitMenu = M3.menu;
  const kit = kitMenu;
  M3.menu = function (anchor, list, options) {
    const handle = kit.call(this, anchor, list, options);
    const menu = handle && handle.element;
    try {
      grow(menu, anchor);
    } catch (error) {
      console.warn("expressive: a menu couldn't grow", error);
      if (menu) forget(menu);
    }
    return handle;
  };
}

function forget(menu) {
  const morph = morphs.get(menu);
  if (morph && morph.spring) morph.spring.stop();
  morphs.delete(menu);
  delete menu.animate;
  menu.style.removeProperty("clip-path");
  menu.style.removeProperty("background-color");
  menu.style.removeProperty("transition");
  if (menu.getAttribute("style") === "") menu.removeAttribute("style");
}

export function uninstall() {
  if (!kitMenu) return;
  globalThis.M3.menu = kitMenu;
  kitMenu = null;
  for (const menu of [...morphs.keys()]) forget(menu);
}
