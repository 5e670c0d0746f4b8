// Where the sun is overhead, for whatever the map lights by it (the 3D plane, the night): small
// enough for the main page's start, unlike the sky round the globe that also uses it.

const RAD = Math.PI / 180;
const sinD = (d) => Math.sin(d * RAD);
const wrap180 = (d) => ((((d + 180) % 360) + 360) % 360) - 180;

// Days from J2000.0 (noon, 1 January 2000) to time t (ms).
export const days = (t) => t / 86400000 - 10957.5;

// Greenwich mean sidereal time, degrees, not wrapped.
export const sidereal = (t) => 280.46061837 + 360.98564736629 * days(t);

// Where the sun is overhead: [longitude, latitude] degrees, to some 0.01° (low-precision almanac).
export function subsolar(t) {
  const d = days(t);
  const g = 357.529 + 0.98560028 * d;
  const q = 280.459 + 0.98564736 * d;
  const l = (q + 1.915 * sinD(g) + 0.02 * sinD(2 * g)) * RAD;
  const e = (23.439 - 0.00000036 * d) * RAD;
  const ra = Math.atan2(Math.cos(e) * Math.sin(l), Math.cos(l)) / RAD;
  const dec = Math.asin(Math.max(-1, Math.min(1, Math.sin(e) * Math.sin(l)))) / RAD;
  return [wrap180(ra - sidereal(t)), dec];
}
