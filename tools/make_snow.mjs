// Makes the snow grids of the map (app/src/snow/): land.grid.gz, the share of each 0.1° cell that
// is land (Natural Earth's 1:10m land from npm world-atlas 2.0.2, 4 × 4 samples a cell), and
// snow-01 … snow-12.grid.gz, the share of each month's days under snow by a plain model of
// latitude, month and hemisphere. A byte a cell, row by row from the north, gzipped: the page
// reads them with no picture to decode.
// Run by hand from the repository: node tools/make_snow.mjs
import fs from "node:fs";
import { createRequire } from "node:module";
import zlib from "node:zlib";
import { fileURLToPath } from "node:url";

export const COLS = 3600;
export const ROWS = 1800;
const SUB = 4;
const SEA_REACH = 2;

// The snow line's latitude in a month (1 to 12): furthest towards the equator in February in the
// north, in August in the south, where southern lands see less snow.
export function snowLine(month, south) {
  const phase = (2 * Math.PI * (month - (south ? 7.8 : 1.8))) / 12;
  return south ? 58 - 10 * Math.cos(phase) : 56 - 16 * Math.cos(phase);
}

// Greenland's ice sheet, roughly: land in this box is under snow all year.
const greenland = (lon, lat) => lat >= 60 && lon >= -73 && lon <= -12;

// The share of the month's days under snow at a place (0 to 1).
export function snowShare(lon, lat, month) {
  if (lat <= -60 || greenland(lon, lat)) return 1;
  const line = snowLine(month, lat < 0);
  return Math.min(1, Math.max(0, (Math.abs(lat) - line) / 10));
}

// Stored as the format has it: steps of 4, none under 10.
export function stepped(share) {
  const v = Math.min(255, Math.round((share * 255) / 4) * 4);
  return v < 10 ? 0 : v;
}

// The land share of each cell (0 to 255) by even-odd filling the rings on a grid SUB times finer.
// A ring's longitudes carried on across the date line; one that goes once round the world (the
// Antarctic coast) is closed along its pole.
export function unwrapRing(ring) {
  const out = [];
  let last = null;
  for (const [lon, lat] of ring) {
    const x = last === null ? lon : lon - Math.round((lon - last) / 360) * 360;
    out.push([x, lat]);
    last = x;
  }
  const turn = out[out.length - 1][0] - out[0][0];
  if (Math.abs(turn) > 180) {
    const pole = out.reduce((s, p) => s + p[1], 0) < 0 ? -90 : 90;
    out.push([out[out.length - 1][0], pole], [out[0][0], pole], out[0]);
  }
  return out;
}

export function landGrid(rings) {
  const W = COLS * SUB;
  const H = ROWS * SUB;
  const crossings = Array.from({ length: H }, () => []);
  for (const ring of rings.map(unwrapRing)) {
    for (let i = 0; i + 1 < ring.length; i++) {
      const [x0, y0] = [((ring[i][0] + 180) / 360) * W, ((90 - ring[i][1]) / 180) * H];
      const [x1, y1] = [((ring[i + 1][0] + 180) / 360) * W, ((90 - ring[i + 1][1]) / 180) * H];
      if (y0 === y1) continue;
      const [top, bottom] = y0 < y1 ? [y0, y1] : [y1, y0];
      for (let r = Math.max(0, Math.ceil(top - 0.5)); r < H && r + 0.5 < bottom; r++) {
        const y = r + 0.5;
        crossings[r].push(x0 + ((x1 - x0) * (y - y0)) / (y1 - y0));
      }
    }
  }
  const counts = new Uint16Array(COLS * ROWS);
  for (let r = 0; r < H; r++) {
    const xs = crossings[r].sort((a, b) => a - b);
    const row = Math.floor(r / SUB) * COLS;
    for (let k = 0; k + 1 < xs.length; k += 2) {
      const from = Math.ceil(xs[k] - 0.5);
      const to = Math.floor(xs[k + 1] - 0.5);
      for (let c = from; c <= to; c++) counts[row + Math.floor((((c % W) + W) % W) / SUB)]++;
    }
  }
  return Uint8Array.from(counts, (n) => Math.round((n * 255) / (SUB * SUB)));
}

// Cells of land or within SEA_REACH cells of it (columns wrapping round the world).
export function nearLand(land) {
  const near = new Uint8Array(land.length);
  for (let r = 0; r < ROWS; r++) {
    for (let c = 0; c < COLS; c++) {
      if (!land[r * COLS + c]) continue;
      for (let dr = -SEA_REACH; dr <= SEA_REACH; dr++) {
        const rr = r + dr;
        if (rr < 0 || rr >= ROWS) continue;
        for (let dc = -SEA_REACH; dc <= SEA_REACH; dc++) near[rr * COLS + ((c + dc + COLS) % COLS)] = 1;
      }
    }
  }
  return near;
}

export function monthGrid(month, near) {
  const out = new Uint8Array(COLS * ROWS);
  for (let r = 0; r < ROWS; r++) {
    const lat = 90 - (r + 0.5) * 0.1;
    for (let c = 0; c < COLS; c++) {
      if (near[r * COLS + c]) out[r * COLS + c] = stepped(snowShare(-180 + (c + 0.5) * 0.1, lat, month));
    }
  }
  return out;
}

function writeGrid(cells, file) {
  fs.writeFileSync(file, zlib.gzipSync(cells, { level: 9 }));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const app = new URL("../app/", import.meta.url);
  const require = createRequire(new URL("package.json", app));
  const topology = require("world-atlas/land-10m.json");
  const { feature } = require("topojson-client");
  const land = feature(topology, topology.objects.land);
  const rings = [];
  for (const f of land.features || [land]) {
    const g = f.geometry;
    const polygons = g.type === "Polygon" ? [g.coordinates] : g.coordinates;
    for (const polygon of polygons) rings.push(...polygon);
  }
  const dir = new URL("src/snow/", app);
  fs.mkdirSync(dir, { recursive: true });
  const cells = landGrid(rings);
  writeGrid(cells, fileURLToPath(new URL("land.grid.gz", dir)));
  const near = nearLand(cells);
  for (let m = 1; m <= 12; m++) {
    writeGrid(monthGrid(m, near), fileURLToPath(new URL(`snow-${String(m).padStart(2, "0")}.grid.gz`, dir)));
  }
  console.log("snow grids written");
}
