// Glass over the main window's map in Chromium (WebGL in software) on the loopback tile fixtures:
// the surfaces under the buttons and the panel, performance mode's blur option taking the glass
// away and back, a press that leans and springs back, the tints, the layout on a resize, the map
// asked for a frame when a shape moves past the copy, the glass's own time on a hidden page, and
// turning the feature off leaving nothing behind. Screenshots in two looks are kept as artefacts.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startTileServer } from "../fakes/tile_server.mjs";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { answers, pageSnapshot } from "./support/main-page.mjs";
import { idle, mainMap, mapContextFor, mapHosts, SMALL_MAP, WEBGL } from "./support/map-page.mjs";
import { until } from "./support/page-helpers.mjs";

const { page, newContext } = pageTests();

let tiles = null;
before(async () => {
  tiles = await startTileServer();
});
after(async () => {
  if (tiles) await tiles.close();
});

const GLASS_ON = { "tbn.exp.glass": "1" };
const VIEW = { viewport: { width: 1280, height: 820 }, reducedMotion: "no-preference" };

// `small`: for cases whose checks hold at any size, a smaller window whose map frames cost less.
async function openGlass(body, { colorScheme = "dark", storage = GLASS_ON, before: prepare, small = false } = {}) {
  const options = { ...VIEW, colorScheme, ...(small && { viewport: SMALL_MAP }) };
  // A context set up for the case alone is closed after it; the file's map context is kept.
  const context = prepare ? await mapContextFor(newContext, options, tiles.hosts) : null;
  if (prepare) await prepare(context);
  try {
    const where = context ? { context } : { prepare: mapHosts(tiles.hosts) };
    await page("index.html", { ...options, ...where, storage, answers: answers() }, async (p) => {
      await mainMap(p);
      await idle(p);
      await body(p);
    });
  } finally {
    if (context) await context.close();
  }
}

const glassUp = (p) => until(p, () => !!window.__glass && document.documentElement.classList.contains("glass"), undefined, "the glass to come on");

// What shows of the glass now.
const surfaces = (p) =>
  p.evaluate(() => {
    const root = document.documentElement.classList;
    return {
      glass: root.contains("glass"),
      panel: root.contains("glass-panel"),
      canvases: [...document.querySelectorAll(".glass-canvas")].map((c) => ({
        name: c.dataset.glass,
        shown: !c.hidden && c.offsetWidth > 1 && c.offsetHeight > 1 && getComputedStyle(c).display !== "none",
      })),
    };
  });

// One of the liquid loop's frames has run.
const frames = (p, n = 2) =>
  p.evaluate((count) => new Promise((resolve) => {
    const next = (left) => (left ? requestAnimationFrame(() => next(left - 1)) : resolve());
    next(count);
  }), n);

// Waits until every button's springs rest.
const settled = (p) =>
  until(p, () => window.__glass.buttons.every((b) => [b.swell, b.pullX, b.pullY, b.tone].every((s) => s.resting)), undefined, "the buttons to rest");

// The dark look is the default page's (the theme falls back to dark), so its screenshot is taken
// there; the light one has a page of its own.
const looksShot = async (p, colorScheme) => {
  await glassUp(p);
  await p.evaluate(() => {
    const tray = document.getElementById("tray");
    tray.hidden = false;
  });
  await until(p, () => [...document.querySelectorAll(".glass-canvas")].filter((c) => c.width > 1).length >= 3, undefined, "three surfaces drawn");
  await idle(p);
  await frames(p, 3);
  await p.screenshot({ path: artifactPath(`glass-${colorScheme}.png`) });
};

// The cases on the default page share one (a map loaded costs much), in an order where what one
// leaves behind doesn't matter to the next: the resize last.
describe("glass over the map, on the default page", () => {
  test("at rest, the dark look, presses and tints, panes, a lost context, the blur option and a resize", WEBGL, (t) =>
    openGlass(async (p) => {
      await t.test("at rest nothing is drawn or asked for", async () => {
          await glassUp(p);
          await idle(p);
          // The map may still finish a fade or two of its own: what counts is a stretch where it draws
          // nothing, and the glass then draws nothing either.
          const counts = await p.evaluate(async () => {
            const L = await import("./liquid.js");
            let renders = 0;
            window.gl.on("render", () => renders++);
            for (let attempt = 0; ; attempt++) {
              const read = window.__glass.glass.measure();
              const frames0 = L.stats.frames;
              renders = 0;
              await new Promise((resolve) => {
                const next = (left) => (left ? requestAnimationFrame(() => next(left - 1)) : resolve());
                next(30);
              });
              const c = read();
              if (renders === 0 || attempt > 50) return { renders, frames: c.frames, copies: c.copies, loop: L.stats.frames - frames0, busy: L.busy() };
            }
          });
          assert.deepEqual(counts, { renders: 0, frames: 0, copies: 0, loop: 0, busy: 0 });
      });

      await t.test("screenshots of the toolbar, the panel and the tray in glass, dark", () => looksShot(p, "dark"));

      await t.test("a press dragged far leans under 7 px and springs back when let go anywhere; Back to the flight off takes the primary tint", async () => {
          await glassUp(p);
          const zoom = p.locator("#zoom-in");
          const box = await zoom.boundingBox();
          await p.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
          await p.mouse.down();
          await p.mouse.move(box.x - 400, box.y + 300, { steps: 5 });
          await until(p, () => window.__glass.buttons[1].pullX.resting, undefined, "the lean to settle");
          const lean = await p.evaluate(() => {
            const b = window.__glass.buttons[1];
            return { x: b.pullX.value, y: b.pullY.value, swell: b.swell.value };
          });
          const d = Math.hypot(lean.x, lean.y);
          assert.ok(d > 5 && d < 7, `leans ${d} px`);
          assert.ok(lean.x < 0 && lean.y > 0, "toward the pointer");
          assert.ok(lean.swell > 0.9, "swollen while held");
          await p.mouse.up();
          await settled(p);
          assert.deepEqual(
            await p.evaluate(() => {
              const b = window.__glass.buttons[1];
              return [b.pullX.value, b.pullY.value, b.swell.value, b.icon.getAttribute("style")];
            }),
            [0, 0, 0, null],
          );

          const tint = await p.evaluate(async () => {
            const recentre = document.getElementById("recentre");
            recentre.classList.add("is-off");
            await new Promise((resolve) => setTimeout(resolve));
            const b = window.__glass.buttons.find((x) => x.el === recentre);
            const fading = b.tone.value < 1;
            return { fading, kind: b.kind, primary: window.__glass.glass.colours({ p: "--m3-primary" }).p };
          });
          assert.equal(tint.kind, "alert");
          assert.equal(tint.fading, true, "the tint crossfades");
          await settled(p);
          const looks = await p.evaluate(() => {
            const b = window.__glass.buttons.find((x) => x.el.id === "recentre");
            const at = window.__glass.buttons.filter((x) => x.shown).indexOf(b);
            const u = window.__glass.toolbar.uniforms(1, { x: 0, y: 0 }).uniforms;
            return { look: b.look().tint, drawn: u.uBoxTint.slice(at * 4, at * 4 + 3) };
          });
          assert.deepEqual(looks.look, tint.primary);
          assert.deepEqual(looks.drawn, tint.primary);
      });

      await t.test("a pane hidden is skipped once it has gone; shown again it is drawn at its size before that frame is painted", async () => {
          await glassUp(p);
          await p.evaluate(() => {
            document.getElementById("tray").hidden = false;
          });
          await until(p, () => document.documentElement.classList.contains("glass-tray") && document.querySelector('.glass-canvas[data-glass="tray"]').width > 1, undefined, "the tray's glass");
          await p.evaluate(() => {
            document.getElementById("tray").hidden = true;
          });
          await until(p, () => !window.__glass.panes.find((x) => x.name === "tray").visible(), undefined, "the tray to go");
          await frames(p, 2);
          const hidden = await p.evaluate(async () => {
            const { glass } = window.__glass;
            const read = glass.measure();
            for (let i = 0; i < 3; i++) {
              await new Promise((resolve) => window.gl.once("render", resolve) && window.gl.triggerRepaint());
            }
            const c = read();
            return { drawn: c.by.tray?.frames ?? 0, copies: c.by.tray?.copies ?? 0 };
          });
          assert.deepEqual(hidden, { drawn: 0, copies: 0 });
          const shown = await p.evaluate(
            () =>
              new Promise((resolve) => {
                const { glass } = window.__glass;
                const read = glass.measure();
                const tray = document.getElementById("tray");
                tray.hidden = false;
                // Observers are told in the order they were made: this one hears after the pane's.
                const after = new ResizeObserver(() => {
                  after.disconnect();
                  const c = document.querySelector('.glass-canvas[data-glass="tray"]').getBoundingClientRect();
                  const t = tray.getBoundingClientRect();
                  resolve({ holds: c.left <= t.left && c.top <= t.top && c.right >= t.right && c.bottom >= t.bottom, drawn: read().by.tray?.frames ?? 0 });
                });
                after.observe(tray);
              }),
          );
          assert.equal(shown.holds, true);
          assert.ok(shown.drawn >= 1, "drawn before the frame is painted");
      });

      await t.test("the map glass's context lost turns the glass off and solid; restored, it comes back", async () => {
          await glassUp(p);
          await p.evaluate(() => {
            window.told = [];
            window.untell = window.__glass.glass.onChange((on) => window.told.push(on));
            const canvas = document.querySelector('.glass-canvas[data-glass="map"]');
            window.loser = canvas.getContext("webgl2").getExtension("WEBGL_lose_context");
            window.loser.loseContext();
          });
          await until(p, () => !document.documentElement.classList.contains("glass"), undefined, "the glass to go");
          assert.equal(await p.evaluate(() => document.querySelector(".map-tools").hasAttribute("data-liquid")), false);
          await p.evaluate(() => window.loser.restoreContext());
          await glassUp(p);
          assert.deepEqual(await p.evaluate(() => window.told), [false, true]);
          await p.evaluate(() => window.untell());
      });

      await t.test("the surfaces show under the buttons and the panel, go with the blur option and come back laid out afresh", async () => {
          await glassUp(p);
          await until(p, () => [...document.querySelectorAll(".glass-canvas")].filter((c) => c.width > 1).length >= 2, undefined, "both surfaces drawn");
          const on = await surfaces(p);
          assert.equal(on.glass, true);
          assert.equal(on.panel, true);
          for (const name of ["map", "panel"]) {
            assert.ok(on.canvases.some((c) => c.name === name && c.shown), `the ${name} surface shows`);
          }
          assert.equal(await p.evaluate(() => window.__glass.tolerance), 48);
          assert.equal(await p.evaluate(() => document.querySelector(".map-tools").hasAttribute("data-liquid")), true);

          await p.evaluate(async () => {
            window.told = [];
            window.untell = window.__glass.glass.onChange((on) => window.told.push(on));
            window.laid = 0;
            const { setPerfOption } = await import("./perf.js");
            setPerfOption("blur", true);
          });
          const off = await surfaces(p);
          assert.equal(off.glass, false);
          assert.equal(off.panel, false);
          assert.ok(off.canvases.every((c) => !c.shown), "every canvas hidden");
          assert.equal(await p.evaluate(() => document.querySelector(".map-tools").hasAttribute("data-liquid")), false);

          await p.evaluate(async () => {
            // A button moved while the glass was away: coming back lays out afresh.
            document.querySelector(".map-tools").style.top = "60px";
            const { setPerfOption } = await import("./perf.js");
            setPerfOption("blur", false);
          });
          assert.deepEqual(await p.evaluate(() => window.told), [false, true]);
          const moved = await p.evaluate(() => {
            const b = window.__glass.buttons[0];
            return { rest: b.rest.y, dom: b.el.getBoundingClientRect().top - document.querySelector(".stage").getBoundingClientRect().top };
          });
          assert.equal(moved.rest, moved.dom);
          assert.ok(p.warnings.every((w) => !w.startsWith("glass:")), p.warnings.join("\n"));
          await p.evaluate(() => {
            window.untell();
            // The button goes back where it was, and the glass measures it there.
            document.querySelector(".map-tools").style.top = "";
            window.__glass.buttons.forEach((b) => b.measure());
            window.__glass.glass.request();
          });
      });

      await t.test("a resize lays out before the next copy, and a shape moving past the copy makes the map draw", async () => {
          await glassUp(p);
          await until(p, () => document.querySelector('.glass-canvas[data-glass="map"]').width > 1, undefined, "the toolbar drawn");
          const place = () =>
            p.evaluate(() => {
              const stage = document.querySelector(".stage").getBoundingClientRect();
              const tools = document.querySelector(".map-tools").getBoundingClientRect();
              const canvas = document.querySelector('.glass-canvas[data-glass="map"]').getBoundingClientRect();
              return {
                tools: [tools.left - stage.left, tools.top - stage.top, tools.right - stage.left, tools.bottom - stage.top],
                canvas: [canvas.left - stage.left, canvas.top - stage.top, canvas.right - stage.left, canvas.bottom - stage.top],
                rest: window.__glass.buttons[0].rest.x,
              };
            });
          const holds = (where) => where.canvas[0] <= where.tools[0] && where.canvas[1] <= where.tools[1] && where.canvas[2] >= where.tools[2] && where.canvas[3] >= where.tools[3];
          // The glass places its canvas at its next draw, after the button was put back.
          let before = await place();
          for (let i = 0; i < 100 && !holds(before); i++) {
            await p.evaluate(() => new Promise((r) => requestAnimationFrame(r)));
            before = await place();
          }
          assert.ok(holds(before), JSON.stringify(before));
          await p.setViewportSize({ width: 1100, height: 760 });
          await until(p, () => window.gl.getCanvas().width < 1100, undefined, "the map to take the new size");
          await idle(p);
          const after = await place();
          assert.ok(after.rest < before.rest - 100, "the buttons measured again");
          assert.ok(holds(after), JSON.stringify(after));

          const drew = await p.evaluate(async () => {
            window.renders = 0;
            window.gl.on("render", () => window.renders++);
            // once() answers the map, so the repaint is asked for on its own line: an idle map would
            // otherwise never say idle again.
            await new Promise((resolve) => {
              window.gl.once("idle", resolve);
              window.gl.triggerRepaint();
            });
            window.renders = 0;
            document.querySelector(".map-tools").style.top = "300px";
            window.__glass.buttons.forEach((b) => b.measure());
            window.__glass.glass.request();
            return true;
          });
          assert.ok(drew);
          await until(p, () => window.renders > 0, undefined, "the map to draw a frame");
          await frames(p, 2);
          assert.ok(holds(await place()), "the glass follows from the fresh copy");
      });
    }));
});

describe("the map's buttons in glass, on pages of their own", () => {
  test("under performance mode's motion option presses neither swell nor lean, and a change of kind tints at once", WEBGL, () =>
    openGlass(
      async (p) => {
        await glassUp(p);
        const still = await p.evaluate(async () => {
          const b = window.__glass.buttons[1];
          b.press(b.centre());
          b.pull({ x: b.centre().x - 80, y: b.centre().y });
          const recentre = window.__glass.buttons.find((x) => x.el.id === "recentre");
          recentre.el.classList.add("is-off");
          await new Promise((resolve) => setTimeout(resolve));
          const moved = [b.swell.target, b.pullX.target, b.pullY.target];
          b.release();
          return { glass: window.__glass.glass.isOn(), moved, tone: recentre.tone.value, kind: recentre.kind };
        });
        assert.deepEqual(still, { glass: true, moved: [0, 0, 0], tone: 1, kind: "alert" });
      },
      { storage: { ...GLASS_ON, "tbn.perf": JSON.stringify(["motion"]) }, small: true },
    ));


  // Both on one page of their own: the extra buttons and the liquid loop driven by hand.
  test("more than 8 buttons, and the glass's own time", WEBGL, (t) =>
    openGlass(
      async (p) => {
        await glassUp(p);
        await t.test("with more than 8 buttons the toolbar draws 8", async () => {
          const drawn = await p.evaluate(() => {
            const u = window.__glass.toolbar.uniforms(1, { x: 0, y: 0 }).uniforms;
            return { count: u.uCount, shown: window.__glass.buttons.filter((b) => b.shown).length };
          });
          assert.equal(drawn.count, 8);
          assert.ok(drawn.shown > 8, `${drawn.shown} shown`);
        });
        await t.test("timers wait for the glass's frames: none fire without them, as on a hidden page", async () => {
          const fired = await p.evaluate(async () => {
            window.fired = 0;
            window.__glass.glass.after(0.1, () => window.fired++);
            await new Promise((resolve) => setTimeout(resolve, 500));
            const without = window.fired;
            const L = await import("./liquid.js");
            L.advance(250);
            return [without, window.fired];
          });
          assert.deepEqual(fired, [0, 1]);
        });
      },
      {
        small: true,
        before: async (p) => {
          await p.addInitScript(() => {
            globalThis.__liquidManual = true;
          });
          await p.addInitScript(() => {
            document.addEventListener("DOMContentLoaded", () => {
              const tools = document.querySelector(".map-tools");
              for (const id of ["board-shown", "compass"]) document.getElementById(id).hidden = false;
              for (let i = 0; i < 4; i++) tools.insertAdjacentHTML("beforeend", '<button class="m3-icon-btn tonal" type="button" aria-label="Extra"><span class="m3-icon">add</span></button>');
            });
          });
        },
      },
    ));
});

describe("turning the feature off", () => {
  test("leaves the page exactly as without it: no glass or liquid class, canvas, context or hook", WEBGL, () =>
    openGlass(
      async (p) => {
        const snapshot = () => pageSnapshot(p);
        const before = await snapshot();
        await p.evaluate(async () => {
          const { setExperimental } = await import("./experimental.js");
          setExperimental("glass", true);
        });
        await glassUp(p);
        await until(p, () => document.querySelectorAll(".glass-canvas").length >= 2, undefined, "the surfaces");
        // Held and leaning as it is turned off (driven directly: a real press leaves the kit's
        // own ripple behind, glass or not).
        await p.evaluate(() => {
          const b = window.__glass.buttons[2];
          b.press(b.centre());
          b.pull({ x: b.centre().x - 60, y: b.centre().y + 40 });
        });
        await until(p, () => !!window.__glass.buttons[2].icon.getAttribute("style"), undefined, "the icon to lean");
        await p.evaluate(async () => {
          window.kept = [...document.querySelectorAll(".glass-canvas")];
          const { setExperimental } = await import("./experimental.js");
          setExperimental("glass", false);
        });
        const left = await p.evaluate(() => ({
          classes: [...document.documentElement.classList].filter((c) => /^(glass|liquid)/.test(c)),
          canvases: document.querySelectorAll(".glass-canvas").length,
          lost: window.kept.every((c) => c.getContext("webgl2").isContextLost()),
          hook: "__glass" in window,
        }));
        assert.deepEqual(left, { classes: [], canvases: 0, lost: true, hook: false });
        assert.deepEqual(await snapshot(), before);
      },
      { storage: {}, small: true },
    ));
});

describe("looks", () => {
  test("screenshots of the toolbar, the panel and the tray in glass, light", WEBGL, () =>
    openGlass((p) => looksShot(p, "light"), { colorScheme: "light", storage: { ...GLASS_ON, "tbn.theme": "light" } }));
});
