// The main window's map under test: a browser context whose policy and tile hosts point at the
// loopback tile fixtures, and waits for the map to load and to be idle.
import { HUNG_MS } from "./browser.mjs";
import { drawn } from "./main-page.mjs";
import { until } from "./page-helpers.mjs";
import { MAP_HOSTS_COOKIE } from "./server.mjs";

// WebGL drawn in software is slow, the more so on a busy machine: this bound only catches a hang.
export const WEBGL = { timeout: 15 * 60_000 };

// Every frame of the map is drawn in software, at a cost that goes with its pixels: cases whose
// checks don't depend on the window's size open it this small, still wider than the panel and
// its follow spot beside it, and than the settings' narrow layout. The panel covers the map's
// middle here.
export const SMALL_MAP = { width: 800, height: 520 };

// Gives the page a window of `viewport`'s size, and waits until the map has taken it (MapLibre
// sees the change a frame later) and drawn what it asked for.
export async function resized(p, viewport) {
  await p.setViewportSize(viewport);
  await until(
    p,
    () => {
      const map = window.gl;
      const [canvas, box] = [map.getCanvas(), map.getContainer()];
      return canvas.clientWidth === box.clientWidth && canvas.clientHeight === box.clientHeight;
    },
    undefined,
    "the map to take the window's size",
  );
  await idle(p);
}

// The program's policy names the outside hosts it was built with; here those are the fakes.
// `pageName` is the page whose policy lets them in. For page()'s `prepare`: the same hosts and page,
// the same function, so that the cases share the context it set up.
const prepared = new Map();
export function mapHosts(hosts, pageName = "index.html") {
  const key = JSON.stringify([hosts, pageName]);
  if (!prepared.has(key)) {
    prepared.set(key, async (context) => {
      // Chromium asks before a page reaches the loopback address; the program's web view doesn't.
      await context.grantPermissions(["local-network-access"]);
      const value = encodeURIComponent(JSON.stringify({ hosts, page: pageName }));
      await context.addCookies([{ name: MAP_HOSTS_COOKIE, value, domain: "127.0.0.1", path: "/" }]);
    });
  }
  return prepared.get(key);
}

// A context of its own for the map with the fakes as its hosts, for cases that change the context.
export async function mapContextFor(newContext, options, hosts, pageName = "index.html") {
  const context = await newContext(options);
  await mapHosts(hosts, pageName)(context);
  return context;
}

// The page's console warnings, kept in p.warnings from here on.
export function keepWarnings(p) {
  p.warnings = [];
  p.on("console", (m) => {
    if (m.type() === "warning") p.warnings.push(m.text());
  });
}

// The main page drawn and its map loaded, its warnings kept.
export async function mainMap(p) {
  keepWarnings(p);
  await drawn(p);
  await loadMap(p);
}

// An event the page waits for, given up as hung after HUNG_MS.
export function heard(what, waiting) {
  let timer;
  const hung = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), HUNG_MS);
  });
  return Promise.race([waiting, hung]).finally(() => clearTimeout(timer));
}

// The page's map as window.gl, once its "load" has run.
export const loadMap = (p) =>
  heard(
    "the map to load",
    p.evaluate(async () => {
      window.tbnMap = await import("/map.js");
      window.gl = await window.tbnMap.ready();
    }),
  );

// Resolves once the map has drawn everything it asked for. A map already idle is left alone: a
// frame asked for here would be drawn, in software, for nothing.
export const idle = (p) =>
  heard(
    "the map to be idle",
    p.evaluate(
      () =>
        new Promise((resolve) => {
          const map = window.gl;
          if (map.loaded() && map.areTilesLoaded() && !map.isMoving()) return resolve();
          map.once("idle", () => resolve());
          map.triggerRepaint();
        }),
    ),
  );

// How opaque the layer `layer` draws in the colour `colour` ([r, g, b]) midway between two places:
// the most covered of the 3×3 pixels there, against the same pixels with the layer hidden, in the
// channel where the colour stands out most.
export const drawnCover = (p, layer, colour, a, b = a) =>
  p.evaluate(
    async ([id, line, a, b]) => {
      const map = window.gl;
      const read = (shown) =>
        new Promise((resolve) => {
          map.setLayoutProperty(id, "visibility", shown ? "visible" : "none");
          map.once("render", () => {
            const gl = map.getCanvas().getContext("webgl2") || map.getCanvas().getContext("webgl");
            const [pa, pb] = [map.project(a), map.project(b)];
            const r = map.getPixelRatio();
            const x = Math.round(((pa.x + pb.x) / 2) * r);
            const y = Math.round(gl.drawingBufferHeight - ((pa.y + pb.y) / 2) * r);
            const out = new Uint8Array(36);
            gl.readPixels(x - 1, y - 1, 3, 3, gl.RGBA, gl.UNSIGNED_BYTE, out);
            resolve(out);
          });
          map.triggerRepaint();
        });
      const under = await read(false);
      const over = await read(true);
      let most = 0;
      for (let i = 0; i < 36; i += 4) {
        const c = [0, 1, 2].reduce((m, k) => (Math.abs(line[k] - under[i + k]) > Math.abs(line[m] - under[i + m]) ? k : m), 0);
        most = Math.max(most, (over[i + c] - under[i + c]) / (line[c] - under[i + c]));
      }
      return most;
    },
    [layer, colour, a, b],
  );
