// Makes the map menu's previews in app/src/map-looks: this program's own map in headless Chromium
// over made-up tiles of a harbour town with three airports, each look in both themes, and the
// extras as the map draws them, each cut to 264 × 264 and encoded by Chromium's WebP encoder.
// Run by hand when the map's looks change: node tests/web/make-map-looks.mjs
import fs from "node:fs";
import path from "node:path";
import { startTileServer } from "../fakes/tile_server.mjs";
import { box, glyphRange, line, png, point, poly, vectorTile } from "../fakes/tile_server_fixtures.mjs";
import { launch } from "../../bench/support/main-page.mjs";
import { answers, drawn, MAIN } from "./support/main-page.mjs";
import { idle, loadMap, mapContextFor, WEBGL } from "./support/map-page.mjs";
import { APP } from "./support/server.mjs";
import { standinScript } from "./support/standin.mjs";

const OUT = path.join(APP, "src/map-looks");
const SIZE = 264;
const QUALITY = 0.8;

// The town's tile: zoom 12, off the coast of a made-up land. The town is drawn in a square of
// 4096 units and shrunk into the middle half of the tile, which is what a preview shows of it.
const Z = 12;
const TX = 4030;
const TY = 2500;
const fit = (v) => 1024 + v / 2;
const unfit = (u) => (u - 1024) * 2;
const lonOf = (x) => ((TX + fit(x) / 4096) / 2 ** Z) * 360 - 180;
const latOf = (y) => (Math.atan(Math.sinh(Math.PI * (1 - (2 * (TY + fit(y) / 4096)) / 2 ** Z))) * 180) / Math.PI;
const CENTRE = [lonOf(2048), latOf(2048)];
const shrunk = (f) => ({ ...f, parts: f.parts.map((part) => part.map(([x, y]) => [fit(x), fit(y)])) });

// The sea fills the south and reaches north into a harbour; the town lies round it.
const coast = [
  [-2048, 2700],
  [0, 2600],
  [900, 2500],
  [1500, 2300],
  [1750, 1500],
  [2050, 1350],
  [2300, 1550],
  [2450, 2350],
  [3200, 2650],
  [4096, 2550],
  [6144, 2600],
];
const blocks = [];
for (let bx = 900; bx < 3400; bx += 260) {
  for (let by = 500; by < 2300; by += 240) {
    const x = bx + ((by / 240) % 2) * 60;
    if (x > 1550 && x < 2600 && by > 1250) continue;
    if (x > 2750 && by < 1400) continue;
    blocks.push(poly({}, box(x, by, x + 150, by + 130)));
  }
}

const harbour = vectorTile(
  Object.fromEntries(
    Object.entries({
      water: [poly({ class: "ocean" }, [...coast, [6144, 6144], [-2048, 6144]]), poly({ class: "lake" }, box(300, 300, 700, 650))],
      landcover: [poly({ class: "wood" }, box(-2048, -2048, 800, 1900)), poly({ class: "grass" }, box(3300, 1700, 6144, 2400))],
      landuse: [poly({ class: "residential" }, box(850, 450, 3350, 2250)), poly({ class: "industrial" }, box(2450, 1900, 2900, 2350))],
      transportation: [
        line({ class: "motorway" }, [-2048, 1000], [1600, 1150], [2600, 1100], [6144, 900]),
        line({ class: "primary" }, [1200, -2048], [1300, 1000], [1500, 2250]),
        line({ class: "primary" }, [2900, -2048], [2700, 1100], [2600, 2300]),
        line({ class: "minor" }, [900, 1600], [1650, 1700]),
        line({ class: "minor" }, [2400, 1700], [3350, 1800]),
      ],
      building: blocks,
      aeroway: [
        poly({ class: "aerodrome" }, box(3350, 300, 4000, 1500)),
        line({ class: "runway", ref: "03/21" }, [3450, 1350], [3900, 450]),
        poly({ class: "aerodrome" }, box(150, 2000, 650, 2400)),
        line({ class: "runway", ref: "09/27" }, [200, 2200], [600, 2180]),
      ],
      water_name: [point({ class: "bay", name: "Fixture Harbour" }, 2050, 3300)],
      place: [point({ class: "city", rank: 3, name: "Port Fixton" }, 1900, 800)],
    }).map(([name, features]) => [name, features.map(shrunk)]),
  ),
);

// Land everywhere, for the world's zooms where the fixture's oceans would hide the snow.
const land = vectorTile({ landcover: [poly({ class: "grass" }, box(0, 0, 4096, 4096))] });

// The same town from above, for Satellite: the colour at a point of the design square.
function isSea(x, y) {
  for (let i = 1; i < coast.length; i++) {
    const [x0, y0] = coast[i - 1];
    const [x1, y1] = coast[i];
    if (x >= x0 && x <= x1) return y > y0 + ((y1 - y0) * (x - x0)) / (x1 - x0);
  }
  return y > 2600;
}
const inBox = (x, y, [x0, y0, x1, y1]) => x >= x0 && x <= x1 && y >= y0 && y <= y1;
const blockBoxes = blocks.map((b) => [...b.parts[0][0], ...b.parts[0][2]]);
function ground(x, y, grain) {
  if (isSea(x, y)) return [18 + grain / 3, 52 + grain / 2, 72 + grain / 2];
  if (blockBoxes.some((b) => inBox(x, y, b))) return [150 + grain, 145 + grain, 140 + grain];
  if (inBox(x, y, [850, 450, 3350, 2250])) return [105 + grain, 110 + grain, 95 + grain];
  if (x < 800) return [38 + grain, 70 + grain, 36 + grain];
  return [92 + grain, 120 + grain, 62 + grain];
}
// An imagery tile of 256 pixels (the service's z/y/x) cut from that picture.
function imageryTile(z, y, x) {
  const scale = 2 ** (Z - z);
  return png(256, (px, py) => {
    const u = ((x + px / 256) * scale - TX) * 4096;
    const v = ((y + py / 256) * scale - TY) * 4096;
    const grain = ((px * 7919 + py * 104729 + x * 31 + y * 17) % 23) - 11;
    return ground(unfit(u), unfit(v), grain).map((c) => Math.max(0, Math.min(255, Math.round(c))));
  });
}

// The airports' marks: code, IATA code, size, latitude, longitude, name, rank.
const MARKS = [
  ["FXHB", "FXH", 0, latOf(900), lonOf(3680), "Port Fixton", 9],
  ["FXWS", null, 2, latOf(2200), lonOf(400), "Westshore", 2],
  ["FXNP", null, 1, latOf(350), lonOf(1550), "North Point", 4],
];

// The Latin glyphs as signed distances, drawn by the browser's own sans-serif font.
function makeGlyphs(p) {
  return p.evaluate(() => {
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 64;
    const ctx = canvas.getContext("2d", { willReadFrequently: true });
    ctx.font = "600 24px sans-serif";
    const list = [];
    for (let id = 32; id <= 126; id++) {
      const ch = String.fromCharCode(id);
      const m = ctx.measureText(ch);
      const advance = Math.round(m.width);
      const left = Math.floor(-m.actualBoundingBoxLeft);
      const width = Math.max(0, Math.ceil(m.actualBoundingBoxRight) - left);
      const ascent = Math.ceil(m.actualBoundingBoxAscent);
      const height = Math.max(0, ascent + Math.ceil(m.actualBoundingBoxDescent));
      if (!width || !height) {
        list.push({ id, width: 0, height: 0, left: 0, top: -26, advance });
        continue;
      }
      ctx.clearRect(0, 0, 64, 64);
      ctx.fillText(ch, 16 - left, 16 + ascent);
      const alpha = ctx.getImageData(0, 0, 64, 64).data;
      const inside = (x, y) => x >= 0 && y >= 0 && x < 64 && y < 64 && alpha[(y * 64 + x) * 4 + 3] > 127;
      const w = width + 6;
      const h = height + 6;
      const bitmap = new Array(w * h);
      for (let y = 0; y < h; y++) {
        for (let x = 0; x < w; x++) {
          const cx = 16 + x - 3;
          const cy = 16 + y - 3;
          const mine = inside(cx, cy);
          let d = 8;
          for (let dy = -7; dy <= 7; dy++) {
            for (let dx = -7; dx <= 7; dx++) {
              if (inside(cx + dx, cy + dy) !== mine) d = Math.min(d, Math.hypot(dx, dy) - 0.5);
            }
          }
          bitmap[y * w + x] = Math.max(0, Math.min(255, Math.round(192 + (mine ? 1 : -1) * 24 * d)));
        }
      }
      list.push({ id, bitmap, width, height, left, top: ascent - 24, advance });
    }
    return list;
  });
}

// Each picture: the page's settings, where the map looks, and when.
const DARK = { "tbn.theme": "dark" };
const LIGHT = { "tbn.theme": "light" };
const TOWN = { centre: CENTRE, zoom: Z + 0.05 };
const PICTURES = [
  ["dark", { ...DARK, "map-look": "dark" }, TOWN],
  ["dark-light", { ...LIGHT, "map-look": "dark" }, TOWN],
  ["colour", { ...DARK, "map-look": "colour" }, TOWN],
  ["colour-light", { ...LIGHT, "map-look": "colour" }, TOWN],
  ["satellite", { ...DARK, "map-look": "satellite" }, TOWN],
  ["night", { ...DARK, "map-look": "colour", "map-night": "on", "map-lights": "off" }, { centre: [0, 8], zoom: 0.9, time: "2025-06-21T18:00:00Z" }],
  ["lights", { ...DARK, "map-night": "on" }, { centre: [12, 47], zoom: 3.4, time: "2025-01-15T23:00:00Z" }],
  ["snow", { ...DARK, "tbn.snow": "on" }, { centre: [14, 62], zoom: 3.6, month: 2, land: true }],
  ["globe", { ...DARK, "map-globe": "on", "map-stars": "off" }, { centre: [20, 15], zoom: 0.9 }],
  ["stars", { ...DARK, "map-globe": "on", "map-stars": "on" }, { centre: [-60, 10], zoom: 1.3, shift: [150, 0] }],
];

async function picture(browser, server, tiles, glyphs, [name, storage, view]) {
  const context = await mapContextFor((o) => browser.newContext({ ...o, deviceScaleFactor: 1 }), MAIN, tiles.hosts);
  try {
    await context.route(/\/planet\/(\d+)\/\d+\/\d+\.pbf$/, (route) => {
      const z = Number(/\/planet\/(\d+)\//.exec(route.request().url())[1]);
      if (z < 4) return view.land ? route.fulfill({ contentType: "application/x-protobuf", body: land }) : route.fallback();
      return route.fulfill({ contentType: "application/x-protobuf", body: harbour });
    });
    await context.route(/\/fonts\/[^/]+\/0-255\.pbf$/, (route) =>
      route.fulfill({ contentType: "application/x-protobuf", body: glyphs }),
    );
    await context.route(/\/World_Imagery\/MapServer\/tile\/\d+\/\d+\/\d+$/, (route) => {
      const [z, y, x] = route.request().url().split("/").slice(-3).map(Number);
      return route.fulfill({ contentType: "image/png", body: imageryTile(z, y, x) });
    });
    const p = await context.newPage();
    if (view.time) await p.clock.setFixedTime(new Date(view.time));
    await p.addInitScript(standinScript(answers({ airport_marks: { ok: MARKS } })));
    await p.addInitScript((entries) => {
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, storage);
    await p.goto(server.url + "index.html", WEBGL);
    await drawn(p);
    await loadMap(p);
    await p.addStyleTag({ content: ".topbar, .rail, .panel, .map-tools, .attribution, .tray { visibility: hidden !important; }" });
    const at = await p.evaluate(async ([centre, zoom, month]) => {
      if (month) window.tbnMap.simMonth(month);
      const map = window.gl;
      map.jumpTo({ center: centre, zoom, bearing: 0, pitch: 0 });
      const box = map.getCanvas().getBoundingClientRect();
      const xy = map.project(centre);
      return [box.left + xy.x, box.top + xy.y];
    }, [view.centre, view.zoom, view.month || 0]);
    await idle(p);
    // A few frames more for what fades in after the tiles.
    await p.evaluate(() => new Promise((resolve) => setTimeout(resolve, 1500)));
    await idle(p);
    const [dx, dy] = view.shift || [0, 0];
    const shot = await p.screenshot({
      clip: { x: Math.round(at[0] + dx - SIZE / 2), y: Math.round(at[1] + dy - SIZE / 2), width: SIZE, height: SIZE },
    });
    const webp = await p.evaluate(
      async ([b64, size, quality]) => {
        const img = new Image();
        img.src = "data:image/png;base64," + b64;
        await img.decode();
        const canvas = document.createElement("canvas");
        canvas.width = canvas.height = size;
        canvas.getContext("2d").drawImage(img, 0, 0);
        return canvas.toDataURL("image/webp", quality);
      },
      [shot.toString("base64"), SIZE, QUALITY],
    );
    const bytes = Buffer.from(webp.slice(webp.indexOf(",") + 1), "base64");
    fs.writeFileSync(path.join(OUT, `${name}.webp`), bytes);
    console.log(`${name}.webp: ${bytes.length} bytes`);
  } finally {
    await context.close();
  }
}

const { server, browser, close } = await launch();
const tiles = await startTileServer();
try {
  fs.mkdirSync(OUT, { recursive: true });
  const scratch = await browser.newPage();
  const glyphs = glyphRange("Noto Sans Regular", 0, 255, await makeGlyphs(scratch));
  await scratch.close();
  const only = process.argv.slice(2);
  for (const entry of PICTURES) if (!only.length || only.includes(entry[0])) await picture(browser, server, tiles, glyphs, entry);
} finally {
  await close();
  await tiles.close();
}
