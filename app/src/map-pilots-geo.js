// The tracked pilot's bank, worked out from how its heading changes between sets of planes (about
// every 10 s), what the 3D plane is to show of it, and its way as the site gives it. No DOM here.

export const MS_TO_KT = 0.5144;
const G = 9.81;
const MOST_BANK = 30;
const GEAR_UP_KT = 180;

const finite = (v) => typeof v === "number" && Number.isFinite(v);
const wrap180 = (d) => ((((d + 180) % 360) + 360) % 360) - 180;

// Given the last turn sample ({heading, t, rate}, or null), the plane and the time now in ms:
// the sample to keep and the bank in degrees (0 for level).
export function turnOf(sample, plane, now) {
  if (!plane || !finite(plane.heading)) return { turn: null, bank: 0 };
  if (!sample) return { turn: { heading: plane.heading, t: now, rate: null }, bank: 0 };
  const dt = (now - sample.t) / 1000;
  const rate = dt > 0 ? wrap180(plane.heading - sample.heading) / dt : 0;
  const steady =
    finite(sample.rate) &&
    Math.sign(sample.rate) === Math.sign(rate) &&
    rate !== 0 &&
    Math.abs(rate - sample.rate) < Math.max(0.5, 0.4 * Math.abs(rate));
  const v = (Number(plane.groundSpeedKt) || 0) * MS_TO_KT;
  let bank = 0;
  if (dt >= 2 && dt <= 30 && steady && !plane.onGround && v > 25 && Math.abs(rate) >= 0.3 && Math.abs(rate) <= 6) {
    const b = (Math.atan((v * rate * Math.PI) / 180 / G) * 180) / Math.PI;
    bank = Math.max(-MOST_BANK, Math.min(MOST_BANK, b));
  }
  return { turn: dt > 2 ? { heading: plane.heading, t: now, rate } : sample, bank };
}

// The tracked plane as the 3D model shows it.
export function pilotSubject(plane, bank) {
  const onGround = !!plane.onGround;
  const kt = Number(plane.groundSpeedKt);
  return {
    at: [plane.lon, plane.lat],
    heading: finite(plane.heading) ? plane.heading : 0,
    attitude: {
      pitch: 0,
      bank: onGround ? 0 : bank || 0,
      onGround,
      gearDown: onGround || !(kt >= GEAR_UP_KT),
      aglFt: onGround ? 0 : null,
    },
    code: plane.model || null,
    kind: plane.kind || null,
    callsign: plane.callsign || null,
  };
}

const placeOf = (lat, lon) => (finite(lat) && finite(lon) && Math.abs(lat) <= 90 ? [lon, lat] : null);
export const IDENT_MOST = 12;

// What the tracked flight's page gives for its way, with the points that have no place left out
// (the site's data may hold nulls or words where a number belongs): the plan's fixes when two or
// more are left, else the flight's two ends; the track points and then the plane's place.
export function pilotWay(heard, plane) {
  const fixes = (Array.isArray(heard?.plan?.fixes) ? heard.plan.fixes : []).filter((f) => f && placeOf(f.lat, f.lon));
  const ends = [heard?.flight?.origin, heard?.flight?.arrival].map((p) => (p ? placeOf(p.latitude, p.longitude) : null));
  const track = (Array.isArray(heard?.track) ? heard.track : [])
    .map((t) => (Array.isArray(t) ? placeOf(t[1], t[2]) : null))
    .filter(Boolean);
  const here = plane ? placeOf(plane.lat, plane.lon) : null;
  if (here) track.push(here);
  return {
    fixes: fixes.length >= 2 ? fixes : null,
    arc: fixes.length < 2 && ends[0] && ends[1] ? ends : null,
    track,
  };
}

// The fixes named along the way, by their index in `fixes`: all but the first, the last, "here"
// points and those without an ident, the ident cut to 12 characters.
export function namedFixes(fixes) {
  const out = [];
  fixes.forEach((f, i) => {
    if (i === 0 || i === fixes.length - 1 || f.here || f.ident === null || f.ident === undefined || String(f.ident) === "") return;
    out.push({ i, ident: String(f.ident).slice(0, IDENT_MOST) });
  });
  return out;
}
