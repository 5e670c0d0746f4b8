// The panel's airport's runways against the base map's own: the airport list often lacks a
// runway's thresholds or puts them a runway's width aside, so its runways are laid onto the map's,
// found there when the list can't place them, and for an airport without runways in the list the
// map's are handed back. No DOM here: the features come from the caller.

export const FIND_WITHIN_NM = 3;
export const FIELD_NM = 1.5;
export const SHORTEST_FT = 300;
export const ALIGNED_DEG = 20;
export const PIECE_DEG = 6;
export const PIECE_NM = 0.03;
export const FT_PER_NM = 6076.12;
export const ROUGH_FT = 2000;
export const ALIGN_DEG = 5;
export const ALIGN_NM = 0.15;
export const ALIGN_UNNAMED_NM = 0.05;
export const PARALLEL_TRUE_DEG = 1;
export const PARALLEL_FIX_DEG = 12;
// Another listed runway this close in direction makes an unnamed map runway ambiguous.
const OTHER_RUNWAY_DEG = 10;

const RAD = Math.PI / 180;
const finite = (v) => typeof v === "number" && Number.isFinite(v);

// ---- the flat map round a point, in nautical miles east (x) and north (y)

export function flatMap(lon0, lat0) {
  const k = 60 * Math.cos(lat0 * RAD);
  return {
    to: ([lon, lat]) => [(lon - lon0) * k, (lat - lat0) * 60],
    from: ([x, y]) => [lon0 + x / k, lat0 + y / 60],
  };
}

export const dir = (bearing) => [Math.sin(bearing * RAD), Math.cos(bearing * RAD)];
export const bearingOf = (a, b) => (((Math.atan2(b[0] - a[0], b[1] - a[1]) / RAD) % 360) + 360) % 360;
export const along = (p, d, nm) => [p[0] + d[0] * nm, p[1] + d[1] * nm];
const dot = (a, b) => a[0] * b[0] + a[1] * b[1];
const sub = (a, b) => [a[0] - b[0], a[1] - b[1]];
export const dist = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1]);

// How far apart two lines' directions are, whichever way each points (0..90).
export function lineGap(a, b) {
  const d = Math.abs((((a - b) % 180) + 180) % 180);
  return Math.min(d, 180 - d);
}

// How far apart two headings are (0..180).
export function headingGap(a, b) {
  const d = Math.abs((((a - b) % 360) + 360) % 360);
  return Math.min(d, 360 - d);
}

// Distance from p to the segment a–b.
export function toSegment(p, a, b) {
  const ab = sub(b, a);
  const len2 = dot(ab, ab);
  const t = len2 ? Math.max(0, Math.min(1, dot(sub(p, a), ab) / len2)) : 0;
  return dist(p, [a[0] + ab[0] * t, a[1] + ab[1] * t]);
}

// ---- the map's runways

// "09L/27R" reads ["9L", "27R"].
export function refNames(ref) {
  if (typeof ref !== "string" && typeof ref !== "number") return [];
  return String(ref)
    .split(/[/\- ]+/)
    .filter(Boolean)
    .map((n) => n.toUpperCase().replace(/^0+(?=\d)/, ""));
}

const number = (name) => String(name).toUpperCase().replace(/^0+(?=\d)/, "").replace(/[LCR]$/, "");

// The principal axis of a set of flat points: bearing (0..180), middle, ends on the centreline
// and length.
function lie(points) {
  const n = points.length;
  const m = [0, 0];
  for (const p of points) {
    m[0] += p[0] / n;
    m[1] += p[1] / n;
  }
  let sxx = 0;
  let syy = 0;
  let sxy = 0;
  for (const p of points) {
    const dx = p[0] - m[0];
    const dy = p[1] - m[1];
    sxx += dx * dx;
    syy += dy * dy;
    sxy += dx * dy;
  }
  const bearing = (((90 - (Math.atan2(2 * sxy, sxx - syy) * 90) / Math.PI) % 180) + 180) % 180;
  const u = dir(bearing);
  let lo = Infinity;
  let hi = -Infinity;
  for (const p of points) {
    const t = dot(sub(p, m), u);
    lo = Math.min(lo, t);
    hi = Math.max(hi, t);
  }
  return { bearing, middle: m, ends: [along(m, u, lo), along(m, u, hi)], length: hi - lo };
}

const offLine = (p, strip) => Math.abs(dot(sub(p, strip.middle), [Math.cos(strip.bearing * RAD), -Math.sin(strip.bearing * RAD)]));

function coordsOf(geometry) {
  const out = [];
  const walk = (c) => {
    if (!Array.isArray(c)) return;
    if (c.length >= 2 && finite(c[0]) && finite(c[1])) {
      out.push([c[0], c[1]]);
      return;
    }
    // A ring's closing point repeats its first, which would weigh that corner twice.
    const last = c.length > 1 && Array.isArray(c[0]) && finite(c[0][0]) ? c[c.length - 1] : null;
    const closed = last && last[0] === c[0][0] && last[1] === c[0][1];
    for (const x of closed ? c.slice(0, -1) : c) walk(x);
  };
  if (geometry) walk(geometry.coordinates);
  return out;
}

const sameNames = (a, b) => !a.length || !b.length || (a.length === b.length && a.every((n, i) => n === b[i]));

// The map's runways round the point `where` ([lon, lat]): `features` are the base map's aeroway
// features (GeoJSON); pieces cut at tile edges are joined into strips. Strips are in the flat map
// round `where`, which is returned with them.
export function runwaysOnMap(features, where, within = FIND_WITHIN_NM) {
  const flat = flatMap(where[0], where[1]);
  const strips = [];
  for (const f of features || []) {
    if (!f || !f.properties || f.properties.class !== "runway") continue;
    const points = coordsOf(f.geometry).map(flat.to);
    if (points.length < 2 || !points.some((p) => Math.hypot(p[0], p[1]) <= within)) continue;
    const piece = lie(points);
    const names = refNames(f.properties.ref);
    const strip = strips.find(
      (s) => lineGap(s.bearing, piece.bearing) <= PIECE_DEG && offLine(piece.middle, s) <= PIECE_NM && sameNames(s.names, names),
    );
    if (strip) {
      strip.points.push(...points);
      Object.assign(strip, lie(strip.points));
      if (!strip.names.length) strip.names = names;
    } else strips.push({ ...piece, names, points });
  }
  for (const s of strips) s.near = Math.min(...s.points.map((p) => Math.hypot(p[0], p[1])));
  return { flat, strips };
}

// ---- names of the map's runways

const pad2 = (n) => String(n).padStart(2, "0");
const pad3 = (n) => String(n).padStart(3, "0");

export function opposite(name) {
  const m = /^(\d{1,2})([LCR]?)$/.exec(name);
  if (!m) return name;
  const n = ((Number(m[1]) + 17) % 36) + 1;
  return pad2(n) + ({ L: "R", R: "L", C: "C" }[m[2]] || "");
}

// A map runway's two end names from its ref, the first for the end pointing along `heading`;
// without a runway number, its headings in three figures.
export function endNames(names, heading) {
  const good = (names || [])
    .map((n) => /^(\d{1,2})([LCR]?)$/.exec(String(n).toUpperCase()))
    .filter(Boolean)
    .map((m) => pad2(Number(m[1])) + m[2]);
  if (!good.length) {
    const h = Math.round(heading) % 360;
    return [`${pad3(h)}°`, `${pad3((h + 180) % 360)}°`];
  }
  const pair = good.length >= 2 ? good.slice(0, 2) : [good[0], opposite(good[0])];
  const ahead = (name) => headingGap(Number(number(name)) * 10, heading) <= 90;
  return ahead(pair[0]) || !ahead(pair[1]) ? pair : [pair[1], pair[0]];
}

// Runways for an airport the list has none for: the map's within FIELD_NM, in the list's shape.
export function runwaysFromMap({ flat, strips }) {
  return strips
    .filter((s) => s.near <= FIELD_NM && s.length * FT_PER_NM >= SHORTEST_FT)
    .map((s) => {
      const [first, second] = endNames(s.names, s.bearing);
      const [a, b] = s.ends.map(flat.from);
      return {
        lengthFt: Math.round(s.length * FT_PER_NM),
        widthFt: null,
        surface: null,
        ends: [
          { name: first, lat: a[1], lon: a[0], heading: s.bearing },
          { name: second, lat: b[1], lon: b[0], heading: (s.bearing + 180) % 360 },
        ],
      };
    });
}

// ---- laying the list's runways onto the map's

const placed = (end) => !!end && finite(end.lat) && finite(end.lon);
const bothPlaced = (r) => Array.isArray(r.ends) && r.ends.length >= 2 && placed(r.ends[0]) && placed(r.ends[1]);
const numbersOf = (r) => r.ends.map((e) => number(e.name));
const namesOf = (r) => (r.ends || []).map((e) => refNames(e.name)[0]).filter(Boolean);

// A runway given two flat ends, the ends keeping their names and the rest of what they had.
function putEnds(runway, flat, a, b) {
  const h = bearingOf(a, b);
  const [pa, pb] = [a, b].map(flat.from);
  return {
    ...runway,
    ends: runway.ends.map((e, i) => {
      const p = i === 0 ? pa : pb;
      return { ...e, lat: p[1], lon: p[0], heading: i === 0 ? h : (h + 180) % 360 };
    }),
  };
}

// The list's runways laid onto the map's strips (as runwaysOnMap gives them). Answers the runways,
// `how` each the list couldn't place was placed ("map" or "rough"), and whether any was laid.
export function placeRunways(runways, found) {
  const { flat, strips } = found;
  const out = (runways || []).map((r) => ({ ...r }));
  const lie = out.map((r) => {
    if (!bothPlaced(r)) return null;
    const a = flat.to([r.ends[0].lon, r.ends[0].lat]);
    const b = flat.to([r.ends[1].lon, r.ends[1].lat]);
    return { a, b, mid: [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2], bearing: bearingOf(a, b), length: dist(a, b) };
  });

  const fits = [];
  out.forEach((r, i) => {
    const l = lie[i];
    if (!l) return;
    const names = namesOf(r);
    const numbers = numbersOf(r);
    const alone = !lie.some((o, j) => o && j !== i && lineGap(o.bearing, l.bearing) <= OTHER_RUNWAY_DEG);
    strips.forEach((s, k) => {
      const exact = s.names.some((n) => names.includes(n));
      const numbered = s.names.some((n) => numbers.includes(number(n)));
      if (!exact && !numbered && !(s.names.length === 0 && alone)) return;
      if (lineGap(s.bearing, l.bearing) > ALIGN_DEG) return;
      const u = dir(s.bearing);
      const t = dot(sub(l.mid, s.middle), u);
      const lo = dot(sub(s.ends[0], s.middle), u);
      const hi = dot(sub(s.ends[1], s.middle), u);
      if (t < Math.min(lo, hi) || t > Math.max(lo, hi)) return;
      const d = offLine(l.mid, s);
      if (d > (s.names.length ? ALIGN_NM : ALIGN_UNNAMED_NM)) return;
      const sense = dot(sub(l.b, l.a), u) >= 0 ? 1 : -1;
      const mid = along(s.middle, u, t);
      const half = (l.length / 2) * sense;
      fits.push({ i, k, exact, d, a: along(mid, u, -half), b: along(mid, u, half) });
    });
  });
  fits.sort((x, y) => (x.exact === y.exact ? x.d - y.d : x.exact ? -1 : 1));
  const used = new Set();
  const aligned = new Set();
  for (const f of fits) {
    if (aligned.has(f.i) || used.has(f.k)) continue;
    out[f.i] = putEnds(out[f.i], flat, f.a, f.b);
    lie[f.i] = { ...lie[f.i], a: f.a, b: f.b, bearing: bearingOf(f.a, f.b) };
    used.add(f.k);
    aligned.add(f.i);
  }

  // Parallels of the same numbers, turned to lie as the laid one (or the longest) does.
  let straightened = 0;
  out.forEach((r, i) => {
    const l = lie[i];
    if (!l || aligned.has(i)) return;
    const key = [...numbersOf(r)].sort().join("/");
    const group = out.map((o, j) => j).filter((j) => lie[j] && [...numbersOf(out[j])].sort().join("/") === key);
    if (group.length < 2) return;
    const guide = group.find((j) => aligned.has(j)) ?? group.reduce((best, j) => (lie[j].length > lie[best].length ? j : best));
    if (guide === i) return;
    const gap = lineGap(lie[guide].bearing, l.bearing);
    if (gap < PARALLEL_TRUE_DEG || gap > PARALLEL_FIX_DEG) return;
    let h = lie[guide].bearing;
    if (headingGap(h, l.bearing) > 90) h = (h + 180) % 360;
    const u = dir(h);
    const a = along(l.mid, u, -l.length / 2);
    const b = along(l.mid, u, l.length / 2);
    out[i] = { ...putEnds(r, flat, a, b), straightened: true };
    lie[i] = { ...l, a, b, bearing: h };
    straightened++;
  });

  // Runways without thresholds: found on the map, else laid roughly through the airport's point.
  const how = {};
  const all = out.flatMap(namesOf);
  out.forEach((r, i) => {
    if (!Array.isArray(r.ends) || !r.ends.length || r.ends.every(placed)) return;
    const names = namesOf(r);
    const h0 = finite(r.ends[0].heading) ? r.ends[0].heading : Number(number(r.ends[0].name)) * 10 || 0;
    const free = strips.filter((s, k) => !used.has(k));
    let candidates = free.filter((s) => s.names.some((n) => names.includes(n)));
    if (!candidates.length) {
      candidates = free.filter((s) => !s.names.some((n) => all.includes(n)) && lineGap(s.bearing, h0) <= ALIGNED_DEG);
    }
    const score = (s) =>
      (finite(r.lengthFt) && r.lengthFt > 0 ? Math.abs(s.length * FT_PER_NM - r.lengthFt) / 1000 : -s.length) + s.near;
    let best = null;
    for (const s of candidates) if (!best || score(s) < score(best)) best = s;
    let a;
    let b;
    if (best) {
      used.add(strips.indexOf(best));
      [a, b] = best.ends;
      // The first end lands from the strip's end behind it.
      if (dot(sub(b, a), dir(h0)) < 0) [a, b] = [b, a];
    } else {
      const half = (finite(r.lengthFt) && r.lengthFt > 0 ? r.lengthFt : ROUGH_FT) / FT_PER_NM / 2;
      const u = dir(h0);
      a = along([0, 0], u, -half);
      b = along([0, 0], u, half);
    }
    out[i] = putEnds(r, flat, a, b);
    how[r.ends.map((e) => e.name).join("/")] = best ? "map" : "rough";
  });
  return { runways: out, how, laid: aligned.size + straightened > 0, placed: Object.keys(how).length > 0 };
}
