// The aircraft picker and the Flights tab on a page of their own, with a map double that records
// every call it gets.
import * as picker from "./aircraft-picker.js";
import { useMap } from "./mapref.js";
import { preferences } from "./reset.js";
import { data } from "./store.js";

const mapCalls = [];
const recording = (name) => (...args) => {
  mapCalls.push({ name, args: JSON.parse(JSON.stringify(args, (k, v) => (typeof v === "function" ? "fn" : v))) });
  if (name === "routes" && args[2]) window.routeHandlers = args[2];
};
useMap({ routes: recording("routes"), routesShown: recording("routesShown"), lightRoute: recording("lightRoute") });

const flights = await import("./routes.js");
document.getElementById("stage").append(flights.pane);
window.chosenViews = [];
window.addEventListener("choose-view", (e) => window.chosenViews.push(e.detail));
window.probe = { picker, flights, data, mapCalls, preferences };
window.probeReady = true;
