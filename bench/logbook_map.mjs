// The logbook on the map in the page harness (Chromium, SwiftShader WebGL, the loopback tile
// fixtures): flights() for 10,000 entries with simplified tracks, laid out and drawn, the restyle
// of one hover, the line under the pointer, and the lines once zoomed in. Prints the figures; it
// asserts nothing.
//   node bench/logbook_map.mjs [--entries N]
import { keepFigures, mapPage, median } from "./support/main-page.mjs";
import { answers } from "../tests/web/support/main-page.mjs";
import { idle } from "../tests/web/support/map-page.mjs";


const at = process.argv.indexOf("--entries");
const COUNT = at > 0 ? Number(process.argv[at + 1]) : 10_000;

// Flights round New Zealand and across the Tasman and the Pacific, each a track of 40 points as
// the logbook keeps them simplified, a tenth of them imported without one (drawn direct).
function entries(n) {
  const list = [];
  for (let i = 0; i < n; i++) {
    const from = { code: `A${i % 300}`, town: "", latitude: -47 + (i % 97) * 0.2, longitude: 166 + (i % 89) * 0.15 };
    const to = { code: `A${(i * 7) % 300}`, town: "", latitude: -33 + (i % 53) * 0.3, longitude: 151 + ((i * 13) % 211) * 0.2 };
    const track = [];
    if (i % 10) {
      for (let k = 0; k < 40; k++) {
        const f = k / 39;
        track.push([from.latitude + (to.latitude - from.latitude) * f + Math.sin(f * 6) * 0.1, from.longitude + (to.longitude - from.longitude) * f]);
      }
    }
    list.push({ id: `f${i}`, label: `Flight ${i}`, track, from, to });
  }
  return list;
}


const { page, close } = await mapPage(answers());
try {
  await page.evaluate(() => window.tbnMap.show("logbook"));
  await idle(page);
  // Each run: the layout alone, flights() (laid out and handed to the map), then until the map has
  // drawn it and is idle, the GPU's queue drained by a read of one pixel. The entries reach the page
  // first: the browser's tools take hundreds of milliseconds over an argument this size after the
  // function has returned, in the same task, which would be counted as the map's. A collection then
  // finishes that hand-over: the objects the tools made are still new, and moving them on to where
  // a logbook the page holds lives would land in the timed run (~100 ms and half its spread).
  const cdp = await page.context().newCDPSession(page);
  const runs = [];
  for (let run = 0; run < 5; run++) {
    await page.evaluate((list) => {
      window.benchEntries = list;
    }, entries(COUNT));
    await cdp.send("HeapProfiler.collectGarbage");
    runs.push(
      await page.evaluate(async () => {
        const list = window.benchEntries;
        delete window.benchEntries;
        const { paths } = await import("/map-log.js");
        const map = window.gl;
        const t0 = performance.now();
        window.tbnMap.flights(list);
        const t1 = performance.now();
        await new Promise((resolve) => {
          map.once("idle", resolve);
          map.triggerRepaint();
        });
        const gl = map.painter.context.gl;
        gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
        const t2 = performance.now();
        paths(list, "flown", window.tbnMap.line);
        return { laid: t1 - t0, drawn: t2 - t0, layout: performance.now() - t2 };
      }),
    );
  }
  // A hover: the restyle itself, then the frame it asks for drawn.
  const hover = await page.evaluate(async () => {
    const map = window.gl;
    const gl = map.painter.context.gl;
    const restyle = [];
    const frame = [];
    for (let b = 0; b < 10; b++) {
      const t0 = performance.now();
      for (let j = 0; j < 50; j++) window.tbnMap.hover(`f${(b * 50 + j) % 1000}`);
      restyle.push((performance.now() - t0) / 50);
      const t1 = performance.now();
      await new Promise((resolve) => map.once("render", resolve));
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
      frame.push(performance.now() - t1);
    }
    // The same frame without the logbook's lines, for what the rest of the map costs.
    const bare = [];
    map.setLayoutProperty("log-flights", "visibility", "none");
    for (let b = 0; b < 5; b++) {
      const t1 = performance.now();
      await new Promise((resolve) => {
        map.once("render", resolve);
        map.triggerRepaint();
      });
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
      bare.push(performance.now() - t1);
    }
    map.setLayoutProperty("log-flights", "visibility", "visible");
    return { restyle, frame, bare };
  });
  // The line under the pointer: the first look builds the grid over the segments.
  const pick = await page.evaluate(() => {
    const map = window.gl;
    const at = map.project([172, -40]);
    const times = [];
    for (let i = 0; i < 20; i++) {
      const t0 = performance.now();
      map.fire("mousemove", { point: { x: at.x + i, y: at.y }, lngLat: map.unproject([at.x + i, at.y]), originalEvent: {} });
      times.push(performance.now() - t0);
    }
    return times;
  });
  // Close in.
  const n0 = Date.now();
  await page.evaluate(() => window.gl.jumpTo({ center: [172, -40], zoom: 9 }));
  await idle(page);
  const near = Date.now() - n0;
  const lines = [
    `logbook map, ${COUNT.toLocaleString("en-NZ")} flights: the layout alone ${median(runs.map((r) => r.layout)).toFixed(1)} ms; flights() laid out and handed to the map ${median(runs.map((r) => r.laid)).toFixed(1)} ms, drawn (map idle) ${median(runs.map((r) => r.drawn)).toFixed(1)} ms (median of ${runs.length}; each ${runs.map((r) => r.drawn.toFixed(0)).join(", ")})`,
    `logbook map, a hover's restyle: ${median(hover.restyle).toFixed(3)} ms (median of 10 batches of 50; worst ${Math.max(...hover.restyle).toFixed(3)} ms); its frame drawn ${median(hover.frame).toFixed(1)} ms (${median(hover.bare).toFixed(1)} ms of it the rest of the map)`,
    `logbook map, the line under the pointer: the first ${pick[0].toFixed(1)} ms (the grid built), then ${median(pick.slice(1)).toFixed(2)} ms`,
    `logbook map, zoomed in to 9: drawn (map idle) ${near} ms`,
  ];
  keepFigures("logbook-map-bench.txt", lines);
} finally {
  await close();
}
