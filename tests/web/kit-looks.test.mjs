// The kit's looks: colour themes, the motion settings, the shaped elements, and the gallery of
// every control screenshotted light and dark for a person to look at (build/web-artifacts/).
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { stage, takeEvents, until } from "./support/page-helpers.mjs";

const { page } = pageTests();

// Every colour token as the page computes it on the root, and the two schemes of the default seed.
const tokens = (p) =>
  p.evaluate(async () => {
    const { color } = window.M3;
    const light = color.variables(await color.scheme({ seed: "#6750a4" }));
    const dark = color.variables(await color.scheme({ seed: "#6750a4", dark: true }));
    const style = getComputedStyle(document.documentElement);
    const shown = {};
    for (const name of Object.keys(light)) shown[name] = style.getPropertyValue(name).trim();
    return { light, dark, shown, scheme: style.colorScheme };
  });

describe("colour themes", () => {
  test("a theme from a seed sets the root's custom properties and fires m3-themechange", () =>
    page("kit.html", async (p) => {
      const result = await p.evaluate(async () => {
        const { color } = window.M3;
        const seen = [];
        document.addEventListener("m3-themechange", (e) => seen.push(e.detail.colors));
        const colors = await color.setTheme({ seed: "#1e88e5", dark: true });
        const vibrant = await color.scheme({ seed: "#1e88e5", dark: true, variant: "vibrant" });
        const fallback = await color.scheme({ seed: "#1e88e5", dark: true, variant: "no-such-variant" });
        const root = document.documentElement;
        const set = [...root.style].filter((n) => n.startsWith("--m3-"));
        return {
          fired: seen.length === 1 && seen[0] === colors,
          set: set.length,
          roles: Object.keys(colors).length,
          primary: [root.style.getPropertyValue("--m3-primary"), colors.primary],
          computed: [getComputedStyle(root).getPropertyValue("--m3-layer1-hover").trim(), colors.layer1Hover],
          scheme: root.style.colorScheme,
          vibrantDiffers: vibrant.primary !== colors.primary,
          fallbackIsTonalSpot: fallback.primary === colors.primary,
        };
      });
      assert.equal(result.fired, true);
      assert.equal(result.roles, 49 + 47);
      assert.equal(result.set, result.roles);
      assert.equal(result.primary[0], result.primary[1]);
      assert.equal(result.computed[0], result.computed[1]);
      assert.equal(result.scheme, "dark");
      assert.equal(result.vibrantDiffers, true);
      assert.equal(result.fallbackIsTonalSpot, true);
    }));

  test("the stylesheet's tokens are the default seed's scheme, and data-m3-theme overrides the system", async () => {
    for (const system of ["light", "dark"]) {
      await page("kit.html", { colorScheme: system }, async (p) => {
        let t = await tokens(p);
        assert.deepEqual(t.shown, t[system], `the ${system} system's tokens`);
        assert.equal(t.scheme, system);
        const other = system === "light" ? "dark" : "light";
        await p.evaluate((theme) => document.documentElement.setAttribute("data-m3-theme", theme), other);
        t = await tokens(p);
        assert.deepEqual(t.shown, t[other], `data-m3-theme="${other}" on a ${system} system`);
        assert.equal(t.scheme, other);
      });
    }
  });
});

describe("motion settings", () => {
  test("under no motion springs and tweens land at once, bursts draw nothing, loading holds still", () =>
    page("kit.html", async (p) => {
      await stage(p, '<button id="b" class="m3-btn">Go</button><m3-loading id="l"></m3-loading>');
      const turning = () => !!document.getElementById("l").shadowRoot.querySelector("path").style.transform;
      await until(p, turning, undefined, "the loader to spin");
      const result = await p.evaluate(async () => {
        const root = document.documentElement;
        root.setAttribute("data-m3-no-motion", "");
        root.setAttribute("data-m3-reduce-motion", "");
        const { motion } = window.M3;
        const updates = [];
        const spring = new motion.Spring(0, motion.springs.bounce, (v) => updates.push(v));
        spring.to(1);
        const tweened = [];
        motion.tween({ from: 0, to: 5, duration: 500, onUpdate: (v) => tweened.push(v) });
        window.M3.burst(document.getElementById("b"), "hearts");
        const path = () => document.getElementById("l").shadowRoot.querySelector("path");
        const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        // The kit hears of the attributes from a mutation record; a loader still turning would
        // move on every frame after it.
        await frames();
        const before = [path().getAttribute("d"), path().style.transform];
        window.M3.spin.hold("test", true);
        await frames();
        return {
          updates,
          running: spring.running,
          tweened,
          bursts: document.querySelectorAll(".m3-burst").length,
          still: before[0] !== "" && before[0] === path().getAttribute("d") && before[1] === "" && path().style.transform === "",
          animations: document.getElementById("l").shadowRoot.getAnimations().length,
          spin: window.M3.spin.speed,
        };
      });
      assert.deepEqual(result, { updates: [1], running: false, tweened: [5], bursts: 0, still: true, animations: 0, spin: 0 });
    }));

  test("the system's reduced motion stops what loops by itself but not what answers a press", () =>
    page("kit.html", { reducedMotion: "reduce" }, async (p) => {
      await stage(p, '<m3-loading id="l"></m3-loading>');
      await until(p, () => document.getElementById("l").shadowRoot.getAnimations().length > 0, undefined, "the loader in sight to breathe");
      const result = await p.evaluate(async () => {
        const { motion } = window.M3;
        const spring = new motion.Spring(0, motion.springs.bounce, () => {});
        spring.to(1);
        const springMoves = spring.running;
        window.M3.spin.hold("test", true);
        const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        // A spin speeding up would be off zero a frame later.
        await frames();
        const breath = document.getElementById("l").shadowRoot.getAnimations();
        return {
          reduced: motion.reducedMotion(),
          springMoves,
          spin: window.M3.spin.speed,
          breathes: breath.length === 1 && breath[0].effect.getTiming().iterations === Infinity,
        };
      });
      assert.deepEqual(result, { reduced: true, springMoves: true, spin: 0, breathes: true });
    }));
});

describe("shaped elements", () => {
  test("waits inside a control leave the speaking to it; alone they are progress bars", () =>
    page("kit.html", async (p) => {
      await stage(
        p,
        `<button class="m3-btn" aria-busy="true">Save<m3-loading id="in" class="m3-btn-spinner"></m3-loading></button>
         <m3-loading id="out"></m3-loading>
         <button id="host"></button>
         <m3-squiggle id="ring-out" progress="0.5"></m3-squiggle>`,
      );
      await p.evaluate(() => {
        const ring = document.createElement("m3-squiggle");
        ring.id = "ring-in";
        ring.setAttribute("progress", "0.5");
        document.getElementById("host").append(ring);
      });
      const a11y = await p.evaluate(() =>
        ["in", "out", "ring-in", "ring-out"].map((id) => {
          const el = document.getElementById(id);
          return [el.getAttribute("role"), el.getAttribute("aria-hidden"), el.getAttribute("aria-label")];
        }),
      );
      assert.deepEqual(a11y, [
        [null, "true", null],
        ["progressbar", null, "Loading"],
        [null, null, null],
        ["progressbar", null, null],
      ]);
    }));

  test("a squiggle at one half waves over the right-hand half and keeps a thinner track on the left", () =>
    page("kit.html", async (p) => {
      await stage(p, '<m3-squiggle id="s" progress="0.5" style="width: 48px; height: 48px"></m3-squiggle>');
      await until(p, () => document.getElementById("s").shadowRoot.querySelector(".wave").getAttribute("d"));
      const paths = await p.evaluate(() => {
        const root = document.getElementById("s").shadowRoot;
        const pts = (cls) =>
          [...root.querySelector(cls).getAttribute("d").matchAll(/[ML](-?[\d.]+) (-?[\d.]+)/g)].map((m) => [+m[1], +m[2]]);
        const width = (cls) => parseFloat(root.querySelector(cls).getAttribute("stroke-width"));
        return { wave: pts(".wave"), track: pts(".track"), widths: [width(".wave"), width(".track")] };
      });
      assert.ok(paths.wave.every(([x]) => x >= 23.99), "the wave stays right of 12 o'clock");
      assert.ok(paths.track.every(([x]) => x <= 24.01), "the track stays left of it");
      assert.ok(paths.track[0][1] > 24 && paths.track.at(-1)[1] < 24, "the track runs from 6 o'clock back up");
      assert.ok(Math.abs(paths.track[0][0] - 24) > 1 && Math.abs(paths.track.at(-1)[0] - 24) > 1, "gaps at both ends");
      assert.deepEqual(paths.widths, [2.5, 2]);
      assert.equal(await p.getAttribute("#s", "aria-valuenow"), "50");
    }));

  test("a play button toggles, names itself and bursts; a data-burst toggle turned off does not", () =>
    page("kit.html", async (p) => {
      await stage(p, '<m3-play-button id="play"></m3-play-button><button id="heart" data-toggle data-burst="hearts" aria-pressed="true">H</button>', ["toggle"]);
      // A burst is over in well under a second: each is counted as it comes, not looked for later.
      await p.evaluate(() => {
        window.bursts = 0;
        new MutationObserver((records) => {
          for (const r of records) window.bursts += [...r.addedNodes].filter((n) => n.classList && n.classList.contains("m3-burst")).length;
        }).observe(document.body, { childList: true, subtree: true });
      });
      await p.click("#play");
      const play = await p.evaluate(() => {
        const el = document.getElementById("play");
        return [el.playing, el.getAttribute("aria-pressed"), el.getAttribute("aria-label"), el.getAttribute("data-tooltip"), window.events];
      });
      assert.deepEqual(play, [true, "true", "Pause", "Pause", [{ type: "toggle", id: "play", detail: { playing: true } }]]);
      await until(p, () => window.bursts === 1, undefined, "the play burst");
      await until(p, () => !document.querySelector(".m3-burst"), undefined, "the burst to end");
      await p.click("#heart");
      assert.equal(await p.getAttribute("#heart", "aria-pressed"), "false");
      // A toggle's burst waits a task to see how the click left it: a task queued now runs after.
      await p.evaluate(() => new Promise((resolve) => setTimeout(resolve)));
      assert.equal(await p.evaluate(() => window.bursts), 1, "turned off: no hearts");
      await p.click("#heart");
      assert.equal(await p.getAttribute("#heart", "aria-pressed"), "true");
      await until(p, () => window.bursts === 2, undefined, "the hearts");
    }));
  test("an interactive wavy progress line is a slider moved by keys; a plain one is a progress bar", () =>
    page("kit.html", async (p) => {
      await stage(p, '<m3-wavy-progress id="w" interactive value="0.5"></m3-wavy-progress><m3-wavy-progress id="v" value="0.25"></m3-wavy-progress>', ["input", "change"]);
      const state = (id) =>
        p.evaluate((i) => {
          const el = document.getElementById(i);
          return [el.value, el.getAttribute("role"), el.getAttribute("aria-valuenow"), el.getAttribute("tabindex")];
        }, id);
      assert.deepEqual(await state("v"), [0.25, "progressbar", "25", null]);
      assert.deepEqual(await state("w"), [0.5, "slider", "50", "0"]);
      await p.focus("#w");
      await p.keyboard.press("ArrowRight");
      await p.keyboard.press("PageDown");
      assert.deepEqual(await state("w"), [0.41, "slider", "41", "0"]);
      await p.keyboard.press("End");
      assert.deepEqual(await state("w"), [1, "slider", "100", "0"]);
      assert.deepEqual((await takeEvents(p)).map((e) => e.type), ["input", "change", "input", "change", "input", "change"]);
    }));
});

describe("gallery", () => {
  test("every control of the kit, light and dark, screenshotted for a person to look at", async () => {
    const layouts = [];
    for (const colorScheme of ["light", "dark"]) {
      await page("kit-gallery.html", { colorScheme, viewport: { width: 1100, height: 1760 } }, async (p) => {
        await p.evaluate(() => document.fonts.ready);
        await p.evaluate(() => window.gallery.openOverlays());
        assert.equal(await p.evaluate(() => window.gallery.roll("Descent")), undefined);
        await p.mouse.move(1, 1);
        await p.evaluate(async () => {
          // The overlays come in on animations of their own; the picture waits for them to end.
          for (;;) {
            const coming = document.getAnimations().filter((a) => a.playState === "running" && a.effect.getComputedTiming().endTime !== Infinity);
            if (!coming.length) return;
            await Promise.allSettled(coming.map((a) => a.finished));
          }
        });
        await p.screenshot({ path: artifactPath(`kit-gallery-${colorScheme}.png`) });
        layouts.push(
          await p.evaluate(() =>
            [...document.querySelectorAll("[data-m3-stickers] > .m3-stickers > m3-shape")].map((s) => [
              s.shape,
              s.style.left,
              s.style.top,
              s.style.width,
            ]),
          ),
        );
      });
    }
    assert.equal(layouts[0].length, 4);
    assert.deepEqual(layouts[1], layouts[0], "the same sticker key lays out the same stickers on every load");
  });
});
