// The main window's page at rest with the expressive redesign on: once everything has settled (a
// badge's hello, a wait's while), no animation frame is asked for, and the page's task time over
// 10 s is reported (the aim: under 50 ms, half a percent of a core). Kept in
// build/web-artifacts/expressive_idle.txt.
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { answers } from "../tests/web/support/main-page.mjs";
import { artifactPath, HUNG_MS } from "../tests/web/support/browser.mjs";
import { APP, startServer } from "../tests/web/support/server.mjs";
import { standinScript } from "../tests/web/support/standin.mjs";

const MEASURE_MS = 10_000;
const SETTLE_MOST_MS = 150_000;

const require = createRequire(path.join(APP, "package.json"));
const { chromium } = require("playwright-core");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const server = await startServer();
const browser = await chromium.launch({
  executablePath: process.env.TBN_CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-background-networking", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"],
});
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 820 }, reducedMotion: "no-preference" });
  page.setDefaultTimeout(HUNG_MS);
  await page.addInitScript(standinScript(answers()));
  await page.addInitScript(() => {
    localStorage.setItem("tbn.exp.expressive", "1");
    const ask = window.requestAnimationFrame.bind(window);
    window.framesAsked = 0;
    window.requestAnimationFrame = (fn) => {
      window.framesAsked++;
      return ask(fn);
    };
  });
  await page.goto(server.url + "index.html");
  await page.waitForFunction(() => !!document.querySelector(".rail-item.is-active[data-x-press]"));
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const taskMs = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    return metrics.find((m) => m.name === "TaskDuration").value * 1000;
  };
  const asked = () => page.evaluate(() => window.framesAsked);

  const start = Date.now();
  let settled = false;
  while (!settled && Date.now() - start < SETTLE_MOST_MS) {
    const before = await asked();
    await sleep(2000);
    settled = (await asked()) === before;
  }
  const frames0 = await asked();
  const task0 = await taskMs();
  await sleep(MEASURE_MS);
  const frames = (await asked()) - frames0;
  const task = (await taskMs()) - task0;
  const line = `expressive redesign at rest: settled after ${Math.round((Date.now() - start - MEASURE_MS) / 1000)} s${settled ? "" : " (never quiet)"}; over ${MEASURE_MS / 1000} s ${frames} frames asked for, ${task.toFixed(1)} ms of task time`;
  console.log(line);
  fs.writeFileSync(artifactPath("expressive_idle.txt"), line + "\n");
} finally {
  await browser.close();
  await server.close();
}
