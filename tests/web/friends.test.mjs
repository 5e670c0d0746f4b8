// The Friends and Leaderboards views with canned answers: the friends, the requests waiting and
// those sent, a request answered through befriend, the news paged back and hidden on a site without
// it; the boards kept for a minute per scope and period, the Friends switch hidden on a site without
// Friends boards, the site's page for the choice; and names holding markup shown as text.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { answers as mainAnswers, drawn, MAIN } from "./support/main-page.mjs";
import { pauseClock, until } from "./support/page-helpers.mjs";
import { state } from "./support/states.mjs";

const { page } = pageTests();

const SIGNED_IN = { account: { account: { handle: "kea", name: "Kea" } }, friends: { requests: 1 } };
const FRIENDS = {
  asking: [{ handle: "bob", name: "Bob <b>Builder</b>" }, { handle: "", name: "Leaving" }, { name: "Nobody" }],
  friends: [{ handle: "ann", name: "Ann" }, { handle: "cy", name: "<img src=x onerror=alert(1)>" }],
  asked: [{ handle: "dee", name: "Dee" }],
};
const item = (t, text) => ({ t, text, pilot: { handle: "ann", name: "Ann" } });
const NO_NEWS = "The site doesn't have friends' news";
const NO_FRIENDS = "The site doesn't have Friends boards";

const ready = (p) => until(p, () => !!window.__social, undefined, "the views to load");
const calls = async (p, cmd) => (await p.calls()).filter((c) => c.cmd === cmd).map((c) => c.args);
const names = (p, id) => p.evaluate((id) => [...document.querySelectorAll(`#${id} .friend-name-text`)].map((n) => n.textContent), id);
const asked = (p, cmd, n) => until(p, ([c, n]) => window.__standin.calls.filter((x) => x.cmd === c).length === n, [cmd, n], `${n} calls of ${cmd}`);

async function showFriends(p) {
  await ready(p);
  await p.evaluate((s) => {
    window.__social.friends.render(s);
    window.__social.friends.shown();
  }, SIGNED_IN);
  await until(p, () => !document.getElementById("friends-list").hidden, undefined, "the friends");
}

describe("the Friends view", () => {
  test("lists the friends, the requests waiting and sent, and answers one through befriend", async () => {
    const answers = { friends: { ok: FRIENDS }, friends_feed: { ok: { items: [], more: false } }, befriend: { ok: { friendship: "friends" } } };
    await page("social-views.html", { answers }, async (p) => {
      await showFriends(p);
      assert.equal(await p.evaluate(() => window.__social.provided), true, "provided for the bell");
      assert.deepEqual(await names(p, "friends-waiting"), ["Bob <b>Builder</b>"], "only requests with a handle");
      assert.deepEqual(await names(p, "friends-list"), ["Ann", "<img src=x onerror=alert(1)>"]);
      assert.deepEqual(await names(p, "friends-sent"), ["Dee"]);
      assert.equal(await p.evaluate(() => document.querySelector("#friends-view b, #friends-view img[src=x]")), null);
      assert.equal(await p.locator("#friends-news .friends-none").textContent(), "No news from your friends yet.");

      await p.evaluate(() => window.__standin.answer("friends", { ok: { asking: [], friends: [{ handle: "bob", name: "Bob" }], asked: [] } }));
      await p.locator("#friends-waiting button", { hasText: "Accept" }).click();
      await until(p, () => document.getElementById("friends-waiting").hidden, undefined, "the request answered");
      assert.deepEqual(await calls(p, "befriend"), [{ handle: "bob", askThem: true }]);
      assert.equal((await calls(p, "friends")).length, 2, "the friends asked again after the answer");
      assert.deepEqual(await names(p, "friends-list"), ["Bob"]);

      await p.evaluate(() => window.__social.friends.answer("dee", "no"));
      assert.deepEqual((await calls(p, "befriend"))[1], { handle: "dee", askThem: false });
    });
  });

  test("the news pages back from its oldest item while there's more, and hides on a site without it", async () => {
    const answers = { friends: { ok: FRIENDS }, friends_feed: { ok: { items: [item(300, "Flew <i>EGLL</i>"), item(200, "Landed")], more: true } } };
    await page("social-views.html", { answers }, async (p) => {
      await showFriends(p);
      await until(p, () => document.querySelectorAll("#friends-news .friend-news").length === 2, undefined, "the news");
      assert.equal(await p.locator("#friends-news .friend-news-text").first().textContent(), "Flew <i>EGLL</i>");
      await p.evaluate(() => window.__standin.answer("friends_feed", { ok: { items: [{ t: 100, text: "Joined" }], more: false } }));
      await p.locator("#friends-older").click();
      await until(p, () => document.querySelectorAll("#friends-news .friend-news").length === 3, undefined, "the older news");
      assert.deepEqual(await calls(p, "friends_feed"), [{}, { before: 200 }]);
      assert.equal(await p.locator("#friends-older").isHidden(), true, "no more to page");

      await p.evaluate(() => window.__standin.answer("friends_feed", { error: "The site doesn't have friends' news" }));
      await p.evaluate(() => window.__social.friends.shown());
      await until(p, () => document.getElementById("friends-news").hidden, undefined, "the news hidden");
      assert.equal(await p.locator(".friends-note").first().isHidden(), true, "not told as a failure");
      assert.equal(NO_NEWS, await p.evaluate(() => window.__social.friends.NO_NEWS));
    });
  });

  test("signed out, nothing is asked and the pilot is offered to sign in", async () => {
    await page("social-views.html", { answers: {} }, async (p) => {
      await ready(p);
      await p.evaluate(() => {
        window.__social.friends.render({ account: { account: null }, friends: { requests: 0 } });
        window.__social.friends.shown();
      });
      assert.equal(await p.locator(".friends-out").isVisible(), true);
      assert.deepEqual((await p.calls()).filter((c) => c.cmd.startsWith("friends")), []);
    });
  });
});

describe("the Leaderboards view", () => {
  const boards = (name) => ({
    scope: "public",
    challenge: { route: "EGLL <b>KJFK</b>" },
    boards: [{ name, rows: [{ rank: 1, name: "<i>Ann</i>", value: 12 }, { rank: 2, name: "Kea", value: 7, me: true }] }],
  });

  test("keeps each answer for a minute per scope and period and opens the matching page on the site", async () => {
    const answers = { leaderboards: { ok: boards("Hours <b>flown</b>") }, open_on_site: { ok: null } };
    await page("social-views.html", { answers, clock: true }, async (p) => {
      await ready(p);
      await pauseClock(p);
      await p.evaluate(() => window.__social.leaderboards.shown());
      await until(p, () => document.querySelectorAll("#boards .board-row").length === 2, undefined, "the boards");
      assert.equal(await p.locator("#boards .board-bar .card-label").textContent(), "Hours <b>flown</b>");
      assert.equal(await p.locator("#boards .board-name-text").first().textContent(), "<i>Ann</i>");
      assert.equal(await p.locator(".challenge-route").textContent(), "EGLL <b>KJFK</b>");
      assert.equal(await p.locator("#boards .is-you .board-you").textContent(), "you");
      assert.equal(await p.evaluate(() => document.querySelector("#boards b, #boards i")), null);

      await p.locator('#boards-period [value="30d"]').click();
      await asked(p, "leaderboards", 2);
      await p.locator('#boards-period [value="7d"]').click();
      await p.locator('#boards-period [value="30d"]').click();
      await p.locator("#boards-site").click();
      await asked(p, "open_on_site", 1);
      assert.equal((await calls(p, "leaderboards")).length, 2, "both answers are kept");

      await p.clock.runFor(59_999);
      await p.locator('#boards-period [value="7d"]').click();
      await p.locator('#boards-period [value="30d"]').click();
      assert.equal((await calls(p, "leaderboards")).length, 2, "a minute hasn't gone");
      await p.clock.runFor(1);
      await p.locator('#boards-period [value="7d"]').click();
      await asked(p, "leaderboards", 3);
      assert.deepEqual(await calls(p, "leaderboards"), [
        { period: "7d", scope: "public" },
        { period: "30d", scope: "public" },
        { period: "7d", scope: "public" },
      ]);
      assert.deepEqual(await calls(p, "open_on_site"), [{ path: "/leaderboards?period=30d" }]);
    });
  });

  test("a site without Friends boards takes the choice back to Everyone and hides it", async () => {
    const answers = { leaderboards: { ok: boards("Hours") }, open_on_site: { ok: null } };
    await page("social-views.html", { answers }, async (p) => {
      await ready(p);
      await p.evaluate(() => window.__social.leaderboards.shown());
      await asked(p, "leaderboards", 1);
      await p.evaluate((no) => window.__standin.answer("leaderboards", { error: no }), NO_FRIENDS);
      await p.locator('#boards-scope [value="friends"]').click();
      await until(p, () => document.getElementById("boards-scope").hidden, undefined, "the switch hidden");
      assert.equal(await p.locator('#boards-scope [value="public"]').getAttribute("aria-checked"), "true");
      assert.equal(await p.locator("#boards-note").isHidden(), true, "not told as a failure");
      assert.equal(await p.locator("#boards .board-row").count(), 2, "Everyone's boards, kept, are shown");
      await p.locator("#boards-site").click();
      await asked(p, "open_on_site", 1);
      assert.deepEqual(await calls(p, "open_on_site"), [{ path: "/leaderboards?period=7d" }]);
      assert.deepEqual(await calls(p, "leaderboards"), [
        { period: "7d", scope: "public" },
        { period: "7d", scope: "friends" },
      ]);
    });
  });
});

test("the main window's rail opens both views, filled by their modules", () =>
  page("index.html", { ...MAIN, answers: mainAnswers({ get_state: { ok: state(SIGNED_IN) }, friends: { ok: FRIENDS }, friends_feed: { ok: { items: [] } }, leaderboards: { ok: { boards: [] } } }) }, async (p) => {
    await drawn(p);
    await p.locator('.rail-item[data-view="friends"]').click();
    await until(p, () => !document.getElementById("friends-list").hidden, undefined, "the friends");
    await p.locator('.rail-item[data-view="leaderboards"]').click();
    await asked(p, "leaderboards", 1);
    assert.equal(await p.locator("#view-leaderboards").isVisible(), true);
  }));

test("the panel scrolls the boards only when they don't fit: none after a taller view, and scrolling with a long list", () => {
  const rows = (n) => Array.from({ length: n }, (_, i) => ({ rank: i + 1, name: `Pilot ${i + 1}`, value: 100 - i }));
  const board = (name, n) => ({ name, rows: rows(n) });
  const SMALL = { boards: [board("Hours", 2)] };
  const LONG = { boards: ["Hours", "Flights", "Distance", "Landings", "Airports"].map((name) => board(name, 5)) };
  return page("index.html", { ...MAIN, answers: mainAnswers({ leaderboards: { ok: SMALL } }) }, async (p) => {
    await drawn(p);
    const panel = () =>
      p.evaluate(() => {
        const box = document.getElementById("panel");
        return { scrolls: box.scrollHeight > box.clientHeight, bar: !box.querySelector(":scope > .own-scroll").hidden };
      });
    // The first view runs a little past the panel's tallest, so that its bar's thumb is nearly as
    // long as the panel.
    await p.evaluate(() => {
      const box = document.getElementById("panel");
      const tallest = box.offsetParent.clientHeight - 24;
      const more = document.createElement("div");
      more.style.height = `${Math.max(0, tallest - box.scrollHeight) + 40}px`;
      document.querySelector("#panel > .view:not([hidden])").append(more);
    });
    await until(p, () => !document.querySelector("#panel > .own-scroll").hidden, undefined, "the first view's bar");
    await p.locator('.rail-item[data-view="leaderboards"]').click();
    await until(p, () => document.querySelectorAll("#boards .board-row").length === 2, undefined, "the small board");
    await p.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.deepEqual(await panel(), { scrolls: false, bar: false });
    await p.evaluate((answer) => window.__standin.answer("leaderboards", { ok: answer }), LONG);
    await p.locator('#boards-period [value="30d"]').click();
    await until(p, () => document.querySelectorAll("#boards .board-row").length === 25, undefined, "the long boards");
    await until(p, () => !document.querySelector("#panel > .own-scroll").hidden, undefined, "the long boards' bar");
    assert.deepEqual(await panel(), { scrolls: true, bar: true });
  });
});
