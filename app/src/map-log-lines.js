// The logbook's lines drawn straight into the map's WebGL context. Every flight's points sit in
// one float texture of Mercator coordinates and each segment is a quad, fetched by the vertex's own
// number and widened in the vertex shader to a width in pixels: thousands of flights are one upload
// and a draw call per world copy, with no tiling in the map's worker, and lighting a flight or
// dimming the rest is a uniform. The pointer finds a line through a grid over the segments.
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
// Out to this zoom the lines are drawn from a copy of them simplified as that zoom shows them: each
// point closer than 0.375 px to the line through its neighbours left out (Douglas–Peucker on the
// Mercator plane), so that far out the shader isn't handed hundreds of thousands of specks.
const FAR_ZOOM = 5;
const ROW = 1 << ROW_BITS;
const NOWHERE = -1;

const mercX = (lon) => (lon + 180) / 360;
const mercY = (lat) => 0.5 - Math.log(Math.tan(Math.PI / 4 + (lat * toRad) / 2)) / (2 * Math.PI);

const VERTEX = `
uniform highp sampler2D u_points;
uniform highp sampler2D u_flights;
uniform vec4 u_origin;
uniform vec2 u_size;
uniform float u_ratio;
uniform vec2 u_lit;
uniform float u_dim;
out vec2 v_from;
out vec2 v_to;
out vec2 v_prev;
out float v_half;
out float v_alpha;
out float v_joined;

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
  vec4 a = projectTile(rel(n + 1));
  vec4 b = projectTile(rel(n + 2));
  if (a.w < NEAR_W && b.w < NEAR_W) return;
  // An end behind the camera of a pitched map is brought forward along the segment.
  if (a.w < NEAR_W) a = mix(a, b, (NEAR_W - a.w) / (b.w - a.w));
  if (b.w < NEAR_W) b = mix(b, a, (NEAR_W - b.w) / (a.w - b.w));
  bool lit = f == u_lit.x || f == u_lit.y;
  float halfWidth = (lit ? ${(WIDTH_LIT / 2).toFixed(3)} : ${(WIDTH / 2).toFixed(3)}) * u_ratio;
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
  v_alpha = lit ? 1.0 : u_dim;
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
in vec2 v_from;
in vec2 v_to;
in vec2 v_prev;
in float v_half;
in float v_alpha;
in float v_joined;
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
  "u_origin",
  "u_size",
  "u_ratio",
  "u_lit",
  "u_dim",
  "u_colour",
  "u_projection_matrix",
  "u_projection_tile_mercator_coords",
  "u_projection_clipping_plane",
  "u_projection_transition",
  "u_projection_fallback_matrix",
];

function compile(gl, shaderData) {
  const shader = (type, source) => {
    const s = gl.createShader(type);
    gl.shaderSource(s, source);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s) || "a shader didn't compile");
    return s;
  };
  const program = gl.createProgram();
  const vertex = `#version 300 es\nprecision highp float;\nprecision highp int;\n${shaderData.vertexShaderPrelude}\n${shaderData.define}\n${VERTEX}`;
  gl.attachShader(program, shader(gl.VERTEX_SHADER, vertex));
  gl.attachShader(program, shader(gl.FRAGMENT_SHADER, FRAGMENT));
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(program) || "the lines' program didn't link");
  const at = Object.fromEntries(UNIFORMS.map((name) => [name, gl.getUniformLocation(program, name)]));
  return { program, at };
}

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

// Which of a line's points in Mercator (x and y alternating) stay when those within `tolerance` of
// the line through the points kept either side are left out.
function kept(xy, n, tolerance) {
  const keep = new Uint8Array(n);
  keep[0] = keep[n - 1] = 1;
  const most2 = tolerance * tolerance;
  const stack = [0, n - 1];
  while (stack.length) {
    const last = stack.pop();
    const first = stack.pop();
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
    stack.push(first, at, at, last);
  }
  return keep;
}

// The points of laid-out line features as the shader reads them, whole rows of texels, the
// longest segments cut: `points` holds x, y high and low, `flights` each point's feature. With a
// tolerance (of the world's width), each line simplified to it first.
export function packLines(features, tolerance = 0) {
  let capacity = ROW;
  let points = new Float32Array(capacity * 4);
  let flights = new Float32Array(capacity);
  let at = 0;
  let minX = Infinity;
  let maxX = -Infinity;
  const put = (x, y, flight) => {
    if (at === capacity) {
      capacity *= 2;
      const more = new Float32Array(capacity * 4);
      more.set(points);
      points = more;
      const also = new Float32Array(capacity);
      also.set(flights);
      flights = also;
    }
    const o = at * 4;
    const [hx, lx] = split(x);
    const [hy, ly] = split(y);
    points[o] = hx;
    points[o + 1] = hy;
    points[o + 2] = lx;
    points[o + 3] = ly;
    flights[at] = flight;
    at++;
  };
  put(0, 0, NOWHERE);
  for (let index = 0; index < features.length; index++) {
    const g = features[index].geometry;
    for (const part of g.type === "LineString" ? [g.coordinates] : g.coordinates) {
      let px = 0;
      let py = 0;
      const xy = new Float64Array(part.length * 2);
      for (let i = 0; i < part.length; i++) {
        xy[2 * i] = mercX(part[i][0]);
        xy[2 * i + 1] = mercY(part[i][1]);
      }
      const keep = tolerance > 0 && part.length > 2 ? kept(xy, part.length, tolerance) : null;
      for (let i = 0; i < part.length; i++) {
        if (keep && !keep[i]) continue;
        const x = xy[2 * i];
        const y = xy[2 * i + 1];
        if (i) {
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
  if (!segments) return { nearest: () => -1 };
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

  // The flight of the segment nearest (px, py) within `reach`, else -1; a line drawn later wins a tie.
  function nearest(px, py, reach) {
    if (px < minX - reach || px > maxX + reach || py < minY - reach || py > maxY + reach) return -1;
    let best = reach * reach;
    let found = -1;
    let foundAt = -1;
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
          if (d < best || (d === best && i > foundAt)) {
            best = d;
            found = flight(i);
            foundAt = i;
          }
        }
      }
    }
    return found;
  }
  return { nearest };
}

// The map layer `id` drawing line features {properties: {id, label}, geometry} in the palette's
// primary, the lit ones wider and whole, the rest at the opacity given.
export function lineLayer(id) {
  let map = null;
  let gl = null;
  const programs = new Map();
  // The lines in full and simplified for far out, each packed when first drawn, with its textures.
  let features = [];
  let levels = { near: null, far: null };
  let packed = { count: 0, minX: 0, maxX: 0 };
  let grid = null;
  let index = new Map();
  let lit = [];
  let dim = 0.7;
  let colour = [0.82, 0.74, 1];
  let failed = false;

  function forget() {
    programs.clear();
    for (const level of Object.values(levels)) if (level) level.textures = null;
  }

  function programFor(shaderData) {
    let p = programs.get(shaderData.variantName);
    if (!p) {
      p = compile(gl, shaderData);
      programs.set(shaderData.variantName, p);
    }
    return p;
  }

  function upload(level) {
    const textures = [gl.createTexture(), gl.createTexture()];
    level.textures = textures;
    gl.bindBuffer(gl.PIXEL_UNPACK_BUFFER, null);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 4);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    const planes = [
      [gl.RGBA32F, gl.RGBA, level.points],
      [gl.R32F, gl.RED, level.flights],
    ];
    planes.forEach(([inside, format, data], unit) => {
      gl.activeTexture(gl.TEXTURE0 + unit);
      gl.bindTexture(gl.TEXTURE_2D, textures[unit]);
      gl.texImage2D(gl.TEXTURE_2D, 0, inside, ROW, level.rows, 0, format, gl.FLOAT, data);
      for (const [name, value] of [
        [gl.TEXTURE_MIN_FILTER, gl.NEAREST],
        [gl.TEXTURE_MAG_FILTER, gl.NEAREST],
        [gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE],
        [gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE],
      ]) {
        gl.texParameteri(gl.TEXTURE_2D, name, value);
      }
    });
  }

  // The world copies in view: a line east of 180° is drawn again a world to the west, and so on.
  function copies(globe, transition) {
    if (globe && transition > 0.999) return [0];
    const bounds = map.getBounds();
    const west = mercX(bounds.getWest());
    const east = mercX(bounds.getEast());
    const out = [];
    const first = Math.max(-3, Math.ceil(west - packed.maxX - 0.01));
    const last = Math.min(3, Math.floor(east - packed.minX + 0.01));
    for (let k = first; k <= last; k++) out.push(k);
    return out;
  }

  function render(context, args) {
    if (packed.count < 3 || failed) return;
    try {
      const { program, at } = programFor(args.shaderData);
      let level = levels.near;
      if (map.getZoom() < FAR_ZOOM + 0.5) {
        if (!levels.far) levels.far = packLines(features, 0.375 / (512 * 2 ** FAR_ZOOM));
        level = levels.far;
      }
      if (!level.textures) upload(level);
      gl.bindVertexArray(null);
      gl.useProgram(program);
      level.textures.forEach((texture, unit) => {
        gl.activeTexture(gl.TEXTURE0 + unit);
        gl.bindTexture(gl.TEXTURE_2D, texture);
      });
      gl.uniform1i(at.u_points, 0);
      gl.uniform1i(at.u_flights, 1);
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
      gl.uniform2f(at.u_lit, lit[0] ?? -2, lit[1] ?? -2);
      gl.uniform1f(at.u_dim, dim);
      gl.uniform3f(at.u_colour, colour[0], colour[1], colour[2]);
      const [hy, ly] = split(cy);
      for (const k of copies(globe, pd.projectionTransition)) {
        const [hx, lx] = split(cx - k);
        gl.uniform4f(at.u_origin, hx, hy, lx, ly);
        gl.drawArrays(gl.TRIANGLES, 0, (level.count - 2) * 6);
      }
    } catch (error) {
      failed = true;
      console.warn("map: the logbook's lines:", error && error.message ? error.message : String(error));
    }
  }

  const layer = {
    id,
    type: "custom",
    renderingMode: "2d",
    onAdd(m, context) {
      map = m;
      gl = context;
      if (typeof WebGL2RenderingContext === "undefined" || !(gl instanceof WebGL2RenderingContext)) {
        failed = true;
        console.warn("map: the logbook's lines need WebGL 2");
      }
      map.on("webglcontextlost", forget);
    },
    onRemove() {
      if (map) map.off("webglcontextlost", forget);
      forget();
      map = null;
    },
    render,
    // What is drawn: the features as laid out, and which are lit at what opacity.
    lines: () => features,
    look: () => ({ lit: lit.map((i) => features[i].properties.id), opacity: dim, width: [WIDTH, WIDTH_LIT] }),
  };

  return {
    layer,
    set(list) {
      features = list;
      packed = packLines(features);
      for (const level of Object.values(levels)) if (level && level.textures) level.textures.forEach((t) => gl.deleteTexture(t));
      levels = { near: packed, far: null };
      index = new Map(features.map((f, i) => [f.properties.id, i]));
      grid = null;
      lit = [];
      if (map) map.triggerRepaint();
    },
    // Lights the flights of these ids, the rest at the opacity given.
    light(ids, opacity) {
      lit = ids.map((i) => index.get(i)).filter((i) => i !== undefined);
      dim = opacity;
      if (map) map.triggerRepaint();
    },
    colour(css) {
      colour = rgb(css || "#d0bcff").map((v) => v / 255);
      if (map) map.triggerRepaint();
    },
    // The feature under a point of the map's canvas, within a few pixels.
    pick(point) {
      if (!map || packed.count < 3) return null;
      if (!grid) grid = segmentGrid(packed);
      const here = map.unproject(point);
      const px = mercX(here.lng);
      const py = mercY(here.lat);
      let reach = 0;
      for (const [dx, dy] of [
        [REACH_PX, 0],
        [0, REACH_PX],
      ]) {
        const there = map.unproject([point.x + dx, point.y + dy]);
        const ex = mercX(there.lng) - px;
        reach = Math.max(reach, Math.hypot(ex - Math.round(ex), mercY(there.lat) - py));
      }
      for (const k of [0, 1, -1, 2, -2]) {
        const found = grid.nearest(px + k, py, reach);
        if (found >= 0) return features[found];
      }
      return null;
    },
  };
}
