// The Flight view's script time for one State in the page harness: a flight under way with a 40-fix
// plan and a 10-hour path, each State a reading on from the one before, drawn by the view (render,
// liveOnMap, addToTrack) with the map's own drawing left out (the map's tests time that). Reports the
// median and the slowest tenth, with the rest of the flight shut and with its Statistics open.
import { answers } from "../tests/web/support/main-page.mjs";
import { FLYING, PLAN, flight, state } from "../tests/web/support/states.mjs";
import { mainPage, quantile } from "./support/main-page.mjs";

const STATES = 400;
const HOURS = 10;
const POINT_EVERY_S = 4;

// A path flown west at about 450 kt, one point every 4 s, as the logbook keeps it.
const started = 1748777400;
const path10h = Array.from({ length: (HOURS * 3600) / POINT_EVERY_S }, (_, i) => ({
  t: started + i * POINT_EVERY_S,
  lat: -37 + Math.sin(i / 500) * 2,
  lon: 174.8 - i * 0.0085,
  alt: Math.min(37000, i * 20),
  gnd: 0,
  gs: 450,
}));

const fixes = Array.from({ length: 40 }, (_, i) => ({ ident: `FIX${i}`, lat: -37 + i * 0.1, lon: 174.8 - i * 7.6, atNm: i * 90 }));
const s = state({
  ...FLYING,
  aircraftKind: "wide",
  parts: { plan: { ...PLAN, fixes, topOfDescent: { lat: -40, lon: -110, altFt: 37000, leg: 38, toGoNm: 120 } } },
  plan: { toGoNm: 400, progress: 0.89, leg: 36 },
  logbook: { flight: flight({ progress: 0.89, distanceNm: 3200 }), noteFor: "x", note: { text: "Long haul", friends: false } },
  code: "QUOKKA",
  url: "https://tailbeacon.test/code/QUOKKA",
  server: "online",
  viewers: 3,
});

const { page, close } = await mainPage(answers({ flight_track: { ok: path10h }, landing_report: { ok: null } }));
try {
  const timings = await page.evaluate(
    async ([base, count]) => {
      const ref = await import("/mapref.js");
      ref.useMap({ ...ref.map, live: (a) => (window.points = a.track.length), pilots: () => {}, recentre: () => {} });
      const view = await import("/flight.js");
      const reading = (i) => ({ ...base, aircraft: { ...base.aircraft, latitude: -37.4, longitude: -120 - i * 0.002, altitudeFt: 37000 + (i % 7) } });
      view.render(reading(0));
      // The recorded path comes in once asked for; every State after carries it.
      await new Promise((resolve) => setTimeout(resolve, 200));
      const run = (from) => {
        const ms = [];
        for (let i = from; i < from + count; i++) {
          const one = reading(i);
          const t0 = performance.now();
          view.render(one);
          ms.push(performance.now() - t0);
        }
        return ms;
      };
      const shut = run(1);
      document.getElementById("show-more").click();
      document.getElementById("tab-stats").click();
      const stats = run(count + 1);
      return { shut, stats, points: window.points };
    },
    [s, STATES],
  );
  const report = (name, ms) => {
    const at = (q) => quantile(ms, q);
    const mean = ms.reduce((a, b) => a + b, 0) / ms.length;
    console.log(`flight view, ${name}: ${ms.length} States, mean ${mean.toFixed(3)} ms, median ${at(0.5).toFixed(3)} ms, 90th ${at(0.9).toFixed(3)} ms of script time`);
  };
  console.log(`flight view: a 40-fix plan and a ${HOURS}-hour path (${timings.points} points at the end)`);
  report("the rest shut", timings.shut);
  report("Statistics open", timings.stats);
} finally {
  await close();
}
