// The main window's page at rest with the expressive redesign on: once everything has settled (a
// badge's hello, a wait's while), no animation frame is asked for, and the page's task time over
// 10 s is reported (the aim: under 50 ms, half a percent of a core). With --off the same page is
// measured without the redesign, to tell its share from the page's own. Task time is wall time, so
// a loaded machine inflates both. Kept in build/web-artifacts/expressive_idle[-off].txt.
import fs from "node:fs";
import { answers } from "../tests/web/support/main-page.mjs";
import { artifactPath, HUNG_MS } from "../tests/web/support/browser.mjs";
import { standinScript } from "../tests/web/support/standin.mjs";
import { launch } from "./support/main-page.mjs";

const OFF = process.argv.includes("--off");
const MEASURE_MS = 10_000;
const SETTLE_MOST_MS = 150_000;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const { server, browser, close } = await launch();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 820 }, reducedMotion: "no-preference" });
  page.setDefaultTimeout(HUNG_MS);
  await page.addInitScript(standinScript(answers()));
  await page.addInitScript((off) => {
    if (!off) localStorage.setItem("tbn.exp.expressive", "1");
    const ask = window.requestAnimationFrame.bind(window);
    window.framesAsked = 0;
    window.requestAnimationFrame = (fn) => {
      window.framesAsked++;
      return ask(fn);
    };
  }, OFF);
  await page.goto(server.url + "index.html");
  await page.waitForFunction(
    (off) => !!document.querySelector(off ? ".rail-item.is-active" : ".rail-item.is-active[data-x-press]"),
    OFF,
  );
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const taskMs = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    return metrics.find((m) => m.name === "TaskDuration").value * 1000;
  };
  const asked = () => page.evaluate(() => window.framesAsked);

  const start = Date.now();
  let settled = false;
  // Settled: three windows of 2 s running without a frame asked for and with next to no work (the
  // map's tiles and the fonts arrive in their own time).
  for (let quiet = 0; quiet < 3 && Date.now() - start < SETTLE_MOST_MS; ) {
    const [frames, task] = [await asked(), await taskMs()];
    await sleep(2000);
    quiet = (await asked()) === frames && (await taskMs()) - task < 10 ? quiet + 1 : 0;
    settled = quiet === 3;
  }
  const frames0 = await asked();
  const task0 = await taskMs();
  await sleep(MEASURE_MS);
  const frames = (await asked()) - frames0;
  const task = (await taskMs()) - task0;
  const line = `expressive redesign ${OFF ? "off" : "on"} at rest: settled after ${Math.round((Date.now() - start - MEASURE_MS) / 1000)} s${settled ? "" : " (never quiet)"}; over ${MEASURE_MS / 1000} s ${frames} frames asked for, ${task.toFixed(1)} ms of task time`;
  console.log(line);
  fs.writeFileSync(artifactPath(OFF ? "expressive_idle-off.txt" : "expressive_idle.txt"), line + "\n");
} finally {
  await close();
}
