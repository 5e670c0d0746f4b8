// The panel's frost drawn from the map: the part of the map under the panel, blurred and
// saturated as the stylesheet's `--frost-deep` says, in a small canvas laid under the panel. A
// backdrop filter does the same, but the compositor redoes its blur at full size each time it
// composites the window (each reading shown in the panel, each step of following the plane), which
// in software costs more than the map's own frames. Here the map's drawing buffer is read in the
// frame that drew it, at an eighth of the size, where a blur this wide loses nothing, and only once
// the map shows something new. Until the first copy, and for good after a failure, the
// stylesheet's own backdrop filter stands.
import { perfOn } from "./perf.js";
import { saturation } from "./shared.js";

// CSS px of the map to one texel of the frost.
export const SCALE = 8;
// The least time between two copies while the map keeps drawing; a frame left out is made up by the
// next, or by itself when the map asks for no next.
const COPY_MS = 100;
// How long after a tile or style comes in the map's frames are still copied.
const SETTLE_MS = 500;

// The blur's standard deviation (px) and the saturation in a filter like "blur(28px) saturate(1.25)".
export function frostOf(filter) {
  const blur = /blur\(\s*([\d.]+)px\s*\)/.exec(filter || "");
  const sat = /saturate\(\s*([\d.]+)\s*\)/.exec(filter || "");
  return { sigma: blur ? Number(blur[1]) : 28, sat: sat ? Number(sat[1]) : 1.25 };
}

// A Gaussian of `sigma` texels along rows then columns, edges held, then the saturation matrix of
// the Filter Effects `saturate()`, over RGBA bytes in place; alpha is left opaque.
export function frostPixels(data, w, h, sigma, sat) {
  const reach = Math.max(1, Math.ceil(3 * sigma));
  const weights = new Float32Array(2 * reach + 1);
  let total = 0;
  for (let i = -reach; i <= reach; i++) total += weights[i + reach] = Math.exp(-(i * i) / (2 * sigma * sigma));
  for (let i = 0; i < weights.length; i++) weights[i] /= total;
  const a = new Float32Array(w * h * 3);
  const b = new Float32Array(w * h * 3);
  for (let i = 0, j = 0; i < w * h; i++, j += 4) {
    a[i * 3] = data[j];
    a[i * 3 + 1] = data[j + 1];
    a[i * 3 + 2] = data[j + 2];
  }
  const pass = (from, to, len, lines, step, stride) => {
    for (let line = 0; line < lines; line++) {
      const base = line * stride;
      for (let i = 0; i < len; i++) {
        let r = 0;
        let g = 0;
        let bl = 0;
        for (let k = -reach; k <= reach; k++) {
          const at = base + Math.min(len - 1, Math.max(0, i + k)) * step;
          const wk = weights[k + reach];
          r += from[at] * wk;
          g += from[at + 1] * wk;
          bl += from[at + 2] * wk;
        }
        const at = base + i * step;
        to[at] = r;
        to[at + 1] = g;
        to[at + 2] = bl;
      }
    }
  };
  pass(a, b, w, h, 3, w * 3);
  pass(b, a, h, w, w * 3, 3);
  const m = saturation(sat);
  for (let i = 0, j = 0; i < w * h; i++, j += 4) {
    const r = a[i * 3];
    const g = a[i * 3 + 1];
    const bl = a[i * 3 + 2];
    for (let c = 0; c < 3; c++) data[j + c] = Math.round(m[c][0] * r + m[c][1] * g + m[c][2] * bl);
    data[j + 3] = 255;
  }
  return data;
}

// The mean of each `block` x `block` square of RGBA bytes read bottom row first (as WebGL reads
// them, alpha premultiplied) over `under` ([r, g, b]), into `out`, top row first.
export function meanBlocks(read, w, h, block, under, out) {
  const tw = w / block;
  const th = h / block;
  const n = block * block;
  for (let ty = 0; ty < th; ty++) {
    for (let tx = 0; tx < tw; tx++) {
      let r = 0;
      let g = 0;
      let b = 0;
      let a = 0;
      for (let y = (th - 1 - ty) * block, ye = y + block; y < ye; y++) {
        for (let i = (y * w + tx * block) * 4, ie = i + block * 4; i < ie; i += 4) {
          r += read[i];
          g += read[i + 1];
          b += read[i + 2];
          a += read[i + 3];
        }
      }
      const clear = 1 - a / n / 255;
      const o = (ty * tw + tx) * 4;
      out[o] = r / n + under[0] * clear;
      out[o + 1] = g / n + under[1] * clear;
      out[o + 2] = b / n + under[2] * clear;
      out[o + 3] = 255;
    }
  }
  return out;
}

// An element's background colour as [r, g, b].
function backgroundOf(el) {
  const m = /rgba?\(([\d.]+),?\s*([\d.]+),?\s*([\d.]+)/.exec(getComputedStyle(el).backgroundColor);
  return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : [0, 0, 0];
}

const warn = (error) => console.warn("frost:", error && error.message ? error.message : error);

// The frost under `panel` (an element over the map's canvas, in the same positioned box), drawn
// from `map` (MapLibre). Answers a function that takes it all away.
export function panelFrost(map, panel) {
  const root = document.documentElement;
  const canvas = document.createElement("canvas");
  canvas.className = "frost-canvas";
  canvas.setAttribute("aria-hidden", "true");
  canvas.width = canvas.height = 1;
  panel.before(canvas);
  // The frost of the panel's whole column, from its top to the map's foot, so that the panel can
  // grow and shrink without a new copy; `copied` is its top left in CSS px of the map.
  let frosted = null;
  let copied = null;
  let read = null;
  let last = -Infinity;
  let failed = false;
  // What the frost was last taken of: it is taken again once the map has moved a texel or more,
  // turned, tilted or zoomed, or drawn a new tile or style; not for each step of a following
  // camera, whose pixel or two the blur can't show.
  let changed = true;
  let seen = null;
  const { sigma, sat } = frostOf(getComputedStyle(panel).getPropertyValue("--frost-deep"));

  const wanted = () => !failed && !perfOn("blur") && !root.classList.contains("glass-panel");
  const boxOf = (el, within) => {
    const a = el.getBoundingClientRect();
    const b = within.getBoundingClientRect();
    return { x: a.left - b.left, y: a.top - b.top, w: a.width, h: a.height };
  };

  const drawn = (on) => {
    if (root.classList.contains("frost-drawn") !== on) root.classList.toggle("frost-drawn", on);
  };
  // A copy on the map's next frame, whenever it comes, however soon after the last.
  const again = () => {
    last = -Infinity;
    changed = true;
    map.triggerRepaint();
  };

  // The column under the panel, taken from the map's canvas within the frame that drew it (its
  // buffer isn't kept after), with the blur's reach round it where the map has it.
  function copy() {
    const source = map.getCanvas();
    const area = boxOf(source, source);
    const p = boxOf(panel, source);
    if (p.w < 1 || area.w < 1) return;
    const ratio = source.width / area.w;
    const reach = 3 * sigma;
    const want = { x: p.x, y: p.y, w: p.w, h: Math.max(p.h, area.h - p.y) };
    const x0 = Math.max(0, want.x - reach);
    const y0 = Math.max(0, want.y - reach);
    const x1 = Math.min(area.w, want.x + want.w + reach);
    const y1 = Math.min(area.h, want.y + want.h + reach);
    if (x1 - x0 < 1 || y1 - y0 < 1) return;
    // Read straight from the map's drawing buffer, then each texel the mean of its block of
    // pixels, so that every pixel counts; what the map leaves clear is its box's own background.
    const block = Math.max(1, Math.round(SCALE * ratio));
    const tw = Math.max(1, Math.floor(((x1 - x0) * ratio) / block));
    const th = Math.max(1, Math.floor(((y1 - y0) * ratio) / block));
    const [rw, rh] = [tw * block, th * block];
    const gl = source.getContext("webgl2") || source.getContext("webgl");
    if (!read || read.length < rw * rh * 4) read = new Uint8Array(rw * rh * 4);
    const bound = gl.getParameter(gl.FRAMEBUFFER_BINDING);
    if (bound) gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    gl.readPixels(Math.floor(x0 * ratio), source.height - Math.floor(y0 * ratio) - rh, rw, rh, gl.RGBA, gl.UNSIGNED_BYTE, read);
    if (bound) gl.bindFramebuffer(gl.FRAMEBUFFER, bound);
    const under = backgroundOf(map.getContainer());
    frosted = new ImageData(tw, th);
    meanBlocks(read, rw, rh, block, under, frosted.data);
    frostPixels(frosted.data, tw, th, sigma / SCALE, sat);
    copied = { x: x0, y: y0 };
    show(true);
  }

  // The panel's part of the column, in the canvas laid over the panel's box; its place and corners
  // set only when they change.
  let placed = "";
  function show(fresh = false) {
    if (!frosted || !wanted()) return;
    const p = boxOf(panel, panel.offsetParent || document.body);
    const inMap = boxOf(panel, map.getCanvas());
    const w = Math.max(1, Math.ceil(p.w / SCALE));
    const h = Math.max(1, Math.ceil(p.h / SCALE));
    const place = `${p.x} ${p.y} ${p.w} ${p.h}`;
    if (place !== placed) {
      placed = place;
      Object.assign(canvas.style, { left: `${p.x}px`, top: `${p.y}px`, width: `${p.w}px`, height: `${p.h}px`, borderRadius: getComputedStyle(panel).borderRadius });
    } else if (!fresh && canvas.width === w && canvas.height === h) return;
    if (canvas.width !== w) canvas.width = w;
    if (canvas.height !== h) canvas.height = h;
    const ox = Math.round((inMap.x - copied.x) / SCALE);
    const oy = Math.round((inMap.y - copied.y) / SCALE);
    // In memory, not on the GPU: WebKit gives an accelerated canvas a GPU context and a cache of its
    // own, some 20 MB under a software renderer, for a picture that changes once in a while.
    canvas.getContext("2d", { willReadFrequently: true }).putImageData(frosted, -ox, -oy, ox, oy, w, h);
    drawn(true);
  }

  // A tile or a style that came in shows a frame or more later (MapLibre keeps drawing what it had
  // until what replaces it is all there): the frames for a moment after it are copied again.
  let changedAt = -Infinity;
  const change = () => {
    changed = true;
    changedAt = performance.now();
  };
  const viewOf = () => `${map.getZoom().toFixed(3)} ${map.getBearing().toFixed(2)} ${map.getPitch().toFixed(2)}`;
  const stale = () => {
    if (changed || performance.now() - changedAt < SETTLE_MS || !seen || seen.view !== viewOf()) return true;
    // How far the centre moved, in CSS px at this zoom (Web Mercator's scale near the centre).
    const now = map.getCenter();
    const perDegree = (512 * 2 ** map.getZoom()) / 360;
    const dx = (now.lng - seen.centre.lng) * perDegree;
    const dy = (now.lat - seen.centre.lat) * perDegree / Math.max(0.05, Math.cos((now.lat * Math.PI) / 180));
    return Math.hypot(dx, dy) >= SCALE;
  };

  function take() {
    last = performance.now();
    changed = false;
    seen = { centre: map.getCenter(), view: viewOf() };
    try {
      copy();
    } catch (error) {
      failed = true;
      drawn(false);
      warn(error);
    }
  }
  // A frame the map drew: copied now if the frost is stale, unless it was copied a moment ago. Then
  // it is left to the next frame if the map has asked for one (MapLibre's own `_frameRequest`),
  // else copied all the same once the map has done with this frame, its buffer still there until
  // the task ends: a frame drawn only to be copied costs the renderer ten times the copy.
  function onRender() {
    if (!wanted() || !stale()) return;
    if (performance.now() - last >= COPY_MS) {
      take();
      return;
    }
    changed = true;
    queueMicrotask(() => {
      if (!map._frameRequest && wanted()) take();
    });
  }
  // The panel's box changed: laid out again from the column while the column holds it, else the
  // map is drawn once more (the panel moved, or showed for the first time).
  const onBox = () => {
    if (!wanted()) return;
    const p = boxOf(panel, map.getCanvas());
    if (p.w < 1) return;
    if (!frosted) {
      again();
      return;
    }
    const [x0, y0] = [copied.x, copied.y];
    const [x1, y1] = [x0 + frosted.width * SCALE, y0 + frosted.height * SCALE];
    if (p.x >= x0 - SCALE && p.y >= y0 - SCALE && p.x + p.w <= x1 + SCALE && p.y + p.h <= y1 + SCALE) show();
    else again();
  };
  const sizes = new ResizeObserver(onBox);
  sizes.observe(panel);
  const marks = new MutationObserver(onBox);
  marks.observe(panel, { attributes: true, attributeFilter: ["hidden", "class", "style"] });
  // Performance mode's blur, or the liquid glass's pane under the panel, take the frost's place.
  let was = wanted();
  const rootMarks = new MutationObserver(() => {
    const now = wanted();
    if (now === was) return;
    was = now;
    if (now) again();
    else drawn(false);
  });
  rootMarks.observe(root, { attributes: true, attributeFilter: ["class"] });
  const onSource = (e) => e.tile && change();
  map.on("styledata", change);
  map.on("sourcedata", onSource);
  map.on("render", onRender);
  return () => {
    map.off("styledata", change);
    map.off("sourcedata", onSource);
    map.off("render", onRender);
    sizes.disconnect();
    marks.disconnect();
    rootMarks.disconnect();
    canvas.remove();
    drawn(false);
  };
}
