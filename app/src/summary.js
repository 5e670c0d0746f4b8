// The flight summary window: one logged flight as a picture, its card under its map framed to the
// flight, in a light or dark look of its own ("summary-theme"), saved as a PNG or copied, and the
// flight exported as CSV, GPX or KML. The window may call only export_logbook, flight,
// ignore_clipboard, save_summary, show_saved and summary_flight, and hear "summary"; nothing else is
// imported that would call more. The expressive redesign's module is imported for its side effect:
// the redesign on the summary's controls when it is switched on.
import { invoke, listen } from "./bridge.js";
import "./expressive.js";
import { flightExport } from "./flight-export.js";
import { ATTRIBUTION, colours, hostsSetting, mapStyle, setHosts, tileHosts } from "./map-style.js";
import { canvasFor, paintBox, paintText, pngOf } from "./picture-paint.js";
import "./reload-key.js";
import {
  DEFAULT_ACCENT,
  airTime,
  copyPng,
  duration,
  el,
  flightOffset,
  greatCircle,
  keep,
  kept,
  localDate,
  near,
  num,
  palette,
  sentence,
  toRad,
  unwrap,
  verdict,
} from "./shared.js";

const THEME_KEY = "summary-theme";
// How long the tile hosts may take before the picture is taken with the map's background alone.
const TILE_WAIT_MS = 8000;
const OWN = "summary-";
// The map's size in the picture less the frame's padding, in CSS pixels.
const PICTURE_PX = [960 - 2 * 56, 500 - 2 * 56];
const $ = (id) => document.getElementById(id);
const finite = (v) => typeof v === "number" && Number.isFinite(v);

let shown = null; // the flight on the picture
let asked = 0; // the drawing under way; an older one stops where it finds a newer
let map = null; // the map once made, or null
let mapTried = false; // the map starts as the page loads, while the flight is on its way
let styleIn = false; // whether the map has taken in a style that a new one can be compared with
let ready = false;

// ---- the flight's words

const placed = (p) => !!p && finite(p.latitude) && finite(p.longitude);
const code = (p) => (p && typeof p.code === "string" ? p.code : "");
const placeName = (p) => (p && (p.town || p.name)) || "";

function routeWords(f) {
  const from = code(f.origin);
  const to = code(f.destination);
  if (from && to) return { from, to };
  if (from) return { from: `From ${from}`, to: "" };
  if (to) return { from: `To ${to}`, to: "" };
  return { from: f.callsign || f.aircraft || "Flight", to: "" };
}

function blockSeconds(f) {
  const end = finite(f.parked) ? f.parked : f.ended;
  return finite(end) && finite(f.started) && end > f.started ? end - f.started : 0;
}

function airSecondsOf(f) {
  if (f.takeoff && f.touchdown && finite(f.takeoff.t) && finite(f.touchdown.t)) {
    return Math.max(0, f.touchdown.t - f.takeoff.t);
  }
  return f.imported && finite(f.imported.airS) ? f.imported.airS : 0;
}

// The card's figures: [label, value, landing word or null].
function figuresOf(f) {
  const out = [];
  const block = blockSeconds(f);
  if (block > 0) out.push(["Block", duration(block / 3600), null]);
  const air = airSecondsOf(f);
  if (air > 0) out.push(["Air", airTime(air / 3600), null]);
  if (finite(f.distanceNm) && f.distanceNm > 0) out.push(["Distance", `${num(f.distanceNm)} nm`, null]);
  if (f.touchdown) {
    const rate = f.touchdown.rateFpm;
    const said = verdict(rate);
    const value = finite(f.landingScore) ? `${f.landingScore}/100` : finite(rate) ? `${num(Math.abs(rate))} fpm` : null;
    if (value) out.push(["Landing", value, said]);
  }
  return out;
}

function fillCard(f) {
  const { from, to } = routeWords(f);
  $("sc-from").textContent = from;
  $("sc-to").textContent = to;
  $("sc-arrow").hidden = !to;
  const names = [placeName(f.origin), placeName(f.destination)].filter(Boolean);
  $("sc-places").textContent = names.join(" → ");
  $("sc-date").textContent = finite(f.started)
    ? localDate(f.started, { weekday: "long", day: "numeric", month: "long", year: "numeric" }, flightOffset(f))
    : "";
  $("sc-who").textContent = [f.airline, f.callsign, f.aircraft || f.model, f.registration].filter(Boolean).join(" · ");
  const figures = figuresOf(f).map(([label, value, said]) => {
    const dt = el("dt", null, label);
    const dd = el("dd", null, value);
    dt.dataset.text = "";
    dd.dataset.text = "";
    const item = el("div", "sc-figure", [dt, dd]);
    if (said) {
      const word = el("span", "sc-word", said.word);
      word.dataset.text = "";
      word.dataset.tone = said.tone;
      item.append(word);
    }
    return item;
  });
  $("sc-figures").replaceChildren(...figures);
}

// ---- the map

// What the map draws: the track (or, without one, the great circle between the airports, dashed)
// in one piece across the date line, the airports, and the box to frame; null when there's no place.
function drawingOf(f) {
  const ends = [f.origin, f.destination].filter(placed);
  const points = Array.isArray(f.points) ? f.points.filter((p) => p && finite(p.lat) && finite(p.lon)) : [];
  let path = null;
  let dashed = false;
  if (points.length >= 2) {
    path = points.map((p) => [p.lon, p.lat]);
  } else if (ends.length === 2) {
    const arc = greatCircle(ends[0], ends[1]);
    if (arc) {
      path = arc.map((p) => [p.lon, p.lat]);
      dashed = true;
    }
  }
  if (!path && !ends.length) return null;
  if (path) {
    const lons = unwrap(path.map((p) => p[0]));
    path = path.map((p, i) => [lons[i], p[1]]);
  }
  const endPlaces = [];
  if (placed(f.origin)) endPlaces.push([path ? near(f.origin.longitude, path[0][0]) : f.origin.longitude, f.origin.latitude]);
  if (placed(f.destination)) {
    const ref = path ? path[path.length - 1][0] : endPlaces.length ? endPlaces[0][0] : f.destination.longitude;
    endPlaces.push([near(f.destination.longitude, ref), f.destination.latitude]);
  }
  let west = Infinity;
  let east = -Infinity;
  let south = Infinity;
  let north = -Infinity;
  for (const [lon, lat] of [...(path || []), ...endPlaces]) {
    west = Math.min(west, lon);
    east = Math.max(east, lon);
    south = Math.min(south, lat);
    north = Math.max(north, lat);
  }
  const clampLat = (lat) => Math.max(-85, Math.min(85, lat));
  return { path: path && thinned(path), dashed, ends: endPlaces, bounds: [[west, clampLat(south)], [east, clampLat(north)]] };
}

const mercatorY = (lat) => {
  const s = Math.sin(Math.max(-85, Math.min(85, lat)) * toRad);
  return Math.log((1 + s) / (1 - s)) / (4 * Math.PI);
};

// The path as the framed picture can show it: a point closer than half a pixel to the last
// one kept adds nothing but work for the map (a long flight has tens of thousands).
function thinned(path) {
  const x = path.map((p) => p[0] / 360);
  const y = path.map((p) => mercatorY(p[1]));
  const perPixel = Math.max((Math.max(...x) - Math.min(...x)) / PICTURE_PX[0], (Math.max(...y) - Math.min(...y)) / PICTURE_PX[1]);
  const least = (perPixel / 2) ** 2;
  const kept = [path[0]];
  let last = 0;
  for (let i = 1; i < path.length - 1; i++) {
    if ((x[i] - x[last]) ** 2 + (y[i] - y[last]) ** 2 >= least) {
      kept.push(path[i]);
      last = i;
    }
  }
  if (path.length > 1) kept.push(path[path.length - 1]);
  return kept;
}

function styleFor(p, dark, drawing) {
  const style = mapStyle(p, dark, { airports: false });
  const land = colours(p, dark).land;
  const line = { type: "Feature", properties: {}, geometry: { type: "LineString", coordinates: drawing.path || [] } };
  const ends = drawing.ends.map((at) => ({ type: "Feature", properties: {}, geometry: { type: "Point", coordinates: at } }));
  style.sources[OWN + "line"] = { type: "geojson", data: drawing.path ? line : { type: "FeatureCollection", features: [] } };
  style.sources[OWN + "ends"] = { type: "geojson", data: { type: "FeatureCollection", features: ends } };
  const round = { "line-join": "round", "line-cap": "round" };
  style.layers.push(
    { id: OWN + "casing", type: "line", source: OWN + "line", layout: round, paint: { "line-color": land, "line-width": 8, "line-opacity": 0.85 } },
    {
      id: OWN + "line",
      type: "line",
      source: OWN + "line",
      layout: round,
      paint: { "line-color": p.primary, "line-width": 3.5, ...(drawing.dashed ? { "line-dasharray": [2, 1.5] } : {}) },
    },
    {
      id: OWN + "ends",
      type: "circle",
      source: OWN + "ends",
      paint: { "circle-radius": 6, "circle-color": p.primary, "circle-stroke-color": land, "circle-stroke-width": 3 },
    },
  );
  return style;
}

// Only what needs no tile host: the background and the flight.
function withoutTiles(style) {
  const sources = Object.fromEntries(Object.entries(style.sources).filter(([name]) => name.startsWith(OWN)));
  const layers = style.layers.filter((l) => !l.source || l.source.startsWith(OWN));
  const { glyphs, ...rest } = style;
  return { ...rest, sources, layers };
}

function makeMap(style) {
  const gl = window.maplibregl;
  if (!gl) throw new Error("the map library didn't load");
  const made = new gl.Map({
    container: $("summary-map"),
    style,
    center: [0, 0],
    zoom: 1,
    interactive: false,
    attributionControl: false,
    fadeDuration: 0,
    canvasContextAttributes: { preserveDrawingBuffer: true },
  });
  made.on("style.load", () => (styleIn = true));
  made.on("error", (e) => {
    console.warn("summary:", e && e.error && e.error.message ? e.error.message : e);
    // A failed request asks for no frame; without one the map wouldn't see it has nothing left.
    made.triggerRepaint();
  });
  return made;
}

// Resolves with false once the map is idle, or with true when the tile hosts kept it waiting.
function settled(m, limit) {
  return new Promise((resolve) => {
    let timer = 0;
    const done = (late) => {
      clearTimeout(timer);
      m.off("idle", onIdle);
      resolve(late);
    };
    const onIdle = () => done(false);
    timer = setTimeout(() => done(true), limit);
    m.on("idle", onIdle);
    m.triggerRepaint();
  });
}

function frame(m, drawing) {
  m.resize();
  const [[west, south], [east, north]] = drawing.bounds;
  if (east - west < 0.0001 && north - south < 0.0001) {
    m.jumpTo({ center: [west, south], zoom: 7 });
  } else {
    m.fitBounds(drawing.bounds, { padding: 56, maxZoom: 11, animate: false });
  }
}

const NOTHING = { path: null, dashed: false, ends: [] };

// The map, made once in the look given; null when it can't be (no WebGL, no library). It isn't
// waited for: a tile host that never answers would keep it from loading.
function startMap(p, dark) {
  if (!mapTried) {
    try {
      map = makeMap(styleFor(p, dark, NOTHING));
    } catch (error) {
      console.warn("summary: no map:", error && error.message ? error.message : error);
    }
    mapTried = true;
  }
  return map;
}

// Once the map has a style, the library compares the next with it and changes only what differs
// (mostly the flight's data); before, it takes the next whole.
function restyle(m, style) {
  if (styleIn) {
    m.setStyle(style);
  } else {
    m.setStyle(style, { diff: false });
  }
}

async function drawMap(m, drawing, p, dark, mine) {
  const style = styleFor(p, dark, drawing);
  restyle(m, style);
  frame(m, drawing);
  const late = await settled(m, TILE_WAIT_MS);
  if (mine !== asked || !late) return;
  console.warn("summary: the map's tiles didn't come; the picture has its background alone");
  // Whole, so that nothing waits on the hosts' requests still open.
  m.setStyle(withoutTiles(style), { diff: false });
  await settled(m, TILE_WAIT_MS);
}

// ---- the look

const looks = new Map();

function accentSeed() {
  const seed = (kept("tbn.accent") || "").toLowerCase();
  return /^#[0-9a-f]{6}$/.test(seed) ? seed : DEFAULT_ACCENT;
}

const summaryDark = () => kept(THEME_KEY) !== "light";

// The picture's colours in its own look, from the pilot's accent.
function lookOf(dark) {
  const key = `${accentSeed()}|${dark}`;
  if (!looks.has(key)) {
    const made = window.M3.color.scheme({ seed: accentSeed(), dark }).catch((error) => {
      console.warn("summary: the look's colours:", error && error.message ? error.message : error);
      looks.delete(key);
      return null;
    });
    looks.set(key, made);
  }
  return looks.get(key);
}

function dressPicture(colors, dark) {
  const picture = $("summary-picture");
  picture.dataset.look = dark ? "dark" : "light";
  if (colors) window.M3.color.apply(colors, picture);
  const p = colors || palette();
  picture.style.setProperty("--summary-land", colours(p, dark).land);
  return p;
}

// ---- drawing

function setReady(on) {
  ready = on;
  document.body.dataset.state = on ? "ready" : "drawing";
  $("summary-save").disabled = !on;
  $("summary-copy").disabled = !on;
  if (on) performance.mark("summary picture ready");
}

function note(text, state) {
  shown = null;
  $("summary-export").hidden = true;
  $("summary-note").textContent = text;
  $("summary-note").hidden = false;
  $("summary-picture").hidden = true;
  ready = false;
  document.body.dataset.state = state;
  $("summary-save").disabled = true;
  $("summary-copy").disabled = true;
}

async function draw(mine) {
  const f = shown;
  setReady(false);
  const dark = summaryDark();
  const colors = await lookOf(dark);
  if (mine !== asked) return;
  const p = dressPicture(colors, dark);
  fillCard(f);
  const drawing = drawingOf(f);
  const mapBox = $("summary-map");
  const m = drawing ? startMap(p, dark) : null;
  if (mine !== asked) return;
  mapBox.hidden = !m;
  $("sc-credit").textContent = m && tileHosts() ? ATTRIBUTION : "";
  $("summary-note").hidden = true;
  $("summary-picture").hidden = false;
  $("summary-picture").classList.remove("is-waiting");
  if (m) await drawMap(m, drawing, p, dark, mine);
  await document.fonts.ready;
  if (mine === asked) setReady(true);
}

async function showFlight(id) {
  const mine = ++asked;
  if (typeof id !== "string" || !id) {
    note("No flight chosen yet", "empty");
    return;
  }
  setReady(false);
  let flight = null;
  try {
    flight = await invoke("flight", { id });
  } catch (error) {
    if (mine === asked) note(`Couldn't open the flight: ${error}`, "failed");
    return;
  }
  if (mine !== asked) return;
  if (!flight || typeof flight !== "object") {
    note("Couldn't open the flight: no such flight", "failed");
    return;
  }
  shown = { ...flight, id: flight.id || id };
  $("summary-export").hidden = false;
  await draw(mine);
}

// ---- the picture as a PNG

// The map's canvas and the card in one PNG at the screen's pixel ratio.
export async function picturePng() {
  const picture = $("summary-picture");
  const { canvas, g, origin } = canvasFor(picture);
  paintBox(g, picture, origin);
  const mapBox = $("summary-map");
  if (map && !mapBox.hidden) {
    const r = mapBox.getBoundingClientRect();
    paintBox(g, mapBox, origin);
    g.drawImage(map.getCanvas(), r.left - origin.left, r.top - origin.top, r.width, r.height);
  }
  paintBox(g, $("summary-card"), origin);
  for (const word of picture.querySelectorAll(".sc-word")) paintBox(g, word, origin);
  for (const node of picture.querySelectorAll("[data-text]")) paintText(g, node, origin);
  return pngOf(canvas);
}

function savedAs(name) {
  const toast = window.M3.toast(`Saved as ${name}`, { symbol: "check", timeout: 6000 });
  const box = document.querySelector(".m3-toast");
  if (!box) return;
  box.querySelector(".summary-show")?.remove();
  const show = el("button", "m3-btn text small summary-show", "Show");
  show.type = "button";
  show.addEventListener("click", () => {
    toast.close();
    invoke("show_saved").catch((error) => window.M3.snackbar(`Couldn't show it: ${error}`));
  });
  box.append(show);
}

async function save() {
  if (!ready || !shown) return;
  const button = $("summary-save");
  button.disabled = true;
  try {
    const png = await picturePng();
    const bytes = new Uint8Array(await png.arrayBuffer());
    const name = await invoke("save_summary", bytes, { headers: { "x-flight": shown.id } });
    if (typeof name === "string" && name) savedAs(name);
  } catch (error) {
    window.M3.snackbar(`Couldn't save the picture: ${sentence(error)}`);
  } finally {
    button.disabled = !ready;
  }
}

function copy() {
  if (!ready || !shown) return;
  copyPng(picturePng, "summary").then(
    () => window.M3.toast("Copied", { symbol: "content_copy" }),
    (error) => window.M3.snackbar(`Couldn't copy the picture: ${sentence(error)}`),
  );
}

// The map once made, for a look at what it frames.
export function summaryMap() {
  return map;
}

// ---- start

function followLook() {
  $("summary-dark").checked = summaryDark();
  if (shown) draw(++asked);
}

async function start() {
  $("summary-dark").checked = summaryDark();
  $("summary-dark").addEventListener("change", (e) => {
    keep(THEME_KEY, e.target.checked ? "dark" : "light");
    followLook();
  });
  window.addEventListener("storage", (e) => {
    if (e.key === THEME_KEY || e.key === null) followLook();
  });
  flightExport($("summary-export"), () => shown && shown.id);
  $("summary-save").addEventListener("click", save);
  $("summary-copy").addEventListener("click", copy);
  setHosts(await hostsSetting());
  // The look and the map get ready while the flight is asked for.
  const dark = summaryDark();
  lookOf(dark).then((colors) => startMap(dressPicture(colors, dark), dark));
  try {
    await listen("summary", (id) => showFlight(id));
  } catch (error) {
    console.warn("summary: not told of other flights:", error);
  }
  const mine = asked;
  let id = null;
  try {
    id = await invoke("summary_flight");
  } catch (error) {
    if (mine === asked) note(`Couldn't find the flight: ${error}`, "failed");
    return;
  }
  // A "summary" heard meanwhile named the flight to show.
  if (mine === asked) showFlight(id);
}

start();
