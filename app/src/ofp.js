// The OFP view: the pilot's latest SimBrief plan as its briefing (the flight, the airports, the
// weights against their limits, the fuel and the OFP's own text), in the main window, the popped-out
// panel and, in its monitor mode, on the flight monitor. Everything from the plan goes in as text.
import { invoke } from "./bridge.js";
import { clock, duration, el, icon, inFuelUnits, level, notePlanUnits, num, onFormats, putHidden, putText } from "./shared.js";

const NONE = "–";
const MINUS = "−";

let monitor = false;
let visible = false;
let planId = null;
let drawnId = null;
let pilot = null;
let error = null;
let next = null;
let asks = 0;
let wired = false;

const part = (id) => document.getElementById(id);

// The view's markup, the same in the main window, the popped-out panel and the monitor.
const MARKUP = `
  <header class="view-head">
    <h1 class="view-title">OFP</h1>
    <span id="ofp-made" class="view-count"></span>
    <button id="ofp-refresh" class="m3-icon-btn" type="button" aria-label="Ask SimBrief again" data-tooltip="Ask SimBrief for your latest plan">
      <span class="m3-icon" aria-hidden="true">refresh</span>
    </button>
  </header>
  <div id="ofp-cards" class="ofp-cards"></div>
  <pre id="ofp-text" class="card ofp-text" hidden></pre>
  <div id="ofp-empty" class="ofp-empty">
    <p id="ofp-empty-text"></p>
    <button id="ofp-add" class="m3-btn tonal" type="button">Add your Pilot ID</button>
  </div>
`;
if (part("view-ofp") && !part("view-ofp").firstElementChild) part("view-ofp").innerHTML = MARKUP;

// The flight monitor's wording, without the buttons that change anything.
export function monitorMode() {
  monitor = true;
  putHidden(part("ofp-refresh"), true);
  putHidden(part("ofp-add"), true);
}

function wire() {
  if (wired || !part("view-ofp")) return;
  wired = true;
  part("ofp-refresh")?.addEventListener("click", () => {
    invoke("refresh_simbrief").catch(() => {});
    window.M3?.toast("Asking SimBrief for your latest plan", { symbol: "refresh" });
  });
  part("ofp-add")?.addEventListener("click", () =>
    window.dispatchEvent(new CustomEvent("open-settings", { detail: "third#simbrief-pilot" })),
  );
  onFormats(() => {
    if (visible && planId) load();
  });
}

const present = (v) => v !== null && v !== undefined;
const orNone = (v) => (present(v) ? String(v) : NONE);
const time = (t) => (present(t) ? clock(t) + " UTC" : NONE);
const span = (s) => (present(s) ? duration(s / 3600) : NONE);

function amount(value, units) {
  if (!present(value)) return NONE;
  const shown = inFuelUnits(value, units);
  return `${num(shown.value)} ${shown.unit}`;
}

function emptyWords() {
  if (monitor) return "No SimBrief plan in the app on your PC.";
  if (pilot && error) return `${error}. ${next || "Make a plan on the SimBrief site, then try again"}.`;
  if (pilot) return "There's no SimBrief plan on file yet. One you make on the SimBrief site shows here.";
  return "Add your SimBrief Pilot ID, and your latest plan shows here.";
}

function showEmpty() {
  putText(part("ofp-made"), "");
  part("ofp-cards").replaceChildren();
  putText(part("ofp-text"), "");
  putHidden(part("ofp-text"), true);
  putHidden(part("ofp-empty"), false);
  putText(part("ofp-empty-text"), emptyWords());
  putHidden(part("ofp-add"), monitor || !!pilot);
}

function card(title, symbol, children) {
  return el("section", "card ofp-card", [el("h2", "card-label", [icon(symbol), title]), ...children]);
}

function row(label, value, extra) {
  return el("div", "ofp-row", [el("span", "ofp-label", label), el("span", "ofp-value", value), extra]);
}

function flightCard(f) {
  const names = [f.callsign, f.aircraftType, f.registration].filter(present).join(" · ");
  const wind = present(f.windComponentKt)
    ? `${f.windComponentKt >= 0 ? "+" : MINUS}${num(Math.abs(f.windComponentKt))} kt`
    : NONE;
  return card("Flight", "flight", [
    el("div", "ofp-title", names || NONE),
    present(f.aircraftName) ? el("div", "ofp-sub", f.aircraftName) : null,
    row("Cruise", level(f.cruiseFt, NONE)),
    row("Cost index", orNone(f.costIndex)),
    row("Distance", present(f.routeDistanceNm) ? `${num(f.routeDistanceNm)} nm` : NONE),
    row("Wind", wind),
    row("Out, in", `${time(f.out)} – ${time(f.in)}`),
    row("Enroute, block", `${span(f.enrouteS)}, ${span(f.blockS)}`),
    present(f.sid) || present(f.star) ? row("SID, STAR", `${orNone(f.sid)}, ${orNone(f.star)}`) : null,
    present(f.route) ? el("p", "ofp-block", f.route) : null,
  ]);
}

function airportCard(title, symbol, a) {
  if (!a) return null;
  const lines = [
    [present(a.runway) ? `Runway ${a.runway}` : null, present(a.elevationFt) ? `${num(a.elevationFt)} ft` : null],
    [present(a.transAltFt) ? `TA ${num(a.transAltFt)} ft` : null, present(a.transLevelFt) ? `TL ${level(a.transLevelFt)}` : null],
  ].map((words) => words.filter(present).join(" · "));
  return card(title, symbol, [
    el("div", "ofp-title", [a.icao, present(a.iata) ? el("span", "ofp-iata", a.iata) : null]),
    present(a.name) ? el("div", "ofp-sub", a.name) : null,
    ...lines.filter(Boolean).map((line) => el("div", "ofp-line", line)),
    present(a.metar) ? el("p", "ofp-block", a.metar) : null,
  ]);
}

// The value against its limit, with a bar of the share when both are there.
function limited(label, value, limit, units) {
  const hasLimit = present(limit) && limit !== 0;
  const words = hasLimit ? `${amount(value, units)} / ${num(inFuelUnits(limit, units).value)}` : amount(value, units);
  let bar = null;
  if (present(value) && hasLimit) {
    const share = Math.min(1, value / limit);
    const fill = el("span", "ofp-fill");
    fill.style.width = `${(Math.max(0, share) * 100).toFixed(1)}%`;
    bar = el("span", "ofp-bar" + (share > 0.98 ? " is-near" : ""), fill);
  }
  return row(label, words, bar);
}

function weightsCard(w, units) {
  return card("Weights", "scale", [
    row("Passengers", present(w.pax) ? num(w.pax) : NONE),
    row("Cargo", amount(w.cargo, units)),
    row("Payload", amount(w.payload, units)),
    limited("Zero fuel", w.zfw, w.maxZfw, units),
    limited("Takeoff", w.tow, w.maxTow, units),
    limited("Landing", w.ldw, w.maxLdw, units),
  ]);
}

const FUEL = [
  ["Block", "block"],
  ["Taxi", "taxi"],
  ["Trip", "trip"],
  ["Contingency", "contingency"],
  ["Alternate", "alternate"],
  ["Reserve", "reserve"],
  ["Extra", "extra"],
  ["At takeoff", "takeoff"],
  ["At landing", "landing"],
];

function fuelCard(fuel, units) {
  return card("Fuel", "local_gas_station", FUEL.map(([label, key]) => row(label, amount(fuel[key], units))));
}

// The OFP's own text: parsed into a document that is never shown, so nothing in it runs or loads.
export function ofpText(html) {
  if (typeof html !== "string" || !html) return "";
  const doc = new DOMParser().parseFromString(html, "text/html");
  for (const node of doc.querySelectorAll("img, script, style")) node.remove();
  const from = doc.querySelector("pre") || doc.body;
  return (from ? from.textContent : "").trimEnd();
}

function draw(b) {
  const made = [present(b.made) ? `Made ${clock(b.made)} UTC` : null, present(b.airac) ? `AIRAC ${b.airac}` : null];
  putText(part("ofp-made"), made.filter(present).join(" · "));
  putHidden(part("ofp-empty"), true);
  part("ofp-cards").replaceChildren(
    ...[
      flightCard(b.flight || {}),
      airportCard("Departure", "flight_takeoff", b.departure),
      airportCard("Arrival", "flight_land", b.arrival),
      airportCard("Alternate", "alt_route", b.alternate),
      weightsCard(b.weights || {}, b.units),
      fuelCard(b.fuel || {}, b.units),
    ].filter(Boolean),
  );
  const text = ofpText(b.ofpHtml);
  putText(part("ofp-text"), text);
  putHidden(part("ofp-text"), !text);
}

async function load() {
  const ask = ++asks;
  if (!planId) {
    showEmpty();
    return;
  }
  let briefing = null;
  try {
    briefing = await invoke("simbrief_briefing");
  } catch (e) {
    console.log("ofp:", e);
  }
  if (ask !== asks) return;
  if (!briefing) {
    showEmpty();
    return;
  }
  drawnId = briefing.id;
  notePlanUnits(briefing.units);
  draw(briefing);
}

export function render(s) {
  wire();
  const section = (s && s.simbrief) || {};
  const id = (section.plan && section.plan.id) || null;
  const nextPilot = section.pilot || null;
  const nextError = section.error || null;
  if (id === planId && (id || (nextPilot === pilot && nextError === error))) return;
  planId = id;
  pilot = nextPilot;
  error = nextError;
  next = section.next || null;
  if (visible) {
    load();
  } else if (planId && !monitor) {
    const wanted = planId;
    invoke("simbrief_briefing")
      .then((b) => {
        if (b && b.id === wanted) notePlanUnits(b.units);
      })
      .catch(() => {});
  }
}

export function shown() {
  wire();
  visible = true;
  if (planId !== drawnId || !planId) load();
}

export function hidden() {
  visible = false;
}

export function open() {}
export const showing = () => null;
export function onBack() {}
