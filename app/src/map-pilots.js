// Everyone else flying now, on the map: a small plane of its kind per pilot shown, turned the way
// it heads and named on hover, friends' and group members' in their own colours; the pilot the
// panel tracks followed, with its planned way, the way it has come and its bank for the 3D plane.
import { routeOf } from "./map-route.js";
import { planeSvg } from "./map-planes.js";
import { namedFixes, pilotSubject, pilotWay, turnOf } from "./map-pilots-geo.js";
import { shows } from "./mapkinds.js";
import { glide } from "./perf.js";
import { greatCircle, icon } from "./shared.js";

export const TURN_STEP_DEG = 0.25;
export const FOLLOW_MS = 700;
export const FOLLOW_ZOOM = 5;
const POLAR = 84;
const GLOBE_TURN_ZOOM = 9;
const ON_SCREEN_PX = 40;
const COVERED_OPACITY = "0.2";
const SOCIAL = ["flight", "pilot", "friends"];

const finite = (v) => typeof v === "number" && Number.isFinite(v);
const wrap180 = (d) => ((((d + 180) % 360) + 360) % 360) - 180;

export function pilotsLayer(ctx) {
  const entries = new Map();
  let section = null;
  let seen = null;
  let chosen = null;
  let heard = null;
  let reached = false;
  let turnFrame = 0;
  let generation = 0;

  const map = () => ctx.map;
  const drawn = () => !!ctx.map && !!ctx.map.getSource("pilot-route");
  const social = () => SOCIAL.includes(ctx.mode);

  // ---- layers

  function paint() {
    const p = ctx.p;
    const t = p.tertiary || "#efb8c8";
    const s = p.surface || "#141218";
    return {
      "pilot-way": { "line-color": t, "line-width": 3, "line-opacity": 0.75, "line-dasharray": [2, 2.2] },
      "pilot-track": { "line-color": t, "line-width": 3.5 },
      "pilot-ends": { "circle-radius": 4.5, "circle-color": s, "circle-stroke-color": t, "circle-stroke-width": 2.5 },
      "pilot-fixes": { "circle-radius": 3, "circle-color": s, "circle-stroke-color": t, "circle-stroke-width": 2 },
      "pilot-fix-names": { "text-color": t, "text-halo-color": s, "text-halo-width": 1.6 },
    };
  }

  function layers() {
    const m = map();
    m.addSource("pilot-route", { type: "geojson", data: ctx.empty });
    ctx.guard(m.getSource("pilot-route"));
    const pt = paint();
    const kind = (k) => ["==", ["get", "kind"], k];
    const under = m.getLayer("live-halo") ? "live-halo" : undefined;
    m.addLayer({ id: "pilot-way", type: "line", source: "pilot-route", filter: kind("way"), layout: { "line-cap": "round" }, paint: pt["pilot-way"] }, under);
    m.addLayer(
      { id: "pilot-track", type: "line", source: "pilot-route", filter: kind("track"), layout: { "line-cap": "round", "line-join": "round" }, paint: pt["pilot-track"] },
      under,
    );
    m.addLayer({ id: "pilot-ends", type: "circle", source: "pilot-route", filter: kind("end"), paint: pt["pilot-ends"] });
    m.addLayer({ id: "pilot-fixes", type: "circle", source: "pilot-route", filter: kind("fix"), paint: pt["pilot-fixes"] });
    m.addLayer({
      id: "pilot-fix-names",
      type: "symbol",
      source: "pilot-route",
      minzoom: 4,
      filter: kind("fix"),
      layout: {
        "text-field": ["get", "ident"],
        "text-font": ["Noto Sans Bold"],
        "text-size": 11,
        "text-anchor": "bottom",
        "text-offset": [0, -0.55],
        "text-padding": 3,
      },
      paint: pt["pilot-fix-names"],
    });
    m.on("move", turnSoon);
    for (const type of ["move", "moveend", "resize"]) m.on(type, positionAll);
    if (section) {
      seen = `${section.version}:${section.shown}`;
      redraw(section);
    }
  }

  function repaint() {
    if (!drawn()) return;
    for (const [id, props] of Object.entries(paint())) for (const [k, v] of Object.entries(props)) map().setPaintProperty(id, k, v);
  }

  function modeChanged() {
    if (!drawn()) return;
    const on = social() ? "visible" : "none";
    for (const id of ["pilot-way", "pilot-track", "pilot-ends", "pilot-fixes", "pilot-fix-names"]) map().setLayoutProperty(id, "visibility", on);
    for (const e of entries.values()) {
      e.element.classList.toggle("is-hidden", !social());
      e.flags = -1;
    }
    // The panel may track a pilot before it shows the tracking view.
    if (chosen !== null) follow();
  }

  // ---- the planes

  const isGlobe = () => {
    const p = map().getProjection?.();
    return !!p && p.type === "globe";
  };

  // The angle a plane is drawn at: on the globe its heading as the screen shows it there.
  function angleOf(plane, globe) {
    const heading = finite(plane.heading) ? plane.heading : 0;
    if (!globe) return heading;
    const m = map();
    const a = m.project([plane.lon, plane.lat]);
    const r = (heading * Math.PI) / 180;
    const step = 0.01;
    const b = m.project([plane.lon + (step * Math.sin(r)) / Math.max(0.01, Math.cos((plane.lat * Math.PI) / 180)), plane.lat + step * Math.cos(r)]);
    return (Math.atan2(b.x - a.x, a.y - b.y) * 180) / Math.PI;
  }

  function turn(e, force, globe = isGlobe()) {
    // A marker off the screen is turned once it comes back on (see position).
    if (!force && e.off && e.turned !== null) {
      e.late = true;
      return;
    }
    e.late = false;
    const angle = angleOf(e.plane, globe);
    if (!force && e.turned !== null && Math.abs(wrap180(angle - e.turned)) < TURN_STEP_DEG) return;
    e.turned = angle;
    e.element.style.setProperty("--heading", `${angle}deg`);
  }

  // While the globe moves further out than zoom 9, the markers on the screen are turned again,
  // at most once a frame.
  function turnSoon() {
    if (turnFrame || !entries.size || !isGlobe() || map().getZoom() > GLOBE_TURN_ZOOM) return;
    turnFrame = requestAnimationFrame(() => {
      turnFrame = 0;
      const m = map();
      const canvas = m.getCanvas();
      const [w, h] = [canvas.clientWidth, canvas.clientHeight];
      for (const e of entries.values()) {
        if (e.element.classList.contains("is-hidden")) continue;
        const p = m.project([e.plane.lon, e.plane.lat]);
        if (p.x < -ON_SCREEN_PX || p.y < -ON_SCREEN_PX || p.x > w + ON_SCREEN_PX || p.y > h + ON_SCREEN_PX) continue;
        if (m.transform?.isPointOccluded?.(m.unproject(p)) || e.element.style.opacity === "0") continue;
        turn(e, false, true);
      }
    });
  }

  // The globe turned on or off: every marker turned again once the map has its new projection.
  function turnAll() {
    requestAnimationFrame(() => {
      if (!drawn()) return;
      positionAll();
      for (const e of entries.values()) turn(e, true);
    });
  }

  function dress(e, kind) {
    const art = planeSvg(kind, "pilot-art");
    if (art) e.element.replaceChildren(art);
    else {
      const badge = document.createElement("span");
      badge.className = "pilot-badge";
      badge.append(icon("flight", true));
      e.element.replaceChildren(badge);
    }
    e.kind = kind;
  }

  function make(plane) {
    const element = document.createElement("div");
    // The map's own marker class for its placing rules; this layer moves the markers itself.
    element.className = "pilot maplibregl-marker";
    const code = plane.code;
    element.addEventListener("click", (event) => {
      event.stopPropagation();
      ctx.handlers.pilot(code);
    });
    map().getCanvasContainer().append(element);
    // Plain fields compared with what was last written, so that a new set of planes allocates
    // nothing for a plane that hasn't changed.
    const e = {
      element,
      lon: plane.lon,
      lat: plane.lat,
      x: 0,
      y: 0,
      placedOnce: false,
      off: false,
      late: false,
      covered: false,
      plane,
      kind: undefined,
      turned: null,
      turn: null,
      bank: 0,
      flags: -1,
      callsign: undefined,
      name: undefined,
      title: null,
      gen: 0,
    };
    position(e, map(), isGlobe());
    return e;
  }

  const off = (p, w, h) => p.x < -ON_SCREEN_PX || p.y < -ON_SCREEN_PX || p.x > w + ON_SCREEN_PX || p.y > h + ON_SCREEN_PX;

  // One marker put at its plane's place on the screen: on the flat map the copy of the world
  // nearest the centre, on the globe faded when behind it. A marker left off the canvas and
  // still off it isn't written to: thousands of them would otherwise be styled every frame.
  function position(e, m, globe, moving = false) {
    let lon = e.lon;
    if (!globe) {
      const centre = m.transform.center.lng;
      lon = centre + wrap180(lon - centre);
    }
    const p = m.project([lon, e.lat]);
    const [w, h] = [m.transform.width, m.transform.height];
    const away = off(p, w, h);
    if (e.placedOnce && away && e.off) return;
    e.off = away;
    const x = moving ? p.x : Math.round(p.x);
    const y = moving ? p.y : Math.round(p.y);
    // A step of less than a pixel shows nothing: most planes of a new set haven't moved that far.
    if (!e.placedOnce || e.x !== x || e.y !== y) {
      e.placedOnce = true;
      e.x = x;
      e.y = y;
      e.element.style.transform = `translate(-50%, -50%) translate(${x}px, ${y}px)`;
    }
    if (e.late && !away) turn(e, false, globe);
    const covered = globe && !!m.transform.isLocationOccluded?.(new window.maplibregl.LngLat(lon, e.lat));
    if (covered !== e.covered) {
      e.covered = covered;
      e.element.style.opacity = covered ? COVERED_OPACITY : "";
      e.element.classList.toggle("maplibregl-marker-covered", covered);
    }
  }

  function positionAll(event) {
    if (!drawn() || !entries.size) return;
    const m = map();
    const globe = isGlobe();
    const moving = !!event && event.type === "move";
    for (const e of entries.values()) position(e, m, globe, moving);
  }

  const placed = (plane) => plane && plane.code !== null && plane.code !== undefined && finite(plane.lat) && finite(plane.lon);

  const said = (t) => t !== null && t !== undefined && String(t) !== "";

  function titleOf(callsign, name) {
    if (said(callsign) && said(name)) return `${callsign} · ${name}`;
    return said(callsign) ? String(callsign) : said(name) ? String(name) : "";
  }

  // Each set touches only what changed on a marker since it was last written: its class, its
  // place on the screen (rounded as drawn), its turn and its title.
  function redraw(s) {
    const shown = s.shown;
    const planes = Array.isArray(s.planes) ? s.planes : [];
    const gen = ++generation;
    const m = map();
    const globe = isGlobe();
    const hidden = social() ? 0 : 4;
    for (let i = 0; i < planes.length; i++) {
      const plane = planes[i];
      if (!placed(plane) || !shows(plane, shown)) continue;
      const code = typeof plane.code === "string" ? plane.code : String(plane.code);
      let e = entries.get(code);
      if (!e) {
        e = make(plane);
        entries.set(code, e);
      }
      e.gen = gen;
      e.plane = plane;
      const kind = plane.kind || null;
      if (kind !== e.kind) dress(e, kind);
      const isChosen = code === chosen;
      const flags = (plane.friend ? 1 : 0) | (plane.group ? 2 : 0) | hidden | (isChosen ? 8 : 0);
      if (flags !== e.flags) {
        const cls = e.element.classList;
        cls.toggle("is-friend", !!plane.friend);
        cls.toggle("is-group", !!plane.group);
        cls.toggle("is-hidden", hidden !== 0);
        cls.toggle("is-chosen", isChosen);
        e.flags = flags;
      }
      if (e.lon !== plane.lon || e.lat !== plane.lat) {
        e.lon = plane.lon;
        e.lat = plane.lat;
        position(e, m, globe);
      }
      turn(e, false, globe);
      const name = plane.pilot ? plane.pilot.name : undefined;
      if (e.callsign !== plane.callsign || e.name !== name || e.title === null) {
        e.callsign = plane.callsign;
        e.name = name;
        const title = titleOf(plane.callsign, name);
        if (e.title !== title) e.element.title = e.title = title;
      }
      if (isChosen) {
        const t = turnOf(e.turn, plane, Date.now());
        e.turn = t.turn;
        e.bank = t.bank;
      }
    }
    for (const [code, e] of entries) {
      if (e.gen === gen) continue;
      e.element.remove();
      entries.delete(code);
    }
    if (chosen !== null) {
      drawRoute();
      follow();
    }
  }

  // The State's pilots section: redrawn only when its version or the choice changed.
  function pilots(s) {
    if (!s || typeof s !== "object") return;
    const key = `${s.version}:${s.shown}`;
    if (key === seen && section) return;
    section = s;
    if (!drawn()) return;
    seen = key;
    redraw(s);
  }

  // ---- the tracked pilot

  function trackPilot(code) {
    chosen = code === null || code === undefined ? null : String(code);
    heard = null;
    reached = false;
    if (!drawn()) return;
    for (const [c, e] of entries) {
      e.element.classList.toggle("is-chosen", c === chosen);
      e.flags = -1;
    }
    map().getSource("pilot-route").setData(ctx.empty);
    ctx.route.pilotLegs(null);
    if (chosen !== null) {
      ctx.setFollowing(true);
      follow();
    }
  }

  function pilotFlight(code, given) {
    if (code === null || code === undefined || String(code) !== chosen) return;
    heard = given || null;
    if (drawn()) drawRoute();
  }

  function follow() {
    const e = chosen !== null ? entries.get(chosen) : null;
    if (ctx.mode !== "pilot" || !ctx.following || !e) return;
    const at = [e.plane.lon, e.plane.lat];
    if (!reached) {
      reached = true;
      const m = map();
      m.easeTo({
        center: [at[0], Math.max(-POLAR, Math.min(POLAR, at[1]))],
        zoom: Math.max(m.getZoom(), FOLLOW_ZOOM),
        offset: [ctx.room() / 2, 0],
        duration: glide(FOLLOW_MS),
      });
    } else ctx.flight.keepInView(at);
  }

  function recentre() {
    reached = false;
    ctx.setFollowing(true);
    follow();
  }

  function drawRoute() {
    const e = chosen !== null ? entries.get(chosen) : null;
    if (!heard || !e) return;
    const way = pilotWay(heard, e.plane);
    const start = e.plane.lon;
    const features = [];
    const feature = (geometry, properties) => features.push({ type: "Feature", properties, geometry });
    let coords = null;
    let legs = null;
    if (way.fixes) {
      const route = routeOf(way.fixes, start);
      coords = route.coords;
      legs = [way.fixes, route];
      for (const f of namedFixes(way.fixes)) feature({ type: "Point", coordinates: route.coords[route.at[f.i]] }, { kind: "fix", ident: f.ident });
    } else if (way.arc) {
      const [a, b] = way.arc.map(([lon, lat]) => ({ latitude: lat, longitude: lon }));
      const arc = greatCircle(a, b);
      coords = ctx.unwrapLine(arc ? arc.map((p) => [p.lon, p.lat]) : way.arc, start);
    }
    if (coords && coords.length >= 2) {
      feature(ctx.line(coords), { kind: "way" });
      for (const c of [coords[0], coords[coords.length - 1]]) feature({ type: "Point", coordinates: c }, { kind: "end" });
    }
    ctx.route.pilotLegs(legs);
    if (way.track.length >= 2) feature(ctx.line(ctx.unwrapLine(way.track, start)), { kind: "track" });
    map().getSource("pilot-route").setData({ type: "FeatureCollection", features });
  }

  // What the 3D plane is to show in the "pilot" mode: the tracked plane, banked as it turns.
  function subject() {
    const e = chosen !== null ? entries.get(chosen) : null;
    if (ctx.mode !== "pilot" || !e) return null;
    return { ...pilotSubject(e.plane, e.bank), marker: e.element };
  }

  return {
    layers,
    repaint,
    modeChanged,
    pilots,
    trackPilot,
    pilotFlight,
    recentre,
    turnAll,
    subject,
    tracking: () => chosen !== null,
    state: () => ({
      chosen,
      reached,
      markers: [...entries].map(([code, e]) => ({
        code,
        kind: e.kind,
        turned: e.turned,
        bank: e.bank,
        classes: [...e.element.classList].filter((c) => c === "pilot" || c.startsWith("is-")).join(" "),
        title: e.element.title,
      })),
    }),
  };
}
