// The achievement's tip view: what the site says it takes to earn one of the pilot's achievements,
// opened from the Profile view, with the places it counts listed and, where the map draws tips,
// shaded on the map. The site's words go in as text.
import { invoke } from "./bridge.js";
import { map } from "./mapref.js";
import { el, putHidden, putText } from "./shared.js";

const MARKUP = `
  <header class="view-head">
    <button id="tip-back" class="m3-icon-btn" type="button" aria-label="Back" data-tooltip="Back">
      <span class="m3-icon" aria-hidden="true">arrow_back</span>
    </button>
    <h1 id="tip-title" class="view-title"></h1>
  </header>
  <div class="card tip-card">
    <p id="tip-words" class="tip-words"></p>
    <p id="tip-status" class="tip-status" role="status" hidden></p>
  </div>
  <ul id="tip-places" class="tip-places" hidden></ul>
`;

const part = (id) => document.getElementById(id);
const host = part("tip-view") || part("view-tip");
if (host && !host.firstElementChild) host.innerHTML = MARKUP;

let subject = null;
let asked = 0;
let loaded = false;
let back = () => {};

const text = (value) => (typeof value === "string" ? value.trim() : "");
const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
const finite = Number.isFinite;

// Where the map goes for a tip: a continent's bounds [west, south, east, north], the United States'
// for one counted in states, else the whole world.
const CONTINENTS = {
  AF: [-18, -35, 52, 38],
  AN: [-180, -90, 180, -60],
  AS: [25, -11, 150, 60],
  EU: [-25, 34, 45, 72],
  NA: [-170, 7, -52, 72],
  OC: [110, -48, 180, -8],
  SA: [-82, -56, -34, 13],
};
const UNITED_STATES = [-125, 24, -66, 50];

// The places a tip counts, each {code, name, done, lat, lon} as the site gives them.
const placesOf = (about) =>
  Array.isArray(about.places) ? about.places.filter((p) => isObject(p) && text(p.code)) : [];

// What the map draws for a tip: its areas shaded (done ones lit), or its places as dots; null when
// it counts nothing the map can show.
export function tipSpec(about) {
  const areas = about.areas === "countries" || about.areas === "states" ? about.areas : null;
  const places = placesOf(about);
  const located = places.filter((p) => finite(p.lat) && finite(p.lon));
  if (!areas && !located.length) return null;
  const spec = { areas, level: {}, names: {}, dots: [], spots: {} };
  for (const p of places) {
    const code = text(p.code);
    spec.level[code] = p.done === true ? "on" : "off";
    spec.names[code] = text(p.name) || code;
    if (!finite(p.lat) || !finite(p.lon)) continue;
    if (areas) spec.spots[code] = { lat: p.lat, lon: p.lon };
    else spec.dots.push({ code, lat: p.lat, lon: p.lon, level: spec.level[code], label: text(p.name) || code });
  }
  spec.frame = areas === "states" ? UNITED_STATES : CONTINENTS[about.continent] || "world";
  return spec;
}

function light(code) {
  for (const item of part("tip-places").children) {
    const on = item.dataset.code === code;
    item.classList.toggle("is-picked", on);
    if (on) item.scrollIntoView({ block: "nearest" });
  }
}

function drawPlaces(about) {
  const list = part("tip-places");
  const places = placesOf(about);
  list.replaceChildren(
    ...places.map((p) => {
      const code = text(p.code);
      const item = el("li", "tip-place" + (p.done === true ? " is-lit" : ""), text(p.name) || code);
      item.dataset.code = code;
      item.tabIndex = 0;
      return item;
    }),
  );
  putHidden(list, !places.length);
}

function status(words) {
  putText(part("tip-status"), words);
  putHidden(part("tip-status"), !words);
}

// A tip as the site gives it for one achievement: its words alone, or an object with a name and them.
function show(tip) {
  const about = tip && typeof tip === "object" ? tip : { tip };
  putText(part("tip-title"), text(about.name) || subject || "");
  const words = text(about.tip) || text(about.text);
  putText(part("tip-words"), words);
  putHidden(part("tip-words"), !words);
  if (!words) status("No tip for this one yet");
  drawPlaces(about);
  const spec = tipSpec(about);
  if (spec) map?.achievementTip?.(spec, { pick: (code) => pick(code, false) });
  else map?.achievementTip?.(null);
}

function pick(code, fly) {
  light(code);
  map?.tipFocus?.(code, fly);
}

async function ask() {
  loaded = true;
  const mine = ++asked;
  status("Asking the site…");
  try {
    const tips = await invoke("achievement_tips");
    if (mine !== asked) return;
    status("");
    show(tips && typeof tips === "object" ? tips[subject] : null);
  } catch (error) {
    if (mine !== asked) return;
    status(`Couldn't find the tip: ${error}`);
  }
}

export function render() {}

export function shown() {
  if (!loaded && subject !== null) ask();
}

export function hidden() {
  map?.achievementTip?.(null);
}

export function open(key) {
  subject = typeof key === "string" && key ? key : null;
  asked++;
  loaded = false;
  putText(part("tip-title"), subject || "");
  putText(part("tip-words"), "");
  putHidden(part("tip-words"), true);
  part("tip-places").replaceChildren();
  putHidden(part("tip-places"), true);
  map?.achievementTip?.(null);
  status("");
  const section = part("view-tip");
  if (subject !== null && section && !section.hidden) ask();
}

export const showing = () => subject;

export function onBack(callback) {
  back = callback;
}

const placeOf = (e) => (e.target instanceof Element ? e.target.closest(".tip-place") : null);
part("tip-places")?.addEventListener("click", (e) => {
  const item = placeOf(e);
  if (item) pick(item.dataset.code, true);
});
part("tip-places")?.addEventListener("keydown", (e) => {
  const item = placeOf(e);
  if (!item || (e.key !== "Enter" && e.key !== " ")) return;
  e.preventDefault();
  pick(item.dataset.code, true);
});

part("tip-back")?.addEventListener("click", () => {
  asked++;
  back(subject);
});
