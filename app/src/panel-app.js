// The popped-out panel's page: the panel's views in a window of their own, drawing on the main
// window's map through messages. It tells the main window what it shows, so that the view and
// its subject come back there when the panel is put back.
import "./perf.js";
import "./theme.js";
import * as streamer from "./streamer.js";
import "./reload-key.js";
import { check as checkSnow } from "./panel-snow.js";
import "./store.js";
import { currentWindow, emitTo, invoke, listen } from "./bridge.js";
import { heard, remote } from "./map-remote.js";
import { useMap } from "./mapref.js";
import { setUpBar } from "./panel-bar.js";
import { isViewIn, viewTable } from "./views.js";
import * as airport from "./airport.js";
import * as flight from "./flight.js";
import * as friends from "./friends.js";
import * as hangar from "./hangar.js";
import * as leaderboards from "./leaderboards.js";
import * as logbook from "./logbook.js";
import * as ofp from "./ofp.js";
import * as pilot from "./pilot.js";
import * as profile from "./profile.js";
import * as tip from "./achievement-tip.js";
import * as shots from "./shots.js";
import "./plan.js";
import "./links.js";
import { stateKeeper } from "./stateparts.js";
import { setUpFolds } from "./fold.js";
import { ownScrollbar } from "./scrollbar.js";
import { init as followLiquid } from "./liquid-glass.js";
import * as expressive from "./expressive.js";
import "./shapetyping.js";

const panel = document.getElementById("panel");

const views = viewTable({ airport, flight, friends, hangar, leaderboards, logbook, ofp, pilot, profile, shots, tip });
const isView = (name) => isViewIn(views, name);

let current = "flight";
let before = "flight";
let beforePilot = "flight";
let beforeProfile = "profile";
const keeper = stateKeeper();
let shownWindow = false;

function toMain(message) {
  return emitTo("main", "panel:to-main", message).catch(() => {});
}

function tellMain() {
  toMain({
    kind: "current",
    name: current,
    airport: views.airport.showing(),
    pilot: views.pilot.showing(),
    profile: views.profile.showing(),
    tip: views.tip.showing(),
    before,
    beforePilot,
    beforeProfile,
  });
}

function choose(name, tell = true) {
  if (!isView(name)) return;
  if (name === "airport" && current !== "airport") before = current;
  if (name === "pilot" && current !== "pilot") beforePilot = current === "airport" ? before : current;
  if (name !== current) views[current].hidden?.();
  current = name;
  for (const view of Object.keys(views)) document.getElementById("view-" + view).hidden = view !== name;
  panel.scrollTop = 0;
  remote.show(name);
  views[name].shown();
  if (tell) tellMain();
}

function openOn(view, subject) {
  views[view].open(subject);
  choose(view);
}

// What the main window last showed: its view, subjects and Back places.
function takeShown(m) {
  if (m.airport !== undefined && m.airport !== null) views.airport.open(m.airport);
  if (m.pilot !== undefined && m.pilot !== null) views.pilot.open(m.pilot);
  if (typeof m.tip === "string") views.tip.open(m.tip);
  views.profile.open(m.profile === undefined ? null : m.profile);
  choose(isView(m.name) ? m.name : "flight", false);
  if (m.before === null || (isView(m.before) && m.before !== "airport")) before = m.before;
  if (m.beforePilot === null || (isView(m.beforePilot) && !["airport", "pilot"].includes(m.beforePilot))) {
    beforePilot = m.beforePilot;
  }
  if (m.beforeProfile === null || isView(m.beforeProfile)) beforeProfile = m.beforeProfile;
  tellMain();
}

function fromMain(m) {
  if (!m || typeof m !== "object") return;
  switch (m.kind) {
    case "reply":
    case "fn":
      heard(m);
      break;
    case "current":
      takeShown(m);
      break;
    case "choose":
      choose(m.name);
      break;
    case "select":
      views.logbook.select?.(m.id);
      choose("logbook");
      break;
    case "hover":
      views.logbook.hover?.(m.id);
      break;
    case "profileFlight":
      views.profile.select?.(m.id);
      break;
    case "airport":
      openOn("airport", m.code);
      break;
    case "pilot":
      openOn("pilot", m.code);
      break;
    default:
  }
}

function render(s) {
  checkSnow();
  streamer.render(s);
  expressive.told(s);
  for (const view of Object.values(views)) view.render(s);
  if (!shownWindow) {
    shownWindow = true;
    currentWindow()?.show().catch(() => {});
  }
}

function take(s, fromEvent) {
  const drawn = keeper(s, fromEvent);
  if (drawn) render(drawn);
}

useMap(remote);
ownScrollbar(panel);
setUpFolds();
followLiquid();

const EVENTS = {
  "choose-view": (name) => (name === "settings" ? toMain({ kind: "settings", tab: null }) : choose(name)),
  "open-settings": (tab) => toMain({ kind: "settings", tab }),
  "open-airport": (code) => openOn("airport", code),
  "open-flight": (id) => {
    views.logbook.select?.(id);
    choose("logbook");
  },
  "open-profile": (handle) => openOn("profile", handle === undefined ? null : handle),
  "open-tip": (key) => openOn("tip", key),
  "show-plane": (plane) => {
    if (!plane || typeof plane !== "object") return;
    toMain({ kind: "reveal", code: plane.code, friend: plane.friend });
    openOn("pilot", plane.code);
  },
};
for (const [name, fn] of Object.entries(EVENTS)) window.addEventListener(name, (e) => fn(e.detail));

await setUpBar();
await listen("panel:to-panel", fromMain);
await listen("state", (s) => take(s, true));
await invoke("get_state").then(
  (s) => take(s, false),
  () => {},
);
toMain({ kind: "hello" });
