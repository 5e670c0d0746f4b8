// The main window's top bar during a flight, from fixture States: the callsign, route, time left and
// the progress ring round the badge while a flight is recorded, the plain name otherwise, and the
// same while the panel is popped out.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { answers, drawn, MAIN } from "./support/main-page.mjs";
import { until } from "./support/page-helpers.mjs";
import { FLYING, NZAA, NZWN, PLAN, flight, state } from "./support/states.mjs";

const { page } = pageTests();

// What the bar shows, once the badge's transitions are over: hidden parts as null; `badge` is what of
// the badge can be seen, the shape's width and the plane's size.
const bar = (p) =>
  p.evaluate(async () => {
    const $ = (id) => document.getElementById(id);
    const brand = document.querySelector(".rail-brand");
    await Promise.all(brand.getAnimations({ subtree: true }).map((a) => a.finished));
    const shown = (node) => !node.hidden && node.getClientRects().length > 0;
    const seen = (node) => shown(node) && getComputedStyle(node).visibility === "visible";
    const text = (id) => (shown($(id)) ? $(id).textContent : null);
    const ring = $("flight-progress");
    return {
      name: text("top-name"),
      callsign: text("top-callsign"),
      route: shown($("top-route")) ? [$("top-from").textContent, $("top-to").textContent] : null,
      left: text("top-left"),
      ring: shown(ring) ? ring.getAttribute("progress") : null,
      badge: {
        seen: [".brand-icon", ".rail-brand-shape", ".rail-brand-plane"].filter((s) => seen(brand.querySelector(s))),
        shape: brand.querySelector(".rail-brand-shape").getBoundingClientRect().width,
        plane: getComputedStyle(brand.querySelector(".rail-brand-plane")).fontSize,
      },
    };
  });

const PLANNED = { parts: { plan: PLAN }, plan: { toGoNm: 142, progress: 0.46, eteS: 3000, eta: 1748781000, etePlanned: false } };
const ON_THE_GROUND = { ...FLYING, aircraft: { ...FLYING.aircraft, groundSpeedKt: 0, onGround: true } };
const PICTURE = { seen: [".brand-icon"], shape: 44, plane: "26px" };
const PLAIN = { name: "Tailbeacon", callsign: null, route: null, left: null, ring: null, badge: PICTURE };
// Round the ring the plane shows on a smaller shape.
const RING = { seen: [".rail-brand-shape", ".rail-brand-plane"], shape: 32, plane: "20px" };

describe("Top bar", () => {
  test("a table of States gives the name, or the flight's callsign, route, time left and progress ring", () =>
    page("index.html", { ...MAIN, answers: answers({ flight_track: { ok: [] } }) }, async (p) => {
      await drawn(p);
      await until(p, () => document.querySelector(".rail-brand").classList.contains("has-icon"), undefined, "the app icon");
      const cases = [
        ["no sim, no flight", {}, PLAIN],
        ["on the ground, not recording", ON_THE_GROUND, PLAIN],
        [
          "at the gate, recording, with a plan: no time left from the plan's planned time alone",
          { ...ON_THE_GROUND, ...PLANNED, plan: { ...PLANNED.plan, progress: 0, eteS: 4500, etePlanned: true }, logbook: { flight: flight({ stage: "preflight", takeoff: null, progress: 0, to: null }) } },
          { name: null, callsign: "ANZ123", route: ["NZAA", "NZWN"], left: null, ring: "0", badge: RING },
        ],
        [
          "flying with a plan: its live estimate",
          { ...FLYING, ...PLANNED, logbook: { flight: flight({ progress: 0.4567 }) } },
          { name: null, callsign: "ANZ123", route: ["NZAA", "NZWN"], left: "50 min left", ring: "0.457", badge: RING },
        ],
        [
          "flying without a plan: the aircraft's name, the logbook's airports and the GPS's time",
          {
            ...FLYING,
            aircraft: { ...FLYING.aircraft, airline: "Air New Zealand", flightNumber: "123", destinationMin: 95 },
            logbook: { flight: flight({ progress: 0.2, from: NZAA, to: NZWN }) },
          },
          { name: null, callsign: "Air New Zealand 123", route: ["NZAA", "NZWN"], left: "1 h 35 min left", ring: "0.2", badge: RING },
        ],
        [
          "flying, begun in the air with nothing known of it",
          { ...FLYING, logbook: { flight: flight({ progress: null, from: null, to: null }) } },
          { name: null, callsign: "Your flight", route: null, left: null, ring: "0", badge: RING },
        ],
        [
          "flying past the route's end: the whole ring, no time left",
          { ...FLYING, ...PLANNED, plan: { ...PLANNED.plan, progress: 1, pastNm: 12, eteS: 0 }, logbook: { flight: flight({ progress: 0.98 }) } },
          { name: null, callsign: "ANZ123", route: ["NZAA", "NZWN"], left: null, ring: "1", badge: RING },
        ],
        [
          "landed",
          { ...ON_THE_GROUND, ...PLANNED, logbook: { flight: flight({ stage: "landed", progress: 1, touchdown: 1748781000 }) } },
          { name: null, callsign: "ANZ123", route: ["NZAA", "NZWN"], left: null, ring: "1", badge: RING },
        ],
        [
          "ended: back to the name",
          { ...ON_THE_GROUND, ...PLANNED, logbook: { flight: null, last: { id: "2025-06-01-1130", from: NZAA, to: NZWN } } },
          PLAIN,
        ],
      ];
      for (const [what, changes, expected] of cases) {
        await p.fire("state", state(changes));
        assert.deepEqual(await bar(p), expected, what);
      }

      // The bar follows the flight while the panel is popped out, when the page draws only the Flight view.
      await p.fire("panel-out", true);
      await until(p, () => document.getElementById("top-popout").getAttribute("aria-pressed") === "true");
      await p.fire("state", state({ ...FLYING, ...PLANNED, logbook: { flight: flight({ progress: 0.5 }) } }));
      assert.equal((await bar(p)).ring, "0.5", "popped out");
      await p.screenshot({ path: artifactPath("topbar-flight.png"), clip: { x: 0, y: 0, width: 1280, height: 64 } });
      await p.fire("state", state());
      assert.deepEqual(await bar(p), PLAIN, "popped out, the flight over");
    }));
});
