// The main window's map to be tilted, over the loopback tile fixtures: opened over a city at zoom
// 15, what it has raised read back, and waits for the terrain and the buildings to come or go.
import { after, before } from "node:test";
import { startTileServer } from "../../fakes/tile_server.mjs";
import { answers, drawn, MAIN } from "./main-page.mjs";
import { loadMap, mapHosts } from "./map-page.mjs";
import { until } from "./page-helpers.mjs";

// `openMap(body, options)` for the file's `pageTests()`, with the tile server started before the
// file's tests and stopped after. Options: `storage` put in before the page loads, `touch` (the
// page used by touch), `clock` (the fake clock), `viewport` (the window's size, for checks that
// don't depend on it), `panelOut` (the panel in a window of its own, the map bare beside the rail),
// `camera` (what the first case wants of the camera over the city at zoom 15, level, so that no
// frame or tile is drawn for a camera it moves from at once).
export function tiltedMaps({ page }) {
  let tiles = null;
  let touchMap = null;
  before(async () => {
    tiles = await startTileServer();
  });
  after(async () => {
    if (tiles) await tiles.close();
  });
  // The map's context, and one whose page is used by touch.
  const prepare = (touch) => {
    if (!touch) return mapHosts(tiles.hosts);
    touchMap ||= async (context) => {
      await mapHosts(tiles.hosts)(context);
      await context.route("**/app.js", async (route) => {
        const response = await route.fetch();
        const text = (await response.text()).replace("map.init({", "map.init({ touch: true,");
        await route.fulfill({ response, body: text });
      });
    };
    return touchMap;
  };
  return function openMap(body, { storage = {}, touch = false, clock = false, viewport = MAIN.viewport, panelOut = false, camera = {} } = {}) {
    return page("index.html", { ...MAIN, viewport, prepare: prepare(touch), storage, clock, answers: answers() }, async (p) => {
      await drawn(p);
      if (panelOut) {
        await p.fire("panel-out", true);
        await until(p, () => document.getElementById("top-popout").getAttribute("aria-pressed") === "true", undefined, "the panel to go out");
      }
      await loadMap(p);
      await p.evaluate((camera) => void window.gl.jumpTo({ center: [8.54, 47.37], zoom: 15, pitch: 0, ...camera }), camera);
      await body(p);
    });
  };
}

export const tilt = (p, pitch) => p.evaluate((v) => void window.gl.jumpTo({ pitch: v }), pitch);

// What the tilted map has now: the terrain, its hillshade, the credit and the raised buildings.
export const ground = (p) =>
  p.evaluate(() => {
    const map = window.gl;
    const b = window.tbnMap.buildingsState();
    const order = map.getLayersOrder();
    return {
      source: !!map.getSource("terrain"),
      terrain: map.terrain ? map.terrain.exaggeration : null,
      shade: map.getLayer("terrain-shade") ? map.getPaintProperty("terrain-shade", "hillshade-exaggeration") : null,
      shadeUnderCaps: order.indexOf("terrain-shade") === order.indexOf("pole-caps") - 1,
      credit: document.getElementById("attribution").textContent.includes("Terrain: Mapzen, AWS Open Data and others"),
      buildings: b.layer,
      buildingsSource: b.source,
      tilted: b.tilted,
      rise: b.height,
    };
  });

// Waits until the terrain and the buildings have come (`on`) or gone, their eases done.
export const settled = (p, on, what) =>
  until(
    p,
    (up) => {
      const map = window.gl;
      const b = window.tbnMap.buildingsState();
      if (up) return !!map.terrain && map.terrain.exaggeration === 1 && b.height === 1;
      return !map.getSource("terrain") && b.height === 0 && !b.source;
    },
    on,
    what,
  );
