// The sun's place, the night's shape on the flat map and the sums the globe's driver makes about
// the view: kept free of the page so that they can be checked on their own.
import { zoomFade, ZOOM_FADE } from "./nightlights.js";
import { subsolar } from "./sun.js";

export { subsolar };

const RAD = Math.PI / 180;
const DEG = 180 / Math.PI;

export const NIGHT_COLOUR = "#000612";
export const EDGE_COLOUR = "#ffd9a0";
export const VEILS = 12;
export const VEIL_DEPTHS = Array.from({ length: VEILS }, (_, i) => -0.833 - (i * (18 - 0.833)) / 11);
export const SATELLITE_POLES = { north: "#094354", south: "#f3f5ff" };
export const CLOSE_IN = 8;
export const SHARP_TO_LAT = 30;
export const SHARP_MOST = 1;
export const ERROR_EASE_MS = 700;
export const ERROR_SEEN_ZOOM = 7;
export const TURN_CLOSE_ZOOM = 9;
export const TURN_STEP_DEG = 0.25;

export const wrap180 = (d) => ((((d + 180) % 360) + 360) % 360) - 180;

// ---- the sun and the night

// The circle of the sun `below` degrees under the horizon (negative), as the night's polygon and
// its edge line. Round a pole the circle is cut at the date line and closed along that pole.
export function nightRing([sunLon, sunLat], below) {
  const lat0 = -sunLat * RAD;
  const lon0 = wrap180(sunLon + 180) * RAD;
  const r = (90 + below) * RAD;
  const points = [];
  let last = null;
  for (let b = 0; b < 360; b++) {
    const bearing = b * RAD;
    const lat = Math.asin(Math.sin(lat0) * Math.cos(r) + Math.cos(lat0) * Math.sin(r) * Math.cos(bearing));
    let lon = (lon0 + Math.atan2(Math.sin(bearing) * Math.sin(r) * Math.cos(lat0), Math.cos(r) - Math.sin(lat0) * Math.sin(lat))) * DEG;
    if (last !== null) lon -= Math.round((lon - last) / 360) * 360;
    last = lon;
    points.push([lon, lat * DEG]);
  }
  if (Math.abs(sunLat) <= -below) {
    const ring = [...points, points[0]];
    return { polygon: ring, edge: ring };
  }
  const sorted = points.map(([lon, lat]) => [wrap180(lon), lat]).sort((a, b) => a[0] - b[0]);
  const first = sorted[0];
  const end = sorted[sorted.length - 1];
  const span = first[0] + 360 - end[0];
  const atLine = span > 0 ? end[1] + ((first[1] - end[1]) * (180 - end[0])) / span : first[1];
  const edge = [[-180, atLine], ...sorted, [180, atLine]];
  const pole = sunLat > 0 ? -90 : 90;
  const polygon = [...edge, [180, pole], [-180, pole], [-180, atLine]];
  return { polygon, edge };
}

// The night for the sun at t on the flat map: the 12 veils, each over the one before, and the
// sunset line cut at the world's edge by `line`.
export function nightShape(t, line) {
  const sun = subsolar(t);
  const rings = VEIL_DEPTHS.map((below) => nightRing(sun, below));
  const features = rings.map((ring, i) => ({
    type: "Feature",
    properties: { veil: i },
    geometry: { type: "Polygon", coordinates: [ring.polygon] },
  }));
  features.push({ type: "Feature", properties: {}, geometry: line(rings[0].edge) });
  return { type: "FeatureCollection", features };
}

// An opacity `value` faded out with the zoom as the city lights are.
export function nightFade(value) {
  const [from, to] = ZOOM_FADE;
  const stops = [];
  for (let i = 0; i <= 10; i++) {
    const z = from + ((to - from) * i) / 10;
    stops.push(z, value * zoomFade(z));
  }
  return ["interpolate", ["linear"], ["zoom"], ...stops];
}

// ---- the globe on the screen

// The globe's radius in pixels and the camera's distance to the centre.
export function globeMetrics(map) {
  const tr = map.transform;
  const lat = map.getCenter().lat;
  const R = tr.worldSize / (2 * Math.PI * Math.max(Math.cos(lat * RAD), 1e-6));
  return { R, D: tr.cameraToCenterDistance };
}

// Where the globe's disc is on the screen: its middle and visible radius r (CSS px).
export function globeOnScreen(map) {
  const { R, D } = globeMetrics(map);
  const p = map.getPitch() * RAD;
  const along = D + R * Math.cos(p);
  const down = R * Math.sin(p);
  const c = map.project(map.getCenter());
  return { x: c.x, y: c.y + (D * down) / along, r: (D * R) / Math.sqrt(Math.max(along * along + down * down - R * R, 1)) };
}

// The tile zoom the imagery wants beyond MapLibre's own on the globe: as much as the furthest
// ground in view is stretched, within 0 and 1.
export function sharpWanted({ globe, satellite, lat, R, halfDiagonal }) {
  if (!globe || !satellite) return 0;
  const reach = Math.min(90, (halfDiagonal / R) * DEG);
  const furthest = Math.min(Math.abs(lat), Math.max(SHARP_TO_LAT, Math.abs(lat) - reach / 3));
  const want = Math.log2(Math.cos(furthest * RAD) / Math.cos(lat * RAD));
  return Math.min(SHARP_MOST, Math.max(0, want));
}

// The step to take from `has`, or null to stay: raised only while still and by three quarters
// more, lowered as soon as a quarter less is wanted.
export function sharpStep(want, has, moving) {
  if (want > has - 0.25 && (want < has + 0.75 || moving)) return null;
  const step = Math.round(want * 2) / 2;
  return step === has ? null : step;
}

// A heading as the screen shows it: on the globe the angle from the place to a point 10 nm along.
export function headingOnScreen(map, [lon, lat], heading, globe) {
  const flat = heading - map.getBearing();
  if (!globe) return flat;
  const nm = 10 / 3440.065;
  const h = heading * RAD;
  const la = lat * RAD;
  const lat2 = Math.asin(Math.sin(la) * Math.cos(nm) + Math.cos(la) * Math.sin(nm) * Math.cos(h));
  const lon2 = lon * RAD + Math.atan2(Math.sin(h) * Math.sin(nm) * Math.cos(la), Math.cos(nm) - Math.sin(la) * Math.sin(lat2));
  const a = map.project([lon, lat]);
  const b = map.project([lon2 * DEG, lat2 * DEG]);
  if (Math.abs(b.x - a.x) < 1e-9 && Math.abs(b.y - a.y) < 1e-9) return flat;
  return Math.atan2(b.x - a.x, a.y - b.y) * DEG;
}

