// The rows painter on a fixture panel: paints it into a canvas laid over white, as the screenshot
// of the real panel is, and answers the pixels of both for the test to compare.
import { paintRows } from "./glass-rows.js";

const panel = document.getElementById("panel");

async function pixelsOf(source, w, h) {
  const c = document.createElement("canvas");
  c.width = w;
  c.height = h;
  const g = c.getContext("2d");
  g.fillStyle = "#fff";
  g.fillRect(0, 0, w, h);
  g.drawImage(source, 0, 0, w, h);
  return g.getImageData(0, 0, w, h).data;
}

// How far the painted rows are from the screenshot (a PNG's data URL): the mean difference per
// channel (0 to 255) and the share of pixels off by more than 64 in any channel.
window.compare = async (shot) => {
  const rows = paintRows(panel, document.createElement("canvas"), 1);
  const img = new Image();
  img.src = shot;
  await img.decode();
  const w = rows.width;
  const h = rows.height;
  const a = await pixelsOf(rows, w, h);
  const b = await pixelsOf(img, w, h);
  let sum = 0;
  let off = 0;
  for (let i = 0; i < a.length; i += 4) {
    let most = 0;
    for (let k = 0; k < 3; k++) {
      const d = Math.abs(a[i + k] - b[i + k]);
      sum += d;
      most = Math.max(most, d);
    }
    if (most > 64) off++;
  }
  return { mean: sum / ((a.length / 4) * 3), off: off / (a.length / 4), size: [w, h], shot: [img.naturalWidth, img.naturalHeight] };
};

window.pageReady = Promise.all([document.fonts.ready, ...[...panel.querySelectorAll("img")].map((i) => i.decode())]).then(() => true);
