// The airport panel's script time for drawing a large airport's answer (4 runways, a METAR, an
// ATIS, 30 frequencies and 40 charts), from airport_info's answer to the cards drawn, on the main
// page. Each draw opens the other of two codes, so every one is a first draw of its airport (the
// weather picture included). Reports the mean, the median and the slowest tenth.
import { answers } from "../tests/web/support/main-page.mjs";
import { mainPage, quantile } from "./support/main-page.mjs";

const DRAWS = 40;

const end = (name, heading, lat, lon, inUse) => ({
  active: inUse,
  arrivals: inUse,
  crosswindKt: 3.4,
  departures: inUse,
  heading,
  headwindKt: inUse ? 12 : -12,
  lat,
  lon,
  name,
});
const runway = (a, b, lat, lon, length) => ({
  ends: [end(a, 83, lat, lon, false), end(b, 263, lat + 0.003, lon + 0.03, true)],
  lengthFt: length,
  surface: "CONC-G",
  widthFt: 150,
});

const airport = {
  airport: {
    code: "KLAX",
    country: "US",
    elevationFt: 128,
    iata: "LAX",
    inUseFrom: "faa",
    latitude: 33.9425,
    longitude: -118.4081,
    name: "Los Angeles International Airport",
    runways: [
      runway("06L", "24R", 33.9491, -118.4312, 8926),
      runway("06R", "24L", 33.9467, -118.4352, 10885),
      runway("07L", "25R", 33.9358, -118.419, 12923),
      runway("07R", "25L", 33.9348, -118.4192, 11095),
    ],
    size: "large",
    town: "Los Angeles",
  },
  atis: {
    source: "faa",
    station: "KLAX",
    letter: "K",
    text: "LAX ATIS INFO K 1153Z. 25012KT 10SM FEW015 BKN250 18/12 A2992. SIMUL ILS APPROACHES IN USE RWYS 24R AND 25L. ".repeat(4),
    arrivals: ["24R", "25L"],
    departures: ["24L", "25R"],
  },
  conditions: {
    byType: ["ultralight", "general", "helicopter", "regional", "airliner", "heavy"].map((key) => ({ key, label: key, rating: "okay", reasons: ["Wind 12 kt"] })),
    factors: [{ key: "visibility", label: "Low visibility", why: "Mist" }],
    rating: "okay",
    reasons: ["Wind 12 kt"],
  },
  heard: true,
  local: null,
  metar: {
    station: "KLAX",
    observed: 1748779200,
    raw: "KLAX 011153Z 25012G24KT 220V280 10SM -RA BR FEW015 BKN040 OVC250 18/12 A2992 RMK AO2",
    category: "MVFR",
    windFrom: 250,
    windKt: 12,
    gustKt: 24,
    visibilitySm: 10,
    visibilityMore: false,
    tempC: 18,
    dewC: 12,
    qnhHpa: 1013,
    weather: "-RA BR",
    clouds: [
      { cover: "FEW", baseFt: 1500 },
      { cover: "BKN", baseFt: 4000 },
      { cover: "OVC", baseFt: 25000 },
    ],
  },
};

const frequencies = Array.from({ length: 30 }, (_, i) => ({ name: `LOS ANGELES ${i}`, kind: ["Tower", "Ground", "Approach", "ATIS"][i % 4], mhz: (118 + i * 0.275).toFixed(3), primary: i % 5 === 0 }));
const charts = Array.from({ length: 40 }, (_, i) => ({
  id: `C${i}`,
  kind: ["sid", "star", "approach"][i % 3],
  name: `CHART ${i}`,
  ident: `CH${i}`,
  status: i % 7 ? "published" : "draft",
  source: "faa",
  version: 1,
  transitions: ["SEAVU", "CLIFY", "DOTSS"],
}));

const { page, close } = await mainPage(
  answers({
    airport_info: { wait: true },
    airport_parking: { ok: { from: "sim", spots: [], why: null } },
    airport_banner: { ok: { banner: null, canChange: false } },
    airport_procedures: { ok: { charts, canChange: true, cycle: { id: "2506", current: true } } },
    airport_chart: { ok: { airspaces: {}, navaids: {}, points: {}, frequencies, credit: "openAIP" } },
  }),
);
try {
  const ms = await page.evaluate(
    async ([count, answer]) => {
      const view = await import("/airport.js");
      document.getElementById("view-airport").hidden = false;
      const runways = document.querySelector(".ap-runways");
      const drawOnce = (code) =>
        new Promise((resolve) => {
          view.open(code);
          view.shown();
          let t0 = 0;
          const seen = new MutationObserver(() => {
            if (!runways.querySelector(".ap-runway")) return;
            seen.disconnect();
            resolve(performance.now() - t0);
          });
          const settle = () => {
            if (!window.__standin.calls.some((c) => c.cmd === "airport_info" && c.args.code === code && !c.settled)) return setTimeout(settle, 1);
            for (const c of window.__standin.calls) if (c.cmd === "airport_info") c.settled = true;
            runways.replaceChildren();
            seen.observe(runways, { childList: true });
            t0 = performance.now();
            window.__standin.settle("airport_info", { ok: answer });
          };
          setTimeout(settle, 1);
        });
      // The cards' own answers come once per airport: let them in before timing.
      await drawOnce("KLAX");
      await drawOnce("KSFO");
      const timings = [];
      for (let i = 0; i < count; i++) timings.push(await drawOnce(i % 2 ? "KSFO" : "KLAX"));
      return timings;
    },
    [DRAWS, airport],
  );
  const mean = ms.reduce((a, b) => a + b, 0) / ms.length;
  console.log(
    `airport panel: 4 runways, METAR, ATIS, 30 frequencies, 40 charts; ${ms.length} draws, mean ${mean.toFixed(3)} ms, median ${quantile(ms, 0.5).toFixed(3)} ms, 90th ${quantile(ms, 0.9).toFixed(3)} ms of script time`,
  );
} finally {
  await close();
}
