// The map menu's first opening in the page harness: from the map button's click to the first frame
// painted after every picture in the menu has decoded, on a freshly loaded main page each run (once
// its map has loaded and the page is idle); and the previews' bytes on disk. Prints the figures; it
// asserts nothing.
//   node bench/map_menu.mjs [--runs N]
import fs from "node:fs";
import path from "node:path";
import { answers } from "../tests/web/support/main-page.mjs";
import { APP } from "../tests/web/support/server.mjs";
import { mainPage, median, quantile } from "./support/main-page.mjs";

const at = process.argv.indexOf("--runs");
const RUNS = at > 0 ? Number(process.argv[at + 1]) : 10;
const LOOKS = path.join(APP, "src/map-looks");

const files = fs.readdirSync(LOOKS).filter((f) => f.endsWith(".webp"));
const bytes = files.reduce((sum, f) => sum + fs.statSync(path.join(LOOKS, f)).size, 0);
console.log(`map menu previews: ${files.length} pictures, ${(bytes / 1024).toFixed(1)} KB together`);

const { page, close } = await mainPage(answers());
try {
  const ms = [];
  for (let run = 0; run < RUNS; run++) {
    if (run) {
      await page.reload();
      await page.waitForFunction(() => !!document.querySelector(".rail-item.is-active"));
    }
    ms.push(
      await page.evaluate(async () => {
        // The page's own start-up (the map's first load) done first, so that only the menu is timed.
        const map = await import("/map.js");
        await Promise.race([map.ready(), new Promise((resolve) => setTimeout(resolve, 60_000))]);
        await new Promise((resolve) => requestIdleCallback(resolve, { timeout: 5000 }));
        const panel = document.getElementById("map-menu-panel");
        const t0 = performance.now();
        document.getElementById("map-menu").click();
        await Promise.all([...panel.querySelectorAll("img")].map((img) => img.decode()));
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
        return performance.now() - t0;
      }),
    );
  }
  console.log(
    `map menu, first opening to its first paint with the pictures decoded: ${ms.length} runs, median ${median(ms).toFixed(1)} ms, 90th ${quantile(ms, 0.9).toFixed(1)} ms`,
  );
} finally {
  await close();
}
