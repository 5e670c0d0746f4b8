// Group flights on the main page, loaded once for the file: the Flight view's group card drawn from a
// table of the State's "group" sections, its fairness figures, each of the pilot's actions calling
// its command with its arguments and showing its refusal, and settled results opening the group view,
// whose Save hands the native side the picture and the group's id.
import assert from "node:assert/strict";
import fs from "node:fs";
import { test } from "node:test";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { answers, drawn, MAIN } from "./support/main-page.mjs";
import { keepSnackbars, keepToasts, until } from "./support/page-helpers.mjs";
import { PILOT, PLAN, flight, state } from "./support/states.mjs";

const { page } = pageTests();

const ID = "g0123456789ab";
const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const place = (code) => ({ code, name: null });

// The site's group object as the State carries it, with the pilot (kiwiflyer) in it.
const ME = { handle: "kiwiflyer", name: "Aroha", letter: "A", status: "joined", me: true };
const TUI = { handle: "tui", name: "Tui", letter: "B", status: "joined", stage: "air" };
const KEA = { handle: "kea", name: "<b>Kea</b>", letter: "C", status: "invited" };
function group(changes = {}) {
  return {
    id: ID,
    share: "AbCdEfGh_-123456",
    link: null,
    mode: "separate",
    origin: place("NZAA"),
    destination: place("NZWN"),
    you: { letter: "A" },
    departs: null,
    members: [{ ...ME, host: true }, TUI, KEA],
    ...changes,
  };
}
const signedIn = (g, more = {}) => state({ account: { account: PILOT }, group: { group: g, invites: [] }, parts: { plan: PLAN }, ...more });

// The card as the pilot sees it.
const card = (p) =>
  p.evaluate(() => {
    const c = document.getElementById("group-card");
    const shown = (node) => !!node && !node.hidden && !node.closest("[hidden]");
    // What a control says, less its icon's name.
    const words = (node) => [...node.childNodes].filter((n) => !n.classList?.contains("m3-icon")).map((n) => n.textContent).join("").trim();
    return {
      hidden: c.hidden,
      inGroup: document.getElementById("view-flight").classList.contains("in-group"),
      line: c.querySelector(".group-line").textContent,
      mode: shown(c.querySelector(".group-mode")) ? c.querySelector(".group-mode").textContent : null,
      winner: shown(c.querySelector(".group-winner")) ? words(c.querySelector(".group-winner")) : null,
      members: shown(c.querySelector(".group-members"))
        ? [...c.querySelectorAll(".group-member")].map((row) =>
            [
              row.querySelector(".group-letter").textContent,
              row.querySelector(".group-name").textContent,
              row.querySelector(".group-sub").textContent,
              ...["is-me", "is-out", "is-winner"].filter((k) => row.classList.contains(k)),
              row.querySelector(".group-host-mark") ? "host mark" : null,
              row.querySelector(".group-win-mark") ? "win mark" : null,
              row.querySelector(".group-remove")?.getAttribute("aria-label") ?? null,
            ]
              .filter(Boolean)
              .join(" | "),
          )
        : [],
      invite: shown(c.querySelector(".group-invite")),
      actions: [...c.querySelectorAll("[data-do]")].filter(shown).map(words),
    };
  });

const callsOf = (p, cmd) => p.evaluate((c) => window.__standin.calls.filter((x) => x.cmd === c).map((x) => x.args), cmd);
const lastSnackbar = (p) => p.evaluate(() => window.snackbars.at(-1));
const confirm = (p, label) => p.locator(".m3-dialog-actions button", { hasText: label }).click();

test("group flights: the card, the actions and the results", () =>
  page(
    "index.html",
    { ...MAIN, timezoneId: "Pacific/Auckland", answers: answers({ flight_track: { ok: [] } }) },
    async (p) => {
      await drawn(p);
      await keepSnackbars(p);
      await keepToasts(p);

      // ---- the card from a table of States
      const HOSTING = [
        "A | Aroha | @kiwiflyer · Host · Joined | is-me | host mark",
        "B | Tui | @tui · In the air | Take Tui out of the group flight",
        "C | <b>Kea</b> | @kea · Invited | Take back the invite to <b>Kea</b>",
      ];
      const cases = [
        ["signed out, in no group", state({ parts: { plan: PLAN } }), { hidden: true, inGroup: false }],
        [
          "signed in, in no group: the plan's offer",
          signedIn(null),
          {
            hidden: false,
            inGroup: false,
            line: "Fly NZAA → NZWN with friends, each by your own route, racing for the smoothest landing, the shortest flight and the first arrival",
            mode: null,
            winner: null,
            members: [],
            invite: false,
            actions: ["Make a group flight"],
          },
        ],
        [
          "the host, leaving at a set time",
          signedIn(group({ departs: Date.UTC(2025, 5, 1, 2, 30) / 1000 })),
          { hidden: false, inGroup: true, line: "NZAA → NZWN · Leaves Sun, 1 Jun, 2:30 pm", mode: "Separate", winner: null, members: HOSTING, invite: true, actions: ["Time to leave", "Leave", "End for everyone"] },
        ],
        [
          "a member of a joint group: the host marked, no host's controls",
          signedIn(group({ mode: "joint", members: [{ ...ME }, { ...TUI, host: true }] })),
          {
            hidden: false,
            inGroup: true,
            line: "NZAA → NZWN · No time to leave set",
            mode: "Joint",
            winner: null,
            members: ["A | Aroha | @kiwiflyer · Joined | is-me", "B | Tui | @tui · Host · In the air | host mark"],
            invite: false,
            actions: ["Leave"],
          },
        ],
        [
          "a pilot who left",
          signedIn(group({ members: [{ ...ME, host: true }, { ...TUI, status: "left" }] })),
          {
            hidden: false,
            inGroup: true,
            line: "NZAA → NZWN · No time to leave set",
            mode: "Separate",
            winner: null,
            members: [HOSTING[0], "B | Tui | @tui · Left | is-out"],
            invite: true,
            actions: ["Time to leave", "Leave", "End for everyone"],
          },
        ],
        [
          "settled, with a winner",
          signedIn(group({ final: 1748740000, winner: "tui" })),
          {
            hidden: false,
            inGroup: true,
            line: "NZAA → NZWN · Results are in",
            mode: "Separate",
            winner: "Tui won",
            members: [HOSTING[0], "B | Tui | @tui · In the air | is-winner | win mark", "C | <b>Kea</b> | @kea · Invited"],
            invite: false,
            actions: ["See the results", "Leave"],
          },
        ],
      ];
      for (const [name, s, want] of cases) {
        await p.fire("state", s);
        const got = await card(p);
        assert.deepEqual(want.hidden ? { hidden: got.hidden, inGroup: got.inGroup } : got, want, name);
      }
      await p.locator("#group-card").screenshot({ path: artifactPath("group-card.png") });

      // The pilot's own flight as the race judges it, in the Statistics tab.
      await p.fire("state", signedIn(group(), { logbook: { flight: flight({ spedUp: true, slewed: false, rateUnknown: false }) } }));
      await p.click("#show-more");
      await p.click("#tab-stats");
      const fair = () =>
        p.evaluate(() => {
          const box = document.getElementById("group-fair");
          return box.hidden ? null : [...box.querySelectorAll(".figure")].map((f) => `${f.textContent}${f.classList.contains("is-unfair") ? " !" : ""}`);
        });
      assert.deepEqual(await fair(), ["Sim rateSped up !", "SlewNot used", "Rate heardAll along"]);
      await p.fire("state", signedIn(null, { logbook: { flight: flight() } }));
      assert.equal(await fair(), null, "out of a group flight, no fairness figures");
      await p.click("#show-more");

      // ---- each action calls its command with its arguments, and a refusal says its sentence
      await p.fire("state", signedIn(group()));
      const acts = [
        [
          "invite",
          async () => {
            await p.fill(".group-invite input", "@tui, kea ");
            await p.click(".group-invite button");
          },
          "invite_to_group",
          { handles: ["tui", "kea"] },
          "Those aren't handles",
          "Couldn't invite them: Those aren't handles",
        ],
        ["take back an invite", () => p.click('.group-remove[aria-label^="Take back"]'), "cancel_invite", { handle: "kea" }, "That isn't a handle", "Couldn't take back the invite: That isn't a handle"],
        [
          "take a pilot out",
          async () => {
            await p.click('.group-remove[aria-label^="Take Tui out"]');
            await confirm(p, "Take out");
          },
          "kick_from_group",
          { handle: "tui" },
          "You're not in a group flight",
          "Couldn't take Tui out: You're not in a group flight",
        ],
        [
          "move the time to leave",
          async () => {
            await p.click('[data-do="time"]');
            await p.fill('.group-dialog input[name="departs"]', "2025-06-01T14:30");
            await p.click('.group-dialog [type="submit"]');
          },
          "set_group_time",
          { departs: Date.UTC(2025, 5, 1, 2, 30) / 1000 },
          "That isn't a time",
          "Couldn't move the time to leave: That isn't a time",
        ],
        [
          "no set time",
          () => p.click(".group-dialog [data-none]"),
          "set_group_time",
          { departs: null },
          "Not now",
          "Couldn't move the time to leave: Not now",
        ],
        [
          "leave",
          async () => {
            await p.keyboard.press("Escape");
            await p.click('[data-do="leave"]');
            await confirm(p, "Leave");
          },
          "leave_group",
          null,
          "You're not in a group flight",
          "Couldn't leave the group flight: You're not in a group flight",
        ],
        [
          "end",
          async () => {
            await p.click('[data-do="end"]');
            await confirm(p, "End it");
          },
          "end_group",
          null,
          "Only the host ends it",
          "Couldn't end the group flight: Only the host ends it",
        ],
      ];
      for (const [name, act, cmd, args, refusal, said] of acts) {
        await p.evaluate(([c, r]) => window.__standin.answer(c, { error: r }), [cmd, refusal]);
        const before = (await callsOf(p, cmd)).length;
        await act();
        await until(p, ([c, n]) => window.__standin.calls.filter((x) => x.cmd === c).length > n, [cmd, before], `${name}: its command`);
        assert.deepEqual((await callsOf(p, cmd)).at(-1), args, name);
        await until(p, (s) => window.snackbars.at(-1) === s, said, `${name}: its refusal`);
      }
      assert.deepEqual(await callsOf(p, "leave_group"), [null], "a leave asked to be confirmed once");

      // Taken: the typed handles go, and the dialog of a new group closes.
      await p.evaluate(() => window.__standin.answer("invite_to_group", { ok: ["tui"] }));
      await p.fill(".group-invite input", "tui");
      await p.click(".group-invite button");
      await until(p, () => document.querySelector(".group-invite input").value === "", undefined, "the field to empty");

      await p.fire("state", signedIn(null, { parts: { plan: { ...PLAN, aircraftType: null } } }));
      await p.evaluate(() => window.__standin.answer("create_group", { error: "A joint flight needs the plan's callsign and aircraft type: everyone flies them" }));
      await p.click('[data-do="create"]');
      assert.equal(await p.locator(".group-dialog-text").textContent(), "Everyone flies NZAA → NZWN, each by their own route.");
      await p.click('.group-dialog-mode [value="joint"]');
      assert.equal(await p.locator(".group-dialog-mode-line").textContent(), "Everyone flies ANZ123 in your plan's aircraft type, each with a letter of their own.");
      await p.fill('.group-dialog input[name="departs"]', "2025-06-01T14:30");
      await p.click('.group-dialog [type="submit"]');
      await until(p, () => window.snackbars.at(-1)?.startsWith("Couldn't make"), undefined, "the refusal");
      assert.equal(await lastSnackbar(p), "Couldn't make the group flight: A joint flight needs the plan's callsign and aircraft type: everyone flies them");
      await p.evaluate(() => window.__standin.answer("create_group", { ok: { id: "g00000000000c" } }));
      await p.click('.group-dialog-mode [value="separate"]');
      await p.fill('.group-dialog input[name="departs"]', "");
      await p.click('.group-dialog [type="submit"]');
      await until(p, () => !document.querySelector(".group-dialog"), undefined, "the dialog to close");
      assert.deepEqual(await callsOf(p, "create_group"), [
        { joint: true, departs: Date.UTC(2025, 5, 1, 2, 30) / 1000 },
        { joint: false, departs: null },
      ]);

      // ---- settled results open the group view, and Save hands over the picture
      const RESULTS = group({
        created: Date.UTC(2025, 4, 31, 22) / 1000,
        final: 1748740000,
        winner: "tui",
        members: [
          { ...ME, host: true, score: 81, fpm: -212, takeoff: 1748736000, touchdown: 1748739600 },
          { ...TUI, score: 94, fpm: -98, takeoff: 1748736100, touchdown: 1748739400, spedUp: true },
          { ...KEA },
          { handle: "ruru", name: "Ruru", letter: "D", status: "left" },
        ],
      });
      await p.evaluate((g) => {
        window.__standin.answer("group", { ok: g });
        window.__standin.answer("save_group_picture", { ok: "Group flight NZAA-NZWN 2025-06-01.png" });
      }, RESULTS);
      await p.fire("group-results", { id: ID, final: 1748740000 });
      await until(p, () => !!document.querySelector(".group-view[open] .gv-picture:not([hidden])"), undefined, "the group view");
      assert.deepEqual(await callsOf(p, "group"), [{ id: ID }]);
      const viewed = await p.evaluate(() => ({
        title: document.getElementById("group-view-title").textContent,
        head: [...document.querySelectorAll(".gv-head [data-text], .gv-winner")].map((n) => n.textContent),
        rows: [...document.querySelectorAll(".gv-row")].map((r) => [...r.children].map((n) => n.textContent).join(" | ") + (r.classList.contains("is-winner") ? " (winner)" : "")),
      }));
      assert.deepEqual(viewed, {
        title: "Group flight results",
        head: ["NZAA → NZWN", "1 June 2025", "Tui won"],
        rows: [
          "A | Aroha | 81/100 · -212 fpm · 1 h · landed 1:00 pm",
          "B | Tui | 94/100 · -98 fpm · 55 min · landed 12:56 pm · sped up (winner)",
          "D | Ruru | Left",
        ],
      });
      await p.locator(".group-view").screenshot({ path: artifactPath("group-view.png") });
      await p.click('.group-view [data-do="save"]');
      await until(p, () => window.toasts.includes("Saved as Group flight NZAA-NZWN 2025-06-01.png"), undefined, "the saved toast");
      const [sent] = (await p.calls()).filter((c) => c.cmd === "save_group_picture");
      const png = Buffer.from(sent.bytes);
      fs.writeFileSync(artifactPath("group-saved.png"), png);
      assert.deepEqual([...png.subarray(0, 8)], PNG_SIGNATURE);
      assert.deepEqual(sent.headers, { "x-group": ID });

      // A group not over can't be saved: the refusal is said and the view stays.
      await p.evaluate(() => window.__standin.answer("save_group_picture", { error: "That isn't a group flight that's over" }));
      await p.click('.group-view [data-do="save"]');
      await until(p, () => window.snackbars.at(-1) === "Couldn't save the picture: That isn't a group flight that's over", undefined, "the refusal");
      await p.click('.group-view [data-do="close"]');
      assert.equal(await p.locator(".group-view[open]").count(), 0);

      // An invite is told as it comes; a group the site refuses to show says why.
      await p.fire("group-invite", { id: "g00000000000f", host: { name: "Tui" }, origin: place("NZWN"), destination: place("NZQN") });
      await until(p, () => window.toasts.includes("Tui asks you to fly NZWN → NZQN: answer in the bell"), undefined, "the invite's toast");
      await p.evaluate(() => window.__standin.answer("group", { error: "No such group" }));
      await p.fire("group-results", { id: "g00000000000f", final: 1 });
      await until(p, () => window.snackbars.at(-1) === "Couldn't open the group flight: No such group", undefined, "the refusal");
      assert.equal(await p.locator(".group-view[open]").count(), 0);
    },
  ));
