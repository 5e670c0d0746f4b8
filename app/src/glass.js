// Real glass over the map: canvases of their own ("surfaces") under the map's buttons, the panel
// and the tray, each drawing glass shapes that bend, frost and tint the map behind them. Only the
// map's canvas can be behind the glass, so each time the map draws a frame the part under each
// surface is copied from it in the same task (its drawing buffer isn't kept after), blurred small,
// and the glass drawn; then again only while a shape moves, from that copy. Never at rest.
import { GLSL_LENS, GLSL_OUTLINE, GLSL_RIM, program } from "./glass-renderer.js";
import { PAD, parseColour, readable } from "./glass-looks.js";
import { GlassMorph, outlinePoints } from "./glass-morph.js";
import { clamp, Spring, wake } from "./liquid.js";
import { onPerf, perfOn, still as perfStill } from "./perf.js";
import { onTheme } from "./theme.js";

export { Spring };
export { cutFor, lerp, mixLook, parseColour, readable, smoothstep, uniformsFor } from "./glass-looks.js";

export const ANGLES = 720;
export const POLAR_ROWS = 4;
export const REACH = 34;
export const LIGHT_BLUR = 5;
const MAX_BOXES = 8;


// Textures grow in 64 px steps so that a copy a little bigger makes nothing new.
export const room = (v) => Math.max(64, Math.ceil(v / 64) * 64);

const warn = (error) => console.warn("glass:", error && error.message ? error.message : error);

// ---- the renderer

// Downsampling a part of a larger picture: each tap is the mean of a 2 x 2 block, never past the
// picture's last texel.
const DOWN = `#version 300 es
precision highp float;
uniform sampler2D uSrc;
uniform vec2 uInv;
uniform vec2 uLast;
out vec4 o;
void main() {
  o = texture(uSrc, min(gl_FragCoord.xy * 2.0, uLast) * uInv);
}`;

// A Gaussian along one axis, two taps merged into one bilinear fetch.
const BLUR = `#version 300 es
precision highp float;
uniform sampler2D uSrc;
uniform vec2 uInv;
uniform vec2 uLast;
uniform vec2 uDir;
uniform float uSigma;
out vec4 o;
vec4 tap(vec2 c) { return texture(uSrc, clamp(c, vec2(0.5), uLast) * uInv); }
void main() {
  vec2 c = gl_FragCoord.xy;
  vec4 sum = tap(c);
  float total = 1.0;
  float s2 = uSigma * uSigma;
  for (int i = 0; i < 48; i++) {
    float a = float(2 * i + 1);
    if (a > 3.0 * uSigma) break;
    float b = a + 1.0;
    float wa = exp(-0.5 * a * a / s2);
    float wb = exp(-0.5 * b * b / s2);
    float w = wa + wb;
    float off = (a * wa + b * wb) / w;
    sum += w * (tap(c + uDir * off) + tap(c - uDir * off));
    total += 2.0 * w;
  }
  o = sum / total;
}`;

const GLASS = `#version 300 es
precision highp float;
uniform sampler2D uScene;
uniform sampler2D uBlurS;
uniform sampler2D uBlurL;
uniform sampler2D uContent;
uniform vec2 uRes;
uniform vec2 uOrigin;
uniform float uDpr;
uniform vec4 uRegion;
uniform vec4 uTex0;
uniform vec4 uTex1;
uniform vec4 uTex2;
uniform vec4 uBox;
uniform float uRadius;
uniform float uPolar;
uniform vec2 uCenter;
uniform float uBevel;
uniform float uDisp;
uniform float uZoom;
uniform float uFrost;
uniform vec3 uTintColor;
uniform float uTint;
uniform float uGoal;
uniform float uSide;
uniform float uKeep;
uniform float uHaze;
uniform float uSat;
uniform float uRim;
uniform float uChroma;
uniform float uShadow;
uniform vec3 uGlow;
uniform float uGlowR;
uniform float uCount;
uniform vec4 uBoxes[8];
uniform vec4 uBoxLook[8];
uniform vec4 uBoxTint[8];
uniform vec4 uMenuRect;
uniform float uContentAlpha;
uniform float uContentBlur;
out vec4 o;
${GLSL_OUTLINE}
vec2 outlineRadius(float a) { return radiusAt(uPolar - 1.0, a); }
${GLSL_LENS}
${GLSL_RIM}
const vec3 LUMA = vec3(0.2126, 0.7152, 0.0722);

float roundBox(vec2 q, vec2 b, float r) {
  vec2 e = abs(q) - b + r;
  return length(max(e, 0.0)) + min(max(e.x, e.y), 0.0) - r;
}
float pill(vec2 p, vec4 box) {
  return roundBox(p - box.xy, box.zw, min(box.z, box.w));
}
float smin(float a, float b, float k) {
  if (k <= 0.05) return min(a, b);
  float h = max(k - abs(a - b), 0.0);
  return min(a, b) - h * h / (4.0 * k);
}
float bar(vec2 p, vec2 a, vec2 b, float r) {
  vec2 pa = p - a;
  vec2 ba = b - a;
  float h = clamp(dot(pa, ba) / max(dot(ba, ba), 1e-6), 0.0, 1.0);
  return length(pa - ba * h) - r;
}
float groupField(vec2 p) {
  float f = pill(p, uBoxes[0]);
  for (int i = 1; i < 8; i++) {
    if (float(i) >= uCount) break;
    vec4 a = uBoxes[i - 1];
    vec4 c = uBoxes[i];
    float j = uBoxTint[i].w;
    if (j > 0.001) {
      float r = j * min(min(a.z, a.w), min(c.z, c.w));
      f = smin(f, bar(p, a.xy, c.xy, r), (1.0 - j) * 16.0 * uDpr);
    }
    f = smin(f, pill(p, c), uBoxLook[i].x);
  }
  return f;
}

vec4 level(sampler2D t, vec4 info, vec2 c) {
  return texture(t, clamp(c, vec2(0.5), info.zw) * info.xy);
}
// A cubic B-spline from four bilinear taps, so the heavy blur's texels don't show once magnified.
vec4 smooth2(vec2 c) {
  vec2 tc = c - 0.5;
  vec2 f = fract(tc);
  vec2 ic = floor(tc) + 0.5;
  vec2 f2 = f * f;
  vec2 f3 = f2 * f;
  vec2 w0 = (1.0 - 3.0 * f + 3.0 * f2 - f3) / 6.0;
  vec2 w1 = (4.0 - 6.0 * f2 + 3.0 * f3) / 6.0;
  vec2 w2 = (1.0 + 3.0 * f + 3.0 * f2 - 3.0 * f3) / 6.0;
  vec2 w3 = f3 / 6.0;
  vec2 g0 = w0 + w1;
  vec2 g1 = w2 + w3;
  vec2 p0 = ic - 1.0 + w1 / g0;
  vec2 p1 = ic + 1.0 + w3 / g1;
  return g0.y * (g0.x * level(uBlurL, uTex2, vec2(p0.x, p0.y)) + g1.x * level(uBlurL, uTex2, vec2(p1.x, p0.y))) +
         g1.y * (g0.x * level(uBlurL, uTex2, vec2(p0.x, p1.y)) + g1.x * level(uBlurL, uTex2, vec2(p1.x, p1.y)));
}
vec3 frost(vec2 sp) {
  vec2 c = sp + uOrigin - uRegion.xy;
  if (uFrost <= 0.5) {
    vec4 a = level(uScene, uTex0, c);
    if (uFrost <= 0.0) return a.rgb;
    return mix(a, level(uBlurS, uTex1, c * 0.5), 2.0 * uFrost).rgb;
  }
  vec4 b = level(uBlurS, uTex1, c * 0.5);
  if (uFrost >= 1.0) return smooth2(c * 0.25).rgb;
  return mix(b, smooth2(c * 0.25), 2.0 * uFrost - 1.0).rgb;
}
vec4 rows(vec2 uv, vec2 dx, vec2 dy) {
  if (uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0) return vec4(0.0);
  return textureGrad(uContent, uv, dx, dy);
}
vec4 softRows(vec2 uv, vec2 dx, vec2 dy, float lod) {
  float k = exp2(lod);
  dx *= k;
  dy *= k;
  vec4 c = rows(uv, dx, dy);
  if (lod > 0.05) {
    vec2 off = 0.5 * (abs(dx) + abs(dy));
    c = 0.4 * c + 0.15 * (rows(uv + vec2(off.x, 0.0), dx, dy) + rows(uv - vec2(off.x, 0.0), dx, dy) +
                          rows(uv + vec2(0.0, off.y), dx, dy) + rows(uv - vec2(0.0, off.y), dx, dy));
  }
  return c;
}

void main() {
  vec2 p = vec2(gl_FragCoord.x, uRes.y - gl_FragCoord.y);
  float d;
  vec2 n;
  vec3 tint = uTintColor;
  float amount = uTint;
  float goal = uGoal;
  float side = uSide;
  if (uCount > 0.5) {
    d = groupField(p);
    float h = 0.5;
    vec2 g = vec2(groupField(p + vec2(h, 0.0)) - groupField(p - vec2(h, 0.0)),
                  groupField(p + vec2(0.0, h)) - groupField(p - vec2(0.0, h)));
    n = length(g) > 1e-6 ? normalize(g) : vec2(1.0, 0.0);
    vec3 tw = vec3(0.0);
    vec3 lw = vec3(0.0);
    float total = 0.0;
    float most = 0.0;
    for (int i = 0; i < 8; i++) {
      if (float(i) >= uCount) break;
      float w = 1.0 - smoothstep(-2.0 * uDpr, 1.0 * uDpr, pill(p, uBoxes[i]));
      tw += w * uBoxTint[i].rgb;
      lw += w * uBoxLook[i].yzw;
      total += w;
      most = max(most, w);
    }
    float own = 1.0 - most;
    tint = (tw + own * uTintColor) / (total + own);
    vec3 l = (lw + own * vec3(uGoal, uSide, uTint)) / (total + own);
    goal = l.x;
    side = l.y;
    amount = l.z;
  } else if (uPolar < 0.5) {
    vec2 q = p - uBox.xy;
    vec2 b = uBox.zw;
    float r = min(uRadius, min(b.x, b.y));
    vec2 e = abs(q) - b + r;
    vec2 m = max(e, 0.0);
    d = length(m) + min(max(e.x, e.y), 0.0) - r;
    n = length(m) > 0.0 ? normalize(m) : (e.x > e.y ? vec2(1.0, 0.0) : vec2(0.0, 1.0));
    n *= vec2(q.x < 0.0 ? -1.0 : 1.0, q.y < 0.0 ? -1.0 : 1.0);
  } else {
    vec2 half_ = max(uBox.zw, vec2(1e-3));
    vec3 s = polarSDF((p - uBox.xy) / half_, half_);
    d = s.x;
    n = s.yz;
  }

  float ds = d - n.y * 4.0 * uDpr;
  float shadow = uShadow * (1.0 - smoothstep(-8.0 * uDpr, 22.0 * uDpr, ds));

  float depth = max(-d, 0.0);
  vec2 off = lensOffset(d, n, uBevel, uDisp);
  vec2 sp = uCenter + (p - uCenter) / uZoom + off;
  vec2 muv = (sp - uMenuRect.xy) / uMenuRect.zw;
  vec2 mdx = dFdx(muv);
  vec2 mdy = dFdy(muv);

  float mask = clamp(0.5 - d, 0.0, 1.0);
  vec3 colour = vec3(0.0);
  if (mask > 0.0) {
    vec2 ca = off * uChroma;
    if (dot(ca, ca) < 0.01) colour = frost(sp);
    else colour = vec3(frost(sp + ca).r, frost(sp).g, frost(sp - ca).b);
    float lum = dot(colour, LUMA);
    colour = mix(vec3(lum), colour, uSat);
    float lg = dot(colour, LUMA);
    float lt = dot(tint, LUMA);
    float over = (lg - goal) * side;
    if (over > 0.0 && abs(lg - lt) > 1e-4) {
      float want = goal + side * over * uKeep;
      amount = max(amount, clamp((lg - want) / (lg - lt), 0.0, 1.0));
    }
    colour = mix(colour, tint, amount);
    colour = mix(colour, vec3(1.0), uHaze);
    colour = rimLight(colour, depth, n, uRim, uDpr);
    colour = glowAt(colour, p, uGlow, uGlowR * uDpr);
    if (uContentAlpha > 0.002) {
      vec4 c = softRows(muv, mdx, mdy, uContentBlur);
      colour = colour * (1.0 - c.a * uContentAlpha) + c.rgb * uContentAlpha;
    }
  }
  o = vec4(clamp(colour, 0.0, 1.0) * mask, mask + (1.0 - mask) * shadow);
}`;

function target(gl, w, h) {
  const tex = gl.createTexture();
  gl.bindTexture(gl.TEXTURE_2D, tex);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  const fb = gl.createFramebuffer();
  gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, tex, 0);
  gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  return { tex, fb };
}

function dropTarget(gl, t) {
  if (!t) return;
  gl.deleteFramebuffer(t.fb);
  gl.deleteTexture(t.tex);
}

// 1 / its allocated size and its last texel centre that holds the picture.
const levelInfo = (l) => [1 / Math.max(l.w, 1), 1 / Math.max(l.h, 1), Math.max(l.cw, 1) - 0.5, Math.max(l.ch, 1) - 0.5];

export class MapGlass {
  constructor(gl) {
    this.gl = gl;
    this.vao = gl.createVertexArray();
    this.down = program(gl, DOWN);
    this.blur = program(gl, BLUR);
    this.glass = program(gl, GLASS);
    this.levels = [0, 1, 2].map(() => ({ w: 0, h: 0, cw: 0, ch: 0, a: null, b: null }));
    this.region = { x: 0, y: 0, w: 1, h: 1 };
    this.shapes = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, this.shapes);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.R32F, ANGLES, POLAR_ROWS, 0, gl.RED, gl.FLOAT, null);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
    this.content = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, this.content);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, 1, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  }

  fit(w, h) {
    const { gl } = this;
    this.levels.forEach((l, i) => {
      const cw = Math.max(1, Math.ceil(w / 2 ** i));
      const ch = Math.max(1, Math.ceil(h / 2 ** i));
      if (l.w < cw || l.h < ch) {
        dropTarget(gl, l.a);
        dropTarget(gl, l.b);
        l.w = Math.max(l.w, room(cw));
        l.h = Math.max(l.h, room(ch));
        l.a = target(gl, l.w, l.h);
        l.b = i > 0 ? target(gl, l.w, l.h) : null;
      }
      l.cw = cw;
      l.ch = ch;
    });
  }

  fromCanvas(canvas, r) {
    const { gl } = this;
    this.fit(r.w, r.h);
    gl.bindTexture(gl.TEXTURE_2D, this.levels[0].a.tex);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, true);
    gl.pixelStorei(gl.UNPACK_SKIP_PIXELS, r.x);
    gl.pixelStorei(gl.UNPACK_SKIP_ROWS, r.y);
    try {
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, r.w, r.h, gl.RGBA, gl.UNSIGNED_BYTE, canvas);
    } finally {
      gl.pixelStorei(gl.UNPACK_SKIP_PIXELS, 0);
      gl.pixelStorei(gl.UNPACK_SKIP_ROWS, 0);
      gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    }
    this.region = { ...r };
  }

  pass(prog, src, srcTex, dst, dstFb, extra) {
    const { gl } = this;
    gl.useProgram(prog.p);
    gl.bindFramebuffer(gl.FRAMEBUFFER, dstFb);
    gl.viewport(0, 0, dst.cw, dst.ch);
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, srcTex);
    gl.uniform1i(prog.loc("uSrc"), 0);
    gl.uniform2f(prog.loc("uInv"), 1 / src.w, 1 / src.h);
    gl.uniform2f(prog.loc("uLast"), src.cw - 0.5, src.ch - 0.5);
    if (extra) {
      gl.uniform2f(prog.loc("uDir"), extra.dir[0], extra.dir[1]);
      gl.uniform1f(prog.loc("uSigma"), extra.sigma);
    }
    gl.drawArrays(gl.TRIANGLES, 0, 3);
  }

  blurs(upTo, light, heavy) {
    const { gl } = this;
    const [l0, l1, l2] = this.levels;
    gl.bindVertexArray(this.vao);
    for (const cap of [gl.BLEND, gl.SCISSOR_TEST, gl.DEPTH_TEST, gl.STENCIL_TEST, gl.CULL_FACE]) gl.disable(cap);
    gl.colorMask(true, true, true, true);
    this.pass(this.down, l0, l0.a.tex, l1, l1.a.fb);
    if (upTo > 1) this.pass(this.down, l1, l1.a.tex, l2, l2.a.fb);
    const blur = (l, sigma) => {
      this.pass(this.blur, l, l.a.tex, l, l.b.fb, { dir: [1, 0], sigma });
      this.pass(this.blur, l, l.b.tex, l, l.a.fb, { dir: [0, 1], sigma });
    };
    blur(l1, Math.max(0.5, light / 2));
    if (upTo > 1) blur(l2, Math.max(0.5, heavy / 4));
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  }

  setOutline(row, rho) {
    const { gl } = this;
    const data = rho instanceof Float32Array && rho.length === ANGLES ? rho : Float32Array.from(rho.slice(0, ANGLES));
    gl.bindTexture(gl.TEXTURE_2D, this.shapes);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 4);
    gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, row, ANGLES, 1, gl.RED, gl.FLOAT, data);
  }

  // Every uniform's place looked up now: each first lookup waits on the GPU.
  prime() {
    const { gl } = this;
    const { p, loc } = this.glass;
    const n = gl.getProgramParameter(p, gl.ACTIVE_UNIFORMS) || 0;
    for (let i = 0; i < n; i++) {
      const info = gl.getActiveUniform(p, i);
      if (info) loc(info.name.replace(/\[0\]$/, ""));
    }
  }

  setContent(canvas) {
    const { gl } = this;
    gl.bindTexture(gl.TEXTURE_2D, this.content);
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, true);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, gl.RGBA, gl.UNSIGNED_BYTE, canvas);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR_MIPMAP_LINEAR);
    gl.generateMipmap(gl.TEXTURE_2D);
  }

  draw(list, { fb = null, w, h, origin = { x: 0, y: 0 }, dpr = 1, clear = true, blend } = {}) {
    const { gl } = this;
    const prog = this.glass;
    gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
    gl.viewport(0, 0, w, h);
    for (const cap of [gl.DEPTH_TEST, gl.STENCIL_TEST, gl.CULL_FACE]) gl.disable(cap);
    gl.colorMask(true, true, true, true);
    if (clear) {
      gl.clearColor(0, 0, 0, 0);
      gl.clear(gl.COLOR_BUFFER_BIT);
    }
    if (!list.length) return;
    gl.useProgram(prog.p);
    gl.bindVertexArray(this.vao);
    const units = [
      ["uScene", this.levels[0].a?.tex],
      ["uBlurS", this.levels[1].a?.tex],
      ["uBlurL", this.levels[2].a?.tex],
      ["uShapes", this.shapes],
      ["uContent", this.content],
    ];
    units.forEach(([name, tex], i) => {
      gl.activeTexture(gl.TEXTURE0 + i);
      gl.bindTexture(gl.TEXTURE_2D, tex || null);
      gl.uniform1i(prog.loc(name), i);
    });
    gl.uniform2f(prog.loc("uRes"), w, h);
    gl.uniform2f(prog.loc("uOrigin"), origin.x, origin.y);
    gl.uniform1f(prog.loc("uDpr"), dpr);
    const r = this.region;
    gl.uniform4f(prog.loc("uRegion"), r.x, r.y, r.w, r.h);
    this.levels.forEach((l, i) => gl.uniform4fv(prog.loc(`uTex${i}`), levelInfo(l)));
    gl.uniform1f(prog.loc("uAngles"), ANGLES);
    gl.enable(gl.BLEND);
    gl.blendFunc(...(blend || [gl.ONE, gl.ONE_MINUS_SRC_ALPHA]));
    gl.enable(gl.SCISSOR_TEST);
    for (const shape of list) {
      for (const [name, value] of Object.entries(shape.uniforms)) setUniform(gl, prog.loc(name), value);
      const [x0, y0, x1, y1] = shape.cut;
      const sx0 = clamp(Math.floor(x0), 0, w);
      const sy0 = clamp(Math.floor(h - y1), 0, h);
      const sx1 = clamp(Math.ceil(x1), 0, w);
      const sy1 = clamp(Math.ceil(h - y0), 0, h);
      if (sx1 <= sx0 || sy1 <= sy0) continue;
      gl.scissor(sx0, sy0, sx1 - sx0, sy1 - sy0);
      gl.drawArrays(gl.TRIANGLES, 0, 3);
    }
    gl.disable(gl.SCISSOR_TEST);
    gl.disable(gl.BLEND);
  }

  dispose() {
    const { gl } = this;
    for (const l of this.levels) {
      dropTarget(gl, l.a);
      dropTarget(gl, l.b);
    }
    gl.deleteTexture(this.shapes);
    gl.deleteTexture(this.content);
  }
}

function setUniform(gl, loc, value) {
  if (loc === null) return;
  if (typeof value === "number") gl.uniform1f(loc, value);
  else if (value.length === 2) gl.uniform2fv(loc, value);
  else if (value.length === 3) gl.uniform3fv(loc, value);
  else gl.uniform4fv(loc, value);
}

export function look({ tint, ink, amount, frost, ratio = 3, sat, rim = 0.5, shadow = 0.12, haze = 0, chroma = 0.03 }) {
  const { side, goal } = readable(ink, tint, ratio);
  return { tint: [...tint], amount, frost, side, goal, sat: sat ?? engine.saturation, rim, shadow, haze, chroma };
}

let probe = null;
export function colours(names) {
  if (!probe) {
    probe = document.createElement("span");
    probe.setAttribute("aria-hidden", "true");
    probe.style.cssText = "position:absolute;width:0;height:0;visibility:hidden;pointer-events:none";
    document.body.append(probe);
  }
  const out = {};
  for (const [key, colour] of Object.entries(names)) {
    probe.style.color = "";
    probe.style.color = colour.startsWith("--") ? `var(${colour})` : colour;
    out[key] = parseColour(getComputedStyle(probe).color);
  }
  return out;
}

export function boxOf(el, stage = engine.stage) {
  const r = el.getBoundingClientRect();
  const s = stage ? stage.getBoundingClientRect() : { left: 0, top: 0 };
  return { x: r.left - s.left, y: r.top - s.top, w: r.width, h: r.height };
}

// ---- morphing outlines

export const morph = (spec) => new GlassMorph(spec, { angles: ANGLES });

// A morph's outline now, as the shader and a clip path take it, with its box over all its points
// and the least distance from its centre to one.
export function outlineOf(m, adjust) {
  const s = { ...m.shape() };
  adjust?.(s);
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  let inscribed = Infinity;
  for (const [x, y] of outlinePoints(s.rho, s.cx, s.cy, s.w, s.h)) {
    x0 = Math.min(x0, x);
    y0 = Math.min(y0, y);
    x1 = Math.max(x1, x);
    y1 = Math.max(y1, y);
    inscribed = Math.min(inscribed, Math.hypot(x - s.cx, y - s.cy));
  }
  return { ...s, box: [x0, y0, x1, y1], inscribed };
}

export function outlinePath(s, dx = 0, dy = 0, step = 4) {
  const points = outlinePoints(s.rho, s.cx, s.cy, s.w, s.h, step);
  return points.map(([x, y], i) => `${i ? "L" : "M"}${(x - dx).toFixed(1)},${(y - dy).toFixed(1)}`).join("") + "Z";
}

// ---- the engine

const engine = {
  on: false,
  map: null,
  stage: null,
  measure: null,
  dpr: 1,
  cw: 0,
  ch: 0,
  surfaces: new Map(),
  timers: [],
  time: 0,
  heavy: 24,
  saturation: 1.6,
  listeners: new Set(),
  mapLost: false,
  counts: null,
  undo: [],
};

const reduced = window.matchMedia("(prefers-reduced-motion: reduce)");

export const isOn = () => engine.on;
export const started = () => !!engine.map;
export const still = () => perfStill("motion").matches;
export function onChange(fn) {
  engine.listeners.add(fn);
  return () => engine.listeners.delete(fn);
}

// The frost the stylesheet gives: "blur(24px) saturate(1.6)".
function readFrost() {
  const el = document.querySelector(".shell") || document.documentElement;
  const text = getComputedStyle(el).getPropertyValue("--frost");
  const blur = /blur\(\s*([\d.]+)px\s*\)/.exec(text);
  const sat = /saturate\(\s*([\d.]+)\s*\)/.exec(text);
  engine.heavy = blur ? Number(blur[1]) : 24;
  engine.saturation = sat ? Number(sat[1]) : 1.6;
}

function surfaceOf(name) {
  let s = engine.surfaces.get(name);
  if (!s) {
    s = { name, canvas: null, gl: null, renderer: null, overlay: null, kept: null, content: null, copied: false, heavy: false, blank: true, dirty: false, moving: false, shapes: new Set() };
    engine.surfaces.set(name, s);
  }
  return s;
}

function ownClass(s) {
  if (s.name === "map") return;
  document.documentElement.classList.toggle(`glass-${s.name}`, engine.on && !!s.renderer);
}

function makeCanvas(s) {
  const canvas = document.createElement("canvas");
  canvas.className = "glass-canvas";
  canvas.dataset.glass = s.name;
  canvas.setAttribute("aria-hidden", "true");
  canvas.width = 1;
  canvas.height = 1;
  canvas.hidden = !engine.on;
  s.canvas = canvas;
  s.gl = canvas.getContext("webgl2", { alpha: true, premultipliedAlpha: true, antialias: false, depth: false, stencil: false, preserveDrawingBuffer: false });
  canvas.addEventListener("webglcontextlost", (e) => {
    e.preventDefault();
    if (s.canvas !== canvas) return;
    s.renderer = null;
    ownClass(s);
    turn();
  });
  canvas.addEventListener("webglcontextrestored", () => {
    if (s.canvas === canvas) turn();
  });
  engine.map.getContainer().after(canvas);
}

function ready(s) {
  if (s.renderer) return true;
  try {
    if (!s.canvas) makeCanvas(s);
    if (!s.gl || s.gl.isContextLost()) return false;
    s.renderer = new MapGlass(s.gl);
    s.copied = false;
    s.blank = true;
    s.overlay = null;
    ownClass(s);
    return true;
  } catch (error) {
    warn(error);
    s.renderer = null;
    return false;
  }
}

function tell(on) {
  for (const fn of [...engine.listeners]) {
    try {
      fn(on);
    } catch (error) {
      warn(error);
    }
  }
}

function setOn(on) {
  if (on === engine.on) return;
  engine.on = on;
  document.documentElement.classList.toggle("glass", on);
  for (const s of engine.surfaces.values()) {
    if (s.canvas) s.canvas.hidden = !on;
    ownClass(s);
  }
  if (on) layout();
  tell(on);
  requestAll();
}

function turn() {
  if (!engine.map) return;
  setOn(!perfOn("blur") && !reduced.matches && !engine.mapLost && ready(surfaceOf("map")));
}

function shapesOf() {
  const all = [];
  for (const s of engine.surfaces.values()) all.push(...s.shapes);
  return all;
}

function layout() {
  if (!engine.on || !engine.map) return;
  const canvas = engine.map.getCanvas();
  engine.cw = canvas.width;
  engine.ch = canvas.height;
  engine.dpr = (engine.map.getPixelRatio && engine.map.getPixelRatio()) || window.devicePixelRatio || 1;
  try {
    engine.measure?.();
  } catch (error) {
    warn(error);
  }
  for (const shape of shapesOf()) {
    try {
      shape.measure?.();
    } catch (error) {
      warn(error);
    }
  }
  for (const s of engine.surfaces.values()) {
    s.overlay = null;
    s.kept = null;
  }
  requestAll();
}

// A stage box in device px, grown by pad (padBelow below) and clamped to the map's canvas.
function deviceBox(box, pad, padBelow = pad) {
  const { dpr } = engine;
  const x0 = clamp(Math.floor((box[0] - pad) * dpr), 0, engine.cw);
  const y0 = clamp(Math.floor((box[1] - pad) * dpr), 0, engine.ch);
  const x1 = clamp(Math.ceil((box[2] + pad) * dpr), 0, engine.cw);
  const y1 = clamp(Math.ceil((box[3] + padBelow) * dpr), 0, engine.ch);
  if (x1 <= x0 || y1 <= y0) return null;
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

const inside = (a, b) => a.x >= b.x && a.y >= b.y && a.x + a.w <= b.x + b.w && a.y + a.h <= b.y + b.h;

function visibleShapes(s) {
  return [...s.shapes].filter((shape) => shape.visible());
}

function reachOf(s) {
  let box = null;
  for (const shape of visibleShapes(s)) {
    const e = shape.extent();
    if (!e) continue;
    box = box ? [Math.min(box[0], e[0]), Math.min(box[1], e[1]), Math.max(box[2], e[2]), Math.max(box[3], e[3])] : [...e];
  }
  return box;
}

// A canvas grows at once but shrinks only at rest, only when over 1.6 times too big, and never
// from the size it was readied at: resizing a WebGL canvas waits on the GPU.
function fit(s, box) {
  const need = deviceBox(box, PAD, PAD + 6);
  if (!need) return false;
  const o = s.overlay;
  const big = o && o.w * o.h > 1.6 * need.w * need.h && !(s.kept && inside(o, s.kept));
  if (o && o.w > 0 && inside(need, o) && (s.moving || !big)) return true;
  s.overlay = need;
  const { canvas } = s;
  if (canvas.width !== need.w || canvas.height !== need.h) {
    canvas.width = need.w;
    canvas.height = need.h;
  }
  const { dpr } = engine;
  canvas.style.left = `${need.x / dpr}px`;
  canvas.style.top = `${need.y / dpr}px`;
  canvas.style.width = `${need.w / dpr}px`;
  canvas.style.height = `${need.h / dpr}px`;
  return true;
}

function takeCopy(s, reach) {
  const box = deviceBox(reach, REACH);
  if (!box) {
    s.copied = false;
    return;
  }
  const t0 = performance.now();
  try {
    const heavy = visibleShapes(s).some((shape) => shape.frost() > 0.5);
    s.renderer.fromCanvas(engine.map.getCanvas(), box);
    s.renderer.blurs(heavy ? 2 : 1, LIGHT_BLUR * engine.dpr, engine.heavy * engine.dpr);
    s.copied = true;
    s.heavy = heavy;
  } catch (error) {
    warn(error);
    s.copied = false;
  }
  count(s, "copies", performance.now() - t0);
}

function drawSurface(s) {
  s.dirty = false;
  if (!engine.on || !s.renderer) return;
  const reach = reachOf(s);
  if (!reach && s.blank) return;
  const t0 = performance.now();
  const list = [];
  if (reach) {
    const want = deviceBox(reach, REACH);
    const heavy = visibleShapes(s).some((shape) => shape.frost() > 0.5);
    const fresh = s.copied && want && inside(want, s.renderer.region) && (s.heavy || !heavy);
    if (!fresh) {
      // A fresh copy comes with the map's next frame, and the glass is drawn then.
      engine.map.triggerRepaint();
      fit(s, reach);
      return;
    }
    if (!fit(s, reach)) return;
    const origin = { x: s.overlay.x, y: s.overlay.y };
    let row = 0;
    for (const shape of visibleShapes(s)) {
      const u = shape.uniforms(engine.dpr, origin);
      if (!u) continue;
      if (u.outline && row < POLAR_ROWS) {
        s.renderer.setOutline(row, u.outline);
        u.uniforms.uPolar = ++row;
      }
      list.push(u);
    }
  }
  const o = s.overlay || { x: 0, y: 0, w: 1, h: 1 };
  try {
    const { gl } = s;
    s.renderer.draw(list, { w: Math.max(1, o.w), h: Math.max(1, o.h), origin: { x: o.x, y: o.y }, dpr: engine.dpr, clear: true, blend: [gl.ONE, gl.ONE_MINUS_SRC_ALPHA] });
  } catch (error) {
    warn(error);
  }
  s.blank = list.length === 0;
  count(s, "frames", performance.now() - t0);
}

function onRender() {
  if (!engine.on) return;
  const canvas = engine.map.getCanvas();
  if (canvas.width !== engine.cw || canvas.height !== engine.ch) layout();
  for (const s of engine.surfaces.values()) {
    const reach = reachOf(s);
    if (!reach && s.blank) continue;
    if (!ready(s)) continue;
    if (reach) takeCopy(s, reach);
    drawSurface(s);
  }
}

// The glass on the liquid loop: its own time, its timers, its shapes stepped.
const loop = {
  step(dt) {
    if (!engine.on) return false;
    const t0 = performance.now();
    engine.time += dt;
    const due = engine.timers.filter((t) => t.at <= engine.time);
    engine.timers = engine.timers.filter((t) => t.at > engine.time);
    for (const t of due) {
      try {
        t.fn();
      } catch (error) {
        warn(error);
      }
    }
    let any = false;
    for (const s of engine.surfaces.values()) {
      s.moving = false;
      for (const shape of s.shapes) {
        try {
          if (shape.step(dt)) s.moving = true;
        } catch (error) {
          warn(error);
        }
      }
    }
    if (engine.timers.length) surfaceOf("map").moving = true;
    if (engine.counts) engine.counts.stepMs += performance.now() - t0;
    for (const s of engine.surfaces.values()) {
      if (s.moving) any = true;
      if (!s.dirty && !s.moving) continue;
      if (s.renderer) drawSurface(s);
      else if (!reachOf(s) || !ready(s)) s.dirty = false;
      else drawSurface(s);
    }
    return any || engine.timers.length > 0;
  },
};

export function request(name = "map") {
  if (!engine.on) return;
  surfaceOf(name).dirty = true;
  wake(loop);
}

function requestAll() {
  for (const name of engine.surfaces.keys()) request(name);
}

export function drawNow(name = "map") {
  const s = surfaceOf(name);
  if (!engine.on || !s.renderer) {
    request(name);
    return;
  }
  drawSurface(s);
}

export function add(shape, name = "map") {
  surfaceOf(name).shapes.add(shape);
  layout();
  return shape;
}

export function remove(shape) {
  for (const s of engine.surfaces.values()) s.shapes.delete(shape);
  requestAll();
}

export function after(seconds, fn, group) {
  engine.timers.push({ at: engine.time + seconds, fn, group });
  if (engine.on) wake(loop);
}

export function cancel(group) {
  engine.timers = engine.timers.filter((t) => t.group !== group);
}

// Made ready ahead at a quiet moment: the textures of the largest size expected, so the first
// open makes nothing for the first time.
export function warm(box, rows, name = "map", key = null) {
  const s = surfaceOf(name);
  if (!engine.on || !ready(s)) return;
  try {
    fit(s, [box.x, box.y, box.x + box.w, box.y + box.h]);
    s.kept = s.overlay && { ...s.overlay };
    const copy = deviceBox([box.x, box.y, box.x + box.w, box.y + box.h], REACH);
    if (copy) {
      s.renderer.fromCanvas(engine.map.getCanvas(), copy);
      s.renderer.blurs(2, LIGHT_BLUR * engine.dpr, engine.heavy * engine.dpr);
    }
    s.renderer.prime();
    if (rows) {
      s.content = null;
      s.renderer.setContent(rows);
      s.content = { key, by: s.renderer };
    }
    s.renderer.draw([], { w: s.canvas.width, h: s.canvas.height, clear: true });
  } catch (error) {
    warn(error);
  }
  s.copied = false;
  s.blank = true;
  request(name);
}

// The rows into the map glass's content texture; `key` names what they show, and the same key
// again uploads nothing.
export function setContent(canvas, key = null) {
  const s = engine.surfaces.get("map");
  if (!engine.on || !s?.renderer) return false;
  if (key !== null && s.content?.key === key && s.content.by === s.renderer) return true;
  try {
    s.renderer.setContent(canvas);
    s.content = { key, by: s.renderer };
    return true;
  } catch (error) {
    warn(error);
    s.content = null;
    return false;
  }
}

function count(s, what, ms) {
  const c = engine.counts;
  if (!c) return;
  const by = (c.by[s.name] ||= { frames: 0, frameMs: 0, copies: 0, copyMs: 0 });
  const ms_ = what === "frames" ? "frameMs" : "copyMs";
  c[what]++;
  c[ms_] += ms;
  by[what]++;
  by[ms_] += ms;
}

// Counting from now on: frames drawn and their script time, copies and theirs, time stepping.
export function measure(on = true) {
  engine.counts = on ? { frames: 0, frameMs: 0, copies: 0, copyMs: 0, stepMs: 0, by: {} } : null;
  return () => (engine.counts ? JSON.parse(JSON.stringify(engine.counts)) : null);
}

// ---- lifecycle

export function start({ map, stage, measure: measureFn }) {
  if (engine.map) return;
  readFrost();
  engine.map = map;
  engine.stage = stage;
  engine.measure = measureFn;
  engine.time = 0;
  engine.mapLost = false;
  const listen = (target, type, fn) => {
    target.addEventListener(type, fn);
    engine.undo.push(() => target.removeEventListener(type, fn));
  };
  map.on("render", onRender);
  engine.undo.push(() => map.off("render", onRender));
  const lost = () => {
    engine.mapLost = true;
    turn();
  };
  const back = () => {
    engine.mapLost = false;
    turn();
  };
  map.on("webglcontextlost", lost);
  map.on("webglcontextrestored", back);
  engine.undo.push(() => {
    map.off("webglcontextlost", lost);
    map.off("webglcontextrestored", back);
  });
  listen(reduced, "change", turn);
  listen(window, "resize", layout);
  const observer = new ResizeObserver(() => layout());
  observer.observe(stage);
  engine.undo.push(() => observer.disconnect());
  surfaceOf("map");
  turn();
}

export function stop() {
  if (!engine.map) return;
  if (engine.on) {
    engine.on = false;
    tell(false);
  }
  for (const undo of engine.undo.splice(0)) undo();
  const root = document.documentElement.classList;
  root.remove("glass");
  for (const s of engine.surfaces.values()) {
    root.remove(`glass-${s.name}`);
    const canvas = s.canvas;
    s.canvas = null;
    try {
      s.renderer?.dispose();
      s.gl?.getExtension("WEBGL_lose_context")?.loseContext();
    } catch (error) {
      warn(error);
    }
    canvas?.remove();
  }
  engine.surfaces.clear();
  engine.listeners.clear();
  engine.timers = [];
  engine.map = null;
  engine.stage = null;
  engine.measure = null;
  engine.counts = null;
  probe?.remove();
  probe = null;
}

onPerf(() => turn());
onTheme(() => {
  if (engine.map) requestAll();
});

