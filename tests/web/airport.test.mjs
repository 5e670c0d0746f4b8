// The airport panel on a recording map with canned answers: the load sequence and its late
// answers, the weather and runway words, the charts kept per airport, the banner, and outside
// texts set as text.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { pauseClock, until } from "./support/page-helpers.mjs";

const { page } = pageTests();

const end = (name, heading, lat, lon, flags = {}) => ({
  active: !!(flags.arrivals || flags.departures),
  arrivals: !!flags.arrivals,
  crosswindKt: flags.cross ?? null,
  departures: !!flags.departures,
  heading,
  headwindKt: flags.head ?? null,
  lat,
  lon,
  name,
});

const RUNWAYS = [
  {
    ends: [end("06L", 83, 33.9491, -118.4312), end("24R", 263, 33.9521, -118.4019, { arrivals: true, departures: true, head: 12, cross: -3.4 })],
    lengthFt: 8926,
    surface: "CONC-G",
    widthFt: 150,
  },
  {
    ends: [end("07R", 83, 33.9348, -118.4192), end("25L", 263, 33.9372, -118.3823, { arrivals: true, departures: true, head: 12, cross: -3.4 })],
    lengthFt: 11095,
    surface: "ASPH",
    widthFt: 200,
  },
];

const METAR = {
  station: "KLAX",
  observed: 1748779200,
  raw: "KLAX 011200Z 25012KT 10SM FEW015 BKN250 18/12 A2992",
  category: "VFR",
  windFrom: 250,
  windKt: 12,
  gustKt: null,
  visibilitySm: 10,
  visibilityMore: false,
  tempC: 18,
  dewC: 12,
  qnhHpa: 1013,
  weather: null,
  clouds: [
    { cover: "FEW", baseFt: 1500 },
    { cover: "BKN", baseFt: 25000 },
  ],
};

const ATIS = { source: "faa", station: "KLAX", letter: "K", text: "LAX ATIS INFO K. LDG RWY 24R 25L.", arrivals: ["24R", "25L"], departures: ["24R", "25L"] };

function answer({ code = "KLAX", heard = true, metar = METAR, local = null, atis = ATIS, runways = RUNWAYS, inUseFrom = "faa", fromMap } = {}) {
  const a = {
    airport: {
      code,
      country: "US",
      elevationFt: 128,
      iata: code === "KLAX" ? "LAX" : null,
      inUseFrom,
      latitude: 33.9425,
      longitude: -118.4081,
      name: code === "KLAX" ? "Los Angeles International Airport" : `${code} Field`,
      runways,
      size: "large",
      town: "Los Angeles",
    },
    atis,
    conditions: {
      byType: [
        { key: "general", label: "General aviation", rating: "great", reasons: [] },
        { key: "airliner", label: "Airliner", rating: "okay", reasons: ["Wind 12 kt"] },
      ],
      factors: [],
      rating: "great",
      reasons: [],
    },
    heard,
    local,
    metar,
  };
  if (fromMap !== undefined) a.runwaysFromMap = fromMap;
  return a;
}

const bare = (code, extra = {}) => answer({ code, heard: false, metar: null, atis: null, inUseFrom: null, runways: RUNWAYS.map(unmarked), ...extra });
function unmarked(r) {
  return { ...r, ends: r.ends.map((e) => ({ ...e, active: false, arrivals: false, departures: false, headwindKt: null, crosswindKt: null })) };
}

// Everything the panel asks besides the airport, answered plainly.
const QUIET = {
  airport_parking: { ok: { from: "sim", spots: [{ kind: "gate-heavy", name: "A1", lat: 33.94, lon: -118.41 }], why: null } },
  airport_banner: { ok: { banner: null, canChange: false } },
  airport_procedures: { ok: { charts: [], canChange: false, cycle: { id: "2506", current: true } } },
  airport_chart: { ok: { airspaces: {}, navaids: {}, points: {}, frequencies: [{ name: "LOS ANGELES TOWER", kind: "Tower", mhz: "133.900", primary: true }], credit: "x" } },
};

const ready = (p) => until(p, () => !!window.__airportView, undefined, "the view to load");
const mapCalls = (p) => p.evaluate(() => window.__airportView.calls);
const asked = async (p, cmd) => (await p.calls()).filter((c) => c.cmd === cmd).map((c) => c.args);
const textOf = (p, selector) => p.evaluate((s) => [...document.querySelectorAll(s)].filter((n) => !n.closest("[hidden]")).map((n) => n.textContent.trim()), selector);
const openAt = (p, code) =>
  p.evaluate((c) => {
    const view = window.__airportView.view;
    view.open(c);
    view.shown();
  }, code);

describe("the airport panel", () => {
  test("shows the bare header at once, then the answer, and asks what's heard when nothing was", async () => {
    await page("airport-view.html", { answers: { ...QUIET, airport_info: { wait: true }, airport_heard: { wait: true } } }, async (p) => {
      await ready(p);
      await openAt(p, "klax");
      assert.deepEqual(await textOf(p, ".ap-code"), ["KLAX"]);
      assert.equal(await p.evaluate(() => document.querySelector(".ap-progress").hidden), false);
      assert.equal(await p.evaluate(() => document.querySelector(".ap-tabs").hidden), true);
      assert.deepEqual(await asked(p, "airport_heard"), []);

      await p.evaluate((a) => window.__standin.settle("airport_info", { ok: a }), bare("KLAX"));
      await until(p, () => window.__standin.calls.some((c) => c.cmd === "airport_heard"), undefined, "airport_heard");
      assert.deepEqual(await asked(p, "airport_heard"), [{ code: "KLAX", runways: [] }]);
      assert.deepEqual(await textOf(p, ".ap-name, .ap-where"), ["Los Angeles International Airport", "Los Angeles · United States · 128 ft"]);
      assert.equal(await p.evaluate(() => document.querySelector(".ap-progress").hidden), true);
      assert.match((await textOf(p, ".ap-weather"))[0], /Getting the latest report…/);
      assert.deepEqual(await textOf(p, ".ap-summary"), ["Which runways are in use comes with the weather."]);
      assert.equal(await p.evaluate(() => document.querySelector(".ap-cond").hidden), true, "no verdict before anything is heard");

      await p.evaluate((a) => window.__standin.settle("airport_heard", { ok: a }), answer());
      await until(p, () => !!document.querySelector(".ap-tile"), undefined, "the weather");
      assert.deepEqual(await textOf(p, ".ap-summary"), ["In use: 24R and 25L, as the airport's ATIS has it."]);
      assert.deepEqual(await textOf(p, ".ap-cond"), ["Great conditions · General aviation"]);
      assert.deepEqual(await textOf(p, ".ap-tile-label"), ["Wind", "Visibility", "Cloud", "Temperature", "Pressure", "Now"]);
      assert.deepEqual(await textOf(p, ".ap-tile-value"), ["navigation250° 12 kt", "10 mi", "FEW 1,500 ft", "18°C", "29.92 inHg", "Mostly cloudy"]);
      assert.deepEqual(await textOf(p, ".ap-tile-sub"), ["BKN 25,000 ft", "Dew point 12°C", "1,013 hPa"]);
      assert.deepEqual(await textOf(p, ".ap-atis .ap-card-title, .ap-atis .ap-note, .ap-atis-text"), ["campaignATIS K", "The FAA's digital ATIS", ATIS.text]);
      assert.deepEqual(await textOf(p, ".ap-freq"), ["TowerLOS ANGELES TOWER133.900"]);
      assert.deepEqual(await textOf(p, ".ap-runway-name"), ["07R / 25L", "06L / 24R"], "longest first");
      assert.deepEqual(await textOf(p, ".ap-runway-facts"), ["11,095 ft · 200 ft wide · Asphalt", "8,926 ft · 150 ft wide · Concrete"]);

      const placed = (await mapCalls(p)).filter((c) => c[0] === "airport");
      assert.equal(placed.length, 2);
      assert.deepEqual(placed[0].slice(2), [true, null], "framed the first time, no wind line before the weather");
      assert.deepEqual(placed[1].slice(2), [false, { from: 250, text: "250° 12 kt" }], "the same airport isn't framed again");
      assert.deepEqual((await mapCalls(p)).find((c) => c[0] === "parking")[1], QUIET.airport_parking.ok.spots);
    });
  });

  test("a failed airport_heard stops the waiting, and a failed airport_info leaves the header with its sentence", async () => {
    const answers = { ...QUIET, airport_info: { ok: bare("KLAX") }, airport_heard: { error: "the weather service is down" } };
    await page("airport-view.html", { answers }, async (p) => {
      await ready(p);
      await openAt(p, "KLAX");
      await until(p, () => !!document.querySelector(".ap-weather .ap-none"), undefined, "the weather card to stop waiting");
      assert.deepEqual(await textOf(p, ".ap-weather .ap-none"), ["No weather report from here."]);
      assert.deepEqual(await textOf(p, ".ap-summary"), ["No weather here, so no telling which runway's in use."]);

      await p.evaluate(() => window.__standin.answer("airport_info", { error: "XXXX isn't in the list of airports" }));
      await openAt(p, "XXXX");
      await until(p, () => !document.querySelector(".ap-error").hidden, undefined, "the sentence");
      assert.deepEqual(await textOf(p, ".ap-code, .ap-error"), ["XXXX", "XXXX isn't in the list of airports"]);
      assert.deepEqual(await p.evaluate(() => [".ap-tabs", ".ap-pane", ".ap-progress"].map((s) => document.querySelector(s).hidden)), [true, true, true]);
      const calls = await mapCalls(p);
      assert.deepEqual(calls.slice(-2), [["airport", null], ["chart", null]]);
    });
  });

  test("two quick opens never draw the first airport's late answers", async () => {
    const answers = { ...QUIET, airport_info: { wait: true }, airport_heard: { wait: true }, airport_banner: { wait: true } };
    await page("airport-view.html", { answers }, async (p) => {
      await ready(p);
      await openAt(p, "KLAX");
      await openAt(p, "KSFO");
      await p.evaluate((a) => window.__standin.settle("airport_info", { ok: a }), answer());
      await p.evaluate((a) => window.__standin.settle("airport_info", { ok: a }), bare("KSFO"));
      await until(p, () => window.__standin.calls.some((c) => c.cmd === "airport_heard"), undefined, "airport_heard");
      await p.evaluate(() => window.__standin.settle("airport_banner", { ok: { banner: { url: "https://example.org/klax.jpg", by: { handle: "kea" } }, canChange: true } }));
      await p.evaluate(() => window.__standin.settle("airport_banner", { ok: { banner: null, canChange: true } }));
      await until(p, () => !!document.querySelector(".ap-banner-tools button"), undefined, "KSFO's banner answer");
      assert.deepEqual(await textOf(p, ".ap-code, .ap-name"), ["KSFO", "KSFO Field"]);
      assert.deepEqual(await asked(p, "airport_heard"), [{ code: "KSFO", runways: [] }]);
      assert.equal(await p.evaluate(() => document.querySelector(".ap-banner").hidden), true, "KLAX's banner is dropped");
      assert.deepEqual(await textOf(p, ".ap-banner-tools button"), ["add_photo_alternateAdd banner"]);
      const placed = (await mapCalls(p)).filter((c) => c[0] === "airport").map((c) => c[1] && c[1].code);
      assert.deepEqual(placed, ["KSFO"]);
    });
  });

  test("an airport without runways takes the map's, which come back from airport_heard as the map's", async () => {
    const found = [{ ends: [end("09", 90, null, null), end("27", 270, null, null)], lengthFt: null, surface: null, widthFt: null }];
    const answers = { ...QUIET, airport_info: { ok: answer({ code: "NZXX", runways: [], inUseFrom: null, atis: null }) }, airport_heard: { wait: true } };
    await page("airport-view.html", { answers }, async (p) => {
      await ready(p);
      await p.evaluate((f) => {
        window.__airportView.mapAnswer = { how: {}, found: f };
      }, found);
      await openAt(p, "NZXX");
      await until(p, () => window.__standin.calls.some((c) => c.cmd === "airport_heard"), undefined, "the map's runways sent");
      assert.deepEqual(await textOf(p, ".ap-runways .ap-none"), ["No runways known here."]);
      assert.deepEqual(await asked(p, "airport_heard"), [{ code: "NZXX", runways: found }]);

      await p.evaluate(
        (a) => {
          window.__airportView.mapAnswer = { how: { "09/27": "map" }, found: [] };
          window.__standin.settle("airport_heard", { ok: a });
        },
        answer({ code: "NZXX", runways: found, inUseFrom: null, atis: null, fromMap: true }),
      );
      await until(p, () => !!document.querySelector(".ap-placed") && document.querySelector(".ap-placed").textContent !== "Not on the map yet", undefined, "the placement");
      assert.deepEqual(await textOf(p, ".ap-from-map, .ap-runway-name, .ap-placed"), ["From the map", "09 / 27", "Drawn where the map has it"]);
      const placed = (await mapCalls(p)).filter((c) => c[0] === "airport");
      assert.equal(placed.at(-1)[2], true, "reframed for the map's runways");
    });
  });

  test("the plan's runway is marked with a leading zero ignored, and the reasons follow the wind", async () => {
    await page("airport-view.html", { answers: { ...QUIET, airport_info: { ok: answer({ runways: [{ ...RUNWAYS[0], ends: [end("08L", 83, 1, 1), end("26R", 263, 1, 1.1, { arrivals: true, departures: true })] }] }) } } }, async (p) => {
      await ready(p);
      await p.evaluate(() => window.__airportView.view.render({ simbrief: { plan: { origin: "KLAX", destination: "NZAA", originRunway: "8L" } } }));
      await openAt(p, "KLAX");
      await until(p, () => !!document.querySelector(".ap-end"), undefined, "the runways");
      assert.deepEqual(await textOf(p, ".ap-end .ap-tag"), ["Your plan", "In use"]);
      assert.deepEqual(await textOf(p, ".ap-plan"), ["Your SimBrief plan takes off from 8L. That's not one in use for departures now; expect 26R instead."]);

      const words = await p.evaluate(() => {
        const { runwaySummary } = window.__airportView.view;
        const ends = [{ name: "09", arrivals: true, departures: true }, { name: "27" }];
        const of = (inUseFrom, metar, local) => runwaySummary({ heard: true, metar, local, airport: { inUseFrom, runways: [{ ends }] } }).words;
        return [
          of("calm", { windKt: 2, windFrom: 270 }, null),
          of("calm", { windKt: 10, windFrom: null }, null),
          of("calm", null, { windKt: null }),
          of("wind", { windKt: 12, windFrom: 90 }, null),
          of("wind", { windKt: null }, { windKt: 14, windFrom: 90 }),
          of("report", { windKt: 5 }, null),
        ];
      });
      assert.deepEqual(words, [
        "In use: 09, the longest runway, as it's calm. Landing and taking off either way.",
        "In use: 09, the longest runway, as the wind's variable. Landing and taking off either way.",
        "In use: 09, the longest runway, as it's calm. Landing and taking off either way.",
        "In use: 09, the way most into the wind. Landing and taking off this way.",
        "In use: 09, the way most into the local wind. Landing and taking off this way.",
        "In use: 09, as the weather report has it.",
      ]);
    });
  });

  test("shown again three minutes on asks what's heard, sooner doesn't", async () => {
    await page("airport-view.html", { clock: true, answers: { ...QUIET, airport_info: { ok: answer() }, airport_heard: { ok: answer() } } }, async (p) => {
      await ready(p);
      await pauseClock(p);
      await openAt(p, "KLAX");
      await until(p, () => !!document.querySelector(".ap-tile"), undefined, "the answer");
      const show = () => p.evaluate(() => (window.__airportView.view.hidden(), window.__airportView.view.shown()));
      await p.clock.runFor(179_000);
      await show();
      assert.deepEqual(await asked(p, "airport_heard"), [], "under 3 minutes");
      await p.clock.runFor(1_000);
      await show();
      assert.deepEqual(await asked(p, "airport_heard"), [{ code: "KLAX", runways: [] }]);
      assert.equal((await asked(p, "airport_info")).length, 1, "the answer is reused");
    });
  });

  test("the charts drawn are remembered per airport and dropped once no longer listed", async () => {
    const chart = (id, kind, more = {}) => ({ id, kind, name: `${id} <b>x</b>`, ident: id, status: "published", source: "faa", version: 1, transitions: ["SEAVU", "CLIFY"], ...more });
    const procs = { charts: [chart("DOTSS2", "star"), chart("RNAV-24R", "approach", { status: "draft", source: "site" })], canChange: false, cycle: { id: "2506", current: false } };
    const answers = { ...QUIET, airport_info: { ok: answer() }, airport_procedures: { ok: procs }, airport_procedure: { ok: { chart: { id: "DOTSS2", legs: [] } } } };
    await page("airport-view.html", { answers, storage: { "charts-shown": JSON.stringify({ EGLL: ["X1"], KLAX: ["GONE1"] }) } }, async (p) => {
      await ready(p);
      await openAt(p, "KLAX");
      await until(p, () => !!document.querySelector(".ap-chart"), undefined, "the charts");
      assert.deepEqual(JSON.parse(await p.evaluate(() => localStorage.getItem("charts-shown"))), { EGLL: ["X1"] }, "GONE1 isn't listed");
      assert.deepEqual(await textOf(p, ".ap-charts .ap-sub, .ap-chart, .ap-charts .ap-credit"), [
        "Arrivals (1)",
        "DOTSS2 <b>x</b>",
        "Approaches (1)",
        "RNAV-24R <b>x</b>Draft",
        "FAA CIFP, cycle 2506 (out of date) · Not for real navigation",
      ]);
      assert.equal(await p.evaluate(() => document.querySelector(".ap-chart").title), "Transitions: SEAVU, CLIFY");
      await p.locator(".ap-chart", { hasText: "DOTSS2" }).click();
      await until(p, () => window.__airportView.calls.some((c) => c[0] === "procedures" && c[1]), undefined, "the chart drawn");
      assert.deepEqual((await mapCalls(p)).filter((c) => c[0] === "procedures" && c[1]).at(-1), ["procedures", [{ id: "DOTSS2", legs: [] }], { fit: true }]);
      assert.deepEqual(JSON.parse(await p.evaluate(() => localStorage.getItem("charts-shown"))), { EGLL: ["X1"], KLAX: ["DOTSS2"] });
      assert.equal(await p.evaluate(() => document.querySelector(".ap-charts b")), null);
    });
  });

  test("outside texts go in as text and fetch nothing", async () => {
    const evil = '<img src=x onerror="window.pwned=1">';
    const metar = { ...METAR, raw: `KLAX 011200Z ${evil}`, weather: evil, clouds: [{ cover: evil, baseFt: 1200 }] };
    const atis = { source: "vatsim", station: `<i>KLAX</i>_ATIS`, letter: "<b>A</b>", text: evil, arrivals: [], departures: [] };
    const answers = { ...QUIET, airport_info: { ok: { ...answer({ metar, atis }), airport: { ...answer().airport, name: evil, town: evil } } } };
    await page("airport-view.html", { answers, storage: { "ap-raw-metar": "shown" } }, async (p) => {
      const fetched = [];
      p.on("request", (r) => fetched.push(new URL(r.url()).pathname));
      await ready(p);
      await openAt(p, "KLAX");
      await until(p, () => !!document.querySelector(".ap-raw"), undefined, "the raw report");
      assert.equal(await p.evaluate(() => document.querySelectorAll(".ap img:not(.ap-banner-img), .ap i, .ap b").length), 0);
      assert.deepEqual(await textOf(p, ".ap-raw"), [metar.raw]);
      assert.doesNotMatch(await p.evaluate(() => document.querySelector(".ap").textContent), /null|undefined/);
      assert.deepEqual(await textOf(p, ".ap-atis .ap-note"), ["From <i>KLAX</i>"]);
      assert.equal(await p.evaluate(() => window.pwned), undefined);
      assert.deepEqual(fetched.filter((path) => path.endsWith("/x")), []);
    });
  });

  test("runway ends go to the chart editor as fixes with the formula's bearing and length", async () => {
    await page("airport-view.html", async (p) => {
      await ready(p);
      const fixes = await p.evaluate(() =>
        window.__airportView.words.runwayFixes(
          {
            elevationFt: 128,
            runways: [
              { ends: [{ name: "6L", lat: 33.9491, lon: -118.4312 }, { name: "24R", lat: 33.9521, lon: -118.4019 }] },
              { ends: [{ name: "H1", lat: 1, lon: 1 }, { name: "07R", lat: null, lon: null }] },
            ],
          },
          { "RW24R..K2": { ident: "RW24R" } },
        ),
      );
      const x = (-118.4019 + 118.4312) * Math.cos(33.9491 * (Math.PI / 180)) * 60;
      const y = (33.9521 - 33.9491) * 60;
      assert.deepEqual(fixes, {
        "RW06L..PG": {
          ident: "RW06L",
          kind: "runway",
          lat: 33.9491,
          lon: -118.4312,
          elevFt: 128,
          trueBearing: Math.round((Math.atan2(x, y) * 180) / Math.PI * 10) / 10,
          lengthFt: Math.round(Math.hypot(x, y) * 6076.12),
        },
      });
    });
  });
});

describe("the weather picture and the local time", () => {
  test("a scene from the report or the model, by time of day, and the clock in the pilot's form", async () => {
    await page("airport-view.html", async (p) => {
      await ready(p);
      const got = await p.evaluate(async () => {
        const art = await import("./weather-art.js");
        const { localClock } = window.__airportView.view;
        const noon = Date.UTC(2025, 5, 1, 12, 0);
        return {
          scenes: [
            art.sceneFor({ weather: "-TSRA", windKt: 5, clouds: [] }, null),
            art.sceneFor({ weather: "+SHRA", windKt: 25, clouds: [] }, null),
            art.sceneFor({ weather: "BR", visibilitySm: 0.3, windKt: 2, clouds: [] }, null),
            art.sceneFor({ weather: null, windKt: 8, gustKt: 30, clouds: [{ cover: "SCT", baseFt: 3000 }, { cover: "FEW", baseFt: 1000 }] }, null),
            art.sceneFor({ weather: "VCSH", windKt: 3, clouds: [] }, null),
            art.sceneFor(null, { code: 73, windKt: 4 }),
            art.sceneFor(null, { code: null, cloudPct: 60, windKt: 4 }),
            art.sceneFor(null, null),
          ],
          times: [
            art.timeOfDay(51.5, 0, noon),
            art.timeOfDay(51.5, 180, noon),
            art.timeOfDay(0, 0, Date.UTC(2025, 2, 20, 6, 0)),
            art.timeOfDay(0, 0, Date.UTC(2025, 2, 20, 18, 0)),
          ].map(art.timeName),
          svg: /^<svg[^>]*class="wa"/.test(art.weatherArt("wind-rain", "dusk")),
          clocks: [localClock("Pacific/Auckland", Date.UTC(2025, 0, 7, 1, 5), "h23"), localClock("Atlantic/Reykjavik", Date.UTC(2025, 0, 7, 13, 5), "h12")],
        };
      });
      assert.deepEqual(got.scenes, ["storm", "wind-heavy", "fog", "wind-partly", "clear", "snow", "mostly", null]);
      assert.deepEqual(got.times, ["Day", "Night", "Dawn", "Dusk"]);
      assert.equal(got.svg, true);
      assert.deepEqual(got.clocks, ["Tue 14:05 · UTC+13", "Tue 1:05 pm · UTC±0"]);
    });
  });
});
