// A moving weather scene in Chromium (SwiftShader WebGL2) at 640 × 338: a huge airport in a storm
// with drops on the glass. The figure is the frame's script time (`stats.jsMs`), median and 95th
// percentile over the measured frames after a warm-up. Reported, not judged: the aim is a median
// under 3 ms and a 95th percentile under 6 ms. The figures and the last frame are kept in
// build/web-artifacts.
import fs from "node:fs";
import { artifactPath, HUNG_MS } from "../tests/web/support/browser.mjs";
import { launch, quantile } from "./support/main-page.mjs";

const WARM = 120;
const FRAMES = 400;

const { server, browser, close } = await launch();
try {
  const page = await browser.newPage({ viewport: { width: 640, height: 338 }, deviceScaleFactor: 1 });
  page.setDefaultTimeout(HUNG_MS);
  await page.goto(server.url + "weatherscene.html");
  await page.waitForFunction(() => window.wxReady);
  const got = await page.evaluate(
    ([warm, frames]) => {
      const c = document.getElementById("scene");
      const s = window.wx.createScene(c, { seed: "EGLL", size: "huge", weather: "storm", time: "dusk", events: 1, preserve: true });
      for (let i = 0; i < warm; i++) s.frame(33);
      const ms = [];
      let drops = 0;
      for (let i = 0; i < frames; i++) {
        s.frame(33);
        ms.push(s.stats.jsMs);
        drops += s.stats.drops;
      }
      const st = { ...s.stats };
      const url = window.pixels(c).url;
      s.destroy();
      return { ms, drops: drops / frames, stats: st, url };
    },
    [WARM, FRAMES],
  );
  const median = quantile(got.ms, 0.5);
  const p95 = quantile(got.ms, 0.95);
  const load = fs.readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
  console.log(`weather scene frame, huge airport in a storm (aim: median under 3 ms, p95 under 6 ms): median ${median.toFixed(2)} ms, p95 ${p95.toFixed(2)} ms, ${got.drops.toFixed(0)} drops, ${got.stats.sprites} sprites, ${got.stats.lights} lights (load ${load})`);
  fs.writeFileSync(artifactPath("weatherscene.json"), JSON.stringify({ medianMs: median, p95Ms: p95, meanDrops: got.drops, stats: got.stats, framesMs: got.ms, load }, null, 2));
  fs.writeFileSync(artifactPath("weatherscene-storm-huge.png"), Buffer.from(got.url.split(",")[1], "base64"));
} finally {
  await close();
}
