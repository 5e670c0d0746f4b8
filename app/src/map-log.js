// The logbook on the map: every flight as its path or its great circle, the airports visited, the
// chosen flight lit with its touchdown badge and the screenshots as pins; a profile's flights the
// same way; and an achievement's tip, its countries or states shaded from the outline files.
import { glide } from "./perf.js";
import { alongGreatCircle, distanceNm, el, near, plural, shotUrl, toRad } from "./shared.js";
import { dressBadge, touchBadge } from "./map-flight.js";
import { frameHold } from "./map-hold.js";
import { lineLayer, mercatorParts } from "./map-log-lines.js";

export const SAME_PLACE_NM = 0.1;
const EDGE_LAT = 85.0511;
// A great circle is drawn in this many steps.
const ARC = 64;
const LIT = ["boolean", ["feature-state", "lit"], false];
// The longest the map's frames wait for the logbook's airports: only should the worker never answer.
const HOLD_MS = 1000;
const AIRPORT_LAYERS = ["apt-marks-s", "apt-marks-m", "apt-marks-l", "log-airports", "pf-airports"];
// The map's default tile buffer is wide enough for labels; a line needs only its half width and
// cap beyond the tile's edge, and a narrow buffer keeps a line out of the tiles it merely passes.
const LINE_BUFFER = 16;
// [fill, edge] of an area by its level, on the drawn looks and over Satellite's imagery.
const LEVELS = { on: [0.42, 0.9], strong: [0.55, 0.9], weak: [0.14, 0.4], off: [0, 0.26] };
const OVER_IMAGERY = { on: [0.55, 0.95], strong: [0.62, 0.95], weak: [0.2, 0.5], off: [0, 0.4] };

const finite = Number.isFinite;
const placeOf = (p) => (p && finite(p.latitude) && finite(p.longitude) ? p : null);
const collection = (features) => ({ type: "FeatureCollection", features });

const trackOf = (flight) => (Array.isArray(flight.track) ? flight.track : []);
const placed = (p) => Array.isArray(p) && finite(p[0]) && finite(p[1]);

// A flight's line as [lon, lat]: its track (points without a finite place left out) when drawing
// as flown or an end is unknown, else the great circle between its ends, unless they meet.
export function lineOf(flight, kind) {
  const ll = new Float64Array(2 * roomFor(flight));
  const end = writeLine(flight, kind === "flown", ll, 0);
  const out = [];
  for (let k = 0; k < end; k++) out.push([ll[2 * k], ll[2 * k + 1]]);
  return out;
}

const lineString = (coords) => ({ type: "LineString", coordinates: coords });

// A track's points with a finite place, as longitude and latitude in turn into `ll` from point `at`;
// where it ends.
function copyTrack(track, ll, at) {
  for (let k = 0; k < track.length; k++) {
    const p = track[k];
    if (!placed(p)) continue;
    ll[2 * at] = p[1];
    ll[2 * at + 1] = p[0];
    at++;
  }
  return at;
}

// The great circle from a to b in the same way; -1 where they meet.
function copyArc(a, b, ll, at) {
  let k = at;
  const made = alongGreatCircle(a, b, ARC, (lat, lon) => {
    ll[2 * k] = lon;
    ll[2 * k + 1] = lat;
    k++;
  });
  return made ? k : -1;
}

// How many points a flight's line may take: its track's, or an arc's.
function roomFor(flight) {
  const length = trackOf(flight).length;
  return placeOf(flight.from) && placeOf(flight.to) ? Math.max(length, ARC + 1) : length;
}

// A flight's line, as lineOf() chooses it, into `ll` from point `at`; where it ends.
function writeLine(flight, flown, ll, at) {
  const a = placeOf(flight.from);
  const b = placeOf(flight.to);
  let end = at;
  if (flown || !a || !b) end = copyTrack(trackOf(flight), ll, at);
  if (a && b && (!flown || end - at < 2)) {
    end = copyArc(a, b, ll, at);
    if (end < 0) end = copyTrack(trackOf(flight), ll, at);
  }
  return end;
}

// Every flight laid out on the side of the date line nearest the rest, with the airports visited,
// in typed arrays with no array made per point: `ll` holds the drawn lines' longitudes and
// latitudes in turn, the j-th drawn line (newest last, a flight of two points or more) being
// entry drawn[j]'s, from point starts[j] up to ends[j]; beyond[j] is 1 where it reaches past the
// world's edge. `spare`, an earlier layout's `ll` no longer read, is written over where it is long
// enough: fresh pages cost more than the sums written into them.
export function layout(entries, kind, spare = null) {
  const n = entries.length;
  const flown = kind === "flown";
  let room = 0;
  for (const f of entries) room += roomFor(f);
  const ll = spare && spare.length >= 2 * room ? spare : new Float64Array(2 * room);
  const from = new Int32Array(n + 1);
  // Each line's west, south, east and north before it is moved to the rest's side.
  const boxes = new Float64Array(4 * n);
  let at = 0;
  let sin = 0;
  let cos = 0;
  let begun = 0;
  for (let i = 0; i < n; i++) {
    const first = (from[i] = at);
    at = writeLine(entries[i], flown, ll, first);
    if (at - first >= 2) {
      // Longitudes carried on past ±180, and the bounds, in one pass.
      let prev = ll[2 * first];
      let west = prev;
      let east = prev;
      let south = ll[2 * first + 1];
      let north = south;
      for (let k = first + 1; k < at; k++) {
        const lon = (prev = ll[2 * k] = near(ll[2 * k], prev));
        const lat = ll[2 * k + 1];
        if (lon < west) west = lon;
        if (lon > east) east = lon;
        if (lat < south) south = lat;
        if (lat > north) north = lat;
      }
      boxes[4 * i] = west;
      boxes[4 * i + 1] = south;
      boxes[4 * i + 2] = east;
      boxes[4 * i + 3] = north;
    }
    if (at > first) {
      sin += Math.sin(ll[2 * first] * toRad);
      cos += Math.cos(ll[2 * first] * toRad);
      begun++;
    }
  }
  from[n] = at;
  const middle = begun ? Math.atan2(sin, cos) / toRad : 160;
  const drawn = new Int32Array(n);
  const ranges = new Int32Array(n + 1);
  const ending = new Int32Array(n);
  const beyond = new Uint8Array(n);
  const ids = [];
  const visits = new Map();
  let lines = 0;
  let all = null;
  const visit = (place, lon) => {
    if (!placeOf(place)) return;
    const key = place.code || `${place.latitude},${place.longitude}`;
    const seen = visits.get(key);
    if (seen) seen.count++;
    else visits.set(key, { code: place.code || "", town: place.town || "", count: 1, at: [near(place.longitude, lon), place.latitude] });
  };
  for (let i = n - 1; i >= 0; i--) {
    const f = entries[i];
    const first = from[i];
    const end = from[i + 1];
    let start = middle;
    let finish = middle;
    if (end - first >= 2) {
      const west = boxes[4 * i];
      const south = boxes[4 * i + 1];
      const east = boxes[4 * i + 2];
      const north = boxes[4 * i + 3];
      const half = (west + east) / 2;
      const shift = near(half, middle) - half;
      if (shift) for (let k = first; k < end; k++) ll[2 * k] += shift;
      drawn[lines] = i;
      ranges[lines] = first;
      ending[lines] = end;
      beyond[lines++] = south < -EDGE_LAT || north > EDGE_LAT ? 1 : 0;
      ids.push(f.id);
      boxes[4 * i] = west + shift;
      boxes[4 * i + 2] = east + shift;
      if (all) {
        all[0] = Math.min(all[0], west + shift);
        all[1] = Math.min(all[1], south);
        all[2] = Math.max(all[2], east + shift);
        all[3] = Math.max(all[3], north);
      } else all = [west + shift, south, east + shift, north];
      start = ll[2 * first];
      finish = ll[2 * end - 2];
    }
    visit(f.from, start);
    visit(f.to, finish);
  }
  // Each drawn flight's bounds by its id, made when first asked for: most layouts are never framed.
  let bounds = null;
  const boundsById = () => {
    if (bounds) return bounds;
    bounds = new Map();
    for (let j = 0; j < lines; j++) {
      const b = 4 * drawn[j];
      bounds.set(ids[j], [boxes[b], boxes[b + 1], boxes[b + 2], boxes[b + 3]]);
    }
    return bounds;
  };
  const airports = [...visits.values()].map((v) => ({
    type: "Feature",
    properties: { code: v.code, town: v.town, count: v.count },
    geometry: { type: "Point", coordinates: v.at },
  }));
  // Drawn line j's points as [lon, lat] pairs.
  const coords = (j) => {
    const out = [];
    for (let k = ranges[j]; k < ending[j]; k++) out.push([ll[2 * k], ll[2 * k + 1]]);
    return out;
  };
  return {
    ll,
    drawn: Array.from(drawn.subarray(0, lines)),
    starts: ranges.slice(0, lines + 1),
    ends: ending.slice(0, lines),
    beyond: beyond.slice(0, lines),
    coords,
    airports,
    middle,
    get bounds() {
      return boundsById();
    },
    all,
  };
}

// Every flight laid out as layout() lays it, its line a feature cut by `cut`.
export function paths(entries, kind, cut = lineString) {
  const laid = layout(entries, kind);
  const features = laid.drawn.map((i, j) => ({ type: "Feature", properties: { id: entries[i].id, label: entries[i].label }, geometry: cut(laid.coords(j)) }));
  return { features, airports: laid.airports, middle: laid.middle, bounds: laid.bounds, all: laid.all };
}

// The logbook's lines as the lines layer takes them: each feature's geometry made only when asked
// for (the map's own checks), and the lines in Mercator straight from the layout, made when the
// layer first wants them. `cut` leaves a line within the world's edge as it is; one beyond it is cut.
function drawnLines(entries, laid, cut) {
  const { ll, drawn, starts, ends } = laid;
  const geometries = new Array(drawn.length).fill(null);
  const geometry = (j) => geometries[j] || (geometries[j] = cut(laid.coords(j)));
  const features = new Array(drawn.length);
  for (let j = 0; j < drawn.length; j++) {
    const i = drawn[j];
    features[j] = {
      type: "Feature",
      properties: { id: entries[i].id, label: entries[i].label },
      get geometry() {
        return geometry(j);
      },
    };
  }
  const merc = (spare) => {
    const partsOf = (j) => {
      const g = geometry(j);
      return g.type === "LineString" ? [g.coordinates] : g.coordinates;
    };
    let points = 0;
    let parts = 0;
    for (let j = 0; j < drawn.length; j++) {
      if (laid.beyond[j]) {
        const cutParts = partsOf(j);
        for (const part of cutParts) points += part.length;
        parts += cutParts.length;
      } else {
        points += ends[j] - starts[j];
        parts++;
      }
    }
    const out = mercatorParts(points, parts, spare);
    for (let j = 0; j < drawn.length; j++) {
      if (laid.beyond[j]) {
        for (const part of partsOf(j)) {
          out.part(j);
          for (const c of part) out.point(c[0], c[1]);
        }
      } else {
        out.part(j);
        out.points(ll, starts[j], ends[j]);
      }
    }
    return out.done();
  };
  return { features, merc };
}

// Screenshots with a place, in the order taken, each with the first group whose first is near it.
export function groupShots(list) {
  const groups = [];
  const placed = (Array.isArray(list) ? list : []).filter((s) => s && finite(s.lat) && finite(s.lon));
  placed.sort((a, b) => (a.t || 0) - (b.t || 0));
  for (const s of placed) {
    const here = { latitude: s.lat, longitude: s.lon };
    const group = groups.find((g) => distanceNm({ latitude: g[0].lat, longitude: g[0].lon }, here) <= SAME_PLACE_NM);
    if (group) group.push(s);
    else groups.push([s]);
  }
  return groups;
}

const areaLevels = (imagery) => (imagery ? OVER_IMAGERY : LEVELS);

// The tip's dots: areas without an outline of their own (or a small one) faintly, then its own.
export function tipDots(wanted, outlined, small, imagery, primary, surface) {
  const levels = areaLevels(imagery);
  const out = [];
  const add = (code, d, faint) => {
    if (!finite(d.lat) || !finite(d.lon) || Math.abs(d.lat) > EDGE_LAT) return;
    const level = faint ? (wanted.level && wanted.level[code]) || "off" : d.level || "on";
    const off = level === "off";
    const colour = d.colour || (wanted.colour && wanted.colour[code]) || primary;
    const props = {
      id: code,
      code,
      r: faint ? 3.5 : finite(d.r) ? d.r : 4.5,
      fill: off ? 0 : faint ? Math.min(1, Math.max(0.45, (levels[level] || levels.off)[0] + 0.35)) : 0.95,
      edge: off ? (faint ? (imagery ? 0.6 : 0.45) : 0.75) : 1,
      colour,
      ink: off ? (imagery ? "#ffffff" : colour) : surface,
    };
    if (d.label) props.label = String(d.label);
    out.push({ type: "Feature", properties: props, geometry: { type: "Point", coordinates: [d.lon, d.lat] } });
  };
  for (const [code, at] of Object.entries(wanted.spots || {})) {
    if (at && (!outlined.has(code) || small.has(code))) add(code, at, true);
  }
  for (const d of Array.isArray(wanted.dots) ? wanted.dots : []) if (d && d.code !== undefined) add(String(d.code), d, false);
  return out;
}

export function logLayer(ctx) {
  const log = {
    entries: [],
    laid: null,
    chosen: null,
    hovered: null,
    lit: new Set(),
    badge: null,
    touch: null,
  };
  const profile = { entries: null, laid: null, lit: null };
  let airportsHold = null;
  // The logbook's lines, thousands of flights at once: drawn by a layer of their own.
  const lines = lineLayer("log-flights");
  const pins = new Map();
  let shotList = [];
  let drawn = false;
  // The tip: what it was asked to show and its pick handler, the area lit, the outlines drawn with
  // their bounds and small ones, and the map's padding from before it framed anything.
  let tip = null;
  let tipKind = null;
  const tipBounds = new Map();
  const tipSmall = new Set();
  let tipDotsShown = [];
  let tipPadding = null;
  const outlineFiles = new Map();
  let pointerOver = null;

  const map = () => ctx.map;
  const inLogbook = () => !["flight", "pilot", "friends", "profile", "airport", "tip"].includes(ctx.mode);
  const imagery = () => ctx.look() === "satellite";
  const padding = (left, bottom) => ({ left: ctx.room() + left, top: 70, right: 90, bottom });

  function visible(id, on) {
    if (map().getLayer(id)) map().setLayoutProperty(id, "visibility", on ? "visible" : "none");
  }

  function linePaint() {
    return {
      "line-color": ctx.p.primary || "#d0bcff",
      "line-width": ["case", LIT, 4.5, 2.2],
      "line-opacity": ["case", LIT, 1, 0.7],
    };
  }

  function airportPaint() {
    return {
      "circle-radius": ["min", ["+", 3.5, ["*", 1.4, ["sqrt", ["get", "count"]]]], 10],
      "circle-color": ctx.p.surface || "#141218",
      "circle-stroke-color": ctx.p.primary || "#d0bcff",
      "circle-stroke-width": 2.2,
    };
  }

  function tipPaint() {
    const primary = ctx.p.primary || "#d0bcff";
    const fill = ["coalesce", ["feature-state", "fill"], 0];
    return {
      "tip-fill": {
        "fill-color": ["coalesce", ["feature-state", "colour"], primary],
        "fill-opacity": ["case", LIT, ["min", 0.85, ["+", fill, 0.25]], fill],
        "fill-antialias": false,
      },
      "tip-line": {
        "line-color": ["coalesce", ["feature-state", "ink"], primary],
        "line-opacity": ["case", LIT, 1, ["coalesce", ["feature-state", "edge"], 0.26]],
        "line-width": ["case", LIT, 2.4, ["coalesce", ["feature-state", "width"], 0.7]],
      },
      "tip-dots": {
        "circle-radius": ["case", LIT, ["+", ["get", "r"], 2.5], ["get", "r"]],
        "circle-color": ["get", "colour"],
        "circle-opacity": ["case", LIT, 1, ["get", "fill"]],
        "circle-stroke-color": ["get", "ink"],
        "circle-stroke-width": ["case", LIT, 2.5, 1.6],
        "circle-stroke-opacity": ["case", LIT, 1, ["get", "edge"]],
      },
      "tip-names": {
        "text-color": ctx.p.onSurface || "#e6e0e9",
        "text-halo-color": ctx.p.surface || "#141218",
        "text-halo-width": 1.6,
      },
    };
  }

  // Sources and layers in their places in the stack, with the pointer's handlers.
  function layers() {
    const m = map();
    const hidden = { visibility: "none" };
    const round = { ...hidden, "line-cap": "round", "line-join": "round" };
    m.addSource("pf-flights", { type: "geojson", data: ctx.empty, promoteId: "id", buffer: LINE_BUFFER });
    for (const id of ["log-airports", "pf-airports"]) {
      m.addSource(id, { type: "geojson", data: ctx.empty });
      ctx.guard(m.getSource(id));
    }
    m.addSource("tip-areas", { type: "geojson", data: ctx.empty, promoteId: "code" });
    m.addSource("tip-points", { type: "geojson", data: ctx.empty, promoteId: "id" });
    const names = m.getLayer("seas") ? "seas" : undefined;
    const underRoutes = m.getLayer("live-planned") ? "live-planned" : names;
    lines.colour(ctx.p.primary);
    m.addLayer(lines.layer, underRoutes);
    visible("log-flights", false);
    m.addLayer({ id: "pf-flights", type: "line", source: "pf-flights", layout: round, paint: linePaint() }, underRoutes);
    const tp = tipPaint();
    m.addLayer({ id: "tip-fill", type: "fill", source: "tip-areas", layout: hidden, paint: tp["tip-fill"] }, names);
    m.addLayer({ id: "tip-line", type: "line", source: "tip-areas", layout: { ...hidden, "line-join": "round" }, paint: tp["tip-line"] }, names);
    m.addLayer(
      { id: "tip-dots", type: "circle", source: "tip-points", layout: { ...hidden, "circle-sort-key": ["get", "r"] }, paint: tp["tip-dots"] },
      names,
    );
    m.addLayer(
      {
        id: "tip-names",
        type: "symbol",
        source: "tip-points",
        filter: ["has", "label"],
        layout: {
          ...hidden,
          "text-field": ["get", "label"],
          "text-font": ["Noto Sans Bold"],
          "text-size": 11,
          "text-anchor": "bottom",
          "text-offset": [0, -0.8],
          "text-padding": 2,
        },
        paint: tp["tip-names"],
      },
      names,
    );
    m.addLayer({ id: "log-airports", type: "circle", source: "log-airports", layout: hidden, paint: airportPaint() });
    m.addLayer({ id: "pf-airports", type: "circle", source: "pf-airports", layout: hidden, paint: airportPaint() });
    if (!ctx.touch) m.on("mousemove", pointed);
    m.getCanvas().addEventListener("mouseleave", () => pointedAt(null, null));
    m.on("click", clicked);
    airportsHold = frameHold(m, "log-airports");
    drawn = true;
    drawLog();
    drawProfile(false);
    if (tip) drawTip(tip);
    modeChanged();
  }

  // ---- the pointer

  function underPointer(point) {
    const m = map();
    const wanted = [...AIRPORT_LAYERS, "pf-flights", "tip-fill", "tip-dots"].filter(
      (id) => m.getLayer(id) && m.getLayoutProperty(id, "visibility") !== "none",
    );
    const hits = wanted.length ? m.queryRenderedFeatures(point, { layers: wanted }) : [];
    const of = (...ids) => hits.find((h) => ids.includes(h.layer.id)) || null;
    const logLine = m.getLayoutProperty("log-flights", "visibility") !== "none" ? lines.pick(point) : null;
    return {
      airport: of(...AIRPORT_LAYERS),
      own: of("log-airports", "pf-airports"),
      line: logLine ? { layer: { id: "log-flights" }, properties: logLine.properties } : of("pf-flights"),
      area: of("tip-dots", "tip-fill"),
    };
  }

  function say(lngLat, text) {
    if (!ctx.tip) return;
    ctx.tip.setLngLat(lngLat).setText(text);
    if (!ctx.tip.isOpen()) ctx.tip.addTo(map());
  }

  function unsay() {
    if (ctx.tip) ctx.tip.remove();
  }

  // What the pointer is over, told once as it changes: a logbook line to the page's hover.
  function pointedAt(kind, id) {
    const was = pointerOver;
    pointerOver = kind ? `${kind}:${id}` : null;
    if (was === pointerOver) return;
    if (was && was.startsWith("log:")) ctx.handlers.hover(null);
    if (kind === "log") ctx.handlers.hover(id);
    if (kind === "pf") lightProfile(id);
    if (!kind) unsay();
    map().getCanvas().style.cursor = kind ? "pointer" : "";
  }

  function pointed(e) {
    const { airport, own, line, area } = underPointer(e.point);
    if (own) {
      const p = own.properties;
      say(e.lngLat, [p.code, p.town, plural(p.count, "visit")].filter(Boolean).join(" · "));
      pointedAt("airport", p.code);
    } else if (airport) {
      pointedAt(null, null);
    } else if (line) {
      const kind = line.layer.id === "log-flights" ? "log" : "pf";
      say(e.lngLat, String(line.properties.label ?? ""));
      pointedAt(kind, line.properties.id);
    } else if (area && tip) {
      const code = area.properties.code ?? area.id;
      const name = tip.wanted.names && tip.wanted.names[code];
      if (name) say(e.lngLat, String(name));
      else unsay();
      pointedAt("area", code);
    } else pointedAt(null, null);
  }

  function clicked(e) {
    const { airport, own, line, area } = underPointer(e.point);
    if (own) ctx.handlers.airport(own.properties.code);
    if (airport) return;
    if (line && line.layer.id === "log-flights") ctx.handlers.select(line.properties.id);
    else if (line) ctx.handlers.profileFlight(line.properties.id);
    else if (area && tip) tip.pick(area.properties.code ?? area.id);
  }

  // ---- the logbook

  function flights(entries) {
    log.entries = Array.isArray(entries) ? entries : [];
    drawLog();
  }

  function drawLog() {
    if (!drawn) return;
    // The last layout's lines are let go of below, so its array is written over.
    log.laid = layout(log.entries, ctx.logPaths(), log.laid && log.laid.ll);
    // The airports first, so that the worker tiles them while the lines are made here.
    map().getSource("log-airports").setData(collection(log.laid.airports));
    holdUntilAirports();
    const { features, merc } = drawnLines(log.entries, log.laid, ctx.line);
    lines.set(features, merc);
    restyle();
    placePins();
    placeTouchdown();
  }

  // Every frame drawn before the logbook's airports come back from MapLibre's worker draws all the
  // lines again, each reply asks for one more, and the label placement settling after them more
  // still: the map's frames wait for the airports, a short while at most, so that the lines and
  // their airports land in one frame. A moving map is never held.
  function holdUntilAirports() {
    if (airportsHold) airportsHold.hold(HOLD_MS);
  }

  // Lit are the chosen and the hovered flight; the rest dim further while one is chosen.
  function restyle() {
    if (!drawn) return;
    log.lit = new Set([log.chosen, log.hovered].filter((id) => id !== null && id !== undefined));
    lines.light([...log.lit], log.chosen !== null ? 0.2 : 0.7);
  }

  function hover(id) {
    log.hovered = id === undefined ? null : id;
    restyle();
  }

  function fit(box, most, left = 50, bottom = 70, duration = 700) {
    if (!box) return;
    ctx.setFollowing(false);
    map().fitBounds(
      [
        [box[0], box[1]],
        [box[2], box[3]],
      ],
      { maxZoom: most, padding: padding(left, bottom), duration: glide(duration) },
    );
  }

  function select(id, fly = true) {
    log.chosen = id === undefined ? null : id;
    restyle();
    ctx.scope();
    if (!fly || !drawn || !log.laid) return;
    if (log.chosen === null) fit(log.laid.all, 7);
    else fit(log.laid.bounds.get(log.chosen), 9);
  }

  function touchdown(t) {
    if (log.badge) log.badge.remove();
    log.badge = null;
    log.touch = t && finite(t.lat) && finite(t.lon) ? t : null;
    placeTouchdown();
  }

  function placeTouchdown() {
    if (!drawn || !log.touch) return;
    const t = log.touch;
    const box = log.laid && log.laid.bounds.get(t.id);
    const middle = box ? (box[0] + box[2]) / 2 : log.laid ? log.laid.middle : t.lon;
    if (!log.badge) log.badge = touchBadge();
    log.badge.setLngLat([near(t.lon, middle), t.lat]);
    dressBadge(log.badge, t);
    if (inLogbook()) log.badge.addTo(map());
    else log.badge.remove();
  }

  // ---- screenshot pins

  function shots(list) {
    shotList = Array.isArray(list) ? list : [];
    placePins();
  }

  function pinFor(group) {
    const first = group[0];
    const button = el("button", "pin");
    button.type = "button";
    button.setAttribute("aria-label", group.length > 1 ? `${group.length} screenshots` : "Screenshot");
    const img = el("img");
    img.alt = "";
    img.loading = "lazy";
    img.src = shotUrl("thumb", first.id);
    button.append(img);
    if (group.length > 1) button.append(el("span", "pin-count", group.length > 99 ? "99+" : String(group.length)));
    button.addEventListener("click", (e) => {
      e.stopPropagation();
      if (group.length > 1) ctx.handlers.pin(first.id, group);
      else ctx.handlers.pin(first.id);
    });
    const place = el("div", "pin-place", button);
    return { marker: new window.maplibregl.Marker({ element: place, anchor: "bottom" }), first };
  }

  function placePins() {
    if (!drawn) return;
    const groups = new Map(groupShots(shotList).map((g) => [g.map((s) => s.id).join(","), g]));
    for (const [key, pin] of pins) {
      if (groups.has(key)) continue;
      pin.marker.remove();
      pins.delete(key);
    }
    const middle = log.laid ? log.laid.middle : 160;
    for (const [key, group] of groups) {
      if (!pins.has(key)) pins.set(key, pinFor(group));
      const pin = pins.get(key);
      pin.marker.setLngLat([near(pin.first.lon, middle), pin.first.lat]);
      if (inLogbook()) pin.marker.addTo(map());
      else pin.marker.remove();
    }
  }

  // ---- a profile's flights

  function profileFlights(entries) {
    profile.entries = Array.isArray(entries) ? entries : [];
    profile.lit = null;
    drawProfile(true);
  }

  function drawProfile(go) {
    if (!drawn || !profile.entries) return;
    profile.laid = paths(profile.entries, ctx.logPaths(), ctx.line);
    map().removeFeatureState({ source: "pf-flights" });
    map().getSource("pf-flights").setData(collection(profile.laid.features));
    map().getSource("pf-airports").setData(collection(profile.laid.airports));
    const lit = profile.lit;
    profile.lit = null;
    if (lit !== null) lightProfile(lit);
    if (go && ctx.mode === "profile") fit(profile.laid.all, 7);
  }

  function lightProfile(id) {
    const lit = id === undefined ? null : id;
    if (lit === profile.lit) return;
    profile.lit = lit;
    if (!drawn || !profile.laid) return;
    for (const f of profile.laid.features) {
      map().setFeatureState({ source: "pf-flights", id: f.properties.id }, { lit: f.properties.id === lit });
    }
  }

  function pickProfile(id) {
    lightProfile(id);
    if (!drawn || !profile.laid || ctx.mode !== "profile") return;
    if (profile.lit === null) fit(profile.laid.all, 7);
    else fit(profile.laid.bounds.get(profile.lit), 9);
  }

  function setLogPaths() {
    drawLog();
    drawProfile(false);
  }

  // ---- an achievement's tip

  // The outline file of a kind, fetched when first wanted; a failure is forgotten so that it is
  // asked again, and the tip draws without areas.
  function outlines(kind) {
    if (!outlineFiles.has(kind)) {
      const name = `outlines/${kind}.json`;
      const asked = fetch(name).then((r) => {
        if (!r.ok) throw new Error(`${name}: ${r.status}`);
        return r.json();
      });
      outlineFiles.set(kind, asked);
      asked.catch((error) => {
        outlineFiles.delete(kind);
        console.warn("map: the tip's outlines:", error && error.message ? error.message : String(error));
      });
    }
    return outlineFiles.get(kind).catch(() => null);
  }

  async function achievementTip(wanted, on) {
    if (!wanted) {
      tip = null;
      if (!drawn) return;
      for (const id of ["tip-fill", "tip-line", "tip-dots", "tip-names"]) visible(id, false);
      map().getSource("tip-areas").setData(ctx.empty);
      map().getSource("tip-points").setData(ctx.empty);
      map().removeFeatureState({ source: "tip-areas" });
      tipKind = null;
      tipBounds.clear();
      tipSmall.clear();
      tipDotsShown = [];
      unsay();
      return;
    }
    const mine = { wanted, pick: on && typeof on.pick === "function" ? on.pick : () => {}, lit: null, outlines: null };
    tip = mine;
    const kind = wanted.areas === "countries" || wanted.areas === "states" ? wanted.areas : null;
    mine.outlines = kind ? await outlines(kind) : null;
    if (tip !== mine) return;
    mine.kind = mine.outlines ? kind : null;
    if (drawn) drawTip(mine);
  }

  function drawTip(t) {
    const m = map();
    if (t.kind !== tipKind) {
      m.removeFeatureState({ source: "tip-areas" });
      m.getSource("tip-areas").setData(t.outlines || ctx.empty);
      tipBounds.clear();
      tipSmall.clear();
      for (const f of t.outlines ? t.outlines.features : []) {
        tipBounds.set(f.properties.code, f.properties.bbox);
        if (f.properties.small) tipSmall.add(f.properties.code);
      }
      tipKind = t.kind;
    }
    shade();
    modeChanged();
    tipFrame(t.wanted.frame);
  }

  // Each area's level, colour and lit state, then the dots.
  function shade() {
    if (!drawn || !tip) return;
    const m = map();
    const over = imagery();
    const levels = areaLevels(over);
    const wanted = tip.wanted;
    const primary = ctx.p.primary || "#d0bcff";
    for (const code of tipBounds.keys()) {
      const level = (wanted.level && wanted.level[code]) || "off";
      const [fill, edge] = levels[level] || levels.off;
      const colour = (wanted.colour && wanted.colour[code]) || primary;
      m.setFeatureState(
        { source: "tip-areas", id: code },
        { fill, edge, colour, ink: over ? "#ffffff" : colour, width: level === "off" ? 0.7 : 1.3, lit: code === tip.lit },
      );
    }
    tipDotsShown = tipDots(wanted, tipBounds, tipSmall, over, primary, ctx.p.surface || "#141218");
    m.getSource("tip-points").setData(collection(tipDotsShown));
    for (const d of tipDotsShown) m.setFeatureState({ source: "tip-points", id: d.properties.id }, { lit: d.properties.code === tip.lit });
  }

  const worldZoom = () => (map().getProjection && map().getProjection()?.type === "globe" ? 1.8 : 1);

  function tipFrame(frame, most = 6) {
    if (!drawn || ctx.mode !== "tip" || !frame) return;
    const m = map();
    if (tipPadding === null) tipPadding = m.getPadding();
    ctx.setFollowing(false);
    const pad = padding(40, 60);
    const duration = glide(900);
    if (frame === "world") m.flyTo({ center: [m.getCenter().lng, 15], zoom: worldZoom(), padding: pad, duration });
    else if (Array.isArray(frame)) fit(frame, most, 40, 60, 900);
    else if (finite(frame.lat) && finite(frame.lon)) {
      const zoom = frame.world ? worldZoom() : finite(frame.zoom) ? frame.zoom : 8;
      m.flyTo({ center: [frame.lon, frame.lat], zoom, padding: pad, duration });
    }
  }

  function tipFocus(code, fly = true) {
    if (!tip) return;
    tip.lit = code === undefined ? null : code;
    if (!drawn) return;
    shade();
    if (!fly || tip.lit === null) return;
    const dot = (tip.wanted.dots || []).find((d) => d && String(d.code) === String(code));
    const spot = tip.wanted.spots && tip.wanted.spots[code];
    const box = tipBounds.get(code);
    if ((dot && finite(dot.zoom)) || !box) {
      const at = dot || spot;
      if (at) tipFrame({ lat: at.lat, lon: at.lon, zoom: dot && finite(dot.zoom) ? dot.zoom : 7 });
    } else tipFrame(box, 6);
  }

  // Out of the tip, the padding from before it comes back with what is in view left where it is.
  function leaveTip() {
    if (tipPadding === null) return;
    const m = map();
    const old = tipPadding;
    tipPadding = null;
    m.stop();
    const canvas = m.getCanvas();
    const x = (canvas.clientWidth + (old.left || 0) - (old.right || 0)) / 2;
    const y = (canvas.clientHeight + (old.top || 0) - (old.bottom || 0)) / 2;
    m.jumpTo({ center: m.unproject([x, y]), padding: old });
  }

  // ---- modes and looks

  function modeChanged() {
    if (!drawn) return;
    const logbook = inLogbook();
    visible("log-flights", logbook);
    visible("log-airports", logbook);
    visible("pf-flights", ctx.mode === "profile");
    visible("pf-airports", ctx.mode === "profile");
    for (const id of ["tip-fill", "tip-line", "tip-dots", "tip-names"]) visible(id, ctx.mode === "tip" && !!tip);
    if (ctx.mode !== "tip") leaveTip();
    if (log.badge) {
      if (logbook) log.badge.addTo(map());
      else log.badge.remove();
    }
    for (const pin of pins.values()) {
      if (logbook) pin.marker.addTo(map());
      else pin.marker.remove();
    }
    pointedAt(null, null);
  }

  function repaint() {
    if (!drawn) return;
    const m = map();
    m.setPaintProperty("pf-flights", "line-color", ctx.p.primary);
    lines.colour(ctx.p.primary);
    const paints = { ...tipPaint(), "log-airports": airportPaint(), "pf-airports": airportPaint() };
    for (const [id, paint] of Object.entries(paints)) {
      for (const [name, value] of Object.entries(paint)) m.setPaintProperty(id, name, value);
    }
    shade();
  }

  return {
    layers,
    modeChanged,
    repaint,
    shade,
    flights,
    hover,
    select,
    touchdown,
    shots,
    profileFlights,
    lightProfile,
    pickProfile,
    setLogPaths,
    achievementTip,
    tipFocus,
    tipFrame,
    chosen: () => log.chosen,
    state: () => ({
      chosen: log.chosen,
      hovered: log.hovered,
      lit: [...log.lit],
      middle: log.laid ? log.laid.middle : null,
      tipPadding,
      pins: pins.size,
    }),
  };
}
