// MapLibre's world ends at 85.05°; on the globe it fills the caps beyond with streaks of the last
// row of tiles. Two discs of our own cover each cap in the look's colour, feathered in from 83.3°.
import { meshLayer, rgb, sphereVertex } from "./nightglobe.js";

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

// The sphere's vertex stage, not enlarged (u_inflate left 0), passing the latitude on.
const vertexOf = (shaderData) => sphereVertex(shaderData, "out float v_lat;", "v_lat = degrees(a_lonlat.y);");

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
  const { layer, repaint } = meshLayer({
    id: "pole-caps",
    mesh: capData,
    vertex: vertexOf,
    fragment: FRAGMENT,
    wanted: () => state.on,
    draw(gl, program) {
      gl.uniform3fv(program.u("u_north"), rgb(state.north));
      gl.uniform3fv(program.u("u_south"), rgb(state.south));
      gl.blendFuncSeparate(gl.ONE, gl.ONE_MINUS_SRC_ALPHA, gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
    },
    warning: "map: no pole caps:",
  });

  // On or off, and optionally new colours; only a change repaints.
  function set(wanted, colours) {
    const next = { on: !!wanted, north: colours ? colours.north : state.north, south: colours ? colours.south : state.south };
    if (next.on === state.on && next.north === state.north && next.south === state.south) return false;
    Object.assign(state, next);
    repaint();
    return true;
  }

  return { layer, set };
}
