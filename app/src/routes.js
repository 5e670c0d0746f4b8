// The airport's Flights tab: the airline routes from the open airport as a departure board, a line
// to each destination on the map, and the filters that narrow them (distance, airline, aircraft,
// words). With an aircraft chosen only the routes it could fly show, with their block times. The
// airport panel hosts it through its exports; in the flight monitor a row only opens its airport.
import { pickAircraft, typeName } from "./aircraft-picker.js";
import { invoke } from "./bridge.js";
import { map } from "./mapref.js";
import { preference } from "./reset.js";
import { duration, esc, num, plural, recording } from "./shared.js";

const KEY = "ap-flights";
const KEPT_ANSWERS = 6;
const PAGE = 100;
const SEARCH_DELAY_MS = 120;
const STOPS = [0, 25, 30, 40, 50, 75, 100, 150, 200, 250, 300, 400, 500, 600, 750, 1000, 1250, 1500, 2000, 2500, 3000, 4000, 5000, 6000, 7500, 0];
const LAST = STOPS.length - 1;
const DESIGNATOR = /^[A-Z][A-Z0-9]{1,3}$/;
const collator = new Intl.Collator(undefined, { sensitivity: "base" });
const regions = new Intl.DisplayNames(["en-GB"], { type: "region" });
const ORDERS = [
  { key: "busiest", label: "Busiest", by: null },
  { key: "nearest", label: "Nearest", by: (a, b) => a.distanceNm - b.distanceNm || b.count - a.count },
  { key: "farthest", label: "Farthest", by: (a, b) => b.distanceNm - a.distanceNm || b.count - a.count },
  { key: "place", label: "Destination A–Z", by: (a, b) => collator.compare(a.place, b.place) || (a.to < b.to ? -1 : a.to > b.to ? 1 : 0) },
  { key: "airline", label: "Airline A–Z", by: (a, b) => collator.compare(a.airlineName, b.airlineName) || b.count - a.count },
];
const HISTORIC_TIPS = {
  airline: "Its airline has stopped flying",
  airport: "An airport has closed to airlines, or its flights have moved",
  airspace: "Through airspace closed since 2022",
};
const RARE_TIP = "Seen with one flight number, and never the other way: most are one-offs, like charters";

let monitor = false;
let onOpenAirport = () => {};
let code = null;
let showing = false;
let latest = null;
let ownType = null;
let answer = null;
let linesOf = null;
let failure = null;
let busy = false;
let asking = null;
let asks = 0;
const kept = new Map();
let stops = [0, LAST];
let airline = null;
let aircraft = null;
let sort = "busiest";
let greyed = true;
let historic = false;
let rareShown = false;
let searchText = "";
let words = [];
let drawnRows = PAGE;
let tabKey = null;
let litFromList = null;
let hoveredOnMap = null;
let fitNext = false;
let frame = 0;
let searchTimer = 0;
const names = new Map();
const drawnParts = {};

export const pane = document.createElement("section");
pane.className = "ap-flights";
pane.innerHTML = `
  <div class="apf-tools">
    <input class="m3-field apf-search" type="search" placeholder="Search destinations, airlines, flights" aria-label="Search the flights" autocomplete="off" />
    <m3-range-slider class="apf-distance" min="0" max="${LAST}" step="1" low="0" high="${LAST}" label="Distance"></m3-range-slider>
    <div class="apf-chips"></div>
  </div>
  <p class="apf-summary" aria-live="polite"></p>
  <div class="apf-notes"></div>
  <div class="apf-list" role="list"></div>
  <p class="apf-credit"></p>
`;
const part = (name) => pane.querySelector(".apf-" + name);
const slider = part("distance");
slider.format = (stop, which) => {
  const nm = limitOf(stop, which);
  return nm === null ? "Any" : `${num(nm)} nm`;
};

// ---- kept preferences

function load() {
  let v = null;
  try {
    v = JSON.parse(localStorage.getItem(KEY));
  } catch {
    v = null;
  }
  if (!v || typeof v !== "object") v = {};
  aircraft = v.aircraft === "yours" || (typeof v.aircraft === "string" && DESIGNATOR.test(v.aircraft)) ? v.aircraft : null;
  sort = ORDERS.some((o) => o.key === v.sort) ? v.sort : "busiest";
  greyed = v.greyed !== false;
  historic = v.historic === true;
}

function save() {
  try {
    localStorage.setItem(KEY, JSON.stringify({ aircraft, sort, greyed, historic }));
  } catch {
    // A refused write keeps the choices for as long as the page lasts.
  }
}

load();
window.addEventListener("storage", (e) => {
  if (e.key !== KEY) return;
  load();
  want();
});
preference({
  name: "Airport flights",
  fallback: { aircraft: null, sort: "busiest", greyed: true, historic: false },
  keys: [KEY],
  get: () => ({ aircraft, sort, greyed, historic }),
  set: (v) => {
    try {
      if (v === null || v === undefined) localStorage.removeItem(KEY);
      else localStorage.setItem(KEY, JSON.stringify(v));
    } catch {
      // As in save().
    }
    load();
    want();
  },
});

// ---- exports for the panel

export function monitorMode() {
  monitor = true;
}

export function onOpen(fn) {
  onOpenAirport = typeof fn === "function" ? fn : () => {};
}

export function open(airport) {
  const next = typeof airport === "string" && airport ? airport : null;
  if (next !== code) {
    code = next;
    asks += 1;
    asking = null;
    answer = null;
    failure = null;
    busy = false;
    drawnRows = PAGE;
    rareShown = false;
    searchText = "";
    words = [];
    part("search").value = "";
    litFromList = null;
    hoveredOnMap = null;
    tabKey = null;
  }
  if (!code) {
    anyDistance();
    airline = null;
    if (linesOf) map?.routes(null);
    linesOf = null;
  }
  want();
}

export function shown() {
  showing = true;
  want();
  schedule();
}

export function hidden() {
  showing = false;
  if (linesOf) map?.routes(null);
  linesOf = null;
}

export function render(s) {
  latest = s;
  const own = s && typeof s.aircraftCode === "string" && s.aircraftCode ? s.aircraftCode.trim().toUpperCase() : null;
  const changed = own !== ownType;
  ownType = own;
  if (changed && aircraft === "yours") want();
  else if (showing) schedule();
}

// ---- asking

const askedType = () => (aircraft === "yours" ? ownType : aircraft) || null;

function remember(key, prepared) {
  kept.delete(key);
  kept.set(key, prepared);
  while (kept.size > KEPT_ANSWERS) kept.delete(kept.keys().next().value);
}

function want() {
  if (!code || !showing) return schedule();
  const type = askedType();
  const key = `${code} ${type || ""}`;
  const known = kept.get(key);
  if (known) {
    asks += 1;
    asking = null;
    busy = false;
    failure = null;
    if (answer !== known) fitNext = true;
    answer = known;
    return schedule();
  }
  if (asking === key) return schedule();
  asking = key;
  busy = true;
  const n = ++asks;
  const airport = code;
  invoke("airport_routes", { code: airport, aircraft: type }).then(
    (a) => {
      if (n !== asks || airport !== code) return;
      const prepared = prepare(a, type);
      remember(key, prepared);
      answer = prepared;
      failure = null;
      busy = false;
      asking = null;
      fitNext = true;
      schedule();
    },
    (error) => {
      if (n !== asks || airport !== code) return;
      failure = String(error);
      busy = false;
      asking = null;
      schedule();
    },
  );
  schedule();
}

// ---- the answer, prepared once

function prepare(a, asked) {
  const airports = (a && a.airports) || {};
  const airlines = (a && a.airlines) || {};
  const home = airports[a.code] || {};
  const routes = (a.routes || []).map((r, index) => {
    const dest = airports[r.to] || {};
    const line = airlines[r.airline] || { name: r.airline };
    const country = dest.country ? regionName(dest.country) : "";
    let place = dest.town || dest.name || r.to;
    if (dest.country && dest.country !== home.country) place += `, ${country}`;
    const flights = (r.numbers || []).map((n) => ({
      number: n,
      flight: line.iata && /^\d+$/.test(n) ? line.iata + n : null,
      callsign: r.airline + n,
    }));
    const search = [r.to, dest.iata, dest.name, dest.town, country, r.airline, line.iata, line.name, ...flights.flatMap((f) => [(line.iata || "") + f.number, r.airline + f.number])]
      .filter(Boolean)
      .join(" ")
      .toLowerCase();
    return { ...r, index, key: `${r.to} ${r.airline}`, place, town: dest.town || null, name: dest.name || null, iata: dest.iata || null, country: dest.country || null, airlineName: line.name || r.airline, line, flights, search };
  });
  return { code: a.code, home, airports, airlines, routes, aircraft: a.aircraft || null, types: a.types || [], asked };
}

function regionName(cc) {
  try {
    return regions.of(cc) || cc;
  } catch {
    return cc;
  }
}

// ---- which routes show

function limitOf(stop, which) {
  if (which === "low") return stop === 0 ? null : stop === LAST ? 7500 : STOPS[stop];
  return stop === LAST ? null : stop === 0 ? 25 : STOPS[stop];
}
const low = () => limitOf(stops[0], "low");
const high = () => limitOf(stops[1], "high");
const kindOf = (r) => (r.historic ? "historic" : r.rare ? "rare" : "usual");
const withinDistance = (r) => (low() === null || r.distanceNm >= low()) && (high() === null || r.distanceNm <= high());
const flyable = (r) => !answer.aircraft || r.could === true;
const wordsMatch = (r) => words.every((w) => r.search.includes(w));
const airlineHere = () => (airline && answer && answer.airlines[airline] ? airline : null);

function passes(r, kind, { distance = true, airlines = true } = {}) {
  return kindOf(r) === kind && flyable(r) && (!distance || withinDistance(r)) && (!airlines || !airlineHere() || r.airline === airlineHere()) && wordsMatch(r);
}

function ordered(routes) {
  const order = ORDERS.find((o) => o.key === sort);
  return order && order.by ? [...routes].sort(order.by) : routes;
}

const narrowed = () => low() !== null || high() !== null || !!airlineHere() || words.length > 0 || !!aircraft;

function groups() {
  const all = answer.routes;
  const main = all.filter((r) => passes(r, "usual"));
  const out = [{ rows: ordered(main) }];
  const outside = greyed && (low() !== null || high() !== null) ? all.filter((r) => passes(r, "usual", { distance: false }) && !withinDistance(r)) : [];
  if (outside.length) {
    const n = num(outside.length);
    const title = low() !== null && high() !== null ? `Outside ${num(low())}–${num(high())} nm · ${n}` : low() !== null ? `Under ${num(low())} nm · ${n}` : `Over ${num(high())} nm · ${n}`;
    out.push({ title, rows: ordered(outside), dim: true });
  }
  const rare = all.filter((r) => passes(r, "rare"));
  if (rareShown && rare.length) out.push({ title: `Rarely flown · ${num(rare.length)}`, rows: ordered(rare), dim: true });
  const old = all.filter((r) => passes(r, "historic"));
  if (historic && old.length) out.push({ title: `No longer flown · ${num(old.length)}`, rows: ordered(old), dim: true });
  return { out, main, rare, old };
}

// ---- drawing

function schedule() {
  if (frame || !showing) return;
  frame = requestAnimationFrame(() => {
    frame = 0;
    draw();
  });
}

function put(name, html) {
  if (drawnParts[name] === html) return;
  drawnParts[name] = html;
  const node = part(name);
  const focused = node.contains(document.activeElement) ? document.activeElement.dataset.focus : null;
  node.innerHTML = html;
  if (focused) node.querySelector(`[data-focus="${CSS.escape(focused)}"]`)?.focus();
}

function summary(g) {
  const at = answer.code;
  const usual = answer.routes.filter((r) => kindOf(r) === "usual");
  if (!usual.length) return `No ${answer.routes.length ? "regular " : ""}airline flights from ${at} that we know of`;
  if (!g.main.length) {
    if (answer.aircraft && !usual.some((r) => r.could)) {
      const family = answer.types.some((t) => t.family === answer.aircraft.family);
      return family ? `Airlines here fly the ${answer.aircraft.familyName}, but none of their routes from ${at} suit ${answer.aircraft.name}` : `No airline here has ${answer.aircraft.name}s`;
    }
    return usual.length === 1 ? "Its one route doesn't fit" : `None of its ${num(usual.length)} routes fit`;
  }
  const routes = (g.main.length < usual.length ? `${num(g.main.length)} of ` : "") + plural(usual.length, "route");
  const lines = new Set(g.main.map((r) => r.airline)).size;
  const places = new Set(g.main.map((r) => r.to)).size;
  return [routes, plural(lines, "airline"), plural(places, "place")].join(" · ");
}

function notes() {
  if (answer.aircraft) {
    const name = answer.aircraft.name;
    const article = /^[aeiou]/i.test(name) ? "an " : "a ";
    const fleets = "Which airlines fly it comes from fleet lists, so a route shows when its airline has the type and the range and runways allow.";
    return `<p class="apf-note" data-tooltip="${esc(fleets)}">${esc(`Routes ${article}${name} could fly: airlines here flying the ${answer.aircraft.familyName}, within its range and the runways. A guess from their fleets.`)}</p>`;
  }
  if (aircraft === "yours" && !ownType) return `<p class="apf-note">${esc("No aircraft yet, so every route shows: load one in the sim or give your plan a type.")}</p>`;
  if (answer.asked) {
    const whose = aircraft === "yours" ? "Your" : "The";
    return `<p class="apf-note">${esc(`${whose} ${names.get(answer.asked) || answer.asked} has no airline figures, so every route shows.`)}</p>`;
  }
  return "";
}

function badge(line, codeText) {
  const colour = typeof line.colour === "string" && /^#[0-9a-fA-F]{6}$/.test(line.colour) ? line.colour : null;
  if ((line.logo === "brand" || line.logo === "tile") && /^[A-Z]{3}$/.test(codeText)) {
    const back = line.logo === "tile" ? "#ffffff" : colour || "transparent";
    return `<span class="apf-logo" style="background:${back}"><img src="logos/${codeText}.png" alt="" data-hide-broken /></span>`;
  }
  return `<span class="apf-badge"${colour ? ` style="background:${colour}"` : ""}>${esc(line.iata || codeText)}</span>`;
}

// The route's first flight that the search words name, else its first.
function searchedFlight(r) {
  const named = words.length ? r.flights.find((f) => words.every((w) => `${f.flight || ""} ${f.callsign}`.toLowerCase().includes(w))) : null;
  return named || r.flights[0] || null;
}

function rowHtml(r, dim) {
  const first = searchedFlight(r);
  const label = (f) => f.flight || f.callsign;
  const others = r.flights.filter((f) => f !== first);
  const tags = [];
  if (r.line.cargo) tags.push(`<span class="apf-tag">Cargo</span>`);
  if (r.historic) tags.push(`<span class="apf-tag" data-tooltip="${esc(r.line.ceased || HISTORIC_TIPS[r.historic] || "No longer flown")}">Historic</span>`);
  else if (r.rare) tags.push(`<span class="apf-tag" data-tooltip="${esc(RARE_TIP)}">Rare</span>`);
  if (answer.aircraft && r.blockMin !== undefined) tags.push(`<span class="apf-block" data-tooltip="About this long, gate to gate">${esc(duration(r.blockMin / 60))}</span>`);
  // The country names a file: only a two-letter code does.
  const country = typeof r.country === "string" && /^[A-Za-z]{2}$/.test(r.country) ? r.country.toLowerCase() : null;
  const flag = country ? `<img class="apf-flag" src="vendor/flags/${country}.svg" alt="" data-hide-broken />` : "";
  const tab = r.key === tabKey ? 0 : -1;
  return `<div class="apf-row${dim ? " is-dim" : ""}${r.to === hoveredOnMap ? " is-lit" : ""}" role="listitem" tabindex="${tab}" data-focus="row ${esc(r.key)}" data-key="${esc(r.key)}">
    ${badge(r.line, r.airline)}
    <span class="apf-main"><span class="apf-airline">${esc(r.airlineName)}</span>${first ? ` <span class="apf-flight">${esc(label(first))}</span>` : ""}${others.length ? ` <span class="apf-more" data-tooltip="${esc(others.map(label).join(", "))}">+${others.length}</span>` : ""} ${tags.join(" ")}</span>
    <span class="apf-to">${flag}<span class="apf-town">${esc(r.town || r.name || r.to)}</span>${r.iata ? ` (${esc(r.iata)})` : ""} <span class="apf-code">${esc(r.to)}</span></span>
    <span class="apf-nm">${esc(num(r.distanceNm))} nm</span>
  </div>`;
}

function emptyButton(g) {
  if (!g.main.length && g.rare.length && !rareShown && !g.out.some((x) => x.rows.length)) return `<button class="m3-btn tonal" type="button" data-do="rare" data-focus="rare">Show ${esc(plural(g.rare.length, "rare route"))}</button>`;
  if (answer.aircraft && !answer.routes.some((r) => r.could)) return `<button class="m3-btn tonal" type="button" data-do="any-aircraft" data-focus="any-aircraft">Any aircraft</button>`;
  if (!narrowed() && g.old.length && !historic) return `<button class="m3-btn tonal" type="button" data-do="historic" data-focus="historic">Show ${esc(plural(g.old.length, "historic route"))}</button>`;
  return `<button class="m3-btn tonal" type="button" data-do="clear" data-focus="clear">Clear the filters</button>`;
}

function chipsHtml() {
  const usual = answer && answer.routes.some((r) => kindOf(r) === "usual");
  if (!answer || !usual) return "";
  const lineName = airlineHere() ? answer.airlines[airlineHere()].name : "Airline";
  const craft = aircraft === "yours" ? (ownType ? names.get(ownType) || ownType : "Yours") : aircraft ? names.get(aircraft) || aircraft : "Aircraft";
  const order = ORDERS.find((o) => o.key === sort).label;
  const chip = (name, label, on) => `<button class="m3-chip${on ? " is-on" : ""}" type="button" data-do="${name}" data-focus="chip ${name}">${esc(label)}</button>`;
  return [chip("airline", lineName, !!airlineHere()), chip("aircraft", craft, !!aircraft), chip("sort", order, sort !== "busiest"), narrowed() ? chip("clear", "Clear", false) : ""].join("");
}

function draw() {
  if (!showing) return;
  if (!answer) {
    put("summary", esc(failure || (code ? `Finding the flights from ${code}…` : "")));
    put("notes", "");
    put("chips", "");
    put("list", "");
    put("credit", "");
    return;
  }
  const g = groups();
  put("summary", esc(busy ? `Finding the flights from ${code}…` : failure || summary(g)));
  put("notes", failure ? "" : notes());
  put("chips", chipsHtml());
  const shownRows = g.out.flatMap((x) => x.rows);
  if (!tabKey || !shownRows.some((r) => r.key === tabKey)) tabKey = shownRows.length ? shownRows[0].key : null;
  let list = "";
  if (!failure) {
    if (!shownRows.length) {
      list = answer.routes.length ? emptyButton(g) : "";
    } else {
      let left = drawnRows;
      for (const group of g.out) {
        if (!group.rows.length || left <= 0) continue;
        if (group.title) list += `<h3 class="apf-heading">${esc(group.title)}</h3>`;
        for (const r of group.rows.slice(0, left)) list += rowHtml(r, group.dim);
        left -= group.rows.length;
      }
      if (shownRows.length > drawnRows) list += `<button class="m3-btn text" type="button" data-do="more" data-focus="more">Show ${esc(num(Math.min(PAGE, shownRows.length - drawnRows)))} more</button>`;
      if (g.rare.length && !rareShown && g.main.length) list += `<button class="m3-btn text" type="button" data-do="rare" data-focus="rare">Show ${esc(plural(g.rare.length, "rare route"))}</button>`;
    }
  }
  put("list", list);
  put("credit", answer ? esc("Routes from Virtual Radar Server (CC0)" + (answer.aircraft ? " · fleets from OpenSky Network and basic-ac-db (MIT)" : "")) : "");
  drawLines(g);
  nameTypes();
}

// ---- the map

function tip(to, routes) {
  const could = routes.filter((r) => r.could);
  const from = could.length ? could : routes;
  const airlines = [...new Set(from.map((r) => r.airlineName))];
  const first = routes[0];
  const named = airlines.length > 1 ? `${airlines[0]} +${airlines.length - 1}` : airlines[0];
  return `${to} · ${first.town || first.name || to} · ${num(first.distanceNm)} nm · ${named}`;
}

function drawLines(g) {
  if (!map) return;
  const home = answer.home;
  if (linesOf !== answer) {
    linesOf = answer;
    const byTo = new Map();
    for (const r of answer.routes) {
      const dest = answer.airports[r.to];
      if (!dest || typeof dest.latitude !== "number") continue;
      if (!byTo.has(r.to)) byTo.set(r.to, []);
      byTo.get(r.to).push(r);
    }
    if (!byTo.size || typeof home.latitude !== "number") {
      map.routes(null);
    } else {
      const ends = [...byTo].map(([to, routes]) => ({ code: to, latitude: answer.airports[to].latitude, longitude: answer.airports[to].longitude, tip: tip(to, routes) }));
      map.routes({ code: answer.code, latitude: home.latitude, longitude: home.longitude }, ends, { hover: hoverLine, pick: pickLine });
    }
  }
  const codes = [...new Set(g.out[0].rows.map((r) => r.to))];
  const dim = [...new Set(g.out.slice(1).flatMap((x) => x.rows.map((r) => r.to)))].filter((c) => !codes.includes(c));
  map.routesShown(codes, { fit: fitNext, dim });
  fitNext = false;
}

function hoverLine(to) {
  hoveredOnMap = to || null;
  for (const row of part("list").querySelectorAll(".apf-row")) row.classList.toggle("is-lit", !!to && row.dataset.key.startsWith(to + " "));
}

function pickLine(to) {
  if (!to) return;
  searchText = to;
  part("search").value = to;
  takeWords();
}

function light(to) {
  if (to === litFromList) return;
  litFromList = to;
  map?.lightRoute(to);
}

// ---- type names for the chips and notes

function nameTypes() {
  for (const c of [ownType, aircraft !== "yours" ? aircraft : null, answer && answer.asked]) {
    if (!c || names.has(c)) continue;
    names.set(c, null);
    typeName(c).then((n) => {
      names.set(c, n || c);
      schedule();
    });
  }
}

// ---- what the pilot does

function takeWords() {
  words = searchText.toLowerCase().split(/\s+/).filter(Boolean);
  drawnRows = PAGE;
  schedule();
}

part("search").addEventListener("input", (e) => {
  searchText = e.target.value;
  clearTimeout(searchTimer);
  searchTimer = setTimeout(takeWords, SEARCH_DELAY_MS);
});

slider.addEventListener("input", () => {
  stops = [Number(slider.low), Number(slider.high)];
  schedule();
});
slider.addEventListener("change", () => {
  fitNext = true;
  schedule();
});

function setAircraft(next) {
  aircraft = next;
  save();
  fitNext = true;
  want();
}

function anyDistance() {
  stops = [0, LAST];
  slider.low = 0;
  slider.high = LAST;
}

function clearAll() {
  anyDistance();
  airline = null;
  searchText = "";
  part("search").value = "";
  words = [];
  setAircraft(null);
}

function airlineMenu(anchor) {
  const counts = new Map();
  for (const r of answer.routes) if (passes(r, "usual", { airlines: false })) counts.set(r.airline, (counts.get(r.airline) || 0) + 1);
  if (airlineHere() && !counts.has(airline)) counts.set(airline, 0);
  const label = (c) => answer.airlines[c].name;
  const twice = (c) => [...counts.keys()].some((o) => o !== c && label(o) === label(c));
  const entries = [...counts].sort((a, b) => b[1] - a[1] || collator.compare(label(a[0]), label(b[0])));
  const choose = (c) => () => {
    airline = c;
    fitNext = true;
    schedule();
  };
  window.M3.menu(anchor, [
    { label: "Any airline", checked: !airlineHere(), onSelect: choose(null) },
    ...entries.map(([c, n]) => ({ label: `${twice(c) ? `${label(c)} (${c})` : label(c)} · ${num(n)}`, checked: c === airlineHere(), onSelect: choose(c) })),
  ]);
}

function sortMenu(anchor) {
  window.M3.menu(anchor, [
    ...ORDERS.map((o) => ({
      label: o.label,
      checked: o.key === sort,
      onSelect: () => {
        sort = o.key;
        save();
        schedule();
      },
    })),
    { separator: true },
    { label: "Show flights outside the distance", checked: greyed, onSelect: () => ((greyed = !greyed), save(), schedule()) },
    { label: "Show historic routes", checked: historic, onSelect: () => ((historic = !historic), save(), schedule()) },
  ]);
}

function ownFrom() {
  const s = latest || {};
  const plan = s.plan && s.plan.plan;
  if (plan && typeof plan.aircraftType === "string" && plan.aircraftType.trim().toUpperCase() === ownType) return "your plan's";
  if (s.volanta && s.volanta.connected && s.volanta.flight) return "from Volanta";
  return "in the sim";
}

async function aircraftChoice() {
  const ownKey = ownType ? `${answer.code} ${ownType}` : null;
  const ownAnswer = ownKey ? kept.get(ownKey) : null;
  const own = { code: ownType, from: ownFrom() };
  if (ownAnswer) own.figures = !!ownAnswer.aircraft;
  const current = aircraft === "yours" ? ownType : aircraft;
  const got = await pickAircraft({ current: current || undefined, offered: answer.types, anyLabel: "Any aircraft", airport: answer.code, own });
  if (!got) return;
  const picked = got.aircraftType;
  setAircraft(!picked ? null : picked === ownType ? "yours" : picked);
}

pane.addEventListener("click", (e) => {
  const action = e.target.closest("[data-do]");
  if (action) {
    const what = action.dataset.do;
    if (what === "rare") rareShown = true;
    else if (what === "historic") {
      historic = true;
      save();
    } else if (what === "more") drawnRows += PAGE;
    else if (what === "clear") return clearAll();
    else if (what === "any-aircraft") return setAircraft(null);
    else if (what === "airline") return airlineMenu(action);
    else if (what === "sort") return sortMenu(action);
    else if (what === "aircraft") return aircraftChoice();
    return schedule();
  }
  const row = e.target.closest(".apf-row");
  if (row) flyIt(row.dataset.key);
});

pane.addEventListener("error", (e) => {
  if (e.target.matches && e.target.matches("img[data-hide-broken]")) e.target.hidden = true;
}, true);

pane.addEventListener("mouseover", (e) => {
  const row = e.target.closest(".apf-row");
  light(row ? row.dataset.key.split(" ")[0] : null);
});
pane.addEventListener("mouseleave", () => light(null));

part("list").addEventListener("keydown", (e) => {
  const rows = [...part("list").querySelectorAll(".apf-row")];
  const at = rows.indexOf(document.activeElement);
  if (at < 0) return;
  let to = null;
  if (e.key === "ArrowDown") to = Math.min(rows.length - 1, at + 1);
  else if (e.key === "ArrowUp") to = Math.max(0, at - 1);
  else if (e.key === "Home") to = 0;
  else if (e.key === "End") to = rows.length - 1;
  else if (e.key === "Enter") return flyIt(rows[at].dataset.key);
  if (to === null) return;
  e.preventDefault();
  rows[at].tabIndex = -1;
  rows[to].tabIndex = 0;
  rows[to].focus();
  tabKey = rows[to].dataset.key;
  drawnParts.list = null;
});
part("list").addEventListener("focusin", (e) => {
  const row = e.target.closest(".apf-row");
  if (row) light(row.dataset.key.split(" ")[0]);
});

// ---- Fly it

async function flyIt(key) {
  const r = answer && answer.routes.find((x) => x.key === key);
  if (!r) return;
  if (monitor) return onOpenAirport(r.to);
  const s = latest || {};
  const inGroup = !!(s.group && s.group.group);
  const content = document.createElement("div");
  content.className = "apf-fly";
  content.innerHTML = `<div class="apf-list">${rowHtml(r, false)}</div>`;
  const actions = [{ label: "Cancel", value: null }, { label: `Open ${r.to}`, value: "open" }];
  let choice = null;
  if (inGroup) {
    content.append(Object.assign(document.createElement("p"), { textContent: "You're in a group flight, so its airports stay. Leave it to fly this one." }));
  } else {
    content.append(Object.assign(document.createElement("p"), { textContent: "Your plan's From, To, airline, flight number and callsign become these, straight there for now: a plan from SimBrief has the real route." }));
    if (recording(s)) {
      const flight = s.logbook && s.logbook.flight;
      const what = flight && flight.callsign ? `${flight.callsign} ` : "";
      content.append(Object.assign(document.createElement("p"), { className: "apf-warn", textContent: `You're flying ${what}now: this replaces that flight's plan.` }));
    }
    choice = searchedFlight(r);
    const group = document.createElement("fieldset");
    group.className = "apf-numbers";
    group.innerHTML = `<legend>Flight number</legend>`;
    const option = (f, title, below) => {
      const label = document.createElement("label");
      const input = Object.assign(document.createElement("input"), { type: "radio", name: "apf-number", checked: f === choice });
      input.addEventListener("change", () => (choice = f));
      label.append(input, Object.assign(document.createElement("span"), { textContent: title }), Object.assign(document.createElement("small"), { textContent: below }));
      return label;
    };
    for (const f of r.flights) group.append(f.flight ? option(f, f.flight, `Callsign ${f.callsign}`) : option(f, f.callsign, "Callsign, with no flight number"));
    group.append(option(null, "Just From and To", "Keeps your own callsign"));
    content.append(group);
    actions.push({ label: "Set the plan", value: "set", variant: "filled" });
  }
  const picked = await window.M3.dialog({ headline: `Fly ${answer.code} → ${r.to}?`, content, actions });
  if (picked === "open") return onOpenAirport(r.to);
  if (picked !== "set") return;
  const changes = { origin: answer.code, destination: r.to };
  if (choice) {
    changes.airline = r.airlineName;
    changes.flightNumber = choice.flight;
    changes.callsign = choice.callsign;
    const plan = s.plan && s.plan.plan;
    if (!(plan && plan.aircraftType)) {
      const type = (answer.aircraft && answer.aircraft.code) || ownType;
      if (type) changes.aircraftType = type;
    }
  }
  try {
    await invoke("edit_plan", { changes });
  } catch (error) {
    window.M3.snackbar(`Couldn't set the plan: ${error}`);
    return;
  }
  window.dispatchEvent(new CustomEvent("choose-view", { detail: "flight" }));
  window.M3.toast(`Your plan's ${choice ? `${choice.flight || choice.callsign} ` : ""}${answer.code} → ${r.to}`);
}
