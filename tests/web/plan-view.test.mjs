// The plan in the Flight view's Flight plan tab with fixture States and canned answers: the start
// actions and Volanta's tip, each button's command and arguments, the waiting and the automatic plan,
// the waypoints with their pauses and the leg being flown, the waypoint menu and its estimate lines,
// a stale route refused, Ctrl+Z and undo, and texts of the plan set as text.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { answers, drawn } from "./support/main-page.mjs";
import { openMenuFrom, until } from "./support/page-helpers.mjs";
import { FLYING, NZAA, NZWN, PLAN, state } from "./support/states.mjs";

const { page } = pageTests();

// Auckland's time zone, which the estimates' clock times are written for.
const OPTIONS = { viewport: { width: 1280, height: 820 }, colorScheme: "dark", reducedMotion: "reduce", timezoneId: "Pacific/Auckland" };

// Opens the Flight plan tab, as the pilot does with Show more. The kit's toasts and snackbars are
// noted as they are shown, since a busy machine may look only after one has gone, and kept in
// `window.shown` so that a later case can take them away.
async function openPlan(p) {
  await drawn(p);
  await p.evaluate(() => {
    window.said = { toast: [], snackbar: [], actions: [], read: 0 };
    window.shown = [];
    for (const kind of ["toast", "snackbar"]) {
      const show = window.M3[kind];
      window.M3[kind] = (words, options) => {
        window.said[kind].push(String(words));
        if (options && options.action) window.said.actions.push(options.action);
        const given = show(words, options);
        window.shown.push(given);
        return given;
      };
    }
  });
  await p.locator("#show-more").click();
  await until(p, () => !document.getElementById("pane-plan").hidden, undefined, "the Flight plan tab");
}

const withPlan = (view = {}, plan = PLAN) => state({ parts: { plan }, plan: view });

const callsOf = async (p, cmd) => (await p.calls()).filter((c) => c.cmd === cmd).map((c) => c.args);

// The next snackbar's words.
const snackbar = (p) =>
  until(p, () => window.said.snackbar.length > window.said.read, undefined, "a snackbar").then(() => p.evaluate(() => window.said.snackbar[window.said.read++]));

const toast = (p, words) => until(p, (w) => window.said.toast.includes(w), words, `the toast "${words}"`);

// Puts the tab back for a later case on the same page: no menu, dialog, toast or snackbar open (a
// toast left over from the case before can lie over what the next one presses, for as long as a
// busy machine takes to draw its going), the tab still shown at its top, nothing said or called so
// far.
async function putBack(p) {
  await p.evaluate(() => {
    for (const given of window.shown.splice(0)) given?.close();
  });
  await until(p, () => !document.querySelector(".m3-toast, .m3-snackbar"), undefined, "the toasts and snackbars to go");
  if (await p.evaluate(() => !!document.querySelector(".m3-menu:not([inert]), dialog[open]"))) {
    await p.keyboard.press("Escape");
    await until(p, () => !document.querySelector(".m3-menu:not([inert]), dialog[open]"), undefined, "the menu or dialog to close");
  }
  await until(p, () => !document.getElementById("pane-plan").hidden, undefined, "the Flight plan tab");
  // Scrolled back to the top, and the scroll delivered: else a shorter plan in the next case scrolls
  // the page, which closes any menu just opened.
  await p.evaluate(
    () =>
      new Promise((resolve) => {
        for (const e of [document.scrollingElement, ...document.querySelectorAll("*")]) if (e && e.scrollTop) e.scrollTop = 0;
        requestAnimationFrame(() => requestAnimationFrame(resolve));
      }),
  );
  await p.evaluate(() => {
    window.__standin.calls.length = 0;
    window.said = { toast: [], snackbar: [], actions: [], read: 0 };
  });
}

describe("Plan view", () => {
  // One page for every case: they all open the Flight plan tab in the same zone, and each tells the
  // page its State whole. The answers are the cases' together; where two cases want different
  // answers to one command, the later's is set before it. A later case starts from the tab put back
  // as it was.
  test("one page: the start actions, the plan's commands, the waypoints and their menu, Ctrl+Z, texts as text", (t) => {
    const canned = answers({
      new_plan: { ok: null },
      plan_from_volanta: { error: "You're in a group flight: leave it first" },
      edit_plan: { ok: null },
      set_route: { ok: null },
      import_simbrief: { ok: "SimBrief's plan for NZAA → NZWN" },
      import_plan_file: { ok: null },
      export_plan_file: { ok: "NZAA-NZWN.pln" },
      clear_plan: { ok: null },
      use_plan_for_flight: { error: "There's no flight going" },
      set_waypoint_pause: { ok: "The sim will pause at PAPTI" },
      undo_route: { error: "There's nothing to undo" },
      waypoint_estimate: { wait: true },
      direct_to: { error: "The route's just changed: try that again" },
      remove_fix: { ok: "PAPTI taken out of the route" },
    });
    return page("index.html", { ...OPTIONS, answers: canned }, async (p) => {
      const answer = (cmd, result) => p.evaluate(([c, r]) => window.__standin.answer(c, r), [cmd, result]);
      await openPlan(p);
      await t.test("with no plan: New flight calls new_plan, and Follow Volanta is disabled saying why until Volanta has a flight", async () => {
        const tip = () =>
          p.evaluate(() => {
            const span = document.querySelector("#plan .plan-actions > .tip");
            return { disabled: span.querySelector("button").disabled, why: span.getAttribute("data-tooltip"), hidden: span.hidden, bud: span.hasAttribute("data-bud") };
          });
        const cases = [
          ["Volanta off", { enabled: false, connected: false, flight: null }, { disabled: true, why: "Volanta's off: turn it on in Settings", hidden: false, bud: false }],
          ["Volanta not running", { enabled: true, connected: false, flight: null }, { disabled: true, why: "Volanta isn't running", hidden: false, bud: false }],
          ["no Volanta flight", { enabled: true, connected: true, flight: null }, { disabled: true, why: "Volanta hasn't a flight just now", hidden: false, bud: false }],
          ["a Volanta flight", { enabled: true, connected: true, flight: { callsign: "JST245" } }, { disabled: false, why: null, hidden: false, bud: false }],
        ];
        for (const [what, volanta, expected] of cases) {
          await p.fire("state", state({ volanta }));
          assert.deepEqual(await tip(), expected, what);
        }
        await p.locator('#plan .plan-actions [data-act="new"]').click();
        await p.locator('#plan .plan-actions [data-act="volanta"]').click();
        assert.deepEqual(await callsOf(p, "new_plan"), [null]);
        assert.deepEqual(await callsOf(p, "plan_from_volanta"), [null]);
        assert.equal(await snackbar(p), "Couldn't follow Volanta: You're in a group flight: leave it first");
        await p.screenshot({ path: artifactPath("plan-view-empty.png") });
      });
      await putBack(p);

      await t.test("each row and button of an own plan calls its command with exactly its arguments, and answers are toasts", async () => {
        await p.fire("state", withPlan({ alternate: { code: "NZOH", iata: "PMR", name: "Ohakea", town: "Palmerston North", latitude: -40.2, longitude: 175.4 } }, { ...PLAN, alternate: "NZOH", route: "PAPTI", originRunway: "23L" }));
        const typeRow = async (kind, words) => {
          await p.locator(`#plan .tl-${kind}`).hover();
          await p.locator(`#plan .tl-${kind} .tl-change`).click();
          const input = p.locator(`#plan .tl-${kind} .tl-input`);
          await input.fill(words);
          await input.press("Enter");
          await until(p, (k) => !document.querySelector(`#plan .tl-${k} .tl-input`), kind, `the ${kind} row to close`);
        };
        await typeRow("from", " nzwn ");
        await typeRow("to", "NZAA");
        await typeRow("alternate", "");
        await typeRow("route", "NZWN/34 DCT 4030S17512E DCT NZAA");
        assert.deepEqual(await callsOf(p, "edit_plan"), [{ changes: { origin: "nzwn" } }, { changes: { destination: "NZAA" } }, { changes: { alternate: "" } }]);
        assert.deepEqual(await callsOf(p, "set_route"), [{ text: "NZWN/34 DCT 4030S17512E DCT NZAA" }]);

        await p.locator("#plan .tl-aircraft").hover();
        await p.locator("#plan .tl-aircraft .tl-change").click();
        await p.locator('dialog.flight-dialog input[name="aircraftType"]').fill("a20n");
        await p.locator('dialog.flight-dialog input[name="registration"]').fill("");
        await p.locator('dialog.flight-dialog [type="submit"]').click();
        await p.locator("#plan .tl-flight").hover();
        await p.locator("#plan .tl-flight .tl-change").click();
        await p.locator('dialog.flight-dialog input[name="callsign"]').fill("NZ421");
        await p.locator('dialog.flight-dialog [type="submit"]').click();
        await until(p, () => !document.querySelector("dialog[open]"), undefined, "the dialogs to close");
        assert.deepEqual((await callsOf(p, "edit_plan")).slice(3), [
          { changes: { aircraftType: "a20n", registration: "" } },
          { changes: { airline: "ANZ", flightNumber: "123", callsign: "NZ421" } },
        ]);

        await p.locator("#plan .plan-tools button", { hasText: "Import from SimBrief" }).click();
        await toast(p, "SimBrief's plan for NZAA → NZWN");
        const fromMenu = async (label) => {
          await openMenuFrom(p.locator("#plan .plan-more"));
          await p.locator(".m3-menu:not([inert]) .m3-menu-item", { hasText: label }).click();
        };
        await fromMenu("Open a flight plan file");
        await fromMenu("Save for MSFS (.pln)");
        await toast(p, "Saved as NZAA-NZWN.pln");
        await fromMenu("Clear plan");
        assert.deepEqual(await callsOf(p, "import_simbrief"), [null]);
        assert.deepEqual(await callsOf(p, "import_plan_file"), [null]);
        assert.deepEqual(await callsOf(p, "export_plan_file"), [{ kind: "pln" }]);
        assert.deepEqual(await callsOf(p, "clear_plan"), [{ id: "plan-7" }]);
        assert.deepEqual(await p.evaluate(() => window.said.snackbar), [], "a cancelled open says nothing");
      });
      await putBack(p);

      await t.test("a plan waiting for the next flight is cleared by its own id, and SimBrief's automatic plan is set aside by its id", async () => {
        const auto = { ...PLAN, id: "tbn-auto", auto: true, ofp: "ofp-1" };
        const pending = { ...PLAN, id: "tbn-waiting", origin: NZWN, destination: NZAA };
        await p.fire("state", state({ parts: { plan: auto, pending }, plan: {} }));
        assert.deepEqual(
          await p.$$eval("#plan .plan-note-text", (n) => n.map((x) => x.textContent)),
          ["Your plan NZWN → NZAA waits for the next flight.", "SimBrief's latest plan, taken up for this flight."],
        );
        await p.locator("#plan button", { hasText: "Use for this flight" }).click();
        assert.equal(await snackbar(p), "Couldn't use the plan for this flight: There's no flight going");
        await p.locator("#plan .plan-note button", { hasText: "Clear plan" }).click();
        await p.locator("#plan button", { hasText: "Don't use a flight plan" }).click();
        // Both answers are in before the menu opens, so nothing they set off can close it.
        await until(p, () => window.__standin.calls.filter((c) => c.cmd === "clear_plan").length === 2, null, "the two clears");
        await openMenuFrom(p.locator("#plan .plan-more"));
        await p.locator(".m3-menu:not([inert]) .m3-menu-item", { hasText: "Clear plan" }).click();
        assert.deepEqual(await callsOf(p, "use_plan_for_flight"), [null]);
        assert.deepEqual(await callsOf(p, "clear_plan"), [{ id: "tbn-waiting" }, { id: "tbn-auto" }, { id: "tbn-waiting" }]);
      });
      await putBack(p);

      await t.test("the waypoints carry their pauses and the leg being flown; a pause refused goes back, and pause-said is a toast", async () => {
        const fixes = [...PLAN.fixes.slice(0, 2), { ident: "ESKEL", lat: -40, lon: 175, atNm: 180, altFt: 33000, airway: "Y220", pause: true }, PLAN.fixes[2]];
        await p.fire("state", withPlan({ leg: 1, progress: 0.5, toGoNm: 131, eteS: 1800, eta: 1748780000 }, { ...PLAN, fixes }));
        const rows = () =>
          p.$$eval("#plan .wp", (n) =>
            n.map((r) => [r.querySelector(".wp-ident").textContent, r.querySelector(".wp-facts").textContent, r.className.replace("wp", "").trim(), r.querySelector(".wp-pause")?.checked ?? null]),
          );
        assert.deepEqual(await rows(), [
          ["NZAA", "0 nm", "is-past", null],
          ["PAPTI", "95 nm", "is-past is-from", false],
          ["ESKEL", "180 nm · FL330 · Y220", "is-next", true],
          ["NZWN", "262 nm", "", null],
        ]);
        assert.match(await p.locator("#plan .plan-head").textContent(), /^50% flown · 131 nm to go · 30 min en route · arrives /);

        await p.locator("#plan .wp").nth(1).locator(".wp-pause").check();
        await toast(p, "The sim will pause at PAPTI");
        assert.deepEqual(await callsOf(p, "set_waypoint_pause"), [{ index: 1, planId: "plan-7", revision: 3, on: true }]);
        await p.fire("state", withPlan({ leg: 2, etePlanned: true, eteS: 3600, eta: null, progress: 0.7, toGoNm: 80 }, { ...PLAN, fixes }));
        assert.deepEqual((await rows()).map((r) => r[2]), ["is-past", "is-past", "is-past is-from", "is-next"]);
        assert.equal(await p.locator("#plan .plan-head").textContent(), "70% flown · 80 nm to go · 1 h en route, planned");

        await p.fire("pause-said", "The pause at ESKEL is off: it isn't in the route now");
        await toast(p, "The pause at ESKEL is off: it isn't in the route now");
      });
      await putBack(p);

      await answer("set_waypoint_pause", { error: "PAPTI is behind you" });
      await t.test("a pause the native side refuses goes back and says why word for word, sending the plan's id and revision", async () => {
        await p.fire("state", withPlan({ leg: 1 }));
        await p.locator("#plan .wp").nth(1).locator(".wp-pause").click();
        assert.equal(await snackbar(p), "Couldn't set the pause: PAPTI is behind you");
        assert.equal(await p.locator("#plan .wp").nth(1).locator(".wp-pause").isChecked(), false);
        assert.deepEqual(await callsOf(p, "set_waypoint_pause"), [{ index: 1, planId: "plan-7", revision: 3, on: true }]);
      });
      await putBack(p);

      await t.test("Ctrl+Z undoes the route only while the plan can be undone, never in a field or with a dialog open", async () => {
        await p.fire("state", withPlan({ canUndo: false }));
        await p.keyboard.press("Control+z");
        assert.deepEqual(await callsOf(p, "undo_route"), []);
        await p.fire("state", withPlan({ canUndo: true }));
        await p.locator("#plan .tl-route").hover();
        await p.locator("#plan .tl-route .tl-change").click();
        await p.locator("#plan .tl-input").press("Control+z");
        assert.deepEqual(await callsOf(p, "undo_route"), [], "typing in the route");
        await p.locator("#plan .tl-input").press("Escape");
        await p.locator("#plan .tl-flight").hover();
        await p.locator("#plan .tl-flight .tl-change").click();
        await p.keyboard.press("Control+z");
        assert.deepEqual(await callsOf(p, "undo_route"), [], "a dialog is open");
        await p.keyboard.press("Escape");
        await until(p, () => !document.querySelector("dialog[open]"), undefined, "the dialog to close");
        await p.evaluate(() => document.activeElement.blur());
        await p.keyboard.press("Control+z");
        assert.deepEqual(await callsOf(p, "undo_route"), [null]);
        assert.equal(await snackbar(p), "Couldn't undo the route change: There's nothing to undo");
      });
      await putBack(p);

      await t.test("idents, names, the typed route and its unplaced words are set as text; a 200-fix plan draws every waypoint", async () => {
        const evil = "<img src=x onerror=window.hacked=1>";
        const fixes = Array.from({ length: 200 }, (_, i) => ({ ident: i === 5 ? evil : `F${i}`, lat: -37 - i * 0.02, lon: 174.8, atNm: i * 1.2, airport: i === 0 || i === 199 }));
        const plan = { ...PLAN, fixes, route: evil, unresolved: [evil], callsign: evil, origin: { ...NZAA, name: evil } };
        await p.fire("state", withPlan({}, plan));
        assert.equal(await p.locator("#plan .wp").count(), 200);
        assert.equal(await p.locator("#plan img").count(), 0);
        assert.equal(await p.evaluate(() => window.hacked), undefined);
        assert.equal(await p.locator("#plan .wp-ident").nth(5).textContent(), evil);
        assert.equal(await p.locator("#plan .tl-unplaced").textContent(), `Not placed: ${evil}`);
        assert.equal(await p.locator("#plan .tl-route-words").textContent(), evil);
        await p.fire("state", state({ ...FLYING, parts: { plan: { ...PLAN, aircraftType: "A320", route: "PAPTI Y220 ESKEL", unresolved: ["ESKEL"] } }, plan: { leg: 0, progress: 0.3, toGoNm: 180, eteS: 2600, eta: 1748780000 } }));
        await p.locator("#plan .tl").scrollIntoViewIfNeeded();
        await p.screenshot({ path: artifactPath("plan-view.png") });
      });
      await putBack(p);

      await answer("undo_route", { ok: null });
      await t.test("the waypoint menu from the map's handler shows the live and the planned estimates and sends the revision shown; a stale one is refused and the next State redraws", async () => {
        await p.fire("state", state({ ...FLYING, parts: { plan: PLAN }, plan: { leg: 0 } }));
        // The map's waypoint handler, as the page gave it to the map.
        const openMenu = (index) =>
          p.evaluate(async (i) => {
            const { neighbour } = await import("/neighbours.js");
            const marker = document.createElement("div");
            marker.className = "test-marker";
            marker.style.cssText = "position:fixed;left:700px;top:300px;width:20px;height:20px";
            document.body.append(marker);
            neighbour("plan").waypointMenu(i, marker, (code) => window.dispatchEvent(new CustomEvent("open-airport", { detail: code })));
          }, index);
        const info = () => p.locator(".m3-menu:not([inert]) .m3-menu-info .m3-menu-label").textContent();
        const estimates = [
          [{ nm: 95, s: 1368, kg: 2500, at: 1748780000, planned: false, passed: false }, "PAPTI: 95 nm · in 23 min · at 12:13 am · about 2,500 kg of fuel"],
          [{ nm: 95, s: 1800, kg: 5200, at: null, planned: true, passed: false }, "PAPTI: 95 nm · 30 min after takeoff · 5,200 kg of fuel · planned"],
          [{ nm: 95, s: 1368, kg: -40, at: 1748780000, planned: false, passed: false }, "PAPTI: 95 nm · in 23 min · at 12:13 am · not enough fuel at this rate"],
          [{ nm: -12, s: 0, kg: 2400, at: 1748780000, planned: false, passed: true }, "PAPTI: Passed 12 nm back"],
        ];
        for (const [answer, line] of estimates) {
          await openMenu(1);
          assert.equal(await info(), "PAPTI");
          await p.evaluate((a) => window.__standin.settle("waypoint_estimate", { ok: a }), answer);
          await until(p, (w) => document.querySelector(".m3-menu:not([inert]) .m3-menu-info .m3-menu-label")?.textContent === w, line, line);
          await p.keyboard.press("Escape");
          await until(p, () => !document.querySelector(".m3-menu:not([inert])"), undefined, "the menu to close");
        }
        assert.deepEqual(await callsOf(p, "waypoint_estimate"), estimates.map(() => ({ index: 1 })));

        await openMenu(1);
        await p.locator(".m3-menu:not([inert]) .m3-menu-item", { hasText: "Direct to PAPTI" }).click();
        assert.equal(await snackbar(p), "Couldn't go direct: The route's just changed: try that again");
        assert.deepEqual(await callsOf(p, "direct_to"), [{ index: 1, planId: "plan-7", revision: 3 }]);

        const moved = { ...PLAN, revision: 4, fixes: [PLAN.fixes[0], { ...PLAN.fixes[1], ident: "OHAKE" }, PLAN.fixes[2]] };
        await p.fire("state", state({ ...FLYING, parts: { plan: moved }, plan: { leg: 0, canUndo: true } }));
        assert.deepEqual(await p.$$eval("#plan .wp-ident", (n) => n.map((x) => x.textContent)), ["NZAA", "OHAKE", "NZWN"]);
        await openMenu(1);
        await p.locator(".m3-menu:not([inert]) .m3-menu-item", { hasText: "Remove waypoint" }).click();
        assert.deepEqual(await callsOf(p, "remove_fix"), [{ index: 1, planId: "plan-7", revision: 4 }]);
        assert.equal(await snackbar(p), "PAPTI taken out of the route");
        const undo = await p.evaluate(() => {
          const action = window.said.actions.at(-1);
          action.onClick();
          return action.label;
        });
        assert.equal(undo, "Undo");
        assert.deepEqual(await callsOf(p, "undo_route"), [null]);

        await openMenu(0);
        assert.equal(await p.locator(".m3-menu:not([inert])").count(), 0, "an airport has no menu");
        assert.equal(await p.evaluate(() => document.getElementById("view-airport").hidden), false, "it opens the airport view");
      });
    });
  });
});
