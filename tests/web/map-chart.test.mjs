// An airport's airspace chart, instrument procedures and airline routes on the main window's map,
// in Chromium against the loopback tile fixtures: the chart's layers, tips and credit, shared
// label pictures, picking a point, the routes' great circles, their states written only where
// they change and drawn as they say, hovering where the routes meet, and the chart put away while routing.
// Screenshots are kept as artefacts.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startTileServer } from "../fakes/tile_server.mjs";
import { artifactPath, HUNG_MS, pageTests } from "./support/browser.mjs";
import { answers, drawn, MAIN } from "./support/main-page.mjs";
import { drawnCover, idle, loadMap, mapHosts, resized, SMALL_MAP, WEBGL } from "./support/map-page.mjs";
import { until } from "./support/page-helpers.mjs";

const { page } = pageTests();

let tiles = null;
before(async () => {
  tiles = await startTileServer();
});
after(async () => {
  if (tiles) await tiles.close();
});

const HOME = [174.79, -37.0];
const CHART_LAYERS = ["chart-fill", "chart-lines", "chart-dashes", "chart-names", "chart-points", "chart-navaids"];
const PROC_LAYERS = ["proc-casing", "proc-solid", "proc-dashed", "proc-vector", "proc-arrows", "proc-fixes", "proc-labels"];

// The map opens small, whose frames cost less to draw, for what doesn't depend on the window's
// size: the tips, picks and hovers point at places near the middle, with the panel hidden, a
// route's cover is read at the middle, and the fits and writes are counted. The screenshots, the
// covers read out at zoom 5.5 (a route south of the airport runs off the small map) and what the
// globe has in view get the main window's size back.
const wide = (p) => resized(p, MAIN.viewport);

function openMap(body) {
  return page("index.html", { ...MAIN, viewport: SMALL_MAP, prepare: mapHosts(tiles.hosts), answers: answers({ airport_marks: { ok: [] } }) }, async (p) => {
    await drawn(p);
    await loadMap(p);
    await p.evaluate(() => {
      // The map under the panel: the tests point at it where the panel isn't.
      document.getElementById("panel").style.visibility = "hidden";
      window.tbnMap.show("airport");
    });
    await body(p);
  });
}

const feature = (properties, geometry) => ({ type: "Feature", properties, geometry });
const square = ([lon, lat], r) => ({
  type: "Polygon",
  coordinates: [[[lon - r, lat - r], [lon + r, lat - r], [lon + r, lat + r], [lon - r, lat + r], [lon - r, lat - r]]],
});
const point = (lon, lat) => ({ type: "Point", coordinates: [lon, lat] });
const MARKUP_SPACE = [HOME[0] + 0.25, HOME[1]];
const STACK = [HOME[0] + 0.5, HOME[1]];
const KINDS = ["ctr", "atz", "cta", "tma", "zone", "restricted", "prohibited", "military", "danger", "gliding", "fir"];
const CHART = {
  credit: "Airspace: openAIP",
  airspaces: {
    type: "FeatureCollection",
    features: [
      // The same airspace twice, named with markup.
      ...[0, 1].map(() => feature({ kind: "ctr", name: "<b>Bold</b> CTR", lower: "SFC", upper: "2500 ft" }, square(MARKUP_SPACE, 0.05))),
      // Every kind stacked over one place.
      ...KINDS.map((kind, i) => feature({ kind, name: `Space ${kind}`, lower: "SFC", upper: `FL${i + 10}` }, square(STACK, 0.04 + i * 0.01))),
    ],
  },
  navaids: {
    type: "FeatureCollection",
    features: ["VOR", "DME", "TACAN", "NDB", "VOR-DME"].map((kind, i) =>
      feature({ kind, ident: kind.slice(0, 3), freq: "112.30", name: i === 0 ? "<i>Whenua</i>" : `Aid ${i}` }, point(HOME[0] + 0.3 + 0.06 * i, HOME[1] + 0.15)),
    ),
  },
  points: {
    type: "FeatureCollection",
    features: [
      feature({ name: "ALPHA", compulsory: true }, point(HOME[0] + 0.3, HOME[1] - 0.15)),
      feature({ name: "BETA", compulsory: false }, point(HOME[0] + 0.4, HOME[1] - 0.15)),
    ],
  },
};

// Two approaches sharing their first fix with the same words: one label picture between them.
const FIXES = {
  ALPHA: { kind: "waypoint", lat: HOME[1] - 0.12, lon: HOME[0] - 0.12 },
  MARK: { kind: "waypoint", ident: "<b>MK</b>", lat: HOME[1] - 0.05, lon: HOME[0] - 0.05 },
  BRAVO: { kind: "waypoint", lat: HOME[1] - 0.2, lon: HOME[0] + 0.1 },
  RW05: { kind: "runway", lat: HOME[1], lon: HOME[0], trueBearing: 50, lengthFt: 8000, elevFt: 20 },
};
const approach = (ident, legs) => ({
  kind: "approach",
  ident,
  transAlt: 13000,
  parts: [
    { role: "final", legs: [{ pt: "IF", seq: 10, fix: "ALPHA", role: "IAF", alt: { d: "+", a: 3000 } }, ...legs] },
    { role: "missed", legs: [{ pt: "CA", seq: 10, course: 50, true: true, alt: { d: "+", a: 3000 } }] },
  ],
  fixes: FIXES,
});
const PROC_A = approach("R05", [
  { pt: "TF", seq: 20, fix: "MARK", role: "FAF", alt: { d: "@", a: 2000 }, speed: { d: "-", kt: 180 } },
  { pt: "TF", seq: 30, fix: "RW05", role: "MAPt" },
]);
const PROC_B = approach("R05B", [{ pt: "TF", seq: 20, fix: "BRAVO", alt: { d: "-", a: 4000 } }]);

const visibility = (p, ids) => p.evaluate((list) => list.map((id) => window.gl.getLayoutProperty(id, "visibility")), ids);
const tipText = (p) => p.evaluate(() => {
  const tip = document.querySelector(".map-tip .maplibregl-popup-content");
  return tip ? { text: tip.innerText, elements: tip.querySelectorAll("b, i").length } : null;
});

// Moves the pointer onto a place on the map.
async function pointAt(p, lonLat, dx = 0, dy = 0) {
  const box = await p.locator("#map canvas").boundingBox();
  const at = await p.evaluate((c) => window.gl.project(c), lonLat);
  await p.mouse.move(box.x + at.x + dx, box.y + at.y + dy);
  return [box.x + at.x + dx, box.y + at.y + dy];
}

// A symbol can be placed a frame after the map went idle, and a pointer that stands still asks
// nothing more: it moves by a pixel and back until the tip shows.
async function tipOver(p, lonLat, what) {
  const deadline = Date.now() + HUNG_MS;
  for (let k = 0; ; k++) {
    await pointAt(p, lonLat, k % 2);
    if (await p.evaluate(() => !!document.querySelector(".map-tip"))) return;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The chart's layers, tips and credit, its procedures' labels, malformed features, picking.
async function chartAndProcedures(p) {
  await p.evaluate((c) => void window.gl.jumpTo({ center: c, zoom: 9 }), [HOME[0] + 0.4, HOME[1]]);
  await p.evaluate((c) => window.tbnMap.chart(c), CHART);
  assert.deepEqual(await visibility(p, CHART_LAYERS), Array(6).fill("visible"));
  assert.match(await p.textContent("#attribution"), / · Airspace: openAIP$/);
  const pictures = await p.evaluate(() => ["nav-vor", "nav-dme", "nav-ndb", "nav-point", "nav-point-open", "proc-arrow", "proc-flyby"].map((id) => window.gl.hasImage(id)));
  assert.deepEqual(pictures, Array(7).fill(true));
  await idle(p);

  // The tips: markup in names, idents and frequencies is text; an airspace once, at most five.
  await tipOver(p, CHART.navaids.features[0].geometry.coordinates, "the navaid's tip");
  assert.deepEqual(await tipText(p), { text: "<i>Whenua</i> VOR · 112.30", elements: 0 });
  await pointAt(p, MARKUP_SPACE);
  assert.deepEqual(await tipText(p), { text: "<b>Bold</b> CTR · SFC – 2500 ft", elements: 0 });
  await pointAt(p, STACK);
  const stacked = (await tipText(p)).text.split("\n");
  assert.equal(stacked.length, 5);
  assert.equal(new Set(stacked).size, 5);
  assert.ok(stacked.every((line) => /^Space \w+ · SFC – FL\d+$/.test(line)), stacked.join(" | "));

  // Off: the layers hidden, the tip gone, openAIP no longer credited; the choice is kept.
  await p.evaluate(() => window.tbnMap.chartOn(false));
  assert.deepEqual(await visibility(p, CHART_LAYERS), Array(6).fill("none"));
  assert.equal(await p.locator(".map-tip").count(), 0);
  assert.doesNotMatch(await p.textContent("#attribution"), /openAIP/);
  assert.equal(await p.evaluate(() => localStorage.getItem("chart-airspace")), "off");
  await p.evaluate(() => window.tbnMap.chartOn(true));
  assert.deepEqual(await visibility(p, CHART_LAYERS), Array(6).fill("visible"));

  // Procedures: hidden without a chart; two drawn, their fit beside the panel.
  assert.deepEqual(await visibility(p, PROC_LAYERS), Array(7).fill("none"));
  await p.evaluate(([a, b]) => window.tbnMap.procedures([a, b], { fit: true }), [PROC_A, PROC_B]);
  assert.deepEqual(await visibility(p, PROC_LAYERS), Array(7).fill("visible"));
  const seen = await p.evaluate((fixes) => {
    const b = window.gl.getBounds();
    return Object.values(fixes).every((f) => b.contains([f.lon, f.lat]));
  }, FIXES);
  assert.ok(seen, "every fix in view");
  assert.ok((await p.evaluate(() => window.gl.getZoom())) <= 12);
  const { labels } = await p.evaluate(() => window.tbnMap.chartState());
  const points = await p.evaluate(async () => (await window.gl.getSource("proc-points").getData()).features.map((f) => f.properties));
  const alpha = points.filter((f) => f.words === "ALPHA · IAF · 3000");
  assert.equal(alpha.length, 2, "each chart marks its first fix");
  assert.equal(alpha[0].label, alpha[1].label, "one picture for the same label");
  assert.equal(labels.length, new Set(points.filter((f) => f.label).map((f) => f.label)).size);
  await p.evaluate(() => void window.gl.jumpTo({ zoom: Math.max(9, window.gl.getZoom()) }));
  await idle(p);
  const made = () => p.evaluate((ids) => ids.map((id) => window.gl.hasImage(id)), labels);
  assert.deepEqual(await made(), labels.map(() => true), "made once the map asked for them");

  // A fix's words, markup and all, as text.
  const mark = await p.evaluate(async () => (await window.gl.getSource("proc-points").getData()).features.find((f) => /MK/.test(f.properties.words || "")));
  assert.equal(mark.properties.words, "<b>MK</b> · FAF · 2000 · MAX 180K");
  await tipOver(p, mark.geometry.coordinates, "the fix's tip");
  assert.deepEqual(await tipText(p), { text: "<b>MK</b> · FAF · 2000 · MAX 180K", elements: 0 });
  await wide(p);
  await p.locator("#map").screenshot({ path: artifactPath("map-chart-procedures.png") });
  await resized(p, SMALL_MAP);

  // One chart left: the pictures only the other used are removed.
  await p.evaluate((a) => window.tbnMap.procedures([a]), PROC_A);
  const left = await p.evaluate(() => window.tbnMap.chartState().labels);
  assert.ok(left.includes(alpha[0].label));
  assert.deepEqual(
    await p.evaluate((ids) => ids.map((id) => window.gl.hasImage(id)), labels),
    labels.map((id) => left.includes(id)),
  );
  await p.evaluate(() => window.tbnMap.procedures(null));
  assert.deepEqual(await visibility(p, PROC_LAYERS), Array(7).fill("none"));

  // Malformed features at random: nothing thrown, the well-formed ones still drawn.
  const kept = await p.evaluate((good) => {
    let seed = 7;
    const random = () => ((seed = (seed * 16807) % 2147483647) / 2147483647);
    const pick = (list) => list[Math.floor(random() * list.length)];
    const bad = () =>
      pick([
        null,
        { type: "Feature" },
        { type: "Feature", properties: null, geometry: { type: "Polygon", coordinates: [] } },
        { type: "Feature", properties: { kind: 5 }, geometry: { type: "Point", coordinates: [NaN, 1] } },
        { type: "Feature", properties: {}, geometry: { type: "Polygon", coordinates: [[[0, 0], [Infinity, 1], [1, 1], [0, 0]]] } },
        { type: "Feature", properties: { name: {} }, geometry: { type: "LineString", coordinates: [[1, 2]] } },
        { type: "Feature", properties: {}, geometry: { type: "Nowhere", coordinates: [1, 2] } },
        { type: "Feature", properties: {}, geometry: { type: "Point", coordinates: [1, 95] } },
        "feature",
      ]);
    const mix = (list) => {
      const out = [];
      for (const f of list) {
        out.push(f);
        for (let i = random() * 4; i > 0; i--) out.push(bad());
      }
      return out;
    };
    const messy = {
      credit: null,
      airspaces: { type: "FeatureCollection", features: mix(good.airspaces.features.map((f) => ({ ...f, properties: { kind: f.properties.kind } }))) },
      navaids: { features: mix(good.navaids.features) },
      points: "none",
    };
    window.tbnMap.chart(messy);
    return Promise.all(["chart-airspace", "chart-navaids", "chart-points"].map(async (id) => (await window.gl.getSource(id).getData()).features.length));
  }, CHART);
  assert.deepEqual(kept, [CHART.airspaces.features.length, CHART.navaids.features.length, 0]);
  await p.evaluate((c) => void window.gl.jumpTo({ center: c, zoom: 9 }), STACK);
  await idle(p);
  assert.ok((await p.evaluate(() => window.gl.queryRenderedFeatures({ layers: ["chart-fill"] }).length)) > 0, "still drawn");

  // Picking: a click after a 5 px drag is ignored; a still one picks, wrapped into ±180.
  await p.evaluate(() => void window.gl.jumpTo({ center: [179.95, -37], zoom: 9 }));
  await p.evaluate(() => {
    window.picked = "waiting";
    window.tbnMap.pickPoint().then((at) => (window.picked = at));
  });
  assert.equal(await p.evaluate(() => document.querySelector(".maplibregl-canvas-container").classList.contains("is-picking")), true);
  const box = await p.locator("#map canvas").boundingBox();
  const [x, y] = [box.x + box.width - 100, box.y + box.height / 2];
  await p.mouse.move(x, y);
  await p.mouse.down();
  await p.mouse.move(x + 5, y, { steps: 2 });
  await p.mouse.up();
  assert.equal(await p.evaluate(() => window.picked), "waiting");
  await p.mouse.click(x, y);
  await until(p, () => window.picked !== "waiting", undefined, "the pick");
  const [lon, lat] = await p.evaluate(() => window.picked);
  const want = await p.evaluate(([cx, cy]) => window.gl.unproject([cx, cy]), [x - box.x, y - box.y]);
  assert.ok(want.lng > 180, "the click lies past the date line");
  assert.ok(Math.abs(lon - (want.lng - 360)) < 1e-9 && Math.abs(lat - want.lat) < 1e-9, `${lon}, ${lat}`);
  assert.equal(await p.evaluate(() => document.querySelector(".is-picking")), null);
  // Escape calls it off, as does another pick.
  await p.evaluate(() => {
    window.picks = [];
    for (let i = 0; i < 2; i++) window.tbnMap.pickPoint().then((at) => window.picks.push(at));
  });
  await p.keyboard.press("Escape");
  await until(p, () => window.picks.length === 2, undefined, "both picks to end");
  assert.deepEqual(await p.evaluate(() => window.picks), [null, null]);
}

// ---- routes

const R = Math.PI / 180;
const EARTH_NM = 3440.065;
function away([lon, lat], bearing, nm) {
  const d = nm / EARTH_NM;
  const p1 = lat * R;
  const p2 = Math.asin(Math.sin(p1) * Math.cos(d) + Math.cos(p1) * Math.sin(d) * Math.cos(bearing * R));
  const l2 = lon * R + Math.atan2(Math.sin(bearing * R) * Math.sin(d) * Math.cos(p1), Math.cos(d) - Math.sin(p1) * Math.sin(p2));
  return [(((l2 / R + 540) % 360) - 180), p2 / R];
}
const endAt = (code, [lon, lat], tip = `To ${code}`) => ({ code, latitude: lat, longitude: lon, tip });
const EAST = [170, -40];
// 300 destinations: 297 spread over the world, one close, one far and one over the date line.
const ENDS = [
  ...Array.from({ length: 297 }, (_, i) => endAt(`D${i}`, away(EAST, (i * 137.5) % 360, 300 + ((i * 7919) % 9000)))),
  endAt("NEAR", away(EAST, 30, 50)),
  endAt("FAR", away(EAST, 300, 10_000)),
  endAt("DATE", [-170, -20]),
];

async function routes(p) {
  await p.evaluate((c) => void window.gl.jumpTo({ center: c, zoom: 9 }), EAST);
  await p.evaluate((c) => window.tbnMap.chart(c), CHART);
  await p.evaluate((a) => window.tbnMap.procedures([a]), PROC_A);
  await p.evaluate(() => {
    window.hovers = [];
    window.picks = [];
    const map = window.gl;
    window.writes = [];
    window.fits = [];
    const setFeatureState = map.setFeatureState.bind(map);
    map.setFeatureState = (f, s) => {
      window.writes.push([f.id, s]);
      return setFeatureState(f, s);
    };
    const fitBounds = map.fitBounds.bind(map);
    map.fitBounds = (...args) => {
      window.fits.push(performance.now());
      return fitBounds(...args);
    };
  });
  const ends = [...ENDS, endAt("SELF", EAST), endAt("NEAR", [0, 0])];
  await p.evaluate(
    ([e]) =>
      window.tbnMap.routes({ code: "HOME", latitude: -40, longitude: 170 }, e, {
        hover: (code) => window.hovers.push(code),
        pick: (code) => window.picks.push(code),
      }),
    [ends],
  );
  const lines = await p.evaluate(() => Object.fromEntries(window.gl.getLayer("apt-routes").implementation.lines().map((f) => [f.properties.code, f.geometry])));
  assert.equal(Object.keys(lines).length, 300, "the airport's own place left out, a code once");
  assert.equal(lines.NEAR.coordinates.length, 9, "8 steps");
  assert.equal(lines.FAR.coordinates.length, 65, "64 steps");
  const date = lines.DATE;
  assert.equal(date.type, "LineString");
  assert.equal(date.coordinates[0][0], 170);
  assert.ok(date.coordinates.every((c, i) => i === 0 || c[0] > date.coordinates[i - 1][0]), "eastwards past 180 without a jump");
  assert.ok(Math.abs(date.coordinates.at(-1)[0] - 190) < 1e-9);

  // Routing: the runways, the chart and the procedures go, and openAIP's credit with them.
  assert.deepEqual(await visibility(p, ["apt-routes", "apt-route-ends"]), Array(2).fill("visible"));
  assert.deepEqual(await visibility(p, [...CHART_LAYERS, ...PROC_LAYERS, "apt-runways"]), Array(14).fill("none"));
  assert.doesNotMatch(await p.textContent("#attribution"), /openAIP/);

  // A distance slider swept down and up again: only the routes crossing it are written, and
  // the map is framed once, 400 ms or more after the last call. The calls come in one task, as
  // a quick sweep's would: made one by one from here, a busy machine could space them 400 ms.
  const order = await p.evaluate(() => window.gl.getLayer("apt-routes").implementation.lines().map((f) => f.properties.code));
  const SWEEP = [280, 240, 200, 150, 100, 160, 220];
  const sweep = await p.evaluate(
    ([order, sweep]) => {
      const shown = (codes, dim, fit) => {
        window.writes = [];
        window.lastCall = performance.now();
        window.tbnMap.routesShown(codes, { fit, dim });
        return window.writes.length;
      };
      const written = sweep.map((k, i) => shown(order.slice(0, k), [], i === 0));
      // The rest greyed rather than hidden.
      written.push(shown(order.slice(0, 220), order.slice(220), false));
      return { written, fits: [...window.fits] };
    },
    [order, SWEEP],
  );
  assert.deepEqual(sweep.written, [...SWEEP.map((k, i) => Math.abs((i ? SWEEP[i - 1] : 300) - k)), 80]);
  assert.deepEqual(sweep.fits, []);
  await until(p, () => window.fits.length > 0, undefined, "the routes to be framed");
  assert.ok((await p.evaluate(() => window.fits[0] - window.lastCall)) >= 400);
  await p.evaluate(() => new Promise((resolve) => setTimeout(resolve, 600)));
  assert.equal(await p.evaluate(() => window.fits.length), 1);
  assert.deepEqual(await p.evaluate((c) => window.gl.getFeatureState({ source: "apt-routes", id: c }), order[250]), { shown: true, dim: true });

  // Lit from the list, written once.
  await p.evaluate(() => {
    window.writes = [];
    window.tbnMap.lightRoute("FAR");
    window.tbnMap.lightRoute("FAR");
  });
  assert.deepEqual(await p.evaluate(() => window.writes), [["FAR", { lit: true }]]);
  await p.evaluate(() => window.tbnMap.lightRoute(null));
  await p.evaluate(() => void window.gl.jumpTo({ center: [178, -30], zoom: 3 }));
  await wide(p);
  await p.locator("#map").screenshot({ path: artifactPath("map-airport-routes.png") });

  // Six routes: near the airport, where they meet, the hovered one stays as the pointer
  // crosses the others; further out the one under the pointer is taken; a click picks it.
  const six = [0, 60, 120, 180, 240, 300].map((b) => endAt(`B${b}`, away(EAST, b, 500)));
  await p.evaluate((e) => window.tbnMap.routes({ code: "HOME", latitude: -40, longitude: 170 }, e, { hover: (c) => window.hovers.push(c), pick: (c) => window.picks.push(c) }), six);
  // Framed, then framed already: asked again, the map stays.
  const frame = async (fits) => {
    await p.evaluate((c) => window.tbnMap.routesShown(c, { fit: true }), six.map((e) => e.code));
    await until(p, () => !window.tbnMap.chartState().routes.fitting, undefined, "the framing's turn");
    assert.equal(await p.evaluate(() => window.fits.length), fits);
  };
  await frame(2);
  await frame(2);
  await p.evaluate((c) => void window.gl.jumpTo({ center: c, zoom: 5.5 }), EAST);
  await idle(p);
  const along = (code, i) => p.evaluate(([c, n]) => window.gl.getLayer("apt-routes").implementation.lines().find((f) => f.properties.code === c).geometry.coordinates[n], [code, i]);

  // Drawn as their states say: lit in the primary whole, greyed in the variant, hidden not at
  // all; faded halfway between zooms 9 and 10.5, and gone past it.
  const [primary, variant] = await p.evaluate(async () => {
    const { palette, rgb } = await import("/shared.js");
    return [rgb(palette().primary), rgb(palette().onSurfaceVariant)];
  });
  const cover = async (code, colour) => drawnCover(p, "apt-routes", colour, await along(code, 3));
  const about = (got, wanted, what) => assert.ok(Math.abs(got - wanted) < 0.07, `${what}: ${got.toFixed(3)}, not ${wanted}`);
  await p.evaluate(() => {
    window.tbnMap.routesShown(["B60"], { dim: ["B120"] });
    window.tbnMap.lightRoute("B60");
  });
  about(await cover("B60", primary), 1, "a shown route, lit");
  about(await cover("B180", primary), 0, "a hidden route");
  await p.evaluate(() => window.tbnMap.lightRoute("B120"));
  about(await cover("B120", variant), 0.9, "a greyed route, lit");
  await resized(p, SMALL_MAP);
  await p.evaluate(() => window.tbnMap.lightRoute("B60"));
  for (const [zoom, wanted] of [
    [9.75, 0.5],
    [10.6, 0],
  ]) {
    await p.evaluate(([c, z]) => void window.gl.jumpTo({ center: c, zoom: z }), [await along("B60", 3), zoom]);
    about(await cover("B60", primary), wanted, `a lit route at zoom ${zoom}`);
  }
  await p.evaluate((codes) => {
    window.tbnMap.lightRoute(null);
    window.tbnMap.routesShown(codes);
  }, six.map((e) => e.code));
  await p.evaluate((c) => void window.gl.jumpTo({ center: c, zoom: 5.5 }), EAST);
  await idle(p);
  await p.evaluate(() => (window.hovers = []));
  await pointAt(p, await along("B60", 2));
  assert.deepEqual(await p.evaluate(() => window.hovers), ["B60"]);
  assert.equal((await tipText(p)).text, "To B60");
  const towards = await along("B180", 1);
  const [hx, hy] = await p.evaluate((c) => {
    const q = window.gl.project(c);
    return [q.x, q.y];
  }, EAST);
  const [tx, ty] = await p.evaluate((c) => {
    const q = window.gl.project(c);
    return [q.x, q.y];
  }, towards);
  const unit = Math.hypot(tx - hx, ty - hy);
  for (const r of [12, 6]) await pointAt(p, EAST, ((tx - hx) / unit) * r, ((ty - hy) / unit) * r);
  assert.deepEqual(await p.evaluate(() => window.hovers), ["B60"], "kept where they meet");
  assert.match((await tipText(p)).text, /^To B60, and \d+ more here$/);
  const [cx, cy] = await pointAt(p, await along("B180", 2));
  assert.deepEqual(await p.evaluate(() => window.hovers), ["B60", "B180"]);
  await p.mouse.click(cx, cy);
  assert.deepEqual(await p.evaluate(() => window.picks), ["B180"]);

  // On the globe a corner behind it is out of view, though it lands on the canvas.
  await wide(p);
  await p.evaluate(() => void window.gl.setProjection({ type: "globe" }));
  await p.evaluate((e) => window.tbnMap.routes({ code: "HOME", latitude: -40, longitude: 170 }, e, {}), [endAt("G0", [170, 43]), endAt("G90", [-105, -20])]);
  const fitsFrom = async (lon) => {
    await p.evaluate((c) => void window.gl.jumpTo({ center: [c, 0], zoom: 2 }), lon);
    const before = await p.evaluate(() => window.fits.length);
    await p.evaluate(() => window.tbnMap.routesShown(["G0", "G90"], { fit: true }));
    await until(p, () => !window.tbnMap.chartState().routes.fitting, undefined, "the framing's turn");
    return (await p.evaluate(() => window.fits.length)) - before;
  };
  assert.equal(await fitsFrom(225), 0, "all in view");
  assert.equal(await fitsFrom(120), 1, "the eastern corners behind the globe");

  // No routes: the runways' place, the chart and its credit come back.
  await p.evaluate(() => window.tbnMap.routes(null));
  assert.deepEqual(await p.evaluate(() => window.hovers.at(-1)), null);
  assert.deepEqual(await visibility(p, CHART_LAYERS), Array(6).fill("visible"));
  assert.deepEqual(await visibility(p, ["apt-routes", "apt-route-ends"]), ["none", "none"]);
  assert.match(await p.textContent("#attribution"), /openAIP/);
}

// The two cases open the same map, the panel hidden, the airport shown: they share its load. Each
// sets the camera, chart and procedures it draws; the chart's switch is put back, the pointer
// taken off and the focus let go between them, and the routes, which leave the globe on, come last.
describe("the airport's chart, procedures and routes", () => {
  test("one map: the chart and its procedures, then the airport's routes", { timeout: 2 * WEBGL.timeout }, (t) =>
    openMap(async (p) => {
      await t.test("chart layers, text tips, the switch and credit, shared labels, malformed features, picking", () => chartAndProcedures(p));
      await p.evaluate(() => localStorage.removeItem("chart-airspace"));
      await p.mouse.move(-1, -1);
      await until(p, () => !document.querySelector(".map-tip"), undefined, "the tip to go");
      // The picks' clicks left the map focused, and ringed.
      await p.evaluate(() => document.activeElement.blur());
      await t.test("great circles over the date line, writes only what changes, one late fit, the chart put away", () => routes(p));
    }));
});
