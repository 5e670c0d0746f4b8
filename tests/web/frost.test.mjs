// The panel's frost drawn from the map in place of its backdrop filter: in Chromium, over the
// loopback tile fixtures, against the browser's own drawing of the same filter.
import assert from "node:assert/strict";
import { test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { idle, WEBGL } from "./support/map-page.mjs";
import { until } from "./support/page-helpers.mjs";
import { tiltedMaps } from "./support/tilted-map.mjs";

const openMap = tiltedMaps(pageTests());

// Counts the copies the frost takes from the map's drawing buffer; `fail` makes the next one throw.
const countCopies = (p) =>
  p.evaluate(() => {
    const gl = window.gl.getCanvas().getContext("webgl2");
    const read = gl.readPixels.bind(gl);
    window.copies = 0;
    window.failCopy = false;
    gl.readPixels = (...args) => {
      window.copies++;
      window.copiedAt = performance.now();
      if (window.failCopy) throw new Error("the buffer can't be read");
      return read(...args);
    };
  });

const frostDrawn = (p) => until(p, () => document.documentElement.classList.contains("frost-drawn"), undefined, "the frost to be drawn");

// The panel as the window shows it, with the frost and with the stylesheet's backdrop filter in its
// place: how far apart the two are, per colour channel (0 to 255): on average, and the share of
// channels more than 8 apart. Over the stripes, a blur a quarter as wide or texels twice the size
// come out at 1.1 and 5 %, or 1.3 and 7 %; the frost at about 0.4 and 1.5 %.
async function againstTheFilter(p) {
  const box = await p.evaluate(() => {
    const b = document.getElementById("panel").getBoundingClientRect();
    return { x: Math.ceil(b.x), y: Math.ceil(b.y), width: Math.floor(b.width) - 1, height: Math.floor(b.height) - 1 };
  });
  const frost = (await p.screenshot({ clip: box })).toString("base64");
  await p.evaluate(() => document.documentElement.classList.remove("frost-drawn"));
  const filter = (await p.screenshot({ clip: box })).toString("base64");
  const style = await p.evaluate(() => getComputedStyle(document.getElementById("panel")).backdropFilter);
  await p.evaluate(() => document.documentElement.classList.add("frost-drawn"));
  const apart = await p.evaluate(async (pictures) => {
    const data = [];
    for (const b64 of pictures) {
      const bytes = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
      const c = new OffscreenCanvas(bitmap.width, bitmap.height);
      const ctx = c.getContext("2d");
      ctx.drawImage(bitmap, 0, 0);
      data.push(ctx.getImageData(0, 0, c.width, c.height).data);
    }
    let sum = 0;
    let far = 0;
    for (let i = 0; i < data[0].length; i += 4) {
      for (let k = 0; k < 3; k++) {
        const d = Math.abs(data[0][i + k] - data[1][i + k]);
        sum += d;
        if (d > 8) far++;
      }
    }
    return { mean: sum / ((data[0].length / 4) * 3), far: far / ((data[0].length / 4) * 3) };
  }, [frost, filter]);
  return { ...apart, style };
}

// One load for all: the arithmetic, first, reads only the module's pure functions, nothing of the
// page or of its map hosts, and leaves nothing behind.
test("the frost under the panel: its arithmetic, the filter's look, taken again only as the map changes, given up on a failure", WEBGL, async (t) => {
  await openMap(async (p) => {
    await t.test("the arithmetic: blocks averaged the right way up over the map's own background, then blurred and saturated as the filter is", async () => {
      const got = await p.evaluate(async () => {
        const { frostPixels, frostOf, meanBlocks } = await import("/frost.js");
        // 2 x 2 blocks of a 2 x 4 picture read bottom row first: its lower half clear, its upper half
        // red but for one clear pixel.
        const read = new Uint8Array(2 * 4 * 4);
        read.set([200, 0, 0, 255, 200, 0, 0, 255, 200, 0, 0, 255], 16);
        const blocks = [...meanBlocks(read, 2, 4, 2, [12, 20, 28], new Uint8ClampedArray(8))];
        // A flat grey stays itself, a flat colour takes the saturation matrix, a lone bright texel
        // spreads as a Gaussian whose weights sum to what it was.
        const flat = (rgb) => {
          const px = new Uint8ClampedArray(5 * 5 * 4);
          for (let i = 0; i < 25; i++) px.set([...rgb, 255], i * 4);
          return [...frostPixels(px, 5, 5, 1.5, 1.25).slice(48, 51)];
        };
        const spot = new Uint8ClampedArray(15 * 15 * 4);
        spot.set([255, 255, 255, 255], (7 * 15 + 7) * 4);
        frostPixels(spot, 15, 15, 1, 1);
        let sum = 0;
        for (let i = 0; i < spot.length; i += 4) sum += spot[i];
        return { blocks, grey: flat([90, 90, 90]), colour: flat([200, 100, 50]), spread: [spot[(7 * 15 + 7) * 4], spot[(7 * 15 + 8) * 4], spot[(8 * 15 + 7) * 4]], sum, parsed: [frostOf("blur(28px) saturate(1.25)"), frostOf("")] };
      });
      assert.deepEqual(got.blocks, [153, 5, 7, 255, 12, 20, 28, 255]);
      assert.deepEqual(got.grey, [90, 90, 90]);
      // saturate(1.25) of (200, 100, 50): the Filter Effects matrix, rounded.
      assert.deepEqual(got.colour, [
        Math.round((0.213 + 0.787 * 1.25) * 200 + (0.715 - 0.715 * 1.25) * 100 + (0.072 - 0.072 * 1.25) * 50),
        Math.round((0.213 - 0.213 * 1.25) * 200 + (0.715 + 0.285 * 1.25) * 100 + (0.072 - 0.072 * 1.25) * 50),
        Math.round((0.213 - 0.213 * 1.25) * 200 + (0.715 - 0.715 * 1.25) * 100 + (0.072 + 0.928 * 1.25) * 50),
      ]);
      assert.equal(got.spread[1], got.spread[2]);
      assert.ok(got.spread[0] > got.spread[1] && got.spread[1] > 0);
      assert.ok(Math.abs(got.sum - 255) <= 8, `the spot's light was ${got.sum}`);
      assert.deepEqual(got.parsed, [
        { sigma: 28, sat: 1.25 },
        { sigma: 28, sat: 1.25 },
      ]);
    });

    await countCopies(p);
    // Stripes of red and blue about 58 px wide over the map, so that the frost has something to
    // blur that shows through the panel's fill.
    await p.evaluate(() => {
      const map = window.gl;
      const features = [];
      for (let i = 0; i < 40; i++) {
        const x = 8.3 + i * 0.01;
        const ring = [[x, 47.2], [x + 0.01, 47.2], [x + 0.01, 47.55], [x, 47.55], [x, 47.2]];
        features.push({ type: "Feature", properties: { red: i % 2 === 0 }, geometry: { type: "Polygon", coordinates: [ring] } });
      }
      map.addSource("stripes", { type: "geojson", data: { type: "FeatureCollection", features } });
      map.addLayer({ id: "stripes", type: "fill", source: "stripes", paint: { "fill-color": ["case", ["get", "red"], "#ff2020", "#2040ff"] } });
    });
    await idle(p);
    await frostDrawn(p);

    await t.test("it lies under the panel with its corners, and looks as the backdrop filter does", async () => {
      const laid = await p.evaluate(() => {
        const panel = document.getElementById("panel");
        const c = document.querySelector(".frost-canvas");
        const [a, b] = [c.getBoundingClientRect(), panel.getBoundingClientRect()];
        return {
          same: [a.x - b.x, a.y - b.y, a.width - b.width, a.height - b.height].every((d) => Math.abs(d) < 0.5),
          corners: getComputedStyle(c).borderRadius === getComputedStyle(panel).borderRadius,
          under: c.nextElementSibling === panel,
          filter: getComputedStyle(panel).backdropFilter,
        };
      });
      assert.deepEqual(laid, { same: true, corners: true, under: true, filter: "none" });
      const apart = await againstTheFilter(p);
      assert.equal(apart.style, "blur(28px) saturate(1.25)");
      assert.ok(apart.mean < 0.5 && apart.far < 0.03, `the frost strays from the filter: ${JSON.stringify(apart)}`);
    });

    await t.test("steps of a pixel take no copy; a move of a texel or more, or a new look, takes one that still matches", async () => {
      // Past the moment after the last tile in which the map's frames are copied anyway.
      await idle(p);
      const stepped = await p.evaluate(async () => {
        const map = window.gl;
        const frame = () => new Promise((resolve) => map.once("render", resolve) && map.triggerRepaint());
        await new Promise((resolve) => setTimeout(resolve, 600));
        await frame();
        const before = window.copies;
        for (let i = 0; i < 5; i++) {
          map.panBy([1, 0], { animate: false });
          await frame();
        }
        const afterSteps = window.copies - before;
        map.panBy([60, 40], { animate: false });
        await frame();
        return { afterSteps, afterMove: window.copies - before - afterSteps };
      });
      assert.deepEqual(stepped, { afterSteps: 0, afterMove: 1 });
      await p.evaluate(() => void window.gl.jumpTo({ center: [8.49, 47.4], zoom: 11.5 }));
      await idle(p);
      await p.waitForFunction(() => window.copies > 0);
      const apart = await againstTheFilter(p);
      assert.ok(apart.mean < 0.5 && apart.far < 0.03, `the frost strays from the filter after the move: ${JSON.stringify(apart)}`);
    });

    await t.test("a frame too soon after a copy is copied with the next frame or by itself, never by a frame drawn for it", async () => {
      const seen = await p.evaluate(async () => {
        const map = window.gl;
        const repaint = map.triggerRepaint;
        let asked = 0;
        map.triggerRepaint = function () {
          if (new Error().stack.includes("/frost.js")) asked++;
          return repaint.call(this);
        };
        const frame = () => new Promise((resolve) => map.once("render", resolve) && map.triggerRepaint());
        const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
        // Over a texel away and back, in two frames in a row: the second comes well within the
        // least time between copies, and only its copy shows the map where it is. Five times, as
        // the map may or may not ask for a frame after the second, to settle its labels.
        const copies = [];
        for (let i = 0; i < 5; i++) {
          // Well past the last copy, with the map at rest: a late tile can draw a frame, and the
          // frost copy it, after the map was idle.
          for (;;) {
            if (map._frameRequest || map.isMoving()) await new Promise((resolve) => map.once("idle", resolve));
            const since = performance.now() - (window.copiedAt ?? -Infinity);
            if (since >= 150 && !map._frameRequest) break;
            await wait(Math.max(0, 150 - since));
          }
          const before = window.copies;
          map.panBy([12, 0], { animate: false });
          await frame();
          map.panBy([-12, 0], { animate: false });
          await frame();
          // Past the least time, when a copy left out would have been made up by then, and past the
          // map's last frame, which on a busy machine can come later still: the copy made by itself
          // comes with that frame.
          await wait(400);
          if (map._frameRequest || map.isMoving()) await new Promise((resolve) => map.once("idle", resolve));
          await wait(0);
          copies.push(window.copies - before);
        }
        map.triggerRepaint = repaint;
        return { copies, asked };
      });
      assert.deepEqual(seen, { copies: [2, 2, 2, 2, 2], asked: 0 });
      await idle(p);
      const apart = await againstTheFilter(p);
      assert.ok(apart.mean < 0.5 && apart.far < 0.03, `the frost strays from the filter after two quick moves: ${JSON.stringify(apart)}`);
    });

    await t.test("performance mode's blur takes the frost away and brings it back", async () => {
      const seen = [];
      const look = () => p.evaluate(() => ({ drawn: document.documentElement.classList.contains("frost-drawn"), shown: getComputedStyle(document.querySelector(".frost-canvas")).display !== "none" }));
      const blurOff = (off) => p.evaluate(async (v) => (await import("/perf.js")).setPerfOption("blur", v), off);
      await blurOff(true);
      seen.push(await look());
      await blurOff(false);
      await frostDrawn(p);
      seen.push(await look());
      assert.deepEqual(seen, [
        { drawn: false, shown: false },
        { drawn: true, shown: true },
      ]);
    });

    await t.test("a copy that fails leaves the panel to its backdrop filter, and says why", async () => {
      const warned = [];
      p.on("console", (m) => m.type() === "warning" && m.text().startsWith("frost:") && warned.push(m.text()));
      await p.evaluate(() => {
        window.failCopy = true;
        window.gl.panBy([80, 0], { animate: false });
      });
      await until(p, () => !document.documentElement.classList.contains("frost-drawn"), undefined, "the frost to go");
      const filter = await p.evaluate(() => getComputedStyle(document.getElementById("panel")).backdropFilter);
      assert.equal(filter, "blur(28px) saturate(1.25)");
      assert.deepEqual(warned, ["frost: the buffer can't be read"]);
    });
  }, { camera: { zoom: 12 } });
});
