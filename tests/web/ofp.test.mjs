// The OFP view with fixture States and canned briefings, in the main window and the popped-out
// panel: the flight, airport, weights and fuel cards, a limit's bar, the wind's sign, each empty
// wording, a late answer dropped, and the OFP's own text read without loading anything in it.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { answers, drawn, MAIN } from "./support/main-page.mjs";
import { until } from "./support/page-helpers.mjs";
import { state } from "./support/states.mjs";

const { page } = pageTests();

const SECTION = { pilot: "123456", plan: { id: "OFP1" }, current: false, error: null, next: null, looking: false };
const withSimBrief = (section = {}) => state({ simbrief: { ...SECTION, ...section } });

const airport = (icao, more = {}) => ({ icao, iata: null, name: null, runway: null, elevationFt: null, metar: null, transAltFt: null, transLevelFt: null, ...more });

const BRIEFING = {
  id: "OFP1",
  made: 1700000000,
  airac: "2401",
  units: "kg",
  flight: {
    callsign: "BAW1",
    aircraftType: "B77W",
    aircraftName: "B777-300ER",
    registration: "G-STBA",
    route: "DVR UL9 <b>NUMPO</b>",
    cruiseFt: 35000,
    costIndex: "80",
    routeDistanceNm: 3001.4,
    windComponentKt: -42,
    enrouteS: 25200,
    blockS: 26100,
    out: 1700003600,
    in: 1700030000,
    sid: null,
    star: null,
  },
  departure: airport("EGLL", { iata: "LHR", name: "London Heathrow", runway: "27R", elevationFt: 83, transAltFt: 6000, transLevelFt: 7000, metar: "EGLL 141250Z 24012KT" }),
  arrival: airport("KJFK"),
  alternate: null,
  weights: { pax: 350, cargo: 5000, payload: 40000, zfw: 98760, maxZfw: 100000, tow: 70000, maxTow: 0, ldw: 49000, maxLdw: 50000 },
  fuel: { block: 98000, taxi: 800, trip: 80000, contingency: null, alternate: 3000, reserve: 2500, extra: 0, takeoff: 97200, landing: 17200 },
  ofpHtml: null,
};

const briefing = (changes = {}) => ({ ...structuredClone(BRIEFING), ...changes });

// Opens the OFP view from the rail.
async function openOfp(p) {
  await drawn(p);
  await p.locator('.rail-item[data-view="ofp"]').click();
  await until(p, () => !document.getElementById("view-ofp").hidden && !!document.getElementById("ofp-cards"), undefined, "the OFP view");
}

// Brings `b` as a later case on the same page starts from it: the view emptied by a State without a
// plan, the plan's units forgotten, then the plan's State and its briefing.
async function briefed(p, b) {
  await p.fire("state", withSimBrief({ plan: null }));
  await until(p, () => !document.getElementById("ofp-cards").firstChild && document.getElementById("ofp-made").textContent === "", undefined, "the view emptied");
  await p.evaluate((v) => {
    localStorage.removeItem("tbn.plan-units");
    window.__standin.answer("simbrief_briefing", { ok: v });
  }, b);
  await p.fire("state", withSimBrief());
}

// Each card's text as shown, without its icon's name.
const cardsText = (p) =>
  p.evaluate(() => [...document.querySelectorAll("#ofp-cards .ofp-card")].map((c) => c.innerText.split("\n").slice(1).join("\n")));
const rowOf = (p, label) =>
  p.evaluate((l) => {
    const row = [...document.querySelectorAll("#ofp-cards .ofp-row")].find((r) => r.querySelector(".ofp-label").textContent === l);
    if (!row) return null;
    const bar = row.querySelector(".ofp-bar");
    return { value: row.querySelector(".ofp-value").textContent, bar: bar ? { near: bar.classList.contains("is-near"), width: bar.firstChild.style.width } : null };
  }, label);

describe("OFP view", () => {
  // One page for the cases that read a briefing the view has drawn: the late answer's first, as it
  // needs the asks made when the view opens held; each later case's briefing comes with its own
  // State once the view has gone back to empty.
  test("one page: a late answer, the briefing drawn, the OFP's text", (t) =>
    page("index.html", { ...MAIN, answers: answers({ get_state: { ok: withSimBrief() }, simbrief_briefing: { wait: true } }) }, async (p) => {
      await openOfp(p);
      await t.test("a late answer to an older ask is dropped", async () => {
        // The shown tab's ask (and any to note the plan's units) held unanswered.
        await until(p, () => window.__standin.calls.filter((c) => c.cmd === "simbrief_briefing").length >= 2, undefined, "the tab's ask");
        await p.evaluate((b) => window.__standin.answer("simbrief_briefing", { ok: b }), briefing({ id: "OFP2", airac: "2402" }));
        await p.fire("state", withSimBrief({ plan: { id: "OFP2" } }));
        await until(p, () => document.getElementById("ofp-made").textContent.includes("2402"), undefined, "the newer briefing");
        const settled = await p.evaluate((b) => {
          let n = 0;
          for (;;) {
            try {
              window.__standin.settle("simbrief_briefing", { ok: b });
              n++;
            } catch {
              return n;
            }
          }
        }, briefing({ airac: "2401" }));
        assert.ok(settled >= 1, "the older ask answered late");
        await p.evaluate(() => new Promise((r) => setTimeout(r, 50)));
        assert.equal(await p.locator("#ofp-made").textContent(), "Made 22:13 UTC · AIRAC 2402");
      });

      await briefed(p, briefing());
      await t.test("draws the briefing: flight, airports, weights with their limits and bars, fuel, as text", async () => {
        await until(p, () => document.querySelectorAll("#ofp-cards .ofp-card").length === 5, undefined, "the cards");
        assert.equal(await p.locator("#ofp-made").textContent(), "Made 22:13 UTC · AIRAC 2401");
        const cards = await cardsText(p);
        assert.match(cards[0], /^Flight\nBAW1 · B77W · G-STBA\nB777-300ER/);
        assert.equal((await rowOf(p, "Cruise")).value, "FL350");
        assert.equal((await rowOf(p, "Distance")).value, "3,001 nm");
        assert.equal((await rowOf(p, "Wind")).value, "−42 kt", "a headwind has the minus sign");
        assert.equal((await rowOf(p, "Out, in")).value, "23:13 UTC – 06:33 UTC");
        assert.equal((await rowOf(p, "Enroute, block")).value, "7 h, 7 h 15 min");
        assert.equal(await rowOf(p, "SID, STAR"), null, "neither SID nor STAR: no row");
        assert.ok(cards[0].includes("DVR UL9 <b>NUMPO</b>"), "the route as text");
        assert.match(cards[1], /^Departure\nEGLL\s*LHR\nLondon Heathrow\nRunway 27R · 83 ft\nTA 6,000 ft · TL 7,000 ft\n+EGLL 141250Z 24012KT$/);
        assert.equal(cards[2], "Arrival\nKJFK", "an airport without more shows its code alone");
        assert.ok(!cards.some((c) => c.startsWith("Alternate")));

        assert.deepEqual(await rowOf(p, "Zero fuel"), { value: "98,760 kg / 100,000", bar: { near: true, width: "98.8%" } });
        assert.deepEqual(await rowOf(p, "Takeoff"), { value: "70,000 kg", bar: null }, "a zero limit: the value alone, no bar");
        assert.deepEqual(await rowOf(p, "Landing"), { value: "49,000 kg / 50,000", bar: { near: false, width: "98%" } }, "0.98 is not near");
        assert.equal((await rowOf(p, "Passengers")).value, "350");
        assert.equal((await rowOf(p, "Contingency")).value, "–");
        assert.equal((await rowOf(p, "At landing")).value, "17,200 kg");
        assert.equal(await p.locator("#ofp-text").isHidden(), true);
        assert.equal(await p.evaluate(() => localStorage.getItem("tbn.plan-units")), "kg");
      });

      await t.test("the OFP's text comes from its first pre, and an image in it fetches nothing", async () => {
        const fetched = [];
        p.on("request", (r) => fetched.push(r.url()));
        await briefed(p, briefing({ ofpHtml: '<style>p{}</style><img src="/ofp-picture.png"><script>window.ran = 1</script><pre>EGLL-KJFK\n  FL350   \n</pre><pre>second</pre>' }));
        await until(p, () => !document.getElementById("ofp-text").hidden, undefined, "the OFP text");
        assert.equal(await p.locator("#ofp-text").textContent(), "EGLL-KJFK\n  FL350");
        const noPre = await p.evaluate(async () => (await import("/ofp.js")).ofpText("<p>Only <img src=/x.png>body</p>  "));
        assert.equal(noPre, "Only body");
        await p.evaluate(() => new Promise((r) => setTimeout(r, 100)));
        assert.equal(await p.evaluate(() => window.ran), undefined);
        assert.deepEqual(fetched.filter((u) => u.includes("ofp-picture") || u.endsWith("/x.png")), []);
      });
    }));

  // One page for the two cases without a Pilot ID at first; the second starts from that State again.
  test("one page: the empty wordings, the button and Refresh", (t) =>
    page("index.html", { ...MAIN, answers: answers({ get_state: { ok: withSimBrief({ pilot: null, plan: null }) }, simbrief_briefing: { ok: null }, refresh_simbrief: { error: "no" } }) }, async (p) => {
      await openOfp(p);
      await t.test("each empty wording, and the Pilot ID button only without a Pilot ID", async () => {
        const empty = () => p.evaluate(() => ({ text: document.getElementById("ofp-empty-text").textContent, add: !document.getElementById("ofp-add").hidden }));
        await until(p, () => document.getElementById("ofp-empty-text").textContent !== "", undefined, "the empty wording");
        assert.deepEqual(await empty(), { text: "Add your SimBrief Pilot ID, and your latest plan shows here.", add: true });
        const cases = [
          [{ plan: null }, "There's no SimBrief plan on file yet. One you make on the SimBrief site shows here."],
          [{ plan: null, error: "Can't reach SimBrief", next: "Check your connection, then try again" }, "Can't reach SimBrief. Check your connection, then try again."],
          [{ plan: null, error: "Database busy", next: null }, "Database busy. Make a plan on the SimBrief site, then try again."],
          [{}, "There's no SimBrief plan on file yet. One you make on the SimBrief site shows here."],
        ];
        for (const [section, words] of cases) {
          await p.fire("state", withSimBrief(section));
          await until(p, (w) => document.getElementById("ofp-empty-text").textContent === w, words, words);
          assert.equal((await empty()).add, false, words);
        }
      });

      await p.fire("state", withSimBrief({ pilot: null, plan: null }));
      await until(p, () => !document.getElementById("ofp-add").hidden, undefined, "the Pilot ID button again");
      await p.evaluate(() => {
        window.__standin.calls.length = 0;
      });
      await t.test("the button opens Settings at the Pilot ID, and Refresh asks SimBrief with a toast", async () => {
        await p.evaluate(() => {
          window.asked = [];
          window.addEventListener("open-settings", (e) => window.asked.push(e.detail));
          window.toasts = [];
          const show = window.M3.toast;
          window.M3.toast = (words, options) => {
            window.toasts.push([words, options.symbol]);
            return show(words, options);
          };
        });
        await p.locator("#ofp-refresh").click();
        await until(p, () => window.toasts.length === 1, undefined, "the toast");
        assert.deepEqual(await p.evaluate(() => window.toasts), [["Asking SimBrief for your latest plan", "refresh"]]);
        await p.locator("#ofp-add").click();
        assert.deepEqual(await p.evaluate(() => window.asked), ["third#simbrief-pilot"]);
        assert.ok((await p.calls()).some((c) => c.cmd === "refresh_simbrief"));
      });
    }));

  test("weights in the pilot's units: a plan in lb shown in kg, a missing limit without its bar", () =>
    page("index.html", { ...MAIN, storage: { "tbn.fuel-units": "kg" }, answers: answers({ get_state: { ok: withSimBrief() }, simbrief_briefing: { ok: briefing({ units: "lb", weights: { ...BRIEFING.weights, maxLdw: null } }) } }) }, async (p) => {
      await openOfp(p);
      await until(p, () => document.querySelectorAll("#ofp-cards .ofp-card").length === 5, undefined, "the cards");
      assert.equal((await rowOf(p, "Block")).value, "44,452 kg");
      assert.equal((await rowOf(p, "Zero fuel")).value, "44,797 kg / 45,359");
      assert.deepEqual(await rowOf(p, "Landing"), { value: "22,226 kg", bar: null }, "a missing limit: the value alone, no bar");
    }));

  test("in the popped-out panel too, the plan's units noted once while the view is hidden", () =>
    page("panel.html?label=panel", { ...MAIN, answers: answers({ get_state: { ok: withSimBrief() }, simbrief_briefing: { ok: briefing({ units: "lb" }) } }) }, async (p) => {
      await until(p, () => localStorage.getItem("tbn.plan-units") === "lb", undefined, "the plan's units noted");
      const asks = async () => (await p.calls()).filter((c) => c.cmd === "simbrief_briefing").length;
      assert.equal(await asks(), 1);
      await p.fire("panel:to-panel", { kind: "choose", name: "ofp" });
      await until(p, () => document.querySelectorAll("#ofp-cards .ofp-card").length === 5, undefined, "the panel's cards");
      assert.equal(await asks(), 2);
      assert.equal(await p.locator("#ofp-text").textContent(), "");
    }));
});
