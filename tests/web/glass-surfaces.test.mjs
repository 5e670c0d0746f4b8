// Glass over the main window's map in Chromium (SwiftShader WebGL) on the loopback tile fixtures:
// the surfaces under the buttons and the panel, performance mode's blur option taking the glass
// away and back, a press that leans and springs back, the tints, the layout on a resize, the map
// asked for a frame when a shape moves past the copy, the glass's own time on a hidden page, and
// turning the feature off leaving nothing behind. Screenshots in two looks are kept as artefacts.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startTileServer } from "../fakes/tile_server.mjs";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { answers, drawn } from "./support/main-page.mjs";
import { idle, loadMap, mapContextFor, WEBGL } from "./support/map-page.mjs";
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

async function openGlass(body, { colorScheme = "dark", storage = GLASS_ON } = {}) {
  const options = { ...VIEW, colorScheme };
  const context = await mapContextFor(newContext, options, tiles.hosts);
  try {
    await page("index.html", { ...options, context, storage, answers: answers() }, async (p) => {
      p.warnings = [];
      p.on("console", (m) => {
        if (m.type() === "warning") p.warnings.push(m.text());
      });
      await drawn(p);
      await loadMap(p);
      await idle(p);
      await body(p);
    });
  } finally {
    await context.close();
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

describe("glass over the map", () => {
  test("the surfaces show under the buttons and the panel, go with the blur option and come back laid out afresh", WEBGL, () =>
    openGlass(async (p) => {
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
        window.__glass.glass.onChange((on) => window.told.push(on));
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
    }));
});

describe("looks", () => {
  for (const colorScheme of ["dark", "light"]) {
    test(`screenshots of the toolbar, the panel and the tray in glass, ${colorScheme}`, WEBGL, () =>
      openGlass(
        async (p) => {
          await glassUp(p);
          await p.evaluate(() => {
            const tray = document.getElementById("tray");
            tray.hidden = false;
          });
          await until(p, () => [...document.querySelectorAll(".glass-canvas")].filter((c) => c.width > 1).length >= 3, undefined, "three surfaces drawn");
          await idle(p);
          await frames(p, 3);
          await p.screenshot({ path: artifactPath(`glass-${colorScheme}.png`) });
        },
        { colorScheme, storage: { ...GLASS_ON, "tbn.theme": colorScheme } },
      ));
  }
});
