// NOAA's aurora forecast for the night globe: the feed that asks the program for it, the grid it
// answers, and the shader code that turns the grid into light over the night side.

// One byte a whole degree: longitudes from 0 eastwards, rows from the South Pole's.
export const WIDE = 360;
export const HIGH = 181;
// A forecast older than this isn't drawn.
export const STALE_MS = 3 * 3_600_000;

const AFTER_GOOD_MS = 30 * 60_000;
const AFTER_FAILED_MS = 5 * 60_000;

// The answer's grid as WIDE × HIGH bytes, or null when it is missing, not base64 or not that size.
export function gridOf(answer) {
  if (!answer || typeof answer.grid !== "string") return null;
  let text;
  try {
    text = atob(answer.grid);
  } catch {
    return null;
  }
  if (text.length !== WIDE * HIGH) return null;
  const grid = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) grid[i] = text.charCodeAt(i);
  return grid;
}

// Asks only while the forecast is wanted, never twice at once, and not again within 30 minutes of
// a good answer or 5 of a failed one: every window's map shares the program's one fetch.
export function auroraFeed({ ask, wanted, got }) {
  let asking = false;
  let quietUntil = -Infinity;
  async function refresh() {
    if (asking || !wanted() || Date.now() < quietUntil) return;
    asking = true;
    try {
      const answer = await ask();
      const grid = gridOf(answer);
      if (!grid) throw new Error(`the grid isn't ${WIDE} × ${HIGH} values`);
      quietUntil = Date.now() + AFTER_GOOD_MS;
      got({ grid, forecast: answer.forecast, at: Date.now() });
    } catch (error) {
      quietUntil = Date.now() + AFTER_FAILED_MS;
      console.warn("map: no aurora forecast:", error instanceof Error ? error.message : error);
    } finally {
      asking = false;
    }
  }
  return { refresh };
}

const RAD = Math.PI / 180;
const MAGNETIC_POLE = { lon: -72.6, lat: 80.8 };

function unit([x, y, z]) {
  const length = Math.hypot(x, y, z);
  return [x / length, y / length, z / length];
}

function cross([ax, ay, az], [bx, by, bz]) {
  return [ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx];
}

// The geomagnetic north pole P and two directions square to it, A and B (X towards 0° 0°, Y
// towards 90° E, Z north).
export function magneticAxes() {
  const { lon, lat } = MAGNETIC_POLE;
  const P = [Math.cos(lat * RAD) * Math.cos(lon * RAD), Math.cos(lat * RAD) * Math.sin(lon * RAD), Math.sin(lat * RAD)];
  const A = unit(cross([0, 0, 1], P));
  const B = unit(cross(P, A));
  return { P, A, B };
}

// For a highp fragment shader. The grid is an R8 texture whose S coordinate wraps; the light is
// green low down and reddens with height, and ripples along the magnetic latitude circles as the
// curtains do.
export const AURORA = `
uniform sampler2D u_aurora;
uniform vec3 u_magP;
uniform vec3 u_magA;
uniform vec3 u_magB;

const vec3 AURORA_GREEN = vec3(0.25, 1.0, 0.55);
const vec3 AURORA_RED = vec3(0.85, 0.2, 0.45);

float auroraChance(vec3 v) {
  float lat = degrees(asin(clamp(v.z, -1.0, 1.0)));
  float lon = degrees(atan(v.y, v.x));
  vec2 at = vec2((lon + 0.5) / ${WIDE}.0, (lat + 90.5) / ${HIGH}.0);
  return texture(u_aurora, at).r * 255.0;
}

// 0 with the sun less than 6 degrees below the horizon, 1 from 12 below.
float auroraNight(float h) {
  return 1.0 - smoothstep(-12.0, -6.0, h);
}

// 0 under about 1 %, rising to full at 60 %.
float auroraStrength(float chance) {
  return smoothstep(1.0, 60.0, chance);
}

float auroraRipple(vec3 v) {
  float around = atan(dot(v, u_magB), dot(v, u_magA));
  float height = dot(v, u_magP);
  return 0.7 + 0.3 * sin(around * 48.0 + height * 90.0);
}

vec3 auroraFace(vec3 v, float h, float slant) {
  float light = auroraStrength(auroraChance(v)) * auroraNight(h);
  if (light <= 0.0) return vec3(0.0);
  return AURORA_GREEN * light * auroraRipple(v) * mix(0.45, 0.9, clamp(slant, 0.0, 1.0));
}

vec3 auroraEdge(vec3 edge, vec3 ray, float alt, float h) {
  if (alt < 0.0 || alt > 0.08) return vec3(0.0);
  vec3 v = normalize(edge);
  float light = auroraStrength(auroraChance(v)) * auroraNight(h);
  if (light <= 0.0) return vec3(0.0);
  float foot = smoothstep(0.012, 0.018, alt);
  float top = 1.0 - smoothstep(0.03, 0.08, alt);
  float side = 1.0 - abs(dot(normalize(ray), v));
  vec3 colour = mix(AURORA_GREEN, AURORA_RED, smoothstep(0.025, 0.06, alt));
  return colour * light * foot * top * side * auroraRipple(v);
}
`;
