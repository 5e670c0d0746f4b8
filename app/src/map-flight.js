// The flight in progress on the map: the path flown so far, the aircraft drawn as its kind and
// turned to its heading, and where it touched down. In the Flight view the map follows the
// aircraft, keeping it right of the panel, until the pilot drags the map away.
import { perfOn, glide } from "./perf.js";
import { icon, near, putAttribute } from "./shared.js";
import { frameHold } from "./map-hold.js";
import { planeSvg } from "./map-planes.js";

export const FOLLOW_SLACK_PX = 30;
export const POLAR_FOLLOW = 84;
export const MAX_ZOOM = 16;
export const MAX_ZOOM_3D = 19;
// The path's newest points lie under the aircraft's marker (34 px and more) until they are this
// far from it on the screen.
export const TRACK_HIDDEN_PX = 6;
// While the map steps after the aircraft, a path due is given at its next step: the map then mostly
// has it in that step's frame, where given between steps it costs frames of its own. A reading
// still gives it once it is this far behind, should no step come.
export const TRACK_OWED_PX = 2 * TRACK_HIDDEN_PX;
// A path given in a step comes back from MapLibre's worker just after the step's frame, and then
// costs a frame of its own: where steps come seconds apart (cruise at the first zoom) the step's
// frame waits for it, this long at most. Where they come faster, as close in, nothing waits.
const TRACK_HOLD_MS = 100;
const SPARSE_STEPS_MS = 250;

const TRACK_ID = 1;

const clampLat = (lat) => Math.max(-POLAR_FOLLOW, Math.min(POLAR_FOLLOW, lat));

// Where a flight touched down: its landing's tone, score and word.
export function touchBadge() {
  const node = document.createElement("div");
  node.className = "touch";
  node.append(icon("flight_land", true));
  return new window.maplibregl.Marker({ element: node, anchor: "center" });
}

export function dressBadge(badge, t) {
  const node = badge.getElement();
  putAttribute(node, "data-tone", t.tone || "");
  const head = Number.isFinite(t.score) ? `Landing ${t.score}/100` : "Touched down";
  putAttribute(node, "title", t.word ? `${head} · ${t.word}` : head);
}

export function flightLayer(ctx) {
  let plane = null;
  let planeKind = undefined;
  let planeAt = null;
  let planeHeading = 0;
  let livePath = [];
  let liveBounds = null;
  let trackShown = undefined;
  let trackDrawn = null;
  let trackSet = 0;
  let trackRebuilt = false;
  let lastReading = null;
  let smooth = false;
  let badge = null;

  const trackHold = frameHold(ctx.map, "live-track");

  const lastPoint = () => (livePath.length ? livePath[livePath.length - 1] : null);

  function extend(b, [lon, lat]) {
    if (!b) return [lon, lat, lon, lat];
    return [Math.min(b[0], lon), Math.min(b[1], lat), Math.max(b[2], lon), Math.max(b[3], lat)];
  }

  // The path grows by what is new; a new array (a new flight) rebuilds it. Its version says whether
  // it changed at all, as the array may come anew with each State.
  function takeTrack(track, version) {
    if (version === trackShown && (version !== undefined || track === trackDrawn)) return;
    const list = Array.isArray(track) ? track : [];
    if (list === trackDrawn && livePath.length && list.length >= livePath.length) {
      for (let i = livePath.length; i < list.length; i++) {
        const p = [near(list[i].lon, livePath[livePath.length - 1][0]), list[i].lat];
        livePath.push(p);
        liveBounds = extend(liveBounds, p);
      }
    } else {
      livePath = ctx.unwrapLine(list.map((p) => [p.lon, p.lat]));
      liveBounds = null;
      if (livePath.length >= 2) for (const p of livePath) liveBounds = extend(liveBounds, p);
      trackRebuilt = true;
    }
    trackShown = version;
    trackDrawn = list;
  }

  // Points the map hasn't been given wait while all of them, and the line's end, lie under the
  // aircraft: at cruise they come a pixel or two apart, and each new path costs the map frames.
  function hiddenUnderPlane(within) {
    if (!plane || !lastReading || trackRebuilt) return false;
    const at = ctx.map.project(lastReading.at);
    for (let i = Math.max(0, trackSet - 1); i < livePath.length; i++) {
      const p = ctx.map.project(livePath[i]);
      if (!(Math.hypot(p.x - at.x, p.y - at.y) < within)) return false;
    }
    return true;
  }

  function showTrack(within = TRACK_HIDDEN_PX) {
    if ((trackSet === livePath.length && !trackRebuilt) || hiddenUnderPlane(within)) return;
    const grew = !trackRebuilt && trackSet >= 2 && livePath.length >= 2;
    trackSet = livePath.length;
    trackRebuilt = false;
    const source = ctx.map.getSource("live-track");
    // A copy, as the path grows in place. A path that only grew is given as a change of its line:
    // the map then cuts again only the tiles the line crosses, which come back within the frame,
    // where new data has it cut every tile in view, in frames of their own.
    const line = livePath.length >= 2 ? ctx.line(livePath.slice()) : null;
    if (grew) source.updateData({ update: [{ id: TRACK_ID, newGeometry: line }] });
    else source.setData(line ? { type: "Feature", id: TRACK_ID, properties: {}, geometry: line } : ctx.empty);
    if (grew && stepping() && trackHold.sinceFrame() >= SPARSE_STEPS_MS) trackHold.hold(TRACK_HOLD_MS);
  }
  ctx.map.on("zoom", () => showTrack());
  ctx.map.on("pitch", () => showTrack());
  ctx.map.on("move", () => {
    if (stepping()) showTrack();
  });

  function dress(kind) {
    const node = plane.getElement();
    node.replaceChildren();
    const art = planeSvg(kind, "plane-art");
    if (art) {
      node.className = "plane plane--" + kind;
      node.append(art);
    } else {
      node.className = "plane";
      const shape = document.createElement("span");
      shape.className = "plane-shape";
      const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
      svg.setAttribute("viewBox", "0 0 100 100");
      svg.setAttribute("aria-hidden", "true");
      const path = document.createElementNS("http://www.w3.org/2000/svg", "path");
      const shapes = window.M3Shapes;
      const cookie = () => (shapes && shapes.loaded ? shapes.path("cookie9", 100) : "M50 0a50 50 0 1 1 0 100a50 50 0 1 1 0-100z");
      path.setAttribute("d", cookie());
      if (shapes && !shapes.loaded && shapes.ready) shapes.ready.then(() => path.setAttribute("d", cookie()));
      svg.append(path);
      shape.append(svg, icon("flight", true));
      node.append(shape);
    }
    planeKind = kind;
  }

  // The aircraft drawn at a place and heading, between readings too.
  function draw(at, heading) {
    if (!plane) return;
    plane.setLngLat(at);
    planeHeading = heading;
    plane.setRotation(ctx.globe ? ctx.globe.planeAngle(at, heading) : heading);
    if (ctx.mode === "flight" && ctx.following) planeAt = at;
  }

  // The aircraft turned again for the projection: on the globe to its heading as the screen shows it.
  function turn() {
    if (!plane || !Number.isFinite(planeHeading)) return;
    plane.setRotation(ctx.globe.planeAngle(plane.getLngLat().toArray(), planeHeading, plane.getRotation()));
  }

  function mayBeSmooth(at) {
    return !perfOn("map") && Math.abs(at[1]) <= POLAR_FOLLOW;
  }

  const followed = () => ctx.mode === "flight" && ctx.following && !!plane && !!lastReading && smooth;
  // Whether the map moves after the aircraft a step at a time, rather than gliding once it is off.
  const stepping = () => followed() && !ctx.camera.slack();

  function tellCamera() {
    ctx.camera.following(followed());
  }

  // The followed thing kept in view without frame-by-frame following: the map glides only once it
  // is 30 px off its spot; over a pole the centre stays and the map zooms out just enough.
  function keepInView(at) {
    const map = ctx.map;
    if (map.isMoving()) return;
    const canvas = map.getCanvas();
    const w = canvas.clientWidth;
    const h = canvas.clientHeight;
    const centre = map.getCenter();
    const place = [near(at[0], centre.lng), at[1]];
    const p = map.project(place);
    if (Math.abs(at[1]) > POLAR_FOLLOW) {
      const dx = Math.abs(p.x - w / 2);
      const dy = Math.abs(p.y - h / 2);
      if (dx <= 0.42 * w && dy <= 0.42 * h) return;
      const out = Math.log2(Math.max(dx / (0.3 * w), dy / (0.3 * h)));
      map.easeTo({ zoom: map.getZoom() - out, duration: glide(500) });
      return;
    }
    const spot = ctx.spot();
    if (Math.hypot(p.x - spot[0], p.y - spot[1]) <= FOLLOW_SLACK_PX) return;
    const options = { center: place, offset: [ctx.room() / 2, 0], duration: glide(500) };
    if (Math.abs(place[0] - centre.lng) > 90 && Math.abs(place[1]) > 70) {
      options.bearing = map.getBearing() + (place[0] - centre.lng) * (place[1] > 0 ? 1 : -1);
    }
    map.easeTo(options);
  }

  function placeBadge(t) {
    if (!t || !Number.isFinite(t.lat) || !Number.isFinite(t.lon)) {
      if (badge) badge.remove();
      badge = null;
      return;
    }
    if (!badge) {
      badge = touchBadge();
      badge.setLngLat([t.lon, t.lat]).addTo(ctx.map);
    }
    const end = lastPoint();
    const lon = end ? near(t.lon, end[0]) : t.lon;
    const was = badge.getLngLat();
    if (was.lng !== lon || was.lat !== t.lat) badge.setLngLat([lon, t.lat]);
    dressBadge(badge, t);
  }

  function live(args) {
    const map = ctx.map;
    takeTrack(args.track, args.trackVersion);
    const start = livePath.length ? livePath[0][0] : undefined;
    ctx.route.draw(args, start);
    placeBadge(args.touchdown);
    if (!Array.isArray(args.at) || !Number.isFinite(args.at[0]) || !Number.isFinite(args.at[1])) {
      if (plane) plane.remove();
      plane = null;
      planeKind = undefined;
      planeAt = null;
      lastReading = null;
      showTrack();
      ctx.camera.reading(null);
      tellCamera();
      return;
    }
    const end = lastPoint();
    const at = [end ? near(args.at[0], end[0]) : args.at[0], args.at[1]];
    if (!plane) {
      const node = document.createElement("div");
      plane = new window.maplibregl.Marker({ element: node, rotationAlignment: "map", pitchAlignment: "map", anchor: "center" });
      plane.setLngLat(at).addTo(map);
      dress(args.kind || null);
    } else if ((args.kind || null) !== planeKind) {
      dress(args.kind || null);
    }
    const heading = Number.isFinite(args.heading) ? args.heading : 0;
    lastReading = { at, heading };
    const first = !planeAt;
    smooth = mayBeSmooth(at);
    if (smooth) ctx.camera.reading(at, heading);
    else {
      ctx.camera.reading(null);
      draw(at, heading);
    }
    if (ctx.mode === "flight" && ctx.following) {
      if (first) {
        planeAt = at;
        map.easeTo({ center: [at[0], clampLat(at[1])], zoom: Math.max(map.getZoom(), 6), offset: [ctx.room() / 2, 0], duration: 0 });
      } else if (!smooth || ctx.camera.slack()) {
        keepInView(at);
      }
    }
    showTrack(stepping() ? TRACK_OWED_PX : TRACK_HIDDEN_PX);
    tellCamera();
    if (ctx.simLayout) ctx.simLayout.near(at, args.attitude);
  }

  function recentre() {
    ctx.setFollowing(true);
    const map = ctx.map;
    if (lastReading) {
      const at = lastReading.at;
      map.easeTo({
        center: [at[0], clampLat(at[1])],
        zoom: Math.max(map.getZoom(), 6),
        offset: [ctx.room() / 2, 0],
        duration: glide(600),
      });
    } else if (liveBounds) {
      map.fitBounds(
        [
          [liveBounds[0], liveBounds[1]],
          [liveBounds[2], liveBounds[3]],
        ],
        { padding: { left: ctx.room() + 40, top: 60, right: 80, bottom: 60 }, maxZoom: 10, duration: glide(600) },
      );
    }
    tellCamera();
  }

  function lookAt(lon, lat) {
    ctx.setFollowing(false);
    const map = ctx.map;
    map.easeTo({
      center: [near(lon, map.getCenter().lng), lat],
      zoom: Math.max(map.getZoom(), 7),
      offset: [ctx.room() / 2, 0],
      duration: glide(600),
    });
  }

  function panelChanged() {
    if (ctx.mode !== "flight" || !ctx.following || !planeAt || !plane) return;
    const at = plane.getLngLat();
    ctx.map.easeTo({ center: [at.lng, clampLat(at.lat)], offset: [ctx.room() / 2, 0], duration: glide(400) });
  }

  function perfChanged() {
    if (!lastReading) return;
    const now = mayBeSmooth(lastReading.at);
    if (!now && smooth) {
      ctx.camera.reading(null);
      draw(lastReading.at, lastReading.heading);
    }
    smooth = now;
    tellCamera();
  }

  // What a hand turn goes round while following: the aircraft.
  const target = () => (ctx.mode === "flight" && ctx.following && plane ? ctx.camera.shown || lastReading.at : null);

  return {
    live,
    recentre,
    lookAt,
    panelChanged,
    perfChanged,
    tellCamera,
    keepInView,
    draw,
    turn,
    target,
    marker: () => (plane ? plane.getElement() : null),
    state: () => ({
      at: plane ? plane.getLngLat().toArray() : null,
      heading: planeHeading,
      kind: planeKind === undefined ? null : planeKind,
      path: livePath.length,
      bounds: liveBounds,
    }),
  };
}
