// The globe's sky, night and pole caps in Chromium (WebGL in software) on a globe map over the
// loopback tile fixtures: when the back canvas shows, what light space draws, the star table
// refused and asked again, the sun fading behind the edge, where the night and the caps draw, the
// aurora programs, and screenshots of dark and light space kept as artefacts.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startTileServer } from "../fakes/tile_server.mjs";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { heard, keepWarnings, mapContextFor, mapHosts, WEBGL } from "./support/map-page.mjs";

const { page, newContext } = pageTests();

let tiles = null;
before(async () => {
  tiles = await startTileServer();
});
after(async () => {
  if (tiles) await tiles.close();
});

const PAGE = "globe-sky.html";

// Opens the test page with its globe loaded; `warnings` collects the page's console warnings.
async function openGlobe(body, { before: prepare } = {}) {
  // A context set up for the case alone is closed after it; the file's map context is kept.
  const context = prepare ? await mapContextFor(newContext, {}, tiles.hosts, PAGE) : null;
  try {
    if (prepare) await prepare(context);
    const where = context ? { context } : { prepare: mapHosts(tiles.hosts, PAGE) };
    await page(PAGE, { ...where, ready: false }, async (p) => {
      keepWarnings(p);
      await heard("the globe to load", p.evaluate(() => window.probeReady));
      await idle(p);
      await body(p);
    });
  } finally {
    if (context) await context.close();
  }
}

const idle = (p) =>
  heard(
    "the map to be idle",
    p.evaluate(
      () =>
        new Promise((resolve) => {
          const map = window.probe.map;
          if (map.loaded() && map.areTilesLoaded() && !map.isMoving()) resolve();
          else map.once("idle", () => resolve());
          map.triggerRepaint();
        }),
    ),
  );

// A frame once the map is idle: the back canvas's drawn places and whether it shows, and the
// colours read at `back` points of the back canvas and `front` points of the map's canvas (CSS
// px), while the frame is still in the buffers.
const frame = (p, { back = [], front = [] } = {}) =>
  heard(
    "a frame of the map",
    p.evaluate(
      ([backPoints, frontPoints]) =>
        new Promise((resolve) => {
          const map = window.probe.map;
          const read = (gl, points) =>
            points.map(([x, y]) => {
              const out = new Uint8Array(4);
              const r = window.devicePixelRatio;
              gl.readPixels(Math.round(x * r), gl.drawingBufferHeight - 1 - Math.round(y * r), 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, out);
              return [...out];
            });
          const done = () => {
            const canvas = document.querySelector(".globe-back");
            const shown = !!canvas && canvas.style.display !== "none";
            resolve({
              where: canvas ? canvas.where : null,
              shown,
              back: shown ? read(canvas.getContext("webgl2"), backPoints) : [],
              front: read(map.painter.context.gl, frontPoints),
            });
          };
          const settle = () => {
            if (map.loaded() && map.areTilesLoaded() && !map.isMoving()) map.once("render", done);
            else map.once("idle", settle);
            map.triggerRepaint();
          };
          settle();
        }),
      [back, front],
    ),
  );

// The sky's set, in the page.
const sky = (p, changes) => p.evaluate((c) => window.probe.sky.set(c), changes);

describe("the sky round the globe", { timeout: WEBGL.timeout }, () => {
  // The cases share one load: each puts back the sky and the camera it changed. The refused star
  // table comes first, before any table is taken; the lost context last.
  test("one globe: a star table refused, the twinkling, dark and light space kept as screenshots, the sun behind the edge", (t) => {
    let asked = 0;
    let bad = true;
    return openGlobe(
      async (p) => {
        const home = await p.evaluate(async () => ({ center: probe.map.getCenter().toArray(), zoom: probe.map.getZoom(), clouds: (await import("/sky.js")).cloudsKept() }));
        await t.test("a star table of the wrong length is refused and asked for again the next time", async () => {
          const refused = p.waitForEvent("console", (m) => m.text().startsWith("map: no stars:"));
          await sky(p, { on: true });
          assert.equal((await heard("the refusal", refused)).text(), "map: no stars: not the stars");
          assert.equal((await frame(p)).where.stars, 0);
          await frame(p);
          assert.equal(asked, 1, "frames after a refusal don't ask again");
          bad = false;
          await sky(p, { stars: true });
          await heard("the stars", p.waitForFunction(() => document.querySelector(".globe-back")?.where?.stars > 0));
          assert.equal(asked, 2);
          // Put back: the sky off as it opened.
          await sky(p, { on: false });
        });

        await t.test("the stars twinkle only while in view, the pilot at the window and nothing asks for stillness", async () => {
          const twinkling = () => p.evaluate(() => window.twinkles.size);
          const stars = () => heard("the stars", p.waitForFunction(() => document.querySelector(".globe-back")?.where?.stars > 0));
          await sky(p, { on: true, dark: true, stars: true });
          await stars();
          await frame(p);
          assert.equal(await twinkling(), 1);
          const steps = [
            ["the pilot away", () => ((probe.looks.quiet = true), probe.sky.kick()), 0],
            ["back at the window", () => ((probe.looks.quiet = false), probe.sky.kick()), 1],
            ["stillness asked for", () => ((probe.looks.still = true), probe.sky.kick()), 0],
            ["stillness over", () => ((probe.looks.still = false), probe.sky.kick()), 1],
            ["light space", () => probe.sky.set({ dark: false }), 0],
            ["dark space", () => probe.sky.set({ dark: true }), 1],
            ["the sky off", () => probe.sky.set({ on: false }), 0],
          ];
          for (const [what, step, want] of steps) {
            await p.evaluate(step);
            await frame(p);
            assert.equal(await twinkling(), want, what);
          }
        });

        await t.test("dark space: stars, clouds, sun and moon; light space: the sun and a grey-rimmed moon only; kept as screenshots", async () => {
          // The moon above the globe, nearly new (the sun hidden straight behind the globe), its top
          // rim on its dark side; then the sun and moon beside the globe.
          const at = await p.evaluate(() => {
            probe.facingTheCore();
            const moon = probe.around(0, 14);
            return { moon, behind: probe.around(0, 0), sun: probe.around(-20, 2), moonBeside: probe.around(18, 8) };
          });
          await sky(p, { on: true, dark: true, stars: true, clouds: 3, sun: at.behind, moon: at.moon });
          const dark = await frame(p);
          assert.ok(dark.shown, "the back canvas shows");
          assert.equal(dark.where.sun, null, "the sun behind the globe isn't drawn");
          assert.ok(dark.where.moon, "the moon is drawn");
          await heard("the stars", p.waitForFunction(() => document.querySelector(".globe-back").where.stars > 0));
          const rim = (w) => ({ back: [[w.moon.x, w.moon.y - 13.5]] });
          const full = await frame(p, rim(dark.where));
          assert.ok(full.where.clouds > 0 && full.where.stars > 8000, `clouds ${full.where.clouds}, stars ${full.where.stars}`);
          await p.evaluate(() => (probe.map.getContainer().dataset.space = "light"));
          await sky(p, { dark: false, strength: 0.6 });
          const light = await frame(p, rim(dark.where));
          assert.equal(light.where.clouds, 0);
          assert.equal(light.where.stars, 0);
          assert.ok(light.where.moon);
          const [d] = full.back;
          const [l] = light.back;
          assert.ok(Math.max(...d.slice(0, 3)) < 60, `the dark side in faint earthshine: ${d}`);
          assert.ok(Math.min(...l.slice(0, 3)) > 80 && l[2] >= l[0], `a grey rim on light space: ${l}`);

          await sky(p, { sun: at.sun, moon: at.moonBeside });
          await frame(p);
          await p.screenshot({ path: artifactPath("globe-sky-light.png") });
          await p.evaluate(() => (probe.map.getContainer().dataset.space = "dark"));
          await sky(p, { dark: true, strength: 1 });
          const again = await frame(p);
          assert.ok(again.where.sun && again.where.moon, "both drawn");
          await p.screenshot({ path: artifactPath("globe-sky-dark.png") });
          // Put back: the sky off as it opened, the camera where it was.
          await p.evaluate((h) => {
            probe.sky.set({ on: false, clouds: h.clouds, sun: [0, 0], moon: [0, 0] });
            probe.map.jumpTo({ center: h.center, zoom: h.zoom });
          }, home);
        });

        await t.test("the globe filling the screen hides the back canvas; the sun fades out behind the globe's edge", async () => {
          const places = await p.evaluate(() => {
            probe.facingTheCore();
            return Array.from({ length: 13 }, (_, i) => probe.around(i * 2, 0));
          });
          await sky(p, { on: true, moon: [0, 0] });
          const alphas = [];
          for (const sun of places) {
            await sky(p, { sun });
            const { where } = await frame(p);
            alphas.push(where.sun ? where.sun.alpha : 0);
          }
          assert.equal(alphas[0], 0, "straight behind the globe");
          assert.equal(alphas.at(-1), 1, "well clear of it");
          assert.ok(alphas.every((a, i) => i === 0 || a >= alphas[i - 1]), `fading in steadily: ${alphas}`);
          assert.ok(alphas.some((a) => a > 0.05 && a < 0.95), `partly hidden at the edge: ${alphas}`);

          // A lost context hides the back canvas; a restored one draws it again.
          await p.evaluate(() => (window.lose = document.querySelector(".globe-back").getContext("webgl2").getExtension("WEBGL_lose_context")).loseContext());
          await heard("the lost context", p.waitForFunction(() => document.querySelector(".globe-back").style.display === "none"));
          await p.evaluate(() => window.lose.restoreContext());
          await heard("the restored context", p.waitForFunction(() => document.querySelector(".globe-back").style.display !== "none"));
          assert.equal((await frame(p)).where.sun.alpha, 1);

          await p.evaluate(() => void probe.map.jumpTo({ zoom: 6 }));
          assert.equal((await frame(p)).shown, false);
          await p.evaluate(() => void probe.map.jumpTo({ zoom: 1.5 }));
          assert.equal((await frame(p)).shown, true);
        });
      },
      {
        before: async (context) => {
          // The 66 ms timers the page keeps running, by id.
          await context.addInitScript(() => {
            window.twinkles = new Set();
            const set = window.setInterval;
            const clear = window.clearInterval;
            window.setInterval = (fn, ms, ...rest) => {
              const id = set(fn, ms, ...rest);
              if (ms === 66) window.twinkles.add(id);
              return id;
            };
            window.clearInterval = (id) => {
              window.twinkles.delete(id);
              clear(id);
            };
          });
          await context.route("**/stars.bin", async (route) => {
            asked++;
            const response = await route.fetch();
            const body = await response.body();
            if (!bad) return route.fulfill({ response });
            await route.fulfill({ response, body: body.subarray(0, body.length - 1) });
          });
        },
      },
    );
  });
});

describe("the night, the caps and the auroras on the globe", { timeout: WEBGL.timeout }, () => {
  const MIDDLE = [450, 350];
  const middleOf = async (p) => (await frame(p, { front: [MIDDLE] })).front[0];
  const darker = (a, b) => a[0] + a[1] + a[2] < b[0] + b[1] + b[2] - 30;

  // The three share one load: the night's case and the caps' put back the projection, the camera,
  // the layer and its colours they changed; the auroras', with its screenshot, comes last.
  test("one globe: the night out to zoom 7.5, the caps, and the aurora programs", (t) =>
    openGlobe(async (p) => {
      await t.test("the night darkens the globe's face out to zoom 7.5 and not at all on the flat map", async () => {
        const night = (on) => p.evaluate((o) => probe.night.set({ on: o, sun: [180, 0], veil: 0.2 }), on);
        const cases = [
          ["zoom 2", () => void probe.map.jumpTo({ center: [0, 0], zoom: 2 }), true],
          ["zoom 7.5", () => void probe.map.jumpTo({ center: [0, 0], zoom: 7.5 }), false],
          ["the flat map", () => void (probe.map.setProjection({ type: "mercator" }), probe.map.jumpTo({ center: [0, 0], zoom: 2 })), false],
        ];
        for (const [what, view, drawn] of cases) {
          await p.evaluate(view);
          await night(false);
          const day = await middleOf(p);
          await night(true);
          const dark = await middleOf(p);
          if (drawn) assert.ok(darker(dark, day), `${what}: ${dark} against ${day}`);
          else assert.deepEqual(dark, day, what);
        }
        // Put back: the night off as it opened, the globe and its camera.
        await p.evaluate(() => {
          probe.night.set({ on: false, sun: [0, 0], veil: 0.05 });
          probe.map.setProjection({ type: "globe" });
          probe.map.jumpTo({ center: [0, 0], zoom: 1.5 });
        });
      });

      await t.test("the caps: whole beyond 85.3°, nothing below 83.3°, and only a change repaints", async () => {
        const points = () => p.evaluate(() => [88, 84.3, 82].map((lat) => probe.drawnAt([0, lat])));
        await p.evaluate(() => void probe.map.jumpTo({ center: [0, 62], zoom: 2 }));
        const at = await frame(p).then(points);
        const bare = (await frame(p, { front: at })).front;
        const changed = await p.evaluate(() => probe.caps.set(true, { north: "#ff0000", south: "#0000ff" }));
        assert.equal(changed, true);
        const [pole, feather, below] = (await frame(p, { front: at })).front;
        assert.ok(pole[0] >= 250 && pole[1] <= 5 && pole[2] <= 5, `opaque at 88°: ${pole}`);
        assert.ok(feather[0] > bare[1][0] + 20 && feather[0] < 250, `feathered at 84.3°: ${feather} over ${bare[1]}`);
        assert.deepEqual(below, bare[2], "nothing at 82°");
        const repaints = await p.evaluate(() => {
          const before = probe.renders;
          const same = probe.caps.set(true, { north: "#ff0000", south: "#0000ff" });
          const again = probe.caps.set(true);
          return [same, again, probe.renders - before];
        });
        assert.deepEqual(repaints, [false, false, 0]);
        await p.evaluate(() => probe.caps.set(true, { north: "#00ff00", south: "#0000ff" }));
        const [green] = (await frame(p, { front: at })).front;
        assert.ok(green[1] >= 250 && green[0] <= 5, `new colours: ${green}`);
        // Put back: the caps off, in the page's colours.
        await p.evaluate(() => probe.caps.set(false, { north: "#094354", south: "#f3f5ff" }));
      });

      await t.test("the aurora programs draw the forecast over the night side", async () => {
        await p.evaluate(() => {
          probe.map.jumpTo({ center: [0, 62], zoom: 2 });
          probe.sky.set({ on: true, dark: true, sun: [180, -62], aurora: new Uint8Array(360 * 181).fill(100) });
        });
        const without = await middleOf(p);
        await sky(p, { auroraOn: true });
        const withAuroras = await middleOf(p);
        assert.ok(withAuroras[1] > without[1] + 10, `green added: ${withAuroras} against ${without}`);
        assert.deepEqual(p.warnings.filter((w) => w.startsWith("map:")), []);
        await p.evaluate(() => {
          probe.night.set({ on: true, sun: [-80, -10] });
          probe.caps.set(true);
          // A band of auroras round 60° to 75° north and south, as a forecast has them.
          const band = new Uint8Array(360 * 181).map((_, i) => (Math.abs(Math.abs(Math.floor(i / 360) - 90) - 67) < 8 ? 60 : 0));
          probe.sky.set({ sun: [-80, -10], moon: [150, 30], aurora: band });
        });
        await frame(p);
        await p.screenshot({ path: artifactPath("globe-sky-night.png") });
      });
    }));
});
