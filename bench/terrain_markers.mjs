// The tilted map's markers over the terrain in the page harness (Chromium, SwiftShader WebGL, the
// loopback tile fixtures): 60 markers on a map tilted to 50°, each frame a new camera, and each
// marker placed on the ground as MapLibre does at every frame. Prints how often the deepest terrain
// zoom in view was searched for per frame (by MapLibre's own ground-height lookup or the lighter
// terrain's quicker search) and the markers' script time per frame (the page's lighter
// markers, as `window.maplibregl.Marker` makes them), with the lighter terrain, then MapLibre's
// own markers and MapLibre's own lookups for comparison, against the budget (0.5 ms); and, apart,
// the markers' test against the terrain's depth (MapLibre's runs it at most every 100 ms per
// marker), which reads pixels back from the graphics card; and the same markers' time with no
// terrain, the part that is the marker work alone (the style write). It asserts nothing.
//   node bench/terrain_markers.mjs
import { keepFigures, mapPage, median, quantile } from "./support/main-page.mjs";
import { answers } from "../tests/web/support/main-page.mjs";
import { heard, idle } from "../tests/web/support/map-page.mjs";

// Chromium's clock here steps by 0.1 ms, at a point drawn at random within each step: a frame's
// time reads as a whole number of steps, but the mean of many is the true mean.
const mean = (ms) => ms.reduce((sum, t) => sum + t, 0) / ms.length;

const MARKERS = 60;
const FRAMES = 120;

const { page, close } = await mapPage(answers());
try {
  await page.evaluate(() => window.gl.jumpTo({ center: [8.54, 47.37], zoom: 13, pitch: 50 }));
  await heard(
    "the terrain to come",
    page.waitForFunction(() => window.gl.terrain && window.gl.terrain.exaggeration === 1, null, { timeout: 0, polling: 100 }),
  );
  await idle(page);

  const figures = await page.evaluate(
    ({ n, frames }) => {
      const map = window.gl;
      // Calls of `target[name]` counted until `put()`; `n` read and reset by `take()`.
      const counted = (target, name) => {
        const fn = target[name];
        let n = 0;
        target[name] = function (...args) {
          n++;
          return fn.apply(this, args);
        };
        const take = () => {
          const was = n;
          n = 0;
          return was;
        };
        return { take, put: () => (target[name] = fn) };
      };
      // MapLibre's own lookup, counted: the terrain is made again so that its savings wrap the
      // counting one.
      const proto = Object.getPrototypeOf(map.terrain);
      const lookups = counted(proto, "getElevationForLngLat");
      map.setTerrain(null);
      map.setTerrain({ source: "terrain", exaggeration: 1 });
      const terrain = map.terrain;
      // The searches for the deepest terrain zoom in view, MapLibre's or the lighter terrain's: each
      // starts from the camera's frustum.
      const searches = counted(Object.getPrototypeOf(map.transform), "getCameraFrustum");
      const c = map.getCenter();
      // The page's markers, and MapLibre's own that they stand in for.
      const made = (Kind) =>
        Array.from({ length: n }, (_, i) => {
          const m = new Kind().setLngLat([c.lng + ((i % 10) - 4.5) * 0.01, c.lat + (Math.floor(i / 10) - 2.5) * 0.01]).addTo(map);
          // Placed only by the loop below, so that each frame's work is the markers' alone.
          for (const type of ["move", "moveend", "terrain"]) map.off(type, m._update);
          return m;
        });
      const markers = made(window.maplibregl.Marker);
      const theirs = made(Object.getPrototypeOf(window.maplibregl.Marker));
      const run = (markers) => {
        const times = [];
        const own = [];
        const found = [];
        const depth = [];
        for (let f = 0; f < frames; f++) {
          map.jumpTo({ bearing: (f * 3) % 360 });
          lookups.take();
          searches.take();
          const t0 = performance.now();
          for (const m of markers) m._update();
          times.push(performance.now() - t0);
          own.push(lookups.take());
          found.push(searches.take());
          const t1 = performance.now();
          for (const m of markers) m._updateOpacity(true);
          depth.push(performance.now() - t1);
        }
        return { times, own, found, depth };
      };
      const lighter = run(markers);
      const ownMarkers = run(theirs);
      const saved = { elevation: terrain.getElevationForLngLat, depth: terrain.depthAtPoint };
      delete terrain.getElevationForLngLat;
      delete terrain.depthAtPoint;
      const plain = run(markers);
      Object.assign(terrain, { getElevationForLngLat: saved.elevation, depthAtPoint: saved.depth });
      lookups.put();
      searches.put();
      // The same markers with no terrain under them: MapLibre's marker work that the terrain adds to.
      map.terrain = null;
      const flat = run(markers);
      map.terrain = terrain;
      for (const m of [...markers, ...theirs]) m.remove();
      return { lighter, ownMarkers, plain, flat };
    },
    { n: MARKERS, frames: FRAMES },
  );

  const line = (name, r) =>
    `${name}: searches for the deepest terrain zoom per frame ${median(r.found)} (most ${Math.max(...r.found)}), of them MapLibre's own ground-height lookups ${median(r.own)} (most ${Math.max(...r.own)}); markers' script time per frame ${median(r.times).toFixed(3)} ms median, ${mean(r.times).toFixed(3)} ms mean, ${quantile(r.times, 0.9).toFixed(3)} ms at 90 % (budget 0.5 ms); depth tests of all ${MARKERS} ${median(r.depth).toFixed(1)} ms median`;
  const lines = [
    `${MARKERS} markers on a map tilted to 50° over the terrain, ${FRAMES} frames each with a new camera`,
    line("lighter terrain", figures.lighter),
    line("MapLibre's own markers", figures.ownMarkers),
    line("MapLibre's own lookups", figures.plain),
    `no terrain: markers' script time per frame ${median(figures.flat.times).toFixed(3)} ms median, ${mean(figures.flat.times).toFixed(3)} ms mean, ${quantile(figures.flat.times, 0.9).toFixed(3)} ms at 90 %`,
  ];
  keepFigures("terrain-markers-bench.txt", lines);
} finally {
  await close();
}
