// Screenshots on the pages: the Screenshots view with its chips (also in the popped-out panel,
// handing the map its pins), the tray of new ones with its badge, the picture full size walked,
// copied, saved and deleted, and the Flight view's Screenshots tab. Pictures come from fixtures
// through the stand-in's pictures base; views, tray and lightbox are kept as artefacts.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { REPO } from "./support/server.mjs";
import { answers, drawn, emitted, MAIN } from "./support/main-page.mjs";
import { keepToasts, until } from "./support/page-helpers.mjs";
import { flight, state } from "./support/states.mjs";

const FIXTURES = path.join(REPO, "tests/fixtures/shots");
const picture = (name) => fs.readFileSync(path.join(FIXTURES, name));

// The pictures base serves the fixtures: the JPEG for "k2"'s picture, PNGs otherwise.
function shotPicture(key) {
  const match = /^shots\/([^/]+)\/([^/]+)$/.exec(key);
  if (!match) return null;
  const [, kind, id] = match;
  const jpeg = kind === "library" && id === "k2";
  return { type: jpeg ? "image/jpeg" : "image/png", body: picture(jpeg ? "dusk.jpg" : kind === "pending" ? "field.png" : "noon.png") };
}
const { page } = pageTests({ canned: shotPicture });
const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

const shot = (id, t, changes = {}) => ({
  id,
  t,
  source: "folder",
  file: `${id}.png`,
  name: null,
  width: 64,
  height: 40,
  flight: null,
  lat: null,
  lon: null,
  alt: null,
  ...changes,
});

// Kept in no order: the view sorts them newest first. "k2" is kept as a JPEG.
const LIBRARY = [
  shot("k1", 1772667600, { flight: "f1", lat: -41.2, lon: 174.8, alt: 12000, name: "<b>Strait</b>.png" }),
  shot("k3", 1772900000, { flight: "f2", lat: -40.1, lon: 175.3 }),
  shot("k2", 1772670000, { flight: "f1", file: "k2.jpg", source: "clipboard", lat: -40.5, lon: 175.0 }),
  shot("k0", 1772000000, { source: "import" }),
];
const PENDING = [shot("p1", 1772901000, { flight: "f2" }), shot("p2", 1772901060, { flight: "f2", name: "Screenshot_12.png" })];
const ENTRIES = [{ id: "f1", started: 1772667000, from: { code: "NZWN" }, to: { code: "NZAA" }, utcOffsetMin: 780 }];

const withShots = (changes = {}) => state({ shots: { pending: PENDING.length, library: LIBRARY.length }, ...changes });

function shotAnswers(extra = {}) {
  return answers({
    get_state: { ok: withShots() },
    logbook_entries: { ok: ENTRIES },
    shots: { ok: { pending: PENDING, library: LIBRARY } },
    review_shot: { ok: null },
    review_all: { ok: null },
    ...extra,
  });
}

// Runs `body` on `address` with the pictures served.
const withPictures = (address, extra, body) => page(address, { ...MAIN, timezoneId: "UTC", shots: "/shots", answers: shotAnswers(extra) }, body);

const choose = (p, name) => p.evaluate((n) => window.dispatchEvent(new CustomEvent("choose-view", { detail: n })), name);
const ids = (p, selector) => p.$$eval(`${selector} img`, (imgs) => imgs.map((i) => i.src.split("/").pop()));
const asked = async (p, cmd) => (await p.calls()).filter((c) => c.cmd === cmd).map((c) => c.args);
const shown = (p, selector) => p.locator(selector).isVisible();
const snackbar = (p) => until(p, () => !!document.querySelector(".m3-snackbar-text"), undefined, "the snackbar").then(() => p.textContent(".m3-snackbar-text"));

// Every thumbnail in `selector` has loaded its picture.
const loaded = (p, selector) =>
  until(p, (s) => [...document.querySelectorAll(`${s} img`)].every((i) => i.complete && i.naturalWidth > 0), selector, `${selector}'s pictures`);

// Forgets the calls so far, for a later case on the same page.
const forget = (p) =>
  p.evaluate(() => {
    window.__standin.calls.length = 0;
  });

const lightbox = (p) =>
  p.evaluate(() => ({
    open: document.getElementById("lightbox").open,
    id: document.getElementById("lb-img").src.split("/").slice(-2).join("/"),
    title: document.getElementById("lb-title").textContent,
    sub: document.getElementById("lb-sub").textContent,
    prev: document.getElementById("lb-prev").disabled,
    next: document.getElementById("lb-next").disabled,
    del: !document.getElementById("lb-delete").hidden,
    board: !document.getElementById("lb-board").hidden,
  }));

describe("the Screenshots view", () => {
  test("a long library is written a screenful at a time as the pilot scrolls to its end", () => {
    // An id holding markup, in a later screenful: it stays an address.
    const odd = 'm150"><img src=x onerror="window.pwned=1">';
    const many = Array.from({ length: 300 }, (_, i) => shot(i === 150 ? odd : `m${i}`, 1772000000 - i * 60));
    return withPictures("index.html", { shots: { ok: { pending: [], library: many } } }, async (p) => {
      await drawn(p);
      await choose(p, "shots");
      await until(p, () => document.querySelectorAll("#library img").length > 0, undefined, "the library");
      assert.ok((await p.$$eval("#library img", (i) => i.length)) < 300, "not all at once");
      await until(
        p,
        () => {
          const panel = document.getElementById("panel");
          panel.scrollTop = panel.scrollHeight;
          return document.querySelectorAll("#library img").length === 300;
        },
        undefined,
        "the rest",
      );
      const written = await p.evaluate(async (id) => {
        const { shotUrl } = await import("./shared.js");
        return { same: document.querySelectorAll("#library img")[150].getAttribute("src") === shotUrl("thumb", id), pwned: window.pwned === 1 };
      }, odd);
      assert.deepEqual(written, { same: true, pwned: false });
      await p.locator("#library button").last().click();
      const last = await lightbox(p);
      assert.deepEqual([last.id, last.next, last.prev], ["library/m299", true, false]);
    });
  });

  test("in the popped-out panel hands the map the library's places and clears its choice", () =>
    withPictures("panel.html?label=panel", {}, async (p) => {
      await until(p, () => window.__standin.order.includes("invoke get_state"), undefined, "the panel's start");
      await p.fire("panel:to-panel", { kind: "choose", name: "shots" });
      await until(p, () => document.querySelectorAll("#library img").length === 4, undefined, "the library");
      const calls = emitted(await p.calls(), "main", "panel:to-main").filter((m) => m.kind === "map" && ["shots", "select"].includes(m.name));
      assert.deepEqual(
        calls.map((m) => [m.name, ...m.args]),
        [
          ["shots", LIBRARY.map(({ id, t, lat, lon }) => ({ id, t, lat, lon }))],
          ["select", null],
        ],
      );
      // Its own lightbox opens over the panel.
      await p.locator('#library button[aria-label]').first().click();
      assert.equal((await lightbox(p)).id, "library/k3");
    }));
});

// One page for the library, the full size and the tray, which all start from the library and the
// two waiting that the page first asks for: the tray's case last, as it reviews the waiting ones.
// A later case starts from the page put back as it was.
test("one page: the Screenshots view, the screenshot full size, the tray of new screenshots", (t) =>
  withPictures(
    "index.html",
    {
      import_shots: { ok: 2 },
      ignore_clipboard: { error: "Command ignore_clipboard not found" },
      export_shot: { ok: "Strait.png" },
      delete_shot: { error: "another program has it open: close that, then try again" },
    },
    async (p) => {
      await drawn(p);
      const first = await p.evaluate(() => document.querySelector(".rail-item.is-active").dataset.view);
      await t.test("the Screenshots view", async (t) => {
        await t.test("shows the library newest first, filters it by flight and imports pictures", async () => {
          await keepToasts(p);
          await choose(p, "shots");
          await until(p, () => document.querySelectorAll("#library img").length === 4, undefined, "the library");
          assert.deepEqual(await ids(p, "#library"), ["k3", "k2", "k1", "k0"]);
          const chips = () => p.$$eval("#shot-filters .shot-chip", (c) => c.map((b) => [b.textContent, b.getAttribute("aria-pressed")]));
          // Flights newest first: one the logbook knows by its route and the day where it was flown (4
          // March here), another by its picture's day.
          assert.deepEqual(await chips(), [
            ["checkAll", "true"],
            ["Flight, 7 Mar", "false"],
            ["NZWN → NZAA, 5 Mar", "false"],
          ]);
          assert.equal(await p.textContent("#shots-note"), "4 screenshots");
          await loaded(p, "#library");
          await p.locator("#view-shots").screenshot({ path: artifactPath("shots-view.png") });

          await p.locator(".shot-chip", { hasText: "NZWN" }).click();
          assert.deepEqual(await ids(p, "#library"), ["k2", "k1"]);
          assert.deepEqual((await chips()).map((c) => c[1]), ["false", "false", "true"]);
          assert.equal(await p.locator(".shot-chip.is-on .m3-icon").textContent(), "check", "the set chip carries a tick");
          assert.equal(await p.textContent("#shots-note"), "2 screenshots");

          await p.locator("#import").click();
          await until(p, (words) => window.toasts.includes(words), "2 screenshots added", "the toast");
          assert.deepEqual(await asked(p, "import_shots"), [{ flight: null }]);
        });
      });
      // The whole library shown again, from the first view.
      await p.locator("#shot-filters .shot-chip").first().click();
      await until(p, () => document.querySelector("#shot-filters .shot-chip").getAttribute("aria-pressed") === "true", undefined, "the whole library");
      await choose(p, first);
      await until(p, (v) => document.querySelector(".rail-item.is-active").dataset.view === v, first, "the first view");
      await forget(p);

      await t.test("the screenshot full size", async (t) => {
        const openShot = (p, id, list) => p.evaluate(async ([i, l]) => (await import("/shots.js")).openShot(i, l), [id, list]);
        await t.test("a pin opens it among its list; Previous, Next and the arrows walk it; Escape closes it", async () => {
          await until(p, () => document.querySelectorAll("#tray-list .tray-item").length === 2, undefined, "the lists");
          // A pin of two screenshots, in the order they were taken.
          await openShot(p, "k2", [{ id: "k1" }, { id: "k2" }]);
          assert.deepEqual(await lightbox(p), {
            open: true,
            id: "library/k2",
            title: "Thu, 5 Mar 2026, 12:20 am",
            sub: "NZWN → NZAA",
            prev: false,
            next: true,
            del: true,
            board: true,
          });
          await until(p, () => document.getElementById("lb-img").naturalWidth > 0, undefined, "the picture");
          await p.screenshot({ path: artifactPath("shots-lightbox.png") });
          await p.locator("#lb-prev").click();
          const first = await lightbox(p);
          assert.deepEqual([first.id, first.sub, first.prev, first.next], ["library/k1", "NZWN → NZAA · <b>Strait</b>.png", true, false]);
          await p.keyboard.press("ArrowRight");
          assert.equal((await lightbox(p)).id, "library/k2");
          await p.keyboard.press("ArrowLeft");
          assert.equal((await lightbox(p)).id, "library/k1");

          // Alone, from a pending thumbnail in the tray: no walking and nothing to delete.
          await p.keyboard.press("Escape");
          assert.equal((await lightbox(p)).open, false);
          await p.locator('.tray-item[data-id="p2"] .tray-thumb').click();
          const pending = await lightbox(p);
          assert.deepEqual([pending.id, pending.del], ["pending/p2", false]);
          assert.equal(await shown(p, "#lb-prev"), true, "the tray's two walk together");
          await p.locator("#lb-close").click();
          assert.equal((await lightbox(p)).open, false);
        });

        await t.test("Copy tells the watcher first and copies a PNG even when refused; Save tells the name; Delete asks first", async () => {
          await keepToasts(p);
          await until(p, () => document.querySelectorAll("#tray-list .tray-item").length === 2, undefined, "the lists");
          await p.evaluate(() => {
            Object.defineProperty(navigator, "clipboard", {
              value: {
                write: async (items) => {
                  window.__standin.order.push("clipboard write");
                  const blob = await items[0].getType("image/png");
                  window.copied = { types: items[0].types, head: [...new Uint8Array(await blob.slice(0, 8).arrayBuffer())] };
                },
              },
            });
          });
          await openShot(p, "k2");
          await p.locator("#lb-copy").click();
          await until(p, () => !!window.copied, undefined, "the copy");
          // The JPEG went onto the clipboard as a PNG, ignore_clipboard asked first.
          assert.deepEqual(await p.evaluate(() => window.copied), { types: ["image/png"], head: PNG_SIGNATURE });
          const order = await p.evaluate(() => window.__standin.order.filter((o) => o === "invoke ignore_clipboard" || o === "clipboard write"));
          assert.deepEqual(order, ["invoke ignore_clipboard", "clipboard write"]);
          await until(p, (words) => window.toasts.includes(words), "Copied", "the toast");

          await p.locator("#lb-save").click();
          await until(p, (words) => window.toasts.includes(words), "Saved as Strait.png", "the saved name");
          assert.deepEqual(await asked(p, "export_shot"), [{ id: "k2" }]);

          // Cancelled, nothing is asked; confirmed and refused, the reason is told and it stays.
          await p.locator("#lb-delete").click();
          await p.locator(".m3-dialog-actions button", { hasText: "Cancel" }).click();
          await p.locator("#lb-delete").click();
          await p.locator(".m3-dialog-actions button", { hasText: "Delete" }).click();
          assert.equal(await snackbar(p), "Couldn't delete the screenshot: another program has it open: close that, then try again");
          assert.deepEqual(await asked(p, "delete_shot"), [{ id: "k2" }]);
          assert.equal((await lightbox(p)).id, "library/k2");

          // Deleted, the next one shows; the library as it then is.
          await p.evaluate(() => window.__standin.answer("delete_shot", { ok: null }));
          await p.locator("#lb-delete").click();
          await p.locator(".m3-dialog-actions button", { hasText: "Delete" }).click();
          await until(p, () => !document.getElementById("lb-img").src.endsWith("/k2"), undefined, "the next one");
          assert.equal((await lightbox(p)).id, "library/k1");
        });
      });
      // The refusal's snackbar dismissed while the full size, which holds it, is open (in one step in
      // the page: it may have gone by itself meanwhile), then the full size closed; the tray's Save
      // refused at first.
      await p.evaluate(() => document.querySelector(".m3-snackbar-close")?.click());
      await until(p, () => !document.querySelector(".m3-snackbar-text"), undefined, "the snackbar to go");
      await p.locator("#lb-close").click();
      await until(p, () => !document.getElementById("lightbox").open, undefined, "the full size to close");
      await p.evaluate(() => window.__standin.answer("review_shot", { error: "something went wrong; try again" }));
      await forget(p);

      await t.test("the tray of new screenshots", async (t) => {
        await t.test("shows while any wait, saves or ignores each and all, unfolds for a new one, and counts them on the rail", async () => {
          await until(p, () => !document.getElementById("tray").hidden && document.querySelectorAll("#tray-list .tray-item").length === 2, undefined, "the tray");
          assert.equal(await p.textContent("#shots-badge"), "2");
          const names = await p.$$eval("#tray-list .tray-item", (items) => items.map((i) => [i.dataset.id, i.querySelector(".tray-name")?.textContent ?? null]));
          assert.deepEqual(names, [
            ["p1", null],
            ["p2", "Screenshot_12.png"],
          ]);

          // A refusal is told and the buttons come back.
          await p.locator('.tray-item[data-id="p1"] button', { hasText: "Save" }).click();
          assert.equal(await snackbar(p), "Couldn't save the screenshot: something went wrong; try again");
          await p.evaluate(() => window.__standin.answer("review_shot", { ok: null }));
          await p.locator('.tray-item[data-id="p1"] button', { hasText: "Save" }).click();
          await p.locator('.tray-item[data-id="p2"] button', { hasText: "Ignore" }).click();
          await p.locator("#keep-all").click();
          await p.locator("#ignore-all").click();
          await until(p, () => window.__standin.calls.filter((c) => c.cmd === "review_all").length === 2, undefined, "both");
          assert.deepEqual(await asked(p, "review_shot"), [
            { id: "p1", keep: true },
            { id: "p1", keep: true },
            { id: "p2", keep: false },
          ]);
          assert.deepEqual(await asked(p, "review_all"), [{ keep: true }, { keep: false }]);

          // Folded, then a new one comes: the tray opens on it.
          await p.locator("#tray-fold").click();
          assert.equal(await p.getAttribute("#tray", "class"), "tray tray--folded");
          assert.equal(await shown(p, "#tray-list"), false);
          await p.fire("shot", shot("p3", 1772901200, { flight: "f2" }));
          await until(p, () => !!document.querySelector('.tray-item[data-id="p3"]'), undefined, "the new one");
          assert.equal(await p.getAttribute("#tray", "class"), "tray");
          await p.fire("state", withShots({ shots: { pending: 3, library: 4 } }));
          assert.equal(await p.textContent("#shots-badge"), "3");
          await loaded(p, "#tray-list");
          await p.locator("#tray").screenshot({ path: artifactPath("shots-tray.png") });

          // None left: no tray, no badge.
          await p.fire("state", withShots({ shots: { pending: 0, library: 6 } }));
          assert.deepEqual([await shown(p, "#tray"), await shown(p, "#shots-badge")], [false, false]);
        });
      });
    },
  ));

describe("the Flight view's Screenshots tab", () => {
  test("lists the flight's screenshots, opens them, and adds pictures to that flight", () =>
    withPictures("index.html", { get_state: { ok: withShots({ logbook: { flight: flight({ id: "f2" }) } }) }, import_shots: { ok: 0 } }, async (p) => {
      await drawn(p);
      await p.locator("#show-more").click();
      await p.locator("#tab-shots").click();
      await until(p, () => document.querySelectorAll("#flight-shots img").length === 3, undefined, "the flight's screenshots");
      // Pending and kept alike, newest first.
      assert.deepEqual(await ids(p, "#flight-shots"), ["p2", "p1", "k3"]);
      assert.equal(await shown(p, "#shots-empty"), false);
      await p.locator("#flight-shots button").nth(2).click();
      assert.deepEqual((await lightbox(p)).id, "library/k3");
      await p.locator("#lb-close").click();

      await p.locator("#flight-add-shots").click();
      await until(p, () => window.__standin.calls.some((c) => c.cmd === "import_shots"), undefined, "the import");
      assert.deepEqual(await asked(p, "import_shots"), [{ flight: "f2" }]);

      // A flight without any.
      await p.fire("state", withShots({ logbook: { flight: flight({ id: "f9" }) } }));
      await until(p, () => !document.getElementById("shots-empty").hidden, undefined, "the empty note");
      assert.equal(await shown(p, "#flight-shots"), false);
    }));
});
