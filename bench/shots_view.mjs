// The Screenshots view's script time for a library of 2,000 screenshots over 40 flights: the library
// drawn when the view is first shown, then again each time the "All" chip is pressed after one
// flight's (layout, the thumbnails' loading and the map's pins left out; the view writes a
// screenful of thumbnails and the rest as the pilot scrolls, which is timed too). Reports the median
// and the slowest tenth.
import { answers } from "../tests/web/support/main-page.mjs";
import { mainPage, quantile } from "./support/main-page.mjs";

const SHOTS = 2000;
const FLIGHTS = 40;
const DRAWS = 30;

const library = Array.from({ length: SHOTS }, (_, i) => ({
  id: String(1772000000000 + i * 61000),
  t: 1772000000 + i * 61,
  source: "folder",
  file: `${1772000000000 + i * 61000}.png`,
  name: `Screenshot_${i}.png`,
  width: 1920,
  height: 1080,
  flight: `f${Math.floor((i * FLIGHTS) / SHOTS)}`,
  lat: -41 + i * 0.001,
  lon: 174 + i * 0.001,
  alt: 12000,
})).reverse();

const { page, close } = await mainPage(answers({ shots: { ok: { pending: [], library } } }));
try {
  const { first, page: lot, redraws, lots } = await page.evaluate(
    async ([count, draws]) => {
      const grid = document.getElementById("library");
      const { data } = await import("/store.js");
      while (data.library.length < count) await new Promise((resolve) => setTimeout(resolve, 20));
      // The view's own work when shown: the page's switching of views and the map's pins left out.
      const ref = await import("/mapref.js");
      ref.useMap({ ...ref.map, shots: () => {}, select: () => {} });
      const view = await import("/shots.js");
      document.getElementById("view-shots").hidden = false;
      const t0 = performance.now();
      view.shown();
      const first = performance.now() - t0;
      const page = grid.childElementCount;
      const chip = (words) => [...document.querySelectorAll("#shot-filters .shot-chip")].find((c) => c.textContent.endsWith(words));
      const ms = [];
      for (let i = 0; i < draws; i++) {
        chip("All").nextElementSibling.click();
        const t0 = performance.now();
        chip("All").click();
        ms.push(performance.now() - t0);
        if (grid.childElementCount !== page) throw new Error(`${grid.childElementCount} drawn`);
      }
      // Scrolled to the end, a lot at a time: each lot's writing timed through the page's own.
      const panel = document.getElementById("panel");
      const write = grid.insertAdjacentHTML;
      const lots = [];
      grid.insertAdjacentHTML = function (...args) {
        const t0 = performance.now();
        write.apply(this, args);
        lots.push(performance.now() - t0);
      };
      for (let waited = 0; grid.childElementCount < count && waited < 600; waited++) {
        panel.scrollTop = panel.scrollHeight;
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
      }
      if (grid.childElementCount !== count) throw new Error(`${grid.childElementCount} of ${count} written by scrolling`);
      return { first, page, redraws: ms, lots };
    },
    [SHOTS, DRAWS],
  );
  console.log(
    `shots view: ${SHOTS} screenshots (${lot} written at first), first draw ${first.toFixed(3)} ms, ${redraws.length} redraws median ${quantile(redraws, 0.5).toFixed(3)} ms, 90th ${quantile(redraws, 0.9).toFixed(3)} ms; ${lots.length} lots written while scrolling, median ${quantile(lots, 0.5).toFixed(3)} ms, slowest ${Math.max(...lots).toFixed(3)} ms of script time`,
  );
} finally {
  await close();
}
