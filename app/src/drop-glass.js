// The flowing selections' glass: while a drop moves it turns to clear glass over what is under it,
// and fills back to its colour as it lands. What is under a drop is painted from the page into two
// textures when it starts to move (the fills as the frosted backdrop, the labels as sharp content),
// and one hidden WebGL 2 context draws every drop's glass, copied in the same task into a 2D canvas
// of the drop's own under its lit labels.
import { stretchKeyword } from "./font-stretch.js";
import { DOWNSAMPLE, GAUSSIAN, contexts, program } from "./glass-renderer.js";
import { cornersOf } from "./liquid.js";
import { perfOn, still } from "./perf.js";

export const MARGIN = 8;
export const FROST = 1;

// A computed colour as [r, g, b, a], each 0..1.
export function rgbaOf(text) {
  const s = String(text).trim();
  const n = (s.replace(/^color\(\s*[\w-]+/, "").match(/-?[\d.]+(?:e[-+]?\d+)?%?/gi) || []).map((v) =>
    v.endsWith("%") ? parseFloat(v) / 100 : Number(v),
  );
  if (!n.length) return [0, 0, 0, 0];
  const scale = s.startsWith("color(") ? 1 : 255;
  return [(n[0] || 0) / scale, (n[1] || 0) / scale, (n[2] || 0) / scale, n.length > 3 ? n[3] : 1];
}

const GLASS = `#version 300 es
precision highp float;
uniform sampler2D uBack;
uniform sampler2D uLight;
uniform sampler2D uHeavy;
uniform sampler2D uContent;
uniform vec2 uSize;
uniform float uDpr;
uniform vec4 uA;
uniform vec4 uAr;
uniform vec4 uB;
uniform vec4 uBr;
uniform float uK;
uniform float uCount;
uniform float uFrost;
uniform float uContentAlpha;
uniform float uFill;
uniform vec3 uColour;
uniform float uMid;
uniform float uHalfH;
uniform float uBevel;
uniform float uPull;
out vec4 o;

// A box with one radius per corner (top-left, top-right, bottom-right, bottom-left), y downward.
float box(vec2 p, vec4 b, vec4 r) {
  vec2 q = p - b.xy;
  float rr = q.x > 0.0 ? (q.y > 0.0 ? r.z : r.y) : (q.y > 0.0 ? r.w : r.x);
  vec2 d = abs(q) - b.zw + rr;
  return min(max(d.x, d.y), 0.0) + length(max(d, 0.0)) - rr;
}

float dist(vec2 p) {
  float d = box(p, uA, uAr);
  if (uCount < 1.5) return d;
  float b = box(p, uB, uBr);
  if (uK <= 0.05) return min(d, b);
  float h = max(uK - abs(d - b), 0.0);
  return min(d, b) - h * h / (4.0 * uK);
}

vec2 uvOf(vec2 q) {
  return vec2(q.x, uSize.y - q.y) / uSize;
}

vec3 frosted(vec2 q) {
  vec2 uv = uvOf(q);
  if (uFrost < 0.5) return mix(texture(uBack, uv).rgb, texture(uLight, uv).rgb, 2.0 * uFrost);
  return mix(texture(uLight, uv).rgb, texture(uHeavy, uv).rgb, 2.0 * uFrost - 1.0);
}

void main() {
  vec2 p = vec2(gl_FragCoord.x, uSize.y - gl_FragCoord.y);
  float d = dist(p);
  float m = clamp(0.5 - d, 0.0, 1.0);
  if (m <= 0.0) {
    o = vec4(0.0);
    return;
  }
  vec2 g = vec2(dist(p + vec2(1.0, 0.0)) - dist(p - vec2(1.0, 0.0)), dist(p + vec2(0.0, 1.0)) - dist(p - vec2(0.0, 1.0)));
  vec2 n = length(g) > 1e-6 ? normalize(g) : vec2(0.0);
  float depth = max(-d, 0.0);
  float x = 1.0 - clamp(depth / max(uBevel, 1.0), 0.0, 1.0);
  float slope = 1.0 - sqrt(max(1.0 - x * x, 0.0));
  vec2 offset = -n * slope * uPull;
  vec2 sp = p + offset;
  vec2 ca = 0.03 * offset;
  vec3 colour = vec3(frosted(sp + ca).r, frosted(sp).g, frosted(sp - ca).b);
  vec4 c = texture(uContent, uvOf(sp));
  colour = colour * (1.0 - c.a * uContentAlpha) + c.rgb * uContentAlpha;
  float k = clamp((uMid - p.y) / max(uHalfH, 1.0), 0.0, 1.0);
  colour *= 1.0 - 0.068 * smoothstep(0.0, 0.35, k) * (1.0 - 0.45 * smoothstep(0.6, 1.0, k));
  colour *= 1.0 - 0.1 * slope;
  float r = 1.0 - smoothstep(0.87 * uDpr, 2.03 * uDpr, depth);
  colour = mix(colour, vec3(0.62), 0.78 * r * (0.7 + 0.3 * abs(n.x)));
  colour = mix(colour, uColour, uFill);
  o = vec4(clamp(colour, 0.0, 1.0) * m, m);
}`;

const STEP = 64;

const ctx = {
  canvas: null,
  gl: null,
  loser: null,
  glass: null,
  down: null,
  blur: null,
  vao: null,
  lost: false,
  failed: false,
  gen: 0,
  looks: new Map(),
  watcher: null,
  made: 0,
};

// Drops' own 2D canvases, kept while their drop lives (a lost context keeps them).
const views = new Map();

const holder = {
  seen: 0,
  onScreen: () => true,
  release() {},
};

const warn = (error) => console.warn("drop glass:", error && error.message ? error.message : error);
const dprNow = () => Math.min(window.devicePixelRatio || 1, 3);

function raise() {
  ctx.gen++;
}

function watch() {
  if (ctx.watcher) return;
  const observer = new MutationObserver(raise);
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-m3-theme", "class", "style"] });
  document.fonts?.addEventListener("loadingdone", raise);
  ctx.watcher = observer;
}

function unwatch() {
  ctx.watcher?.disconnect();
  ctx.watcher = null;
  document.fonts?.removeEventListener("loadingdone", raise);
}

function forgetLooks() {
  const { gl } = ctx;
  if (gl && !gl.isContextLost()) for (const look of ctx.looks.values()) freeLook(gl, look);
  ctx.looks.clear();
}

function freeLook(gl, look) {
  for (const tex of [look.backTex, look.contentTex]) gl.deleteTexture(tex);
  for (const t of look.targets || []) {
    gl.deleteFramebuffer(t.fb);
    gl.deleteTexture(t.tex);
  }
}

function build() {
  const { gl } = ctx;
  ctx.glass = program(gl, GLASS);
  ctx.down = program(gl, DOWNSAMPLE);
  ctx.blur = program(gl, GAUSSIAN);
  ctx.vao = gl.createVertexArray();
  ctx.looks.clear();
}

function make() {
  contexts.claim(holder);
  watch();
  const canvas = document.createElement("canvas");
  canvas.width = STEP;
  canvas.height = STEP;
  canvas.addEventListener("webglcontextlost", (e) => {
    e.preventDefault();
    if (ctx.canvas !== canvas) return;
    ctx.lost = true;
    ctx.looks.clear();
    for (const drop of views.keys()) hide(drop);
  });
  canvas.addEventListener("webglcontextrestored", () => {
    if (ctx.canvas !== canvas) return;
    ctx.lost = false;
    try {
      build();
    } catch (error) {
      warn(error);
      ctx.failed = true;
    }
  });
  const gl = canvas.getContext("webgl2", {
    alpha: true,
    premultipliedAlpha: true,
    antialias: false,
    depth: false,
    stencil: false,
  });
  if (!gl) {
    contexts.drop(holder);
    throw new Error("no WebGL 2");
  }
  ctx.canvas = canvas;
  ctx.gl = gl;
  ctx.loser = gl.getExtension("WEBGL_lose_context");
  ctx.made++;
  build();
}

function ready() {
  if (ctx.failed || ctx.lost) return false;
  if (ctx.gl) return true;
  try {
    make();
    return true;
  } catch (error) {
    warn(error);
    ctx.failed = true;
    return false;
  }
}

// ---- painting what is under a drop

// Each drop's layer size, kept by a resize observer: read in a frame, after the drop has written
// its styles, it would lay the page out every frame.
const sizes = new Map();
const dropsBy = new WeakMap();
let sizer = null;

function sizeOf(drop) {
  let size = sizes.get(drop);
  if (!size) {
    size = { cw: drop.layer.clientWidth, ch: drop.layer.clientHeight };
    sizes.set(drop, size);
    sizer ||= new ResizeObserver((entries) => {
      for (const { target } of entries) {
        const known = sizes.get(dropsBy.get(target));
        if (known) Object.assign(known, { cw: target.clientWidth, ch: target.clientHeight });
      }
    });
    dropsBy.set(drop.layer, drop);
    sizer.observe(drop.layer);
  }
  return size;
}

function unsize(drop) {
  if (!sizes.delete(drop)) return;
  sizer?.unobserve(drop.layer);
}

function regionOf(drop) {
  const dpr = dprNow();
  const { cw, ch } = sizeOf(drop);
  return { dpr, cw, ch, w: Math.round((cw + 2 * MARGIN) * dpr), h: Math.round((ch + 2 * MARGIN) * dpr) };
}

function roundRect(g, x, y, w, h, radii) {
  const cap = Math.min(w, h) / 2;
  g.beginPath();
  g.roundRect(x, y, w, h, radii.map((r) => Math.min(r, cap)));
  g.fill();
}

// The texts of an element that are its own (not its children's).
function texts(g, el, style, origin, scale) {
  for (const node of el.childNodes) {
    if (node.nodeType !== Node.TEXT_NODE) continue;
    const text = node.data.trim();
    if (!text) continue;
    const colour = style.color;
    if (rgbaOf(colour)[3] <= 0) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    let widest = null;
    for (const r of range.getClientRects()) if (!widest || r.width > widest.width) widest = r;
    if (!widest || !widest.width) continue;
    g.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    g.fontStretch = stretchKeyword(style.fontStretch);
    g.letterSpacing = style.letterSpacing === "normal" ? "0px" : style.letterSpacing;
    g.fillStyle = colour;
    g.textBaseline = "alphabetic";
    g.textAlign = "left";
    const m = g.measureText(text);
    const ascent = m.fontBoundingBoxAscent ?? m.actualBoundingBoxAscent;
    const descent = m.fontBoundingBoxDescent ?? m.actualBoundingBoxDescent;
    const x = (widest.left - origin.x) * scale;
    const mid = (widest.top + widest.height / 2 - origin.y) * scale;
    g.fillText(text, x, mid + (ascent - descent) / 2);
  }
}

function walk(drop, el, alpha, paint) {
  if (el === drop.svg || el === drop.lit || el.tagName === "CANVAS" || el.classList.contains("liquid-light")) return;
  const style = getComputedStyle(el);
  if (style.display === "none" || style.visibility === "hidden") return;
  const a = alpha * Number(style.opacity);
  if (a <= 0.01) return;
  paint(el, style, a);
  for (const child of el.children) walk(drop, child, a, paint);
}

function paint(drop, look, region) {
  const { dpr, w, h } = region;
  for (const c of [look.back, look.content]) {
    if (c.width !== w) c.width = w;
    if (c.height !== h) c.height = h;
  }
  const bg = look.back.getContext("2d");
  const fg = look.content.getContext("2d");
  for (const g of [bg, fg]) {
    g.setTransform(1, 0, 0, 1, 0, 0);
    g.clearRect(0, 0, w, h);
    g.setTransform(dpr, 0, 0, dpr, 0, 0);
  }
  // Each choice's own fill, as it is uncovered.
  const aside = [...drop.plain.children].map((copy) => {
    const kept = [copy.style.getPropertyValue("--cover"), copy.style.borderRadius];
    copy.style.removeProperty("--cover");
    copy.style.borderRadius = "";
    return kept;
  });
  try {
    const behind = [];
    let opaque = false;
    for (let el = drop.root.parentElement; el; el = el.parentElement) {
      const colour = getComputedStyle(el).backgroundColor;
      if (rgbaOf(colour)[3] <= 0) continue;
      behind.push(colour);
      if (rgbaOf(colour)[3] > 0.99) {
        opaque = true;
        break;
      }
    }
    if (!opaque) behind.push(document.body ? getComputedStyle(document.body).backgroundColor : "#000");
    if (rgbaOf(behind.at(-1))[3] <= 0.99) behind.push("#000");
    for (const colour of behind.reverse()) {
      bg.fillStyle = colour;
      bg.fillRect(0, 0, w / dpr, h / dpr);
    }
    const frame = drop.layer.getBoundingClientRect();
    const scale = drop.scale || 1;
    const origin = { x: frame.left - MARGIN / scale, y: frame.top - MARGIN / scale };
    walk(drop, drop.root, 1, (el, style, alpha) => {
      const fill = style.backgroundColor;
      if (rgbaOf(fill)[3] > 0) {
        const r = el.getBoundingClientRect();
        bg.globalAlpha = alpha;
        bg.fillStyle = fill;
        roundRect(bg, (r.left - origin.x) * scale, (r.top - origin.y) * scale, r.width * scale, r.height * scale, cornersOf(el));
        bg.globalAlpha = 1;
      }
      fg.globalAlpha = alpha;
      texts(fg, el, style, origin, scale);
      fg.globalAlpha = 1;
    });
    look.colour = rgbaOf(getComputedStyle(drop.shape).fill).slice(0, 3);
  } finally {
    [...drop.plain.children].forEach((copy, i) => {
      const [cover, radius] = aside[i];
      if (cover) copy.style.setProperty("--cover", cover);
      copy.style.borderRadius = radius;
    });
  }
  upload(look);
  blurs(look, dpr);
  look.gen = ctx.gen;
  look.w = w;
  look.h = h;
  look.boxes = drop.boxes;
  stats.paints++;
}

function texture(gl) {
  const tex = gl.createTexture();
  gl.bindTexture(gl.TEXTURE_2D, tex);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  return tex;
}

function upload(look) {
  const { gl } = ctx;
  look.backTex ||= texture(gl);
  look.contentTex ||= texture(gl);
  gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, true);
  gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, true);
  try {
    for (const [tex, canvas] of [
      [look.backTex, look.back],
      [look.contentTex, look.content],
    ]) {
      gl.bindTexture(gl.TEXTURE_2D, tex);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, gl.RGBA, gl.UNSIGNED_BYTE, canvas);
    }
  } finally {
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
    gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
  }
}

function target(gl, w, h) {
  const tex = texture(gl);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
  const fb = gl.createFramebuffer();
  gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, tex, 0);
  return { tex, fb, w, h };
}

const half = (n) => Math.max(1, Math.ceil(n / 2));

function pass(prog, src, dst, extra) {
  const { gl } = ctx;
  gl.useProgram(prog.p);
  gl.bindFramebuffer(gl.FRAMEBUFFER, dst.fb);
  gl.viewport(0, 0, dst.w, dst.h);
  gl.activeTexture(gl.TEXTURE0);
  gl.bindTexture(gl.TEXTURE_2D, src);
  gl.uniform1i(prog.loc("uSrc"), 0);
  gl.uniform2f(prog.loc("uDst"), dst.w, dst.h);
  if (extra) {
    gl.uniform2f(prog.loc("uDir"), extra.dir[0], extra.dir[1]);
    gl.uniform1f(prog.loc("uSigma"), extra.sigma);
  }
  gl.drawArrays(gl.TRIANGLES, 0, 3);
}

// Half and quarter copies of the backdrop, each blurred both ways: once per flow.
function blurs(look, dpr) {
  const { gl } = ctx;
  const hw = half(look.back.width);
  const hh = half(look.back.height);
  if (!look.targets || look.targets[0].w !== hw || look.targets[0].h !== hh) {
    for (const t of look.targets || []) {
      gl.deleteFramebuffer(t.fb);
      gl.deleteTexture(t.tex);
    }
    const qw = half(hw);
    const qh = half(hh);
    look.targets = [target(gl, hw, hh), target(gl, hw, hh), target(gl, qw, qh), target(gl, qw, qh)];
  }
  const [h1, h2, q1, q2] = look.targets;
  gl.bindVertexArray(ctx.vao);
  for (const cap of [gl.BLEND, gl.SCISSOR_TEST, gl.DEPTH_TEST, gl.STENCIL_TEST, gl.CULL_FACE]) gl.disable(cap);
  pass(ctx.down, look.backTex, h1);
  pass(ctx.down, h1.tex, q1);
  const light = Math.min(20, (5 * dpr) / 2);
  const heavy = Math.min(40, (15 * dpr) / 4);
  pass(ctx.blur, h1.tex, h2, { dir: [1, 0], sigma: light });
  pass(ctx.blur, h2.tex, h1, { dir: [0, 1], sigma: light });
  pass(ctx.blur, q1.tex, q2, { dir: [1, 0], sigma: heavy });
  pass(ctx.blur, q2.tex, q1, { dir: [0, 1], sigma: heavy });
  gl.bindFramebuffer(gl.FRAMEBUFFER, null);
}

function lookFor(drop, region) {
  let look = ctx.looks.get(drop);
  if (!look) {
    const canvas = () => document.createElement("canvas");
    look = { back: canvas(), content: canvas(), gen: -1, w: 0, h: 0, boxes: null, colour: [0, 0, 0] };
    ctx.looks.set(drop, look);
  }
  if (look.gen !== ctx.gen || look.w !== region.w || look.h !== region.h || look.boxes !== drop.boxes) paint(drop, look, region);
  return look;
}

// ---- drawing

// The hidden canvas only grows, in 64 px steps.
function grow(w, h) {
  const { canvas } = ctx;
  const cw = Math.max(canvas.width, Math.ceil(w / STEP) * STEP);
  const ch = Math.max(canvas.height, Math.ceil(h / STEP) * STEP);
  if (cw !== canvas.width) canvas.width = cw;
  if (ch !== canvas.height) canvas.height = ch;
}

function uniforms(look, region, shapes, amount) {
  const { dpr } = region;
  const [a, b = a] = shapes;
  const end = (s) => [(s.x + MARGIN) * dpr, (s.y + MARGIN) * dpr, s.w2 * dpr, s.h2 * dpr];
  const radii = (s) => (s.rr && s.rr.length === 4 ? s.rr : [s.r, s.r, s.r, s.r]).map((r) => r * dpr);
  const top = Math.min(...shapes.map((s) => s.y - s.h2));
  const bottom = Math.max(...shapes.map((s) => s.y + s.h2));
  const least = Math.min(...[a, b].map((s) => Math.min(s.w2, s.h2))) * dpr;
  return {
    uA: end(a),
    uAr: radii(a),
    uB: end(b),
    uBr: radii(b),
    uK: (b.k || 0) * dpr,
    uCount: shapes.length,
    uFrost: FROST,
    uContentAlpha: amount >= 0.5 ? 1 : 0,
    uFill: 1 - amount,
    uColour: look.colour,
    uSize: [region.w, region.h],
    uDpr: dpr,
    uMid: ((top + bottom) / 2 + MARGIN) * dpr,
    uHalfH: ((bottom - top) / 2) * dpr,
    uBevel: 0.53 * least,
    uPull: 0.47 * least,
  };
}

function setUniforms(prog, values) {
  const { gl } = ctx;
  for (const [name, v] of Object.entries(values)) {
    const at = prog.loc(name);
    if (!Array.isArray(v)) gl.uniform1f(at, v);
    else if (v.length === 2) gl.uniform2fv(at, v);
    else if (v.length === 3) gl.uniform3fv(at, v);
    else gl.uniform4fv(at, v);
  }
}

// The ends' box in the region's device px, grown by 3 px.
function scissorOf(shapes, region) {
  const { dpr } = region;
  const x0 = Math.floor(Math.min(...shapes.map((s) => (s.x - s.w2 + MARGIN) * dpr)) - 3);
  const x1 = Math.ceil(Math.max(...shapes.map((s) => (s.x + s.w2 + MARGIN) * dpr)) + 3);
  const y0 = Math.floor(Math.min(...shapes.map((s) => (s.y - s.h2 + MARGIN) * dpr)) - 3);
  const y1 = Math.ceil(Math.max(...shapes.map((s) => (s.y + s.h2 + MARGIN) * dpr)) + 3);
  const left = Math.max(0, x0);
  const top = Math.max(0, y0);
  const w = Math.min(region.w, x1) - left;
  const h = Math.min(region.h, y1) - top;
  return w > 0 && h > 0 ? { x: left, y: region.h - top - h, w, h } : null;
}

function render(look, region, shapes, amount) {
  const { gl } = ctx;
  gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  gl.viewport(0, 0, region.w, region.h);
  gl.disable(gl.SCISSOR_TEST);
  gl.disable(gl.BLEND);
  gl.clearColor(0, 0, 0, 0);
  gl.clear(gl.COLOR_BUFFER_BIT);
  const box = scissorOf(shapes, region);
  if (!box) return;
  gl.enable(gl.SCISSOR_TEST);
  gl.scissor(box.x, box.y, box.w, box.h);
  const prog = ctx.glass;
  gl.useProgram(prog.p);
  gl.bindVertexArray(ctx.vao);
  [
    ["uBack", look.backTex],
    ["uLight", look.targets[0].tex],
    ["uHeavy", look.targets[2].tex],
    ["uContent", look.contentTex],
  ].forEach(([name, tex], unit) => {
    gl.activeTexture(gl.TEXTURE0 + unit);
    gl.bindTexture(gl.TEXTURE_2D, tex);
    gl.uniform1i(prog.loc(name), unit);
  });
  setUniforms(prog, uniforms(look, region, shapes, amount));
  gl.drawArrays(gl.TRIANGLES, 0, 3);
  gl.disable(gl.SCISSOR_TEST);
}

function viewOf(drop) {
  let view = views.get(drop);
  if (!view) {
    const canvas = document.createElement("canvas");
    canvas.className = "liquid-glass";
    canvas.setAttribute("aria-hidden", "true");
    canvas.hidden = true;
    drop.layer.insertBefore(canvas, drop.lit);
    view = { canvas, g: canvas.getContext("2d"), margin: MARGIN, glassy: false };
    views.set(drop, view);
  }
  return view;
}

const scrolls = (root) => root.scrollWidth - root.clientWidth > 1 || root.scrollHeight - root.clientHeight > 1;

// Copies the drawn region into the drop's own canvas, less what a scrolling root cuts off.
function show(drop, region) {
  const view = viewOf(drop);
  const { canvas, g } = view;
  if (canvas.hidden) {
    const inside = scrolls(drop.root);
    view.margin = inside ? 0 : MARGIN;
    view.glassy = !inside;
    drop.root.classList.toggle("liquid-glassy", !inside);
  }
  const m = view.margin;
  const { dpr } = region;
  const cut = Math.round((MARGIN - m) * dpr);
  const w = region.w - 2 * cut;
  const h = region.h - 2 * cut;
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  const place = { left: -m + "px", top: -m + "px", width: region.cw + 2 * m + "px", height: region.ch + 2 * m + "px" };
  for (const [key, value] of Object.entries(place)) if (canvas.style[key] !== value) canvas.style[key] = value;
  g.clearRect(0, 0, w, h);
  if (w > 0 && h > 0) g.drawImage(ctx.canvas, cut, ctx.canvas.height - region.h + cut, w, h, 0, 0, w, h);
  canvas.hidden = false;
}

function hide(drop) {
  const view = views.get(drop);
  if (view && !view.canvas.hidden) {
    view.canvas.hidden = true;
    if (view.glassy) drop.root.classList.remove("liquid-glassy");
    view.glassy = false;
  }
  if (drop.gone) {
    unsize(drop);
    views.delete(drop);
    const look = ctx.looks.get(drop);
    if (look && ctx.gl && !ctx.gl.isContextLost()) freeLook(ctx.gl, look);
    ctx.looks.delete(drop);
  }
  return false;
}

function draw(drop, shapes, amount) {
  const t0 = performance.now();
  try {
    if (!may() || !shapes || !shapes.length || !ready()) return hide(drop);
    const region = regionOf(drop);
    if (!region.cw || !region.ch) return hide(drop);
    const look = lookFor(drop, region);
    if (ctx.lost) return hide(drop);
    grow(region.w, region.h);
    render(look, region, shapes, amount);
    show(drop, region);
    stats.frames++;
    return true;
  } catch (error) {
    warn(error);
    ctx.failed = true;
    return hide(drop);
  } finally {
    stats.ms += performance.now() - t0;
  }
}

function may() {
  if (perfOn("blur") || still("motion").matches || ctx.failed) return false;
  if (ctx.lost || (ctx.gl && ctx.gl.isContextLost())) return false;
  return typeof WebGL2RenderingContext !== "undefined";
}

function fresh(drop) {
  const look = ctx.looks.get(drop);
  if (look) look.gen = -1;
}

function stop() {
  unwatch();
  for (const [drop, view] of views) {
    hide(drop);
    view.canvas.remove();
  }
  views.clear();
  for (const drop of [...sizes.keys()]) unsize(drop);
  forgetLooks();
  try {
    if (ctx.gl && !ctx.gl.isContextLost()) ctx.loser?.loseContext();
  } catch (error) {
    warn(error);
  }
  if (ctx.gl) contexts.drop(holder);
  Object.assign(ctx, { canvas: null, gl: null, loser: null, glass: null, down: null, blur: null, vao: null });
  Object.assign(ctx, { lost: false, failed: false });
}

const stats = { frames: 0, ms: 0, paints: 0 };

export const dropGlass = {
  may,
  fresh,
  draw,
  hide,
  stop,
  stats,
  lookOf: (drop) => ctx.looks.get(drop) || null,
  context: {
    get made() {
      return ctx.made;
    },
    get lost() {
      return ctx.lost;
    },
  },
  // Forces a loss; answers the extension, whose restoreContext() brings the context back.
  lose() {
    ctx.loser?.loseContext();
    return ctx.loser;
  },
};
