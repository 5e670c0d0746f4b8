// A stand-in for the weather scene's sheet painter: lays sprite jobs out in shelves on two sheets,
// hands them the sheet's own fill, and shows each sheet's channels as they are (false colour).
import * as planes from "./wxscene/wxplanes.js";
import { partFor } from "./wxscene/wxpaint.js";

// Paints the jobs into two fresh sheets; answers them with the rectangles.
function paintJobs(jobs, width = 1024) {
  let x = 0;
  let y = 0;
  let shelf = 0;
  const at = [];
  for (const job of jobs) {
    if (x + job.w > width) (x = 0), (y += shelf), (shelf = 0);
    at.push([x, y]);
    x += job.w;
    shelf = Math.max(shelf, job.h);
  }
  const height = Math.max(1, y + shelf);
  const t0 = performance.now();
  const sheets = [1, 2].map(() => Object.assign(document.createElement("canvas"), { width, height }));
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
