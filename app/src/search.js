// The search bar in the top bar: airports and the pilot's own flights at once, then who is flying
// now and pilots on the site. Choosing a row opens it where the window shows such things.
import { invoke } from "./bridge.js";
import { neighbour } from "./neighbours.js";
import { esc, flightOffset, localDate, whoName } from "./shared.js";
import { data } from "./store.js";
import { popped } from "./where.js";

const SHORTEST = 2;
const WAIT_MS = 160;
const AIRPORTS_MOST = 5;
const FLIGHTS_MOST = 4;

let field;
let list;
let box;
let counter = 0;
let timer = 0;
let found = null;
let actions = [];
let active = -1;
let arrowed = false;
let enterWaiting = false;

const squeeze = (text) => String(text || "").replace(/\s+/g, "").toLowerCase();
const codeOf = (end) => (typeof end === "string" ? end : end && (end.code || end.icao)) || null;

// A flight's route as the logbook writes it.
function routeOf(f) {
  const from = codeOf(f.from);
  const to = codeOf(f.to);
  if (from && to) return `${from} → ${to}`;
  if (from) return "From " + from;
  return f.callsign || f.aircraft || "Flight";
}

function ownFlights(words) {
  const text = squeeze(words);
  return data.entries
    .filter((f) => {
      const starts = (end) => squeeze(codeOf(end)).startsWith(text) && !!codeOf(end);
      return squeeze(f.callsign).includes(text) || squeeze(f.registration).includes(text) || starts(f.from) || starts(f.to);
    })
    .sort((a, b) => (b.started || 0) - (a.started || 0))
    .slice(0, FLIGHTS_MOST);
}

function emit(name, detail) {
  window.dispatchEvent(new CustomEvent(name, { detail }));
}

function picture(symbol) {
  return `<span class="map-search-pic"><span class="m3-icon" aria-hidden="true">${symbol}</span></span>`;
}

function avatarOf(p) {
  const avatar = neighbour("avatar");
  if (avatar) return `<span class="map-search-pic">${avatar.avatar(p, "map-search-avatar")}</span>`;
  return picture("person");
}

function rowsOf(f) {
  const groups = [];
  groups.push([
    "Flying now",
    f.live.map((p) => {
      const from = codeOf(p.from);
      const to = codeOf(p.to);
      const ends = from || to ? `${from || "?"} → ${to || "?"}` : null;
      const name = p.pilot && p.pilot.name;
      return {
        pic: picture("flight"),
        title: p.callsign || name || p.code,
        line: [ends, name].filter(Boolean).join(" · "),
        code: p.model || "",
        act: () => emit("show-plane", { code: p.code, friend: !!p.friend }),
      };
    }),
  ]);
  groups.push([
    "Airports",
    f.airports.map((a) => ({
      pic: picture("location_on"),
      title: a.name || a.code,
      line: [a.town, a.iata].filter(Boolean).join(" · "),
      code: a.code,
      act: () => emit("open-airport", a.code),
    })),
  ]);
  groups.push([
    "Your flights",
    f.flights.map((e) => {
      const day = e.started ? localDate(e.started, { day: "numeric", month: "short", year: "numeric" }, flightOffset(e)) : null;
      const route = e.callsign && codeOf(e.from) ? routeOf(e) : null;
      return {
        pic: picture("history"),
        title: e.callsign || routeOf(e),
        line: [route, day].filter(Boolean).join(" · "),
        code: "",
        act: () => emit("open-flight", e.id),
      };
    }),
  ]);
  groups.push([
    "Pilots",
    f.pilots.map((p) => ({
      pic: avatarOf(p),
      title: whoName(p),
      line: ["@" + p.handle, p.private ? "Private" : null].filter(Boolean).join(" · "),
      code: "",
      act: () => emit("open-profile", p.handle),
    })),
  ]);
  return groups.filter(([, rows]) => rows.length);
}

function setActive(i, scroll) {
  const rows = list.querySelectorAll(".map-search-row");
  active = rows.length ? ((i % rows.length) + rows.length) % rows.length : -1;
  rows.forEach((row, n) => {
    row.classList.toggle("is-active", n === active);
    row.setAttribute("aria-selected", String(n === active));
  });
  if (active >= 0) {
    field.setAttribute("aria-activedescendant", rows[active].id);
    if (scroll) rows[active].scrollIntoView({ block: "nearest" });
  } else {
    field.removeAttribute("aria-activedescendant");
  }
}

function openList(open) {
  list.hidden = !open;
  field.setAttribute("aria-expanded", String(open));
}

function draw() {
  const groups = rowsOf(found);
  actions = [];
  let html = "";
  for (const [label, rows] of groups) {
    html += `<div class="map-search-group" aria-hidden="true">${esc(label)}</div>`;
    for (const row of rows) {
      const index = actions.length;
      actions.push(row.act);
      html +=
        `<button class="map-search-row" type="button" role="option" id="map-search-row-${index}" tabindex="-1" data-index="${index}">` +
        row.pic +
        `<span><span class="map-search-title">${esc(row.title)}</span>` +
        (row.line ? `<span class="map-search-line">${esc(row.line)}</span>` : "") +
        `</span><span class="map-search-code">${esc(row.code)}</span></button>`;
    }
  }
  if (!actions.length) {
    html = `<p class="map-search-none">${found.waiting ? "Searching…" : `Nothing found for “${esc(found.words)}”`}</p>`;
  }
  list.innerHTML = html;
  openList(true);
  setActive(active >= 0 ? active : 0, false);
}

async function lookUp(words, mine) {
  const airports = await invoke("find_airports", { query: words }).catch(() => []);
  if (mine !== counter) return;
  found = {
    words,
    airports: (Array.isArray(airports) ? airports : []).slice(0, AIRPORTS_MOST),
    flights: ownFlights(words),
    live: [],
    pilots: [],
    waiting: true,
  };
  active = -1;
  arrowed = false;
  draw();
  const site = await invoke("find_on_site", { query: words }).catch(() => null);
  if (mine !== counter) return;
  found.live = site && Array.isArray(site.flights) ? site.flights : [];
  found.pilots = site && Array.isArray(site.pilots) ? site.pilots : [];
  found.waiting = false;
  if (arrowed && active >= 0) active += found.live.length;
  draw();
  if (enterWaiting) {
    enterWaiting = false;
    pick(arrowed && active >= 0 ? active : 0);
  }
}

function typed() {
  clearTimeout(timer);
  enterWaiting = false;
  const mine = ++counter;
  const words = field.value.trim();
  if (words.length < SHORTEST) {
    found = null;
    openList(false);
    return;
  }
  timer = setTimeout(() => lookUp(words, mine), WAIT_MS);
}

function focusOpened() {
  if (popped()) return;
  const head = document.querySelector("#view-logbook:not([hidden]) .is-selected .log-head");
  const view = head || document.querySelector("#panel > .view:not([hidden])");
  if (!view) return;
  if (!head && !view.hasAttribute("tabindex")) view.tabIndex = -1;
  view.focus({ preventScroll: true });
}

function pick(index) {
  const act = actions[index];
  if (!act) return;
  field.value = "";
  field.dispatchEvent(new Event("input", { bubbles: true }));
  field.blur();
  act();
  const before = document.activeElement;
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      if (document.activeElement === before || document.activeElement === document.body) focusOpened();
    }),
  );
}

function keys(e) {
  if (e.key === "ArrowDown" || e.key === "ArrowUp") {
    if (!found) return;
    e.preventDefault();
    if (list.hidden) openList(true);
    arrowed = true;
    setActive(active + (e.key === "ArrowDown" ? 1 : -1), true);
  } else if (e.key === "Enter") {
    e.preventDefault();
    const words = field.value.trim();
    if ((!found || words !== found.words) && words.length >= SHORTEST) {
      clearTimeout(timer);
      enterWaiting = true;
      lookUp(words, counter);
    } else if (active >= 0) {
      pick(active);
    }
  }
}

function placeholder(narrow) {
  field.placeholder = narrow ? "Airports, flights, pilots" : "Search airports, flights, pilots";
}

export function init() {
  box = document.getElementById("map-search");
  field = document.getElementById("map-search-input");
  list = document.getElementById("map-search-list");
  field.addEventListener("input", typed);
  field.addEventListener("keydown", keys);
  field.addEventListener("focus", () => {
    if (found) draw();
  });
  list.addEventListener("pointerdown", (e) => e.preventDefault());
  list.addEventListener("click", (e) => {
    const row = e.target instanceof Element ? e.target.closest(".map-search-row") : null;
    if (row) pick(Number(row.dataset.index));
  });
  document.addEventListener(
    "pointerdown",
    (e) => {
      if (!box.contains(e.target)) openList(false);
    },
    true,
  );
  const narrow = window.matchMedia("(max-width: 960px)");
  placeholder(narrow.matches);
  narrow.addEventListener("change", (e) => placeholder(e.matches));
}
