// The map's night, city lights and snow without a browser: the sun's place against a published
// ephemeris, the night's rings round a pole and not, how many lights each zoom draws and how the
// merged bands hand over, the snow's strength, taps and months, and the committed data files.
import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { describe, mock, test } from "node:test";
import zlib from "node:zlib";
import { nightFade, nightRing, sharpStep, sharpWanted, subsolar, VEIL_DEPTHS } from "../../app/src/map-night.js";
import { bandsAt, columns, drawn, mergeBand, places, readLights, zoomFade } from "../../app/src/nightlights.js";
import * as snow from "../../app/src/snow.js";
import { lightsFile } from "../../tools/make_lights.mjs";
import { APP } from "./support/server.mjs";

const Astronomy = createRequire(path.join(APP, "package.json"))("astronomy-engine");
const wrap = (d) => ((((d + 180) % 360) + 360) % 360) - 180;

describe("the sun and the night", () => {
  test("the sun's overhead point agrees with the ephemeris within 0.1°", () => {
    for (const iso of ["2000-01-01T12:00:00Z", "2021-12-21T15:59:00Z", "2026-06-21T08:24:00Z", "2026-09-23T00:05:00Z", "2033-03-20T18:00:00Z"]) {
      const t = Date.parse(iso);
      const time = Astronomy.MakeTime(new Date(t));
      const eq = Astronomy.Equator(Astronomy.Body.Sun, time, new Astronomy.Observer(0, 0, 0), true, true);
      const lon = wrap(eq.ra * 15 - Astronomy.SiderealTime(time) * 15);
      const [sunLon, sunLat] = subsolar(t);
      assert.ok(Math.abs(wrap(sunLon - lon)) < 0.1, `${iso}: longitude ${sunLon} against ${lon}`);
      assert.ok(Math.abs(sunLat - eq.dec) < 0.1, `${iso}: latitude ${sunLat} against ${eq.dec}`);
    }
  });

  test("at the June solstice every ring holds the South Pole, closed along −90°, its edge whole across the date line", () => {
    const sun = subsolar(Date.parse("2026-06-21T08:24:00Z"));
    for (const below of VEIL_DEPTHS) {
      const { polygon, edge } = nightRing(sun, below);
      assert.deepEqual(edge[0][0], -180);
      assert.deepEqual(edge.at(-1)[0], 180);
      assert.equal(edge[0][1], edge.at(-1)[1], "the edge meets itself at the date line");
      const lons = edge.map((p) => p[0]);
      for (let i = 1; i < lons.length; i++) {
        assert.ok(lons[i] >= lons[i - 1] && lons[i] - lons[i - 1] < 10, `a gap at ${lons[i - 1]}..${lons[i]}`);
      }
      assert.deepEqual(polygon.slice(-3), [[180, -90], [-180, -90], edge[0]]);
    }
  });

  test("at an equinox no ring holds a pole: each is a loop closed on its first point, some crossing the date line", () => {
    const sun = subsolar(Date.parse("2026-03-20T14:46:00Z"));
    assert.ok(Math.abs(sun[1]) < 0.01);
    let crossing = 0;
    for (const below of VEIL_DEPTHS) {
      const { polygon, edge } = nightRing(sun, below);
      assert.equal(polygon, edge);
      assert.equal(polygon.length, 361);
      assert.deepEqual(polygon[0], polygon.at(-1));
      assert.ok(polygon.every(([, lat]) => Math.abs(lat) < 90));
      if (polygon.some(([lon]) => Math.abs(lon) > 180)) crossing++;
    }
    assert.ok(crossing > 0, "the night opposite 140° W runs past the date line");
  });

  test("the night fades with the city lights' curve and is gone by zoom 7.5", () => {
    const stops = nightFade(0.4).slice(3);
    assert.equal(stops.length, 22);
    assert.deepEqual([stops[0], stops[1]], [5, 0.4]);
    assert.deepEqual([stops[20], stops[21]], [7.5, 0]);
    assert.ok(Math.abs(stops[11] - 0.4 * zoomFade(6.25)) < 1e-12);
  });

  test("the imagery's tile step: wanted near a pole, raised only when still, lowered during a move", () => {
    const far = sharpWanted({ globe: true, satellite: true, lat: -80, R: 300, halfDiagonal: 600 });
    assert.equal(far, 1);
    assert.equal(sharpWanted({ globe: false, satellite: true, lat: -80, R: 300, halfDiagonal: 600 }), 0);
    assert.equal(sharpWanted({ globe: true, satellite: true, lat: 20, R: 300, halfDiagonal: 600 }), 0);
    const cases = [
      [1, 0, false, 1],
      [1, 0, true, null],
      [0.6, 0, false, null],
      [0, 1, true, 0],
      [0.8, 1, true, null],
      [0.7, 1, false, 0.5],
    ];
    for (const [want, has, moving, step] of cases) assert.equal(sharpStep(want, has, moving), step, `${want} from ${has}`);
  });
});

describe("city lights", () => {
  test("how many lights each zoom draws", () => {
    for (const [zoom, share] of [[5, 1], [4, 0.5], [3, 0.25], [6.25, 0.5], [7.5, 0]]) assert.equal(drawn(1000, zoom), 1000 * share, `zoom ${zoom}`);
  });

  test("merged bands: equal weights half way, one band near a whole zoom, runs of tile columns", () => {
    assert.deepEqual(bandsAt(3.5), [[3, 0.5], [4, 0.5]]);
    assert.deepEqual(bandsAt(3.2), [[3, 1]]);
    assert.deepEqual(bandsAt(0.5), [[1, 1]]);
    assert.deepEqual(bandsAt(9), [[7, 1]]);
    assert.deepEqual(columns(-0.1, 0.2, 8, true), [[0, 7, 7], [0, 0, 1]]);
    assert.deepEqual(columns(0.1, 0.2, 8, true), [[0, 0, 1]]);
    assert.deepEqual(columns(-2, 3, 8, true), [[0, 0, 7]]);
    assert.deepEqual(columns(-0.1, 1.2, 8, false), [[-1, 7, 7], [0, 0, 7], [1, 0, 1]]);
  });

  test("a merged band adds up the lights of each cell round its leading light", () => {
    // Two lights in one cell and one far away, all bright enough to be drawn at band 5.
    const file = readLights(lightsFile([[10, 45, 255], [9.98, 45, 51], [-100, 30, 102]]).buffer);
    const band = mergeBand(file, 5);
    assert.equal(band.lights, 3);
    assert.equal(band.count, 2);
    const glows = [0, 1].map((g) => Array.from(band.glows.slice(5 * g, 5 * g + 5)));
    const city = glows.find((g) => g[2] > 1.1);
    const [x] = places([Math.round((190 / 360) * 65535)], [0]);
    assert.ok(Math.abs(city[0] - x) < 1e-6, "placed at its first light");
    assert.ok(Math.abs(city[2] - 1.2) < 1e-6);
    assert.ok(Math.abs(city[3] - (1 + 0.04) / 1.2) < 1e-6);
    assert.ok(city[4] > 0);
    assert.equal(band.starts.at(-1), 2);
  });

  test("night-lights.bin: TBNL, 8 + 5 × count bytes, its first lights brighter than its last", () => {
    const bytes = fs.readFileSync(path.join(APP, "src/night-lights.bin"));
    const file = readLights(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
    assert.equal(bytes.length, 8 + 5 * file.count);
    assert.ok(file.count > 200_000);
    const part = Math.floor(file.count / 20);
    const mean = (a) => a.reduce((s, v) => s + v, 0) / a.length;
    assert.ok(mean(file.brightness.subarray(0, part)) > mean(file.brightness.subarray(-part)) + 20);
    assert.throws(() => readLights(bytes.buffer.slice(0, bytes.length - 1)), /not the lights/);
  });
});

describe("snow", () => {
  const grid = (value, cols = 360, rows = 180) => ({ cells: new Uint8Array(cols * rows).fill(value), cols, rows });

  test("a cell under snow 15 % of the month draws nothing, 85 % draws whole", () => {
    assert.equal(snow.tileAlpha(3, 4, 2, grid(Math.round(0.15 * 255))), null);
    const whole = snow.tileAlpha(3, 4, 2, grid(Math.round(0.85 * 255)));
    assert.ok(whole.every((a) => a === 255));
    const some = snow.tileAlpha(3, 4, 2, grid(128));
    assert.ok(some[0] > 0 && some[0] < 255);
  });

  test("on Satellite the land's share fades it: none under 30 % land, whole from 70 %", () => {
    const full = grid(255);
    for (const [land, alpha] of [[Math.round(0.29 * 255), null], [Math.round(0.71 * 255), 255]]) {
      const out = snow.tileAlpha(2, 1, 1, full, grid(land));
      assert.equal(out ? out[0] : out, alpha);
    }
  });

  test("zoom 0 takes the grid averaged three times, zoom 7 the grid itself; an average rounds", () => {
    assert.equal(snow.levelFor(0), 3);
    assert.equal(snow.levelFor(4), 0);
    assert.equal(snow.levelFor(7), 0);
    const halved = snow.halve({ cells: Uint8Array.from([1, 2, 3, 4]), cols: 2, rows: 2 });
    assert.deepEqual([...halved.cells], [3]);
  });

  test("a coarse level keeps none of the finer ones it came from; a finer one asked for is kept and read once", async () => {
    let loads = 0;
    const grids = snow.pyramid(() => (loads++, grid(8, 8, 4)));
    assert.equal((await grids.level(2)).cols, 2);
    assert.equal(loads, 1);
    assert.equal((await grids.level(0)).cols, 8, "the whole grid is read again");
    assert.equal(loads, 2);
    assert.equal((await grids.level(1)).cols, 4);
    assert.equal(await grids.level(0), await grids.level(0));
    assert.equal(loads, 2);
  });

  test("the grids go a while after the last ask, and the next ask reads the grid again", async () => {
    mock.timers.enable({ apis: ["setTimeout"] });
    try {
      let loads = 0;
      const grids = snow.pyramid(() => (loads++, grid(8, 8, 4)));
      await grids.level(0);
      mock.timers.tick(snow.GRIDS_KEPT_MS - 1);
      await grids.level(1);
      mock.timers.tick(snow.GRIDS_KEPT_MS - 1);
      await grids.level(0);
      assert.equal(loads, 1, "kept while asked for");
      mock.timers.tick(1);
      await grids.level(0);
      assert.equal(loads, 1, "the spell starts again at each ask");
      mock.timers.tick(snow.GRIDS_KEPT_MS);
      assert.equal((await grids.level(0)).cols, 8);
      assert.equal(loads, 2);
    } finally {
      mock.timers.reset();
    }
  });

  test("columns either side of 180° blend across the date line; rows at the poles repeat the edge", () => {
    const g = grid(0);
    for (let r = 0; r < g.rows; r++) g.cells[r * g.cols] = 255;
    const west = snow.tileAlpha(3, 0, 2, g);
    const east = snow.tileAlpha(3, 7, 2, g);
    const row = 128 * 256;
    assert.ok(west[row] > 0, "the first column is snow");
    assert.ok(east[row + 255] > 0, "the last column blends with it");
    const { index } = snow.taps([0.2, 179.9], 180, false);
    assert.deepEqual([...index.slice(0, 4)], [0, 0, 0, 1]);
    assert.deepEqual([...index.slice(4)], [178, 179, 179, 179]);
  });

  test("a pixel's share is its four rows' blends across, each a float32, blended down", () => {
    const g = grid(0, 36, 18);
    g.cells.forEach((_, p) => (g.cells[p] = (p * 97) % 256));
    const along = (step) => Array.from({ length: snow.TILE }, (_, i) => i * step - 1.3);
    const columns = snow.taps(along(0.17), g.cols, true);
    const rows = snow.taps(along(0.09), g.rows, false);
    const out = snow.sample(g, columns, rows);
    const blend = (taps, i, value) => [0, 1, 2, 3].reduce((s, m) => s + value(taps.index[4 * i + m]) * taps.weight[4 * i + m], 0);
    for (const [i, j] of [[0, 0], [9, 5], [130, 77], [255, 255], [40, 230]]) {
      const across = (r) => Math.fround(blend(columns, i, (c) => g.cells[r * g.cols + c]));
      assert.equal(out[j * snow.TILE + i], Math.fround(blend(rows, j, across)), `pixel ${i}, ${j}`);
    }
  });

  test("the sim's month changes after two readings and falls back to this computer's at once", () => {
    const told = [];
    const stop = snow.onSnowMonth((m) => told.push(m));
    const local = new Date().getMonth() + 1;
    const [a, b] = [(local % 12) + 1, ((local + 1) % 12) + 1];
    snow.setSimMonth(a);
    assert.equal(snow.snowMonth(), local, "one reading isn't believed");
    snow.setSimMonth(a);
    assert.equal(snow.snowMonth(), a);
    snow.setSimMonth(b);
    snow.setSimMonth(a);
    snow.setSimMonth(b);
    assert.equal(snow.snowMonth(), a, "an odd reading in between starts again");
    snow.setSimMonth(b);
    assert.equal(snow.snowMonth(), b);
    snow.setSimMonth(null);
    assert.equal(snow.snowMonth(), local);
    snow.setSimMonth(13);
    assert.equal(snow.snowMonth(), local);
    stop();
    assert.deepEqual(told, [a, b, local]);
  });

  test("at the month's turn the shown month moves on once, unless the sim gives its own", () => {
    mock.timers.enable({ apis: ["setTimeout", "Date"], now: new Date(2027, 0, 31, 23, 59, 59).getTime() });
    const told = [];
    const stop = snow.onSnowMonth((m) => told.push(m));
    try {
      snow.watchMonth(true);
      mock.timers.tick(2000);
      assert.equal(snow.snowMonth(), 2);
      assert.equal(told.filter((m) => m === 2).length, 1);
      snow.setSimMonth(7);
      snow.setSimMonth(7);
      told.length = 0;
      mock.timers.tick(new Date(2027, 2, 1, 0, 0, 1).getTime() - Date.now());
      assert.deepEqual(told, []);
      assert.equal(snow.snowMonth(), 7);
    } finally {
      snow.watchMonth(false);
      snow.setSimMonth(null);
      stop();
      mock.timers.reset();
    }
  });

  test("the looks' paint, tiles and the colour of snow over a ground", () => {
    assert.deepEqual(snow.snowTiles("land", 3), ["snow://{z}/{x}/{y}?m=3&k=land"]);
    assert.deepEqual(snow.snowTiles("sea", 12), ["snow://{z}/{x}/{y}?m=12"]);
    assert.deepEqual(snow.snowPaint("satellite", false)["raster-opacity"], ["interpolate", ["linear"], ["zoom"], 7, 0.82, 12, 0.55]);
    assert.equal(snow.snowPaint("dark", true)["raster-brightness-max"], 0.4);
    assert.equal(snow.snowOver("#000000", "satellite", true), "#c2c7cf");
  });

  test("the grids: land and twelve months, each 3600 × 1800", () => {
    const names = ["land", ...Array.from({ length: 12 }, (_, i) => `snow-${String(i + 1).padStart(2, "0")}`)];
    for (const name of names) {
      const cells = zlib.gunzipSync(fs.readFileSync(path.join(APP, `src/snow/${name}.grid.gz`)));
      assert.equal(cells.length, 3600 * 1800, name);
    }
  });
});
