// The aircraft type list and its picker: names and one-line descriptions, the list asked once with a
// failure forgotten, the search with its "Use" row and its 100-row line, Enter's rules, and the
// Flights tab's sections.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { until } from "./support/page-helpers.mjs";

const { page } = pageTests();

const type = (code, name, kind, more = {}) => ({ code, name, maker: null, kind, engines: null, engine: null, wake: null, ...more });
const TYPES = [
  type("A320", "Airbus A320", "jet", { maker: "Airbus", engines: 2, engine: "jet", wake: "M" }),
  type("A321", "Airbus A321", "jet", { maker: "Airbus", engines: 2, engine: "jet", wake: "M" }),
  type("AS50", "Airbus H125", "heli", { maker: "Airbus", engines: 1, engine: "turboprop", wake: "L" }),
  type("B738", "Boeing 737-800", "jet", { maker: "Boeing", engines: 2, engine: "jet", wake: "M" }),
  type("C172", "Cessna 172 Skyhawk", "single", { maker: "Cessna", engines: 1, engine: "piston", wake: "L" }),
  type("C25A", "Cessna Citation CJ2", "bizjet", { maker: "Cessna", engines: 2, engine: "jet", wake: "L/M" }),
  type("E175", "Embraer E175", "jet"),
  ...Array.from({ length: 150 }, (_, i) => type(`Z${String(i + 1).padStart(3, "0")}`, `Zed Plane ${i + 1}`, "single")),
];


// Opens the picker with the options; its answer lands in window.picked.
const pick = async (p, options = {}) => {
  await until(p, () => !document.querySelector("dialog"), undefined, "the last dialog to go");
  await p.evaluate((o) => {
    window.picked = undefined;
    window.probe.picker.pickAircraft(o).then((v) => (window.picked = v));
  }, options);
};
const shown = (p) => until(p, () => !!document.querySelector("dialog[open] .ac-list"), undefined, "the picker");
const rows = (p) =>
  p.evaluate(() =>
    [...document.querySelectorAll("dialog[open] .ac-list > *")].map((n) =>
      n.classList.contains("ac-row") ? `${n.querySelector(".ac-name").textContent} | ${n.querySelector(".ac-about").textContent}` : `# ${n.textContent}`,
    ),
  );
const line = (p) => p.evaluate(() => { const l = document.querySelector("dialog[open] .ac-line"); return l.hidden ? "" : l.textContent; });
const typeIn = async (p, text) => {
  await p.locator("dialog[open] .ac-search").fill(text);
};
const picked = (p) => until(p, () => window.picked !== undefined, undefined, "the picker's answer").then(() => p.evaluate(() => window.picked));

const answers = { aircraft_types: { ok: TYPES } };

describe("aircraft types on the pages", () => {
  test("typeOf, typeName and about", () =>
    page("flights-probe.html", { answers }, async (p) => {
      await until(p, () => window.probeReady);
      const got = await p.evaluate(async () => {
        const { typeOf, typeName, about } = window.probe.picker;
        return {
          trimmed: (await typeOf(" a320 "))?.code,
          empty: await typeOf(""),
          missing: await typeOf("ZZZZ"),
          name: await typeName("b738"),
          noName: await typeName("XYZ1"),
          abouts: await Promise.all(["A320", "AS50", "C172", "C25A", "E175"].map(async (c) => about(await typeOf(c)))),
          asked: window.__standin.calls.filter((c) => c.cmd === "aircraft_types").length,
        };
      });
      assert.deepEqual(got, {
        trimmed: "A320",
        empty: null,
        missing: null,
        name: "Boeing 737-800",
        noName: null,
        abouts: ["Airliner · 2 jets · Medium wake", "Helicopter · 1 turboshaft · Light wake", "Light aircraft · 1 piston · Light wake", "Business jet · 2 jets · Light/medium wake", "Airliner"],
        asked: 1,
      });
    }));

  test("a failed list is forgotten, and the picker says why and gives none", () =>
    page("flights-probe.html", { answers: { aircraft_types: { error: "the tables are busy" } } }, async (p) => {
      await until(p, () => window.probeReady);
      assert.equal(await p.evaluate(() => window.probe.picker.typeName("A320")), null);
      await pick(p);
      assert.equal(await picked(p), null);
      await until(p, () => document.querySelector(".m3-snackbar-text")?.textContent === "Couldn't list the aircraft: the tables are busy", undefined, "the snackbar");
      await p.evaluate((t) => window.__standin.answer("aircraft_types", { ok: t }), TYPES);
      assert.equal(await p.evaluate(() => window.probe.picker.typeName("A320")), "Airbus A320");
      assert.equal(await p.evaluate(() => window.__standin.calls.filter((c) => c.cmd === "aircraft_types").length), 3);
    }));

  test("sections with nothing typed, then the search, its Use row and its line", () =>
    page("flights-probe.html", { answers }, async (p) => {
      await until(p, () => window.probeReady);
      await p.evaluate(() => {
        window.probe.data.entries = ["b738 ", "C172", "A320", "NOPE", "B738", "C25A", "E175", "A321", "AS50"].map((model) => ({ model }));
      });
      await pick(p, { current: "A320", sim: "C172" });
      await shown(p);
      const all = await rows(p);
      assert.deepEqual(all.slice(0, 11), [
        "# This one",
        "Airbus A320 | Airliner · 2 jets · Medium wake",
        "# In the sim",
        "Cessna 172 Skyhawk | Light aircraft · 1 piston · Light wake",
        "# Flown lately",
        "Boeing 737-800 | Airliner · 2 jets · Medium wake",
        "Cessna Citation CJ2 | Business jet · 2 jets · Light/medium wake",
        "Embraer E175 | Airliner",
        "# Every type",
        "Airbus A320 | Airliner · 2 jets · Medium wake",
        "Airbus A321 | Airliner · 2 jets · Medium wake",
      ]);
      assert.equal(all.filter((r) => !r.startsWith("#")).length, 100, "at most 100 rows are drawn");
      assert.equal(await line(p), "Type to search all 157");

      await typeIn(p, "xyz1");
      assert.deepEqual(await rows(p), ["Use XYZ1 | A type that isn't listed"]);
      assert.equal(await line(p), "None of those");
      await typeIn(p, "b738");
      assert.deepEqual(await rows(p), ["Boeing 737-800 | Airliner · 2 jets · Medium wake"], "a listed code has no Use row");
      assert.equal(await line(p), "");
      await typeIn(p, "z");
      assert.equal((await rows(p)).length, 100);
      assert.equal(await line(p), "100 of 150: type more to narrow it");
      await typeIn(p, "cessna sky");
      assert.deepEqual(await rows(p), ["Cessna 172 Skyhawk | Light aircraft · 1 piston · Light wake"]);
      // The code first, then codes it starts, then names with a word it starts.
      await typeIn(p, "a32");
      assert.deepEqual((await rows(p)).map((r) => r.split(" |")[0]), ["Airbus A320", "Airbus A321", "Use A32"]);
      await typeIn(p, "airbus");
      assert.deepEqual((await rows(p)).map((r) => r.split(" |")[0]), ["Airbus A320", "Airbus A321", "Airbus H125"]);
    }));

  test("Enter takes the row moved to, does nothing with none, and Escape gives none", () =>
    page("flights-probe.html", { answers }, async (p) => {
      await until(p, () => window.probeReady);
      await pick(p);
      await shown(p);
      const field = p.locator("dialog[open] .ac-search");
      await field.press("Enter");
      assert.equal(await p.evaluate(() => !!document.querySelector("dialog[open]") && window.picked === undefined), true, "nothing moved to, nothing chosen");
      await field.press("ArrowDown");
      await field.press("ArrowDown");
      await field.press("Enter");
      assert.deepEqual(await picked(p), { aircraftType: "A321" });

      await pick(p);
      await shown(p);
      await typeIn(p, "xyz1");
      await p.locator("dialog[open] .ac-search").press("Enter");
      assert.deepEqual(await picked(p), { aircraftType: "XYZ1" }, "the first row is moved to when something is typed");

      await pick(p, { current: "C172" });
      await shown(p);
      await p.locator("dialog[open] .ac-search").press("Enter");
      assert.deepEqual(await picked(p), { aircraftType: "C172" }, "the current type starts chosen");

      await pick(p, { current: "C172" });
      await shown(p);
      await p.locator("dialog[open] .ac-row", { hasText: "Boeing 737-800" }).first().dblclick();
      assert.deepEqual(await picked(p), { aircraftType: "B738" });

      await pick(p);
      await shown(p);
      await p.keyboard.press("Escape");
      assert.equal(await picked(p), null);
    }));

  test("for the Flights tab: the no-type row, yours, flown lately and the airport's families", () =>
    page("flights-probe.html", { answers }, async (p) => {
      await until(p, () => window.probeReady);
      await p.evaluate(() => {
        window.probe.data.entries = [{ model: "B738" }, { model: "C172" }];
      });
      const offered = [
        { code: "A320", name: "Airbus A320", family: "A320", familyName: "Airbus A320 family", kind: "jet", airlines: 2 },
        { code: "A321", name: "Airbus A321", family: "A320", familyName: "Airbus A320 family", kind: "jet", airlines: 2 },
        { code: "B738", name: "Boeing 737-800", family: "B737", familyName: "Boeing 737", kind: "jet", airlines: 1 },
      ];
      await pick(p, { anyLabel: "Any aircraft", airport: "EGLL", offered, own: { code: "A320", from: "your plan's" } });
      await shown(p);
      assert.deepEqual(await rows(p), [
        "Any aircraft | Every route from EGLL",
        "# Yours · your plan's",
        "Airbus A320 | Airliner · 2 jets · Medium wake",
        "# Flown lately",
        "Boeing 737-800 | Airliner · 2 jets · Medium wake",
        "# Flown from EGLL",
        "# Airbus A320 family · 2 airlines",
        "Airbus A320 | Airliner · 2 jets · Medium wake",
        "Airbus A321 | Airliner · 2 jets · Medium wake",
        "# Boeing 737 · 1 airline",
        "Boeing 737-800 | Airliner · 2 jets · Medium wake",
      ]);
      await typeIn(p, "xyz1");
      assert.deepEqual(await rows(p), [], "only the offered types are searched");
      await typeIn(p, "");
      await p.locator("dialog[open] .ac-search").press("Enter");
      assert.deepEqual(await picked(p), { aircraftType: "" }, "the no-type row starts chosen");

      const why = async (own) => {
        await pick(p, { anyLabel: "Any aircraft", offered, own });
        await shown(p);
        const all = await rows(p);
        await p.keyboard.press("Escape");
        await picked(p);
        return all.slice(1, 3);
      };
      assert.deepEqual(await why({}), ["# Yours", "# No aircraft yet: load one in the sim or give your plan a type"]);
      assert.deepEqual(await why({ code: "C172" }), ["# Yours", "# Your Cessna 172 Skyhawk: no airline figures for it"]);
      assert.deepEqual(await why({ code: "E175" }), ["# Yours", "# Your Embraer E175: no airline here has one"]);
      assert.deepEqual(await why({ code: "E175", figures: false }), ["# Yours", "# Your Embraer E175: no airline figures for it"]);
      assert.deepEqual(await why({ code: "XYZ1" }), ["# Yours", "# Your XYZ1: no airline figures for it"]);
    }));
});
