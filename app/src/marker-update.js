// MapLibre GL JS 5's markers placed for less. Every marker places itself at every camera change,
// and MapLibre's own placing also asks whether the whole style has loaded (which walks every
// source's tiles), and requests its own animation frame for the test against the terrain (an
// AbortController, a listener, a promise and a frame per marker per camera change). Here the
// loaded test is made only where its answer is used, the markers' tests share one frame per map,
// the screen point off the ground is found once, and the style is written only when it changes.
// Where they land, their opacity and its 100 ms throttle, their events and `remove()` are
// MapLibre's own. Should the lighter placing ever fail, MapLibre's own takes over for good.

const LIGHTER = Symbol("tbn.lighterMarker");
// What a marker's element was last given, to write only what changed.
const SHOWN = Symbol("tbn.markerShown");

// MapLibre's translation of a marker's element for each anchor, in per cent of its size.
const ANCHOR = {
  center: [-50, -50],
  top: [-50, 0],
  "top-left": [0, 0],
  "top-right": [-100, 0],
  bottom: [-50, -100],
  "bottom-left": [0, -100],
  "bottom-right": [-100, -100],
  left: [0, -50],
  right: [-100, -50],
};

// Replaces `gl.Marker` with a subclass whose placing does the above; once, and only for the
// MapLibre it was written for. Markers made before keep MapLibre's own placing.
export function lighterMarkers(gl) {
  const Own = gl && gl.Marker;
  if (!Own || Own[LIGHTER] || typeof gl.LngLat !== "function") return;
  const version = typeof gl.getVersion === "function" ? gl.getVersion() : "";
  if (!/^5\./.test(version)) return;
  let failed = false;
  class Marker extends Own {
    constructor(options) {
      super(options);
      const own = this._update;
      if (typeof own !== "function") return;
      this._update = (e) => {
        if (failed) return ownUpdate(this, own, e);
        try {
          return place(this, e, gl);
        } catch (error) {
          failed = true;
          console.warn("map: markers placed by MapLibre's own update from now on:", error && error.message ? error.message : error);
          return ownUpdate(this, own, e);
        }
      };
    }
  }
  Marker[LIGHTER] = true;
  gl.Marker = Marker;
}

// MapLibre's own placing writes all of it into `transform`: what the lighter one put in `translate`
// is let go.
function ownUpdate(m, own, e) {
  if (m[SHOWN]) {
    m._element.style.translate = "";
    m[SHOWN] = undefined;
  }
  return own(e);
}

// MapLibre's marker `_update`, step for step.
function place(m, e, gl) {
  const map = m._map;
  if (!map) return;
  const type = e && e.type;
  if (type === "terrain" || (type === "render" && !(map.loaded() && !map.isMoving()))) map.once("render", m._update);
  const tr = map.transform;
  const flat = wrap(m, tr, gl);
  const terrain = map.style && map.terrain;
  m._flatPos = m._pos = screenPoint(tr, m._lngLat, terrain, gl.Point)._add(m._offset);
  if (map.terrain) m._flatPos = (flat || screenPoint(tr, m._lngLat, null, gl.Point))._add(m._offset);
  // Rounded only when the camera comes to rest or the marker is placed anew: rounding while
  // zooming makes the markers stutter.
  if (!m._subpixelPositioning && (!e || type === "moveend")) m._pos = m._pos.round();
  show(m, map);
  opacityNextFrame(m, map, type === "moveend");
}

// MapLibre writes the anchor, the place and the turn as one transform, parsed again at every
// frame. Here the place goes in a property of its own (translations commute, so the element lands
// on the same pixel), and only what changed is written, compared as numbers. A marker turned by 0°
// both ways has its anchor in `translate` and its place alone as the transform, which is parsed on a
// quicker path; a turned one has its place in `translate` and the rest as the transform.
function show(m, map) {
  const alignRotation = m._rotationAlignment;
  const alignPitch = m._pitchAlignment;
  const turnKind = alignRotation === "viewport" || alignRotation === "auto" ? 1 : alignRotation === "map" ? 2 : 0;
  const turn = turnKind === 1 ? m._rotation : turnKind === 2 ? m._rotation - map.getBearing() : 0;
  const tiltKind = alignPitch === "viewport" || alignPitch === "auto" ? 1 : alignPitch === "map" ? 2 : 0;
  const tilt = tiltKind === 2 ? map.getPitch() : 0;
  let was = m[SHOWN];
  if (!was) m[SHOWN] = was = { style: m._element.style, anchor: undefined, turnKind: -1, turn: 0, tiltKind: -1, tilt: 0, level: undefined, x: NaN, y: NaN };
  const style = was.style;
  const level = turn === 0 && tilt === 0;
  if (was.anchor !== m._anchor || was.turnKind !== turnKind || was.turn !== turn || was.tiltKind !== tiltKind || was.tilt !== tilt) {
    const [ax, ay] = ANCHOR[m._anchor];
    if (level) style.translate = `${ax}% ${ay}%`;
    else {
      const rotation = turnKind ? `rotateZ(${turn}deg)` : "";
      const pitch = tiltKind === 1 ? "rotateX(0deg)" : tiltKind === 2 ? `rotateX(${tilt}deg)` : "";
      style.transform = `translate(${ax}%,${ay}%) ${pitch} ${rotation}`;
    }
    if (level !== was.level) was.x = was.y = NaN;
    Object.assign(was, { anchor: m._anchor, turnKind, turn, tiltKind, tilt, level });
  }
  const { x, y } = m._pos;
  if (was.x !== x || was.y !== y) {
    if (level) style.transform = `translate(${x}px, ${y}px)`;
    else style.translate = `${x}px ${y}px`;
    was.x = x;
    was.y = y;
  }
}

// MapLibre's choice among the world's copies for a marker: the one nearest where it stood, moved
// toward the centre until it is on screen. Sets `m._lngLat` and returns its flat screen point when
// that was found on the way (null otherwise). The copies are weighed as numbers once the
// transform is trusted.
function wrap(m, tr, gl) {
  const at = m._lngLat;
  if (!tr.getCoveringTilesDetailsProvider().allowWorldCopies()) {
    m._lngLat = at && at.wrap();
    return null;
  }
  const { LngLat, Point } = gl;
  const original = new LngLat(at.lng, at.lat);
  const lat = original.lat;
  let lng = original.lng;
  const prior = m._flatPos;
  let flat = null;
  if (prior && trusted(tr)) {
    const matrix = tr._pixelMatrix;
    const worldSize = tr.worldSize;
    const y = mercatorY(lat);
    sums(matrix, worldSize, lng, y, 0);
    flat = new Point(sx, sy);
    const delta = apart(prior);
    sums(matrix, worldSize, lng - 360, y, 0);
    if (apart(prior) < delta) lng -= 360;
    else {
      sums(matrix, worldSize, lng + 360, y, 0);
      if (apart(prior) < delta) lng += 360;
    }
  } else if (prior) {
    const left = new LngLat(lng - 360, lat);
    const right = new LngLat(lng + 360, lat);
    flat = screenPoint(tr, original, null, Point);
    const delta = flat.distSqr(prior);
    if (screenPoint(tr, left, null, Point).distSqr(prior) < delta) lng = left.lng;
    else if (screenPoint(tr, right, null, Point).distSqr(prior) < delta) lng = right.lng;
  }
  while (Math.abs(lng - tr.center.lng) > 180) {
    const pos = tr.locationToScreenPoint(new LngLat(lng, lat));
    if (pos.x >= 0 && pos.y >= 0 && pos.x <= tr.width && pos.y <= tr.height) break;
    if (lng > tr.center.lng) lng -= 360;
    else lng += 360;
  }
  if (lng !== original.lng) {
    const ll = new LngLat(lng, lat);
    if (tr.isPointOnMapSurface(tr.locationToScreenPoint(ll))) {
      m._lngLat = ll;
      return null;
    }
  }
  m._lngLat = original;
  return flat;
}

// MapLibre's flat map's screen point of a place (on the ground under `terrain`, if given): its
// sums in its order, so the very same numbers, but with the place's Mercator y worked out once for
// the copies of a place and nothing made but the point. Only for a transform whose kind gave
// MapLibre's own points for its first places; any other (the globe's) is left to MapLibre.
const TRIAL = 32;
const trials = new WeakMap();
let trustedTransform = null;
let memoLat = NaN;
let memoY = NaN;
// The last point summed, as numbers.
let sx = 0;
let sy = 0;

function trusted(tr) {
  if (tr === trustedTransform) return true;
  if (!(trials.get(Object.getPrototypeOf(tr)) >= TRIAL)) return false;
  trustedTransform = tr;
  return true;
}

function mercatorY(lat) {
  if (lat !== memoLat) {
    memoY = (180 - (180 / Math.PI) * Math.log(Math.tan(Math.PI / 4 + (lat * Math.PI) / 360))) / 360;
    memoLat = lat;
  }
  return memoY;
}

function sums(m, worldSize, lng, mercY, z) {
  const x = ((180 + lng) / 360) * worldSize;
  const y = mercY * worldSize;
  const px = m[0] * x + m[4] * y + m[8] * z + m[12];
  const py = m[1] * x + m[5] * y + m[9] * z + m[13];
  const pw = m[3] * x + m[7] * y + m[11] * z + m[15];
  sx = px / pw;
  sy = py / pw;
}

// Point's distSqr from the last point summed to `p`.
function apart(p) {
  const dx = p.x - sx;
  const dy = p.y - sy;
  return dx * dx + dy * dy;
}

function screenPoint(tr, ll, terrain, Point) {
  const trust = trusted(tr);
  let kind, tried, theirs;
  if (!trust) {
    kind = Object.getPrototypeOf(tr);
    tried = trials.get(kind) ?? (typeof tr.coordinatePoint === "function" && tr._pixelMatrix ? 0 : -1);
    theirs = tr.locationToScreenPoint(ll, terrain);
    if (tried < 0) return theirs;
  }
  const z = terrain ? terrain.getElevationForLngLat(ll, tr) : 0;
  sums(terrain ? tr._pixelMatrix3D : tr._pixelMatrix, tr.worldSize, ll.lng, mercatorY(ll.lat), z);
  if (trust) return new Point(sx, sy);
  trials.set(kind, sx === theirs.x && sy === theirs.y ? tried + 1 : -1);
  return theirs;
}

// The markers' tests against the terrain, each as MapLibre would run it at the next frame, in the
// order asked, in one frame per map. A marker removed meanwhile is skipped, as MapLibre's would.
const waiting = new WeakMap();

function opacityNextFrame(m, map, force) {
  let next = waiting.get(map);
  if (!next) waiting.set(map, (next = { markers: [], forces: [], asked: false }));
  next.markers.push(m);
  next.forces.push(force);
  if (next.asked) return;
  next.asked = true;
  (map._ownerWindow || window).requestAnimationFrame(() => {
    const { markers, forces } = next;
    next.markers = [];
    next.forces = [];
    next.asked = false;
    for (let i = 0; i < markers.length; i++) {
      try {
        markers[i]._updateOpacity(forces[i]);
      } catch {
        // As MapLibre's: a marker gone from its map has nothing to test.
      }
    }
  });
}
