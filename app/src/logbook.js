// The Logbook view: every flight logged, newest first, with the totals and records; choosing a
// flight lights it on the map with its touchdown, and opens its card (landing, note, summary,
// delete, its export). Choosing and hovering run both ways between the list and the map.
import { invoke } from "./bridge.js";
import { flightExport, runExport } from "./flight-export.js";
import { setUpMore } from "./fold.js";
import { map } from "./mapref.js";
import { onData } from "./store.js";
import {
  airSeconds,
  airTime,
  couldnt,
  dialogsShut,
  el,
  flightOffset,
  icon,
  level,
  localDate,
  num,
  plural,
  putHidden,
  putText,
  verdict,
} from "./shared.js";

export function route(entry) {
  const from = entry.from && entry.from.code;
  const to = entry.to && entry.to.code;
  if (from && to) return `${from} → ${to}`;
  if (from) return `From ${from}`;
  if (to) return `To ${to}`;
  return entry.callsign || entry.aircraft || "Flight";
}

export function fullDate(t, offset) {
  return localDate(t, { day: "numeric", month: "short", year: "numeric" }, offset);
}

const when = (e) => fullDate(e.started, flightOffset(e));
const hoursOf = (list) => list.reduce((sum, e) => sum + airSeconds(e), 0) / 3600;

// The view's markup, the same in the main window and in the popped-out panel.
const MARKUP = `
  <header class="view-head">
    <h1 class="view-title">Logbook</h1>
    <span id="log-count" class="view-count"></span>
    <button id="log-export" class="m3-icon-btn" type="button" aria-label="Export the logbook" data-tooltip="Export for Little Navmap (CSV)">
      <span class="m3-icon" aria-hidden="true">download</span>
    </button>
  </header>
  <div id="totals" class="log-stats"></div>
  <div id="totals-more" class="log-stats" hidden><div id="totals-rest" class="log-stats-rest"></div></div>
  <button id="totals-more-button" class="m3-btn small text log-more" type="button" aria-controls="totals-more">
    <span data-text>Show more</span>
  </button>
  <section id="records-box" class="card log-records">
    <h2 class="card-label"><span class="m3-icon" aria-hidden="true">emoji_events</span>Records</h2>
    <div id="records" class="log-stats"></div>
  </section>
  <div id="list" class="log-list"></div>
`;

const part = (id) => document.getElementById(id);
let entries = [];
let chosen = null;
let hovered = null;
let card = null;
let asked = 0;

// ---- the map

function toMap() {
  map.flights(
    entries.map((e) => ({
      id: e.id,
      label: `${route(e)} · ${when(e)}`,
      track: Array.isArray(e.track) ? e.track : [],
      from: e.from || null,
      to: e.to || null,
    })),
  );
}

// The chosen flight's landing: on its card and as its badge on the map.
async function landing(id, box) {
  const mine = ++asked;
  let report = null;
  try {
    report = await invoke("landing_report", { id });
  } catch {
    report = null;
  }
  if (mine !== asked || chosen !== id) return;
  if (!report || !Number.isFinite(report.score)) {
    putText(box, "No landing to score");
    map.touchdown(null);
    return;
  }
  const said = verdict(report.rateFpm);
  const words = [`Landing ${report.score}/100`];
  if (said) words.push(said.word);
  if (Number.isFinite(report.rateFpm)) words.push(`${num(Math.abs(report.rateFpm))} fpm`);
  putText(box, words.join(" · "));
  map.touchdown({ id, lat: report.lat, lon: report.lon, score: report.score, word: said ? said.word : null, tone: said ? said.tone : null });
}

// ---- the chosen flight's card

async function remove(e) {
  const answer = await window.M3.dialog({
    headline: "Delete this flight?",
    symbol: "delete",
    body: `${route(e)}, ${when(e)}, goes from your logbook for good.`,
    actions: [
      { label: "Cancel", value: false, autofocus: true },
      { label: "Delete", value: true, variant: "" },
    ],
  });
  if (answer !== true) return;
  await dialogsShut();
  try {
    await invoke("delete_flight", { id: e.id });
    if (chosen === e.id) select(null);
  } catch (error) {
    couldnt("delete the flight", error);
  }
}

function cardFor(e) {
  const box = el("div", "log-landing", "Reading the landing…");
  const note = e.note && e.note.text ? el("p", "log-note", [icon("sticky_note_2"), el("span", null, e.note.text)]) : null;
  const summary = el("button", "m3-btn small tonal", [icon("summarize"), "Summary"]);
  summary.type = "button";
  summary.addEventListener("click", () => invoke("open_summary", { id: e.id }).catch((error) => couldnt("open the summary", error)));
  const del = el("button", "m3-btn small text", [icon("delete"), "Delete"]);
  del.type = "button";
  del.addEventListener("click", () => remove(e));
  const node = el("div", "log-card", [box, note, el("div", "log-actions", [summary, del]), flightExport(el("div", "flight-export"), () => e.id)]);
  node.dataset.id = e.id;
  landing(e.id, box);
  return node;
}

// ---- the list

function row(e) {
  const sub = [e.callsign, e.aircraft || e.model, airSeconds(e) ? airTime(airSeconds(e) / 3600) : null].filter(Boolean).join(" · ");
  const item = el("button", "log-item", [el("span", "log-route", route(e)), el("span", "log-date", when(e)), sub ? el("span", "log-sub", sub) : null]);
  item.type = "button";
  item.dataset.id = e.id;
  item.addEventListener("click", () => select(chosen === e.id ? null : e.id));
  item.addEventListener("mouseenter", () => hover(e.id));
  item.addEventListener("mouseleave", () => hover(null));
  return item;
}

function drawList() {
  const list = part("list");
  list.replaceChildren(...entries.map(row));
  card = null;
  mark();
}

// The chosen and hovered rows, and the chosen one's card right under it.
function mark() {
  const list = part("list");
  for (const item of list.querySelectorAll(".log-item")) {
    item.classList.toggle("is-chosen", item.dataset.id === chosen);
    item.classList.toggle("is-hovered", item.dataset.id === hovered);
    item.setAttribute("aria-expanded", String(item.dataset.id === chosen));
  }
  if (card && card.dataset.id !== chosen) {
    card.remove();
    card = null;
  }
  const e = entries.find((x) => x.id === chosen);
  const item = e && [...list.querySelectorAll(".log-item")].find((n) => n.dataset.id === chosen);
  if (item && !card) {
    card = cardFor(e);
    item.after(card);
  }
}

// ---- totals and records

function stat(label, value, id) {
  const node = el(id ? "button" : "div", "log-stat", [el("span", "log-stat-value", value), el("span", "log-stat-label", label)]);
  if (id) {
    node.type = "button";
    node.addEventListener("click", () => select(id));
  }
  return node;
}

function most(list, by) {
  let best = null;
  for (const e of list) {
    const v = by(e);
    if (Number.isFinite(v) && (!best || v > best[1])) best = [e, v];
  }
  return best;
}

function drawTotals() {
  const airports = new Set();
  const aircraft = new Set();
  for (const e of entries) {
    for (const end of [e.from, e.to]) if (end && end.code) airports.add(end.code);
    if (e.aircraft || e.model) aircraft.add(e.aircraft || e.model);
  }
  const scored = entries.filter((e) => Number.isFinite(e.landingScore));
  part("totals").replaceChildren(
    stat("flights", num(entries.length)),
    stat("in the air", airTime(hoursOf(entries))),
    stat("flown", `${num(entries.reduce((sum, e) => sum + (e.distanceNm || 0), 0))} nm`),
  );
  part("totals-rest").replaceChildren(
    stat("airports", num(airports.size)),
    stat("aircraft", num(aircraft.size)),
    stat("landings scored", num(scored.length)),
    stat("average landing", scored.length ? `${num(scored.reduce((s, e) => s + e.landingScore, 0) / scored.length)}/100` : "—"),
  );
  const records = [
    ["longest", most(entries, (e) => airSeconds(e) || null), (v) => airTime(v / 3600)],
    ["farthest", most(entries, (e) => e.distanceNm || null), (v) => `${num(v)} nm`],
    ["highest", most(entries, (e) => e.maxAltitudeFt), (v) => level(v)],
    ["softest landing", most(entries, (e) => (Number.isFinite(e.landingFpm) ? -Math.abs(e.landingFpm) : null)), (v) => `${num(-v)} fpm`],
  ].filter(([, best]) => best);
  part("records").replaceChildren(...records.map(([label, [e, v], say]) => stat(`${label} · ${route(e)}`, say(v), e.id)));
  putHidden(part("records-box"), !records.length);
}

function taken(data) {
  entries = Array.isArray(data.entries) ? data.entries : [];
  putText(part("log-count"), entries.length ? plural(entries.length, "flight") : "No flights yet");
  if (chosen !== null && !entries.some((e) => e.id === chosen)) {
    chosen = null;
    map.select(null, false);
    map.touchdown(null);
  }
  drawTotals();
  drawList();
  // The first, empty call comes at import, before the page has said which map to draw on.
  if (map) toMap();
}

// ---- the view

export function select(id) {
  chosen = id === undefined || id === null ? null : String(id);
  if (card) {
    card.remove();
    card = null;
  }
  mark();
  map.select(chosen, true);
  if (chosen === null) map.touchdown(null);
}

export function hover(id) {
  hovered = id === undefined || id === null ? null : String(id);
  mark();
  map.hover(hovered);
}

// The list follows the logbook's own event (store.js), not the State.
export function render() {}

// The map keeps its place when the view comes back: the pilot left it where it is.
export function shown() {}

export function hidden() {
  if (hovered !== null) hover(null);
}

export const open = () => {};
export const showing = () => null;
export const onBack = () => {};

part("view-logbook").innerHTML = MARKUP;
// The whole logbook, whichever flight is chosen.
part("log-export").addEventListener("click", () => runExport("csv", null, [part("log-export")], "export the logbook"));
setUpMore(part("totals-more-button"), part("totals-more"), "logbook-totals");
onData(taken);
