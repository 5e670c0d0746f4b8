// What is in space round the globe: the stars where they are, the Milky Way's clouds, the sun and
// the moon, drawn on a canvas of our own behind the map's (the map's canvas is clear in space and
// its globe opaque, so the sky shows only in space); and the air round and over the globe as two
// custom layers of the map.
import { AURORA, HIGH, WIDE, magneticAxes } from "./aurora.js";
import { compile, drawIndexed, inflation, meshBuffers, plainState, projectionUniforms, sphereData, sphereVertex } from "./nightglobe.js";
import { days, sidereal, subsolar } from "./sun.js";

export const CLOUDS_DEFAULT = 2;
export const CLOUDS_MOST = 3;
export const SUN = { radius: 14, reach: 120 };
export const MOON = { radius: 15, reach: 40 };
export const TWINKLE_MS = 66;
export const AIR_REACH = 1.3;
export const AURORA_FACE = 0.38;
export const AURORA_EDGE = 0.9;

const RAD = Math.PI / 180;
const HALO_STARS = 60;

// ---- small vector sums

export const unit = ([lon, lat]) => [Math.cos(lat * RAD) * Math.cos(lon * RAD), Math.cos(lat * RAD) * Math.sin(lon * RAD), Math.sin(lat * RAD)];
const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const scale = (a, k) => [a[0] * k, a[1] * k, a[2] * k];
const add = (a, b) => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
const length = (a) => Math.hypot(a[0], a[1], a[2]);
const normalise = (a) => scale(a, 1 / (length(a) || 1));
const clamp = (x, lo, hi) => Math.min(hi, Math.max(lo, x));
const smoothstep = (e0, e1, x) => {
  const k = clamp((x - e0) / (e1 - e0), 0, 1);
  return k * k * (3 - 2 * k);
};
const wrap180 = (d) => ((((d + 180) % 360) + 360) % 360) - 180;
const sinD = (d) => Math.sin(d * RAD);

// ---- where things are

export { sidereal, subsolar };

// Where the moon is overhead: [longitude, latitude] degrees, to some 0.3° (low-precision almanac).
export function sublunar(t) {
  const d = days(t);
  const T = d / 36525;
  const lambda =
    218.32 +
    481267.881 * T +
    6.29 * sinD(135.0 + 477198.87 * T) -
    1.27 * sinD(259.3 - 413335.36 * T) +
    0.66 * sinD(235.7 + 890534.22 * T) +
    0.21 * sinD(269.9 + 954397.74 * T) -
    0.19 * sinD(357.5 + 35999.05 * T) -
    0.11 * sinD(186.5 + 966404.03 * T);
  const beta = 5.13 * sinD(93.3 + 483202.02 * T) + 0.28 * sinD(228.2 + 960400.89 * T) - 0.28 * sinD(318.3 + 6003.15 * T) - 0.17 * sinD(217.6 - 407332.21 * T);
  const e = (23.439 - 0.00000036 * d) * RAD;
  const [x, y, z] = unit([lambda, beta]);
  const ra = Math.atan2(y * Math.cos(e) - z * Math.sin(e), x) / RAD;
  const dec = Math.asin(clamp(y * Math.sin(e) + z * Math.cos(e), -1, 1)) / RAD;
  return [wrap180(ra - sidereal(t)), dec];
}

// The camera's axes in the Earth frame from the centre, bearing and pitch.
export function cameraAxes([lon, lat], bearing, pitch) {
  const l = lon * RAD;
  const f = lat * RAD;
  const b = bearing * RAD;
  const p = pitch * RAD;
  const n = unit([lon, lat]);
  const east = [-Math.sin(l), Math.cos(l), 0];
  const north = [-Math.sin(f) * Math.cos(l), -Math.sin(f) * Math.sin(l), Math.cos(f)];
  const up0 = add(scale(north, Math.cos(b)), scale(east, Math.sin(b)));
  const right = add(scale(east, Math.cos(b)), scale(north, -Math.sin(b)));
  const forward = add(scale(n, -Math.cos(p)), scale(up0, Math.sin(p)));
  const up = add(scale(n, Math.sin(p)), scale(up0, Math.cos(p)));
  return { right, up, forward };
}

export function camera(map) {
  const c = map.getCenter();
  return cameraAxes([c.lng, c.lat], map.getBearing(), map.getPitch());
}

// Earth frame → sky frame: a turn about Z by sidereal time.
export function toSky(v, thetaDeg) {
  const c = Math.cos(thetaDeg * RAD);
  const s = Math.sin(thetaDeg * RAD);
  return [v[0] * c - v[1] * s, v[0] * s + v[1] * c, v[2]];
}

// The Milky Way's stored strength, 0..3; 2 when unset, unreadable or not a number.
export function cloudsKept() {
  try {
    const stored = localStorage.getItem("tbn.sky.clouds");
    const n = stored === null || String(stored).trim() === "" ? NaN : Number(stored);
    return Number.isFinite(n) ? clamp(n, 0, CLOUDS_MOST) : CLOUDS_DEFAULT;
  } catch {
    return CLOUDS_DEFAULT;
  }
}

// ---- the frame

// What a frame needs of the map: sizes, the camera in Earth radii, focal length and middle.
export function frameBasis(map, globe) {
  const canvas = map.getCanvas();
  const ratio = map.getPixelRatio ? map.getPixelRatio() : window.devicePixelRatio || 1;
  const t = map.transform;
  const c = map.getCenter();
  const axes = camera(map);
  const R = t.worldSize / (2 * Math.PI * Math.cos(c.lat * RAD));
  const D = t.cameraToCenterDistance;
  const middle = map.project(c);
  return {
    ratio,
    width: canvas.width,
    height: canvas.height,
    cssWidth: canvas.clientWidth || canvas.width / ratio,
    cssHeight: canvas.clientHeight || canvas.height / ratio,
    ...axes,
    pitch: map.getPitch(),
    R,
    eye: add(unit([c.lng, c.lat]), scale(axes.forward, -D / R)),
    focal: D * ratio,
    middle: [middle.x * ratio, middle.y * ratio],
    globe: globe(),
  };
}

// The ray through a drawing-buffer point.
function rayAt(b, x, y) {
  const sx = x - b.middle[0];
  const sy = y - b.middle[1];
  return normalise(add(add(scale(b.forward, b.focal), scale(b.right, sx)), scale(b.up, -sy)));
}

// How close a ray from the eye passes the Earth's middle, Earth radii; infinite pointing away.
export const passOf = (eye, dir) => (dot(eye, dir) >= 0 ? Infinity : length(cross(eye, dir)));

// The share of a 5 × 5 grid of rays (corners and edges included) that miss the globe.
export function spaceShare(b) {
  let miss = 0;
  for (let i = 0; i < 5; i++) {
    for (let j = 0; j < 5; j++) {
      const ray = rayAt(b, (i / 4) * b.cssWidth * b.ratio, (j / 4) * b.cssHeight * b.ratio);
      if (passOf(b.eye, ray) > 1) miss++;
    }
  }
  return miss / 25;
}

export const backAlpha = (share) => Math.min(1, share / 0.12);

// A direction's drawing-buffer point, or null behind the camera.
export function screenOf(b, dir) {
  const z = dot(dir, b.forward);
  if (!(z > 0.000001)) return null;
  return [b.middle[0] + (b.focal * dot(dir, b.right)) / z, b.middle[1] - (b.focal * dot(dir, b.up)) / z];
}

// How much of a body of `radiusPx` (drawing buffer) shows past the globe.
function showing(b, dir, at, radiusPx) {
  const k = Math.max(1, radiusPx / Math.max(b.globe.r * b.ratio, 1e-6));
  const hidden = (rho) => (rho === Infinity ? 1 : smoothstep(1 - k, 1 + 0.25 * k, rho));
  return Math.min(hidden(passOf(b.eye, rayAt(b, at[0], at[1]))), hidden(passOf(b.eye, dir)));
}

// Where the sun is round the globe's edge, for the lit-from-behind glow: [angle, near edge, behind].
export function bloomOf(b, sun, at) {
  if (!at) return [0, 0, 0];
  const far = length(b.eye);
  const edge = Math.asin(Math.min(1, 1 / far));
  const off = Math.acos(clamp(dot(sun, scale(b.eye, -1 / far)), -1, 1));
  const depth = (edge - off) / edge;
  const nearEdge = depth >= 0 ? 1 - smoothstep(0, 0.5, depth) : Math.exp(-((depth / 0.25) ** 2));
  const gx = at[0] - b.globe.x * b.ratio;
  const gy = at[1] - b.globe.y * b.ratio;
  const angle = Math.hypot(gx, gy) < 0.5 ? -Math.PI / 4 : Math.atan2(gy, gx);
  return [angle, nearEdge, smoothstep(0.4, 0.9, depth)];
}

// How much of the disc shading and the edge glow is left as the globe outgrows the screen.
export const outgrown = (R, cssWidth, cssHeight) => 1 - clamp((R / (Math.hypot(cssWidth, cssHeight) / 2) - 1.2) / 2.2, 0, 1);

// ---- the Milky Way

// A small repeatable generator.
function generator(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s ^ (s >>> 15), 0x2c1b3c6d) + 0x9e3779b9) >>> 0;
    return s / 4294967296;
  };
}

const HUES = {
  teal: [0.28, 0.66, 0.68],
  violet: [0.5, 0.4, 0.82],
  magenta: [0.74, 0.34, 0.62],
  blue: [0.33, 0.48, 0.86],
  orange: [0.86, 0.56, 0.32],
  cream: [0.9, 0.82, 0.68],
};

const GALACTIC = [
  [-0.0548755604, 0.4941094279, -0.867666149],
  [-0.8734370902, -0.44482963, -0.1980763734],
  [-0.4838350155, 0.7469822445, 0.4559837762],
];
// The IAU's J2000 rotation, galactic to equatorial.
const fromGalactic = (l, b) => {
  const g = unit([l, b]);
  return GALACTIC.map((row) => dot(row, g));
};

const PATCHES = [
  [80.9, -69.8, 9, 0.55, "blue"],
  [13.2, -72.8, 5, 0.4, "teal"],
  [83.8, -5.4, 14, 0.35, "magenta"],
  [161, -59.7, 12, 0.4, "violet"],
  [10.7, 41.3, 4, 0.25, "violet"],
];

// The 272 clouds, the same every time.
export function milkyWay() {
  const draw = generator(20261123);
  const pick = (list) => list[Math.floor(draw() * list.length) % list.length];
  const clouds = [];
  for (let l = 0; l < 360; l += 3) {
    const away = Math.min(l, 360 - l);
    const core = Math.exp(-((away / 38) ** 2));
    const cygnus = Math.exp(-(((l - 78) / 22) ** 2));
    const strength = 0.3 + 0.7 * core + 0.3 * cygnus;
    const hues =
      away < 25 ? ["magenta", "cream", "violet", "orange"] : away < 70 ? ["violet", "magenta", "blue", "teal"] : ["teal", "blue", "violet", "teal"];
    for (let n = away < 40 ? 3 : 2; n > 0; n--) {
      const b = (draw() - 0.5) * (6 + 12 * core);
      const l2 = l + (draw() - 0.5) * 6;
      const dir = fromGalactic(l2, b);
      const size = 4 + 7 * core + 4 * draw();
      const brightness = strength * (0.4 + 0.7 * draw());
      const sprite = Math.floor(draw() * 4);
      const hue = HUES[pick(hues)];
      const along = fromGalactic(l2 + 3, b + (draw() - 0.5) * 2);
      clouds.push({ dir, size, brightness, sprite, hue, along });
    }
  }
  for (const [ra, dec, size, brightness, hue] of PATCHES) {
    clouds.push({ dir: unit([ra, dec]), size, brightness, sprite: Math.floor(draw() * 4), hue: HUES[hue], along: unit([ra + 3, dec]) });
  }
  return clouds;
}

function hash3(x, y, s) {
  let h = (Math.imul(x, 374761393) + Math.imul(y, 668265263) + Math.imul(s, 2246822519 | 0)) | 0;
  h = Math.imul(h ^ (h >>> 13), 1274126177);
  return ((h ^ (h >>> 16)) >>> 0) / 4294967296;
}

function valueNoise(x, y, s) {
  const x0 = Math.floor(x);
  const y0 = Math.floor(y);
  const fx = x - x0;
  const fy = y - y0;
  const u = fx * fx * (3 - 2 * fx);
  const v = fy * fy * (3 - 2 * fy);
  const a = hash3(x0, y0, s);
  const b = hash3(x0 + 1, y0, s);
  const c = hash3(x0, y0 + 1, s);
  const d = hash3(x0 + 1, y0 + 1, s);
  return a + (b - a) * u + (c - a) * v + (a - b - c + d) * u * v;
}

// Four 128 px wisps in a 2 × 2 grid, white with alpha from fractal noise.
export function cloudAtlas() {
  const out = new Uint8Array(256 * 256 * 4);
  for (let s = 0; s < 4; s++) {
    const ox = (s % 2) * 128;
    const oy = Math.floor(s / 2) * 128;
    for (let j = 0; j < 128; j++) {
      for (let i = 0; i < 128; i++) {
        const px = (i / 128) * 2 - 1;
        const py = (j / 128) * 2 - 1;
        let f = 0;
        let amp = 0.5;
        let freq = 3;
        for (let o = 0; o < 5; o++) {
          f += amp * Math.abs(valueNoise(px * freq + 17 * s, py * freq * 1.3 + 5, s + 7 * o) * 2 - 1);
          amp /= 2;
          freq *= 2.1;
        }
        const edge = Math.max(0, 1 - (px * px + (1.4 * py) ** 2));
        const alpha = clamp((f - 0.24) * 2.2, 0, 1) * edge * edge;
        const k = ((oy + j) * 256 + ox + i) * 4;
        out[k] = out[k + 1] = out[k + 2] = 255;
        out[k + 3] = Math.round(alpha * 255);
      }
    }
  }
  return out;
}

const CORNERS = [
  [-1, -1],
  [1, -1],
  [-1, 1],
  [1, -1],
  [1, 1],
  [-1, 1],
];

// The clouds' quads for a frame: 8 floats a vertex (clip place, atlas place, colour with alpha).
export function cloudQuads(clouds, b, axes, strength, alpha, out) {
  const f = b.focal;
  const project = (d) => {
    const z = dot(d, axes.forward);
    if (z < 0.08) return null;
    return [b.middle[0] + (f * dot(d, axes.right)) / z, b.middle[1] - (f * dot(d, axes.up)) / z, z];
  };
  let n = 0;
  for (const c of clouds) {
    const at = project(c.dir);
    const along = at && project(c.along);
    if (!along) continue;
    const half = (f * Math.tan((c.size / 2) * RAD)) / at[2];
    if (at[0] + half < 0 || at[0] - half > b.width || at[1] + half < 0 || at[1] - half > b.height) continue;
    let ax = along[0] - at[0];
    let ay = along[1] - at[1];
    const len = Math.hypot(ax, ay) || 1;
    ax /= len;
    ay /= len;
    const bx = -ay;
    const by = ax;
    const a = c.brightness * 0.16 * strength * alpha;
    for (const [cx, cy] of CORNERS) {
      const x = at[0] + (ax * cx + bx * cy * 0.75) * half;
      const y = at[1] + (ay * cx + by * cy * 0.75) * half;
      out.set(
        [(x / b.width) * 2 - 1, 1 - (y / b.height) * 2, (c.sprite % 2) * 0.5 + (cx + 1) * 0.25, Math.floor(c.sprite / 2) * 0.5 + (cy + 1) * 0.25, c.hue[0], c.hue[1], c.hue[2], a],
        n,
      );
      n += 8;
    }
  }
  return n / 8;
}

// ---- the stars

// stars.bin → five floats a star: direction (sky frame), magnitude, colour index (9 for none).
export function readStars(buffer) {
  const bytes = new Uint8Array(buffer);
  const view = new DataView(buffer);
  const count = bytes.length >= 8 ? view.getUint32(4, true) : 0;
  const magic = String.fromCharCode(...bytes.subarray(0, 4));
  if (magic !== "TBNS" || bytes.length !== 8 + 6 * count) throw new Error("not the stars");
  const out = new Float32Array(count * 5);
  const mags = 8 + 4 * count;
  const colours = 8 + 5 * count;
  for (let i = 0, k = 0; i < count; i++, k += 5) {
    const ra = (view.getUint16(8 + 2 * i, true) / 65536) * 2 * Math.PI;
    const dec = (view.getInt16(8 + 2 * count + 2 * i, true) / 32767) * (Math.PI / 2);
    const across = Math.cos(dec);
    out[k] = across * Math.cos(ra);
    out[k + 1] = across * Math.sin(ra);
    out[k + 2] = Math.sin(dec);
    out[k + 3] = bytes[mags + i] / 20 - 2;
    out[k + 4] = bytes[colours + i] === 255 ? 9 : bytes[colours + i] / 80 - 0.5;
  }
  return { count, data: out };
}

// ---- shaders

const STARS_VERTEX = `#version 300 es
precision highp float;
in vec3 a_dir;
in float a_mag;
in float a_ci;
uniform vec3 u_right, u_up, u_fwd;
uniform float u_focal, u_ratio, u_halo, u_time, u_twinkle, u_alpha;
uniform vec2 u_middle, u_size;
out vec4 v_colour;
float hash(float n) { return fract(sin(n * 12.9898 + 78.233) * 43758.5453); }
const float TAU = 6.2831853;
void main() {
  float z = dot(a_dir, u_fwd);
  if (z < 0.05 || (u_halo > 0.5 && a_mag > 1.7)) { gl_Position = vec4(2.0, 2.0, 2.0, 1.0); gl_PointSize = 0.0; v_colour = vec4(0.0); return; }
  vec2 at = u_middle + u_focal * vec2(dot(a_dir, u_right), -dot(a_dir, u_up)) / z;
  gl_Position = vec4(at.x / u_size.x * 2.0 - 1.0, 1.0 - at.y / u_size.y * 2.0, 0.0, 1.0);
  float bright = clamp((6.6 - a_mag) / 7.6, 0.0, 1.0);
  float size, alpha;
  if (u_halo > 0.5) { size = mix(10.0, 30.0, bright); alpha = 0.16 * bright; }
  else { size = mix(1.6, 4.6, pow(bright, 1.4)); alpha = mix(0.3, 1.0, pow(bright, 0.8)); }
  gl_PointSize = size * u_ratio;
  vec3 c = vec3(1.0);
  if (a_ci <= 3.0) {
    c = vec3(0.62, 0.72, 1.0);
    c = mix(c, vec3(0.82, 0.88, 1.0), smoothstep(-0.3, 0.0, a_ci));
    c = mix(c, vec3(1.0, 0.98, 0.95), smoothstep(0.0, 0.35, a_ci));
    c = mix(c, vec3(1.0, 0.9, 0.68), smoothstep(0.35, 0.75, a_ci));
    c = mix(c, vec3(1.0, 0.74, 0.46), smoothstep(0.75, 1.25, a_ci));
    c = mix(c, vec3(1.0, 0.56, 0.4), smoothstep(1.25, 1.8, a_ci));
  }
  float id = float(gl_VertexID);
  float t = u_time;
  float w = 0.65 * sin(TAU * (0.5 + 1.5 * hash(id)) * t + TAU * hash(id + 3.7))
          + 0.35 * sin(TAU * (0.5 + 1.5 * hash(id + 7.3)) * t + TAU * hash(id + 11.1));
  alpha *= 1.0 + u_twinkle * mix(0.24, 0.08, smoothstep(0.55, 0.95, bright)) * w;
  float hue = u_twinkle * 0.05 * (1.0 - smoothstep(-0.5, 0.6, a_mag)) * sin(TAU * (0.7 + hash(id + 5.1)) * t);
  c *= vec3(1.0 + hue, 1.0, 1.0 - hue);
  v_colour = vec4(c, alpha * u_alpha);
}`;

const STARS_FRAGMENT = `#version 300 es
precision highp float;
in vec4 v_colour;
uniform float u_halo;
out vec4 colour;
void main() {
  vec2 p = gl_PointCoord * 2.0 - 1.0;
  float d = dot(p, p);
  if (d >= 1.0) discard;
  float shape = u_halo > 0.5 ? exp(-3.5 * d) * (1.0 - d) : exp(-5.0 * d);
  float a = min(1.0, shape * v_colour.a);
  colour = vec4(min(v_colour.rgb, vec3(1.0)) * a, a);
}`;

const CLOUDS_VERTEX = `#version 300 es
in vec2 a_pos;
in vec2 a_uv;
in vec4 a_colour;
out vec2 v_uv;
out vec4 v_colour;
void main() { v_uv = a_uv; v_colour = a_colour; gl_Position = vec4(a_pos, 0.0, 1.0); }`;

const CLOUDS_FRAGMENT = `#version 300 es
precision mediump float;
in vec2 v_uv;
in vec4 v_colour;
uniform sampler2D u_atlas;
out vec4 colour;
void main() {
  float a = texture(u_atlas, v_uv).a * v_colour.a;
  colour = vec4(v_colour.rgb * a, a);
}`;

const BODY_VERTEX = `#version 300 es
uniform vec2 u_centre, u_size;
uniform float u_reach;
out vec2 v_offset;
void main() {
  vec2 corner = vec2(gl_VertexID % 2 == 0 ? -1.0 : 1.0, gl_VertexID < 2 ? -1.0 : 1.0);
  v_offset = corner * u_reach;
  vec2 at = u_centre + v_offset;
  gl_Position = vec4(at.x / u_size.x * 2.0 - 1.0, 1.0 - at.y / u_size.y * 2.0, 0.0, 1.0);
}`;

const BODY_FRAGMENT = `#version 300 es
precision highp float;
in vec2 v_offset;
uniform float u_moon, u_radius, u_reach, u_light, u_alpha, u_phase;
uniform vec2 u_limb, u_north;
out vec4 colour;
float hash(vec2 p) {
  vec2 q = fract(p * vec2(123.34, 456.21));
  q += dot(q, q + 45.32);
  return fract(q.x * q.y);
}
float noise(vec2 p) {
  vec2 i = floor(p);
  vec2 f = fract(p);
  vec2 u = f * f * (3.0 - 2.0 * f);
  return mix(mix(hash(i), hash(i + vec2(1.0, 0.0)), u.x), mix(hash(i + vec2(0.0, 1.0)), hash(i + vec2(1.0, 1.0)), u.x), u.y);
}
float fbm(vec2 p) {
  return 0.5 * noise(p) + 0.25 * noise(2.03 * p + 1.7) + 0.125 * noise(4.01 * p + 3.1) + 0.0625 * noise(8.05 * p + 5.3);
}
float spot(vec2 m, vec2 c, float r) { vec2 q = (m - c) / r; return exp(-dot(q, q)); }
const vec2 SEA_AT[12] = vec2[12](vec2(-0.23, 0.55), vec2(-0.68, 0.16), vec2(0.25, 0.45), vec2(0.47, 0.12), vec2(0.80, 0.28),
  vec2(0.71, -0.16), vec2(0.53, -0.27), vec2(-0.27, -0.35), vec2(-0.38, 0.08), vec2(-0.56, -0.42), vec2(0.02, 0.80), vec2(0.05, 0.22));
const vec2 SEA_SIZE[12] = vec2[12](vec2(0.40, 0.33), vec2(0.30, 0.62), vec2(0.23, 0.21), vec2(0.30, 0.26), vec2(0.13, 0.17),
  vec2(0.15, 0.23), vec2(0.12, 0.12), vec2(0.25, 0.20), vec2(0.20, 0.14), vec2(0.12, 0.12), vec2(0.45, 0.08), vec2(0.11, 0.10));
void main() {
  float d = length(v_offset);
  float fade = 1.0 - smoothstep(0.55, 1.0, d / u_reach);
  if (u_moon < 0.5) {
    float r = d / u_radius;
    float w = 1.2 / u_radius;
    float disc = 1.0 - smoothstep(1.0 - w, 1.0 + w, r);
    float mu = sqrt(max(1.0 - r * r, 0.0));
    vec3 face = mix(vec3(1.0, 0.86, 0.64), vec3(1.0, 0.98, 0.94), smoothstep(0.0, 0.6, mu)) * (0.86 + 0.14 * mu);
    float x = d / u_reach;
    float corona = (0.62 * exp(-1.1 * max(r - 1.0, 0.0)) + 0.2 * exp(-4.5 * x) + 0.08 * exp(-1.6 * x)) * fade;
    vec3 warm = mix(vec3(1.0, 0.83, 0.58), vec3(1.0, 0.62, 0.25), u_light);
    float a = clamp(disc + corona * (1.0 - disc), 0.0, 1.0) * u_alpha;
    colour = vec4(mix(warm, face, disc) * a, a);
    return;
  }
  vec2 p = v_offset / u_radius;
  float r = length(p);
  float w = 1.3 / u_radius;
  float disc = 1.0 - smoothstep(1.0 - w, 1.0 + w, r);
  float full = 0.5 + 0.5 * u_phase;
  float g = 0.1 * exp(-3.2 * max(r - 1.0, 0.0)) * (1.0 - u_light) * (0.3 + 0.7 * full) * fade;
  vec4 glow = vec4(vec3(0.85, 0.88, 0.95) * g, g);
  vec2 m = vec2(dot(p, vec2(-u_north.y, u_north.x)), dot(p, u_north));
  float field = 0.0;
  for (int i = 0; i < 12; i++) { vec2 q = (m - SEA_AT[i]) / SEA_SIZE[i]; field += exp(-1.6 * dot(q, q)); }
  float rough = fbm(4.0 * m + 7.0);
  float dark = smoothstep(0.3, 0.85, field + (rough - 0.5) * 0.5);
  float albedo = mix(0.94, 0.6, dark) * (0.86 + 0.22 * fbm(11.0 * m + 3.0))
    + 0.16 * spot(m, vec2(-0.14, -0.68), 0.05) + 0.07 * spot(m, vec2(-0.14, -0.68), 0.16)
    + 0.1 * spot(m, vec2(-0.33, 0.17), 0.04) + 0.1 * spot(m, vec2(-0.67, 0.40), 0.03);
  float z = sqrt(max(1.0 - r * r, 0.0));
  float sideways = sqrt(max(1.0 - u_phase * u_phase, 0.0));
  float sun = dot(p, u_limb) * sideways + z * u_phase;
  float lit = smoothstep(-0.05, 0.07, sun);
  vec3 bright = vec3(0.97, 0.96, 0.92) * albedo * (0.8 + 0.2 * smoothstep(0.0, 0.5, sun));
  vec3 shade = mix(albedo * vec3(0.09, 0.11, 0.15) * (0.4 + 0.6 * (1.0 - full)), vec3(0.62, 0.65, 0.7) * mix(1.0, 0.88, dark), u_light);
  vec3 c = mix(shade, bright, lit);
  c = mix(c, vec3(0.42, 0.44, 0.5), smoothstep(1.0 - 2.5 * w, 1.0, r) * 0.6 * u_light);
  float a = disc * mix(0.9, 1.0, lit);
  colour = (vec4(c * a, a) + glow * (1.0 - a)) * u_alpha;
}`;

// ---- the air: shared GLSL

const EDGE_LIGHT = `
uniform vec3 u_bloom;
float g_apart, g_day, g_dusk, g_thin;
void edgeLight(float h, float toward, float angle, float slant) {
  g_apart = abs(mod(angle - u_bloom.x + 3.14159265, 6.2831853) - 3.14159265);
  g_day = smoothstep(-4.0, 6.0, h + (8.0 * max(0.0, -toward) - 6.0 * max(0.0, toward)) * slant);
  float through = mix(0.1, 1.0, smoothstep(-0.2, 0.8, toward));
  float behind = smoothstep(0.85, 0.97, toward);
  float exact = smoothstep(0.985, 0.999, toward);
  float arc = mix(1.0, max(exp(-g_apart * g_apart / 0.35), 0.35 * exact), behind);
  g_thin = 1.0 + 1.5 * exact;
  g_dusk = exp(-h * h / 14.0) * through * arc;
}`;

const AIR_VERTEX = `#version 300 es
in vec2 a_corner;
uniform vec4 u_box;
void main() { gl_Position = vec4(u_box.xy + a_corner * u_box.zw, 0.0, 1.0); }`;

const airFragment = (auroras) => `#version 300 es
precision highp float;
${auroras ? "#define AURORAS\n" + AURORA : ""}
uniform vec3 u_sun, u_eye, u_right, u_up, u_fwd, u_blue;
uniform float u_focal, u_height, u_strength, u_curtains;
uniform vec2 u_middle, u_globe;
out vec4 colour;
${EDGE_LIGHT}
void main() {
  vec2 s = vec2(gl_FragCoord.x, u_height - gl_FragCoord.y);
  vec3 ray = normalize(u_fwd * u_focal + u_right * (s.x - u_middle.x) - u_up * (s.y - u_middle.y));
  float b = dot(u_eye, ray);
  if (b >= 0.0) discard;
  float rho = length(cross(u_eye, ray));
  if (rho > 1.3 || rho < 0.97) discard;
  vec3 edge = normalize(u_eye - b * ray);
  float h = degrees(asin(clamp(dot(edge, u_sun), -1.0, 1.0)));
  edgeLight(h, dot(u_sun, u_fwd), atan(s.y - u_globe.y, s.x - u_globe.x), 1.0);
  float out_ = max(rho - 1.0, 0.0) / 0.2;
  float shell = exp(-6.5 * out_);
  vec3 c = u_blue * g_day * shell;
  float a = g_day * shell * 0.5;
  float t = out_ * g_thin;
  vec3 layered = mix(vec3(0.75, 0.16, 0.08), vec3(0.98, 0.45, 0.14), smoothstep(0.0, 0.07, t));
  layered = mix(layered, vec3(1.0, 0.82, 0.45), smoothstep(0.07, 0.16, t));
  layered = mix(layered, vec3(1.0, 0.95, 0.85), smoothstep(0.16, 0.24, t));
  layered = mix(layered, u_blue, smoothstep(0.24, 0.42, t));
  float band = exp(-3.2 * out_ * g_thin);
  c += layered * g_dusk * band * 0.9;
  a = max(a, g_dusk * band * 0.7);
  float bloom = u_bloom.y * exp(-g_apart * g_apart / 0.06) * exp(-2.5 * out_);
  c += vec3(1.0, 0.92, 0.78) * bloom * 0.8;
  float ring = u_bloom.z * exp(-9.0 * out_);
  c += vec3(0.95, 0.42, 0.2) * ring * 0.6;
  a = min(max(max(a, 0.6 * bloom), 0.45 * ring), 1.0);
#ifdef AURORAS
  vec3 curtain = auroraEdge(edge, ray, rho - 1.0, h) * u_curtains;
  c += curtain;
  a = min(max(a, 0.35 * max(curtain.r, max(curtain.g, curtain.b))), 1.0);
#endif
  float k = u_strength * (1.0 - smoothstep(0.75, 1.5, out_));
  colour = vec4(c, a) * k;
}`;

const glowFragment = (auroras) => `#version 300 es
precision highp float;
${auroras ? "#define AURORAS\n" + AURORA : ""}
in vec3 v_point;
uniform vec3 u_sun, u_eye, u_blue;
uniform float u_toward, u_strength, u_disc, u_height, u_auroras;
uniform vec2 u_globe;
out vec4 colour;
${EDGE_LIGHT}
vec4 over(vec4 top, vec4 under) { return top + under * (1.0 - top.a); }
void main() {
  vec3 n = normalize(v_point);
  float mu = clamp(-dot(n, normalize(n - u_eye)), 0.0, 1.0);
  float c2 = 1.0 - mu * mu;
  float slant = (1.0 - mu) * (1.0 - mu);
  float up = dot(n, u_sun);
  float h = degrees(asin(clamp(up, -1.0, 1.0)));
  vec2 s = vec2(gl_FragCoord.x, u_height - gl_FragCoord.y);
  edgeLight(h, u_toward, atan(s.y - u_globe.y, s.x - u_globe.x), slant);
  vec4 result = vec4(vec3(0.72, 0.8, 1.0) * (0.016 + 0.055 * pow(max(up, 0.0), 1.3)) * (1.0 - 0.5 * c2), 0.32 * c2 * c2 * c2) * u_disc;
  float inside = (1.0 - sqrt(c2)) / 0.07;
  float haze = 1.0 - exp(-0.03 / (mu + 0.12));
  haze = g_day * (1.0 - (1.0 - haze) * (1.0 - 0.35 * exp(-2.0 * inside)));
  result = over(vec4(u_blue * haze * 1.4, haze), result);
  float band = g_dusk * exp(-2.6 * inside * g_thin) * 0.55;
  result = over(vec4(vec3(0.75, 0.16, 0.08) * band * 0.9, band * 0.7), result);
  float amount = (1.0 - smoothstep(0.5, 6.5, h)) * smoothstep(-6.5, -2.0, h);
  vec3 tw = vec3(1.0, 0.8, 0.5);
  tw = mix(tw, vec3(1.0, 0.58, 0.3), 1.0 - smoothstep(0.0, 2.2, h));
  tw = mix(tw, vec3(0.93, 0.38, 0.25), 1.0 - smoothstep(-1.6, 0.0, h));
  tw = mix(tw, vec3(0.74, 0.36, 0.47), 1.0 - smoothstep(-3.6, -1.6, h));
  tw = mix(tw, vec3(0.5, 0.35, 0.62), 1.0 - smoothstep(-5.6, -3.6, h));
  float dusk = amount * 0.13 * (1.0 + 0.9 * slant);
  result = over(vec4(tw * dusk * 1.35, dusk * 0.6), result);
  result *= u_strength;
#ifdef AURORAS
  result.rgb += auroraFace(vec3(n.z, n.x, n.y), h, slant) * u_auroras;
#endif
  colour = result;
}`;

const message = (error) => (error && error.message ? error.message : String(error));
const reducedMotion = () => typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
// Earth frame → MapLibre's globe axes.
const toGlobeAxes = (v) => [v[1], v[2], v[0]];

// ---- the sky

export function globeSky({ globe, fade = () => 1, quiet = () => false, still = () => false }) {
  const state = {
    on: false,
    dark: true,
    stars: true,
    sun: [0, 0],
    moon: [0, 0],
    blue: [0.5, 0.7, 1.0],
    strength: 1,
    cloudStrength: cloudsKept(),
    aurora: null,
    auroraVersion: 0,
    auroraOn: false,
  };
  let map = null;
  let canvas = null;
  let gl = null;
  let broken = false;
  let lost = false;
  let programs = null;
  let last = null;
  let timer = 0;
  let stars = null;
  let loading = null;
  // A refused table is asked for again on the next change, never from the frame loop.
  let starsRefused = false;
  let clouds = null;
  let cloudData = null;
  let auroraBroken = false;
  const onRender = () => drawBack();

  // ---- stars

  function loadStars() {
    if (stars || loading || starsRefused) return;
    loading = fetch(new URL("stars.bin", import.meta.url))
      .then((r) => {
        if (!r.ok) throw new Error(`${r.status}`);
        return r.arrayBuffer();
      })
      .then((buffer) => {
        stars = readStars(buffer);
        if (programs) uploadStars();
        if (map) map.triggerRepaint();
      })
      .catch((error) => {
        starsRefused = true;
        console.warn("map: no stars:", message(error));
      })
      .finally(() => {
        loading = null;
      });
  }

  function uploadStars() {
    if (!stars || !programs || programs.starsBuffer) return;
    programs.starsBuffer = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, programs.starsBuffer);
    gl.bufferData(gl.ARRAY_BUFFER, stars.data, gl.STATIC_DRAW);
  }

  // ---- the back canvas

  function makeCanvas() {
    canvas = document.createElement("canvas");
    canvas.className = "globe-back";
    canvas.setAttribute("aria-hidden", "true");
    Object.assign(canvas.style, { position: "absolute", left: "0", top: "0", pointerEvents: "none", display: "none" });
    const container = map.getContainer();
    const mapCanvas = map.getCanvasContainer();
    container.insertBefore(canvas, mapCanvas);
    gl = canvas.getContext("webgl2", { alpha: true, premultipliedAlpha: true, antialias: false, depth: false, stencil: false, preserveDrawingBuffer: false });
    if (!gl) {
      broken = true;
      return;
    }
    // Dropping the canvas loses its context too, after it is gone: only the present one counts.
    const mine = canvas;
    mine.addEventListener("webglcontextlost", (e) => {
      if (mine !== canvas) return;
      e.preventDefault();
      lost = true;
      programs = null;
      last = null;
      hide();
    });
    mine.addEventListener("webglcontextrestored", () => {
      if (mine !== canvas) return;
      lost = false;
      if (map) map.triggerRepaint();
    });
  }

  function dropCanvas() {
    stopTwinkle();
    if (!canvas) return;
    if (gl) {
      const ext = gl.getExtension("WEBGL_lose_context");
      if (ext) ext.loseContext();
    }
    canvas.remove();
    canvas = null;
    gl = null;
    programs = null;
    last = null;
    broken = false;
    lost = false;
  }

  function hide() {
    if (canvas) canvas.style.display = "none";
    stopTwinkle();
  }

  function makePrograms() {
    const p = {
      stars: compile(gl, STARS_VERTEX, STARS_FRAGMENT),
      clouds: compile(gl, CLOUDS_VERTEX, CLOUDS_FRAGMENT),
      body: compile(gl, BODY_VERTEX, BODY_FRAGMENT),
      cloudBuffer: gl.createBuffer(),
      atlas: gl.createTexture(),
      vao: gl.createVertexArray(),
      starsBuffer: null,
    };
    gl.bindTexture(gl.TEXTURE_2D, p.atlas);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 256, 256, 0, gl.RGBA, gl.UNSIGNED_BYTE, cloudAtlas());
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    programs = p;
    uploadStars();
  }

  const frame = () => frameBasis(map, globe);

  function bodyOf(b, place, size, sunDir) {
    const dir = unit(place);
    const at = screenOf(b, dir);
    if (!at) return null;
    const reach = size.reach * b.ratio;
    if (at[0] < -reach || at[1] < -reach || at[0] > b.width + reach || at[1] > b.height + reach) return null;
    const alpha = b.alpha * showing(b, dir, at, size.radius * b.ratio);
    // Under half a step of a colour byte it doesn't show.
    if (!(alpha > 1 / 512)) return null;
    const body = { at, alpha, dir };
    if (sunDir) {
      const cosE = dot(sunDir, dir);
      body.phase = -cosE;
      const toward = add(sunDir, scale(dir, -cosE));
      const flat = (v) => {
        const x = dot(v, b.right);
        const y = -dot(v, b.up);
        const l = Math.hypot(x, y) || 1;
        return [x / l, y / l];
      };
      body.limb = flat(toward);
      body.north = flat(add([0, 0, 1], scale(dir, -dir[2])));
    }
    return body;
  }

  // Works the scene out for this frame.
  function scene(b) {
    const theta = sidereal(Date.now());
    const axes = { right: toSky(b.right, theta), up: toSky(b.up, theta), forward: toSky(b.forward, theta) };
    const starry = state.dark && state.stars;
    let cloudCount = 0;
    if (starry && state.cloudStrength > 0) {
      if (!clouds) clouds = milkyWay();
      if (!cloudData) cloudData = new Float32Array(clouds.length * 6 * 8);
      cloudCount = cloudQuads(clouds, b, axes, state.cloudStrength, b.alpha, cloudData);
    }
    if (starry && !stars) loadStars();
    const sunDir = unit(state.sun);
    const sun = bodyOf(b, state.sun, SUN, null);
    const moon = bodyOf(b, state.moon, MOON, sunDir);
    return { b, axes, starry, cloudCount, stars: starry && !!stars, sun, moon };
  }

  function paint(s, time) {
    const { b } = s;
    const p = programs;
    gl.viewport(0, 0, b.width, b.height);
    gl.clearColor(0, 0, 0, 0);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.enable(gl.BLEND);
    gl.blendFuncSeparate(gl.ONE, gl.ONE_MINUS_SRC_ALPHA, gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
    gl.bindVertexArray(p.vao);
    if (s.cloudCount) {
      gl.useProgram(p.clouds);
      gl.bindBuffer(gl.ARRAY_BUFFER, p.cloudBuffer);
      gl.bufferData(gl.ARRAY_BUFFER, cloudData.subarray(0, s.cloudCount * 8), gl.DYNAMIC_DRAW);
      const attrs = [
        ["a_pos", 2, 0],
        ["a_uv", 2, 8],
        ["a_colour", 4, 16],
      ];
      for (const [name, size, offset] of attrs) {
        const at = gl.getAttribLocation(p.clouds, name);
        gl.enableVertexAttribArray(at);
        gl.vertexAttribPointer(at, size, gl.FLOAT, false, 32, offset);
      }
      gl.activeTexture(gl.TEXTURE0);
      gl.bindTexture(gl.TEXTURE_2D, p.atlas);
      gl.uniform1i(p.clouds.u("u_atlas"), 0);
      gl.drawArrays(gl.TRIANGLES, 0, s.cloudCount);
      for (const [name] of attrs) gl.disableVertexAttribArray(gl.getAttribLocation(p.clouds, name));
    }
    if (s.stars && p.starsBuffer) {
      const prog = p.stars;
      gl.useProgram(prog);
      gl.bindBuffer(gl.ARRAY_BUFFER, p.starsBuffer);
      const attrs = [
        ["a_dir", 3, 0],
        ["a_mag", 1, 12],
        ["a_ci", 1, 16],
      ];
      for (const [name, size, offset] of attrs) {
        const at = gl.getAttribLocation(prog, name);
        gl.enableVertexAttribArray(at);
        gl.vertexAttribPointer(at, size, gl.FLOAT, false, 20, offset);
      }
      gl.uniform3fv(prog.u("u_right"), s.axes.right);
      gl.uniform3fv(prog.u("u_up"), s.axes.up);
      gl.uniform3fv(prog.u("u_fwd"), s.axes.forward);
      gl.uniform1f(prog.u("u_focal"), b.focal);
      gl.uniform2fv(prog.u("u_middle"), b.middle);
      gl.uniform2f(prog.u("u_size"), b.width, b.height);
      gl.uniform1f(prog.u("u_ratio"), b.ratio);
      gl.uniform1f(prog.u("u_time"), (time / 1000) % 10000);
      gl.uniform1f(prog.u("u_twinkle"), stillNow() ? 0 : 1);
      gl.uniform1f(prog.u("u_alpha"), b.alpha);
      gl.uniform1f(prog.u("u_halo"), 1);
      gl.drawArrays(gl.POINTS, 0, Math.min(HALO_STARS, stars.count));
      gl.uniform1f(prog.u("u_halo"), 0);
      gl.drawArrays(gl.POINTS, 0, stars.count);
      for (const [name] of attrs) gl.disableVertexAttribArray(gl.getAttribLocation(prog, name));
    }
    const body = p.body;
    for (const [one, size, moon] of [
      [s.sun, SUN, 0],
      [s.moon, MOON, 1],
    ]) {
      if (!one) continue;
      gl.useProgram(body);
      gl.uniform2fv(body.u("u_centre"), one.at);
      gl.uniform2f(body.u("u_size"), b.width, b.height);
      gl.uniform1f(body.u("u_reach"), size.reach * b.ratio);
      gl.uniform1f(body.u("u_radius"), size.radius * b.ratio);
      gl.uniform1f(body.u("u_moon"), moon);
      gl.uniform1f(body.u("u_light"), state.dark ? 0 : 1);
      gl.uniform1f(body.u("u_alpha"), one.alpha);
      gl.uniform1f(body.u("u_phase"), one.phase ?? 1);
      gl.uniform2fv(body.u("u_limb"), one.limb || [1, 0]);
      gl.uniform2fv(body.u("u_north"), one.north || [0, -1]);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    }
    gl.bindVertexArray(null);
  }

  // A frame of the back canvas, in the map's own "render".
  function drawBack() {
    if (!map) return;
    if (!state.on) {
      dropCanvas();
      return;
    }
    if (broken || lost) return;
    try {
      if (map.getProjection?.()?.type !== "globe") {
        last = null;
        hide();
        return;
      }
      const b = { ...frame() };
      b.alpha = backAlpha(spaceShare(b));
      if (!(b.alpha > 0)) {
        last = null;
        hide();
        return;
      }
      if (!canvas) makeCanvas();
      if (broken) return;
      const mapCanvas = map.getCanvas();
      if (canvas.width !== mapCanvas.width) canvas.width = mapCanvas.width;
      if (canvas.height !== mapCanvas.height) canvas.height = mapCanvas.height;
      canvas.style.width = `${b.cssWidth}px`;
      canvas.style.height = `${b.cssHeight}px`;
      if (!programs) makePrograms();
      last = scene(b);
      const css = (one) => one && { x: one.at[0] / b.ratio, y: one.at[1] / b.ratio, alpha: one.alpha };
      canvas.where = { sun: css(last.sun), moon: css(last.moon), alpha: b.alpha, clouds: last.cloudCount / 6, stars: last.stars ? stars.count : 0 };
      paint(last, performance.now());
      canvas.style.display = "";
      twinkle();
    } catch (error) {
      broken = true;
      if (canvas) canvas.style.display = "none";
      stopTwinkle();
      console.warn("map: no sky:", message(error));
    }
  }

  // ---- twinkling

  const stillNow = () => still() || reducedMotion();
  const twinkleWanted = () =>
    state.on && state.dark && state.stars && !!stars && !!last && last.stars && !!canvas && canvas.style.display !== "none" && !lost && !broken && !quiet() && !stillNow();

  function stopTwinkle() {
    if (timer) clearInterval(timer);
    timer = 0;
  }

  function twinkle() {
    if (!twinkleWanted()) {
      stopTwinkle();
      return;
    }
    if (timer) return;
    timer = setInterval(() => {
      if (!twinkleWanted()) {
        stopTwinkle();
        return;
      }
      try {
        paint(last, performance.now());
      } catch (error) {
        broken = true;
        hide();
        console.warn("map: no sky:", message(error));
      }
    }, TWINKLE_MS);
  }

  if (typeof matchMedia === "function") {
    const query = matchMedia("(prefers-reduced-motion: reduce)");
    if (query.addEventListener) query.addEventListener("change", () => kick());
  }

  function kick() {
    if (twinkleWanted()) twinkle();
    else stopTwinkle();
  }

  // ---- the air's layers

  const shared = { texture: null, textureGl: null, version: -1 };

  function auroraTexture(g) {
    if (shared.textureGl !== g) {
      shared.texture = g.createTexture();
      shared.textureGl = g;
      shared.version = -1;
    }
    g.activeTexture(g.TEXTURE0);
    g.bindTexture(g.TEXTURE_2D, shared.texture);
    if (shared.version !== state.auroraVersion) {
      g.pixelStorei(g.UNPACK_ALIGNMENT, 1);
      g.pixelStorei(g.UNPACK_FLIP_Y_WEBGL, false);
      g.pixelStorei(g.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
      if (state.aurora) g.texImage2D(g.TEXTURE_2D, 0, g.R8, WIDE, HIGH, 0, g.RED, g.UNSIGNED_BYTE, state.aurora);
      else g.texImage2D(g.TEXTURE_2D, 0, g.R8, 1, 1, 0, g.RED, g.UNSIGNED_BYTE, new Uint8Array(1));
      g.texParameteri(g.TEXTURE_2D, g.TEXTURE_MIN_FILTER, g.LINEAR);
      g.texParameteri(g.TEXTURE_2D, g.TEXTURE_MAG_FILTER, g.LINEAR);
      g.texParameteri(g.TEXTURE_2D, g.TEXTURE_WRAP_S, g.REPEAT);
      g.texParameteri(g.TEXTURE_2D, g.TEXTURE_WRAP_T, g.CLAMP_TO_EDGE);
      shared.version = state.auroraVersion;
    }
  }

  const auroraShows = () => state.auroraOn && !!state.aurora && !auroraBroken;

  // One of a pass's two programs, the aurora one falling back for good when it can't be built.
  function programFor(pass, g, build) {
    if (auroraShows() && !pass.programs.with) {
      try {
        pass.programs.with = build(true);
      } catch (error) {
        auroraBroken = true;
        console.warn("map: no auroras:", message(error));
      }
    }
    if (auroraShows()) return [pass.programs.with, true];
    if (!pass.programs.without) pass.programs.without = build(false);
    return [pass.programs.without, false];
  }

  function auroraUniforms(g, program) {
    auroraTexture(g);
    g.uniform1i(program.u("u_aurora"), 0);
    const m = magneticAxes();
    g.uniform3fv(program.u("u_magP"), m.P);
    g.uniform3fv(program.u("u_magA"), m.A);
    g.uniform3fv(program.u("u_magB"), m.B);
  }

  // What both layers need of a frame of theirs, or null when nothing is to be drawn.
  function airFrame(owner, options) {
    if (!state.on || !map || !owner.map || owner.broken || options.shaderData.variantName !== "globe") return null;
    const b = frame();
    const sun = unit(state.sun);
    const at = screenOf(b, sun);
    return { b, sun, bloom: bloomOf(b, sun, at), toward: dot(sun, b.forward) };
  }

  const air = {
    id: "globe-air",
    type: "custom",
    renderingMode: "2d",
    programs: {},
    onAdd(m) {
      air.map = m;
      air.broken = false;
      air.programs = {};
      air.corners = null;
    },
    onRemove() {
      air.programs = {};
      air.corners = null;
      air.map = null;
    },
    render(g, options) {
      const f = airFrame(air, options);
      if (!f) return;
      try {
        const { b } = f;
        const strength = state.strength * outgrown(b.R, b.cssWidth, b.cssHeight);
        const curtains = state.dark ? AURORA_EDGE * fade(air.map.getZoom()) : 0;
        if (!(strength > 0)) return;
        const [program, auroras] = programFor(air, g, (withAuroras) => compile(g, AIR_VERTEX, airFragment(withAuroras)));
        if (!air.corners) {
          air.corners = g.createBuffer();
          g.bindBuffer(g.ARRAY_BUFFER, air.corners);
          g.bufferData(g.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), g.STATIC_DRAW);
        }
        g.useProgram(program);
        const far = length(b.eye);
        let box = [0, 0, 1, 1];
        if (!(b.pitch > 1 || far < AIR_REACH * 1.02)) {
          const half = b.globe.r * b.ratio * (Math.tan(Math.asin(AIR_REACH / far)) / Math.tan(Math.asin(1 / far))) * 1.25;
          const cx = b.globe.x * b.ratio;
          const cy = b.globe.y * b.ratio;
          box = [(cx / b.width) * 2 - 1, 1 - (cy / b.height) * 2, (half / b.width) * 2, (half / b.height) * 2];
        }
        g.uniform4fv(program.u("u_box"), box);
        g.uniform3fv(program.u("u_sun"), f.sun);
        g.uniform3fv(program.u("u_eye"), b.eye);
        g.uniform3fv(program.u("u_right"), b.right);
        g.uniform3fv(program.u("u_up"), b.up);
        g.uniform3fv(program.u("u_fwd"), b.forward);
        g.uniform3fv(program.u("u_blue"), state.blue);
        g.uniform3fv(program.u("u_bloom"), f.bloom);
        g.uniform1f(program.u("u_focal"), b.focal);
        g.uniform1f(program.u("u_height"), b.height);
        g.uniform1f(program.u("u_strength"), strength);
        g.uniform2fv(program.u("u_middle"), b.middle);
        g.uniform2f(program.u("u_globe"), b.globe.x * b.ratio, b.globe.y * b.ratio);
        if (auroras) {
          g.uniform1f(program.u("u_curtains"), curtains);
          auroraUniforms(g, program);
        }
        plainState(g);
        g.blendFuncSeparate(g.ONE_MINUS_DST_ALPHA, g.ONE, g.ONE_MINUS_DST_ALPHA, g.ONE);
        const at = g.getAttribLocation(program, "a_corner");
        g.bindBuffer(g.ARRAY_BUFFER, air.corners);
        g.enableVertexAttribArray(at);
        g.vertexAttribPointer(at, 2, g.FLOAT, false, 0, 0);
        g.drawArrays(g.TRIANGLE_STRIP, 0, 4);
        g.disableVertexAttribArray(at);
      } catch (error) {
        air.broken = true;
        console.warn("map: no sky:", message(error));
      }
    },
  };

  const glow = {
    id: "globe-glow",
    type: "custom",
    renderingMode: "2d",
    programs: {},
    onAdd(m, g) {
      glow.map = m;
      glow.gl = g;
      glow.broken = false;
      glow.programs = {};
      glow.variant = null;
    },
    onRemove() {
      const g = glow.gl;
      if (g) {
        for (const p of Object.values(glow.programs)) if (p) g.deleteProgram(p);
        if (glow.buffers) glow.buffers.delete();
        if (shared.textureGl === g) g.deleteTexture(shared.texture);
      }
      if (shared.textureGl === g) Object.assign(shared, { texture: null, textureGl: null, version: -1 });
      glow.programs = {};
      glow.buffers = null;
      glow.map = null;
    },
    render(g, options) {
      const f = airFrame(glow, options);
      if (!f) return;
      try {
        const { b } = f;
        const zoomFade = fade(glow.map.getZoom());
        const strength = state.strength * zoomFade;
        if (!(strength > 0)) return;
        if (glow.variant !== options.shaderData.variantName) glow.programs = {};
        glow.variant = options.shaderData.variantName;
        const [program, auroras] = programFor(glow, g, (withAuroras) => compile(g, sphereVertex(options.shaderData), glowFragment(withAuroras)));
        if (!glow.buffers) glow.buffers = meshBuffers(g, sphereData());
        g.useProgram(program);
        projectionUniforms(g, program, options.defaultProjectionData);
        g.uniform1f(program.u("u_inflate"), inflation(b.R * b.ratio));
        g.uniform3fv(program.u("u_sun"), toGlobeAxes(f.sun));
        g.uniform3fv(program.u("u_eye"), toGlobeAxes(b.eye));
        g.uniform1f(program.u("u_toward"), f.toward);
        g.uniform3fv(program.u("u_blue"), state.blue);
        g.uniform1f(program.u("u_strength"), strength);
        g.uniform1f(program.u("u_disc"), outgrown(b.R, b.cssWidth, b.cssHeight));
        g.uniform2f(program.u("u_globe"), b.globe.x * b.ratio, b.globe.y * b.ratio);
        g.uniform1f(program.u("u_height"), b.height);
        g.uniform3fv(program.u("u_bloom"), f.bloom);
        if (auroras) {
          g.uniform1f(program.u("u_auroras"), AURORA_FACE * zoomFade);
          auroraUniforms(g, program);
        }
        plainState(g);
        g.blendFuncSeparate(g.DST_ALPHA, g.ONE_MINUS_SRC_ALPHA, g.ZERO, g.ONE);
        drawIndexed(g, program, glow.buffers);
      } catch (error) {
        glow.broken = true;
        console.warn("map: no glow on the globe:", message(error));
      }
    },
  };

  // ---- the sky's own calls

  function attach(m) {
    if (map === m) return;
    if (map) {
      map.off("render", onRender);
      dropCanvas();
    }
    map = m;
    if (map) {
      map.on("render", onRender);
      map.triggerRepaint();
    }
  }

  function set(changes = {}) {
    for (const key of ["on", "dark", "stars", "auroraOn"]) if (key in changes) state[key] = !!changes[key];
    for (const key of ["sun", "moon", "blue"]) if (Array.isArray(changes[key])) state[key] = changes[key].slice();
    if (typeof changes.strength === "number") state.strength = changes.strength;
    if ("clouds" in changes) state.cloudStrength = clamp(Number(changes.clouds) || 0, 0, CLOUDS_MOST);
    if ("aurora" in changes && changes.aurora !== state.aurora) {
      state.aurora = changes.aurora || null;
      state.auroraVersion++;
    }
    starsRefused = false;
    if (state.on && state.dark && state.stars && !stars) loadStars();
    if (!state.on) dropCanvas();
    if (map) map.triggerRepaint();
    kick();
  }

  return { attach, air, glow, kick, set };
}
