// The Hangar view with canned answers: the cards of the fleet (the logbook's registrations and the
// kept aircraft, less those taken out since they last flew), search and sort as text, the photo
// and its credit, the add form filled by a look-up, a "hangar" event refreshing the list, the
// groups pane, and an aircraft's page opened from elsewhere.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { answers, drawn, MAIN } from "./support/main-page.mjs";
import { until } from "./support/page-helpers.mjs";

const { page } = pageTests();

const kept = (registration, more = {}) => ({ registration, aircraftType: null, airline: null, home: null, added: 1700000000, ...more });
const flight = (id, registration, stopped, aircraft = null) => ({ id, registration, stopped, aircraft, started: stopped - 3600, track: [] });

const HANGAR = {
  aircraft: [kept("D-ABCD", { aircraftType: "A320", airline: "<b>Lufthansa</b>" }), kept("N1", { aircraftType: "C172" })],
  groups: [{ id: "g1", name: "Weekend", members: ["G-FLWN"] }],
  removed: { N1: 5, "G-GONE": 2000, "G-BACK": 1000 },
};
const ENTRIES = [
  flight("f1", " g-flwn", 1000, "B738"),
  flight("f2", "G-FLWN", 1200, "B738"),
  flight("f3", "G-GONE", 2000),
  flight("f4", "g-back", 1500, "PA28"),
];
// The test pages allow pictures only from data addresses.
const PHOTO = { url: "data:image/gif;base64,R0lGODlhAQABAAAAACw=", photographer: "<i>Ann</i>", provider: "Planespotters", link: "https://planespotters.invalid/photo/1" };

const hangarAnswers = (extra = {}) =>
  answers({
    hangar: { ok: HANGAR },
    logbook_entries: { ok: ENTRIES },
    aircraft_photo: { ok: null },
    ...extra,
  });

async function openHangar(p) {
  await drawn(p);
  // The rail's item of the view shown folds the panel: it is clicked only when another is shown.
  if (!(await p.locator('.rail-item[data-view="hangar"].is-active').count())) await p.locator('.rail-item[data-view="hangar"]').click();
  await until(p, () => !document.getElementById("view-hangar").hidden && !!document.getElementById("hangar-search"), undefined, "the Hangar view");
}

const cards = (p) => p.evaluate(() => [...document.querySelectorAll("#hangar-list .hg-card")].map((c) => c.querySelector(".hg-reg").textContent));
const cardsAre = (p, list) =>
  until(p, (l) => JSON.stringify([...document.querySelectorAll("#hangar-list .hg-card .hg-reg")].map((c) => c.textContent)) === JSON.stringify(l), list, `the cards ${list}`);

// The words of an empty list, and that they take the list's whole width.
async function emptyWords(p, search, words) {
  await openHangar(p);
  if (search) await p.locator("#hangar-search").fill(search);
  await until(p, (w) => document.querySelector("#hangar-list .hg-empty")?.textContent === w, words, `"${words}"`);
  const [width, list] = await p.evaluate(() => [
    Math.round(document.querySelector("#hangar-list .hg-empty").getBoundingClientRect().width),
    document.getElementById("hangar-list").clientWidth,
  ]);
  assert.equal(width, list);
}

describe("hangar", () => {
  // An empty hangar and logbook are what the page is first told: a load of its own.
  test("the words of an empty hangar take the list's whole width", () =>
    page("index.html", { ...MAIN, answers: hangarAnswers({ hangar: { ok: { aircraft: [], groups: [], removed: {} } }, logbook_entries: { ok: [] } }) }, async (p) => {
      await emptyWords(p, "", "Aircraft you fly or add show here");
    }));

  // One page for the cases on the same fleet: each puts back what it changed (the sort and its
  // kept preference, the search, the group shown, the add form), and the hangar event, which
  // changes the fleet, comes last.
  test("one page: the fleet's cards, the add form, an aircraft's page and the hangar event", (t) =>
    page(
      "index.html",
      {
        ...MAIN,
        answers: hangarAnswers({
          aircraft_photo: { ok: PHOTO },
          look_up_aircraft: { ok: { registration: "EI-DCL", aircraftType: "B738", model: "Boeing 737-8AS", airline: "Ryanair" } },
          keep_aircraft: { ok: null },
          set_aircraft_home: { error: "ZZZZ isn't in the list of airports" },
          set_in_group: { ok: null },
        }),
      },
      async (p) => {
        await drawn(p);
        const firstView = await p.evaluate(() => document.querySelector(".rail-item.is-active").dataset.view);

        await t.test("cards of the fleet, searched and sorted, with the words and credit as text", async () => {
          await openHangar(p);
          // Most flown first; N1 and G-GONE were taken out no earlier than they last flew.
          await cardsAre(p, ["G-FLWN", "G-BACK", "D-ABCD"]);
          assert.equal(await p.locator("#hangar-count").textContent(), "3");
          const first = p.locator('.hg-card[data-registration="G-FLWN"]');
          assert.equal(await first.locator(".hg-type").textContent(), "B738");
          assert.equal(await first.locator(".hg-sub").textContent(), "2 flights");
          const lufthansa = p.locator('.hg-card[data-registration="D-ABCD"]');
          assert.equal(await lufthansa.locator(".hg-type").textContent(), "A320 · <b>Lufthansa</b>");
          assert.equal(await lufthansa.locator("b").count(), 0);
          await until(p, () => !!document.querySelector('.hg-card[data-registration="D-ABCD"] .hg-img'), undefined, "the photo");
          assert.equal(await lufthansa.locator(".hg-img").getAttribute("src"), PHOTO.url);
          assert.equal(await lufthansa.locator(".hg-credit").textContent(), "© <i>Ann</i> · Planespotters");

          await p.selectOption("#hangar-sort", "registration");
          await cardsAre(p, ["D-ABCD", "G-BACK", "G-FLWN"]);
          await p.fill("#hangar-search", "luft");
          await cardsAre(p, ["D-ABCD"]);
          await p.fill("#hangar-search", "");
          await p.selectOption("#hangar-in", "g1");
          await cardsAre(p, ["G-FLWN"]);
          assert.deepEqual(await p.evaluate(() => [...document.querySelectorAll("#hangar-in option")].map((o) => o.textContent)), ["Show every aircraft", "Weekend"]);

          // Back to the first sort, no preference kept, and every aircraft.
          await p.selectOption("#hangar-sort", "flown");
          await p.evaluate(() => localStorage.removeItem("tbn.hangarSort"));
          await p.selectOption("#hangar-in", "");
          await cardsAre(p, ["G-FLWN", "G-BACK", "D-ABCD"]);
        });

        await t.test("the words of a search that matches nothing take the list's whole width", async () => {
          await emptyWords(p, "zzzz", "No aircraft match");
          await p.fill("#hangar-search", "");
          await cardsAre(p, ["G-FLWN", "G-BACK", "D-ABCD"]);
        });

        await t.test("the add form takes the type and airline from a look-up, and keeps the aircraft", async () => {
          await openHangar(p);
          await p.click("#hangar-add");
          const form = p.locator(".hg-add-form");
          await form.locator('[name="registration"]').fill("ei-dcl");
          await until(p, () => document.querySelector('.hg-add-form [name="aircraftType"]').value === "B738", undefined, "the looked-up type");
          assert.equal(await form.locator('[name="airline"]').inputValue(), "Ryanair");
          assert.equal(await form.locator(".hg-add-note").textContent(), "Boeing 737-8AS");
          await form.locator('[type="submit"]').click();
          await until(p, () => !document.querySelector(".hg-add-form"), undefined, "the form to close");
          const calls = (await p.calls()).filter((c) => c.cmd === "keep_aircraft" || c.cmd === "look_up_aircraft");
          assert.deepEqual(calls.at(-1).args, { registration: "ei-dcl", aircraftType: "B738", airline: "Ryanair" });
          assert.deepEqual(calls.find((c) => c.cmd === "look_up_aircraft").args, { registration: "ei-dcl" });
        });

        await t.test("a refusal stays in the form, and a typed type isn't overwritten by the look-up", async () => {
          await p.evaluate(() => {
            window.__standin.answer("look_up_aircraft", { ok: { registration: "DABC", aircraftType: "B738", model: null, airline: "Ryanair" } });
            window.__standin.answer("keep_aircraft", { error: "A registration is 2 to 10 letters, numbers and hyphens" });
          });
          await openHangar(p);
          await p.click("#hangar-add");
          const form = p.locator(".hg-add-form");
          await form.locator('[name="aircraftType"]').fill("C152");
          await form.locator('[name="registration"]').fill("D/ABC");
          await until(p, () => document.querySelector('.hg-add-form [name="airline"]').value === "Ryanair", undefined, "the looked-up airline");
          assert.equal(await form.locator('[name="aircraftType"]').inputValue(), "C152");
          await form.locator('[type="submit"]').click();
          await until(p, () => document.querySelector(".hg-add-note").textContent.startsWith("A registration"), undefined, "the refusal");
          assert.equal(await form.count(), 1);

          await form.locator("[data-cancel]").click();
          await until(p, () => !document.querySelector(".hg-add-form"), undefined, "the form to close");
        });

        await t.test("an aircraft's page opened from elsewhere, its home and groups, and back", async () => {
          // Elsewhere: the view the page first showed.
          await p.locator(`.rail-item[data-view="${firstView}"]`).click();
          await until(p, () => document.getElementById("view-hangar").hidden, undefined, "the Hangar view to go");
          await p.evaluate(() => window.dispatchEvent(new CustomEvent("open-aircraft", { detail: " g-flwn " })));
          await until(p, () => !document.getElementById("view-hangar").hidden && document.getElementById("hangar-detail")?.hidden === false, undefined, "the page");
          assert.equal(await p.locator("#hangar-main").isHidden(), true);
          assert.equal(await p.locator("#hangar-detail .hg-page-reg").textContent(), "G-FLWN");
          const box = p.locator("#hangar-detail .hg-choice input");
          assert.equal(await box.isChecked(), true);
          await box.uncheck();
          await until(p, () => window.__standin.calls.some((c) => c.cmd === "set_in_group"), undefined, "set_in_group");
          assert.deepEqual((await p.calls()).find((c) => c.cmd === "set_in_group").args, { id: "g1", registration: "G-FLWN", on: false });

          await p.fill("#hangar-detail .hg-home-code", " zzzz ");
          await p.click('#hangar-detail .hg-home [type="submit"]');
          await until(p, () => /Couldn't set the home: ZZZZ isn't in the list of airports/.test(document.body.textContent), undefined, "the snackbar");

          await p.click("#hangar-detail .hg-back");
          assert.equal(await p.locator("#hangar-detail").isHidden(), true);
          assert.deepEqual(await cards(p), ["G-FLWN", "G-BACK", "D-ABCD"]);
        });

        await t.test("a hangar event asks again and redraws the list and the groups", async () => {
          await openHangar(p);
          await cardsAre(p, ["G-FLWN", "G-BACK", "D-ABCD"]);
          await p.evaluate((h) => {
            window.__standin.answer("hangar", { ok: h });
            window.__standin.fire("hangar", null);
          }, { aircraft: [kept("D-ABCD")], groups: [{ id: "g2", name: "<u>Club</u>", members: [] }], removed: { "G-BACK": 1500 } });
          // G-GONE is no longer taken out, G-BACK now is.
          await cardsAre(p, ["G-FLWN", "G-GONE", "D-ABCD"]);
          await p.click("#tab-hangar-groups");
          assert.equal(await p.locator("#hangar-pane-list").isHidden(), true);
          assert.equal(await p.locator("#hangar-groups .hg-group-name").inputValue(), "<u>Club</u>");
          assert.equal(await p.locator("#hangar-groups u").count(), 0);
        });
      },
    ));
});
