// What the map does for its globe, sky, night, poles, auroras, city lights and snow: the sun's
// place, the night's shape on the flat map, when each is drawn, the imagery's sharpness on the
// globe and the planes turned to their headings as the globe shows them. The drawing itself is the
// sky's, the night globe's, the lights', the poles' and the snow's own.
import { auroraFeed, STALE_MS } from "./aurora.js";
import { invoke } from "./bridge.js";
import { atWindow, onLook, onSight, outOfSight } from "./idle.js";
import { cityLights, zoomFade, ZOOM_FADE } from "./nightlights.js";
import {
  CLOSE_IN,
  EDGE_COLOUR,
  ERROR_EASE_MS,
  ERROR_SEEN_ZOOM,
  globeMetrics,
  globeOnScreen,
  headingOnScreen,
  NIGHT_COLOUR,
  nightFade,
  nightShape,
  SATELLITE_POLES,
  sharpStep,
  sharpWanted,
  subsolar,
  TURN_CLOSE_ZOOM,
  TURN_STEP_DEG,
  wrap180,
} from "./map-night.js";
import { globeSky, sublunar } from "./sky.js";
import { nightGlobe } from "./nightglobe.js";
import { poleCaps } from "./poles.js";
import { perfOn, still } from "./perf.js";
import { hex, mix } from "./shared.js";
import * as snow from "./snow.js";

const MINUTE_MS = 60_000;

// ---- the poles' colours

const isHex = (c) => typeof c === "string" && /^#[0-9a-f]{6}$/i.test(c);
const paint = (map, id, name) => (map.getLayer(id) ? map.getPaintProperty(id, name) : undefined);

// The colour a "match" expression gives `value`, if a plain one.
function matched(expression, value) {
  if (!Array.isArray(expression) || expression[0] !== "match") return undefined;
  for (let i = 2; i + 1 < expression.length; i += 2) {
    const key = expression[i];
    if (key === value || (Array.isArray(key) && key.includes(value))) return expression[i + 1];
  }
  return undefined;
}

// The poles' colours in a look: the sea's in the north, the ice's in the south.
export function capColours(map, look) {
  if (look === "satellite") return { ...SATELLITE_POLES };
  let north;
  let south;
  if (look === "colour") {
    const land = paint(map, "c-land", "background-color");
    north = paint(map, "c-water", "fill-color");
    south = matched(paint(map, "c-cover", "fill-color"), "glacier");
    if (!isHex(south)) south = land;
  } else {
    const land = paint(map, "land", "background-color");
    north = paint(map, "water", "fill-color");
    if (!isHex(north)) north = land;
    const ice = paint(map, "ice", "fill-color");
    south = isHex(land) && isHex(ice) ? hex(mix(land, ice, 0.6)) : land;
  }
  return { north: isHex(north) ? north : "#000000", south: isHex(south) ? south : "#ffffff" };
}

// ---- MapLibre's globe quieted

// MapLibre measures the GPU's error in latitude by reading a pixel back some frames later and
// keeps drawing frames while a reading is on its way: here the transition is reported only for a
// while after a new correction, and the measuring is done only close in, where it matters.
const quieted = new WeakSet();
export function quietGlobe(map) {
  const projection = map.style && map.style.projection;
  const inner = projection && projection._verticalPerspectiveProjection;
  if (!inner || quieted.has(inner)) return false;
  if (typeof inner.hasTransition !== "function" || typeof inner.updateGPUdependent !== "function") return false;
  if (!("_errorMeasurementLastChangeTime" in inner)) return false;
  quieted.add(inner);
  const update = inner.updateGPUdependent.bind(inner);
  inner.hasTransition = () => performance.now() - inner._errorMeasurementLastChangeTime < ERROR_EASE_MS;
  inner.updateGPUdependent = (context) => {
    if (map.getZoom() < ERROR_SEEN_ZOOM) return;
    update(context);
  };
  return true;
}

// ---- the driver

// `ctx` is the map's frame (map.js): its map, palette, look, the flight's plane and the pilots;
// `switches` the stored switches and their listeners.
export function globeDriver(ctx, s) {
  const container = () => document.getElementById("map");
  const map = () => ctx.map;
  const isGlobe = () => {
    const p = map() && map().getProjection && map().getProjection();
    return !!p && p.type === "globe";
  };
  const satellite = () => ctx.look() === "satellite";
  const darkUnder = () => s.dark() || satellite();
  const sky = globeSky({
    globe: () => globeOnScreen(map()),
    fade: zoomFade,
    quiet: () => !atWindow(),
    still: () => still("motion").matches,
  });
  const night = nightGlobe({ colour: NIGHT_COLOUR, edgeColour: EDGE_COLOUR, fade: zoomFade, gone: ZOOM_FADE[1] });
  const lights = cityLights(new URL("night-lights.bin", import.meta.url).href);
  const poles = poleCaps(SATELLITE_POLES);
  let aurora = null;
  let whyNot = s.auroraWhyNot();
  let minute = 0;
  let close = null;
  let sharpFrame = 0;
  let capsNow = null;
  const feed = auroraFeed({
    ask: () => invoke("aurora"),
    wanted: () => auroraShows() && !outOfSight(),
    got: (forecast) => {
      aurora = forecast;
      sky.set({ aurora: forecast.grid });
    },
  });

  function auroraShows() {
    return s.globe() && s.aurora() && s.night() && darkUnder();
  }

  function dressAurora() {
    if (aurora && Date.now() - aurora.at > STALE_MS) {
      aurora = null;
      sky.set({ aurora: null });
    }
    sky.set({ auroraOn: auroraShows() });
    feed.refresh();
    const why = s.auroraWhyNot();
    if (why !== whyNot) {
      whyNot = why;
      s.tellSpace();
    }
  }

  function dayBlue(light) {
    if (light) return [0.78, 0.86, 1.0];
    if (satellite()) return [0.5, 0.7, 1.0];
    const primary = isHex(ctx.p.primary) ? ctx.p.primary : "#d0bcff";
    return mix(primary, "#9fc3ff", 0.45).map((c) => c / 255);
  }

  function dressSky() {
    if (!map()) return;
    const now = Date.now();
    const light = s.spaceLight();
    sky.set({
      on: isGlobe(),
      dark: !light,
      stars: s.stars(),
      sun: subsolar(now),
      moon: sublunar(now),
      blue: dayBlue(light),
      strength: light ? 0.6 : 1,
      clouds: s.clouds(),
    });
    const box = container();
    if (box) box.dataset.space = light ? "light" : "dark";
    dressAurora();
  }

  function southOf(colours) {
    if (!snow.snowKept()) return colours;
    return { ...colours, south: snow.snowOver(colours.south, ctx.look(), s.dark()) };
  }

  function dressPoles() {
    if (!map()) return;
    const colours = capColours(map(), ctx.look());
    capsNow = southOf(colours);
    poles.set(isGlobe(), capsNow);
    const box = container();
    if (box) box.style.setProperty("--map-ground", satellite() ? "#0e1116" : colours.north);
  }

  function drawNight() {
    const m = map();
    const t = Date.now();
    const source = m.getSource("night");
    if (source) source.setData(nightShape(t, ctx.line));
    const sun = subsolar(t);
    night.set({ sun });
    lights.set({ sun });
  }

  function minuteWork() {
    if (!map()) return;
    if (s.night()) drawNight();
    if (s.globe()) dressSky();
  }

  function setMinute() {
    clearInterval(minute);
    minute = 0;
    if (s.night() || s.globe()) {
      minute = setInterval(() => {
        if (!outOfSight()) minuteWork();
      }, MINUTE_MS);
    }
  }

  function showNight() {
    const m = map();
    if (!m || !m.getLayer("night")) return;
    const flat = s.night() && !s.globe();
    const visibility = flat ? "visible" : "none";
    for (const id of ["night", "night-edge"]) {
      if (m.getLayoutProperty(id, "visibility") !== visibility) m.setLayoutProperty(id, "visibility", visibility);
    }
    m.setPaintProperty("night", "fill-opacity", nightFade(satellite() ? 0.1 : 0.05));
    night.set({ on: s.night() && s.globe(), veil: satellite() ? 0.1 : 0.05 });
    lights.set({ on: s.night() && s.lights(), dark: darkUnder(), lean: perfOn("lights"), solid: perfOn("blur") });
    if (s.night()) drawNight();
    dressAurora();
    setMinute();
  }

  function groundBehind() {
    const m = map();
    const box = container();
    if (!m || !box) return;
    const value = m.getZoom() >= CLOSE_IN ? "1" : "";
    if (value !== close) {
      close = value;
      box.dataset.close = value;
    }
  }

  function sharpImagery(moving) {
    const m = map();
    const source = m && m.getSource("imagery");
    if (!source) return;
    const canvas = m.getCanvas();
    const { R } = globeMetrics(m);
    const want = sharpWanted({
      globe: isGlobe(),
      satellite: satellite(),
      lat: m.getCenter().lat,
      R,
      halfDiagonal: Math.hypot(canvas.clientWidth, canvas.clientHeight) / 2,
    });
    const has = Math.log2(256 / (source.tileSize || 256));
    const step = sharpStep(want, has, moving);
    if (step === null) return;
    // MapLibre reads the size each time it picks the tiles for a frame.
    source.tileSize = 256 / 2 ** step;
    m.triggerRepaint();
  }

  function turnPlanes(all) {
    const m = map();
    if (!m) return;
    if (!all && (!isGlobe() || m.getZoom() > TURN_CLOSE_ZOOM)) return;
    if (ctx.flight) ctx.flight.turn();
    if (all) ctx.pilots.turnAll();
  }

  // The aircraft's rotation for its heading, as MapLibre turns a marker aligned with the map.
  function planeAngle(at, heading, present) {
    const m = map();
    if (!m || !isGlobe()) return heading;
    const angle = wrap180(headingOnScreen(m, at, heading, true) + m.getBearing());
    return present !== undefined && Math.abs(wrap180(angle - present)) < TURN_STEP_DEG ? present : angle;
  }

  function showGlobe() {
    const m = map();
    if (!m || !m.getLayer("night")) return;
    const wanted = s.globe() ? "globe" : "mercator";
    const p = m.getProjection && m.getProjection();
    if (p && p.type === wanted) return;
    m.setProjection({ type: wanted });
    quietGlobe(m);
    turnPlanes(true);
    showNight();
    dressSky();
    dressPoles();
    sharpImagery(false);
  }

  // The month's snow: new tiles for both sources, only while shown and only when changed.
  function snowTiles() {
    const m = map();
    if (!m || !snow.snowKept()) return;
    for (const [id, kind] of [["snow", "sea"], ["snow-land", "land"]]) {
      const source = m.getSource(id);
      const tiles = snow.snowTiles(kind);
      if (source && source.setTiles && (!source.tiles || source.tiles[0] !== tiles[0])) source.setTiles(tiles);
    }
  }

  function showSnow() {
    const on = snow.snowKept();
    snow.watchMonth(on);
    if (!on) snow.dropSnow();
    const m = map();
    if (m && m.getLayer("night")) {
      ctx.setSnowShown(on);
      snowTiles();
      ctx.showLook();
      dressPoles();
    }
  }

  // The map's own layers: the poles and the night under everything of the map's own, the air last.
  function layers(under) {
    const m = map();
    if (!m.getSource("night")) m.addSource("night", { type: "geojson", data: ctx.empty });
    under(poles.layer);
    under({
      id: "night",
      type: "fill",
      source: "night",
      filter: ["==", ["geometry-type"], "Polygon"],
      layout: { visibility: "none" },
      paint: { "fill-color": NIGHT_COLOUR, "fill-opacity": nightFade(0.05), "fill-antialias": false },
      maxzoom: ZOOM_FADE[1],
    });
    under(night.layer);
    under(sky.glow);
    under(lights.layer);
    under({
      id: "night-edge",
      type: "line",
      source: "night",
      filter: ["==", ["geometry-type"], "LineString"],
      layout: { visibility: "none", "line-join": "round" },
      paint: { "line-color": EDGE_COLOUR, "line-opacity": nightFade(0.4), "line-width": 1.2 },
      maxzoom: ZOOM_FADE[1],
    });
  }

  function airLayer() {
    map().addLayer(sky.air);
  }

  let sightWatched = false;
  function attach() {
    const m = map();
    sky.attach(m);
    lights.set({ cover: document.getElementById("panel") });
    m.on("style.load", () => quietGlobe(m));
    quietGlobe(m);
    let frame = 0;
    m.on("move", () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        groundBehind();
        sharpImagery(true);
        turnPlanes(false);
      });
    });
    m.on("moveend", () => {
      cancelAnimationFrame(sharpFrame);
      sharpFrame = requestAnimationFrame(() => sharpImagery(false));
    });
    groundBehind();
    if (!sightWatched) {
      sightWatched = true;
      // The sky goes quiet while the pilot is away from the window.
      onLook(() => sky.kick());
      onSight(() => {
        minuteWork();
        if (snow.snowKept()) snow.watchMonth(true);
      });
    }
    showNight();
    dressSky();
    showSnow();
    sharpImagery(false);
  }

  snow.onSnowMonth(() => snowTiles());

  // Space, stars, Milky Way, auroras, the night or the theme changed.
  function spaceChanged() {
    if (!map()) return;
    showNight();
    dressSky();
    dressPoles();
  }

  function lookChanged() {
    if (!map()) return;
    showNight();
    dressSky();
    dressPoles();
    sharpImagery(false);
  }

  return {
    layers,
    airLayer,
    spaceChanged,
    lookChanged,
    attach,
    showGlobe,
    showNight,
    showSnow,
    dressSky,
    dressPoles,
    planeAngle,
    kick: () => sky.kick(),
    perfChanged: () => {
      lights.set({ lean: perfOn("lights"), solid: perfOn("blur") });
      sky.kick();
    },
    state: () => ({ aurora, imageryTile: map()?.getSource("imagery")?.tileSize ?? null, poles: capsNow, lights: lights.state() }),
  };
}
