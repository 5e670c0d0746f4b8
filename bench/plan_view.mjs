// The plan box of the Flight view in the page harness, with a 200-fix plan: drawn whole (a new
// revision each time), and drawn again after a State that moves only the aircraft. Each figure is the
// script time of the view's render, then with the layout it leaves to do (read back at once), as the
// median and the slowest tenth. Reported, not judged: the aims are under 10 ms and under 2 ms.
import { answers } from "../tests/web/support/main-page.mjs";
import { FLYING, PLAN, state } from "../tests/web/support/states.mjs";
import { mainPage, quantile } from "./support/main-page.mjs";

const FIXES = 200;
const DRAWS = 60;
const MOVES = 400;

const fixes = Array.from({ length: FIXES }, (_, i) => ({
  ident: i === 0 ? "NZAA" : i === FIXES - 1 ? "YSSY" : `WP${String(i).padStart(3, "0")}`,
  lat: -37 - i * 0.01,
  lon: 174.8 - i * 0.12,
  altFt: i === 0 || i === FIXES - 1 ? null : 37000,
  airport: i === 0 || i === FIXES - 1,
  atNm: i * 6,
  airway: i % 3 ? "Y220" : undefined,
  pause: i === 120,
}));
const plan = { ...PLAN, fixes, route: fixes.map((f) => f.ident).join(" "), unresolved: ["ABCDE"] };
const s = state({ ...FLYING, plan: { plan, progress: 0.4, toGoNm: 700, totalNm: 1194, leg: 80, eteS: 5600, eta: 1748780000 } });

const { page, close } = await mainPage(answers({ flight_track: { ok: [] } }));
try {
  const timings = await page.evaluate(
    async ([base, draws, moves]) => {
      const { neighbour } = await import("/neighbours.js");
      const view = neighbour("plan");
      document.getElementById("show-more").click();
      const box = document.getElementById("plan");
      const timed = (make, count) => {
        const script = [];
        const laid = [];
        for (let i = 0; i < count; i++) {
          const one = make(i);
          const t0 = performance.now();
          view.render(one, true);
          const t1 = performance.now();
          void box.offsetHeight;
          script.push(t1 - t0);
          laid.push(performance.now() - t0);
        }
        return { script, laid };
      };
      const whole = timed((i) => ({ ...base, plan: { ...base.plan, plan: { ...base.plan.plan, revision: 100 + i } } }), draws);
      const steady = { ...base.plan, plan: { ...base.plan.plan, revision: 1 } };
      view.render({ ...base, plan: steady }, true);
      const moved = timed(
        (i) => ({
          ...base,
          aircraft: { ...base.aircraft, latitude: -37.8 - i * 0.0005, longitude: 165 - i * 0.002 },
          plan: { ...steady, progress: 0.4 + i * 0.0001, toGoNm: 700 - i * 0.1, leg: 80 + Math.floor(i / 100) },
        }),
        moves,
      );
      return { whole, moved, rows: box.querySelectorAll(".wp").length };
    },
    [s, DRAWS, MOVES],
  );
  const report = (name, ms) => {
    return `${name}: median ${quantile(ms, 0.5).toFixed(3)} ms, 90th ${quantile(ms, 0.9).toFixed(3)} ms`;
  };
  console.log(`plan view: a ${FIXES}-fix plan (${timings.rows} waypoints drawn)`);
  console.log(`plan view, drawn whole (${DRAWS} times, aim under 10 ms): ${report("script", timings.whole.script)}; ${report("with layout", timings.whole.laid)}`);
  console.log(`plan view, after an aircraft-only State (${MOVES} States, aim under 2 ms): ${report("script", timings.moved.script)}; ${report("with layout", timings.moved.laid)}`);
} finally {
  await close();
}
