// The route drawn with the flight in progress: the plan's line through its fixes (flown legs in
// grey dashes, the one being flown solid, the rest dashed), long legs along their great circles,
// a marker for each waypoint, the top of descent, and on each leg a label with its magnetic course
// and length. With no plan, a dotted great circle between the flight's ends.
import { invoke } from "./bridge.js";
import { magneticCourse } from "./map-magvar.js";
import { metarHtml } from "./metar.js";
import { distanceNm, duration, el, fuelWords, greatCircle, icon, level, localTime, near, num, unwrap } from "./shared.js";

export const LONG_LEG_NM = 200;
export const SLACK_PX = 6;
export const LEG_TEXT_PX = 11;
const LABEL_FONT = '750 22px "Google Sans Flex", sans-serif';
const COURSE_CACHE = 5000;
const RANK = { airport: 4, next: 3, tod: 2.5, step: 2, plain: 1, past: 0 };

const nm = (a, b) => distanceNm({ latitude: a[1], longitude: a[0] }, { latitude: b[1], longitude: b[0] });

// The route's line: long legs along their great circles, each fix's place in the line recorded,
// longitudes carried on past ±180 from `start` so that route and path lie together.
export function routeOf(fixes, start) {
  const coords = [];
  const at = [];
  fixes.forEach((f, i) => {
    const here = [f.lon, f.lat];
    if (i > 0) {
      const prev = [fixes[i - 1].lon, fixes[i - 1].lat];
      if (nm(prev, here) > LONG_LEG_NM) {
        const arc = greatCircle({ latitude: prev[1], longitude: prev[0] }, { latitude: here[1], longitude: here[0] }, 32);
        if (arc) for (const p of arc.slice(1, -1)) coords.push([p.lon, p.lat]);
      }
    }
    at.push(coords.length);
    coords.push(here);
  });
  const lons = unwrap(coords.map((c) => c[0]));
  const shift = start === undefined || start === null || !lons.length ? 0 : near(lons[0], start) - lons[0];
  return { coords: coords.map((c, i) => [lons[i] + shift, c[1]]), at };
}

// The route cut by the leg being flown into past, active and future.
export function routeLines(route, leg) {
  const { coords, at } = route;
  if (at.length < 2) return [];
  const part = (from, to, state) => {
    const c = coords.slice(from, to + 1);
    return c.length >= 2 ? [{ type: "Feature", properties: { state }, geometry: { type: "LineString", coordinates: c } }] : [];
  };
  if (leg === null || leg === undefined || !Number.isFinite(leg)) return part(0, coords.length - 1, "future");
  const k = Math.max(0, Math.min(leg, at.length - 2));
  return [...part(0, at[k], "past"), ...part(at[k], at[k + 1], "active"), ...part(at[k + 1], coords.length - 1, "future")];
}

// ---- leg labels

const mercator = ([lon, lat]) => {
  const phi = (Math.max(-85, Math.min(85, lat)) * Math.PI) / 180;
  return [(lon + 180) / 360, (1 - Math.log(Math.tan(Math.PI / 4 + phi / 2)) / Math.PI) / 2];
};
const fromMercator = ([x, y]) => [x * 360 - 180, (Math.atan(Math.sinh(Math.PI * (1 - 2 * y))) * 180) / Math.PI];

// The middle of a stretch of line in Mercator: its point, the angle of its segment (clockwise
// from east, turned to read left to right) and its length in pixels at zoom 0.
export function middle(coords, clear) {
  let pts = coords.map(mercator);
  const seg = (i) => Math.hypot(pts[i + 1][0] - pts[i][0], pts[i + 1][1] - pts[i][1]);
  let total = 0;
  for (let i = 0; i < pts.length - 1; i++) total += seg(i);
  if (!(total > 0)) return null;
  if (clear) {
    const c = mercator(clear);
    let best = { d: Infinity, along: 0, i: 0, point: pts[0] };
    let run = 0;
    for (let i = 0; i < pts.length - 1; i++) {
      const [a, b] = [pts[i], pts[i + 1]];
      const len = seg(i);
      const t = len ? Math.max(0, Math.min(1, ((c[0] - a[0]) * (b[0] - a[0]) + (c[1] - a[1]) * (b[1] - a[1])) / (len * len))) : 0;
      const q = [a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t];
      const d = Math.hypot(q[0] - c[0], q[1] - c[1]);
      if (d < best.d) best = { d, along: run + len * t, i, point: q };
      run += len;
    }
    pts = best.along >= total / 2 ? [...pts.slice(0, best.i + 1), best.point] : [best.point, ...pts.slice(best.i + 1)];
    total = 0;
    for (let i = 0; i < pts.length - 1; i++) total += seg(i);
    if (!(total > 0)) return null;
  }
  let left = total / 2;
  for (let i = 0; i < pts.length - 1; i++) {
    const len = seg(i);
    if (left > len && i < pts.length - 2) {
      left -= len;
      continue;
    }
    const t = len ? left / len : 0;
    const [a, b] = [pts[i], pts[i + 1]];
    let angle = (Math.atan2(b[1] - a[1], b[0] - a[0]) * 180) / Math.PI;
    if (angle > 90) angle -= 180;
    else if (angle < -90) angle += 180;
    return { at: fromMercator([a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t]), angle, length: total * 512 };
  }
  return null;
}

const courses = new Map();

export function courseOf(a, b, feet) {
  const key = `${a.lat},${a.lon},${b.lat},${b.lon},${feet}`;
  let c = courses.get(key);
  if (c === undefined) {
    if (courses.size > COURSE_CACHE) courses.clear();
    const deg = Math.round(magneticCourse(a.lat, a.lon, b.lat, b.lon, feet || 0)) % 360;
    c = String(deg === 0 ? 360 : deg).padStart(3, "0");
    courses.set(key, c);
  }
  return c;
}

let measure = null;

function pillWidth(text) {
  measure = measure || document.createElement("canvas").getContext("2d");
  measure.font = LABEL_FONT;
  measure.letterSpacing = "0.66px";
  return measure.measureText(text).width / 2 + 14;
}

export function legLabels(who, fixes, drawn, leg, tod) {
  const out = [];
  for (let i = 0; i + 1 < fixes.length; i++) {
    const [a, b] = [fixes[i], fixes[i + 1]];
    if (b.here) continue;
    const straight = nm([a.lon, a.lat], [b.lon, b.lat]);
    if (straight < 0.5) continue;
    const stretch = drawn.coords.slice(drawn.at[i], drawn.at[i + 1] + 1);
    const onLeg = tod && tod.leg === i ? [near(tod.lon, stretch[0][0]), tod.lat] : null;
    const mid = middle(stretch, onLeg);
    if (!mid) continue;
    const along = Number.isFinite(a.atNm) && Number.isFinite(b.atNm) && b.atNm - a.atNm > 0 ? b.atNm - a.atNm : straight;
    const text = `${courseOf(a, b, a.altFt)}°  ${num(Math.round(along))}nm`;
    const state = who === "pilot" ? "pilot" : leg !== null && leg !== undefined && i < leg ? "past" : "plan";
    const rank = i === leg ? 0 : state === "past" ? 2 : 1;
    const room = pillWidth(text) + 2 * (16 + 22 * Math.abs(Math.sin((mid.angle * Math.PI) / 180)));
    out.push({
      type: "Feature",
      properties: { image: `leg ${state} ${text}`, angle: mid.angle, rank, from: Math.log2(room / mid.length), who },
      geometry: { type: "Point", coordinates: mid.at },
    });
  }
  return out;
}

const cssVar = (name) => getComputedStyle(document.documentElement).getPropertyValue(name).trim();

// The picture of a leg's label, drawn at twice its size with room round it for a shadow.
export function labelPicture(id, p) {
  const [, state, ...rest] = id.split(" ");
  const text = rest.join(" ");
  const colours = {
    past: [cssVar("--wpt-past"), cssVar("--wpt-past-text")],
    pilot: [p.tertiary, p.onTertiary],
    plan: [cssVar("--wpt"), cssVar("--wpt-text")],
  }[state] || [cssVar("--wpt"), cssVar("--wpt-text")];
  const w = Math.ceil(pillWidth(text) * 2);
  const canvas = document.createElement("canvas");
  canvas.width = w + 16;
  canvas.height = 36 + 16;
  const ctx = canvas.getContext("2d");
  ctx.shadowColor = "rgb(0 0 0 / 0.45)";
  ctx.shadowBlur = 6;
  ctx.shadowOffsetY = 2;
  ctx.fillStyle = colours[0] || "#7c43b4";
  ctx.beginPath();
  ctx.roundRect(8, 8, w, 36, 14);
  ctx.fill();
  ctx.shadowColor = "transparent";
  ctx.font = LABEL_FONT;
  ctx.letterSpacing = "0.66px";
  ctx.fillStyle = colours[1] || "#ffffff";
  ctx.textAlign = "center";
  const m = ctx.measureText("0");
  ctx.textBaseline = "alphabetic";
  ctx.fillText(text, 8 + w / 2, 8 + 18 + (m.actualBoundingBoxAscent - m.actualBoundingBoxDescent) / 2);
  return ctx.getImageData(0, 0, canvas.width, canvas.height);
}

// ---- waypoints

function kindOf(f, i, fixes) {
  if (f.airport) return "airport";
  if (Number.isFinite(f.stepFt)) return "step";
  return i === 0 || i === fixes.length - 1 ? "airport" : "plain";
}

function shapePath(name) {
  const M3Shapes = window.M3Shapes;
  if (!M3Shapes || !M3Shapes.loaded) return "";
  // The kit has no squircle of its own: its rounded square stands in.
  const known = M3Shapes.has(name) ? name : name === "squircle" ? "square" : null;
  return known ? M3Shapes.path(known, 100) : "";
}

function markerElement(kind, f, down) {
  const node = el("div", "wpt" + (kind === "plain" ? "" : " wpt--" + kind));
  const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
  svg.setAttribute("class", "wpt-shape");
  svg.setAttribute("viewBox", "0 0 100 100");
  svg.setAttribute("aria-hidden", "true");
  const path = document.createElementNS("http://www.w3.org/2000/svg", "path");
  const shape = { plain: "pentagon", step: "pentagon", airport: "squircle", tod: "circle" }[kind];
  path.setAttribute("d", shapePath(shape));
  // The shapes library loads after the page starts; a marker made before it gets its shape then.
  if (!path.getAttribute("d") && window.M3Shapes && window.M3Shapes.ready) {
    window.M3Shapes.ready.then(() => path.setAttribute("d", shapePath(shape)));
  }
  svg.append(path);
  const mark = () => {
    if (kind === "airport") return icon(f.first ? "flight_takeoff" : "flight_land", true);
    if (kind === "tod") return icon("trending_down", true);
    const m = el("span", "wpt-mark wpt-mark--" + (kind === "step" ? "triangle" : "sunny") + (down ? " wpt-mark--down" : ""));
    return m;
  };
  const badge = el("span", "wpt-badge", [icon("pause", true)]);
  const name = el("span", "wpt-name");
  name.textContent = kind === "tod" ? "T/D" : f.ident || "";
  const label = el("span", "wpt-label", [el("span", "wpt-head", [name, mark()]), el("span", "wpt-info")]);
  if (kind === "airport") label.append(el("span", "wpt-wx"));
  node.append(svg, mark(), badge, label);
  node.setAttribute("role", "button");
  node.tabIndex = -1;
  return node;
}

// The route layer of the map: `ctx` is the map module's shared state.
export function routeLayer(ctx) {
  let routeKey = null;
  let drawn = null;
  let markersKey = null;
  let markers = [];
  let hovered = null;
  let planLabels = [];
  let pilotLabels = [];
  let labelsKey = null;
  let plan = null;
  let last = null;

  function setLegs() {
    const map = ctx.map;
    const features = [...planLabels, ...pilotLabels];
    map.getSource("route-legs").setData({ type: "FeatureCollection", features });
    const used = new Set(features.map((f) => f.properties.image));
    for (const id of map.listImages()) if (id.startsWith("leg ") && !used.has(id)) map.removeImage(id);
  }

  function clearMarkers() {
    for (const m of markers) m.marker.remove();
    markers = [];
    hovered = null;
  }

  function card(m) {
    const info = m.element.querySelector(".wpt-info");
    const lines = [];
    const toGo = plan && Number.isFinite(plan.toGoNm) ? plan.toGoNm : null;
    if (m.kind === "tod") {
      const tod = plan.topOfDescent;
      let head = "Top of descent";
      if (Number.isFinite(tod.altFt)) head += " from " + level(tod.altFt);
      if (toGo !== null && toGo > tod.toGoNm) head += "   " + num(Math.round(toGo - tod.toGoNm)) + " nm to go";
      lines.push(head);
    } else {
      const f = m.fix;
      if (m.kind === "airport") lines.push(m.index === 0 ? "Departure" : "Destination");
      else if (m.kind === "step") {
        const change = f.stepFt - (f.altFt || 0);
        lines.push(`${level(f.stepFt)} (${change >= 0 ? "+" : "\u2212"}${num(Math.abs(change))})`);
      } else if (Number.isFinite(f.altFt)) lines.push(level(f.altFt));
      if (last && last.at) lines.push(num(Math.round(nm(last.at, [f.lon, f.lat]))) + " nm away");
      if (f.pause) lines.push("\nThe sim pauses here");
    }
    info.textContent = lines.join("   ");
    if (m.kind === "tod") return;
    const asked = m;
    invoke("waypoint_estimate", { index: m.index }).then(
      (e) => {
        if (hovered !== asked || !e) return;
        let text = "";
        if (e.passed) text = "Behind you";
        else if (e.planned) text = [Number.isFinite(e.s) ? duration(e.s / 3600) + " after takeoff" : "", fuel(e.kg), "planned"].filter(Boolean).join(" · ");
        else if (Number.isFinite(e.s)) {
          const fuelText = Number.isFinite(e.kg) ? (e.kg < 0 ? "not enough fuel at this rate" : "about " + fuel(e.kg)) : "";
          text = ["In " + duration(e.s / 3600), ", at " + localTime(Number.isFinite(e.at) ? e.at : Date.now() / 1000 + e.s)].join("");
          if (fuelText) text += " · " + fuelText;
        }
        if (text) info.textContent += "\n" + text;
      },
      () => {},
    );
  }

  const fuel = (kg) => (Number.isFinite(kg) ? fuelWords(kg) : "");

  function wire(m) {
    const node = m.element;
    const enter = () => {
      hovered = m;
      card(m);
      node.classList.add("is-hovered");
      const box = node.getBoundingClientRect();
      const label = node.querySelector(".wpt-label");
      const mapBox = ctx.map.getContainer().getBoundingClientRect();
      node.classList.toggle("is-flipped", box.right + 6 + (label ? label.offsetWidth : 0) > mapBox.right - 8);
    };
    const leave = () => {
      node.classList.remove("is-hovered");
      if (hovered === m) hovered = null;
    };
    node.addEventListener("pointerenter", enter);
    node.addEventListener("focus", enter);
    node.addEventListener("pointerleave", leave);
    node.addEventListener("blur", leave);
    const open = (e) => {
      e.preventDefault();
      e.stopPropagation();
      if (ctx.touch) {
        if (node.classList.contains("is-hovered")) leave();
        else enter();
        if (m.kind === "airport") ctx.handlers.airport(m.fix.ident);
        return;
      }
      if (m.kind === "airport" && e.type === "click") ctx.handlers.airport(m.fix.ident);
      else if (m.kind === "tod") descentMenu(m);
      else ctx.handlers.waypoint(m.index, node);
    };
    node.addEventListener("click", open);
    node.addEventListener("contextmenu", (e) => {
      if (m.kind === "tod") return e.preventDefault();
      open(e);
    });
    node.addEventListener("keydown", (e) => {
      const i = markers.indexOf(m);
      const to = { ArrowRight: i + 1, ArrowDown: i + 1, ArrowLeft: i - 1, ArrowUp: i - 1, Home: 0, End: markers.length - 1 }[e.key];
      if (to !== undefined) {
        e.preventDefault();
        const next = markers[Math.max(0, Math.min(markers.length - 1, to))];
        for (const other of markers) other.element.tabIndex = -1;
        next.element.tabIndex = 0;
        next.element.focus({ preventScroll: true });
      } else if (e.key === "Enter" || e.key === " ") {
        e.preventDefault();
        node.click();
      }
    });
  }

  function descentMenu(m) {
    const d = plan && plan.descent;
    if (!d || !window.M3 || !window.M3.menu) return;
    window.M3.menu(m.element, [
      {
        label: "Sound before the top of descent",
        checked: !!d.on,
        onSelect: () => {
          d.on = !d.on;
          if (d.on) d.played = false;
          ctx.handlers.descent(d.on);
          refresh();
        },
      },
      {
        label: "Pause at the top of descent",
        checked: !!d.pauseOn,
        disabled: !!d.pauseDone,
        onSelect: () => {
          d.pauseOn = !d.pauseOn;
          ctx.handlers.descentPause(d.pauseOn);
          refresh();
        },
      },
    ]);
  }

  function showWaypoints(fixes, tod, start) {
    const key = [drawn.coords[0], ...fixes.map((f) => f.ident + (f.pause ? "|pause" : "")), tod ? tod.lat : ""].join(";");
    if (key !== markersKey) {
      markersKey = key;
      clearMarkers();
      fixes.forEach((f, index) => {
        if (f.here) return;
        const kind = kindOf(f, index, fixes);
        const element = markerElement(kind, { ...f, first: index === 0 }, Number.isFinite(f.stepFt) && f.stepFt < (f.altFt || 0));
        const marker = new window.maplibregl.Marker({ element, anchor: "center" }).setLngLat(drawn.coords[drawn.at[index]]);
        markers.push({ kind, index, fix: f, element, marker });
      });
      if (tod) {
        const element = markerElement("tod", {}, false);
        const marker = new window.maplibregl.Marker({ element, anchor: "center" }).setLngLat([tod.lon, tod.lat]);
        const at = markers.findIndex((m) => m.index > tod.leg);
        markers.splice(at < 0 ? markers.length : at, 0, { kind: "tod", index: -1, fix: null, element, marker });
      }
      for (const m of markers) {
        wire(m);
        const name = m.kind === "tod" ? "Top of descent: its sound and pause" : m.fix.ident;
        m.element.setAttribute("aria-label", m.fix && m.fix.pause ? name + ", the sim pauses here" : name);
        m.marker.addTo(ctx.map);
      }
      if (markers.length) markers[0].element.tabIndex = 0;
    }
    refresh(start);
  }

  function refresh(start) {
    if (!plan) return;
    const leg = Number.isFinite(plan.leg) ? plan.leg : null;
    const tod = plan.topOfDescent;
    const d = plan.descent || {};
    const base = start !== undefined ? start : drawn && drawn.coords.length ? drawn.coords[0][0] : 0;
    for (const m of markers) {
      if (m.kind === "tod") {
        const legStart = plan.fixes[tod.leg] || plan.fixes[0];
        m.marker.setLngLat([near(tod.lon, near(legStart.lon, base)), tod.lat]);
        m.element.classList.toggle("is-past", Number.isFinite(plan.toGoNm) && plan.toGoNm < tod.toGoNm);
        m.element.classList.toggle("is-on", !!d.on);
        m.element.classList.toggle("is-pause", !!d.pauseOn && !d.pauseDone);
        m.rank = RANK.tod;
      } else {
        const pos = drawn.coords[drawn.at[m.index]];
        m.marker.setLngLat(pos);
        const past = leg !== null && m.index <= leg;
        m.element.classList.toggle("is-past", past);
        m.element.classList.toggle("is-pause", !!m.fix.pause);
        m.next = leg !== null && m.index === leg + 1;
        m.rank = m.kind === "airport" ? RANK.airport : past ? RANK.past : m.next ? RANK.next : RANK[m.kind] || RANK.plain;
        if (m.kind === "airport") showWeather(m);
      }
      m.element.classList.toggle("is-quiet", ctx.mode !== "flight");
    }
    if (hovered) card(hovered);
    declutter();
  }

  // The airport's METAR from the plan's weather, written only when it reads differently.
  function showWeather(m) {
    const weather = Array.isArray(plan.weather) ? plan.weather : [];
    const html = metarHtml(weather.find((w) => w && w.station === m.fix.ident));
    if (html === m.weatherHtml) return;
    m.weatherHtml = html;
    m.element.querySelector(".wpt-wx").innerHTML = html;
  }

  // Markers by rank claim room for their names; one without room is drawn as a dot.
  function declutter() {
    const map = ctx.map;
    const kept = [];
    const order = markers.map((m, i) => [m, i]).sort((a, b) => (b[0].rank || 0) - (a[0].rank || 0) || a[1] - b[1]);
    for (const [m] of order) {
      if (m.element.classList.contains("maplibregl-marker-covered")) continue;
      const p = map.project(m.marker.getLngLat());
      const label = m.element.querySelector(".wpt-name");
      if (!m.width) m.width = label && label.offsetWidth ? label.offsetWidth : Math.max(24, 8 * (label ? label.textContent.length : 3) + 16);
      const half = m.width / 2 + 3;
      const box = [p.x - half, p.y - 36, p.x + half, p.y + 13];
      const crowded = m.element.classList.contains("is-crowded");
      const give = crowded ? -SLACK_PX : SLACK_PX;
      const clash = kept.some((k) => box[0] < k[2] - give && box[2] > k[0] + give && box[1] < k[3] - give && box[3] > k[1] + give);
      if (clash && m !== hovered) m.element.classList.add("is-crowded");
      else {
        m.element.classList.remove("is-crowded");
        kept.push(box);
      }
    }
  }

  function draw(args, start) {
    const map = ctx.map;
    plan = args.plan && Array.isArray(args.plan.fixes) ? args.plan : null;
    last = args;
    const fixes = plan ? plan.fixes : [];
    const planned = Array.isArray(args.planned) && args.planned.length >= 2 ? args.planned : null;
    const tod = plan && plan.topOfDescent ? plan.topOfDescent : null;
    const leg = plan && Number.isFinite(plan.leg) ? plan.leg : null;
    const key = [
      planned ? planned[0].join() + "/" + planned.length : "",
      fixes.length ? fixes[0].lat + "," + fixes[0].lon + "/" + fixes.length : "",
      leg,
      tod ? tod.lat : "",
      plan ? plan.key : "",
    ].join("|");
    if (key !== routeKey) {
      routeKey = key;
      const hasRoute = fixes.length >= 2;
      const plannedLine = !hasRoute && planned ? ctx.unwrapLine(planned, start) : null;
      map.getSource("live-planned").setData(plannedLine ? { type: "Feature", properties: {}, geometry: ctx.line(plannedLine) } : ctx.empty);
      drawn = hasRoute ? routeOf(fixes, start) : null;
      map.getSource("live-route").setData(
        drawn
          ? {
              type: "FeatureCollection",
              features: routeLines(drawn, leg).map((f) => ({ ...f, geometry: ctx.line(f.geometry.coordinates) })),
            }
          : ctx.empty,
      );
      const labelKey = drawn
        ? [drawn.coords[0], leg, tod ? tod.lat + "," + tod.lon : "", ...fixes.map((f) => [f.lat, f.lon, f.altFt, f.atNm, f.here])]
            .map(String)
            .join(";")
        : "";
      if (labelKey !== labelsKey) {
        labelsKey = labelKey;
        planLabels = drawn ? legLabels("plan", fixes, drawn, leg, tod) : [];
        setLegs();
      }
      if (drawn) showWaypoints(fixes, tod, start);
      else {
        markersKey = null;
        clearMarkers();
      }
      return;
    }
    if (drawn) refresh(start);
  }

  function pictureMissing(id) {
    if (!id.startsWith("leg ") || ctx.map.hasImage(id)) return;
    ctx.map.addImage(id, labelPicture(id, ctx.p), { pixelRatio: 2 });
  }

  // Every label picture drawn again: in place when it keeps its size.
  function repaint() {
    const map = ctx.map;
    for (const id of map.listImages()) {
      if (!id.startsWith("leg ")) continue;
      const picture = labelPicture(id, ctx.p);
      const old = map.getImage(id);
      if (old && old.data.width === picture.width && old.data.height === picture.height) map.updateImage(id, picture);
      else {
        map.removeImage(id);
        map.addImage(id, picture, { pixelRatio: 2 });
      }
    }
  }

  if (document.fonts) document.fonts.load(LABEL_FONT, "0123456789°nm").then(() => ctx.map?.getLayer("route-legs") && repaint(), () => {});

  // The page calls this once a frame while the map moves: the labels are sorted out in that frame,
  // and without any there is nothing to do.
  function moved() {
    if (markers.length) declutter();
  }

  // A tracked pilot's legs ([fixes, their drawn route]), or null for none.
  function pilotLegs(legs) {
    pilotLabels = legs ? legLabels("pilot", legs[0], legs[1]) : [];
    if (ctx.map && ctx.map.getSource("route-legs")) setLegs();
  }

  function modeChanged() {
    for (const m of markers) m.element.classList.toggle("is-quiet", ctx.mode !== "flight");
    const social = ["flight", "pilot", "friends"].includes(ctx.mode);
    const shown = ["any", ["==", ["get", "who"], ctx.mode === "flight" ? "plan" : "none"], ["==", ["get", "who"], social ? "pilot" : "none"]];
    if (ctx.map && ctx.map.getLayer("route-legs")) {
      ctx.map.setFilter("route-legs", ["all", [">=", ["zoom"], ["get", "from"]], shown]);
    }
  }

  return {
    draw,
    pilotLegs,
    pictureMissing,
    repaint,
    moved,
    modeChanged,
    state: () => ({
      markers: markers.map((m) => ({
        kind: m.kind,
        ident: m.fix ? m.fix.ident : "T/D",
        crowded: m.element.classList.contains("is-crowded"),
      })),
      labels: planLabels.map((f) => f.properties.image),
    }),
  };
}
