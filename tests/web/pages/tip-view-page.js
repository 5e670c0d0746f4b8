// The achievement's tip view on its own on a stand-in map that notes every call it gets, noting
// where Back goes.
import { useMap } from "./mapref.js";

const calls = [];
const noted = (name) => (...args) => calls.push([name, ...args.map((a) => (a && a.pick ? "on" : structuredClone(a)))]);
const on = {};
useMap({
  achievementTip: (...args) => {
    noted("achievementTip")(...args);
    if (args[1]) on.pick = args[1].pick;
  },
  tipFocus: noted("tipFocus"),
  tipFrame: noted("tipFrame"),
});

const tip = await import("./achievement-tip.js");
const backs = [];
tip.onBack((key) => backs.push(key));
window.__tipView = { view: tip, backs, calls, pick: (code) => on.pick(code) };
