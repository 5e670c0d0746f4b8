// The whiteboard: drawings over the map (pen strokes, lines and arrows, circles, rectangles, words
// and pictures), each for every flight or for one logbook flight. `board-open` lays the ink sheet
// over the map with its tools and bar; `board-shown` shows or hides the drawings. The whole board
// is kept by the native side: read with `whiteboard`, saved with `save_whiteboard`.
import { invoke, listen } from "./bridge.js";
import { map } from "./mapref.js";
import { couldnt, putAttribute, putHidden, putText, shotUrl } from "./shared.js";
import {
  collection,
  lengthNm,
  measureWords,
  moved,
  normalPlace,
  normalRun,
  withPlaces,
  onFrom,
  pictureCorners,
  places,
  radiusNm,
} from "./whiteboard-shapes.js";
import { saver } from "./whiteboard-save.js";

const SOURCE = "whiteboard";
const DRAFT = "whiteboard-draft";
const PIC = "wb-pic-";
const COLOURS = ["#ffffff", "#ff5252", "#ffd54f", "#69f0ae", "#40c4ff", "#b388ff", "#212121"];
const TOOLS = [
  ["select", "arrow_selector_tool", "Select and move"],
  ["pen", "stylus", "Pen"],
  ["line", "arrow_right_alt", "Line or arrow"],
  ["circle", "circle", "Circle"],
  ["rect", "rectangle", "Rectangle"],
  ["text", "title", "Text"],
  ["picture", "image", "Add a picture"],
];
const PEN_MOST = 5000;
const FILL = 0.25;
const HIT_PX = 6;
const PICTURE_PX = 320;
// How far the turning handle stands off a picture's top edge.
const TURN_OUT_PX = 28;

const $ = (id) => document.getElementById(id);

const board = {
  items: [],
  open: false,
  shown: true,
  tool: "pen",
  style: { colour: "#ff5252", width: 4, opacity: 1, dash: "solid", fill: false, head: "end", measure: true, own: true },
  scope: { logbook: false, picked: null },
  selected: null,
  gl: null,
  pictures: new Map(),
  started: false,
};

const save = saver(
  (items) => invoke("save_whiteboard", { items }),
  () => board.items,
  (error) => couldnt("save the whiteboard", error),
);

// ---- what shows

const visible = (item) =>
  item.flight === null || (board.scope.logbook && board.scope.picked !== null && item.flight === board.scope.picked);

const seen = () => (board.shown ? board.items.filter(visible) : []);

function draw() {
  const gl = board.gl;
  updateShownButton();
  if (!gl) return;
  const away = drag && drag.hidden ? drag.id : null;
  const items = seen().filter((item) => item.id !== away);
  gl.getSource(SOURCE).setData(collection(items));
  drawPictures(items);
  placeHandles();
}

function drawDraft(items) {
  if (!board.gl) return;
  board.gl.getSource(DRAFT).setData(collection(items));
  for (const item of items) if (item.kind === "image") placePicture(item);
}

// Each picture an image source of its own, placed by its corners; gone with its drawing.
function drawPictures(items) {
  const gl = board.gl;
  const wanted = new Map(items.filter((i) => i.kind === "image").map((i) => [i.id, i]));
  for (const [id, was] of board.pictures) {
    if (wanted.has(id) && wanted.get(id).image === was.image) continue;
    gl.removeLayer(PIC + id);
    gl.removeSource(PIC + id);
    board.pictures.delete(id);
  }
  for (const item of wanted.values()) if (board.pictures.get(item.id) !== item) placePicture(item);
}

function placePicture(item) {
  const gl = board.gl;
  const id = PIC + item.id;
  const coordinates = pictureCorners(item);
  if (board.pictures.has(item.id)) {
    gl.getSource(id).setCoordinates(coordinates);
    gl.setPaintProperty(id, "raster-opacity", item.opacity);
  } else {
    gl.addSource(id, { type: "image", url: shotUrl("board", item.image), coordinates });
    gl.addLayer({ id, type: "raster", source: id, paint: { "raster-opacity": item.opacity, "raster-fade-duration": 0 } }, "wb-fill");
  }
  board.pictures.set(item.id, item);
}

// The arrowhead, drawn once as a signed-distance picture so that it takes each line's colour.
function arrowImage() {
  const size = 32;
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = size;
  const c = canvas.getContext("2d");
  c.fillStyle = "#000";
  c.beginPath();
  c.moveTo(size / 2, 3);
  c.lineTo(size - 5, size - 4);
  c.lineTo(size / 2, size - 11);
  c.lineTo(5, size - 4);
  c.closePath();
  c.fill();
  return c.getImageData(0, 0, size, size);
}

function addLayers(gl, source, prefix) {
  const get = (k) => ["get", k];
  const lines = ["!=", ["geometry-type"], "Point"];
  gl.addLayer({
    id: prefix + "fill",
    type: "fill",
    source,
    filter: ["has", "fill"],
    paint: { "fill-color": get("colour"), "fill-opacity": ["*", get("fill"), get("opacity")] },
  });
  for (const [dash, pattern] of [
    ["solid", null],
    ["dash", [2.5, 2]],
    ["dot", [0.01, 2]],
  ]) {
    gl.addLayer({
      id: `${prefix}line-${dash}`,
      type: "line",
      source,
      filter: ["all", lines, ["==", get("dash"), dash]],
      layout: { "line-cap": "round", "line-join": "round" },
      paint: {
        "line-color": get("colour"),
        "line-width": get("width"),
        "line-opacity": get("opacity"),
        ...(pattern ? { "line-dasharray": pattern } : {}),
      },
    });
  }
  gl.addLayer({
    id: prefix + "dot",
    type: "circle",
    source,
    filter: ["has", "dot"],
    paint: { "circle-color": get("colour"), "circle-radius": ["/", get("width"), 2], "circle-opacity": get("opacity") },
  });
  gl.addLayer({
    id: prefix + "arrow",
    type: "symbol",
    source,
    filter: ["has", "arrow"],
    layout: {
      "icon-image": "wb-arrow",
      "icon-rotate": get("arrow"),
      "icon-rotation-alignment": "map",
      "icon-size": ["+", 0.45, ["/", get("width"), 8]],
      "icon-allow-overlap": true,
      "icon-ignore-placement": true,
    },
    paint: { "icon-color": get("colour"), "icon-opacity": get("opacity") },
  });
  const words = {
    "text-font": ["Noto Sans Bold"],
    "text-allow-overlap": true,
    "text-ignore-placement": true,
  };
  const ink = { "text-color": get("colour"), "text-opacity": get("opacity"), "text-halo-color": "rgba(0, 0, 0, 0.7)", "text-halo-width": 1.4 };
  gl.addLayer({
    id: prefix + "text",
    type: "symbol",
    source,
    filter: ["has", "text"],
    layout: { ...words, "text-field": get("text"), "text-size": get("size"), "text-max-width": 30 },
    paint: ink,
  });
  gl.addLayer({
    id: prefix + "measure",
    type: "symbol",
    source,
    filter: ["has", "label"],
    layout: { ...words, "text-field": get("label"), "text-size": 13, "symbol-placement": "line-center", "text-offset": [0, -1] },
    paint: ink,
  });
}

function attach(gl) {
  if (!gl || board.gl) return;
  const empty = { type: "FeatureCollection", features: [] };
  gl.addImage("wb-arrow", arrowImage(), { sdf: true });
  gl.addSource(SOURCE, { type: "geojson", data: empty });
  gl.addSource(DRAFT, { type: "geojson", data: empty });
  addLayers(gl, SOURCE, "wb-");
  addLayers(gl, DRAFT, "wb-draft-");
  board.gl = gl;
  gl.on("move", placeHandles);
  map.onScope((scope) => {
    board.scope = { logbook: !!scope.logbook, picked: scope.picked ?? null };
    if (board.selected && !seen().some((i) => i.id === board.selected)) select(null);
    updateBar();
    draw();
  });
}

// ---- changing the board

export function isOpen() {
  return board.open;
}

const newId = () => (crypto.randomUUID ? crypto.randomUUID() : `${Date.now()}-${Math.random().toString(36).slice(2)}`);

function stroke() {
  const s = board.style;
  return {
    id: newId(),
    flight: s.own && board.scope.logbook && board.scope.picked !== null ? board.scope.picked : null,
    colour: s.colour,
    width: s.width,
    opacity: s.opacity,
    dash: s.dash,
  };
}

const fill = () => (board.style.fill ? FILL : null);

function add(items) {
  if (!items.length) return;
  board.items.push(...items);
  board.shown = true;
  changed();
}

function changed() {
  draw();
  save.changed();
}

function remove(id) {
  board.items = board.items.filter((item) => item.id !== id);
  if (board.selected === id) select(null);
  changed();
}

function replace(item) {
  const at = board.items.findIndex((i) => i.id === item.id);
  if (at < 0) return;
  board.items[at] = item;
  changed();
}

async function readBoard() {
  try {
    await save.flush();
    const items = await invoke("whiteboard");
    board.items = Array.isArray(items) ? items : [];
  } catch (error) {
    console.warn("whiteboard:", error);
    return;
  }
  if (board.selected && !board.items.some((i) => i.id === board.selected)) select(null);
  draw();
}

// ---- the screen and the ground

const canvasBox = () => board.gl.getCanvas().getBoundingClientRect();

function ground(e, before) {
  const box = canvasBox();
  const at = board.gl.unproject([e.clientX - box.left, e.clientY - box.top]);
  return onFrom([at.lng, at.lat], before);
}

function screen(place) {
  const p = board.gl.project(place);
  return [p.x, p.y];
}

// What a drawing covers on the screen: its outline, and whether its inside counts.
function outline(item) {
  if (item.kind === "text") {
    const [x, y] = screen(item.at);
    const lines = item.text.split("\n");
    const w = (Math.max(...lines.map((l) => l.length)) * item.size * 0.6) / 2 + 4;
    const h = (lines.length * item.size * 1.2) / 2 + 4;
    return { points: [[x - w, y - h], [x + w, y - h], [x + w, y + h], [x - w, y + h], [x - w, y - h]], inside: true };
  }
  const pts = places(item).map(screen);
  return { points: pts, inside: item.kind !== "pen" && item.kind !== "line" };
}

function segmentDistance([px, py], [ax, ay], [bx, by]) {
  const dx = bx - ax;
  const dy = by - ay;
  const len = dx * dx + dy * dy;
  const t = len ? Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / len)) : 0;
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

function insidePolygon([x, y], pts) {
  let inside = false;
  for (let i = 0, j = pts.length - 1; i < pts.length; j = i++) {
    const [xi, yi] = pts[i];
    const [xj, yj] = pts[j];
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

// The topmost drawing shown under a point of the map's canvas.
function hit(point) {
  const items = seen();
  for (let i = items.length - 1; i >= 0; i--) {
    const item = items[i];
    const { points, inside } = outline(item);
    const reach = (item.width || 0) / 2 + HIT_PX;
    if (inside && insidePolygon(point, points)) return item;
    if (points.length === 1 && Math.hypot(point[0] - points[0][0], point[1] - points[0][1]) <= reach) return item;
    for (let k = 1; k < points.length; k++) if (segmentDistance(point, points[k - 1], points[k]) <= reach) return item;
  }
  return null;
}

// ---- the sheet, the tools and the bar

function markup() {
  const stage = document.querySelector(".stage");
  const sheet = document.createElement("div");
  sheet.id = "wb-sheet";
  sheet.className = "wb-sheet";
  sheet.hidden = true;
  sheet.innerHTML = `<div id="wb-handles" class="wb-handles" hidden>${'<span class="wb-handle"></span>'.repeat(4)}<span class="wb-turn" data-tooltip="Turn (Shift: by 15°)" hidden></span></div>`;
  const tools = document.createElement("div");
  tools.id = "wb-tools";
  tools.className = "wb-tools";
  tools.setAttribute("role", "toolbar");
  tools.setAttribute("aria-label", "Drawing tools");
  tools.setAttribute("aria-orientation", "vertical");
  tools.hidden = true;
  tools.innerHTML = TOOLS.map(
    ([name, symbol, label]) =>
      `<button class="m3-icon-btn wb-tool" type="button" data-tool="${name}" aria-label="${label}" data-tooltip="${label}" aria-pressed="false"><span class="m3-icon" aria-hidden="true">${symbol}</span></button>`,
  ).join("");
  const bar = document.createElement("div");
  bar.id = "wb-bar";
  bar.className = "wb-bar";
  bar.setAttribute("role", "toolbar");
  bar.setAttribute("aria-label", "Drawing style");
  bar.hidden = true;
  const swatches = COLOURS.map(
    (c) => `<button class="wb-swatch" type="button" data-colour="${c}" style="--swatch: ${c}" aria-label="Colour ${c}" aria-pressed="false"></button>`,
  ).join("");
  bar.innerHTML = `
    <div class="wb-swatches" role="group" aria-label="Colour">${swatches}<label class="wb-swatch wb-any" data-tooltip="Any colour"><input id="wb-colour" type="color" aria-label="Any colour" /></label></div>
    <label class="wb-field">Width <input id="wb-width" type="range" min="1" max="24" step="1" /></label>
    <label class="wb-field">Opacity <input id="wb-opacity" type="range" min="5" max="100" step="5" /></label>
    <div id="wb-dash" class="m3-segmented wb-choice" role="group" aria-label="Stroke">
      <button class="m3-segment" type="button" value="solid">Solid</button><button class="m3-segment" type="button" value="dash">Dashes</button><button class="m3-segment" type="button" value="dot">Dots</button>
    </div>
    <button id="wb-fill" class="m3-btn small tonal wb-toggle" type="button" aria-pressed="false">Fill</button>
    <div id="wb-head" class="m3-segmented wb-choice" role="group" aria-label="Arrowheads">
      <button class="m3-segment" type="button" value="none" aria-label="No arrowhead"><span class="m3-icon" aria-hidden="true">remove</span></button><button class="m3-segment" type="button" value="end" aria-label="Arrowhead at the end"><span class="m3-icon" aria-hidden="true">arrow_forward</span></button><button class="m3-segment" type="button" value="both" aria-label="Arrowheads at both ends"><span class="m3-icon" aria-hidden="true">sync_alt</span></button>
    </div>
    <button id="wb-measure" class="m3-btn small tonal wb-toggle" type="button" aria-pressed="false">Length</button>
    <div id="wb-own" class="m3-segmented wb-choice" role="group" aria-label="Shown with">
      <button class="m3-segment" type="button" value="flight">This flight</button><button class="m3-segment" type="button" value="all">Every flight</button>
    </div>
    <button id="wb-delete" class="m3-icon-btn" type="button" aria-label="Rub out" data-tooltip="Rub out (Delete)" disabled><span class="m3-icon" aria-hidden="true">delete</span></button>
    <button id="wb-done" class="m3-btn small filled" type="button">Done</button>`;
  stage.append(sheet, tools, bar);
}

function updateBar() {
  const s = board.style;
  for (const b of document.querySelectorAll(".wb-tool")) putAttribute(b, "aria-pressed", String(b.dataset.tool === board.tool));
  $("wb-sheet").dataset.tool = board.tool;
  for (const b of document.querySelectorAll(".wb-swatch[data-colour]")) putAttribute(b, "aria-pressed", String(b.dataset.colour === s.colour));
  const any = document.querySelector(".wb-any");
  const custom = !COLOURS.includes(s.colour);
  any.classList.toggle("is-chosen", custom);
  any.style.setProperty("--swatch", s.colour);
  $("wb-colour").value = s.colour;
  $("wb-width").value = String(s.width);
  $("wb-opacity").value = String(Math.round(s.opacity * 100));
  const choose = (group, value) => {
    for (const b of $(group).querySelectorAll(".m3-segment")) putAttribute(b, "aria-checked", String(b.value === value));
  };
  choose("wb-dash", s.dash);
  choose("wb-head", s.head);
  choose("wb-own", s.own ? "flight" : "all");
  putAttribute($("wb-fill"), "aria-pressed", String(s.fill));
  putAttribute($("wb-measure"), "aria-pressed", String(s.measure));
  const kind = selectedItem()?.kind;
  const lineish = board.tool === "line" || kind === "line";
  putHidden($("wb-head"), !lineish);
  putHidden($("wb-measure"), !lineish);
  putHidden($("wb-fill"), !(["circle", "rect"].includes(board.tool) || kind === "circle" || kind === "rect"));
  putHidden($("wb-own"), !(board.scope.logbook && board.scope.picked !== null));
  $("wb-delete").disabled = !board.selected;
}

function updateShownButton() {
  const button = $("board-shown");
  if (!button) return;
  putHidden(button, !board.items.some(visible));
  putAttribute(button, "aria-pressed", String(board.shown));
  putAttribute(button, "data-tooltip", board.shown ? "Hide the drawings" : "Show the drawings");
  putText(button.querySelector(".m3-icon"), board.shown ? "visibility" : "visibility_off");
}

// The bar between the panel and the map's buttons, the tools at the left.
function placeBar() {
  const room = map.room();
  const bar = $("wb-bar");
  bar.style.left = `${room.left}px`;
  bar.style.right = `${room.right}px`;
  $("wb-tools").style.left = `${room.left}px`;
}

function setOpen(open) {
  if (open === board.open) return;
  board.open = open;
  finishText(true);
  if (!open) select(null);
  if (open) board.shown = true;
  for (const id of ["wb-sheet", "wb-tools", "wb-bar"]) putHidden($(id), !open);
  putAttribute($("board-open"), "aria-pressed", String(open));
  if (open) placeBar();
  updateBar();
  draw();
}

// A change in the bar goes to the drawing picked, if any, as well as to what comes next.
function restyle(change) {
  Object.assign(board.style, change);
  const item = selectedItem();
  if (item) {
    const next = { ...item };
    if ("colour" in change) next.colour = change.colour;
    if ("width" in change) next.width = change.width;
    if ("opacity" in change) next.opacity = change.opacity;
    if ("dash" in change) next.dash = change.dash;
    if ("fill" in change && (item.kind === "circle" || item.kind === "rect")) next.fill = fill();
    if ("head" in change && item.kind === "line") next.head = change.head;
    if ("measure" in change && item.kind === "line") next.measure = change.measure;
    replace(next);
  }
  updateBar();
}

// ---- selecting

const selectedItem = () => board.items.find((i) => i.id === board.selected) || null;

function select(id) {
  board.selected = id;
  placeHandles();
  if (board.open) updateBar();
}

function placeHandles() {
  const handles = $("wb-handles");
  if (!handles) return;
  const item = board.open && board.gl ? selectedItem() : null;
  const dragged = drag && drag.item && drag.id === board.selected ? drag.item : item;
  putHidden(handles, !dragged);
  if (!dragged) return;
  const { points } = outline(dragged);
  const xs = points.map((p) => p[0]);
  const ys = points.map((p) => p[1]);
  const [l, t, r, b] = [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)];
  const at = [
    [l, t],
    [r, t],
    [r, b],
    [l, b],
  ];
  handles.querySelectorAll(".wb-handle").forEach((h, i) => {
    h.style.left = `${at[i][0]}px`;
    h.style.top = `${at[i][1]}px`;
  });
  const turn = handles.querySelector(".wb-turn");
  putHidden(turn, dragged.kind !== "image");
  if (dragged.kind === "image") {
    const [x, y] = turnHandleAt(dragged);
    turn.style.left = `${x}px`;
    turn.style.top = `${y}px`;
  }
}

// A picture's middle on the screen, and its turning handle: off the middle of its top edge, out
// along the picture's own up, so that it turns with the picture.
function pictureMiddle(item) {
  const corners = pictureCorners(item).map(screen);
  return [0, 1].map((k) => corners.reduce((sum, c) => sum + c[k], 0) / 4);
}

function turnHandleAt(item) {
  const [topLeft, topRight] = pictureCorners(item).map(screen);
  const [cx, cy] = pictureMiddle(item);
  const top = [(topLeft[0] + topRight[0]) / 2, (topLeft[1] + topRight[1]) / 2];
  const reach = Math.hypot(top[0] - cx, top[1] - cy) || 1;
  return [top[0] + ((top[0] - cx) / reach) * TURN_OUT_PX, top[1] + ((top[1] - cy) / reach) * TURN_OUT_PX];
}

// The screen's angle of a point about a middle, degrees clockwise (y grows downwards).
const angleAbout = ([x, y], [cx, cy]) => (Math.atan2(x - cx, cy - y) * 180) / Math.PI;

// The picture turned by `by` degrees clockwise, kept as the board keeps it: in [0, 360), to a tenth
// of a degree, or to 15 degrees when snapped.
function turned(item, by, snap) {
  const step = snap ? 15 : 0.1;
  const r = Math.round(((item.rotation || 0) + by) / step) * step;
  const kept = Math.round((((r % 360) + 360) % 360) * 10) / 10;
  return { ...item, rotation: kept === 360 ? 0 : kept };
}

// ---- drawing with the pointer

// What the pointer is doing: {kind, ...}; null between presses.
let drag = null;
let panning = false;

function sheetPoint(e) {
  const box = canvasBox();
  return [e.clientX - box.left, e.clientY - box.top];
}

function draftOf(d) {
  const base = d.base;
  switch (d.kind) {
    case "pen":
      return { ...base, kind: "pen", points: d.points };
    case "line":
      return { ...base, kind: "line", points: [d.from, d.to], head: board.style.head, measure: board.style.measure };
    case "circle":
      return { ...base, kind: "circle", centre: d.from, radiusNm: Math.min(1500, Math.max(0.01, radiusNm(d.from, d.to))), fill: fill() };
    case "rect":
      return { ...base, kind: "rect", corners: [d.from, d.to], fill: fill() };
    default:
      return null;
  }
}

// The drawing grown or shrunk about a point of the screen by `factor`.
function scaled(item, [cx, cy], factor) {
  const f = Math.max(0.05, factor);
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const run = (points) => {
    let before = null;
    return normalRun(
      points.map((p) => {
        const [x, y] = screen(p);
        const at = board.gl.unproject([cx + (x - cx) * f, cy + (y - cy) * f]);
        before = onFrom([at.lng, at.lat], before);
        return before;
      }),
    );
  };
  switch (item.kind) {
    case "pen":
    case "line":
    case "rect":
      return withPlaces(item, run);
    case "circle":
      return { ...item, radiusNm: Math.round(clamp(item.radiusNm * f, 0.01, 1500) * 1000) / 1000 };
    case "text":
      return { ...item, size: Math.round(clamp(item.size * f, 10, 48)) };
    case "image":
      return { ...item, widthM: Math.round(clamp(item.widthM * f, 1, 5_000_000)) };
    default:
      return item;
  }
}

// The shape as the board keeps it: places normalised and rounded.
function finished(item) {
  const kept = withPlaces(item, normalRun);
  return item.kind === "circle" ? { ...kept, radiusNm: Math.round(item.radiusNm * 1000) / 1000 } : kept;
}

function down(e) {
  if (!board.gl || e.button === 2) return;
  const sheet = $("wb-sheet");
  if (e.button === 1 || panning) {
    drag = { kind: "pan", last: [e.clientX, e.clientY] };
    sheet.classList.add("is-panning");
    sheet.setPointerCapture(e.pointerId);
    e.preventDefault();
    return;
  }
  if (e.button !== 0) return;
  if (board.tool === "text") {
    finishText(true);
    startText(ground(e));
    e.preventDefault();
    return;
  }
  if (board.tool === "picture") return;
  map.forDrawing();
  sheet.setPointerCapture(e.pointerId);
  e.preventDefault();
  if (board.tool === "select") {
    const handle = e.target instanceof Element ? e.target.closest(".wb-handle") : null;
    const turn = e.target instanceof Element ? e.target.closest(".wb-turn") : null;
    const picked = selectedItem();
    if (turn && picked && picked.kind === "image") {
      const centre = pictureMiddle(picked);
      drag = { kind: "turn", id: picked.id, centre, from: angleAbout(sheetPoint(e), centre), original: picked, item: picked };
      return;
    }
    if (handle && picked) {
      const { points } = outline(picked);
      const centre = [0, 1].map((k) => (Math.min(...points.map((q) => q[k])) + Math.max(...points.map((q) => q[k]))) / 2);
      const from = sheetPoint(e);
      const reach = Math.hypot(from[0] - centre[0], from[1] - centre[1]) || 1;
      drag = { kind: "resize", id: picked.id, centre, reach, original: picked, item: picked };
      return;
    }
    const item = hit(sheetPoint(e));
    select(item ? item.id : null);
    if (item) drag = { kind: "move", id: item.id, start: ground(e), original: item, item };
    return;
  }
  const at = ground(e);
  drag = { kind: board.tool, base: stroke(), from: at, to: at, points: [at], screen: [e.clientX, e.clientY] };
  drawDraft([draftOf(drag)]);
}

function move(e) {
  const sheet = $("wb-sheet");
  if (!drag) {
    if (board.tool === "select" && board.gl && board.open) sheet.classList.toggle("is-over", !!hit(sheetPoint(e)));
    return;
  }
  if (drag.kind === "pan") {
    board.gl.panBy([drag.last[0] - e.clientX, drag.last[1] - e.clientY], { duration: 0 });
    drag.last = [e.clientX, e.clientY];
    return;
  }
  if (drag.kind === "move" || drag.kind === "resize" || drag.kind === "turn") {
    if (drag.kind === "move") {
      const now = ground(e, drag.start);
      drag.item = moved(drag.original, now[0] - drag.start[0], now[1] - drag.start[1]);
    } else if (drag.kind === "turn") {
      drag.item = turned(drag.original, angleAbout(sheetPoint(e), drag.centre) - drag.from, e.shiftKey);
    } else {
      const [x, y] = sheetPoint(e);
      drag.item = scaled(drag.original, drag.centre, Math.hypot(x - drag.centre[0], y - drag.centre[1]) / drag.reach);
    }
    if (drag.item.kind === "image") placePicture(drag.item);
    else {
      if (!drag.hidden) {
        drag.hidden = true;
        draw();
      }
      drawDraft([drag.item]);
    }
    placeHandles();
    return;
  }
  if (drag.kind === "pen") {
    if (Math.hypot(e.clientX - drag.screen[0], e.clientY - drag.screen[1]) < 2 || drag.points.length >= PEN_MOST) return;
    drag.screen = [e.clientX, e.clientY];
    drag.points.push(ground(e, drag.points[drag.points.length - 1]));
  } else {
    drag.to = ground(e, drag.from);
    drag.far = drag.far || Math.hypot(e.clientX - drag.screen[0], e.clientY - drag.screen[1]) >= 3;
  }
  drawDraft([draftOf(drag)]);
}

function up() {
  const d = drag;
  drag = null;
  $("wb-sheet").classList.remove("is-panning");
  if (!d) return;
  if (d.kind === "pan") return;
  drawDraft([]);
  if (d.kind === "move" || d.kind === "resize" || d.kind === "turn") {
    if (d.item !== d.original) replace(d.item);
    else draw();
    return;
  }
  if (d.kind !== "pen" && !d.far) return;
  add([finished(draftOf(d))]);
}

function wheel(e) {
  if (!board.gl) return;
  e.preventDefault();
  const box = canvasBox();
  const around = board.gl.unproject([e.clientX - box.left, e.clientY - box.top]);
  board.gl.zoomTo(board.gl.getZoom() - e.deltaY / 400, { around, duration: 0 });
}

// ---- words typed where they will stand

let typing = null;

function startText(at) {
  const field = document.createElement("textarea");
  field.id = "wb-typing";
  field.className = "wb-typing";
  field.rows = 1;
  field.setAttribute("aria-label", "Words to put on the map");
  field.style.color = board.style.colour;
  const [x, y] = screen(at);
  field.style.left = `${x}px`;
  field.style.top = `${y}px`;
  $("wb-sheet").append(field);
  typing = { field, at, base: stroke() };
  const fit = () => {
    field.style.height = "auto";
    field.style.height = `${field.scrollHeight}px`;
  };
  field.addEventListener("input", fit);
  field.addEventListener("keydown", (e) => {
    e.stopPropagation();
    if (e.key === "Escape") finishText(false);
    else if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      finishText(true);
    }
  });
  field.addEventListener("blur", () => finishText(true));
  field.addEventListener("pointerdown", (e) => e.stopPropagation());
  requestAnimationFrame(() => field.focus());
}

function finishText(keep) {
  if (!typing) return;
  const { field, at, base } = typing;
  typing = null;
  const text = field.value.replace(/\r/g, "").trim();
  field.remove();
  if (keep && text) add([{ ...base, kind: "text", at: normalPlace(at), text, size: 16 }]);
}

// ---- pictures

// The middle of the map left free by the panel and the map's buttons.
function middle() {
  const canvas = board.gl.getCanvas();
  const room = map.room();
  const at = board.gl.unproject([(room.left + canvas.clientWidth - room.right) / 2, canvas.clientHeight / 2]);
  return onFrom([at.lng, at.lat]);
}

// How many metres wide a picture of `px` pixels would look at this place on the screen.
function metresAcross(at, px) {
  const [x, y] = screen(at);
  const a = board.gl.unproject([x - px / 2, y]);
  const b = board.gl.unproject([x + px / 2, y]);
  const m = lengthNm([
    [a.lng, a.lat],
    [b.lng, b.lat],
  ]) * 1852;
  return Math.min(5_000_000, Math.max(1, Math.round(m)));
}

function placePictures(pictures, at) {
  if (!Array.isArray(pictures) || !pictures.length || !board.gl) return;
  const items = pictures.map((pic, i) => {
    const [x, y] = screen(at);
    const spot = board.gl.unproject([x + i * 32, y + i * 32]);
    const place = normalPlace(onFrom([spot.lng, spot.lat], at));
    const size = Math.max(pic.w, pic.h) || 1;
    return {
      ...stroke(),
      kind: "image",
      image: pic.image,
      px: [pic.w, pic.h],
      at: place,
      widthM: metresAcross(place, (PICTURE_PX * pic.w) / size),
      rotation: 0,
    };
  });
  add(items);
}

async function bring(cmd, args, at) {
  try {
    const pictures = await invoke(cmd, args);
    if (!board.gl) await map.ready();
    placePictures(cmd === "whiteboard_from_shot" ? [pictures] : pictures, at());
  } catch (error) {
    couldnt("add the picture", error);
  }
}

// Files dropped on the window: taken only when they landed on the map.
function dropped(drop) {
  if (!drop || !board.gl || typeof drop.x !== "number" || typeof drop.y !== "number") return;
  const under = document.elementFromPoint(drop.x, drop.y);
  const onMap = under && ($("map").contains(under) || $("wb-sheet").contains(under));
  if (!onMap) return;
  const box = canvasBox();
  const spot = board.gl.unproject([drop.x - box.left, drop.y - box.top]);
  bring("whiteboard_dropped", undefined, () => onFrom([spot.lng, spot.lat]));
}

async function fromShot() {
  // The lightbox is the screenshots' module; the page that has a whiteboard has loaded it already.
  const shot = (await import("./shots-lightbox.js")).showing();
  if (!shot) return;
  const where = Number.isFinite(shot.lat) && Number.isFinite(shot.lon) ? [shot.lon, shot.lat] : null;
  document.getElementById("lightbox")?.close();
  bring("whiteboard_from_shot", { id: shot.id }, () => {
    if (!where) return middle();
    const b = board.gl.getBounds();
    if (!b.contains(where)) board.gl.jumpTo({ center: where });
    return onFrom(where);
  });
}

// ---- start

function keys(e) {
  if (!board.open || typing) return;
  const field = e.target instanceof Element && e.target.matches("input, textarea, select, [contenteditable]");
  if (e.key === " " && !field) {
    panning = e.type === "keydown";
    $("wb-sheet").classList.toggle("is-panning", panning);
    e.preventDefault();
    return;
  }
  if (e.type !== "keydown" || field) return;
  if ((e.key === "Delete" || e.key === "Backspace") && board.selected) {
    remove(board.selected);
    e.preventDefault();
  } else if (e.key === "Escape" && !document.querySelector("dialog[open]")) {
    if (board.selected) select(null);
    else setOpen(false);
  }
}

export function init() {
  if (board.started || !document.querySelector(".stage")) return;
  board.started = true;
  markup();
  $("board-open")?.addEventListener("click", () => setOpen(!board.open));
  $("board-shown")?.addEventListener("click", () => {
    board.shown = !board.shown;
    if (!board.shown) setOpen(false);
    draw();
  });
  for (const b of document.querySelectorAll(".wb-tool")) {
    b.addEventListener("click", () => {
      finishText(true);
      if (b.dataset.tool === "picture") {
        bring("whiteboard_import", undefined, middle);
        return;
      }
      board.tool = b.dataset.tool;
      if (board.tool !== "select") select(null);
      updateBar();
    });
  }
  for (const b of document.querySelectorAll(".wb-swatch[data-colour]")) b.addEventListener("click", () => restyle({ colour: b.dataset.colour }));
  $("wb-colour").addEventListener("input", (e) => restyle({ colour: e.target.value }));
  $("wb-width").addEventListener("input", (e) => restyle({ width: Number(e.target.value) }));
  $("wb-opacity").addEventListener("input", (e) => restyle({ opacity: Number(e.target.value) / 100 }));
  const choice = (id, fn) =>
    $(id).addEventListener("click", (e) => {
      const seg = e.target instanceof Element ? e.target.closest(".m3-segment") : null;
      if (seg) fn(seg.value);
    });
  choice("wb-dash", (dash) => restyle({ dash }));
  choice("wb-head", (head) => restyle({ head }));
  choice("wb-own", (v) => {
    board.style.own = v === "flight";
    updateBar();
  });
  $("wb-fill").addEventListener("click", () => restyle({ fill: !board.style.fill }));
  $("wb-measure").addEventListener("click", () => restyle({ measure: !board.style.measure }));
  $("wb-delete").addEventListener("click", () => board.selected && remove(board.selected));
  $("wb-done").addEventListener("click", () => setOpen(false));
  const sheet = $("wb-sheet");
  sheet.addEventListener("pointerdown", down);
  sheet.addEventListener("pointermove", move);
  sheet.addEventListener("pointerup", up);
  sheet.addEventListener("pointercancel", up);
  sheet.addEventListener("wheel", wheel, { passive: false });
  sheet.addEventListener("contextmenu", (e) => e.preventDefault());
  window.addEventListener("keydown", keys);
  window.addEventListener("keyup", keys);
  window.addEventListener("resize", () => board.open && placeBar());
  const panel = $("panel");
  if (panel && window.ResizeObserver) new ResizeObserver(() => board.open && placeBar()).observe(panel);
  const lb = $("lb-board");
  if (lb) {
    lb.hidden = false;
    lb.addEventListener("click", fromShot);
  }
  listen("whiteboard", () => readBoard());
  listen("whiteboard-drop", dropped);
  updateBar();
  readBoard();
  // The map is made once the page's first State is on the screen; the board waits for it.
  map.made().then(attach);
}

// Nothing in the State changes the board: it follows its own answers and events.
export function render() {}
