// The panel's airport's openAIP chart and instrument procedures on the map, what shows of the
// airport's things (runways or routes, chart, procedures), and picking a point for the chart
// editor. The routes themselves are map-routes-air.js's.
import { AIRPORT_LAYERS } from "./map-airports.js";
import { chartSources, airspaceTip, navaidTip, procedureFeatures, CHART_INK, CHART_INK_OTHER, NAV_INK, SOLID_KINDS, FILLED_KINDS } from "./map-chart-data.js";
import { sdf } from "./map-sdf.js";
import { glide } from "./perf.js";
import { draw, INK, SYMBOLS } from "./procedure.js";

export const CHART_LAYERS = ["chart-fill", "chart-lines", "chart-dashes", "chart-names", "chart-points", "chart-navaids"];
const PROC_LINES = ["proc-casing", "proc-solid", "proc-dashed", "proc-vector"];
const PROC_MARKS = ["proc-arrows", "proc-fixes", "proc-labels"];
export const PICK_PX = 4;
const PROC_FIT = { top: 70, right: 90, bottom: 70, left: 50, maxZoom: 12, ms: 600 };
const LABEL_FONT = '"Google Sans Flex", sans-serif';

function canvas(w, h = w) {
  const c = document.createElement("canvas");
  c.width = w;
  c.height = h;
  return c.getContext("2d", { willReadFrequently: true });
}

// ---- pictures

function dot(g) {
  g.beginPath();
  g.arc(24, 24, 3.5, 0, Math.PI * 2);
  g.fill();
}

const NAV_PICTURES = {
  "nav-vor": (g) => {
    g.beginPath();
    for (let i = 0; i < 6; i++) {
      const a = (i * Math.PI) / 3;
      g[i ? "lineTo" : "moveTo"](24 + 15 * Math.cos(a), 24 + 15 * Math.sin(a));
    }
    g.closePath();
    g.stroke();
    dot(g);
  },
  "nav-dme": (g) => {
    g.strokeRect(11, 11, 26, 26);
    dot(g);
  },
  "nav-ndb": (g) => {
    for (const r of [8, 13, 18]) {
      for (let i = 0; i < r; i++) {
        const a = (i * 2 * Math.PI) / r;
        g.beginPath();
        g.arc(24 + r * Math.cos(a), 24 + r * Math.sin(a), 1.7, 0, Math.PI * 2);
        g.fill();
      }
    }
    dot(g);
  },
  "nav-point": (g) => {
    triangle(g);
    g.fill();
  },
  "nav-point-open": (g) => {
    triangle(g);
    g.stroke();
  },
};

function triangle(g) {
  g.beginPath();
  g.moveTo(24, 9);
  g.lineTo(39, 37);
  g.lineTo(9, 37);
  g.closePath();
}

function field(paint) {
  const g = canvas(48);
  g.fillStyle = "#fff";
  g.strokeStyle = "#fff";
  g.lineWidth = 4;
  paint(g);
  return sdf(g, 48);
}

const symbolPicture = (path) =>
  field((g) => g.fill(new Path2D(path), "evenodd"));

// A fix's label at twice its size: the lines in white over a dark stroke, bars over or under.
export function labelPicture(lines) {
  const LINE = 26;
  const PAD = 6;
  const font = (l) => `${l.bold ? 750 : 620} ${l.small ? 20 : 23}px ${LABEL_FONT}`;
  const measure = canvas(1);
  const widths = lines.map((l) => {
    measure.font = font(l);
    return measure.measureText(l.text).width;
  });
  const w = Math.ceil(Math.max(1, ...widths) + 2 * PAD + 4);
  const h = lines.length * LINE + 2 * PAD;
  const g = canvas(w, h);
  g.textBaseline = "middle";
  g.lineJoin = "round";
  lines.forEach((l, i) => {
    const x = PAD + 2;
    const mid = PAD + i * LINE + LINE / 2;
    g.font = font(l);
    g.lineWidth = 6;
    g.strokeStyle = "rgba(0, 0, 0, 0.85)";
    g.strokeText(l.text, x, mid);
    g.fillStyle = "#fff";
    g.fillText(l.text, x, mid);
    for (const [on, y] of [
      [l.over, mid - 12],
      [l.under, mid + 11],
    ]) {
      if (!on) continue;
      g.fillStyle = "rgba(0, 0, 0, 0.85)";
      g.fillRect(x - 2, y - 3, widths[i] + 4, 6);
      g.fillStyle = "#fff";
      g.fillRect(x, y - 1.2, widths[i], 2.4);
    }
  });
  return g.getImageData(0, 0, w, h);
}

// ---- the layer

// Each layer's visibility written only where it changes: every write has the map redraw its style.
export function setVisible(m, ids, on) {
  const want = on ? "visible" : "none";
  for (const id of ids) if (m.getLayoutProperty(id, "visibility") !== want) m.setLayoutProperty(id, "visibility", want);
}

export function chartLayer(ctx) {
  let found = null;
  let drawings = [];
  let labels = new Map();
  let chartShown = false;
  let tipMine = false;
  let picking = null;
  let wasRouting = false;

  const map = () => ctx.map;
  const drawn = () => !!ctx.map && !!ctx.map.getSource("chart-airspace");
  const surface = () => ctx.p.surface || "#141218";
  const visible = (ids) => ids.filter((id) => map().getLayer(id) && map().getLayoutProperty(id, "visibility") !== "none");

  function chartPaint() {
    const ink = ["match", ["get", "kind"], ...Object.entries(CHART_INK).flat(), CHART_INK_OTHER];
    const halo = { "text-halo-color": surface(), "text-halo-width": 1.6 };
    return {
      "chart-fill": { "fill-color": ink, "fill-opacity": ["match", ["get", "kind"], FILLED_KINDS, 0.05, 0.02] },
      "chart-lines": { "line-color": ink, "line-width": 1.8, "line-opacity": 0.9 },
      "chart-dashes": { "line-color": ink, "line-width": 1.5, "line-opacity": 0.85, "line-dasharray": [3, 2] },
      "chart-names": { "text-color": ink, ...halo },
      "chart-points": { "icon-color": NAV_INK, "text-color": NAV_INK, "icon-halo-color": surface(), "icon-halo-width": 1.6, ...halo },
      "chart-navaids": { "icon-color": NAV_INK, "text-color": NAV_INK, "icon-halo-color": surface(), "icon-halo-width": 1.6, ...halo },
    };
  }

  const procInk = ["match", ["get", "kind"], "sid", INK.sid, "star", INK.star, "missed", INK.missed, INK.approach];

  function layers() {
    const m = map();
    for (const id of ["chart-airspace", "chart-navaids", "chart-points", "proc-lines", "proc-arrows", "proc-points"]) {
      m.addSource(id, { type: "geojson", data: ctx.empty });
    }
    for (const [id, paint] of Object.entries(NAV_PICTURES)) m.addImage(id, field(paint), { sdf: true, pixelRatio: 2 });
    for (const [name, path] of Object.entries(SYMBOLS)) m.addImage("proc-" + name, symbolPicture(path), { sdf: true, pixelRatio: 2 });
    m.addImage("proc-arrow", symbolPicture("M24 6 L38 40 L24 31 L10 40 Z"), { sdf: true, pixelRatio: 2 });

    const hidden = { visibility: "none" };
    const round = { ...hidden, "line-join": "round" };
    const pt = chartPaint();
    const under = ["log-flights", "pf-flights", "live-planned", "seas"].find((id) => m.getLayer(id));
    const add = (layer) => m.addLayer(layer, under);
    const solid = ["in", ["get", "kind"], ["literal", SOLID_KINDS]];
    add({ id: "chart-fill", type: "fill", source: "chart-airspace", layout: hidden, paint: pt["chart-fill"] });
    add({ id: "chart-lines", type: "line", source: "chart-airspace", filter: solid, layout: round, paint: pt["chart-lines"] });
    add({ id: "chart-dashes", type: "line", source: "chart-airspace", filter: ["!", solid], layout: round, paint: pt["chart-dashes"] });
    const bold = ["Noto Sans Bold"];
    add({
      id: "chart-names",
      type: "symbol",
      source: "chart-airspace",
      minzoom: 7.5,
      layout: {
        ...hidden,
        "symbol-placement": "line",
        "symbol-spacing": 420,
        "text-field": ["concat", ["get", "name"], " · ", ["get", "lower"], " – ", ["get", "upper"]],
        "text-font": bold,
        "text-size": 10.5,
        "text-max-angle": 30,
        "text-padding": 8,
        "text-offset": [0, 0.75],
      },
      paint: pt["chart-names"],
    });
    const named = (text, size, offset) => ({
      "text-field": text,
      "text-font": bold,
      "text-size": size,
      "text-offset": [0, offset],
      "text-anchor": "top",
      "text-optional": true,
    });
    add({
      id: "chart-points",
      type: "symbol",
      source: "chart-points",
      minzoom: 8,
      layout: {
        ...hidden,
        "icon-image": ["case", ["to-boolean", ["get", "compulsory"]], "nav-point", "nav-point-open"],
        "icon-size": 0.8,
        ...named(["get", "name"], 10.5, 1),
      },
      paint: pt["chart-points"],
    });
    add({
      id: "chart-navaids",
      type: "symbol",
      source: "chart-navaids",
      layout: {
        ...hidden,
        "icon-image": ["match", ["get", "kind"], "NDB", "nav-ndb", ["DME", "TACAN"], "nav-dme", "nav-vor"],
        "icon-allow-overlap": true,
        "icon-ignore-placement": true,
        ...named(["concat", ["get", "ident"], " ", ["get", "freq"]], 11, 1.15),
      },
      paint: pt["chart-navaids"],
    });

    const width = 2.5;
    add({ id: "proc-casing", type: "line", source: "proc-lines", layout: { ...round, "line-cap": "round" }, paint: { "line-color": INK.casing, "line-width": 6, "line-opacity": 0.8 } });
    const style = (s) => ["==", ["get", "style"], s];
    add({ id: "proc-solid", type: "line", source: "proc-lines", filter: style("solid"), layout: round, paint: { "line-color": procInk, "line-width": width } });
    add({
      id: "proc-dashed",
      type: "line",
      source: "proc-lines",
      filter: style("dashed"),
      layout: { ...round, "line-cap": "butt" },
      paint: { "line-color": procInk, "line-width": width, "line-dasharray": [3, 2.4] },
    });
    add({
      id: "proc-vector",
      type: "line",
      source: "proc-lines",
      filter: style("vector"),
      layout: round,
      paint: { "line-color": procInk, "line-width": width, "line-dasharray": [0.4, 2.4] },
    });
    const always = { "icon-allow-overlap": true, "icon-ignore-placement": true };
    m.addLayer({
      id: "proc-arrows",
      type: "symbol",
      source: "proc-arrows",
      layout: { ...hidden, ...always, "icon-image": "proc-arrow", "icon-size": 0.6, "icon-rotate": ["get", "bearing"], "icon-rotation-alignment": "map" },
      paint: { "icon-color": procInk, "icon-halo-color": INK.casing, "icon-halo-width": 1.2 },
    });
    m.addLayer({
      id: "proc-fixes",
      type: "symbol",
      source: "proc-points",
      layout: { ...hidden, ...always, "icon-image": ["concat", "proc-", ["get", "symbol"]], "icon-size": 0.8 },
      paint: { "icon-color": procInk, "icon-halo-color": INK.casing, "icon-halo-width": 2 },
    });
    m.addLayer({
      id: "proc-labels",
      type: "symbol",
      source: "proc-points",
      minzoom: 8.5,
      filter: ["has", "label"],
      layout: { ...hidden, "icon-image": ["get", "label"], "icon-anchor": "left", "icon-offset": [14, 0], "icon-padding": 1 },
    });

    // Label pictures are made when the map first asks for one.
    m.on("styleimagemissing", (e) => {
      const lines = labels.get(e.id);
      if (lines && !m.hasImage(e.id)) m.addImage(e.id, labelPicture(lines), { pixelRatio: 2 });
    });
    m.on("mousemove", (e) => !ctx.touch && pointed(e));
    m.getCanvas().addEventListener("mouseleave", () => untip());
    if (found) setChart();
    show();
  }

  function repaint() {
    if (!drawn()) return;
    for (const [id, props] of Object.entries(chartPaint())) for (const [k, v] of Object.entries(props)) map().setPaintProperty(id, k, v);
  }

  // ---- what shows

  
  // The airport's runways or routes, its chart and its procedures, by the mode and what is set.
  function show() {
    if (!drawn()) return;
    const m = map();
    const here = ctx.mode === "airport";
    const routes = here && ctx.airRoutes.routing();
    ctx.airRoutes.showLayers(routes);
    if (routes !== wasRouting) {
      wasRouting = routes;
      ctx.airports.modeChanged();
    }
    const chartNow = here && ctx.chartIsOn() && !!found && !routes;
    setVisible(m, CHART_LAYERS, chartNow);
    if (!chartNow) untip();
    if (chartNow !== chartShown) {
      chartShown = chartNow;
      ctx.credit();
    }
    const procsNow = here && drawings.length > 0 && !routes;
    setVisible(m, [...PROC_LINES, ...PROC_MARKS], procsNow);
  }

  // ---- the chart

  function setChart() {
    const m = map();
    const empty = ctx.empty;
    m.getSource("chart-airspace").setData(found ? found.airspaces : empty);
    m.getSource("chart-navaids").setData(found ? found.navaids : empty);
    m.getSource("chart-points").setData(found ? found.points : empty);
  }

  function chart(answer) {
    found = chartSources(answer);
    if (!drawn()) return;
    setChart();
    show();
  }

  // ---- hovering

  function untip() {
    if (!tipMine) return;
    tipMine = false;
    if (ctx.tip) ctx.tip.remove();
  }

  function tip(at, put) {
    if (!ctx.tip) return;
    put(ctx.tip.setLngLat(at));
    if (!ctx.tip.isOpen()) ctx.tip.addTo(map());
    tipMine = true;
  }

  function pointed(e) {
    if (!chartShown && !drawings.length) return;
    const m = map();
    const query = (ids) => {
      const on = visible(ids);
      return on.length ? m.queryRenderedFeatures(e.point, { layers: on }) : [];
    };
    if (query(AIRPORT_LAYERS).length) {
      tipMine = false;
      return;
    }
    const fix = query(["proc-fixes"]).find((f) => f.properties.words);
    if (fix) {
      tip(fix.geometry.coordinates, (t) => t.setText(fix.properties.words));
      return;
    }
    const navaid = query(["chart-navaids"])[0];
    if (navaid) {
      tip(navaid.geometry.coordinates, (t) => t.setText(navaidTip(navaid.properties)));
      return;
    }
    const spaces = airspaceTip(query(["chart-fill"]).map((f) => f.properties));
    if (!spaces.length) {
      untip();
      return;
    }
    const box = document.createElement("div");
    for (const line of spaces) box.append(Object.assign(document.createElement("div"), { textContent: line }));
    tip(e.lngLat, (t) => t.setDOMContent(box));
  }

  // ---- the procedures

  function procedures(charts, options = {}) {
    if (!drawn()) return;
    const m = map();
    const list = Array.isArray(charts) ? charts.filter((c) => c && typeof c === "object") : [];
    drawings = list.map((c) => ({ drawn: draw(c), transAlt: c.transAlt }));
    const out = procedureFeatures(drawings, ctx.line);
    for (const id of labels.keys()) if (!out.labels.has(id) && m.hasImage(id)) m.removeImage(id);
    labels = out.labels;
    m.getSource("proc-lines").setData(out.lines);
    m.getSource("proc-arrows").setData(out.arrows);
    m.getSource("proc-points").setData(out.points);
    show();
    if (options && options.fit && out.bounds) {
      m.fitBounds(out.bounds, {
        padding: { left: ctx.room() + PROC_FIT.left, top: PROC_FIT.top, right: PROC_FIT.right, bottom: PROC_FIT.bottom },
        maxZoom: PROC_FIT.maxZoom,
        duration: glide(PROC_FIT.ms),
      });
    }
  }

  // ---- picking a point

  function stopPicking() {
    if (picking) picking(null);
  }

  function pickPoint() {
    stopPicking();
    const m = map();
    if (!m) return Promise.resolve(null);
    const box = m.getCanvasContainer();
    let press = null;
    return new Promise((resolve) => {
      const down = (e) => {
        press = [e.clientX, e.clientY];
      };
      const click = (e) => {
        e.stopImmediatePropagation();
        e.stopPropagation();
        e.preventDefault();
        if (!press || Math.hypot(e.clientX - press[0], e.clientY - press[1]) > PICK_PX) return;
        const r = box.getBoundingClientRect();
        const at = m.unproject([e.clientX - r.left, e.clientY - r.top]);
        done([((((at.lng + 180) % 360) + 360) % 360) - 180, at.lat]);
      };
      const key = (e) => {
        if (e.key !== "Escape") return;
        e.stopImmediatePropagation();
        e.preventDefault();
        done(null);
      };
      const done = (value) => {
        box.removeEventListener("pointerdown", down, true);
        box.removeEventListener("click", click, true);
        window.removeEventListener("keydown", key, true);
        box.classList.remove("is-picking");
        picking = null;
        resolve(value);
      };
      box.addEventListener("pointerdown", down, true);
      box.addEventListener("click", click, true);
      window.addEventListener("keydown", key, true);
      box.classList.add("is-picking");
      picking = done;
    });
  }

  return {
    layers,
    repaint,
    show,
    chart,
    procedures,
    pickPoint,
    stopPicking,
    credit: () => (chartShown && found ? found.credit : null),
    state: () => ({
      chart: chartShown,
      procedures: drawings.length,
      labels: [...labels.keys()],
      picking: !!picking,
    }),
  };
}
