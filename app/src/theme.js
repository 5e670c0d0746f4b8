// The theme (dark, light, or as the system has it) and the accent colour: kept in web storage,
// followed by every window, and put on the root element, whose colour roles the kit and the
// stylesheets read. The native side is told too, so its windows and the flight monitor follow.
import { invoke } from "./bridge.js";
import { FEATURES, experimental, onExperimental } from "./experimental.js";
import { preference } from "./reset.js";
import { DEFAULT_ACCENT, fuelUnits, keep, kept, onFormats, palette, putAttribute } from "./shared.js";

export const ACCENTS = {
  Purple: "#6750a4",
  Blue: "#3466d6",
  Teal: "#00897b",
  Green: "#43a047",
  Yellow: "#d4a300",
  Orange: "#ef6c00",
  Red: "#d32f2f",
  Pink: "#d81b60",
};

const CHOICES = ["dark", "light", "system"];
const systemDark = window.matchMedia("(prefers-color-scheme: dark)");
const listeners = new Set();

export function themeChoice() {
  const choice = kept("tbn.theme");
  return CHOICES.includes(choice) ? choice : "dark";
}

export function accent() {
  const seed = (kept("tbn.accent") || "").toLowerCase();
  return /^#[0-9a-f]{6}$/.test(seed) ? seed : DEFAULT_ACCENT;
}

export function isDark() {
  const choice = themeChoice();
  return choice === "dark" || (choice === "system" && systemDark.matches);
}

export function onTheme(listener) {
  listeners.add(listener);
}

// The scheme's colours for the theme in force now.
export function colorsOf(seed) {
  return window.M3.color.scheme({ seed, dark: isDark() });
}

function clearColours(root) {
  for (const name of [...root.style]) if (name.startsWith("--m3-")) root.style.removeProperty(name);
}

let shown = null;
let asked = 0;

// At the page's first apply the looks are in place already, most often: theme-early.js put them
// there from what the last apply kept. Then nothing changes and no transition needs holding back,
// which would cost the engine a restyle of the whole page as the class comes and again as it goes.
function inPlace(dark, seed) {
  if (shown !== null) return false;
  if (seed === DEFAULT_ACCENT) return true;
  try {
    const vars = JSON.parse(kept("tbn.theme-vars") || "null");
    return !!vars && vars.seed === seed && vars.dark === dark;
  } catch {
    return false;
  }
}

async function apply() {
  const dark = isDark();
  const seed = accent();
  const key = `${dark}|${seed}`;
  if (key === shown) return;
  const mine = ++asked;
  const colors = seed === DEFAULT_ACCENT ? null : await colorsOf(seed).catch(() => null);
  if (mine !== asked) return;
  const root = document.documentElement;
  const holding = !inPlace(dark, seed);
  if (holding) root.classList.add("theme-switching");
  putAttribute(root, "data-m3-theme", dark ? "dark" : "light");
  if (seed === DEFAULT_ACCENT) root.removeAttribute("data-accent");
  else putAttribute(root, "data-accent", seed);
  clearColours(root);
  if (colors) {
    window.M3.color.apply(colors);
    const vars = window.M3.color.variables(colors);
    keep("tbn.theme-vars", JSON.stringify({ seed, dark, vars }));
  } else {
    root.style.colorScheme = dark ? "dark" : "light";
  }
  shown = key;
  if (holding) requestAnimationFrame(() => requestAnimationFrame(() => root.classList.remove("theme-switching")));
  for (const fn of [...listeners]) fn({ dark, seed });
  tellNative();
}

// The theme, the experiments and the fuel units, for the native side's windows and the monitor.
// The surface is a computed style: it is read in the next frame, whose styles the engine works out
// anyway, and not as the page changes, where reading it would restyle the whole page mid-task only
// for the frame to restyle it again. A hidden page has no frames, so a timer stands in.
let telling = null;

function tellNative() {
  if (telling) return;
  const once = () => {
    if (telling !== once) return;
    telling = null;
    tellNow();
  };
  telling = once;
  requestAnimationFrame(once);
  setTimeout(once, 1000);
}

function tellNow() {
  const surface = palette().surface;
  const background = /^#[0-9a-f]{6}$/i.test(surface) ? surface : isDark() ? "#141218" : "#fef7ff";
  const on = Object.keys(FEATURES).filter((name) => experimental(name));
  invoke("set_window_theme", {
    choice: themeChoice(),
    background,
    accent: accent(),
    experimental: on,
    fuel: fuelUnits(),
  }).catch(() => {});
}

export function setTheme(choice) {
  if (!CHOICES.includes(choice)) return;
  keep("tbn.theme", choice);
  return apply();
}

export function setAccent(seed) {
  const next = String(seed || "").toLowerCase();
  if (!/^#[0-9a-f]{6}$/.test(next)) return;
  keep("tbn.accent", next);
  return apply();
}

preference({ name: "Theme", get: themeChoice, set: setTheme, fallback: "dark", keys: ["tbn.theme"] });
preference({ name: "Accent colour", get: accent, set: setAccent, fallback: DEFAULT_ACCENT, keys: ["tbn.accent"] });

window.addEventListener("storage", (e) => {
  if (e.key === null || e.key === "tbn.theme" || e.key === "tbn.accent") apply();
});
systemDark.addEventListener("change", () => {
  if (themeChoice() === "system") apply();
});
onExperimental(tellNative);
onFormats(tellNative);

export const ready = apply();
