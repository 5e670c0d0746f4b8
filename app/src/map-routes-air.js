// The airline routes from the panel's airport on the map: a great circle to each place flown to,
// shown, greyed and lit as the Flights tab's list filters and points at them, hovered and picked,
// and framed once the list has settled. The lines are drawn by a layer of their own (a geojson
// source would copy thousands of points to the map's worker and tile them on every call); their
// ends are a small source whose feature-state follows the lines'.
import { AIRPORT_LAYERS } from "./map-airports.js";
import { setVisible } from "./map-chart.js";
import { joinBoxes, routeLines, MEET_PX, ROUTES_FADE_ZOOM, ROUTES_FIT_MS, ROUTES_ZOOM } from "./map-chart-data.js";
import { linesLayer } from "./map-log-lines.js";
import { still } from "./perf.js";
import { near } from "./shared.js";

export const ROUTE_LAYERS = ["apt-routes", "apt-route-ends"];
// How near the pointer must come to a shown route, in pixels.
const HIT_PX = 6;
// The lines' passes: the greyed ones, then those shown, over them.
const GREYED = 0;
const SHOWN = 1;
const FIT = { top: 70, right: 90, bottom: 70, left: 50, ms: 700 };
const AS_NEW = { shown: true, dim: false, lit: false };
const noop = () => {};
const finite = (v) => typeof v === "number" && Number.isFinite(v);
// The lines fade out between two zooms and aren't drawn past the second.
const fade = (zoom) => (zoom >= ROUTES_FADE_ZOOM[1] ? 0 : Math.min(1, (ROUTES_FADE_ZOOM[1] - zoom) / (ROUTES_FADE_ZOOM[1] - ROUTES_FADE_ZOOM[0])));

export function airRoutesLayer(ctx) {
  let asked = 0;
  let from = null;
  let on = { hover: noop, pick: noop };
  let routes = new Map();
  // Each route's line by its code.
  let index = new Map();
  const lines = linesLayer("apt-routes", { passes: 2, fade, what: "the airport's routes" });
  let wanted = new Set();
  let greyed = new Set();
  // What the map holds for each code: it keeps a code's state across new data.
  const had = new Map();
  let hovered = null;
  let listLit = null;
  let fitTimer = 0;
  let shown = false;

  const map = () => ctx.map;
  const drawn = () => !!ctx.map && !!ctx.map.getSource("apt-routes");
  const stateOf = (code) => (wanted.has(code) || !routes.has(code) ? "on" : greyed.has(code) ? "dim" : "off");

  const satellite = () => ctx.look() === "satellite";
  // Whether the lines were last coloured for the imagery, kept so that a line's look reads no setting.
  let imagery = false;

  function colours() {
    const p = ctx.p;
    imagery = satellite();
    lines.colour(SHOWN, imagery ? "#ffffff" : p.primary || "#d0bcff");
    lines.colour(GREYED, imagery ? "#d6d6d6" : p.onSurfaceVariant || "#cac4d0");
  }

  // A route's line in both passes: greyed in the one, shown in the other, wider when lit.
  function look(i, { shown: isShown, dim, lit }) {
    lines.look(GREYED, i, lit ? 2.6 : 1.1, isShown && dim ? (lit ? 0.9 : 0.3) : 0);
    lines.look(SHOWN, i, lit ? 3.5 : imagery ? 2.2 : 1.6, !isShown || dim ? 0 : lit ? 1 : imagery ? 0.7 : 0.55);
  }

  function paint() {
    const primary = satellite() ? "#ffffff" : ctx.p.primary || "#d0bcff";
    const state = (key, byDefault) => ["boolean", ["feature-state", key], byDefault];
    const isShown = state("shown", true);
    const dim = state("dim", false);
    const lit = state("lit", false);
    const ends = ["interpolate", ["linear"], ["zoom"], ROUTES_FADE_ZOOM[0], ["case", ["!", isShown], 0, ["all", dim, ["!", lit]], 0.45, 1], ROUTES_FADE_ZOOM[1], 0];
    return {
      "apt-route-ends": {
        "circle-radius": ["case", lit, 4.5, dim, 2.2, 3],
        "circle-color": ["case", dim, "#8e9099", primary],
        "circle-stroke-color": ctx.p.surface || "#141218",
        "circle-stroke-width": 1.5,
        "circle-opacity": ends,
        "circle-stroke-opacity": ends,
      },
    };
  }

  function layers() {
    const m = map();
    m.addSource("apt-routes", { type: "geojson", data: ctx.empty, promoteId: "code" });
    ctx.guard(m.getSource("apt-routes"));
    const pt = paint();
    const hidden = { visibility: "none" };
    const over = ["live-planned", "seas"].find((id) => m.getLayer(id));
    colours();
    m.addLayer(lines.layer, over);
    m.setLayoutProperty("apt-routes", "visibility", "none");
    m.addLayer(
      { id: "apt-route-ends", type: "circle", source: "apt-routes", maxzoom: ROUTES_FADE_ZOOM[1], layout: hidden, paint: pt["apt-route-ends"] },
      m.getLayer("apt-marks-s") ? "apt-marks-s" : undefined,
    );
    m.on("mousemove", (e) => !ctx.touch && pointed(e));
    m.getCanvas().addEventListener("mouseleave", () => letGo(true));
    m.on("click", (e) => !ctx.touch && clicked(e));
  }

  function repaint() {
    if (!drawn()) return;
    for (const [id, props] of Object.entries(paint())) for (const [k, v] of Object.entries(props)) map().setPaintProperty(id, k, v);
    colours();
    for (const [code, i] of index) look(i, had.get(code) || AS_NEW);
    lines.redraw();
  }

  function showLayers(on) {
    shown = on;
    setVisible(map(), ROUTE_LAYERS, on);
    if (!on) letGo(true);
  }

  // ---- feature-state, written only where it changes

  function write(code, change) {
    const have = had.get(code) || AS_NEW;
    if (Object.keys(change).every((k) => have[k] === change[k])) return;
    map().setFeatureState({ source: "apt-routes", id: code }, change);
    const now = { ...have, ...change };
    had.set(code, now);
    const i = index.get(code);
    if (i !== undefined) {
      look(i, now);
      lines.redraw();
    }
  }

  function applyStates() {
    for (const code of routes.keys()) {
      const s = stateOf(code);
      write(code, { shown: s !== "off", dim: s === "dim" });
    }
  }

  function lights() {
    const lit = new Set([listLit, hovered].filter((c) => c !== null));
    for (const [code, have] of had) if (have.lit && !lit.has(code)) write(code, { lit: false });
    for (const code of lit) write(code, { lit: true });
  }

  // ---- the calls

  // The lines to the layer, each as the map last had its code, and their ends to the source.
  function draw() {
    const drawnLines = [];
    const ends = [];
    index = new Map();
    for (const r of routes.values()) {
      index.set(r.code, drawnLines.length);
      drawnLines.push({ type: "Feature", properties: { code: r.code, kind: "line" }, geometry: ctx.line(r.coords) });
      ends.push({ type: "Feature", properties: { code: r.code, kind: "end" }, geometry: { type: "Point", coordinates: r.coords[r.coords.length - 1] } });
    }
    lines.set(drawnLines);
    for (const [code, i] of index) look(i, had.get(code) || AS_NEW);
    map().getSource("apt-routes").setData({ type: "FeatureCollection", features: ends });
  }

  async function setRoutes(airport, ends, handlers) {
    const loading = ctx.whenLoaded();
    if (!loading || (!airport && !from)) return;
    const mine = ++asked;
    clearTimeout(fitTimer);
    fitTimer = 0;
    if (drawn()) letGo(true);
    const place = airport && finite(airport.latitude) && finite(airport.longitude);
    from = place ? { code: airport.code, latitude: airport.latitude, longitude: airport.longitude } : null;
    const h = handlers || {};
    on = { hover: typeof h.hover === "function" ? h.hover : noop, pick: typeof h.pick === "function" ? h.pick : noop };
    routes = from ? routeLines(from, ends) : new Map();
    wanted = new Set(routes.keys());
    greyed = new Set();
    listLit = null;
    if (!(await loading) || mine !== asked) return;
    draw();
    applyStates();
    lights();
    ctx.chart.show();
  }

  function routesShown(codes, options = {}) {
    if (!drawn()) return;
    const o = options || {};
    wanted = new Set(codes && typeof codes[Symbol.iterator] === "function" ? codes : []);
    greyed = new Set([...(o.dim && typeof o.dim[Symbol.iterator] === "function" ? o.dim : [])].filter((c) => !wanted.has(c)));
    applyStates();
    if (hovered !== null && stateOf(hovered) === "off") letGo(true);
    // A sweep of the list's filters frames once, when it has settled.
    if (o.fit || fitTimer) {
      clearTimeout(fitTimer);
      fitTimer = setTimeout(() => {
        fitTimer = 0;
        fitRoutes();
      }, ROUTES_FIT_MS);
    }
  }

  function lightRoute(code) {
    listLit = code === undefined ? null : code;
    if (drawn()) lights();
  }

  // ---- hovering and picking

  function letGo(untip) {
    if (hovered === null) return;
    hovered = null;
    lights();
    on.hover(null);
    if (untip) {
      if (ctx.tip) ctx.tip.remove();
      map().getCanvas().style.cursor = "";
    }
  }

  const onMarker = (point) => {
    const marks = AIRPORT_LAYERS.filter((id) => map().getLayer(id) && map().getLayoutProperty(id, "visibility") !== "none");
    return marks.length > 0 && map().queryRenderedFeatures(point, { layers: marks }).length > 0;
  };

  // The routes under the pointer, those not greyed first.
  function under(point) {
    if (!(fade(map().getZoom()) > 0)) return [];
    const drawnLines = lines.layer.lines();
    const codes = lines.under(point, HIT_PX).map((i) => drawnLines[i].properties.code);
    const live = codes.filter((c) => routes.has(c) && stateOf(c) !== "off");
    return [...live.filter((c) => stateOf(c) === "on"), ...live.filter((c) => stateOf(c) === "dim")];
  }

  function pointed(e) {
    if (!shown || !from) return;
    if (onMarker(e.point)) {
      letGo(false);
      return;
    }
    const codes = under(e.point);
    if (!codes.length) {
      letGo(true);
      return;
    }
    const home = map().project([near(from.longitude, e.lngLat.lng), from.latitude]);
    const meeting = Math.hypot(home.x - e.point.x, home.y - e.point.y) <= MEET_PX;
    const taken = hovered !== null && (codes.includes(hovered) || meeting) ? hovered : codes[0];
    const others = codes.filter((c) => c !== taken).length;
    if (ctx.tip) {
      ctx.tip.setLngLat(e.lngLat).setText(routes.get(taken).tip + (others ? `, and ${others} more here` : ""));
      if (!ctx.tip.isOpen()) ctx.tip.addTo(map());
    }
    map().getCanvas().style.cursor = "pointer";
    if (taken !== hovered) {
      hovered = taken;
      lights();
      on.hover(taken);
    }
  }

  function clicked(e) {
    if (!shown || !from || onMarker(e.point)) return;
    const [code] = under(e.point);
    if (code !== undefined) on.pick(code);
  }

  // ---- framing

  // The box moved by whole turns next to the map's centre: on the globe no corner behind it,
  // and beside the panel within the canvas.
  function inView(box, room) {
    const m = map();
    const mid = (box[0][0] + box[1][0]) / 2;
    const shift = near(mid, m.getCenter().lng) - mid;
    const [w, e, s, n] = [box[0][0] + shift, box[1][0] + shift, box[0][1], box[1][1]];
    const gl = window.maplibregl;
    if (m.transform.isLocationOccluded && gl) {
      for (const [lon, lat] of [[w, n], [e, n], [w, s], [e, s]]) if (m.transform.isLocationOccluded(new gl.LngLat(lon, lat))) return false;
    }
    const nw = m.project([w, n]);
    const se = m.project([e, s]);
    const canvas = m.getCanvas();
    return nw.x >= room && nw.y >= 0 && se.x <= canvas.clientWidth && se.y <= canvas.clientHeight;
  }

  function fitRoutes() {
    if (!drawn() || !(ctx.mode === "airport" && from)) return;
    const m = map();
    const box = joinBoxes([...routes.values()].filter((r) => wanted.has(r.code)).map((r) => r.box));
    if (!box) return;
    const room = ctx.room();
    const padding = { left: room + FIT.left, top: FIT.top, right: FIT.right, bottom: FIT.bottom };
    const camera = m.cameraForBounds(box, { padding, maxZoom: ROUTES_ZOOM });
    if (!camera) return;
    if (inView(box, room) && camera.zoom < m.getZoom() + 1) return;
    ctx.setFollowing(false);
    m.fitBounds(box, { padding, maxZoom: ROUTES_ZOOM, duration: still("map").matches ? 0 : FIT.ms });
  }

  return {
    layers,
    repaint,
    showLayers,
    routes: setRoutes,
    routesShown,
    lightRoute,
    routing: () => ctx.mode === "airport" && from !== null,
    state: () => ({
      routing: ctx.mode === "airport" && from !== null,
      codes: [...routes.keys()],
      hovered,
      lit: listLit,
      fitting: !!fitTimer,
    }),
  };
}
