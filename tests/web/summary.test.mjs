// The flight summary window's page: the card and the map framed to the flight (across the date line,
// without a track, a landing or airports), a "summary" event redrawing it, Save and Copy with their
// answers, the flight's export, the look switch followed by a second page, and only the window's six
// commands called.
import assert from "node:assert/strict";
import fs from "node:fs";
import { describe, test } from "node:test";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { WEBGL } from "./support/map-page.mjs";
import { keepSnackbars, keepToasts, until } from "./support/page-helpers.mjs";

const { page, newContext } = pageTests();

const ALLOWED = ["export_logbook", "flight", "ignore_clipboard", "save_summary", "show_saved", "summary_flight"];
const ADDRESS = "summary.html?label=summary";
const VIEW = { viewport: { width: 1080, height: 900 }, timezoneId: "UTC" };
const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

const place = (code, latitude, longitude, town) => ({ code, iata: null, name: null, town, latitude, longitude });
const WLG = place("NZWN", -41.327, 174.805, "Wellington");
const AKL = place("NZAA", -37.008, 174.792, "Auckland");
const NAN = place("NFFN", -17.755, 177.443, "Nadi");
const APW = place("NSFA", -13.83, -171.997, "Apia");

// A straight track of n points between two places, its longitudes as a simulator gives them.
function track(from, to, n) {
  const points = [];
  let span = to.longitude - from.longitude;
  if (span > 180) span -= 360;
  if (span < -180) span += 360;
  for (let i = 0; i < n; i++) {
    const f = i / (n - 1);
    let lon = from.longitude + span * f;
    if (lon > 180) lon -= 360;
    if (lon < -180) lon += 360;
    points.push({ t: 1772667000 + i * 30, lat: from.latitude + (to.latitude - from.latitude) * f, lon, alt: 20000, gnd: 20000, gs: 300 });
  }
  return points;
}

// Late on 4 March by UTC, the 5th by the flight's own clock (UTC+13).
const WLG_AKL = {
  id: "20260305-123000",
  aircraft: "Airbus A320neo",
  model: "A20N",
  registration: "ZK-OXA",
  callsign: "<b>ANZ</b>123",
  airline: "Air New Zealand",
  origin: WLG,
  destination: AKL,
  started: 1772667000,
  ended: 1772671500,
  parked: 1772671200,
  takeoff: { t: 1772667600, lat: WLG.latitude, lon: WLG.longitude },
  touchdown: { t: 1772670900, lat: AKL.latitude, lon: AKL.longitude, rateFpm: -142, g: 1.1, speedKt: 130, bounces: 0 },
  distanceNm: 262,
  points: track(WLG, AKL, 120),
  landingScore: 87,
  utcOffsetMin: 780,
};

const DATE_LINE = {
  ...WLG_AKL,
  id: "20260306-080000",
  callsign: "FJ251",
  airline: null,
  origin: NAN,
  destination: APW,
  points: track(NAN, APW, 200),
  landingScore: 55,
  touchdown: { ...WLG_AKL.touchdown, rateFpm: -480 },
};
const NO_TRACK = { ...WLG_AKL, id: "20260307-080000", callsign: "ANZ5", points: [] };
const NO_LANDING = { ...WLG_AKL, id: "20260308-080000", callsign: "ANZ7", touchdown: null, landingScore: undefined };
const NO_AIRPORTS = { ...NO_TRACK, id: "20260309-080000", callsign: "ZK-NOW", origin: null, destination: null };

const answersFor = (flight, more = {}) => ({ summary_flight: { ok: flight.id }, flight: { ok: flight }, ...more });

const commands = async (p) => (await p.calls()).map((c) => c.cmd);

async function onlyItsCommands(p) {
  const called = await commands(p);
  assert.deepEqual(
    called.filter((cmd) => !ALLOWED.includes(cmd)),
    [],
    "no command outside the window's six, no event emitted",
  );
}

// Waits for the picture of the flight whose title begins as given.
async function drawnAs(p, title) {
  await until(
    p,
    (t) => document.body.dataset.state === "ready" && document.getElementById("sc-from").textContent === t,
    title,
    `the picture of ${title}`,
  );
}

const card = (p) =>
  p.evaluate(async () => {
    const { summaryMap } = await import("/summary.js");
    const map = summaryMap();
    const shown = (id) => !document.getElementById(id).hidden;
    const text = (id) => document.getElementById(id).textContent;
    const bounds = map && shown("summary-map") ? map.getBounds() : null;
    return {
      route: [text("sc-from"), shown("sc-arrow") ? text("sc-arrow") : "", text("sc-to")].join(" ").trim(),
      places: text("sc-places"),
      date: text("sc-date"),
      who: text("sc-who"),
      markup: document.querySelectorAll("#summary-card b").length,
      figures: [...document.querySelectorAll(".sc-figure")].map((f) =>
        [...f.children].map((c) => (c.dataset.tone ? `${c.textContent} (${c.dataset.tone})` : c.textContent)).join(" "),
      ),
      map: shown("summary-map"),
      span: bounds ? [bounds.getEast() - bounds.getWest(), bounds.getCenter().lng] : null,
    };
  });

describe("flight summary", () => {
  test(
    "draws the card and the framed map, and each summary event redraws it with another flight",
    WEBGL,
    () =>
      page(ADDRESS, { ...VIEW, answers: answersFor(WLG_AKL) }, async (p) => {
        await drawnAs(p, "NZWN");
        assert.deepEqual(await p.evaluate(() => window.__standin.order.slice(0, 3)), [
          "listen summary",
          "invoke summary_flight",
          "invoke flight",
        ]);
        const first = await card(p);
        assert.deepEqual(
          { ...first, span: undefined },
          {
            route: "NZWN → NZAA",
            places: "Wellington → Auckland",
            date: "Thursday, 5 March 2026",
            who: "Air New Zealand · <b>ANZ</b>123 · Airbus A320neo · ZK-OXA",
            markup: 0,
            figures: ["Block 1 h 10 min", "Air 55 min", "Distance 262 nm", "Landing 87/100 Smooth (tertiary)"],
            map: true,
            span: undefined,
          },
        );
        assert.ok(first.span[0] < 20 && Math.abs(first.span[1] - 174.8) < 1, `framed to the flight: ${first.span}`);
        await p.locator("#summary-picture").screenshot({ path: artifactPath("summary-page.png") });

        const cases = [
          [DATE_LINE, "NFFN", (c) => {
            assert.deepEqual(c.figures.slice(-1), ["Landing 55/100 Hard (error)"]);
            assert.ok(c.span[0] < 40, `across the date line in one piece: ${c.span}`);
            assert.ok(Math.abs(c.span[1]) > 170, `centred on the date line: ${c.span}`);
          }],
          [NO_TRACK, "NZWN", (c) => {
            assert.equal(c.map, true, "drawn between its airports");
            assert.ok(c.span[0] < 20, `${c.span}`);
          }],
          [NO_LANDING, "NZWN", (c) => assert.deepEqual(c.figures, ["Block 1 h 10 min", "Distance 262 nm"])],
          [NO_AIRPORTS, "ZK-NOW", (c) => {
            assert.equal(c.map, false, "only the card");
            assert.equal(c.places, "");
          }],
        ];
        for (const [flight, title, check] of cases) {
          await p.evaluate((f) => window.__standin.answer("flight", { ok: f }), flight);
          await p.fire("summary", flight.id);
          await drawnAs(p, title);
          await until(p, (who) => document.getElementById("sc-who").textContent.includes(who), flight.callsign, flight.id);
          check(await card(p));
        }
        const asked = (await p.calls()).filter((c) => c.cmd === "flight").map((c) => c.args.id);
        assert.deepEqual(asked, [WLG_AKL.id, ...cases.map(([f]) => f.id)]);
        await onlyItsCommands(p);
      }),
  );

  test("Save sends the PNG for the flight shown and answers with a toast, nothing or the snackbar", WEBGL, () =>
    page(
      ADDRESS,
      { ...VIEW, answers: answersFor(WLG_AKL, { save_summary: { ok: "Flight ANZ123.png" }, show_saved: { ok: null } }) },
      async (p) => {
        await drawnAs(p, "NZWN");
        await keepToasts(p);
        await p.click("#summary-save");
        await until(p, () => !!document.querySelector(".m3-toast .summary-show"), null, "the toast");
        const [sent] = (await p.calls()).filter((c) => c.cmd === "save_summary");
        const png = Buffer.from(sent.bytes);
        fs.writeFileSync(artifactPath("summary-saved.png"), png);
        assert.deepEqual([...png.subarray(0, 8)], PNG_SIGNATURE);
        const size = await p.evaluate(() => {
          const r = document.getElementById("summary-picture").getBoundingClientRect();
          return [r.width, r.height];
        });
        assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], size, "the picture's size at a pixel ratio of 1");
        assert.deepEqual(sent.headers, { "x-flight": WLG_AKL.id });
        assert.deepEqual(await p.evaluate(() => window.toasts), ["Saved as Flight ANZ123.png"]);
        await p.click(".m3-toast .summary-show");
        await until(p, () => window.__standin.calls.some((c) => c.cmd === "show_saved"), null, "show_saved");

        await p.evaluate(() => {
          document.querySelector(".m3-toast")?.remove();
          window.__standin.answer("save_summary", { ok: null });
        });
        await p.click("#summary-save");
        await until(p, () => window.__standin.calls.filter((c) => c.cmd === "save_summary").length === 2 && !document.getElementById("summary-save").disabled);
        assert.equal(await p.locator(".m3-toast, .m3-snackbar").count(), 0, "a cancelled dialog shows nothing");

        await p.evaluate(() => window.__standin.answer("save_summary", { error: "couldn't write it: No space left on device" }));
        await p.click("#summary-save");
        await until(p, () => !!document.querySelector(".m3-snackbar-text"), null, "the snackbar");
        assert.equal(await p.textContent(".m3-snackbar-text"), "Couldn't save the picture: couldn't write it: No space left on device");
        await onlyItsCommands(p);
      },
    ));

  test("Copy puts the PNG on the clipboard after ignore_clipboard, even when that is refused", WEBGL, () =>
    page(
      ADDRESS,
      { ...VIEW, answers: answersFor(NO_AIRPORTS, { ignore_clipboard: { error: "Command ignore_clipboard not found" } }) },
      async (p) => {
        await drawnAs(p, "ZK-NOW");
        await p.evaluate(() => {
          Object.defineProperty(navigator, "clipboard", {
            value: {
              write: async (items) => {
                const blob = await items[0].getType("image/png");
                window.copied = { types: items[0].types, head: [...new Uint8Array(await blob.slice(0, 8).arrayBuffer())] };
              },
            },
          });
        });
        await keepToasts(p);
        await p.click("#summary-copy");
        await until(p, () => !!window.copied, null, "the copy");
        assert.deepEqual(await p.evaluate(() => window.copied), { types: ["image/png"], head: PNG_SIGNATURE });
        assert.deepEqual(await commands(p), ["summary_flight", "flight", "ignore_clipboard"]);
        await until(p, () => window.toasts.includes("Copied"), null, "the toast");
      },
    ));

  test("exports the flight shown as CSV, GPX or KML, telling what was written or the refusal; none without a flight", WEBGL, () =>
    page(ADDRESS, { ...VIEW, answers: answersFor(WLG_AKL, { export_logbook: { wait: true } }) }, async (p) => {
      await drawnAs(p, "NZWN");
      await keepToasts(p);
      await keepSnackbars(p);
      const buttons = () => {
        const row = document.getElementById("summary-export");
        return row.hidden ? null : [...row.querySelectorAll("button")].map((b) => [b.textContent, b.disabled]);
      };
      assert.deepEqual(await p.evaluate(buttons), [["CSV", false], ["GPX", false], ["KML", false]]);
      await p.locator("#summary-export").screenshot({ path: artifactPath("summary-export.png") });
      const cases = [
        ["KML", { ok: { name: "ANZ123 NZWN-NZAA.kml", flights: 1, leftOut: 0 } }, "1 flight exported to ANZ123 NZWN-NZAA.kml"],
        ["CSV", { ok: null }, null],
        ["GPX", { error: "no such flight" }, "Couldn't export the flight: no such flight"],
      ];
      for (const [label, answer, said] of cases) {
        const before = await p.evaluate(() => window.toasts.length + window.snackbars.length);
        await p.locator("#summary-export button", { hasText: label }).click();
        await until(p, () => document.querySelector("#summary-export button").disabled, undefined, "the export to start");
        await p.evaluate((r) => window.__standin.settle("export_logbook", r), answer);
        await until(p, () => !document.querySelector("#summary-export button").disabled, undefined, "the export's end");
        if (said) await until(p, (n) => window.toasts.length + window.snackbars.length > n, before, said);
        assert.deepEqual(await p.evaluate((n) => [...window.toasts, ...window.snackbars].slice(n), before), said ? [said] : [], label);
      }
      const asked = (await p.calls()).filter((c) => c.cmd === "export_logbook").map((c) => c.args);
      assert.deepEqual(asked, cases.map(([label]) => ({ kind: label.toLowerCase(), id: WLG_AKL.id })));
      await onlyItsCommands(p);

      // A flight that can't be opened leaves nothing to export.
      await p.evaluate(() => window.__standin.answer("flight", { error: "no such flight" }));
      await p.fire("summary", "20260310-080000");
      await until(p, () => document.body.dataset.state === "failed", undefined, "the note");
      assert.equal(await p.evaluate(buttons), null);
    }));

  test("the look switch keeps summary-theme, and a second page of the same context follows it", WEBGL, async () => {
    const context = await newContext(VIEW);
    try {
      await page(ADDRESS, { context, answers: answersFor(NO_AIRPORTS) }, async (first) => {
        await drawnAs(first, "ZK-NOW");
        await page(ADDRESS, { context, answers: answersFor(NO_AIRPORTS) }, async (second) => {
          await drawnAs(second, "ZK-NOW");
          const look = (p) =>
            p.evaluate(() => ({
              look: document.getElementById("summary-picture").dataset.look,
              on: document.getElementById("summary-dark").checked,
              card: getComputedStyle(document.getElementById("summary-card")).backgroundColor,
            }));
          const dark = await look(second);
          assert.deepEqual([dark.look, dark.on], ["dark", true], "dark until chosen otherwise");
          await first.click("#summary-dark");
          assert.equal(await first.evaluate(() => localStorage.getItem("summary-theme")), "light");
          await until(second, () => document.getElementById("summary-picture").dataset.look === "light" && document.body.dataset.state === "ready");
          const light = await look(second);
          assert.equal(light.on, false);
          assert.notEqual(light.card, dark.card, "the card's colours changed");
          await onlyItsCommands(second);
        });
        await onlyItsCommands(first);
      });
    } finally {
      await context.close();
    }
  });
});
