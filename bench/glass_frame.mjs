// The glass over the map in the page harness (Chromium, SwiftShader WebGL, the loopback tile
// fixtures), with the glass feature on: a glass frame with a button held down (the toolbar
// stepped, its uniforms worked out and the surface drawn), the copy a map frame takes under the
// toolbar (light blur) and under the panel (both blurs), and the page at rest with the glass on:
// Chromium's task time over 10 s. Each frame figure is script time; the GPU's work isn't counted.
// Reported, not judged: the aims are under 1 ms a glass frame, under 2 ms a copy with both blurs,
// and under 50 ms of task time at rest.
// Usage: node bench/glass_frame.mjs   (writes build/web-artifacts/glass-frame.json too)
import fs from "node:fs";
import os from "node:os";
import { startTileServer } from "../tests/fakes/tile_server.mjs";
import { artifactPath } from "../tests/web/support/browser.mjs";
import { answers } from "../tests/web/support/main-page.mjs";
import { standinScript } from "../tests/web/support/standin.mjs";
import { idle, loadMap, mapContextFor, WEBGL } from "../tests/web/support/map-page.mjs";
import { launch, quantile, taskTimeOver } from "./support/main-page.mjs";

const FRAMES = 240;
const COPIES = 40;
const REST_S = 10;

const { server, browser, close } = await launch();
const tiles = await startTileServer();
try {
  const options = { viewport: { width: 1280, height: 820 }, colorScheme: "dark", reducedMotion: "no-preference", deviceScaleFactor: 1 };
  const context = await mapContextFor((o) => browser.newContext(o), options, tiles.hosts);
  const page = await context.newPage();
  await page.addInitScript(standinScript(answers()));
  await page.addInitScript(() => localStorage.setItem("tbn.exp.glass", "1"));
  await page.goto(server.url + "index.html", WEBGL);
  await loadMap(page);
  await page.waitForFunction(() => window.__glass && document.documentElement.classList.contains("glass"), null, WEBGL);
  await idle(page);

  const frames = await page.evaluate((count) => {
    const { glass, buttons, toolbar } = window.__glass;
    const b = buttons[1];
    const ms = [];
    for (let i = 0; i < count; i++) {
      if (i % 30 === 0) {
        b.release();
        b.press(b.centre());
        b.pull({ x: b.centre().x - 40, y: b.centre().y + 20 });
      }
      const t0 = performance.now();
      toolbar.step(1 / 60);
      glass.drawNow("map");
      ms.push(performance.now() - t0);
    }
    b.release();
    return ms;
  }, FRAMES);

  const copies = await page.evaluate(async (count) => {
    const { glass } = window.__glass;
    const read = glass.measure();
    for (let i = 0; i < count; i++) {
      await new Promise((resolve) => {
        window.gl.once("render", resolve);
        window.gl.triggerRepaint();
      });
    }
    const c = read();
    glass.measure(false);
    return c.by;
  }, COPIES);

  await idle(page);
  const rest = await taskTimeOver(context, page, REST_S);
  await context.close();

  const per = (by) => (by && by.copies ? by.copyMs / by.copies : NaN);
  const figures = {
    frames: frames.length,
    frameMedianMs: quantile(frames, 0.5),
    frame90Ms: quantile(frames, 0.9),
    frameWorstMs: Math.max(...frames),
    copyLightMs: per(copies.map),
    copyBothMs: per(copies.panel),
    copies: COPIES,
    restTaskMs: rest,
    restSeconds: REST_S,
    load: os.loadavg().map((n) => +n.toFixed(2)),
  };
  console.log(
    `glass frame, a button held (step, uniforms, draw): ${figures.frames} frames, median ${figures.frameMedianMs.toFixed(3)} ms, ` +
      `90% ${figures.frame90Ms.toFixed(3)} ms, worst ${figures.frameWorstMs.toFixed(3)} ms (aim: under 1 ms)`,
  );
  console.log(
    `a map frame's copy: under the toolbar (light blur) ${figures.copyLightMs.toFixed(3)} ms, under the panel (both blurs) ${figures.copyBothMs.toFixed(3)} ms (aim: under 2 ms)`,
  );
  console.log(`at rest with the glass on: ${rest.toFixed(1)} ms of task time in ${REST_S} s (aim: under 50 ms)`);
  console.log(`load average: ${figures.load.join(" ")}`);
  fs.writeFileSync(artifactPath("glass-frame.json"), JSON.stringify(figures, null, 2) + "\n");
} finally {
  await tiles.close();
  await close();
}
