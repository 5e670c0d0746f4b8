// The map menu in glass in the page harness (Chromium, SwiftShader WebGL, the loopback tile
// fixtures), with the glass feature on: the script time of the first frame of opening the menu
// (the click, the glass's first step and the map frame's copy and draw that follow), once the menu
// was readied ahead and once opened before it was, and the page at rest with the menu open:
// Chromium's task time over 10 s. The GPU's work isn't counted.
// Reported, not judged: the aims are under 16 ms for the first frame after readying and under 50 ms
// of task time at rest.
// Usage: node bench/glass_menu.mjs   (writes build/web-artifacts/glass-menu.json too)
import fs from "node:fs";
import os from "node:os";
import { startTileServer } from "../tests/fakes/tile_server.mjs";
import { artifactPath } from "../tests/web/support/browser.mjs";
import { answers } from "../tests/web/support/main-page.mjs";
import { standinScript } from "../tests/web/support/standin.mjs";
import { idle, loadMap, mapContextFor, WEBGL } from "../tests/web/support/map-page.mjs";
import { launch, taskTimeOver } from "./support/main-page.mjs";

const REST_S = 10;
const OPTIONS = { viewport: { width: 1280, height: 820 }, colorScheme: "dark", reducedMotion: "no-preference", deviceScaleFactor: 1 };

const { server, browser, close } = await launch();
const tiles = await startTileServer();

// The main page with the glass on; `manual` drives the liquid loop by hand.
async function open(manual) {
  const context = await mapContextFor((o) => browser.newContext(o), OPTIONS, tiles.hosts);
  const page = await context.newPage();
  if (manual) await page.addInitScript(() => (globalThis.__liquidManual = true));
  await page.addInitScript(standinScript(answers()));
  await page.addInitScript(() => localStorage.setItem("tbn.exp.glass", "1"));
  await page.goto(server.url + "index.html", WEBGL);
  await loadMap(page);
  await page.waitForFunction(() => window.__glass?.menu && document.documentElement.classList.contains("glass"), null, WEBGL);
  return { context, page };
}

// The first frame of opening: the click and the glass's first step (timed here), then the map's
// next frame, in which the glass copies the map under it and draws (counted by the glass).
const firstFrame = (page) =>
  page.evaluate(async () => {
    const L = await import("./liquid.js");
    const { glass } = window.__glass;
    const read = glass.measure();
    const t0 = performance.now();
    document.getElementById("map-menu").click();
    const t1 = performance.now();
    L.advance(1000 / 60);
    const t2 = performance.now();
    const before = read();
    await new Promise((resolve) => {
      window.gl.once("render", resolve);
      window.gl.triggerRepaint();
    });
    const after = read();
    glass.measure(false);
    const parts = { open: t1 - t0, step: t2 - t1, copy: after.copyMs - before.copyMs, draw: after.frameMs - before.frameMs };
    return { ms: parts.open + parts.step + parts.copy + parts.draw, parts };
  });

try {
  const warm = await open(true);
  await warm.page.waitForFunction(() => !!window.__glass.warmed, null, WEBGL);
  await idle(warm.page);
  const { ms: warmed, parts } = await firstFrame(warm.page);
  await warm.context.close();

  // Opened before the readying ahead (its timer waits 1.5 s after the glass comes on).
  const cold = await open(true);
  const unwarmed = await cold.page.evaluate(() => !window.__glass.warmed);
  const { ms: coldMs } = await firstFrame(cold.page);
  await cold.context.close();

  const rest = await open(false);
  await rest.page.evaluate(async () => {
    window.L = await import("./liquid.js");
    document.getElementById("map-menu").click();
  });
  // A plain predicate: a promise would count as true at once, and the window would take in the opening.
  await rest.page.waitForFunction(() => window.L.busy() === 0 && window.__glass.menu.morph?.resting, null, WEBGL);
  await idle(rest.page);
  // What the page drew and asked for in the window, beside its task time.
  await rest.page.evaluate(() => {
    const seen = { renders: 0, read: window.__glass.glass.measure(), loop: window.L.stats.frames };
    window.gl.on("render", () => seen.renders++);
    window.seen = seen;
  });
  const restMs = await taskTimeOver(rest.context, rest.page, REST_S);
  const restParts = await rest.page.evaluate(() => {
    const { renders, read, loop } = window.seen;
    const c = read();
    return { mapFrames: renders, glassFrames: c.frames, copies: c.copies, loopFrames: window.L.stats.frames - loop };
  });
  await rest.context.close();

  const figures = {
    firstFrameMs: warmed,
    firstFrameParts: parts,
    firstFrameUnwarmedMs: unwarmed ? coldMs : NaN,
    restTaskMs: restMs,
    restParts,
    restSeconds: REST_S,
    load: os.loadavg().map((n) => +n.toFixed(2)),
  };
  const each = Object.entries(parts).map(([k, v]) => `${k} ${v.toFixed(2)}`).join(", ");
  console.log(`the first frame of opening the map menu, readied ahead: ${warmed.toFixed(2)} ms of script (${each}; aim: under 16 ms)`);
  console.log(`the same, opened before the readying: ${figures.firstFrameUnwarmedMs.toFixed(2)} ms`);
  const drawn = Object.entries(restParts).map(([k, v]) => `${k} ${v}`).join(", ");
  console.log(`the menu open and at rest: ${restMs.toFixed(1)} ms of task time in ${REST_S} s (${drawn}; aim: under 50 ms)`);
  console.log(`load average: ${figures.load.join(" ")}`);
  fs.writeFileSync(artifactPath("glass-menu.json"), JSON.stringify(figures, null, 2) + "\n");
} finally {
  await tiles.close();
  await close();
}
