// The map glass's renderer on a checkerboard backdrop: draws one list of shapes and reads back the
// pixels, so the tests can compare what each setting draws.
import { MapGlass } from "./glass.js";
import { contexts } from "./glass-renderer.js";

const SIZE = 256;

function checkerboard(square) {
  const c = document.createElement("canvas");
  c.width = SIZE;
  c.height = SIZE;
  const g = c.getContext("2d");
  for (let y = 0; y < SIZE; y += square) {
    for (let x = 0; x < SIZE; x += square) {
      g.fillStyle = ((x + y) / square) % 2 ? "#000" : "#fff";
      g.fillRect(x, y, square, square);
    }
  }
  return c;
}

const canvas = document.createElement("canvas");
canvas.width = SIZE;
canvas.height = SIZE;
document.body.append(canvas);
const gl = canvas.getContext("webgl2", { alpha: true, premultipliedAlpha: true, antialias: false, preserveDrawingBuffer: true });
const renderer = new MapGlass(gl);
const backdrop = checkerboard(8);

// The uniforms of a plain glass that shows its backdrop as it is: no tint, rim, shadow or lens.
const PLAIN = {
  uBox: [128, 128, 100, 100], uCenter: [128, 128], uRadius: 0, uPolar: 0, uBevel: 1, uDisp: 0, uZoom: 1,
  uFrost: 0, uTintColor: [0, 0, 0], uTint: 0, uGoal: 1, uSide: 1, uKeep: 0.3, uHaze: 0, uSat: 1, uRim: 0,
  uChroma: 0, uShadow: 0, uGlow: [0, 0, 0], uGlowR: 30, uCount: 0, uMenuRect: [0, 0, 1, 1], uContentAlpha: 0, uContentBlur: 0,
};

// Draws shapes (each a partial set of uniforms over PLAIN) and answers the RGBA bytes, rows from the
// top: as bytes, which reach the test as they are, where a plain array goes number by number.
function draw(shapes, { copy = true, outline = null } = {}) {
  if (copy) {
    renderer.fromCanvas(backdrop, { x: 0, y: 0, w: SIZE, h: SIZE });
    renderer.blurs(2, 5, 24);
  }
  if (outline) renderer.setOutline(0, outline);
  const list = shapes.map((u) => ({ uniforms: { ...PLAIN, ...u }, cut: [0, 0, SIZE, SIZE] }));
  renderer.draw(list, { w: SIZE, h: SIZE, origin: { x: 0, y: 0 }, dpr: 1, clear: true, blend: [gl.ONE, gl.ONE_MINUS_SRC_ALPHA] });
  const out = new Uint8Array(SIZE * SIZE * 4);
  gl.readPixels(0, 0, SIZE, SIZE, gl.RGBA, gl.UNSIGNED_BYTE, out);
  const rows = new Uint8Array(out.length);
  for (let y = 0; y < SIZE; y++) rows.set(out.subarray((SIZE - 1 - y) * SIZE * 4, (SIZE - y) * SIZE * 4), y * SIZE * 4);
  return rows;
}

window.probe = { draw, renderer, gl, contexts, backdrop, SIZE };
window.probeReady = true;
