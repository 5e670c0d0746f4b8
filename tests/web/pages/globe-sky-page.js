// A globe on the loopback fixture tiles with the sky, the night on the globe and the pole caps
// added as the map adds them, for the page tests: window.probe holds the map and the layers.
import { nightGlobe } from "./nightglobe.js";
import { poleCaps } from "./poles.js";
import { cameraAxes, globeSky, sidereal } from "./sky.js";

const RAD = Math.PI / 180;
const zoomFade = (zoom) => {
  const k = Math.min(1, Math.max(0, (zoom - 5) / 2.5));
  return 1 - k * k * (3 - 2 * k);
};

async function start() {
  const hosts = await (await fetch("map-hosts.json")).json();
  const map = new window.maplibregl.Map({
    container: "map",
    style: {
      version: 8,
      projection: { type: "globe" },
      sources: hosts.vectorTiles ? { omt: { type: "vector", url: hosts.vectorTiles + "/planet" } } : {},
      layers: [
        { id: "land", type: "background", paint: { "background-color": "#2f3b2c" } },
        ...(hosts.vectorTiles ? [{ id: "water", type: "fill", source: "omt", "source-layer": "water", paint: { "fill-color": "#1d3d5c" } }] : []),
      ],
    },
    center: [0, 0],
    zoom: 1.5,
    attributionControl: false,
    fadeDuration: 0,
  });
  // Where the globe is on the screen, as the map works it out for the sky.
  const globe = () => {
    const t = map.transform;
    const c = map.getCenter();
    const R = t.worldSize / (2 * Math.PI * Math.cos(c.lat * RAD));
    const D = t.cameraToCenterDistance;
    const p = map.getPitch() * RAD;
    const along = D + R * Math.cos(p);
    const down = R * Math.sin(p);
    const middle = map.project(c);
    return { x: middle.x, y: middle.y + (D * down) / along, r: (D * R) / Math.sqrt(Math.max(along * along + down * down - R * R, 1)) };
  };
  const probe = { map, looks: { quiet: false, still: false }, renders: 0 };
  probe.sky = globeSky({ globe, fade: zoomFade, quiet: () => probe.looks.quiet, still: () => probe.looks.still });
  probe.night = nightGlobe({ colour: "#000612", edgeColour: "#ffd9a0", fade: zoomFade, gone: 7.5 });
  probe.caps = poleCaps({ north: "#094354", south: "#f3f5ff" });
  // The caps' last projection, to find where a latitude beyond MapLibre's world is drawn.
  const capsRender = probe.caps.layer.render;
  probe.caps.layer.render = (gl, options) => {
    probe.projection = options.defaultProjectionData.mainMatrix;
    capsRender(gl, options);
  };
  const repaint = map.triggerRepaint.bind(map);
  map.triggerRepaint = () => {
    probe.renders++;
    repaint();
  };
  await new Promise((resolve) => map.once("load", resolve));
  map.addLayer(probe.caps.layer);
  map.addLayer(probe.night.layer);
  map.addLayer(probe.sky.glow);
  map.addLayer(probe.sky.air);
  probe.sky.attach(map);
  // The overhead place of the direction `ax`° right and `ay`° up of the view's middle.
  probe.around = (ax, ay) => {
    const c = map.getCenter();
    const { right, up, forward } = cameraAxes([c.lng, c.lat], map.getBearing(), map.getPitch());
    const d = [0, 1, 2].map((i) => forward[i] + right[i] * Math.tan(ax * RAD) + up[i] * Math.tan(ay * RAD));
    const n = Math.hypot(...d);
    return [Math.atan2(d[1], d[0]) / RAD, Math.asin(d[2] / n) / RAD];
  };
  // Turns the globe so that the galactic centre is straight behind it.
  probe.facingTheCore = () => {
    const lon = 266.4 - sidereal(Date.now());
    map.jumpTo({ center: [((((lon + 180) % 360) + 540) % 360) - 180, 28.9] });
  };
  // Where a [lon, lat] is drawn on the globe, CSS px, by the last frame's projection.
  probe.drawnAt = ([lon, lat]) => {
    const v = [Math.sin(lon * RAD) * Math.cos(lat * RAD), Math.sin(lat * RAD), Math.cos(lon * RAD) * Math.cos(lat * RAD), 1];
    const m = probe.projection;
    const clip = [0, 1, 2, 3].map((i) => m[i] * v[0] + m[4 + i] * v[1] + m[8 + i] * v[2] + m[12 + i] * v[3]);
    const canvas = map.getCanvas();
    return [((clip[0] / clip[3] + 1) / 2) * canvas.clientWidth, ((1 - clip[1] / clip[3]) / 2) * canvas.clientHeight];
  };
  window.probe = probe;
}

window.probeReady = start();
