// The month's snow on the map: a grid a month of how often the ground is under snow, made into
// raster tiles on demand ("snow" protocol) blended smoothly from cell to cell, as strong as the
// snow's share of the month, in one pale tint each look paints its own way.
import { SNOW_KEY } from "./maplooks.js";

export const CELL = 0.1;
export const COLS = 3600;
export const ROWS = 1800;
export const TILE = 256;
export const SNOW_MAX_ZOOM = 7;
export const TINT = [236, 243, 252];
export const FAINT = 0.15;
export const SOLID = 0.85;
export const CLOSE_FROM = 7;
export const CLOSE_BY = 12;
const LEVELS = 3;
const LONGEST_TIMER_MS = 2 ** 31 - 1;

// ---- the switch and the month

export function snowKept() {
  try {
    return localStorage.getItem(SNOW_KEY) !== "off";
  } catch {
    return true;
  }
}

export function keepSnow(on) {
  try {
    localStorage.setItem(SNOW_KEY, on ? "on" : "off");
  } catch {
    // The switch holds for as long as the page lives.
  }
}

let simMonthNow = null;
let heard = null;
let told = null;
let turnTimer = 0;
const monthListeners = new Set();

const asMonth = (m) => (Number.isInteger(m) && m >= 1 && m <= 12 ? m : null);

export const snowMonth = () => simMonthNow ?? new Date().getMonth() + 1;

export function onSnowMonth(fn) {
  monthListeners.add(fn);
  return () => monthListeners.delete(fn);
}

function tellIfChanged() {
  const month = snowMonth();
  if (month === told) return;
  told = month;
  for (const fn of [...monthListeners]) fn(month);
}

// A new sim month is believed only when the next reading agrees, so that one odd reading while a
// sim loads doesn't load two months; none applies at once.
export function setSimMonth(month) {
  const m = asMonth(month);
  if (m === simMonthNow) {
    heard = null;
    return;
  }
  if (m === null) {
    heard = null;
    simMonthNow = null;
    tellIfChanged();
    return;
  }
  if (heard !== m) {
    heard = m;
    return;
  }
  heard = null;
  simMonthNow = m;
  tellIfChanged();
}

function msToNextMonth(now = new Date()) {
  const next = new Date(now.getFullYear(), now.getMonth() + 1, 1);
  return next.getTime() - now.getTime() + 50;
}

export function watchMonth(on = true) {
  clearTimeout(turnTimer);
  turnTimer = 0;
  if (!on) return;
  const arm = () => {
    turnTimer = setTimeout(() => {
      arm();
      tellIfChanged();
    }, Math.min(msToNextMonth(), LONGEST_TIMER_MS));
  };
  arm();
  tellIfChanged();
}

// ---- the grids

let shown = null;
let land = null;

export function dropSnow() {
  shown = null;
  land = null;
}

const gridName = (month) => "snow-" + String(month).padStart(2, "0");

// The grids are a byte a cell, gzipped: read as they are, they cost no more than their cells,
// where decoding a picture of them left the web view holding tens of MB.
async function readGrid(name) {
  const answer = await fetch(new URL(`snow/${name}.grid.gz`, import.meta.url));
  if (!answer.ok) throw new Error(`snow ${name}: ${answer.status}`);
  const cells = new Uint8Array(await new Response(answer.body.pipeThrough(new DecompressionStream("gzip"))).arrayBuffer());
  if (cells.length !== COLS * ROWS) throw new Error(`snow ${name}: ${cells.length} cells`);
  return { cells, cols: COLS, rows: ROWS };
}

// A grid averaged in twos each way.
export function halve({ cells, cols, rows }) {
  const c2 = cols >> 1;
  const r2 = rows >> 1;
  const out = new Uint8Array(c2 * r2);
  for (let r = 0; r < r2; r++) {
    for (let c = 0; c < c2; c++) {
      const a = 2 * r * cols + 2 * c;
      out[r * c2 + c] = (cells[a] + cells[a + 1] + cells[a + cols] + cells[a + cols + 1] + 2) >> 2;
    }
  }
  return { cells: out, cols: c2, rows: r2 };
}

// A grid and its averages, each made when first asked for and kept; the finer ones it is made
// from are kept only if asked for themselves, as the whole grid is 6.5 MB that the world's view
// never draws. A while after the last ask they all go: the map keeps the tiles it made, and the
// next tile it asks for reads the grid again.
export const GRIDS_KEPT_MS = 30_000;

export function pyramid(load) {
  let levels = [];
  let timer = 0;
  const make = (k) => (k === 0 ? Promise.resolve().then(load) : (levels[k - 1] || make(k - 1)).then(halve));
  const level = (k) => {
    clearTimeout(timer);
    timer = setTimeout(() => (levels = []), GRIDS_KEPT_MS);
    return (levels[k] ||= make(k));
  };
  return { level };
}

function monthGrid(month) {
  if (!shown || shown.month !== month) shown = { month, grids: pyramid(() => readGrid(gridName(month))) };
  return shown.grids;
}

function landGrid() {
  if (!land) land = pyramid(() => readGrid("land"));
  return land;
}

// ---- making a tile

// How strong a share of the month draws, for each byte value.
export const STRENGTH = Float32Array.from({ length: 256 }, (_, v) => {
  const share = v / 255;
  if (share <= FAINT) return 0;
  if (share >= SOLID) return 1;
  const t = (share - FAINT) / (SOLID - FAINT);
  return t * t * (3 - 2 * t) * 0.85 + t * 0.15;
});

// The pyramid level whose cells are about a tile pixel wide at zoom z.
export const levelFor = (z) => Math.min(LEVELS, Math.max(0, Math.floor(Math.log2(360 / (2 ** z * TILE) / CELL))));

// The four cells and Catmull-Rom weights for each of a tile's coordinates along one axis;
// `wrap` for columns round the world, else held at the edges.
export function taps(coords, size, wrap) {
  const index = new Int32Array(coords.length * 4);
  const weight = new Float32Array(coords.length * 4);
  coords.forEach((g, i) => {
    const f = g - 0.5;
    const base = Math.floor(f);
    const t = f - base;
    const w = [(-t * t * t + 2 * t * t - t) / 2, (3 * t * t * t - 5 * t * t + 2) / 2, (-3 * t * t * t + 4 * t * t + t) / 2, (t * t * t - t * t) / 2];
    for (let k = 0; k < 4; k++) {
      const c = base - 1 + k;
      index[4 * i + k] = wrap ? ((c % size) + size) % size : Math.min(size - 1, Math.max(0, c));
      weight[4 * i + k] = w[k];
    }
  });
  return { index, weight };
}

// The grid's shares at every pixel of a tile, 256 × 256, blended bicubically. The blend is
// separable, so it is done in two passes: each grid row the tile taps is blended across once, not
// once for every pixel that uses it, and each pixel then blends its four rows down. The rows are
// kept as float32 and summed in tap order, so the shares round exactly as a pixel-by-pixel
// blend's would.
export function sample(grid, columnTaps, rowTaps) {
  const { cells, cols } = grid;
  const lines = new Map();
  const across = (r) => {
    let line = lines.get(r);
    if (line) return line;
    line = new Float32Array(TILE);
    const row = r * cols;
    for (let i = 0; i < TILE; i++) {
      let s = 0;
      for (let m = 0; m < 4; m++) s += cells[row + columnTaps.index[4 * i + m]] * columnTaps.weight[4 * i + m];
      line[i] = s;
    }
    lines.set(r, line);
    return line;
  };
  const out = new Float32Array(TILE * TILE);
  const { index, weight } = rowTaps;
  for (let j = 0; j < TILE; j++) {
    const [a, b, c, d] = [0, 1, 2, 3].map((k) => across(index[4 * j + k]));
    const [wa, wb, wc, wd] = weight.subarray(4 * j, 4 * j + 4);
    for (let i = 0; i < TILE; i++) out[j * TILE + i] = a[i] * wa + b[i] * wb + c[i] * wc + d[i] * wd;
  }
  return out;
}

const strengthOf = (share) => STRENGTH[Math.min(255, Math.max(0, Math.round(share)))];

// The tile's alpha per pixel (0 to 255) from the grids at its level; null when it has no snow.
export function tileAlpha(z, x, y, grid, landGrid = null) {
  const n = 2 ** z;
  const cell = 360 / grid.cols;
  const xs = Array.from({ length: TILE }, (_, i) => ((x + (i + 0.5) / TILE) / n) * (360 / cell));
  const ys = Array.from({ length: TILE }, (_, j) => {
    const Y = y + (j + 0.5) / TILE;
    const lat = (Math.atan(Math.sinh(Math.PI * (1 - (2 * Y) / n))) * 180) / Math.PI;
    return (90 - lat) / cell;
  });
  const shares = sample(grid, taps(xs, grid.cols, true), taps(ys, grid.rows, false));
  // Most of the world's tiles have no snow at all; they needn't blend the land too.
  let snowy = false;
  for (let p = 0; p < shares.length && !snowy; p++) snowy = strengthOf(shares[p]) > 0;
  if (!snowy) return null;
  const lands = landGrid ? sample(landGrid, taps(xs, landGrid.cols, true), taps(ys, landGrid.rows, false)) : null;
  const alpha = new Uint8ClampedArray(TILE * TILE);
  let any = false;
  for (let p = 0; p < alpha.length; p++) {
    let a = strengthOf(shares[p]);
    if (lands && a > 0) a *= Math.min(1, Math.max(0, (lands[p] / 255 - 0.3) / 0.4));
    if (a > 0) {
      alpha[p] = Math.round(a * 255);
      if (alpha[p]) any = true;
    }
  }
  return any ? alpha : null;
}

// Handed to the map as a bitmap: a PNG would be encoded here only to be decoded again there.
function pictureOf(alpha) {
  if (!alpha) return createImageBitmap(new ImageData(1, 1));
  const image = new ImageData(TILE, TILE);
  const { data } = image;
  for (let p = 0; p < alpha.length; p++) {
    if (!alpha[p]) continue;
    data[4 * p] = TINT[0];
    data[4 * p + 1] = TINT[1];
    data[4 * p + 2] = TINT[2];
    data[4 * p + 3] = alpha[p];
  }
  return createImageBitmap(image);
}

// The protocol's answer for "snow://z/x/y?m=MONTH[&k=land]".
export async function snowTileFor(url) {
  const parsed = new URL(url.replace(/^snow:\/\//, "http://snow/"));
  const [z, x, y] = parsed.pathname.split("/").filter(Boolean).map(Number);
  const month = asMonth(Number(parsed.searchParams.get("m"))) || snowMonth();
  const level = levelFor(z);
  const grid = await monthGrid(month).level(level);
  const landCells = parsed.searchParams.get("k") === "land" ? await landGrid().level(level) : null;
  return { data: await pictureOf(tileAlpha(z, x, y, grid, landCells)) };
}

// ---- the looks' snow

const LOOK_SNOW = {
  satellite: { light: [1, 0.82, 0.55], dark: [1, 0.82, 0.55] },
  colour: { light: [1, 0.9, 0.9], dark: [0.5, 0.85, 0.85] },
  dark: { light: [0.97, 0.9, 0.9], dark: [0.4, 0.75, 0.75] },
};

const lookSnow = (look, dark) => (LOOK_SNOW[look] || LOOK_SNOW.dark)[dark ? "dark" : "light"];

export function snowTiles(kind, month = snowMonth()) {
  return ["snow://{z}/{x}/{y}?m=" + month + (kind === "land" ? "&k=land" : "")];
}

export function snowSource(kind) {
  return { type: "raster", tiles: snowTiles(kind), tileSize: TILE, minzoom: 0, maxzoom: SNOW_MAX_ZOOM };
}

export function snowPaint(look, dark) {
  const [brightness, opacity, close] = lookSnow(look, dark);
  return {
    "raster-brightness-max": brightness,
    "raster-opacity": look === "satellite" ? ["interpolate", ["linear"], ["zoom"], CLOSE_FROM, opacity, CLOSE_BY, close] : opacity,
    "raster-fade-duration": 0,
    "raster-resampling": "linear",
  };
}

// The colour snow lying all month gives over a ground colour.
export function snowOver(ground, look, dark) {
  const [brightness, opacity] = lookSnow(look, dark);
  const g = [1, 3, 5].map((i) => parseInt(ground.slice(i, i + 2), 16));
  return (
    "#" +
    g
      .map((c, i) => Math.round(c + (TINT[i] * brightness - c) * opacity))
      .map((c) => Math.min(255, Math.max(0, c)).toString(16).padStart(2, "0"))
      .join("")
  );
}

// A tile without snow comes as one clear pixel, which the map would still blend over every pixel
// the tile covers, at each frame: most of the world, most months. The snow layers leave those
// tiles out. Pinned to MapLibre GL JS 5.24's painter.
export function leaveOutBareTiles(map) {
  const painter = map && map.painter;
  if (!painter || typeof painter.renderLayer !== "function" || painter.__bareTiles) return false;
  const render = painter.renderLayer;
  painter.__bareTiles = true;
  painter.renderLayer = function (self, tiles, layer, coords, options) {
    if (layer.metadata && layer.metadata.snow && tiles && coords) {
      coords = coords.filter((id) => tiles.getTile(id)?.texture?.size[0] !== 1);
      if (!coords.length) return;
    }
    return render.call(this, self, tiles, layer, coords, options);
  };
  return true;
}

// Registered with the map library once it is on the page, for pages that load it later.
export function addSnowProtocol(gl) {
  if (!gl || gl.__snow) return;
  gl.__snow = true;
  gl.addProtocol("snow", (params) => snowTileFor(params.url));
}

if (typeof window !== "undefined") addSnowProtocol(window.maplibregl);
