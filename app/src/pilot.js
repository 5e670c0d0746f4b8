// The tracked-flight view: another pilot's live flight, opened on its linking code from a plane on
// the map or a row of the search. The map follows the plane and draws what the site tells of the
// flight; the view names it. Everything from the site goes in as text.
import { invoke } from "./bridge.js";
import { map } from "./mapref.js";
import { putHidden, putText } from "./shared.js";

const MARKUP = `
  <header class="view-head">
    <button id="pilot-back" class="m3-icon-btn" type="button" aria-label="Back" data-tooltip="Back">
      <span class="m3-icon" aria-hidden="true">arrow_back</span>
    </button>
    <h1 id="pilot-title" class="view-title"></h1>
  </header>
  <div class="card pilot-card">
    <p id="pilot-who" class="pilot-who"></p>
    <p id="pilot-route" class="pilot-route"></p>
    <p id="pilot-model" class="pilot-model"></p>
    <p id="pilot-status" class="pilot-status" role="status"></p>
  </div>
`;

const part = (id) => document.getElementById(id);
// The main page gives the view its own box; the popped-out panel fills the section.
const host = part("pilot-view") || part("view-pilot");
if (host && !host.firstElementChild) host.innerHTML = MARKUP;

let subject = null;
let asked = 0;
let back = () => {};

const text = (value) => (typeof value === "string" ? value.trim() : "");
// A place as the site names it: its code, else its name.
const placeName = (place) => (place && typeof place === "object" ? text(place.icao) || text(place.code) || text(place.name) : text(place));

function show(flight) {
  const f = flight && typeof flight === "object" ? flight : {};
  const about = f.flight && typeof f.flight === "object" ? f.flight : f;
  const pilot = f.pilot && typeof f.pilot === "object" ? f.pilot : {};
  const callsign = text(about.callsign) || text(f.callsign);
  const who = [callsign, text(pilot.name)].filter(Boolean).join(" · ");
  const from = placeName(about.origin) || placeName(f.from);
  const to = placeName(about.arrival) || placeName(f.to);
  const model = text(about.model) || text(f.model);
  putText(part("pilot-who"), who);
  putHidden(part("pilot-who"), !who);
  putText(part("pilot-route"), from || to ? `${from || "?"} → ${to || "?"}` : "");
  putHidden(part("pilot-route"), !(from || to));
  putText(part("pilot-model"), model);
  putHidden(part("pilot-model"), !model);
}

function status(words) {
  putText(part("pilot-status"), words);
  putHidden(part("pilot-status"), !words);
}

export function render() {}

export function shown() {
  if (subject !== null) map.trackPilot(subject);
}

export function hidden() {
  map.trackPilot(null);
}

export async function open(code) {
  subject = typeof code === "string" && code ? code : null;
  const mine = ++asked;
  putText(part("pilot-title"), subject || "");
  show(null);
  if (subject === null) {
    status("");
    return;
  }
  status("Finding the flight…");
  map.trackPilot(subject);
  const wanted = subject;
  try {
    const heard = await invoke("pilot_flight", { code: wanted });
    if (mine !== asked) return;
    status("");
    show(heard);
    map.pilotFlight(wanted, heard);
  } catch (error) {
    if (mine !== asked) return;
    status(`Couldn't find the flight: ${error}`);
  }
}

export const showing = () => subject;

export function onBack(callback) {
  back = callback;
}

part("pilot-back")?.addEventListener("click", () => {
  asked++;
  subject = null;
  map.trackPilot(null);
  back();
});
