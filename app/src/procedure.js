// An instrument procedure's chart turned into lines, arrows and fix marks for the map, leg by leg
// after its path terminator, and checked against the leg rules. Pure functions with no imports, so
// the map, the editor and Node's tests share them. The drawing is for finding one's way round, not
// for flying by: legs that end at no fix are drawn as they would roughly be flown, corners are
// sharp, and whatever can't be drawn leaves a gap and a problem, never an error.

export const CLIMB_FT_PER_NM = 400;
const HOLD_KT = 210;
const EARTH_NM = 3440.065;
const FT_PER_NM = 6076.12;
const RAD = Math.PI / 180;
const ARC_STEP_DEG = 4;
const LOOK_NM = 30;
const SHORT_NM = 3;
const ARROW_NM = 1.5;

export const INK = { sid: "#ffcf3a", star: "#b5ef4b", approach: "#ffffff", missed: "#ffffff", casing: "#0c1014" };

const circle = (cx, cy, r) => `M${cx - r} ${cy} A${r} ${r} 0 1 0 ${cx + r} ${cy} A${r} ${r} 0 1 0 ${cx - r} ${cy} Z`;
const polygon = (points) => "M" + points.map(([x, y]) => `${x} ${y}`).join(" L") + " Z";
const hexagon = (r) => polygon([0, 60, 120, 180, 240, 300].map((a) => [+(24 + r * Math.cos(a * RAD)).toFixed(2), +(24 - r * Math.sin(a * RAD)).toFixed(2)]));
const TACAN_BARS =
  polygon([[9.96, 23.4], [16.46, 12.14], [11.7, 9.39], [5.2, 20.65]]) +
  " " +
  polygon([[31.54, 12.14], [38.04, 23.4], [42.8, 20.65], [36.3, 9.39]]) +
  " " +
  polygon([[17.5, 36.5], [30.5, 36.5], [30.5, 42], [17.5, 42]]);
const star = (r, w) => polygon([[24, 24 - r], [24 + w, 24 - w], [24 + r, 24], [24 + w, 24 + w], [24, 24 + r], [24 - w, 24 + w], [24 - r, 24], [24 - w, 24 - w]]);

// Each a path filled with the even-odd rule in a 48-unit square.
export const SYMBOLS = {
  flyby: star(20, 5),
  flyover: `${circle(24, 24, 21)} ${circle(24, 24, 18)} ${star(13, 3.5)}`,
  faf: "M24 24 L14 4 L34 4 Z M24 24 L44 14 L44 34 Z M24 24 L34 44 L14 44 Z M24 24 L4 34 L4 14 Z",
  vor: `${hexagon(20)} ${hexagon(16)} ${circle(24, 24, 2.5)}`,
  vordme: "M4 4 H44 V44 H4 Z M7 7 V41 H41 V7 Z " + hexagon(12),
  vortac: `${hexagon(13)} ${hexagon(10)} ${TACAN_BARS}`,
  dme: "M8 8 H40 V40 H8 Z M11 11 V37 H37 V11 Z",
  tacan: `${hexagon(13)} ${TACAN_BARS}`,
  ndb: [circle(24, 24, 5), ...[0, 45, 90, 135, 180, 225, 270, 315].map((a) => circle(+(24 + 15 * Math.sin(a * RAD)).toFixed(2), +(24 - 15 * Math.cos(a * RAD)).toFixed(2), 2.5))].join(" "),
  runway: "M20 4 H28 V44 H20 Z",
  airport: `${circle(24, 24, 16)} ${circle(24, 24, 12)}`,
  open: `${circle(24, 24, 8)} ${circle(24, 24, 5)}`,
};

// Names of SYMBOLS that marks take by their role in the chart.
const MARK = { open: "open", faf: "faf", flyover: "flyover", flyby: "flyby" };
const OWN_SYMBOL = new Set(["vor", "vordme", "vortac", "dme", "tacan", "ndb", "runway", "airport"]);
// The part each part joins from, by kind.
const JOINS = {
  sid: { common: "runway", enroute: "common" },
  star: { common: "enroute", runway: "common" },
  approach: { final: "transition", missed: "final" },
};
const BAR_OVER = new Set(["@", "G", "I", "X", "-", "Y"]);
const BAR_UNDER = new Set(["@", "G", "I", "X", "+", "H", "J", "V"]);
const GLIDE = new Set(["G", "H", "I", "J"]);

const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const obj = (v) => (isObject(v) ? v : {});
const list = (v) => (Array.isArray(v) ? v : []);
const finite = (v) => typeof v === "number" && Number.isFinite(v);
const text = (v) => (typeof v === "string" ? v : v == null ? "" : String(v));
const positiveOr = (v, fallback) => (finite(v) && v > 0 ? v : fallback);
const present = (v) => v !== undefined && v !== null && v !== "";
const keyIdent = (key) => text(key).split(".")[0];
const own = (o, k) => Object.prototype.hasOwnProperty.call(o, k);

// Feet written as the chart writes them: from the transition altitude up as a flight level.
export function altitudeText(ft, transAlt) {
  if (!finite(ft)) return "";
  const ta = finite(transAlt) ? transAlt : 18000;
  if (ft >= ta) return "FL" + String(Math.round(ft / 100)).padStart(3, "0");
  return String(Math.round(ft));
}

// An altitude constraint as lines of text with their bars.
export function altitudeLines(alt, transAlt) {
  const a = obj(alt);
  const d = text(a.d);
  const line = (ft, over, under) => ({ text: altitudeText(ft, transAlt), over, under, small: false });
  if (d === "B" && finite(a.a) && finite(a.b)) return [line(Math.max(a.a, a.b), true, false), line(Math.min(a.a, a.b), false, true)];
  if (d === "C" && finite(a.b)) return [line(a.b, false, true)];
  if (!finite(a.a)) return [];
  const lines = [line(a.a, BAR_OVER.has(d), BAR_UNDER.has(d))];
  if (GLIDE.has(d) && finite(a.b)) lines.push({ text: "GS " + altitudeText(a.b, transAlt), over: false, under: false, small: true });
  return lines;
}

export function speedText(speed) {
  const s = obj(speed);
  if (!finite(s.kt)) return "";
  const kt = Math.round(s.kt);
  if (s.d === "-") return `MAX ${kt}K`;
  if (s.d === "+") return `MIN ${kt}K`;
  return `${kt}K`;
}

export function title(chart) {
  const c = obj(chart);
  const name = text(c.name) || text(c.ident);
  if (c.kind === "sid") return `${name} departure`;
  if (c.kind === "star") return `${name} arrival`;
  return name;
}

// --- the rules ---

export function needs(rules, pt) {
  const type = obj(obj(obj(rules).types)[pt]);
  return list(type.needs).slice();
}

export function follows(rules, kind, role, previous, pt) {
  const types = obj(obj(rules).types);
  if (typeof pt !== "string" || !own(types, pt)) return false;
  if (previous == null) return list(obj(obj(rules).firsts)[`${kind}/${role}`]).includes(pt);
  return own(types, previous) && list(obj(types[previous]).follows).includes(pt);
}

function needMet(leg, need) {
  if (need === "alt") return isObject(leg.alt) && (present(leg.alt.a) || present(leg.alt.b));
  if (need === "length") return present(leg.dist) || present(leg.time);
  return present(leg[need]);
}

const needWords = (need) => (need === "alt" ? "an altitude" : need === "length" ? "a distance or a time" : `a ${need}`);

// What breaks the rules, each {part, leg, why} with the part's and the leg's place (null for none).
export function check(chart, rules) {
  const c = obj(chart);
  const r = obj(rules);
  const parts = list(c.parts);
  const fixes = obj(c.fixes);
  const types = obj(r.types);
  const problems = [];
  if (!parts.length) return [{ part: null, leg: null, why: "It has no legs" }];
  const roles = list(obj(r.parts)[c.kind]);
  parts.forEach((rawPart, p) => {
    const part = obj(rawPart);
    if (!roles.includes(part.role)) problems.push({ part: p, leg: null, why: `A ${text(c.kind)} has no ${text(part.role)} part` });
    const legs = list(part.legs);
    if (!legs.length) problems.push({ part: p, leg: null, why: "It has no legs" });
    legs.forEach((rawLeg, l) => {
      const leg = obj(rawLeg);
      const pt = leg.pt;
      const at = (why) => problems.push({ part: p, leg: l, why });
      if (typeof pt !== "string" || !own(types, pt)) return at(`${text(pt)} isn't a leg type`);
      const previous = l > 0 ? obj(legs[l - 1]).pt : null;
      if (!follows(r, c.kind, part.role, previous, pt)) {
        at(l > 0 ? `${pt} can't follow ${text(previous)}` : `A ${text(part.role)} part can't start with ${pt}`);
      }
      for (const need of needs(r, pt)) if (!needMet(leg, need)) at(`${pt} needs ${needWords(need)}`);
      for (const field of ["fix", "navaid", "centre"]) {
        if (present(leg[field]) && !own(fixes, text(leg[field]))) at(`${keyIdent(leg[field])} isn't placed`);
      }
    });
  });
  return problems;
}

// --- the flat plane round the chart's fixes, in nautical miles, north up ---

function plane(centreLat, centreLon) {
  const φ0 = centreLat * RAD;
  const λ0 = centreLon * RAD;
  const round6 = (v) => Math.round(v * 1e6) / 1e6;
  return {
    // A place as its distance and initial bearing from the centre.
    to(lon, lat) {
      const φ = lat * RAD;
      const Δλ = lon * RAD - λ0;
      const h = Math.sin((φ - φ0) / 2) ** 2 + Math.cos(φ0) * Math.cos(φ) * Math.sin(Δλ / 2) ** 2;
      const d = 2 * Math.asin(Math.min(1, Math.sqrt(h))) * EARTH_NM;
      const θ = Math.atan2(Math.sin(Δλ) * Math.cos(φ), Math.cos(φ0) * Math.sin(φ) - Math.sin(φ0) * Math.cos(φ) * Math.cos(Δλ));
      return [d * Math.sin(θ), d * Math.cos(θ)];
    },
    // And back, the longitude kept within 180 degrees of the centre's.
    from([x, y]) {
      const δ = Math.hypot(x, y) / EARTH_NM;
      const θ = Math.atan2(x, y);
      const φ = Math.asin(Math.max(-1, Math.min(1, Math.sin(φ0) * Math.cos(δ) + Math.cos(φ0) * Math.sin(δ) * Math.cos(θ))));
      const λ = λ0 + Math.atan2(Math.sin(θ) * Math.sin(δ) * Math.cos(φ0), Math.cos(δ) - Math.sin(φ0) * Math.sin(φ));
      let lon = λ / RAD;
      while (lon - centreLon > 180) lon -= 360;
      while (lon - centreLon < -180) lon += 360;
      return [round6(lon), round6(φ / RAD)];
    },
  };
}

const add = (a, b) => [a[0] + b[0], a[1] + b[1]];
const sub = (a, b) => [a[0] - b[0], a[1] - b[1]];
const scale = (a, k) => [a[0] * k, a[1] * k];
const dot = (a, b) => a[0] * b[0] + a[1] * b[1];
const cross = (a, b) => a[0] * b[1] - a[1] * b[0];
const dist = (a, b) => Math.hypot(a[0] - b[0], a[1] - b[1]);
const unit = (deg) => [Math.sin(deg * RAD), Math.cos(deg * RAD)];
const bearingOf = (v) => ((Math.atan2(v[0], v[1]) / RAD) % 360 + 360) % 360;
const norm360 = (deg) => ((deg % 360) + 360) % 360;
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// Where the ray from p along u first meets the circle, within reach; null when it doesn't.
function rayCircle(p, u, centre, r, reach = Infinity) {
  const f = sub(p, centre);
  const b = dot(f, u);
  const disc = b * b - (dot(f, f) - r * r);
  if (disc < 0) return null;
  const root = Math.sqrt(disc);
  const t = [-b - root, -b + root].find((v) => v > 1e-9);
  return t !== undefined && t <= reach ? add(p, scale(u, t)) : null;
}

// Where the ray from p along u meets the line through q along w (a ray when `onlyAhead`), within reach.
function rayLine(p, u, q, w, reach, onlyAhead) {
  const den = cross(u, w);
  if (Math.abs(den) < 1e-9) return null;
  const qp = sub(q, p);
  const t = cross(qp, w) / den;
  const s = cross(qp, u) / den;
  if (t <= 1e-9 || t > reach || (onlyAhead && s < 0)) return null;
  return add(p, scale(u, t));
}

// Points round the centre from a to b, on the mean of their radii, no more than 4 degrees apart:
// anticlockwise for "L", clockwise otherwise.
function arc(centre, a, b, turn) {
  const r = (dist(centre, a) + dist(centre, b)) / 2;
  const from = bearingOf(sub(a, centre));
  const to = bearingOf(sub(b, centre));
  const sweep = turn === "L" ? -norm360(from - to) : norm360(to - from);
  const steps = Math.max(2, Math.ceil(Math.abs(sweep) / ARC_STEP_DEG));
  const points = [];
  for (let i = 0; i <= steps; i++) points.push(add(centre, scale(unit(from + (sweep * i) / steps), r)));
  return points;
}

// A racetrack inbound along u to the fix, turning right unless "L".
function racetrack(fix, u, legNm, radius, turn) {
  const side = turn === "L" ? [-u[1], u[0]] : [u[1], -u[0]];
  const abeam = add(fix, scale(side, 2 * radius));
  const outboundEnd = sub(abeam, scale(u, legNm));
  const inboundStart = sub(fix, scale(u, legNm));
  return [
    ...arc(add(fix, scale(side, radius)), fix, abeam, turn === "L" ? "L" : "R"),
    ...arc(add(inboundStart, scale(side, radius)), outboundEnd, inboundStart, turn === "L" ? "L" : "R"),
    fix,
  ];
}

function placedFixes(fixes) {
  const placed = new Map();
  for (const [key, raw] of Object.entries(fixes)) {
    const f = obj(raw);
    if (finite(f.lat) && finite(f.lon) && Math.abs(f.lat) <= 90) placed.set(key, f);
  }
  return placed;
}

const empty = () => ({ lines: [], arrows: [], points: [], bounds: null, problems: [] });

// The chart drawn: lines, arrows, marks, their bounds and what couldn't be drawn.
export function draw(chart, options = {}) {
  const out = empty();
  const c = obj(chart);
  if (!Array.isArray(c.parts)) return out;
  const fixes = obj(c.fixes);
  const placed = placedFixes(fixes);
  if (!placed.size) return out;
  const o = obj(options);
  const gradient = positiveOr(o.climbFtPerNm, CLIMB_FT_PER_NM);
  const holdKt = positiveOr(o.holdKt, HOLD_KT);
  const lats = [...placed.values()].map((f) => f.lat);
  const first = placed.values().next().value;
  const flat = plane(lats.reduce((s, v) => s + v, 0) / lats.length, first.lon);
  const xy = new Map([...placed].map(([key, f]) => [key, flat.to(f.lon, f.lat)]));
  const magVar = finite(c.magVar) ? c.magVar : 0;
  const kind = text(c.kind);
  const ident = text(c.ident);
  const trueCourse = (leg) => (finite(leg.course) ? leg.course + (leg.true ? 0 : magVar) : null);

  const marks = new Map();
  const opens = [];
  const ends = new Map();
  const box = { w: Infinity, s: Infinity, e: -Infinity, n: -Infinity };
  const grow = ([lon, lat]) => {
    box.w = Math.min(box.w, lon);
    box.e = Math.max(box.e, lon);
    box.s = Math.min(box.s, lat);
    box.n = Math.max(box.n, lat);
  };

  const addLine = (points, lineKind, role, style, open) => {
    if (points.length < 2) return;
    const coords = points.map((p) => flat.from(p));
    coords.forEach(grow);
    out.lines.push({ coords, kind: lineKind, role, style, open });
    let longest = 0;
    let at = 0;
    for (let i = 1; i < points.length; i++) {
      const d = dist(points[i - 1], points[i]);
      if (d > longest) [longest, at] = [d, i];
    }
    if (longest > ARROW_NM) {
      const a = points[at - 1];
      const b = points[at];
      out.arrows.push({ at: flat.from(scale(add(a, b), 0.5)), bearing: Math.round(bearingOf(sub(b, a)) * 10) / 10, kind: lineKind });
    }
    if (open) opens.push({ at: coords[coords.length - 1], key: null, ident: null, symbol: MARK.open, kind: lineKind, roles: [], alt: null, speed: null, over: false });
  };

  const mark = (key, leg, lineKind) => {
    const f = placed.get(key);
    let m = marks.get(key);
    if (!m) {
      const fixKind = text(f.kind) || "waypoint";
      const symbol = OWN_SYMBOL.has(fixKind) ? fixKind : MARK.flyby;
      m = { at: flat.from(xy.get(key)), key, ident: text(f.ident) || keyIdent(key), symbol, kind: lineKind, roles: [], alt: null, speed: null, over: false, waypoint: fixKind === "waypoint" };
      marks.set(key, m);
    }
    if (leg.over) m.over = true;
    if (m.waypoint) {
      if (leg.role === "FAF") m.symbol = MARK.faf;
      else if (leg.over && m.symbol === MARK.flyby) m.symbol = MARK.flyover;
    }
    if (typeof leg.role === "string" && leg.role && !m.roles.includes(leg.role)) m.roles.push(leg.role);
    if (m.alt === null && isObject(leg.alt)) m.alt = leg.alt;
    if (m.speed === null && isObject(leg.speed)) m.speed = leg.speed;
  };

  c.parts.forEach((rawPart) => {
    const part = obj(rawPart);
    const role = text(part.role);
    const legs = list(part.legs).map(obj);
    const lineKind = kind === "approach" && role === "missed" ? "missed" : kind;
    const where = `${ident} ${text(part.name) || role}`;
    let pos = null;
    let course = null;
    let alt = null;
    const firstNamesFix = legs.length > 0 && present(legs[0].fix);
    if (kind === "approach" && role === "missed") {
      const end = ends.get("final");
      if (end) [pos, course] = [end.pos, end.course];
      alt = end ? end.lastA : null;
    } else if (kind === "sid" && role === "runway" && !firstNamesFix && list(part.start).some((k) => placed.has(k))) {
      const key = list(part.start).find((k) => placed.has(k));
      const f = placed.get(key);
      pos = xy.get(key);
      if (f.kind === "runway") {
        const bearing = finite(f.trueBearing) ? f.trueBearing : finite(f.bearing) ? f.bearing + magVar : null;
        if (bearing !== null && finite(f.lengthFt)) pos = add(pos, scale(unit(bearing), f.lengthFt / FT_PER_NM));
        course = bearing;
        alt = finite(f.elevFt) ? f.elevFt : null;
      }
    } else if (!firstNamesFix && own(JOINS, kind) && own(JOINS[kind], role) && ends.has(JOINS[kind][role])) {
      ({ pos, course, alt } = ends.get(JOINS[kind][role]));
    }
    let lastA = null;

    legs.forEach((leg, i) => {
      const pt = text(leg.pt);
      const here = present(leg.fix) && xy.has(text(leg.fix)) ? xy.get(text(leg.fix)) : null;
      const legCourse = trueCourse(leg);
      const heading = legCourse ?? course;
      const u = heading === null ? null : unit(heading);
      const legAlt = isObject(leg.alt) ? (finite(leg.alt.a) ? leg.alt.a : finite(leg.alt.b) ? leg.alt.b : null) : null;
      const climb = legAlt === null || alt === null ? 2 : clamp((legAlt - alt) / gradient, 0.5, 15);
      const line = (points, style = lineKind === "missed" ? "dashed" : "solid", open = false) => addLine(points, lineKind, role, style, open);
      const along = (from, nm) => add(from, scale(u, nm));
      let end = null;
      const navaid = present(leg.navaid) ? xy.get(text(leg.navaid)) : undefined;
      const hold = pt === "HA" || pt === "HF" || pt === "HM";

      switch (pt) {
        case "IF":
          end = here;
          break;
        case "TF":
        case "DF":
          if (here && pos) line([pos, here]);
          end = here;
          break;
        case "CF":
          if (here && u && pos) {
            const v = sub(pos, here);
            const a = dot(v, u);
            if (Math.abs(cross(v, u)) > 0.5 && a < -0.5) line([pos, add(here, scale(u, a)), here]);
            else line([pos, here]);
          } else if (here && u) {
            line([along(here, -positiveOr(leg.dist, 5)), here]);
          } else if (here && pos) {
            line([pos, here]);
          }
          end = here;
          break;
        case "FA":
        case "CA":
        case "VA": {
          const from = pt === "FA" ? here ?? pos : pos;
          if (from && u) {
            end = along(from, climb);
            line([from, end], undefined, true);
          }
          break;
        }
        case "FC": {
          const from = here ?? pos;
          if (from && u) {
            end = along(from, positiveOr(leg.dist, 5));
            line([from, end]);
          }
          break;
        }
        case "FD":
        case "CD":
        case "VD": {
          const from = pt === "FD" ? here ?? pos : pos;
          if (from && u) {
            const r = positiveOr(leg.dist, null);
            end = (navaid && r !== null && rayCircle(from, u, navaid, r)) || along(from, r ?? SHORT_NM);
            line([from, end], undefined, true);
          }
          break;
        }
        case "CR":
        case "VR":
          if (pos && u) {
            const f = obj(fixes[text(leg.navaid)]);
            const radial = finite(leg.theta) ? leg.theta + (finite(f.dec) ? f.dec : magVar) : null;
            const met = navaid && radial !== null ? rayLine(pos, u, navaid, unit(radial), LOOK_NM, true) : null;
            end = met || along(pos, SHORT_NM);
            line([pos, end], undefined, true);
          }
          break;
        case "CI":
        case "VI":
          if (pos && u) {
            const next = obj(legs[i + 1]);
            const nextFix = present(next.fix) ? xy.get(text(next.fix)) : undefined;
            const nextCourse = trueCourse(next);
            const open = !nextFix || nextCourse === null;
            const met = open ? null : rayLine(pos, u, nextFix, unit(nextCourse), LOOK_NM, false);
            end = met || along(pos, SHORT_NM);
            line([pos, end], undefined, open);
          }
          break;
        case "FM":
        case "VM": {
          const from = pt === "FM" ? here ?? pos : pos;
          if (from && u) {
            end = along(from, 5);
            line([from, end], "vector", true);
          }
          break;
        }
        case "AF":
        case "RF": {
          const centre = pt === "AF" ? navaid : present(leg.centre) ? xy.get(text(leg.centre)) : undefined;
          if (here && pos) line(centre && dist(centre, pos) > 1e-6 && dist(centre, here) > 1e-6 ? arc(centre, pos, here, leg.turn) : [pos, here]);
          end = here;
          break;
        }
        case "HA":
        case "HF":
        case "HM":
          if (here) {
            const points = pos && dist(pos, here) > 0.2 ? [pos, here] : [here];
            if (u) {
              const minutes = positiveOr(leg.time, 1);
              const legNm = positiveOr(leg.dist, (minutes * holdKt) / 60);
              points.push(...racetrack(here, u, legNm, holdKt / (60 * Math.PI), leg.turn).slice(1));
            }
            line(points);
          }
          end = here;
          break;
        case "PI":
          if (here) {
            if (pos && dist(pos, here) > 0.2) line([pos, here]);
            if (u) {
              const out = along(here, positiveOr(leg.dist, 4));
              const barb = add(out, scale(unit(heading + (leg.turn === "L" ? -45 : 45)), 2));
              line([here, out, barb]);
            }
          }
          end = here;
          break;
        default:
          out.problems.push(`${ident}: no such leg as ${pt}`);
      }

      if (present(leg.fix) && !xy.has(text(leg.fix))) out.problems.push(`${where} ${pt}: ${keyIdent(leg.fix)} isn't placed`);
      if (here) mark(text(leg.fix), leg, lineKind);
      if (!end && pt !== "IF" && !hold) out.problems.push(`${where} ${pt}: couldn't be drawn`);
      pos = end;
      if (pt !== "IF" && legCourse !== null) course = legCourse;
      if (legAlt !== null) alt = alt === null ? legAlt : Math.max(alt, legAlt);
      if (isObject(leg.alt) && finite(leg.alt.a)) lastA = leg.alt.a;
    });
    ends.set(role, { pos, course, alt, lastA });
  });

  for (const m of marks.values()) {
    grow(m.at);
    delete m.waypoint;
  }
  for (const m of opens) grow(m.at);
  out.points = [...opens, ...marks.values()];
  if (Number.isFinite(box.w)) out.bounds = [[box.w, box.s], [box.e, box.n]];
  return out;
}
