// The flight monitor's page on a tablet, in the page harness: the script time of one event of the
// monitor's stream carrying 60 other pilots' planes and a 40-fix plan, merged (stateparts.js) and
// drawn by the views and handed to the map. Each event moves the aircraft and the planes on. Script
// time is Chromium's own count (ScriptDuration); beside it the handler's own time, and the time to two
// frames after, which adds MapLibre's rendering (software GL here). Reported, not asserted: the aim
// is under 4 ms.
import { createRequire } from "node:module";
import path from "node:path";
import { APP, startServer } from "../tests/web/support/server.mjs";
import { MONITOR, TABLET, monitorContext } from "../tests/web/support/monitor-page.mjs";
import { FLYING, PLAN, flight, state } from "../tests/web/support/states.mjs";

const require = createRequire(path.join(APP, "package.json"));
const { chromium } = require("playwright-core");

const EVENTS = 200;

const fixes = Array.from({ length: 40 }, (_, i) => ({ ident: `FIX${i}`, lat: -37 - i * 0.1, lon: 174.8 + i * 0.05, atNm: i * 7 }));
const planes = (i) =>
  Array.from({ length: 60 }, (_, n) => ({
    code: `PLN${String(n).padStart(3, "0")}`,
    callsign: `TB${n}`,
    lat: -40 + (n % 10) * 0.4 + i * 0.001,
    lon: 172 + Math.floor(n / 10) * 0.6,
    altitudeFt: 10000 + n * 300,
    heading: (n * 37) % 360,
    groundSpeedKt: 250 + n,
    kind: "jet",
  }));
const event = (i) =>
  JSON.stringify(
    state({
      ...FLYING,
      aircraft: { ...FLYING.aircraft, latitude: -38 - i * 0.002, longitude: 175 + i * 0.001 },
      logbook: { flight: flight({ progress: 0.4 + i / 1000 }), flights: 12 },
      plan: { toGoNm: 200 - i * 0.1, progress: 0.4 + i / 1000, leg: 12 },
      parts: { planes: planes(i), plan: { ...PLAN, fixes }, pending: null },
    }),
  );

const server = await startServer();
const browser = await chromium.launch({
  executablePath: process.env.TBN_CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-background-networking", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"],
});
try {
  const asks = { logbook_entries: [], shots: { pending: [], library: [] }, flight_track: [], landing_report: null };
  const context = await monitorContext((o) => browser.newContext({ viewport: o.viewport, reducedMotion: "reduce" }), TABLET, asks);
  // The map's first load is slow in software GL, the more so on a busy machine.
  context.setDefaultTimeout(600_000);
  const page = await context.newPage();
  await page.goto(server.url + MONITOR);
  await page.waitForFunction(() => !!document.querySelector(".rail-item.is-active") && window.__stream.opened().length > 0);
  await page.evaluate(async () => (await import(new URL("map.js", document.baseURI).href)).ready());
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const scriptMs = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    return metrics.find((m) => m.name === "ScriptDuration").value * 1000;
  };
  // One event: its handler's own time, then Chromium's script time until the next task (the map
  // handed its data, which it does after a microtask) and until two frames after (the map's frames).
  const send = (data) =>
    page.evaluate(
      (text) =>
        new Promise((resolve) => {
          const t0 = performance.now();
          window.__stream.send(text);
          const handler = performance.now() - t0;
          const tick = new MessageChannel();
          tick.port1.onmessage = () => resolve(handler);
          tick.port2.postMessage(null);
        }),
      data,
    );
  const frames = () => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve()))));
  const timings = { handler: [], settled: [], framed: [] };
  for (let i = 0; i < 20 + EVENTS; i++) {
    const data = event(i);
    const before = await scriptMs();
    const handler = await send(data);
    const settled = (await scriptMs()) - before;
    await frames();
    if (i < 20) continue;
    timings.handler.push(handler);
    timings.settled.push(settled);
    timings.framed.push((await scriptMs()) - before);
  }
  const report = (name, ms) => {
    const sorted = [...ms].sort((a, b) => a - b);
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    const mean = ms.reduce((a, b) => a + b, 0) / ms.length;
    console.log(`monitor page, ${name}: ${ms.length} events, mean ${mean.toFixed(3)} ms, median ${at(0.5).toFixed(3)} ms, 90th ${at(0.9).toFixed(3)} ms of script time (aim: under 4 ms)`);
  };
  console.log("monitor page: each event with 60 planes and a 40-fix plan, on a 1180 x 820 tablet");
  report("merged and drawn (the event's task and its microtasks)", timings.settled);
  report("the event's handler alone", timings.handler);
  report("to two frames after, MapLibre's frames in software GL included", timings.framed);
} finally {
  await browser.close();
  await server.close();
}
