// The Profile view on a stand-in map that notes every call it gets, with snackbars noted too.
import { useMap } from "./mapref.js";

const calls = [];
const noted = (name) => (...args) => calls.push([name, ...structuredClone(args)]);
useMap({ profileFlights: noted("profileFlights"), lightProfile: noted("lightProfile"), pickProfile: noted("pickProfile") });
const snacks = [];
window.M3 = { snackbar: (words) => snacks.push(words) };

const profile = await import("./profile.js");
const backs = [];
profile.onBack((...args) => backs.push(args));
window.__profileView = { calls, snacks, view: profile, backs: () => backs };
