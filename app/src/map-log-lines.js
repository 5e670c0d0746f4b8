// Lines drawn straight into the map's WebGL context (the logbook's flights, an airport's routes).
// Every line's points sit in one float texture of Mercator coordinates and each segment is a quad,
// fetched by the vertex's own number and widened in the vertex shader to a width in pixels:
// thousands of lines are one upload and a draw call per world copy and pass, with no tiling in the
// map's worker. Each line's width and opacity in a pass sit in a small texture of their own, so
// lighting or hiding a line writes one texel. The pointer finds a line through a grid over the
// segments.
import { rgb, toRad } from "./shared.js";

const WIDTH = 2.2;
const WIDTH_LIT = 4.5;
// A segment longer than this share of the world's width is cut into pieces, so that on the globe it
// bends with the Earth instead of cutting under it.
const LONGEST = 1 / 128;
// How near the pointer must come to a line, in pixels.
const REACH_PX = 4;
// The points' texture is ROW texels wide (a power of two, for the shader's shifts). A point is x
// and y each as a float and the rest below its precision, so that the shader can take them
// relative to the map's middle without losing a close view; its flight, -1 between lines, is in a
// second texture.
const ROW_BITS = 12;
// Out to each of these zooms (half a zoom past it) the lines are drawn from a copy of them
// simplified as that zoom shows them: each point closer than 0.375 px to the line through its
// neighbours left out (Douglas–Peucker on the Mercator plane), so that far out the shader isn't
// handed hundreds of thousands of specks. Smallest first.
const FAR_ZOOMS = [2, 5];
const ROW = 1 << ROW_BITS;
const NOWHERE = -1;

const mercX = (lon) => (lon + 180) / 360;
const mercY = (lat) => 0.5 - Math.log(Math.tan(Math.PI / 4 + (lat * toRad) / 2)) / (2 * Math.PI);

const VERTEX = `
uniform highp sampler2D u_points;
uniform highp sampler2D u_flights;
uniform highp sampler2D u_looks;
uniform vec4 u_origin;
uniform vec2 u_size;
uniform float u_ratio;
uniform float u_fade;
// The same at every corner of a segment's quad: flat, so that no fragment interpolates them.
flat out vec2 v_from;
flat out vec2 v_to;
flat out vec2 v_prev;
flat out float v_half;
flat out float v_alpha;
flat out float v_joined;

const float NEAR_W = 0.00001;

ivec2 texel(int i) {
  return ivec2(i & ${ROW - 1}, i >> ${ROW_BITS});
}

vec2 rel(int i) {
  vec4 p = texelFetch(u_points, texel(i), 0);
  return (p.xy - u_origin.xy) + (p.zw - u_origin.zw);
}

float flight(int i) {
  return texelFetch(u_flights, texel(i), 0).r;
}

vec2 onScreen(vec4 c) {
  return (c.xy / c.w * 0.5 + 0.5) * u_size;
}

void main() {
  v_from = vec2(0.0);
  v_to = vec2(0.0);
  v_prev = vec2(0.0);
  v_half = 0.0;
  v_alpha = 0.0;
  v_joined = 0.0;
  gl_Position = vec4(-2.0, -2.0, 0.0, 1.0);
  // Six vertices a segment, two triangles: the segment from point n + 1 to n + 2, n its vertex / 6.
  int n = gl_VertexID / 6;
  int corner = gl_VertexID - n * 6;
  float f = flight(n + 1);
  if (f < 0.0 || f != flight(n + 2)) return;
  // The line's width in pixels and its opacity in this pass; none of either draws nothing.
  vec2 look = texelFetch(u_looks, texel(int(f)), 0).rg;
  if (look.x <= 0.0 || look.y <= 0.0) return;
  vec4 a = projectTile(rel(n + 1));
  vec4 b = projectTile(rel(n + 2));
  if (a.w < NEAR_W && b.w < NEAR_W) return;
  // An end behind the camera of a pitched map is brought forward along the segment.
  if (a.w < NEAR_W) a = mix(a, b, (NEAR_W - a.w) / (b.w - a.w));
  if (b.w < NEAR_W) b = mix(b, a, (NEAR_W - b.w) / (a.w - b.w));
  float halfWidth = look.x * 0.5 * u_ratio;
  vec2 sa = onScreen(a);
  vec2 sb = onScreen(b);
  vec2 d = sb - sa;
  float len = length(d);
  vec2 along = len > 0.000001 ? d / len : vec2(1.0, 0.0);
  vec2 across = vec2(-along.y, along.x);
  v_from = sa;
  v_to = sb;
  v_prev = sa;
  v_half = halfWidth;
  v_alpha = look.y * u_fade;
  if (flight(n) == f) {
    vec4 p = projectTile(rel(n));
    if (p.w >= NEAR_W) {
      v_prev = onScreen(p);
      v_joined = 1.0;
    }
  }
  // The quad reaches as far as a pixel's edge beyond the line's half width, and back over its start
  // only where the line starts: a joined start is the segment before's end cap.
  float reach = halfWidth + 0.5;
  bool start = corner == 0 || corner == 1 || corner == 4;
  float side = corner == 0 || corner == 2 || corner == 3 ? -1.0 : 1.0;
  vec4 c = start ? a : b;
  vec2 s = (start ? sa - along * reach * (1.0 - v_joined) : sb + along * reach) + across * (side * reach);
  gl_Position = vec4((s / u_size * 2.0 - 1.0) * c.w, c.z, c.w);
}`;

const FRAGMENT = `#version 300 es
precision highp float;
uniform vec3 u_colour;
flat in vec2 v_from;
flat in vec2 v_to;
flat in vec2 v_prev;
flat in float v_half;
flat in float v_alpha;
flat in float v_joined;
out vec4 fragColor;
float fromSegment(vec2 p, vec2 a, vec2 b) {
  vec2 ab = b - a;
  vec2 ap = p - a;
  float t = clamp(dot(ap, ab) / max(dot(ab, ab), 0.000000001), 0.0, 1.0);
  return length(ap - ab * t);
}

void main() {
  vec2 p = gl_FragCoord.xy;
  // A round-capped segment with a pixel's edge, as the map's own lines are antialiased.
  float cover = clamp(v_half + 0.5 - fromSegment(p, v_from, v_to), 0.0, 1.0);
  float alpha = v_alpha * cover;
  // The segment before has drawn the join at its own cover: this one adds only what makes the
  // pixel as covered as the greater of the two, so a join isn't drawn twice.
  if (v_joined > 0.5) {
    float before = clamp(v_half + 0.5 - fromSegment(p, v_prev, v_from), 0.0, 1.0);
    alpha = before >= cover ? 0.0 : v_alpha * (cover - before) / (1.0 - v_alpha * before);
  }
  if (alpha <= 0.0) discard;
  fragColor = vec4(u_colour * alpha, alpha);
}`;

const UNIFORMS = [
  "u_points",
  "u_flights",
  "u_looks",
  "u_origin",
  "u_size",
  "u_ratio",
  "u_fade",
  "u_colour",
  "u_projection_matrix",
  "u_projection_tile_mercator_coords",
  "u_projection_clipping_plane",
  "u_projection_transition",
  "u_projection_fallback_matrix",
];

// The lines as last drawn, laid over the map as they are: one triangle over the whole canvas.
const OVER_VERTEX = `#version 300 es
void main() {
  gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, 0.0, 1.0);
}`;

const OVER_FRAGMENT = `#version 300 es
precision highp float;
uniform highp sampler2D u_drawn;
out vec4 fragColor;
void main() {
  fragColor = texelFetch(u_drawn, ivec2(gl_FragCoord.xy), 0);
}`;

function link(gl, vertex, fragment, uniforms) {
  const shader = (type, source) => {
    const s = gl.createShader(type);
    gl.shaderSource(s, source);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s) || "a shader didn't compile");
    return s;
  };
  const program = gl.createProgram();
  gl.attachShader(program, shader(gl.VERTEX_SHADER, vertex));
  gl.attachShader(program, shader(gl.FRAGMENT_SHADER, fragment));
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(program) || "the lines' program didn't link");
  const at = Object.fromEntries(uniforms.map((name) => [name, gl.getUniformLocation(program, name)]));
  return { program, at };
}

function compile(gl, shaderData) {
  const vertex = `#version 300 es\nprecision highp float;\nprecision highp int;\n${shaderData.vertexShaderPrelude}\n${shaderData.define}\n${VERTEX}`;
  return link(gl, vertex, FRAGMENT, UNIFORMS);
}

// The programs made in each WebGL context, by the map's shader variant: every lines layer on the
// map draws with the same ones.
const compiled = new WeakMap();
const OVER = "laid over";

// m × translate(x, y), in doubles, handed to GL as floats.
function moved(m, x, y) {
  const out = new Float32Array(16);
  for (let i = 0; i < 16; i++) out[i] = m[i];
  for (let r = 0; r < 4; r++) out[12 + r] = m[r] * x + m[4 + r] * y + m[12 + r];
  return out;
}

const split = (v) => {
  const high = Math.fround(v);
  return [high, v - high];
};

// Which of a line's points in Mercator (x and y alternating, from point `first` to `last`) stay
// when those within `tolerance` of the line through the points kept either side are left out:
// marked 1 in `keep`. `stack` has room for four entries a point.
function kept(xy, first0, last0, tolerance, keep, stack) {
  keep[first0] = keep[last0] = 1;
  const most2 = tolerance * tolerance;
  let top = 0;
  stack[top++] = first0;
  stack[top++] = last0;
  while (top) {
    const last = stack[--top];
    const first = stack[--top];
    const ax = xy[2 * first];
    const ay = xy[2 * first + 1];
    const dx = xy[2 * last] - ax;
    const dy = xy[2 * last + 1] - ay;
    const length = dx * dx + dy * dy;
    let most = most2;
    let at = -1;
    for (let i = first + 1; i < last; i++) {
      const px = xy[2 * i] - ax;
      const py = xy[2 * i + 1] - ay;
      const t = length ? Math.max(0, Math.min(1, (px * dx + py * dy) / length)) : 0;
      const ex = px - dx * t;
      const ey = py - dy * t;
      const d = ex * ex + ey * ey;
      if (d > most) {
        most = d;
        at = i;
      }
    }
    if (at < 0) continue;
    keep[at] = 1;
    stack[top++] = first;
    stack[top++] = at;
    stack[top++] = at;
    stack[top++] = last;
  }
}

// Lines in Mercator handed over part by part, for packLines(): `part(feature)` starts a part,
// `point(lon, lat)` adds a point to it, `points(ll, from, to)` the points from `from` up to `to` of
// longitudes and latitudes in turn; `done()` gives `xy`, the points' x and y alternating, part
// p's points from starts[p] to starts[p + 1], its feature owner[p]. Room for at most `points`
// points in `parts` parts, in `spare` (an earlier `xy` no longer read) where it is long enough:
// fresh pages cost more than the sums written into them.
export function mercatorParts(points, parts, spare = null) {
  const xy = spare && spare.length >= points * 2 ? spare : new Float64Array(points * 2);
  const starts = new Int32Array(parts + 1);
  const owner = new Int32Array(parts);
  let at = 0;
  let p = 0;
  return {
    part(index) {
      starts[p] = at;
      owner[p++] = index;
    },
    point(lon, lat) {
      xy[2 * at] = mercX(lon);
      xy[2 * at + 1] = mercY(lat);
      at++;
    },
    points(ll, from, to) {
      for (let k = from; k < to; k++) {
        xy[2 * at] = mercX(ll[2 * k]);
        xy[2 * at + 1] = mercY(ll[2 * k + 1]);
        at++;
      }
    },
    done() {
      starts[p] = at;
      return { xy, starts, owner, parts: p, points: at };
    },
  };
}

// Every part of laid-out line features in Mercator, made once for every level.
export function mercator(features, spare = null) {
  let points = 0;
  let parts = 0;
  for (const f of features) {
    const g = f.geometry;
    for (const part of g.type === "LineString" ? [g.coordinates] : g.coordinates) {
      points += part.length;
      parts++;
    }
  }
  const out = mercatorParts(points, parts, spare);
  features.forEach((f, index) => {
    const g = f.geometry;
    for (const part of g.type === "LineString" ? [g.coordinates] : g.coordinates) {
      out.part(index);
      for (const c of part) out.point(c[0], c[1]);
    }
  });
  return out.done();
}

// The points of laid-out line features (or their mercator()) as the shader reads them, whole rows
// of texels, the longest segments cut: `points` holds x, y high and low, `flights` each point's
// feature. With a tolerance (of the world's width), each line simplified to it first.
export function packLines(lines, tolerance = 0) {
  const { xy, starts, owner, parts, points: total } = Array.isArray(lines) ? mercator(lines) : lines;
  // Room for every point, a gap after each line and a few cut segments, in whole rows: grown only
  // where long segments are cut into many.
  const given = 2 + total + parts;
  let capacity = Math.ceil((given * 1.25) / ROW) * ROW;
  let points = new Float32Array(capacity * 4);
  let flights = new Float32Array(capacity);
  let at = 0;
  let minX = Infinity;
  let maxX = -Infinity;
  const grow = () => {
    capacity *= 2;
    const more = new Float32Array(capacity * 4);
    more.set(points);
    points = more;
    const also = new Float32Array(capacity);
    also.set(flights);
    flights = also;
  };
  // Called for every point of every line: no arrays made here.
  const put = (x, y, flight) => {
    if (at === capacity) grow();
    const o = at * 4;
    const hx = Math.fround(x);
    const hy = Math.fround(y);
    points[o] = hx;
    points[o + 1] = hy;
    points[o + 2] = x - hx;
    points[o + 3] = y - hy;
    flights[at++] = flight;
  };
  const simplify = tolerance > 0;
  const keep = simplify ? new Uint8Array(total) : null;
  let stack = null;
  put(0, 0, NOWHERE);
  for (let p = 0; p < parts; p++) {
    const index = owner[p];
    const first = starts[p];
    const end = starts[p + 1];
    if (simplify && end - first > 2) {
      if (!stack || stack.length < 4 * (end - first)) stack = new Int32Array(4 * (end - first) + 64);
      kept(xy, first, end - 1, tolerance, keep, stack);
    }
    let px = 0;
    let py = 0;
    for (let i = first; i < end; i++) {
      if (simplify && end - first > 2 && !keep[i]) continue;
      const x = xy[2 * i];
      const y = xy[2 * i + 1];
      if (i > first) {
        const steps = Math.ceil(Math.max(Math.abs(x - px), Math.abs(y - py)) / LONGEST);
        for (let k = 1; k < steps; k++) put(px + ((x - px) * k) / steps, py + ((y - py) * k) / steps, index);
      }
      put(x, y, index);
      if (x < minX) minX = x;
      if (x > maxX) maxX = x;
      px = x;
      py = y;
    }
    put(0, 0, NOWHERE);
  }
  put(0, 0, NOWHERE);
  const rows = Math.ceil(at / ROW);
  return { points: points.subarray(0, rows * ROW * 4), flights: flights.subarray(0, rows * ROW), count: at, rows, minX, maxX };
}

// A grid over the segments of packed points, and the nearest segment to a point within a reach.
export function segmentGrid({ points: data, flights, count: points }) {
  const x = (i) => data[i * 4] + data[i * 4 + 2];
  const y = (i) => data[i * 4 + 1] + data[i * 4 + 3];
  const flight = (i) => flights[i];
  const joined = (i) => flight(i) >= 0 && flight(i) === flight(i + 1);
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  let segments = 0;
  let length = 0;
  for (let i = 0; i + 1 < points; i++) {
    if (!joined(i)) continue;
    segments++;
    length += Math.abs(x(i + 1) - x(i)) + Math.abs(y(i + 1) - y(i));
    for (const j of [i, i + 1]) {
      minX = Math.min(minX, x(j));
      maxX = Math.max(maxX, x(j));
      minY = Math.min(minY, y(j));
      maxY = Math.max(maxY, y(j));
    }
  }
  if (!segments) return { nearest: () => -1, within: () => [] };
  const w = Math.max(maxX - minX, 1e-9);
  const h = Math.max(maxY - minY, 1e-9);
  const cell = Math.max(length / segments, Math.sqrt((w * h) / segments), 1e-9);
  const cols = Math.min(2048, Math.ceil(w / cell));
  const rows = Math.min(2048, Math.ceil(h / cell));
  const col = (v) => Math.min(cols - 1, Math.max(0, Math.floor(((v - minX) / w) * cols)));
  const row = (v) => Math.min(rows - 1, Math.max(0, Math.floor(((v - minY) / h) * rows)));
  const starts = new Int32Array(cols * rows + 1);
  const each = (i, fn) => {
    const c1 = col(Math.max(x(i), x(i + 1)));
    const r1 = row(Math.max(y(i), y(i + 1)));
    for (let r = row(Math.min(y(i), y(i + 1))); r <= r1; r++) {
      for (let c = col(Math.min(x(i), x(i + 1))); c <= c1; c++) fn(r * cols + c);
    }
  };
  for (let i = 0; i + 1 < points; i++) if (joined(i)) each(i, (k) => starts[k + 1]++);
  for (let k = 0; k < cols * rows; k++) starts[k + 1] += starts[k];
  const items = new Int32Array(starts[cols * rows]);
  const filled = starts.slice(0, cols * rows);
  for (let i = 0; i + 1 < points; i++) if (joined(i)) each(i, (k) => (items[filled[k]++] = i));

  // Each segment within `reach` of (px, py), with its square distance.
  function near(px, py, reach, fn) {
    if (px < minX - reach || px > maxX + reach || py < minY - reach || py > maxY + reach) return;
    const most = reach * reach;
    const c1 = col(px + reach);
    const r1 = row(py + reach);
    for (let r = row(py - reach); r <= r1; r++) {
      for (let c = col(px - reach); c <= c1; c++) {
        const k = r * cols + c;
        for (let n = starts[k]; n < starts[k + 1]; n++) {
          const i = items[n];
          const ax = x(i);
          const ay = y(i);
          const dx = x(i + 1) - ax;
          const dy = y(i + 1) - ay;
          const along = dx * dx + dy * dy;
          const t = along ? Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / along)) : 0;
          const ex = px - ax - dx * t;
          const ey = py - ay - dy * t;
          const d = ex * ex + ey * ey;
          if (d <= most) fn(i, d);
        }
      }
    }
  }

  // The flight of the segment nearest (px, py) within `reach`, else -1; a line drawn later wins a tie.
  function nearest(px, py, reach) {
    let best = Infinity;
    let found = -1;
    let foundAt = -1;
    near(px, py, reach, (i, d) => {
      if (d < best || (d === best && i > foundAt)) {
        best = d;
        found = flight(i);
        foundAt = i;
      }
    });
    return found;
  }

  // The flights with a segment within `reach` of (px, py), those drawn later (on top) first.
  function within(px, py, reach) {
    const found = new Set();
    near(px, py, reach, (i) => found.add(flight(i)));
    return [...found].sort((a, b) => b - a);
  }
  return { nearest, within };
}

// The map layer `id` drawing line features ({properties, geometry}, LineString or MultiLineString)
// in `passes` passes, each in a colour of its own with each line at a width and opacity of its own
// (none until given), all faded by `fade(zoom)`.
export function linesLayer(id, { passes = 1, fade = () => 1, what = "lines" } = {}) {
  let map = null;
  let gl = null;
  // The lines in full and simplified for far out, each packed when first drawn or pointed at, with
  // its textures.
  let features = [];
  let merc = null;
  let levels = {};
  let grid = null;
  // What the last lines were packed into, kept for the next ones until they are drawn: the last
  // Mercator copy's array, and the levels' textures for a level of the same size (a software
  // renderer gives a new texture fresh pages, which cost more than the upload).
  let spareXY = null;
  let spareTextures = [];
  // Per pass: its colour, and each line's width and opacity as texels, uploaded when changed.
  const looks = Array.from({ length: passes }, () => ({ colour: [0.82, 0.74, 1], data: new Float32Array(0), rows: 0, texture: null, changed: true }));
  let failed = false;
  // The lines as last drawn, in a texture the canvas's size, with what they were drawn for: a frame
  // that changes none of it (a label placed, a tile come in, the aircraft moved) lays the texture
  // over the map instead of drawing every line again, which a software renderer takes ~80 ms over
  // for a big logbook. `changes` counts changes to the lines and their looks.
  let kept = null;
  let changes = 0;

  function forget() {
    if (gl) compiled.delete(gl);
    kept = null;
    for (const level of Object.values(levels)) if (level) level.textures = null;
    spareTextures = [];
    for (const look of looks) look.texture = null;
  }

  // The program for the map's shader variant, or with none the one laying the drawn lines over.
  function programFor(shaderData) {
    let programs = compiled.get(gl);
    if (!programs) compiled.set(gl, (programs = new Map()));
    const key = shaderData ? shaderData.variantName : OVER;
    let p = programs.get(key);
    if (!p) {
      p = shaderData ? compile(gl, shaderData) : link(gl, OVER_VERTEX, OVER_FRAGMENT, ["u_drawn"]);
      programs.set(key, p);
    }
    return p;
  }

  function texture(unit, inside, format, rows, data) {
    const t = gl.createTexture();
    gl.activeTexture(gl.TEXTURE0 + unit);
    gl.bindTexture(gl.TEXTURE_2D, t);
    gl.texImage2D(gl.TEXTURE_2D, 0, inside, ROW, rows, 0, format, gl.FLOAT, data);
    for (const [name, value] of [
      [gl.TEXTURE_MIN_FILTER, gl.NEAREST],
      [gl.TEXTURE_MAG_FILTER, gl.NEAREST],
      [gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE],
      [gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE],
    ]) {
      gl.texParameteri(gl.TEXTURE_2D, name, value);
    }
    return t;
  }

  function unpacking() {
    gl.bindBuffer(gl.PIXEL_UNPACK_BUFFER, null);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 4);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
  }

  function upload(level) {
    unpacking();
    const at = spareTextures.findIndex((s) => s.rows === level.rows);
    if (at < 0) {
      level.textures = [texture(0, gl.RGBA32F, gl.RGBA, level.rows, level.points), texture(1, gl.R32F, gl.RED, level.rows, level.flights)];
      return;
    }
    level.textures = spareTextures.splice(at, 1)[0].textures;
    for (const [unit, format, data] of [
      [0, gl.RGBA, level.points],
      [1, gl.RED, level.flights],
    ]) {
      gl.activeTexture(gl.TEXTURE0 + unit);
      gl.bindTexture(gl.TEXTURE_2D, level.textures[unit]);
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, ROW, level.rows, format, gl.FLOAT, data);
    }
  }

  function dropSpareTextures() {
    for (const s of spareTextures) s.textures.forEach((t) => gl.deleteTexture(t));
    spareTextures = [];
  }

  function uploadLook(look) {
    unpacking();
    if (look.texture && !look.resized) {
      gl.activeTexture(gl.TEXTURE2);
      gl.bindTexture(gl.TEXTURE_2D, look.texture);
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, ROW, look.rows, gl.RG, gl.FLOAT, look.data);
    } else {
      if (look.texture) gl.deleteTexture(look.texture);
      look.texture = texture(2, gl.RG32F, gl.RG, look.rows, look.data);
    }
    look.changed = false;
    look.resized = false;
  }

  // The world copies in view: a line east of 180° is drawn again a world to the west, and so on.
  function copies(level, globe, transition) {
    if (globe && transition > 0.999) return [0];
    const bounds = map.getBounds();
    const west = mercX(bounds.getWest());
    const east = mercX(bounds.getEast());
    const out = [];
    const first = Math.max(-3, Math.ceil(west - level.maxX - 0.01));
    const last = Math.min(3, Math.floor(east - level.minX + 0.01));
    for (let k = first; k <= last; k++) out.push(k);
    return out;
  }

  // The simplified copy's zoom for the map's zoom, or none for the lines in full.
  const far = () => {
    const zoom = map.getZoom();
    return FAR_ZOOMS.find((z) => zoom < z + 0.5);
  };

  function inMercator() {
    if (!merc) merc = mercator(features, spareXY);
    else if (typeof merc === "function") merc = merc(spareXY);
    spareXY = null;
    return merc;
  }

  // The lines simplified for `zoom` (one of FAR_ZOOMS), or in full without one.
  function packed(zoom) {
    inMercator();
    const key = zoom === undefined ? "near" : zoom;
    return levels[key] || (levels[key] = packLines(merc, zoom === undefined ? 0 : 0.375 / (512 * 2 ** zoom)));
  }

  // The level drawn in each of the passes' looks, faded by `faded`.
  function draw(args, level, passLooks, faded) {
    const { program, at } = programFor(args.shaderData);
    if (!level.textures) upload(level);
    for (const look of passLooks) if (look.changed || !look.texture) uploadLook(look);
    gl.bindVertexArray(null);
    gl.useProgram(program);
    level.textures.forEach((t, unit) => {
      gl.activeTexture(gl.TEXTURE0 + unit);
      gl.bindTexture(gl.TEXTURE_2D, t);
    });
    gl.uniform1i(at.u_points, 0);
    gl.uniform1i(at.u_flights, 1);
    gl.uniform1i(at.u_looks, 2);
    const pd = args.defaultProjectionData;
    const centre = map.getCenter();
    const cx = mercX(centre.lng);
    const cy = mercY(centre.lat);
    const globe = !!at.u_projection_fallback_matrix;
    gl.uniformMatrix4fv(at.u_projection_matrix, false, globe ? new Float32Array(pd.mainMatrix) : moved(pd.mainMatrix, cx, cy));
    if (globe) {
      gl.uniformMatrix4fv(at.u_projection_fallback_matrix, false, moved(pd.fallbackMatrix, cx, cy));
      gl.uniform4f(at.u_projection_tile_mercator_coords, cx, cy, 1, 1);
      gl.uniform4fv(at.u_projection_clipping_plane, pd.clippingPlane);
      gl.uniform1f(at.u_projection_transition, pd.projectionTransition);
    }
    gl.uniform2f(at.u_size, gl.drawingBufferWidth, gl.drawingBufferHeight);
    gl.uniform1f(at.u_ratio, map.getPixelRatio());
    gl.uniform1f(at.u_fade, faded);
    const [hy, ly] = split(cy);
    const worlds = copies(level, globe, pd.projectionTransition);
    for (const look of passLooks) {
      gl.activeTexture(gl.TEXTURE2);
      gl.bindTexture(gl.TEXTURE_2D, look.texture);
      gl.uniform3f(at.u_colour, look.colour[0], look.colour[1], look.colour[2]);
      for (const k of worlds) {
        const [hx, lx] = split(cx - k);
        gl.uniform4f(at.u_origin, hx, hy, lx, ly);
        gl.drawArrays(gl.TRIANGLES, 0, (level.count - 2) * 6);
      }
    }
  }

  // With nothing to draw yet, one short segment in the map's middle is drawn wholly faded, every
  // pixel of it discarded: the program is compiled and the GPU's code for it made now, not in the
  // frame the first lines wait on. Once a program is made for the map's shader variant, it has drawn.
  function warm(args) {
    const programs = compiled.get(gl);
    if (programs && programs.has(args.shaderData.variantName)) return;
    programFor(null);
    const { lng, lat } = map.getCenter();
    const level = packLines([{ geometry: { type: "LineString", coordinates: [[lng, lat], [lng + 1e-4, lat]] } }]);
    const look = { colour: [0, 0, 0], data: new Float32Array(ROW * 2), rows: 1, texture: null, changed: true };
    look.data.set([WIDTH, 1]);
    try {
      draw(args, level, [look], 0);
    } finally {
      for (const t of [...(level.textures || []), look.texture]) if (t) gl.deleteTexture(t);
    }
  }

  // What the lines are drawn for in a frame: the camera, the canvas, the fade and the lines' changes.
  function sceneOf(args, faded) {
    const pd = args.defaultProjectionData;
    const canvas = [gl.drawingBufferWidth, gl.drawingBufferHeight, map.getPixelRatio()];
    const camera = [pd.projectionTransition, args.shaderData.variantName, ...pd.mainMatrix, ...(pd.fallbackMatrix || []), ...(pd.clippingPlane || [])];
    return [changes, faded, ...canvas, ...camera];
  }

  const sameScene = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);

  function dropKept() {
    if (!kept) return;
    gl.deleteFramebuffer(kept.framebuffer);
    gl.deleteTexture(kept.texture);
    kept = null;
  }

  // The texture the lines are drawn into, the canvas's size; none where the GPU can't draw into one.
  function keptTexture() {
    const width = gl.drawingBufferWidth;
    const height = gl.drawingBufferHeight;
    if (kept && kept.width === width && kept.height === height) return kept;
    dropKept();
    const texture = gl.createTexture();
    gl.activeTexture(gl.TEXTURE3);
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.texStorage2D(gl.TEXTURE_2D, 1, gl.RGBA8, width, height);
    const framebuffer = gl.createFramebuffer();
    gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
    kept = { texture, framebuffer, width, height, scene: null };
    if (gl.checkFramebufferStatus(gl.FRAMEBUFFER) !== gl.FRAMEBUFFER_COMPLETE) {
      dropKept();
      return null;
    }
    return kept;
  }

  // What a frame draws, or none: the level and the fade.
  function due() {
    const faded = fade(map.getZoom());
    if (!(faded > 0)) return null;
    const level = packed(far());
    return level.count < 3 ? null : { level, faded: Math.min(1, faded) };
  }

  const fail = (error) => {
    failed = true;
    console.warn(`map: ${what}:`, error && error.message ? error.message : String(error));
  };

  // Before the frame, into the kept texture, unless it holds these lines for this frame already.
  function prerender(context, args) {
    if (failed || !features.length) return;
    try {
      const now = due();
      if (!now) return;
      const scene = sceneOf(args, now.faded);
      if (kept && kept.scene && sameScene(kept.scene, scene)) return;
      if (!keptTexture()) return;
      kept.scene = null;
      gl.bindFramebuffer(gl.FRAMEBUFFER, kept.framebuffer);
      gl.viewport(0, 0, kept.width, kept.height);
      gl.disable(gl.SCISSOR_TEST);
      gl.disable(gl.DEPTH_TEST);
      gl.disable(gl.STENCIL_TEST);
      gl.colorMask(true, true, true, true);
      gl.clearColor(0, 0, 0, 0);
      gl.clear(gl.COLOR_BUFFER_BIT);
      // Over, as the map blends its layers: the texture laid over the map is then the lines drawn on it.
      gl.enable(gl.BLEND);
      gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
      draw(args, now.level, looks, now.faded);
      kept.scene = scene;
      if (spareTextures.length) dropSpareTextures();
    } catch (error) {
      fail(error);
    }
  }

  function render(context, args) {
    if (failed) return;
    try {
      if (!features.length) return warm(args);
      const now = due();
      if (!now) return;
      if (kept && kept.scene && sameScene(kept.scene, sceneOf(args, now.faded))) {
        const { program, at } = programFor(null);
        gl.bindVertexArray(null);
        gl.useProgram(program);
        gl.activeTexture(gl.TEXTURE3);
        gl.bindTexture(gl.TEXTURE_2D, kept.texture);
        gl.uniform1i(at.u_drawn, 3);
        gl.drawArrays(gl.TRIANGLES, 0, 3);
        return;
      }
      // Drawn straight onto the map where the texture couldn't be.
      draw(args, now.level, looks, now.faded);
      if (spareTextures.length) dropSpareTextures();
    } catch (error) {
      fail(error);
    }
  }

  // How far `px` pixels reach from a point of the canvas, in Mercator, and the point.
  function reachAt(point, px) {
    const here = map.unproject(point);
    const x = mercX(here.lng);
    const y = mercY(here.lat);
    let reach = 0;
    for (const [dx, dy] of [
      [px, 0],
      [0, px],
    ]) {
      const there = map.unproject([point.x + dx, point.y + dy]);
      const ex = mercX(there.lng) - x;
      reach = Math.max(reach, Math.hypot(ex - Math.round(ex), mercY(there.lat) - y));
    }
    return { x, y, reach };
  }

  const gridded = () => {
    if (!map || !features.length) return null;
    if (!grid) grid = segmentGrid(packed());
    return grid;
  };

  const layer = {
    id,
    type: "custom",
    renderingMode: "2d",
    onAdd(m, context) {
      map = m;
      gl = context;
      if (typeof WebGL2RenderingContext === "undefined" || !(gl instanceof WebGL2RenderingContext)) {
        failed = true;
        console.warn(`map: ${what} need WebGL 2`);
      }
      map.on("webglcontextlost", forget);
    },
    onRemove() {
      if (map) map.off("webglcontextlost", forget);
      if (gl && !gl.isContextLost()) dropKept();
      forget();
      map = null;
    },
    prerender,
    render,
    // What is drawn: the features as laid out.
    lines: () => features,
  };

  const redraw = () => map && map.triggerRepaint();

  return {
    layer,
    // The features, and optionally their mercator() made by the caller alongside them, or a
    // function making it.
    set(list, mercOf = null) {
      features = list;
      changes++;
      dropSpareTextures();
      // Only a layer on show draws again soon; a hidden one holds no textures for later.
      const shown = map && map.getLayer(id) && map.getLayoutProperty(id, "visibility") !== "none";
      for (const level of Object.values(levels)) if (level && level.textures) spareTextures.push(level);
      if (!shown) dropSpareTextures();
      if (!shown || !list.length) dropKept();
      levels = {};
      spareXY = merc && merc.xy ? merc.xy : spareXY;
      merc = mercOf;
      grid = null;
      // Packed soon for the zoom in view, the other levels when first needed: in tasks of their own,
      // so that what the caller hands the map's worker meanwhile is on its way first and a reply
      // between them isn't kept waiting. A frame before then packs what it needs itself.
      if (map) {
        const mine = levels;
        const still = () => map && levels === mine;
        setTimeout(() => {
          if (!still()) return;
          inMercator();
          setTimeout(() => still() && packed(far()));
        });
      }
      const rows = Math.max(1, Math.ceil(features.length / ROW));
      for (const look of looks) {
        look.resized = look.resized || rows !== look.rows;
        look.rows = rows;
        look.data = new Float32Array(rows * ROW * 2);
        look.changed = true;
      }
      redraw();
    },
    // Line `i`'s width in CSS pixels and opacity in a pass.
    look(pass, i, width, opacity) {
      const look = looks[pass];
      look.data[2 * i] = width;
      look.data[2 * i + 1] = opacity;
      look.changed = true;
      changes++;
    },
    // The pass's colour, a CSS colour.
    colour(pass, css) {
      looks[pass].colour = rgb(css).map((v) => v / 255);
      changes++;
      redraw();
    },
    redraw,
    // The feature nearest a point of the map's canvas, within a few pixels.
    pick(point) {
      const g = gridded();
      if (!g) return null;
      const { x, y, reach } = reachAt(point, REACH_PX);
      for (const k of [0, 1, -1, 2, -2]) {
        const found = g.nearest(x + k, y, reach);
        if (found >= 0) return features[found];
      }
      return null;
    },
    // The indices of the lines within `px` pixels of a point of the canvas, those on top first.
    under(point, px) {
      const g = gridded();
      if (!g) return [];
      const { x, y, reach } = reachAt(point, px);
      const found = new Set();
      for (const k of [0, 1, -1, 2, -2]) for (const i of g.within(x + k, y, reach)) found.add(i);
      return [...found].sort((a, b) => b - a);
    },
  };
}

// The logbook's layer `id` drawing line features {properties: {id, label}, geometry} in the
// palette's primary, the lit ones wider and whole, the rest at the opacity given.
export function lineLayer(id) {
  const lines = linesLayer(id, { what: "the logbook's lines" });
  let features = [];
  // Each line's number by its flight's id, made when a line is first lit.
  let index = null;
  let lit = [];
  let dim = 0.7;

  const put = (i, on) => lines.look(0, i, on ? WIDTH_LIT : WIDTH, on ? 1 : dim);

  lines.layer.look = () => ({ lit: lit.map((i) => features[i].properties.id), opacity: dim, width: [WIDTH, WIDTH_LIT] });
  return {
    layer: lines.layer,
    set(list, mercOf) {
      features = list;
      lines.set(list, mercOf);
      index = null;
      lit = [];
      for (let i = 0; i < features.length; i++) put(i, false);
    },
    // Lights the flights of these ids, the rest at the opacity given: only the lines whose look
    // changes are written.
    light(ids, opacity) {
      const was = lit;
      if (ids.length && !index) index = new Map(features.map((f, i) => [f.properties.id, i]));
      lit = ids.map((i) => index.get(i)).filter((i) => i !== undefined);
      if (opacity !== dim) {
        dim = opacity;
        for (let i = 0; i < features.length; i++) put(i, false);
      } else {
        for (const i of was) put(i, false);
      }
      for (const i of lit) put(i, true);
      lines.redraw();
    },
    colour: (css) => lines.colour(0, css || "#d0bcff"),
    pick: (point) => lines.pick(point),
  };
}
