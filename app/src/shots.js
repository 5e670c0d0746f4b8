// The Screenshots view: the kept screenshots newest first, a chip for each flight they belong to,
// and Import. Here starts what shows screenshots elsewhere too: the Flight view's Screenshots tab,
// the tray of new ones (main window) and the picture full size (`openShot`, also from the map's
// pins). Every list comes from the shared store, loaded again on each "shots" event; words from
// the records (a file's name) go in as text.
import { invoke } from "./bridge.js";
import { route } from "./logbook.js";
import { map } from "./mapref.js";
import { provide } from "./neighbours.js";
import { couldnt, el, flightOffset, icon, localDate, plural, putAttribute, putHidden, putText, toastInTurn } from "./shared.js";
import * as lightbox from "./shots-lightbox.js";
import { start as startTray } from "./shots-tray.js";
import { data, entry, onData } from "./store.js";

const MARKUP = `
  <header class="view-head">
    <h1 class="view-title">Screenshots</h1>
    <button id="import" class="m3-btn small tonal" type="button">
      <span class="m3-icon" aria-hidden="true">add_photo_alternate</span>Import
    </button>
  </header>
  <div id="shot-filters" class="shot-filters" role="group" aria-label="Which screenshots"></div>
  <p id="shots-note" class="shots-note"></p>
  <div id="library" class="shot-grid"></div>
`;

const $ = (id) => document.getElementById(id);
const section = $("view-shots");
if (section) section.innerHTML = MARKUP;

// The flight whose screenshots show (null: all of them).
let filter = null;
let libraryDrawn = null;
let lastState = null;

const newestFirst = (list) => [...list].sort((a, b) => (b.t || 0) - (a.t || 0));

// Where a screenshot is now, by its id: {shot, kind}, or null when it's gone.
function placeOf() {
  const places = new Map();
  for (const shot of data.pending) places.set(shot.id, { shot, kind: "pending" });
  for (const shot of data.library) places.set(shot.id, { shot, kind: "library" });
  return (id) => places.get(id) || null;
}

// Thumbnails a screenful at a time: the next lot is written when the pilot scrolls near the end,
// so that a library of thousands costs no more to show than a few hundred.
const PAGE = 60;
const more = new WeakMap();

function putThumbs(box, items) {
  more.get(box)?.disconnect();
  more.delete(box);
  const markup = (from) =>
    items
      .slice(from, from + PAGE)
      .map((item, i) => lightbox.thumbMarkup(item, from + i))
      .join("");
  box.innerHTML = markup(0);
  lightbox.opens(box, items);
  if (items.length <= PAGE) return;
  let written = PAGE;
  const watch = new IntersectionObserver((seen) => {
    if (!seen.some((e) => e.isIntersecting)) return;
    watch.disconnect();
    box.insertAdjacentHTML("beforeend", markup(written));
    written += PAGE;
    if (written < items.length) watch.observe(box.lastElementChild);
  }, { rootMargin: "600px" });
  watch.observe(box.lastElementChild);
  more.set(box, watch);
}

// Opens the screenshot `id` full size among `list` (records with an id; by default the library).
export function openShot(id, list) {
  const place = placeOf();
  const wanted = Array.isArray(list) && list.length ? list : newestFirst(data.library);
  const items = wanted.map((s) => (s && typeof s.id === "string" ? place(s.id) : null)).filter(Boolean);
  const at = items.findIndex((item) => item.shot.id === id);
  if (at >= 0) lightbox.open(items, at);
  else if (place(id)) lightbox.open([place(id)], 0);
}

// ---- the view

function flightWords(id, shots) {
  const e = entry(id);
  if (e) return `${route(e)}, ${localDate(e.started, { day: "numeric", month: "short" }, flightOffset(e))}`;
  const first = shots.find((s) => s.flight === id);
  return `Flight, ${localDate(first.t, { day: "numeric", month: "short" })}`;
}

function drawFilters(library) {
  const flights = [...new Set(library.map((s) => s.flight).filter((f) => typeof f === "string" && f))];
  if (filter !== null && !flights.includes(filter)) filter = null;
  const chip = (value, words) => {
    const on = value === filter;
    const b = el("button", "shot-chip" + (on ? " is-on" : ""), [on ? icon("check") : null, words]);
    b.type = "button";
    putAttribute(b, "aria-pressed", on);
    b.addEventListener("click", () => {
      filter = value;
      libraryDrawn = null;
      drawLibrary();
    });
    return b;
  };
  $("shot-filters").replaceChildren(chip(null, "All"), ...flights.map((f) => chip(f, flightWords(f, library))));
  putHidden($("shot-filters"), flights.length === 0);
}

function note(count) {
  const s = lastState && lastState.shots;
  if (s && !s.clipboard && !(Array.isArray(s.folders) && s.folders.length)) {
    return "Nothing's watched for screenshots: turn on the clipboard or add a folder in Settings.";
  }
  if (!count) return "Screenshots you take during a flight come here once you save them.";
  return plural(count, "screenshot");
}

// Drawn only while the view shows, and only when the library or the chip changed.
function drawLibrary() {
  if (!section || section.hidden) return;
  const library = newestFirst(data.library);
  const key = `${filter}|${library.map((s) => s.id).join(",")}|${data.entries.length}`;
  if (key === libraryDrawn) return;
  libraryDrawn = key;
  drawFilters(library);
  const items = library.filter((s) => filter === null || s.flight === filter).map((shot) => ({ shot, kind: "library" }));
  putText($("shots-note"), note(items.length));
  putThumbs($("library"), items);
}

function showOnMap() {
  map.shots(data.library.map(({ id, t, lat, lon }) => ({ id, t, lat, lon })));
}

// Pictures the pilot picks, kept for `flight` (null: each by its time), and how many came in.
async function importShots(flight, what) {
  try {
    const added = await invoke("import_shots", { flight });
    if (added > 0) toastInTurn(`${plural(added, "screenshot")} added`, { symbol: "add_photo_alternate" });
  } catch (error) {
    couldnt(what, error);
  }
}

$("import")?.addEventListener("click", () => importShots(null, "import the screenshots"));

export function render(s) {
  const watched = lastState && lastState.shots;
  lastState = s;
  tray.render(s);
  const now = s.shots;
  if (!watched || !now || watched.clipboard !== now.clipboard || String(watched.folders) !== String(now.folders)) {
    libraryDrawn = null;
    drawLibrary();
  }
}

export function shown() {
  drawLibrary();
  showOnMap();
  map.select(null);
}

// ---- the Flight view's Screenshots tab: the flight in progress, else the one just kept

let tab = { state: null, pane: null, drawn: null };

const flightOf = (s) => {
  const l = s && s.logbook;
  return (l && l.flight && l.flight.id) || (l && l.last && l.last.id) || null;
};

function drawTab() {
  const { state, pane } = tab;
  if (!pane || pane.closest("[hidden]")) return;
  const id = flightOf(state);
  const place = placeOf();
  const shots = id ? newestFirst([...data.pending, ...data.library].filter((s) => s.flight === id)) : [];
  const key = `${id}|${shots.map((s) => s.id).join(",")}`;
  if (key === tab.drawn) return;
  tab.drawn = key;
  const items = shots.map((s) => place(s.id));
  putThumbs($("flight-shots"), items);
  putHidden($("flight-shots"), !items.length);
  putHidden($("shots-empty"), items.length > 0);
}

provide("flightshots", {
  render(s, pane) {
    tab = { ...tab, state: s, pane };
    drawTab();
  },
  add: () => importShots(flightOf(tab.state), "add the screenshots"),
});

// ---- start

const tray = startTray();

onData(() => {
  tray.take(data.pending);
  drawLibrary();
  drawTab();
  lightbox.follow(placeOf());
  if (section && !section.hidden) showOnMap();
});
