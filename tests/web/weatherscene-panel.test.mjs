// The airport panel with the weather scenes experiment on: the scene takes the card's picture once
// the route table has answered, goes when the switch goes off, and never starts on the monitor.
import assert from "node:assert/strict";
import { test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { until } from "./support/page-helpers.mjs";

const { page } = pageTests();

const end = (name, heading, flags = {}) => ({ name, heading, lat: 33.95, lon: -118.4, active: !!flags.departures, arrivals: false, departures: !!flags.departures });
const AIRPORT = {
  code: "KLAX", country: "US", elevationFt: 128, iata: "LAX", inUseFrom: "faa", latitude: 33.9425, longitude: -118.4081,
  name: "Los Angeles International Airport", size: "large", town: "Los Angeles",
  runways: [{ ends: [end("06L", 83), end("24R", 263, { departures: true })], lengthFt: 8926, surface: "CONC-G", widthFt: 150 }],
};
const INFO = {
  airport: AIRPORT, atis: null, heard: true, local: null,
  conditions: { byType: [], factors: [], rating: "great", reasons: [] },
  metar: { station: "KLAX", observed: 1748779200, raw: "KLAX 011200Z 25012KT 10SM -RA OVC020 18/12 A2992", windFrom: 250, windKt: 12, visibilitySm: 10, weather: "-RA", clouds: [{ cover: "OVC", baseFt: 2000 }], tempC: 18, dewC: 12, category: "VFR" },
};
const ANSWERS = {
  airport_info: { ok: INFO },
  airport_scene: { ok: { hub: false, airlines: [{ code: "AAL", w: 5, families: { A320: 1 }, kinds: {} }] } },
  airport_parking: { ok: { from: "sim", spots: [], why: null } },
  airport_banner: { ok: { banner: null, canChange: false } },
  airport_procedures: { ok: { charts: [], canChange: false, cycle: { id: "2506", current: true } } },
  airport_chart: { ok: { airspaces: {}, navaids: {}, points: {}, frequencies: [], credit: "x" } },
};
const OPTIONS = { answers: ANSWERS, storage: { "tbn.exp.wxscene": "1" }, viewport: { width: 900, height: 900 } };
const openAt = (p, code, monitor = false) =>
  p.evaluate(([c, m]) => {
    const view = window.__airportView.view;
    if (m) view.monitorMode();
    view.open(c);
    view.shown();
  }, [code, monitor]);
const scenes = (p) => p.evaluate(() => document.querySelectorAll(".ap-picture--live canvas.ap-scene").length);
const asked = async (p) => (await p.calls()).filter((c) => c.cmd === "airport_scene").map((c) => c.args);

test("the weather card shows the live scene while the experiment is on, never on the monitor", async () => {
  await page("airport-view.html", OPTIONS, async (p) => {
    await until(p, () => !!window.__airportView, undefined, "the view");
    await openAt(p, "KLAX");
    await until(p, () => !!document.querySelector(".ap-picture--live canvas.ap-scene"), undefined, "the scene");
    assert.deepEqual(await asked(p), [{ code: "KLAX" }]);
    await p.evaluate(() => import("./experimental.js").then((m) => m.setExperimental("wxscene", false)));
    await until(p, () => !document.querySelector("canvas.ap-scene"), undefined, "the drawn picture again");
    assert.equal(await p.evaluate(() => !!document.querySelector(".ap-picture svg")), true);
  });
  await page("airport-view.html", OPTIONS, async (p) => {
    await until(p, () => !!window.__airportView, undefined, "the view");
    await openAt(p, "KLAX", true);
    await until(p, () => !!document.querySelector(".ap-tile"), undefined, "the weather");
    assert.equal(await scenes(p), 0);
    assert.deepEqual(await asked(p), []);
  });
});
