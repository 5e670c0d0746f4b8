// The main window's page with fixture States: its start-up, the bar, the rail and the panel, the
// parts rule, the views' Back places, the popped-out panel's messages and the questions it asks.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { answers, drawn, emitted, MAIN } from "./support/main-page.mjs";
import { SMALL_MAP } from "./support/map-page.mjs";
import { pauseClock, until } from "./support/page-helpers.mjs";
import { FLYING, state } from "./support/states.mjs";

const { page } = pageTests();

// For the cases whose checks don't hang on the window's size: the map behind is drawn small. The
// start's case keeps the full window, which its screenshot shows.
const SMALL = { ...MAIN, viewport: SMALL_MAP };

const shownView = (p) =>
  p.evaluate(() => [...document.querySelectorAll("#panel > .view")].filter((v) => !v.hidden).map((v) => v.id));
const panelShut = (p) => p.evaluate(() => document.getElementById("panel").hidden);
const activeRail = (p) =>
  p.evaluate(() => [...document.querySelectorAll(".rail-item.is-active")].map((i) => i.dataset.view));

// What the main page says it shows when the panel window says hello.
async function subject(p) {
  const before = emitted(await p.calls(), "panel", "panel:to-panel").length;
  await p.fire("panel:to-main", { kind: "hello" });
  await until(p, (n) => window.__standin.calls.filter((c) => c.cmd === "event:emitTo").length > n, before, "the reply");
  const sent = emitted(await p.calls(), "panel", "panel:to-panel");
  return sent[sent.length - 1];
}

describe("main page", () => {
  // One page for the start and the cases that only press through the page after it: the flying
  // State and performance mode the start's case ends with are put back first.
  test("one page: the start, the rail and its Back places, and the questions the page asks", (t) =>
    page("index.html", { ...MAIN, answers: answers({ set_discord: { ok: null }, hide_to_tray: { ok: null } }) }, async (p) => {
      await t.test("listens to state before asking get_state, draws the bar, the rail and the Flight view, and follows the live State", async () => {
        await drawn(p);
        const order = await p.evaluate(() => window.__standin.order);
        assert.ok(order.indexOf("listen state") < order.indexOf("invoke get_state"), order.join(", "));
        assert.deepEqual(await shownView(p), ["view-flight"]);
        assert.deepEqual(await activeRail(p), ["flight"]);
        const frame = await p.evaluate(() => ({
          title: document.title,
          rail: [...document.querySelectorAll("nav.rail .rail-label")].map((l) => l.textContent),
          drags: [".topbar", ".top-start"].every((s) => document.querySelector(s).hasAttribute("data-tailbeacon-drag-region")),
          windowButtons: [...document.querySelectorAll(".window-buttons button")].map((b) => b.id),
          theme: document.documentElement.getAttribute("data-m3-theme"),
          getStarted: document.getElementById("get-started-count").textContent,
        }));
        assert.deepEqual(frame, {
          title: "Tailbeacon",
          rail: ["OFP", "Logbook", "Hangar", "Screenshots", "Friends", "Leaderboards", "Settings"],
          drags: true,
          windowButtons: ["win-min", "win-max", "win-close"],
          theme: "dark",
          getStarted: "0 of 3",
        });
        await p.screenshot({ path: artifactPath("main-page.png") });

        const sim = p.locator('.get-started-row[data-step="sim"]');
        await p.fire("state", state({ ...FLYING, appearance: { clock24: true } }));
        assert.equal(await sim.getAttribute("class"), "get-started-row is-done");
        assert.equal(await p.locator("#get-started-count").textContent(), "1 of 3");
        assert.equal(await p.evaluate(() => localStorage.getItem("tbn.clock24")), "1");

        await p.fire("perf-asked", "yes");
        await p.fire("perf-asked", true);
        const root = await p.evaluate(() => [...document.documentElement.classList].filter((c) => c.startsWith("perf-")));
        assert.deepEqual(root.sort(), ["perf-blur", "perf-lights", "perf-map", "perf-motion", "perf-pictures", "perf-terrain"]);
        const sent = (await p.calls()).filter((c) => c.cmd === "event:emit" && c.args.name === "perf-set");
        assert.deepEqual(sent.map((c) => c.args.payload), [{ was: "off", now: "on", options: [] }]);
      });
      await p.fire("perf-asked", false);
      await p.fire("state", state());
      await t.test("the rail: the view on show closes the panel and the next press opens it; Back places follow where views came from", async () => {
        const logbook = p.locator('.rail .rail-item[data-view="logbook"]');
        await logbook.click();
        assert.deepEqual(await shownView(p), ["view-logbook"]);
        assert.equal(await logbook.getAttribute("aria-current"), "page");
        await logbook.click();
        assert.equal(await panelShut(p), true);
        assert.deepEqual(await activeRail(p), []);
        await logbook.click();
        assert.deepEqual(await shownView(p), ["view-logbook"]);
        await p.locator('.rail .rail-item[data-view="hangar"]').dblclick();
        assert.equal(await panelShut(p), false);
        assert.deepEqual(await shownView(p), ["view-hangar"]);

        // An airport opened with the panel shut goes back to nothing; a flight tracked from it never to the airport.
        await p.locator('.rail .rail-item[data-view="hangar"]').click();
        assert.equal(await panelShut(p), true);
        await p.evaluate(() => window.dispatchEvent(new CustomEvent("open-airport", { detail: "NZWN" })));
        assert.deepEqual(await shownView(p), ["view-airport"]);
        let now = await subject(p);
        assert.equal(now.name, "airport");
        assert.equal(now.airport, "NZWN");
        assert.equal(now.before, null);
        await p.evaluate(() => window.dispatchEvent(new CustomEvent("show-plane", { detail: { code: "K3XQ", friend: true } })));
        now = await subject(p);
        assert.deepEqual([now.name, now.pilot, now.beforePilot], ["pilot", "K3XQ", null]);

        await p.locator('.rail .rail-item[data-view="friends"]').click();
        await p.evaluate(() => window.dispatchEvent(new CustomEvent("open-airport", { detail: "NZQN" })));
        await p.evaluate(() => window.dispatchEvent(new CustomEvent("show-plane", { detail: { code: "A1B2", friend: false } })));
        now = await subject(p);
        assert.deepEqual([now.before, now.beforePilot], ["friends", "friends"]);
      });
      await t.test("Discord is asked about once per start; closing the window asks about the tray", async () => {
        const ask = state({ discord: { on: true, connected: true, told: false } });
        await p.fire("state", ask);
        await p.locator(".m3-dialog-headline", { hasText: "Your flights on Discord" }).waitFor();
        await p.locator(".m3-dialog button", { hasText: "Keep on" }).click();
        await until(p, () => !document.querySelector("dialog.m3-dialog[open]:not(#settings)"), undefined, "the dialog to go");
        await p.fire("state", ask);
        assert.equal(await p.locator(".m3-dialog-headline").count(), 0);

        await p.fire("closing", null);
        await p.locator(".m3-dialog-headline", { hasText: "Still running in the tray" }).waitFor();
        await p.locator(".m3-dialog button", { hasText: "Got it" }).click();
        await until(p, () => window.__standin.calls.some((c) => c.cmd === "hide_to_tray"), undefined, "hide_to_tray");
        const calls = await p.calls();
        assert.deepEqual(
          calls.filter((c) => c.cmd === "set_discord").map((c) => c.args),
          [{ on: true }],
        );
      });
    }));

  test("a get_state answer after a state event keeps that event's State and only fills parts no event brought", () =>
    page("index.html", { ...SMALL, answers: answers({ get_state: { wait: true } }) }, async (p) => {
      await until(p, () => window.__standin.order.includes("invoke get_state"), undefined, "get_state");
      await p.fire("state", state({ discord: { on: false } }));
      await until(p, () => document.getElementById("discord-sub").textContent === "Off", undefined, "the event's State");
      await p.evaluate((s) => window.__standin.settle("get_state", { ok: s }), state({ discord: { on: true, told: true } }));
      await drawn(p);
      assert.equal(await p.locator("#discord-sub").textContent(), "Off");

      const kept = await p.evaluate(async () => {
        const { stateKeeper } = await import("./stateparts.js");
        const take = stateKeeper();
        const seen = [
          take({ sim: "menu", parts: { planes: ["event"] } }, true),
          take({ sim: "closed", parts: { planes: ["answer"], plan: { id: "p1" } } }, false),
          take({ sim: "flying", parts: { plan: { id: "p2" } } }, true),
          take({ sim: "closed", parts: { plan: { id: "old" }, pending: { id: "q" } } }, false),
        ];
        return seen.map((s) => [s.sim, s.pilots.planes, s.plan.plan, s.plan.pending]);
      });
      assert.deepEqual(kept, [
        ["menu", ["event"], null, null],
        ["menu", ["event"], { id: "p1" }, null],
        ["flying", ["event"], { id: "p2" }, null],
        ["flying", ["event"], { id: "p2" }, { id: "q" }],
      ]);
    }));

  // The held get_state is answered with the usual State, after which the page is as any other.
  test("one page: the map library after the first State, and views that come with their first showing", (t) =>
    page("index.html", { ...SMALL, answers: answers({ get_state: { wait: true } }) }, async (p) => {
      await t.test("the map's modules and its library are asked for only once the first State is drawn, however many frames come before it", async () => {
        await until(p, () => window.__standin.order.includes("invoke get_state"), undefined, "get_state");
        const library = () => p.evaluate(() => !!document.querySelector('script[src*="maplibre"]') || !!window.maplibregl);
        const later = ["/map.js", "/map-style.js", "/whiteboard.js"];
        const fetched = (names) =>
          performance.getEntriesByType("resource").filter((e) => names.includes(new URL(e.name).pathname)).length;
        await p.evaluate(async () => {
          for (let i = 0; i < 5; i++) await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
        });
        assert.equal(await library(), false);
        assert.equal(await p.evaluate(fetched, later), 0);
        // Until the map's module comes, the page's map answers by every name the module has.
        const early = await p.evaluate(async () => Object.keys((await import("/mapref.js")).map).sort());
        await p.evaluate((s) => window.__standin.settle("get_state", { ok: s }), state());
        await drawn(p);
        await until(p, () => !!document.querySelector('script[src*="maplibre"]'), undefined, "the map library");
        await until(
          p,
          (names) => names.every((n) => performance.getEntriesByType("resource").some((e) => new URL(e.name).pathname === n)),
          later,
          "the map's modules",
        );
        assert.deepEqual(early, await p.evaluate(async () => Object.keys(await import("/map.js")).sort()));
      });
      await t.test("a view the start doesn't show comes with its first showing, with the last State and what it was asked before", async () => {
        await drawn(p);
        const fetched = () => p.evaluate(() => performance.getEntriesByType("resource").map((e) => new URL(e.name).pathname));
        const lazy = ["/airport.js", "/hangar.js", "/profile.js", "/leaderboards.js", "/ofp.js", "/pilot.js", "/achievement-tip.js"];
        assert.deepEqual((await fetched()).filter((name) => lazy.includes(name)), []);
        assert.equal(await p.evaluate(() => document.getElementById("view-hangar").childElementCount), 0);
        await p.locator('.rail .rail-item[data-view="hangar"]').click();
        await until(p, () => !!document.querySelector("#view-hangar #hangar-search"), undefined, "the Hangar's own markup");
        assert.ok((await fetched()).includes("/hangar.js"));

        const seen = await p.evaluate(async () => {
          const { lazyView } = await import("./views.js");
          const log = [];
          let come;
          let tries = 0;
          const module = {
            render: (s) => log.push(["render", s]),
            open: (s) => log.push(["open", s]),
            onBack: () => log.push(["onBack"]),
            shown: () => log.push(["shown"]),
            hidden: () => log.push(["hidden"]),
            showing: () => "module's",
          };
          const view = lazyView(() => {
            tries += 1;
            return tries === 1 ? Promise.reject(new Error("gone")) : new Promise((resolve) => (come = () => resolve(module)));
          });
          view.render("first");
          view.open("NZWN");
          view.hidden();
          const before = [view.showing(), tries];
          view.shown();
          await new Promise((resolve) => setTimeout(resolve));
          view.render("second");
          view.onBack(() => {});
          view.shown();
          view.hidden();
          const loading = [tries, log.length];
          view.render("third");
          come();
          await new Promise((resolve) => setTimeout(resolve));
          view.render("fourth");
          return { before, loading, log, after: view.showing(), thenable: view.then !== undefined };
        });
        assert.deepEqual(seen, {
          before: ["NZWN", 0],
          loading: [2, 0],
          log: [["render", "third"], ["open", "NZWN"], ["shown"], ["onBack"], ["shown"], ["hidden"], ["render", "fourth"]],
          after: "module's",
          thenable: false,
        });
      });
    }));

  test("popped out: the rail's choice goes to the panel window, and putting it back opens what that window showed", () =>
    page(
      "index.html",
      { ...SMALL, answers: answers({ panel_status: { ok: { out: true, pinned: false, folded: false } }, open_panel: { ok: null } }) },
      async (p) => {
        await until(p, () => document.getElementById("top-popout").getAttribute("aria-pressed") === "true", undefined, "out");
        assert.equal(await panelShut(p), true);
        await p.locator('.rail .rail-item[data-view="logbook"]').click();
        const calls = await p.calls();
        assert.deepEqual(emitted(calls, "panel", "panel:to-panel").at(-1), { kind: "choose", name: "logbook" });
        assert.ok(calls.some((c) => c.cmd === "open_panel"));
        assert.equal(await panelShut(p), true);

        await p.fire("panel:to-main", {
          kind: "current",
          name: "airport",
          airport: "EGLL",
          pilot: null,
          profile: null,
          tip: null,
          before: "logbook",
          beforePilot: "toString",
          beforeProfile: "profile",
        });
        await p.fire("panel-out", false);
        assert.deepEqual(await shownView(p), ["view-airport"]);
        assert.equal(await p.locator("#top-popout").getAttribute("data-tooltip"), "Pop the panel out");
        const now = await subject(p);
        assert.deepEqual([now.airport, now.before, now.beforePilot], ["EGLL", "logbook", "flight"]);
      },
    ));

  test("map calls from the panel run only when on its list; a failed command reaches the pilot as the kit's snackbar", () =>
    page("index.html", { ...SMALL, clock: true, answers: answers({ open_panel: { error: "the window couldn't be made" } }) }, async (p) => {
      await drawn(p);
      // The map's calls wait for its load, which needs the clock running.
      await p.evaluate(async () => {
        await (await import("/map.js")).ready();
      });
      // A snackbar goes by itself after a while: the clock stands still until it has been read.
      await pauseClock(p);
      const warnings = [];
      p.on("console", (m) => m.type() === "warning" && warnings.push(m.text()));
      await p.fire("panel:to-main", { kind: "map", id: 7, name: "zoomToSpots", args: [{ code: "NZWN" }] });
      await p.fire("panel:to-main", { kind: "map", id: 8, name: "setLook", args: ["satellite"] });
      await until(p, () => window.__standin.calls.filter((c) => c.args && c.args.name === "panel:to-panel").length >= 2);
      const replies = emitted(await p.calls(), "panel", "panel:to-panel");
      assert.deepEqual(replies, [
        { kind: "reply", id: 7, value: null },
        { kind: "reply", id: 8, value: null },
      ]);
      assert.equal(await p.evaluate(() => localStorage.getItem("map-look")), null);
      assert.ok(warnings.some((w) => w.startsWith("panel: not a call of the panel's: setLook")), warnings.join("\n"));

      await p.locator("#top-popout").click();
      await until(p, () => !!document.querySelector(".m3-snackbar-text"), undefined, "the snackbar");
      assert.equal(await p.locator(".m3-snackbar-text").textContent(), "Couldn't: the window couldn't be made");
    }));

  test("a pilot whose logbook already has flights never sees Get started", () =>
    page("index.html", { ...SMALL, answers: answers({ get_state: { ok: state({ logbook: { flights: 12 } }) } }) }, async (p) => {
      await drawn(p);
      assert.equal(await p.locator("#get-started").isHidden(), true);
      assert.deepEqual(JSON.parse(await p.evaluate(() => localStorage.getItem("tbn.get-started"))), {
        new: false,
        sim: false,
        gone: false,
      });
    }));
});

describe("popped-out panel page", () => {
  test("says hello once listening, shows what the main window sends, reports its view, and calls the main window's map", () =>
    page(
      "panel.html?label=panel",
      { ...MAIN, storage: { "tbn.pop-opacity": "40" }, answers: { ...answers(), "window:show": { ok: null } } },
      async (p) => {
        await until(p, () => window.__standin.calls.some((c) => c.cmd === "event:emitTo"), undefined, "hello");
        const order = await p.evaluate(() => window.__standin.order);
        assert.ok(order.indexOf("listen panel:to-panel") < order.indexOf("invoke get_state"), order.join(", "));
        assert.deepEqual(emitted(await p.calls(), "main", "panel:to-main"), [{ kind: "hello" }]);
        assert.ok((await p.calls()).some((c) => c.cmd === "window:show"), "the window is shown once drawn");
        assert.equal(await p.evaluate(() => document.documentElement.style.getPropertyValue("--pop-opacity")), "0.4");

        await p.fire("panel:to-panel", {
          kind: "current",
          name: "airport",
          airport: "NZWN",
          pilot: null,
          profile: null,
          tip: null,
          before: "logbook",
          beforePilot: "airport",
          beforeProfile: null,
        });
        assert.deepEqual(await shownView(p), ["view-airport"]);
        const sent = emitted(await p.calls(), "main", "panel:to-main");
        const told = sent.filter((m) => m.kind === "current").at(-1);
        assert.deepEqual(told, {
          kind: "current",
          name: "airport",
          airport: "NZWN",
          pilot: null,
          profile: null,
          tip: null,
          before: "logbook",
          beforePilot: "flight",
          beforeProfile: null,
        });
        assert.ok(sent.some((m) => m.kind === "map" && m.name === "show" && m.args[0] === "airport"));

        const answer = p.evaluate(async () => {
          const { map } = await import("./mapref.js");
          window.picked = [];
          return map.routes("NZWN", new Set(["NZAA"]), { pick: (code) => window.picked.push(code) });
        });
        await until(p, () => window.__standin.calls.some((c) => c.args && c.args.payload && c.args.payload.name === "routes"));
        const call = emitted(await p.calls(), "main", "panel:to-main").find((m) => m.name === "routes");
        assert.deepEqual(call.args, ["NZWN", ["NZAA"], { pick: { $fn: 1 } }]);
        await p.fire("panel:to-panel", { kind: "fn", fn: 1, args: ["NZAA"] });
        await p.fire("panel:to-panel", { kind: "reply", id: call.id, value: 3 });
        assert.equal(await answer, 3);
        assert.deepEqual(await p.evaluate(() => window.picked), ["NZAA"]);
      },
    ));
});
