// The main window's globe, night, city lights and snow in Chromium (WebGL in software) over the
// loopback tile fixtures: why the auroras can't show, the globe switched in one window and seen
// in another, a refused lights file, the imagery's tile size near a pole, the south cap under
// snow, glows under the solid panel, and screenshots of the night, its lights and the snow.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startTileServer } from "../fakes/tile_server.mjs";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { answers, MAIN } from "./support/main-page.mjs";
import { heard, idle, mainMap, mapContextFor, mapHosts, SMALL_MAP, WEBGL } from "./support/map-page.mjs";
import { pauseClock, runUntil, until } from "./support/page-helpers.mjs";
import { subsolar } from "../../app/src/map-night.js";
import { lightsFile } from "../../tools/make_lights.mjs";

const { page, newContext } = pageTests();

let tiles = null;
before(async () => {
  tiles = await startTileServer();
});
after(async () => {
  if (tiles) await tiles.close();
});

// For the cases whose checks don't depend on the window's size.
const SMALL = { ...MAIN, viewport: SMALL_MAP };

// The main page with its map loaded; `storage` is put in before the page loads; `shown`: the
// page's viewport and media.
async function openMap(body, { storage = {}, context = null, shown = MAIN } = {}) {
  const where = context ? { context } : { prepare: mapHosts(tiles.hosts) };
  await page("index.html", { ...shown, ...where, storage, answers: answers() }, async (p) => {
    await mainMap(p);
    await body(p);
  });
}

// The colours drawn at points of the canvas (CSS px), read while the frame is still in the buffer.
const pixels = (p, points) =>
  heard(
    "a frame of the map",
    p.evaluate(
      (list) =>
        new Promise((resolve) => {
          const map = window.gl;
          map.once("render", () => {
            const gl = map.painter.context.gl;
            const r = window.devicePixelRatio;
            resolve(
              list.map(([x, y]) => {
                const out = new Uint8Array(4);
                gl.readPixels(Math.round(x * r), gl.drawingBufferHeight - Math.round(y * r), 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, out);
                return out[0] + out[1] + out[2];
              }),
            );
          });
          map.triggerRepaint();
        }),
      points,
    ),
  );

const projection = (p) => p.evaluate(() => window.gl.getProjection()?.type || "mercator");

describe("the globe, the night and the snow on the map", () => {
  test("the globe turned on in one window turns on in the other; cleared storage puts every switch back", WEBGL, async () => {
    const context = await mapContextFor(newContext, SMALL, tiles.hosts);
    try {
      await openMap(
        async (first) => {
          await openMap(
            async (second) => {
              assert.equal(await projection(second), "mercator");
              await first.evaluate(() => {
                const m = window.tbnMap;
                m.globeOn(true);
                m.nightOn(true);
                m.starsOn(false);
                m.setClouds("abc");
              });
              await until(second, () => window.gl.getProjection()?.type === "globe", undefined, "the other window's globe");
              assert.equal(await second.evaluate(() => window.tbnMap.cloudsAre()), 0);
              assert.equal(await second.evaluate(() => window.gl.getLayoutProperty("night", "visibility")), "none");
              await first.evaluate(() => localStorage.clear());
              await until(second, () => window.gl.getProjection()?.type === "mercator", undefined, "the globe back off");
              const back = await second.evaluate(() => {
                const m = window.tbnMap;
                return [m.globeIsOn(), m.nightIsOn(), m.starsIsOn(), m.cloudsAre(), m.auroraIsOn(), m.lightsIsOn(), m.snowIsOn(), m.spaceIsLight()];
              });
              assert.deepEqual(back, [false, false, true, 2, true, true, true, false]);
            },
            { context, shown: SMALL },
          );
        },
        { context, shown: SMALL },
      );
    } finally {
      await context.close();
    }
  });

  // One map for these (a map loaded at this size, on Satellite, costs much): the pole and the
  // snow's cases read state, not pixels, and each puts back what it changed; the screenshots set
  // their own switches and camera.
  test("on one map on Satellite: the imagery's tiles near a pole, the south cap under snow, and screenshots", { timeout: 3 * WEBGL.timeout }, (t) =>
    openMap(
      async (p) => {
        await t.test("at 80° S on Satellite the imagery's tiles halve once the map stops and come back moving north", async () => {
          const size = () => p.evaluate(() => window.tbnMap.globeState().imageryTile);
          assert.equal(await size(), 256);
          await p.evaluate(() => void window.gl.jumpTo({ center: [20, -80], zoom: 1.5 }));
          await until(p, () => window.tbnMap.globeState().imageryTile === 128, undefined, "finer tiles near the pole");
          const during = await heard(
            "a move north",
            p.evaluate(
              () =>
                new Promise((resolve) => {
                  const map = window.gl;
                  const seen = [];
                  const watch = () => {
                    seen.push(window.tbnMap.globeState().imageryTile);
                    if (map.getCenter().lat > -20 && map.isMoving()) {
                      map.off("move", watch);
                      resolve({ seen, moving: map.isMoving() });
                    }
                  };
                  map.on("move", watch);
                  map.easeTo({ center: [20, 0], duration: 1500 });
                }),
            ),
          );
          await until(p, () => window.tbnMap.globeState().imageryTile === 256, undefined, "the tiles back");
          assert.equal(during.moving, true);
        });

        await t.test("with the snow shown on the globe the south cap takes the snow's colour, and not with it off", async () => {
          await idle(p);
          const south = () => p.evaluate(() => window.tbnMap.globeState().poles.south);
          assert.equal(await south(), "#edf3fd");
          await p.evaluate(() => window.tbnMap.snowOn(false));
          assert.equal(await south(), "#f3f5ff");
          assert.equal(await p.evaluate(() => window.gl.getLayoutProperty("snow-satellite", "visibility")), "none");
          await p.evaluate(() => window.tbnMap.snowOn(true));
          assert.equal(await p.evaluate(() => window.gl.getLayoutProperty("snow-satellite", "visibility")), "visible");
        });

        await t.test("screenshots of the night and its lights, flat and on the globe, and of the snow", async () => {
          // The snow is left off for the night's pictures: making its tiles is slow on a busy machine.
          await p.evaluate(() => {
            const m = window.tbnMap;
            m.globeOn(false);
            m.snowOn(false);
            m.nightOn(true);
            window.gl.jumpTo({ center: [10, 45], zoom: 2.5 });
          });
          await until(p, () => window.tbnMap.globeState().lights.loaded, undefined, "the lights to load");
          await idle(p);
          await p.screenshot({ path: artifactPath("map-night-flat.png") });
          await p.evaluate(() => window.tbnMap.globeOn(true));
          await idle(p);
          await p.screenshot({ path: artifactPath("map-night-globe.png") });
          await p.evaluate(() => {
            window.tbnMap.nightOn(false);
            window.tbnMap.snowOn(true);
            window.gl.jumpTo({ center: [60, 62], zoom: 2 });
          });
          await idle(p);
          await p.screenshot({ path: artifactPath("map-snow.png") });
          // Of the snow's tiles in view, those without snow (a clear pixel each) are left out of
          // its drawing, and those with snow drawn.
          const snowDrawn = await p.evaluate(
            () =>
              new Promise((resolve) => {
                const map = window.gl;
                const painter = map.painter;
                const render = painter.renderLayer;
                const snow = map.style.tileManagers["snow-land"];
                const texture = snow.getRenderableIds().map((id) => snow.getTileByID(id).texture).find(Boolean);
                const Texture = Object.getPrototypeOf(texture);
                const bind = Texture.bind;
                const seen = { given: [], drawn: [] };
                let inSnow = false;
                painter.renderLayer = function (self, tiles, layer, coords, options) {
                  inSnow = layer.id === "snow-satellite" && painter.renderPass === "translucent";
                  if (inSnow) seen.given.push(...coords.map((id) => tiles.getTile(id)?.texture?.size[0]));
                  try {
                    return render.call(this, self, tiles, layer, coords, options);
                  } finally {
                    inSnow = false;
                  }
                };
                Texture.bind = function (...args) {
                  if (inSnow) seen.drawn.push(this.size[0]);
                  return bind.apply(this, args);
                };
                map.once("render", () => {
                  painter.renderLayer = render;
                  Texture.bind = bind;
                  resolve(seen);
                });
                map.triggerRepaint();
              }),
          );
          assert.ok(snowDrawn.given.includes(1) && snowDrawn.given.includes(256), `tiles with and without snow in view: ${snowDrawn.given}`);
          assert.ok(snowDrawn.drawn.length > 0 && !snowDrawn.drawn.includes(1), `only those with snow drawn: ${snowDrawn.drawn}`);
          assert.equal(await p.evaluate(() => document.getElementById("map").dataset.space), "dark");
        });
      },
      { storage: { "map-look": "satellite", "map-globe": "on" } },
    ),
  );

  // One small map, opened on the globe: the two lights cases (on the flat map, as on pages of
  // their own), the auroras' and the panel's set their switches, routes, theme and keys at run
  // time and put them back; each following case flies its own flight, the last two on the fake
  // clock. The refused lights file comes first: a refused file is asked for again, a taken one
  // isn't, so the panel's file comes next, before the auroras' case takes the lights.
  test("one small map: a refused lights file, glows under the solid panel, why the auroras can't show, and following on the globe", { timeout: 3 * WEBGL.timeout }, (t) =>
    openMap(
      async (p) => {
        assert.equal(await projection(p), "globe");
        await t.test("a lights file of the wrong length is refused with its reason, and the map goes on", async () => {
          const refuse = (route) => {
            const body = Buffer.alloc(8 + 5 * 10 + 1);
            body.write("TBNL");
            body.writeUInt32LE(10, 4);
            return route.fulfill({ contentType: "application/octet-stream", body });
          };
          await p.route("**/night-lights.bin", refuse);
          await p.evaluate(() => {
            window.tbnMap.globeOn(false);
            window.gl.jumpTo({ center: [0, 0], zoom: 3 });
            window.tbnMap.nightOn(true);
          });
          await heard("the warning", p.waitForEvent("console", { predicate: (m) => m.text().includes("map: no city lights:") }));
          assert.ok(p.warnings.some((w) => w === "map: no city lights: not the lights"), p.warnings.join("\n"));
          await idle(p);
          // Put back: the night off, no more asking. The flat map is left for the next case, and the
          // route till that case lays a file of its own over it.
          await p.evaluate(() => window.tbnMap.nightOn(false));
        });

        await t.test("with the panel solid a merged glow wholly under it isn't drawn, one across its edge is", async () => {
          const [sunLon, sunLat] = subsolar(Date.now());
          const midnight = [((sunLon + 360) % 360) - 180, -sunLat];
          // The merged lights and the panel solid, set here; the case before left the map flat.
          await p.evaluate(async () => {
            localStorage.setItem("tbn.lights", "merged");
            (await import("/perf.js")).setPerfOption("blur", true);
          });
          assert.equal(await projection(p), "mercator");
          await p.evaluate((at) => void window.gl.jumpTo({ center: at, zoom: 5 }), midnight);
          await idle(p);
          const spots = await p.evaluate(() => {
            const panel = document.getElementById("panel").getBoundingClientRect();
            const box = window.gl.getCanvas().getBoundingClientRect();
            const y = panel.top - box.top + panel.height / 2;
            const under = [panel.left - box.left + panel.width / 2, y];
            const edge = [panel.right - box.left, y];
            return { points: [under, edge], places: [under, edge].map((pt) => window.gl.unproject(pt).toArray()) };
          });
          await p.route("**/night-lights.bin", (route) =>
            route.fulfill({ contentType: "application/octet-stream", body: Buffer.from(lightsFile(spots.places.map(([lon, lat]) => [lon, lat, 255]))) }),
          );
          await p.evaluate(() => {
            window.tbnMap.lightsOn(false);
            window.tbnMap.nightOn(true);
          });
          await idle(p);
          const dark = await pixels(p, spots.points);
          await p.evaluate(() => window.tbnMap.lightsOn(true));
          await until(p, () => window.tbnMap.globeState().lights.loaded, undefined, "the lights to load");
          const solid = await pixels(p, spots.points);
          assert.ok(Math.abs(solid[0] - dark[0]) <= 3, `under the panel: ${solid[0]} against ${dark[0]}`);
          assert.ok(solid[1] > dark[1] + 30, `across its edge: ${solid[1]} against ${dark[1]}`);
          await p.evaluate(async () => (await import("/perf.js")).setPerfOption("blur", false));
          const clear = await pixels(p, spots.points);
          assert.ok(clear[0] > dark[0] + 30, `under a see-through panel: ${clear[0]} against ${dark[0]}`);
          // Put back: the night off, the file as served (this one's taken), the lights' way and the
          // globe; the panel's blur is back already.
          await p.unroute("**/night-lights.bin");
          await p.evaluate(() => {
            window.tbnMap.nightOn(false);
            localStorage.removeItem("tbn.lights");
            window.tbnMap.globeOn(true);
          });
          await idle(p);
        });

        await t.test("why the auroras can't show: the light theme with Simple is not dark, the night off comes first", async () => {
          const theme = await p.evaluate(async () => {
            const themes = await import("/theme.js");
            const was = themes.themeChoice();
            await themes.setTheme("light");
            window.tbnMap.nightOn(true);
            return was;
          });
          assert.equal(await p.evaluate(() => window.tbnMap.auroraWhyNot()), "dark");
          await p.evaluate(() => window.tbnMap.nightOn(false));
          assert.equal(await p.evaluate(() => window.tbnMap.auroraWhyNot()), "night");
          await p.evaluate(() => {
            window.tbnMap.nightOn(true);
            window.tbnMap.setLook("satellite");
          });
          assert.equal(await p.evaluate(() => window.tbnMap.auroraWhyNot()), "");
          // Put back: the look, the night and the theme as the page opened, and their keys gone.
          await p.evaluate(async (was) => {
            window.tbnMap.setLook("dark");
            window.tbnMap.nightOn(false);
            await (await import("/theme.js")).setTheme(was);
            for (const key of ["map-look", "tbn.theme"]) localStorage.removeItem(key);
          }, theme);
          await idle(p);
        });

        await t.test("on the globe the zoom buttons and Back to the flight answer while following", async () => {
          const at = [168, -36.8];
          await p.evaluate((a) => {
            window.tbnMap.show("flight");
            window.gl.jumpTo({ zoom: 6 });
            return window.tbnMap.live({ at: a, heading: 90, kind: "jet", track: [], trackVersion: 1 });
          }, at);
          const still = () => !window.gl.isMoving() && !window.tbnMap.cameraState().gliding;
          for (const [button, zoom] of [
            ["#zoom-in", 7],
            ["#zoom-out", 6],
          ]) {
            await p.locator(button).click();
            await until(p, (z) => Math.abs(window.gl.getZoom() - z) < 0.01, zoom, `${button} to reach zoom ${zoom}`);
          }
          await p.evaluate(() => window.tbnMap.lookAt(150, -20));
          await until(p, () => !window.tbnMap.flightState().following && window.gl.getCenter().lng < 155, undefined, "the map to go away");
          await until(p, still, undefined, "the map to stop");
          await p.locator("#recentre").click();
          await until(p, () => window.tbnMap.flightState().following, undefined, "following again");
          await until(p, still, undefined, "the map to come back");
          const off = await p.evaluate((a) => {
            const canvas = window.gl.getCanvas();
            const panel = document.getElementById("panel");
            const pt = window.gl.project(a);
            return Math.hypot(pt.x - (canvas.clientWidth / 2 + (panel.offsetWidth + 24) / 2), pt.y - canvas.clientHeight / 2);
          }, at);
          assert.ok(off < 2, `back on its spot: ${off.toFixed(1)} px off`);
        });
        // From here on the page's clock is moved by hand.
        await pauseClock(p);
        // Far enough west of the date line for the fast one's six degrees.
        const START = [168, -36.8];
        // The track's version only goes up, from one flight to the next (the last one's was 1).
        await p.evaluate(() => {
          window.version = 1;
          window.tbnMap.show("flight");
        });
        const reading = (step, n) =>
          p.evaluate(
            ([start, step, n]) => {
              const at = [start[0] + step * n, start[1]];
              window.track.push({ t: n, lat: at[1], lon: at[0], alt: 35000 });
              window.version++;
              return window.tbnMap.live({ at, heading: 90, kind: "jet", track: window.track, trackVersion: window.version });
            },
            [START, step, n],
          );
        const onScreen = () =>
          p.evaluate(() => {
            const canvas = window.gl.getCanvas();
            const panel = document.getElementById("panel");
            const spot = [canvas.clientWidth / 2 + (panel.offsetWidth + 24) / 2, canvas.clientHeight / 2];
            const at = window.tbnMap.flightState().at;
            const pt = window.gl.project(at);
            return { at, off: Math.hypot(pt.x - spot[0], pt.y - spot[1]), centre: window.gl.getCenter().lng, camera: window.tbnMap.cameraState() };
          });
        const settle = () => runUntil(p, () => !window.tbnMap.cameraState().ticking && !window.gl.isMoving(), "the plane to settle");
        for (const { what, zoom, step, near } of [
          // A jet's pace at zoom 8 is under a pixel a second: the map keeps it in view by its 30 px slack.
          { what: "slow", zoom: 8, step: 0.0023, near: 32 },
          // Far quicker on the screen, the camera follows it frame by frame.
          { what: "fast", zoom: 7, step: 0.1, near: 2 },
        ]) {
          await t.test(`the marker and the camera follow a minute of readings, ${what} on the screen`, async () => {
            await p.evaluate((z) => {
              window.track = [];
              window.gl.jumpTo({ zoom: z });
            }, zoom);
            await reading(step, 0);
            // The camera is let come to the plane's spot first: the flight before left it elsewhere.
            await settle();
            const first = await onScreen();
            for (let i = 1; i <= 60; i++) {
              await reading(step, i);
              await p.clock.runFor(1000);
            }
            await settle();
            const last = await onScreen();
            assert.equal(last.camera.following, true, `${what}: still following`);
            assert.ok(last.at[0] >= START[0] + step * 60 - 1e-9, `${what}: the marker kept up with the readings: ${last.at}`);
            assert.ok(last.at[0] <= START[0] + step * 61.6 + 1e-9, `${what}: and stopped coasting: ${last.at}`);
            assert.ok(last.centre - first.centre > step * 30, `${what}: the map followed: ${first.centre} → ${last.centre}`);
            assert.ok(last.off <= near, `${what}: the plane kept near its spot: ${last.off.toFixed(1)} px off`);
            if (what === "slow") await p.screenshot({ path: artifactPath("map-globe-following.png") });
          });
        }
      },
      { storage: { "map-globe": "on" }, shown: SMALL },
    ),
  );
});
