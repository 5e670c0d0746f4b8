// The one map of the main window, under the panel: a MapLibre GL JS map in one of the looks of
// map-style.js, always with the flight in progress (map-flight.js) and its route (map-route.js),
// moved by the camera of map-camera.js. This module is the frame: creating the map, the modes by
// the panel's view, the sources and the order the layers stack in, the look and the theme, the
// credit line, following the pilot's choices (mapchoices.js), and the exports the page and its
// views call. The main window loads it after its first paint (mapref.js's lazyMap).
import { controls } from "./map-camera.js";
import { flightLayer, MAX_ZOOM, MAX_ZOOM_3D } from "./map-flight.js";
import { airportsLayer } from "./map-airports.js";
import { chartLayer } from "./map-chart.js";
import { airRoutesLayer } from "./map-routes-air.js";
import { globeDriver } from "./map-globe.js";
import { logLayer } from "./map-log.js";
import { pilotsLayer } from "./map-pilots.js";
import { plane3d } from "./plane3d/layer.js";
import { routeLayer } from "./map-route.js";
import {
  auroraIsOn,
  auroraWhyNot,
  chartIsOn,
  cloudsAre,
  currentLook,
  globeIsOn,
  lightsIsOn,
  logPaths,
  mapFollows,
  nightIsOn,
  onGlobe,
  onSnow,
  onSpace,
  plane3dIsOn,
  spaceIsLight,
  starsIsOn,
  tellSpace,
} from "./mapchoices.js";
import * as mapstyle from "./map-style.js";
import { onPerf, perfOn } from "./perf.js";
import { simLayout } from "./simlayout.js";
import { buildings3d } from "./buildings3d.js";
import { EASE_MS, groundHeight, letGo, lighterTerrain, TERRAIN_CREDIT, TERRAIN_OFF, TERRAIN_ON } from "./terrain.js";
import { lighterMarkers } from "./marker-update.js";
import { subsolar } from "./sun.js";
import { palette, unwrap, near } from "./shared.js";
import { isDark, onTheme } from "./theme.js";
import { addSnowProtocol, leaveOutBareTiles, setSimMonth } from "./snow.js";
import { panelFrost } from "./frost.js";

export { PARKING, shows } from "./mapkinds.js";
// The pilot's choices, answered here as well for the pages that have this module from their start.
export * from "./mapchoices.js";

const EDGE_LAT = 85.0511;

// ---- the map's frame

const empty = { type: "FeatureCollection", features: [] };
const noop = () => {};
const HANDLERS = ["select", "hover", "pin", "pilot", "profileFlight", "airport", "descent", "descentPause", "waypoint"];

const ctx = {
  map: null,
  mode: "flight",
  following: true,
  touch: false,
  handlers: Object.fromEntries(HANDLERS.map((name) => [name, noop])),
  p: {},
  empty,
  camera: null,
  flight: null,
  route: null,
  log: null,
  tip: null,
  line,
  unwrapLine,
  guard,
  look: currentLook,
  logPaths,
  room: panelRoom,
  spot: followSpot,
  setFollowing,
  scope: tellScope,
  credit,
  chartIsOn,
  whenLoaded: () => loaded,
  routesShown: () => ctx.airRoutes.routing(),
};
ctx.log = logLayer(ctx);
ctx.pilots = pilotsLayer(ctx);
ctx.airports = airportsLayer(ctx);
ctx.airRoutes = airRoutesLayer(ctx);
ctx.chart = chartLayer(ctx);
ctx.showLook = () => mapstyle.showLook(ctx.map, currentLook());
ctx.setSnowShown = mapstyle.setSnowShown;
ctx.globe = globeDriver(ctx, {
  globe: globeIsOn,
  aurora: auroraIsOn,
  night: nightIsOn,
  lights: lightsIsOn,
  stars: starsIsOn,
  clouds: cloudsAre,
  spaceLight: spaceIsLight,
  dark: isDark,
  auroraWhyNot,
  tellSpace,
});
let loaded = null;
let scope = null;
let themeFrame = 0;

// The pilot's choices, made before this module came or after, followed from here on.
onGlobe(() => ctx.globe.showGlobe());
onSpace(() => ctx.globe.spaceChanged());
onSnow(() => ctx.globe.showSnow());
mapFollows({
  lights: () => ctx.globe.showNight(),
  chart: () => ctx.chart.show(),
  logPaths: () => ctx.log.setLogPaths(),
  look: lookChanged,
  imagery: imageryChanged,
  plane3d: plane3dChanged,
});

const element = (id) => document.getElementById(id);
const cssVar = (name) => getComputedStyle(document.documentElement).getPropertyValue(name).trim();

// A line with no point beyond the world's edge is one LineString; else it is cut where it crosses
// ±85.0511° and the parts beyond are left out.
export function line(coords) {
  if (!coords.some((c) => Math.abs(c[1]) > EDGE_LAT)) return { type: "LineString", coordinates: coords };
  const parts = [];
  let part = [];
  const cross = (a, b, edge) => {
    const t = (edge - a[1]) / (b[1] - a[1]);
    return [a[0] + (b[0] - a[0]) * t, edge];
  };
  coords.forEach((c, i) => {
    const inside = Math.abs(c[1]) <= EDGE_LAT;
    const prev = coords[i - 1];
    if (prev) {
      const wasInside = Math.abs(prev[1]) <= EDGE_LAT;
      if (wasInside && !inside) part.push(cross(prev, c, Math.sign(c[1]) * EDGE_LAT));
      if (!wasInside && inside) part.push(cross(prev, c, Math.sign(prev[1]) * EDGE_LAT));
    }
    if (inside) part.push(c);
    else if (part.length) {
      parts.push(part);
      part = [];
    }
  });
  if (part.length) parts.push(part);
  const kept = parts.filter((p) => p.length > 1);
  if (kept.length === 1) return { type: "LineString", coordinates: kept[0] };
  return { type: "MultiLineString", coordinates: kept };
}

// Longitudes carried on past ±180, the whole line shifted to start nearest `start`.
export function unwrapLine(coords, start) {
  const lons = unwrap(coords.map((c) => c[0]));
  const shift = start === undefined || start === null || !lons.length ? 0 : near(lons[0], start) - lons[0];
  return coords.map((c, i) => [lons[i] + shift, c[1]]);
}

// Point features beyond the world's edge would be drawn at it: a guarded source leaves them out.
export function guard(source) {
  const setData = source.setData.bind(source);
  const inside = (f) => !f.geometry || f.geometry.type !== "Point" || Math.abs(f.geometry.coordinates[1]) <= EDGE_LAT;
  source.setData = (data) =>
    setData(data && data.type === "FeatureCollection" ? { ...data, features: data.features.filter(inside) } : data);
  return source;
}

function panelRoom() {
  if (ctx.handlers.room) return ctx.handlers.room();
  const panel = element("panel");
  return (panel ? (panel.hidden ? 0 : panel.offsetWidth) : 400) + 24;
}

function followSpot() {
  const canvas = ctx.map.getCanvas();
  return [canvas.clientWidth / 2 + panelRoom() / 2, canvas.clientHeight / 2];
}

function setFollowing(on) {
  ctx.following = !!on;
  const button = element("recentre");
  if (button) button.classList.toggle("is-off", !ctx.following);
  if (ctx.flight && ctx.map) ctx.flight.tellCamera();
}

function credit() {
  const line = element("attribution");
  if (!line) return;
  const sim = ctx.simLayout && ctx.simLayout.state.drawn ? " · Airport layout: from your sim" : "";
  const chart = ctx.chart.credit();
  const terrain = ctx.terrain && ctx.terrain.shown ? " · " + TERRAIN_CREDIT : "";
  line.textContent = mapstyle.LOOKS[currentLook()].credit + (chart ? " · " + chart : "") + terrain + sim;
}

// ---- layers

function ownPaint() {
  const satellite = currentLook() === "satellite";
  return {
    "live-planned": {
      "line-color": satellite ? "#ffffff" : ctx.p.onSurfaceVariant || "#c4c7c5",
      "line-opacity": 0.55,
      "line-width": 2.5,
      "line-dasharray": [0.1, 2.6],
    },
    "live-route-past": {
      "line-color": satellite ? "#d0d0d0" : cssVar("--route-past") || "#565656",
      "line-width": 3.5,
      "line-dasharray": [2.3, 2.3],
    },
    "live-route-future": { "line-color": cssVar("--route-future") || "#a966d6", "line-width": 3.5, "line-dasharray": [2.3, 2.3] },
    "live-route-active": { "line-color": cssVar("--route-active") || "#d68cff", "line-width": 4 },
    "live-halo": { "line-color": ctx.p.surfaceContainerLowest || "#000000", "line-opacity": 0.6, "line-width": 9 },
    "live-track": { "line-color": ctx.p.primary || "#d0bcff", "line-width": 4 },
  };
}

function layers() {
  const map = ctx.map;
  for (const id of ["live-track", "live-planned", "live-route", "route-legs"]) {
    if (!map.getSource(id)) map.addSource(id, { type: "geojson", data: empty });
  }
  const paint = ownPaint();
  const round = { "line-cap": "round", "line-join": "round" };
  ctx.globe.layers((layer) => map.addLayer(layer, map.getLayer("seas") ? "seas" : undefined));
  // Flights and routes go under the place names, which every look has its own copy of.
  const under = (layer) => map.addLayer({ ...layer, paint: paint[layer.id] }, map.getLayer("seas") ? "seas" : undefined);
  under({ id: "live-planned", type: "line", source: "live-planned", layout: { "line-cap": "round" } });
  under({ id: "live-route-past", type: "line", source: "live-route", filter: ["==", ["get", "state"], "past"], layout: round });
  under({ id: "live-route-future", type: "line", source: "live-route", filter: ["==", ["get", "state"], "future"], layout: round });
  under({ id: "live-route-active", type: "line", source: "live-route", filter: ["==", ["get", "state"], "active"], layout: round });
  under({ id: "live-halo", type: "line", source: "live-track", layout: round });
  under({ id: "live-track", type: "line", source: "live-track", layout: round });
  map.addLayer({
    id: "route-legs",
    type: "symbol",
    source: "route-legs",
    layout: {
      "icon-image": ["get", "image"],
      "icon-rotate": ["get", "angle"],
      "icon-rotation-alignment": "map",
      "icon-padding": 2,
      "symbol-sort-key": ["get", "rank"],
    },
  });
  ctx.log.layers();
  ctx.pilots.layers();
  ctx.airports.layers();
  ctx.airRoutes.layers();
  ctx.chart.layers();
  ctx.simLayout.attach(map);
  ctx.globe.airLayer();
  map.addLayer(ctx.plane3d.layer, map.getLayer("globe-air") ? "globe-air" : undefined);
  map.on("styledata", plane3dOnTop);
  applyMode();
}

// The 3D plane stays over the layers added after it, under the whiteboard's ink and the globe's air.
function plane3dOnTop() {
  const map = ctx.map;
  if (!map.getLayer("plane-3d")) return;
  const order = map.getLayersOrder();
  const ceiling = order.findIndex((id) => id === "globe-air" || id.startsWith("wb-"));
  if (order.indexOf("plane-3d") !== (ceiling >= 0 ? ceiling : order.length) - 1) map.moveLayer("plane-3d", ceiling >= 0 ? order[ceiling] : undefined);
}

function dressForLook() {
  const map = ctx.map;
  const look = currentLook();
  mapstyle.showLook(map, look);
  const paint = ownPaint();
  for (const id of ["live-planned", "live-route-past"]) map.setPaintProperty(id, "line-color", paint[id]["line-color"]);
  const container = element("map");
  container.dataset.look = look;
  ctx.globe.lookChanged();
  ctx.terrain.dress();
  ctx.buildings.dress();
  ctx.simLayout.dress();
  ctx.log.shade();
  ctx.chart.repaint();
  ctx.airRoutes.repaint();
}

function lookChanged() {
  credit();
  if (loaded) loaded.then((map) => map && dressForLook());
}

function imageryChanged(value) {
  const template = mapstyle.setImageryFallback(value);
  if (!ctx.map) return;
  loaded.then((map) => {
    if (!map) return;
    dressForLook();
    const imagery = map.getSource("imagery");
    if (imagery && imagery.setTiles) imagery.setTiles([template]);
  });
}

function plane3dChanged(on) {
  if (ctx.map) ctx.map.setMaxZoom(on ? MAX_ZOOM_3D : MAX_ZOOM);
  if (ctx.plane3d) ctx.plane3d.on(on);
}

// The theme's colours reach every layer a frame after the page's own, by the same style rebuilt.
function recolour() {
  cancelAnimationFrame(themeFrame);
  themeFrame = requestAnimationFrame(() => {
    themeFrame = 0;
    ctx.p = palette();
    const map = ctx.map;
    if (!map || !map.getLayer("live-track")) return;
    const fresh = mapstyle.mapStyle(ctx.p, isDark(), { airportDots: false, look: currentLook() });
    for (const l of fresh.layers) {
      if (!map.getLayer(l.id)) continue;
      for (const [name, value] of Object.entries(l.paint || {})) map.setPaintProperty(l.id, name, value);
    }
    for (const [id, props] of Object.entries(ownPaint())) {
      for (const [name, value] of Object.entries(props)) map.setPaintProperty(id, name, value);
    }
    ctx.route.repaint();
    ctx.log.repaint();
    ctx.pilots.repaint();
    ctx.airports.repaint();
    dressForLook();
  });
}

function applyMode() {
  const map = ctx.map;
  if (!map) return;
  ctx.route.modeChanged();
  ctx.log.modeChanged();
  ctx.pilots.modeChanged();
  ctx.airports.modeChanged();
  ctx.chart.show();
  if (ctx.mode !== "flight" && ctx.mode !== "pilot") setFollowing(false);
  else ctx.flight.tellCamera();
  tellScope();
}

const LOGBOOK_NOT = ["flight", "pilot", "friends", "profile", "airport", "tip"];

function tellScope() {
  if (!scope) return;
  const logbook = !LOGBOOK_NOT.includes(ctx.mode);
  scope({ logbook, picked: logbook ? ctx.log.chosen() : null });
}

// ---- exports

// Takes the handlers; the map itself is made by make(), or by the first ready().
export function init(on = {}) {
  const given = on || {};
  for (const name of HANDLERS) if (typeof given[name] === "function") ctx.handlers[name] = given[name];
  if (typeof given.room === "function") ctx.handlers.room = given.room;
  ctx.touch = given.touch === true;
}

let madeNow;
const whenMade = new Promise((resolve) => (madeNow = resolve));

// Makes the map, once: the page calls it after its first State is painted, as the map library,
// its style and its tiles are the heaviest part of the page.
export function make() {
  if (!loaded) {
    loaded = start().catch((error) => {
      console.warn("map:", error && error.message ? error.message : error);
      return null;
    });
    madeNow(loaded);
  }
  return loaded;
}

// The map once its page has made it and it has loaded, or null when it couldn't be; waiting here
// doesn't make it any sooner, so nothing pulls the map library in ahead of the first State.
export function made() {
  return whenMade;
}

// The map library and its stylesheet, which goes before the page's own so that they win.
function library() {
  if (window.maplibregl) return Promise.resolve();
  const added = (node) =>
    new Promise((resolve, reject) => {
      node.addEventListener("load", resolve, { once: true });
      node.addEventListener("error", () => reject(new Error(`${node.src || node.href} didn't load`)), { once: true });
    });
  const sheet = document.createElement("link");
  sheet.rel = "stylesheet";
  sheet.href = "vendor/maplibre/maplibre-gl.css";
  const own = document.querySelector('link[rel="stylesheet"][href="app.css"]');
  if (own) own.before(sheet);
  else document.head.append(sheet);
  const script = document.createElement("script");
  script.src = "vendor/maplibre/maplibre-gl.js";
  document.head.append(script);
  return Promise.all([added(sheet), added(script)]);
}

async function start() {
  const [hosts] = await Promise.all([mapstyle.hostsSetting(), library()]);
  const gl = window.maplibregl;
  // One worker, as MapLibre has everywhere but in Safari, where it takes three: in the web view
  // each worker is a whole script engine of its own, some 15 MB, for tiles one keeps up with.
  gl.setWorkerCount(1);
  // Before any marker is made, so that every marker on the page is the lighter one.
  lighterMarkers(gl);
  mapstyle.addImageryProtocol(gl);
  addSnowProtocol(gl);
  mapstyle.setHosts(hosts);
  ctx.p = palette();
  const style = mapstyle.mapStyle(ctx.p, isDark(), { airportDots: false, look: currentLook() });
  style.projection = { type: globeIsOn() ? "globe" : "mercator" };
  const map = new gl.Map({
    container: element("map"),
    style,
    center: [160, -15],
    zoom: 2,
    minZoom: 1,
    maxZoom: plane3dIsOn() ? MAX_ZOOM_3D : MAX_ZOOM,
    maxPitch: 75,
    attributionControl: false,
    dragRotate: false,
    pitchWithRotate: false,
    fadeDuration: perfOn("map") ? 0 : 150,
  });
  ctx.map = map;
  lighterTerrain(map);
  mapstyle.fewerMasks(map);
  leaveOutBareTiles(map);
  ctx.route = routeLayer(ctx);
  ctx.flight = flightLayer(ctx);
  ctx.plane3d = plane3d({ sun: () => subsolar(Date.now()), terrain: () => 0 });
  ctx.plane3d.on(plane3dIsOn());
  // The sim's own paving goes over the looks' ground and under everything of the map's own.
  const air = () => (map.getLayer("globe-air") ? "globe-air" : undefined);
  const simUnder = () => ["pole-caps", "night", "chart-fill", "log-flights", "live-planned"].find((id) => map.getLayer(id));
  ctx.simLayout = simLayout({
    look: currentLook,
    palette: () => ctx.p,
    dark: isDark,
    under: simUnder,
    over: air,
    touch: ctx.touch,
    drawn: credit,
  });
  ctx.terrain = groundHeight({ map, tiles: mapstyle.elevationTiles, perf: { perfOn, onPerf }, touch: ctx.touch, look: currentLook, dark: isDark, steady: () => ctx.camera && ctx.camera.steady(), changed: credit });
  ctx.buildings = buildings3d({ on: TERRAIN_ON, off: TERRAIN_OFF, easeMs: EASE_MS, look: currentLook, palette: () => ctx.p, dark: isDark, sun: () => subsolar(Date.now()), under: air, touch: () => ctx.touch });
  ctx.buildings.onRise((k) => ctx.simLayout.rise(k));
  let first = true;
  map.on("style.load", () => {
    if (first) mapstyle.finerTiles(map);
    first = false;
  });
  map.touchZoomRotate.disableRotation();
  if (ctx.touch) map.touchPitch.disable();
  credit();
  ctx.tip = new gl.Popup({ closeButton: false, closeOnClick: false, offset: 14, className: "map-tip", maxWidth: "260px" });
  map.on("error", (e) => {
    console.warn("map:", e && e.error && e.error.message ? e.error.message : e);
    // A request that fails asks for no frame, as one that answers does: without a frame the map
    // would not see that it has loaded, or has nothing left to wait for, when that was the last.
    map.triggerRepaint();
  });
  map.on("styleimagemissing", (e) => ctx.route.pictureMissing(e.id));
  map.on("dragstart", () => setFollowing(false));
  map.on("pitch", () => ctx.terrain.decide());
  map.on("moveend", () => letGo(map));
  ctx.buildings.attach(map);
  let moveFrame = 0;
  map.on("move", () => {
    if (moveFrame) return;
    moveFrame = requestAnimationFrame(() => {
      moveFrame = 0;
      ctx.route.moved();
      ctx.plane3d.refade();
    });
  });
  ctx.camera = controls(map, {
    spot: followSpot,
    middle: followSpot,
    target: () => ctx.flight.target(),
    draw: (at, heading) => {
      ctx.flight.draw(at, heading);
      ctx.plane3d.place(at, heading, ctx.flight.marker());
    },
    stopFollowing: () => setFollowing(false),
    touch: ctx.touch,
  });
  ctx.camera.compass(element("compass"));
  if (element("panel")) panelFrost(map, element("panel"));
  element("zoom-in")?.addEventListener("click", () => ctx.camera.zoomBy(1));
  element("zoom-out")?.addEventListener("click", () => ctx.camera.zoomBy(-1));
  element("recentre")?.addEventListener("click", () => {
    if (ctx.mode === "pilot" && ctx.pilots.tracking()) ctx.pilots.recentre();
    else if (ctx.mode === "flight" || ctx.mode === "pilot") recentre();
    else select(null);
  });
  onPerf(() => {
    map._fadeDuration = perfOn("map") ? 0 : 150;
    ctx.flight.perfChanged();
    ctx.globe.perfChanged();
  });
  onTheme(recolour);
  await new Promise((resolve) => map.once("load", resolve));
  layers();
  dressForLook();
  ctx.globe.attach();
  performance.mark("map loaded");
  return map;
}

// The map once it has loaded (made now if it wasn't yet), or null when it couldn't be.
export function ready() {
  return make();
}

// What a view's name means for the map; Settings and Leaderboards leave it as it was.
export function show(view) {
  if (view === "settings" || view === "leaderboards") return;
  ctx.mode = view === "ofp" ? "flight" : String(view);
  if (ctx.map && ctx.map.getLayer("live-track")) applyMode();
}

export async function live(args) {
  if (!loaded) return;
  const map = await loaded;
  if (!map) return;
  ctx.flight.live(args || {});
  ctx.plane3d.set(plane3dOf(args || {}));
}

// The followed plane for the 3D layer, from what the Flight view tells the map.
function plane3dOf(args) {
  const att = args.attitude || {};
  const { at, heading, kind, code, callsign, airline, registration } = args;
  return { at, heading, kind, code, callsign, airline, registration, pitch: att.pitch, bank: att.bank, onGround: att.onGround, gearDown: att.gearDown, aglFt: att.aglFt, marker: ctx.flight.marker() };
}

// What the 3D plane layer draws now (for the page's tests).
export const plane3dState = () => (ctx.plane3d ? ctx.plane3d.state() : null);

export async function recentre() {
  if (!loaded || !(await loaded)) return;
  ctx.flight.recentre();
}

export async function lookAt(lon, lat) {
  if (!loaded || !(await loaded)) return;
  ctx.flight.lookAt(lon, lat);
}

export function panelChanged() {
  if (ctx.map && ctx.flight && ctx.map.getLayer("live-track")) ctx.flight.panelChanged();
}

export function onScope(fn) {
  scope = typeof fn === "function" ? fn : null;
  tellScope();
}

export function room() {
  const map = element("map");
  if (!ctx.map || !map || !map.clientWidth) return { left: 16, right: 72 };
  const box = map.getBoundingClientRect();
  const panel = element("panel");
  const tools = document.querySelector(".map-tools");
  const left = panel && !panel.hidden && panel.offsetWidth ? Math.max(16, panel.getBoundingClientRect().right - box.left + 12) : 16;
  const right = tools ? Math.max(16, box.right - tools.getBoundingClientRect().left + 12) : 72;
  return { left, right };
}

export function forDrawing() {
  setFollowing(false);
  if (ctx.tip) ctx.tip.remove();
}

export function cameraState() {
  return ctx.camera ? ctx.camera.state : null;
}

export function logState() {
  return ctx.log.state();
}

export function flightState() {
  return ctx.flight ? { ...ctx.flight.state(), route: ctx.route.state(), following: ctx.following, mode: ctx.mode } : null;
}

// The sim's month for the snow: anything but a whole month is none.
export function simMonth(m) {
  setSimMonth(m);
}

export { headingOnScreen, nightRing, subsolar } from "./map-night.js";
export const globeState = () => ctx.globe.state();

// The logbook, a profile's flights, the screenshots and an achievement's tip (map-log.js): kept
// before the map has loaded and drawn once it has.
export const flights = (entries) => ctx.log.flights(entries);
export const hover = (id) => ctx.log.hover(id);
export const select = (id, fly = true) => ctx.log.select(id, fly);
export const touchdown = (t) => ctx.log.touchdown(t);
export const shots = (list) => ctx.log.shots(list);
export const profileFlights = (entries) => ctx.log.profileFlights(entries);
export const lightProfile = (id) => ctx.log.lightProfile(id);
export const pickProfile = (id) => ctx.log.pickProfile(id);
export const achievementTip = (wanted, on) => ctx.log.achievementTip(wanted, on);
export const tipFocus = (code, fly = true) => ctx.log.tipFocus(code, fly);
export const tipFrame = (frame, most = 6) => ctx.log.tipFrame(frame, most);

// Everyone else flying now and the tracked pilot (map-pilots.js): kept before the map has loaded
// and drawn once it has.
export const pilots = (section) => ctx.pilots.pilots(section);
export const trackPilot = (code) => ctx.pilots.trackPilot(code);
export const pilotFlight = (code, heard) => ctx.pilots.pilotFlight(code, heard);
export const pilotsState = () => ctx.pilots.state();
export const pilotSubject = () => ctx.pilots.subject();

// The panel's airport, its parking and every airport's marker (map-airports.js).
export async function airport(info, refit = true, wind = null) {
  if (!loaded || !(await loaded)) {
    ctx.airports.airport(info, refit, wind);
    return {};
  }
  return ctx.airports.airport(info, refit, wind);
}
export const parking = (spots) => ctx.airports.parking(spots);
export async function zoomToSpots(info) {
  if (loaded && (await loaded)) ctx.airports.zoomToSpots(info);
}
export const airportsState = () => ctx.airports.state();
export const airportMarks = () => ctx.airports.askAfresh();
export const simLayoutState = () => (ctx.simLayout ? { ...ctx.simLayout.state } : null);
export const buildingsState = () => (ctx.buildings ? ctx.buildings.state : null);

// The panel's airport's chart, procedures and routes (map-chart.js, map-routes-air.js): the
// chart's data is kept before the map has loaded; the rest is drawn only once it has.
export function chart(found) {
  ctx.chart.chart(found);
}
export async function procedures(charts, options = {}) {
  if (loaded && (await loaded)) ctx.chart.procedures(charts, options);
}
export const pickPoint = () => ctx.chart.pickPoint();
export const stopPicking = () => ctx.chart.stopPicking();
export const routes = (from, ends, on) => ctx.airRoutes.routes(from, ends, on);
export const routesShown = (codes, options = {}) => ctx.airRoutes.routesShown(codes, options);
export const lightRoute = (code) => ctx.airRoutes.lightRoute(code);
export const chartState = () => ({ ...ctx.chart.state(), routes: ctx.airRoutes.state() });
