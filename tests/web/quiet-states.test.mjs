// States that change nothing the main page shows, as they come with every reading in flight: the
// page leaves its document as it is and asks for no animation frame, and hands each reading to the
// map (whose own drawing of the moving aircraft the map's tests cover).
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { answers, drawn, MAIN } from "./support/main-page.mjs";
import { FLYING, PILOT, state } from "./support/states.mjs";

const { page } = pageTests();

// Every part of the page in use: signed in, a plan, Volanta, the monitor and its overlay, folders.
const BUSY = {
  ...FLYING,
  account: { account: PILOT, synced: Date.parse("2025-06-01T11:00:00Z") },
  simbrief: {
    pilot: "123456",
    plan: { callsign: "ANZ123", origin: { icao: "NZAA" }, destination: { icao: "NZWN" }, made: null },
    current: true,
  },
  volanta: { enabled: true, connected: true, flight: { callsign: "ANZ123", aircraft: "A320" } },
  discord: { on: true, connected: true, told: true },
  monitor: { on: true, url: "http://192.168.1.5:8080/", screens: 1, overlay: true, overlayUrl: "http://127.0.0.1:8081/", overlays: 1 },
  shots: { folders: ["/home/pilot/Pictures/X-Plane"], suggested: ["/home/pilot/Pictures"] },
  logbook: { flights: 3 },
};

// Draws the first State, waits until the page is still (the map done loading, the panel's size
// eased), then fires the others and answers what the page changed in its document, the animation
// frames it asked for, until two frames after, and the places the views handed the map.
function afterwards(p, states) {
  return p.evaluate(async (list) => {
    const fire = window.__standin.fire;
    const ref = await import("/mapref.js");
    const told = [];
    ref.useMap({ ...ref.map, live: (args) => told.push(args.at) });
    const ask = window.requestAnimationFrame;
    const where = (n) => (n.nodeType === 1 ? n : n.parentElement);
    const describe = (r) => {
      const e = where(r.target);
      const id = e ? e.id || e.closest("[id]")?.id || e.tagName : "?";
      return `${r.type} ${r.attributeName || ""} in #${id}`.replace("  ", " ");
    };
    const changed = [];
    let frames = 0;
    const seen = new MutationObserver((records) => changed.push(...records.map(describe)));
    seen.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
    window.requestAnimationFrame = (fn) => {
      frames++;
      return ask.call(window, fn);
    };
    const twoFrames = () => new Promise((resolve) => ask.call(window, () => ask.call(window, resolve)));
    // The sim's month is taken once heard twice: the start is told twice, so that only the
    // readings that follow are measured.
    fire("state", list[0]);
    fire("state", list[0]);
    // The map loads over the network in gaps without frames; a still moment before it is done
    // isn't the page at rest.
    await ref.map.ready();
    for (let round = 0; round < 5000; round++) {
      changed.length = frames = 0;
      await twoFrames();
      // Work the page does in idle time (the city lights' next bands) may ask for a frame too.
      await new Promise((resolve) => requestIdleCallback(() => resolve()));
      changed.push(...seen.takeRecords().map(describe));
      if (!changed.length && !frames) break;
    }
    changed.length = frames = told.length = 0;
    for (const s of list.slice(1)) fire("state", s);
    await new Promise((resolve) => setTimeout(resolve, 50));
    await twoFrames();
    changed.push(...seen.takeRecords().map(describe));
    seen.disconnect();
    window.requestAnimationFrame = ask;
    return { changed, frames, told };
  }, states);
}

const moved = (base, i) =>
  state({
    ...base,
    aircraft: { ...base.aircraft, latitude: base.aircraft.latitude - i / 100, longitude: base.aircraft.longitude + i / 100, altitudeFt: 12000 + i },
  });

describe("quiet States", () => {
  // One page for the three (a load costs much): each case waits for the page to rest after its own
  // first State before it measures, so what an earlier one left has settled by then.
  test("one page: quiet readings on the ground and with every part in use, then a change", (t) =>
    page("index.html", { ...MAIN, answers: answers() }, async (p) => {
      await drawn(p);
      for (const [what, base] of [
        ["new to the program, on the ground", { ...FLYING, aircraft: { ...FLYING.aircraft, onGround: true } }],
        ["signed in, flying with every part in use", BUSY],
      ]) {
        await t.test(`${what}: readings that move only the aircraft change nothing in the page`, async () => {
          const states = [0, 1, 2, 3].map((i) => moved(base, i));
          const told = states.slice(1).map((s) => [s.aircraft.longitude, s.aircraft.latitude]);
          assert.deepEqual(await afterwards(p, states), { changed: [], frames: 0, told });
        });
      }

      await t.test("a change still reaches the page after quiet States", async () => {
        const quiet = [0, 1].map((i) => moved(BUSY, i));
        await afterwards(p, quiet);
        const changed = moved({ ...BUSY, volanta: { ...BUSY.volanta, flight: { callsign: "ANZ456", aircraft: "A320" } } }, 2);
        await p.fire("state", changed);
        assert.equal(await p.locator("#volanta-title").textContent(), "ANZ456");
        await p.fire("state", moved({ ...BUSY, monitor: { ...BUSY.monitor, overlays: 2 } }, 3));
        assert.equal(await p.locator("#overlay-sub").textContent(), "On, open in 2 places");
      });
    }));
});
