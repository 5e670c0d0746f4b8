// Makes the tile server's fixtures in tests/fixtures/tiles: a world vector tile and a close-in one
// (OpenMapTiles layers: water, land cover, an airport with runways, a taxiway and gates, place names), a
// land-cover tile, glyphs for the Latin range, a satellite picture and an elevation tile with a hill.
// Run by hand when the fixtures change: node tests/fakes/tile_server_fixtures.mjs
// Its encoders serve other scripts that make tiles of their own.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import zlib from "node:zlib";

const OUT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../fixtures/tiles");

// ---- protocol buffers, just what tiles and glyphs need

class Pbf {
  constructor() {
    this.bytes = [];
  }
  varint(v) {
    while (v > 0x7f) {
      this.bytes.push((v & 0x7f) | 0x80);
      v = Math.floor(v / 128);
    }
    this.bytes.push(v);
    return this;
  }
  tag(field, wire) {
    return this.varint((field << 3) | wire);
  }
  uint(field, v) {
    return this.tag(field, 0).varint(v);
  }
  sint(field, v) {
    return this.tag(field, 0).varint(v < 0 ? -2 * v - 1 : 2 * v);
  }
  bytesField(field, data) {
    this.tag(field, 2).varint(data.length);
    for (const b of data) this.bytes.push(b);
    return this;
  }
  string(field, s) {
    return this.bytesField(field, Buffer.from(s, "utf8"));
  }
  message(field, build) {
    const inner = new Pbf();
    build(inner);
    return this.bytesField(field, inner.bytes);
  }
  packed(field, values) {
    const inner = new Pbf();
    for (const v of values) inner.varint(v);
    return this.bytesField(field, inner.bytes);
  }
  double(field, v) {
    const b = Buffer.alloc(8);
    b.writeDoubleLE(v);
    this.tag(field, 1);
    for (const x of b) this.bytes.push(x);
    return this;
  }
}

// ---- vector tiles

const zig = (n) => (n < 0 ? -2 * n - 1 : 2 * n);
const command = (id, count) => (count << 3) | id;

function geometry(type, parts) {
  const out = [];
  let cx = 0;
  let cy = 0;
  for (const part of parts) {
    part.forEach(([x, y], i) => {
      if (i === 0) out.push(command(1, 1));
      else if (i === 1) out.push(command(2, part.length - 1));
      out.push(zig(x - cx), zig(y - cy));
      cx = x;
      cy = y;
    });
    if (type === 3) out.push(command(7, 1));
  }
  return out;
}

const TYPES = { Point: 1, LineString: 2, Polygon: 3 };

export function vectorTile(layers) {
  const tile = new Pbf();
  for (const [name, features] of Object.entries(layers)) {
    tile.message(3, (l) => {
      const keys = [];
      const values = [];
      const index = (list, v) => {
        const at = list.findIndex((x) => x === v);
        if (at >= 0) return at;
        list.push(v);
        return list.length - 1;
      };
      l.uint(15, 2).string(1, name);
      features.forEach((f, i) => {
        l.message(2, (m) => {
          m.uint(1, i + 1);
          const tags = [];
          for (const [k, v] of Object.entries(f.properties)) tags.push(index(keys, k), index(values, v));
          m.packed(2, tags);
          m.uint(3, TYPES[f.type]);
          m.packed(4, geometry(TYPES[f.type], f.parts));
        });
      });
      for (const k of keys) l.string(3, k);
      for (const v of values)
        l.message(4, (m) =>
          typeof v === "string" ? m.string(1, v) : typeof v === "boolean" ? m.uint(7, v ? 1 : 0) : m.double(3, v),
        );
      l.uint(5, 4096);
    });
  }
  return Buffer.from(tile.bytes);
}

// Rings run clockwise on the screen (y down), as the tile format wants outer rings.
export const box = (x0, y0, x1, y1) => [
  [x0, y0],
  [x1, y0],
  [x1, y1],
  [x0, y1],
];
export const poly = (properties, ...rings) => ({ type: "Polygon", properties, parts: rings });
export const line = (properties, ...points) => ({ type: "LineString", properties, parts: [points] });
export const point = (properties, x, y) => ({ type: "Point", properties, parts: [[[x, y]]] });

const world = vectorTile({
  water: [poly({ class: "ocean" }, box(0, 0, 4096, 1500)), poly({ class: "ocean" }, box(0, 2600, 4096, 4096))],
  landcover: [poly({ class: "ice", subclass: "glacier" }, box(0, 0, 4096, 300))],
  boundary: [line({ admin_level: 2, maritime: 0, disputed: 0 }, [2048, 1500], [2048, 2600])],
  water_name: [point({ class: "ocean", name: "Fixture Ocean" }, 1000, 700)],
  place: [
    point({ class: "country", rank: 1, name: "Westland" }, 1200, 2000),
    point({ class: "country", rank: 1, name: "Eastland" }, 2900, 2000),
  ],
});

const close = vectorTile({
  water: [poly({ class: "lake" }, box(0, 0, 1400, 1200))],
  landcover: [poly({ class: "wood" }, box(2800, 2800, 4096, 4096)), poly({ class: "grass" }, box(0, 2800, 1200, 4096))],
  landuse: [poly({ class: "residential" }, box(2800, 0, 4096, 1200))],
  transportation: [
    line({ class: "motorway" }, [0, 2000], [4096, 2300]),
    line({ class: "minor" }, [3000, 0], [3100, 4096]),
  ],
  // Buildings as the raised ones read them: tall, without a height (5 m), of height 0 (1 m), a
  // part over another, and one drawn as its parts (hide_3d) that is never raised whole.
  building: [
    poly({}, box(3000, 200, 3300, 500)),
    poly({ render_height: 60, render_min_height: 0 }, box(3400, 200, 3700, 500)),
    poly({ render_height: 0 }, box(3000, 600, 3300, 900)),
    poly({ render_height: 30, render_min_height: 20 }, box(3400, 600, 3700, 900)),
    poly({ render_height: 90, hide_3d: true }, box(3800, 200, 4000, 900)),
  ],
  aeroway: [
    poly({ class: "aerodrome" }, box(1500, 1300, 2700, 2700)),
    poly({ class: "apron" }, box(1700, 2300, 2200, 2600)),
    line({ class: "runway", ref: "09/27" }, [1600, 1600], [2600, 1700]),
    // Under the western of two listed parallels, cut where a tile edge would cut it.
    poly({ class: "runway", ref: "18/36" }, box(780, 1300, 820, 2000)),
    poly({ class: "runway", ref: "18/36" }, box(780, 2000, 820, 2700)),
    line({ class: "runway" }, [300, 3300], [1200, 3700]),
    point({ class: "gate", ref: "A1" }, 1800, 2400),
    point({ class: "gate" }, 2000, 2400),
    line({ class: "taxiway", ref: "Taxiway A" }, [1700, 2300], [1700, 1650], [2500, 1700]),
  ],
  aerodrome_label: [point({ icao: "FIXT", name: "Fixture Field" }, 2100, 2000)],
  place: [point({ class: "city", rank: 3, name: "Fixton" }, 3400, 800)],
  boundary: [line({ admin_level: 4, maritime: 0 }, [0, 3500], [4096, 3400])],
});

const landcover = vectorTile({
  landcover: [poly({ kind: "forest" }, box(0, 0, 2048, 4096)), poly({ kind: "water" }, box(2048, 0, 4096, 2048))],
});

// ---- glyphs: every printable Latin character a small filled box, as signed distances

// A font stack's glyph range; each glyph {id, bitmap, width, height, left, top, advance}, its bitmap
// the signed distances of a box 3 px larger on every side.
export function glyphRange(stackName, first, last, list) {
  const pbf = new Pbf();
  pbf.message(1, (stack) => {
    stack.string(1, stackName).string(2, `${first}-${last}`);
    for (const g of list) {
      stack.message(3, (m) => {
        m.uint(1, g.id);
        if (g.bitmap) m.bytesField(2, g.bitmap);
        m.uint(3, g.width).uint(4, g.height).sint(5, g.left).sint(6, g.top).uint(7, g.advance);
      });
    }
  });
  return Buffer.from(pbf.bytes);
}

function glyphs(first, last) {
  const list = [];
  for (let id = first; id <= last; id++) {
    if (id < 33 || id > 126) {
      if (id === 32) list.push({ id, width: 0, height: 0, left: 0, top: -26, advance: 6 });
      continue;
    }
    const w = 10;
    const h = 14;
    const bitmap = new Uint8Array((w + 6) * (h + 6));
    for (let y = 0; y < h + 6; y++) {
      for (let x = 0; x < w + 6; x++) {
        const dx = Math.max(3 - x, x - (w + 2), 0);
        const dy = Math.max(3 - y, y - (h + 2), 0);
        bitmap[y * (w + 6) + x] = Math.max(0, Math.round(192 - 24 * Math.hypot(dx, dy)));
      }
    }
    list.push({ id, bitmap, width: w, height: h, left: 1, top: -12, advance: w + 2 });
  }
  return glyphRange("Noto Sans Regular", first, last, list);
}

// ---- pictures

const CRC = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (buf) => {
  let c = 0xffffffff;
  for (const b of buf) c = CRC[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};

export function png(size, pixel) {
  const rows = [];
  for (let y = 0; y < size; y++) {
    const row = Buffer.alloc(1 + size * 3);
    for (let x = 0; x < size; x++) row.set(pixel(x, y), 1 + x * 3);
    rows.push(row);
  }
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length);
    head.write(type, 4, "ascii");
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])));
    return Buffer.concat([head, data, tail]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(size, 0);
  ihdr.writeUInt32BE(size, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", ihdr),
    chunk("IDAT", zlib.deflateSync(Buffer.concat(rows), { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// Fields and a river, so that a screenshot shows the imagery was drawn.
const imagery = png(256, (x, y) => (Math.abs(x - y) < 12 ? [40, 90, 150] : (x >> 5) % 2 === (y >> 5) % 2 ? [70, 110, 50] : [120, 140, 70]));
// Terrarium: height = r × 256 + g + b / 256 − 32768, so [128, 0, 0] is sea level. A hill of
// 80 m in the tile's middle, so that the tilted map shows relief at any zoom the tile is asked at.
const terrarium = png(256, (x, y) => {
  const h = 32768 + Math.round(80 * Math.exp(-((x - 128) ** 2 + (y - 128) ** 2) / 2500));
  return [Math.floor(h / 256), h % 256, 0];
});

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  fs.mkdirSync(OUT, { recursive: true });
  const files = {
    "planet-world.pbf": world,
    "planet-close.pbf": close,
    "landcover.pbf": landcover,
    "glyphs-0-255.pbf": glyphs(0, 255),
    "imagery.png": imagery,
    "terrarium.png": terrarium,
  };
  for (const [name, bytes] of Object.entries(files)) {
    fs.writeFileSync(path.join(OUT, name), bytes);
    console.log(`${name}: ${bytes.length} bytes`);
  }
}
