// The tracked-flight view on a stand-in map that notes every call it gets.
import { useMap } from "./mapref.js";

const calls = [];
const noted = (name) => (...args) => calls.push([name, ...structuredClone(args)]);
useMap({ trackPilot: noted("trackPilot"), pilotFlight: noted("pilotFlight") });

const pilot = await import("./pilot.js");
let backs = 0;
pilot.onBack(() => backs++);
window.__pilotView = { calls, view: pilot, backs: () => backs };
