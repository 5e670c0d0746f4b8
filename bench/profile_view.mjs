// The Profile view's script time for one profile with 500 flights and 200 pinned achievements, from
// the site's answer to the view drawn (the map's own drawing left out: its tests time that). Reports
// the median and the slowest tenth of repeated draws.
import { answers } from "../tests/web/support/main-page.mjs";
import { mainPage, quantile } from "./support/main-page.mjs";

const FLIGHTS = 500;
const ACHIEVEMENTS = 200;
const DRAWS = 40;

const profile = {
  me: true,
  account: { handle: "kea", name: "Kea", type: null, bio: "Flies a lot" },
  friends: 12,
  xp: { level: 42, total: 123456, into: 10, next: 100 },
  achievements: {
    showcase: Array.from({ length: ACHIEVEMENTS }, (_, i) => ({ key: `a${i}`, name: `Achievement ${i}` })),
  },
  flights: Array.from({ length: FLIGHTS }, (_, i) => ({
    id: `2024${String(1 + (i % 12)).padStart(2, "0")}01-${String(100000 + i).slice(-6)}`,
    origin: { code: "NZAA" },
    destination: { code: "NZWN" },
    start: 1700000000 + i * 3600,
  })),
};

const { page, close } = await mainPage(answers({ profile: { ok: profile } }));
try {
  const ms = await page.evaluate(async (count) => {
    const ref = await import("/mapref.js");
    ref.useMap({ ...ref.map, profileFlights: () => {}, lightProfile: () => {}, pickProfile: () => {} });
    const view = await import("/profile.js");
    document.getElementById("view-profile").hidden = false;
    const list = document.getElementById("profile-flights");
    const drawOnce = () =>
      new Promise((resolve) => {
        const t0 = performance.now();
        const seen = new MutationObserver(() => {
          if (!list.querySelector(".profile-flight")) return;
          seen.disconnect();
          resolve(performance.now() - t0);
        });
        seen.observe(list, { childList: true });
        view.open(null);
      });
    const timings = [];
    for (let i = 0; i < count; i++) timings.push(await drawOnce());
    return timings;
  }, DRAWS);
  const mean = ms.reduce((a, b) => a + b, 0) / ms.length;
  console.log(
    `profile view: ${FLIGHTS} flights and ${ACHIEVEMENTS} achievements, ${ms.length} draws, mean ${mean.toFixed(3)} ms, median ${quantile(ms, 0.5).toFixed(3)} ms, 90th ${quantile(ms, 0.9).toFixed(3)} ms of script time`,
  );
} finally {
  await close();
}
