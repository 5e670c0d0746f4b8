// How every window writes things: numbers, altitudes, headings, times, durations, fuel and landings,
// and the small helpers the page modules share (colours, elements, toasts, geometry, storage).
import { invoke, shotsBase } from "./bridge.js";
import { preference } from "./reset.js";

export const EARTH_NM = 3440.065;
export const toRad = Math.PI / 180;
export const DEFAULT_ACCENT = "#6750a4";
const KG_PER_LB = 0.45359237;
const LOCALE = "en-NZ";

// ---- storage

export function kept(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function keep(key, value) {
  try {
    if (value === null || value === undefined) localStorage.removeItem(key);
    else localStorage.setItem(key, String(value));
  } catch {
    // A refused write is ignored: the preference lasts as long as the page.
  }
}

// ---- numbers and words

const whole = new Intl.NumberFormat(LOCALE, { maximumFractionDigits: 0 });
const oneDecimal = new Intl.NumberFormat(LOCALE, { minimumFractionDigits: 1, maximumFractionDigits: 1 });

export function num(n) {
  return whole.format(Math.round(n) || 0);
}

export function plural(n, one, many = one + "s") {
  return `${num(n)} ${n === 1 ? one : many}`;
}

export function whoName(p) {
  if (!p) return "";
  return p.name || (p.handle ? "@" + p.handle : "");
}

const finite = (v) => typeof v === "number" && Number.isFinite(v);

export function heading(d) {
  if (!finite(d)) return "—";
  const deg = ((Math.round(d) % 360) + 360) % 360 || 360;
  return String(deg).padStart(3, "0") + "°";
}

export function hundredFt(ft) {
  return Math.round(ft / 100) * 100;
}

export function level(ft, none = "—") {
  if (!finite(ft)) return none;
  if (ft >= 18000) return "FL" + String(Math.round(ft / 100)).padStart(3, "0");
  return num(hundredFt(ft)) + " ft";
}

const ENTITIES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

export function esc(text) {
  if (text === null || text === undefined) return "";
  return String(text).replace(/[&<>"']/g, (c) => ENTITIES[c]);
}

const VERDICTS = [
  [60, "Feather", "tertiary"],
  [180, "Smooth", "tertiary"],
  [300, "Firm", "secondary"],
  [600, "Hard", "error"],
];

export function verdict(fpm) {
  if (!finite(fpm)) return null;
  const rate = Math.abs(fpm);
  for (const [most, word, tone] of VERDICTS) if (rate <= most) return { word, tone };
  return { word: "Very hard", tone: "error" };
}

// ---- the clock and the fuel units, which every window follows

const formatListeners = new Set();
let clock24 = kept("tbn.clock24") === "1";
let toldFuel = null;

function formatsChanged() {
  for (const fn of [...formatListeners]) fn();
}

export function onFormats(listener) {
  formatListeners.add(listener);
}

export function setClock24(on) {
  if (typeof on !== "boolean" || on === clock24) return;
  clock24 = on;
  keep("tbn.clock24", on ? "1" : "0");
  formatsChanged();
}

export function hourCycle() {
  return clock24 ? "h23" : "h12";
}

const isUnits = (u) => u === "kg" || u === "lb";

export function fuelChosen() {
  const units = kept("tbn.fuel-units");
  return isUnits(units) ? units : null;
}

export function planUnits() {
  const units = kept("tbn.plan-units");
  return isUnits(units) ? units : null;
}

export function fuelUnits() {
  return toldFuel || fuelChosen() || planUnits() || "kg";
}

// The flight monitor is told its units by the native side.
export function tellFuelUnits(units) {
  const next = isUnits(units) ? units : null;
  if (next === toldFuel) return;
  toldFuel = next;
  formatsChanged();
}

export function setFuelUnits(units) {
  const next = isUnits(units) ? units : null;
  if (next === fuelChosen()) return;
  keep("tbn.fuel-units", next);
  formatsChanged();
}

export function notePlanUnits(units) {
  if (!isUnits(units) || units === planUnits()) return;
  keep("tbn.plan-units", units);
  formatsChanged();
}

preference({
  name: "Fuel and weights' units",
  get: () => fuelChosen() || "plan",
  set: (units) => setFuelUnits(units),
  fallback: "plan",
  keys: ["tbn.fuel-units"],
});

window.addEventListener("storage", (e) => {
  if (e.key === null) {
    clock24 = kept("tbn.clock24") === "1";
    formatsChanged();
  } else if (e.key === "tbn.clock24") {
    clock24 = e.newValue === "1";
    formatsChanged();
  } else if (e.key === "tbn.fuel-units" || e.key === "tbn.plan-units") {
    formatsChanged();
  }
});

export function weight(kg, like = kg) {
  if (fuelUnits() === "lb") return { value: num(kg / KG_PER_LB), unit: "lb" };
  if (Math.abs(like) >= 10000) return { value: oneDecimal.format(kg / 1000), unit: "t" };
  return { value: num(kg), unit: "kg" };
}

// An amount of fuel as a sentence says it, in the pilot's units.
export function fuelWords(kg) {
  const w = weight(kg);
  return `${w.value} ${w.unit} of fuel`;
}

export function inFuelUnits(value, from) {
  const shown = fuelUnits();
  if (!isUnits(from)) return { value, unit: shown };
  if (!finite(value) || from === shown) return { value, unit: from };
  return { value: from === "kg" ? value / KG_PER_LB : value * KG_PER_LB, unit: shown };
}

// ---- times and dates (Unix seconds)

const pad2 = (n) => String(n).padStart(2, "0");

export function clock(t) {
  const d = new Date(t * 1000);
  return pad2(d.getUTCHours()) + ":" + pad2(d.getUTCMinutes());
}

const formatters = new Map();

export function localDate(t, options = {}, offsetMin) {
  const shifted = finite(offsetMin);
  const full = { ...options };
  if ("hour" in full) full.hourCycle = hourCycle();
  if (shifted) full.timeZone = "UTC";
  const key = JSON.stringify(full);
  let format = formatters.get(key);
  if (!format) {
    format = new Intl.DateTimeFormat(LOCALE, full);
    formatters.set(key, format);
  }
  return format.format(new Date((t + (shifted ? offsetMin * 60 : 0)) * 1000));
}

export function localTime(t, offsetMin) {
  return localDate(t, { hour: "numeric", minute: "2-digit" }, offsetMin);
}

export function localDay(t, offsetMin) {
  if (finite(offsetMin)) {
    const d = new Date((t + offsetMin * 60) * 1000);
    return `${d.getUTCFullYear()}-${pad2(d.getUTCMonth() + 1)}-${pad2(d.getUTCDate())}`;
  }
  const d = new Date(t * 1000);
  return `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;
}

export function ago(t, now = Date.now() / 1000) {
  const minutes = Math.floor((now - t) / 60);
  if (minutes < 1) return "under a minute ago";
  if (minutes < 60) return `${minutes} min ago`;
  if (minutes < 24 * 60) return `${Math.floor(minutes / 60)} h ago`;
  if (minutes < 2 * 24 * 60) return "yesterday";
  if (minutes < 7 * 24 * 60) return `${Math.floor(minutes / (24 * 60))} days ago`;
  return localDate(t, { day: "numeric", month: "short", year: "numeric" });
}

// A hair under a whole minute from arithmetic still counts that minute.
function minutesOf(hours, floor) {
  return floor ? Math.floor(hours * 60 + 0.000001) : Math.round(hours * 60);
}

export function durationParts(hours, floor) {
  const minutes = minutesOf(hours, floor);
  if (!(minutes >= 1)) return null;
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  const parts = [];
  if (h) parts.push([h, "h"]);
  if (m || !h) parts.push([m, "min"]);
  return parts;
}

export function duration(hours, floor) {
  const parts = durationParts(hours, floor);
  if (!parts) return hours > 0 ? "under a minute" : "0 min";
  return parts.map(([n, unit]) => `${num(n)} ${unit}`).join(" ");
}

export function airTime(hours) {
  return duration(hours, true);
}

export function airSeconds(e) {
  if (finite(e.airS)) return e.airS;
  if (finite(e.takeoff) && finite(e.touchdown)) return e.touchdown - e.takeoff;
  return 0;
}

export function dateOnly(f) {
  return !!f.imported && f.takeoff == null && f.touchdown == null && finite(f.started) && f.started % 86400 === 0;
}

export function flightOffset(f) {
  if (finite(f.utcOffsetMin)) return f.utcOffsetMin;
  if (dateOnly(f)) return 0;
  return undefined;
}

export function offsetAt(t) {
  return -new Date(t * 1000).getTimezoneOffset();
}

// ---- the flight's condition, from the State

export function recording(s) {
  return !!(s && s.logbook && s.logbook.flight);
}

export function underWay(s) {
  const f = s && s.logbook && s.logbook.flight;
  return !!f && (f.stage !== "preflight" || f.waitingSince != null);
}

export function inTheAir(s) {
  return !!s && s.sim === "flying" && !!s.aircraft && s.aircraft.onGround === false;
}

// ---- colours

const TOKENS = [
  "surface",
  "surface-container-lowest",
  "surface-container-low",
  "surface-container",
  "surface-container-high",
  "surface-container-highest",
  "on-surface",
  "on-surface-variant",
  "outline",
  "outline-variant",
  "primary",
  "on-primary",
  "primary-container",
  "on-primary-container",
  "secondary-container",
  "on-secondary-container",
  "tertiary",
  "on-tertiary",
  "tertiary-container",
  "on-tertiary-container",
  "error-container",
  "on-error-container",
];

const camel = (token) => token.replace(/-([a-z])/g, (_, c) => c.toUpperCase());

export function palette() {
  const style = getComputedStyle(document.documentElement);
  const out = {};
  for (const token of TOKENS) out[camel(token)] = style.getPropertyValue("--m3-" + token).trim();
  return out;
}

export function rgb(color) {
  let hex = String(color).trim().replace(/^#/, "");
  if (hex.length === 3) hex = [...hex].map((c) => c + c).join("");
  hex = hex.slice(0, 6);
  return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
}

export function rgba(color, alpha) {
  const [r, g, b] = rgb(color);
  return `rgba(${r}, ${g}, ${b}, ${alpha})`;
}

export function mix(a, b, t) {
  const x = rgb(a);
  const y = rgb(b);
  return x.map((v, i) => Math.round(v + (y[i] - v) * t));
}

export function hex(channels) {
  return "#" + channels.map((v) => v.toString(16).padStart(2, "0")).join("");
}

// The Filter Effects matrix of `saturate(s)`, a row for each of red, green and blue.
export function saturation(s) {
  return [
    [0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s],
    [0.213 - 0.213 * s, 0.715 + 0.285 * s, 0.072 - 0.072 * s],
    [0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s],
  ];
}

// ---- building pages

// Writers that touch the document only when what it shows changes: a State comes with nearly every
// reading, and most of them change nothing a page shows, so an unchanged write would still cost a
// style pass and new nodes.
export function putText(node, words) {
  const text = String(words);
  if (node.textContent !== text) node.textContent = text;
}

export function putHidden(node, hidden) {
  if (node.hidden !== !!hidden) node.hidden = !!hidden;
}

export function putAttribute(node, name, value) {
  const text = String(value);
  if (node.getAttribute(name) !== text) node.setAttribute(name, text);
}

// Remembers, by name, what each part of a page was last drawn from (a few plain values):
// `fresh(name, ...from)` is true, and keeps `from`, when any of them differs from the last.
export function drawnFrom() {
  const last = new Map();
  return (name, ...from) => {
    const was = last.get(name);
    if (was && was.length === from.length && was.every((value, i) => Object.is(value, from[i]))) return false;
    last.set(name, from);
    return true;
  };
}

export function icon(name, filled) {
  const span = document.createElement("span");
  span.className = "m3-icon" + (filled ? " filled" : "");
  span.setAttribute("aria-hidden", "true");
  span.textContent = name;
  return span;
}

export function el(tag, className, children) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  const list = Array.isArray(children) ? children : children === undefined ? [] : [children];
  for (const child of list) {
    if (child === null || child === false || child === undefined) continue;
    node.append(typeof child === "string" ? document.createTextNode(child) : child);
  }
  return node;
}

export function button(label, symbol, variant, onClick, filled) {
  const b = el("button", "m3-btn small" + (variant ? " " + variant : ""));
  b.type = "button";
  if (symbol) b.append(icon(symbol, filled));
  b.append(document.createTextNode(label));
  if (onClick) b.addEventListener("click", onClick);
  return b;
}

export function formDialog(className, labelledBy, html) {
  const dialog = el("dialog", "m3-dialog" + (className ? " " + className : ""));
  dialog.setAttribute("aria-labelledby", labelledBy);
  dialog.innerHTML = html;
  document.body.append(dialog);
  const form = dialog.querySelector("form");
  const close = () => {
    if (dialog.open) dialog.close();
    dialog.remove();
  };
  const cancelled = new Promise((resolve) => {
    dialog.addEventListener("cancel", (e) => {
      e.preventDefault();
      close();
      resolve();
    });
    for (const b of dialog.querySelectorAll("[data-cancel]")) {
      b.addEventListener("click", () => {
        close();
        resolve();
      });
    }
  });
  return { dialog, form, close, cancelled };
}

export function empty(symbol, title, text, extra) {
  const block = el("div", "pv-empty");
  block.innerHTML =
    `<span class="pv-empty-badge"><span class="m3-icon filled" aria-hidden="true">${esc(symbol)}</span></span>` +
    `<span class="pv-empty-title">${esc(title)}</span><span class="pv-empty-text">${text || ""}</span>`;
  if (extra) block.append(extra);
  return block;
}

export function growFrom(menu, from) {
  const parent = menu.offsetParent;
  const box = parent ? parent.getBoundingClientRect() : { left: 0, top: 0 };
  const left = box.left + (parent ? parent.clientLeft : 0) + menu.offsetLeft;
  const top = box.top + (parent ? parent.clientTop : 0) + menu.offsetTop;
  const b = from.getBoundingClientRect();
  const x = Math.round(b.left + b.width / 2 - left);
  const y = Math.round(b.top + b.height / 2 - top);
  menu.style.transformOrigin = `${x}px ${y}px`;
}

let toasts = Promise.resolve();

export function toastInTurn(text, options = {}) {
  const timeout = options.timeout === undefined ? 2200 : options.timeout;
  toasts = toasts.then(
    () =>
      new Promise((resolve) => {
        try {
          window.M3.toast(text, { ...options, timeout });
        } catch (error) {
          console.warn("toast", error);
          resolve();
          return;
        }
        setTimeout(resolve, timeout + 300);
      }),
  );
  return toasts;
}

// Resolves once every modal dialog open now has closed: the kit puts a snackbar shown meanwhile
// inside the top dialog, which would take it away as it goes.
export function dialogsShut() {
  const open = [...document.querySelectorAll("dialog")].filter((d) => d.open && d.matches(":modal"));
  return Promise.all(open.map((d) => new Promise((resolve) => d.addEventListener("close", resolve, { once: true }))));
}

// A failed command, as the pilot hears of it: what was tried, then the native side's sentence.
export function couldnt(what, error) {
  window.M3.snackbar(`Couldn't ${what}: ${error}`);
}

export async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    const area = el("textarea", "copy-fallback");
    area.value = text;
    area.setAttribute("aria-hidden", "true");
    area.style.cssText = "position:fixed;opacity:0;pointer-events:none";
    document.body.append(area);
    area.select();
    try {
      document.execCommand("copy");
    } catch {
      // Nothing more to try.
    }
    area.remove();
  }
}

// An error as the pilot reads it: its message, or the native side's sentence as it came.
export const sentence = (error) => (error instanceof Error ? error.message : String(error));

// Puts a PNG, made by `makePng` (a promise of a Blob), onto the clipboard. The write starts within
// the press (the web view allows it only then) and takes the picture once the screenshot watcher
// has been told to let it pass; a watcher that refuses stops nothing. `word` heads the warning.
export function copyPng(makePng, word) {
  const told = invoke("ignore_clipboard").catch((error) => console.warn(`${word}: the clipboard isn't ignored:`, error));
  try {
    return navigator.clipboard.write([new ClipboardItem({ "image/png": told.then(() => makePng()) })]);
  } catch (error) {
    return Promise.reject(error);
  }
}

export function shotUrl(kind, id) {
  return `${shotsBase() || "shot://localhost"}/${kind}/${id}`;
}

export function signIn() {
  window.dispatchEvent(new CustomEvent("open-settings", { detail: "account" }));
  return invoke("sign_in").catch((error) => couldnt("sign in", error));
}

// ---- geometry (places are {latitude, longitude} in degrees)

export function distanceNm(a, b) {
  const dLat = (b.latitude - a.latitude) * toRad;
  const dLon = (b.longitude - a.longitude) * toRad;
  const h =
    Math.sin(dLat / 2) ** 2 + Math.cos(a.latitude * toRad) * Math.cos(b.latitude * toRad) * Math.sin(dLon / 2) ** 2;
  return 2 * EARTH_NM * Math.asin(Math.min(1, Math.sqrt(h)));
}

export function near(lon, ref) {
  return lon + 360 * Math.round((ref - lon) / 360);
}

export function unwrap(lons) {
  const out = [];
  for (const lon of lons) out.push(out.length ? near(lon, out[out.length - 1]) : lon);
  return out;
}

export function destination(lat, lon, bearing, nm) {
  const d = nm / EARTH_NM;
  const b = bearing * toRad;
  const p1 = lat * toRad;
  const l1 = lon * toRad;
  const p2 = Math.asin(Math.sin(p1) * Math.cos(d) + Math.cos(p1) * Math.sin(d) * Math.cos(b));
  const l2 = l1 + Math.atan2(Math.sin(b) * Math.sin(d) * Math.cos(p1), Math.cos(d) - Math.sin(p1) * Math.sin(p2));
  return [l2 / toRad, p2 / toRad];
}

export function greatCircle(a, b, n = 64) {
  const points = [];
  return alongGreatCircle(a, b, n, (lat, lon) => points.push({ lat, lon })) ? points : null;
}

// As greatCircle, as [lon, lat] pairs whose longitudes run on past ±180 without a jump, the first
// nearest `start`: the pairs the map takes, made in one pass for the hundreds it draws at once.
export function greatCircleLine(a, b, n, start) {
  const coords = [];
  let shift = 0;
  let prev = 0;
  const made = alongGreatCircle(a, b, n, (lat, lon, i) => {
    // The same sums as unwrap() and a shift after it, so the longitudes come out to the bit.
    prev = i ? near(lon, prev) : lon;
    if (!i && start !== undefined && start !== null) shift = near(prev, start) - prev;
    coords.push([prev + shift, lat]);
  });
  return made ? coords : null;
}

// Each of the n + 1 points from a to b to `put(lat, lon, i)`; false, and none, where a and b meet.
export function alongGreatCircle(a, b, n, put) {
  const p1 = a.latitude * toRad;
  const l1 = a.longitude * toRad;
  const p2 = b.latitude * toRad;
  const l2 = b.longitude * toRad;
  const x1 = Math.cos(p1) * Math.cos(l1);
  const y1 = Math.cos(p1) * Math.sin(l1);
  const z1 = Math.sin(p1);
  const x2 = Math.cos(p2) * Math.cos(l2);
  const y2 = Math.cos(p2) * Math.sin(l2);
  const z2 = Math.sin(p2);
  const dot = Math.max(-1, Math.min(1, x1 * x2 + y1 * y2 + z1 * z2));
  const omega = Math.acos(dot);
  if (omega < 0.000001) return false;
  const sinOmega = Math.sin(omega);
  for (let i = 0; i <= n; i++) {
    const f = i / n;
    const s1 = Math.sin((1 - f) * omega) / sinOmega;
    const s2 = Math.sin(f * omega) / sinOmega;
    const x = s1 * x1 + s2 * x2;
    const y = s1 * y1 + s2 * y2;
    const z = s1 * z1 + s2 * z2;
    put(Math.atan2(z, Math.hypot(x, y)) / toRad, Math.atan2(y, x) / toRad, i);
  }
  return true;
}

// ---- accessibility, for elements added later too

let switchParts = 0;

function labelSwitchRow(row) {
  const input = row.querySelector("input");
  const title = row.querySelector(".switch-title");
  if (!input || !title) return;
  input.removeAttribute("aria-label");
  if (!title.id) title.id = "switch-part-" + ++switchParts;
  input.setAttribute("aria-labelledby", title.id);
  const described = [];
  const sub = row.querySelector(".switch-sub");
  if (sub) {
    if (!sub.id) sub.id = "switch-part-" + ++switchParts;
    described.push(sub.id);
  }
  for (const id of (input.getAttribute("aria-describedby") || "").split(/\s+/)) {
    if (id && !described.includes(id)) described.push(id);
  }
  if (row.hasAttribute("data-tooltip")) {
    const hint = el("span", "visually-hidden");
    hint.id = "switch-part-" + ++switchParts;
    hint.textContent = row.getAttribute("data-tooltip");
    row.append(hint);
    new MutationObserver(() => (hint.textContent = row.getAttribute("data-tooltip") || "")).observe(row, {
      attributes: true,
      attributeFilter: ["data-tooltip"],
    });
    described.push(hint.id);
  }
  if (described.length) input.setAttribute("aria-describedby", described.join(" "));
}

if (window.M3 && window.M3.util) {
  window.M3.util.enhance(".m3-icon", (node) => {
    if (!node.hasAttribute("role") && !node.hasAttribute("aria-label") && !node.hasAttribute("aria-hidden")) {
      node.setAttribute("aria-hidden", "true");
    }
  });
  window.M3.util.enhance(".switch-row", labelSwitchRow);
}

