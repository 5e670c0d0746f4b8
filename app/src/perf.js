// Performance mode: effects the pilot turns off to leave the computer to the simulator. Kept in web
// storage as the list of the effects that are off, and followed in every window at once.
import { preference } from "./reset.js";

export const OPTIONS = ["blur", "motion", "map", "pictures", "lights", "terrain"];
const KEY = "tbn.perf";
const reduced = window.matchMedia("(prefers-reduced-motion: reduce)");

function read() {
  try {
    const list = JSON.parse(localStorage.getItem(KEY) || "[]");
    return new Set(Array.isArray(list) ? list.filter((name) => OPTIONS.includes(name)) : []);
  } catch {
    return new Set();
  }
}

let off = read();
const listeners = new Set();

// Each effect: whether it is off.
export function perfOptions() {
  return Object.fromEntries(OPTIONS.map((name) => [name, off.has(name)]));
}

export function perfMode() {
  if (off.size === OPTIONS.length) return "on";
  return off.size ? "custom" : "off";
}

export function perfOn(name) {
  return name === undefined ? off.size === OPTIONS.length : off.has(name);
}

export function still(name) {
  return {
    get matches() {
      return off.has(name) || reduced.matches;
    },
  };
}

export function glide(ms) {
  return off.has("map") ? 0 : ms;
}

function apply() {
  const root = document.documentElement;
  for (const name of OPTIONS) root.classList.toggle("perf-" + name, off.has(name));
  root.toggleAttribute("data-m3-reduce-motion", off.has("motion"));
  root.toggleAttribute("data-m3-no-motion", off.has("motion"));
}

function tell() {
  const options = perfOptions();
  for (const fn of [...listeners]) fn(perfOn(), options);
}

function write(names) {
  const next = new Set(OPTIONS.filter((name) => names.includes(name)));
  if (next.size === off.size && [...next].every((name) => off.has(name))) return;
  off = next;
  try {
    if (next.size) localStorage.setItem(KEY, JSON.stringify([...next]));
    else localStorage.removeItem(KEY);
  } catch {
    // This window still follows the choice.
  }
  apply();
  tell();
}

export function setPerfOptions(names) {
  write(Array.isArray(names) ? names : []);
}

export function setPerf(on) {
  write(on ? OPTIONS : []);
}

export function setPerfOption(name, isOff) {
  const names = [...off].filter((n) => n !== name);
  if (isOff) names.push(name);
  write(names);
}

export function onPerf(listener) {
  listeners.add(listener);
}

window.addEventListener("storage", (e) => {
  if (e.key !== null && e.key !== KEY) return;
  off = read();
  apply();
  tell();
});

preference({
  name: "Performance mode and its effects",
  get: () => [...off],
  set: (names) => setPerfOptions(names),
  fallback: [],
  keys: [KEY],
});

apply();
