// Magnetic declination from the World Magnetic Model 2025, summed in the page (no network), so that
// the courses written on a route's legs read magnetic as charts and briefings have them.
import WMM from "./vendor/geomagnetism/wmm-2025.json" with { type: "json" };

export const EPOCH = 2025.0;
export const DEGREE = 12;
const RADIUS_KM = 6371.2;
const A_KM = 6378.137;
const F = 1 / 298.257223563;
const E2 = F * (2 - F);
const KM_PER_FT = 0.0003048;
const RAD = Math.PI / 180;

// Every table indexed by k = n(n + 1)/2 + m.
const SIZE = ((DEGREE + 1) * (DEGREE + 2)) / 2;
const G = Float64Array.from(WMM.main_field_coeff_g.slice(0, SIZE));
const H = Float64Array.from(WMM.main_field_coeff_h.slice(0, SIZE));
const GDOT = Float64Array.from(WMM.secular_var_coeff_g.slice(0, SIZE));
const HDOT = Float64Array.from(WMM.secular_var_coeff_h.slice(0, SIZE));
const SCHMIDT = new Float64Array(SIZE);
const K = new Float64Array(SIZE);
const P = new Float64Array(SIZE);
const DP = new Float64Array(SIZE);
const at = (n, m) => (n * (n + 1)) / 2 + m;

SCHMIDT[0] = 1;
for (let n = 1; n <= DEGREE; n++) {
  SCHMIDT[at(n, 0)] = (SCHMIDT[at(n - 1, 0)] * (2 * n - 1)) / n;
  for (let m = 1; m <= n; m++) {
    SCHMIDT[at(n, m)] = SCHMIDT[at(n, m - 1)] * Math.sqrt(((n - m + 1) * (m === 1 ? 2 : 1)) / (n + m));
  }
  for (let m = 0; m <= n - 2; m++) K[at(n, m)] = ((n - 1) ** 2 - m ** 2) / ((2 * n - 1) * (2 * n - 3));
}

export function decimalYear(date) {
  const year = date.getUTCFullYear();
  const start = Date.UTC(year, 0, 1);
  return year + (date.getTime() - start) / (Date.UTC(year + 1, 0, 1) - start);
}

export function declination(lat, lon, altFt = 0, when = new Date()) {
  const year = typeof when === "number" ? when : decimalYear(when);
  // The model is carried on at its edge's rate, no further than five years either side.
  const t = Math.min(2035, Math.max(2020, year)) - EPOCH;
  const phi = Math.min(89.9999, Math.max(-89.9999, lat)) * RAD;
  const lambda = lon * RAD;
  const h = (typeof altFt === "number" && Number.isFinite(altFt) ? altFt : 0) * KM_PER_FT;

  const sinPhi = Math.sin(phi);
  const rc = A_KM / Math.sqrt(1 - E2 * sinPhi * sinPhi);
  const xp = (rc + h) * Math.cos(phi);
  const zp = (rc * (1 - E2) + h) * sinPhi;
  const r = Math.hypot(xp, zp);
  const phiC = Math.asin(zp / r);

  const x = Math.sin(phiC);
  const z = Math.cos(phiC);
  P[0] = 1;
  DP[0] = 0;
  for (let n = 1; n <= DEGREE; n++) {
    for (let m = 0; m <= n; m++) {
      const k = at(n, m);
      if (m === n) {
        const d = at(n - 1, n - 1);
        P[k] = z * P[d];
        DP[k] = z * DP[d] + x * P[d];
      } else {
        const u = at(n - 1, m);
        P[k] = x * P[u];
        DP[k] = x * DP[u] - z * P[u];
        if (m <= n - 2) {
          const v = at(n - 2, m);
          P[k] -= K[k] * P[v];
          DP[k] -= K[k] * DP[v];
        }
      }
    }
  }

  let north = 0;
  let east = 0;
  let down = 0;
  const ratio = RADIUS_KM / r;
  let power = ratio * ratio;
  for (let n = 1; n <= DEGREE; n++) {
    power *= ratio;
    for (let m = 0; m <= n; m++) {
      const k = at(n, m);
      const g = G[k] + t * GDOT[k];
      const hh = H[k] + t * HDOT[k];
      const c = Math.cos(m * lambda);
      const s = Math.sin(m * lambda);
      const p = P[k] * SCHMIDT[k];
      const dp = -DP[k] * SCHMIDT[k];
      const gc = g * c + hh * s;
      north -= power * gc * dp;
      east += power * (g * s - hh * c) * m * p;
      down -= power * gc * (n + 1) * p;
    }
  }
  east /= Math.cos(phiC);
  const psi = phiC - phi;
  return Math.atan2(east, north * Math.cos(psi) - down * Math.sin(psi)) / RAD;
}

export function trueCourse(lat1, lon1, lat2, lon2) {
  const p1 = lat1 * RAD;
  const p2 = lat2 * RAD;
  const dl = (lon2 - lon1) * RAD;
  const y = Math.sin(dl) * Math.cos(p2);
  const x = Math.cos(p1) * Math.sin(p2) - Math.sin(p1) * Math.cos(p2) * Math.cos(dl);
  return (Math.atan2(y, x) / RAD + 360) % 360;
}

export function magneticCourse(lat1, lon1, lat2, lon2, altFt = 0, when = new Date()) {
  const course = trueCourse(lat1, lon1, lat2, lon2) - declination(lat1, lon1, altFt, when);
  return ((course % 360) + 360) % 360;
}
