// City lights on the night side of a dark map: a file of lights whose every prefix is a fair
// thinning of the whole, drawn by the card as soft glows lit by how far the sun is below the
// horizon at each. Lean, the lights of each few screen pixels are merged into one glow.
import { compile, plainState } from "./nightglobe.js";

export const ZOOM_FADE = [5, 7.5];
export const ALL = 5;
export const RISE = 1;
export const SIZE_FAR = [2, 6];
export const SIZE_CLOSE = [3, 10];
export const GAIN = [0.8, 1.1];
export const BANDS = [1, 7];
export const CELL = 4;
export const TILE = 256;
export const HANDOVER = 0.3;
export const FAINT = 1 / 255;
export const MERGED_MOST = 40;
export const MERGED_SIZE_MOST = 96;
export const CORE_SPREAD = 0.4;
export const REACH = 24;
const PER = TILE / CELL;
const MODE_KEY = "tbn.lights";

const smoothstep = (a, b, x) => {
  const t = Math.min(1, Math.max(0, (x - a) / (b - a)));
  return t * t * (3 - 2 * t);
};

// How much is left at a zoom of what thins out as the map is zoomed in.
export const zoomFade = (zoom) => 1 - smoothstep(ZOOM_FADE[0], ZOOM_FADE[1], zoom);

// How many of `count` lights are drawn at `zoom`.
export const drawn = (count, zoom) => Math.round(count * Math.min(1, 2 ** (RISE * (zoom - ALL))) * zoomFade(zoom));

const mercatorY = (lat) => 0.5 - Math.log(Math.tan(Math.PI / 4 + (lat * Math.PI) / 360)) / (2 * Math.PI);

// The lights' world places (0 to 1 each way) from the file's raw values.
let yOfRaw = null;
export function places(xs, ys) {
  // A latitude is one of 65,536 values: each worked out once, not once a light.
  if (!yOfRaw) yOfRaw = Float32Array.from({ length: 65536 }, (_, v) => mercatorY(-60 + (v / 65535) * 135));
  const out = new Float32Array(xs.length * 2);
  for (let i = 0; i < xs.length; i++) {
    out[2 * i] = xs[i] / 65535;
    out[2 * i + 1] = yOfRaw[ys[i]];
  }
  return out;
}

// The file's parts, or an error when it isn't a lights file.
export function readLights(buffer) {
  const bytes = new Uint8Array(buffer);
  const magic = String.fromCharCode(...bytes.subarray(0, 4));
  const count = bytes.length >= 8 ? new DataView(buffer).getUint32(4, true) : -1;
  if (magic !== "TBNL" || bytes.length !== 8 + 5 * count) throw new Error("not the lights");
  const view = (offset, Type, n) => {
    // Copied when unaligned, so that the arrays can be typed.
    const slice = buffer.slice(offset, offset + n * Type.BYTES_PER_ELEMENT);
    return new Type(slice);
  };
  return {
    buffer,
    count,
    xs: view(8, Uint16Array, count),
    ys: view(8 + 2 * count, Uint16Array, count),
    brightness: bytes.subarray(8 + 4 * count, 8 + 5 * count),
  };
}

// The bands at a zoom and their weights; one of weight 0 is left out.
export function bandsAt(zoom) {
  if (zoom <= BANDS[0]) return [[BANDS[0], 1]];
  if (zoom >= BANDS[1]) return [[BANDS[1], 1]];
  const low = Math.floor(zoom);
  const t = smoothstep(0.5 - HANDOVER / 2, 0.5 + HANDOVER / 2, zoom - low);
  return [
    [low, 1 - t],
    [low + 1, t],
  ].filter(([, w]) => w > 0);
}

// The glows of a band: each cell's lights merged, in two passes over the lights, no sorting.
export function mergeBand(lights, band) {
  const { count, brightness } = lights;
  const at = lights.places || (lights.places = places(lights.xs, lights.ys));
  const n = drawn(count, band);
  const cells = Math.round((512 * 2 ** band) / CELL);
  const tiles = Math.ceil(cells / PER);
  const tileOf = new Uint32Array(n);
  const cellOf = new Uint32Array(n);
  const counts = new Uint32Array(tiles * tiles + 1);
  for (let i = 0; i < n; i++) {
    const col = Math.min(cells - 1, Math.floor(at[2 * i] * cells));
    const row = Math.min(cells - 1, Math.max(0, Math.floor(at[2 * i + 1] * cells)));
    tileOf[i] = Math.floor(row / PER) * tiles + Math.floor(col / PER);
    cellOf[i] = (row % PER) * PER + (col % PER);
    counts[tileOf[i] + 1]++;
  }
  for (let t = 1; t <= tiles * tiles; t++) counts[t] += counts[t - 1];
  const next = counts.slice(0, tiles * tiles);
  const order = new Uint32Array(n);
  for (let i = 0; i < n; i++) order[next[tileOf[i]]++] = i;
  // Second pass: per tile, each cell's first light opens a glow the others add to.
  const glowOfCell = new Int32Array(PER * PER).fill(-1);
  const sums = new Float64Array(n * 7);
  let opened = 0;
  const starts = new Uint32Array(tiles * tiles + 1);
  const cellsOpened = new Uint32Array(PER * PER);
  for (let t = 0; t < tiles * tiles; t++) {
    starts[t] = opened;
    let inTile = 0;
    for (let k = counts[t]; k < counts[t + 1]; k++) {
      const i = order[k];
      const cell = cellOf[i];
      let g = glowOfCell[cell];
      if (g < 0) {
        g = opened++;
        glowOfCell[cell] = g;
        cellsOpened[inTile++] = cell;
        sums[7 * g] = at[2 * i];
        sums[7 * g + 1] = at[2 * i + 1];
      }
      const b = brightness[i] / 255;
      const dx = at[2 * i] - sums[7 * g];
      const dy = at[2 * i + 1] - sums[7 * g + 1];
      sums[7 * g + 2] += b;
      sums[7 * g + 3] += b * dx;
      sums[7 * g + 4] += b * dy;
      sums[7 * g + 5] += b * (dx * dx + dy * dy);
      sums[7 * g + 6] += b * b;
    }
    for (let c = 0; c < inTile; c++) glowOfCell[cellsOpened[c]] = -1;
  }
  const count2 = opened;
  starts[tiles * tiles] = count2;
  const glows = new Float32Array(count2 * 5);
  for (let g = 0; g < count2; g++) {
    const [x, y, e, bx, by, bd, bb] = sums.subarray(7 * g, 7 * g + 7);
    const mx = e > 0 ? bx / e : 0;
    const my = e > 0 ? by / e : 0;
    glows[5 * g] = x;
    glows[5 * g + 1] = y;
    glows[5 * g + 2] = e;
    glows[5 * g + 3] = e > 0 ? bb / e : 0;
    glows[5 * g + 4] = e > 0 ? Math.sqrt(Math.max(bd / e - mx * mx - my * my, 0)) : 0;
  }
  return { glows, starts, tiles, lights: n, count: count2 };
}

// The runs of a band's tile columns for the view from world x wx0 to wx1, each [world, first, last].
export function columns(wx0, wx1, tiles, globe) {
  if (globe) {
    const c0 = Math.floor(wx0 * tiles);
    const c1 = Math.floor(wx1 * tiles);
    if (c1 - c0 + 1 >= tiles) return [[0, 0, tiles - 1]];
    const first = ((c0 % tiles) + tiles) % tiles;
    const last = first + (c1 - c0);
    if (last < tiles) return [[0, first, last]];
    return [
      [0, first, tiles - 1],
      [0, 0, last - tiles],
    ];
  }
  const runs = [];
  for (let world = Math.floor(wx0); world <= Math.floor(wx1); world++) {
    const first = Math.max(0, Math.floor((wx0 - world) * tiles));
    const last = Math.min(tiles - 1, Math.floor((wx1 - world) * tiles));
    if (first <= last) runs.push([world, first, last]);
  }
  return runs;
}

// The drawing way: the developer's switch, else merged when lean.
export function drawingWay(lean) {
  let kept = null;
  try {
    kept = localStorage.getItem(MODE_KEY);
  } catch {
    // Unreadable storage leaves it to performance mode.
  }
  if (kept === "full" || kept === "merged") return kept;
  return lean ? "merged" : "full";
}

// The cover's box on the canvas, inset so that its rounded corners keep their lights; null
// without one.
export function holeOf(cover, canvas) {
  if (!cover || !canvas || cover.classList.contains("is-sizing")) return null;
  const box = cover.getBoundingClientRect();
  if (!box.width || !box.height) return null;
  const frame = canvas.getBoundingClientRect();
  const radius = parseFloat(getComputedStyle(cover).borderTopLeftRadius) || 0;
  const inset = radius * (1 - Math.SQRT1_2) + 1;
  return [box.left - frame.left + inset, box.top - frame.top + inset, box.right - frame.left - inset, box.bottom - frame.top - inset];
}

const NIGHT = `
float nightAt(vec3 here) {
  return 1.0 - smoothstep(-0.156434, -0.052336, dot(here, u_sun));
}
vec3 unitOf(float lon, float lat) {
  return vec3(cos(lat) * cos(lon), cos(lat) * sin(lon), sin(lat));
}
float facing(vec2 place) {
#ifdef GLOBE
  vec3 ground = projectToSphere(place);
  vec3 eye = u_projection_clipping_plane.xyz / max(-u_projection_clipping_plane.w, 0.0001);
  return max(dot(ground, normalize(eye - ground)), 0.0);
#else
  return 1.0;
#endif
}`;

const FULL_VERTEX = (shaderData) => `#version 300 es
${shaderData.vertexShaderPrelude}
${shaderData.define}
in float a_x;
in float a_y;
in float a_b;
uniform vec3 u_sun;
uniform vec2 u_size;
uniform float u_world;
out float v_light;
${NIGHT}
void main() {
  float lon = a_x * 6.2831853 - 3.1415927;
  float lat = radians(-60.0 + a_y * 135.0);
  float light = a_b * nightAt(unitOf(lon, lat));
  vec2 place = vec2(a_x + u_world, 0.5 - log(tan(0.7853982 + lat / 2.0)) / 6.2831853);
  light *= facing(place);
  v_light = light;
  if (light <= 0.0) {
    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    gl_PointSize = 0.0;
    return;
  }
  gl_Position = projectTile(place);
  gl_PointSize = mix(u_size.x, u_size.y, a_b);
}`;

const TINT = `
// The squared distance from the point's middle, 1 at its edge; nothing drawn beyond.
float spotDistance() {
  vec2 p = gl_PointCoord * 2.0 - 1.0;
  float d = dot(p, p);
  if (d >= 1.0) discard;
  return d;
}
vec4 lit(float core, float halo, float light, float strength) {
  float alpha = (core + halo) * strength;
  vec3 tint = mix(vec3(1.0, 0.52, 0.16), vec3(1.0, 0.9, 0.7), light * light);
  vec3 c = mix(tint, vec3(1.0, 0.97, 0.9), core * light);
  return vec4(c * alpha, alpha);
}`;

const FULL_FRAGMENT = `#version 300 es
precision highp float;
in float v_light;
uniform float u_gain;
out vec4 colour;
${TINT}
void main() {
  float d = spotDistance();
  float core = exp(-16.0 * d);
  float halo = 0.3 * max(exp(-3.0 * d) - 0.05, 0.0);
  colour = lit(core, halo, v_light, v_light * u_gain);
}`;

const MERGED_VERTEX = (shaderData) => `#version 300 es
${shaderData.vertexShaderPrelude}
${shaderData.define}
in vec2 a_place;
in float a_e;
in float a_m;
in float a_s;
uniform vec3 u_sun;
uniform vec2 u_size;
uniform float u_world;
uniform float u_worldPx;
uniform float u_widest;
uniform float u_amplitude;
uniform vec2 u_buffer;
uniform vec4 u_hole;
out float v_light;
out float v_amp;
out vec3 v_shape;
out float v_reach;
${NIGHT}
void hide() {
  gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
  gl_PointSize = 0.0;
}
void main() {
  float lon = a_place.x * 6.2831853 - 3.1415927;
  float lat = 2.0 * atan(exp(3.1415927 - 6.2831853 * a_place.y)) - 1.5707963;
  vec2 place = vec2(a_place.x + u_world, a_place.y);
  float amp = min(a_e * u_amplitude, ${MERGED_MOST.toFixed(1)}) * nightAt(unitOf(lon, lat)) * facing(place);
  if (amp * 1.3 < ${FAINT.toFixed(8)}) { hide(); return; }
  float S = mix(u_size.x, u_size.y, a_m);
  float spread = a_s * u_worldPx;
  float spread2 = spread * spread;
  float core2 = S * S / 64.0 + ${CORE_SPREAD.toFixed(2)} * spread2;
  float glow2 = S * S + 12.0 * spread2;
  float steep = glow2 / (4.0 * core2);
  float core = (S * S / 64.0) / core2;
  float halo = S * S / glow2;
  float dCore = log(max(amp * core / ${FAINT.toFixed(8)}, 1.0)) / steep;
  float dHalo = -log(min(${FAINT.toFixed(8)} / max(0.3 * amp * halo, 0.000001) + 0.05, 1.0)) / 3.0;
  float reach = min(max(dCore, dHalo), 1.0);
  float size = min(sqrt(glow2 * reach), u_widest);
  if (size < 0.5) { hide(); return; }
  vec4 at = projectTile(place);
  vec2 px = (at.xy / at.w * 0.5 + 0.5) * u_buffer;
  px.y = u_buffer.y - px.y;
  float half_ = size / 2.0;
  if (px.x - half_ >= u_hole.x && px.y - half_ >= u_hole.y && px.x + half_ <= u_hole.z && px.y + half_ <= u_hole.w) { hide(); return; }
  gl_Position = at;
  gl_PointSize = size;
  v_light = a_m * nightAt(unitOf(lon, lat));
  v_amp = amp;
  v_shape = vec3(steep, core, halo);
  v_reach = size * size / glow2;
}`;

const MERGED_FRAGMENT = `#version 300 es
precision highp float;
in float v_light;
in float v_amp;
in vec3 v_shape;
in float v_reach;
out vec4 colour;
${TINT}
void main() {
  float d = spotDistance() * v_reach;
  float hot = exp(-v_shape.x * d);
  float halo = 0.3 * max(exp(-3.0 * d) - 0.05, 0.0);
  colour = lit(v_shape.y * hot, v_shape.z * halo, v_light, v_amp);
}`;

function projection(gl, program, data) {
  gl.uniformMatrix4fv(program.u("u_projection_matrix"), false, data.mainMatrix);
  gl.uniform4fv(program.u("u_projection_tile_mercator_coords"), data.tileMercatorCoords);
  gl.uniform4fv(program.u("u_projection_clipping_plane"), data.clippingPlane);
  gl.uniform1f(program.u("u_projection_transition"), data.projectionTransition);
  gl.uniformMatrix4fv(program.u("u_projection_fallback_matrix"), false, data.fallbackMatrix);
}

const sunVector = ([lon, lat]) => {
  const r = Math.PI / 180;
  return [Math.cos(lat * r) * Math.cos(lon * r), Math.cos(lat * r) * Math.sin(lon * r), Math.sin(lat * r)];
};

const message = (error) => (error && error.message ? error.message : String(error));

const withAttributes = (program, gl) => Object.assign(program, { a: (name) => gl.getAttribLocation(program, name) });

// The layer for the lights file at `src`, and its `set`.
export function cityLights(src) {
  const state = { on: false, sun: [0, 0, 1], dark: true, lean: false, solid: false, cover: null };
  let map = null;
  let gl = null;
  let file = null;
  let loading = null;
  let broken = false;
  let programs = {};
  let fileBuffer = null;
  let bands = new Map();
  let biggest = 64;
  let hole = null;
  let idleTurn = 0;
  let watcher = null;
  let classWatcher = null;

  const shown = () => state.on && state.dark;

  function load() {
    if (file || loading) return;
    loading = fetch(src)
      .then((answer) => {
        if (!answer.ok) throw new Error(String(answer.status));
        return answer.arrayBuffer();
      })
      .then((buffer) => {
        file = readLights(buffer);
        if (map) map.triggerRepaint();
      })
      .catch((error) => console.warn("map: no city lights:", message(error)))
      .finally(() => {
        loading = null;
      });
  }

  function measure() {
    hole = map ? holeOf(state.cover, map.getCanvas()) : null;
    if (map && shown() && state.solid) map.triggerRepaint();
  }

  function watchCover() {
    if (watcher) watcher.disconnect();
    if (classWatcher) classWatcher.disconnect();
    watcher = classWatcher = null;
    if (!state.cover) return;
    if (typeof ResizeObserver === "function") {
      watcher = new ResizeObserver(measure);
      watcher.observe(state.cover);
    }
    classWatcher = new MutationObserver(measure);
    classWatcher.observe(state.cover, { attributes: true, attributeFilter: ["class"] });
    measure();
  }

  function program(kind, shaderData) {
    const key = kind + ":" + shaderData.variantName;
    if (!programs[key]) {
      programs[key] =
        kind === "full" ? compile(gl, FULL_VERTEX(shaderData), FULL_FRAGMENT) : compile(gl, MERGED_VERTEX(shaderData), MERGED_FRAGMENT);
      withAttributes(programs[key], gl);
    }
    return programs[key];
  }

  // Light adds to what is under it; the map's alpha is kept.
  function plain() {
    plainState(gl);
    gl.blendFuncSeparate(gl.ONE, gl.ONE, gl.ZERO, gl.ONE);
  }

  function sizes(zoom, ratio) {
    const close = smoothstep(2, 7, zoom);
    const size = (i) => ratio * (SIZE_FAR[i] + (SIZE_CLOSE[i] - SIZE_FAR[i]) * close);
    return { size: [size(0), size(1)], gain: GAIN[0] + (GAIN[1] - GAIN[0]) * close };
  }

  function worldsInView() {
    const b = map.getBounds();
    return [Math.floor((b.getWest() + 180) / 360), Math.floor((b.getEast() + 180) / 360)];
  }

  function drawFull(shaderData, data, globe) {
    const k = drawn(file.count, map.getZoom());
    if (!k) return;
    const p = program("full", shaderData);
    if (!fileBuffer) {
      fileBuffer = gl.createBuffer();
      gl.bindBuffer(gl.ARRAY_BUFFER, fileBuffer);
      gl.bufferData(gl.ARRAY_BUFFER, new Uint8Array(file.buffer), gl.STATIC_DRAW);
    }
    gl.useProgram(p);
    projection(gl, p, data);
    const { size, gain } = sizes(map.getZoom(), map.getPixelRatio ? map.getPixelRatio() : devicePixelRatio);
    gl.uniform2fv(p.u("u_size"), size);
    gl.uniform1f(p.u("u_gain"), gain);
    gl.uniform3fv(p.u("u_sun"), state.sun);
    gl.bindBuffer(gl.ARRAY_BUFFER, fileBuffer);
    const attrs = [
      ["a_x", 8, gl.UNSIGNED_SHORT],
      ["a_y", 8 + 2 * file.count, gl.UNSIGNED_SHORT],
      ["a_b", 8 + 4 * file.count, gl.UNSIGNED_BYTE],
    ].map(([name, offset, type]) => {
      const at = p.a(name);
      gl.enableVertexAttribArray(at);
      gl.vertexAttribPointer(at, 1, type, true, 0, offset);
      return at;
    });
    const [w0, w1] = globe ? [0, 0] : worldsInView();
    for (let world = w0; world <= w1; world++) {
      gl.uniform1f(p.u("u_world"), world);
      gl.drawArrays(gl.POINTS, 0, k);
    }
    for (const at of attrs) gl.disableVertexAttribArray(at);
  }

  function band(n) {
    let made = bands.get(n);
    if (!made) {
      made = mergeBand(file, n);
      bands.set(n, made);
    }
    if (!made.buffer) {
      made.buffer = gl.createBuffer();
      gl.bindBuffer(gl.ARRAY_BUFFER, made.buffer);
      gl.bufferData(gl.ARRAY_BUFFER, made.glows, gl.STATIC_DRAW);
      made.glows = null;
    }
    return made;
  }

  // Neighbouring bands made ahead, one per idle turn.
  function aheadOf(zoom) {
    if (idleTurn) return;
    const wanted = [Math.round(zoom) - 1, Math.round(zoom) + 1].filter((n) => n >= BANDS[0] && n <= BANDS[1] && !bands.has(n));
    if (!wanted.length || !file) return;
    const turn = () => {
      idleTurn = 0;
      const n = wanted.find((b) => !bands.has(b));
      if (n === undefined || !file) return;
      bands.set(n, mergeBand(file, n));
      aheadOf(zoom);
    };
    idleTurn = typeof requestIdleCallback === "function" ? requestIdleCallback(turn, { timeout: 2000 }) : setTimeout(turn, 200);
  }

  function viewBox(globe, zoom) {
    const grow = REACH / (512 * 2 ** zoom);
    const mercX = (lon) => (lon + 180) / 360;
    const clampLat = (lat) => Math.max(-89.9, Math.min(89.9, lat));
    let x0, x1, y0, y1;
    if (globe) {
      const b = map.getBounds();
      x0 = mercX(b.getWest());
      x1 = mercX(b.getEast());
      y0 = mercatorY(clampLat(b.getNorth()));
      y1 = mercatorY(clampLat(b.getSouth()));
    } else {
      const c = map.getCanvas();
      const a = map.unproject([0, 0]);
      const b = map.unproject([c.clientWidth, c.clientHeight]);
      x0 = mercX(a.lng);
      x1 = mercX(b.lng);
      y0 = mercatorY(clampLat(a.lat));
      y1 = mercatorY(clampLat(b.lat));
    }
    return [x0 - grow, x1 + grow, y0 - grow, y1 + grow];
  }

  function drawMerged(shaderData, data, globe) {
    const zoom = map.getZoom();
    const wanted = drawn(file.count, zoom);
    if (!wanted) return;
    const canvas = map.getCanvas();
    const ratio = gl.drawingBufferWidth / (canvas.clientWidth || gl.drawingBufferWidth);
    const p = program("merged", shaderData);
    gl.useProgram(p);
    projection(gl, p, data);
    const { size, gain } = sizes(zoom, ratio);
    gl.uniform2fv(p.u("u_size"), size);
    gl.uniform1f(p.u("u_worldPx"), 512 * 2 ** zoom * ratio);
    gl.uniform1f(p.u("u_widest"), Math.min(biggest, MERGED_SIZE_MOST * ratio));
    gl.uniform2f(p.u("u_buffer"), gl.drawingBufferWidth, gl.drawingBufferHeight);
    const h = state.solid && hole ? hole.map((v) => v * ratio) : [0, 0, 0, 0];
    gl.uniform4fv(p.u("u_hole"), h[2] > h[0] && h[3] > h[1] ? h : [1, 1, 0, 0]);
    gl.uniform3fv(p.u("u_sun"), state.sun);
    const [x0, x1, y0, y1] = viewBox(globe, zoom);
    for (const [n, weight] of bandsAt(zoom)) {
      const b = band(n);
      if (!b.count) continue;
      gl.bindBuffer(gl.ARRAY_BUFFER, b.buffer);
      const attrs = [
        ["a_place", 2, 0],
        ["a_e", 1, 8],
        ["a_m", 1, 12],
        ["a_s", 1, 16],
      ].map(([name, n2, offset]) => {
        const at = p.a(name);
        gl.enableVertexAttribArray(at);
        gl.vertexAttribPointer(at, n2, gl.FLOAT, false, 20, offset);
        return at;
      });
      gl.uniform1f(p.u("u_amplitude"), (gain * weight * wanted) / b.lights);
      const r0 = Math.max(0, Math.floor(y0 * b.tiles));
      const r1 = Math.min(b.tiles - 1, Math.floor(y1 * b.tiles));
      for (const [world, c0, c1] of columns(x0, x1, b.tiles, globe)) {
        gl.uniform1f(p.u("u_world"), world);
        for (let row = r0; row <= r1; row++) {
          const first = b.starts[row * b.tiles + c0];
          const end = b.starts[row * b.tiles + c1 + 1];
          if (end > first) gl.drawArrays(gl.POINTS, first, end - first);
        }
      }
      for (const at of attrs) gl.disableVertexAttribArray(at);
    }
    aheadOf(zoom);
  }

  const layer = {
    id: "city-lights",
    type: "custom",
    renderingMode: "2d",
    onAdd(m, context) {
      map = m;
      gl = context;
      broken = false;
      programs = {};
      fileBuffer = null;
      bands = new Map();
      const range = gl.getParameter(gl.ALIASED_POINT_SIZE_RANGE);
      biggest = range && range[1] ? range[1] : 64;
      map.on("resize", measure);
      watchCover();
    },
    onRemove() {
      if (gl) {
        for (const p of Object.values(programs)) gl.deleteProgram(p);
        if (fileBuffer) gl.deleteBuffer(fileBuffer);
        for (const b of bands.values()) if (b.buffer) gl.deleteBuffer(b.buffer);
      }
      if (map) map.off("resize", measure);
      programs = {};
      fileBuffer = null;
      bands = new Map();
      map = null;
    },
    render(context, options) {
      if (!map || broken || !shown()) return;
      if (!file) {
        load();
        return;
      }
      try {
        plain();
        const globe = options.shaderData.variantName !== "mercator";
        if (drawingWay(state.lean) === "merged") drawMerged(options.shaderData, options.defaultProjectionData, globe);
        else drawFull(options.shaderData, options.defaultProjectionData, globe);
        gl.bindBuffer(gl.ARRAY_BUFFER, null);
      } catch (error) {
        broken = true;
        console.warn("map: no city lights:", message(error));
      }
    },
  };

  function set(changes = {}) {
    for (const key of ["on", "dark", "lean", "solid"]) if (key in changes) state[key] = !!changes[key];
    if (Array.isArray(changes.sun)) state.sun = sunVector(changes.sun);
    if ("cover" in changes && changes.cover !== state.cover) {
      state.cover = changes.cover || null;
      if (map) watchCover();
    }
    if (shown() && !file) load();
    if (map) map.triggerRepaint();
  }

  return { layer, set, state: () => ({ ...state, loaded: !!file, hole, bands: [...bands.keys()] }) };
}
