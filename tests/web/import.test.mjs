// The import card in the settings' Flights pane, with canned native answers: picking a source,
// the reading's progress, the preview with its ticks and marks, the import, cancelling either, and
// taking a past import out. Names from the file or the native side carry markup, which must show
// as the text it is.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { answers, drawn, MAIN } from "./support/main-page.mjs";
import { keepToasts, until } from "./support/page-helpers.mjs";

const { page } = pageTests();

const MARKUP = "<b>bold</b>";
const TAKEOFF = 1729765800; // 2024-10-24 10:30 UTC

const row = (n, started, changes = {}) => ({
  n,
  started,
  dayOnly: false,
  from: "EGLL",
  to: "LFPG",
  callsign: null,
  aircraft: "A320",
  registration: null,
  airS: 3600,
  distanceNm: 190,
  points: 0,
  shots: 0,
  duplicate: null,
  duplicateRoute: null,
  held: null,
  chosen: true,
  ...changes,
});

// One flight of each kind the preview marks: fresh, twice in the file, in the logbook under
// another route, held back, and one known only by its day.
const PREVIEW = {
  token: "1765000000000",
  file: `export ${MARKUP}.json`,
  source: "volanta",
  flights: [
    row(0, TAKEOFF, { callsign: `BAW ${MARKUP}` }),
    row(1, TAKEOFF, { duplicate: "file", chosen: false }),
    row(3, TAKEOFF - 86400, { duplicate: "20241023-103000", duplicateRoute: "EGLL → ?", chosen: false }),
    row(2, TAKEOFF - 2 * 86400, { held: `Planned ${MARKUP} in Volanta`, chosen: false }),
    row(4, 1729641600, { dayOnly: true, from: null, to: null, airS: null }),
  ],
  first: 1729641600,
  last: TAKEOFF,
  duplicates: 2,
  unread: 1,
  whys: [`a record ${MARKUP} never left the ground`],
  notes: [`row 7 ${MARKUP} has no date`],
  shots: { count: 0, bytes: 0, links: 0, unowned: 0 },
};

const WITH_SHOTS = { ...PREVIEW, shots: { count: 3, bytes: 5 * 1048576, links: 1, unowned: 2 } };

const BATCHES = [
  { id: "1765000000001", from: "volanta", file: `export ${MARKUP}.zip`, at: 1765000000, flights: 2, shots: 3, shotBytes: 2048 },
  { id: "1764000000000", from: "littlenavmap", file: "logbook.csv", at: 1764000000, flights: 5, shots: 0, shotBytes: 0 },
];

const OPTIONS = (extra) => ({ ...MAIN, timezoneId: "UTC", answers: answers({ imports: { ok: [] }, import_cancel: { ok: null }, ...extra }) });

async function openCard(p) {
  await drawn(p);
  await p.evaluate(() => window.dispatchEvent(new CustomEvent("open-settings", { detail: "flights#import-card" })));
  await until(p, () => document.getElementById("settings").open && !document.getElementById("import-card").hidden, undefined, "the card");
}

const callsOf = async (p, cmd) => (await p.calls()).filter((c) => c.cmd === cmd).map((c) => c.args);
const text = (p, selector) => p.locator(selector).textContent();

// Picks a file and answers the pick with `preview`, after a first progress event.
async function pickWith(p, preview) {
  const picks = (await callsOf(p, "import_pick")).length;
  await p.locator("#import-file").click();
  await until(p, (n) => window.__standin.calls.filter((c) => c.cmd === "import_pick").length > n, picks, "the pick");
  await p.fire("import-progress", { stage: "reading", file: preview.file, done: 0, total: 0 });
  await p.evaluate((v) => window.__standin.settle("import_pick", { ok: v }), preview);
  await p.locator("#import-rows").waitFor();
}

const boxes = (p) =>
  p.evaluate(() =>
    [...document.querySelectorAll(".import-row")].map((r) => ({ n: Number(r.dataset.n), on: r.querySelector("input").checked })),
  );

describe("import card", () => {
  // One page for every case: each leaves the card idle for the next (a preview is discarded), counts
  // the calls it makes from where it starts, and the past imports are read again for the cases that
  // need them, as a changed logbook has them read.
  test("one page: picking, importing, cancelling, and taking out past imports", (t) =>
    page("index.html", OPTIONS({ import_pick: { wait: true }, import_flights: { wait: true } }), async (p) => {
      const since = async (cmd) => (await callsOf(p, cmd)).length;

      await t.test("a pick shows the reading's progress with Cancel, then the flights ticked as chosen, their marks and notes as text", async () => {
        await openCard(p);
        const picks = await since("import_pick");
        await p.locator("#import-file").click();
        await until(p, () => window.__standin.order.includes("invoke import_pick"), undefined, "the pick");
        assert.deepEqual((await callsOf(p, "import_pick")).slice(picks), [{ folder: false }]);
        assert.equal(await p.locator("#import-file").isDisabled(), true, "no second pick while the dialog is up");

        await p.fire("import-progress", { stage: "reading", file: `export ${MARKUP}.json`, done: 0, total: 0 });
        await until(p, () => !!document.getElementById("import-doing"), undefined, "the progress");
        assert.equal(await text(p, "#import-doing"), `Reading export ${MARKUP}.json…`);
        assert.equal(await p.evaluate(() => document.getElementById("import-bar").position), -1, "no total yet: the bar has no length");
        await p.fire("import-progress", { stage: "reading", file: `export ${MARKUP}.json`, done: 3, total: 8 });
        assert.equal(await text(p, ".import-count"), "3 of 8 files");
        assert.equal(await p.evaluate(() => document.getElementById("import-bar").value), 3);
        assert.equal(await p.locator("#import-cancel").isVisible(), true);

        await p.evaluate((v) => window.__standin.settle("import_pick", { ok: v }), PREVIEW);
        await p.locator("#import-rows").waitFor();
        assert.deepEqual(await boxes(p), [
          { n: 0, on: true },
          { n: 1, on: false },
          { n: 3, on: false },
          { n: 2, on: false },
          { n: 4, on: true },
        ]);
        assert.equal(await text(p, "#import-summary"), `5 flights in export ${MARKUP}.json, 23 Oct 2024 to 24 Oct 2024`);
        const rows = await p.locator(".import-row").allInnerTexts();
        assert.match(rows[0], /^24 Oct 2024, 10:30 am · EGLL → LFPG\nBAW <b>bold<\/b> · A320 · 1 h · 190 nm$/);
        assert.match(rows[1], /In the file twice$/);
        assert.match(rows[2], /Already in your logbook, as EGLL → \?$/);
        assert.match(rows[3], /Planned <b>bold<\/b> in Volanta$/);
        assert.match(rows[4], /^23 Oct 2024 · Route unknown\nA320 · 190 nm$/);
        const card = await p.locator("#import-body").innerText();
        for (const words of ["2 already in your logbook or in the file twice: not ticked", "1 couldn't be read", `a record ${MARKUP} never left the ground`, `row 7 ${MARKUP} has no date`]) {
          assert.ok(card.includes(words), `${words} in ${card}`);
        }
        assert.equal(await p.locator("#import-body b").count(), 0, "markup from the file is never made into elements");
        assert.equal(await p.locator("#import-shots").count(), 0, "no screenshots switch when none were counted");
        assert.equal(await text(p, "#import-go"), "downloadImport 2 flights");
        assert.equal(await p.evaluate(() => document.getElementById("import-all").indeterminate), true);

        await p.fire("import-progress", { stage: "reading", file: "late.json", done: 8, total: 8 });
        assert.equal(await p.locator("#import-rows").count(), 1, "a late progress event leaves the preview be");
        await p.locator("#import-card").screenshot({ path: artifactPath("import-preview.png") });

        // The card idle again for the next case.
        await p.locator("#import-discard").click();
        await p.locator("#import-file").waitFor();
      });

      await t.test("the ticks sent are the rows ticked; the import shows its progress, then the result, and lists the imports again", async () => {
        await openCard(p);
        const imports = await since("import_flights");
        await pickWith(p, WITH_SHOTS);
        assert.match(await text(p, "label:has(#import-shots) .switch-sub"), /^3 screenshots, 5 MB, into your library/);
        await p.locator('.import-row[data-n="4"]').click();
        await p.locator('.import-row[data-n="1"]').click();
        await p.locator("#import-shots").uncheck();
        await p.locator("#import-all").check();
        await p.locator("#import-all").uncheck();
        assert.equal(await p.locator("#import-go").isDisabled(), true, "nothing ticked, nothing to import");
        await p.locator('.import-row[data-n="0"]').click();
        await p.locator('.import-row[data-n="3"]').click();
        const listed = (await callsOf(p, "imports")).length;
        await p.locator("#import-go").click();
        await until(p, () => window.__standin.order.includes("invoke import_flights"), undefined, "the import");
        assert.deepEqual((await callsOf(p, "import_flights")).slice(imports), [{ token: PREVIEW.token, chosen: [0, 3], shots: false }]);
        assert.equal(await text(p, "#import-doing"), `Importing from export ${MARKUP}.json…`);
        await p.fire("import-progress", { stage: "importing", file: "export.json", done: 1, total: 2 });
        assert.equal(await text(p, ".import-count"), "1 of 2 flights");
        await p.locator("#import-card").screenshot({ path: artifactPath("import-progress.png") });

        await p.evaluate(() => window.__standin.settle("import_flights", { ok: { batch: "1765000000001", flights: 2, shots: 0, shotBytes: 0, missed: 1 } }));
        await until(p, () => !!document.getElementById("import-outcome"), undefined, "the result");
        assert.equal(await text(p, "#import-outcome"), "2 flights in your logbook. 1 flight couldn't be read again and was left out.");
        assert.equal(await p.locator("#import-file").isEnabled(), true);
        await until(p, (n) => window.__standin.calls.filter((c) => c.cmd === "imports").length > n, listed, "the imports listed again");
      });

      await t.test("the screenshots come along when counted and left on; a cancel is a quiet return, a failure says why", async () => {
        await openCard(p);
        const imports = await since("import_flights");
        const picks = await since("import_pick");
        await pickWith(p, WITH_SHOTS);
        await p.locator("#import-go").click();
        await until(p, (n) => window.__standin.calls.filter((c) => c.cmd === "import_flights").length > n, imports, "the import");
        assert.deepEqual((await callsOf(p, "import_flights"))[imports].chosen, [0, 4]);
        assert.equal((await callsOf(p, "import_flights"))[imports].shots, true);
        const cancelled = await since("import_cancel");
        await p.locator("#import-cancel").click();
        await until(p, (n) => window.__standin.calls.filter((c) => c.cmd === "import_cancel").length > n, cancelled, "the cancel");
        await p.evaluate(() => window.__standin.settle("import_flights", { error: "cancelled" }));
        await p.locator("#import-file").waitFor();
        assert.equal(await p.locator("#import-outcome").count(), 0);
        assert.equal(await p.locator(".m3-snackbar").count(), 0);

        await p.locator("#import-folder").click();
        await until(p, (n) => window.__standin.calls.filter((c) => c.cmd === "import_pick").length === n + 2, picks, "the second pick");
        assert.deepEqual((await callsOf(p, "import_pick"))[picks + 1], { folder: true });
        await p.evaluate((m) => window.__standin.settle("import_pick", { error: `can't open it: ${m}` }), MARKUP);
        await p.locator("#import-outcome").waitFor();
        assert.equal(await text(p, "#import-outcome"), `Couldn't read it: can't open it: ${MARKUP}`);

        await p.locator("#import-file").click();
        await until(p, (n) => window.__standin.calls.filter((c) => c.cmd === "import_pick").length === n + 3, picks, "the third pick");
        await p.evaluate(() => window.__standin.settle("import_pick", { ok: null }));
        await until(p, () => !document.getElementById("import-file").disabled, undefined, "the buttons again");
        assert.equal(await p.locator("#import-outcome").count(), 0, "a dismissed dialog says nothing");

        await pickWith(p, PREVIEW);
        const cancels = (await callsOf(p, "import_cancel")).length;
        await p.locator("#import-discard").click();
        await p.locator("#import-file").waitFor();
        assert.equal((await callsOf(p, "import_cancel")).length, cancels + 1, "the kept preview is dropped");
      });

      // Past imports to take out, read again as a changed logbook has them read.
      const listPast = async (list) => {
        await p.evaluate((l) => window.__standin.answer("imports", { ok: l }), list);
        await p.fire("logbook", null);
        await until(p, (n) => document.querySelectorAll(".import-batch").length === n, list.length, "the past imports");
      };

      await t.test("a removal the native side refuses says so and leaves the list", async () => {
        await openCard(p);
        await p.evaluate(() => window.__standin.answer("remove_import", { error: "no such import" }));
        await listPast(BATCHES.slice(1));
        await p.locator(".import-batch button").click();
        await p.locator(".m3-dialog-actions button", { hasText: "Take out" }).click();
        await until(p, () => document.querySelector(".m3-snackbar-text")?.textContent === "Couldn't take it out: no such import", undefined, "the snackbar");
        assert.equal(await p.locator(".import-batch").count(), 1);
        assert.equal(await p.locator(".import-batch button").isEnabled(), true);
        // Dismissed, as the pilot can, leaving the card clear for the next case: going by itself
        // takes eight seconds of real time.
        await p.locator(".m3-snackbar-close").click();
        await until(p, () => !document.querySelector(".m3-snackbar"), undefined, "the snackbar to go");
      });

      await t.test("past imports are listed, each taken out only once confirmed, and read again when the logbook changes", async () => {
        await openCard(p);
        await keepToasts(p);
        await p.evaluate(() => window.__standin.answer("remove_import", { ok: { flights: 2, shots: 3 } }));
        const removals = await since("remove_import");
        await listPast(BATCHES);
        await p.locator(".import-batch").first().waitFor();
        const items = await p.locator(".import-batch").allInnerTexts();
        assert.match(items[0], /^history\nexport <b>bold<\/b>\.zip\nVolanta · 6 Dec 2025 · 2 flights · 3 screenshots \(2 KB\)\n/);
        assert.match(items[1], /logbook\.csv\nLittle Navmap · 24 Nov 2025 · 5 flights\n/);
        assert.equal(await p.locator("#import-past b").count(), 0);
        await p.locator("#import-card").screenshot({ path: artifactPath("import-past.png") });

        const takeOut = p.locator(".import-batch").first().locator("button");
        await takeOut.click();
        await p.locator(".m3-dialog-body").waitFor();
        assert.equal(
          await text(p, ".m3-dialog-body"),
          `Everything export ${MARKUP}.zip brought in goes: its 2 flights leave your logbook, with their whiteboard drawings, and its 3 screenshots leave your library. Flights you flew yourself stay.`,
        );
        await p.locator(".m3-dialog-actions button", { hasText: "Cancel" }).click();
        await until(p, () => !document.querySelector(".m3-dialog-body"), undefined, "the dialog to go");
        assert.deepEqual((await callsOf(p, "remove_import")).slice(removals), []);

        await takeOut.click();
        await p.locator(".m3-dialog-actions button", { hasText: "Take out" }).click();
        await until(p, (n) => window.__standin.calls.filter((c) => c.cmd === "remove_import").length > n, removals, "the removal");
        assert.deepEqual((await callsOf(p, "remove_import")).slice(removals), [{ id: "1765000000001" }]);
        await until(p, (words) => window.toasts.includes(words), "Taken out: 2 flights and 3 screenshots", "the toast");

        await p.evaluate(() => {
          window.__standin.answer("imports", { ok: [] });
        });
        await p.fire("logbook", null);
        await until(p, () => !document.querySelector(".import-batch"), undefined, "the list read again");
      });
    }));
});
