// The map's tile masks drawn only for the layers that draw, in Chromium (WebGL in software) over
// the loopback tile fixtures: every view draws the same pixels as with MapLibre's own masks, one
// redrawn at each change of source, and the flat map at zoom 2 draws far fewer of them.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startTileServer } from "../fakes/tile_server.mjs";
import { pageTests } from "./support/browser.mjs";
import { answers, drawn, MAIN } from "./support/main-page.mjs";
import { idle, loadMap, mapContextFor, SMALL_MAP } from "./support/map-page.mjs";

const { page, newContext } = pageTests();

let tiles = null;
before(async () => {
  tiles = await startTileServer();
});
after(async () => {
  if (tiles) await tiles.close();
});

// A track from a source of its own between the looks' layers, so that the masks change source.
const TRACK = {
  type: "Feature",
  properties: {},
  geometry: { type: "LineString", coordinates: [[-30, 10], [0, 20], [20, 25], [40, 50]] },
};

const VIEWS = [
  { look: "dark", globe: false, night: false, zoom: 2 },
  { look: "dark", globe: false, night: true, zoom: 5 },
  { look: "colour", globe: false, night: true, zoom: 2 },
  { look: "satellite", globe: false, night: false, zoom: 5 },
  { look: "dark", globe: true, night: true, zoom: 2 },
  { look: "colour", globe: true, night: false, zoom: 5 },
];

// The pixels and the draws are compared frame against frame, in a window of any size: the small
// one, whose frames and read-backs cost less. At zoom 2 it holds fewer tiles, the masks saved
// still more than half.
const SHOWN = { ...MAIN, viewport: SMALL_MAP };

test("every view draws the same pixels with the masks only the drawn layers need, and fewer of them", async () => {
  const context = await mapContextFor(newContext, SHOWN, tiles.hosts);
  try {
    await page("index.html", { ...SHOWN, context, answers: answers() }, async (p) => {
      await drawn(p);
      await loadMap(p);
      await p.evaluate((track) => void window.gl.getSource("live-track").setData(track), TRACK);
      for (const view of VIEWS) {
        await p.evaluate(({ look, globe, night, zoom }) => {
          window.tbnMap.setLook(look);
          window.tbnMap.globeOn(globe);
          window.tbnMap.nightOn(night);
          window.gl.jumpTo({ center: [0, 20], zoom });
        }, view);
        await idle(p);
        const seen = await p.evaluate(() => {
          const map = window.gl;
          const painter = map.painter;
          const gl = painter.context.gl;
          const ours = painter._renderTileClippingMasks;
          const every = Object.getPrototypeOf(painter)._renderTileClippingMasks;
          const draw = gl.drawElements.bind(gl);
          let calls = 0;
          gl.drawElements = (...args) => {
            calls++;
            return draw(...args);
          };
          // A frame drawn now and read back before the page gives it up.
          const frame = (masks) => {
            painter._renderTileClippingMasks = masks;
            calls = 0;
            map._render(performance.now());
            const out = new Uint8Array(gl.drawingBufferWidth * gl.drawingBufferHeight * 4);
            gl.readPixels(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight, gl.RGBA, gl.UNSIGNED_BYTE, out);
            return { out, calls };
          };
          try {
            const before = frame(every);
            const after = frame(ours);
            // A pixel at a time, its bytes looked at only where it differs.
            const [was, now] = [new Uint32Array(before.out.buffer), new Uint32Array(after.out.buffer)];
            let differ = 0;
            let painted = 0;
            for (let i = 0; i < now.length; i++) {
              if (was[i] !== now[i]) for (let k = 4 * i; k < 4 * i + 4; k++) if (before.out[k] !== after.out[k]) differ++;
              if (after.out[4 * i + 3]) painted++;
            }
            return { patched: ours !== every, differ, painted, every: before.calls, ours: after.calls };
          } finally {
            painter._renderTileClippingMasks = ours;
            gl.drawElements = draw;
          }
        });
        const name = JSON.stringify(view);
        assert.ok(seen.patched, name);
        assert.ok(seen.painted > 0, `${name}: something is drawn`);
        assert.equal(seen.differ, 0, `${name}: bytes that differ`);
        assert.ok(seen.ours <= seen.every, `${name}: ${seen.ours} draws against ${seen.every}`);
        if (!view.globe && view.zoom === 2 && view.look === "dark") assert.ok(seen.ours < seen.every / 2, `${name}: ${seen.ours} draws against ${seen.every}`);
      }
    });
  } finally {
    await context.close();
  }
});
