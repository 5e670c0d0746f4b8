// The glass's looks and geometry as numbers: readability, mixing looks, the shader's uniforms for a
// look on a shape and the box its drawing is cut to. No page needed, so they're tested on their own.
export const LUMA = [0.2126, 0.7152, 0.0722];
export const PAD = 26;

const clamp = (x, a, b) => Math.min(b, Math.max(a, x));
export const lerp = (a, b, t) => a + (b - a) * t;
export function smoothstep(a, b, x) {
  const t = clamp((x - a) / (b - a), 0, 1);
  return t * t * (3 - 2 * t);
}

// WCAG's relative luminance, and back to the shader's sRGB lightness.
const linear = (c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
const luminance = (rgb) => rgb.reduce((sum, c, i) => sum + linear(c) * LUMA[i], 0);
const gamma = (y) => (y <= 0.0031308 ? 12.92 * y : 1.055 * y ** (1 / 2.4) - 0.055);

// How the glass keeps `ink` readable on it to a contrast of `ratio`: the side of the lightness it
// must stay on and that lightness.
export function readable(ink, tint, ratio = 3) {
  const li = luminance(ink);
  if (li > luminance(tint)) {
    return { side: 1, goal: gamma(Math.max(0, (li + 0.05) / ratio - 0.05)) * 0.94 };
  }
  return { side: -1, goal: Math.min(1, gamma(Math.min(1, ratio * (li + 0.05) - 0.05)) * 1.04) };
}

export function mixLook(a, b, t) {
  if (t <= 0) return a;
  if (t >= 1) return b;
  const out = {};
  for (const key of Object.keys(b)) {
    out[key] = Array.isArray(b[key]) ? b[key].map((v, i) => lerp(a[key][i], v, t)) : lerp(a[key], b[key], t);
  }
  return out;
}

export function parseColour(text) {
  const s = String(text).trim();
  if (s.startsWith("color(")) {
    const n = (s.slice(6).replace(/^\s*[\w-]+/, "").match(/-?[\d.]+(?:e[-+]?\d+)?/gi) || []).map(Number);
    return [n[0] || 0, n[1] || 0, n[2] || 0];
  }
  const n = (s.match(/-?[\d.]+(?:e[-+]?\d+)?/gi) || []).map(Number);
  return [(n[0] || 0) / 255, (n[1] || 0) / 255, (n[2] || 0) / 255];
}

// The shader's uniforms for a look on a shape; the bevel spreads over the whole shape as the lens
// rises, making a dome.
export function uniformsFor(lk, g, dpr, origin) {
  const { cx, cy, hw, hh, radius = 0, polar = 0, lens = 0, bevel = 10, zoom = 1, glow = null, glowR = 30, content = null } = g;
  const ox = origin.x / dpr;
  const oy = origin.y / dpr;
  const inscribed = Math.min(hw, hh);
  const bev = Math.min(inscribed, bevel + (inscribed - bevel) * smoothstep(0, 1, lens));
  const box = [(cx - ox) * dpr, (cy - oy) * dpr, hw * dpr, hh * dpr];
  return {
    uBox: box,
    uCenter: [box[0], box[1]],
    uRadius: radius * dpr,
    uPolar: polar,
    uBevel: bev * dpr,
    uDisp: bev * (0.45 + 0.25 * lens) * dpr,
    uZoom: zoom,
    uFrost: lk.frost,
    uTintColor: lk.tint,
    uTint: lk.amount,
    uGoal: lk.goal,
    uSide: lk.side,
    uHaze: lk.haze,
    uSat: lk.sat,
    uRim: lk.rim,
    uChroma: lk.chroma,
    uShadow: lk.shadow,
    uKeep: 0.3,
    uGlow: glow ? [(glow[0] - ox) * dpr, (glow[1] - oy) * dpr, glow[2]] : [0, 0, 0],
    uGlowR: glowR,
    uCount: 0,
    uMenuRect: content ? [(content.x - ox) * dpr, (content.y - oy) * dpr, content.w * dpr, content.h * dpr] : [0, 0, 1, 1],
    uContentAlpha: content ? content.alpha : 0,
    uContentBlur: content ? content.blur : 0,
  };
}

export function cutFor(x0, y0, x1, y1, dpr, origin) {
  return [(x0 - PAD) * dpr - origin.x, (y0 - PAD) * dpr - origin.y, (x1 + PAD) * dpr - origin.x, (y1 + PAD + 6) * dpr - origin.y];
}

