// The map menu in glass, in Chromium (WebGL in software) on the loopback tile fixtures, its frames
// driven by the liquid engine's manual clock and recorded inside the page: growing out of its
// button and handing over to the real rows at rest, a close before rest shrinking back from where
// it is, the closing frames never showing neither rows, a section shown while open easing the
// glass, performance mode's motion and blur options, the button's shape, the readying ahead, a
// picture from another origin making the real rows take over, and nothing drawn once it rests.
// Screenshots of the menu mid-grow and open over two looks are kept as artefacts.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startTileServer } from "../fakes/tile_server.mjs";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { answers } from "./support/main-page.mjs";
import { idle, mainMap, mapHosts, resized, SMALL_MAP, WEBGL } from "./support/map-page.mjs";
import { until } from "./support/page-helpers.mjs";

const { page } = pageTests();

let tiles = null;
before(async () => {
  tiles = await startTileServer();
});
after(async () => {
  if (tiles) await tiles.close();
});

const GLASS_ON = { "tbn.exp.glass": "1" };
// Screenshots are taken at the window's usual size; everything else is checked on SMALL_MAP, whose
// frames cost far less: those checks are of the menu against its own button and panel, and of its
// springs and drawing, whatever the window's size.
const SHOTS_SIZE = { width: 1280, height: 820 };

// The main page with the glass on; `manual` drives the liquid loop by hand (L.advance).
// The map's context with what the menu's cases watch, one with the liquid loop driven by hand.
const menuContexts = new Map();
const menuContext = (manual) => {
  if (!menuContexts.has(manual)) {
    menuContexts.set(manual, async (context) => {
      await mapHosts(tiles.hosts)(context);
      if (manual) await context.addInitScript(() => (globalThis.__liquidManual = true));
      // When the glass first came on, for the readying ahead.
      await context.addInitScript(() => {
        const watch = new MutationObserver(() => {
          if (document.documentElement.classList.contains("glass") && !window.glassOnAt) window.glassOnAt = performance.now();
        });
        watch.observe(document, { attributes: true, subtree: true, attributeFilter: ["class"] });
      });
    });
  }
  return menuContexts.get(manual);
};

function openMenuPage(body, { storage = GLASS_ON, manual = true, colorScheme = "dark", viewport = SMALL_MAP } = {}) {
  return page("index.html", { viewport, reducedMotion: "no-preference", colorScheme, prepare: menuContext(manual), storage, answers: answers() }, async (p) => {
    await mainMap(p);
    await until(p, () => !!window.__glass?.menu && document.documentElement.classList.contains("glass"), undefined, "the glass to come on");
    await p.evaluate(async () => {
      window.L = await import("./liquid.js");
      window.menu = window.__glass.menu;
    });
    await idle(p);
    await body(p);
  });
}

// Runs the liquid loop until the menu rests (each frame 1/60 s), recording `note()` after each.
// A real frame passes between them, so that the map can draw the frame the glass asked of it.
const restAfter = (p) =>
  p.evaluate(async () => {
    const frames = [];
    for (let i = 0; i < 600 && window.L.busy(); i++) {
      window.L.advance(1000 / 60);
      await new Promise((resolve) => requestAnimationFrame(() => resolve()));
      frames.push(window.note?.());
    }
    return frames;
  });

const clickMenu = (p) => p.evaluate(() => document.getElementById("map-menu").click());

// Runs the liquid loop to rest (or `steps` of it) at once, for where only the state it comes to is
// checked or shown. No frame is shown between steps taken in one go, so the glass's draws are held
// back (at the screenshots' size each costs about 90 ms in software); then the map's next frame
// copies the backdrop and the glass draws where it is. Whatever still moves after rest waits for
// the map's frames as in restAfter.
const settle = async (p, steps) => {
  await p.evaluate((steps) => {
    const gl = document.querySelector('.glass-canvas[data-glass="map"]').getContext("webgl2");
    gl.drawArrays = () => {};
    try {
      for (let i = 0; i < (steps ?? 600) && window.L.busy(); i++) window.L.advance(1000 / 60);
    } finally {
      delete gl.drawArrays;
    }
  }, steps);
  if (steps === undefined) await restAfter(p);
  await p.evaluate(
    () =>
      new Promise((resolve) => {
        const map = window.gl;
        map.once("render", () => (map.loaded() && map.areTilesLoaded() && !map.isMoving() ? resolve() : map.once("idle", () => resolve())));
        map.triggerRepaint();
      }),
  );
};

// From the screenshots' size down to SMALL_MAP, the map and the glass laid out at it.
const small = async (p) => {
  await resized(p, SMALL_MAP);
  await settle(p);
};

// Between the cases that share a page: the menu shut and at rest, and nothing noted.
const shut = async (p) => {
  await p.evaluate(() => {
    window.note = undefined;
    if (window.menu.open) document.getElementById("map-menu").click();
  });
  await settle(p);
  assert.equal(await p.evaluate(() => window.menu.panel.hidden && !window.menu.morph), true, "the menu shut");
};

// The cases on the liquid loop driven by hand share one page (a map loaded costs much): each leaves
// the menu shut and what it changed put back; the ones that change the page for good come last.
describe("the map menu in glass, on the manual clock", () => {
  test("its growing, closing, looks, sections, unpaintable rows and the glass going away", WEBGL, (t) =>
    openMenuPage(async (p) => {
      // The screenshots first, at the window's usual size; then the page goes down to SMALL_MAP.
      const look = await p.evaluate(() => window.tbnMap.currentLook());
      for (const name of ["dark", "satellite"]) {
        await t.test(`screenshots of the menu mid-grow and open over the ${name} look`, async () => {
          await p.evaluate((to) => window.tbnMap.setLook(to), name);
          await idle(p);
          await clickMenu(p);
          await settle(p, 10);
          await p.screenshot({ path: artifactPath(`glass-menu-${name}-growing.png`) });
          await settle(p);
          await p.screenshot({ path: artifactPath(`glass-menu-${name}-open.png`) });
          await shut(p);
        });
      }
      await p.evaluate((to) => window.tbnMap.setLook(to), look);
      await small(p);

      await t.test("a square button morphs as a circle, any other as a capsule", async () => {
        const kinds = await p.evaluate(() => {
          const b = window.menu.button;
          const kinds = [
            [40, 40],
            [40.4, 40],
            [40, 40.6],
            [56, 40],
          ].map(([w, h]) => {
            b.rest = { x: 10, y: 10, w, h };
            return window.menu.buttonSpec().kind;
          });
          b.measure();
          return kinds;
        });
        assert.deepEqual(kinds, ["circle", "circle", "capsule", "capsule"]);
      });

      await t.test("it sets off from the button, carries the painted rows while it morphs, and at rest the real rows show", async () => {
        const start = await p.evaluate(() => {
          const b = window.menu.button;
          b.measure();
          const c = b.centre();
          document.getElementById("map-menu").click();
          const s = window.menu.morph.shape();
          const inToolbar = window.__glass.toolbar.visibleButtons().includes(b);
          return { button: c, glass: [s.cx, s.cy], gone: b.gone && !inToolbar, opacity: window.menu.panel.style.opacity, painted: window.menu.painted };
        });
        assert.ok(Math.abs(start.glass[0] - start.button.x) < 1 && Math.abs(start.glass[1] - start.button.y) < 1, JSON.stringify(start));
        assert.equal(start.gone, true, "the button left the toolbar");
        assert.equal(start.painted, true);
        assert.equal(start.opacity, "0", "the real rows wait while the glass carries the painted ones");
        await p.evaluate(() => {
          window.note = () => ({ inGlass: window.menu.inGlass });
        });
        const frames = await restAfter(p);
        assert.ok(frames.some((f) => f.inGlass), "the glass drew the painted rows");
        const rest = await p.evaluate(() => {
          const panel = window.menu.panel;
          const box = panel.getBoundingClientRect();
          const s = window.menu.morph.shape();
          const stage = document.querySelector(".stage").getBoundingClientRect();
          return {
            opacity: panel.style.opacity,
            hidden: panel.hidden,
            inert: panel.inert,
            icon: window.menu.button.icon.style.opacity,
            centre: [s.cx - (box.left - stage.left + box.width / 2), s.cy - (box.top - stage.top + box.height / 2)],
            size: [s.w - box.width, s.h - box.height],
          };
        });
        assert.deepEqual({ ...rest, centre: rest.centre.map((v) => Math.round(v) + 0), size: rest.size.map((v) => Math.round(v) + 0) }, {
          opacity: "",
          hidden: false,
          inert: false,
          icon: "0",
          centre: [0, 0],
          size: [0, 0],
        });
        assert.ok(p.warnings.every((w) => !w.startsWith("glass:")), p.warnings.join("\n"));
        await shut(p);
      });

      await t.test("closed before it rests, it shrinks back from where it is; every closing frame shows the real rows or the painted ones", async () => {
        const turn = await p.evaluate(() => {
          document.getElementById("map-menu").click();
          for (let i = 0; i < 9; i++) window.L.advance(1000 / 60);
          const was = window.menu.outline();
          document.getElementById("map-menu").click();
          const now = window.menu.outline();
          return {
            open: window.menu.open,
            moved: Math.max(...["cx", "cy", "w", "h"].map((k) => Math.abs(was[k] - now[k]))),
            resting: window.menu.morph.resting,
          };
        });
        assert.equal(turn.open, false);
        assert.equal(turn.resting, false, "stopped mid-way");
        assert.ok(turn.moved < 0.5, `${turn.moved} px jump at the turn`);
        await settle(p);
        const shutNow = await p.evaluate(() => ({ morph: !!window.menu.morph, gone: window.menu.button.gone, hidden: window.menu.panel.hidden, icon: window.menu.button.icon.style.opacity }));
        assert.deepEqual(shutNow, { morph: false, gone: false, hidden: true, icon: "" });

        // Open and at rest, then closed: what shows after each frame is the real rows (the panel
        // shown and not see-through) or the glass's last drawing of the painted rows.
        await clickMenu(p);
        await settle(p);
        await p.evaluate(() => {
          const menu = window.menu;
          const uniforms = menu.uniforms;
          window.putBack = () => (menu.uniforms = uniforms);
          window.drawnAlpha = 0;
          menu.uniforms = (...args) => {
            const u = uniforms.apply(menu, args);
            window.drawnAlpha = u ? u.uniforms.uContentAlpha : 0;
            return u;
          };
          window.note = () => {
            return {
              real: !menu.panel.hidden && menu.panel.style.opacity !== "0",
              painted: window.drawnAlpha > 0,
              content: menu.content.value,
            };
          };
        });
        await clickMenu(p);
        const frames = await restAfter(p);
        await p.evaluate(() => window.putBack());
        // The rows fade out with the content spring (gone below about 0.3): till then one or the
        // other shows.
        const bare = frames.filter((f) => f.content > 0.35 && !f.real && !f.painted);
        assert.deepEqual(bare, [], "a frame showed neither rows");
        assert.ok(frames.some((f) => f.painted && !f.real), "the glass carried the painted rows as it went");
        await shut(p);
      });

      await t.test("a section shown while open eases the glass to the new size without the choreography", async () => {
        // Room to grow, the section's height and more on SMALL_MAP: the menu is otherwise as tall as
        // the map lets it be. All but the section and the credit go for the case.
        const room = (made) =>
          p.evaluate((made) => {
            if (made) {
              const rows = [...document.getElementById("map-menu-panel").children].filter((row) => !["map-space-pick", "map-looks-credit"].includes(row.id));
              window.crowd = rows.map((row) => [row, row.style.display]);
              for (const [row] of window.crowd) row.style.display = "none";
            } else for (const [row, display] of window.crowd) row.style.display = display;
          }, made);
        await room(true);
        await clickMenu(p);
        await settle(p);
        const before = await p.evaluate(() => window.menu.spec.h);
        await p.evaluate(() => {
          document.getElementById("map-space-pick").hidden = false;
        });
        await until(p, (h) => window.menu.morph.target.h > h + 20, before, "the glass to take the new size");
        await p.evaluate(() => {
          window.note = () => {
            const s = window.menu.morph.shape();
            return { h: s.h, dome: s.dome, chore: !!window.menu.morph.chore };
          };
        });
        const frames = await restAfter(p);
        const target = await p.evaluate(() => window.menu.spec.h);
        assert.ok(frames.length > 2, "it eases over frames");
        assert.ok(frames.every((f) => !f.chore && f.dome === 0), "no choreography, no dome");
        assert.ok(frames.every((f, i) => f.h <= target + 0.5 && (i === 0 || f.h >= frames[i - 1].h - 0.01)), "grows steadily, with no overshoot");
        assert.equal(await p.evaluate(() => window.menu.panel.style.opacity), "");
        await shut(p);
        await room(false);
        await p.evaluate(() => {
          document.getElementById("map-space-pick").hidden = true;
        });
      });

      await t.test("a picture from another origin makes painting fail: the real rows fade in, clipped to the outline", async () => {
        await p.evaluate(
          (src) =>
            new Promise((resolve, reject) => {
              const img = document.createElement("img");
              img.id = "foreign-picture";
              img.style.cssText = "display:block;width:64px;height:32px";
              img.onload = resolve;
              img.onerror = () => reject(new Error("the picture didn't load"));
              img.src = src;
              document.getElementById("map-menu-panel").prepend(img);
            }),
          `${tiles.hosts.satelliteTiles}/ArcGIS/rest/services/World_Imagery/MapServer/tile/1/1/1`,
        );
        await p.evaluate(() => {
          window.note = () => ({ opacity: window.menu.panel.style.opacity, clip: window.menu.panel.style.clipPath, moving: !!window.menu.morph && !window.menu.morph.resting });
        });
        await clickMenu(p);
        assert.equal(await p.evaluate(() => window.menu.painted), false);
        const frames = await restAfter(p);
        const fading = frames.filter((f) => f.moving && f.opacity !== "" && Number(f.opacity) > 0);
        assert.ok(fading.length > 2, "the real rows fade in");
        assert.ok(fading.every((f) => f.clip.startsWith("path(")), "clipped to the outline while it moves");
        assert.deepEqual(frames.at(-1), { opacity: "", clip: "", moving: false });
        assert.ok(p.warnings.some((w) => w.startsWith("glass:")), "the failure is logged");
        await shut(p);
        await p.evaluate(() => document.getElementById("foreign-picture").remove());
      });

      // Last: the glass goes for good.
      await t.test("glass turned off while open leaves the solid menu open and usable", async () => {
        await clickMenu(p);
        await p.evaluate(() => {
          for (let i = 0; i < 8; i++) window.L.advance(1000 / 60);
        });
        await p.evaluate(async () => {
          const { setPerfOption } = await import("./perf.js");
          setPerfOption("blur", true);
        });
        const plain = await p.evaluate(() => {
          const panel = document.getElementById("map-menu-panel");
          return {
            glass: document.documentElement.classList.contains("glass"),
            hidden: panel.hidden,
            inert: panel.inert,
            style: panel.getAttribute("style"),
            icon: document.querySelector("#map-menu .m3-icon").getAttribute("style"),
            expanded: document.getElementById("map-menu").getAttribute("aria-expanded"),
          };
        });
        assert.deepEqual(plain, { glass: false, hidden: false, inert: false, style: null, icon: null, expanded: "true" });
        await p.locator('#map-looks [value="colour"]').click();
        assert.equal(await p.evaluate(() => window.tbnMap.currentLook()), "colour");
        await p.keyboard.press("Escape");
        assert.equal(await p.evaluate(() => document.getElementById("map-menu-panel").hidden), true);
      });
    }, { viewport: SHOTS_SIZE }));
});

// Shuts the open menu at once under performance mode's motion option (the menu reads it as it
// closes), which is then left `on` or turned off, and waits for the page's own loop to rest.
const shutAtOnce = async (p, on) => {
  const motion = (on) =>
    p.evaluate(async (on) => {
      const { setPerfOption } = await import("./perf.js");
      setPerfOption("motion", on);
    }, on);
  await motion(true);
  await clickMenu(p);
  if (!on) await motion(false);
  await until(p, () => window.L.busy() === 0 && !window.menu.morph, undefined, "the menu to shut");
};

// On the page's own frames: the readying ahead first (it times from the glass coming on), then the
// menu at rest, then performance mode's motion option, on the same page.
describe("on the page's own frames", () => {
  test("made ready ahead, at rest drawing nothing, and under the motion option at once", WEBGL, (t) =>
    openMenuPage(
      async (p) => {
        await t.test("about 1.5 s after the glass comes on the menu is readied, and its first open then makes no texture, paints and uploads nothing", async () => {
          await until(p, () => !!window.__glass.warmed, undefined, "the menu to be readied");
          const waited = await p.evaluate(() => window.__glass.warmed - window.glassOnAt);
          assert.ok(waited >= 1499, `readied ${waited} ms after the glass came on`);
          assert.equal(await p.evaluate(() => window.menu.panel.hasAttribute("style")), false, "the panel is left as it was");
          // Neither the menu's own handling of the panel nor the selections' layers make them stale.
          const fresh = await p.evaluate(() => {
            const panel = window.menu.panel;
            const layer = panel.querySelector(".liquid-drop, .liquid-ring");
            panel.hidden = true;
            layer?.setAttribute("data-probe", "");
            layer?.removeAttribute("data-probe");
            return { fresh: window.menu.rowsFresh(), layer: !!layer };
          });
          assert.deepEqual(fresh, { fresh: true, layer: true });
          const made = await p.evaluate(() => {
            const gl = document.querySelector('.glass-canvas[data-glass="map"]').getContext("webgl2");
            let made = 0;
            let uploads = 0;
            for (const name of ["createTexture", "createFramebuffer", "createRenderbuffer"]) {
              const own = gl[name].bind(gl);
              gl[name] = (...args) => {
                made++;
                return own(...args);
              };
            }
            const upload = gl.texImage2D.bind(gl);
            gl.texImage2D = (...args) => {
              uploads++;
              return upload(...args);
            };
            const paints = window.menu.paints;
            document.getElementById("map-menu").click();
            const first = { uploads, paints: window.menu.paints - paints };
            for (let i = 0; i < 600 && window.L.busy(); i++) window.L.advance(1000 / 60);
            return { made, first, painted: window.menu.painted };
          });
          assert.deepEqual(made, { made: 0, first: { uploads: 0, paints: 0 }, painted: true });
          const stale = await p.evaluate(() => {
            document.getElementById("map-looks-credit").textContent += " ";
            return !window.menu.rowsFresh();
          });
          assert.equal(stale, true, "a change in the panel makes the rows painted ahead stale");
        });

        // Shut, and the page's own loop at rest, before it opens again: at once under the motion
        // option, turned off again after, rather than through the closing's frames in software.
        await shutAtOnce(p, false);

        await t.test("open and at rest, nothing is drawn or asked for", async () => {
          await clickMenu(p);
          await until(p, () => window.L.busy() === 0 && window.menu.morph?.resting, undefined, "the menu to rest");
          await idle(p);
          const counts = await p.evaluate(async () => {
            let renders = 0;
            window.gl.on("render", () => renders++);
            for (let attempt = 0; ; attempt++) {
              const read = window.__glass.glass.measure();
              const frames0 = window.L.stats.frames;
              renders = 0;
              await new Promise((resolve) => {
                const next = (left) => (left ? requestAnimationFrame(() => next(left - 1)) : resolve());
                next(30);
              });
              const c = read();
              if (renders === 0 || attempt > 50) return { renders, frames: c.frames, copies: c.copies, loop: window.L.stats.frames - frames0, busy: window.L.busy() };
            }
          });
          assert.deepEqual(counts, { renders: 0, frames: 0, copies: 0, loop: 0, busy: 0 });
        });

        // Last, the motion option turned on here and left on (the menu reads it as it opens and
        // closes), the menu shut and at rest first.
        await shutAtOnce(p, true);
        await t.test("under the motion option the menu opens and closes at once, with its glass", async () => {
          const at = await p.evaluate(() => {
            const menu = window.menu;
            document.getElementById("map-menu").click();
            const open = { resting: menu.morph.resting, content: menu.content.value, label: menu.label.value, opacity: menu.panel.style.opacity, hidden: menu.panel.hidden };
            document.getElementById("map-menu").click();
            const shut = { morph: !!menu.morph, hidden: menu.panel.hidden, gone: menu.button.gone };
            return { open, shut };
          });
          assert.deepEqual(at, {
            open: { resting: true, content: 1, label: 0, opacity: "", hidden: false },
            shut: { morph: false, hidden: true, gone: false },
          });
        });
      },
      { manual: false },
    ));
});
