// The flight monitor's page on a tablet, with a scripted stream and canned asks: the main page's
// views built from its markup, the large parts kept across events, the route list, the logbook
// asked again when the State says it changed, asks and their failures as the pilot reads them,
// commands that only the app has, the stream reopened after 12 s of silence, pictures under the
// secret, and the page at a tablet's size in both orientations.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { artifactPath, HUNG_MS, pageTests } from "./support/browser.mjs";
import { MONITOR, PORTRAIT, SECRET, TABLET, built, monitorContext, send } from "./support/monitor-page.mjs";
import { pauseClock, until } from "./support/page-helpers.mjs";
import { FLYING, PLAN, PILOT, flight, state } from "./support/states.mjs";

const { page, env, newContext } = pageTests();

const open = async (options, asks, body) => {
  const context = await monitorContext(newContext, options, asks);
  try {
    await page(MONITOR, { ...options, standin: false, context }, (p) => body(p, context));
  } finally {
    await context.close();
  }
};

// The map asks for the airport list's markers as it loads, as in the app.
const ASKS = { logbook_entries: [], shots: { pending: [], library: [] }, flight_track: [], landing_report: null, airport_marks: [] };
const ENTRY = (id, callsign) => ({ id, started: 1748777400, callsign, from: null, to: null, track: [], airS: 1800 });
const asked = (context, name) => context.asked.filter((a) => a.name === name);
// Waits, in the test, until the relay has heard `count` asks of `name`.
async function heardAsks(context, name, count) {
  const deadline = Date.now() + HUNG_MS;
  while (asked(context, name).length < count) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${count} asks of ${name}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}
const stubMap = (p) =>
  p.evaluate(async () => {
    const ref = await import(new URL("mapref.js", document.baseURI).href);
    window.mapCalls = [];
    ref.useMap({ ...ref.map, lookAt: (lon, lat) => window.mapCalls.push({ lon, lat }), live() {}, pilots() {}, recentre() {} });
  });
const inPage = (p, fn, arg) => p.evaluate(fn, arg);

describe("Flight monitor page", () => {
  // The cases that only send States and read the page share one load: each waits for what its
  // own State draws, and the map is stubbed once for all.
  test("one page at a tablet's size: pictures under the secret, texts as text, the large parts kept", (t) =>
    open(TABLET, ASKS, async (p) => {
      await built(p);
      await t.test("pictures are asked for under the secret", async () => {
        const url = await inPage(p, async () => (await import(new URL("shared.js", document.baseURI).href)).shotUrl("thumb", 42));
        assert.equal(url, new URL(`${SECRET}/shot/thumb/42`, env.server.url).href);
      });
      await stubMap(p);
      await t.test("texts from the stream are set as text, and the page has no window bar nor Settings", async () => {
        const sly = "<img src=x onerror=window.hit=1>";
        await send(p, state({ ...FLYING, aircraft: { ...FLYING.aircraft, title: sly }, parts: { plan: { ...PLAN, callsign: sly, fixes: [{ ident: sly, lat: 1, lon: 2 }] } } }));
        await until(p, () => document.querySelector(".monitor-fix-ident") !== null);
        assert.equal(await inPage(p, () => document.querySelector(".monitor-fix-ident").textContent), sly);
        assert.equal(await inPage(p, () => document.querySelector(".monitor-route img, #view-flight img[src='x']")), null);
        assert.equal(await inPage(p, () => window.hit), undefined);
        assert.deepEqual(
          await inPage(p, () => ({
            bar: !!document.querySelector(".topbar, #window-buttons"),
            settings: !!document.querySelector('[data-view="settings"], #settings'),
            monitor: document.body.classList.contains("monitor"),
            rail: [...document.querySelectorAll(".rail-item[data-view]")].map((b) => b.dataset.view)[0],
          })),
          { bar: false, settings: false, monitor: true, rail: "flight" },
        );
      });
      await t.test("the stream's States draw the Flight view, the large parts kept until a later event changes them", async () => {
        const fixes = () => inPage(p, () => [...document.querySelectorAll(".monitor-fix-ident")].map((n) => n.textContent));
        const callsign = () => inPage(p, () => document.getElementById("callsign").textContent);
        const air = { ...FLYING, logbook: { flight: flight() }, plan: { toGoNm: 142, progress: 0.46 } };

        await send(p, state({ ...air, parts: { plan: PLAN, planes: [], pending: null } }));
        await until(p, () => document.getElementById("callsign").textContent === "ANZ123");
        assert.deepEqual(await fixes(), ["NZAA", "PAPTI", "NZWN"]);

        const rest = state(air);
        delete rest.parts;
        await send(p, { ...rest, aircraft: { ...FLYING.aircraft, altitudeFt: 13000 } });
        await send(p, { ...rest, parts: {} });
        assert.equal(await callsign(), "ANZ123", "an event without the plan keeps the one heard");
        assert.deepEqual(await fixes(), ["NZAA", "PAPTI", "NZWN"]);

        await inPage(p, () => document.querySelectorAll(".monitor-fix")[1].click());
        assert.deepEqual(await inPage(p, () => window.mapCalls), [{ lon: 175.2, lat: -38.5 }], "a fix picked is looked at");
        assert.deepEqual(await inPage(p, () => [...document.querySelectorAll(".monitor-fix")].map((b) => b.getAttribute("aria-pressed"))), ["false", "true", "false"]);

        await send(p, state({ ...air, parts: { plan: null } }));
        await until(p, () => document.querySelector(".monitor-route").hidden);
        assert.notEqual(await callsign(), "ANZ123", "a plan taken away by a later event is gone");
      });
    }));

  test("the Logbook lists the flights asked of the relay, and asks again when the State's count or last flight changes", () =>
    open(TABLET, { ...ASKS, logbook_entries: [ENTRY("f1", "NZ6")] }, async (p, context) => {
      await built(p);
      await stubMap(p);
      await inPage(p, () => document.querySelector('.rail-item[data-view="logbook"]').click());
      await until(p, () => document.querySelectorAll("#view-logbook .log-item").length === 1);
      const book = (flights, last) => state({ logbook: { flights, last } });
      await send(p, book(1, { id: "f1" }));
      await send(p, book(1, { id: "f1" }));
      await send(p, book(2, { id: "f2" }));
      await heardAsks(context, "logbook_entries", 2);
      await send(p, book(2, { id: "f3" }));
      await heardAsks(context, "logbook_entries", 3);
      await send(p, book(2, { id: "f3" }));
      await send(p, book(3, { id: "f3" }));
      await heardAsks(context, "logbook_entries", 4);
      assert.equal(asked(context, "logbook_entries").length, 4, "the first State and unchanged ones ask nothing");
    }));

  test("asks carry their arguments as form-encoded JSON; failures say the relay's sentence, else the status; app-only commands send nothing", () =>
    open(
      { ...TABLET, failedAnswers: [502, 503] },
      {
        ...ASKS,
        airport_info: { code: "NZAA", name: "Auckland" },
        profile: { status: 502, body: { error: "You're not signed in on your PC" } },
        friends: { status: 503, body: "" },
      },
      async (p, context) => {
        await built(p);
        const results = await inPage(
          p,
          async (names) => {
            const { invoke } = await import(new URL("bridge.js", document.baseURI).href);
            const out = {};
            for (const [name, args] of names) out[name] = await invoke(name, args).then((ok) => ({ ok }), (error) => ({ error }));
            return out;
          },
          [
            ["airport_info", { code: "NZ AA&b=1" }],
            ["profile", { handle: null }],
            ["friends", undefined],
            ["set_sharing", { on: false }],
            ["get_state", undefined],
          ],
        );
        assert.deepEqual(results, {
          airport_info: { ok: { code: "NZAA", name: "Auckland" } },
          profile: { error: "You're not signed in on your PC" },
          friends: { error: "503 Service Unavailable" },
          set_sharing: { error: "That's only in the app, on your PC" },
          get_state: { error: "That's only in the app, on your PC" },
        });
        assert.deepEqual(asked(context, "airport_info"), [{ name: "airport_info", args: { code: "NZ AA&b=1" } }]);
        assert.deepEqual(asked(context, "friends"), [{ name: "friends", args: {} }]);
        assert.deepEqual(context.asked.filter((a) => ["set_sharing", "get_state"].includes(a.name)), []);

        // As the pilot reads them: the Flight view's sharing switch, and a failed ask's sentence.
        await send(p, state({ sharing: true }));
        await inPage(p, () => document.getElementById("sharing").click());
        await until(p, () => /That's only in the app, on your PC/.test(document.querySelector(".m3-snackbar-text")?.textContent || ""));
        assert.deepEqual(context.asked.filter((a) => a.name === "set_sharing"), []);
        await inPage(p, async () => {
          const { invoke } = await import(new URL("bridge.js", document.baseURI).href);
          const { couldnt } = await import(new URL("shared.js", document.baseURI).href);
          await invoke("profile", {}).catch((error) => couldnt("show the profile", error));
        });
        await until(p, () => /Couldn't show the profile: You're not signed in on your PC/.test(document.querySelector(".m3-snackbar-text")?.textContent || ""));
      },
    ));

  test("12 s without a word from the stream opens it again, once, the old one closed first; alive keeps it", () =>
    open({ ...TABLET, clock: true }, ASKS, async (p) => {
      await built(p);
      await pauseClock(p);
      const streams = () => inPage(p, () => window.__stream.opened());
      const before = (await streams()).length;
      await inPage(p, () => window.__stream.alive());
      await p.clock.runFor(11_000);
      await inPage(p, () => window.__stream.send({}));
      await p.clock.runFor(11_999);
      assert.equal((await streams()).length, before, "an event 11 s in keeps the stream");
      await p.clock.runFor(1);
      const after = await streams();
      assert.equal(after.length, before + 1);
      assert.deepEqual(
        after.slice(-2).map((s) => s.closed),
        [true, false],
      );
      assert.equal(after.at(-1).url, new URL(`${SECRET}/stream`, env.server.url).href);
      await p.clock.runFor(11_999);
      assert.equal((await streams()).length, before + 1, "the new stream gets its own 12 s");
    }));

  for (const [name, options] of [
    ["landscape", TABLET],
    ["portrait", PORTRAIT],
  ]) {
    test(`at a tablet's size in ${name}: the panel beside the map or over its bottom, and the map's room`, () =>
      open(options, { ...ASKS, logbook_entries: [ENTRY("f1", "NZ6")] }, async (p) => {
        await built(p);
        await send(
          p,
          state({
            ...FLYING,
            account: { account: PILOT },
            logbook: { flight: flight(), flights: 1 },
            plan: { toGoNm: 142, progress: 0.46 },
            parts: { plan: PLAN, planes: [], pending: null },
          }),
        );
        await until(p, () => document.getElementById("callsign").textContent === "ANZ123");
        const layout = await inPage(p, () => {
          const box = (s) => document.querySelector(s).getBoundingClientRect();
          return { panel: box("#panel"), rail: box(".rail"), stage: box(".stage") };
        });
        const room = () => inPage(p, async () => (await import(new URL("monitor-app.js", document.baseURI).href)).room());
        assert.equal(await room(), name === "portrait" ? 16 : 424, "the map's room beside the panel");
        if (name === "portrait") {
          assert.ok(layout.rail.top >= layout.stage.bottom - 1, "the rail runs along the bottom");
          assert.ok(layout.panel.bottom > layout.stage.bottom - 40 && layout.panel.width > layout.stage.width - 40, "the panel is a sheet along the bottom");
        } else {
          assert.ok(layout.rail.right <= layout.stage.left + 1, "the rail runs down the side");
          assert.ok(layout.panel.width < layout.stage.width / 2, "the panel is beside the map");
        }
        await p.screenshot({ path: artifactPath(`monitor-${name}.png`) });
        await inPage(p, () => document.querySelector(".rail-item.is-active").click());
        assert.equal(await inPage(p, () => document.getElementById("panel").hidden), true, "the Flight button again closes the panel");
        assert.equal(await room(), 16);
      }));
  }
});
