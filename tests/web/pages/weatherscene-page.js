// Puts the weather scene's module on the page for the tests, with a helper that reads a canvas's
// pixels back through a 2D canvas.
import * as scene from "./wxscene/weatherscene.js";

window.wx = scene;
window.pixels = (canvas) => {
  const c = document.createElement("canvas");
  c.width = canvas.width;
  c.height = canvas.height;
  const x = c.getContext("2d", { willReadFrequently: true });
  x.drawImage(canvas, 0, 0);
  return { data: Array.from(x.getImageData(0, 0, c.width, c.height).data), w: c.width, h: c.height, url: c.toDataURL("image/png") };
};
window.wxReady = true;
