// The tilted map in Chromium (WebGL in software) over the loopback tile fixtures: the terrain and
// the raised buildings turned on and off by the pitch, the looks, performance mode and touch; and
// MapLibre's state put back when its drawing fails with the terrain on.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { idle, SMALL_MAP, WEBGL } from "./support/map-page.mjs";
import { pauseClock } from "./support/page-helpers.mjs";
import { ground, settled, tilt, tiltedMaps } from "./support/tilted-map.mjs";

const { page } = pageTests();

// Nothing here depends on the window's size: the gates go by the pitch, the markers are compared
// with MapLibre's own wherever they stand, on screen or off.
const tilted = tiltedMaps({ page });
const openMap = (body, options = {}) => tilted(body, { viewport: SMALL_MAP, ...options });

describe("the tilted map", () => {
  // The cases on the map as it opens share one load (a map loaded at this size costs much): each
  // sets the camera it needs from where the one before left it, and the one that takes it round
  // the world comes last. Each of the four had the hang guard's time to itself. The three over the
  // relief share its camera, and each leaves the map there, so that its tiles are drawn once: every
  // frame of the tilted map over the terrain costs a second or more in software.
  test("one map: the gates at 12° and 8°, a failing render put back, and the markers over the terrain", { timeout: 4 * WEBGL.timeout }, (t) =>
    openMap(async (p) => {
      const home = await p.evaluate(() => window.gl.getCenter().toArray());
      // Over the city at zoom 13, tilted 50°, the terrain up and its tiles in.
      const relief = { center: home, zoom: 13, pitch: 50, bearing: 0 };
      // Left there by the case before, the map is not moved again, nor drawn again once at rest.
      const overRelief = async () => {
        await p.evaluate((c) => {
          const map = window.gl;
          const at = map.getCenter();
          const there = at.lng === c.center[0] && at.lat === c.center[1] && map.getZoom() === c.zoom && map.getPitch() === c.pitch && map.getBearing() === c.bearing;
          if (!there) map.jumpTo(c);
        }, relief);
        await settled(p, true, "the terrain to come");
        await idle(p);
      };
      await t.test("the terrain and the buildings come at 12° and go at 8°, eased, and their tiles go with them", async () => {
        const steps = [
          [11, false],
          [11.9, false],
          [12, true],
          [9, true],
          [8.1, true],
          [8, false],
        ];
        for (const [pitch, on] of steps) {
          await tilt(p, pitch);
          await settled(p, on, `the map to settle at ${pitch}°`);
          const g = await ground(p);
          const label = `at ${pitch}°`;
          assert.equal(g.source, on, label);
          assert.equal(g.terrain, on ? 1 : null, label);
          assert.equal(g.credit, on, label);
          assert.equal(g.buildings, on, label);
          assert.equal(g.buildingsSource, on, label);
          assert.equal(g.rise, on ? 1 : 0, label);
          if (on) {
            assert.equal(g.shade, 0.5, label);
            assert.ok(g.shadeUnderCaps, label);
          } else assert.equal(g.shade, null, label);
        }
      });
      await t.test("a render that fails with the terrain on leaves the style's order, the lookup and the idle sources as they were", async () => {
        await overRelief();
        const after = await p.evaluate(() => {
          const map = window.gl;
          const style = map.style;
          const order = style._order;
          const ids = [...order];
          const failing = (what) => {
            try {
              what();
              return "no error";
            } catch (e) {
              return e.message;
            }
          };
          // The painter fails once, inside MapLibre's own render, after the order was swapped.
          const images = style.imageManager;
          const beginFrame = images.beginFrame;
          images.beginFrame = () => {
            images.beginFrame = beginFrame;
            throw new Error("render broke");
          };
          const render = failing(() => map.painter.render(style, { showTileBoundaries: false, showOverdrawInspector: false, showPadding: false }));
          const sameOrder = style._order === order && style._order.every((id, i) => id === ids[i]);
          // The ground-height lookup fails with a transform MapLibre can't use.
          const t = map.transform;
          const broken = { center: t.center, zoom: t.zoom + 0.5, pitch: t.pitch, bearing: t.bearing, roll: 0, width: t.width, height: t.height, elevation: t.elevation };
          const lookup = failing(() => map.terrain.getElevationForLngLat(t.center, broken));
          const interceptorGone = ["getElevationForLngLatZoom", "getMinMaxElevation"].every((name) => !Object.prototype.hasOwnProperty.call(map.terrain, name));
          // An empty source's update fails with the terrain on.
          const manager = style.tileManagers["route-legs"];
          const kept = { transform: manager.transform, terrain: manager.terrain, used: manager.used };
          manager.used = true;
          const update = failing(() => manager.update(Object.create(t, { center: { get: () => { throw new Error("update broke"); } } }), map.terrain));
          const usedBack = manager.used === true;
          Object.assign(manager, kept);
          map.triggerRepaint();
          return { render, sameOrder, lookup: lookup !== "no error", interceptorGone, update, usedBack };
        });
        assert.deepEqual(after, { render: "render broke", sameOrder: true, lookup: true, interceptorGone: true, update: "update broke", usedBack: true });
        await idle(p);
        assert.equal((await ground(p)).terrain, 1);
      });
      await t.test("markers stand where MapLibre's own ground-height lookup puts them, read at its zoom, as the camera and the height change", async () => {
        await overRelief();
        const r = await p.evaluate(async (relief) => {
          // Heights are kept for 250 ms as tiles come in: the ones from before the last tile are let go.
          await new Promise((resolve) => setTimeout(resolve, 300));
          const map = window.gl;
          const terrain = map.terrain;
          const lighter = terrain.getElevationForLngLat;
          const c = map.getCenter();
          const places = Array.from(
            { length: 64 },
            (_, i) => new window.maplibregl.LngLat(c.lng + ((i % 8) - 3.5) * 0.006, c.lat + (Math.floor(i / 8) - 3.5) * 0.004),
          );
          const cameras = [{ bearing: 0 }, { bearing: 35 }, { bearing: 200, pitch: 60 }, { zoom: 14.2, bearing: 10 }, { zoom: 12.5, pitch: 40 }, { bearing: 90 }];
          let worst = 0;
          let highest = 0;
          for (const camera of cameras) {
            map.jumpTo(camera);
            for (const exaggeration of [1, 0.5]) {
              terrain.exaggeration = exaggeration;
              const ours = places.map((ll) => map.project(ll));
              delete terrain.getElevationForLngLat;
              const theirs = places.map((ll) => map.project(ll));
              for (const ll of places) highest = Math.max(highest, terrain.getElevationForLngLat(ll, map.transform));
              terrain.getElevationForLngLat = lighter;
              ours.forEach((q, i) => (worst = Math.max(worst, Math.hypot(q.x - theirs[i].x, q.y - theirs[i].y))));
            }
          }
          terrain.exaggeration = 1;
          // The zoom each lookup reads the height at, the lighter one's against MapLibre's own, over
          // cameras from the whole world to a street, level to steep, turned, off to the world's
          // copies; each place asked once so that no kept height hides the zoom.
          const zoomOf = (lookup, ll) => {
            let zoom = null;
            terrain.getElevationForLngLatZoom = (_, z) => {
              zoom = z;
              return 0;
            };
            try {
              lookup.call(terrain, ll, map.transform);
            } finally {
              delete terrain.getElevationForLngLatZoom;
            }
            return zoom;
          };
          const own = Object.getPrototypeOf(terrain).getElevationForLngLat;
          const zooms = [];
          const differ = [];
          let n = 0;
          for (const zoom of [2, 6.5, 10, 12.3, 13, 15.7, 17])
            for (const pitch of [0, 20, 50, 72])
              for (const bearing of [0, 133, 290])
                for (const center of [[c.lng, c.lat], [179.9, 60.2], [-70.5, -33.4]]) {
                  map.jumpTo({ center, zoom, pitch, bearing });
                  n++;
                  const ll = new window.maplibregl.LngLat(center[0], center[1] + n * 1e-7);
                  const ours = zoomOf(lighter, ll);
                  const theirs = zoomOf(own, ll);
                  zooms.push(theirs);
                  if (ours !== theirs) differ.push({ zoom, pitch, bearing, center, ours, theirs });
                }
          // Back where the case found the map before a frame is drawn at the last of those cameras.
          map.jumpTo(relief);
          return { worst, highest, differ: differ.slice(0, 3), zooms: new Set(zooms).size };
        }, relief);
        // The fixture's relief is under the markers, so the heights move them.
        assert.ok(r.highest > 10, JSON.stringify(r));
        assert.ok(r.worst < 0.01, JSON.stringify(r));
        assert.deepEqual(r.differ, []);
        assert.ok(r.zooms > 5, JSON.stringify(r));
      });
      await t.test("the page's lighter markers land on MapLibre's own markers' pixels, with their opacity, as the camera moves", async () => {
        await overRelief();
        const r = await p.evaluate(async () => {
          const map = window.gl;
          const Lighter = window.maplibregl.Marker;
          const Own = Object.getPrototypeOf(Lighter);
          const c = map.getCenter();
          const kinds = [{}, { anchor: "bottom", offset: [0, -4] }, { rotationAlignment: "map", pitchAlignment: "map", rotation: 30 }, { pitchAlignment: "map", anchor: "top-left" }];
          const pair = (i) => {
            const at = [c.lng + ((i % 8) - 3.5) * 0.006, c.lat + (Math.floor(i / 8) - 3.5) * 0.004];
            const options = kinds[i % kinds.length];
            return [Own, Lighter].map((K) => new K(options).setLngLat(at).addTo(map));
          };
          const pairs = Array.from({ length: 64 }, (_, i) => pair(i));
          const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
          const cameras = [{ bearing: 35 }, { bearing: 200, pitch: 60 }, { zoom: 14.2, bearing: 10 }, { zoom: 12.5, pitch: 40 }, { center: [c.lng + 360, c.lat] }];
          // Every marker turned by 15° and back: a level marker and a turned one are written apart.
          const turnAll = (rotation) => () => pairs.flat().forEach((m) => m.setRotation(rotation));
          const steps = [...cameras.map((camera) => () => map.jumpTo(camera)), turnAll(15), () => map.jumpTo({ bearing: 70 }), turnAll(0), () => map.jumpTo({ bearing: 10 })];
          let worst = 0;
          const apart = [];
          for (const [step, change] of steps.entries()) {
            // "move", then "moveend" with its rounding, as a gesture gives them.
            change();
            map.fire("moveend");
            await frame();
            for (const [own, lighter] of pairs) {
              const a = own.getElement().getBoundingClientRect();
              const b = lighter.getElement().getBoundingClientRect();
              worst = Math.max(worst, Math.abs(a.x - b.x), Math.abs(a.y - b.y), Math.abs(a.width - b.width), Math.abs(a.height - b.height));
              const same =
                own._pos.equals(lighter._pos) &&
                own._flatPos.equals(lighter._flatPos) &&
                own.getLngLat().lng === lighter.getLngLat().lng &&
                own.getElement().style.opacity === lighter.getElement().style.opacity &&
                own.getElement().classList.contains("maplibregl-marker-covered") === lighter.getElement().classList.contains("maplibregl-marker-covered");
              if (!same) apart.push(step);
            }
          }
          // Hidden behind the hill for some, shown for others: the test against the terrain ran.
          const covered = pairs.filter(([, m]) => m.getElement().classList.contains("maplibregl-marker-covered")).length;
          for (const [own, lighter] of pairs) {
            own.remove();
            lighter.remove();
          }
          await frame();
          const left = pairs.flat().filter((m) => m.getElement().isConnected).length;
          return { distinct: Own !== Lighter && Own.prototype instanceof Object, worst, apart: apart.slice(0, 3), covered, left };
        });
        assert.equal(r.distinct, true);
        assert.deepEqual([r.worst, r.apart, r.left], [0, [], 0], JSON.stringify(r));
      });
    }),
  );

  test("on Satellite nothing is raised and the hillshade goes; Colour brings both back at the present height", WEBGL, async () => {
    await openMap(
      async (p) => {
        // Half-way up, with the clock held: the terrain rises without a hillshade, the gate opens
        // with nothing raised; then Colour brings both at the height of that moment. The clock
        // jumps there, so that the eases take the one frame at half-way and not a frame each 16 ms.
        await pauseClock(p);
        await tilt(p, 40);
        await p.clock.fastForward(350);
        const satellite = await ground(p);
        assert.ok(satellite.terrain > 0 && satellite.terrain < 1, JSON.stringify(satellite));
        assert.deepEqual([satellite.shade, satellite.tilted, satellite.buildings, satellite.buildingsSource], [null, true, false, false]);
        const mid = await p.evaluate(async () => {
          const map = window.gl;
          window.tbnMap.setLook("colour");
          // The map dresses for the look once its load has resolved, which this waits behind.
          await window.tbnMap.ready();
          const opacity = map.getPaintProperty("buildings-3d", "fill-extrusion-opacity");
          return {
            height: map.terrain.exaggeration,
            shade: map.getPaintProperty("terrain-shade", "hillshade-exaggeration"),
            rise: window.tbnMap.buildingsState().height,
            opacity: opacity[opacity.length - 1],
          };
        });
        await p.clock.resume();
        assert.ok(Math.abs(mid.shade - 0.5 * mid.height) < 1e-9, JSON.stringify(mid));
        assert.equal(mid.opacity, Math.round(mid.rise * 1000) / 1000);
        assert.ok(mid.rise > 0 && mid.rise < 1 && mid.height > 0 && mid.height < 1, JSON.stringify(mid));
        await settled(p, true, "the terrain to come");
        const full = await ground(p);
        assert.deepEqual([full.shade, full.buildings, full.rise], [0.5, true, 1]);
        // Back on Satellite at full height, both go at once.
        await p.evaluate(async () => {
          window.tbnMap.setLook("satellite");
          await window.tbnMap.ready();
        });
        const back = await ground(p);
        assert.deepEqual([back.terrain, back.shade, back.buildings, back.buildingsSource, back.tilted], [1, null, false, false, true]);
      },
      { storage: { "map-look": "satellite" }, clock: true },
    );
  });

  test("with performance mode's terrain option, or by touch, nothing rises at any pitch", WEBGL, async () => {
    const cases = [
      ["the terrain option", { storage: { "tbn.perf": JSON.stringify(["terrain"]) } }],
      ["touch", { touch: true }],
    ];
    for (const [name, options] of cases) {
      await openMap(async (p) => {
        for (const pitch of [12, 40, 60]) {
          await tilt(p, pitch);
          await idle(p);
          const g = await ground(p);
          assert.deepEqual([g.source, g.terrain, g.buildings, g.tilted], [false, null, false, false], `${name} at ${pitch}°`);
        }
      }, options);
    }
  });
});
