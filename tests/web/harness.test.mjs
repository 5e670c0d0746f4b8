// The page harness itself, on the program's main page: the stand-in global object answers from
// canned answers, logs calls, fires events and takes the window label from the address; the
// server serves what the asset table would and nothing else.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { CLOCK_PAUSED, pageTests } from "./support/browser.mjs";
import { pauseClock } from "./support/page-helpers.mjs";

const { page, env } = pageTests();

describe("stand-in global object", () => {
  test("answers from canned answers, holds a call until it is settled, and logs listening and invoking in order", () =>
    page("kit.html", { answers: { get_state: { ok: { sim: "closed" } }, find_airports: { wait: true } } }, async (p) => {
      const got = await p.evaluate(async () => {
        const shell = window.__TAILBEACON__;
        await shell.event.listen("state", () => {});
        const first = await shell.core.invoke("get_state");
        const held = shell.core.invoke("find_airports", { query: "nz" });
        let settled = false;
        held.then(() => (settled = true));
        await new Promise((r) => setTimeout(r, 20));
        const before = settled;
        window.__standin.settle("find_airports", { ok: [{ code: "NZWN" }] });
        return { first, before, held: await held, order: window.__standin.order, listening: window.__standin.listening("state") };
      });
      assert.deepEqual(got, {
        first: { sim: "closed" },
        before: false,
        held: [{ code: "NZWN" }],
        order: ["listen state", "invoke get_state", "invoke find_airports"],
        listening: 1,
      });
    }));

  test("a refusal reaches the page as the rejection's text", () =>
    page("kit.html", { answers: { get_state: { error: "the core is starting" } } }, async (p) => {
      const refusals = await p.evaluate(async () => {
        const invoke = window.__TAILBEACON__.core.invoke;
        return Promise.all([invoke("get_state").catch((e) => e), invoke("nothing_canned").catch((e) => e)]);
      });
      assert.deepEqual(refusals, ["the core is starting", "no answer for nothing_canned"]);
    }));

  test("the window's label comes from the address; window calls, emits and unlistening are logged", () =>
    page("kit.html?label=panel", async (p) => {
      const result = await p.evaluate(async () => {
        const shell = window.__TAILBEACON__;
        const win = shell.window.getCurrentWindow();
        const got = [];
        const stop = await shell.event.listen("panel:to-panel", (e) => got.push([e.event, e.payload]));
        await shell.event.emitTo("main", "panel:to-panel", 1);
        await shell.event.emitTo("panel", "panel:to-panel", 2);
        stop();
        await shell.event.emit("panel:to-panel", 3);
        await win.minimize().catch((e) => got.push(["refused", e]));
        return { label: win.label, got };
      });
      assert.deepEqual(result, {
        label: "panel",
        got: [
          ["panel:to-panel", 2],
          ["refused", "no answer for window:minimize"],
        ],
      });
      assert.deepEqual(
        (await p.calls()).map((c) => c.cmd),
        ["event:emitTo", "event:emitTo", "event:emit", "window:minimize"],
      );
    }));
});

// The cases below run in order on the file's reused page: what the first leaves behind, the second
// must not find.
describe("one page for the file's cases", () => {
  test("a case changes its page: storage, canned answers, listeners, routes, a second window, the pointer, the looks and the clock", () =>
    page(
      "kit.html",
      { storage: { "put-in": "1" }, answers: { only_here: { ok: 1 } }, viewport: { width: 640, height: 480 }, colorScheme: "dark", clock: true },
      async (p) => {
        // The fake clock holds across a load within the case.
        await pauseClock(p);
        await p.clock.runFor(1000);
        await p.reload();
        assert.equal(await p.evaluate(() => Date.now()), CLOCK_PAUSED + 1000);
        const heard = [];
        p.on("console", (m) => heard.push(m.text()));
        await p.route("**/kit.html", (route) => route.fulfill({ contentType: "text/html", body: "<p>routed</p>" }));
        const found = await p.evaluate(async () => {
          localStorage.setItem("left", "1");
          sessionStorage.setItem("left", "1");
          document.cookie = "left=1";
          window.open("blank.html");
          return { putIn: localStorage.getItem("put-in"), answer: await window.__TAILBEACON__.core.invoke("only_here") };
        });
        assert.deepEqual(found, { putIn: "1", answer: 1 });
        await p.mouse.move(20, 20);
        assert.ok(await p.evaluate(() => document.querySelectorAll(":hover").length > 0));
        assert.equal(p.context().pages().length, 2);
        await p.evaluate(() => console.log("first case"));
        assert.deepEqual(heard, ["first case"]);
      },
    ));

  test("the next case finds a page as new: nothing the case before left, the default looks", () =>
    page("kit.html", async (p) => {
      const found = await p.evaluate(async () => ({
        storage: [localStorage.length, sessionStorage.length],
        cookie: document.cookie,
        answer: await window.__TAILBEACON__.core.invoke("only_here").catch((e) => e),
        calls: window.__standin.calls.length,
        hovered: document.querySelectorAll(":hover").length,
        size: [innerWidth, innerHeight],
        dark: matchMedia("(prefers-color-scheme: dark)").matches,
        routed: !!document.getElementById("stage"),
        fakeClock: Date.isFake === true,
      }));
      assert.deepEqual(found, {
        storage: [0, 0],
        cookie: "",
        answer: "no answer for only_here",
        calls: 1,
        hovered: 0,
        size: [900, 700],
        dark: false,
        routed: true,
        fakeClock: false,
      });
      assert.equal(p.context().pages().length, 1);
      assert.equal(p.listenerCount("console"), 1, "only the harness's own");
    }));
});

describe("page server", () => {
  test("serves the table's keys with the program's policy, and nothing else", async () => {
    const base = env.server.url;
    const get = (key) => fetch(base + key);
    const index = await get("index.html");
    assert.equal(index.status, 200);
    assert.match(index.headers.get("content-security-policy"), /script-src 'self' 'wasm-unsafe-eval'/);
    const tonal = await (await get("vendor/mcu/scheme/scheme_tonal_spot.js")).text();
    assert.match(tonal, /from '\.\.\/dynamiccolor\/dynamic_scheme\.js'/);
    assert.equal((await get("vendor/m3e/m3.js")).headers.get("content-type"), "text/javascript; charset=utf-8");
    for (const missing of ["vendor/mcu/dynamiccolor/dynamic_scheme", "nowhere.js", "vendor/../../package.json"]) {
      assert.equal((await get(missing)).status, 404, missing);
    }
  });
});
