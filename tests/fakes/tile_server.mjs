// A loopback stand-in for the map's outside hosts, all on one port: the vector-tile service's
// TileJSON, tiles and glyphs, the land-cover tiles, the satellite imagery and the elevation bucket,
// answered from the small fixtures in tests/fixtures/tiles. Every request is logged by path.
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";

const FIXTURES = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../fixtures/tiles");
const fixture = (name) => fs.readFileSync(path.join(FIXTURES, name));

const VECTOR_LAYERS = [
  ...["water", "landcover", "landuse", "waterway", "transportation", "building"],
  ...["aeroway", "aerodrome_label", "boundary", "water_name", "place"],
];

function routes(origin) {
  const pbf = { "content-type": "application/x-protobuf" };
  const png = { "content-type": "image/png" };
  return [
    [
      /^\/planet$/,
      () => [
        { "content-type": "application/json" },
        JSON.stringify({
          tilejson: "3.0.0",
          tiles: [origin + "/planet/{z}/{x}/{y}.pbf"],
          minzoom: 0,
          maxzoom: 14,
          vector_layers: VECTOR_LAYERS.map((id) => ({ id, fields: {} })),
        }),
      ],
    ],
    [/^\/planet\/(\d+)\/\d+\/\d+\.pbf$/, (m) => [pbf, fixture(Number(m[1]) < 4 ? "planet-world.pbf" : "planet-close.pbf")]],
    // Only the Latin range has glyphs; any other range is an empty set.
    [/^\/fonts\/[^/]+\/(\d+)-(\d+)\.pbf$/, (m) => [pbf, m[1] === "0" ? fixture("glyphs-0-255.pbf") : Buffer.alloc(0)]],
    [/^\/tiles\/landcover-vector\/\d+\/\d+\/\d+$/, () => [pbf, fixture("landcover.pbf")]],
    [/^\/ArcGIS\/rest\/services\/World_Imagery\/MapServer\/tile\/\d+\/\d+\/\d+$/, () => [png, fixture("imagery.png")]],
    [/^\/elevation-tiles-prod\/terrarium\/\d+\/\d+\/\d+\.png$/, () => [png, fixture("terrarium.png")]],
  ];
}

// Starts the server; `hosts` is what the core hands the page as its map hosts.
export function startTileServer() {
  const requests = [];
  let table = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    requests.push(url.pathname);
    const cors = { "access-control-allow-origin": "*", "cache-control": "no-store" };
    for (const [pattern, answer] of table) {
      const m = url.pathname.match(pattern);
      if (!m) continue;
      const [headers, body] = answer(m);
      res.writeHead(200, { ...cors, ...headers }).end(body);
      return;
    }
    res.writeHead(404, cors).end();
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      const origin = `http://127.0.0.1:${server.address().port}`;
      table = routes(origin);
      resolve({
        origin,
        hosts: { vectorTiles: origin, landcoverTiles: origin, satelliteTiles: origin, elevationTiles: origin },
        requests,
        close: () => new Promise((r) => server.close(r)),
      });
    });
  });
}

// A loopback address where nothing listens: the hosts as a machine without a network sees them.
export async function unreachableHosts() {
  const server = http.createServer();
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const origin = `http://127.0.0.1:${server.address().port}`;
  await new Promise((r) => server.close(r));
  return { vectorTiles: origin, landcoverTiles: origin, satelliteTiles: origin, elevationTiles: origin };
}
