// The weather scene's world without drawing, in Chromium: a huge airport in a storm with every pool
// filled (aircraft, vehicles, puffs, lightning), moved on 100 ms at a time as a frame does, and the
// huge airport painted at detail 3. The figures are the median script time of one 100 ms step (aim:
// under 0.5 ms) and of a painting (aim: under 400 ms). Reported, not judged; kept in
// build/web-artifacts.
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { artifactPath, HUNG_MS } from "../tests/web/support/browser.mjs";
import { APP, startServer } from "../tests/web/support/server.mjs";
import { quantile } from "./support/main-page.mjs";

const require = createRequire(path.join(APP, "package.json"));
const { chromium } = require("playwright-core");

const STEPS = 200;

const server = await startServer();
const browser = await chromium.launch({ executablePath: process.env.TBN_CHROMIUM || "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--disable-background-networking"] });
try {
  const page = await browser.newPage();
  page.setDefaultTimeout(HUNG_MS);
  await page.goto(server.url + "wxplanes.html");
  await page.waitForFunction(() => window.wxReady);
  const run = await page.evaluate(async (steps) => {
    const { createWorld, POOLS } = await import("./wxscene/wxtraffic.js");
    const { layoutFor } = await import("./wxscene/wxpaint.js");
    const { lookFor } = await import("./wxscene/wxlook.js");
    const layout = layoutFor("EGLL", "huge");
    const look = lookFor({ weather: "wind-storm", time: "dusk" }, layout);
    const W = createWorld({ layout, look, weather: "wind-storm", events: 42 });
    const stands = Array.from({ length: 6 }, (_, i) => ({ type: i % 2 ? "wide" : "nb", X: -120 + 48 * i, d: 224, dir: 1, gate: true, nose: true }));
    W.parkAll(stands);
    W.step(20);
    for (const kind of ["arr", "dep", "taxi", "veh", "push", "circuit"]) for (let i = 0; i < 30; i++) W.spawn(kind);
    W.step(2);
    const ms = [];
    const on = () => Object.fromEntries(["planes", "vehicles", "puffs", "segments"].map((k) => [k, W[k].filter((x) => x.on).length]));
    const busy = on();
    // The page's clock is coarse: each sample times ten steps, topped up between samples.
    for (let i = 0; i < steps; i++) {
      for (const kind of ["arr", "taxi", "veh"]) W.spawn(kind);
      const t0 = performance.now();
      for (let j = 0; j < 10; j++) W.step(0.1);
      ms.push((performance.now() - t0) / 10);
      for (const [k, n] of Object.entries(on())) busy[k] = Math.max(busy[k], n);
    }
    const { paintAirport } = await import("./wxscene/wxairport.js");
    const paints = [];
    for (let i = 0; i < 5; i++) {
      const t0 = performance.now();
      paintAirport(layoutFor("EGLL", "huge"), 3);
      paints.push(performance.now() - t0);
    }
    return { ms, busy, pools: POOLS, paints };
  }, STEPS);
  const median = quantile(run.ms, 0.5);
  const p90 = quantile(run.ms, 0.9);
  const load = fs.readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
  const line = `weather scene world, huge airport in a storm, 100 ms a step (aim under 0.5 ms): median ${median.toFixed(3)} ms, 90th ${p90.toFixed(3)} ms; most in use ${JSON.stringify(run.busy)} of ${JSON.stringify(run.pools)} (load ${load})`;
  const paint = quantile(run.paints, 0.5);
  console.log(line);
  console.log(`huge airport painted at detail 3 (aim under 400 ms): median ${paint.toFixed(1)} ms of ${run.paints.length} (load ${load})`);
  fs.writeFileSync(artifactPath("wx_world.json"), JSON.stringify({ medianMs: median, p90Ms: p90, busy: run.busy, pools: run.pools, paintMedianMs: paint, paintsMs: run.paints, load }, null, 2));
} finally {
  await browser.close();
  await server.close();
}
