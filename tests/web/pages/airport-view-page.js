// The airport panel on a stand-in map that notes every call it gets. The map's answer to
// `airport` is what the test puts in `mapAnswer` (none by default).
import { useMap } from "./mapref.js";

const calls = [];
const shown = (v) => JSON.parse(JSON.stringify(v ?? null, (k, x) => (typeof x === "function" ? "fn" : x)));
const noted =
  (name, answer = () => undefined) =>
  (...args) => {
    calls.push([name, ...args.map(shown)]);
    return answer();
  };
const probe = { calls, mapAnswer: null, airspace: true };
useMap({
  airport: noted("airport", () => probe.mapAnswer),
  parking: noted("parking"),
  zoomToSpots: noted("zoomToSpots"),
  chart: noted("chart"),
  chartOn: noted("chartOn"),
  chartIsOn: () => probe.airspace,
  procedures: noted("procedures"),
  stopPicking: noted("stopPicking"),
  routes: noted("routes"),
  routesShown: noted("routesShown"),
  lightRoute: noted("lightRoute"),
});

const view = await import("./airport.js");
probe.view = view;
probe.words = await import("./airport-words.js");
probe.backs = 0;
probe.opened = [];
view.onBack(() => probe.backs++);
window.addEventListener("open-airport", (e) => probe.opened.push(e.detail));
window.__airportView = probe;
