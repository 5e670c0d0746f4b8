// The drops' glass in the page harness: a group's drop flowing between its choices again and again
// on the engine's manual clock; each figure is one glass frame's script time as the drop glass's
// own stats count it (the frames that paint what is under the drop, one a flow, counted apart).
// Then the page with the drops landed: Chromium's task time over 10 s and whether anything drew.
// Reported, not judged: the aims are a glass frame under 1 ms and under 50 ms of task time.
// Usage: node bench/drop_glass.mjs   (writes build/web-artifacts/drop-glass.json too)
import fs from "node:fs";
import os from "node:os";
import { artifactPath } from "../tests/web/support/browser.mjs";
import { launch, liquidPage, quantile, taskTimeOver } from "./support/main-page.mjs";

const ROUNDS = 40;
const REST_S = 10;

const { server, browser, close } = await launch();
try {
  const open = async (manual) => {
    const page = await liquidPage(browser, server, manual);
    await page.evaluate(async () => {
      window.G = (await import("./drop-glass.js")).dropGlass;
      for (let i = 0; i < 3; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
      window.L.advance(2000);
    });
    return page;
  };

  const page = await open(true);
  const { frames, paints } = await page.evaluate(async (rounds) => {
    const { L, G } = window;
    const group = document.getElementById("units");
    const units = [...group.querySelectorAll(":scope > .m3-segment")];
    const drop = window.__liquid.owned.get(group).drop;
    const frames = [];
    const paints = [];
    for (let r = 0; r < rounds; r++) {
      units[(r + 1) % units.length].click();
      // The kit marks the choice and the drop's observer syncs it after this task.
      await new Promise((resolve) => setTimeout(resolve));
      if (drop.sel !== (r + 1) % units.length) throw new Error("the choice did not reach the drop");
      for (let i = 0; i < 200 && L.busy(); i++) {
        const before = { ms: G.stats.ms, frames: G.stats.frames, paints: G.stats.paints };
        L.advance(1000 / 60);
        if (G.stats.frames === before.frames) continue;
        (G.stats.paints === before.paints ? frames : paints).push(G.stats.ms - before.ms);
      }
    }
    return { frames, paints };
  }, ROUNDS);
  await page.close();

  const rest = await open(false);
  await rest.locator("#units > [value=gal]").click();
  await rest.waitForFunction(() => window.G.stats.frames > 0 && window.L.busy() === 0);
  const drawnBefore = await rest.evaluate(() => [window.G.stats.frames, window.L.stats.frames]);
  const idle = await taskTimeOver(rest.context(), rest, REST_S);
  const drawnAfter = await rest.evaluate(() => [window.G.stats.frames, window.L.stats.frames]);
  await rest.close();

  const figures = {
    frames: frames.length,
    medianMs: quantile(frames, 0.5),
    p90Ms: quantile(frames, 0.9),
    worstMs: Math.max(...frames),
    paints: paints.length,
    paintMedianMs: quantile(paints, 0.5),
    paintWorstMs: Math.max(...paints),
    restTaskMs: idle,
    restSeconds: REST_S,
    restGlassFrames: drawnAfter[0] - drawnBefore[0],
    restLoopFrames: drawnAfter[1] - drawnBefore[1],
    load: os.loadavg().map((n) => +n.toFixed(2)),
  };
  console.log(
    `drop glass, a group's drop flowing: ${figures.frames} glass frames, median ${figures.medianMs.toFixed(3)} ms, ` +
      `90% ${figures.p90Ms.toFixed(3)} ms, worst ${figures.worstMs.toFixed(3)} ms (aim: under 1 ms)`,
  );
  console.log(
    `the first frame of each flow, painting and blurring what is under the drop: ${figures.paints}, ` +
      `median ${figures.paintMedianMs.toFixed(3)} ms, worst ${figures.paintWorstMs.toFixed(3)} ms`,
  );
  console.log(
    `drops landed: ${idle.toFixed(1)} ms of task time in ${REST_S} s (aim: under 50 ms); ` +
      `${figures.restGlassFrames} glass frames, ${figures.restLoopFrames} loop frames`,
  );
  console.log(`load average: ${figures.load.join(" ")}`);
  fs.writeFileSync(artifactPath("drop-glass.json"), JSON.stringify(figures, null, 2) + "\n");
} finally {
  await close();
}
