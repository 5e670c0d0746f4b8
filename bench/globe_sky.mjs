// The sky round the globe in Chromium (SwiftShader WebGL) on the globe test page: the script time
// of a back-canvas frame (the frame's basis, the Milky Way's clouds rebuilt, the stars drawn), and
// fetching, reading and uploading stars.bin. Reported, not judged: the aims are under 2 ms a
// frame and under 20 ms for the stars.
import { createRequire } from "node:module";
import path from "node:path";
import { HUNG_MS } from "../tests/web/support/browser.mjs";
import { APP, startServer } from "../tests/web/support/server.mjs";
import { quantile } from "./support/main-page.mjs";

const require = createRequire(path.join(APP, "package.json"));
const { chromium } = require("playwright-core");

const FRAMES = 300;
const WARM = 30;
const LOADS = 20;

const server = await startServer();
const browser = await chromium.launch({
  executablePath: process.env.TBN_CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-background-networking", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"],
});
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 820 } });
  page.setDefaultTimeout(HUNG_MS);
  await page.goto(server.url + "globe-sky.html");
  await page.evaluate(() => window.probeReady);
  const got = await page.evaluate(
    async ([frames, warm, loads]) => {
      const probe = window.probe;
      const map = probe.map;
      probe.facingTheCore();
      probe.sky.set({ on: true, dark: true, stars: true, clouds: 3, sun: probe.around(-20, 2), moon: probe.around(18, 8) });
      await new Promise((resolve) => {
        const check = () => (document.querySelector(".globe-back")?.where?.stars > 0 ? resolve() : setTimeout(check, 50));
        check();
      });
      // The back canvas is drawn in the map's "render": fire it alone, without MapLibre's own frame.
      const ms = [];
      for (let i = 0; i < warm + frames; i++) {
        const t0 = performance.now();
        map.fire("render");
        if (i >= warm) ms.push(performance.now() - t0);
      }
      const where = document.querySelector(".globe-back").where;
      const { readStars } = await import("./sky.js");
      const gl = document.createElement("canvas").getContext("webgl2");
      const loading = [];
      const reading = [];
      for (let i = 0; i < loads; i++) {
        const t0 = performance.now();
        const response = await fetch(`stars.bin?${i}`, { cache: "no-store" });
        const bytes = await response.arrayBuffer();
        const t1 = performance.now();
        const stars = readStars(bytes);
        const buffer = gl.createBuffer();
        gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
        gl.bufferData(gl.ARRAY_BUFFER, stars.data, gl.STATIC_DRAW);
        const t2 = performance.now();
        loading.push(t2 - t0);
        reading.push(t2 - t1);
        gl.deleteBuffer(buffer);
      }
      return { ms, where, loading, reading };
    },
    [FRAMES, WARM, LOADS],
  );
  console.log(`globe sky: ${got.where.stars} stars, ${got.where.clouds} clouds in view, sun ${got.where.sun ? "drawn" : "not drawn"}, moon ${got.where.moon ? "drawn" : "not drawn"}`);
  console.log(`back-canvas frame (${FRAMES} frames, aim under 2 ms): median ${quantile(got.ms, 0.5).toFixed(3)} ms, 90th ${quantile(got.ms, 0.9).toFixed(3)} ms`);
  console.log(`stars.bin read and uploaded (${LOADS} times): median ${quantile(got.reading, 0.5).toFixed(2)} ms, 90th ${quantile(got.reading, 0.9).toFixed(2)} ms`);
  console.log(`stars.bin fetched, read and uploaded (${LOADS} times, aim under 20 ms): median ${quantile(got.loading, 0.5).toFixed(2)} ms, 90th ${quantile(got.loading, 0.9).toFixed(2)} ms`);
} finally {
  await browser.close();
  await server.close();
}
