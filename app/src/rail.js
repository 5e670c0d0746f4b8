// The names under the rail's icons: a class on the root while they show, kept for every window.
import { preference } from "./reset.js";

const KEY = "tbn.rail-names";

export function railNames() {
  return document.documentElement.classList.contains("rail-names");
}

export function setRailNames(on) {
  document.documentElement.classList.toggle("rail-names", on);
  try {
    localStorage.setItem(KEY, on ? "1" : "0");
  } catch {
    // The window still shows what was chosen.
  }
}

preference({ name: "Names under the sidebar's icons", get: railNames, set: setRailNames, fallback: false, keys: [KEY] });

window.addEventListener("storage", (e) => {
  if (e.key !== KEY || e.newValue === null) return;
  document.documentElement.classList.toggle("rail-names", e.newValue === "1");
});
