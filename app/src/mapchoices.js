// What the pilot chooses for the main window's map, kept in web storage: its look, the globe and
// the sky round it, the night, the snow, the 3D plane, the airspace, the logbook's paths and the
// satellite imagery's fallback. Read and changed here without the map, which the page makes only
// after its first paint (the map menu and Settings draw from these before it): the map follows a
// change through the listeners and `mapFollows`, and reads the rest as it is made.
import { FALLBACK_KEY, imageryFallback, LOOKS, SNOW_KEY } from "./maplooks.js";
import { preference } from "./reset.js";
import { isDark, onTheme } from "./theme.js";

export { imageryFallback, LOOKS };

export const CLOUDS_DEFAULT = 2;
export const CLOUDS_MOST = 3;
const LOOK_NAMES = Object.keys(LOOKS);

function read(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function write(key, value) {
  try {
    if (value === null) localStorage.removeItem(key);
    else localStorage.setItem(key, value);
  } catch {
    // The map follows the choice for as long as the page lives.
  }
}

// What the map does at once when a choice is made here, set by its module once that has come.
const follow = { lights() {}, chart() {}, logPaths() {}, look() {}, imagery() {}, plane3d() {} };

export function mapFollows(fns) {
  Object.assign(follow, fns);
}

const listeners = { globe: new Set(), space: new Set(), snow: new Set(), plane3d: new Set() };
const tell = (what) => {
  for (const fn of [...listeners[what]]) fn();
};

// A switch kept as "on"/"off" (or "on"/absent for those off by default).
function onOff(key, byDefault, what) {
  const is = () => (byDefault ? read(key) !== "off" : read(key) === "on");
  const set = (on) => {
    write(key, on ? "on" : byDefault ? "off" : null);
    if (what) tell(what);
  };
  return [is, set];
}

export const [globeIsOn, globeOn] = onOff("map-globe", false, "globe");
export const [starsIsOn, starsOn] = onOff("map-stars", true, "space");
export const [auroraIsOn, auroraOn] = onOff("tbn.sky.aurora", true, "space");
export const [nightIsOn, nightOn] = onOff("map-night", false, "space");
const [lightsIsOn, lightsKept] = onOff("map-lights", true);
export { lightsIsOn };
export function lightsOn(on) {
  lightsKept(on);
  follow.lights();
}
export const [snowIsOn, snowOn] = onOff(SNOW_KEY, true, "snow");
const [plane3dIsOn, plane3dKept] = onOff("tbn.plane3d", true, "plane3d");
export { plane3dIsOn };
export function plane3dOn(on) {
  plane3dKept(on);
  follow.plane3d(on);
}
const [chartIsOn, chartKept] = onOff("chart-airspace", true);
export { chartIsOn };
export function chartOn(on) {
  chartKept(on);
  follow.chart();
}

export function currentLook() {
  const look = read("map-look");
  return LOOK_NAMES.includes(look) ? look : "dark";
}

export function setLook(name) {
  if (!LOOK_NAMES.includes(name)) return;
  write("map-look", name);
  follow.look();
}

export function spaceIsLight() {
  return read("map-space") === "light";
}

export function setSpace(light) {
  write("map-space", light ? "light" : "dark");
  tell("space");
}

export function cloudsAre() {
  const stored = read("tbn.sky.clouds");
  const n = stored === null || stored.trim() === "" ? NaN : Number(stored);
  return Number.isFinite(n) ? Math.min(CLOUDS_MOST, Math.max(0, n)) : CLOUDS_DEFAULT;
}

export function setClouds(n) {
  write("tbn.sky.clouds", String(Math.min(CLOUDS_MOST, Math.max(0, Number(n) || 0))));
  tell("space");
}

// Why the auroras can't show although they are on: "night" (the day/night line is off), "dark"
// (neither the dark theme nor Satellite), or "".
export function auroraWhyNot() {
  if (!auroraIsOn()) return "";
  if (!nightIsOn()) return "night";
  if (!isDark() && currentLook() !== "satellite") return "dark";
  return "";
}

export function logPaths() {
  return read("tbn.log-paths") === "direct" ? "direct" : "flown";
}

export function setLogPaths(kind) {
  write("tbn.log-paths", kind === "direct" ? "direct" : "flown");
  follow.logPaths();
}

export function setImageryFallback(value) {
  write(FALLBACK_KEY, value === "colour" ? "colour" : "enlarge");
  follow.imagery(value);
}

// The map tells the space's listeners too when why the auroras can't show has changed with it.
export const tellSpace = () => tell("space");

export const onGlobe = (fn) => listeners.globe.add(fn);
export const onSpace = (fn) => listeners.space.add(fn);
export const onSnow = (fn) => listeners.snow.add(fn);
export const onPlane3d = (fn) => listeners.plane3d.add(fn);

const WATCHED = {
  "map-globe": "globe",
  "map-space": "space",
  "map-stars": "space",
  "tbn.sky.clouds": "space",
  "tbn.sky.aurora": "space",
  "map-night": "space",
  "map-lights": "space",
  [SNOW_KEY]: "snow",
  "tbn.plane3d": "plane3d",
};
window.addEventListener("storage", (e) => {
  if (e.key === null) for (const what of Object.keys(listeners)) tell(what);
  else if (WATCHED[e.key]) tell(WATCHED[e.key]);
});
onTheme(() => tell("space"));

for (const [name, fallback, key, get, set] of [
  ["Logbook paths", "flown", "tbn.log-paths", logPaths, setLogPaths],
  ["Map style", "dark", "map-look", currentLook, setLook],
  ["Globe view", false, "map-globe", globeIsOn, globeOn],
  ["Space round the globe", "dark", "map-space", () => (spaceIsLight() ? "light" : "dark"), (v) => setSpace(v === "light")],
  ["Stars round the globe", true, "map-stars", starsIsOn, starsOn],
  ["Milky Way", CLOUDS_DEFAULT, "tbn.sky.clouds", cloudsAre, setClouds],
  ["Auroras", true, "tbn.sky.aurora", auroraIsOn, auroraOn],
  ["Day/night line", false, "map-night", nightIsOn, nightOn],
  ["Snow on the map", true, SNOW_KEY, snowIsOn, snowOn],
  ["City lights", true, "map-lights", lightsIsOn, lightsOn],
  ["3D plane", true, "tbn.plane3d", plane3dIsOn, plane3dOn],
  ["Satellite imagery fallback", "enlarge", FALLBACK_KEY, imageryFallback, setImageryFallback],
  ["Airspace on the map", true, "chart-airspace", chartIsOn, chartOn],
]) {
  preference({ name, fallback, keys: [key], get, set });
}
