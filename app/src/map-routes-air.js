// The airline routes from the panel's airport on the map: a great circle to each place flown to,
// shown, greyed and lit by feature-state as the Flights tab's list filters and points at them,
// hovered and picked, and framed once the list has settled.
import { AIRPORT_LAYERS } from "./map-airports.js";
import { setVisible } from "./map-chart.js";
import { joinBoxes, routeLines, MEET_PX, ROUTES_FADE_ZOOM, ROUTES_FIT_MS, ROUTES_ZOOM } from "./map-chart-data.js";
import { still } from "./perf.js";
import { near } from "./shared.js";

export const ROUTE_LAYERS = ["apt-routes-dim", "apt-routes", "apt-routes-hit", "apt-route-ends"];
const FIT = { top: 70, right: 90, bottom: 70, left: 50, ms: 700 };
const AS_NEW = { shown: true, dim: false, lit: false };
const noop = () => {};
const finite = (v) => typeof v === "number" && Number.isFinite(v);

export function airRoutesLayer(ctx) {
  let asked = 0;
  let from = null;
  let on = { hover: noop, pick: noop };
  let routes = new Map();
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

  function paint() {
    const satellite = ctx.look() === "satellite";
    const p = ctx.p;
    const primary = satellite ? "#ffffff" : p.primary || "#d0bcff";
    const variant = satellite ? "#d6d6d6" : p.onSurfaceVariant || "#cac4d0";
    const state = (key, byDefault) => ["boolean", ["feature-state", key], byDefault];
    const isShown = state("shown", true);
    const dim = state("dim", false);
    const lit = state("lit", false);
    const fade = (value) => ["interpolate", ["linear"], ["zoom"], ROUTES_FADE_ZOOM[0], value, ROUTES_FADE_ZOOM[1], 0];
    const ends = fade(["case", ["!", isShown], 0, ["all", dim, ["!", lit]], 0.45, 1]);
    return {
      "apt-routes-dim": {
        "line-color": variant,
        "line-width": ["case", lit, 2.6, 1.1],
        "line-opacity": fade(["case", ["!", ["all", isShown, dim]], 0, lit, 0.9, 0.3]),
      },
      "apt-routes": {
        "line-color": primary,
        "line-width": ["case", lit, 3.5, satellite ? 2.2 : 1.6],
        "line-opacity": fade(["case", ["any", ["!", isShown], dim], 0, lit, 1, satellite ? 0.7 : 0.55]),
      },
      "apt-routes-hit": { "line-opacity": 0, "line-width": ["case", isShown, 12, 0] },
      "apt-route-ends": {
        "circle-radius": ["case", lit, 4.5, dim, 2.2, 3],
        "circle-color": ["case", dim, "#8e9099", primary],
        "circle-stroke-color": p.surface || "#141218",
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
    const lines = ["==", ["get", "kind"], "line"];
    const over = ["live-planned", "seas"].find((id) => m.getLayer(id));
    const common = { source: "apt-routes", maxzoom: ROUTES_FADE_ZOOM[1] };
    m.addLayer({ id: "apt-routes", type: "line", ...common, filter: lines, layout: { ...hidden, "line-cap": "round", "line-join": "round" }, paint: pt["apt-routes"] }, over);
    m.addLayer({ id: "apt-routes-hit", type: "line", ...common, filter: lines, layout: { ...hidden, "line-cap": "round" }, paint: pt["apt-routes-hit"] }, over);
    m.addLayer(
      { id: "apt-routes-dim", type: "line", ...common, filter: lines, layout: { ...hidden, "line-cap": "round", "line-join": "round" }, paint: pt["apt-routes-dim"] },
      "apt-routes",
    );
    m.addLayer(
      { id: "apt-route-ends", type: "circle", ...common, filter: ["==", ["get", "kind"], "end"], layout: hidden, paint: pt["apt-route-ends"] },
      m.getLayer("apt-marks-s") ? "apt-marks-s" : undefined,
    );
    m.on("mousemove", (e) => !ctx.touch && pointed(e));
    m.getCanvas().addEventListener("mouseleave", () => letGo(true));
    m.on("click", (e) => !ctx.touch && clicked(e));
  }

  function repaint() {
    if (!drawn()) return;
    for (const [id, props] of Object.entries(paint())) for (const [k, v] of Object.entries(props)) map().setPaintProperty(id, k, v);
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
    had.set(code, { ...have, ...change });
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

  function features() {
    const out = [];
    for (const r of routes.values()) {
      out.push({ type: "Feature", properties: { code: r.code, kind: "line" }, geometry: ctx.line(r.coords) });
      out.push({ type: "Feature", properties: { code: r.code, kind: "end" }, geometry: { type: "Point", coordinates: r.coords[r.coords.length - 1] } });
    }
    return { type: "FeatureCollection", features: out };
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
    map().getSource("apt-routes").setData(features());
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
    const codes = [...new Set(map().queryRenderedFeatures(point, { layers: ["apt-routes-hit"] }).map((f) => f.properties.code))];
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
