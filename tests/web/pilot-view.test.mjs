// The tracked-flight view on a stand-in map: opening a code asks the site's flight and hands it to
// the map, a refusal is told, a late answer for another code is dropped, and Back lets go.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { until } from "./support/page-helpers.mjs";

const { page } = pageTests();

const FLIGHT = {
  flight: {
    callsign: "<b>KEA1</b>",
    origin: { icao: "NZAA", latitude: -37, longitude: 174.8 },
    arrival: { icao: "NZWN", latitude: -41.3, longitude: 174.8 },
    model: "A320",
  },
  pilot: { name: "Kea <i>Pilot</i>" },
  plan: { fixes: [] },
  track: [[1, -37, 174.8]],
};

const ready = (p) => until(p, () => !!window.__pilotView, undefined, "the view to load");
const mapCalls = (p) => p.evaluate(() => window.__pilotView.calls);
const shownText = (p) =>
  p.evaluate(() =>
    ["pilot-title", "pilot-who", "pilot-route", "pilot-model", "pilot-status"].map((id) => {
      const node = document.getElementById(id);
      return node.hidden ? null : node.textContent;
    }),
  );

describe("the tracked-flight view", () => {
  test("opens a code, hands the site's flight to the map and goes back", async () => {
    await page("pilot-view.html", { answers: { pilot_flight: { wait: true } } }, async (p) => {
      await ready(p);
      await p.evaluate(() => {
        window.__pilotView.view.open("QWERTY");
      });
      assert.equal(await p.evaluate(() => window.__pilotView.view.showing()), "QWERTY");
      assert.deepEqual(await mapCalls(p), [["trackPilot", "QWERTY"]]);
      assert.deepEqual(await shownText(p), ["QWERTY", null, null, null, "Finding the flight…"]);

      await p.evaluate((flight) => window.__standin.settle("pilot_flight", { ok: flight }), FLIGHT);
      await until(p, () => window.__pilotView.calls.length === 2, undefined, "the flight on the map");
      assert.deepEqual((await mapCalls(p))[1], ["pilotFlight", "QWERTY", FLIGHT]);
      assert.deepEqual(await shownText(p), ["QWERTY", "<b>KEA1</b> · Kea <i>Pilot</i>", "NZAA → NZWN", "A320", null]);
      assert.equal(await p.evaluate(() => document.querySelector("#pilot-view b, #pilot-view i")), null);
      const asked = (await p.calls()).filter((c) => c.cmd === "pilot_flight");
      assert.deepEqual(asked.map((c) => c.args), [{ code: "QWERTY" }]);

      await p.locator("#pilot-back").click();
      assert.equal(await p.evaluate(() => window.__pilotView.backs()), 1);
      assert.deepEqual((await mapCalls(p)).at(-1), ["trackPilot", null]);
      assert.equal(await p.evaluate(() => window.__pilotView.view.showing()), null);
    });
  });

  test("tells a refusal and drops an answer that comes after another code was opened", async () => {
    await page("pilot-view.html", { answers: { pilot_flight: { wait: true } } }, async (p) => {
      await ready(p);
      await p.evaluate(() => {
        window.__pilotView.view.open("AAAAAA");
        window.__pilotView.view.open("BBBBBB");
      });
      await p.evaluate((flight) => window.__standin.settle("pilot_flight", { ok: flight }), FLIGHT);
      await p.evaluate(() => window.__standin.settle("pilot_flight", { error: "No such flight" }));
      await until(p, () => !document.getElementById("pilot-status").textContent.includes("Finding"), undefined, "the refusal");
      assert.deepEqual(await shownText(p), ["BBBBBB", null, null, null, "Couldn't find the flight: No such flight"]);
      assert.deepEqual(await mapCalls(p), [
        ["trackPilot", "AAAAAA"],
        ["trackPilot", "BBBBBB"],
      ]);
    });
  });
});
