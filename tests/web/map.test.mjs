// The main window's map in Chromium (WebGL in software) against the loopback tile fixtures: it
// reaches "idle" in every look, follows a fed flight, draws a plan, loads its backgrounds with the
// hosts unreachable, and keeps screenshots and a timing of a reading as artefacts.
import assert from "node:assert/strict";
import fs from "node:fs";
import { after, before, describe, test } from "node:test";
import { startTileServer, unreachableHosts } from "../fakes/tile_server.mjs";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { answers, drawn, MAIN } from "./support/main-page.mjs";
import { heard, idle, loadMap, mapContextFor, mapHosts, resized, SMALL_MAP, WEBGL } from "./support/map-page.mjs";
import { pauseClock, runUntil, until } from "./support/page-helpers.mjs";
import { standinScript } from "./support/standin.mjs";

const { page, env, newContext } = pageTests();

let tiles = null;
before(async () => {
  tiles = await startTileServer();
});
after(async () => {
  if (tiles) await tiles.close();
});

// For the unreachable hosts, whose ground is read at a pixel beside the panel: the small map.
const mapContext = (hosts) => mapContextFor(newContext, { ...MAIN, viewport: SMALL_MAP }, hosts);

// Cruising and following count the frames, moves and fades a flight's readings ask for, which
// don't depend on the window's size: they open the small map, whose frames cost less to draw.
const FLYING = { clock: true, viewport: SMALL_MAP };

function openMap(hosts, body, options = {}) {
  return page("index.html", { ...MAIN, ...options, prepare: mapHosts(hosts), answers: answers() }, async (p) => {
    await drawn(p);
    await loadMap(p);
    await body(p);
  });
}

// The colour drawn at a point of the canvas, read while the frame is still in the buffer.
const pixel = (p, x, y) =>
  heard(
    "a frame of the map",
    p.evaluate(
      ([px, py]) =>
        new Promise((resolve) => {
          const map = window.gl;
          map.once("render", () => {
            const ctx = map.painter.context.gl;
            const out = new Uint8Array(4);
            const r = window.devicePixelRatio;
            ctx.readPixels(Math.round(px * r), ctx.drawingBufferHeight - Math.round(py * r), 1, 1, ctx.RGBA, ctx.UNSIGNED_BYTE, out);
            resolve([...out.slice(0, 3)]);
          });
          map.triggerRepaint();
        }),
      [x, y],
    ),
  );

const near = (a, b, tolerance = 3) => a.every((v, i) => Math.abs(v - b[i]) <= tolerance);
const hexRgb = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));

// A cruise east over the Hauraki Gulf at 1 s readings, about 250 kt.
const START = [174.6, -36.8];
const STEP = [0.00125, 0];

// In the page: `onPathGiven(fn)` calls fn with the points and "data" or "change" each time the
// live path is given to the map, as new data or as a change of its line, and answers what stops
// it; `pathPoints()` answers how many points of it the map has.
const PATH_WATCH = () => {
  const points = (given) => {
    const line = given.update ? given.update[0].newGeometry : given.geometry;
    return line ? line.coordinates.length : 0;
  };
  window.onPathGiven = (fn) => {
    const source = window.gl.getSource("live-track");
    const { setData, updateData } = source;
    source.setData = (data, ...rest) => (fn(points(data), "data"), setData.call(source, data, ...rest));
    source.updateData = (diff, ...rest) => (fn(points(diff), "change"), updateData.call(source, diff, ...rest));
    return () => Object.assign(source, { setData, updateData });
  };
  // What the map holds once its worker has taken what was given: a change is only applied to the
  // source's own copy when the worker is done with it, later on a busy machine.
  window.pathPoints = async () => {
    const source = window.gl.getSource("live-track");
    if (!source.loaded()) {
      await new Promise((resolve) => {
        const done = (e) => {
          if (e.sourceId !== "live-track" || !source.loaded()) return;
          window.gl.off("sourcedata", done);
          resolve();
        };
        window.gl.on("sourcedata", done);
      });
    }
    const data = await source.getData();
    const line = data.features ? data.features[0] : data;
    return line ? line.geometry.coordinates.length : 0;
  };
};

const PLAN = {
  key: "p1~3",
  leg: 1,
  toGoNm: 900,
  fixes: [
    { ident: "NZAA", lat: -37.008, lon: 174.792, airport: true, altFt: 0, atNm: 0 },
    { ident: "ESKEL", lat: -36.7, lon: 175.6, altFt: 35000, atNm: 45 },
    { ident: "POKIN", lat: -35.2, lon: 178.9, altFt: 37000, atNm: 230 },
    { ident: "NFFN", lat: -17.755, lon: 177.443, airport: true, altFt: 0, atNm: 1300 },
  ],
  topOfDescent: { lat: -19.5, lon: 177.6, altFt: 37000, leg: 2, toGoNm: 110 },
  descent: { on: true, nm: 10, played: false, pauseOn: false, pauseDone: false },
};

// London to Paris with the weather watch's reports; Paris's report holds markup.
const WEATHER_PLAN = {
  key: "p2~1",
  leg: 0,
  toGoNm: 190,
  fixes: [
    { ident: "EGLL", lat: 51.4775, lon: -0.4614, airport: true, altFt: 0, atNm: 0 },
    { ident: "LFPG", lat: 49.0097, lon: 2.5479, airport: true, altFt: 0, atNm: 190 },
  ],
  topOfDescent: null,
  descent: { on: false, nm: 10, played: false, pauseOn: false, pauseDone: false },
};
const PARIS = {
  station: "LFPG",
  observed: null,
  raw: "LFPG 101030Z 24012G25KT 6000 -SHRA BKN015 16/12 Q1012 <b>NOSIG</b>",
  category: "MVFR",
  windFrom: 240,
  windKt: 12,
  gustKt: 25,
  visibilitySm: 3.73,
  visibilityMore: false,
  tempC: 16,
  dewC: 12,
  qnhHpa: 1012,
  weather: "-SHRA <script>window.hit=1</script>",
  clouds: [{ cover: "BKN", baseFt: 1500 }],
};

describe("the map", () => {
  // The cases on the map without a clock of their own share one load, the map's helpers too: each
  // sets the camera and the flight it draws; the plan is drawn anew by each that shows one, and the
  // benchmark, which leaves a long track, comes last. What comes before the screenshots doesn't
  // depend on the window's size: the map opens small, and gets the window's size for them.
  test("one map: its helpers, an airport's METAR, a plan, every look's tiles, and screenshots and a timing of a flight", { timeout: 4 * WEBGL.timeout }, (t) =>
    openMap(tiles.hosts, async (p) => {
      await t.test("lines at the world's edge and across the date line, and the route's line and cut", async () => {
        const got = await p.evaluate(async () => {
          const { line, unwrapLine } = await import("/map.js");
          const { routeOf, routeLines, courseOf } = await import("/map-route.js");
          const { declination } = await import("/map-magvar.js");
          const overPole = line([
            [10, 80],
            [10, 89],
            [-170, 89],
            [-170, 80],
          ]);
          const leg = (nm) => {
            // Along the equator a degree is 60 nm.
            const fixes = [
              { lat: 0, lon: 0 },
              { lat: 0, lon: nm / 60.0 },
            ];
            return routeOf(fixes).coords.length;
          };
          const beyond = routeLines(routeOf([{ lat: 0, lon: 0 }, { lat: 0, lon: 1 }, { lat: 0, lon: 2 }]), 7).map((f) => f.properties.state);
          // Due north, magnetic: the course from a place whose declination is known.
          const d = declination(0, 0, 0);
          return {
            pole: [overPole.type, overPole.coordinates.map((part) => part.map((c) => c.map((v) => Math.round(v * 1e4) / 1e4)))],
            dateLine: unwrapLine([[179, 0], [-179, 0], [-177, 1]], -190),
            legs: [leg(201), leg(199)],
            beyond,
            north: courseOf({ lat: 0, lon: 0 }, { lat: 1, lon: 0 }, 0) === String(Math.round((360 - d) % 360) || 360).padStart(3, "0"),
          };
        });
        assert.deepEqual(got.pole, [
          "MultiLineString",
          [
            [[10, 80], [10, 85.0511]],
            [[-170, 85.0511], [-170, 80]],
          ],
        ]);
        assert.deepEqual(got.dateLine, [[-181, 0], [-179, 0], [-177, 1]]);
        assert.deepEqual(got.legs, [33, 2]);
        assert.deepEqual(got.beyond, ["past", "active"]);
        assert.ok(got.north);
      });
      await t.test("following: fresh starts, nominal spacing, turn rates and coasting", async () => {
        const got = await p.evaluate(async () => {
          const { cadence, followState, shownAt, takeReading } = await import("/map-follow.js");
          const px = () => 0;
          const out = {};
          const fol = followState();
          out.first = takeReading(fol, [10, 50], 90, 0, px);
          // 100 m a second east, readings a second apart.
          const east = 100 / (111320 * Math.cos((50 * Math.PI) / 180));
          out.second = takeReading(fol, [10 + east, 50], 90, 1000, px);
          out.v = fol.v[0] / east;
          out.ahead = fol.ahead;
          const coastEnd = shownAt(fol, 1000 + 1600)[0][0];
          out.coasted = [(coastEnd - (10 + east)) / east, (shownAt(fol, 1000 + 5000)[0][0] - coastEnd) / east];
          out.late = takeReading(fol, [10 + 2.3 * east, 50], 90, 2300, px);
          out.lateV = fol.v[0] / east;
          out.fastTurn = (takeReading(fol, [10 + 3.3 * east, 50], 105, 3300, px), fol.vh);
          out.slowTurn = (takeReading(fol, [10 + 4.3 * east, 50], 110, 4300, px), fol.vh);
          // 2.9 km off while parked is eased in; beyond 3 km it's a jump.
          const parked = followState();
          takeReading(parked, [0, 0], 0, 0, px);
          out.near = takeReading(parked, [2900 / 111320, 0], 0, 1000, px);
          const jumped = followState();
          takeReading(jumped, [0, 0], 0, 0, px);
          out.jump = takeReading(jumped, [3100 / 111320, 0], 0, 1000, px);
          out.stale = takeReading(parked, [2900 / 111320, 0], 0, 40000, px);
          out.cadences = [cadence(1300), cadence(2500), cadence(180), cadence(5900)];
          return out;
        });
        assert.equal(got.first, true);
        assert.equal(got.second, false);
        assert.ok(Math.abs(got.v * 1000 - 1) < 1e-9, `speed per second: ${got.v * 1000}`);
        assert.equal(got.ahead, 1600);
        assert.ok(Math.abs(got.coasted[0] - 1.6) < 1e-6 && got.coasted[1] === 0, `coasts 1.6 s, then waits: ${got.coasted}`);
        assert.equal(got.late, false);
        // 1.3 s late reads as the 1 s cadence: 1.3 s of travel over a nominal second.
        assert.ok(Math.abs(got.lateV * 1000 - 1.3) < 1e-6, `${got.lateV * 1000}`);
        assert.equal(got.fastTurn, 0, "15 degrees in a second is faster than 0.012 per ms: not carried on");
        assert.ok(Math.abs(got.slowTurn - 0.005) < 1e-9, `${got.slowTurn}`);
        assert.deepEqual([got.near, got.jump, got.stale], [false, true, true]);
        assert.deepEqual(got.cadences, [1000, 2500, 200, 5000]);
      });
      await t.test("an airport's card shows its METAR from the plan's weather, markup as text", async () => {
        const live = (plan) =>
          p.evaluate(
            ([plan, paris]) => {
              plan.weather = [{ ...paris, observed: Date.now() / 1000 - 300 }];
              return window.tbnMap.live({ at: [-0.4614, 51.4775], heading: 120, kind: "jet", track: [], trackVersion: 1, plan });
            },
            [plan, PARIS],
          );
        await live(WEATHER_PLAN);
        const paris = p.locator("#map .wpt--airport", { hasText: "LFPG" });
        await paris.dispatchEvent("pointerenter");
        const card = await paris.evaluate((node) => {
          const wx = node.querySelector(".wpt-wx");
          return {
            shown: getComputedStyle(wx).display,
            chip: [wx.querySelector(".wx-cat").textContent, getComputedStyle(wx.querySelector(".wx-cat")).backgroundColor],
            age: wx.querySelector(".wpt-wx-age").textContent,
            facts: wx.querySelector(".wpt-wx-facts").textContent,
            raw: wx.querySelector(".wpt-wx-raw").textContent,
            elements: wx.querySelectorAll("b, script").length,
            hit: window.hit,
          };
        });
        assert.deepEqual(card, {
          shown: "block",
          chip: ["MVFR", "rgb(141, 184, 255)"],
          age: "Reported 5 min ago",
          facts: "240° 12–25 kt · 6 km · BKN 1,500 ft · 16°C · 1,012 hPa · Light rain showers, <script>window.hit=1</script>",
          raw: "LFPG 101030Z 24012G25KT 6000 -SHRA BKN015 16/12 Q1012 <b>NOSIG</b>",
          elements: 0,
          hit: undefined,
        });
        // London has no report; the same weather again leaves Paris's block as it is.
        assert.equal(await p.locator("#map .wpt--airport", { hasText: "EGLL" }).evaluate((n) => n.querySelector(".wpt-wx").innerHTML), "");
        await paris.evaluate((node) => node.querySelector(".wpt-wx-raw").setAttribute("data-kept", "1"));
        await live(WEATHER_PLAN);
        assert.equal(await paris.evaluate((node) => node.querySelector(".wpt-wx-raw").dataset.kept), "1");
      });
      await t.test("a plan draws its route cut by the leg, a marker per fix and the top of descent, and magnetic leg labels", async () => {
        await p.evaluate((plan) => window.tbnMap.live({ at: [175.3, -36.8], heading: 80, kind: "wide", track: [], trackVersion: 1, plan }), PLAN);
        const route = await p.evaluate(async () => (await window.gl.getSource("live-route").getData()).features.map((f) => [f.properties.state, f.geometry.coordinates.length]));
        // The leg of 1,600 nm to Nadi runs along its great circle: 31 points between its ends.
        assert.deepEqual(route, [
          ["past", 2],
          ["active", 2],
          ["future", 2 + 31],
        ]);
        const markers = await p.$$eval("#map .wpt", (nodes) => nodes.map((n) => [n.className, n.querySelector(".wpt-name").textContent]));
        assert.deepEqual(
          markers.map(([c, name]) => [name, c.includes("wpt--airport"), c.includes("wpt--tod"), c.includes("is-past")]),
          [
            ["NZAA", true, false, true],
            ["ESKEL", false, false, true],
            ["POKIN", false, false, false],
            ["T/D", false, true, false],
            ["NFFN", true, false, false],
          ],
        );
        // Every marker sits on its place (a marker's own layout must not push the others about).
        const offsets = await p.evaluate(() => {
          const box = window.gl.getCanvas().getBoundingClientRect();
          return [...document.querySelectorAll("#map .wpt, #map .plane")].map((node) => {
            const r = node.getBoundingClientRect();
            const pt = window.gl.project(window.tbnMap.flightState().at);
            return node.classList.contains("plane") ? Math.hypot(r.left + r.width / 2 - box.left - pt.x, r.top + r.height / 2 - box.top - pt.y) : 0;
          });
        });
        assert.ok(offsets.every((d) => d < 1.5), `the aircraft is drawn where it is: ${offsets}`);
        const fixAt = await p.evaluate(() => {
          const box = window.gl.getCanvas().getBoundingClientRect();
          const node = [...document.querySelectorAll("#map .wpt")].find((n) => n.querySelector(".wpt-name").textContent === "ESKEL");
          const r = node.getBoundingClientRect();
          const pt = window.gl.project([175.6, -36.7]);
          return Math.hypot(r.left + r.width / 2 - box.left - pt.x, r.top + r.height / 2 - box.top - pt.y);
        });
        assert.ok(fixAt < 1.5, `a waypoint is drawn on its fix: ${fixAt} px off`);
        // The top of descent's menu turns the reminder and the pause.
        for (const [item, cmd, on] of [
          ["Sound before the top of descent", "set_descent_reminder", false],
          ["Pause at the top of descent", "set_descent_pause", true],
        ]) {
          await p.locator("#map .wpt--tod").dispatchEvent("click");
          await p.locator(".m3-menu-item", { hasText: item }).last().dispatchEvent("click");
          await until(p, (c) => window.__standin.calls.some((k) => k.cmd === c), cmd, cmd);
          assert.deepEqual((await p.calls()).filter((k) => k.cmd === cmd).map((k) => k.args), [{ on }]);
        }
        const labels = await p.evaluate(async () => (await window.gl.getSource("route-legs").getData()).features.map((f) => f.properties.image));
        const expected = await p.evaluate(async (fixes) => {
          const { magneticCourse } = await import("/map-magvar.js");
          return fixes.slice(0, -1).map((a, i) => {
            const b = fixes[i + 1];
            const c = Math.round(magneticCourse(a.lat, a.lon, b.lat, b.lon, a.altFt)) % 360;
            return String(c || 360).padStart(3, "0");
          });
        }, PLAN.fixes);
        assert.deepEqual(labels, [
          `leg past ${expected[0]}°  45nm`,
          `leg plan ${expected[1]}°  185nm`,
          `leg plan ${expected[2]}°  1,070nm`,
        ]);
        await p.evaluate(() => void window.gl.fitBounds([[174, -38], [179, -17]], { duration: 0 }));
        await idle(p);
        // The label pictures are made when the map first draws them.
        assert.ok(await p.evaluate(() => window.gl.listImages().some((id) => id.startsWith("leg "))));

        // A plan cleared leaves no markers; without it, both ends known, a dotted great circle.
        await p.evaluate(() => window.tbnMap.live({ at: [175.3, -36.8], heading: 80, track: [], trackVersion: 1, plan: null, planned: [[174.79, -37.0], [177.44, -17.75]] }));
        assert.equal(await p.$$eval("#map .wpt", (n) => n.length), 0);
        assert.equal(await p.evaluate(async () => (await window.gl.getSource("live-planned").getData()).geometry.coordinates.length), 2);
      });
      await t.test("reaches idle on the fixture tiles in every look, each drawn over its own ground", async () => {
        const seen = {};
        for (const look of ["dark", "colour", "satellite"]) {
          await p.evaluate((l) => window.tbnMap.setLook(l), look);
          await p.evaluate((zoom) => void window.gl.jumpTo({ center: [174.78, -37.0], zoom }), look === "colour" ? 5 : 9);
          await idle(p);
          seen[look] = await p.evaluate(() =>
            window.gl
              .getStyle()
              .layers.filter((l) => l.metadata && l.metadata.look && window.gl.getLayoutProperty(l.id, "visibility") !== "none")
              .map((l) => l.metadata.look),
          );
          assert.deepEqual([...new Set(seen[look])], [look]);
          assert.equal(await p.evaluate(() => document.getElementById("map").dataset.look), look);
        }
        const asked = (pattern) => tiles.requests.some((path) => pattern.test(path));
        for (const pattern of [
          /^\/planet$/,
          /^\/planet\/\d+\/\d+\/\d+\.pbf$/,
          /^\/fonts\/Noto%20Sans%20(Regular|Bold|Italic)\/0-255\.pbf$/,
          /^\/ArcGIS\/rest\/services\/World_Imagery\/MapServer\/tile\//,
          /^\/tiles\/landcover-vector\//,
        ]) {
          assert.ok(asked(pattern), `nothing asked matching ${pattern}`);
        }
        assert.match(await p.textContent("#attribution"), /^Powered by Esri/);
      });
      await t.test("screenshots of a flight with its plan in each look are kept, and a reading's script time is measured", async () => {
        await resized(p, MAIN.viewport);
        const track = [];
        for (let i = 0; i <= 40; i++) track.push({ t: i, lat: -37.008 + i * 0.0075, lon: 174.792 + i * 0.02, alt: 1000 + i * 800 });
        await p.evaluate(
          ([plan, track]) => {
            window.tbnMap.show("flight");
            const last = track[track.length - 1];
            return window.tbnMap.live({
              at: [last.lon, last.lat],
              heading: 70,
              kind: "wide",
              track,
              trackVersion: 1,
              plan,
              touchdown: null,
            });
          },
          [PLAN, track],
        );
        await p.evaluate(() => void window.gl.jumpTo({ zoom: 7 }));
        const files = [];
        for (const look of ["dark", "colour", "satellite"]) {
          await p.evaluate((l) => window.tbnMap.setLook(l), look);
          await idle(p);
          const file = artifactPath(`map-flight-plan-${look}.png`);
          await p.locator("#map").screenshot({ path: file });
          assert.ok(fs.statSync(file).size > 5000);
          files.push(file);
        }
        console.log(`map screenshots: ${files.join(", ")}`);

        // The benchmark: a reading as the Flight view hands it over (path, marker, camera target).
        // The clock is coarse (0.1 ms) in a page that isn't cross-origin isolated: batches of 20.
        const timing = await p.evaluate(async () => {
          const track = [];
          const batches = [];
          for (let b = 0; b < 40; b++) {
            const t0 = performance.now();
            for (let j = 0; j < 20; j++) {
              const i = b * 20 + j;
              const at = [175.2 + i * 0.001, -36.7 + i * 0.0002];
              track.push({ t: i, lat: at[1], lon: at[0], alt: 35000 });
              await window.tbnMap.live({ at, heading: 78, kind: "wide", track, trackVersion: i + 2, plan: null });
            }
            batches.push((performance.now() - t0) / 20);
          }
          batches.sort((a, b) => a - b);
          return { median: batches[20], p95: batches[38], worst: batches[39] };
        });
        const line = `map reading: ${timing.median.toFixed(3)} ms of script time (median of 40 batches of 20; p95 ${timing.p95.toFixed(3)} ms, worst ${timing.worst.toFixed(3)} ms)`;
        console.log(line);
        fs.writeFileSync(artifactPath("map-reading-bench.txt"), line + "\n");
      });
    }, { viewport: SMALL_MAP }),
  );

  test("a fed flight moves the marker and the path, and the camera keeps the plane on its spot", WEBGL, async () => {
    await openMap(
      tiles.hosts,
      async (p) => {
        // The readings come a second apart on the page's own clock, stopped here and moved by hand.
        await pauseClock(p);
        await p.evaluate(
          ([start]) => {
            window.track = [{ t: 0, lat: start[1] - 0.05, lon: start[0] - 0.05, alt: 3000 }];
            window.version = 1;
            window.tbnMap.show("flight");
            window.gl.jumpTo({ zoom: 12 });
            return window.tbnMap.live({ at: start, heading: 90, kind: "jet", track: window.track, trackVersion: window.version });
          },
          [START],
        );
        await until(p, () => !!document.querySelector("#map .plane.plane--jet"), undefined, "the aircraft's marker");
        const spot = await p.evaluate(() => {
          const canvas = window.gl.getCanvas();
          const panel = document.getElementById("panel");
          return [canvas.clientWidth / 2 + (panel.offsetWidth + 24) / 2, canvas.clientHeight / 2];
        });
        const onScreen = () =>
          p.evaluate(() => {
            const at = window.tbnMap.flightState().at;
            const pt = window.gl.project(at);
            return { at, x: pt.x, y: pt.y, centre: window.gl.getCenter().toArray(), path: window.tbnMap.flightState().path };
          });
        const first = await onScreen();
        assert.ok(Math.hypot(first.x - spot[0], first.y - spot[1]) < 2, `first reading jumps the map to the plane: ${JSON.stringify(first)} ${spot}`);
        for (let i = 1; i <= 6; i++) {
          await p.evaluate(
            ([start, step, n]) => {
              const at = [start[0] + step[0] * n, start[1] + step[1] * n];
              window.track.push({ t: n, lat: at[1], lon: at[0], alt: 3000 });
              window.version++;
              return window.tbnMap.live({ at, heading: 90, kind: "jet", track: window.track, trackVersion: window.version });
            },
            [START, STEP, i],
          );
          await p.clock.runFor(1000);
        }
        // Coasting ends 1.6 s past the last reading; the plane settles there, the map with it.
        await runUntil(p, () => !window.tbnMap.cameraState().ticking && !window.gl.isMoving(), "the plane to settle");
        const last = await onScreen();
        assert.equal(last.path, 7);
        // 1.6 s of coasting at a step a second, less the part of a pixel not yet drawn.
        assert.ok(last.at[0] > START[0] + STEP[0] * 7.3, `the marker went on east: ${last.at}`);
        assert.ok(last.at[0] < START[0] + STEP[0] * 7.6 + 1e-9, `and stopped coasting: ${last.at}`);
        assert.ok(last.centre[0] - first.centre[0] > STEP[0] * 5, `the map followed: ${first.centre} → ${last.centre}`);
        assert.ok(Math.hypot(last.x - spot[0], last.y - spot[1]) < 2, `the plane kept its spot: ${last.x},${last.y} against ${spot}`);
        await p.evaluate(PATH_WATCH);
        assert.equal(await p.evaluate(() => window.pathPoints()), 7);

        // Each State brings the path and the touchdown anew: unchanged, the map sets nothing again.
        const again = await p.evaluate(async () => {
          let sets = 0;
          const stop = window.onPathGiven(() => sets++);
          const reading = () => ({
            at: window.tbnMap.flightState().at,
            heading: 90,
            kind: "jet",
            track: structuredClone(window.track),
            trackVersion: window.version,
            touchdown: { lat: -41.33, lon: 174.8, score: 88, word: "Smooth", tone: "good" },
          });
          await window.tbnMap.live(reading());
          const changes = [];
          const seen = new MutationObserver((records) => changes.push(...records.map((r) => r.attributeName || r.type)));
          seen.observe(document.querySelector("#map .touch"), { attributes: true, childList: true, subtree: true });
          await window.tbnMap.live(reading());
          changes.push(...seen.takeRecords().map((r) => r.attributeName || r.type));
          seen.disconnect();
          stop();
          return { sets, changes, title: document.querySelector("#map .touch").title };
        });
        assert.deepEqual(again, { sets: 0, changes: [], title: "Landing 88/100 · Smooth" });

        // Parked, once the plane has settled where its readings put it, a reading asks for no frame.
        const parked = await p.evaluate(() => window.tbnMap.flightState().at);
        const park = () =>
          p.evaluate(async (at) => {
            await window.tbnMap.live({ at, heading: 90, kind: "jet", track: window.track, trackVersion: window.version });
            return window.tbnMap.cameraState().ticking;
          }, parked);
        for (let i = 0; i < 2; i++) {
          await p.clock.runFor(1000);
          await park();
          await runUntil(p, () => !window.tbnMap.cameraState().ticking && !window.gl.isMoving(), "the plane to settle");
        }
        await p.clock.runFor(1000);
        assert.equal(await park(), false);

        await p.evaluate(() => void window.gl.fire("dragstart"));
        assert.ok(await p.evaluate(() => document.getElementById("recentre").classList.contains("is-off")));
        await p.evaluate(() => window.tbnMap.recentre());
        assert.equal(await p.evaluate(() => document.getElementById("recentre").classList.contains("is-off")), false);
      },
      // In the small window a step of the coast once fell a hair over a frame away, and its timer
      // waited for the hair again and again at the same time on the stopped clock.
      FLYING,
    );
  });

  test("cruising under a pixel a reading, the map draws no frame and the path waits under the plane", WEBGL, async () => {
    await openMap(
      tiles.hosts,
      async (p) => {
        await pauseClock(p);
        // At zoom 6 a reading 0.00125° north moves the plane about 0.14 px; the heading wobbles
        // by less than the marker can show.
        const feed = (n, lat, heading) =>
          p.evaluate(
            ([start, n, lat, heading]) => {
              const at = [start[0], lat];
              window.track.push({ t: n, lat, lon: start[0], alt: 36000 });
              window.version++;
              return window.tbnMap.live({ at, heading, kind: "jet", track: window.track, trackVersion: window.version });
            },
            [START, n, lat, heading],
          );
        await p.evaluate((start) => {
          window.track = [{ t: 0, lat: start[1] - 0.01, lon: start[0], alt: 36000 }];
          window.version = 1;
          window.tbnMap.show("flight");
          window.gl.jumpTo({ zoom: 6 });
        }, START);
        await feed(0, START[1], 0);
        await runUntil(
          p,
          () => window.gl.loaded() && window.gl.areTilesLoaded() && !window.gl.isMoving() && !window.tbnMap.cameraState().ticking,
          "the map to settle on the plane",
        );
        await p.evaluate(PATH_WATCH);
        const watch = () =>
          p.evaluate(() => {
            window.counts = { renders: 0, sets: 0 };
            window.gl.on("render", () => window.counts.renders++);
            window.onPathGiven(() => window.counts.sets++);
            return document.querySelector("#map .plane").style.transform;
          });
        // A reading on the same spot starts the one-second spacing.
        await feed(1, START[1], 0);
        await p.clock.runFor(1000);
        const drawnBefore = await watch();
        const pathSet = () => p.evaluate(() => window.pathPoints());
        assert.equal(await pathSet(), 2);
        for (const [n, heading] of [[2, 0.1], [3, -0.1], [4, 0.1]]) {
          await feed(n, START[1] + 0.00125 * (n - 1), heading);
          await p.clock.runFor(1000);
        }
        await runUntil(p, () => !window.tbnMap.cameraState().ticking, "the plane to stop coasting");
        await p.clock.runFor(1000);
        const quiet = await p.evaluate(() => ({
          ...window.counts,
          transform: document.querySelector("#map .plane").style.transform,
          path: window.tbnMap.flightState().path,
        }));
        assert.deepEqual(quiet, { renders: 0, sets: 0, transform: drawnBefore, path: 6 });
        assert.equal(await pathSet(), 2, "the path's new points wait under the plane");

        // Five readings a second, the pilot looking: ten of them move the plane under a third of a
        // pixel, and none asks for a frame.
        await p.evaluate(() => {
          document.dispatchEvent(new Event("pointerover"));
          window.followFrames = 0;
          const ask = window.requestAnimationFrame;
          window.requestAnimationFrame = (f) => {
            if (new Error().stack.includes("map-follow.js")) window.followFrames++;
            return ask.call(window, f);
          };
        });
        for (let n = 5; n < 15; n++) {
          await feed(n, START[1] + 0.00125 * 3 + 0.00025 * (n - 4), 0);
          await p.clock.runFor(200);
        }
        const fast = await p.evaluate(() => ({ frames: window.followFrames, renders: window.counts.renders }));
        assert.deepEqual(fast, { frames: 0, renders: 0 });

        // Zoomed in, the points come out from under the plane at once.
        await p.evaluate(() => void window.gl.jumpTo({ zoom: 11 }));
        assert.equal(await p.evaluate(() => window.counts.sets), 1);
        assert.equal(await pathSet(), 16);
      },
      FLYING,
    );
  });

  test("following a plane a few pixels a reading, its steps draw labels without a fade and give the path; a move by hand fades them again", WEBGL, async () => {
    await openMap(
      tiles.hosts,
      async (p) => {
        await pauseClock(p);
        // At zoom 6, 0.02° a second north is about 2 px a second: the path is due every third reading.
        const feed = (n) =>
          p.evaluate(
            ([start, n]) => {
              const at = [start[0], start[1] + 0.02 * n];
              window.track.push({ t: n, lat: at[1], lon: at[0], alt: 36000 });
              return window.tbnMap.live({ at, heading: 0, kind: "jet", track: window.track, trackVersion: n + 1 });
            },
            [START, n],
          );
        await p.evaluate(() => {
          window.track = [];
          window.tbnMap.show("flight");
          window.gl.jumpTo({ zoom: 6 });
        });
        await feed(0);
        await feed(1);
        await p.clock.runFor(1000);
        await runUntil(p, () => window.gl.loaded() && window.gl.areTilesLoaded(), "the tiles");
        await p.evaluate(PATH_WATCH);
        await p.evaluate(() => {
          window.counts = { moves: 0, fades: new Set(), sets: [] };
          window.gl.on("render", () => window.counts.fades.add(window.gl._fadeDuration));
          window.gl.on("move", () => window.counts.moves++);
          const fire = window.gl.fire;
          let moving = false;
          window.gl.fire = function (event, ...rest) {
            const was = moving;
            moving = moving || (event && (event.type || event)) === "move";
            try {
              return fire.call(this, event, ...rest);
            } finally {
              moving = was;
            }
          };
          window.onPathGiven((points, kind) => window.counts.sets.push({ inStep: moving, points, kind }));
        });
        for (let n = 2; n < 9; n++) {
          await feed(n);
          await p.clock.runFor(1000);
        }
        const got = await p.evaluate(() => ({ ...window.counts, fades: [...window.counts.fades] }));
        assert.ok(got.moves >= 7, `the map followed: ${got.moves} moves`);
        assert.deepEqual(got.fades, [0]);
        // The path's new end comes out from under the plane as it goes, each time in a step of the
        // camera's, whose frame draws it, never between steps.
        assert.ok(got.sets.length >= 2, `the path was given as it grew: ${JSON.stringify(got.sets)}`);
        assert.ok(got.sets.every((s) => s.inStep), `each in a step: ${JSON.stringify(got.sets)}`);
        assert.ok(got.sets.at(-1).points >= 7, `up to near the plane: ${JSON.stringify(got.sets)}`);
        // Once the map has the line, the path that grew is given as a change of it, which the map
        // takes whole.
        assert.ok(got.sets.slice(1).every((s) => s.kind === "change"), `as a change: ${JSON.stringify(got.sets)}`);
        assert.equal(await p.evaluate(() => window.pathPoints()), got.sets.at(-1).points);

        await p.evaluate(() => void window.gl.fire("dragstart"));
        await p.evaluate(() => void window.gl.panBy([40, 0], { duration: 0 }));
        assert.equal(await p.evaluate(() => window.gl._fadeDuration), 150);
      },
      FLYING,
    );
  });

  test("with the tile hosts unreachable the map loads every look's background and nothing goes uncaught", WEBGL, async () => {
    const hosts = await unreachableHosts();
    const context = await mapContext(hosts);
    const problems = [];
    const warnings = [];
    try {
      const p = await context.newPage();
      await p.addInitScript(standinScript(answers({})));
      p.on("pageerror", (error) => problems.push(`uncaught: ${error.message}`));
      p.on("console", (msg) => {
        // The browser's own line for each refused connection is the network's, not the page's.
        if (msg.type() === "error" && !/^Failed to load resource/.test(msg.text())) problems.push(`console error: ${msg.text()}`);
        if (msg.type() === "warning" && msg.text().startsWith("map:")) warnings.push(msg.text());
      });
      await p.goto(env.server.url + "index.html");
      await drawn(p);
      await loadMap(p);
      // ready() answers only once the map's "load" has run.
      assert.ok(await p.evaluate(() => !!window.gl && window.gl.isStyleLoaded() !== undefined));
      const grounds = await p.evaluate(async () => {
        const { colours, darkened, OSM } = await import("/map-style.js");
        const { palette } = await import("/shared.js");
        return { dark: colours(palette(), true).land, colour: darkened(OSM.land), satellite: "#0e1116" };
      });
      for (const look of ["dark", "colour", "satellite"]) {
        await p.evaluate((l) => window.tbnMap.setLook(l), look);
        const at = await pixel(p, 620, 400);
        assert.ok(near(at, hexRgb(grounds[look])), `${look}: ${at} against ${grounds[look]}`);
        // Idle once every tile the look asked for has failed, each failure told by then.
        await idle(p);
      }
      assert.deepEqual(problems, []);
      assert.ok(warnings.length > 0, "the failed tiles are warned about as the map's");
    } finally {
      await context.close();
    }
  });
});
