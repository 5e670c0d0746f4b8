// Still panes of glass under the panel and the screenshots' tray, each the element's own size and
// corners, in place of their frost. While an element's height eases the pane reaches down to the
// tallest it will be, so its canvas and copy are made once for the whole ease.
import * as glass from "./glass.js";
import { looksOf } from "./glass-map.js";
import { cornersOf } from "./liquid.js";
import { onTheme } from "./theme.js";

const LOOKS = {
  panel: { tint: "--m3-surface-container-lowest", ink: "--m3-on-surface", amount: 0.74, frost: 1, ratio: 4.5, sat: 1.25, rim: 0.42, shadow: 0 },
  tray: { tint: "--m3-surface-container-high", ink: "--m3-on-surface", amount: 0.7, frost: 1, ratio: 4.5, rim: 0.42, shadow: 0 },
};

let panes = [];
let looks = null;
let themed = false;

// The tallest height an ease under way will reach: the panel's height spring says so, else the
// running animations' keyframes.
function tallestOf(el) {
  const said = Number(el.getAttribute("data-ease-tallest"));
  if (said > 0) return said;
  let most = 0;
  for (const a of el.getAnimations ? el.getAnimations() : []) {
    if (a.playState !== "running" || !a.effect?.getKeyframes) continue;
    for (const k of a.effect.getKeyframes()) {
      const h = parseFloat(k.height);
      if (Number.isFinite(h)) most = Math.max(most, h);
    }
  }
  return most;
}

class Pane {
  constructor(el, name) {
    this.el = el;
    this.name = name;
    this.box = null;
    this.radius = 0;
    this.tallest = 0;
    const changed = () => {
      this.measure();
      if (this.tallest > 0) glass.request(name);
      else glass.drawNow(name);
    };
    this.sizes = new ResizeObserver(changed);
    this.sizes.observe(el);
    this.marks = new MutationObserver(changed);
    this.marks.observe(el, { attributes: true, attributeFilter: ["hidden", "class"] });
  }

  measure() {
    const shown = !!this.el.offsetParent && this.el.offsetWidth > 0;
    this.box = shown ? glass.boxOf(this.el) : null;
    this.radius = shown ? cornersOf(this.el)[0] : 0;
    this.tallest = shown ? tallestOf(this.el) : 0;
  }

  visible() {
    return !!this.box;
  }

  frost() {
    return 1;
  }

  extent() {
    const b = this.box;
    if (!b) return null;
    return [b.x, b.y, b.x + b.w, b.y + Math.max(b.h, this.tallest)];
  }

  // Measured each frame of an ease as it is drawn, and once more as it ends.
  step() {
    if (!this.tallest) return false;
    this.measure();
    if (!this.tallest) this.measure();
    return this.tallest > 0;
  }

  uniforms(dpr, origin) {
    const b = this.box;
    if (!b || !looks) return null;
    const radius = Math.min(this.radius, b.w / 2, b.h / 2);
    const uniforms = glass.uniformsFor(looks[this.name], { cx: b.x + b.w / 2, cy: b.y + b.h / 2, hw: b.w / 2, hh: b.h / 2, radius, bevel: 16 }, dpr, origin);
    return { uniforms, cut: glass.cutFor(b.x, b.y, b.x + b.w, b.y + b.h, dpr, origin) };
  }

  dispose() {
    this.sizes.disconnect();
    this.marks.disconnect();
    glass.remove(this);
  }
}

export function init() {
  if (!glass.started() || panes.length) return;
  looks = looksOf(LOOKS);
  for (const [id, name] of [
    ["panel", "panel"],
    ["tray", "tray"],
  ]) {
    const el = document.getElementById(id);
    if (el) panes.push(glass.add(new Pane(el, name), name));
  }
  glass.onChange((on) => {
    if (on) looks = looksOf(LOOKS);
  });
  if (!themed) {
    themed = true;
    onTheme(() => {
      if (!panes.length) return;
      looks = looksOf(LOOKS);
      glass.request("panel");
      glass.request("tray");
    });
  }
  if (window.__glass) window.__glass.panes = panes;
}

export function stop() {
  for (const pane of panes) pane.dispose();
  panes = [];
  looks = null;
}
