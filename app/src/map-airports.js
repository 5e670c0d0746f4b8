// Airports on the map: every airport of the airport list as a marker (big ones from far out, small
// ones close in), picked by mouse or by touch; the panel's airport with its runways laid on the
// map's own, the ways in and out of the ends in use, the wind, and close in its parking spots.
import { invoke } from "./bridge.js";
import { drawAirport } from "./map-airports-draw.js";
import { DRAWINGS } from "./map-planes.js";
import { placeRunways, runwaysFromMap, runwaysOnMap, FIND_WITHIN_NM } from "./map-runways.js";
import { sdf } from "./map-sdf.js";
import { PARKING, spotFeature } from "./mapkinds.js";
import { glide } from "./perf.js";

export const MARK_SIZES = [
  { id: "apt-marks-l", size: 0, from: 2.5, code: 5, icon: 0.95, text: 12, colour: "primary" },
  { id: "apt-marks-m", size: 1, from: 6, code: 8, icon: 0.78, text: 11, colour: "primary" },
  { id: "apt-marks-s", size: 2, from: 9, code: 10.5, icon: 0.62, text: 11, colour: "onSurfaceVariant" },
];
export const AIRPORT_LAYERS = ["apt-marks-s", "apt-marks-m", "apt-marks-l", "log-airports", "pf-airports"];
export const TAP_PX = 18;
export const IDLE_MS = 8000;
const APT_LAYERS = ["apt-runways", "apt-arrive", "apt-depart", "apt-wind", "apt-heads", "apt-ends", "apt-labels"];
const SPOT_LAYERS = ["spots", "spots-names"];
const GATE_LAYERS = ["osm-gates", "osm-gates-names"];
const ICON_FONT = '32px "Material Symbols Rounded"';
// The large marks are asked for the whole world; the medium and small ones by squares of the
// world as the view comes near them, from a zoom before their layer shows: all 30,000 at once cost
// the page megabytes that stay, and stall the map for a second handing them to its worker.
const CELL_DEG = 10;
const LEAD_ZOOM = 1;
const CELLS_ACROSS = 360 / CELL_DEG;

const finite = (v) => typeof v === "number" && Number.isFinite(v);
const collection = (features) => ({ type: "FeatureCollection", features });

// A row of the marks answer as the source's feature, or null for a row without a place. An IATA
// code or name the row doesn't have is left out rather than set null (reading it gives null all
// the same): the map copies every value of the features it is handed over to its worker.
const placed = (r) => Array.isArray(r) && typeof r[0] === "string" && finite(r[3]) && finite(r[4]);
function markFeature(r) {
  if (!placed(r)) return null;
  const properties = { code: r[0], size: r[2], rank: finite(r[6]) ? r[6] : 0 };
  if (r[1] !== null && r[1] !== undefined) properties.iata = r[1];
  if (r[5] !== null && r[5] !== undefined) properties.name = r[5];
  return { type: "Feature", properties, geometry: { type: "Point", coordinates: [r[4], r[3]] } };
}

function canvas(w, h = w) {
  const c = document.createElement("canvas");
  c.width = w;
  c.height = h;
  return [c, c.getContext("2d", { willReadFrequently: true })];
}

// The airport mark: a white disc with the airliner cut out of it, as a distance field.
function markPicture() {
  const [, g] = canvas(48);
  g.fillStyle = "#fff";
  g.beginPath();
  g.arc(24, 24, 18, 0, Math.PI * 2);
  g.fill();
  g.globalCompositeOperation = "destination-out";
  g.translate(10, 10);
  g.scale(0.28, 0.28);
  g.fill(new Path2D(DRAWINGS.jet.join("")));
  return sdf(g, 48);
}

function arrowPicture() {
  const [, g] = canvas(48);
  g.fillStyle = "#fff";
  g.beginPath();
  g.moveTo(24, 3);
  g.lineTo(43, 42);
  g.lineTo(24, 33);
  g.lineTo(5, 42);
  g.closePath();
  g.fill();
  return sdf(g, 48);
}

function pentagon() {
  const shapes = window.M3Shapes;
  if (shapes && shapes.loaded && (!shapes.has || shapes.has("pentagon"))) return new Path2D(shapes.path("pentagon", 56));
  const p = new Path2D();
  for (let i = 0; i < 5; i++) {
    const a = -Math.PI / 2 + (i * 2 * Math.PI) / 5;
    p[i ? "lineTo" : "moveTo"](28 + 27 * Math.cos(a), 28 + 27 * Math.sin(a));
  }
  p.closePath();
  return p;
}

function spotPicture(kind, surface, fontIn) {
  const k = PARKING[kind];
  const [, g] = canvas(64);
  g.translate(4, 4);
  const shape = pentagon();
  g.fillStyle = k.fill;
  g.fill(shape);
  g.lineWidth = 3;
  g.strokeStyle = surface;
  g.stroke(shape);
  g.translate(-4, -4);
  g.fillStyle = k.ink;
  if (k.glyph && fontIn) {
    g.font = ICON_FONT;
    g.textAlign = "center";
    g.textBaseline = "middle";
    g.fillText(k.glyph, 28, 32);
  } else {
    g.beginPath();
    g.arc(28, 31, 11, 0, Math.PI * 2);
    g.fill();
  }
  return g.getImageData(0, 0, 64, 64);
}

function pillPicture(kind) {
  const [, g] = canvas(80, 40);
  g.fillStyle = PARKING[kind].fill;
  g.beginPath();
  g.roundRect(0, 0, 80, 40, 20);
  g.fill();
  return g.getImageData(0, 0, 80, 40);
}

const cellX = (lon) => ((Math.floor((lon + 180) / CELL_DEG) % CELLS_ACROSS) + CELLS_ACROSS) % CELLS_ACROSS;
const cellY = (lat) => Math.floor((Math.max(-90, Math.min(89.999, lat)) + 90) / CELL_DEG);
const cellOf = (lon, lat) => cellY(lat) * CELLS_ACROSS + cellX(lon);

export function airportsLayer(ctx) {
  let marksAsked = null;
  let largeIn = false;
  let count = 0;
  let hovered = null;
  let shown = null;
  let asked = 0;
  let simSpots = false;
  let spotData = ctx.empty;
  let fontIn = false;
  let drawnFeatures = [];

  const map = () => ctx.map;
  const drawn = () => !!ctx.map && !!ctx.map.getSource("apt");
  const colour = (name) => ctx.p[name] || "#d0bcff";

  // ---- layers

  function markPaint(m) {
    const hover = ["boolean", ["feature-state", "hover"], false];
    const c = colour(m.colour);
    const on = ctx.p.onSurface || "#e6e0e9";
    return {
      "icon-color": ["case", hover, on, c],
      "text-color": ["case", hover, on, c],
      "icon-halo-color": ctx.p.surface || "#141218",
      "icon-halo-width": ["case", hover, Math.min(3, 3.6 * m.icon), 1.5],
      "text-halo-color": ctx.p.surface || "#141218",
      "text-halo-width": 1.6,
    };
  }

  function aptPaint() {
    const p = ctx.p;
    const wind = getComputedStyle(document.documentElement).getPropertyValue("--wind-line").trim() || "#8fd8f8";
    const primary = p.primary || "#d0bcff";
    const tertiary = p.tertiary || "#efb8c8";
    const variant = p.onSurfaceVariant || "#cac4d0";
    const surface = p.surface || "#141218";
    const bySide = ["match", ["get", "side"], "arrive", primary, "wind", wind, tertiary];
    const active = ["boolean", ["get", "active"], false];
    return {
      "apt-runways": {
        "line-color": ["case", active, primary, variant],
        "line-opacity": ["case", active, 1, 0.75],
        "line-width": ["interpolate", ["exponential", 1.6], ["zoom"], 9, 2, 13, 7, 16, 28],
      },
      "apt-arrive": { "line-color": primary, "line-width": 3.5, "line-dasharray": [2, 1.6] },
      "apt-depart": { "line-color": tertiary, "line-width": 3.5 },
      "apt-wind": { "line-color": wind, "line-width": 3.5, "line-dasharray": [0.1, 2] },
      "apt-heads": { "icon-color": bySide },
      "apt-ends": { "text-color": ["case", active, primary, variant], "text-halo-color": surface, "text-halo-width": 2 },
      "apt-labels": { "text-color": bySide, "text-halo-color": surface, "text-halo-width": 2 },
    };
  }

  function spotPictures() {
    const m = map();
    const surface = ctx.p.surface || "#141218";
    for (const kind of Object.keys(PARKING)) {
      const picture = spotPicture(kind, surface, fontIn);
      if (m.hasImage(`spot-${kind}`)) m.updateImage(`spot-${kind}`, picture);
      else m.addImage(`spot-${kind}`, picture, { pixelRatio: 2 });
      if (!m.hasImage(`spot-pill-${kind}`)) {
        m.addImage(`spot-pill-${kind}`, pillPicture(kind), {
          pixelRatio: 2,
          stretchX: [[20, 60]],
          stretchY: [[18, 22]],
          content: [14, 6, 66, 34],
        });
      }
    }
  }

  function layers() {
    const m = map();
    m.addSource("apt-marks", { type: "geojson", data: ctx.empty, promoteId: "code" });
    m.addSource("apt", { type: "geojson", data: ctx.empty });
    m.addSource("parking", { type: "geojson", data: ctx.empty });
    for (const id of ["apt-marks", "apt", "parking"]) ctx.guard(m.getSource(id));
    const base = m.getSource("omt");
    const omt = base ? base.serialize() : null;
    if (omt) m.addSource("omt-gates", omt);
    m.addImage("apt-mark", markPicture(), { sdf: true, pixelRatio: 2 });
    m.addImage("apt-arrow", arrowPicture(), { sdf: true, pixelRatio: 2 });
    spotPictures();

    const beforeMarks = m.getLayer("log-airports") ? "log-airports" : undefined;
    for (const mk of [...MARK_SIZES].reverse()) {
      m.addLayer(
        {
          id: mk.id,
          type: "symbol",
          source: "apt-marks",
          minzoom: mk.from,
          filter: ["==", ["get", "size"], mk.size],
          layout: {
            "icon-image": "apt-mark",
            "symbol-sort-key": ["-", 0, ["get", "rank"]],
            "icon-size": ["interpolate", ["linear"], ["zoom"], mk.from, 0.8 * mk.icon, mk.from + 4, mk.icon, 14, 1.15 * mk.icon],
            "icon-padding": 1,
            "text-field": ["step", ["zoom"], "", mk.code, ["get", "code"]],
            "text-font": ["Noto Sans Bold"],
            "text-size": mk.text,
            "text-offset": [0, 1.15],
            "text-anchor": "top",
            "text-optional": true,
            "text-letter-spacing": 0.05,
          },
          paint: markPaint(mk),
        },
        beforeMarks,
      );
    }
    const hidden = { visibility: "none" };
    const spotLayout = { "icon-image": ["concat", "spot-", ["get", "kind"]], "icon-padding": 0, "icon-allow-overlap": ["step", ["zoom"], false, 16, true] };
    const nameLayout = (text, kind) => ({
      "text-field": text,
      "text-font": ["Noto Sans Bold"],
      "text-size": 11.5,
      "text-max-width": 30,
      "text-anchor": "bottom",
      "text-offset": [0, -1.75],
      "text-padding": 2,
      "icon-image": ["concat", "spot-pill-", kind],
      "icon-text-fit": "both",
      "icon-text-fit-padding": [2, 7, 1, 7],
    });
    const ink = ["match", ["get", "kind"], ...Object.entries(PARKING).flatMap(([k, v]) => [k, v.ink]), PARKING.gate.ink];
    m.addLayer({ id: "spots", type: "symbol", source: "parking", minzoom: 14, layout: { ...hidden, ...spotLayout } });
    m.addLayer({
      id: "spots-names",
      type: "symbol",
      source: "parking",
      minzoom: 16,
      layout: { ...hidden, ...nameLayout(["get", "label"], ["get", "kind"]) },
      paint: { "text-color": ink },
    });
    if (omt) {
      const gates = { source: "omt-gates", "source-layer": "aeroway", filter: ["all", ["==", ["geometry-type"], "Point"], ["==", ["get", "class"], "gate"]] };
      m.addLayer({ id: "osm-gates", type: "symbol", ...gates, minzoom: 14, layout: { ...hidden, ...spotLayout, "icon-image": "spot-gate" } });
      m.addLayer({
        id: "osm-gates-names",
        type: "symbol",
        ...gates,
        minzoom: 16,
        layout: { ...hidden, ...nameLayout(["case", ["has", "ref"], ["concat", "Gate ", ["to-string", ["get", "ref"]]], "Gate"], "gate") },
        paint: { "text-color": PARKING.gate.ink },
      });
    }
    const pt = aptPaint();
    const kind = (k, side) => (side ? ["all", ["==", ["get", "kind"], k], ["==", ["get", "side"], side]] : ["==", ["get", "kind"], k]);
    const flat = { ...hidden, "line-cap": "butt" };
    m.addLayer({ id: "apt-runways", type: "line", source: "apt", filter: kind("runway"), layout: flat, paint: pt["apt-runways"] });
    m.addLayer({ id: "apt-arrive", type: "line", source: "apt", filter: kind("way", "arrive"), layout: flat, paint: pt["apt-arrive"] });
    m.addLayer({ id: "apt-depart", type: "line", source: "apt", filter: kind("way", "depart"), layout: flat, paint: pt["apt-depart"] });
    m.addLayer({ id: "apt-wind", type: "line", source: "apt", filter: kind("wind"), layout: { ...hidden, "line-cap": "round" }, paint: pt["apt-wind"] });
    m.addLayer({
      id: "apt-heads",
      type: "symbol",
      source: "apt",
      filter: kind("head"),
      layout: {
        ...hidden,
        "icon-image": "apt-arrow",
        "icon-rotate": ["get", "bearing"],
        "icon-rotation-alignment": "map",
        "icon-anchor": "top",
        "icon-allow-overlap": true,
        "icon-ignore-placement": true,
      },
      paint: pt["apt-heads"],
    });
    const text = (size) => ({ ...hidden, "text-field": ["get", "text"], "text-font": ["Noto Sans Bold"], "text-size": size, "text-padding": 4 });
    // Each end's name once its runway is long enough on the screen to keep the two apart, else
    // the runway's pair of names at its middle.
    const names = [
      "any",
      ["all", kind("end"), [">=", ["zoom"], ["get", "apart"]]],
      ["all", kind("pair"), ["<", ["zoom"], ["get", "apart"]]],
    ];
    m.addLayer({ id: "apt-ends", type: "symbol", source: "apt", filter: names, layout: text(13), paint: pt["apt-ends"] });
    m.addLayer({
      id: "apt-labels",
      type: "symbol",
      source: "apt",
      filter: kind("label"),
      layout: { ...text(12), "text-allow-overlap": true },
      paint: pt["apt-labels"],
    });

    // By touch there is no hover, and a tap picks within reach of the finger.
    m.on("mousemove", (e) => !ctx.touch && pointed(e));
    m.getCanvas().addEventListener("mouseleave", () => light(null));
    m.on("click", (e) => (ctx.touch ? tapped(e) : clicked(e)));
    if (document.fonts) {
      document.fonts.load(ICON_FONT, "flight").then(
        (faces) => {
          fontIn = faces.length > 0;
          if (fontIn && drawn()) spotPictures();
        },
        () => {},
      );
    }
    m.on("move", handOut);
    if (spotData !== ctx.empty) m.getSource("parking").setData(spotData);
    modeChanged();
    askAfresh();
  }

  // ---- the airport list's markers

  // Each ask once: the large first, then by size the squares round the view (one more on each
  // side) whose layer is near showing. A failed ask is forgotten, to be asked again when the view
  // next needs it; an answer that comes after the view has moved on is kept all the same.
  function handOut() {
    if (!marksAsked) return;
    if (!marksAsked[0].size) {
      marksAsked[0].add("world");
      ask(0, null);
    }
    if (!largeIn) return;
    const m = map();
    const zoom = m.getZoom();
    let round = null;
    for (let size = 1; size < MARK_SIZES.length; size++) {
      if (zoom < MARK_SIZES[size].from - LEAD_ZOOM) continue;
      round = round || squaresRound(m.getBounds());
      const fresh = round.filter((key) => !marksAsked[size].has(key));
      if (!fresh.length) continue;
      for (const key of fresh) marksAsked[size].add(key);
      ask(size, fresh);
    }
  }

  function squaresRound(b) {
    const keys = [];
    const [x0, x1] = [Math.floor((b.getWest() + 180) / CELL_DEG) - 1, Math.floor((b.getEast() + 180) / CELL_DEG) + 1];
    const [y0, y1] = [cellY(b.getSouth()) - 1, cellY(b.getNorth()) + 1];
    const across = Math.min(x1 - x0, CELLS_ACROSS - 1);
    for (let y = Math.max(0, y0); y <= Math.min(y1, 180 / CELL_DEG - 1); y++) {
      for (let i = 0; i <= across; i++) keys.push(y * CELLS_ACROSS + ((((x0 + i) % CELLS_ACROSS) + CELLS_ACROSS) % CELLS_ACROSS));
    }
    return keys;
  }

  async function ask(size, squares) {
    const mine = marksAsked;
    let rows;
    try {
      rows = await invoke("airport_marks", squares ? { sizes: [size], squares } : { sizes: [size] });
    } catch (error) {
      console.warn("airport marks:", error && error.message ? error.message : error);
      if (mine === marksAsked) for (const key of squares || ["world"]) marksAsked[size].delete(key);
      return;
    }
    if (mine === marksAsked) take(rows, size, squares && new Set(squares));
  }

  // Only the rows of the size and squares asked, so that each is taken once whatever the answer
  // holds. The large set the source's data, which the others are added to.
  function take(rows, size, squares) {
    const features = [];
    for (const r of Array.isArray(rows) ? rows : []) {
      if (!placed(r) || r[2] !== size || (squares && !squares.has(cellOf(r[4], r[3])))) continue;
      features.push(markFeature(r));
    }
    count += features.length;
    const source = map().getSource("apt-marks");
    if (size === 0) {
      source.setData(collection(features));
      largeIn = true;
      handOut();
    } else if (features.length) source.updateData({ add: features });
  }

  // The marks put away and asked for again, as when the map was made (the benchmarks time it).
  function askAfresh() {
    marksAsked = MARK_SIZES.map(() => new Set());
    largeIn = false;
    count = 0;
    map().getSource("apt-marks").setData(ctx.empty);
    handOut();
  }

  // ---- picking

  const visible = (ids) => ids.filter((id) => map().getLayer(id) && map().getLayoutProperty(id, "visibility") !== "none");
  const MARKS = MARK_SIZES.map((m) => m.id);

  function light(feature) {
    const id = feature ? feature.id ?? feature.properties.code : null;
    if (id === hovered) return;
    if (hovered !== null) map().setFeatureState({ source: "apt-marks", id: hovered }, { hover: false });
    hovered = id;
    if (id !== null) map().setFeatureState({ source: "apt-marks", id }, { hover: true });
  }

  function pointed(e) {
    const m = map();
    const hits = m.queryRenderedFeatures(e.point, { layers: visible(AIRPORT_LAYERS) });
    const mark = hits.find((h) => MARKS.includes(h.layer.id));
    if (!mark && hovered !== null) {
      // Off the marker: its tip goes, as the logbook's do when the pointer leaves them.
      if (ctx.tip) ctx.tip.remove();
      if (!hits.length) m.getCanvas().style.cursor = "";
    }
    light(mark || null);
    if (hits.length) m.getCanvas().style.cursor = "pointer";
    if (mark && ctx.tip) {
      const p = mark.properties;
      ctx.tip.setLngLat(mark.geometry.coordinates).setText([p.code, p.iata, p.name].filter((t) => t !== null && t !== undefined && t !== "").join(" · "));
      if (!ctx.tip.isOpen()) ctx.tip.addTo(m);
    }
  }

  // The log's own airports open themselves; a marker of the list under the pointer opens here.
  function clicked(e) {
    const hits = map().queryRenderedFeatures(e.point, { layers: visible(AIRPORT_LAYERS) });
    if (hits.some((h) => !MARKS.includes(h.layer.id))) return;
    const mark = hits[0];
    if (mark) ctx.handlers.airport(mark.properties.code ?? mark.properties.icao);
  }

  // By touch: the airport nearest the finger within 18 px.
  function tapped(e) {
    const m = map();
    const { x, y } = e.point;
    const box = [
      [x - TAP_PX, y - TAP_PX],
      [x + TAP_PX, y + TAP_PX],
    ];
    const layers = visible(AIRPORT_LAYERS);
    if (!layers.length) return;
    let best = null;
    for (const f of m.queryRenderedFeatures(box, { layers })) {
      if (!f.geometry || f.geometry.type !== "Point") continue;
      // A label may reach into the square while its airport lies beyond it.
      const p = m.project(f.geometry.coordinates);
      if (Math.abs(p.x - x) > TAP_PX || Math.abs(p.y - y) > TAP_PX) continue;
      const d = Math.hypot(p.x - x, p.y - y);
      if (!best || d < best.d) best = { d, f };
    }
    if (best) ctx.handlers.airport(best.f.properties.code ?? best.f.properties.icao);
  }

  // ---- the panel's airport

  function modeChanged() {
    if (!drawn()) return;
    const m = map();
    const here = ctx.mode === "airport";
    const runways = here && shown && !(ctx.routesShown && ctx.routesShown());
    for (const id of APT_LAYERS) m.setLayoutProperty(id, "visibility", runways ? "visible" : "none");
    for (const id of SPOT_LAYERS) m.setLayoutProperty(id, "visibility", here ? "visible" : "none");
    for (const id of GATE_LAYERS) if (m.getLayer(id)) m.setLayoutProperty(id, "visibility", here && !simSpots ? "visible" : "none");
    if (ctx.simLayout) ctx.simLayout.panelShown(here);
  }

  function paint(features) {
    drawnFeatures = features;
    map().getSource("apt").setData(collection(features));
  }

  function frame(box, info, ms) {
    const m = map();
    if (box) {
      m.fitBounds(box, {
        padding: { left: ctx.room() + 100, top: 70, right: 110, bottom: 70 },
        maxZoom: 13.5,
        duration: glide(ms),
      });
    } else m.easeTo({ center: [info.longitude, info.latitude], zoom: 12.5, offset: [ctx.room() / 2, 0], duration: glide(ms) });
  }

  // Until the map is idle (its tiles in) or 8 s have passed.
  function settled() {
    const m = map();
    return new Promise((resolve) => {
      let timer = 0;
      const done = () => {
        clearTimeout(timer);
        m.off("idle", done);
        resolve();
      };
      timer = setTimeout(done, IDLE_MS);
      m.on("idle", done);
      m.triggerRepaint();
    });
  }

  async function airport(info, refit = true, wind = null) {
    const mine = ++asked;
    shown = info && typeof info === "object" ? info : null;
    if (ctx.simLayout) ctx.simLayout.panel(shown ? shown.code ?? null : null);
    if (!drawn()) return {};
    modeChanged();
    if (!shown) {
      paint([]);
      return {};
    }
    const runways = Array.isArray(shown.runways) ? shown.runways : [];
    const first = drawAirport(runways, shown, wind);
    paint(first.features);
    const framing = refit && ctx.mode === "airport" && !(ctx.routesShown && ctx.routesShown());
    const here = finite(shown.longitude) && finite(shown.latitude);
    if (framing && (first.box || here)) {
      ctx.setFollowing(false);
      frame(first.box, shown, 700);
    }
    await settled();
    if (mine !== asked) return {};
    if (!here) return {};
    const features = map().querySourceFeatures("omt", { sourceLayer: "aeroway", filter: ["==", ["get", "class"], "runway"] });
    const found = runwaysOnMap(features, [shown.longitude, shown.latitude], FIND_WITHIN_NM);
    if (!runways.length) return { found: runwaysFromMap(found) };
    const placed = placeRunways(runways, found);
    if (placed.placed || placed.laid) {
      const again = drawAirport(placed.runways, shown, wind);
      paint(again.features);
      if (placed.placed && framing && again.box) frame(again.box, shown, 500);
    }
    return { how: placed.how };
  }

  // ---- parking

  function parking(spots) {
    const list = Array.isArray(spots) ? spots.filter((s) => s && finite(Number(s.lat)) && finite(Number(s.lon))) : [];
    simSpots = list.length > 0;
    spotData = collection(list.map(spotFeature));
    if (!drawn()) return;
    map().getSource("parking").setData(spotData);
    modeChanged();
  }

  function zoomToSpots(info) {
    if (!drawn()) return;
    const m = map();
    ctx.setFollowing(false);
    const points = spotData.features.map((f) => f.geometry.coordinates);
    if (simSpots && points.length) {
      const lons = points.map((p) => p[0]);
      const lats = points.map((p) => p[1]);
      const bounds = [
        [Math.min(...lons), Math.min(...lats)],
        [Math.max(...lons), Math.max(...lats)],
      ];
      const camera = m.cameraForBounds(bounds, { padding: { left: ctx.room() + 40, top: 40, right: 40, bottom: 40 }, maxZoom: 17 });
      if (camera) {
        m.easeTo({ ...camera, zoom: Math.max(14, camera.zoom), duration: glide(700) });
        return;
      }
    }
    if (info && finite(info.longitude) && finite(info.latitude)) {
      m.easeTo({ center: [info.longitude, info.latitude], zoom: 15, offset: [ctx.room() / 2, 0], duration: glide(700) });
    }
  }

  function repaint() {
    if (!drawn()) return;
    const m = map();
    for (const mk of MARK_SIZES) for (const [k, v] of Object.entries(markPaint(mk))) m.setPaintProperty(mk.id, k, v);
    for (const [id, props] of Object.entries(aptPaint())) for (const [k, v] of Object.entries(props)) m.setPaintProperty(id, k, v);
    spotPictures();
  }

  return {
    layers,
    modeChanged,
    repaint,
    airport,
    parking,
    zoomToSpots,
    askAfresh,
    state: () => ({
      code: shown ? shown.code ?? null : null,
      marks: count,
      simSpots,
      spots: spotData.features.map((f) => f.properties),
      features: drawnFeatures,
      hovered,
    }),
  };
}
