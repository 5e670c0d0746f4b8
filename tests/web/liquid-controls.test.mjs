// The liquid controls in a page of their own, on the engine's manual clock: the flowing drops of
// the rail and the groups, the looks' ring, momentum switches and range sliders, presses, the bud,
// and stop() leaving the page as it was.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { pauseClock, until } from "./support/page-helpers.mjs";

const { page } = pageTests();

const VIEW = { viewport: { width: 1000, height: 640 } };

// The test page with the engine on the manual clock and the controls started.
function liquidPage(options, body, start = true) {
  return page("liquid.html", { ...VIEW, ...options }, async (p) => {
    await p.waitForFunction(() => window.pageReady && customElements.get("m3-range-slider"));
    await p.evaluate(async (on) => {
      window.__liquidManual = true;
      window.L = await import("./liquid.js");
      window.ui = await import("./liquid-ui.js");
      await document.fonts.ready;
      window.__pointer = null;
      addEventListener("pointermove", (e) => (window.__pointer = [e.clientX, e.clientY]), { capture: true });
      if (on) window.ui.start();
    }, start);
    p.frames = (n = 2) =>
      p.evaluate((count) => new Promise((resolve) => {
        const next = (left) => (left ? requestAnimationFrame(() => next(left - 1)) : resolve());
        next(count);
      }), n);
    // Controls place their parts at their first frame.
    await p.frames(2);
    // The browser hands a move to the page at its next frame, after it has acknowledged it: a move
    // is waited for until the page has had it, so that the engine never steps before it.
    p.moveTo = async (x, y) => {
      await p.mouse.move(x, y);
      await until(p, ([x, y]) => !!window.__pointer && Math.hypot(window.__pointer[0] - x, window.__pointer[1] - y) < 0.5, [x, y], "the move");
    };
    p.advance = (ms = 1000 / 60) => p.evaluate((m) => window.L.advance(m), ms);
    await body(p);
  });
}

// The drop of a group or the rail, with what a test reads of it.
const DROP = (selector) => `window.__liquid.owned.get(document.querySelector("${selector}")).drop`;
const dropState = (p, id) =>
  p.evaluate(
    (expr) => {
      const d = eval(expr);
      return {
        head: d.head.value,
        tail: d.tail.value,
        on: d.on.value,
        sel: d.sel,
        cs: d.cs,
        halves: d.boxes.map((b) => (d.x ? b.w : b.h) / 2),
        flowing: d.flowing,
        glass: d.glass.target,
        path: d.path,
        shapes: d.shapes.map(({ lo, hi, fat, w2, h2 }) => ({ lo, hi, fat, w2, h2 })),
        lit: d.lit.style.opacity,
        busy: window.L.busy(),
      };
    },
    DROP(id),
  );

// A drop glass that may always draw but never does, so that a drop's turn to glass shows.
const fakeGlass = (p) =>
  p.evaluate(() => {
    window.glassSeen = { fresh: 0 };
    window.L.useDropGlass({ may: () => true, fresh: () => window.glassSeen.fresh++, draw: () => false, hide() {} });
  });

const centre = async (p, selector) => {
  const box = await p.locator(selector).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
};

describe("flowing drops", () => {
  test("a group's drop flows to the next choice with its back on a leash, turns to glass on the way and lands; the same choice again stays", () =>
    liquidPage({}, async (p) => {
      await fakeGlass(p);
      const before = await dropState(p, "#units");
      assert.equal(before.sel, 0);
      assert.equal(before.head, before.cs[0]);
      await p.locator("#units > [value=gal]").click();
      const seen = [];
      for (let i = 0; i < 90; i++) {
        await p.advance();
        const s = await dropState(p, "#units");
        seen.push(s);
        if (i === 5) await p.screenshot({ path: artifactPath("liquid-group-mid-flow.png"), clip: { x: 100, y: 0, width: 300, height: 60 } });
        if (!s.busy) break;
      }
      const leash = Math.max(...seen.map((s) => Math.abs(s.tail - s.head) / (2 * s.halves[2])));
      assert.ok(leash <= 0.25 + 1e-6, `the back trailed ${leash} of the length`);
      assert.ok(leash > 0.05, "it stretched on the way");
      assert.ok(seen.some((s) => s.flowing && s.glass === 1), "glass while it flows");
      assert.ok(seen.some((s) => s.shapes.length === 2), "head and tail apart on the way");
      const landed = seen.at(-1);
      assert.equal(landed.busy, 0);
      assert.equal(landed.sel, 2);
      assert.equal(landed.head, landed.cs[2]);
      assert.equal(landed.tail, landed.cs[2]);
      assert.equal(landed.flowing, false);
      assert.equal(landed.glass, 0);
      assert.deepEqual(await p.evaluate(() => window.choices), ["gal"]);

      await p.locator("#units > [value=gal]").click();
      await p.advance(500);
      const again = await dropState(p, "#units");
      assert.equal(again.head, landed.head);
      assert.equal(again.path, landed.path);
      assert.equal(again.glass, 0);

      // Words that change push the later choices along: the drop follows without glass.
      await p.evaluate(() => (document.querySelector("#units > [value=kg]").textContent = "Kilograms!"));
      await p.frames(3);
      await p.advance(1000);
      const moved = await dropState(p, "#units");
      assert.ok(moved.cs[2] > landed.cs[2] + 2, `the choice moved ${moved.cs[2] - landed.cs[2]} px`);
      assert.equal(moved.head, moved.cs[2]);
      assert.equal(moved.glass, 0);
    }));

  test("dragged past either end it presses in at most 6 px and squashes at most 3 px and 6 %; let go between two it picks the nearer and eats the click", () =>
    liquidPage({}, async (p) => {
      await p.evaluate(() => {
        window.trusted = 0;
        document.addEventListener("click", (e) => (window.trusted += e.isTrusted ? 1 : 0));
      });
      const kg = await centre(p, "#units > [value=kg]");
      await p.moveTo(kg.x, kg.y);
      await p.mouse.down();
      const ends = [];
      for (const dx of [-8, -40, -120, -300]) {
        await p.moveTo(kg.x + dx, kg.y);
        await p.advance(300);
        ends.push(await dropState(p, "#units"));
      }
      const gal = await centre(p, "#units > [value=gal]");
      for (const x of [gal.x, gal.x + 100, gal.x + 400]) {
        await p.moveTo(x, kg.y);
        await p.advance(300);
        ends.push(await dropState(p, "#units"));
      }
      for (const s of ends) {
        const first = s.cs[0];
        const last = s.cs.at(-1);
        const E0 = first - s.halves[0];
        const E1 = last + s.halves.at(-1);
        assert.ok(s.head > first - 6 && s.head < last + 6, `head ${s.head} within 6 px past the end centres`);
        for (const sh of s.shapes) {
          assert.ok(sh.lo > E0 - 3 && sh.hi < E1 + 3, `pressed ${E0 - sh.lo} / ${sh.hi - E1} px past the ends`);
          assert.ok(sh.fat <= 1.06 + 1e-9);
        }
      }
      assert.ok(ends[3].shapes.some((sh) => sh.fat > 1), "squashed into the end it fattens");

      // Between Pounds and Gallons, nearer Pounds.
      const lb = await centre(p, "#units > [value=lb]");
      const s = await dropState(p, "#units");
      const x = kg.x + (lb.x - kg.x) + 0.3 * (gal.x - lb.x);
      await p.moveTo(x, kg.y);
      await p.advance(300);
      const held = await dropState(p, "#units");
      assert.ok(held.head > s.cs[1], JSON.stringify(held));
      await p.mouse.up();
      await p.advance(1000);
      const after = await dropState(p, "#units");
      assert.equal(after.sel, 1);
      assert.equal(after.head, after.cs[1]);
      assert.deepEqual(await p.evaluate(() => window.choices), ["lb"]);
      assert.equal(await p.evaluate(() => window.trusted), 0, "the click the drag ended in was eaten");
    }));

  test("with nothing chosen the drop shrinks away, and grows out of the next choice's middle", () =>
    liquidPage({}, async (p) => {
      await p.evaluate(() => {
        for (const b of document.querySelectorAll("#paths > button")) b.setAttribute("aria-checked", "false");
      });
      await p.advance(1000);
      const gone = await dropState(p, "#paths");
      assert.equal(gone.sel, -1);
      assert.equal(gone.path, "");
      assert.equal(Number(gone.lit), 0);
      await p.locator("#paths > button:nth-of-type(2)").click();
      await p.advance(1000 / 60);
      const growing = await dropState(p, "#paths");
      assert.equal(growing.head, growing.cs[1], "it starts in the new choice's middle");
      assert.ok(growing.on < 1);
      await p.advance(1000);
      const grown = await dropState(p, "#paths");
      assert.equal(grown.on, 1);
      assert.equal(Number(grown.lit), 1);
    }));

  test("a group wrapped onto two rows keeps its solid look until it fits on one again", () =>
    liquidPage({}, async (p) => {
      const wrapped = async (width) => {
        await p.evaluate((w) => Object.assign(document.getElementById("units").style, { flexWrap: "wrap", width: w }), width);
        await p.frames(3);
        return p.evaluate(() => {
          const group = document.getElementById("units");
          return { mark: group.hasAttribute("data-liquid-wrapped"), drop: getComputedStyle(group.querySelector(".liquid-drop")).display };
        });
      };
      assert.deepEqual(await wrapped("160px"), { mark: true, drop: "none" });
      await p.locator("#units > [value=gal]").click();
      assert.deepEqual(await wrapped(""), { mark: false, drop: "block" });
      await p.advance(1000);
      const s = await dropState(p, "#units");
      assert.equal(s.head, s.cs[2], "measured again on one row, it shows the choice made meanwhile");
    }));

  test("the rail's drop follows the view chosen, and the icon under it is lit", () =>
    liquidPage({}, async (p) => {
      assert.equal(await p.evaluate(() => document.documentElement.classList.contains("liquid-rail")), true);
      await p.locator('.rail-item[data-view="hangar"]').click();
      await p.advance(5 * (1000 / 60));
      await p.screenshot({ path: artifactPath("liquid-rail-mid-flow.png"), clip: { x: 0, y: 0, width: 100, height: 460 } });
      await p.advance(2000);
      const s = await dropState(p, ".rail");
      assert.equal(s.sel, 2);
      assert.equal(s.head, s.cs[2]);
      const under = await p.evaluate(() => [...document.querySelectorAll(".rail-pill.liquid-under")].map((e) => e.closest(".rail-item").dataset.view));
      assert.deepEqual(under, ["hangar"]);
    }));
});

// A switch's knob: its centre and diameter springs, and its outline's box in the 52 × 32 box.
const knob = (p) =>
  p.evaluate(() => {
    const input = document.getElementById("sw");
    const sw = window.__liquid.owned.get(input);
    const box = sw.path.getBBox();
    return { c: sw.c.value, d: sw.d.value, checked: input.checked, busy: window.L.busy(), x0: box.x, x1: box.x + box.width };
  });

describe("switches and sliders", () => {
  test("a switch's knob: dragged to the far side it turns, back to its own side it doesn't, a short drag is a click, the page's checked moves it, and it stays within its box", () =>
    liquidPage({}, async (p) => {
      const box = await p.locator("#sw").boundingBox();
      const y = box.y + box.height / 2;
      const spread = { x0: Infinity, x1: -Infinity };
      const drag = async (from, to, steps = 6) => {
        await p.moveTo(box.x + from, y);
        await p.mouse.down();
        for (let i = 1; i <= steps; i++) {
          await p.moveTo(box.x + from + ((to - from) * i) / steps, y);
          await p.advance(1000 / 60);
          const k = await knob(p);
          spread.x0 = Math.min(spread.x0, k.x0);
          spread.x1 = Math.max(spread.x1, k.x1);
        }
        await p.mouse.up();
        for (let i = 0; i < 60 && (await knob(p)).busy; i++) {
          await p.advance(1000 / 60);
          const k = await knob(p);
          spread.x0 = Math.min(spread.x0, k.x0);
          spread.x1 = Math.max(spread.x1, k.x1);
        }
        return knob(p);
      };

      await p.moveTo(box.x + 16, y);
      await p.mouse.down();
      await p.advance(500);
      assert.equal((await knob(p)).d, 18, "pressed, the knob grows 2 px");
      await p.mouse.up();

      assert.deepEqual(await drag(16, 80), { ...(await knob(p)), checked: true, c: 36 });
      const back = await drag(36, -40, 8);
      assert.equal(back.checked, false, "dragged back over it turns off");
      const own = await drag(16, 60, 4).then(() => drag(36, 28, 3));
      assert.equal(own.checked, true, "let go on its own side, the click is eaten");
      assert.equal(own.c, 36);

      await p.moveTo(box.x + 36, y);
      await p.mouse.down();
      await p.moveTo(box.x + 34, y);
      await p.mouse.up();
      assert.equal((await knob(p)).checked, false, "a drag under 4 px is a click");
      await p.advance(1000);

      await p.evaluate(() => (document.getElementById("sw").checked = true));
      await p.advance(1000 / 60);
      const going = await knob(p);
      assert.ok(going.c > 16 && going.c < 36 && going.busy, "the page's checked sets it moving");
      await p.advance(1000);
      assert.equal((await knob(p)).c, 36);
      assert.ok(spread.x0 >= 2 - 0.05 && spread.x1 <= 50 + 0.05, `the knob spanned ${spread.x0} to ${spread.x1}`);
    }));

  test("a range handle dragged 50 px past the slider's end is pressed in about 2 px, widens and keeps 68 % of its height", () =>
    liquidPage({}, async (p) => {
      const handle = () =>
        p.evaluate(() => {
          const h = document.getElementById("range")._handles.high;
          const r = h.getBoundingClientRect();
          return { x: r.left + r.width / 2, y: r.top + r.height / 2, scale: h.style.scale, translate: h.style.translate };
        });
      const at = await handle();
      const slider = await p.locator("#range").boundingBox();
      await p.moveTo(at.x, at.y);
      await p.mouse.down();
      const seen = [];
      for (let i = 1; i <= 10; i++) {
        await p.moveTo(at.x + ((slider.x + slider.width + 50 - at.x) * i) / 10, at.y);
        // The slider places its handle at its next frame.
        await p.frames(1);
        await p.advance(1000 / 60);
        seen.push(await handle());
      }
      await p.advance(600);
      const held = await handle();
      seen.push(held);
      for (const h of seen) {
        const [sx, sy] = (h.scale || "1 1").split(" ").map(Number);
        const shift = parseFloat(h.translate || "0");
        assert.ok(sy >= 0.68 && sx >= 1, h.scale);
        assert.ok(Math.abs(shift) <= 2.1, h.translate);
      }
      const [sx] = held.scale.split(" ").map(Number);
      assert.ok(sx > 1 && parseFloat(held.translate) > 1.5, `held past the end: ${held.scale}, ${held.translate}`);
      assert.equal(await p.evaluate(() => document.getElementById("range").high), 100);
      await p.mouse.up();
      await p.advance(2000);
      const rest = await handle();
      assert.deepEqual([rest.scale, rest.translate], ["", ""]);
    }));

  test("a slider taken before its first layout doesn't take its first placement for a move", () =>
    liquidPage(
      {},
      async (p) => {
        await p.evaluate(() => {
          const slider = document.createElement("m3-range-slider");
          for (const [name, value] of [["min", 0], ["max", 100], ["low", 20], ["high", 80]]) slider.setAttribute(name, value);
          slider.id = "late";
          document.getElementById("stage").append(slider);
          window.ui.start();
        });
        await p.frames(2);
        await p.advance(1000 / 60);
        const handles = await p.evaluate(() => {
          const { low, high } = document.getElementById("late")._handles;
          return [low, high].map((h) => [h.style.left !== "", h.style.scale, h.style.translate]);
        });
        assert.deepEqual(handles, [[true, "", ""], [true, "", ""]]);
      },
      false,
    ));
});

describe("presses and the bud", () => {
  test("a button swells and leans toward a held pointer and settles when let go; Enter springs back after 90 ms; disabled and map tool buttons are left alone", () =>
    liquidPage({ clock: true }, async (p) => {
      await pauseClock(p);
      const style = (id) => p.evaluate((i) => {
        const b = document.getElementById(i);
        return { scale: b.style.scale, translate: b.style.translate, light: !!b.querySelector(".liquid-light") };
      }, id);
      const marks = await p.evaluate(() => ["save", "off", "tool"].map((id) => document.getElementById(id).hasAttribute("data-liquid-btn")));
      assert.deepEqual(marks, [true, true, false]);

      const save = await centre(p, "#save");
      await p.moveTo(save.x, save.y);
      await p.mouse.down();
      await p.moveTo(save.x + 60, save.y);
      await p.advance(600);
      const held = await style("save");
      const [sx, sy] = held.scale.split(" ").map(Number);
      const [tx, ty = 0] = held.translate.split(" ").map(parseFloat);
      assert.ok(sx > 1.04 && sy < 1.05 && held.light, JSON.stringify(held));
      assert.ok(tx > 3 && tx < 7 && ty === 0, held.translate);
      await p.mouse.up();
      await p.advance(3000);
      assert.deepEqual(await style("save"), { scale: "", translate: "", light: false });

      await p.locator("#save").focus();
      await p.keyboard.down("Enter");
      await p.advance(100);
      assert.ok((await style("save")).scale.startsWith("1.0"), "Enter swells it");
      await p.clock.runFor(89);
      await p.advance(100);
      assert.notEqual((await style("save")).scale, "");
      await p.clock.runFor(1);
      await p.advance(3000);
      assert.deepEqual(await style("save"), { scale: "", translate: "", light: false });
      await p.keyboard.up("Enter");

      for (const id of ["off", "tool"]) {
        const at = await centre(p, "#" + id);
        await p.moveTo(at.x, at.y);
        await p.mouse.down();
        await p.advance(100);
        assert.deepEqual(await style(id), { scale: "", translate: "", light: false }, id);
        await p.mouse.up();
      }
    }));

  test("Follow Volanta buds out of New flight only when Volanta's flight changes after the first drawing, and stopping ends the bud at once", () =>
    liquidPage({}, async (p) => {
      const bud = () =>
        p.evaluate(() => ({
          svg: !!document.querySelector(".plan-actions > svg.liquid-bud"),
          opacity: document.querySelector("[data-bud]").style.opacity,
          hidden: document.querySelector("[data-bud]").hidden,
        }));
      await p.evaluate(() => window.volanta(true, window.ui));
      assert.deepEqual(await bud(), { svg: false, opacity: "", hidden: false }, "the first drawing shows it as it is");
      await p.evaluate(() => window.volanta(false, window.ui));
      assert.equal((await bud()).svg, true, "running back into New flight");
      await p.advance(2000);
      assert.deepEqual(await bud(), { svg: false, opacity: "", hidden: true });

      await p.evaluate(() => window.volanta(true, window.ui));
      assert.deepEqual(await bud(), { svg: true, opacity: "0", hidden: false });
      await p.advance(200);
      const mid = await bud();
      assert.ok(mid.svg && Number(mid.opacity) >= 0 && Number(mid.opacity) < 1);
      await p.evaluate(() => window.ui.stop());
      assert.deepEqual(await bud(), { svg: false, opacity: "", hidden: false });
    }));

  test("the map looks' ring flows to the picture chosen", () =>
    liquidPage({}, async (p) => {
      const ring = () => p.evaluate(() => {
        const r = window.__liquid.owned.get(document.getElementById("looks"));
        return { x: r.fx.value, back: r.bx.value, d: r.path.getAttribute("d"), busy: window.L.busy(), centres: r.boxes.map((b) => b.cx) };
      });
      const first = await ring();
      assert.equal(first.x, first.centres[0]);
      const laid = await p.evaluate(() => {
        const group = document.getElementById("looks");
        const box = (el) => JSON.stringify(el.getBoundingClientRect());
        return { group: box(group), ring: box(group.querySelector(".liquid-ring")) };
      });
      assert.equal(laid.ring, laid.group, "the ring lies over its group, out of its flow");
      assert.match(first.d, /^M.*A18\.50 18\.50/, "at rest one rounded ring");
      await p.locator('#looks > [aria-label="Satellite"]').click();
      await p.advance(5 * (1000 / 60));
      const mid = await ring();
      assert.ok(mid.x > mid.back && mid.x < mid.centres[2], "the front leads");
      await p.advance(2000);
      const rest = await ring();
      assert.equal(rest.x, rest.centres[2]);
      assert.equal(rest.busy, 0);
    }));
});

describe("reduced motion", () => {
  test("under reduced motion drops land at once and nothing swells or stretches", () =>
    liquidPage({ reducedMotion: "reduce" }, async (p) => {
      assert.equal(await p.evaluate(() => window.L.jumping()), true);
      await p.locator("#units > [value=gal]").click();
      await p.advance(1000 / 60);
      const s = await dropState(p, "#units");
      assert.equal(s.head, s.cs[2]);
      assert.equal(s.tail, s.cs[2]);
      assert.equal(s.flowing, false);
      const save = await centre(p, "#save");
      await p.moveTo(save.x, save.y);
      await p.mouse.down();
      await p.moveTo(save.x + 40, save.y);
      await p.advance(300);
      assert.equal(await p.evaluate(() => document.getElementById("save").style.scale), "");
      await p.mouse.up();
      const box = await p.locator("#sw").boundingBox();
      await p.moveTo(box.x + 16, box.y + 16);
      await p.mouse.down();
      await p.moveTo(box.x + 30, box.y + 16);
      await p.advance(1000 / 60);
      const k = await knob(p);
      assert.equal(k.d, 16, "the pressed knob doesn't grow");
      assert.ok(Math.abs(k.x1 - k.x0 - 16.25) < 0.05, `nor stretch: ${k.x1 - k.x0} px for 16 px and the least span`);
      await p.mouse.up();
    }));
});

describe("stopping", () => {
  test("stop leaves the page exactly as it is without the controls", () =>
    liquidPage(
      {},
      async (p) => {
        const snapshot = async () => {
          await p.frames(3);
          await until(p, () => !document.querySelector(".m3-ripple-wave"), undefined, "the kit's ripples to fade");
          return p.evaluate(() => ({
            body: document.body.innerHTML,
            root: document.documentElement.className,
            rootStyle: document.documentElement.getAttribute("style"),
          }));
        };
        const save = await centre(p, "#save");
        // The page's own round of choices, which leaves the kit's traces (ripple layers, squish).
        const round = async () => {
          for (const selector of ["#units > [value=gal]", "#units > [value=kg]", "#sw", "#sw", ".rail-item[data-view=ofp]"]) {
            await p.locator(selector).click();
          }
          await p.moveTo(save.x, save.y);
          await p.mouse.down();
          await p.mouse.up();
        };
        await round();
        const before = await snapshot();

        await p.evaluate(() => window.ui.start());
        await p.locator("#units > [value=gal]").click();
        await p.locator("#sw").click();
        await p.advance(100);
        await p.locator("#sw").click();
        await p.locator(".rail-item[data-view=hangar]").click();
        await p.moveTo(save.x, save.y);
        await p.mouse.down();
        await p.advance(100);
        await p.evaluate(() => {
          window.volanta(false, window.ui);
          window.volanta(true, window.ui);
        });
        await p.advance(50);
        await p.evaluate(() => window.ui.stop());
        await p.mouse.up();
        const after = await p.evaluate(() => ({
          hook: "__liquid" in window,
          checked: Object.getOwnPropertyDescriptor(document.getElementById("sw"), "checked"),
          layout: Object.prototype.hasOwnProperty.call(document.getElementById("range"), "_layout"),
          busy: window.L.busy(),
        }));
        assert.deepEqual(after, { hook: false, checked: undefined, layout: false, busy: 0 });
        await p.evaluate(() => window.volanta(false, window.ui));
        await round();
        assert.deepEqual(await snapshot(), before);
      },
      false,
    ));
});
