// What the airport's chart, procedures and routes put on the map, as plain data: the chart's
// features made safe to hand to the map, the procedures' features and label lines, and the
// routes' great circles. No map and no page here, so Node's tests and the benchmark use them too.
import { altitudeLines, speedText } from "./procedure.js";
import { distanceNm, greatCircleLine } from "./shared.js";

export const CHART_INK = {
  ctr: "#e690e0",
  atz: "#e690e0",
  cta: "#7eb0ff",
  tma: "#7eb0ff",
  zone: "#a3b8ff",
  restricted: "#ff8080",
  prohibited: "#ff8080",
  military: "#ff8080",
  danger: "#ffa070",
  gliding: "#dcc46e",
};
export const CHART_INK_OTHER = "#aaa6b0";
export const NAV_INK = "#74d6c6";
export const SOLID_KINDS = ["ctr", "atz", "cta", "tma"];
export const FILLED_KINDS = ["ctr", "atz", "restricted", "prohibited", "military", "danger"];

export const ROUTE_STEP_NM = 100;
export const ROUTE_STEPS = [8, 64];
export const ROUTES_FIT_MS = 400;
export const ROUTES_ZOOM = 7;
export const ROUTES_FADE_ZOOM = [9, 10.5];
export const MEET_PX = 20;

const finite = (v) => typeof v === "number" && Number.isFinite(v);
const text = (v) => (typeof v === "string" ? v : finite(v) ? String(v) : "");
const collection = (features) => ({ type: "FeatureCollection", features });

// ---- the chart

const position = (c) => Array.isArray(c) && c.length >= 2 && finite(c[0]) && finite(c[1]) && Math.abs(c[1]) <= 90;
const positions = (list, least) => Array.isArray(list) && list.length >= least && list.every(position);
const rings = (list) => Array.isArray(list) && list.length > 0 && list.every((r) => positions(r, 4));

// A geometry the map can draw whole; anything else (an empty one, a non-finite coordinate) is
// left out, as the map's worker would otherwise drop the whole source with it.
function drawable(g) {
  if (!g || typeof g !== "object") return false;
  const c = g.coordinates;
  switch (g.type) {
    case "Point":
      return position(c);
    case "MultiPoint":
      return positions(c, 1);
    case "LineString":
      return positions(c, 2);
    case "MultiLineString":
      return Array.isArray(c) && c.length > 0 && c.every((l) => positions(l, 2));
    case "Polygon":
      return rings(c);
    case "MultiPolygon":
      return Array.isArray(c) && c.length > 0 && c.every(rings);
    default:
      return false;
  }
}

function features(fc, props) {
  const list = fc && typeof fc === "object" && Array.isArray(fc.features) ? fc.features : [];
  const out = [];
  for (const f of list) {
    if (!f || typeof f !== "object" || !drawable(f.geometry)) continue;
    const p = f.properties && typeof f.properties === "object" ? f.properties : {};
    out.push({ type: "Feature", properties: props(p), geometry: { type: f.geometry.type, coordinates: f.geometry.coordinates } });
  }
  return collection(out);
}

// The `airport_chart` answer's chart as the map's three sources, or null for none.
export function chartSources(found) {
  if (!found || typeof found !== "object") return null;
  return {
    airspaces: features(found.airspaces, (p) => ({ kind: text(p.kind), name: text(p.name), lower: text(p.lower), upper: text(p.upper) })),
    navaids: features(found.navaids, (p) => ({ kind: text(p.kind), ident: text(p.ident), freq: text(p.freq), name: text(p.name) })),
    points: features(found.points, (p) => ({ name: text(p.name), compulsory: p.compulsory === true })),
    credit: text(found.credit) || "openAIP",
  };
}

// Hovering airspaces: each once, at most five.
export function airspaceTip(props) {
  const lines = [];
  for (const p of props) {
    const line = `${text(p.name)} · ${text(p.lower)} – ${text(p.upper)}`;
    if (!lines.includes(line)) lines.push(line);
    if (lines.length === 5) break;
  }
  return lines;
}

export const navaidTip = (p) => `${text(p.name)} ${text(p.kind)} · ${text(p.freq)}`;

// ---- the procedures

// cyrb53: a 53-bit hash of a string's UTF-16 units, in base 36.
export function labelKey(lines) {
  const s = JSON.stringify(lines);
  let a = 0xdeadbeef;
  let b = 0x41c6ce57;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    a = Math.imul(a ^ c, 2654435761);
    b = Math.imul(b ^ c, 1597334677);
  }
  a = Math.imul(a ^ (a >>> 16), 2246822507) ^ Math.imul(b ^ (b >>> 13), 3266489909);
  b = Math.imul(b ^ (b >>> 16), 2246822507) ^ Math.imul(a ^ (a >>> 13), 3266489909);
  return (4294967296 * (b & 2097151) + (a >>> 0)).toString(36);
}

// A fix's label, line by line: {text, bold, small, over, under}.
export function labelLines(point, transAlt) {
  const lines = [{ text: text(point.ident), bold: true, small: false, over: false, under: false }];
  const roles = (Array.isArray(point.roles) ? point.roles : []).map(text).filter(Boolean).join(" · ");
  if (roles) lines.push({ text: roles, bold: false, small: true, over: false, under: false });
  for (const l of altitudeLines(point.alt, transAlt)) {
    if (l.text) lines.push({ text: l.text, bold: false, small: !!l.small, over: !!l.over, under: !!l.under });
  }
  const speed = speedText(point.speed);
  if (speed) lines.push({ text: speed, bold: false, small: true, over: false, under: false });
  return lines;
}

// The drawn charts as the three sources' features, their labels by id and their joined bounds.
export function procedureFeatures(drawings, line) {
  const lines = [];
  const arrows = [];
  const points = [];
  const labels = new Map();
  const boxes = [];
  for (const { drawn, transAlt } of drawings) {
    for (const l of drawn.lines) lines.push({ type: "Feature", properties: { kind: l.kind, style: l.style }, geometry: line(l.coords) });
    for (const a of drawn.arrows) arrows.push({ type: "Feature", properties: { kind: a.kind, bearing: a.bearing }, geometry: { type: "Point", coordinates: a.at } });
    for (const pt of drawn.points) {
      const props = { kind: pt.kind, symbol: pt.symbol };
      if (pt.ident) {
        const lines = labelLines(pt, transAlt);
        props.words = lines.map((l) => l.text).join(" · ");
        const id = "proc-label:" + labelKey(lines);
        labels.set(id, lines);
        props.label = id;
      }
      points.push({ type: "Feature", properties: props, geometry: { type: "Point", coordinates: pt.at } });
    }
    if (drawn.bounds) boxes.push(drawn.bounds);
  }
  return { lines: collection(lines), arrows: collection(arrows), points: collection(points), labels, bounds: joinBoxes(boxes) };
}

// ---- the routes

export const routeSteps = (nm) => Math.min(ROUTE_STEPS[1], Math.max(ROUTE_STEPS[0], Math.ceil(nm / ROUTE_STEP_NM)));

// Each end (a code once) as a great circle from the airport, its longitudes carried on from the
// airport's; an end at the airport's own place has none and is left out.
export function routeLines(from, ends) {
  const routes = new Map();
  for (const end of Array.isArray(ends) ? ends : []) {
    if (!end || typeof end.code !== "string" || routes.has(end.code) || !finite(end.latitude) || !finite(end.longitude)) continue;
    const coords = greatCircleLine(from, end, routeSteps(distanceNm(from, end)), from.longitude);
    if (!coords) continue;
    let [w, s] = coords[0];
    let [e, n] = coords[0];
    for (let i = 1; i < coords.length; i++) {
      const lon = coords[i][0];
      const lat = coords[i][1];
      if (lon < w) w = lon;
      else if (lon > e) e = lon;
      if (lat < s) s = lat;
      else if (lat > n) n = lat;
    }
    const box = [
      [w, s],
      [e, n],
    ];
    routes.set(end.code, { code: end.code, coords, box, tip: text(end.tip) });
  }
  return routes;
}

export function joinBoxes(boxes) {
  let out = null;
  for (const b of boxes) {
    out = out
      ? [
          [Math.min(out[0][0], b[0][0]), Math.min(out[0][1], b[0][1])],
          [Math.max(out[1][0], b[1][0]), Math.max(out[1][1], b[1][1])],
        ]
      : b;
  }
  return out;
}
