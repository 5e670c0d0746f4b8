// The Logbook view and the logbook on the map: route labels and dates, the layout round the date
// line, screenshot pins, the achievement tip's outlines, choosing and hovering between the list
// and the map (also through the popped-out panel), and screenshots of the map kept as artefacts.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startTileServer } from "../fakes/tile_server.mjs";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { answers, drawn, emitted, MAIN } from "./support/main-page.mjs";
import { drawnCover, idle, loadMap, mapHosts, SMALL_MAP, WEBGL } from "./support/map-page.mjs";
import { keepSnackbars, keepToasts, until } from "./support/page-helpers.mjs";

// The screenshots' thumbnails come from the page's own server, each a pixel.
const PIXEL = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==", "base64");
const { page } = pageTests({ canned: (key) => (key.startsWith("shots/thumb/") ? { type: "image/png", body: PIXEL } : null) });

let tiles = null;
before(async () => {
  tiles = await startTileServer();
});
after(async () => {
  if (tiles) await tiles.close();
});

const place = (code, latitude, longitude, town = "") => ({ code, town, latitude, longitude });
const AKL = place("NZAA", -37.008, 174.792, "Auckland");
const LAX = place("KLAX", 33.942, -118.408, "Los Angeles");
const SYD = place("YSSY", -33.946, 151.177, "Sydney");
const NAN = place("NFFN", -17.755, 177.443, "Nadi");
const WLG = place("NZWN", -41.327, 174.805, "Wellington");

// Newest first, as the logbook answers them.
const ENTRIES = [
  {
    id: "f4",
    started: 1764500000,
    callsign: "<b>Bold</b>",
    from: null,
    to: null,
    track: [
      [-40.9, 175.0],
      [-40.5, 175.6],
      [-40.2, 176.1],
    ],
    airS: 1800,
  },
  {
    id: "f3",
    started: 1764400000,
    callsign: "ZK-WLG",
    from: WLG,
    to: WLG,
    track: [
      [-41.327, 174.805],
      [-41.1, 175.2],
      [-41.327, 174.805],
    ],
    airS: 2400,
    distanceNm: 40,
  },
  { id: "f2", started: 1764300000, callsign: "FJ910", from: SYD, to: NAN, track: [], airS: 14400, distanceNm: 1700, landingScore: 80, landingFpm: -160 },
  { id: "f1", started: 1764200000, callsign: "NZ6", from: AKL, to: LAX, track: [], airS: 43200, distanceNm: 5650, maxAltitudeFt: 39000, landingScore: 92, landingFpm: -90 },
];

const LANDING = { score: 92, measured: 1764243200, lat: 33.94, lon: -118.4, rateFpm: -90, factors: [] };

// The cases off the map in one time zone, so that they share a context and its cache: London's,
// which the dates, each at its flight's own offset, mustn't follow.
const HERE = { ...MAIN, timezoneId: "Europe/London" };

const logbookAnswers = (extra = {}) =>
  answers({ logbook_entries: { ok: ENTRIES }, landing_report: { ok: LANDING }, open_summary: { error: "the summary window isn't there yet" }, ...extra });

// The entries' rows once the view has them.
const listed = (p) => until(p, () => document.querySelectorAll("#list .log-item").length === 4, undefined, "the logbook's rows");

// What the logbook's lines layer draws, and how opaque it draws them midway between two places, in
// the palette's primary.
const look = (p) => p.evaluate(() => window.gl.getLayer("log-flights").implementation.look());
const drawnAlpha = async (p, a, b = a) => {
  const primary = await p.evaluate(async () => {
    const { palette, rgb } = await import("/shared.js");
    return rgb(palette().primary);
  });
  return drawnCover(p, "log-flights", primary, a, b);
};
// A flight along a parallel, so that the screen's midpoint of its ends is on the line.
const along = (id, lat) => ({ id, label: id, track: [[lat, 160], [lat, 178]], from: null, to: null });
// The logbook's mode over the Tasman at zoom 3 with these flights, the map idle once they are drawn.
const showAlong = async (p, list) => {
  await p.evaluate(() => {
    window.tbnMap.show("logbook");
    window.gl.jumpTo({ center: [170, -30], zoom: 3 });
  });
  await idle(p);
  await p.evaluate(async (list) => {
    window.tbnMap.flights(list);
    await new Promise((resolve) => window.gl.once("idle", resolve));
  }, list);
};
const about = (got, wanted, what) => assert.ok(Math.abs(got - wanted) < 0.07, `${what}: ${got.toFixed(3)}, not ${wanted}`);

describe("logbook", () => {

  // One page for the cases off the map: the flight they choose is chosen again, the dialogs they
  // open are answered, and each reads only the exports it made.
  test("one page: route labels, deleting and exporting", (t) =>
    page("index.html", { ...HERE, answers: logbookAnswers({ delete_flight: { error: "no such flight" }, export_logbook: { wait: true } }) }, async (p) => {
      await drawn(p);
      await t.test("route labels and dates: both ends, one end, none; a flight keeps the day of its own offset", async () => {
        const got = await p.evaluate(async () => {
          const { route, fullDate } = await import("/logbook.js");
          const ends = { from: { code: "NZAA" }, to: { code: "KLAX" } };
          return {
            routes: [
              route(ends),
              route({ from: ends.from, callsign: "NZ6" }),
              route({ to: ends.to }),
              route({ callsign: "NZ6", aircraft: "B789" }),
              route({ aircraft: "B789" }),
              route({}),
            ],
            // 10:30 UTC on 30 Nov is 23:30 that day at UTC+13, 00:30 on 1 Dec at UTC+14, and
            // 23:30 on 29 Nov at UTC−11.
            dates: [fullDate(1764498600, 780), fullDate(1764498600, 840), fullDate(1764498600, -660), fullDate(1764498600, 0)],
          };
        });
        assert.deepEqual(got.routes, ["NZAA → KLAX", "From NZAA", "To KLAX", "NZ6", "B789", "Flight"]);
        assert.deepEqual(got.dates, ["30 Nov 2025", "1 Dec 2025", "29 Nov 2025", "30 Nov 2025"]);
      });

      await t.test("deleting asks first, and a refusal is told", async () => {
        await p.evaluate(() => window.dispatchEvent(new CustomEvent("open-flight", { detail: "f2" })));
        await listed(p);
        assert.deepEqual(await p.$$eval("#list .log-item.is-chosen", (n) => n.map((i) => i.dataset.id)), ["f2"]);
        await p.locator(".log-card .m3-btn", { hasText: "Delete" }).click();
        await p.locator("dialog[open] .m3-btn", { hasText: "Cancel" }).click();
        assert.equal((await p.calls()).filter((c) => c.cmd === "delete_flight").length, 0);
        await p.locator(".log-card .m3-btn", { hasText: "Delete" }).click();
        await p.locator("dialog[open] .m3-btn", { hasText: "Delete" }).click();
        await until(p, () => /Couldn't delete the flight: no such flight/.test(document.body.textContent), undefined, "the snackbar");
        assert.deepEqual((await p.calls()).filter((c) => c.cmd === "delete_flight").map((c) => c.args), [{ id: "f2" }]);
      });

      await t.test("exporting the logbook: what was written is told, a cancel says nothing, a refusal is told", async () => {
        await p.evaluate(() => {
          window.said = [];
          const show = window.M3.toast;
          window.M3.toast = (words, options) => {
            window.said.push(String(words));
            return show(words, options);
          };
        });
        await p.evaluate(() => window.dispatchEvent(new CustomEvent("open-flight", { detail: "f2" })));
        await listed(p);
        const button = p.locator("#log-export");
        const exported = async (result) => {
          await button.click();
          await until(p, () => document.getElementById("log-export").disabled, undefined, "the button to wait for the export");
          await p.evaluate((r) => window.__standin.settle("export_logbook", r), result);
          await until(p, () => !document.getElementById("log-export").disabled, undefined, "the export's end");
        };

        await exported({ ok: { name: "Logbook 2026-10-24.csv", flights: 3, leftOut: 1 } });
        await until(p, () => window.said.length === 1, undefined, "the toast");
        assert.deepEqual(await p.evaluate(() => window.said), ["3 flights exported to Logbook 2026-10-24.csv · 1 flight without airports left out"]);
        await exported({ ok: null });
        await exported({ error: "couldn't write it: No space left on device" });
        await until(p, () => /Couldn't export the logbook: couldn't write it: No space left on device/.test(document.body.textContent), undefined, "the snackbar");
        assert.equal(await p.evaluate(() => window.said.length), 1, "a cancel says nothing");
        const asked = (await p.calls()).filter((c) => c.cmd === "export_logbook").map((c) => c.args);
        assert.deepEqual(asked, [{ kind: "csv" }, { kind: "csv" }, { kind: "csv" }], "the whole logbook, whichever flight is chosen");
      });

      await t.test("the chosen flight's card exports it as CSV, GPX or KML: one dialog at a time, what was written or the refusal told", async () => {
        // The logbook's own exports came before.
        const exports = (await p.calls()).filter((c) => c.cmd === "export_logbook").length;
        await keepToasts(p);
        await keepSnackbars(p);
        await p.evaluate(() => window.dispatchEvent(new CustomEvent("open-flight", { detail: "f2" })));
        await listed(p);
        const buttons = () => [...document.querySelectorAll(".log-card .flight-export button")].map((b) => [b.textContent, b.disabled]);
        assert.deepEqual(await p.evaluate(buttons), [["CSV", false], ["GPX", false], ["KML", false]]);
        await until(p, () => document.querySelector(".log-landing")?.textContent.startsWith("Landing"), undefined, "the landing");
        await p.locator(".log-card").screenshot({ path: artifactPath("logbook-card-export.png") });
        const cases = [
          ["GPX", { ok: { name: "FJ910 YSSY-NFFN.gpx", flights: 1, leftOut: 0 } }, "1 flight exported to FJ910 YSSY-NFFN.gpx"],
          ["KML", { ok: null }, null],
          ["CSV", { ok: { name: "FJ910.csv", flights: 0, leftOut: 1 } }, "0 flights exported to FJ910.csv · 1 flight without airports left out"],
          ["KML", { error: "couldn't write it: No space left on device" }, "Couldn't export the flight: couldn't write it: No space left on device"],
        ];
        for (const [label, answer, said] of cases) {
          const before = await p.evaluate(() => [...window.toasts, ...window.snackbars]);
          await p.locator(".log-card .flight-export button", { hasText: label }).click();
          await until(p, () => document.querySelector(".log-card .flight-export button").disabled, undefined, "the export to start");
          assert.deepEqual(await p.evaluate(buttons), [["CSV", true], ["GPX", true], ["KML", true]], "one dialog at a time");
          await p.evaluate((r) => window.__standin.settle("export_logbook", r), answer);
          await until(p, () => !document.querySelector(".log-card .flight-export button").disabled, undefined, "the export's end");
          if (said) await until(p, (n) => window.toasts.length + window.snackbars.length > n, before.length, said);
          const after = await p.evaluate(() => [...window.toasts, ...window.snackbars]);
          assert.deepEqual(after.slice(before.length), said ? [said] : [], label);
        }
        const asked = (await p.calls()).filter((c) => c.cmd === "export_logbook").map((c) => c.args);
        assert.deepEqual(asked.slice(exports), cases.map(([label]) => ({ kind: label.toLowerCase(), id: "f2" })));
      });
    }));

  test("layout: flights either side of 180° lie together, direct lines, a round trip drawn as flown, pins grouped", () =>
    page("kit.html", HERE, async (p) => {
      const got = await p.evaluate(async (entries) => {
        const { paths, lineOf, groupShots, tipDots } = await import("/map-log.js");
        const flights = entries.map((e) => ({ ...e, label: e.id }));
        const laid = paths(flights, "direct");
        const lons = (id) => laid.features.find((f) => f.properties.id === id).geometry.coordinates.map((c) => c[0]);
        const span = (id) => [Math.min(...lons(id)), Math.max(...lons(id))];
        const shots = (n, spread) =>
          Array.from({ length: n }, (_, i) => ({ id: `s${i}`, t: i, lat: -41 + (i % 2) * spread, lon: 174 + (i % 3) * spread }));
        // 0.1 nm is 1/600 of a degree of latitude.
        const groups = (list) => groupShots(list).map((g) => g.length);
        return {
          middle: laid.middle,
          akl: span("f1"),
          syd: span("f2"),
          counts: Object.fromEntries(laid.airports.map((a) => [a.properties.code, a.properties.count])),
          aklAt: laid.airports.find((a) => a.properties.code === "NZAA").geometry.coordinates[0],
          roundTrip: lineOf(entries[1], "direct").length,
          direct: lineOf(entries[2], "flown").length,
          noEnds: lineOf({ track: [[1, 2], [NaN, 3], [4, null], [5, 6]] }, "direct"),
          // A track with one place left is drawn as its great circle, and the next flight's line
          // is still whole after it.
          fewPlaces: paths(
            [
              { id: "a", label: "a", track: [[1, 2], [NaN, 3]], from: { latitude: -37, longitude: 174.8 }, to: { latitude: -41.3, longitude: 174.8 } },
              { id: "b", label: "b", track: [[-36, 174], [-37, 175], [-38, 176]] },
            ],
            "flown",
          ).features.map((f) => [f.properties.id, f.geometry.coordinates.length, f.geometry.coordinates[2]]),
          groups: [groups(shots(5, 0.001)), groups(shots(2, 0.01)), groups([...shots(3, 0), { id: "x", t: 9, lat: null, lon: 1 }])],
          order: groupShots([{ id: "b", t: 2, lat: 0, lon: 0 }, { id: "a", t: 1, lat: 0, lon: 0 }])[0].map((s) => s.id),
          none: paths([], "flown").middle,
        };
      }, ENTRIES);
      assert.ok(got.middle > 150 && got.middle < 180, `the middle: ${got.middle}`);
      assert.ok(got.akl[0] > 170 && got.akl[1] > 180 && got.akl[1] < 245, `Auckland–Los Angeles east of 180: ${got.akl}`);
      assert.ok(got.syd[0] > 150 && got.syd[1] < 180, `Sydney–Nadi: ${got.syd}`);
      assert.deepEqual(got.counts, { NZAA: 1, KLAX: 1, YSSY: 1, NFFN: 1, NZWN: 2 });
      assert.ok(Math.abs(got.aklAt - 174.792) < 1e-9);
      assert.equal(got.roundTrip, 3, "the same airport at both ends is drawn as flown");
      assert.equal(got.direct, 65, "no track: the great circle even as flown");
      assert.deepEqual(got.noEnds, [[2, 1], [6, 5]], "points without a finite place are left out");
      assert.deepEqual(got.fewPlaces.map(([id, length]) => [id, length]), [["b", 3], ["a", 65]]);
      assert.deepEqual(got.fewPlaces[0][2], [176, -38]);
      assert.deepEqual(got.groups, [[5], [1, 1], [3]]);
      assert.deepEqual(got.order, ["a", "b"]);
      assert.equal(got.none, 160);
    }));

  test("tip dots: areas without an outline or with a small one are faint dots, the tip's own at their level", () =>
    page("kit.html", HERE, async (p) => {
      const got = await p.evaluate(async () => {
        const { tipDots } = await import("/map-log.js");
        const wanted = {
          level: { GI: "on", MT: "weak", FR: "on" },
          spots: { GI: { lat: 36.14, lon: -5.35 }, MT: { lat: 35.9, lon: 14.4 }, FR: { lat: 46, lon: 2 } },
          dots: [
            { code: "NP", lat: 90, lon: 0, label: "North Pole" },
            { code: "KEF", lat: 64, lon: -22.6, level: "off", r: 6, label: "Keflavík" },
          ],
        };
        const outlined = new Map([["MT", []], ["FR", []]]);
        const dots = tipDots(wanted, outlined, new Set(["MT"]), false, "#111111", "#222222");
        return dots.map((d) => d.properties);
      });
      assert.deepEqual(got, [
        { id: "GI", code: "GI", r: 3.5, fill: 0.77, edge: 1, colour: "#111111", ink: "#222222" },
        { id: "MT", code: "MT", r: 3.5, fill: 0.49, edge: 1, colour: "#111111", ink: "#222222" },
        { id: "KEF", code: "KEF", r: 6, fill: 0, edge: 0.75, colour: "#111111", ink: "#111111", label: "Keflavík" },
      ]);
    }));

  test("choosing and hovering reach the map from the list and come back from the popped-out panel", () =>
    page("panel.html?label=panel", { ...HERE, answers: logbookAnswers() }, async (p) => {
      await until(p, () => window.__standin.order.includes("invoke get_state"), undefined, "the panel's start");
      await p.fire("panel:to-panel", { kind: "choose", name: "logbook" });
      await listed(p);
      const mapCalls = async () =>
        emitted(await p.calls(), "main", "panel:to-main")
          .filter((m) => m.kind === "map" && ["select", "hover", "touchdown"].includes(m.name))
          .map((m) => [m.name, ...m.args]);
      const rows = await p.$$eval("#list .log-item", (items) => items.map((i) => [i.querySelector(".log-route").textContent, i.querySelector(".log-date").textContent]));
      assert.deepEqual(rows.map((r) => r[0]), ["<b>Bold</b>", "NZWN → NZWN", "YSSY → NFFN", "NZAA → KLAX"]);
      assert.equal(await p.textContent("#log-count"), "4 flights");
      assert.ok(await p.locator("#log-export").isVisible());

      await p.locator('#list .log-item[data-id="f1"]').click();
      await until(p, () => document.querySelector(".log-landing")?.textContent.startsWith("Landing"), undefined, "the landing");
      assert.equal(await p.textContent(".log-landing"), "Landing 92/100 · Smooth · 90 fpm");
      const calls = await mapCalls();
      assert.ok(calls.some((c) => c[0] === "select" && c[1] === "f1" && c[2] === true), JSON.stringify(calls));
      assert.deepEqual(calls.find((c) => c[0] === "touchdown"), ["touchdown", { id: "f1", lat: 33.94, lon: -118.4, score: 92, word: "Smooth", tone: "tertiary" }]);

      // The main window's map hovered a line: the row lights and the map is told back.
      await p.fire("panel:to-panel", { kind: "hover", id: "f2" });
      assert.deepEqual(await p.$$eval("#list .log-item.is-hovered", (n) => n.map((i) => i.dataset.id)), ["f2"]);
      assert.deepEqual((await mapCalls()).pop(), ["hover", "f2"]);
      // And picked one: the view chooses it.
      await p.fire("panel:to-panel", { kind: "select", id: "f3" });
      assert.deepEqual(await p.$$eval("#list .log-item.is-chosen", (n) => n.map((i) => i.dataset.id)), ["f3"]);
      assert.ok((await mapCalls()).some((c) => c[0] === "select" && c[1] === "f3"));

      // The summary window refuses for now: its refusal reaches the pilot.
      await p.locator(".log-card .m3-btn", { hasText: "Summary" }).click();
      await until(p, () => /Couldn't open the summary/.test(document.body.textContent), undefined, "the snackbar");
      const asked = (await p.calls()).filter((c) => c.cmd === "open_summary").map((c) => c.args);
      assert.deepEqual(asked, [{ id: "f3" }]);
    }));




  test("on the map: lines, dimming, hover tip as text, pins, the tip's outlines and leaving it", WEBGL, () =>
    page("index.html", { ...MAIN, prepare: mapHosts(tiles.hosts), shots: "/shots", answers: logbookAnswers() }, async (p) => {
      await drawn(p);
      await loadMap(p);
      await p.evaluate(() => window.dispatchEvent(new CustomEvent("choose-view", { detail: "logbook" })));
      await listed(p);
      await until(p, () => window.tbnMap.logState().middle !== null, undefined, "the logbook on the map");
      assert.deepEqual(await look(p), { lit: [], opacity: 0.7, width: [2.2, 4.5] });
      assert.equal(await p.evaluate(() => window.gl.getLayoutProperty("log-flights", "visibility")), "visible");

      // Hovering the tagged flight's line: the tip says its label as text, the row lights.
      await p.evaluate(() => void window.gl.jumpTo({ center: [175.6, -40.5], zoom: 7, padding: { left: 0, top: 0, right: 0, bottom: 0 } }));
      await idle(p);
      // Its first leg drawn at 0.7, and its join with the next as one line, not twice over.
      const leg = [[175.0, -40.9], [175.6, -40.5]];
      about(await drawnAlpha(p, ...leg), 0.7, "a line");
      about(await drawnAlpha(p, leg[1]), 0.7, "a join");
      const at = await p.evaluate(() => {
        const pt = window.gl.project([175.6, -40.5]);
        const box = window.gl.getCanvas().getBoundingClientRect();
        return [box.left + pt.x, box.top + pt.y];
      });
      await p.mouse.move(at[0], at[1]);
      await until(p, () => !!document.querySelector(".map-tip"), undefined, "the hover tip");
      const tip = await p.evaluate(() => {
        const content = document.querySelector(".map-tip .maplibregl-popup-content");
        return { text: content.textContent, bold: !!content.querySelector("b") };
      });
      assert.match(tip.text, /^<b>Bold<\/b> · /);
      assert.equal(tip.bold, false);
      await until(p, () => document.querySelector("#list .log-item.is-hovered")?.dataset.id === "f4", undefined, "the row lit");
      assert.deepEqual(await p.evaluate(() => window.tbnMap.logState().lit), ["f4"]);
      assert.deepEqual(await look(p), { lit: ["f4"], opacity: 0.7, width: [2.2, 4.5] });
      about(await drawnAlpha(p, ...leg), 1, "the hovered line");
      await p.mouse.click(at[0], at[1]);
      await until(p, () => document.querySelector("#list .log-item.is-chosen")?.dataset.id === "f4", undefined, "the row chosen");
      await p.mouse.move(5, 400);
      await until(p, () => !document.querySelector(".map-tip"), undefined, "the tip gone");
      assert.deepEqual(await look(p), { lit: ["f4"], opacity: 0.2, width: [2.2, 4.5] });
      about(await drawnAlpha(p, ...leg), 1, "the chosen line");
      // Another chosen, this one dims to 0.2.
      await p.evaluate(() => window.tbnMap.select("f2", false));
      about(await drawnAlpha(p, ...leg), 0.2, "a line while another is chosen");
      await p.evaluate(() => window.tbnMap.select("f4", false));

      // Screenshots: five within 0.1 nm make one pin, 120 make "99+"; away from the logbook none.
      await p.evaluate(() => {
        const near = Array.from({ length: 5 }, (_, i) => ({ id: `a${i}`, t: i, lat: -36.8 + i * 0.0002, lon: 174.7 }));
        const many = Array.from({ length: 120 }, (_, i) => ({ id: `b${i}`, t: 10 + i, lat: -41.3, lon: 174.8 }));
        window.tbnMap.shots([...near, ...many, { id: "c", t: 500, lat: -17.7, lon: 177.4 }]);
      });
      const pins = () => p.$$eval("#map .pin", (n) => n.map((b) => [b.getAttribute("aria-label"), b.querySelector(".pin-count")?.textContent ?? null]));
      assert.deepEqual(await pins(), [
        ["5 screenshots", "5"],
        ["120 screenshots", "99+"],
        ["Screenshot", null],
      ]);
      assert.equal(await p.evaluate(() => document.querySelector("#map .touch")?.title), "Landing 92/100 · Smooth");
      await p.evaluate(() => void window.gl.fitBounds([[150, -45], [185, -15]], { duration: 0 }));
      await idle(p);
      const shot = artifactPath("map-logbook.png");
      await p.locator("#map").screenshot({ path: shot });
      console.log(`logbook map screenshot: ${shot}`);

      // The tip: a failed outline fetch warns, draws the dots and is asked again next time.
      const warned = [];
      p.on("console", (m) => m.type() === "warning" && m.text().startsWith("map: the tip's outlines:") && warned.push(m.text()));
      await p.evaluate(() => {
        const real = window.fetch;
        window.fetched = [];
        window.fetch = (url, ...rest) => {
          window.fetched.push(String(url));
          if (String(url).endsWith("countries.json") && window.fetched.length === 1) return Promise.resolve(new Response("", { status: 503 }));
          return real(url, ...rest);
        };
        window.tbnMap.show("tip");
      });
      // Pins and the chosen flight's touchdown badge are the logbook's only.
      assert.deepEqual(await p.evaluate(() => ["#map .pin", "#map .touch"].map((s) => document.querySelectorAll(s).length)), [0, 0]);
      const before = await p.evaluate(() => ({ center: window.gl.getCenter().toArray(), padding: window.gl.getPadding() }));
      const countries = { areas: "countries", level: { GI: "on", NZ: "on" }, spots: { GI: { lat: 36.14, lon: -5.35 } }, names: { NZ: "<i>Aotearoa</i>" } };
      await p.evaluate((wanted) => window.tbnMap.achievementTip(wanted, {}), countries);
      await until(p, () => window.fetched.length === 1, undefined, "the first fetch");
      const firstTry = await p.evaluate(async () => (await window.gl.getSource("tip-areas").getData()).features.length);
      assert.equal(firstTry, 0);
      await p.evaluate((wanted) => window.tbnMap.achievementTip(wanted, {}), countries);
      const drawnAreas = await p.evaluate(async () => ({
        areas: (await window.gl.getSource("tip-areas").getData()).features.length,
        dots: (await window.gl.getSource("tip-points").getData()).features.map((f) => f.properties.code),
        fetched: window.fetched,
      }));
      assert.deepEqual(drawnAreas, { areas: 234, dots: ["GI"], fetched: ["outlines/countries.json", "outlines/countries.json"] });
      await until(p, () => true, undefined, "the console");
      assert.equal(warned.length, 1, "warned once");
      assert.match(warned[0], /outlines\/countries\.json: 503/);

      await p.evaluate(() => window.tbnMap.achievementTip({ areas: "states", level: { "US-CA": "on" }, frame: { lat: 39, lon: -98, zoom: 3 } }, {}));
      const states = await p.evaluate(async () => (await window.gl.getSource("tip-areas").getData()).features.length);
      assert.equal(states, 50);
      const primary = await p.evaluate(async () => (await import("/shared.js")).palette().primary);
      const shaded = await p.evaluate(() => ["US-CA", "US-TX"].map((id) => window.gl.getFeatureState({ source: "tip-areas", id })));
      assert.deepEqual(shaded, [
        { fill: 0.42, edge: 0.9, colour: primary, ink: primary, width: 1.3, lit: false },
        { fill: 0, edge: 0.26, colour: primary, ink: primary, width: 0.7, lit: false },
      ]);
      assert.equal(await p.evaluate(() => window.gl.getLayoutProperty("tip-fill", "visibility")), "visible");
      const focused = await p.evaluate(() =>
        ["US-CA", "US-TX"].map((code) => {
          window.tbnMap.tipFocus(code, false);
          return ["US-CA", "US-TX"].map((id) => window.gl.getFeatureState({ source: "tip-areas", id }).lit);
        }),
      );
      assert.deepEqual(focused, [
        [true, false],
        [false, true],
      ]);
      await idle(p);
      const tipShot = artifactPath("map-tip-states.png");
      await p.locator("#map").screenshot({ path: tipShot });

      // Leaving the tip puts the old padding back and leaves what is in view where it was.
      const inView = () => p.evaluate(() => {
          const pt = window.gl.project([-100, 40]);
          return [Math.round(pt.x), Math.round(pt.y)];
        });
      const seen = await inView();
      assert.notDeepEqual(await p.evaluate(() => window.gl.getPadding()), before.padding);
      await p.evaluate(() => window.dispatchEvent(new CustomEvent("choose-view", { detail: "logbook" })));
      assert.deepEqual(await p.evaluate(() => window.gl.getPadding()), before.padding);
      assert.deepEqual(await inView(), seen);
      assert.equal(await p.evaluate(() => window.gl.getLayoutProperty("tip-fill", "visibility")), "none");

      // "Direct" draws the logbook again along great circles; a round trip stays as flown.
      await p.evaluate(() => window.tbnMap.setLogPaths("direct"));
      const direct = await p.evaluate(() =>
        Object.fromEntries(window.gl.getLayer("log-flights").implementation.lines().map((f) => [f.properties.id, f.geometry.coordinates.length])),
      );
      assert.deepEqual(direct, { f1: 65, f2: 65, f3: 3, f4: 3 });

      // Auckland–Los Angeles, laid out east of 180°, is drawn where the map shows the world west
      // of it too.
      const east = await p.evaluate(() => {
        const line = window.gl.getLayer("log-flights").implementation.lines().find((f) => f.properties.id === "f1");
        const [lon, lat] = line.geometry.coordinates.find((c) => c[0] > 200);
        window.tbnMap.select(null, false);
        window.gl.jumpTo({ center: [lon - 360, lat], zoom: 4 });
        return [lon - 360, lat];
      });
      await idle(p);
      about(await drawnAlpha(p, east), 0.7, "a line across 180° seen from the west");

      // A profile's flights: another pilot's points without a place are left out; one is lit.
      await p.evaluate(() => {
        window.tbnMap.show("profile");
        window.tbnMap.profileFlights([
          { id: "p1", label: "<i>theirs</i>", track: [[-36, 174], [null, 175], [-35, "x"], [-34, 176]], from: null, to: null },
          { id: "p2", label: "other", track: [[-40, 170], [-39, 171]], from: null, to: null },
        ]);
        window.tbnMap.lightProfile("p2");
      });
      const theirs = await p.evaluate(async () => ({
        lines: (await window.gl.getSource("pf-flights").getData()).features.map((f) => f.geometry.coordinates),
        lit: ["p1", "p2"].map((id) => window.gl.getFeatureState({ source: "pf-flights", id }).lit),
        shown: ["pf-flights", "log-flights"].map((id) => window.gl.getLayoutProperty(id, "visibility")),
      }));
      assert.deepEqual(theirs, {
        lines: [
          [[170, -40], [171, -39]],
          [[174, -36], [176, -34]],
        ],
        lit: [false, true],
        shown: ["visible", "none"],
      });
    }));

  // One map for the cases of its lines, each a part that starts where the last left it: a map loaded
  // for each would cost more than the cases. The first wants a map that hasn't drawn a line yet.
  // The small map: the pixels read are at places well inside it, the frames compared whole, and
  // the pointer goes where the panel leaves the map free.
  test("the logbook's lines on one map", WEBGL, (t) =>
    page("index.html", { ...MAIN, viewport: SMALL_MAP, prepare: mapHosts(tiles.hosts), answers: answers() }, async (p) => {
      await drawn(p);
      await loadMap(p);
      await t.test("an empty logbook map readies the lines' program without drawing: the first flights compile nothing", async () => {
        await p.evaluate(() => {
          window.tbnMap.show("logbook");
          window.gl.jumpTo({ center: [170, -30], zoom: 2 });
          window.gl.setLayoutProperty("log-flights", "visibility", "none");
        });
        await idle(p);
        const seen = await p.evaluate(async () => {
          const map = window.gl;
          const gl = map.getCanvas().getContext("webgl2");
          const compiles = [];
          const own = WebGL2RenderingContext.prototype.shaderSource;
          WebGL2RenderingContext.prototype.shaderSource = function (shader, source) {
            if (source.includes("u_points")) compiles.push(source.length);
            return own.call(this, shader, source);
          };
          const frame = (shown) =>
            new Promise((resolve) => {
              map.setLayoutProperty("log-flights", "visibility", shown ? "visible" : "none");
              map.once("render", () => {
                const out = new Uint8Array(gl.drawingBufferWidth * gl.drawingBufferHeight * 4);
                gl.readPixels(0, 0, gl.drawingBufferWidth, gl.drawingBufferHeight, gl.RGBA, gl.UNSIGNED_BYTE, out);
                resolve(out);
              });
              map.triggerRepaint();
            });
          const hidden = await frame(false);
          const shown = await frame(true);
          const readied = compiles.length;
          let differ = 0;
          for (let i = 0; i < shown.length; i++) if (shown[i] !== hidden[i]) differ++;
          const place = (code, latitude, longitude) => ({ code, latitude, longitude });
          window.tbnMap.flights([{ id: "a", label: "a", track: [], from: place("NZAA", -37, 174.8), to: place("NZWN", -41.3, 174.8) }]);
          await new Promise((resolve) => map.once("idle", resolve));
          WebGL2RenderingContext.prototype.shaderSource = own;
          return { readied, differ, after: compiles.length - readied };
        });
        assert.deepEqual(seen, { readied: 1, differ: 0, after: 0 });
        assert.ok((await drawnAlpha(p, [174.8, -37], [174.8, -41.3])) > 0.6, "the first flight drawn");
      });
      await t.test("new flights and their airports land on a still map together", async () => {
        const flight = (id, from, to) => ({ id, label: id, track: [], from, to });
        await p.evaluate((list) => {
          window.tbnMap.show("logbook");
          window.gl.jumpTo({ center: [170, -30], zoom: 2 });
          window.tbnMap.flights(list);
        }, [flight("a", AKL, WLG)]);
        await idle(p);
        const seen = await p.evaluate(async (list) => {
          const map = window.gl;
          const own = map.painter.render;
          const frames = [];
          map.painter.render = function (...args) {
            frames.push(map.isSourceLoaded("log-airports"));
            return own.apply(this, args);
          };
          window.tbnMap.flights(list);
          // A frame asked for at once, as the next one comes before the worker's answer with a big
          // logbook: it waits for the airports.
          map.redraw();
          await new Promise((resolve) => map.once("idle", resolve));
          map.painter.render = own;
          const airports = map.queryRenderedFeatures({ layers: ["log-airports"] }).map((f) => f.properties.code);
          return { frames, airports: [...new Set(airports)].sort() };
        }, [flight("b", SYD, NAN)]);
        // Frames after the first are the labels' placement settling, no longer waiting on anything.
        assert.ok(seen.frames.length > 0 && seen.frames.every(Boolean), `frames drawn with the airports loaded: ${seen.frames}`);
        assert.deepEqual(seen.airports, ["NFFN", "YSSY"]);
      });
      await t.test("a new logbook the size of the last is drawn in the last one's place, none of the old left", async () => {
        await showAlong(p, [along("a", -25), along("b", -35)]);
        assert.ok((await drawnAlpha(p, [160, -25], [178, -25])) > 0.6, "the first logbook drawn");
        await showAlong(p, [along("c", -20), along("d", -40)]);
        const cover = {};
        for (const lat of [-20, -40, -25, -35]) cover[lat] = await drawnAlpha(p, [160, lat], [178, lat]);
        assert.ok(cover[-20] > 0.6 && cover[-40] > 0.6, `the new lines drawn: ${JSON.stringify(cover)}`);
        assert.ok(cover[-25] < 0.05 && cover[-35] < 0.05, `the old lines gone: ${JSON.stringify(cover)}`);
      });
      await t.test("a frame that changes nothing of the lines lays their last drawing over the map; a hover or a move draws them again", async () => {
        await showAlong(p, [along("a", -25), along("b", -35)]);
        const before = await drawnAlpha(p, [160, -25], [178, -25]);
        // Which program each draw call of a frame was made with: the lines' own, or the one laying them over.
        const frame = (change) =>
          p.evaluate(async (change) => {
            const map = window.gl;
            const proto = WebGL2RenderingContext.prototype;
            const own = proto.drawArrays;
            const seen = { lines: 0, over: 0 };
            proto.drawArrays = function (...args) {
              const program = this.getParameter(this.CURRENT_PROGRAM);
              if (program && this.getUniformLocation(program, "u_points")) seen.lines++;
              if (program && this.getUniformLocation(program, "u_drawn")) seen.over++;
              return own.apply(this, args);
            };
            try {
              await new Promise((resolve) => {
                map.once("render", resolve);
                if (change === "hover") window.tbnMap.hover("a");
                else if (change === "move") map.jumpTo({ center: [170.5, -30] });
                map.triggerRepaint();
              });
            } finally {
              proto.drawArrays = own;
            }
            return seen;
          }, change);
        assert.deepEqual(await frame("nothing"), { lines: 0, over: 1 });
        about(await drawnAlpha(p, [160, -25], [178, -25]), before, "the line as it was");
        assert.deepEqual(await frame("hover"), { lines: 1, over: 1 });
        assert.deepEqual(await frame("move"), { lines: 1, over: 1 });
      });
      // Nothing hovered for the next part.
      await p.evaluate(() => window.tbnMap.hover(null));
      await t.test("a big logbook: every line is drawn in full at any zoom, and the pointer finds it among the rest", async () => {
        // 1,500 flights of 40 points, 0.01° apart (9 px at zoom 9); the first turns back 0.01° for
        // one point.
        const bend = [-38.5 + 0.01, 172];
        await p.evaluate((bend) => {
          const flights = Array.from({ length: 1500 }, (_, i) => ({
            id: `f${i}`,
            label: `Flight ${i}`,
            track: Array.from({ length: 40 }, (_, k) => [-38.5 - (i % 50) * 0.05, 171 + k * 0.05 + Math.floor(i / 50) * 0.01]),
            from: null,
            to: null,
          }));
          flights[0].track[20] = bend;
          window.tbnMap.show("logbook");
          window.gl.jumpTo({ center: [172, -38.5], zoom: 2 });
          window.tbnMap.flights(flights);
        }, bend);
        await idle(p);
        assert.ok((await drawnAlpha(p, [172, -38.5])) > 0.6, "far out the lines are drawn");

        // The bend in the middle of what the panel and the map's buttons leave free, for the pointer.
        await p.evaluate((bend) => {
          const { left, right } = window.tbnMap.room();
          window.gl.jumpTo({ center: [bend[1], bend[0]], zoom: 9, padding: { left, top: 0, right, bottom: 0 } });
        }, bend);
        await idle(p);
        about(await drawnAlpha(p, [bend[1], bend[0]]), 0.7, "close in the line goes through the bend");
        const screen = await p.evaluate((bend) => {
          const pt = window.gl.project([bend[1], bend[0]]);
          const box = window.gl.getCanvas().getBoundingClientRect();
          return [box.left + pt.x, box.top + pt.y];
        }, bend);

        // Hovering the bend lights its flight, and the tip names it.
        await p.mouse.move(screen[0] + 1, screen[1]);
        await until(p, () => window.tbnMap.logState().lit.includes("f0"), undefined, "the flight lit");
        assert.deepEqual((await look(p)).lit, ["f0"]);
        assert.match(await p.textContent(".map-tip"), /^Flight 0/);
      });
    }));
});
