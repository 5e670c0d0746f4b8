// MapLibre's world ends at 85.05°; on the globe it fills the caps beyond with streaks of the last
// row of tiles. Two discs of our own cover each cap in the look's colour, feathered in from 83.3°.
import { compile, drawIndexed, meshBuffers, plainState, projectionUniforms, rgb } from "./nightglobe.js";

export const RINGS = 16;
export const SEGMENTS = 144;
export const FROM = 83.3;
export const FULL = 85.3;

const RAD = Math.PI / 180;

// Both discs: the north's pole vertex and rings, then the south's.
export function capData() {
  const perDisc = 1 + RINGS * SEGMENTS;
  const vertices = new Float32Array(perDisc * 2 * 2);
  const indices = new Uint16Array(2 * (SEGMENTS * 3 + (RINGS - 1) * SEGMENTS * 6));
  let v = 0;
  let i = 0;
  for (const sign of [1, -1]) {
    const base = v / 2;
    vertices[v++] = 0;
    vertices[v++] = sign * (Math.PI / 2);
    for (let r = 1; r <= RINGS; r++) {
      const lat = sign * (90 - ((90 - FROM + 0.2) * r) / RINGS) * RAD;
      for (let s = 0; s < SEGMENTS; s++) {
        vertices[v++] = -Math.PI + (2 * Math.PI * s) / SEGMENTS;
        vertices[v++] = lat;
      }
    }
    const at = (r, s) => base + 1 + (r - 1) * SEGMENTS + (s % SEGMENTS);
    for (let s = 0; s < SEGMENTS; s++) {
      indices.set([base, at(1, s), at(1, s + 1)], i);
      i += 3;
    }
    for (let r = 1; r < RINGS; r++) {
      for (let s = 0; s < SEGMENTS; s++) {
        indices.set([at(r, s), at(r + 1, s), at(r, s + 1), at(r, s + 1), at(r + 1, s), at(r + 1, s + 1)], i);
        i += 6;
      }
    }
  }
  return { vertices, indices };
}

const vertexOf = (shaderData) => `#version 300 es
${shaderData.vertexShaderPrelude}
${shaderData.define}
in vec2 a_lonlat;
out float v_lat;
void main() {
  vec3 p = vec3(sin(a_lonlat.x) * cos(a_lonlat.y), sin(a_lonlat.y), cos(a_lonlat.x) * cos(a_lonlat.y));
  gl_Position = u_projection_matrix * vec4(p, 1.0);
  gl_Position.z = globeComputeClippingZ(p) * gl_Position.w;
  v_lat = degrees(a_lonlat.y);
}`;

const FRAGMENT = `#version 300 es
precision highp float;
in float v_lat;
uniform vec3 u_north;
uniform vec3 u_south;
out vec4 colour;
void main() {
  float a = smoothstep(${FROM}, ${FULL}, abs(v_lat));
  colour = vec4((v_lat > 0.0 ? u_north : u_south) * a, a);
}`;

export function poleCaps({ north, south }) {
  const state = { on: false, north, south };
  let map = null;
  let gl0 = null;
  let program = null;
  let buffers = null;
  let broken = false;

  const layer = {
    id: "pole-caps",
    type: "custom",
    renderingMode: "2d",
    onAdd(m, gl) {
      map = m;
      gl0 = gl;
      broken = false;
    },
    onRemove() {
      if (gl0 && program) gl0.deleteProgram(program);
      if (buffers) buffers.delete();
      program = null;
      buffers = null;
      map = null;
    },
    render(gl, options) {
      if (!state.on || !map || broken || options.shaderData.variantName !== "globe") return;
      try {
        if (!program) program = compile(gl, vertexOf(options.shaderData), FRAGMENT);
        if (!buffers) buffers = meshBuffers(gl, capData());
        gl.useProgram(program);
        projectionUniforms(gl, program, options.defaultProjectionData);
        gl.uniform3fv(program.u("u_north"), rgb(state.north));
        gl.uniform3fv(program.u("u_south"), rgb(state.south));
        plainState(gl);
        gl.blendFuncSeparate(gl.ONE, gl.ONE_MINUS_SRC_ALPHA, gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
        drawIndexed(gl, program, buffers);
      } catch (error) {
        broken = true;
        console.warn("map: no pole caps:", error && error.message ? error.message : error);
      }
    },
  };

  // On or off, and optionally new colours; only a change repaints.
  function set(wanted, colours) {
    const next = { on: !!wanted, north: colours ? colours.north : state.north, south: colours ? colours.south : state.south };
    if (next.on === state.on && next.north === state.north && next.south === state.south) return false;
    Object.assign(state, next);
    if (map) map.triggerRepaint();
    return true;
  }

  return { layer, set };
}
