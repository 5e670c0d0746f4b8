// The map under the panel. Until the map itself is drawn here, this module keeps the map's
// preferences (the keys as the map stores them) and takes every call the page and the views make
// of it, drawing nothing.
import { isDark, onTheme } from "./theme.js";
import { preference } from "./reset.js";

export const CLOUDS_DEFAULT = 2;
export const CLOUDS_MOST = 3;
const LOOKS = ["dark", "colour", "satellite"];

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
export const [lightsIsOn, lightsOn] = onOff("map-lights", true);
export const [snowIsOn, snowOn] = onOff("tbn.snow", true, "snow");
export const [plane3dIsOn, plane3dOn] = onOff("tbn.plane3d", true, "plane3d");
export const [chartIsOn, chartOn] = onOff("chart-airspace", true);

export function currentLook() {
  const look = read("map-look");
  return LOOKS.includes(look) ? look : "dark";
}

export function setLook(name) {
  if (LOOKS.includes(name)) write("map-look", name);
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

// Why the auroras can't show although they are on: "night" (the day/night line is off) or "dark"
// (neither the dark theme nor Satellite); null when they show or are off.
export function auroraWhyNot() {
  if (!auroraIsOn()) return null;
  if (!nightIsOn()) return "night";
  if (!isDark() && currentLook() !== "satellite") return "dark";
  return null;
}

export function logPaths() {
  return read("tbn.log-paths") === "direct" ? "direct" : "flown";
}

export function setLogPaths(kind) {
  write("tbn.log-paths", kind === "direct" ? "direct" : "flown");
}

export function imageryFallback() {
  return read("tbn.imagery-fallback") === "colour" ? "colour" : "enlarge";
}

export function setImageryFallback(value) {
  write("tbn.imagery-fallback", value === "colour" ? "colour" : "enlarge");
}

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
  "tbn.snow": "snow",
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
  ["Snow on the map", true, "tbn.snow", snowIsOn, snowOn],
  ["City lights", true, "map-lights", lightsIsOn, lightsOn],
  ["3D plane", true, "tbn.plane3d", plane3dIsOn, plane3dOn],
  ["Satellite imagery fallback", "enlarge", "tbn.imagery-fallback", imageryFallback, setImageryFallback],
  ["Airspace on the map", true, "chart-airspace", chartIsOn, chartOn],
]) {
  preference({ name, fallback, keys: [key], get, set });
}

export function init() {}

// Anything but a whole month is none.
export function simMonth(m) {
  return Number.isInteger(m) && m >= 1 && m <= 12 ? m : null;
}

export function ready() {
  return Promise.resolve(null);
}

const nothing = () => {};
export {
  nothing as achievementTip,
  nothing as airport,
  nothing as chart,
  nothing as flights,
  nothing as hover,
  nothing as lightProfile,
  nothing as lightRoute,
  nothing as live,
  nothing as panelChanged,
  nothing as parking,
  nothing as pickPoint,
  nothing as pickProfile,
  nothing as pilotFlight,
  nothing as pilots,
  nothing as procedures,
  nothing as profileFlights,
  nothing as recentre,
  nothing as routes,
  nothing as routesShown,
  nothing as select,
  nothing as show,
  nothing as shots,
  nothing as stopPicking,
  nothing as tipFocus,
  nothing as tipFrame,
  nothing as touchdown,
  nothing as trackPilot,
  nothing as zoomToSpots,
};
