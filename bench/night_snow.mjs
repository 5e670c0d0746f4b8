// The night's city lights and the snow in Chromium: making the merged band 7 from the whole
// night-lights.bin (its lights' places, worked out once a file, timed apart), and making a snow tile at
// zoom 5 from January's grid once it is in. Reported, not judged: the aims are under 150 ms a
// band and under 15 ms a tile.
import { createRequire } from "node:module";
import path from "node:path";
import { HUNG_MS } from "../tests/web/support/browser.mjs";
import { APP, startServer } from "../tests/web/support/server.mjs";
import { quantile } from "./support/main-page.mjs";

const require = createRequire(path.join(APP, "package.json"));
const { chromium } = require("playwright-core");

const BANDS = 10;
const TILES = 40;

const server = await startServer();
const browser = await chromium.launch({
  executablePath: process.env.TBN_CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-background-networking"],
});
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 820 } });
  page.setDefaultTimeout(HUNG_MS);
  await page.goto(server.url + "globe-sky.html");
  const got = await page.evaluate(
    async ([bands, tiles]) => {
      const { mergeBand, places, readLights } = await import("./nightlights.js");
      const snow = await import("./snow.js");
      const file = readLights(await (await fetch("night-lights.bin")).arrayBuffer());
      const band = [];
      const placing = [];
      let glows = 0;
      for (let i = 0; i < bands; i++) {
        delete file.places;
        const t0 = performance.now();
        file.places = places(file.xs, file.ys);
        const t1 = performance.now();
        glows = mergeBand(file, 7).count;
        placing.push(t1 - t0);
        band.push(performance.now() - t1);
      }
      await snow.snowTileFor("snow://5/17/9?m=1");
      const tile = [];
      for (let i = 0; i < tiles; i++) {
        const t0 = performance.now();
        await snow.snowTileFor(`snow://5/${(i * 7) % 32}/${5 + (i % 4)}?m=1`);
        tile.push(performance.now() - t0);
      }
      return { band, placing, tile, lights: file.count, glows };
    },
    [BANDS, TILES],
  );
  const ms = (list) => `median ${quantile(list, 0.5).toFixed(1)} ms, 90th ${quantile(list, 0.9).toFixed(1)} ms`;
  console.log(`the lights' places, worked out once a file: ${ms(got.placing)}`);
  console.log(`merged band 7 from ${got.lights} lights (${got.glows} glows; aim under 150 ms): ${ms(got.band)}`);
  console.log(`a snow tile at zoom 5 (aim under 15 ms): ${ms(got.tile)}`);
} finally {
  await browser.close();
  await server.close();
}
