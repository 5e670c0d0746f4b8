// The chart editor in a host page of its own, with a map double that records its calls and answers
// each pick when the test says.
import { useMap } from "./mapref.js";

const mapCalls = [];
const picks = [];
const record = (name) => (...args) => mapCalls.push({ name, args: JSON.parse(JSON.stringify(args)) });
useMap({
  procedures: record("procedures"),
  stopPicking: record("stopPicking"),
  pickPoint: () => {
    mapCalls.push({ name: "pickPoint", args: [] });
    return new Promise((resolve) => picks.push(resolve));
  },
});

const editor = await import("./procedure-edit.js");
await editor.ready();
const dones = [];
window.probe = {
  editor,
  mapCalls,
  dones,
  waitingPicks: () => picks.length,
  pick: (place) => picks.shift()(place),
  open(chart, known = {}) {
    window.probe.handle = editor.edit(document.getElementById("stage"), { airport: "EGLL", chart, known, done: (changed) => dones.push(changed) });
  },
};
window.probeReady = true;
