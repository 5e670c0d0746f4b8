// The tilted map's ground: MapLibre's 3D terrain turned on past 12° and off under 8°, its height
// eased in and out with a hillshade under it; and three savings in MapLibre GL JS 5.24's own
// drawing of the terrain, so that a tilted map costs little more than a flat one. The savings
// reach into MapLibre's internals and put its state back in every case, errors included. Nothing
// here reaches the page's other modules: the map hands in what the terrain needs.

// The layer types MapLibre draws into the terrain's textures.
export const DRAPED = new Set(["background", "fill", "line", "raster", "hillshade", "color-relief"]);

export const TERRAIN_ON = 12;
export const TERRAIN_OFF = 8;
export const EASE_MS = 700;
export const TERRAIN_CREDIT = "Terrain: Mapzen, AWS Open Data and others";
const SOURCE = "terrain";
const SHADE = "terrain-shade";
const HEIGHT_STEP_MS = 250;
const RAD = Math.PI / 180;

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// A smoothstep from `from` to `to` over `ms`, a frame at a time: `each(value)` at every frame,
// `then()` once at the end. A frame stamped before the start counts as the start. Returns a stop.
// Already there (the terrain turned off and on again within a frame), it takes one frame: each of
// the others would redraw the map, in software often, for nothing.
export function easeFrames(from, to, ms, each, then) {
  const start = performance.now();
  let frame = 0;
  const step = (t) => {
    const k = from === to ? 1 : clamp((t - start) / ms, 0, 1);
    each(k < 1 ? from + (to - from) * k * k * (3 - 2 * k) : to);
    if (k < 1) frame = requestAnimationFrame(step);
    else {
      frame = 0;
      if (then) then();
    }
  };
  frame = requestAnimationFrame(step);
  return () => cancelAnimationFrame(frame);
}

// ---- the sun and the light

// Where the sun stands seen from `at` ([lon, lat]) when it is overhead at `sun` ([lon, lat]):
// bearing clockwise from north, 0..360, and height above the horizon, in degrees.
export function sunFrom(sun, at) {
  const [sl, sf] = [sun[0] * RAD, sun[1] * RAD];
  const [l, f] = [at[0] * RAD, at[1] * RAD];
  const s = [Math.cos(sf) * Math.cos(sl), Math.cos(sf) * Math.sin(sl), Math.sin(sf)];
  const dot = (v) => v[0] * s[0] + v[1] * s[1] + v[2] * s[2];
  const e = dot([-Math.sin(l), Math.cos(l), 0]);
  const n = dot([-Math.sin(f) * Math.cos(l), -Math.sin(f) * Math.sin(l), Math.cos(f)]);
  const u = dot([Math.cos(f) * Math.cos(l), Math.cos(f) * Math.sin(l), Math.sin(f)]);
  return { bearing: (((Math.atan2(e, n) / RAD) % 360) + 360) % 360, height: Math.asin(clamp(u, -1, 1)) / RAD };
}

// MapLibre's light for the sun. Below the horizon a soft light from high in the south-west; above
// it, never lower than 25° (the roofs would go dark) nor higher than 60° (every wall alike).
export function lightFor({ bearing, height }, intensity) {
  if (height < 0) return { anchor: "map", position: [1.15, 210, 30], color: "#ffffff", intensity: intensity * 0.8 };
  const polar = clamp(90 - height, 30, 65);
  return { anchor: "map", position: [1.15, Math.round(bearing), Math.round(polar)], color: "#ffffff", intensity };
}

// ---- MapLibre drawing the terrain for less

const lightened = new WeakSet();
const quickened = new WeakSet();
const PATCHED = Symbol("tbn.patched");

export function lighterTerrain(map) {
  if (lightened.has(map)) return;
  lightened.add(map);
  flatFirst(map);
  map.on("terrain", () => {
    if (map.terrain) quickerLookups(map.terrain);
    idleWhenEmpty(map);
  });
}

// Each run of flat layers between others costs a set of terrain textures and a pass over the
// terrain (and MapLibre keeps 30 textures at most): drawn as one run they need one per tile.
function flatFirst(map) {
  const painter = map.painter;
  if (!painter || painter.render[PATCHED]) return;
  const render = painter.render;
  const cache = { seen: null, ids: null };
  const wrapped = function (style, options) {
    const order = style && style._order;
    if (!map.terrain || !Array.isArray(order)) return render.call(this, style, options);
    style._order = drapedFirst(style, order, cache);
    try {
      return render.call(this, style, options);
    } finally {
      style._order = order;
    }
  };
  wrapped[PATCHED] = true;
  painter.render = wrapped;
}

function drapedFirst(style, order, cache) {
  const same =
    cache.seen && cache.seen.length === order.length && order.every((id, i) => style._layers[id] === cache.seen[i]);
  if (!same) {
    cache.seen = order.map((id) => style._layers[id]);
    const flat = (id) => DRAPED.has(style._layers[id] && style._layers[id].type);
    cache.ids = [...order.filter(flat), ...order.filter((id) => !flat(id))];
  }
  return cache.ids;
}

// The camera a zoom was found for, field by field: comparing numbers costs far less per marker
// than a string made of them.
const CAMERA_FIELDS = 11;
function cameraOf(tr, terrain, into) {
  const c = tr.center;
  into[0] = c.lng;
  into[1] = c.lat;
  into[2] = tr.zoom;
  into[3] = tr.pitch;
  into[4] = tr.bearing;
  into[5] = tr.roll;
  into[6] = tr.width;
  into[7] = tr.height;
  into[8] = tr.elevation;
  into[9] = terrain.exaggeration;
  into[10] = Math.floor(performance.now() / HEIGHT_STEP_MS);
}
const sameCamera = (a, b, fields) => {
  for (let i = 0; i < fields; i++) if (a[i] !== b[i]) return false;
  return true;
};
const MATRIX_TRIAL = 256;

// Heights kept per place while the zoom, the exaggeration and the 250 ms step stay: markers stand
// still on the ground while the camera moves. Bounded for markers that move every frame.
const HEIGHTS_KEPT = 4096;

// Every marker asks the ground's height every frame, and MapLibre finds the deepest terrain zoom
// in view again for each: found once per camera (and per 250 ms, as tiles come in) instead, and
// the height of a place once per zoom. Markers off the drawing area need no depth read back from
// the graphics card.
function quickerLookups(terrain) {
  if (quickened.has(terrain)) return;
  quickened.add(terrain);
  const own = terrain.getElevationForLngLat;
  const depth = terrain.depthAtPoint;
  let camera = new Float64Array(CAMERA_FIELDS);
  let next = new Float64Array(CAMERA_FIELDS);
  let known = false;
  let deepest = 0;
  // The tiles' lowest and highest ground, which MapLibre's lookup asks for every tile it weighs:
  // by MapLibre's tile key for its own search, by tile for the quicker one.
  const bounds = new Map();
  const spans = new Map();
  // The quicker search is trusted once it has given MapLibre's own answer for a camera; should it
  // ever not, MapLibre's own search is used from then on (`TileID` null).
  let TileID;
  let checked = false;
  const heights = new Map();
  let kept = 0;
  let heightsAt = -1;
  // The camera last compared, known by its matrix (MapLibre makes a new one at every change of the
  // camera), with the clock read once per task: the rest of a frame's markers compare nothing
  // more. Trusted only once the numbers agreed under the same matrix MATRIX_TRIAL times, and
  // given up for good should they ever not.
  let seenMatrix = null;
  let seenTransform = null;
  let seenExaggeration = NaN;
  let clockRead = false;
  let matrixChecks = 0;
  const clockAgain = () => (clockRead = false);
  terrain.getElevationForLngLat = function (lnglat, transform) {
    const matrix = transform._pixelMatrix3D;
    if (
      !clockRead ||
      matrix !== seenMatrix ||
      transform !== seenTransform ||
      this.exaggeration !== seenExaggeration ||
      !transform.height ||
      matrixChecks < MATRIX_TRIAL
    )
      lookAgain(this, lnglat, transform, matrix);
    let row = heights.get(lnglat.lng);
    let h = row && row.get(lnglat.lat);
    if (h === undefined) {
      h = this.getElevationForLngLatZoom(lnglat, deepest);
      if (kept >= HEIGHTS_KEPT) {
        heights.clear();
        kept = 0;
        row = undefined;
      }
      if (!row) heights.set(lnglat.lng, (row = new Map()));
      row.set(lnglat.lat, h);
      kept++;
    }
    return h;
  };
  function lookAgain(terrain, lnglat, transform, matrix) {
    const sameMatrix = !!matrix && matrix === seenMatrix && transform === seenTransform && terrain.exaggeration === seenExaggeration;
    seenMatrix = null;
    if (!clockRead) {
      clockRead = true;
      queueMicrotask(clockAgain);
    }
    cameraOf(transform, terrain, next);
    if (sameMatrix && matrixChecks >= 0 && matrixChecks < MATRIX_TRIAL) {
      if (sameCamera(next, camera, CAMERA_FIELDS - 1)) matrixChecks++;
      else {
        matrixChecks = -1;
        console.warn("map: the camera changed under the same matrix: the terrain compares the camera at every lookup");
      }
    }
    if (!known || !sameCamera(next, camera, CAMERA_FIELDS)) {
      // A new exaggeration or step: the tiles' ground and the heights found are all to be found again.
      const anew = !known || next[9] !== camera[9] || next[10] !== camera[10];
      if (anew) {
        bounds.clear();
        spans.clear();
      }
      known = false;
      if (TileID === undefined) TileID = terrain._getOverscaledTileIDFromLngLatZoom(lnglat, 0).tileID.constructor;
      const quick = TileID ? deepestZoom(terrain, transform, spans, TileID) : null;
      if (quick !== null && checked) deepest = quick;
      else {
        deepest = zoomChosen(terrain, own, lnglat, transform, bounds);
        if (quick !== null) {
          checked = true;
          if (quick !== deepest) {
            TileID = null;
            console.warn(`map: the terrain's zoom found as ${quick}, MapLibre's ${deepest}: MapLibre's search from now on`);
          }
        }
      }
      [camera, next] = [next, camera];
      known = true;
      if (anew || deepest !== heightsAt) {
        heights.clear();
        kept = 0;
        heightsAt = deepest;
      }
    }
    if (matrix && transform.height) {
      seenMatrix = matrix;
      seenTransform = transform;
      seenExaggeration = terrain.exaggeration;
    }
  }
  terrain.depthAtPoint = function (p) {
    const r = window.devicePixelRatio || 1;
    if (p.x < 0 || p.y < 0 || p.x >= this.painter.width / r || p.y >= this.painter.height / r) return 1;
    return depth.call(this, p);
  };
}

// The deepest terrain zoom in view as MapLibre's lookup finds it (the deepest of the tiles that
// cover the screen, each tile as deep as its distance from the camera asks), but with nothing made
// per tile: the same sums in the same order, what depends on the camera alone worked out once, and
// only the deepest zoom kept. Flat (Mercator) maps only: null where MapLibre would search otherwise.
function deepestZoom(terrain, transform, spans, TileID) {
  const details = transform.getCoveringTilesDetailsProvider();
  if (!details || details.allowWorldCopies() !== true || details._boundingVolumeCache || transform.getClippingPlane() !== null) return null;
  const manager = terrain.tileManager;
  const minZoom = manager.minzoom || 0;
  const maxZoom = manager.maxzoom !== undefined ? manager.maxzoom : transform.maxZoom;
  const frustum = transform.getCameraFrustum();
  const planes = frustum.planes;
  const fmin = frustum.aabb.min;
  const fmax = frustum.aabb.max;
  const cameraCoord = transform.screenPointToMercatorCoordinate(transform.getCameraPoint());
  const centerCoord = cameraCoord.constructor.fromLngLat(transform.center, transform.elevation);
  const cameraZ = centerCoord.z + (Math.cos(transform.pitchInRadians) * transform.cameraToCenterDistance) / transform.worldSize;
  const elevation = transform.elevation;
  const requestedZoom = transform.zoom + scaleZoom(transform.tileSize / TERRAIN_TILE);
  const distanceToCenter2d = Math.hypot(centerCoord.x - cameraCoord.x, centerCoord.y - cameraCoord.y);
  const distanceZ = Math.abs(centerCoord.z - cameraZ);
  const distanceToCenter3d = Math.hypot(distanceToCenter2d, distanceZ);
  const tileZoom = tileZoomFor(distanceZ, distanceToCenter3d, transform.fov);
  const px = cameraCoord.x;
  const py = cameraCoord.y;
  // The roots (the world and its copies) and their children, as [zoom, x, y, wrap, fully visible].
  const stack = [];
  if (transform.renderWorldCopies) for (let i = 1; i <= 3; i++) stack.push(0, 0, 0, -i, 0, 0, 0, 0, i, 0);
  stack.push(0, 0, 0, 0, 0);
  let deepest = 0;
  // The tile's box, lowest corner then highest, as MapLibre's bounding volume has it.
  const box = new Float64Array(6);
  while (stack.length) {
    const full = stack.pop();
    const wrap = stack.pop();
    const y = stack.pop();
    const x = stack.pop();
    const zoom = stack.pop();
    const numTiles = 1 << zoom;
    const min0 = wrap + x / numTiles;
    const min1 = y / numTiles;
    const max0 = wrap + (x + 1) / numTiles;
    const max1 = (y + 1) / numTiles;
    const distanceX = Math.max(Math.min(max0, px), min0) - px;
    const distanceY = Math.max(Math.min(max1, py), min1) - py;
    const wanted = tileZoom(requestedZoom, Math.hypot(distanceX, distanceY));
    // A tile's children lie no nearer the camera, so want no deeper a zoom than it: a tile that can
    // give nothing deeper than the deepest found is left with all it holds.
    if (tileZoom.shrinks && Math.max(zoom, Math.min(Math.floor(wanted + 1e-6), maxZoom)) <= deepest) continue;
    const key = ((wrap + 4) * 32 + zoom) * 2 ** 44 + x * 2 ** 22 + y;
    let b = spans.get(key);
    if (!b) spans.set(key, (b = terrain.getMinMaxElevation(new TileID(zoom, wrap, zoom, x, y))));
    const min2 = b.minElevation ?? Math.min(0, elevation);
    const max2 = b.maxElevation ?? Math.max(0, elevation);
    box[0] = min0;
    box[1] = min1;
    box[2] = min2;
    box[3] = max0;
    box[4] = max1;
    box[5] = max2;
    let fullyVisible = full === 1;
    if (!fullyVisible) {
      let inside = true;
      let none = false;
      for (const plane of planes) {
        let distMin = plane[3];
        let distMax = plane[3];
        for (let i = 0; i < 3; i++) {
          if (plane[i] > 0) {
            distMin += plane[i] * box[i];
            distMax += plane[i] * box[i + 3];
          } else {
            distMax += plane[i] * box[i];
            distMin += plane[i] * box[i + 3];
          }
        }
        if (distMin >= 0) continue;
        if (distMax < 0) {
          none = true;
          break;
        }
        inside = false;
      }
      if (none) continue;
      if (!inside && (fmin[0] > max0 || fmin[1] > max1 || fmin[2] > max2 || fmax[0] < min0 || fmax[1] < min1 || fmax[2] < min2)) continue;
      fullyVisible = inside;
    }
    const z = Math.min(Math.max(0, Math.floor(wanted)), maxZoom);
    if (zoom >= z) {
      if (zoom >= minZoom && zoom > deepest) deepest = Math.min(zoom, maxZoom);
      continue;
    }
    // The child nearest the camera is looked at first: it holds the deepest zoom.
    const near = (py >= (2 * y + 1) / (2 * numTiles) ? 2 : 0) + (px >= wrap + (2 * x + 1) / (2 * numTiles) ? 1 : 0);
    for (let i = 3; i >= 0; i--) {
      const child = i ^ near;
      stack.push(zoom + 1, (x << 1) + (child % 2), (y << 1) + (child >> 1), wrap, fullyVisible ? 1 : 0);
    }
  }
  return deepest;
}

const TERRAIN_TILE = 512;
const HORIZON = 89.25;
const LEVELS_ON_SCREEN = 9.314;
const COUNT_RATIO = 3.0;
const scaleZoom = (scale) => Math.log(scale) / Math.LN2;
const toRadians = (degrees) => (degrees * Math.PI) / 180;
function integralOfCosXByP(p, x1, x2) {
  const numPoints = 10;
  let sum = 0;
  const dx = (x2 - x1) / numPoints;
  for (let i = 0; i < numPoints; i++) {
    const x = x1 + ((i + 0.5) / numPoints) * (x2 - x1);
    sum += dx * Math.pow(Math.cos(x), p);
  }
  return sum;
}

// MapLibre's zoom for a tile at a distance from the camera, with the parts that depend on the
// camera alone worked out once.
function tileZoomFor(distanceToTileZ, distanceToCenter3D, cameraVerticalFOV) {
  const pitchTileLoadingBehavior =
    2 * ((LEVELS_ON_SCREEN - 1) / scaleZoom(Math.cos(toRadians(HORIZON - cameraVerticalFOV)) / Math.cos(toRadians(HORIZON))) - 1);
  const centerPitch = Math.acos(distanceToTileZ / distanceToCenter3D);
  const tileCountPitch0 = 2 * integralOfCosXByP(pitchTileLoadingBehavior - 1, 0, toRadians(cameraVerticalFOV / 2));
  const highestPitch = Math.min(toRadians(HORIZON), centerPitch + toRadians(cameraVerticalFOV / 2));
  const lowestPitch = Math.min(highestPitch, centerPitch - toRadians(cameraVerticalFOV / 2));
  const tileCount = integralOfCosXByP(pitchTileLoadingBehavior - 1, lowestPitch, highestPitch);
  const fovScale = Math.max(0.5, Math.cos(toRadians(cameraVerticalFOV / 2)));
  const fewer = scaleZoom(Math.max(1, tileCount / tileCountPitch0 / COUNT_RATIO)) / 2;
  const zoomAt = (requestedCenterZoom, distanceToTile2D) => {
    const thisTilePitch = Math.atan(distanceToTile2D / distanceToTileZ);
    const distanceToTile3D = Math.hypot(distanceToTile2D, distanceToTileZ);
    let thisTileDesiredZ = requestedCenterZoom;
    thisTileDesiredZ = thisTileDesiredZ + scaleZoom(distanceToCenter3D / distanceToTile3D / fovScale);
    thisTileDesiredZ += (pitchTileLoadingBehavior * scaleZoom(Math.cos(thisTilePitch))) / 2;
    thisTileDesiredZ -= fewer;
    return thisTileDesiredZ;
  };
  // The zoom wanted falls as the tile lies farther (for any field of view a screen has).
  zoomAt.shrinks = pitchTileLoadingBehavior > 0 && Number.isFinite(pitchTileLoadingBehavior) && distanceToCenter3D > 0 && distanceToTileZ > 0;
  return zoomAt;
}

// MapLibre's own lookup with its last step, the height at a zoom, caught to learn the zoom; the
// tiles' lowest and highest ground taken from `bounds` where known.
function zoomChosen(terrain, own, lnglat, transform, bounds) {
  let zoom = 0;
  const ownBounds = terrain.getMinMaxElevation;
  const lent = {
    getElevationForLngLatZoom: (_, z) => {
      zoom = z;
      return 0;
    },
    getMinMaxElevation(tileID) {
      let b = bounds.get(tileID.key);
      if (!b) bounds.set(tileID.key, (b = ownBounds.call(terrain, tileID)));
      return b;
    },
  };
  lending(terrain, lent, () => own.call(terrain, lnglat, transform));
  return zoom;
}

// Calls `fn` with `lent`'s functions set on `target` as its own, and puts back what was there
// before, errors included.
function lending(target, lent, fn) {
  const before = Object.keys(lent).map((name) => [name, Object.prototype.hasOwnProperty.call(target, name), target[name]]);
  Object.assign(target, lent);
  try {
    return fn();
  } finally {
    for (const [name, had, value] of before) {
      if (had) target[name] = value;
      else delete target[name];
    }
  }
}

const emptyGeoJson = (source) => {
  if (!source || source.type !== "geojson" || !source._data) return false;
  const { updateable, geojson } = source._data;
  if (updateable) return updateable.size === 0;
  return !!geojson && geojson.type === "FeatureCollection" && Array.isArray(geojson.features) && !geojson.features.length;
};

// An empty GeoJSON source (the logbook's, a route's, the whiteboard's) would still work out its
// tiles, heights and terrain textures every frame: while the terrain is on it sits out.
function idleWhenEmpty(map) {
  const managers = map.style && map.style.tileManagers;
  const any = managers && Object.values(managers)[0];
  let proto = any && Object.getPrototypeOf(any);
  while (proto && !Object.prototype.hasOwnProperty.call(proto, "update")) proto = Object.getPrototypeOf(proto);
  if (!proto || proto.update[PATCHED]) return;
  const update = proto.update;
  const wrapped = function (transform, terrain) {
    if (!terrain || !this.used || !emptyGeoJson(this._source)) return update.call(this, transform, terrain);
    this.used = false;
    try {
      return update.call(this, transform, terrain);
    } finally {
      this.used = true;
    }
  };
  wrapped[PATCHED] = true;
  proto.update = wrapped;
}

// ---- the ground's height while tilted

const shadePaint = (dark, height) => ({
  "hillshade-illumination-anchor": "map",
  "hillshade-illumination-direction": 315,
  "hillshade-exaggeration": (dark ? 0.5 : 0.4) * height,
  "hillshade-shadow-color": dark ? "#000000" : "#3d4458",
  "hillshade-highlight-color": dark ? "rgba(255,255,255,0.12)" : "#ffffff",
  "hillshade-accent-color": dark ? "#000000" : "#3d4458",
});

// MapLibre holds the camera's ground height through an ease with the terrain on and lets it go
// only at the end of a gesture; the map lets it go whenever nothing eases.
export function letGo(map) {
  if (map.terrain && !map.isEasing()) map._elevationFreeze = false;
}

// The terrain of `map`: `decide()` on every pitch and change of performance mode, `dress()` after a
// change of look or theme, `shown` while the terrain is there (for the credit line). `tiles()` is
// the elevation tiles' template, `perf` the page's performance mode ({ perfOn, onPerf }).
export function groundHeight({ map, tiles, perf, touch = false, look, dark, steady = () => {}, changed = () => {} }) {
  const { perfOn, onPerf } = perf;
  let on = false;
  let shown = false;
  let height = 0;
  let stop = () => {};

  const styleIn = () => !!(map.style && map.style._loaded);
  const under = () => (map.getLayer("pole-caps") ? "pole-caps" : undefined);

  function decide() {
    if (touch || !styleIn()) return;
    const pitch = map.getPitch();
    const wanted = !perfOn("terrain") && (pitch >= TERRAIN_ON || (on && pitch > TERRAIN_OFF));
    if (wanted === on) return;
    if (wanted) turnOn();
    else turnOff();
  }

  function turnOn() {
    const template = tiles();
    if (!template) return;
    on = true;
    if (!map.getSource(SOURCE)) {
      map.addSource(SOURCE, { type: "raster-dem", tiles: [template], tileSize: 256, encoding: "terrarium", maxzoom: 15 });
    }
    if (!map.terrain) {
      height = 0;
      map.setTerrain({ source: SOURCE, exaggeration: 0 });
    }
    if (!shown) {
      shown = true;
      changed();
    }
    dress();
    ease(1);
  }

  function turnOff() {
    on = false;
    ease(0, () => {
      if (on) return;
      map.setTerrain(null);
      if (map.getLayer(SHADE)) map.removeLayer(SHADE);
      if (map.getSource(SOURCE)) map.removeSource(SOURCE);
      shown = false;
      changed();
    });
  }

  function ease(to, then) {
    stop();
    stop = easeFrames(height, to, perfOn("map") ? 1 : EASE_MS, (h) => {
      height = h;
      if (map.terrain) map.terrain.exaggeration = h;
      letGo(map);
      if (map.getLayer(SHADE)) map.setPaintProperty(SHADE, "hillshade-exaggeration", (dark() ? 0.5 : 0.4) * h);
      steady();
      map.triggerRepaint();
    }, then);
  }

  // The hillshade is there while the terrain is, except over Satellite's pictures.
  function dress() {
    if (!shown || !styleIn()) return;
    const wanted = look() !== "satellite";
    const paint = shadePaint(dark(), height);
    if (wanted && !map.getLayer(SHADE)) map.addLayer({ id: SHADE, type: "hillshade", source: SOURCE, paint }, under());
    else if (!wanted && map.getLayer(SHADE)) map.removeLayer(SHADE);
    else if (wanted) for (const [name, value] of Object.entries(paint)) map.setPaintProperty(SHADE, name, value);
  }

  onPerf(decide);
  return {
    decide,
    dress,
    get shown() {
      return shown;
    },
    get height() {
      return height;
    },
  };
}
