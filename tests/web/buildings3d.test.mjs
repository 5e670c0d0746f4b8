// The raised buildings in Chromium (WebGL in software) over the loopback tile fixtures: which are
// raised and how tall, the sun's light set on them, and screenshots of the tilted map with its
// terrain and buildings in each look.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { idle, SMALL_MAP, WEBGL } from "./support/map-page.mjs";
import { settled, tiltedMaps } from "./support/tilted-map.mjs";
import { lightFor } from "../../app/src/terrain.js";

const { page } = pageTests();

const openMap = tiltedMaps({ page });

describe("the raised buildings", () => {
  // Both cases on one map load, each setting its own camera (the first's as the map opens). Every
  // tilted frame over the terrain is drawn in software at a cost that goes with its pixels: the map
  // is small, and the panel is out so that the screenshots show all of it.
  test("on one map: the buildings' heights and light, and screenshots in each look", { timeout: 2 * WEBGL.timeout }, (t) =>
    openMap(async (p) => {
      await t.test("the raised buildings: one drawn as its parts isn't, no height is 5 m, a height of 0 is 1 m, parts stand on their base", async () => {
        await settled(p, true, "the buildings to rise");
        await idle(p);
        const drawnNow = await p.evaluate(() => {
          const map = window.gl;
          const layer = map.style._layers["buildings-3d"];
          const value = (name, f) => layer.paint.get(name).evaluate(f, {});
          const seen = new Map();
          for (const f of map.queryRenderedFeatures({ layers: ["buildings-3d"] })) {
            const key = JSON.stringify(f.properties);
            seen.set(key, { ...f.properties, height: value("fill-extrusion-height", f), base: value("fill-extrusion-base", f) });
          }
          return [...seen.values()].sort((a, b) => a.height - b.height || a.base - b.base);
        });
        assert.deepEqual(drawnNow, [
          { render_height: 0, height: 1, base: 0 },
          { height: 5, base: 0 },
          { render_height: 30, render_min_height: 20, height: 30, base: 20 },
          { render_height: 60, render_min_height: 0, height: 60, base: 0 },
        ]);
        // Lit by the sun over the map's middle, in the dark theme's intensity.
        const { light, given } = await p.evaluate(() => ({ light: window.tbnMap.buildingsState().light, given: window.gl.getLight() }));
        assert.equal(light.intensity, 0.5);
        assert.deepEqual(given, lightFor(light, 0.5));
      });
      await t.test("screenshots of the tilted map with terrain and buildings in each look", async () => {
        await p.evaluate(() => void window.gl.jumpTo({ zoom: 15.5, pitch: 60, bearing: 30 }));
        for (const look of ["dark", "colour", "satellite"]) {
          await p.evaluate((l) => window.tbnMap.setLook(l), look);
          await settled(p, true, `the ${look} look to settle`);
          await idle(p);
          await p.screenshot({ path: artifactPath(`tilted-map-${look}.png`) });
        }
      });
    }, { viewport: SMALL_MAP, panelOut: true, camera: { zoom: 14.6, pitch: 45 } }),
  );
});
