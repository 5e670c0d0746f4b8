// The airport's airline routes on the map in the page harness (Chromium, SwiftShader WebGL, the
// loopback tile fixtures): 300 routes set and handed to the map, then drawn, and a distance slider
// swept over them with `routesShown`. Prints the figures against the budgets (50 ms, 2 ms); it
// asserts nothing.
//   node bench/map_chart.mjs
import { keepFigures, mapPage, median } from "./support/main-page.mjs";
import { answers } from "../tests/web/support/main-page.mjs";
import { idle } from "../tests/web/support/map-page.mjs";


const ROUTES = 300;

const { page, close } = await mapPage(answers({ airport_marks: { ok: [] } }));
try {
  await page.evaluate(() => window.tbnMap.show("airport"));
  await page.evaluate(() => window.gl.jumpTo({ center: [174.79, -37.0], zoom: 3 }));
  await idle(page);

  const figures = await page.evaluate(async (n) => {
    const map = window.gl;
    const from = { code: "HOME", latitude: -37.0, longitude: 174.79 };
    const ends = Array.from({ length: n }, (_, i) => ({
      code: `D${i}`,
      latitude: -60 + ((i * 7919) % 12_000) / 100,
      longitude: -180 + ((i * 104_729) % 36_000) / 100,
      tip: `To D${i}`,
    }));
    // Handed: the lines packed for the layer (in the call itself) and the ends' source loaded in
    // the map's worker. Drawn: then the next frame rendered.
    const handed = () =>
      new Promise((resolve) => {
        const loaded = (e) => {
          if (e.sourceId !== "apt-routes" || !map.isSourceLoaded("apt-routes")) return;
          map.off("sourcedata", loaded);
          resolve();
        };
        map.on("sourcedata", loaded);
      });
    const frame = () =>
      new Promise((resolve) => {
        map.once("render", resolve);
        map.triggerRepaint();
      });
    const set = [];
    const calls = [];
    const drawn = [];
    const frames = [];
    for (let run = 0; run < 7; run++) {
      const mine = ends.map((e) => ({ ...e, code: `${e.code}-${run}` }));
      const t0 = performance.now();
      const there = handed();
      await window.tbnMap.routes(from, mine, {});
      const called = performance.now() - t0;
      await there;
      set.push(performance.now() - t0);
      calls.push(called);
      await frame();
      drawn.push(performance.now() - t0);
      // A frame with nothing new, for the share of the frame itself.
      const f0 = performance.now();
      await frame();
      frames.push(performance.now() - f0);
      await new Promise((resolve) => {
        map.once("idle", resolve);
        map.triggerRepaint();
      });
    }
    const codes = ends.map((e) => `${e.code}-6`);
    const sweep = [];
    for (let k = n; k >= 0; k -= 5) {
      const t0 = performance.now();
      window.tbnMap.routesShown(codes.slice(0, k), { fit: false, dim: codes.slice(k, k + 60) });
      sweep.push(performance.now() - t0);
    }
    return { set, calls, drawn, frames, sweep };
  }, ROUTES);

  const lines = [
    `routes, ${ROUTES} set and handed to the map: ${median(figures.set).toFixed(1)} ms (median of ${figures.set.length}; each ${figures.set.map((t) => t.toFixed(0)).join(", ")}; budget 50 ms); of it the call itself ${median(figures.calls).toFixed(1)} ms`,
    `then drawn, the next frame rendered: ${median(figures.drawn).toFixed(1)} ms (median; a frame with nothing new ${median(figures.frames).toFixed(1)} ms)`,
    `routesShown in a slider sweep: ${median(figures.sweep).toFixed(3)} ms (median of ${figures.sweep.length}; worst ${Math.max(...figures.sweep).toFixed(3)} ms; budget 2 ms)`,
  ];
  keepFigures("map-chart-bench.txt", lines);
} finally {
  await close();
}
