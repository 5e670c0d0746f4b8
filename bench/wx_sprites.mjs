// Painting the weather scene's aircraft sprites in Chromium: every type of the "large" traffic mix
// (its classes nb, wide, crj and atr) at 6.5 px a metre, all views, into both sheets, as the sheet
// painter does once per scene. The figure is the script time of a whole sheet, the first paint
// (outlines not yet cached) and the median of the repeats, with the renderer's CPU time beside it. Reported, not judged: the aim is under
// 500 ms. The figures and the painted sheets are kept in build/web-artifacts.
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { artifactPath, HUNG_MS } from "../tests/web/support/browser.mjs";
import { APP, startServer } from "../tests/web/support/server.mjs";
import { quantile } from "./support/main-page.mjs";

const require = createRequire(path.join(APP, "package.json"));
const { chromium } = require("playwright-core");

const REPEATS = 12;
const CLASSES = ["nb", "wide", "crj", "atr"];
const K = 6.5;

const server = await startServer();
const browser = await chromium.launch({ executablePath: process.env.TBN_CHROMIUM || "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--disable-background-networking"] });
try {
  const page = await browser.newPage();
  page.setDefaultTimeout(HUNG_MS);
  await page.goto(server.url + "wxplanes.html");
  await page.waitForFunction(() => window.wxReady);
  // Wall time inflates on a busy machine; the renderer's CPU time (ProcessTime) is reported beside it.
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const cpu = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "ProcessTime").value * 1000;
  const got = { ms: [], cpu: [], sheetsMs: [] };
  for (let i = 0; i < REPEATS; i++) {
    const c0 = await cpu();
    const run = await page.evaluate(
      ([classes, k, keep]) => {
        const { planes, paintJobs } = window.wx;
        const types = [...new Set(classes.flatMap((c) => planes.typesOf(c)))];
        const t0 = performance.now();
        const list = planes.planeSprites(types, k);
        const { sheets } = paintJobs(list, 2048);
        const ms = performance.now() - t0;
        return { ms, sheetsMs: window.wxSheetsMs, types: types.length, jobs: list.length, sheets: keep ? sheets.map((c) => c.toDataURL()) : null };
      },
      [CLASSES, K, i === REPEATS - 1],
    );
    got.cpu.push((await cpu()) - c0);
    got.ms.push(run.ms);
    got.sheetsMs.push(run.sheetsMs);
    Object.assign(got, { types: run.types, jobs: run.jobs, sheets: run.sheets || got.sheets });
  }
  const first = got.ms[0];
  const median = quantile(got.ms.slice(1), 0.5);
  const load = fs.readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
  const cpuMedian = quantile(got.cpu.slice(1), 0.5);
  const sheetsMedian = quantile(got.sheetsMs.slice(1), 0.5);
  const line = `aircraft sprites (${got.types} types, ${got.jobs} sprites, ${K} px/m, aim under 500 ms): first ${first.toFixed(1)} ms, median ${median.toFixed(1)} ms (of which making the two sheets ${sheetsMedian.toFixed(1)} ms), renderer CPU median ${cpuMedian.toFixed(1)} ms (load ${load})`;
  console.log(line);
  fs.writeFileSync(artifactPath("wx_sprites.json"), JSON.stringify({ types: got.types, sprites: got.jobs, k: K, firstMs: first, medianMs: median, sheetsMedianMs: sheetsMedian, sheetsMs: got.sheetsMs, cpuMedianMs: cpuMedian, runsMs: got.ms, cpuMs: got.cpu, load }, null, 2));
  got.sheets.forEach((url, i) => fs.writeFileSync(artifactPath(`wx_sprites-${i + 1}.png`), Buffer.from(url.split(",")[1], "base64")));
} finally {
  await browser.close();
  await server.close();
}
