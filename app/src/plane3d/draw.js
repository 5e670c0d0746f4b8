// Draws one 3D plane with its paint maps in WebGL2, into whatever framebuffer is bound: its
// shadow flat on the ground, the airframe lit softly by the sun and the sky, and its navigation
// lights. Everything comes with each draw; the renderer never asks for a frame.
import { compile } from "../nightglobe.js";
import { smoothstep } from "./mesh.js";

export const KEEP = 2;

// ---- 4 × 4 matrices, column-major, in doubles

const mul = (a, b) => {
  const out = new Float64Array(16);
  for (let c = 0; c < 4; c++) for (let r = 0; r < 4; r++) {
    let s = 0;
    for (let k = 0; k < 4; k++) s += a[k * 4 + r] * b[c * 4 + k];
    out[c * 4 + r] = s;
  }
  return out;
};

// A rotation given by its rows, and a translation.
const of = (rows, t = [0, 0, 0]) => {
  const m = new Float64Array(16);
  for (let r = 0; r < 3; r++) for (let c = 0; c < 3; c++) m[c * 4 + r] = rows[r][c];
  m[12] = t[0];
  m[13] = t[1];
  m[14] = t[2];
  m[15] = 1;
  return m;
};

const translate = (t) => of([[1, 0, 0], [0, 1, 0], [0, 0, 1]], t);

function invert(m) {
  const inv = new Float64Array(16);
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  const det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  if (det === 0 || !Number.isFinite(det)) return null;
  for (let i = 0; i < 16; i++) inv[i] /= det;
  return inv;
}

const apply = (m, v) => [0, 1, 2, 3].map((r) => m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3]);

export const mat = { mul, of, translate, invert, apply };

// The eye's place in the model's axes: where clip space's w = 0 point comes from.
export function eyeOf(mvp) {
  const inv = invert(mvp);
  if (!inv) return [0, 50, 0];
  const [x, y, z, w] = apply(inv, [0, 0, 1, 0]);
  if (Math.abs(w) <= 1e-12) return [x * 1e6, y * 1e6, z * 1e6];
  return [x / w, y / w, z / w];
}

// The light for the sun `elev` degrees above the horizon; never dark.
export function lightFor(elev) {
  const day = smoothstep(-4, 8, elev);
  const high = smoothstep(0, 30, elev);
  return {
    sun: [1.0, 0.62 + 0.35 * high, 0.38 + 0.54 * high].map((v) => v * 0.72 * day),
    sky: [0.3 + 0.14 * day, 0.33 + 0.15 * day, 0.42 + 0.13 * day],
    ground: [0.34 - 0.02 * day, 0.3 + 0.01 * day, 0.24 + 0.05 * day],
    night: 1 - smoothstep(-6, 3, elev),
  };
}

// ---- the programs

const MODEL_VS = `#version 300 es
in vec3 aPos;
in vec3 aNorm;
in float aPart;
uniform mat4 uMVP;
out vec3 vPos;
out vec3 vNorm;
flat out int vPart;
void main() {
  vPos = aPos;
  vNorm = aNorm;
  vPart = int(aPart + 0.5);
  gl_Position = uMVP * vec4(aPos, 1.0);
}`;

const MODEL_FS = `#version 300 es
precision highp float;
in vec3 vPos;
in vec3 vNorm;
flat in int vPart;
uniform sampler2D uPaint;
uniform sampler2D uDetail;
uniform sampler2D uCock;
uniform sampler2D uFront;
uniform vec4 uPaintFrame;
uniform vec2 uPaintSize;
uniform vec4 uDetailFrame;
uniform vec2 uDetailSize;
uniform vec4 uCockFrame;
uniform vec2 uCockSize;
uniform vec3 uCockPost;
uniform vec3 uFrontFrame;
uniform vec2 uFrontSize;
uniform vec4 uCorner;
uniform vec3 uBase;
uniform vec3 uTip;
uniform vec3 uCowlC;
uniform vec4 uCowl;
uniform vec3 uSun;
uniform vec3 uEye;
uniform vec3 uSunC;
uniform vec3 uSky;
uniform vec3 uGround;
uniform float uNight;
uniform float uAlpha;
out vec4 outColour;

vec3 livery(vec3 p, vec3 fallback) {
  if (uPaintFrame.w <= 0.0) return fallback;
  vec2 px = vec2(uPaintFrame.x + p.x * uPaintFrame.z, uPaintFrame.y - p.y * uPaintFrame.z + (p.z < 0.0 ? uPaintFrame.w : 0.0));
  return texture(uPaint, px / uPaintSize).rgb;
}

void main() {
  vec3 n = normalize(length(vNorm) > 0.0 ? vNorm : vec3(0.0, 1.0, 0.0));
  vec3 v = normalize(uEye - vPos);
  if (!gl_FrontFacing) n = -n;
  vec3 albedo = vec3(0.8, 0.81, 0.83);
  float gloss = 24.0;
  float shine = 0.12;
  float opacity = 1.0;
  float glassK = 0.0;
  float glow = 0.0;
  if (vPart == 0 || vPart == 1) {
    vec4 d = texture(uDetail, vec2(uDetailFrame.x + vPos.x * uDetailFrame.z, uDetailFrame.y - vPos.y * uDetailFrame.z) / uDetailSize);
    if (uCockFrame.z > 0.0 && vPos.x > uCockFrame.w) {
      vec4 c = texture(uCock, vec2(uCockFrame.x + vPos.x * uCockFrame.z, uCockFrame.y - vPos.y * uCockFrame.z) / uCockSize);
      if (vPos.x <= uCockPost.x && vPos.x >= uCockPost.y && abs(vPos.z) < uCockPost.z) c = vec4(c.r > 0.92 ? c.r : 0.0, 0.0, 0.0, 1.0);
      if (uFrontFrame.z > 0.0) {
        float t = clamp((vPos.y - uCorner.y) / max(uCorner.w - uCorner.y, 1e-6), 0.0, 1.0);
        if (abs(vPos.z) < mix(uCorner.x, uCorner.z, t)) c = texture(uFront, vec2(uFrontFrame.x + vPos.z * uFrontFrame.z, uFrontFrame.y - vPos.y * uFrontFrame.z) / uFrontSize);
      }
      d = max(d, c);
    }
    albedo = livery(vPos, uBase) * (1.0 - 0.88 * d.r);
    gloss = 40.0;
    shine = 0.2;
    if (vPart == 0) {
      glassK = d.b;
      glow = d.g;
    }
  } else if (vPart == 2 || vPart == 3 || vPart == 12) {
    albedo = n.y >= 0.0 ? vec3(0.83, 0.84, 0.86) : vec3(0.74, 0.75, 0.77);
  } else if (vPart == 9) {
    albedo = uTip;
  } else if (vPart == 4) {
    vec3 q = vec3(clamp(vPos.x, uCowl.y + 0.15, uCowl.x - 0.1), uCowl.z + clamp(vPos.y - uCowl.z, -0.82 * uCowl.w, 0.82 * uCowl.w), vPos.z);
    albedo = livery(q, uCowlC);
    gloss = 40.0;
    shine = 0.18;
  } else if (vPart == 13) {
    albedo = uCowlC;
    gloss = 40.0;
    shine = 0.18;
  } else if (vPart == 5) {
    albedo = vec3(0.55, 0.56, 0.58);
    gloss = 30.0;
    shine = 0.3;
  } else if (vPart == 6) {
    albedo = vec3(0.07, 0.075, 0.08);
  } else if (vPart == 7) {
    albedo = vec3(0.06);
    shine = 0.03;
  } else if (vPart == 8) {
    albedo = vec3(0.72, 0.73, 0.75);
    shine = 0.25;
  } else if (vPart == 10) {
    albedo = vec3(0.86, 0.87, 0.89);
    gloss = 60.0;
    shine = 0.5;
  } else if (vPart == 11) {
    albedo = vec3(0.12);
    opacity = 0.22;
  }
  float diffuse = clamp((dot(n, uSun) + 0.3) / 1.3, 0.0, 1.0);
  vec3 ambient = mix(uGround, uSky, 0.5 * n.y + 0.5);
  vec3 colour = albedo * (ambient + uSunC * diffuse);
  float F = pow(1.0 - max(dot(n, v), 0.0), 3.0);
  colour = mix(colour, vec3(0.04, 0.05, 0.06) + uSky * (0.25 + 0.6 * F), 0.85 * glassK);
  if (dot(n, uSun) >= 0.0) {
    vec3 h = normalize(uSun + v);
    colour += uSunC * pow(max(dot(n, h), 0.0), mix(gloss, 120.0, glassK)) * mix(shine, 0.9, glassK);
  }
  colour += glow * uNight * vec3(1.0, 0.8, 0.52) * 0.95;
  float a = opacity * uAlpha;
  outColour = vec4(colour * a, a);
}`;

const SHADOW_VS = `#version 300 es
in vec2 aCorner;
uniform mat4 uMVP;
uniform vec4 uRect;
out vec2 vUv;
void main() {
  vUv = aCorner;
  gl_Position = uMVP * vec4(mix(uRect.x, uRect.y, aCorner.x), 0.0, mix(uRect.z, uRect.w, aCorner.y), 1.0);
}`;

const SHADOW_FS = `#version 300 es
precision highp float;
in vec2 vUv;
uniform sampler2D uShadow;
uniform float uStrength;
uniform float uBlur;
out vec4 outColour;
void main() {
  float s = texture(uShadow, vUv, uBlur).r;
  outColour = vec4(0.0, 0.0, 0.02, 1.0) * s * uStrength;
}`;

const GLOW_VS = `#version 300 es
in vec3 aPos;
in vec3 aColour;
uniform mat4 uMVP;
uniform float uSize;
out vec3 vColour;
void main() {
  vColour = aColour;
  gl_Position = uMVP * vec4(aPos, 1.0);
  gl_PointSize = uSize;
}`;

const GLOW_FS = `#version 300 es
precision highp float;
in vec3 vColour;
uniform float uStrength;
out vec4 outColour;
void main() {
  float r = 2.0 * length(gl_PointCoord - 0.5);
  float core = exp(-18.0 * r * r);
  float halo = 0.45 * exp(-4.0 * r * r);
  float k = (core + halo) * (1.0 - smoothstep(0.8, 1.0, r)) * uStrength;
  outColour = vec4(mix(vColour, vec3(1.0), 0.6 * core) * k, 0.0);
}`;

// A program with every active uniform's location looked up once.
function program(gl, vs, fs) {
  const p = compile(gl, vs, fs);
  const u = {};
  const n = gl.getProgramParameter(p, gl.ACTIVE_UNIFORMS);
  for (let i = 0; i < n; i++) {
    const name = gl.getActiveUniform(p, i).name;
    u[name] = gl.getUniformLocation(p, name);
  }
  const attr = (name) => gl.getAttribLocation(p, name);
  return { p, u, attr };
}

// A livery's "#rrggbb" as numbers, else the default.
export function colourOf(text, fallback) {
  if (typeof text !== "string" || !/^#[0-9a-fA-F]{6}$/.test(text)) return fallback;
  return [1, 3, 5].map((i) => parseInt(text.slice(i, i + 2), 16) / 255);
}

const SKIN = [0.95, 0.955, 0.965];
const TIP = [0.83, 0.84, 0.86];
const COWL = [0.9, 0.905, 0.915];
const NAV = [[1, 0.12, 0.08], [0.15, 1, 0.3], [1, 1, 0.95]];

export function renderer(gl) {
  const M = program(gl, MODEL_VS, MODEL_FS);
  const S = program(gl, SHADOW_VS, SHADOW_FS);
  const G = program(gl, GLOW_VS, GLOW_FS);
  const textures = new Map();
  const arrays = new Map();
  const types = [];
  const liveryKeys = [];
  const black = gl.createTexture();
  gl.bindTexture(gl.TEXTURE_2D, black);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 1, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array([0, 0, 0, 255]));
  const quad = gl.createVertexArray();
  const quadBuf = gl.createBuffer();
  gl.bindVertexArray(quad);
  gl.bindBuffer(gl.ARRAY_BUFFER, quadBuf);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([0, 0, 1, 0, 0, 1, 1, 1]), gl.STATIC_DRAW);
  gl.enableVertexAttribArray(S.attr("aCorner"));
  gl.vertexAttribPointer(S.attr("aCorner"), 2, gl.FLOAT, false, 0, 0);
  const lamps = gl.createVertexArray();
  const lampBuf = gl.createBuffer();
  gl.bindVertexArray(lamps);
  gl.bindBuffer(gl.ARRAY_BUFFER, lampBuf);
  gl.bufferData(gl.ARRAY_BUFFER, 18 * 4, gl.DYNAMIC_DRAW);
  gl.enableVertexAttribArray(G.attr("aPos"));
  gl.vertexAttribPointer(G.attr("aPos"), 3, gl.FLOAT, false, 24, 0);
  gl.enableVertexAttribArray(G.attr("aColour"));
  gl.vertexAttribPointer(G.attr("aColour"), 3, gl.FLOAT, false, 24, 12);
  gl.bindVertexArray(null);

  function texture(key, canvas) {
    let t = textures.get(key);
    if (t) return t;
    t = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, t);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, gl.RGBA, gl.UNSIGNED_BYTE, canvas);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR_MIPMAP_LINEAR);
    gl.generateMipmap(gl.TEXTURE_2D);
    textures.set(key, t);
    return t;
  }

  function vertexArray(model) {
    let a = arrays.get(model.key);
    if (a) return a;
    const vao = gl.createVertexArray();
    gl.bindVertexArray(vao);
    const buffers = [];
    for (const [name, data, size] of [["aPos", model.position, 3], ["aNorm", model.normal, 3], ["aPart", model.part, 1]]) {
      const b = gl.createBuffer();
      gl.bindBuffer(gl.ARRAY_BUFFER, b);
      gl.bufferData(gl.ARRAY_BUFFER, data, gl.STATIC_DRAW);
      const loc = M.attr(name);
      gl.enableVertexAttribArray(loc);
      gl.vertexAttribPointer(loc, size, gl.FLOAT, false, 0, 0);
      buffers.push(b);
    }
    const ib = gl.createBuffer();
    gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, ib);
    gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, model.index, gl.STATIC_DRAW);
    buffers.push(ib);
    gl.bindVertexArray(null);
    a = { vao, buffers };
    arrays.set(model.key, a);
    return a;
  }

  const dropTexture = (key) => {
    const t = textures.get(key);
    if (t) gl.deleteTexture(t);
    textures.delete(key);
  };

  function dropType(key) {
    const a = arrays.get(key);
    if (a) {
      gl.deleteVertexArray(a.vao);
      for (const b of a.buffers) gl.deleteBuffer(b);
      arrays.delete(key);
    }
    for (const p of ["shadow:", "det:", "cock:", "front:"]) dropTexture(p + key);
  }

  // The latest drawn last; past KEEP the oldest's objects go.
  function touch(list, key, drop) {
    const i = list.indexOf(key);
    if (i >= 0) list.splice(i, 1);
    list.push(key);
    while (list.length > KEEP) drop(list.shift());
  }

  function bindMap(unit, name, key, map, frameName, frame, sizeName) {
    gl.activeTexture(gl.TEXTURE0 + unit);
    gl.bindTexture(gl.TEXTURE_2D, map ? texture(key, map.canvas) : black);
    gl.uniform1i(M.u[name], unit);
    if (frameName && M.u[frameName]) gl[`uniform${frame.length}fv`](M.u[frameName], frame);
    if (sizeName && M.u[sizeName]) gl.uniform2fv(M.u[sizeName], map ? [map.w, map.h] : [1, 1]);
  }

  function draw(s) {
    const { model } = s;
    gl.bindVertexArray(null);
    touch(types, model.key, dropType);
    if (s.livery) touch(liveryKeys, s.livery.key, (k) => dropTexture(`liv:${k}`));
    const sh = s.shadow;
    if (sh && sh.strength > 0.002) {
      gl.disable(gl.DEPTH_TEST);
      gl.depthMask(false);
      gl.disable(gl.CULL_FACE);
      gl.enable(gl.BLEND);
      gl.blendFuncSeparate(gl.ONE, gl.ONE_MINUS_SRC_ALPHA, gl.ZERO, gl.ONE);
      gl.useProgram(S.p);
      gl.uniformMatrix4fv(S.u.uMVP, false, new Float32Array(sh.mvp));
      gl.uniform4fv(S.u.uRect, [sh.map.x0, sh.map.x1, sh.map.z0, sh.map.z1]);
      gl.activeTexture(gl.TEXTURE0);
      gl.bindTexture(gl.TEXTURE_2D, texture(`shadow:${model.key}`, sh.map.canvas));
      gl.uniform1i(S.u.uShadow, 0);
      gl.uniform1f(S.u.uStrength, sh.strength);
      gl.uniform1f(S.u.uBlur, sh.blur);
      gl.bindVertexArray(quad);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    }
    gl.useProgram(M.p);
    const va = vertexArray(model);
    const liv = s.livery;
    const det = s.detail;
    const cock = s.cockpit;
    const front = cock && cock.front;
    bindMap(0, "uPaint", liv ? `liv:${liv.key}` : "", liv, "uPaintFrame", liv ? [liv.ox, liv.oy, liv.k, liv.half] : [0, 0, 0, 0], "uPaintSize");
    bindMap(1, "uDetail", `det:${model.key}`, det, "uDetailFrame", det ? [det.ox, det.oy, det.k, 0] : [0, 0, 0, 0], "uDetailSize");
    bindMap(2, "uCock", `cock:${model.key}`, cock, "uCockFrame", cock ? [cock.ox, cock.oy, cock.k, cock.xRear] : [0, 0, 0, 0], "uCockSize");
    bindMap(3, "uFront", `front:${model.key}`, front, "uFrontFrame", front ? [front.ox, front.oy, front.k] : [0, 0, 0], "uFrontSize");
    const u = M.u;
    gl.uniform3fv(u.uCockPost, cock ? cock.post : [0, 0, 0]);
    gl.uniform4fv(u.uCorner, cock && cock.corner ? cock.corner : [0, 0, 0, 0]);
    gl.uniform3fv(u.uBase, liv ? colourOf(liv.base, SKIN) : SKIN);
    gl.uniform3fv(u.uTip, liv ? colourOf(liv.tip, TIP) : TIP);
    gl.uniform3fv(u.uCowlC, liv ? colourOf(liv.eng, COWL) : COWL);
    gl.uniform4fv(u.uCowl, s.cowl || [0, 0, 0, 0]);
    gl.uniform3fv(u.uSun, s.sun);
    gl.uniform3fv(u.uEye, s.eye);
    gl.uniform3fv(u.uSunC, s.light.sun);
    gl.uniform3fv(u.uSky, s.light.sky);
    gl.uniform3fv(u.uGround, s.light.ground);
    gl.uniform1f(u.uNight, s.light.night);
    gl.uniform1f(u.uAlpha, s.alpha);
    gl.uniformMatrix4fv(u.uMVP, false, new Float32Array(s.mvp));
    gl.enable(gl.DEPTH_TEST);
    gl.depthFunc(gl.LEQUAL);
    gl.depthMask(true);
    gl.disable(gl.CULL_FACE);
    gl.enable(gl.BLEND);
    gl.blendFuncSeparate(gl.ONE, gl.ONE_MINUS_SRC_ALPHA, gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
    gl.bindVertexArray(va.vao);
    const range = ([first, count]) => gl.drawElements(gl.TRIANGLES, count, gl.UNSIGNED_SHORT, first * 2);
    range(model.ranges.body);
    if (s.gear && model.ranges.gear[1]) range(model.ranges.gear);
    if (model.ranges.clear[1]) {
      gl.depthMask(false);
      range(model.ranges.clear);
    }
    const lm = s.lamps;
    if (lm && lm.strength > 0.01) {
      const L = model.lamps;
      const data = new Float32Array([...L.navL, ...NAV[0], ...L.navR, ...NAV[1], ...L.tail, ...NAV[2]]);
      gl.useProgram(G.p);
      gl.bindVertexArray(lamps);
      gl.bindBuffer(gl.ARRAY_BUFFER, lampBuf);
      gl.bufferSubData(gl.ARRAY_BUFFER, 0, data);
      gl.uniformMatrix4fv(G.u.uMVP, false, new Float32Array(lm.mvp));
      gl.uniform1f(G.u.uSize, lm.size);
      gl.uniform1f(G.u.uStrength, lm.strength);
      gl.depthMask(false);
      gl.blendFuncSeparate(gl.ONE, gl.ONE, gl.ZERO, gl.ONE);
      gl.drawArrays(gl.POINTS, 0, 3);
    }
    gl.bindVertexArray(null);
    gl.depthMask(true);
  }

  function free() {
    for (const k of [...arrays.keys()]) dropType(k);
    for (const t of textures.values()) gl.deleteTexture(t);
    textures.clear();
    for (const x of [M, S, G]) gl.deleteProgram(x.p);
    gl.deleteTexture(black);
    gl.deleteVertexArray(quad);
    gl.deleteVertexArray(lamps);
    gl.deleteBuffer(quadBuf);
    gl.deleteBuffer(lampBuf);
    types.length = 0;
    liveryKeys.length = 0;
  }

  return { draw, free, kept: () => ({ types: [...types], liveries: [...liveryKeys], textures: [...textures.keys()] }) };
}
