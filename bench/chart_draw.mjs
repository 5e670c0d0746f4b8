// A chart drawn for the map in Chromium: a 60-leg approach of DME arcs, radius-to-fix arcs, holds,
// procedure turns and a missed approach, drawn again and again as the editor does at every change, after a few draws to warm up.
// The figure is the median and the slowest tenth of `draw`'s time. Reported, not judged: the aim is
// under 2 ms.
import { createRequire } from "node:module";
import path from "node:path";
import { HUNG_MS } from "../tests/web/support/browser.mjs";
import { APP, startServer } from "../tests/web/support/server.mjs";
import { quantile } from "./support/main-page.mjs";

const require = createRequire(path.join(APP, "package.json"));
const { chromium } = require("playwright-core");

const DRAWS = 400;
const WARM = 50;

// Twelve transitions of five legs (an arc round the DME, a radius arc, a track, a hold, a
// procedure turn), then the final approach and the missed approach.
function approach() {
  const fixes = { DME: { ident: "OCK", kind: "vordme", lat: 51.305, lon: -0.447, dec: 1 } };
  const parts = [];
  for (let t = 0; t < 11; t++) {
    const at = (i) => {
      const key = `T${t}F${i}`;
      const bearing = (t * 30 + i * 6) * (Math.PI / 180);
      fixes[key] = { ident: key, kind: "waypoint", lat: 51.305 + 0.2 * Math.cos(bearing), lon: -0.447 + 0.32 * Math.sin(bearing) };
      return key;
    };
    parts.push({
      role: "transition",
      name: `T${t}`,
      legs: [
        { pt: "IF", seq: 10, fix: at(0), role: "IAF", alt: { d: "+", a: 6000 } },
        { pt: "AF", seq: 20, fix: at(1), navaid: "DME", rho: 12, theta: 40, turn: "R", alt: { d: "+", a: 5000 } },
        { pt: "RF", seq: 30, fix: at(2), centre: "DME", turn: "R", alt: { d: "+", a: 4000 }, speed: { d: "-", kt: 210 } },
        { pt: "TF", seq: 40, fix: at(3) },
        { pt: "HF", seq: 50, fix: at(3), course: 270, time: 1, turn: "L" },
      ],
    });
  }
  fixes.FAF = { ident: "FAF", kind: "waypoint", lat: 51.47, lon: -0.2 };
  fixes.RW27L = { ident: "RW27L", kind: "runway", lat: 51.4775, lon: -0.4332 };
  parts.push({ role: "final", legs: [{ pt: "IF", seq: 10, fix: "FAF", role: "FAF", alt: { d: "@", a: 2000 } }, { pt: "TF", seq: 20, fix: "RW27L", role: "MAPt", alt: { d: "@", a: 83 } }] });
  parts.push({
    role: "missed",
    legs: [
      { pt: "CA", seq: 10, course: 270, alt: { d: "+", a: 3000 } },
      { pt: "DF", seq: 20, fix: "T0F0" },
      { pt: "HM", seq: 30, fix: "T0F0", course: 90, dist: 4 },
    ],
  });
  return { kind: "approach", ident: "R27L", name: "RNAV (GPS) RWY 27L", magVar: -1, parts, fixes };
}

const chart = approach();
const legs = chart.parts.reduce((n, p) => n + p.legs.length, 0);
const server = await startServer();
const browser = await chromium.launch({ executablePath: process.env.TBN_CHROMIUM || "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--disable-background-networking"] });
try {
  const page = await browser.newPage();
  page.setDefaultTimeout(HUNG_MS);
  await page.goto(server.url + "kit.html");
  const got = await page.evaluate(
    async ([c, draws, warm]) => {
      const { draw } = await import("./procedure.js");
      for (let i = 0; i < warm; i++) draw(c);
      const ms = [];
      let drawn = null;
      for (let i = 0; i < draws; i++) {
        const t0 = performance.now();
        drawn = draw(c);
        ms.push(performance.now() - t0);
      }
      return { ms, lines: drawn.lines.length, points: drawn.lines.reduce((n, l) => n + l.coords.length, 0), problems: drawn.problems };
    },
    [chart, DRAWS, WARM],
  );
  if (got.problems.length) throw new Error(`the chart has problems: ${got.problems.join("; ")}`);
  console.log(`chart drawing: a ${legs}-leg approach, ${got.lines} lines of ${got.points} points`);
  console.log(`chart drawing (${DRAWS} draws, aim under 2 ms): median ${quantile(got.ms, 0.5).toFixed(3)} ms, 90th ${quantile(got.ms, 0.9).toFixed(3)} ms`);
} finally {
  await browser.close();
  await server.close();
}
