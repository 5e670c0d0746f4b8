// What the map draws for the panel's airport, as GeoJSON features: its runways, the name of each
// runway end set beside it where it is clearest (further out, the two names at the runway's middle),
// the ways in to and out of each end in use with one label for runways side by side, and the
// wind's line set aside where nothing else is drawn.
// No DOM here.
import { along, bearingOf, dir, dist, flatMap, headingGap, toSegment } from "./map-runways.js";

export const SIDE_BY_SIDE_NM = 0.6;
export const SAME_WAY_DEG = 5;
export const END_NAME_NM = 0.3;
export const END_NAME_CLEARER_NM = 0.05;
export const ARRIVE_NM = 6;
export const ARRIVE_NAME_NM = 6.6;
export const DEPART_NM = 4.5;
export const DEPART_NAME_NM = 5.1;
export const WIND_NM = 5;
export const WIND_NAME_NM = 3.1;
export const WIND_CLEAR_NM = 1.2;
// How far apart, in all, two side-by-side thresholds may be.
const SIDE_BY_SIDE_REACH_NM = 2.4;
// A runway shorter than this on the screen has its ends' names side by side, reading as one
// ("09L27R"): it is named once at its middle ("09L/27R") until zoomed in that far.
export const ENDS_APART_PX = 80;

const finite = (v) => typeof v === "number" && Number.isFinite(v);
const placed = (e) => !!e && finite(e.lat) && finite(e.lon);
const rightOf = (h) => [Math.cos((h * Math.PI) / 180), -Math.sin((h * Math.PI) / 180)];

// The whole zoom from which a runway `nm` long at latitude `lat` is ENDS_APART_PX long on the
// screen (MapLibre's world is 512 px wide at zoom 0).
export function endsApartZoom(nm, lat) {
  const perNm = 512 / (360 * 60 * Math.cos((lat * Math.PI) / 180));
  return nm > 0 ? Math.ceil(Math.log2(ENDS_APART_PX / (nm * perNm))) : 0;
}

// Nearest distance from p to anything drawn: lines as [a, b] segments, points as [x, y].
function clearance(p, lines, points) {
  let best = Infinity;
  for (const [a, b] of lines) best = Math.min(best, toSegment(p, a, b));
  for (const q of points) best = Math.min(best, dist(p, q));
  return best;
}

// Where each end's name stands, in the flat map: for runway i, end j, places[i][j] (or null).
export function namePlaces(runways, flat) {
  const lines = runways.map((r) => (r.ends.length >= 2 && r.ends.every(placed) ? r.ends.slice(0, 2).map((e) => flat.to([e.lon, e.lat])) : null));
  const stood = [];
  return runways.map((r, i) => {
    if (!lines[i]) return r.ends.map(() => null);
    const others = lines.filter((l, j) => l && j !== i);
    return r.ends.map((e, j) => {
      if (j > 1) return null;
      const at = lines[i][j];
      const h = finite(e.heading) ? e.heading : bearingOf(at, lines[i][1 - j]);
      const [left, right] = [-90, 90].map((turn) => along(at, dir(h + turn), END_NAME_NM));
      const [cl, cr] = [left, right].map((p) => clearance(p, others, stood));
      const place = cr > cl + END_NAME_CLEARER_NM ? right : left;
      stood.push(place);
      return place;
    });
  });
}

// The way-names grouped with those of runways side by side, each group ordered left to right as
// flown. A way-name: {side, heading, threshold (flat), at (flat), name}.
export function sideBySide(names) {
  const groups = [];
  const belongs = (a, b) => {
    if (a.side !== b.side || headingGap(a.heading, b.heading) > SAME_WAY_DEG) return false;
    const off = [b.threshold[0] - a.threshold[0], b.threshold[1] - a.threshold[1]];
    const r = rightOf(a.heading);
    return Math.abs(off[0] * r[0] + off[1] * r[1]) <= SIDE_BY_SIDE_NM && Math.hypot(off[0], off[1]) <= SIDE_BY_SIDE_REACH_NM;
  };
  for (const n of names) {
    const group = groups.find((g) => g.some((m) => belongs(m, n)));
    if (group) group.push(n);
    else groups.push([n]);
  }
  return groups.map((g) => {
    const r = rightOf(g[0].heading);
    const o = g[0].threshold;
    const by = (n) => (n.threshold[0] - o[0]) * r[0] + (n.threshold[1] - o[1]) * r[1];
    return [...g].sort((a, b) => by(a) - by(b));
  });
}

// The wind's line beside the airport (the flat map's origin), clear of what is drawn: lines as
// [a, b] segments, points as [x, y]. Answers {middle, from, to, label} in the flat map.
export function windLine(from, lines, points) {
  const up = dir(from);
  const half = WIND_NM / 2;
  let best = null;
  for (const out of [2, 3, 4.5]) {
    for (const turn of [90, -90]) {
      for (const shift of [0, -1.5, 1.5]) {
        const middle = along(along([0, 0], dir(from + turn), out), up, shift);
        const label = along(middle, up, WIND_NAME_NM);
        let clear = clearance(label, lines, points);
        for (let k = 0; k <= 8; k++) clear = Math.min(clear, clearance(along(middle, up, half - (k * WIND_NM) / 8), lines, points));
        if (clear >= WIND_CLEAR_NM) return { middle, from: along(middle, up, half), to: along(middle, up, -half), label, clear };
        if (!best || clear > best.clear) best = { middle, from: along(middle, up, half), to: along(middle, up, -half), label, clear };
      }
    }
  }
  return best;
}

const point = (coordinates, properties) => ({ type: "Feature", properties, geometry: { type: "Point", coordinates } });
const lineOf = (coordinates, properties) => ({ type: "Feature", properties, geometry: { type: "LineString", coordinates } });

// The features of the airport's source and the box they fill ([[w, s], [e, n]], or null).
export function drawAirport(runways, info, wind) {
  const list = (runways || []).filter((r) => r && Array.isArray(r.ends));
  const first = list.flatMap((r) => r.ends).find(placed);
  const origin = finite(info?.longitude) && finite(info?.latitude) ? [info.longitude, info.latitude] : first ? [first.lon, first.lat] : null;
  if (!origin) return { features: [], box: null };
  // The names stand on a flat map round the first placed end; the rest round the airport.
  const nameFlat = first ? flatMap(first.lon, first.lat) : flatMap(origin[0], origin[1]);
  const flat = flatMap(origin[0], origin[1]);
  const places = namePlaces(list, nameFlat);
  const features = [];
  const lines = [];
  const points = [];
  const box = [Infinity, Infinity, -Infinity, -Infinity];
  const grow = (p) => {
    const [lon, lat] = flat.from(p);
    box[0] = Math.min(box[0], lon);
    box[1] = Math.min(box[1], lat);
    box[2] = Math.max(box[2], lon);
    box[3] = Math.max(box[3], lat);
  };
  const addLine = (a, b, props) => {
    features.push(lineOf([flat.from(a), flat.from(b)], props));
    lines.push([a, b]);
    grow(a);
    grow(b);
  };
  const addPoint = (p, props) => {
    features.push(point(flat.from(p), props));
    points.push(p);
    grow(p);
  };
  const wayNames = [];
  list.forEach((r, i) => {
    if (r.ends.length < 2 || !r.ends.slice(0, 2).every(placed)) return;
    const ends = r.ends.slice(0, 2);
    const at = ends.map((e) => flat.to([e.lon, e.lat]));
    const active = ends.some((e) => e.arrivals || e.departures || e.active);
    addLine(at[0], at[1], { kind: "runway", active });
    const apart = endsApartZoom(dist(at[0], at[1]), (ends[0].lat + ends[1].lat) / 2);
    const middle = [(at[0][0] + at[1][0]) / 2, (at[0][1] + at[1][1]) / 2];
    addPoint(middle, { kind: "pair", text: ends.map((e) => e.name).join("/"), active, apart });
    ends.forEach((e, j) => {
      const far = at[1 - j];
      const h = finite(e.heading) ? e.heading : bearingOf(at[j], far);
      const u = dir(h);
      const nameAt = flat.to(nameFlat.from(places[i][j]));
      addPoint(nameAt, { kind: "end", text: e.name, active: !!(e.arrivals || e.departures || e.active), apart });
      if (e.arrivals) {
        addLine(along(at[j], u, -ARRIVE_NM), at[j], { kind: "way", side: "arrive" });
        addPoint(at[j], { kind: "head", side: "arrive", bearing: h });
        wayNames.push({ side: "arrive", heading: h, threshold: at[j], at: along(at[j], u, -ARRIVE_NAME_NM), name: e.name });
      }
      if (e.departures) {
        addLine(far, along(far, u, DEPART_NM), { kind: "way", side: "depart" });
        addPoint(along(far, u, DEPART_NM), { kind: "head", side: "depart", bearing: h });
        wayNames.push({ side: "depart", heading: h, threshold: at[j], at: along(far, u, DEPART_NAME_NM), name: e.name });
      }
    });
  });
  for (const group of sideBySide(wayNames)) {
    const at = [0, 1].map((k) => group.reduce((s, n) => s + n.at[k], 0) / group.length);
    const word = group[0].side === "arrive" ? "Arrivals" : "Departures";
    addPoint(at, { kind: "label", side: group[0].side, text: `${word} · ${group.map((n) => n.name).join(", ")}` });
  }
  if (wind && finite(wind.from)) {
    const w = windLine(wind.from, lines, points);
    addLine(w.from, w.to, { kind: "wind" });
    addPoint(w.to, { kind: "head", side: "wind", bearing: (wind.from + 180) % 360 });
    addPoint(w.label, { kind: "label", side: "wind", text: wind.text ? `Wind · ${wind.text}` : "Wind" });
  }
  return { features, box: Number.isFinite(box[0]) ? [[box[0], box[1]], [box[2], box[3]]] : null };
}
