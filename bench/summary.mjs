// The summary window's page in the page harness (Chromium, SwiftShader WebGL) at a pixel ratio of 2,
// with the tile hosts unreachable: a 12-hour flight of 20,000 track points, from summary_flight's
// answer to the picture ready (map idle, card drawn), and the PNG that Save would send. Prints the
// figures and writes them beside the page tests' artefacts; it asserts nothing.
//   node bench/summary.mjs [--runs N]
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { unreachableHosts } from "../tests/fakes/tile_server.mjs";
import { APP, REPO, startServer } from "../tests/web/support/server.mjs";
import { standinScript } from "../tests/web/support/standin.mjs";

const require = createRequire(path.join(APP, "package.json"));
const { chromium } = require("playwright-core");

const at = process.argv.indexOf("--runs");
const RUNS = at > 0 ? Number(process.argv[at + 1]) : 5;
const POINTS = 20_000;
const HOURS = 12;

// Auckland to Los Angeles, across the date line, a point every 2.16 s.
function longFlight() {
  const from = { code: "NZAA", iata: "AKL", name: null, town: "Auckland", latitude: -37.008, longitude: 174.792 };
  const to = { code: "KLAX", iata: "LAX", name: null, town: "Los Angeles", latitude: 33.942, longitude: -118.408 };
  const t0 = 1772667000;
  const span = to.longitude + 360 - from.longitude;
  const points = [];
  for (let i = 0; i < POINTS; i++) {
    const f = i / (POINTS - 1);
    let lon = from.longitude + span * f + 0.3 * Math.sin(f * 50);
    if (lon > 180) lon -= 360;
    const lat = from.latitude + (to.latitude - from.latitude) * f + 4 * Math.sin(f * Math.PI);
    const alt = 39000 * Math.min(1, Math.sin(f * Math.PI) * 4);
    points.push({ t: t0 + f * HOURS * 3600, lat, lon, alt, gnd: alt, gs: 480 });
  }
  return {
    id: "20260305-123000",
    aircraft: "Boeing 787-9",
    model: "B789",
    registration: "ZK-NZE",
    callsign: "ANZ6",
    airline: "Air New Zealand",
    origin: from,
    destination: to,
    started: t0 - 1200,
    ended: t0 + HOURS * 3600 + 900,
    parked: t0 + HOURS * 3600 + 600,
    takeoff: { t: t0, lat: from.latitude, lon: from.longitude },
    touchdown: { t: t0 + HOURS * 3600, lat: to.latitude, lon: to.longitude, rateFpm: -130, g: 1.1, speedKt: 140, bounces: 0 },
    distanceNm: 5650,
    points,
    landingScore: 91,
    utcOffsetMin: 780,
  };
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

const server = await startServer();
const hosts = await unreachableHosts();
const browser = await chromium.launch({
  executablePath: process.env.TBN_CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--disable-background-networking"],
});
try {
  const context = await browser.newContext({ viewport: { width: 1080, height: 900 }, deviceScaleFactor: 2 });
  await context.grantPermissions(["local-network-access"]);
  // The program's policy names its tile hosts: the requests go out and find nobody there.
  const origin = new URL(hosts.vectorTiles).origin;
  await context.route((url) => url.pathname.endsWith("/summary.html"), async (route) => {
    const response = await route.fetch();
    const headers = response.headers();
    headers["content-security-policy"] = headers["content-security-policy"].replace("connect-src 'self'", `connect-src 'self' ${origin}`);
    await route.fulfill({ response, headers });
  });
  await context.route("**/map-hosts.json", (route) => route.fulfill({ contentType: "application/json", body: JSON.stringify(hosts) }));
  const flight = longFlight();
  const runs = [];
  let png = null;
  for (let run = 0; run < RUNS; run++) {
    const page = await context.newPage();
    await page.addInitScript(standinScript({ summary_flight: { wait: true }, flight: { ok: flight } }));
    await page.goto(server.url + "summary.html?label=summary", { timeout: 0 });
    await page.waitForFunction(() => window.__standin.calls.some((c) => c.cmd === "summary_flight"), null, { timeout: 0, polling: 10 });
    await page.evaluate((id) => {
      performance.mark("summary flight answered");
      window.__standin.settle("summary_flight", { ok: id });
    }, flight.id);
    await page.waitForFunction(() => document.body.dataset.state === "ready", null, { timeout: 0, polling: 10 });
    runs.push(
      await page.evaluate(() => {
        const [from] = performance.getEntriesByName("summary flight answered");
        const [to] = performance.getEntriesByName("summary picture ready");
        return to.startTime - from.startTime;
      }),
    );
    if (run === RUNS - 1) {
      png = await page.evaluate(async () => {
        const { picturePng } = await import("/summary.js");
        const t0 = performance.now();
        const blob = await picturePng();
        const made = performance.now() - t0;
        const head = new DataView(await blob.slice(16, 24).arrayBuffer());
        return { bytes: blob.size, made, width: head.getUint32(0), height: head.getUint32(4), ratio: devicePixelRatio };
      });
    }
    await page.close();
  }
  const lines = [
    `summary, a ${HOURS}-hour flight of ${POINTS.toLocaleString("en-NZ")} points, tile hosts unreachable: summary_flight's answer to the picture ready ${median(runs).toFixed(0)} ms (median of ${runs.length}; worst ${Math.max(...runs).toFixed(0)} ms)`,
    `summary, its PNG at a pixel ratio of ${png.ratio}: ${png.width} x ${png.height}, ${(png.bytes / 1e6).toFixed(2)} MB, made in ${png.made.toFixed(0)} ms`,
  ];
  for (const line of lines) console.log(line);
  const out = path.join(REPO, "build/web-artifacts");
  fs.mkdirSync(out, { recursive: true });
  fs.writeFileSync(path.join(out, "summary-bench.txt"), lines.join("\n") + "\n");
  await context.close();
} finally {
  await browser.close();
  await server.close();
}
