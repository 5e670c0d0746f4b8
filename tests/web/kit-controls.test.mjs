// The kit's controls driven by clicks and keys: sliders, segmented buttons, tabs, toggles, the
// search field, ripples and tooltips.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { pauseClock, stage, takeEvents, until } from "./support/page-helpers.mjs";

const { page } = pageTests();
const attr = (p, selector, name) => p.locator(selector).getAttribute(name);

describe("m3-slider", () => {
  test("keys step the value and keep the aria values current", () =>
    page("kit.html", async (p) => {
      await stage(p, '<m3-slider id="s" label="Volume" value="0.5" step="0.1"></m3-slider>', ["input", "change"]);
      assert.equal(await attr(p, "#s", "role"), "slider");
      assert.equal(await attr(p, "#s", "tabindex"), "0");
      assert.equal(await attr(p, "#s", "aria-label"), "Volume");
      await p.focus("#s");
      const steps = [
        ["ArrowRight", "0.6", "60%"],
        ["ArrowUp", "0.7", "70%"],
        ["PageDown", "0.6", "60%"],
        ["ArrowLeft", "0.5", "50%"],
        ["End", "1", "100%"],
        ["ArrowRight", "1", "100%"],
        ["Home", "0", "0%"],
      ];
      for (const [key, now, text] of steps) {
        await p.keyboard.press(key);
        assert.equal(await attr(p, "#s", "aria-valuenow"), now, key);
        assert.equal(await attr(p, "#s", "aria-valuetext"), text, key);
      }
      const events = await takeEvents(p);
      assert.equal(events.filter((e) => e.type === "input").length, 6, "one input per key that moved it");
      assert.equal(events.filter((e) => e.type === "change").length, 6, "one change per key that moved it");
      await p.evaluate(() => {
        document.getElementById("s").format = (v) => `${v.toFixed(1)} of 1`;
      });
      assert.equal(await attr(p, "#s", "aria-valuetext"), "0.0 of 1");
    }));

  test("a stepped value is snapped and rounded to the step's places", () =>
    page("kit.html", async (p) => {
      await stage(p, '<m3-slider id="s" step="0.1" value="0.30000000000000004"></m3-slider><m3-slider id="t" min="2" max="3" step="0.25" value="9"></m3-slider>');
      assert.equal(await p.evaluate(() => document.getElementById("s").value), 0.3);
      assert.equal(await attr(p, "#s", "aria-valuenow"), "0.3");
      assert.equal(await p.evaluate(() => document.getElementById("t").value), 3);
    }));

  test("a press away from the handle jumps there; a press on it keeps its grip", () =>
    page("kit.html", async (p) => {
      await stage(p, '<m3-slider id="s" value="0.5"></m3-slider>', ["input", "change"]);
      const box = await p.locator("#s").boundingBox();
      const y = box.y + box.height / 2;
      const handle = box.x + 100;
      const value = () => p.evaluate(() => document.getElementById("s").value);

      await p.mouse.move(handle + 4, y);
      await p.mouse.down();
      assert.equal(await value(), 0.5, "a press on the handle doesn't move it");
      await p.mouse.up();
      assert.deepEqual(await takeEvents(p), [], "nothing changed");

      await p.mouse.move(handle + 4, y);
      await p.mouse.down();
      await p.mouse.move(handle + 24, y);
      const dragged = await value();
      assert.ok(Math.abs(dragged - (0.5 + 20 / 198)) < 0.01, `moved with the pointer: ${dragged}`);
      await p.mouse.up();
      let events = await takeEvents(p);
      assert.equal(events.at(-1).type, "change");

      await p.mouse.move(handle - 40, y);
      await p.mouse.down();
      const jumped = await value();
      assert.ok(Math.abs(jumped - (100 - 40 - 1) / 198) < 0.01, `jumped under the pointer: ${jumped}`);
      await p.mouse.up();
      events = await takeEvents(p);
      assert.deepEqual(events.map((e) => e.type), ["input", "change"]);
    }));

  test("a disabled slider leaves the tab order; the page's own tabindex comes back", () =>
    page("kit.html", async (p) => {
      await stage(p, '<m3-slider id="own"></m3-slider><m3-slider id="page" tabindex="3"></m3-slider>');
      const set = (id, on) => p.evaluate(([i, v]) => (document.getElementById(i).disabled = v), [id, on]);
      await set("own", true);
      await set("page", true);
      assert.equal(await attr(p, "#own", "tabindex"), null);
      assert.equal(await attr(p, "#page", "tabindex"), "-1");
      assert.equal(await attr(p, "#own", "aria-disabled"), "true");
      await set("own", false);
      await set("page", false);
      assert.equal(await attr(p, "#own", "tabindex"), "0");
      assert.equal(await attr(p, "#page", "tabindex"), "3");
    }));
});

describe("m3-range-slider", () => {
  test("handles that sit together: the side of a press picks the handle, and they never cross", () =>
    page("kit.html", async (p) => {
      await stage(p, '<m3-range-slider id="r" low="0.5" high="0.5"></m3-range-slider>', ["change"]);
      const box = await p.locator("#r").boundingBox();
      const y = box.y + box.height / 2;
      const ends = () => p.evaluate(() => [document.getElementById("r").low, document.getElementById("r").high]);

      await p.mouse.move(box.x + 60, y);
      await p.mouse.down();
      await p.mouse.up();
      let [low, high] = await ends();
      assert.ok(Math.abs(low - 58 / 196) < 0.01, `low moved left: ${low}`);
      assert.equal(high, 0.5);

      await p.mouse.move(box.x + 2 + low * 196, y);
      await p.mouse.down();
      await p.mouse.move(box.x + 190, y, { steps: 4 });
      await p.mouse.up();
      [low, high] = await ends();
      assert.equal(low, 0.5, "the low end stops at the high one");
      assert.equal(high, 0.5);
      assert.equal((await takeEvents(p)).filter((e) => e.type === "change").length, 2);

      const handles = await p.evaluate(() =>
        [...document.getElementById("r").shadowRoot.querySelectorAll("[role=slider]")].map((h) => [
          h.getAttribute("aria-label"),
          h.getAttribute("aria-valuemin"),
          h.getAttribute("aria-valuemax"),
        ]),
      );
      assert.deepEqual(handles, [
        ["Minimum", "0", "0.5"],
        ["Maximum", "0.5", "1"],
      ]);
    }));
});

describe("segmented buttons", () => {
  const GROUP = `<div class="m3-segmented" id="g">
      <button class="m3-segment" value="a">A</button>
      <button class="m3-segment" value="b" aria-checked="true">B</button>
      <button class="m3-segment" value="x" disabled>X</button>
      <button class="m3-segment" value="c">C</button>
    </div>`;
  const checked = (p) =>
    p.evaluate(() => [...document.querySelectorAll("#g .m3-segment")].map((s) => s.getAttribute("aria-checked")));

  test("clicks and arrows pick a segment and fire change; disabled ones are skipped", () =>
    page("kit.html", async (p) => {
      await stage(p, GROUP, ["change"]);
      assert.equal(await attr(p, "#g", "role"), "radiogroup");
      assert.deepEqual(await checked(p), ["false", "true", "false", "false"]);
      await p.click("#g .m3-segment[value=c]");
      assert.deepEqual(await checked(p), ["false", "false", "false", "true"]);
      await p.keyboard.press("ArrowRight");
      await p.keyboard.press("ArrowLeft");
      await p.keyboard.press("ArrowLeft");
      assert.deepEqual(await checked(p), ["false", "true", "false", "false"]);
      const details = (await takeEvents(p)).map((e) => e.detail);
      assert.deepEqual(details, [
        { index: 3, value: "c" },
        { index: 0, value: "a" },
        { index: 3, value: "c" },
        { index: 1, value: "b" },
      ]);
    }));

  test("a manual group only reports; m3Select and outside checks change it quietly", () =>
    page("kit.html", async (p) => {
      await stage(p, GROUP.replace('id="g"', 'id="g" data-manual'), ["change"]);
      await p.click("#g .m3-segment[value=a]");
      assert.deepEqual(await checked(p), ["false", "true", "false", "false"]);
      assert.deepEqual((await takeEvents(p)).map((e) => e.detail), [{ index: 0, value: "a" }]);

      await p.evaluate(() => document.getElementById("g").m3Select(-1));
      assert.deepEqual(await checked(p), ["false", "false", "false", "false"]);
      assert.equal(await p.locator("#g .m3-segmented-indicator").isHidden(), true);

      await p.evaluate(() => {
        document.querySelector("#g [value=a]").setAttribute("aria-checked", "true");
      });
      await p.evaluate(() => {
        document.querySelector("#g [value=c]").setAttribute("aria-checked", "true");
      });
      await until(p, () => document.querySelector("#g [value=a]").getAttribute("aria-checked") === "false");
      assert.deepEqual(await checked(p), ["false", "false", "false", "true"]);
      assert.deepEqual(await takeEvents(p), []);
    }));
});

describe("tabs", () => {
  test("clicks and keys choose a tab, show its panel and fire change", () =>
    page("kit.html", async (p) => {
      await stage(
        p,
        `<div class="m3-tabs" id="t">
          <button class="m3-tab" aria-controls="p1" value="one"><span class="m3-tab-label">One</span></button>
          <button class="m3-tab" aria-controls="p2" value="two"><span class="m3-tab-label">Two</span></button>
          <button class="m3-tab" aria-controls="p3" value="three"><span class="m3-tab-label">Three</span></button>
        </div><div id="p1">1</div><div id="p2">2</div><div id="p3">3</div>`,
        ["change"],
      );
      const state = () =>
        p.evaluate(() => ({
          selected: [...document.querySelectorAll(".m3-tab")].map((t) => t.getAttribute("aria-selected")),
          shown: ["p1", "p2", "p3"].filter((id) => !document.getElementById(id).hidden),
          focusable: [...document.querySelectorAll(".m3-tab")].map((t) => t.tabIndex),
        }));
      assert.deepEqual(await state(), { selected: ["true", "false", "false"], shown: ["p1"], focusable: [0, -1, -1] });
      await p.click(".m3-tab[value=three]");
      assert.deepEqual((await state()).shown, ["p3"]);
      await p.keyboard.press("ArrowRight");
      assert.deepEqual((await state()).shown, ["p1"], "wraps round");
      await p.keyboard.press("End");
      assert.deepEqual(await state(), { selected: ["false", "false", "true"], shown: ["p3"], focusable: [-1, -1, 0] });
      await p.evaluate(() => window.M3.tabs.select(document.querySelector(".m3-tab[value=two]")));
      assert.deepEqual((await state()).shown, ["p2"]);
      assert.deepEqual((await takeEvents(p)).map((e) => e.detail), [
        { index: 2, value: "three" },
        { index: 0, value: "one" },
        { index: 2, value: "three" },
      ]);
      const indicator = await p.evaluate(() => {
        const i = document.querySelector(".m3-tabs-indicator").getBoundingClientRect();
        const l = document.querySelector(".m3-tab[value=two] .m3-tab-label").getBoundingClientRect();
        return [Math.round(i.left), Math.round(i.width), Math.round(l.left), Math.round(l.width)];
      });
      await until(
        p,
        () => {
          const i = document.querySelector(".m3-tabs-indicator").getBoundingClientRect();
          const l = document.querySelector(".m3-tab[value=two] .m3-tab-label").getBoundingClientRect();
          return Math.abs(i.left - l.left) < 1 && Math.abs(i.width - l.width) < 1;
        },
        undefined,
        `the indicator under the chosen label (${indicator})`,
      );
    }));
});

describe("controls set while out of sight", () => {
  test("a slider, segmented buttons and tabs set in a hidden pane are placed as it shows", () =>
    page("kit.html", async (p) => {
      await stage(
        p,
        `<div id="pane" hidden>
          <m3-slider id="s" value="0.25"></m3-slider>
          <div class="m3-segmented" id="g">
            <button class="m3-segment" value="a">A</button><button class="m3-segment" value="b" aria-checked="true">Bravo</button>
          </div>
          <div class="m3-tabs" id="t">
            <button class="m3-tab" value="one"><span class="m3-tab-label">One</span></button>
            <button class="m3-tab" value="two"><span class="m3-tab-label">Second</span></button>
          </div>
        </div>`,
      );
      await p.evaluate(async () => {
        document.getElementById("s").value = 0.75;
        window.M3.tabs.select(document.querySelector(".m3-tab[value=two]"));
        await new Promise((frame) => requestAnimationFrame(() => requestAnimationFrame(frame)));
        document.getElementById("pane").hidden = false;
      });
      await until(
        p,
        () => {
          const box = (el) => el.getBoundingClientRect();
          const under = (a, b) => Math.abs(a.left - b.left) < 1 && Math.abs(a.width - b.width) < 1 && a.width > 0;
          const slider = document.getElementById("s").shadowRoot;
          const [active, inactive] = [".active", ".inactive"].map((part) => box(slider.querySelector(part)).width);
          return (
            active > 2 * inactive &&
            inactive > 0 &&
            under(box(document.querySelector("#g .m3-segmented-indicator")), box(document.querySelector("#g [value=b]"))) &&
            under(box(document.querySelector("#t .m3-tabs-indicator")), box(document.querySelector("#t [value=two] .m3-tab-label")))
          );
        },
        undefined,
        "the slider's parts at its value and each indicator under its choice",
      );
    }));
});

describe("toggles, search and ripples", () => {
  test("a toggle flips aria-pressed and fires change, unless a handler took the click", () =>
    page("kit.html", async (p) => {
      await stage(p, '<button id="b" class="m3-icon-btn" data-toggle>T</button><button id="k" data-toggle>K</button>', ["change"]);
      assert.equal(await attr(p, "#b", "aria-pressed"), "false");
      await p.click("#b");
      assert.equal(await attr(p, "#b", "aria-pressed"), "true");
      await p.evaluate(() => document.getElementById("k").addEventListener("click", (e) => e.preventDefault()));
      await p.click("#k");
      assert.equal(await attr(p, "#k", "aria-pressed"), "false");
      assert.deepEqual(await takeEvents(p), [{ type: "change", id: "b", detail: { pressed: true } }]);
    }));

  test("the search field is labelled, clears, and lets Escape out when empty", () =>
    page("kit.html", async (p) => {
      await stage(
        p,
        `<label class="m3-search" id="f"><input id="q" type="search" placeholder="Find airports" />
         <button class="m3-icon-btn m3-search-clear" id="x" aria-label="Clear">x</button></label>`,
      );
      assert.equal(await attr(p, "#q", "aria-label"), "Find airports");
      await p.fill("#q", "NZAA");
      assert.match(await attr(p, "#f", "class"), /has-text/);
      await p.click("#x");
      assert.equal(await p.inputValue("#q"), "");
      assert.doesNotMatch(await attr(p, "#f", "class"), /has-text/);
      assert.equal(await p.evaluate(() => document.activeElement.id), "q");
      await p.keyboard.type("KL");
      await p.keyboard.press("Escape");
      assert.equal(await p.inputValue("#q"), "");
      assert.equal(await p.evaluate(() => document.activeElement.id), "q");
      await p.keyboard.press("Escape");
      assert.notEqual(await p.evaluate(() => document.activeElement.id), "q");
    }));

  test("a press ripples its host, never a disabled one, and the wave goes on release", () =>
    page("kit.html", async (p) => {
      await stage(p, '<button class="m3-btn" id="b">Go</button> <button class="m3-btn" id="d" disabled>No</button>');
      const waves = (id) => p.evaluate((i) => document.querySelectorAll(`#${i} .m3-ripple-wave`).length, id);
      const box = await p.locator("#b").boundingBox();
      await p.mouse.move(box.x + 10, box.y + 10);
      await p.mouse.down();
      assert.equal(await waves("b"), 1);
      assert.match(await p.evaluate(() => document.getElementById("b").style.getPropertyValue("--m3-press-scale")), /^0\.9\d{3}$/);
      await p.mouse.up();
      await until(p, () => !document.querySelector("#b .m3-ripple-wave"), undefined, "the wave to go");
      await p.evaluate(() =>
        document.getElementById("d").dispatchEvent(new PointerEvent("pointerdown", { bubbles: true, button: 0 })),
      );
      assert.equal(await waves("d"), 0);
    }));
});

describe("tooltips", () => {
  test("a hover tip shows after its delay and stays 6 s plus 50 ms a character", () =>
    page("kit.html", { clock: true }, async (p) => {
      const long = "x".repeat(300);
      await stage(p, `<button id="a" data-tooltip="Ten chars!">A</button><button id="b" data-tooltip="${long}" data-tooltip-delay="0">B</button>`);
      await pauseClock(p);
      const tip = () =>
        p.evaluate(() => {
          const el = document.querySelector(".m3-tooltip");
          return el && !el.hidden ? el.textContent : null;
        });
      assert.equal(await attr(p, "#a", "aria-description"), "Ten chars!");

      await p.hover("#a");
      await p.clock.runFor(599);
      assert.equal(await tip(), null, "not before 600 ms");
      await p.clock.runFor(1);
      assert.equal(await tip(), "Ten chars!");
      await p.clock.runFor(6499);
      assert.equal(await tip(), "Ten chars!", "still up at 6.499 s");
      await p.clock.runFor(1);
      await until(p, () => document.querySelector(".m3-tooltip").hidden, undefined, "the short tip to go");

      await p.hover("#b");
      await p.clock.runFor(0);
      assert.equal(await tip(), long);
      await p.clock.runFor(14999);
      assert.equal(await tip(), long, "a long tip is capped at 15 s");
      await p.clock.runFor(1);
      await until(p, () => document.querySelector(".m3-tooltip").hidden, undefined, "the long tip to go");
    }));

  test("keyboard focus shows the tip at once and Escape hides it", () =>
    page("kit.html", { clock: true }, async (p) => {
      await stage(p, '<button id="a">first</button><button id="b" data-tooltip="Centre the map">B</button>');
      // A tip goes by itself after a while: the clock stands still while this one is looked at.
      await pauseClock(p);
      await p.focus("#a");
      await p.keyboard.press("Tab");
      const shown = await p.evaluate(() => {
        const el = document.querySelector(".m3-tooltip");
        return el && !el.hidden && el.textContent;
      });
      assert.equal(shown, "Centre the map");
      await p.keyboard.press("Escape");
      await until(p, () => document.querySelector(".m3-tooltip").hidden, undefined, "the tip to hide");
    }));
});
