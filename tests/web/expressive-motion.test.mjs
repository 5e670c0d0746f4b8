// The expressive redesign's motion: presses in button groups, the arrow keys in a connected group,
// the wavy progress and the loading indicator's waits, and menus growing out of what opened them.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { pauseClock, until } from "./support/page-helpers.mjs";

const { page } = pageTests();

const PAGE = "expressive.html";
const ON = { storage: { "tbn.exp.expressive": "1" } };

async function layer(p, html) {
  await p.evaluate(async (markup) => {
    await document.fonts.ready;
    document.getElementById("stage").innerHTML = markup;
    // Laid out, the new words ask for their fonts; they are in before anything is measured.
    void document.body.offsetWidth;
    await document.fonts.ready;
    window.x = await import("./expressive.js");
    window.layer = await import("./expressive/index.js");
  }, html);
  await until(p, () => !!window.x.expressive(), undefined, "the layer");
}

const width = (p, selector) => p.evaluate((s) => document.querySelector(s).getBoundingClientRect().width, selector);

async function pressOn(p, selector) {
  const box = await p.locator(selector).boundingBox();
  await p.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await p.mouse.down();
}

describe("presses", () => {
  test("the middle of three grows under 15% when its neighbours have little room, and not at all when one has none", () =>
    page(PAGE, { ...ON, clock: true }, async (p) => {
      await pauseClock(p);
      // The type is held still, so that what moves the widths is the press alone.
      const type = "font-weight: 600; font-stretch: 100%; font-variation-settings: normal";
      const group = (pad) => `
        <div class="m3-segmented" role="radiogroup" style="margin: 40px">
          <button class="m3-segment" role="radio" aria-checked="true" style="padding: 0 ${pad}px; ${type}">Neighbour</button>
          <button class="m3-segment" role="radio" id="middle" style="padding: 0 40px; ${type}">Middle button</button>
          <button class="m3-segment" role="radio" style="padding: 0 ${pad}px; ${type}">Neighbour</button>
        </div>`;
      const grown = async (pad) => {
        await layer(p, group(pad));
        await p.clock.runFor(100);
        const rest = await width(p, "#middle");
        await pressOn(p, "#middle");
        await p.clock.runFor(1500);
        const pressed = await width(p, "#middle");
        await p.mouse.up();
        await p.clock.runFor(1500);
        return { rest, pressed, after: await width(p, "#middle") };
      };
      const little = await grown(8);
      assert.ok(little.pressed > little.rest + 1, JSON.stringify(little));
      assert.ok(little.pressed < little.rest * 1.15 - 1, JSON.stringify(little));
      const none = await grown(5);
      assert.ok(Math.abs(none.pressed - none.rest) < 0.5, JSON.stringify(none));
      assert.ok(Math.abs(none.after - none.rest) < 0.5, JSON.stringify(none));
    }));

  test("a row with under a pixel to spare doesn't wrap while its button is pressed and bolder", () =>
    page(PAGE, ON, async (p) => {
      await layer(
        p,
        `<div id="row" style="display: flex; flex-wrap: wrap; align-items: start">
          <div class="m3-segmented" id="group" role="radiogroup"><button class="m3-segment" role="radio" aria-checked="true" id="a">Everyone</button><button class="m3-segment" role="radio" id="b">Friends</button></div>
          <span id="after" style="width: 120px; height: 10px"></span>
        </div>`,
      );
      await p.evaluate(() => {
        const row = document.getElementById("row");
        const used = document.getElementById("group").getBoundingClientRect().width + 120;
        row.style.width = used + 0.5 + "px";
      });
      const top = () => p.evaluate(() => document.getElementById("after").getBoundingClientRect().top);
      const level = await top();
      await pressOn(p, "#b");
      await until(p, () => getComputedStyle(document.getElementById("b")).fontWeight === "800", undefined, "the bolder label");
      assert.equal(await top(), level, "the row hasn't wrapped");
      await p.mouse.up();
      await until(p, () => !document.getElementById("group").style.width, undefined, "the box let go");
    }));

  test("arrow keys move along a connected group, wrapping, reversed right to left", () =>
    page(PAGE, ON, async (p) => {
      const row = (dir) =>
        `<div class="map-choices" dir="${dir}" id="${dir}"><button id="${dir}-a">A</button><button id="${dir}-b">B</button><button id="${dir}-c">C</button></div>`;
      await layer(p, row("ltr") + row("rtl"));
      const keys = [
        ["ltr-c", "ArrowRight", "ltr-a"],
        ["ltr-a", "ArrowLeft", "ltr-c"],
        ["ltr-b", "End", "ltr-c"],
        ["ltr-c", "Home", "ltr-a"],
        ["rtl-a", "ArrowRight", "rtl-c"],
        ["rtl-c", "ArrowLeft", "rtl-a"],
      ];
      for (const [from, key, to] of keys) {
        await p.locator("#" + from).focus();
        await p.keyboard.press(key);
        assert.equal(await p.evaluate(() => document.activeElement.id), to, `${key} from ${from}`);
      }
    }));
});

describe("waits", () => {
  const progress = (p) =>
    p.evaluate(() => {
      const el = document.getElementById("bar");
      const d = el.querySelector(".x-progress-active").getAttribute("d");
      return {
        now: el.getAttribute("aria-valuenow"),
        segments: d ? d.split("L").length - 1 : 0,
        dot: el.querySelector(".x-progress-stop").getAttribute("r"),
      };
    });

  test("the wavy progress: flat near the ends, a wave between, clamped, and indeterminate without a number", () =>
    page(PAGE, { ...ON, clock: true }, async (p) => {
      await pauseClock(p);
      await layer(p, `<m3x-progress id="bar" style="width: 300px" value="0.05"></m3x-progress>`);
      // The indeterminate lines move only while the bar is seen, which its observer reports on a
      // real frame, however far the stopped clock is run.
      await until(p, () => document.getElementById("bar").watch.running, undefined, "the bar seen");
      const cases = [
        ["0.05", "5", "flat"],
        ["0.5", "50", "wave"],
        ["0.97", "97", "flat"],
        ["1.5", "100", "flat"],
        ["-0.2", "0", "none"],
        ["abc", null, "wave"],
      ];
      for (const [value, now, shape] of cases) {
        await p.evaluate((v) => document.getElementById("bar").setAttribute("value", v), value);
        await p.clock.runFor(2500);
        let got = await progress(p);
        // The indeterminate lines come and go through their cycle: a wave shows within one.
        for (let t = 0; shape === "wave" && got.segments < 2 && t < 1750; t += 100) {
          await p.clock.runFor(100);
          got = await progress(p);
        }
        assert.equal(got.now, now, value);
        const seen = got.segments === 0 ? "none" : got.segments === 1 ? "flat" : "wave";
        assert.equal(seen, shape, `${value}: ${got.segments} segments`);
      }
      assert.equal((await progress(p)).dot, "0", "no stop dot while indeterminate");
    }));

  test("under reduced motion the loader holds one shape and the progress a still frame", () =>
    page(PAGE, { ...ON, clock: true, reducedMotion: "reduce" }, async (p) => {
      await pauseClock(p);
      await layer(p, `<m3x-loading id="spin"></m3x-loading><m3x-progress id="bar" style="width: 300px"></m3x-progress>`);
      const look = () =>
        p.evaluate(() => ({
          loader: document.querySelector("#spin path").getAttribute("d"),
          turn: document.querySelector("#spin g").getAttribute("transform"),
          bar: document.querySelector("#bar .x-progress-active").getAttribute("d"),
        }));
      const first = await look();
      assert.equal(first.loader, await p.evaluate(() => window.M3Shapes.path("softBurst", 100)));
      assert.ok(first.bar, "a frame of the cycle is drawn");
      await p.clock.runFor(3000);
      assert.deepEqual(await look(), first);
    }));

  test("a wait out of view stops, and after its two minutes stays stopped", () =>
    page(PAGE, { ...ON, clock: true }, async (p) => {
      await pauseClock(p);
      await layer(p, `<div id="room" style="height: 0"></div><m3x-loading id="spin"></m3x-loading>`);
      const turn = () => p.evaluate(() => document.querySelector("#spin g").getAttribute("transform"));
      const moves = async () => {
        const before = await turn();
        await p.clock.runFor(700);
        return (await turn()) !== before;
      };
      const waitRunning = async (on) => {
        for (let i = 0; i < 200; i++) {
          if ((await moves()) === on) return;
          await new Promise((r) => setTimeout(r, 20));
        }
        throw new Error(`the loader never ${on ? "moved" : "stopped"}`);
      };
      await waitRunning(true);
      await p.evaluate(() => (document.getElementById("room").style.height = "5000px"));
      await waitRunning(false);
      await p.evaluate(() => (document.getElementById("room").style.height = "0"));
      await waitRunning(true);
      await p.clock.runFor(121_000);
      assert.equal(await moves(), false, "stopped after its while");
      assert.equal(await moves(), false, "and stays stopped");
    }));
});

describe("growing menus", () => {
  // Opens a menu and reads its clip at once, before the spring's first frame.
  const opened = (p, anchor, list) =>
    p.evaluate(([at, items]) => {
      window.handle = window.M3.menu(at === "button" ? document.getElementById("open") : at, items);
      const menu = document.querySelector(".m3-menu");
      const m = menu.getBoundingClientRect();
      const [t, r, b, l] = menu.style.clipPath.match(/-?[\d.]+px/g).map(parseFloat);
      return { top: m.top + t, right: m.right - r, bottom: m.bottom - b, left: m.left + l, menuTop: m.top };
    }, [anchor, list]);
  const near = (a, b) => Math.abs(a - b) < 0.6;

  test("a menu grows from its button or a right-click's point, and closes with the kit's fade once the button has gone", () =>
    page(PAGE, ON, async (p) => {
      await layer(p, `<div style="height: 300px"></div><button class="m3-btn" id="open">Open</button>`);
      const items = [{ label: "First" }, { label: "Second" }];
      const grown = await opened(p, "button", items);
      const button = await p.evaluate(() => {
        const b = document.getElementById("open");
        const r = b.getBoundingClientRect();
        return { top: r.top, right: r.right, bottom: r.bottom, left: r.left };
      });
      assert.ok(near(grown.menuTop, button.top), "the menu moved up over its button");
      for (const side of ["top", "right", "bottom", "left"]) assert.ok(near(grown[side], button[side]), `${side}: ${JSON.stringify(grown)}`);

      const closing = async () =>
        p.evaluate(async () => {
          window.handle.close();
          const fades = document.querySelector(".m3-menu").getAnimations().map((a) => a.effect.getTiming());
          return fades.map((t) => [t.delay, t.duration]);
        });
      assert.deepEqual((await closing()).find(([delay]) => delay === 110), [110, 150], "the menu runs back into its button");
      await until(p, () => !document.querySelector(".m3-menu"), undefined, "the menu gone");

      const point = await opened(p, { clientX: 200, clientY: 120 }, items);
      assert.ok(near(point.left, 200) && near(point.right, 200) && near(point.top, 120) && near(point.bottom, 120), JSON.stringify(point));
      await p.evaluate(() => window.handle.close());
      await until(p, () => !document.querySelector(".m3-menu"), undefined, "the menu gone");

      await p.evaluate((list) => (window.handle = window.M3.menu(document.getElementById("open"), list)), items);
      await p.evaluate(() => document.getElementById("open").remove());
      const fades = await closing();
      assert.ok(fades.some(([delay, ms]) => delay === 0 && ms === 100) && !fades.some(([delay]) => delay === 110), "the kit's own fade");
    }));
});
