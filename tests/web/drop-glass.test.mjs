// The drops' glass in Chromium (WebGL 2 in software) on the engine's manual clock: glass while a
// drop flows and opaque once it lands, a lost and restored context, performance mode, the theme
// changing under a resting drop, the labels at half glass, and a group that scrolls.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { WEBGL } from "./support/map-page.mjs";
import { until } from "./support/page-helpers.mjs";

const { page } = pageTests();

const VIEW = { viewport: { width: 1000, height: 640 } };

// The liquid test page with the controls started on the manual clock, every glass draw noted in
// the page (frame number, whether it drew, the amount) and `run(n)` stepping n frames at once.
function dropPage(options, body, before) {
  return page("liquid.html", { ...VIEW, ...options }, async (p) => {
    await p.waitForFunction(() => window.pageReady && customElements.get("m3-range-slider"));
    if (before) await p.evaluate(before);
    await p.evaluate(async () => {
      window.__liquidManual = true;
      window.L = await import("./liquid.js");
      window.ui = await import("./liquid-ui.js");
      window.G = (await import("./drop-glass.js")).dropGlass;
      await document.fonts.ready;
      window.ui.start();
      // The groups' first resize observations measure them again: let them come before any flow.
      for (let i = 0; i < 3; i++) await new Promise((resolve) => requestAnimationFrame(resolve));
      window.L.advance(2000);
      window.drawn = [];
      window.frame = 0;
      const draw = window.G.draw;
      window.G.draw = (drop, shapes, amount) => {
        const drew = draw(drop, shapes, amount);
        window.drawn.push({ frame: window.frame, root: drop.root.id, drew, amount });
        return drew;
      };
      window.run = (n) => {
        for (let i = 0; i < n && window.L.busy(); i++) {
          window.frame++;
          window.L.advance(1000 / 60);
        }
        return window.L.busy();
      };
      window.dropOf = (id) => window.__liquid.owned.get(document.getElementById(id)).drop;
      // What a drop shows now: its glass canvas, its own path's and lit labels' opacity.
      window.shown = (id) => {
        const d = window.dropOf(id);
        const c = d.layer.querySelector(".liquid-glass");
        return {
          glass: !!c && !c.hidden,
          path: d.shape.style.opacity,
          lit: d.lit.style.opacity,
          glassy: d.root.classList.contains("liquid-glassy"),
          flowing: d.flowing,
        };
      };
    });
    p.run = (n = 1) => p.evaluate((count) => window.run(count), n);
    p.choose = (selector) => p.evaluate((s) => document.querySelector(s).click(), selector);
    await body(p);
  });
}

// Steps until the drop lands, noting what it shows at each frame.
const flow = (p, id, frames = 200) =>
  p.evaluate(
    ([root, n]) => {
      const seen = [];
      for (let i = 0; i < n && window.L.busy(); i++) {
        window.run(1);
        seen.push({ frame: window.frame, ...window.shown(root) });
      }
      return seen;
    },
    [id, frames],
  );

const LANDED = { glass: false, path: "1", lit: "1", glassy: false, flowing: false };
const landed = ({ glass, path, lit, glassy, flowing }) => ({ glass, path, lit, glassy, flowing });
const near = (a, b) => a.every((v, i) => Math.abs(v - b[i]) <= 1);

describe("drop glass", () => {
  test("a flowing drop is glass on the way, one painting for the flow, and lands opaque; at rest nothing is drawn", WEBGL, () =>
    dropPage({}, async (p) => {
      await p.choose("#units > [value=gal]");
      await p.run(6);
      const mid = await p.evaluate(() => window.shown("units"));
      assert.deepEqual({ glass: mid.glass, path: mid.path, glassy: mid.glassy }, { glass: true, path: "0", glassy: true });
      const box = await p.locator("#units").boundingBox();
      const clip = { x: box.x - 16, y: box.y - 16, width: box.width + 32, height: box.height + 32 };
      await p.screenshot({ path: artifactPath("drop-glass-mid-flow.png"), clip });
      // The copied glass is there: opaque inside the drop, clear well outside it.
      const alpha = await p.evaluate(() => {
        const d = window.dropOf("units");
        const c = d.layer.querySelector(".liquid-glass");
        const px = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        const at = (x, y) => px[(Math.round(y) * c.width + Math.round(x)) * 4 + 3];
        const [s] = d.shapes;
        return { inside: at(s.x + 8, s.y + 8), outside: at(s.x + 8, 1) };
      });
      assert.equal(alpha.inside, 255);
      assert.equal(alpha.outside, 0);

      const rest = await flow(p, "units");
      assert.deepEqual(landed(rest.at(-1)), LANDED);
      const stats = await p.evaluate(() => ({ ...window.G.stats, made: window.G.context.made, drawn: window.drawn.length }));
      assert.equal(stats.paints, 1, "painted and blurred once for the whole flow");
      assert.equal(stats.made, 1);
      assert.ok(stats.frames > 5);

      // Landed: no frame is asked for and nothing is drawn however long it rests.
      assert.equal(await p.run(120), 0);
      assert.equal(await p.evaluate(() => window.drawn.length), stats.drawn);
    }));

  test("a lost context leaves every drop opaque; restored, the glass comes back at the next move", WEBGL, () =>
    dropPage({}, async (p) => {
      await p.choose("#units > [value=gal]");
      await p.run(6);
      await p.evaluate(() => (window.loser = window.G.lose()));
      await until(p, () => window.G.context.lost, undefined, "the context lost");
      const drawnAt = await p.evaluate(() => window.drawn.length);
      await p.run(1);
      await p.choose("#paths > [aria-checked=false]");
      await flow(p, "units");
      const lost = await p.evaluate((from) => ({
        shown: [...document.querySelectorAll(".liquid-glass")].filter((c) => !c.hidden).length,
        drew: window.drawn.slice(from).filter((d) => d.drew).length,
        units: window.shown("units"),
        paths: window.shown("paths"),
        may: window.G.may(),
      }), drawnAt);
      assert.deepEqual(lost, { shown: 0, drew: 0, units: lost.units, paths: lost.paths, may: false });
      assert.deepEqual(landed(lost.units), LANDED);
      assert.deepEqual(landed(lost.paths), LANDED);

      await p.evaluate(() => window.loser.restoreContext());
      await until(p, () => !window.G.context.lost, undefined, "the context restored");
      const paints = await p.evaluate(() => window.G.stats.paints);
      await p.choose("#units > [value=kg]");
      await p.run(6);
      assert.equal((await p.evaluate(() => window.shown("units"))).glass, true);
      assert.equal(await p.evaluate(() => window.G.stats.paints), paints + 1, "what was under it painted again");
      assert.deepEqual(landed((await flow(p, "units")).at(-1)), LANDED);
      assert.equal(await p.evaluate(() => window.G.context.made), 1, "the same context, restored");
    }));

  test("turning liquid glass off gives the context and its budget back; on again makes a new one at the next move", WEBGL, () =>
    dropPage({}, async (p) => {
      const budget = () => p.evaluate(async () => (await import("./glass-renderer.js")).contexts.holders.size);
      const none = await budget();
      await p.choose("#units > [value=gal]");
      await flow(p, "units");
      assert.equal(await budget(), none + 1);
      await p.evaluate(() => window.ui.stop());
      assert.equal(await budget(), none);
      assert.equal(await p.evaluate(() => document.querySelectorAll(".liquid-glass, .liquid-glassy").length), 0);

      await p.evaluate(() => window.ui.start());
      await p.run(60);
      await p.choose("#units > [value=kg]");
      await p.run(6);
      assert.equal((await p.evaluate(() => window.shown("units"))).glass, true);
      assert.equal(await p.evaluate(() => window.G.context.made), 2);
      assert.equal(await budget(), none + 1);
    }));

  for (const option of ["blur", "motion"]) {
    test(`under performance mode's ${option} option no drop turns to glass`, WEBGL, () =>
      dropPage({ storage: { "tbn.perf": JSON.stringify([option]) } }, async (p) => {
        await p.choose("#units > [value=gal]");
        await p.choose("#paths > [aria-checked=false]");
        await flow(p, "units");
        const seen = await p.evaluate(() => ({
          drawn: window.drawn.length,
          canvases: document.querySelectorAll(".liquid-glass").length,
          made: window.G.context.made,
          may: window.G.may(),
          at: window.dropOf("units").head.value === window.dropOf("units").cs[2],
        }));
        assert.deepEqual(seen, { drawn: 0, canvases: 0, made: 0, may: false, at: true });
      }));
  }

  test("the theme changing under a resting drop is painted at its next move, not before; mid-flow at the next frame", WEBGL, () =>
    dropPage({}, async (p) => {
      await p.choose("#units > [value=gal]");
      await flow(p, "units");
      const look = () =>
        p.evaluate(() => {
          const l = window.G.lookOf(window.dropOf("units"));
          return { paints: window.G.stats.paints, colour: l.colour.map((v) => Math.round(v * 255)), gen: l.gen };
        });
      const light = await look();
      await p.evaluate(() => (document.documentElement.dataset.m3Theme = "dark"));
      await p.run(30);
      assert.deepEqual(await look(), light, "a resting drop paints nothing");

      await p.choose("#units > [value=lb]");
      await p.run(2);
      const dark = await look();
      assert.equal(dark.paints, light.paints + 1);
      assert.notDeepEqual(dark.colour, light.colour, "the dark theme's drop colour");

      await p.evaluate(() => (document.documentElement.dataset.m3Theme = "light"));
      await p.run(1);
      const again = await look();
      assert.equal(again.paints, dark.paints + 1, "the watcher repaints a moving drop");
      assert.deepEqual(again.colour, light.colour);
    }));

  test("just under half glass the glass shows no labels of its own; from half it shows them", WEBGL, () =>
    dropPage({}, async (p) => {
      // The resting drop drawn by hand at a few amounts: how many pixels differ from one to the next.
      await p.run(60);
      const changed = await p.evaluate(() => {
        const d = window.dropOf("units");
        const c = () => d.layer.querySelector(".liquid-glass");
        const at = (amount) => {
          window.G.draw(d, d.shapes, amount);
          return c().getContext("2d").getImageData(0, 0, c().width, c().height).data;
        };
        const [a, b, h] = [0.3, 0.49, 0.5].map(at);
        window.G.hide(d);
        const apart = (x, y) => {
          let n = 0;
          for (let i = 0; i < x.length; i += 4) if (Math.max(...[0, 1, 2].map((k) => Math.abs(x[i + k] - y[i + k]))) > 40) n++;
          return n;
        };
        return { under: apart(a, b), half: apart(b, h) };
      });
      assert.equal(changed.under, 0, "no labels come in below half");
      assert.ok(changed.half > 50, `the labels come in at half: ${changed.half} pixels`);
    }));

  test("a group that scrolls keeps its glass inside its box; one that doesn't reaches past it only while the glass shows", WEBGL, () =>
    dropPage(
      {},
      async (p) => {
        await p.choose("#narrow > [aria-checked=false]");
        await p.choose("#units > [value=gal]");
        await p.run(5);
        const mid = await p.evaluate(() => {
          const box = (el) => el.getBoundingClientRect().toJSON();
          const glassOf = (id) => window.dropOf(id).layer.querySelector(".liquid-glass");
          return {
            narrow: { ...window.shown("narrow"), root: box(document.getElementById("narrow")), glass: box(glassOf("narrow")) },
            units: { ...window.shown("units"), root: box(document.getElementById("units")), glass: box(glassOf("units")) },
          };
        });
        assert.equal(mid.narrow.glassy, false);
        const edges = (b, m = 0) => [b.left - m, b.top - m, b.right + m, b.bottom + m];
        assert.ok(near(edges(mid.narrow.glass), edges(mid.narrow.root)), "inside the scrolling group's box");
        assert.equal(mid.units.glassy, true);
        assert.ok(near(edges(mid.units.glass), edges(mid.units.root, 8)), "8 px past the other group's edges");
        await flow(p, "units");
        assert.deepEqual(await p.evaluate(() => [window.shown("narrow").glassy, window.shown("units").glassy]), [false, false]);
      },
      () => {
        const group = document.createElement("div");
        group.id = "narrow";
        group.className = "map-choices";
        group.setAttribute("role", "radiogroup");
        group.style.cssText = "display: flex; width: 160px; overflow-x: auto";
        for (const [i, name] of ["Alpha", "Bravo", "Charlie"].entries()) {
          const b = document.createElement("button");
          b.className = "map-choice";
          b.type = "button";
          b.setAttribute("role", "radio");
          b.setAttribute("aria-checked", String(i === 0));
          b.style.cssText = "flex: none; width: 90px";
          b.textContent = name;
          b.addEventListener("click", () => {
            for (const other of group.children) if (other.matches("button")) other.setAttribute("aria-checked", String(other === b));
          });
          group.append(b);
        }
        document.getElementById("stage").prepend(group);
      },
    ));
});
