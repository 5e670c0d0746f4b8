// The main window's page: it starts the window's modules in order, hands every view the State
// from the "state" event, switches the views and their Back buttons, keeps the panel's views in
// step with the popped-out panel window, and answers the native side's questions.
import { perfMode, perfOptions, setPerf } from "./perf.js";
import "./theme.js";
import * as streamer from "./streamer.js";
import * as streamerCard from "./streamer-ui.js";
import "./reload-key.js";
import "./appicon.js";
import { check as checkSnow } from "./panel-snow.js";
import { couldnt, dialogsShut, onFormats, setClock24 } from "./shared.js";
import "./store.js";
import { currentWindow, emit, emitTo, invoke, listen } from "./bridge.js";
import * as bell from "./bell.js";
import * as flight from "./flight.js";
import * as friends from "./friends.js";
import * as choices from "./mapchoices.js";
import { PARKING, shows } from "./mapkinds.js";
import { CALLS } from "./map-remote.js";
import "./mapmenu.js";
import { lazyMap, useMap } from "./mapref.js";
import { isViewIn, lazyView, lightRail, showView, viewTable } from "./views.js";
import * as logbook from "./logbook.js";
import { stateKeeper } from "./stateparts.js";
import { neighbour, provide } from "./neighbours.js";
import "./plan.js";
import * as search from "./search.js";
import { setUpFolds } from "./fold.js";
import { ownScrollbar } from "./scrollbar.js";
import { easeSize } from "./panelsize.js";
import * as settings from "./settings.js";
import * as shots from "./shots.js";
import * as topbarFlight from "./topbar-flight.js";
import "./import.js";
import "./links.js";
import * as windowbar from "./windowbar.js";
import { popped, setPopped } from "./where.js";
import { init as followLiquid } from "./liquid-glass.js";
import * as expressive from "./expressive.js";
import "./shapetyping.js";

document.documentElement.removeAttribute("data-starting");

// The map's module comes after the first paint; the pilot's choices for it are read without it.
// Its other exports, which the page and its views may call before it has come:
const MAP_CALLS = [
  "achievementTip",
  "airport",
  "airportMarks",
  "airportsState",
  "buildingsState",
  "cameraState",
  "chart",
  "chartState",
  "flightState",
  "flights",
  "forDrawing",
  "globeState",
  "guard",
  "headingOnScreen",
  "hover",
  "init",
  "lightProfile",
  "lightRoute",
  "line",
  "live",
  "logState",
  "lookAt",
  "nightRing",
  "onScope",
  "panelChanged",
  "parking",
  "pickPoint",
  "pickProfile",
  "pilotFlight",
  "pilots",
  "pilotsState",
  "pilotSubject",
  "plane3dState",
  "procedures",
  "profileFlights",
  "recentre",
  "room",
  "routes",
  "routesShown",
  "select",
  "shots",
  "show",
  "simLayoutState",
  "simMonth",
  "stopPicking",
  "subsolar",
  "tipFocus",
  "tipFrame",
  "touchdown",
  "trackPilot",
  "unwrapLine",
  "zoomToSpots",
];
const map = lazyMap(() => import("./map.js"), MAP_CALLS, { ...choices, shows, PARKING });

// The page's map, for what drives the page from outside (the window tests): the program bundles the
// page's modules, so map.js imported by its own name would be a copy that never started.
export { map };

const panel = document.getElementById("panel");
const popout = document.getElementById("top-popout");

// The views the start doesn't show come with their modules when first shown.
const views = viewTable({
  flight,
  friends,
  logbook,
  shots,
  airport: lazyView(() => import("./airport.js")),
  hangar: lazyView(() => import("./hangar.js")),
  leaderboards: lazyView(() => import("./leaderboards.js")),
  ofp: lazyView(() => import("./ofp.js")),
  pilot: lazyView(() => import("./pilot.js")),
  profile: lazyView(() => import("./profile.js")),
  tip: lazyView(() => import("./achievement-tip.js")),
});
const isView = (name) => isViewIn(views, name);
const railName = (view) => (view === "tip" ? "profile" : view);

let current = "flight";
let before = "flight";
let beforePilot = "flight";
let beforeProfile = "profile";
const keeper = stateKeeper();
let lastView = null;
let held = null;

// ---- choosing views

function toPanel(message, forward) {
  emitTo("panel", "panel:to-panel", message).catch(() => {});
  if (forward) invoke("open_panel").catch(() => {});
}

function choose(name) {
  if (name === "settings") {
    settings.open();
    return;
  }
  if (!isView(name)) return;
  if (popped()) {
    toPanel({ kind: "choose", name }, true);
    return;
  }
  const open = !panel.hidden;
  if (name === "airport" && (current !== "airport" || !open)) before = open ? current : null;
  if (name === "pilot" && (current !== "pilot" || !open)) {
    const back = !open ? null : current === "airport" ? before : current;
    if (back !== "pilot") beforePilot = back;
  }
  if (name !== current || !open) views[current].hidden?.();
  current = name;
  panel.hidden = false;
  map.panelChanged();
  lightRail(railName(name));
  showView(views, name, panel, map);
}

function collapse() {
  views[current].hidden?.();
  panel.hidden = true;
  map.panelChanged();
  lightRail(null);
}

function openAirport(code) {
  if (popped()) return toPanel({ kind: "airport", code }, true);
  views.airport.open(code);
  choose("airport");
}

function openPilot(code) {
  if (popped()) return toPanel({ kind: "pilot", code }, true);
  views.pilot.open(code);
  choose("pilot");
}

function openFlight(id) {
  if (popped()) return toPanel({ kind: "select", id }, true);
  views.logbook.select?.(id);
  choose("logbook");
}

function openProfile(handle) {
  const someone = handle === undefined || handle === null ? null : handle;
  const showingOther = current === "profile" && !panel.hidden && views.profile.showing() !== null;
  if (someone !== null && !showingOther) beforeProfile = panel.hidden ? null : current;
  views.profile.open(someone);
  choose("profile");
}

function backFromProfile() {
  if (beforeProfile === "profile") {
    views.profile.open(null);
    choose("profile");
  } else if (beforeProfile === null) {
    collapse();
  } else {
    const keep = [before, beforePilot];
    choose(beforeProfile);
    [before, beforePilot] = keep;
  }
}

for (const item of document.querySelectorAll(".rail-item[data-view]")) {
  item.addEventListener("click", (e) => {
    if (e.detail > 1) return;
    const name = item.dataset.view;
    if (!popped() && !panel.hidden && railName(current) === name) collapse();
    else choose(name);
  });
}

views.airport.onBack(() => (before ? choose(before) : collapse()));
views.pilot.onBack(() => (beforePilot ? choose(beforePilot) : collapse()));
views.profile.onBack(backFromProfile);
views.tip.onBack((key) => {
  views.profile.open(null);
  choose("profile");
  views.profile.openAchievementsAt?.(key);
});

// ---- drawing the State

function render(s) {
  lastView = s;
  checkSnow();
  streamer.render(s);
  streamerCard.render(s);
  setClock24(s.appearance ? s.appearance.clock24 : undefined);
  expressive.told(s);
  if (popped()) views.flight.render(s);
  else for (const view of Object.values(views)) view.render(s);
  topbarFlight.render(s);
  settings.render(s);
  neighbour("update")?.render(s);
  neighbour("whiteboard")?.render(s);
  neighbour("mapmenu")?.render(s);
  map.simMonth(s.simMonth);
  neighbour("levelup")?.render(s);
  neighbour("welcome")?.render(s);
  bell.render(s);
  neighbour("deleting")?.render(s);
  neighbour("diagnostics")?.render(s);
  askAboutDiscord(s);
}

function take(s, fromEvent) {
  const drawn = keeper(s, fromEvent);
  if (drawn) render(drawn);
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

// ---- questions the page asks the pilot

let discordAsked = false;

async function askAboutDiscord(s) {
  const d = s.discord;
  if (discordAsked || !d || !d.on || !d.connected || d.told) return;
  discordAsked = true;
  const on = await window.M3.dialog({
    headline: "Your flights on Discord",
    symbol: "sports_esports",
    body: "Your Discord profile can show what you're up to: the phase of the flight, its callsign, route and aircraft, and buttons to view the flight and your profile. A private account shows only the phase. You can change this in Settings.",
    actions: [
      { label: "Turn off", value: false },
      { label: "Keep on", value: true, variant: "", autofocus: true },
    ],
  });
  if (on !== true && on !== false) return;
  await dialogsShut();
  invoke("set_discord", { on }).catch((error) => couldnt("change Discord", error));
}

async function askAboutClosing() {
  const answer = await window.M3.dialog({
    headline: "Still running in the tray",
    symbol: "keyboard_hide",
    body: "Closing the window keeps Tailbeacon running in the tray, so your flight keeps recording and sharing. Click its icon to bring the window back, or quit from its menu.",
    actions: [
      { label: "Quit now", value: "quit" },
      { label: "Got it", value: "tray", variant: "", autofocus: true },
    ],
  });
  await dialogsShut();
  if (answer === "quit") invoke("quit_app").catch((error) => couldnt("quit", error));
  else if (answer === "tray") invoke("hide_to_tray").catch((error) => couldnt("hide the window", error));
}

// ---- the popped-out panel

function subject() {
  return {
    kind: "current",
    name: current,
    airport: views.airport.showing(),
    pilot: views.pilot.showing(),
    profile: views.profile.showing(),
    tip: views.tip.showing(),
    before,
    beforePilot,
    beforeProfile,
  };
}

const placeOrNone = (value, not) => value === null || (isView(value) && !not.includes(value));

// What the other window last showed, opened here.
function openShown(m) {
  if (m.airport !== undefined && m.airport !== null) views.airport.open(m.airport);
  if (m.pilot !== undefined && m.pilot !== null) views.pilot.open(m.pilot);
  if (typeof m.tip === "string") views.tip.open(m.tip);
  views.profile.open(m.profile === undefined ? null : m.profile);
  const subjects = { airport: m.airport, pilot: m.pilot, tip: typeof m.tip === "string" ? m.tip : null };
  const hasSubject = !(m.name in subjects) || (subjects[m.name] !== undefined && subjects[m.name] !== null);
  choose(isView(m.name) && hasSubject ? m.name : "flight");
  if (placeOrNone(m.before, ["airport"])) before = m.before;
  if (placeOrNone(m.beforePilot, ["airport", "pilot"])) beforePilot = m.beforePilot;
  if (m.beforeProfile === null || isView(m.beforeProfile)) beforeProfile = m.beforeProfile;
}

function goOut() {
  setPopped(true);
  popout.setAttribute("aria-pressed", "true");
  popout.setAttribute("data-tooltip", "Put the panel back");
  popout.setAttribute("aria-label", "Put the panel back");
  views[current].hidden?.();
  panel.hidden = true;
  map.panelChanged();
  lightRail(null);
}

function comeBack() {
  setPopped(false);
  popout.setAttribute("aria-pressed", "false");
  popout.setAttribute("data-tooltip", "Pop the panel out");
  popout.setAttribute("aria-label", "Pop the panel out");
  map.stopPicking();
  map.routes(null);
  map.trackPilot(null);
  map.procedures(null);
  map.achievementTip(null);
  if (lastView) for (const view of Object.values(views)) view.render(lastView);
  if (held) openShown(held);
  else choose(current);
  held = null;
}

function panelOut(out) {
  if (out === true && !popped()) goOut();
  else if (out === false && popped()) comeBack();
}

popout.addEventListener("click", () => {
  invoke(popped() ? "put_panel_back" : "open_panel").catch((error) => window.M3.snackbar(`Couldn't: ${error}`));
});

// Arguments from the panel: {"$fn": n} becomes a function that calls the panel back.
function revive(value) {
  if (Array.isArray(value)) return value.map(revive);
  if (value && typeof value === "object") {
    if (typeof value.$fn === "number") {
      const fn = value.$fn;
      return (...args) => toPanel({ kind: "fn", fn, args });
    }
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, revive(v)]));
  }
  return value;
}

async function runForPanel(m) {
  const reply = (value) =>
    emitTo("panel", "panel:to-panel", { kind: "reply", id: m.id, value }).catch(() =>
      emitTo("panel", "panel:to-panel", { kind: "reply", id: m.id, value: null }).catch(() => {}),
    );
  if (!CALLS.includes(m.name) || typeof map[m.name] !== "function") {
    console.warn("panel: not a call of the panel's:", m.name);
    reply(null);
    return;
  }
  if (m.name === "pickPoint") await currentWindow()?.setFocus().catch(() => {});
  const needed = m.name === "airport" && document.hidden;
  if (needed) invoke("page_needed", { on: true }).catch(() => {});
  let value = null;
  try {
    value = await map[m.name](...(Array.isArray(m.args) ? m.args.map(revive) : []));
  } catch (error) {
    console.warn("panel: the map couldn't", m.name, error);
    value = null;
  } finally {
    if (needed) invoke("page_needed", { on: false }).catch(() => {});
  }
  reply(value === undefined ? null : value);
}

function fromPanel(m) {
  if (!m || typeof m !== "object") return;
  if (m.kind === "map") runForPanel(m);
  else if (m.kind === "hello") toPanel(held || subject());
  else if (m.kind === "current") {
    if (isView(m.name)) current = m.name;
    held = m;
  } else if (m.kind === "reveal") neighbour("mapmenu")?.reveal(m.code, m.friend);
  else if (m.kind === "settings") {
    settings.open(m.tab);
    currentWindow()?.setFocus().catch(() => {});
  }
}

// ---- start-up

// Runs fn once the next frame has been painted, or after a second when no frame comes.
function afterPaint(fn) {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    fn();
  };
  requestAnimationFrame(() => setTimeout(once));
  setTimeout(once, 1000);
}

useMap(map);
ownScrollbar(panel);
easeSize(panel);
ownScrollbar(document.getElementById("map-menu-panel"));
ownScrollbar(document.getElementById("settings-body"));

map.init({
  select: (id) => openFlight(id),
  hover: (id) => (popped() ? toPanel({ kind: "hover", id }) : views.logbook.hover?.(id)),
  pin: (id, list) => views.shots.openShot?.(id, list),
  pilot: (code) => openPilot(code),
  profileFlight: (id) => (popped() ? toPanel({ kind: "profileFlight", id }) : views.profile.select?.(id)),
  airport: (code) => openAirport(code),
  descent: (on) => invoke("set_descent_reminder", { on }).catch((error) => couldnt("change the reminder", error)),
  descentPause: (on) => invoke("set_descent_pause", { on }).catch((error) => couldnt("change the pause", error)),
  waypoint: (index, element) => neighbour("plan")?.waypointMenu(index, element, openAirport),
});
windowbar.init();
bell.init();
neighbour("group")?.init();
neighbour("mapmenu")?.init();
search.init();
followLiquid({ mapReady: () => map.made() });

const typing = (t) =>
  t instanceof Element && (t.matches("input, textarea, select") || t.isContentEditable);

window.addEventListener("keydown", (e) => {
  if (!(e.ctrlKey || e.metaKey) || e.shiftKey || e.altKey || e.key.toLowerCase() !== "z") return;
  if (neighbour("whiteboard")?.isOpen() || typing(e.target) || document.querySelector("dialog[open]")) return;
  const plan = neighbour("plan");
  if (!plan) return;
  e.preventDefault();
  plan.undo();
});

const EVENTS = {
  "choose-view": (name) => choose(name),
  "open-settings": (tab) => settings.open(tab),
  "open-airport": (code) => openAirport(code),
  "open-flight": (id) => openFlight(id),
  "open-aircraft": (registration) => {
    views.hangar.openAircraft?.(registration);
    choose("hangar");
  },
  "open-profile": (handle) => openProfile(handle),
  "open-tip": (key) => {
    views.tip.open(key);
    choose("tip");
  },
  "show-plane": (plane) => {
    if (!plane || typeof plane !== "object") return;
    neighbour("mapmenu")?.reveal(plane.code, plane.friend);
    openPilot(plane.code);
  },
};
for (const [name, fn] of Object.entries(EVENTS)) window.addEventListener(name, (e) => fn(e.detail));

let lookedAt = -Infinity;
for (const type of ["wheel", "pointerdown", "keydown"]) {
  window.addEventListener(
    type,
    () => {
      const now = performance.now();
      if (now - lookedAt < 20000) return;
      lookedAt = now;
      invoke("looking").catch(() => {});
    },
    { capture: true, passive: true },
  );
}

listen("closing", askAboutClosing);
listen("perf-asked", (on) => {
  if (on !== true && on !== false) return;
  const was = perfMode();
  const options = Object.entries(perfOptions())
    .filter(([, off]) => off)
    .map(([name]) => name);
  setPerf(on);
  emit("perf-set", { was, now: perfMode(), options }).catch(() => {});
});
listen("panel-out", panelOut);
listen("panel:to-main", fromPanel);
invoke("panel_status").then((status) => panelOut(!!(status && status.out)), () => {});
setUpFolds();

// state-early.js asked for the State as the page began; its answer is most often here by now.
const first = window.__tbnFirstState;
await first.listening;
first.take(take);
await first.asked;
if (!popped()) choose("flight");
performance.mark("first state drawn");
// When the pilot sees it: after the frame that paints it.
requestAnimationFrame(() => setTimeout(() => performance.mark("first state painted")));
// The map and the whiteboard over it come once that has been painted; a hidden page paints
// nothing, so a timer stands in.
afterPaint(() => {
  map.make();
  import("./whiteboard.js").then(
    (board) => {
      provide("whiteboard", board);
      board.init();
    },
    (error) => console.warn("the whiteboard's module couldn't load:", error),
  );
});
