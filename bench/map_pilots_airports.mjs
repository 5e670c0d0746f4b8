// Other pilots and airports on the map in the page harness (Chromium, SwiftShader WebGL, the
// loopback tile fixtures): the airport list's marks asked afresh (of 30,578, answered by size and
// square as the program answers) and the large ones drawn at zoom 2, then the map closed in to
// zoom 9 (the medium and small squares near there asked and handed over then), a new set of 2,000
// planes taken, and a six-runway airport laid onto the map's runways. Prints the figures against
// the budgets (300 ms, 10 ms, 5 ms); it asserts nothing.
//   node bench/map_pilots_airports.mjs
import { keepFigures, mapPage, median } from "./support/main-page.mjs";
import { answers } from "../tests/web/support/main-page.mjs";
import { idle } from "../tests/web/support/map-page.mjs";


const MARKS = 30_578;
const PLANES = 2_000;

// Airports spread over the world as the list has them: a few large, more medium, most small.
function marks(n) {
  const rows = [];
  for (let i = 0; i < n; i++) {
    const size = i % 20 === 0 ? 0 : i % 5 === 0 ? 1 : 2;
    const lat = -60 + ((i * 7919) % 13_000) / 100;
    const lon = -180 + ((i * 104_729) % 36_000) / 100;
    rows.push([`X${i}`, size < 2 ? `I${i % 1000}` : null, size, lat, lon, size < 2 ? `Airport ${i}` : null, size < 2 ? (i % 5000) * 20_000 + 9000 : 0]);
  }
  return rows;
}

const { page, close } = await mapPage(answers({ airport_marks: { ok: [] } }));
try {
  await page.evaluate(() => window.tbnMap.show("flight"));
  await page.evaluate(() => window.gl.jumpTo({ center: [0, 20], zoom: 2 }));
  await idle(page);

  // The marks answered from the list by size and square, as the program answers them.
  const large = await page.evaluate(async (rows) => {
    const { cellOf } = await import("/map-airports.js");
    const squares = rows.map((r) => cellOf(r[4], r[3]));
    window.__standin.answer("airport_marks", (args) => {
      const sizes = new Set(args.sizes || [0, 1, 2]);
      const keys = args.squares ? new Set(args.squares) : null;
      return { ok: rows.filter((r, i) => sizes.has(r[2]) && (!keys || keys.has(squares[i]))) };
    });
    return rows.filter((r) => r[2] === 0).length;
  }, marks(MARKS));

  // The marks: asked afresh, then until the map has drawn them and is idle (the GPU's queue drained).
  const setMarks = [];
  for (let run = 0; run < 5; run++) {
    setMarks.push(
      await page.evaluate(async () => {
        const map = window.gl;
        map.jumpTo({ center: [0, 20], zoom: 2 });
        const gl = map.painter.context.gl;
        const drain = () => gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
        await new Promise((resolve) => {
          map.once("idle", resolve);
          map.triggerRepaint();
        });
        // One frame of the map as it is, for what a frame costs on this machine.
        const f0 = performance.now();
        await new Promise((resolve) => {
          map.once("render", resolve);
          map.triggerRepaint();
        });
        drain();
        const frame = performance.now() - f0;
        // That frame starts the map's label placement afresh, which may run on over more frames
        // (it yields after a few ms each): the marks are asked on the map idle again, not into those.
        await new Promise((resolve) => {
          if (!map._frameRequest) resolve();
          else map.once("idle", resolve);
        });
        drain();
        let frames = 0;
        const counted = () => frames++;
        map.on("render", counted);
        const t0 = performance.now();
        window.tbnMap.airportMarks();
        await new Promise((resolve) => {
          const loaded = (e) => {
            if (e.sourceId !== "apt-marks" || !map.isSourceLoaded("apt-marks") || !window.tbnMap.airportsState().marks) return;
            map.off("sourcedata", loaded);
            resolve();
          };
          map.on("sourcedata", loaded);
        });
        const handed = performance.now() - t0;
        await new Promise((resolve) => {
          map.once("idle", resolve);
          map.triggerRepaint();
        });
        drain();
        const drawn = performance.now() - t0;
        map.off("render", counted);
        // Then close in on one place: the marks round it are asked and handed to the map.
        const z0 = performance.now();
        map.jumpTo({ center: [-100, 40], zoom: 9 });
        const near = window.tbnMap.airportsState().marks;
        await new Promise((resolve) => {
          const loaded = (e) => {
            if (e.sourceId !== "apt-marks" || window.tbnMap.airportsState().marks === near) return;
            map.off("sourcedata", loaded);
            resolve();
          };
          map.on("sourcedata", loaded);
        });
        await new Promise((resolve) => {
          map.once("idle", resolve);
          map.triggerRepaint();
        });
        drain();
        return { handed, drawn, frame, frames, closer: performance.now() - z0 };
      }),
    );
  }

  // The planes: each set a new version, the planes moved and turned a little.
  const planes = await page.evaluate((n) => {
    const set = (version) => ({
      shown: "everyone",
      version,
      planes: Array.from({ length: n }, (_, i) => ({
        code: `p${i}`,
        lat: -50 + ((i * 37) % 100) + version * 0.01,
        lon: -170 + ((i * 53) % 340) + version * 0.01,
        heading: (i * 17 + version * 3) % 360,
        kind: ["jet", "single", "wide", "heli"][i % 4],
        callsign: `CS${i}`,
        pilot: { name: `Pilot ${i}` },
        friend: i % 7 === 0,
        group: i % 50 === 0,
        groundSpeedKt: 300,
        onGround: false,
      })),
    });
    window.tbnMap.pilots(set(1));
    const times = [];
    for (let v = 2; v < 22; v++) {
      const s = set(v);
      const t0 = performance.now();
      window.tbnMap.pilots(s);
      times.push(performance.now() - t0);
    }
    return times;
  }, PLANES);

  // A six-runway airport: three pairs of parallels, laid onto map runways under them.
  const airport = await page.evaluate(async () => {
    const { runwaysOnMap, placeRunways, flatMap } = await import("/map-runways.js");
    const { drawAirport } = await import("/map-airports-draw.js");
    const here = [4.76, 52.31];
    const flat = flatMap(...here);
    const ll = (x, y) => flat.from([x, y]);
    const features = [];
    const runways = [];
    [0, 60, 120].forEach((bearing, k) => {
      const u = [Math.sin((bearing * Math.PI) / 180), Math.cos((bearing * Math.PI) / 180)];
      const r = [u[1], -u[0]];
      for (const side of [-1, 1]) {
        const mid = [r[0] * side * 0.5 + k * 0.3, r[1] * side * 0.5];
        const a = [mid[0] - u[0], mid[1] - u[1]];
        const b = [mid[0] + u[0], mid[1] + u[1]];
        const n = Math.round(bearing / 10) || 36;
        const [first, second] = [String(n).padStart(2, "0"), String(((n + 17) % 36) + 1).padStart(2, "0")];
        const [s1, s2] = side < 0 ? ["L", "R"] : ["R", "L"];
        const cut = [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2];
        features.push(
          { type: "Feature", properties: { class: "runway", ref: `${first}${s1}/${second}${s2}` }, geometry: { type: "LineString", coordinates: [ll(...a), ll(...cut)] } },
          { type: "Feature", properties: { class: "runway", ref: `${first}${s1}/${second}${s2}` }, geometry: { type: "LineString", coordinates: [ll(...cut), ll(...b)] } },
        );
        const off = [r[0] * 0.015, r[1] * 0.015];
        const [la, lb] = [ll(a[0] + off[0], a[1] + off[1]), ll(b[0] + off[0], b[1] + off[1])];
        runways.push({
          lengthFt: 12_000,
          ends: [
            { name: first + s1, lat: la[1], lon: la[0], heading: bearing, arrivals: k === 0, departures: k === 1 },
            { name: second + s2, lat: lb[1], lon: lb[0], heading: (bearing + 180) % 360 },
          ],
        });
      }
    });
    const info = { code: "SIX", latitude: here[1], longitude: here[0], runways };
    const times = [];
    for (let i = 0; i < 50; i++) {
      const t0 = performance.now();
      const placed = placeRunways(runways, runwaysOnMap(features, here));
      drawAirport(placed.runways, info, { from: 240, text: "240° 15 kt" });
      times.push(performance.now() - t0);
    }
    return times;
  });

  const lines = [
    `airport marks asked afresh, the ${large.toLocaleString("en-NZ")} large of ${MARKS.toLocaleString("en-NZ")} drawn at zoom 2 (map idle): ${median(setMarks.map((r) => r.drawn)).toFixed(1)} ms (median of ${setMarks.length}; each ${setMarks.map((r) => r.drawn.toFixed(0)).join(", ")}; budget 300 ms); of it answered, handed to the map and indexed ${median(setMarks.map((r) => r.handed)).toFixed(1)} ms; one frame of the map alone ${median(setMarks.map((r) => r.frame)).toFixed(1)} ms; frames drawn from the ask to idle ${setMarks.map((r) => r.frames).join(", ")}`,
    `then zoomed to 9 at one place, its squares asked, until drawn and idle: ${median(setMarks.map((r) => r.closer)).toFixed(1)} ms (median of ${setMarks.length})`,
    `other pilots, ${PLANES.toLocaleString("en-NZ")} planes updated: ${median(planes).toFixed(2)} ms (median of ${planes.length}; worst ${Math.max(...planes).toFixed(2)} ms; budget 10 ms)`,
    `a six-runway airport found, laid and drawn: ${median(airport).toFixed(2)} ms (median of ${airport.length}; worst ${Math.max(...airport).toFixed(2)} ms; budget 5 ms)`,
  ];
  keepFigures("map-pilots-airports-bench.txt", lines);
} finally {
  await close();
}
