// The airport's Flights tab with canned route answers and a map double that records its calls: the
// empty answer, rare routes behind one button, an aircraft without figures, kept answers and the
// oldest dropped, a late answer dropped, Fly it with edit_plan and in a group flight, and the kept
// preferences read back only when they pass.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { until } from "./support/page-helpers.mjs";

const { page } = pageTests();

const AIRPORTS = {
  EGLL: { name: "Heathrow", town: "London", iata: "LHR", country: "GB", latitude: 51.47, longitude: -0.46 },
  LFPG: { name: "Charles de Gaulle", town: "Paris", iata: "CDG", country: "FR", latitude: 49.01, longitude: 2.55 },
  EDDF: { name: "Frankfurt", town: "Frankfurt", iata: "FRA", country: "DE", latitude: 50.03, longitude: 8.56 },
  EGPH: { name: "Edinburgh", town: "Edinburgh", iata: "EDI", country: "GB", latitude: 55.95, longitude: -3.37 },
};
const AIRLINES = {
  AFR: { name: "Air France", iata: "AF", cargo: false, logo: null, colour: "#002157" },
  BAW: { name: "British Airways", iata: "BA", cargo: false, logo: null, colour: null },
};
const route = (to, airline, count, distanceNm, more = {}) => ({ to, airline, count, numbers: ["1", "3X"], distanceNm, ...more });
const answer = (code, routes, more = {}) => ({ code, airports: AIRPORTS, airlines: AIRLINES, routes, aircraft: null, types: [], ...more });
const BUSY = answer("EGLL", [route("LFPG", "AFR", 9, 188), route("EDDF", "BAW", 5, 354), route("EGPH", "BAW", 4, 288)]);
const TYPES = [{ code: "B738", name: "Boeing 737-800", maker: "Boeing", kind: "jet", engines: 2, engine: "jet", wake: "M" }];

const ready = (p) => until(p, () => window.probeReady, undefined, "the probe");
const asked = (p) => p.evaluate(() => window.__standin.calls.filter((c) => c.cmd === "airport_routes").map((c) => c.args));
const settle = (p, value) => p.evaluate((v) => window.__standin.settle("airport_routes", v), value);
const heldAsks = (p, n) => until(p, (k) => window.__standin.calls.filter((c) => c.cmd === "airport_routes").length === k, n, `${n} asks`);
const summary = (p) => p.evaluate(() => document.querySelector(".apf-summary").textContent);
const summaryIs = (p, text) => until(p, (t) => document.querySelector(".apf-summary").textContent === t, text, `the summary "${text}"`);
const listText = (p) => p.evaluate(() => [...document.querySelectorAll(".apf-list > *")].map((n) => n.textContent.replace(/\s+/g, " ").trim()));
const mapCalls = (p, name) => p.evaluate((n) => window.probe.mapCalls.filter((c) => c.name === n).map((c) => c.args), name);
const open = (p, code) => p.evaluate((c) => window.probe.flights.open(c), code);
const showTab = (p) => p.evaluate(() => window.probe.flights.shown());

const withRoutes = { airport_routes: { wait: true }, aircraft_types: { ok: TYPES } };

describe("the airport's Flights tab", () => {
  test("no routes: the summary says so, nothing to filter, no lines", () =>
    page("flights-probe.html", { answers: withRoutes }, async (p) => {
      await ready(p);
      await open(p, "EGLL");
      await showTab(p);
      await summaryIs(p, "Finding the flights from EGLL…");
      await settle(p, { ok: answer("EGLL", []) });
      await summaryIs(p, "No airline flights from EGLL that we know of");
      assert.equal(await p.evaluate(() => document.querySelector(".apf-chips").children.length), 0);
      assert.deepEqual(await listText(p), []);
      assert.ok((await mapCalls(p, "routes")).every((args) => args[0] === null), "no lines are drawn");
      assert.deepEqual(await asked(p), [{ code: "EGLL", aircraft: null }]);
    }));

  test("only rare routes: one button shows them", () =>
    page("flights-probe.html", { answers: withRoutes }, async (p) => {
      await ready(p);
      await open(p, "EGLL");
      await showTab(p);
      await settle(p, { ok: answer("EGLL", [route("LFPG", "AFR", 1, 188, { rare: true }), route("EDDF", "BAW", 1, 354, { rare: true })]) });
      await summaryIs(p, "No regular airline flights from EGLL that we know of");
      assert.deepEqual(await listText(p), ["Show 2 rare routes"]);
      await p.locator(".apf-list button").click();
      await until(p, () => document.querySelectorAll(".apf-row").length === 2, undefined, "the rare rows");
      const rows = await listText(p);
      assert.equal(rows[0], "Rarely flown · 2");
      assert.match(rows[1], /^AF Air France AF1 \+1 Rare Paris \(CDG\) LFPG 188 nm$/);
    }));

  test("a busy answer: rows, summary, lines, and a line picked puts its code in the search", () =>
    page("flights-probe.html", { answers: withRoutes }, async (p) => {
      await ready(p);
      await open(p, "EGLL");
      await showTab(p);
      await settle(p, { ok: BUSY });
      await summaryIs(p, "3 routes · 2 airlines · 3 places");
      const [from, ends] = (await mapCalls(p, "routes")).at(-1);
      assert.deepEqual(from, { code: "EGLL", latitude: 51.47, longitude: -0.46 });
      assert.deepEqual(ends.map((e) => e.tip), ["LFPG · Paris · 188 nm · Air France", "EDDF · Frankfurt · 354 nm · British Airways", "EGPH · Edinburgh · 288 nm · British Airways"]);
      assert.deepEqual((await mapCalls(p, "routesShown")).at(-1), [["LFPG", "EDDF", "EGPH"], { fit: true, dim: [] }]);
      await p.evaluate(() => window.routeHandlers.pick("EGPH"));
      await summaryIs(p, "1 of 3 routes · 1 airline · 1 place");
      assert.equal(await p.locator(".apf-search").inputValue(), "EGPH");
      // One tab stop, moved by the arrow keys.
      assert.equal(await p.evaluate(() => document.querySelectorAll('.apf-row[tabindex="0"]').length), 1);
    }));

  test("an aircraft the answer lacks: every route shows, with a note", () =>
    page("flights-probe.html", { answers: withRoutes, storage: { "ap-flights": JSON.stringify({ aircraft: "B738" }) } }, async (p) => {
      await ready(p);
      await open(p, "EGLL");
      await showTab(p);
      await settle(p, { ok: BUSY });
      await until(p, () => document.querySelector(".apf-notes").textContent === "The Boeing 737-800 has no airline figures, so every route shows.", undefined, "the note");
      assert.equal(await p.evaluate(() => document.querySelectorAll(".apf-row").length), 3);
      assert.deepEqual(await asked(p), [{ code: "EGLL", aircraft: "B738" }]);
    }));

  test("a kept answer shows without asking, until six others have come", () =>
    page("flights-probe.html", { answers: withRoutes }, async (p) => {
      await ready(p);
      await showTab(p);
      let asks = 0;
      const visit = async (code, asking) => {
        await open(p, code);
        if (asking) {
          asks += 1;
          await heldAsks(p, asks);
          await settle(p, { ok: answer(code, []) });
        }
        await summaryIs(p, `No airline flights from ${code} that we know of`);
        assert.equal((await asked(p)).length, asks, code);
      };
      await visit("EGLL", true);
      for (const code of ["O001", "O002", "O003", "O004", "O005"]) await visit(code, true);
      await visit("EGLL", false);
      await visit("O006", true);
      await visit("EGLL", true);
      assert.deepEqual((await asked(p)).map((a) => a.code), ["EGLL", "O001", "O002", "O003", "O004", "O005", "O006", "EGLL"]);
    }));

  test("a late answer for the airport before is dropped", () =>
    page("flights-probe.html", { answers: withRoutes }, async (p) => {
      await ready(p);
      await showTab(p);
      await open(p, "EGLL");
      await open(p, "LFPG");
      await heldAsks(p, 2);
      await settle(p, { ok: BUSY });
      await summaryIs(p, "Finding the flights from LFPG…");
      await p.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      assert.equal(await summary(p), "Finding the flights from LFPG…");
      assert.equal(await p.evaluate(() => document.querySelectorAll(".apf-row").length), 0);
      await settle(p, { ok: answer("LFPG", []) });
      await summaryIs(p, "No airline flights from LFPG that we know of");
    }));

  test("Fly it sets the plan, then shows the flight", () =>
    page("flights-probe.html", { answers: { ...withRoutes, edit_plan: { ok: null } } }, async (p) => {
      await ready(p);
      await p.evaluate(() => window.probe.flights.render({ aircraftCode: "A320", plan: { plan: null }, logbook: { flight: null }, group: { group: null } }));
      await open(p, "EGLL");
      await showTab(p);
      await settle(p, { ok: BUSY });
      await p.locator(".apf-row", { hasText: "Paris" }).click();
      await until(p, () => document.querySelector("dialog[open] .m3-dialog-headline")?.textContent === "Fly EGLL → LFPG?", undefined, "the dialog");
      const labels = await p.evaluate(() => [...document.querySelectorAll("dialog[open] .apf-numbers label")].map((l) => l.textContent));
      assert.deepEqual(labels, ["AF1Callsign AFR1", "AFR3XCallsign, with no flight number", "Just From and ToKeeps your own callsign"]);
      await p.locator("dialog[open] .m3-btn", { hasText: "Set the plan" }).click();
      await until(p, () => window.chosenViews.length === 1, undefined, "the flight view");
      const edit = (await p.calls()).find((c) => c.cmd === "edit_plan");
      assert.deepEqual(edit.args, { changes: { origin: "EGLL", destination: "LFPG", airline: "Air France", flightNumber: "AF1", callsign: "AFR1", aircraftType: "A320" } });
      assert.deepEqual(await p.evaluate(() => window.chosenViews), ["flight"]);
    }));

  test("names from the answer go into the rows and the Fly it dialog as text", () =>
    page("flights-probe.html", { answers: withRoutes }, async (p) => {
      const evil = '<img src=x onerror="window.pwned=1">';
      const airports = { ...AIRPORTS, LFPG: { ...AIRPORTS.LFPG, town: `Paris ${evil}`, iata: "<b>CDG</b>", country: 'F"R' } };
      const airlines = { ...AIRLINES, AFR: { ...AIRLINES.AFR, name: `Air ${evil}`, iata: "<i>AF</i>", colour: 'red" onclick="x' } };
      await ready(p);
      await p.evaluate(() => window.probe.flights.render({ aircraftCode: null, group: { group: { id: "g1" } } }));
      await open(p, "EGLL");
      await showTab(p);
      await settle(p, { ok: answer("EGLL", [route("LFPG", "AFR", 9, 188)], { airports, airlines }) });
      await until(p, () => document.querySelectorAll(".apf-row").length === 1, undefined, "the row");
      const row = `<i>AF</i> Air ${evil} <i>AF</i>1 +1 Paris ${evil} (<b>CDG</b>) LFPG 188 nm`;
      assert.deepEqual(await listText(p), [row]);
      await p.locator(".apf-row").click();
      await until(p, () => !!document.querySelector("dialog[open] .apf-row"), undefined, "the dialog's row");
      const shown = await p.evaluate(() => {
        const own = document.querySelector("dialog[open] .apf-row");
        return {
          text: own.textContent.replace(/\s+/g, " ").trim(),
          made: [...document.querySelectorAll(".apf-row img, .apf-row b, .apf-row i, .apf-row [onclick]")].length,
          styled: [...document.querySelectorAll(".apf-row [style]")].map((n) => n.getAttribute("style")),
          pwned: window.pwned === 1,
        };
      });
      assert.deepEqual(shown, { text: row, made: 0, styled: [], pwned: false });
    }));

  test("in a group flight only Cancel and Open", () =>
    page("flights-probe.html", { answers: withRoutes }, async (p) => {
      await ready(p);
      await p.evaluate(() => window.probe.flights.render({ aircraftCode: null, group: { group: { id: "g1" } } }));
      await open(p, "EGLL");
      await showTab(p);
      await settle(p, { ok: BUSY });
      await p.locator(".apf-row", { hasText: "Paris" }).click();
      await until(p, () => !!document.querySelector("dialog[open] .m3-dialog-actions"), undefined, "the dialog");
      assert.deepEqual(await p.evaluate(() => [...document.querySelectorAll("dialog[open] .m3-dialog-actions .m3-btn")].map((b) => b.textContent)), ["Cancel", "Open LFPG"]);
      assert.match(await p.evaluate(() => document.querySelector("dialog[open]").textContent), /You're in a group flight, so its airports stay\. Leave it to fly this one\./);
    }));

  test('"ap-flights" values that don\'t pass are dropped on load, and it is registered for the reset', () =>
    page("flights-probe.html", { answers: withRoutes, storage: { "ap-flights": JSON.stringify({ aircraft: "a320", sort: "loudest", greyed: "no", historic: 1 }) } }, async (p) => {
      await ready(p);
      await open(p, "EGLL");
      await showTab(p);
      await settle(p, { ok: BUSY });
      await summaryIs(p, "3 routes · 2 airlines · 3 places");
      assert.deepEqual(await asked(p), [{ code: "EGLL", aircraft: null }]);
      await p.locator('.apf-chips [data-do="sort"]').click();
      await p.locator(".m3-menu-item", { hasText: "Nearest" }).click();
      await until(p, () => JSON.parse(localStorage.getItem("ap-flights")).sort === "nearest", undefined, "the order kept");
      assert.deepEqual(await p.evaluate(() => JSON.parse(localStorage.getItem("ap-flights"))), { aircraft: null, sort: "nearest", greyed: true, historic: false });
      assert.ok(await p.evaluate(() => window.probe.preferences().some((e) => e.keys.includes("ap-flights"))));
    }));
});
