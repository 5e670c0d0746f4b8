// Snow piled on the panels' tops in December 2026, unless the pilot turned it off in Settings. The
// pages check it with every State, so it goes by itself on the first of January.
import { preference } from "./reset.js";

const KEY = "tbn.panel-snow";

export function december(now = new Date()) {
  return now.getFullYear() === 2026 && now.getMonth() === 11;
}

export function chosen() {
  try {
    return localStorage.getItem(KEY) !== "0";
  } catch {
    return true;
  }
}

function forget() {
  try {
    localStorage.removeItem(KEY);
  } catch {
    // Nothing kept, nothing to forget.
  }
}

export function check(now = new Date()) {
  if (now >= new Date(2027, 0, 1)) forget();
  const on = december(now) && chosen();
  const root = document.documentElement;
  if (root.classList.contains("snow") !== on) root.classList.toggle("snow", on);
  return on;
}

export function setChosen(on) {
  try {
    localStorage.setItem(KEY, on ? "1" : "0");
  } catch {
    // The page still follows the switch until it closes.
  }
  check();
}

preference({ name: "Snow in December", get: chosen, set: setChosen, fallback: true, keys: [KEY] });

window.addEventListener("focus", () => check());
document.addEventListener("visibilitychange", () => check());
window.addEventListener("storage", (e) => {
  if (e.key === null || e.key === KEY) check();
});
check();
