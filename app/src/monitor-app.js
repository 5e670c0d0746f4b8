// The flight monitor's page on a tablet: the main window's rail, panel and map, taken from the main
// page's own markup, drawing the State from the monitor's stream. Touch first; no window bar, and
// nothing here changes the pilot's settings (the relay refuses anything that would).
import "./monitor-shell.js";
import "./perf.js";
import { accent, setAccent, setTheme, themeChoice } from "./theme.js";
import * as streamer from "./streamer.js";
import { check as checkSnow } from "./panel-snow.js";
import { el, icon, num, onFormats, putAttribute, putHidden, setClock24, tellFuelUnits } from "./shared.js";
import "./store.js";
import { listen } from "./bridge.js";
import * as mapref from "./mapref.js";
import { isViewIn, lightRail, showView, viewTable } from "./views.js";
import { stateKeeper } from "./stateparts.js";
import { neighbour } from "./neighbours.js";
import * as expressive from "./expressive.js";

// The main page's markup, the one copy of the views': its rail, with the Flight button from its bar
// on top and without Settings, and its stage's map, panel, map buttons and credit line.
async function build() {
  const answer = await fetch("index.html");
  if (!answer.ok) throw new Error(`the page's markup didn't load (${answer.status})`);
  const main = new DOMParser().parseFromString(await answer.text(), "text/html");
  const take = (selector) => document.adoptNode(main.querySelector(selector));
  const rail = take(".rail");
  rail.querySelector('[data-view="settings"]').remove();
  rail.querySelector(".rail-gap").remove();
  rail.prepend(take("#top-home"));
  const tools = take(".map-tools");
  for (const id of ["map-menu", "board-open", "board-shown"]) tools.querySelector("#" + id).remove();
  const stage = el("main", "stage", [take("#map"), take("#panel"), tools, take("#attribution")]);
  document.body.append(el("div", "shell", [rail, stage]));
}

await build();

const [map, flight, logbook, { ownScrollbar }, { setUpFolds }] = await Promise.all([
  import("./map.js"),
  import("./flight.js"),
  import("./logbook.js"),
  import("./scrollbar.js"),
  import("./fold.js"),
]);

const panel = document.getElementById("panel");
const portrait = window.matchMedia("(orientation: portrait)");

const views = viewTable({ flight, logbook });
const isView = (name) => isViewIn(views, name);

let current = "flight";
let before = "flight";
const keeper = stateKeeper();
let lastView = null;

// ---- choosing views

function choose(name) {
  if (!isView(name)) return;
  if (name === "airport" && current !== "airport") before = panel.hidden ? null : current;
  if (name !== current || panel.hidden) views[current].hidden?.();
  current = name;
  panel.hidden = false;
  map.panelChanged();
  lightRail(name === "tip" ? "profile" : name);
  showView(views, name, panel, map);
}

function collapse() {
  views[current].hidden?.();
  panel.hidden = true;
  map.panelChanged();
  lightRail(null);
}

function openAirport(code) {
  views.airport.open(code);
  choose("airport");
}

for (const item of document.querySelectorAll(".rail-item[data-view]")) {
  item.addEventListener("click", () => {
    if (!panel.hidden && item.dataset.view === current) collapse();
    else choose(item.dataset.view);
  });
}
views.airport.onBack(() => (before ? choose(before) : collapse()));
views.pilot.onBack(() => choose("flight"));

// ---- the route list: a fix tapped shows it on the map

const fixes = el("ol", "monitor-fixes");
const routeCard = el("section", "card monitor-route", [el("h3", "card-label", [icon("route"), "Route"]), fixes]);
routeCard.hidden = true;
document.getElementById("view-flight").append(routeCard);
let listed = null;

function fixButton(fix) {
  const button = el("button", "monitor-fix", [
    el("span", "monitor-fix-ident", String(fix.ident || "")),
    Number.isFinite(fix.atNm) ? el("span", "monitor-fix-at", `${num(fix.atNm)} nm`) : null,
  ]);
  button.type = "button";
  button.setAttribute("aria-pressed", "false");
  button.addEventListener("click", () => {
    for (const other of fixes.querySelectorAll(".monitor-fix")) putAttribute(other, "aria-pressed", other === button);
    mapref.map.lookAt(fix.lon, fix.lat);
  });
  return el("li", null, button);
}

// A plan comes again whenever it changes at all; the list is drawn again only when its fixes do.
function drawRoute(s) {
  const plan = s.plan && s.plan.plan;
  const list = plan && Array.isArray(plan.fixes) ? plan.fixes : [];
  const shown = list.filter((f) => f && Number.isFinite(f.lat) && Number.isFinite(f.lon));
  const key = JSON.stringify(shown.map((f) => [f.ident, f.lat, f.lon, f.atNm]));
  if (key === listed) return;
  listed = key;
  fixes.replaceChildren(...shown.map(fixButton));
  putHidden(routeCard, shown.length === 0);
}

// ---- drawing the State

function followLooks(look) {
  if (look.theme !== undefined && look.theme !== themeChoice()) setTheme(look.theme);
  if (typeof look.accent === "string" && look.accent.toLowerCase() !== accent()) setAccent(look.accent);
  setClock24(look.clock24);
  tellFuelUnits(look.fuel);
  expressive.follow(Array.isArray(look.experimental) && look.experimental.includes("expressive"));
}

function render(s) {
  lastView = s;
  checkSnow();
  streamer.render(s);
  followLooks(s.appearance || {});
  expressive.told(s);
  for (const view of Object.values(views)) view.render(s);
  map.simMonth(s.simMonth);
  drawRoute(s);
}

let redrawing = false;
onFormats(() => {
  if (redrawing || !lastView) return;
  redrawing = true;
  setTimeout(() => {
    redrawing = false;
    render(lastView);
  });
});

// ---- start-up

// The map keeps clear of the panel beside it; in portrait the panel lies along the bottom instead.
export const room = () => (portrait.matches || panel.hidden ? 16 : panel.offsetWidth + 24);
portrait.addEventListener("change", () => map.panelChanged());

mapref.useMap(map);
ownScrollbar(panel);
setUpFolds();
map.init({
  touch: true,
  room,
  select: (id) => {
    views.logbook.select?.(id);
    choose("logbook");
  },
  airport: openAirport,
  waypoint: (index, element) => neighbour("plan")?.waypointMenu(index, element, openAirport),
});
choose("flight");

await listen("state", (s) => {
  const drawn = keeper(s, true);
  if (drawn) render(drawn);
});
requestAnimationFrame(() => setTimeout(() => map.make()));
