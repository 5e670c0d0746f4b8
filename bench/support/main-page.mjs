// The main window's page for the pages' benchmarks: the page server and headless Chromium as the
// page tests have them, and index.html opened with canned answers and drawn.
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { startTileServer } from "../../tests/fakes/tile_server.mjs";
import { HUNG_MS } from "../../tests/web/support/browser.mjs";
import { MAIN } from "../../tests/web/support/main-page.mjs";
import { loadMap, mapContextFor, WEBGL } from "../../tests/web/support/map-page.mjs";
import { APP, REPO, startServer } from "../../tests/web/support/server.mjs";
import { standinScript } from "../../tests/web/support/standin.mjs";

const require = createRequire(path.join(APP, "package.json"));
const { chromium } = require("playwright-core");

// The page server and the browser, and `close`, which stops both.
export async function launch() {
  const server = await startServer();
  const browser = await chromium.launch({
    executablePath: process.env.TBN_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-background-networking", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"],
  });
  const close = async () => {
    await browser.close();
    await server.close();
  };
  return { server, browser, close };
}

// The liquid controls' test page with the controls started; `manual` puts their loop on the
// engine's manual clock (window.L, window.ui).
export async function liquidPage(browser, server, manual) {
  const page = await browser.newPage({ viewport: { width: 1000, height: 640 } });
  page.setDefaultTimeout(HUNG_MS);
  await page.goto(server.url + "liquid.html");
  await page.waitForFunction(() => window.pageReady && customElements.get("m3-range-slider"));
  await page.evaluate(async (m) => {
    window.__liquidManual = m;
    window.L = await import("./liquid.js");
    window.ui = await import("./liquid-ui.js");
    await document.fonts.ready;
    window.ui.start();
  }, manual);
  return page;
}

// Answers the page and `close`, which stops the browser and the server.
export async function mainPage(canned) {
  const { server, browser, close } = await launch();
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 820 }, reducedMotion: "reduce" });
    // A busy machine may take far longer to load the page than an idle one; only a hang is an error.
    page.setDefaultTimeout(HUNG_MS);
    await page.addInitScript(standinScript(canned));
    await page.goto(server.url + "index.html");
    await page.waitForFunction(() => !!document.querySelector(".rail-item.is-active"));
    return { page, close };
  } catch (error) {
    await close();
    throw error;
  }
}

// The main page over the loopback tile fixtures with its map loaded, as the map's page tests open it
// (`canned` as `answers()` gives them), and `close`, which stops the browser and both servers.
export async function mapPage(canned) {
  const { server, browser, close: closeBrowser } = await launch();
  const tiles = await startTileServer();
  const close = async () => {
    await closeBrowser();
    await tiles.close();
  };
  try {
    const context = await mapContextFor((options) => browser.newContext({ ...options, deviceScaleFactor: 1 }), MAIN, tiles.hosts);
    const page = await context.newPage();
    await page.addInitScript(standinScript(canned));
    await page.goto(server.url + "index.html", WEBGL);
    await loadMap(page);
    return { page, close };
  } catch (error) {
    await close();
    throw error;
  }
}

export const median = (ms) => quantile(ms, 0.5);

// The page's task time (Chromium's, in ms) over the next `seconds`, as it sits there.
export async function taskTimeOver(context, page, seconds) {
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const taskMs = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    return metrics.find((m) => m.name === "TaskDuration").value * 1000;
  };
  const t0 = await taskMs();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  return (await taskMs()) - t0;
}

// The figure below which a share `q` of the timings lie.
export function quantile(ms, q) {
  const sorted = [...ms].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

// Prints a benchmark's figures with the machine's load, and keeps them in build/web-artifacts.
export function keepFigures(file, lines) {
  const load = fs.readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
  const all = [...lines, `load average: ${load}`];
  for (const line of all) console.log(line);
  const out = path.join(REPO, "build/web-artifacts");
  fs.mkdirSync(out, { recursive: true });
  fs.writeFileSync(path.join(out, file), all.join("\n") + "\n");
}
