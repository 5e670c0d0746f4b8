// The night on the globe's face, worked out per pixel on a sphere of our own that MapLibre's globe
// projection places: twelve even veils from sunset to the end of astronomical twilight and a fine
// line where the sun has just set. Drawn only in MapLibre's "globe" variant; the flat map keeps its
// polygon veils.

export const LON_STEPS = 144;
export const LAT_STEPS = 72;
export const FIRST = -0.833;
export const LAST = -18;
export const STEPS = 12;
export const SAG = 0.00024;
export const MARGIN_PX = 1.5;

const RAD = Math.PI / 180;

// How much bigger than MapLibre's globe our sphere is drawn so that its chords still cover the
// globe to its edge, for a globe of `radiusPx` drawing-buffer pixels.
export const inflation = (radiusPx) => SAG + MARGIN_PX / Math.max(radiusPx, 1);

// [longitude, latitude] radians pairs, rows from the South Pole, the seam vertex repeated.
export function sphereData() {
  const across = LON_STEPS + 1;
  const vertices = new Float32Array(across * (LAT_STEPS + 1) * 2);
  let v = 0;
  for (let row = 0; row <= LAT_STEPS; row++) {
    const lat = -Math.PI / 2 + (Math.PI * row) / LAT_STEPS;
    for (let col = 0; col <= LON_STEPS; col++) {
      vertices[v++] = -Math.PI + (2 * Math.PI * col) / LON_STEPS;
      vertices[v++] = lat;
    }
  }
  const indices = new Uint16Array(LAT_STEPS * LON_STEPS * 6);
  let i = 0;
  for (let row = 0; row < LAT_STEPS; row++) {
    for (let col = 0; col < LON_STEPS; col++) {
      const a = row * across + col;
      indices.set([a, a + 1, a + across, a + 1, a + across + 1, a + across], i);
      i += 6;
    }
  }
  return { vertices, indices };
}

// [lon, lat] degrees → a unit vector in MapLibre's globe axes (x to 90° E, y north, z to 0° 0°).
export function globeAxes([lon, lat]) {
  const l = lon * RAD;
  const p = lat * RAD;
  return [Math.sin(l) * Math.cos(p), Math.sin(p), Math.cos(l) * Math.cos(p)];
}

export const rgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255);

// The radius of the globe in drawing-buffer pixels.
export function globeRadiusPx(map) {
  const t = map.transform;
  const ratio = map.getPixelRatio ? map.getPixelRatio() : window.devicePixelRatio || 1;
  return (t.worldSize / (2 * Math.PI * Math.cos(map.getCenter().lat * RAD))) * ratio;
}

// A vertex stage placing a sphere point (times 1 + u_inflate) on MapLibre's globe, clipped as its own.
export function sphereVertex(shaderData, out = "", body = "") {
  return `#version 300 es
${shaderData.vertexShaderPrelude}
${shaderData.define}
uniform float u_inflate;
in vec2 a_lonlat;
out vec3 v_point;
${out}
void main() {
  vec3 p = vec3(sin(a_lonlat.x) * cos(a_lonlat.y), sin(a_lonlat.y), cos(a_lonlat.x) * cos(a_lonlat.y));
  v_point = p;
  vec3 at = p * (1.0 + u_inflate);
  gl_Position = u_projection_matrix * vec4(at, 1.0);
  gl_Position.z = globeComputeClippingZ(at) * gl_Position.w;
  ${body}
}`;
}

export function compile(gl, vertex, fragment) {
  const shader = (type, text) => {
    const s = gl.createShader(type);
    gl.shaderSource(s, text);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) {
      const log = gl.getShaderInfoLog(s);
      gl.deleteShader(s);
      throw new Error(log || "a shader didn't compile");
    }
    return s;
  };
  const vs = shader(gl.VERTEX_SHADER, vertex);
  const fs = shader(gl.FRAGMENT_SHADER, fragment);
  const program = gl.createProgram();
  gl.attachShader(program, vs);
  gl.attachShader(program, fs);
  gl.linkProgram(program);
  gl.deleteShader(vs);
  gl.deleteShader(fs);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
    const log = gl.getProgramInfoLog(program);
    gl.deleteProgram(program);
    throw new Error(log || "a program didn't link");
  }
  const where = new Map();
  program.u = (name) => {
    if (!where.has(name)) where.set(name, gl.getUniformLocation(program, name));
    return where.get(name);
  };
  return program;
}

// GL state a layer of ours needs, MapLibre's own vertex array left alone.
export function plainState(gl) {
  gl.bindVertexArray(null);
  gl.disable(gl.DEPTH_TEST);
  gl.disable(gl.STENCIL_TEST);
  gl.disable(gl.CULL_FACE);
  gl.enable(gl.BLEND);
}

// A mesh of [lon, lat] vertices and 16-bit indices on the card.
export function meshBuffers(gl, { vertices, indices }) {
  const vbo = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, vbo);
  gl.bufferData(gl.ARRAY_BUFFER, vertices, gl.STATIC_DRAW);
  const ibo = gl.createBuffer();
  gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, ibo);
  gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, indices, gl.STATIC_DRAW);
  return { vbo, ibo, count: indices.length, delete: () => (gl.deleteBuffer(vbo), gl.deleteBuffer(ibo)) };
}

export function drawIndexed(gl, program, buffers) {
  const at = gl.getAttribLocation(program, "a_lonlat");
  gl.bindBuffer(gl.ARRAY_BUFFER, buffers.vbo);
  gl.enableVertexAttribArray(at);
  gl.vertexAttribPointer(at, 2, gl.FLOAT, false, 0, 0);
  gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, buffers.ibo);
  gl.drawElements(gl.TRIANGLES, buffers.count, gl.UNSIGNED_SHORT, 0);
  gl.disableVertexAttribArray(at);
}

export const projectionUniforms = (gl, program, data) => {
  gl.uniformMatrix4fv(program.u("u_projection_matrix"), false, data.mainMatrix);
  gl.uniform4fv(program.u("u_projection_clipping_plane"), data.clippingPlane);
};

const STEP = (FIRST - LAST) / (STEPS - 1);

const NIGHT_FRAGMENT = `#version 300 es
precision highp float;
in vec3 v_point;
uniform vec3 u_sun;
uniform vec3 u_colour;
uniform vec3 u_edgeColour;
uniform float u_veil;
uniform float u_edge;
out vec4 colour;
const float FIRST = ${FIRST.toFixed(4)};
const float STEP = ${STEP.toFixed(6)};
void main() {
  float height = degrees(asin(clamp(dot(normalize(v_point), u_sun), -1.0, 1.0)));
  float under = (FIRST - height) / STEP + 1.0;
  float k = clamp(under, 0.0, ${STEPS}.0);
  float whole = floor(k);
  float w = max(fwidth(under), 0.0001);
  float n = whole;
  if (whole < ${STEPS}.0) n += smoothstep(1.0 - w, 1.0, k - whole);
  float a = 1.0 - pow(1.0 - u_veil, n);
  float off = abs(height - FIRST) / max(fwidth(height), 0.000001);
  float line = u_edge * (1.0 - smoothstep(0.1, 1.1, off));
  colour = vec4(mix(u_colour * a, u_edgeColour, line), a + line * (1.0 - a));
}`;

// A custom layer drawing a mesh of ours on MapLibre's globe, only in its "globe" variant and while
// `wanted(map)`: `draw(gl, program, map)` sets the uniforms and blending. A failure logs
// `warning` once and leaves the layer inert until it is added again.
export function meshLayer({ id, mesh, vertex, fragment, wanted, draw, warning }) {
  let map = null;
  let gl0 = null;
  let program = null;
  let buffers = null;
  let broken = false;
  const layer = {
    id,
    type: "custom",
    renderingMode: "2d",
    onAdd(m, gl) {
      map = m;
      gl0 = gl;
      broken = false;
      program = null;
      buffers = null;
    },
    onRemove() {
      if (gl0 && program) gl0.deleteProgram(program);
      if (buffers) buffers.delete();
      program = null;
      buffers = null;
      map = null;
    },
    render(gl, options) {
      if (!map || broken || options.shaderData.variantName !== "globe" || !wanted(map)) return;
      try {
        if (!program) program = compile(gl, vertex(options.shaderData), fragment);
        if (!buffers) buffers = meshBuffers(gl, mesh());
        gl.useProgram(program);
        projectionUniforms(gl, program, options.defaultProjectionData);
        plainState(gl);
        draw(gl, program, map);
        drawIndexed(gl, program, buffers);
      } catch (error) {
        broken = true;
        console.warn(warning, error && error.message ? error.message : error);
      }
    },
  };
  return { layer, repaint: () => map && map.triggerRepaint() };
}

// The night's layer: colour and edge colour "#rrggbb", fade(zoom) and the zoom it is gone by.
export function nightGlobe({ colour, edgeColour, fade, gone }) {
  const state = { on: false, sun: [0, 0, 1], veil: 0.05, edge: 0.4 };
  const night = rgb(colour);
  const edgeRgb = rgb(edgeColour);
  const left = (map) => {
    const zoom = map.getZoom();
    return zoom >= gone ? 0 : fade(zoom);
  };
  const { layer, repaint } = meshLayer({
    id: "night-globe",
    mesh: sphereData,
    vertex: (shaderData) => sphereVertex(shaderData),
    fragment: NIGHT_FRAGMENT,
    wanted: (map) => state.on && left(map) > 0,
    draw(gl, program, map) {
      const k = left(map);
      gl.uniform1f(program.u("u_inflate"), inflation(globeRadiusPx(map)));
      gl.uniform3fv(program.u("u_sun"), state.sun);
      gl.uniform3fv(program.u("u_colour"), night);
      gl.uniform3fv(program.u("u_edgeColour"), edgeRgb);
      gl.uniform1f(program.u("u_veil"), state.veil * k);
      gl.uniform1f(program.u("u_edge"), state.edge * k);
      gl.blendFuncSeparate(gl.DST_ALPHA, gl.ONE_MINUS_SRC_ALPHA, gl.ZERO, gl.ONE);
    },
    warning: "map: no night on the globe:",
  });

  function set(changes = {}) {
    if ("on" in changes) state.on = !!changes.on;
    if (changes.sun) state.sun = globeAxes(changes.sun);
    if (typeof changes.veil === "number") state.veil = changes.veil;
    if (typeof changes.edge === "number") state.edge = changes.edge;
    repaint();
  }

  return { layer, set };
}
