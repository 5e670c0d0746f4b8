// Typing in shapes: each character typed in a search field grows out of a Material shape, which
// shrinks away and leaves the letter (in a password, its dot); a deleted one shrinks out. The field
// keeps its caret and selection; a layer after it draws its letters, always as text.
import { cssEasing, motionAllowed } from "./springs.js";
import { SOFT, shapePath, shapeSvg } from "./shapes.js";

export const HOLD_MS = 40;
const STAGGER_MS = 28;
const MOST_STAGGER_MS = 420;
const TONES = 6;
const DOT = "•";
const FIELDS = 'input[type="search"], .m3-search > input, input[data-x-typing]';
const LIQUID = "[data-liquid], .liquid-drop";
// Scripts whose letters join or reorder, and right-to-left ones: left to the field.
const PLAIN =
  /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF\u0900-\u0DFF\u0E00-\u0FFF\u1000-\u109F\u1780-\u17FF\u{10800}-\u{10FFF}\u{1E800}-\u{1EFFF}]/u;
const LOOK = [
  "font-family", "font-size", "font-weight", "font-style", "font-stretch", "font-variation-settings",
  "font-feature-settings", "line-height", "letter-spacing", "word-spacing", "text-transform", "text-align",
  "padding-left", "padding-right",
];

// ---- picks never the same twice running (one memory for every field)

let lastShape = null;
let lastTone = -1;

function pickOther(count, last) {
  if (count < 2) return 0;
  let i = Math.floor(Math.random() * (last < 0 || last >= count ? count : count - 1));
  if (last >= 0 && last < count && i >= last) i++;
  return i;
}

export function randomShape(names = SOFT) {
  lastShape = names[pickOther(names.length, names.indexOf(lastShape))];
  return lastShape;
}

function tone() {
  lastTone = pickOther(TONES, lastTone);
  return lastTone;
}

// What an edit took out and put in. The edit ends at the caret, so the common tail is at most the
// characters after it; the common head is then looked for in what is left.
export function diff(before, after, caret = after.length) {
  const a = Array.from(before);
  const b = Array.from(after);
  const shorter = Math.min(a.length, b.length);
  let tail = 0;
  while (tail < b.length - caret && tail < shorter && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail++;
  let head = 0;
  while (head < shorter - tail && a[head] === b[head]) head++;
  return { at: head, removed: a.length - tail - head, added: b.slice(head, b.length - tail) };
}

// ---- one letter's pop

export function pop(host, letter, { delay = 0, shape, path, className = "x-typing-shape", quick = false } = {}) {
  if (!motionAllowed() || !host) return null;
  const { svg, path: outline } = shapeSvg(className);
  svg.setAttribute("data-tone", String(tone()));
  outline.setAttribute("d", path || shapePath(shape || randomShape()));
  host.append(svg);
  const turn = Math.round(Math.random() * 60 - 30);
  const spatial = cssEasing("fastSpatial");
  const effects = cssEasing("fastEffects");
  const G = spatial.duration;
  const t = quick
    ? { from: 30, grow: 200, shrinkAt: 120, shrink: 180, fade: 0, curve: "cubic-bezier(0.2, 0, 0, 1)" }
    : { from: 40, grow: 0.7 * G, shrinkAt: 0.45 * G + 40, shrink: effects.duration + 120, fade: 0.4, curve: "cubic-bezier(0.3, 0, 0.8, 0.15)" };
  svg.animate([{ transform: `rotate(${turn - t.from}deg) scale(0)` }, { transform: `rotate(${turn}deg) scale(1)` }], {
    duration: t.grow,
    delay,
    easing: spatial.easing,
    fill: "both",
  });
  const shrink = svg.animate([{ transform: `rotate(${turn}deg) scale(0)`, opacity: t.fade }], {
    duration: t.shrink,
    delay: delay + t.shrinkAt,
    easing: t.curve,
    fill: "forwards",
  });
  shrink.finished.then(
    () => svg.remove(),
    () => svg.remove(),
  );
  if (letter) {
    if (quick) {
      letter.animate([{ scale: 0.5 }, { scale: 1 }], { duration: 200, delay: delay + 60, easing: spatial.easing, fill: "backwards" });
      letter.animate([{ opacity: 0 }, { opacity: 1 }], { duration: 200, delay: delay + 60, easing: effects.easing, fill: "backwards" });
    } else {
      letter.animate([{ scale: 0.2, opacity: 0 }, { scale: 1, opacity: 1 }], {
        duration: G,
        delay: delay + 0.3 * G,
        easing: spatial.easing,
        fill: "backwards",
      });
    }
  }
  return svg;
}

// ---- the layer over a field

const segmenter = typeof Intl !== "undefined" && Intl.Segmenter ? new Intl.Segmenter(undefined, { granularity: "grapheme" }) : null;
const graphemes = (text) => (segmenter ? Array.from(segmenter.segment(text), (s) => s.segment) : Array.from(text));
const handles = new Map();
let abort = null;

function charBox(ch) {
  const box = document.createElement("span");
  box.className = "x-typing-char";
  const letter = document.createElement("span");
  letter.className = "x-typing-letter";
  letter.textContent = ch;
  box.append(letter);
  return box;
}

function ghost(box) {
  if (!motionAllowed()) {
    box.remove();
    return;
  }
  const left = box.offsetLeft;
  box.className = "x-typing-ghost";
  box.style.left = left + "px";
  const gone = box.animate([{ scale: 1, opacity: 1 }, { scale: 0, opacity: 0 }], {
    duration: 140,
    easing: "cubic-bezier(0.3, 0, 0.8, 0.15)",
    fill: "forwards",
  });
  gone.finished.then(
    () => box.remove(),
    () => box.remove(),
  );
}

function attach(field) {
  const parent = field.parentElement;
  if (!parent || handles.has(field)) return;
  const signal = new AbortController();
  const on = (target, type, fn) => target.addEventListener(type, fn, { signal: signal.signal });
  const dots = field.type === "password" || field.getAttribute("data-x-typing") === "dots";
  const layer = document.createElement("span");
  layer.className = "x-typing-layer";
  layer.setAttribute("aria-hidden", "true");
  const row = document.createElement("span");
  row.className = "x-typing-row";
  layer.append(row);
  const positioned = getComputedStyle(parent).position === "static";
  if (positioned) parent.style.position = "relative";
  const hadClass = field.hasAttribute("class");
  const valueOf = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value");
  field.after(layer);
  let chars = [];
  let boxes = [];
  let plain = false;
  let frame = 0;
  // The field's direction, read when its look is read (not at every keystroke: reading a style
  // there would make the page work out the layer's styles again each time).
  let rtl = false;

  const drawn = () => (dots ? graphemes(field.value).map(() => DOT) : graphemes(field.value));
  const mirrorable = (text) => !PLAIN.test(text) && !rtl;

  function scroll() {
    row.style.transform = `translateX(${-field.scrollLeft}px)`;
  }
  const soon = () => {
    cancelAnimationFrame(frame);
    frame = requestAnimationFrame(scroll);
  };

  function restyle() {
    field.classList.remove("x-typing-on");
    const style = getComputedStyle(field);
    rtl = style.direction === "rtl";
    layer.style.color = style.getPropertyValue("--x-typing-color").trim() || style.color;
    for (const name of LOOK) layer.style.setProperty(name, style.getPropertyValue(name));
    const align = style.textAlign;
    layer.style.justifyContent = align === "center" ? "center" : align === "right" || align === "end" ? "flex-end" : "flex-start";
    layer.style.left = field.offsetLeft + field.clientLeft + "px";
    layer.style.top = field.offsetTop + field.clientTop + "px";
    layer.style.width = field.clientWidth + "px";
    layer.style.height = field.clientHeight + "px";
    field.classList.toggle("x-typing-on", !plain);
  }

  function rebuild() {
    rtl = getComputedStyle(field).direction === "rtl";
    plain = !mirrorable(valueOf.get.call(field));
    layer.hidden = plain;
    field.classList.toggle("x-typing-on", !plain);
    chars = plain ? [] : drawn();
    boxes = chars.map(charBox);
    row.replaceChildren(...boxes);
    scroll();
  }

  function input() {
    if (plain || !mirrorable(field.value)) {
      rebuild();
      return;
    }
    const next = drawn();
    const text = field.value;
    const end = field.selectionEnd ?? text.length;
    const caret = end >= text.length ? next.length : graphemes(text.slice(0, end)).length;
    const { at, removed, added } = diff(chars, next, caret);
    const fresh = added.map(charBox);
    const gone = boxes.splice(at, removed, ...fresh);
    for (const box of gone) ghost(box);
    const before = boxes[at + fresh.length] || null;
    for (const box of fresh) row.insertBefore(box, before);
    chars = next;
    if (row.querySelectorAll(".x-typing-char").length !== chars.length) {
      rebuild();
      return;
    }
    fresh.forEach((box, k) => {
      if (added[k].trim()) pop(box, box.firstChild, { delay: Math.min(k * STAGGER_MS, MOST_STAGGER_MS), quick: true });
    });
    soon();
  }

  // A value the page sets comes with no input event: it is drawn at once, without the effect.
  Object.defineProperty(field, "value", {
    configurable: true,
    enumerable: true,
    get() {
      return valueOf.get.call(this);
    },
    set(v) {
      valueOf.set.call(this, v);
      rebuild();
    },
  });

  // One restyle a frame at most, and none after detach: a late one would mark the field again.
  let restyling = 0;
  const later = () => {
    cancelAnimationFrame(restyling);
    restyling = requestAnimationFrame(restyle);
  };
  on(field, "input", input);
  on(field, "focus", restyle);
  for (const type of ["scroll", "keydown", "keyup", "select", "pointermove", "focus"]) on(field, type, soon);
  if (document.fonts) on(document.fonts, "loadingdone", later);
  const resizer = typeof ResizeObserver === "function" ? new ResizeObserver(later) : null;
  if (resizer) resizer.observe(field);
  const theme = new MutationObserver(later);
  theme.observe(document.documentElement, { attributes: true, attributeFilter: ["data-m3-theme", "data-accent", "style"] });

  rebuild();
  restyle();

  handles.set(field, {
    detach() {
      handles.delete(field);
      signal.abort();
      cancelAnimationFrame(frame);
      cancelAnimationFrame(restyling);
      if (resizer) resizer.disconnect();
      theme.disconnect();
      delete field.value;
      layer.remove();
      field.classList.remove("x-typing-on");
      if (!hadClass && field.getAttribute("class") === "") field.removeAttribute("class");
      if (positioned) {
        parent.style.removeProperty("position");
        if (parent.getAttribute("style") === "") parent.removeAttribute("style");
      }
    },
  });
}

function focused(e) {
  for (const [field, handle] of [...handles]) if (!field.isConnected) handle.detach();
  const field = e.target;
  if (field instanceof HTMLInputElement && field.matches(FIELDS) && !field.closest(LIQUID)) attach(field);
}

export function install() {
  if (abort) return;
  abort = new AbortController();
  document.addEventListener("focusin", focused, { signal: abort.signal });
  if (document.activeElement) focused({ target: document.activeElement });
}

export function uninstall() {
  if (!abort) return;
  abort.abort();
  abort = null;
  for (const handle of [...handles.values()]) handle.detach();
}
