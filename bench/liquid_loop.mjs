// The liquid controls' frame loop in the page harness: the rail's drop, two groups' drops and a
// switch set moving together, again and again, on the engine's manual clock; each figure is one
// frame's script time as the loop's own stats count it, over the frames in which all four move.
// Then the page at rest with the controls on: Chromium's task time over 10 s.
// Reported, not judged: the aims are a median under 1 ms a frame and under 50 ms of task time.
// Usage: node bench/liquid_loop.mjs   (writes build/web-artifacts/liquid-loop.json too)
import fs from "node:fs";
import os from "node:os";
import { artifactPath } from "../tests/web/support/browser.mjs";
import { launch, liquidPage, quantile, taskTimeOver } from "./support/main-page.mjs";

const ROUNDS = 40;
const REST_S = 10;

const { server, browser, close } = await launch();
try {
  const open = (manual) => liquidPage(browser, server, manual);

  const page = await open(true);
  const frames = await page.evaluate((rounds) => {
    const L = window.L;
    const rail = [...document.querySelectorAll(".rail-item")];
    const units = [...document.querySelectorAll("#units > .m3-segment")];
    const paths = [...document.querySelectorAll("#paths > .map-choice")];
    const sw = document.getElementById("sw");
    const ms = [];
    for (let r = 0; r < rounds; r++) {
      rail[(r + 1) % rail.length].click();
      units[(r + 1) % units.length].click();
      paths[(r + 1) % paths.length].click();
      sw.checked = !sw.checked;
      // The choices' observers sync the drops in a microtask: run them by hand now.
      for (const el of [document.querySelector(".rail"), units[0].parentElement, paths[0].parentElement]) {
        window.__liquid.owned.get(el).drop.sync();
      }
      for (let i = 0; i < 120 && L.busy(); i++) {
        const before = L.stats.ms;
        const moving = L.busy();
        L.advance(1000 / 60);
        if (moving >= 4) ms.push(L.stats.ms - before);
      }
    }
    return ms;
  }, ROUNDS);
  await page.close();

  const rest = await open(false);
  await rest.locator("#units > [value=gal]").click();
  await rest.waitForFunction(() => window.L.stats.frames > 0 && window.L.busy() === 0);
  const idle = await taskTimeOver(rest.context(), rest, REST_S);
  await rest.close();

  const figures = {
    frames: frames.length,
    medianMs: quantile(frames, 0.5),
    p90Ms: quantile(frames, 0.9),
    worstMs: Math.max(...frames),
    restTaskMs: idle,
    restSeconds: REST_S,
    load: os.loadavg().map((n) => +n.toFixed(2)),
  };
  console.log(
    `liquid loop, rail + two groups + a switch moving: ${figures.frames} frames, median ${figures.medianMs.toFixed(3)} ms, ` +
      `90% ${figures.p90Ms.toFixed(3)} ms, worst ${figures.worstMs.toFixed(3)} ms (aim: median under 1 ms)`,
  );
  console.log(`at rest with the controls on: ${idle.toFixed(1)} ms of task time in ${REST_S} s (aim: under 50 ms)`);
  console.log(`load average: ${figures.load.join(" ")}`);
  fs.writeFileSync(artifactPath("liquid-loop.json"), JSON.stringify(figures, null, 2) + "\n");
} finally {
  await close();
}
