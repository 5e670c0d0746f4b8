// The top bar's search and bell against canned answers: when a look-up runs, what the rows say and
// where choosing one goes; what the bell counts, keeps per pilot and lists.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { answers, drawn, MAIN } from "./support/main-page.mjs";
import { SMALL_MAP } from "./support/map-page.mjs";
import { pauseClock, runUntil, until } from "./support/page-helpers.mjs";
import { PILOT, state } from "./support/states.mjs";

const { page } = pageTests();

const AIRPORTS = [
  { code: "NZWN", iata: "WLG", name: "Wellington International", town: "Wellington" },
  { code: "NZWB", iata: "BHE", name: "Woodbourne", town: "Blenheim" },
];
const ENTRIES = [
  { id: "f1", callsign: "NZ 1", registration: "ZK-NZE", from: { code: "NZAA" }, to: { code: "NZWN" }, started: Date.UTC(2026, 9, 29, 6) / 1000, utcOffsetMin: 780 },
  { id: "f2", callsign: null, registration: "ZK-MCJ", from: { code: "NZWN" }, to: { code: "NZQN" }, started: Date.UTC(2026, 9, 1, 6) / 1000 },
];
const SITE = {
  flights: [{ code: "K3XQ", callsign: "QFA44", pilot: { name: "Mere" }, from: "YSSY", to: null, model: "B738", friend: true }],
  pilots: [{ handle: "wellyflyer", name: null, private: true }],
};

const lookups = (p, cmd) => p.evaluate((c) => window.__standin.calls.filter((x) => x.cmd === c).map((x) => x.args), cmd);
const rows = (p) =>
  p.evaluate(() =>
    [...document.querySelectorAll(".map-search-row")].map((r) =>
      [r.querySelector(".map-search-title").textContent, r.querySelector(".map-search-line")?.textContent ?? "", r.querySelector(".map-search-code").textContent].join(" | "),
    ),
  );

describe("search bar", () => {
  // One page for the three: each empties the field after it, and counts the look-ups from where it
  // starts. The clock stands still from the first case on, and is moved by hand.
  test("one page: when a look-up runs, what its rows say, and Enter before it", (t) =>
    page(
      "index.html",
      {
        ...MAIN,
        timezoneId: "Pacific/Auckland",
        clock: true,
        answers: answers({ find_airports: { ok: AIRPORTS }, find_on_site: { wait: true }, logbook_entries: { ok: ENTRIES } }),
      },
      async (p) => {
        await drawn(p);
        await pauseClock(p);
        const field = p.locator("#map-search-input");
        const empty = async () => {
          await field.fill("");
          await field.blur();
          assert.equal(await p.locator("#map-search-list").isHidden(), true);
        };

        await t.test("one character looks nothing up; two look up 160 ms after the last key; rows come in groups, the site's after", async () => {
          await field.focus();
          await p.keyboard.type("n");
          await p.clock.runFor(500);
          assert.deepEqual(await lookups(p, "find_airports"), []);
          await p.keyboard.type("z");
          await p.clock.runFor(150);
          assert.deepEqual(await lookups(p, "find_airports"), []);
          await p.clock.runFor(20);
          await until(p, () => document.querySelectorAll(".map-search-row").length === 4, undefined, "the first rows");
          assert.deepEqual(await lookups(p, "find_airports"), [{ query: "nz" }]);
          assert.equal(await p.locator("#map-search-input").getAttribute("aria-expanded"), "true");
          assert.deepEqual(await rows(p), [
            "Wellington International | Wellington · WLG | NZWN",
            "Woodbourne | Blenheim · BHE | NZWB",
            "NZ 1 | NZAA → NZWN · 29 Oct 2026 | ",
            "NZWN → NZQN | 1 Oct 2026 | ",
          ]);
          await p.keyboard.press("ArrowDown");
          assert.equal(await p.locator(".map-search-row.is-active .map-search-title").textContent(), "Woodbourne");
          await p.evaluate((site) => window.__standin.settle("find_on_site", { ok: site }), SITE);
          await until(p, () => document.querySelectorAll(".map-search-row").length === 6, undefined, "the site's rows");
          assert.deepEqual((await rows(p)).slice(0, 1), ["QFA44 | YSSY → ? · Mere | B738"]);
          assert.equal((await rows(p))[5], "@wellyflyer | @wellyflyer · Private | ");
          assert.equal(await p.locator(".map-search-row.is-active .map-search-title").textContent(), "Woodbourne");
          const active = await p.locator(".map-search-row.is-active").getAttribute("id");
          assert.equal(await field.getAttribute("aria-activedescendant"), active);
          await p.screenshot({ path: artifactPath("search.png") });
          await empty();
        });

        await t.test("words that match nothing say so once the site has answered, and searching before", async () => {
          await p.evaluate(() => {
            window.__standin.answer("find_airports", { error: "no table" });
            window.__standin.answer("find_on_site", { wait: true });
          });
          await field.fill("qqxz");
          // The look-up waits for the typing to stop, on the stopped clock.
          await runUntil(p, () => !!document.querySelector(".map-search-none"), "the list");
          assert.equal(await p.locator(".map-search-none").textContent(), "Searching…");
          await p.evaluate(() => window.__standin.settle("find_on_site", { error: "offline" }));
          await until(p, () => document.querySelector(".map-search-none").textContent !== "Searching…");
          assert.equal(await p.locator(".map-search-none").textContent(), "Nothing found for “qqxz”");
          await empty();
        });

        await t.test("white space and case are ignored for the pilot's flights; Enter before the look-up opens the first row when it's in", async () => {
          await p.evaluate(() => {
            window.__standin.answer("find_airports", { ok: [] });
            window.__standin.answer("find_on_site", { ok: { flights: [], pilots: [] } });
          });
          // The clock still stands still, so the look-up waiting for the typing to stop can't go first.
          const before = (await lookups(p, "find_airports")).length;
          await p.evaluate(() => window.addEventListener("open-flight", (e) => (window.opened = e.detail)));
          await p.locator("#map-search-input").fill("nz 1");
          await p.locator("#map-search-input").press("Enter");
          await until(p, () => window.opened === "f1", undefined, "the flight to open");
          assert.deepEqual((await lookups(p, "find_airports")).slice(before), [{ query: "nz 1" }]);
          assert.equal(await p.locator("#map-search-input").inputValue(), "");
          assert.equal(await p.locator("#map-search-list").isHidden(), true);
          assert.deepEqual(await p.evaluate(() => [...document.querySelectorAll("#panel > .view")].filter((v) => !v.hidden).map((v) => v.id)), [
            "view-logbook",
          ]);
        });
      },
    ));
});

describe("bell", () => {
  const badge = (p) =>
    p.evaluate(() => [document.getElementById("bell-badge").hidden, document.getElementById("bell-badge").textContent, document.getElementById("top-bell").getAttribute("aria-label")]);

  const INVITED = state({
    account: { account: PILOT },
    group: {
      invites: [
        { id: "g0123456789ab", host: { name: "Aroha" }, origin: { code: "NZWN" }, destination: { code: "NZQN" } },
        { id: "g00000000000f", host: { name: "Tama" }, origin: { code: "NZAA" }, destination: { code: "NZCH" } },
      ],
    },
  });

  // One page for the two: the invites' case is told its State after the eleven have been read and
  // the bell shut, with the answers it had on a page of its own.
  test("one page: eleven waiting on the badge, and an invite's Join and Decline", (t) =>
    page(
      "index.html",
      {
        ...MAIN,
        answers: answers({
          get_state: {
            ok: state({
              account: { account: PILOT },
              friends: { requests: 5 },
              group: { invites: Array.from({ length: 6 }, (_, i) => ({ id: "g" + i, host: { name: "Host " + i }, origin: { code: "NZWN" }, destination: { code: "NZQN" } })) },
            }),
          },
          friends: { ok: { asking: [{ handle: "tui", name: "Tui" }, { handle: null, name: "Leaving" }] } },
          join_group: { ok: { id: "g0123456789ab" } },
          decline_group: { error: "That group flight is over" },
        }),
      },
      async (p) => {
        await t.test("eleven waiting read 9+ on the badge and 11 in the label; the requests are listed with their answers", async () => {
          await drawn(p);
          await until(p, () => !document.getElementById("bell-badge").hidden, undefined, "the count");
          assert.deepEqual(await badge(p), [false, "9+", "Notifications: 11"]);
          await p.locator("#top-bell").click();
          const heads = await p.locator(".bell-head").allTextContents();
          assert.deepEqual(heads, ["Friend requests", "Asked to fly"]);
          assert.deepEqual(await p.locator(".bell-section").first().locator(".bell-title").allTextContents(), ["Tui"]);
          assert.equal(await p.locator(".bell-line").nth(1).textContent(), "Asks you to fly NZWN → NZQN");
          await p.screenshot({ path: artifactPath("bell.png") });
          await p.keyboard.press("Escape");
          assert.equal(await p.locator("#bell-menu").isHidden(), true);
        });

        await t.test("an invite's Join asks join_group with its id and a refused Decline says why", async () => {
          await p.evaluate(() => window.__standin.answer("friends", { ok: { asking: [] } }));
          await p.fire("state", INVITED);
          await until(p, () => document.getElementById("bell-badge").textContent === "2", undefined, "the count");
          await p.locator("#top-bell").click();
          await p.locator(".bell-row", { hasText: "Tama" }).locator("button", { hasText: "Decline" }).click();
          await until(p, () => !!document.querySelector(".m3-snackbar-text"), undefined, "the snackbar");
          assert.equal(await p.locator(".m3-snackbar-text").textContent(), "Couldn't decline the group flight: That group flight is over");
          assert.equal(await p.locator("#bell-menu").isHidden(), false, "the bell stays open after a decline");
          await p.locator(".bell-row", { hasText: "Aroha" }).locator("button", { hasText: "Join" }).click();
          await until(p, () => window.__standin.calls.some((c) => c.cmd === "join_group"), undefined, "the join");
          const calls = await p.calls();
          assert.deepEqual(calls.filter((c) => c.cmd === "join_group").map((c) => c.args), [{ id: "g0123456789ab" }]);
          assert.deepEqual(calls.filter((c) => c.cmd === "decline_group").map((c) => c.args), [{ id: "g00000000000f" }]);
        });
      },
    ));

  const firstSight = state({
    account: { account: PILOT },
    logbook: { flights: 3, last: { id: "f1", callsign: "ANZ1", from: "NZWN", to: "NZAA", xp: { xp: 120 } } },
  });

  // Nothing this one checks hangs on the window's size: the map behind is drawn small.
  test("the first logbook the bell sees adds nothing, the next flight's experience and a blog post do, each pilot seeing only their own", () =>
    page("index.html", { ...MAIN, viewport: SMALL_MAP, answers: answers({ get_state: { ok: firstSight }, open_on_site: { ok: null } }) }, async (p) => {
      await drawn(p);
      const other = { ...PILOT, handle: "tui", name: "Tui" };
      const fly = (who, last) => p.fire("state", state({ account: { account: who }, logbook: { flights: 3, last } }));
      assert.deepEqual(await badge(p), [true, "0", "Notifications"]);
      await fly(PILOT, { id: "f2", callsign: "ANZ2", from: "NZAA", to: "NZQN", xp: { xp: 1250, levelUp: 8 } });
      assert.deepEqual(await badge(p), [false, "2", "Notifications: 2"]);
      await p.locator("#top-bell").click();
      assert.deepEqual(await p.locator(".bell-title").allTextContents(), ["+1,250 XP", "Level 8"]);
      assert.deepEqual(await p.locator(".bell-line").allTextContents(), ["ANZ2 · NZAA → NZQN", "You've gone up a level"]);
      assert.deepEqual(await badge(p), [true, "0", "Notifications"]);
      await p.locator("#top-bell").click();
      await fly(other, { id: "f3", xp: { xp: 50 } });
      await p.locator("#top-bell").click();
      assert.deepEqual(await p.locator(".bell-title").allTextContents(), ["+50 XP"]);
      await p.locator("#top-bell").click();
      await fly(PILOT, { id: "f3", xp: { xp: 50 } });
      await p.locator("#top-bell").click();
      assert.deepEqual(await p.locator(".bell-title").allTextContents(), ["+1,250 XP", "Level 8"]);
      await p.locator(".bell-head button", { hasText: "Clear" }).click();
      assert.equal(await p.locator(".bell-nothing").textContent(), "notifications_noneNothing new");

      // A blog post the site announces is kept per pilot, once, and opens on the site.
      const post = (blog) => p.fire("state", state({ account: { account: PILOT }, pilots: { blog } }));
      await p.locator("#top-bell").click();
      await post({ id: 4, slug: "Bad Slug", title: "Ignored" });
      assert.deepEqual(await badge(p), [true, "0", "Notifications"]);
      await post({ id: 5, slug: "winter-update", title: "Winter update" });
      assert.deepEqual(await badge(p), [false, "1", "Notifications: 1"]);
      await p.locator("#top-bell").click();
      await p.locator(".bell-row", { hasText: "New on the blog: Winter update" }).click();
      const opened = (await p.calls()).filter((c) => c.cmd === "open_on_site");
      assert.deepEqual(opened.map((c) => c.args), [{ path: "/blog/winter-update" }]);
      await post({ id: 5, slug: "winter-update", title: "Winter update" });
      await p.locator("#top-bell").click();
      assert.equal(await p.locator(".bell-nothing").count(), 1);
    }));

});
