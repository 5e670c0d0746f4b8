// The expressive redesign's layer: marks what the stylesheets and the document-wide listeners act
// on (presses, groups, lifting cards), gives the kit's waits expressive twins, puts shapes under
// empty states' badges and the status symbol, and takes every bit of it away again when disabled.
import * as presses from "./press.js";
import * as menus from "./menu.js";
import { ambient, recheck, setGate } from "./ambient.js";
import { ShapeMorph, SOFT, shapePath, shapeSvg } from "./shapes.js";
import { motionAllowed } from "./springs.js";
import { pop } from "./typing.js";
import "./progress.js";
import { onSightChange, outOfSight } from "../idle.js";

export { pop, shapePath, SOFT };

const CONTROLS = ".m3-btn, .m3-icon-btn, .m3-toolbar-btn, .m3-chip, .m3-menu-item, .rail-item, .show-more";
const CARDS = "button.flight-tile";
const GROUPS = ".m3-segmented, .map-choices";
const WAITS = "m3-loading, m3-wavy-progress";
const BADGES = ".pv-empty-badge";
const STATUS = "#status-tile";
const LIQUID = "[data-liquid], .liquid-drop";
const ALL = [CONTROLS, CARDS, GROUPS, WAITS, BADGES].join(", ");

const BADGE_SHAPES = ["cookie9", "sunny", "clover4", "cookie6", "flower", "puffy", "cookie12", "softBurst"];
const BADGE_HELLO_MS = 1500;
const STATUS_SHAPES = {
  pending: "cookie4",
  flight_takeoff: "pill",
  trending_up: "sunny",
  flight: "cookie9",
  trending_down: "clover4",
  pause: "square",
  hourglass_top: "square",
  crisis_alert: "softBurst",
  flight_land: "flower",
  airplanemode_inactive: "circle",
};
const statusShape = (text) => STATUS_SHAPES[(text || "").trim()] || "cookie9";

let on = false;
let flying = false;
let observer = null;
let stopSight = null;
const twins = new Map();
const badges = new Map();
let status = null;

export const isOn = () => on;

export function setFlying(f) {
  if (!!f === flying) return;
  flying = !!f;
  recheck();
}

const liquid = (el) => !!el.closest(LIQUID);
// A group's buttons, not the kit's indicator and tints or a liquid drop.
const buttonCount = (group) =>
  [...group.children].filter((c) => c.getAttribute("aria-hidden") !== "true" && !c.classList.contains("liquid-drop")).length;

// A class taken off again, and the attribute with it when the element had none before.
function dropClass(el, name, hadClass) {
  el.classList.remove(name);
  if (!hadClass && el.getAttribute("class") === "") el.removeAttribute("class");
}

// ---- twins of the kit's waits

function copyTo(kit, twin, names) {
  twin.className = kit.className;
  twin.classList.remove("x-kit-hidden");
  twin.classList.add("x-for-kit");
  twin.hidden = kit.hidden;
  for (const name of names) {
    const value = kit.getAttribute(name);
    if (value === null) twin.removeAttribute(name);
    else twin.setAttribute(name, value);
  }
  const size = parseFloat(kit.getAttribute("size"));
  if (kit.localName === "m3-loading" && size > 0) {
    twin.style.width = size + "px";
    twin.style.height = size + "px";
  }
}

function twinOf(kit) {
  if (twins.has(kit)) return;
  const loading = kit.localName === "m3-loading";
  // A busy button's spinner stays the kit's.
  if (loading && kit.parentElement && kit.parentElement.closest("button")) return;
  const names = loading ? ["aria-label"] : ["value", "aria-hidden"];
  const twin = document.createElement(loading ? "m3x-loading" : "m3x-progress");
  const hadClass = kit.hasAttribute("class");
  copyTo(kit, twin, names);
  kit.classList.add("x-kit-hidden");
  kit.after(twin);
  const watch = new MutationObserver(() => copyTo(kit, twin, names));
  watch.observe(kit, { attributes: true, attributeFilter: ["class", "hidden", "size", ...names] });
  twins.set(kit, {
    dispose() {
      watch.disconnect();
      twin.remove();
      dropClass(kit, "x-kit-hidden", hadClass);
      twins.delete(kit);
    },
  });
}

// ---- shapes of state

function badgeOf(badge) {
  if (badges.has(badge)) return;
  const { svg, path } = shapeSvg("x-badge-shape");
  badge.prepend(svg);
  let i = Math.floor(Math.random() * BADGE_SHAPES.length);
  const morph = new ShapeMorph(path, BADGE_SHAPES[i], { spec: "slowSpatial" });
  const moveOn = () => {
    i = (i + 1) % BADGE_SHAPES.length;
    morph.morphTo(BADGE_SHAPES[i]);
  };
  // A hello each time it is seen in a window in sight, never during a flight; no loop.
  const watch = ambient(badge, {
    maxMs: BADGE_HELLO_MS,
    wakeOnSeen: true,
    start: moveOn,
    stop: () => morph.spring.resting || morph.spring.set(1),
  });
  const hover = () => motionAllowed() && moveOn();
  badge.addEventListener("pointerenter", hover);
  badges.set(badge, {
    morph,
    dispose() {
      watch.dispose();
      morph.spring.stop();
      badge.removeEventListener("pointerenter", hover);
      svg.remove();
      badges.delete(badge);
    },
  });
}

function statusOf(tile) {
  if (status && status.tile === tile) return;
  const symbol = tile.querySelector("[data-icon]");
  if (!symbol) return;
  if (status) status.dispose();
  const wrap = document.createElement("span");
  wrap.className = "x-status-shape";
  const { svg, path } = shapeSvg();
  symbol.before(wrap);
  wrap.append(svg, symbol);
  let text = symbol.textContent;
  const morph = new ShapeMorph(path, statusShape(text), { spec: "defaultSpatial" });
  // A change of state, not ambient motion: it moves once, then rests; unseen, it is there at once.
  const watch = new MutationObserver(() => {
    if (symbol.textContent === text) return;
    text = symbol.textContent;
    const shape = statusShape(text);
    const unseen = document.visibilityState === "hidden" || tile.getClientRects().length === 0;
    if (unseen || !motionAllowed()) {
      morph.jump(shape);
      return;
    }
    morph.morphTo(shape);
    symbol.animate([{ opacity: 0, scale: 0.6 }, { opacity: 1, scale: 1 }], {
      duration: 200,
      easing: "cubic-bezier(0.2, 0, 0, 1)",
    });
  });
  watch.observe(symbol, { childList: true, characterData: true, subtree: true });
  status = {
    tile,
    morph,
    dispose() {
      watch.disconnect();
      morph.spring.stop();
      if (wrap.isConnected) wrap.replaceWith(symbol);
      status = null;
    },
  };
}

// ---- marking

function markOne(el) {
  if (el.matches(GROUPS)) {
    if (!liquid(el) && buttonCount(el) > 1) el.setAttribute("data-x-group", "connected");
  } else if (el.matches(CARDS)) {
    if (!liquid(el)) {
      el.setAttribute("data-x-press", "");
      el.setAttribute("data-x-lift", "");
    }
  } else if (el.matches(CONTROLS)) {
    if (!liquid(el) && !(el.parentElement && el.parentElement.closest("[data-x-group]"))) el.setAttribute("data-x-press", "");
  } else if (el.matches(WAITS)) {
    twinOf(el);
  } else if (el.matches(BADGES)) {
    badgeOf(el);
  }
}

function mark(root) {
  if (!(root instanceof Element)) return;
  // A group that gains its second button becomes connected.
  if (root.parentElement && root.parentElement.matches(GROUPS)) markOne(root.parentElement);
  if (root.matches(ALL)) markOne(root);
  for (const el of root.querySelectorAll(ALL)) markOne(el);
  const tile = root.closest(STATUS) || root.querySelector(STATUS);
  if (tile) statusOf(tile);
}

// What has left the page takes its twin, badge watch or status shape with it.
function sweep() {
  for (const [kit, twin] of [...twins]) if (!kit.isConnected) twin.dispose();
  for (const [badge, b] of [...badges]) if (!badge.isConnected) b.dispose();
  if (status && !status.tile.isConnected) status.dispose();
}

function changed(records) {
  let removed = false;
  for (const r of records) {
    if (r.removedNodes.length) removed = true;
    for (const node of r.addedNodes) if (node.isConnected) mark(node);
  }
  if (removed) sweep();
}

export function enable() {
  if (on) return;
  on = true;
  setGate(() => !flying && !outOfSight());
  presses.install();
  menus.install();
  mark(document.body);
  observer = new MutationObserver(changed);
  observer.observe(document.body, { childList: true, subtree: true });
  stopSight = onSightChange(recheck);
}

export function disable() {
  if (!on) return;
  on = false;
  observer.disconnect();
  observer = null;
  stopSight();
  stopSight = null;
  setGate(null);
  presses.uninstall();
  menus.uninstall();
  for (const b of [...badges.values()]) b.dispose();
  for (const el of document.querySelectorAll("[data-x-press], [data-x-lift], [data-x-group]")) {
    el.removeAttribute("data-x-press");
    el.removeAttribute("data-x-lift");
    el.removeAttribute("data-x-group");
  }
  for (const twin of [...twins.values()]) twin.dispose();
  if (status) status.dispose();
}
