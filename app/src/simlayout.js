// The simulator's own layout of an airport, drawn on the map in place of the base map's paving: at
// the aircraft's airport while it is on or near the ground, and at the airport panel's airport
// while the panel shows it. The layout comes from the native `airport_layout` command.
import { invoke } from "./bridge.js";
import { airportInk } from "./map-style.js";
import { PARKING } from "./mapkinds.js";

export const NEAR_FT = 3000;
// The aircraft's airport is asked again only once it has moved this far.
export const ASK_AGAIN_NM = 2;
const M_PER_DEG = 111_320;
const EMPTY = { type: "FeatureCollection", features: [] };
export const SIM_LAYERS = [
  "sim-stands",
  "sim-runways",
  "sim-taxiways",
  "sim-runway-lines",
  "sim-taxi-lines",
  "sim-taxi-names",
  "sim-spot-marks",
  "sim-spot-names",
];

const finite = (v) => typeof v === "number" && Number.isFinite(v);

// Metres east and north of a place, and back.
function local(lon0, lat0) {
  const k = M_PER_DEG * Math.cos((lat0 * Math.PI) / 180);
  return {
    to: ([lon, lat]) => [(lon - lon0) * k, (lat - lat0) * M_PER_DEG],
    from: ([x, y]) => [lon0 + x / k, lat0 + y / M_PER_DEG],
  };
}

const dir = (deg) => [Math.sin((deg * Math.PI) / 180), Math.cos((deg * Math.PI) / 180)];
const ring = (points) => [...points, points[0]];
const feature = (type, coordinates, properties = {}) => ({ type: "Feature", properties, geometry: { type, coordinates } });

// A band of `width` metres along a - b (metres), its middle `offset` metres to the right.
function band(a, b, width, offset = 0) {
  const len = Math.hypot(b[0] - a[0], b[1] - a[1]) || 1;
  const u = [(b[0] - a[0]) / len, (b[1] - a[1]) / len];
  const r = [u[1], -u[0]];
  const side = (k) => [r[0] * k, r[1] * k];
  const [lo, hi] = [side(offset - width / 2), side(offset + width / 2)];
  return ring([
    [a[0] + lo[0], a[1] + lo[1]],
    [b[0] + lo[0], b[1] + lo[1]],
    [b[0] + hi[0], b[1] + hi[1]],
    [a[0] + hi[0], a[1] + hi[1]],
  ]);
}

// The layout as GeoJSON: paving, lines, names and spots, each feature with a `kind`.
export function layoutFeatures(layout) {
  if (!layout || !finite(layout.lat) || !finite(layout.lon)) return EMPTY;
  const m = local(layout.lon, layout.lat);
  const back = (points) => points.map(m.from);
  const out = [];
  for (const r of Array.isArray(layout.runways) ? layout.runways : []) {
    if (!finite(r.lat) || !finite(r.lon) || !finite(r.heading) || !(r.lengthM > 0)) continue;
    const c = m.to([r.lon, r.lat]);
    const u = dir(r.heading);
    const half = r.lengthM / 2;
    const a = [c[0] - u[0] * half, c[1] - u[1] * half];
    const b = [c[0] + u[0] * half, c[1] + u[1] * half];
    out.push(feature("Polygon", [back(band(a, b, r.widthM > 0 ? r.widthM : 30))], { kind: "runway" }));
    out.push(feature("LineString", back([a, b]), { kind: "runway-line" }));
  }
  for (const p of Array.isArray(layout.paths) ? layout.paths : []) {
    if (!Array.isArray(p.from) || !Array.isArray(p.to) || ![...p.from, ...p.to].every(finite)) continue;
    const [a, b] = [m.to(p.from), m.to(p.to)];
    if (p.widthM > 0 && p.kind !== "closed") out.push(feature("Polygon", [back(band(a, b, p.widthM, p.offsetM || 0))], { kind: "taxiway" }));
    if (p.centreLine) out.push(feature("LineString", [p.from, p.to], { kind: "taxi-line" }));
    if (p.name && p.kind === "taxi") out.push(feature("LineString", [p.from, p.to], { kind: "taxi-name", name: String(p.name) }));
  }
  for (const s of Array.isArray(layout.spots) ? layout.spots : []) {
    if (!finite(s.lat) || !finite(s.lon)) continue;
    const c = m.to([s.lon, s.lat]);
    const radius = s.radiusM > 0 ? s.radiusM : 10;
    const circle = Array.from({ length: 16 }, (_, i) => {
      const a = (i / 16) * Math.PI * 2;
      return [c[0] + Math.cos(a) * radius, c[1] + Math.sin(a) * radius];
    });
    const kind = Object.hasOwn(PARKING, s.kind) ? s.kind : "gate";
    out.push(feature("Polygon", [back(ring(circle))], { kind: "stand" }));
    out.push(feature("Point", [s.lon, s.lat], { kind: "spot", spot: kind, name: s.name === null || s.name === undefined ? "" : String(s.name) }));
    if (s.jetway && finite(s.heading)) {
      const u = dir(s.heading);
      const r = [u[1], -u[0]];
      const a = [c[0] + r[0] * radius * 0.6, c[1] + r[1] * radius * 0.6];
      const b = [a[0] - u[0] * radius, a[1] - u[1] * radius];
      out.push(feature("Polygon", [back(band(a, b, 3))], { kind: "jetway" }));
    }
  }
  return { type: "FeatureCollection", features: out };
}

export function simLayout({ look, palette, dark, under, over, touch = false, drawn = () => {} }) {
  const state = { drawn: false, aircraft: null, panel: null, panelOpen: false, codes: [] };
  const layouts = new Map();
  const asking = new Set();
  let map = null;
  let askedAt = null;
  let risen = 0;

  function ink() {
    return airportInk(palette(), dark(), look());
  }

  function paints() {
    const k = ink();
    const none = "rgba(0,0,0,0)";
    return {
      "sim-stands": { "fill-color": k.apron || none },
      "sim-runways": { "fill-color": k.runway || none },
      "sim-taxiways": { "fill-color": k.taxiway || none },
      "sim-runway-lines": { "line-color": k.marking, "line-width": 1.5, "line-dasharray": [6, 4] },
      "sim-taxi-lines": { "line-color": k.line, "line-width": 1.2 },
      "sim-taxi-names": { "text-color": k.ink, "text-halo-color": k.line, "text-halo-width": 3 },
      "sim-spot-marks": {},
      "sim-spot-names": { "text-color": k.marking, "text-halo-color": k.ink, "text-halo-width": 1.5 },
      "sim-jetways": { "fill-extrusion-color": "#9a9da6", "fill-extrusion-height": 4 * risen, "fill-extrusion-opacity": 0.9 },
    };
  }

  function attach(m) {
    map = m;
    m.addSource("sim-layout", { type: "geojson", data: EMPTY });
    const p = paints();
    const kind = (k) => ["==", ["get", "kind"], k];
    const below = under();
    const add = (layer) => m.addLayer({ ...layer, source: "sim-layout", paint: p[layer.id] }, below);
    add({ id: "sim-stands", type: "fill", filter: kind("stand") });
    add({ id: "sim-runways", type: "fill", filter: kind("runway") });
    add({ id: "sim-taxiways", type: "fill", filter: kind("taxiway") });
    add({ id: "sim-runway-lines", type: "line", filter: kind("runway-line"), minzoom: 13 });
    add({ id: "sim-taxi-lines", type: "line", filter: kind("taxi-line"), minzoom: 14 });
    add({
      id: "sim-taxi-names",
      type: "symbol",
      filter: kind("taxi-name"),
      minzoom: 15,
      layout: { "symbol-placement": "line", "text-field": ["get", "name"], "text-font": ["Noto Sans Bold"], "text-size": 11 },
    });
    add({
      id: "sim-spot-marks",
      type: "symbol",
      filter: kind("spot"),
      minzoom: 15,
      layout: { "icon-image": ["concat", "spot-", ["get", "spot"]], "icon-size": 0.6, "icon-allow-overlap": true },
    });
    add({
      id: "sim-spot-names",
      type: "symbol",
      filter: kind("spot"),
      minzoom: 17,
      layout: { "text-field": ["get", "name"], "text-font": ["Noto Sans Bold"], "text-size": 10, "text-offset": [0, 1.2], "text-optional": true },
    });
    m.addLayer({ id: "sim-jetways", type: "fill-extrusion", source: "sim-layout", filter: kind("jetway"), minzoom: 15, paint: p["sim-jetways"] }, over());
    show();
  }

  // What is drawn: the aircraft's airport, and the panel's while the panel shows it.
  function show() {
    const codes = [state.aircraft, state.panelOpen ? state.panel : null].filter((c, i, all) => c && all.indexOf(c) === i && layouts.get(c));
    state.codes = codes;
    if (map && map.getSource("sim-layout")) {
      const features = codes.flatMap((c) => layoutFeatures(layouts.get(c)).features);
      map.getSource("sim-layout").setData({ type: "FeatureCollection", features });
    }
    const now = codes.length > 0;
    if (now !== state.drawn) {
      state.drawn = now;
      drawn();
    }
  }

  async function ask(args, key) {
    if (asking.has(key)) return null;
    asking.add(key);
    try {
      const answer = await invoke("airport_layout", args);
      if (answer && answer.from === "sim" && answer.layout && answer.code) {
        layouts.set(answer.code, answer.layout);
        return answer.code;
      }
      return answer && answer.code ? answer.code : null;
    } catch (error) {
      console.warn("map: sim layout:", error && error.message ? error.message : error);
      return null;
    } finally {
      asking.delete(key);
    }
  }

  // Each reading: near the ground, the aircraft's airport is asked for once it has moved on.
  async function near(at, attitude) {
    if (touch || !Array.isArray(at) || !finite(at[0]) || !finite(at[1])) return;
    const low = attitude && (attitude.onGround || (finite(attitude.aglFt) && attitude.aglFt < NEAR_FT));
    if (!low) {
      if (state.aircraft) {
        state.aircraft = null;
        show();
      }
      return;
    }
    if (askedAt && Math.hypot((at[0] - askedAt[0]) * Math.cos((at[1] * Math.PI) / 180), at[1] - askedAt[1]) * 60 < ASK_AGAIN_NM) return;
    askedAt = at;
    const code = await ask({ code: null, lat: at[1], lon: at[0] }, `at ${at}`);
    state.aircraft = code && layouts.has(code) ? code : null;
    show();
  }

  async function panel(code) {
    state.panel = code || null;
    if (code && !layouts.has(code) && !touch) await ask({ code, lat: null, lon: null }, code);
    show();
  }

  function panelShown(open) {
    state.panelOpen = !!open;
    show();
  }

  function dress() {
    if (!map || !map.getLayer("sim-runways")) return;
    for (const [id, props] of Object.entries(paints())) for (const [k, v] of Object.entries(props)) map.setPaintProperty(id, k, v);
  }

  function rise(k) {
    risen = Math.max(0, Math.min(1, Number(k) || 0));
    if (map && map.getLayer("sim-jetways")) map.setPaintProperty("sim-jetways", "fill-extrusion-height", 4 * risen);
  }

  return { attach, near, panel, panelShown, dress, rise, state };
}
