// The whiteboard's drawings as the map draws them: each item (the stored form, places as
// [longitude, latitude]) made into GeoJSON features, and the places of a picture's corners. Places
// are kept as the board keeps them, so that what the page holds and what it reads back agree.
import { destination, distanceNm, near } from "./shared.js";

export const EDGE_LAT = 85.05;
const RING_STEPS = 72;
const M_PER_NM = 1852;

// Six decimals, halves away from zero.
export const round6 = (x) => (Math.sign(x) * Math.round(Math.abs(x) * 1e6)) / 1e6;

const clampLat = (lat) => Math.max(-EDGE_LAT, Math.min(EDGE_LAT, lat));

// A run of places moved by whole turns so that its first longitude lies in [-180, 180), the rest
// carried on from it, so that a drawing across the 180th meridian stays in one piece.
export function normalRun(points) {
  if (!points.length) return [];
  const k = Math.floor((points[0][0] + 180) / 360);
  return points.map(([lon, lat]) => [round6(lon - 360 * k), round6(clampLat(lat))]);
}

export const normalPlace = (p) => normalRun([p])[0];

// The place a pointer reached, carried on from the one before it.
export const onFrom = ([lon, lat], before) => [before ? near(lon, before[0]) : lon, clampLat(lat)];

const asPlace = ([lon, lat]) => ({ latitude: lat, longitude: lon });

export function lengthNm(points) {
  let nm = 0;
  for (let i = 1; i < points.length; i++) nm += distanceNm(asPlace(points[i - 1]), asPlace(points[i]));
  return nm;
}

export function radiusNm(centre, edge) {
  return distanceNm(asPlace(centre), asPlace(edge));
}

export const measureWords = (nm) => `${nm < 10 ? nm.toFixed(1) : Math.round(nm).toLocaleString("en")} nm`;

// A circle of that radius on the ground, its longitudes kept near the centre's.
export function ring(centre, nm) {
  const [lon, lat] = centre;
  const points = [];
  for (let i = 0; i <= RING_STEPS; i++) {
    const [x, y] = destination(lat, lon, (360 * i) / RING_STEPS, nm);
    points.push([near(x, lon), y]);
  }
  return points;
}

export function rectRing([a, b]) {
  return [a, [b[0], a[1]], b, [a[0], b[1]], a];
}

// Bearing on the screen (Web Mercator) from a to b, degrees clockwise from north.
function screenBearing(a, b) {
  const y = (lat) => Math.log(Math.tan(Math.PI / 4 + (lat * Math.PI) / 360));
  const dx = ((b[0] - a[0]) * Math.PI) / 180;
  const dy = y(b[1]) - y(a[1]);
  return (Math.atan2(dx, dy) * 180) / Math.PI;
}

// The four corners of a picture (top left, top right, bottom right, bottom left), turned
// clockwise by its rotation about its middle.
export function pictureCorners(item) {
  const [lon, lat] = item.at;
  const w = item.widthM / 2;
  const h = (item.widthM * item.px[1]) / item.px[0] / 2;
  const r = ((item.rotation || 0) * Math.PI) / 180;
  return [
    [-w, h],
    [w, h],
    [w, -h],
    [-w, -h],
  ].map(([x, y]) => {
    const east = x * Math.cos(r) + y * Math.sin(r);
    const north = -x * Math.sin(r) + y * Math.cos(r);
    const bearing = (Math.atan2(east, north) * 180) / Math.PI;
    const [cx, cy] = destination(lat, lon, bearing, Math.hypot(east, north) / M_PER_NM);
    return [near(cx, lon), clampLat(cy)];
  });
}

// The features of one drawing (none for a picture, which is an image source of its own).
export function features(item) {
  const props = { id: item.id, colour: item.colour, width: item.width, opacity: item.opacity, dash: item.dash };
  const line = (coordinates, extra = {}) => ({
    type: "Feature",
    properties: { ...props, ...extra },
    geometry: { type: "LineString", coordinates },
  });
  const area = (coordinates, fill) => ({
    type: "Feature",
    properties: fill === null || fill === undefined ? props : { ...props, fill },
    geometry: { type: "Polygon", coordinates: [coordinates] },
  });
  const point = (coordinates, extra) => ({ type: "Feature", properties: { ...props, ...extra }, geometry: { type: "Point", coordinates } });
  switch (item.kind) {
    case "pen":
      return item.points.length === 1 ? [point(item.points[0], { dot: true })] : [line(item.points)];
    case "line": {
      const p = item.points;
      const out = [line(p, item.measure ? { label: measureWords(lengthNm(p)) } : {})];
      const n = p.length;
      if (item.head === "end" || item.head === "both") out.push(point(p[n - 1], { arrow: screenBearing(p[n - 2], p[n - 1]) }));
      if (item.head === "both") out.push(point(p[0], { arrow: screenBearing(p[1], p[0]) }));
      return out;
    }
    case "circle":
      return [area(ring(item.centre, item.radiusNm), item.fill)];
    case "rect":
      return [area(rectRing(item.corners), item.fill)];
    case "text":
      return [point(item.at, { text: item.text, size: item.size })];
    default:
      return [];
  }
}

export function collection(items) {
  const out = [];
  for (const item of items) for (const f of features(item)) out.push(f);
  return { type: "FeatureCollection", features: out };
}

// Every place of a drawing, for moving it and for its box on the screen.
export function places(item) {
  switch (item.kind) {
    case "pen":
    case "line":
      return item.points;
    case "circle":
      return ring(item.centre, item.radiusNm);
    case "rect":
      return rectRing(item.corners);
    case "image":
      return pictureCorners(item);
    default:
      return [item.at];
  }
}

// The drawing with its places run through `run` (places in, as many places out).
export function withPlaces(item, run) {
  switch (item.kind) {
    case "pen":
    case "line":
      return { ...item, points: run(item.points) };
    case "rect":
      return { ...item, corners: run(item.corners) };
    case "circle":
      return { ...item, centre: run([item.centre])[0] };
    default:
      return { ...item, at: run([item.at])[0] };
  }
}

// The drawing moved by dLon, dLat, kept within the world's edge.
export const moved = (item, dLon, dLat) => withPlaces(item, (run) => normalRun(run.map(([lon, lat]) => [lon + dLon, lat + dLat])));
