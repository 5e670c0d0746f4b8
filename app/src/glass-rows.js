// The map menu's rows painted into a canvas, near enough as the page draws them, so that the glass
// can carry them while it morphs: fills, plain gradients, pictures, words, icons (ligatures of the
// symbol font), SVG paths and inset rings. The panel's own fill and opacity stay out: the glass is
// its background. A cross-origin picture taints the canvas; the upload then fails and the caller
// shows the real rows instead.

export const MOST_RATIO = 3;

// Alpha of a computed colour: "transparent" or empty 0, "… / a)" or "rgba(…, a)" a, else 1.
export function alphaOf(colour) {
  const s = String(colour || "").trim();
  if (!s || s === "transparent") return 0;
  const slash = /\/\s*([\d.]+)(%?)\s*\)\s*$/.exec(s);
  if (slash) return Number(slash[1]) / (slash[2] ? 100 : 1);
  const rgba = /^rgba\(([^)]*)\)$/.exec(s);
  if (rgba) {
    const parts = rgba[1].split(",");
    if (parts.length === 4) return Number(parts[3]);
  }
  return 1;
}

// Splits at the commas that aren't inside parentheses.
function topLevel(text) {
  const out = [];
  let depth = 0;
  let from = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === "(") depth++;
    else if (c === ")") depth--;
    else if (c === "," && depth === 0) {
      out.push(text.slice(from, i).trim());
      from = i + 1;
    }
  }
  out.push(text.slice(from).trim());
  return out;
}

// The colour at the head of a stop ("rgb(1, 2, 3) 40%" → "rgb(1, 2, 3)").
function leadingColour(stop) {
  const call = /^[a-z-]+\(/i.exec(stop);
  if (!call) return stop.split(/\s+/)[0];
  let depth = 0;
  for (let i = call[0].length - 1; i < stop.length; i++) {
    if (stop[i] === "(") depth++;
    else if (stop[i] === ")" && --depth === 0) return stop.slice(0, i + 1);
  }
  return stop;
}

// The colours of a plain top-to-bottom linear gradient, or null for anything else (an angle, a
// "to" direction, several layers, fewer than two stops).
export function gradientStops(image) {
  const s = String(image || "").trim();
  const m = /^linear-gradient\((.*)\)$/s.exec(s);
  if (!m || topLevel(s).length > 1) return null;
  const parts = topLevel(m[1]);
  if (/^(to\s|[-\d.]+(deg|turn|rad|grad)\b)/i.test(parts[0])) return null;
  const colours = parts.map(leadingColour);
  return colours.length >= 2 ? colours : null;
}

// An inset ring: one shadow of one colour, offsets and blur 0 px, a spread above 0, "inset".
export function insetRing(shadow) {
  const s = String(shadow || "").trim();
  if (!s || s === "none" || topLevel(s).length > 1) return null;
  const colour = leadingColour(s.replace(/\binset\b/, "").trim());
  const rest = s.replace(colour, "").trim().split(/\s+/);
  const inset = rest.includes("inset");
  const lengths = rest.filter((t) => t !== "inset");
  if (!inset || lengths.length !== 4 || !lengths.every((t) => /^-?[\d.]+px$/.test(t))) return null;
  const [x, y, blur, spread] = lengths.map(parseFloat);
  if (x || y || blur || !(spread > 0)) return null;
  return { colour, spread };
}

// The inline clip path "path(…)" (with or without "evenodd,") as its data and rule.
export function clipOf(text) {
  const m = /^path\(\s*(?:(evenodd|nonzero)\s*,\s*)?(["'])(.*)\2\s*\)$/s.exec(String(text || "").trim());
  return m ? { d: m[3], rule: m[1] || "nonzero" } : null;
}

const radius = (text, w, h) => {
  const v = parseFloat(text) || 0;
  const r = String(text).trim().endsWith("%") ? (v / 100) * Math.min(w, h) : v;
  return Math.max(0, Math.min(r, w / 2, h / 2));
};

function radiiOf(cs, w, h) {
  return [cs.borderTopLeftRadius, cs.borderTopRightRadius, cs.borderBottomRightRadius, cs.borderBottomLeftRadius].map((t) => radius(t, w, h));
}

function rounded(g, x, y, w, h, [a, b, c, d]) {
  g.beginPath();
  g.moveTo(x + a, y);
  g.lineTo(x + w - b, y);
  g.arcTo(x + w, y, x + w, y + b, b);
  g.lineTo(x + w, y + h - c);
  g.arcTo(x + w, y + h, x + w - c, y + h, c);
  g.lineTo(x + d, y + h);
  g.arcTo(x, y + h, x, y + h - d, d);
  g.lineTo(x, y + a);
  g.arcTo(x, y, x + a, y, a);
  g.closePath();
}

function ring(g, cs, x, y, w, h) {
  const r = insetRing(cs.boxShadow);
  if (!r || alphaOf(r.colour) === 0) return;
  const radii = radiiOf(cs, w, h);
  g.save();
  rounded(g, x, y, w, h, radii);
  g.clip();
  g.lineWidth = 2 * r.spread;
  g.strokeStyle = r.colour;
  g.stroke();
  g.restore();
}

// The font's ascent and descent, as a line box centres them.
function metrics(g) {
  const m = g.measureText("Hg");
  const ascent = m.fontBoundingBoxAscent ?? m.actualBoundingBoxAscent;
  const descent = m.fontBoundingBoxDescent ?? m.actualBoundingBoxDescent;
  return { ascent, descent };
}

function textAt(g, text, rect, m) {
  const baseline = rect.top + rect.height / 2 + (m.ascent - m.descent) / 2;
  g.fillText(text, rect.left, baseline);
}

function paintText(g, node, cs) {
  const raw = node.data;
  const start = raw.search(/\S/);
  if (start < 0 || alphaOf(cs.color) === 0) return;
  const end = raw.length - (raw.length - raw.trimEnd().length);
  g.font = `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
  g.letterSpacing = cs.letterSpacing === "normal" ? "0px" : cs.letterSpacing;
  g.fillStyle = cs.color;
  g.textBaseline = "alphabetic";
  g.textAlign = "left";
  const m = metrics(g);
  const upper = cs.textTransform === "uppercase";
  const shown = (t) => (upper ? t.toUpperCase() : t);
  const range = document.createRange();
  range.setStart(node, start);
  range.setEnd(node, end);
  const lines = [...range.getClientRects()].filter((r) => r.width > 0);
  if (lines.length === 1) textAt(g, shown(raw.slice(start, end)), lines[0], m);
  else if (lines.length > 1) {
    for (const word of raw.slice(0, end).matchAll(/\S+/g)) {
      range.setStart(node, word.index);
      range.setEnd(node, word.index + word[0].length);
      const box = [...range.getClientRects()].find((r) => r.width > 0);
      if (box) textAt(g, shown(word[0]), box, m);
    }
  }
  range.detach?.();
}

function paintImage(g, img, cs, x, y, w, h) {
  if (!img.complete || !img.naturalWidth) return;
  const nw = img.naturalWidth;
  const nh = img.naturalHeight;
  const scale = Math.max(w / nw, h / nh);
  const sw = w / scale;
  const sh = h / scale;
  g.save();
  rounded(g, x, y, w, h, radiiOf(cs, w, h));
  g.clip();
  g.filter = cs.filter && cs.filter !== "none" ? cs.filter : "none";
  g.drawImage(img, (nw - sw) / 2, (nh - sh) / 2, sw, sh, x, y, w, h);
  g.restore();
}

function paintPath(g, el, cs, alpha) {
  const d = el.getAttribute("d");
  const m = el.getScreenCTM();
  if (!d || !m) return;
  const path = new Path2D(d);
  g.save();
  g.transform(m.a, m.b, m.c, m.d, m.e, m.f);
  if (cs.fill && cs.fill !== "none" && !cs.fill.startsWith("url(")) {
    g.globalAlpha = alpha * Number(cs.fillOpacity || 1);
    g.fillStyle = cs.fill;
    g.fill(path, cs.fillRule === "evenodd" ? "evenodd" : "nonzero");
  }
  const width = parseFloat(cs.strokeWidth) || 0;
  if (cs.stroke && cs.stroke !== "none" && !cs.stroke.startsWith("url(") && width > 0) {
    g.globalAlpha = alpha * Number(cs.strokeOpacity || 1);
    g.strokeStyle = cs.stroke;
    g.lineWidth = width;
    g.stroke(path);
  }
  g.restore();
}

// The ring of an absolutely placed ::after with content, in the element's padding box.
function afterRing(g, el, rect) {
  const ps = getComputedStyle(el, "::after");
  if (!ps.content || ps.content === "none" || ps.content === "normal" || ps.position !== "absolute") return;
  const w = parseFloat(ps.width);
  const h = parseFloat(ps.height);
  if (!(w > 0 && h > 0)) return;
  ring(g, ps, rect.left + el.clientLeft + (parseFloat(ps.left) || 0), rect.top + el.clientTop + (parseFloat(ps.top) || 0), w, h);
}

function paintNode(g, el, opacity) {
  if (el instanceof HTMLCanvasElement || el.classList?.contains("liquid-light")) return;
  const cs = getComputedStyle(el);
  if (cs.display === "none" || cs.visibility === "hidden") return;
  const alpha = opacity * Number(cs.opacity);
  if (!(alpha > 0.01)) return;
  const inline = el.style?.clipPath || "";
  if (inline.startsWith("inset(50%)")) return;
  const rect = el.getBoundingClientRect();
  g.save();
  g.globalAlpha = alpha;
  const clip = clipOf(inline);
  if (clip) {
    g.translate(rect.left, rect.top);
    g.clip(new Path2D(clip.d), clip.rule);
    g.translate(-rect.left, -rect.top);
  }
  if (el instanceof SVGElement) {
    if (el instanceof SVGPathElement) paintPath(g, el, cs, alpha);
    else for (const child of el.children) paintNode(g, child, alpha);
    g.restore();
    return;
  }
  const { left: x, top: y, width: w, height: h } = rect;
  if (alphaOf(cs.backgroundColor) > 0) {
    rounded(g, x, y, w, h, radiiOf(cs, w, h));
    g.fillStyle = cs.backgroundColor;
    g.fill();
  }
  const stops = gradientStops(cs.backgroundImage);
  if (stops) {
    const grad = g.createLinearGradient(0, y, 0, y + h);
    stops.forEach((c, i) => grad.addColorStop(i / (stops.length - 1), c));
    rounded(g, x, y, w, h, radiiOf(cs, w, h));
    g.fillStyle = grad;
    g.fill();
  }
  if (el instanceof HTMLImageElement) paintImage(g, el, cs, x, y, w, h);
  for (const node of el.childNodes) if (node.nodeType === Node.TEXT_NODE) paintText(g, node, cs);
  for (const child of [...(el.shadowRoot?.children || []), ...el.children]) paintNode(g, child, alpha);
  ring(g, cs, x, y, w, h);
  afterRing(g, el, rect);
  g.restore();
}

// Paints the panel's children into `canvas` at the pixel ratio (at most 3), sized to the panel.
export function paintRows(panel, canvas, dpr = window.devicePixelRatio || 1) {
  const ratio = Math.min(dpr || 1, MOST_RATIO);
  const box = panel.getBoundingClientRect();
  const w = Math.max(1, Math.round(box.width * ratio));
  const h = Math.max(1, Math.round(box.height * ratio));
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  const g = canvas.getContext("2d");
  g.setTransform(1, 0, 0, 1, 0, 0);
  g.clearRect(0, 0, w, h);
  g.setTransform(ratio, 0, 0, ratio, -box.left * ratio, -box.top * ratio);
  for (const child of panel.children) paintNode(g, child, 1);
  g.setTransform(1, 0, 0, 1, 0, 0);
  return canvas;
}
