// The followed plane in 3D on the main page's map, in Chromium (WebGL in software) over the
// loopback tile fixtures: drawn once the model outgrows its marker, the marker fading into it, how
// it stands and flies, the paint maps kept, a renderer that fails to load, nothing done at rest,
// and screenshots of an airliner by day, a 747 at night and a light aircraft with its shadow.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startTileServer } from "../fakes/tile_server.mjs";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { answers, MAIN } from "./support/main-page.mjs";
import { heard, idle, mainMap, mapContextFor, mapHosts, SMALL_MAP, WEBGL } from "./support/map-page.mjs";
import { until } from "./support/page-helpers.mjs";

const { page, newContext } = pageTests();

let tiles = null;
before(async () => {
  tiles = await startTileServer();
});
after(async () => {
  if (tiles) await tiles.close();
});

// `small`: the case checks nothing that depends on the window's size (no pixels, no screenshot), so
// its map is drawn at the small size.
async function openMap(body, { prepare, small = false } = {}) {
  const options = small ? { ...MAIN, viewport: SMALL_MAP } : MAIN;
  // A context set up for the case alone is closed after it; the file's map context is kept.
  const context = prepare ? await mapContextFor(newContext, options, tiles.hosts) : null;
  try {
    if (prepare) await prepare(context);
    const where = context ? { context } : { prepare: mapHosts(tiles.hosts) };
    await page("index.html", { ...options, ...where, answers: answers() }, async (p) => {
      await mainMap(p);
      await body(p);
    });
  } finally {
    if (context) await context.close();
  }
}

const HERE = [174.79, -37.01];
const A20N_L = 37.57;

// Feeds one reading and puts the map over it, straight down, with the model `px` long.
async function fly(p, reading, px, L = A20N_L) {
  await p.evaluate(
    async ([r, px, L]) => {
      const at = r.at;
      const zoom = Math.log2(((px / L) * 40075016.686 * Math.cos((at[1] * Math.PI) / 180)) / 512);
      await window.tbnMap.live({ heading: 0, kind: "jet", track: [], trackVersion: 1, plan: null, ...r });
      const map = window.gl;
      map.jumpTo({ center: at, zoom, pitch: 0, bearing: 0 });
      // Measured as the layer measures it: 10 m east and north of the place on the screen.
      const a = map.project(at);
      const e = map.project([at[0] + 10 / (111320 * Math.cos((at[1] * Math.PI) / 180)), at[1]]);
      const n = map.project([at[0], at[1] + 10 / 110540]);
      const perM = Math.max(Math.hypot(e.x - a.x, e.y - a.y), Math.hypot(n.x - a.x, n.y - a.y)) / 10;
      map.jumpTo({ zoom: map.getZoom() + Math.log2(px / L / perM) });
    },
    [{ at: HERE, ...reading }, px, L],
  );
  await idle(p);
}

const shown = (p) => p.evaluate(() => window.tbnMap.plane3dState());
const loadedAs = (p, type) => until(p, (t) => window.tbnMap.plane3dState().type === t, type, `the 3D plane drawn as ${type}`);
const markerOpacity = (p) =>
  p.evaluate(() => {
    const m = document.querySelector("div.plane");
    return { own: m.style.opacity === "" || m.style.opacity === "1" ? "" : m.style.opacity, children: [...m.children].map((c) => c.style.opacity) };
  });

// The colours at a grid round the plane's place, read in a frame while it is in the buffer.
const grid = (p) =>
  heard(
    "a frame of the map",
    p.evaluate(
      () =>
        new Promise((resolve) => {
          const map = window.gl;
          map.once("render", () => {
            const g = map.painter.context.gl;
            const r = window.devicePixelRatio;
            const c = map.project(window.tbnMap.flightState().at);
            const out = [];
            for (let dy = -24; dy <= 24; dy += 6) {
              for (let dx = -24; dx <= 24; dx += 6) {
                const px = new Uint8Array(4);
                g.readPixels(Math.round((c.x + dx) * r), g.drawingBufferHeight - Math.round((c.y + dy) * r), 1, 1, g.RGBA, g.UNSIGNED_BYTE, px);
                out.push([...px.slice(0, 3)]);
              }
            }
            resolve(out);
          });
          map.triggerRepaint();
        }),
    ),
  );
const differing = (a, b) => a.filter((c, i) => c.some((v, k) => Math.abs(v - b[i][k]) > 6)).length;
const switchTo = (p, on) => p.evaluate((v) => window.tbnMap.plane3dOn(v), on);

// The frames asked for and the timers set and run, watched from the page's start for the case at
// rest.
const watchedAtRest = (context) =>
  context.addInitScript(() => {
    const ask = window.requestAnimationFrame;
    const drop = window.cancelAnimationFrame;
    window.frames3d = 0;
    // The frames asked for and not yet run.
    window.framesDue = new Set();
    window.requestAnimationFrame = (fn) => {
      window.frames3d++;
      (window.askers ??= []).push(new Error().stack.split("\n").slice(2, 6).join(" | "));
      const id = ask.call(window, (time) => {
        window.framesDue.delete(id);
        fn(time);
      });
      window.framesDue.add(id);
      return id;
    };
    window.cancelAnimationFrame = (id) => {
      window.framesDue.delete(id);
      drop.call(window, id);
    };
    // Every timer's run, with where it was set; and when each timer set is next due.
    window.timersRun = [];
    window.timersDue = new Map();
    for (const [name, clear] of [["setTimeout", "clearTimeout"], ["setInterval", "clearInterval"]]) {
      const set = window[name];
      const drop = window[clear];
      window[name] = (fn, delay = 0, ...rest) => {
        if (typeof fn !== "function") return set.call(window, fn, delay, ...rest);
        const where = `${name} ${delay} ms ${new Error().stack.split("\n").slice(2, 4).join(" | ")}`;
        const id = set.call(window, (...args) => {
          window.timersRun.push(where);
          if (name === "setInterval") window.timersDue.set(id, performance.now() + delay);
          else window.timersDue.delete(id);
          fn(...args);
        }, delay, ...rest);
        window.timersDue.set(id, performance.now() + delay);
        return id;
      };
      window[clear] = (id) => {
        window.timersDue.delete(id);
        drop.call(window, id);
      };
    }
  });

describe("the 3D plane on the map", { timeout: WEBGL.timeout }, () => {
  // The three kept as screenshots share one load, at the window's size: each flies the reading and
  // the camera it needs, and the one that counts the paint maps kept comes first, before any is made.
  // The case at rest comes after them on the same page, watched from its start: it flies its own
  // reading and waits until the page has gone quiet, however busy it was before.
  test("one map: the paint maps kept, a 747 at night; an airliner by day, fading into its marker; a Cub and its shadow; at rest", (t) =>
    openMap(async (p) => {
      await t.test("a third type's maps let the first's go; asking for it again paints it again; a 747 at night kept", async () => {
        const paintKept = () => p.evaluate(async () => (await import("/plane3d/paint.js")).keptMaps().details);
        const detailOf = (key) => p.evaluate(async (k) => {
          const [P, M] = await Promise.all([import("/plane3d/paint.js"), import("/plane3d/model.js")]);
          window.details ??= [];
          window.details.push(P.detailMap(M.figuresFor(k)));
          return window.details.length - 1;
        }, key);
        await fly(p, { code: "A20N" }, 80);
        await loadedAs(p, "a20n");
        const first = await detailOf("a20n");
        for (const [code, type] of [["B77W", "b77w"], ["B738", "b738"]]) {
          await fly(p, { code }, 80);
          await loadedAs(p, type);
        }
        assert.deepEqual(await paintKept(), ["b77w", "b738"]);
        await fly(p, { code: "A20N" }, 80);
        await loadedAs(p, "a20n");
        const again = await detailOf("a20n");
        assert.equal(await p.evaluate(([a, b]) => window.details[a] === window.details[b], [first, again]), false, "painted again");

        const night = await p.evaluate(async () => {
          const [lon, lat] = (await import("/sun.js")).subsolar(Date.now());
          return [lon > 0 ? lon - 180 : lon + 180, Math.max(-60, Math.min(60, -lat))];
        });
        await fly(p, { at: night, code: "B744", heading: 300, attitude: { onGround: true } }, 180, 70.67);
        await loadedAs(p, "b744");
        await idle(p);
        await grid(p);
        await p.screenshot({ path: artifactPath("plane3d-747-night.png") });
      });

      await t.test("drawn at 80 px, half faded into the marker at 40 px, gone at 30 px; an airliner by day kept", async () => {
        const day = await p.evaluate(async () => (await import("/sun.js")).subsolar(Date.now()));
        const at = [day[0], Math.max(-60, Math.min(60, day[1]))];
        await fly(p, { at, code: "A20N", callsign: "EZY123", attitude: { onGround: true } }, 80);
        await loadedAs(p, "a20n");
        await idle(p);
        const on = await grid(p);
        await switchTo(p, false);
        const off = await grid(p);
        assert.ok(differing(on, off) > 10, `pixels at the plane differ from the frame without it: ${differing(on, off)}`);
        // Off, the map can't zoom as far in: back at 80 px.
        await switchTo(p, true);
        await fly(p, { at, code: "A20N", callsign: "EZY123", attitude: { onGround: true } }, 80);
        await grid(p);
        await p.screenshot({ path: artifactPath("plane3d-airliner-day.png") });
        assert.deepEqual(await markerOpacity(p), { own: "", children: ["0"] });
        assert.equal(
          await p.evaluate(() => window.gl.getLayersOrder().filter((id) => id !== "globe-air" && !id.startsWith("wb-")).at(-1)),
          "plane-3d",
          "over every layer but the globe's air and the whiteboard's ink",
        );

        await fly(p, { at, code: "A20N", attitude: { onGround: true } }, 40);
        assert.deepEqual(await markerOpacity(p), { own: "", children: ["0.5"] });
        await fly(p, { at, code: "A20N", attitude: { onGround: true } }, 29);
        assert.deepEqual(await markerOpacity(p), { own: "", children: [""] });
        assert.equal((await shown(p)).fade, 0);
        assert.deepEqual(p.warnings.filter((w) => w.startsWith("map: no 3D plane")), []);
      });

      await t.test("a Cub on the ground stands 10° nose up on its main wheels; at 30,000 ft at the cap height; kept with its shadow", async () => {
        await fly(p, { code: "J3", kind: "single", attitude: { onGround: true } }, 80, 6.83);
        await loadedAs(p, "j3");
        const ground = await shown(p);
        assert.ok(Math.abs(Math.asin(ground.pose.rot[0][1]) * (180 / Math.PI) - 10) < 1e-6);
        assert.ok(Math.abs(ground.pose.lift) < 1e-9, `the main wheels on the ground: ${ground.pose.lift}`);
        await fly(p, { code: "J3", kind: "single", heading: 60, attitude: { onGround: false, aglFt: 120, pitch: 0, bank: 20 } }, 80, 6.83);
        await idle(p);
        await grid(p);
        await p.screenshot({ path: artifactPath("plane3d-light-shadow.png") });
        await fly(p, { code: "A20N", attitude: { onGround: false, aglFt: 30000, pitch: 2, bank: 0 } }, 80);
        await loadedAs(p, "a20n");
        const m = await p.evaluate(async () => {
          const { refY, L, span } = (await import("/plane3d/model.js")).modelFor("a20n");
          return { refY, L, span };
        });
        const high = await shown(p);
        assert.ok(Math.abs(high.height - (m.refY + 0.75 * Math.max(m.L, m.span))) < 1e-6, `${high.height}`);
      });

      await t.test("at rest, with no new reading, the page asks for no frame and hardly works", async () => {
        await fly(p, { code: "A20N", attitude: { onGround: true } }, 80);
        await loadedAs(p, "a20n");
        await idle(p);
        await grid(p);
        const cdp = await p.context().newCDPSession(p);
        await cdp.send("Performance.enable");
        // The page's own tasks, less the time spent answering these very questions, and its script.
        const spent = async () => {
          const m = Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((x) => [x.name, x.value]));
          return [m.TaskDuration - m.DevToolsCommandDuration, m.ScriptDuration];
        };
        // The camera runs on a while after the last reading: from when the page has gone quiet,
        // with no frame asked for in a second and none still to come. On a busy machine a frame
        // asked for before that second can come after it, and ask for more. Nor a timer set before
        // and due within the 10 s: the browser's own pointer move at load is a touch, and the
        // pilot's rest after it is told once, 20 s on.
        for (let i = 0; i < 120; i++) {
          await p.evaluate(() => ((window.frames3d = 0), (window.askers = [])));
          await new Promise((resolve) => setTimeout(resolve, 1000));
          const quiet = await p.evaluate(
            () => window.frames3d === 0 && window.framesDue.size === 0 && ![...window.timersDue.values()].some((at) => at < performance.now() + 11_000),
          );
          if (quiet) break;
        }
        // What the busy moments before left for the collector is collected now, not in the 10 s.
        await cdp.send("HeapProfiler.collectGarbage");
        const [task0, script0] = await spent();
        await p.evaluate(() => (window.timersRun = []));
        await new Promise((resolve) => setTimeout(resolve, 10_000));
        const [task1, script1] = await spent();
        const ms = (v) => `${(v * 1000).toFixed(1)} ms`;
        // Times are figures of the machine's load too: told, while what the page asked for is judged.
        console.log(`at rest over 10 s: main-thread tasks ${ms(task1 - task0)}, script ${ms(script1 - script0)}`);
        assert.deepEqual(await p.evaluate(() => window.timersRun), [], "timers at rest");
        assert.equal(await p.evaluate(() => window.frames3d), 0, await p.evaluate(() => window.askers.slice(-8).join("\n")));
      });
    }, { prepare: watchedAtRest }));

  test("with its renderer failing to load, the map and the marker go on and the console says why", () =>
    openMap(
      async (p) => {
        await fly(p, { code: "A20N", attitude: { onGround: true } }, 80);
        await until(p, () => window.tbnMap.plane3dState().broken, undefined, "the layer to give up");
        assert.ok(p.warnings.some((w) => w.startsWith("map: no 3D plane:")), p.warnings.join("\n"));
        await fly(p, { code: "A20N", attitude: { onGround: true } }, 40);
        assert.deepEqual(await markerOpacity(p), { own: "", children: [""] });
        assert.equal(await p.evaluate(() => !!document.querySelector("div.plane")), true);
      },
      { small: true, prepare: (context) => context.route("**/plane3d/draw.js", (route) => route.fulfill({ contentType: "text/javascript", body: "export const broken = ;" })) },
    ));

});
