// Other pilots and airports on the main window's map, in Chromium against the loopback tile
// fixtures: planes by whose they are and the choice, a tracked plane's way, the panel's airport
// laid on the fixture's runways with its wind and spots, a tap's pick, the marks asked by size and
// square, and with the tile hosts unreachable a rough runway and a refused marks answer.
// Screenshots are kept as artefacts.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startTileServer, unreachableHosts } from "../fakes/tile_server.mjs";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { answers, drawn, MAIN } from "./support/main-page.mjs";
import { idle, keepWarnings, loadMap, mapContextFor, mapHosts, SMALL_MAP, WEBGL } from "./support/map-page.mjs";
import { pauseClock, until } from "./support/page-helpers.mjs";
import { standinScript } from "./support/standin.mjs";

const { page, env, newContext } = pageTests();

let tiles = null;
before(async () => {
  tiles = await startTileServer();
});
after(async () => {
  if (tiles) await tiles.close();
});

// Every tile from zoom 4 is the same fixture tile: places in it ([0, 4096) across) at zoom 14, in
// the tile holding Auckland's airport.
const Z = 14;
const N = 2 ** Z;
const TILE = [Math.floor(((174.79 + 180) / 360) * N), Math.floor(((1 - Math.log(Math.tan(Math.PI / 4 - (37.0 * Math.PI) / 360)) / Math.PI) / 2) * N)];
const lonOf = (u) => ((TILE[0] + u / 4096) / N) * 360 - 180;
const latOf = (v) => (Math.atan(Math.sinh(Math.PI * (1 - (2 * (TILE[1] + v / 4096)) / N))) * 180) / Math.PI;
const at = (u, v) => [lonOf(u), latOf(v)];
const AIRPORT = at(1500, 2000);
const NM_PER_LAT = 60;

// For the cases whose checks don't depend on the window's size. In a small one the map's middle
// lies under the panel, where the pointer can't reach it.
const SMALL = { ...MAIN, viewport: SMALL_MAP };

async function openMap(hosts, extra, body, shown = SMALL) {
  const problems = [];
  await page("index.html", { ...shown, prepare: mapHosts(hosts), answers: answers(extra) }, async (p) => {
    p.on("console", (msg) => {
      if (msg.type() === "error" && !/^Failed to load resource/.test(msg.text())) problems.push(msg.text());
    });
    await drawn(p);
    await loadMap(p);
    await p.evaluate(() => {
      window.picked = [];
      window.tbnMap.init({ pilot: (code) => window.picked.push(["pilot", code]), airport: (code) => window.picked.push(["airport", code]) });
    });
    await body(p);
  });
  assert.deepEqual(problems, [], "no console error");
}

const plane = (code, lon, lat, extra = {}) => ({
  code,
  lat,
  lon,
  heading: 45,
  kind: "jet",
  callsign: `CS${code}`,
  pilot: { name: `Pilot ${code}` },
  groundSpeedKt: 250,
  onGround: false,
  model: "A320",
  ...extra,
});
const PLANES = [
  plane("a1", 174.6, -36.9, { callsign: "<b>ANZ1</b>", pilot: { name: "Ana & <i>co</i>" } }),
  plane("f1", 174.9, -36.7, { friend: true, kind: "single" }),
  plane("g1", 175.1, -37.1, { group: true, kind: "mystery" }),
  plane("far", 10, 50),
];
const markers = (p) => p.evaluate(() => window.tbnMap.pilotsState().markers);
const routeOf = (p) => p.evaluate(async () => (await window.gl.getSource("pilot-route").getData()).features);

describe("other pilots on the map", () => {
  // At the full size: in the small one the friend's plane ends by the map's zoom buttons, where
  // the click on it could reach a button instead.
  test("planes by choice and version, their titles as text, a tracked plane's way", WEBGL, async () => {
    await openMap(tiles.hosts, {}, async (p) => {
      await p.evaluate(() => window.tbnMap.show("flight"));
      await p.evaluate(() => void window.gl.jumpTo({ center: [174.85, -36.9], zoom: 8 }));
      const feed = (section) => p.evaluate((s) => window.tbnMap.pilots(s), section);
      await feed({ shown: "everyone", planes: PLANES, version: 1 });
      const first = await markers(p);
      assert.deepEqual(
        first.map((m) => [m.code, m.classes, m.title]),
        [
          ["a1", "pilot", "<b>ANZ1</b> · Ana & <i>co</i>"],
          ["f1", "pilot is-friend", "CSf1 · Pilot f1"],
          ["g1", "pilot is-group", "CSg1 · Pilot g1"],
          ["far", "pilot", "CSfar · Pilot far"],
        ],
      );
      const dom = await p.evaluate(() =>
        [...document.querySelectorAll("#map .pilot")].map((n) => [n.querySelectorAll("b, i").length, n.style.getPropertyValue("--heading")]),
      );
      assert.deepEqual(dom, Array(4).fill([0, "45deg"]), "titles are text; each turned to its heading");
      assert.equal(await p.locator("#map .pilot.is-group .pilot-badge").count(), 1, "an unknown kind is a badge");
      // Each marker sits on its plane's place, one far away off the map, and they follow the map.
      const aside = () =>
        p.evaluate((planes) => {
          const box = document.querySelector("#map canvas").getBoundingClientRect();
          return [...document.querySelectorAll("#map .pilot")].map((n, i) => {
            const r = n.getBoundingClientRect();
            const at = window.gl.project([planes[i].lon, planes[i].lat]);
            const inside = r.right > box.left && r.left < box.right && r.bottom > box.top && r.top < box.bottom;
            const apart = Math.hypot(r.x + r.width / 2 - box.x - at.x, r.y + r.height / 2 - box.y - at.y);
            return !inside ? "off" : apart <= 1 ? "on" : apart;
          });
        }, PLANES);
      assert.deepEqual(await aside(), ["on", "on", "on", "off"]);
      await p.evaluate(() => void window.gl.jumpTo({ center: [175.2, -36.8] }));
      assert.deepEqual(await aside(), ["on", "on", "on", "off"]);

      // The same version and choice in a new State: nothing changes, though the planes moved.
      await feed({ shown: "everyone", planes: PLANES.map((pl) => ({ ...pl, lon: pl.lon + 1, heading: 90 })), version: 1 });
      assert.deepEqual(await markers(p), first);
      // A turn under a quarter of a degree isn't drawn.
      await feed({ shown: "everyone", planes: PLANES.map((pl) => ({ ...pl, heading: 45.2 })), version: 2 });
      assert.deepEqual((await markers(p)).map((m) => m.turned), [45, 45, 45, 45]);

      // "Only you" keeps the group's member; friends keeps the friend too.
      await feed({ shown: "you", planes: PLANES, version: 2 });
      assert.deepEqual((await markers(p)).map((m) => m.code), ["g1"]);
      await feed({ shown: "friends", planes: PLANES, version: 2 });
      assert.deepEqual((await markers(p)).map((m) => m.code).sort(), ["f1", "g1"]);

      // Tracking a plane that isn't shown draws nothing and leaves the map where it is.
      await p.evaluate(() => window.tbnMap.show("pilot"));
      const centre = await p.evaluate(() => window.gl.getCenter().toArray());
      await p.evaluate(() => window.tbnMap.trackPilot("a1"));
      const heard = {
        flight: { origin: { latitude: -37.0, longitude: 174.79 }, arrival: { latitude: -33.9, longitude: 151.2 } },
        plan: {
          fixes: [
            { ident: "NZAA", lat: -37.0, lon: 174.79 },
            { ident: "ABCDEFGHIJKLMNOP", lat: -36.5, lon: 172 },
            { ident: "NULL", lat: null, lon: 170 },
            { ident: "YSSY", lat: -33.9, lon: 151.2 },
          ],
        },
        track: [[0, -37.0, 174.79], [1, "x", 174.7], [2, -36.95, 174.7], [3, null, null]],
      };
      await p.evaluate((h) => window.tbnMap.pilotFlight("a1", h), heard);
      assert.deepEqual(await routeOf(p), []);
      assert.deepEqual(await p.evaluate(() => window.gl.getCenter().toArray()), centre);

      // Once it is among them, its way and track are drawn without the placeless points.
      await feed({ shown: "everyone", planes: PLANES, version: 3 });
      await p.evaluate((h) => window.tbnMap.pilotFlight("a1", h), heard);
      const route = await routeOf(p);
      assert.deepEqual(route.map((f) => f.properties.kind).sort(), ["end", "end", "fix", "track", "way"]);
      assert.equal(route.find((f) => f.properties.kind === "fix").properties.ident, "ABCDEFGHIJKL");
      assert.equal(route.find((f) => f.properties.kind === "track").geometry.coordinates.length, 3);
      assert.ok((await markers(p)).find((m) => m.code === "a1").classes.includes("is-chosen"));
      await p.evaluate(() => new Promise((resolve) => (window.gl.isMoving() ? window.gl.once("moveend", resolve) : resolve())));
      assert.ok((await p.evaluate(() => window.gl.getZoom())) >= 5);
      await idle(p);
      await p.locator("#map").screenshot({ path: artifactPath("map-other-pilots.png") });

      // A click on a plane goes to the pilot handler: waited for, since a busy page can run the
      // click's handler after the pointer's events are answered.
      await p.locator("#map .pilot.is-friend").click();
      await until(p, () => window.picked.length > 0, undefined, "the pick");
      assert.deepEqual(await p.evaluate(() => window.picked), [["pilot", "f1"]]);
    }, MAIN);
  });
});

const end = (name, u, v, heading, extra = {}) => {
  const [lon, lat] = at(u, v);
  return { name, lat, lon, heading, arrivals: false, departures: false, active: false, ...extra };
};
// The western parallel lies 30 m east of the map's runway; the eastern is 4° off straight.
const ASIDE = 30 / 1852 / (NM_PER_LAT * Math.cos((37 * Math.PI) / 180)) / ((360 / N / 4096) * 1);
const INFO = {
  code: "FIXT",
  latitude: AIRPORT[1],
  longitude: AIRPORT[0],
  runways: [
    { lengthFt: 2100, widthFt: 150, surface: "Asphalt", ends: [end("18R", 800 + ASIDE, 1320, 180), end("36L", 800 + ASIDE, 2680, 0, { arrivals: true, active: true })] },
    { lengthFt: 2100, widthFt: 150, surface: "Asphalt", ends: [end("18L", 1100 + 48, 1320, 184), end("36R", 1100 - 48, 2680, 4, { arrivals: true })] },
    { lengthFt: 1000, widthFt: 100, surface: "Grass", ends: [{ name: "09", lat: null, lon: null, heading: 95 }, { name: "27", lat: null, lon: null, heading: 275 }] },
  ],
};

describe("airports on the map", () => {
  // The runways' names and the panel's airport open the same map at its full size: they share its
  // load. The marks asked for as it loads are the airport case's, far from the runway whose names
  // are read; the sim's layout, asked as each case's airport is shown, is answered only for the
  // airport case, as on a page of its own. The airport case, which leaves spots and the pointer's
  // picks, comes last.
  test("one map: a runway's two names, then the panel's airport", { timeout: 2 * WEBGL.timeout }, async (t) => {
    const rows = [
      ["FIXT", "FXT", 2, ...AIRPORT.slice().reverse(), null, 0],
      ["NEAR", null, 2, ...at(2000, 2000).reverse(), null, 0],
      ["NZAA", "AKL", 0, -37.008, 174.792, "Auckland", 2_000_012_000],
      ["BAD", null, 2, null, 174, null, 0],
    ];
    const [lon, lat] = at(1700, 2450);
    const layout = {
      code: "FIXT",
      lat,
      lon,
      runways: [{ lat, lon, heading: 0, lengthM: 400, widthM: 30, surface: "hard", ends: ["18", "36"] }],
      paths: [{ kind: "taxi", widthM: 15, offsetM: 0, centreLine: true, name: "A", from: [lon, lat], to: at(1900, 2450) }],
      spots: [{ kind: "gate-heavy", name: "G1", lat, lon: at(1800, 2450)[0], heading: 90, radiusM: 25, jetway: true }],
    };
    const sim = { airport_marks: { ok: rows }, airport_layout: { ok: { from: "sim", code: "FIXT", layout } } };
    // A 3.5 km runway well away from the fixture's own, so that it is drawn where the list has it.
    const near = (name, lon, heading) => ({ name, lat: -37.3, lon, heading, arrivals: false, departures: false, active: false });
    const info = {
      code: "LONG",
      latitude: -37.3,
      longitude: 175.42,
      runways: [{ lengthFt: 11500, widthFt: 150, surface: "Asphalt", ends: [near("09L", 175.4, 90), near("27R", 175.44, 270)] }],
    };
    await openMap(tiles.hosts, sim, async (p) => {
      await t.test("a runway's two names stand apart: at its middle as one pair further out, at its ends closer in", async () => {
        await p.evaluate(() => window.__standin.answer("airport_layout", undefined));
        await p.evaluate(() => window.tbnMap.show("airport"));
        await p.evaluate((i) => window.tbnMap.airport(i, false, null), info);
        const names = async (zoom) => {
          await p.evaluate((z) => void window.gl.jumpTo({ center: [175.42, -37.3], zoom: z }), zoom);
          await idle(p);
          return p.evaluate(() => window.gl.queryRenderedFeatures({ layers: ["apt-ends"] }).map((f) => f.properties.text).sort());
        };
        for (const [zoom, shown] of [
          [9, ["09L/27R"]],
          [10, ["09L/27R"]],
          [11, ["09L", "27R"]],
          [13, ["09L", "27R"]],
        ]) {
          assert.deepEqual(await names(zoom), shown, `at zoom ${zoom}`);
        }
      });
      await p.evaluate((layout) => window.__standin.answer("airport_layout", layout), sim.airport_layout);
      await t.test("the panel's airport laid on the map's runways, with wind, spots and a tap's pick", async () => {
        await p.evaluate(() => window.tbnMap.show("airport"));
        await p.evaluate((c) => void window.gl.jumpTo({ center: c, zoom: 14 }), AIRPORT);
        await idle(p);
        assert.equal(await p.evaluate(() => window.tbnMap.airportsState().marks), 3, "the row without a place is left out");

        const got = await p.evaluate((info) => window.tbnMap.airport(info, false, { from: 0, text: "360° 12 kt" }), INFO);
        assert.deepEqual(got, { how: { "09/27": "map" } });
        const features = await p.evaluate(() => window.tbnMap.airportsState().features);
        const runways = features.filter((f) => f.properties.kind === "runway").map((f) => f.geometry.coordinates);
        const x = (lon) => ((lon + 180) / 360) * N * 4096 - TILE[0] * 4096;
        // The western one on the map's centreline (x 800), its thresholds where the list has them.
        assert.ok(runways[0].every(([lon]) => Math.abs(x(lon) - 800) < 1.5), `on the map's runway: ${runways[0].map(([lon]) => x(lon))}`);
        assert.ok(Math.abs(runways[0][0][1] - INFO.runways[0].ends[0].lat) < 1e-7);
        // The eastern one straightened, about its middle.
        assert.ok(Math.abs(x(runways[1][0][0]) - x(runways[1][1][0])) < 0.5, "straightened to the map's");
        assert.ok(Math.abs(x(runways[1][0][0]) - 1100) < 1);
        const labels = features.filter((f) => f.properties.kind === "label").map((f) => f.properties.text);
        assert.deepEqual(labels.sort(), ["Arrivals · 36L, 36R", "Wind · 360° 12 kt"]);
        // The sim's own layout of the panel's airport is drawn, and credited.
        assert.deepEqual(await p.evaluate(() => window.tbnMap.simLayoutState().codes), ["FIXT"]);
        assert.match(await p.textContent("#attribution"), / · Airport layout: from your sim$/);
        assert.ok((await p.evaluate(async () => (await window.gl.getSource("sim-layout").getData()).features.length)) >= 5);

        // Spots: an unknown kind is a gate named alone; names are text.
        const spots = [
          { kind: "gate-heavy", name: "A1" },
          { kind: "hangar-x", name: "<b>X</b>" },
          { kind: "cargo", name: "C", lat: "bad" },
          ...Array.from({ length: 4 }, (_, i) => ({ kind: "ramp-small", name: `R${i}` })),
        ].map((s, i) => ({ lat: AIRPORT[1] + i * 0.000002, lon: AIRPORT[0], ...s }));
        await p.evaluate((s) => window.tbnMap.parking(s), spots);
        const state = await p.evaluate(() => window.tbnMap.airportsState());
        assert.deepEqual(state.spots.slice(0, 3), [
          { kind: "gate-heavy", label: "A1 · Heavy" },
          { kind: "gate", label: "<b>X</b>" },
          { kind: "ramp-small", label: "R0 · GA small" },
        ]);
        assert.equal(state.spots.length, 6, "the spot without a place is left out");
        assert.equal(await p.evaluate(() => window.gl.getLayoutProperty("osm-gates", "visibility")), "none", "the sim has spots");
        // Between zooms 14 and 16 the spots crowd each other out; from 16 all show.
        const placedAt = async (zoom) => {
          await p.evaluate(([c, z]) => void window.gl.jumpTo({ center: c, zoom: z }), [AIRPORT, zoom]);
          await idle(p);
          return p.evaluate(() => new Set(window.gl.queryRenderedFeatures({ layers: ["spots"] }).map((f) => f.properties.label)).size);
        };
        assert.ok((await placedAt(15)) < 6);
        assert.equal(await placedAt(16.2), 6);
        await p.evaluate((c) => void window.gl.jumpTo({ center: c, zoom: 14.2 }), AIRPORT);
        await idle(p);
        await p.locator("#map").screenshot({ path: artifactPath("map-airport-runways.png") });
        await p.evaluate(() => void window.gl.jumpTo({ zoom: 16.5 }));
        await idle(p);
        await p.locator("#map").screenshot({ path: artifactPath("map-airport-spots.png") });

        // By touch, a tap picks the nearest airport within 18 px (the spots put away, which would
        // crowd out the airport's own mark).
        await p.evaluate(() => window.tbnMap.parking(null));
        await p.evaluate((c) => void window.gl.jumpTo({ center: c, zoom: 14 }), AIRPORT);
        await idle(p);
        const box = await p.locator("#map canvas").boundingBox();
        const px = await p.evaluate((pts) => pts.map((c) => window.gl.project(c)).map((q) => [q.x, q.y]), [AIRPORT, at(2000, 2000)]);
        // With a mouse, a marker under the pointer is lit and named.
        await p.mouse.move(box.x + px[0][0], box.y + px[0][1]);
        await p.mouse.move(box.x + px[0][0] + 1, box.y + px[0][1]);
        assert.equal(await p.textContent(".map-tip"), "FIXT · FXT");
        assert.deepEqual(await p.evaluate(() => window.gl.getFeatureState({ source: "apt-marks", id: "FIXT" })), { hover: true });
        // Between the marks, below the tip (which would take the pointer itself).
        await p.mouse.move(box.x + (px[0][0] + px[1][0]) / 2, box.y + px[0][1]);
        assert.equal(await p.locator(".map-tip").count(), 0);
        assert.deepEqual(await p.evaluate(() => window.gl.getFeatureState({ source: "apt-marks", id: "FIXT" })), { hover: false });
        await p.evaluate(() => window.tbnMap.init({ touch: true, airport: (code) => window.picked.push(["airport", code]) }));
        assert.ok(px[1][0] - px[0][0] > 2 * 18, "the two marks are further apart than two reaches");
        const tap = ([tx, ty]) => p.mouse.click(box.x + tx, box.y + ty);
        await tap([px[1][0] - 10, px[1][1] + 8]);
        await tap([(px[0][0] + px[1][0]) / 2, px[0][1]]);
        await tap([px[0][0] + 5, px[0][1] - 16]);
        assert.deepEqual(await p.evaluate(() => window.picked), [
          ["airport", "NEAR"],
          ["airport", "FIXT"],
        ]);
      });
    }, MAIN);
  });

  // The marks are asked for as the view needs them, each answer held until the case gives it. The
  // stand-in answers every row each time: the page keeps those of the size and squares it asked.
  test("the marks asked by size and square: the large first, a square once, a late answer kept, a failed ask again", WEBGL, async () => {
    const rows = [
      ["NZAA", "AKL", 0, -37.008, 174.792, "Auckland", 2_000_012_000],
      ["KLAX", "LAX", 0, 33.9425, -118.408, "Los Angeles", 4_000_012_000],
      ["NZHN", "HLZ", 1, -37.866, 175.332, "Hamilton", 12_000],
      ["KSMO", "SMO", 1, 34.016, -118.451, "Santa Monica", 5_000],
      ["NZAR", null, 2, -37.029, 174.973, null, 0],
    ];
    const AUCKLAND = 5 * 36 + 35;
    const LA = 12 * 36 + 6;
    await openMap(tiles.hosts, { airport_marks: { wait: true } }, async (p) => {
      const asks = async () => (await p.calls()).filter((c) => c.cmd === "airport_marks").map((c) => c.args);
      const answer = (result) =>
        p.evaluate(async (r) => {
          window.__standin.settle("airport_marks", r);
          await new Promise((resolve) => setTimeout(resolve, 0));
        }, result);
      const view = (center, zoom) => p.evaluate(([c, z]) => void window.gl.jumpTo({ center: c, zoom: z }), [center, zoom]);
      const marks = () => p.evaluate(() => window.tbnMap.airportsState().marks);
      keepWarnings(p);

      // At the world's view only the large are asked, once, and the squares wait for them.
      await view([170, -30], 2);
      await view([174.8, -37], 5.5);
      assert.deepEqual(await asks(), [{ sizes: [0] }]);
      await view([170, -30], 2);
      await answer({ ok: rows });
      assert.equal(await marks(), 2);
      assert.deepEqual(await asks(), [{ sizes: [0] }]);

      // Near Auckland its medium squares; the view moves on to Los Angeles before they come.
      await view([174.8, -37], 5.5);
      await view([-118.4, 33.9], 5.5);
      const [, nz, la] = await asks();
      assert.equal(nz.sizes[0], 1);
      assert.ok(nz.squares.includes(AUCKLAND) && !nz.squares.includes(LA), `${nz.squares}`);
      assert.ok(la.squares.includes(LA) && !la.squares.some((k) => nz.squares.includes(k)), `${la.squares}`);
      assert.equal(new Set([...nz.squares, ...la.squares]).size, nz.squares.length + la.squares.length, "each square asked once");
      await answer({ ok: rows });
      assert.equal(await marks(), 3, "Hamilton is kept though the view has moved on");
      await answer({ error: "busy" });
      assert.ok(p.warnings.includes("airport marks: busy"), `${p.warnings}`);
      assert.equal(await marks(), 3);

      // Back at Los Angeles its squares are asked again; at Auckland nothing more until the small show.
      await view([-118.4, 33.9], 5.5);
      assert.deepEqual((await asks())[3], la);
      await answer({ ok: rows });
      assert.equal(await marks(), 4);
      await view([174.8, -37], 5.5);
      assert.equal((await asks()).length, 4);
      await view([174.8, -37], 8.5);
      const small = (await asks()).slice(4);
      assert.equal(small.length, 1);
      assert.deepEqual(small[0].sizes, [2]);
      assert.ok(small[0].squares.includes(AUCKLAND));
      await answer({ ok: rows });
      assert.equal(await marks(), 5);
      const codes = await p.evaluate(async () => (await window.gl.getSource("apt-marks").getData()).features.map((f) => f.properties.code).sort());
      assert.deepEqual(codes, ["KLAX", "KSMO", "NZAA", "NZAR", "NZHN"]);
    }, MAIN);
  });

  test("with the tile hosts unreachable: a rough runway after the 8 s wait, the later airport winning, marks refused", WEBGL, async () => {
    const context = await mapContextFor(newContext, SMALL, await unreachableHosts());
    const problems = [];
    try {
      const p = await context.newPage();
      // The marks are asked for as the map loads: the warning is kept from the page's start.
      await p.addInitScript(standinScript(answers({ airport_marks: { error: "no table" } })));
      await p.addInitScript(() => {
        const warn = console.warn;
        window.warned = [];
        console.warn = (...args) => {
          window.warned.push(args.join(" "));
          warn(...args);
        };
      });
      p.on("pageerror", (error) => problems.push(`uncaught: ${error.message}`));
      // The browser's own line for each refused connection is the network's, not the page's.
      p.on("console", (msg) => msg.type() === "error" && !/^Failed to load resource/.test(msg.text()) && problems.push(msg.text()));
      await p.goto(env.server.url + "index.html");
      await drawn(p);
      await loadMap(p);
      await p.evaluate(() => window.tbnMap.show("airport"));
      const info = { code: "RUFF", latitude: -37, longitude: 174.8, runways: [{ lengthFt: null, ends: [{ name: "10", heading: 100 }, { name: "28", heading: 280 }] }] };
      // The map's own wait is at most 8 s: the page's clock, stopped, is moved on past it.
      await pauseClock(p);
      await p.evaluate((i) => {
        window.placing = [window.tbnMap.airport({ ...i, code: "OTHR" }), window.tbnMap.airport(i)];
      }, info);
      await p.clock.runFor(8_100);
      const [first, second] = await p.evaluate(() => Promise.all(window.placing));
      assert.deepEqual(first, {}, "a later airport wins");
      assert.deepEqual(second, { how: { "10/28": "rough" } });
      assert.ok((await p.evaluate(() => window.warned)).includes("airport marks: no table"), "the refused marks are warned about");
      assert.equal(await p.evaluate(() => window.tbnMap.airportsState().marks), 0);
      assert.deepEqual(problems, []);
    } finally {
      await context.close();
    }
  });
});
