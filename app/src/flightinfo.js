// What the map is told of the flight in progress, from the State, and the path flown so far, which the
// page keeps itself: a reading comes every second, and a point a second would make a long flight's
// path heavy to hold and to draw for no line a pilot could tell apart.
import { distanceNm, greatCircle } from "./shared.js";

// A point is kept once this much time has passed since the last, or the aircraft has moved this far.
export const TRACK_EVERY_S = 30;
export const TRACK_MOVED_NM = 0.5;

const finite = (n) => typeof n === "number" && Number.isFinite(n);
const text = (v) => (typeof v === "string" && v.trim() !== "" ? v : null);

// The aircraft's place while the simulator flies it, as [longitude, latitude], else null.
function placeOf(s) {
  const a = s && s.aircraft;
  if (!s || s.sim !== "flying" || !a || !finite(a.latitude) || !finite(a.longitude)) return null;
  return [a.longitude, a.latitude];
}

const placeOfEnd = (p) => (p && finite(p.latitude) && finite(p.longitude) ? p : null);

// The great circle between the flight's two ends, for a flight without a plan.
function plannedLine(s) {
  const f = s.logbook && s.logbook.flight;
  const from = placeOfEnd(f && f.from);
  const to = placeOfEnd(f && f.to);
  if (!from || !to) return null;
  const points = greatCircle(from, to);
  return points && points.length ? points.map((p) => [p.lon, p.lat]) : null;
}

// The flight's callsign: the plan's, else the followed Volanta flight's, else what the aircraft says of
// itself (its airline and flight number, its registration, its title); null with no aircraft.
export function callsignOf(s) {
  const plan = s.plan && s.plan.plan;
  const volanta = s.volanta && s.volanta.flight;
  const a = s.sim === "flying" ? s.aircraft : null;
  const number = a && text(a.flightNumber);
  return (
    text(plan && plan.callsign) ||
    text(volanta && volanta.callsign) ||
    (number ? [text(a.airline), number].filter(Boolean).join(" ") : null) ||
    text(a && a.registration) ||
    text(a && a.title)
  );
}

// Where the flight goes from and to, as codes: the logbook's airports, else the plan's, else the
// followed Volanta flight's; NO_END where none says.
export const NO_END = "—";

export function endsOf(s) {
  const f = s.logbook && s.logbook.flight;
  const plan = s.plan && s.plan.plan;
  const volanta = s.volanta && s.volanta.flight;
  const code = (place) => (place && (text(place.code) || text(place.icao) || text(place.iata))) || null;
  return [
    code(f && f.from) || code(plan && plan.origin) || code(volanta && volanta.origin) || NO_END,
    code(f && f.to) || code(plan && plan.destination) || code(volanta && volanta.arrival) || NO_END,
  ];
}

// How far along, 0 to 1; the whole way once past the route's end.
export function progressOf(s) {
  const f = s.logbook && s.logbook.flight;
  const view = s.plan || {};
  if (finite(view.pastNm) && view.pastNm > 0) return 1;
  const p = f && finite(f.progress) ? f.progress : finite(view.progress) ? view.progress : 0;
  return Math.min(1, Math.max(0, p));
}

export function liveOnMap(s) {
  const at = placeOf(s);
  const a = (at && s.aircraft) || null;
  const view = s.plan || {};
  const plan = view.plan || null;
  return {
    at,
    heading: a && finite(a.heading) ? a.heading : null,
    planned: plan ? null : plannedLine(s),
    plan: plan
      ? {
          key: `${plan.id}~${plan.revision}`,
          fixes: Array.isArray(plan.fixes) ? plan.fixes : [],
          leg: view.leg ?? null,
          toGoNm: view.toGoNm ?? null,
          topOfDescent: plan.topOfDescent ?? null,
          descent: s.descent ?? null,
          weather: s.weather ?? null,
        }
      : null,
    kind: s.aircraftKind ?? null,
    attitude: a
      ? { pitch: a.pitch ?? null, bank: a.bank ?? null, onGround: a.onGround ?? null, gearDown: a.gearDown ?? null, aglFt: a.altitudeAglFt ?? null }
      : null,
    code: s.aircraftCode ?? null,
    callsign: callsignOf(s),
    airline: text(plan && plan.airline) || text(a && a.airline),
    registration: text(plan && plan.registration) || text(a && a.registration),
  };
}

// Appends the aircraft's reading at `t` (seconds) when it is worth a point; answers whether it did.
export function addToTrack(track, a, t = Date.now() / 1000) {
  if (!a || !finite(a.latitude) || !finite(a.longitude)) return false;
  const last = track.length ? track[track.length - 1] : null;
  if (last) {
    const moved = distanceNm({ latitude: last.lat, longitude: last.lon }, a);
    if (t - last.t < TRACK_EVERY_S && moved < TRACK_MOVED_NM) return false;
  }
  track.push({ t, lat: a.latitude, lon: a.longitude, alt: finite(a.altitudeFt) ? a.altitudeFt : 0 });
  return true;
}
