// The whiteboard on the map in the page harness (Chromium, SwiftShader WebGL, the loopback tile
// fixtures): a board of 2,000 drawings holding 100,000 places in all made into the map's features
// and handed to its source, as the board does each time it changes, then drawn. Prints the
// figures; it asserts nothing.
//   node bench/whiteboard_map.mjs
import { mapPage, median } from "./support/main-page.mjs";
import { answers } from "../tests/web/support/main-page.mjs";
import { idle, WEBGL } from "../tests/web/support/map-page.mjs";


// 1,800 pen strokes of 54 places, 50 lines of 56, and 50 each of circles, rectangles and words:
// 2,000 drawings, 100,000 places, over the Alps.
function board() {
  const items = [];
  const base = (i) => ({ id: `d${i}`, flight: null, colour: "#ff5252", width: 3, opacity: 1, dash: i % 3 ? "solid" : "dash" });
  const run = (i, n) => {
    const points = [];
    for (let k = 0; k < n; k++) points.push([5 + (i % 60) * 0.1 + k * 0.01, 45 + Math.floor(i / 60) * 0.1 + Math.sin(k / 5) * 0.02]);
    return points;
  };
  let i = 0;
  for (; i < 1800; i++) items.push({ ...base(i), kind: "pen", points: run(i, 54) });
  for (; i < 1850; i++) items.push({ ...base(i), kind: "line", points: run(i, 56), head: "end", measure: true });
  for (; i < 1900; i++) items.push({ ...base(i), kind: "circle", centre: run(i, 1)[0], radiusNm: 5, fill: 0.2 });
  for (; i < 1950; i++) items.push({ ...base(i), kind: "rect", corners: run(i, 2), fill: null });
  for (; i < 2000; i++) items.push({ ...base(i), kind: "text", at: run(i, 1)[0], text: `Note ${i}`, size: 16 });
  return items;
}


const { page, close } = await mapPage(answers({ whiteboard: { ok: [] } }));
try {
  await page.waitForFunction(() => !!window.gl.getSource("whiteboard"), null, WEBGL);
  await page.evaluate(() => window.gl.jumpTo({ center: [8, 46], zoom: 6 }));
  await idle(page);
  const items = board();
  const points = items.reduce((n, i) => n + (i.points ? i.points.length : i.corners ? 2 : 1), 0);
  const runs = [];
  for (let r = 0; r < 5; r++) {
    runs.push(
      await page.evaluate(async (list) => {
        const { collection } = await import("/whiteboard-shapes.js");
        const map = window.gl;
        const t0 = performance.now();
        const data = collection(list);
        const made = performance.now();
        map.getSource("whiteboard").setData(data);
        const t1 = performance.now();
        await new Promise((resolve) => {
          map.once("idle", resolve);
          map.triggerRepaint();
        });
        const gl = map.painter.context.gl;
        gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
        return { made: made - t0, set: t1 - t0, drawn: performance.now() - t0 };
      }, items),
    );
  }
  console.log(`whiteboard: ${items.length} drawings, ${points} places`);
  console.log(`  set on the map (script): median ${median(runs.map((r) => r.set)).toFixed(1)} ms, runs ${runs.map((r) => r.set.toFixed(1)).join(" ")}`);
  console.log(`  of which the features: median ${median(runs.map((r) => r.made)).toFixed(1)} ms`);
  console.log(`  until drawn and idle:    median ${median(runs.map((r) => r.drawn)).toFixed(1)} ms`);
} finally {
  await close();
}
