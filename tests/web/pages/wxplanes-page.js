// A stand-in for the weather scene's sheet painter: lays sprite jobs out on two sheets with its
// shelves, hands them the sheet's own fill, and shows each sheet's channels as they are (false
// colour). Like the painter handed the sheet it replaces, it paints a sheet of the last one's size
// on the last one's canvases.
import * as planes from "./wxscene/wxplanes.js";
import { packSheet, partFor, sheetCanvases } from "./wxscene/wxpaint.js";

const element = (width, height) => Object.assign(document.createElement("canvas"), { width, height });
let last = null;

// Paints the jobs into two blank sheets; answers them with the rectangles.
function paintJobs(jobs, width = 1024) {
  const { at, height } = packSheet(jobs, width);
  const t0 = performance.now();
  const sheets = sheetCanvases(width, height, last, element);
  last = { c1: sheets[0], c2: sheets[1] };
  const [x1, x2] = sheets.map((c) => c.getContext("2d", { willReadFrequently: true }));
  // The first state change makes a sheet's pixels; timed apart, as fresh memory is dear on some hosts.
  for (const ctx of [x1, x2]) ctx.save(), ctx.restore();
  window.wxSheetsMs = performance.now() - t0;
  const part = partFor(x1, x2);
  const rects = {};
  jobs.forEach((job, i) => job.paint(x1, x2, at[i][0], at[i][1], part, rects));
  return { sheets, x1, x2, rects };
}

window.wx = { planes, paintJobs };
window.wxReady = true;
