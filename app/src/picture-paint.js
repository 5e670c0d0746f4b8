// A part of the page painted into a PNG as the page shows it: boxes with their colours and corners,
// one-line texts in their faces. The flight summary and a group flight's results are saved this way.

// A canvas the size of `node` at the screen's pixel ratio, drawn on in the page's CSS pixels.
export function canvasFor(node) {
  const origin = node.getBoundingClientRect();
  const ratio = window.devicePixelRatio || 1;
  const canvas = document.createElement("canvas");
  canvas.width = Math.round(origin.width * ratio);
  canvas.height = Math.round(origin.height * ratio);
  const g = canvas.getContext("2d");
  g.scale(ratio, ratio);
  return { canvas, g, origin };
}

export function paintBox(g, node, origin) {
  const style = getComputedStyle(node);
  const colour = style.backgroundColor;
  if (!colour || colour === "transparent" || colour === "rgba(0, 0, 0, 0)") return;
  const r = node.getBoundingClientRect();
  g.fillStyle = colour;
  g.beginPath();
  g.roundRect(r.left - origin.left, r.top - origin.top, r.width, r.height, parseFloat(style.borderTopLeftRadius) || 0);
  g.fill();
}

// Draws a one-line text where the page shows it, cut with an ellipsis where the page cuts it.
export function paintText(g, node, origin) {
  if (node.hidden || !node.textContent || !node.getClientRects().length) return;
  const style = getComputedStyle(node);
  let text = node.textContent;
  if (style.textTransform === "uppercase") text = text.toUpperCase();
  g.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
  if ("letterSpacing" in g) g.letterSpacing = style.letterSpacing === "normal" ? "0px" : style.letterSpacing;
  g.fillStyle = style.color;
  g.textBaseline = "alphabetic";
  const range = document.createRange();
  range.selectNodeContents(node);
  const at = range.getBoundingClientRect();
  const box = node.getBoundingClientRect();
  const room = box.right - at.left;
  if (g.measureText(text).width > room + 0.5) {
    while (text && g.measureText(text + "…").width > room) text = text.slice(0, -1);
    text = text.trimEnd() + "…";
  }
  const m = g.measureText(text);
  const ascent = m.fontBoundingBoxAscent;
  const descent = m.fontBoundingBoxDescent;
  const baseline = at.top + (at.height - (ascent + descent)) / 2 + ascent;
  g.fillText(text, at.left - origin.left, baseline - origin.top);
}

export function pngOf(canvas) {
  return new Promise((resolve, reject) =>
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("the picture couldn't be made"))), "image/png"),
  );
}
