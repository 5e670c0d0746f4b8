// The map's buildings raised as blocks as tall as OpenStreetMap has them while the map is tilted:
// from the map's own vector tiles, from zoom 14 in, faded in and out with the terrain, in each
// look's colours and lit by the sun over the map's middle. Flat, nothing of them is asked for.
import { raisedLook, source } from "./map-style.js";
import { onPerf, perfOn } from "./perf.js";
import { easeFrames, lightFor, sunFrom } from "./terrain.js";

export const ID = "buildings-3d";
export const FROM_ZOOM = 14;
export const FULL_ZOOM = 14.5;
export const LIGHT_DEG = 2;

const wrap180 = (d) => ((((d + 180) % 360) + 360) % 360) - 180;

export function buildings3d({ on = 12, off = 8, easeMs = 700, look, palette, dark, sun, under = () => undefined, touch = () => false }) {
  let map = null;
  let shown = false;
  let height = 0;
  let stop = () => {};
  let lit = null;
  const risers = new Set();

  const raised = () => raisedLook(palette(), dark(), look());
  const present = () => !!(map && map.getLayer(ID));
  const styleIn = () => !!(map && map.style && map.style._loaded);
  const opacity = (r) => ["interpolate", ["linear"], ["zoom"], FROM_ZOOM, 0, FULL_ZOOM, Math.round(height * r.opacity * 1000) / 1000];

  function add(r) {
    const url = source();
    if (!url) return;
    if (!map.getSource(ID)) map.addSource(ID, { type: "vector", url });
    map.addLayer(
      {
        id: ID,
        type: "fill-extrusion",
        source: ID,
        "source-layer": "building",
        minzoom: FROM_ZOOM,
        // A building drawn as its parts isn't drawn again whole.
        filter: ["!=", ["get", "hide_3d"], true],
        paint: {
          "fill-extrusion-color": r.colour,
          "fill-extrusion-color-transition": { duration: 0 },
          "fill-extrusion-height": ["max", ["coalesce", ["get", "render_height"], 5], 1],
          "fill-extrusion-base": ["coalesce", ["get", "render_min_height"], 0],
          "fill-extrusion-opacity": opacity(r),
          "fill-extrusion-opacity-transition": { duration: 0 },
          "fill-extrusion-vertical-gradient": true,
        },
      },
      under(),
    );
    relight(true);
  }

  function remove() {
    if (map.getLayer(ID)) map.removeLayer(ID);
    if (map.getSource(ID)) map.removeSource(ID);
  }

  function wanted() {
    if (!map || touch() || perfOn("terrain") || !styleIn()) return false;
    const pitch = map.getPitch();
    return shown ? pitch > off : pitch >= on;
  }

  function tilt() {
    const want = wanted();
    const changed = want !== shown;
    shown = want;
    if (want) {
      const r = raised();
      if (r && !present()) add(r);
      else if (!r && present()) remove();
    }
    if (!changed) return;
    if (want) fade(1);
    else fade(0, () => !shown && remove());
  }

  function fade(to, then) {
    stop();
    stop = easeFrames(height, to, perfOn("map") ? 1 : easeMs, (h) => {
      height = h;
      const r = present() && raised();
      if (r) map.setPaintProperty(ID, "fill-extrusion-opacity", opacity(r));
      for (const fn of [...risers]) fn(h);
    }, then);
  }

  // The light follows the sun once it has moved more than LIGHT_DEG, or crossed the horizon.
  function relight(force = false) {
    const r = shown && present() && raised();
    if (!r) return;
    const c = map.getCenter();
    const s = sunFrom(sun(), [c.lng, c.lat]);
    const moved =
      !lit ||
      Math.abs(wrap180(s.bearing - lit.bearing)) > LIGHT_DEG ||
      Math.abs(s.height - lit.height) > LIGHT_DEG ||
      r.intensity !== lit.intensity ||
      s.height < 0 !== lit.height < 0;
    if (!force && !moved) return;
    map.setLight(lightFor(s, r.intensity));
    lit = { bearing: s.bearing, height: s.height, intensity: r.intensity };
  }

  function dress() {
    if (!styleIn()) return;
    const r = raised();
    if (!r) {
      if (present()) remove();
      return;
    }
    if (!present()) {
      if (shown) add(r);
      return;
    }
    map.setPaintProperty(ID, "fill-extrusion-color", r.colour);
    map.setPaintProperty(ID, "fill-extrusion-opacity", opacity(r));
    relight();
  }

  function attach(m) {
    map = m;
    map.on("pitch", tilt);
    map.on("load", tilt);
    map.on("moveend", () => relight());
    onPerf(tilt);
  }

  return {
    attach,
    onRise: (fn) => risers.add(fn),
    get rise() {
      return height;
    },
    dress,
    get state() {
      return {
        shown: shown && present(),
        tilted: shown,
        height,
        layer: present(),
        source: !!(map && map.getSource(ID)),
        light: lit ? { ...lit } : null,
      };
    },
  };
}
