// The popped-out panel's map: the main window's, reached through messages. Each call goes to the
// main window as "panel:to-main" {kind: "map", id, name, args} and its answer comes back as
// "panel:to-panel" {kind: "reply", id, value}. A function argument travels as {"$fn": n} and is
// called back by {kind: "fn", fn: n, args}; Sets and Maps travel as arrays of their entries.
import { emitTo } from "./bridge.js";
import { PARKING, shows } from "./mapkinds.js";

export const CALLS = [
  "achievementTip",
  "airport",
  "chart",
  "chartOn",
  "hover",
  "lightProfile",
  "lightRoute",
  "parking",
  "pickPoint",
  "pickProfile",
  "pilotFlight",
  "procedures",
  "profileFlights",
  "recentre",
  "routes",
  "routesShown",
  "select",
  "shots",
  "show",
  "stopPicking",
  "tipFocus",
  "tipFrame",
  "touchdown",
  "trackPilot",
  "zoomToSpots",
];

let nextId = 1;
let nextFn = 1;
const waiting = new Map();
const functions = new Map();

function wire(value) {
  if (typeof value === "function") {
    const n = nextFn++;
    functions.set(n, value);
    return { $fn: n };
  }
  if (value instanceof Set || value instanceof Map) return [...value].map(wire);
  if (Array.isArray(value)) return value.map(wire);
  if (value && typeof value === "object" && Object.getPrototypeOf(value) === Object.prototype) {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, wire(v)]));
  }
  return value;
}

function send(name, args) {
  const id = nextId++;
  return new Promise((resolve) => {
    waiting.set(id, resolve);
    emitTo("main", "panel:to-main", { kind: "map", id, name, args: args.map(wire) }).catch(() => {
      waiting.delete(id);
      resolve(undefined);
    });
  });
}

// Every message from the main window that answers a call or calls a function back.
export function heard(message) {
  if (!message || typeof message !== "object") return;
  if (message.kind === "reply" && waiting.has(message.id)) {
    const resolve = waiting.get(message.id);
    waiting.delete(message.id);
    resolve(message.value);
  } else if (message.kind === "fn" && functions.has(message.fn)) {
    functions.get(message.fn)(...(Array.isArray(message.args) ? message.args : []));
  }
}

let chartShown = true;

export const remote = Object.fromEntries(CALLS.map((name) => [name, (...args) => send(name, args)]));

remote.chartOn = (on) => {
  chartShown = !!on;
  return send("chartOn", [on]);
};
remote.chartIsOn = () => chartShown;
// Answered here: the same tables as the main window's.
remote.shows = shows;
remote.PARKING = PARKING;
// The main window draws these itself from its own State.
for (const name of ["live", "pilots", "flights", "panelChanged"]) remote[name] = () => {};
