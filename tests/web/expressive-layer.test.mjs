// The expressive redesign's layer on a page of kit controls: switched on and off it leaves nothing
// behind, the flight monitor follows the application instead of its storage, the kit's waits get
// twins that follow their owners, and the shapes of state move only when they should.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { MAIN, answers, drawn } from "./support/main-page.mjs";
import { pauseClock, until } from "./support/page-helpers.mjs";

const { page, newContext } = pageTests();

const PAGE = "expressive.html";

// Loads the switch and the loader; answers nothing is on yet.
const loader = (p) =>
  p.evaluate(async () => {
    window.exp = await import("./experimental.js");
    window.x = await import("./expressive.js");
    window.layer = await import("./expressive/index.js");
  });

const put = (p, html) => p.evaluate((markup) => (document.getElementById("stage").innerHTML = markup), html);
const layerOn = (p) => until(p, () => !!window.x.expressive() && !!document.querySelector("[data-x-press]"), undefined, "the layer");
const frames = (p) => p.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

const CONTROLS = `
  <button class="m3-btn" id="go">Go</button>
  <button class="m3-icon-btn" aria-label="x"><span class="m3-icon">close</span></button>
  <button class="flight-tile" id="tile">Aircraft</button>
  <div class="m3-segmented" role="radiogroup"><button class="m3-segment" role="radio" aria-checked="true">One</button><button class="m3-segment" role="radio">Two</button></div>
  <m3-loading></m3-loading>
  <m3-wavy-progress value="0.4"></m3-wavy-progress>
  <div class="pv-empty"><span class="pv-empty-badge"><span class="m3-icon filled" aria-hidden="true">flight</span></span></div>
  <div id="status-tile" class="flight-tile"><span class="m3-icon" data-icon>pending</span><span>Waiting</span></div>`;

function snapshot(p) {
  return p.evaluate(() => ({
    body: document.body.outerHTML,
    root: document.documentElement.className,
    styles: [...document.querySelectorAll("[style]")].map((el) => el.getAttribute("style")),
  }));
}

describe("the expressive layer", () => {
  test("on then off leaves the page as if it was never on; on and off while the layer loads ends off", () =>
    page(PAGE, async (p) => {
      await put(p, CONTROLS);
      // The kit settles first (its fonts and its group's pill), so that what changes is the layer's.
      await p.evaluate(() => document.fonts.ready);
      await until(p, () => document.querySelector(".m3-segmented").classList.contains("is-ready"), undefined, "the kit");
      await frames(p);
      await p.evaluate(async () => {
        window.exp = await import("./experimental.js");
        window.x = await import("./expressive.js");
      });
      const before = await snapshot(p);

      const quick = await p.evaluate(async () => {
        window.exp.setExperimental("expressive", true);
        window.exp.setExperimental("expressive", false);
        const layer = await import("./expressive/index.js");
        await new Promise((r) => setTimeout(r, 0));
        return { on: layer.isOn(), loaded: window.x.expressive(), marks: document.querySelectorAll("[data-x-press]").length };
      });
      assert.deepEqual(quick, { on: false, loaded: null, marks: 0 });
      assert.deepEqual(await snapshot(p), before);

      await p.evaluate(() => window.exp.setExperimental("expressive", true));
      await layerOn(p);
      const marked = await p.evaluate(() => ({
        press: [...document.querySelectorAll("[data-x-press]")].map((el) => el.id || el.className),
        lift: [...document.querySelectorAll("[data-x-lift]")].map((el) => el.id),
        group: document.querySelector(".m3-segmented").getAttribute("data-x-group"),
        twins: [...document.querySelectorAll(".x-for-kit")].map((el) => el.localName),
        shapes: document.querySelectorAll(".x-badge-shape, .x-status-shape").length,
      }));
      assert.deepEqual(marked, {
        press: ["go", "m3-icon-btn", "tile"],
        lift: ["tile"],
        group: "connected",
        twins: ["m3x-loading", "m3x-progress"],
        shapes: 2,
      });
      // Held mid-press when the switch goes off: the inline squish must go too.
      const box = await p.locator("#tile").boundingBox();
      await p.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await p.mouse.down();
      await until(p, () => !!document.getElementById("tile").style.scale, undefined, "the squish");
      await p.evaluate(() => window.exp.setExperimental("expressive", false));
      await until(p, () => !window.x.expressive(), undefined, "the layer off");
      await p.mouse.up();
      await frames(p);
      assert.deepEqual(await snapshot(p), before);
    }));

  test("the flight monitor's page follows what the application says, not its storage", async () => {
    const context = await newContext();
    try {
      await page(PAGE, { context }, async (tablet) => {
        await loader(tablet);
        const other = await context.newPage();
        await other.goto(tablet.url());
        const setSwitch = (on) => other.evaluate(async (v) => (await import("./experimental.js")).setExperimental("expressive", v), on);
        const now = () => tablet.evaluate(() => ({ on: !!window.x.expressive(), root: document.documentElement.classList.contains("exp-expressive") }));

        await tablet.evaluate(() => window.x.follow(false));
        await setSwitch(true);
        await until(tablet, () => window.exp.experimental("expressive"), undefined, "the storage event");
        await frames(tablet);
        assert.deepEqual(await now(), { on: false, root: false });

        await tablet.evaluate(() => window.x.follow(true));
        await until(tablet, () => !!window.x.expressive(), undefined, "the layer");
        await setSwitch(false);
        await until(tablet, () => !window.exp.experimental("expressive"), undefined, "the storage event");
        await frames(tablet);
        assert.deepEqual(await now(), { on: true, root: true });
        await other.close();
      });
    } finally {
      await context.close();
    }
  });

  test("a kit wait's twin follows its owner; a busy button's spinner stays the kit's; a group of one isn't connected", () =>
    page(PAGE, async (p) => {
      await put(p, `
        <m3-loading id="spin" size="24" aria-label="Fetching"></m3-loading>
        <button class="m3-btn" id="busy"><m3-loading></m3-loading>Saving</button>
        <m3-wavy-progress id="bar" value="0.3"></m3-wavy-progress>
        <div class="m3-segmented" id="one" role="radiogroup"><button class="m3-segment" role="radio" aria-checked="true">Only</button></div>`);
      await loader(p);
      await p.evaluate(() => window.exp.setExperimental("expressive", true));
      await layerOn(p);
      const twin = (id) =>
        p.evaluate((kitId) => {
          const next = document.getElementById(kitId).nextElementSibling;
          return next && next.classList.contains("x-for-kit")
            ? { name: next.localName, hidden: next.hidden, value: next.getAttribute("value"), label: next.getAttribute("aria-label"), width: next.style.width }
            : null;
        }, id);
      assert.deepEqual(await twin("spin"), { name: "m3x-loading", hidden: false, value: null, label: "Fetching", width: "24px" });
      assert.deepEqual(await twin("bar"), { name: "m3x-progress", hidden: false, value: "0.3", label: "Progress", width: "" });
      assert.equal(await p.locator("#busy m3x-loading").count(), 0);
      assert.equal(await p.locator("#busy m3-loading.x-kit-hidden").count(), 0);
      assert.equal(await p.locator("#one").getAttribute("data-x-group"), null);

      await p.evaluate(() => {
        document.getElementById("spin").hidden = true;
        document.getElementById("bar").setAttribute("value", "0.8");
      });
      await until(p, () => document.querySelector("#spin + m3x-loading").hidden, undefined, "the hidden twin");
      assert.equal((await twin("bar")).value, "0.8");
      await p.evaluate(() => (document.getElementById("spin").hidden = false));
      await until(p, () => !document.querySelector("#spin + m3x-loading").hidden, undefined, "the shown twin");
      await p.evaluate(() => {
        document.getElementById("spin").remove();
        document.getElementById("bar").remove();
      });
      await until(p, () => document.querySelectorAll("m3x-loading, m3x-progress").length === 0, undefined, "the twins to go");
    }));

  test("the status shape changes without animation in another view; a badge doesn't morph in flight and says hello when next shown", () =>
    page(PAGE, { clock: true }, async (p) => {
      await pauseClock(p);
      await put(p, `
        <div id="status-tile" class="flight-tile"><span class="m3-icon" data-icon>pending</span></div>
        <div class="pv-empty" id="empty" hidden><span class="pv-empty-badge"><span class="m3-icon">flight</span></span></div>`);
      await loader(p);
      await p.evaluate(() => {
        window.x.told({ sim: "flying" });
        window.exp.setExperimental("expressive", true);
      });
      await until(p, () => !!document.querySelector(".x-status-shape path"), undefined, "the status shape");
      const status = () =>
        p.evaluate(() => ({
          d: document.querySelector(".x-status-shape path").getAttribute("d"),
          moving: document.querySelector("#status-tile [data-icon]").getAnimations().length > 0,
        }));
      const path = (name) => p.evaluate((n) => window.M3Shapes.path(n, 100), name);
      assert.equal((await status()).d, await path("cookie4"));

      await p.evaluate(() => {
        document.getElementById("status-tile").hidden = true;
        document.querySelector("#status-tile [data-icon]").textContent = "flight_land";
      });
      await until(p, () => document.querySelector(".x-status-shape path").getAttribute("d") !== "", undefined, "the change");
      assert.deepEqual(await status(), { d: await path("flower"), moving: false });
      // The symbol's 200 ms runs on the real timeline: look in the same task, once the observer has run.
      const comingIn = await p.evaluate(async () => {
        document.getElementById("status-tile").hidden = false;
        const symbol = document.querySelector("#status-tile [data-icon]");
        symbol.textContent = "pause";
        await null;
        await null;
        return symbol.getAnimations().length > 0;
      });
      assert.ok(comingIn, "the symbol coming in");

      // In flight: seen, but the badge stays on its first shape however long it is shown.
      await p.evaluate(() => (document.getElementById("empty").hidden = false));
      await until(p, () => !!document.querySelector(".x-badge-shape path"), undefined, "the badge shape");
      const badge = () => p.evaluate(() => document.querySelector(".x-badge-shape path").getAttribute("d"));
      const first = await badge();
      await p.clock.runFor(50);
      await p.clock.runFor(2000);
      assert.equal(await badge(), first, "no hello during a flight");

      // Out of sight once its observer has seen it so, which may be some frames on a loaded
      // machine: an observer made after the badge's hears after it.
      await p.evaluate(() => {
        const empty = document.getElementById("empty");
        empty.hidden = true;
        return new Promise((done) => {
          const seen = new IntersectionObserver((entries) => entries.at(-1).isIntersecting || (seen.disconnect(), done()));
          seen.observe(empty.querySelector(".pv-empty-badge"));
        });
      });
      await p.clock.runFor(50);
      await p.evaluate(() => window.x.told({ sim: "menu" }));
      await p.evaluate(() => (document.getElementById("empty").hidden = false));
      for (let i = 0; i < 100 && (await badge()) === first; i++) {
        await p.clock.runFor(50);
        await p.clock.runFor(50);
      }
      assert.notEqual(await badge(), first, "a hello when next shown");
    }));

  test("the main page with the redesign off and on, dark and light, kept as pictures", async () => {
    for (const theme of ["dark", "light"]) {
      await page("index.html", { ...MAIN, colorScheme: theme, storage: { "tbn.theme": theme }, answers: answers() }, async (p) => {
        await drawn(p);
        await p.evaluate(async () => (window.exp = await import("./experimental.js")));
        await p.screenshot({ path: artifactPath(`expressive-off-${theme}.png`) });
        await p.evaluate(async () => {
          window.x = await import("./expressive.js");
          window.exp.setExperimental("expressive", true);
        });
        await until(p, () => !!window.x.expressive() && !!document.querySelector(".rail-item[data-x-press]"), undefined, "the redesign");
        await p.evaluate(() => document.fonts.ready);
        await p.screenshot({ path: artifactPath(`expressive-on-${theme}.png`) });
      });
    }
  });
});
