// One frame of the main page's map with nothing new to draw, in the page harness (Chromium,
// SwiftShader WebGL, 1280×820, the loopback tile fixtures), in the "flight" mode, centred [0, 20]:
// the median frame flat and on the globe at zoom 2 and zoom 5, the same frame with MapLibre
// redrawing every tile mask (as it does on its own), and each drawn layer's share: the frame
// with it hidden, taken in turn with the whole frame so that the machine's load cancels out.
// Also the draw calls a frame makes, the canvas's drawing buffer and how the WebGL context was
// made. It asserts nothing.
//   node bench/map_frame.mjs [runs]
import { keepFigures, mapPage, median } from "./support/main-page.mjs";
import { answers } from "../tests/web/support/main-page.mjs";
import { idle } from "../tests/web/support/map-page.mjs";

const RUNS = Number(process.argv[2]) || 7;
const VIEWS = [
  { name: "flat, zoom 2", globe: false, zoom: 2 },
  { name: "flat, zoom 5", globe: false, zoom: 5 },
  { name: "globe, zoom 2", globe: true, zoom: 2 },
  { name: "globe, zoom 5", globe: true, zoom: 5 },
];

const { page, close } = await mapPage(answers({ airport_marks: { ok: [] } }));
const lines = [];
try {
  await page.evaluate(() => window.tbnMap.show("flight"));
  lines.push(
    await page.evaluate(() => {
      const map = window.gl;
      const gl = map.painter.context.gl;
      const c = map.getCanvas();
      const a = gl.getContextAttributes();
      const kind = typeof WebGL2RenderingContext === "function" && gl instanceof WebGL2RenderingContext ? "WebGL2" : "WebGL1";
      return `canvas ${c.clientWidth}×${c.clientHeight} CSS px, drawing buffer ${gl.drawingBufferWidth}×${gl.drawingBufferHeight}, devicePixelRatio ${devicePixelRatio}, map pixel ratio ${map.getPixelRatio()}, ${kind}, antialias ${a.antialias}, preserveDrawingBuffer ${a.preserveDrawingBuffer}`;
    }),
  );
  for (const view of VIEWS) {
    await page.evaluate((on) => window.tbnMap.globeOn(on), view.globe);
    await page.evaluate((zoom) => window.gl.jumpTo({ center: [0, 20], zoom }), view.zoom);
    await idle(page);
    const rows = await page.evaluate(async (runs) => {
      const map = window.gl;
      const painter = map.painter;
      const gl = painter.context.gl;
      const ours = painter._renderTileClippingMasks;
      const every = Object.getPrototypeOf(painter)._renderTileClippingMasks;
      const drain = () => gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
      // A frame as the map asks for one: from the repaint asked to the GPU's queue drained.
      const frame = async () => {
        const t0 = performance.now();
        await new Promise((resolve) => {
          map.once("render", resolve);
          map.triggerRepaint();
        });
        drain();
        return performance.now() - t0;
      };
      // The frame as it is and as `change` leaves it, in turn; `undo` puts it back.
      const paired = async (change, undo) => {
        const [whole, changed] = [[], []];
        for (let i = 0; i < runs; i++) {
          whole.push(await frame());
          change();
          changed.push(await frame());
          undo();
        }
        return { whole, changed, saved: whole.map((t, i) => t - changed[i]) };
      };
      const med = (ms) => [...ms].sort((a, b) => a - b)[ms.length >> 1];
      await frame();
      // The GL draw calls of one frame, which the load doesn't change.
      const calls = (masks) => {
        const draw = gl.drawElements;
        let n = 0;
        gl.drawElements = (...args) => {
          n++;
          return draw.apply(gl, args);
        };
        painter._renderTileClippingMasks = masks;
        map._render(performance.now());
        painter._renderTileClippingMasks = ours;
        gl.drawElements = draw;
        return n;
      };
      const out = [{ what: "draws", ours: calls(ours), every: calls(every) }];
      const masks = await paired(
        () => (painter._renderTileClippingMasks = every),
        () => (painter._renderTileClippingMasks = ours),
      );
      out.push({ what: "frame", ms: med(masks.whole) });
      out.push({ what: "every tile mask", ms: med(masks.changed), share: -med(masks.saved) });
      // The layers that draw here: in their zoom range and visible, with something in their tiles.
      const zoom = map.getZoom();
      const drawn = map.getLayersOrder().filter((id) => {
        const layer = map.style._layers[id];
        if (layer.isHidden(zoom)) return false;
        if (layer.type === "background" || layer.type === "custom") return true;
        const tiles = map.style.tileManagers[layer.source];
        if (!tiles) return false;
        return tiles.getVisibleCoordinates(false).some((c) => {
          const tile = tiles.getTile(c);
          return tile && (layer.type === "raster" ? !!tile.texture : !!tile.getBucket(layer));
        });
      });
      for (const id of drawn) {
        const hidden = await paired(
          () => map.setLayoutProperty(id, "visibility", "none"),
          () => map.setLayoutProperty(id, "visibility", "visible"),
        );
        out.push({ what: id, ms: med(hidden.changed), share: med(hidden.saved) });
      }
      return out;
    }, RUNS);
    const [draws, whole] = rows;
    lines.push(`${view.name}: one frame ${whole.ms.toFixed(1)} ms (median of ${RUNS}), ${draws.ours} draw calls (${draws.every} with every tile mask)`);
    for (const row of rows.slice(2)) {
      const label = row.what === "every tile mask" ? "with every tile mask redrawn" : `without ${row.what}`;
      lines.push(`  ${label.padEnd(32)} ${row.ms.toFixed(1).padStart(7)} ms   share ${row.share.toFixed(1).padStart(6)} ms`);
    }
  }
  await page.evaluate(() => window.tbnMap.globeOn(false));
} finally {
  await close();
}
keepFigures("map_frame.txt", lines);
