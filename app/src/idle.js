// Whether the pilot can see the page and is at it. Out of sight: the document is hidden (minimised,
// in the tray) or the native side says the window is covered by another ("page-covered"), while
// the page is still drawn. Looking: in sight, and the window has the focus or the pilot touched it
// (pointer, wheel, press, key) in the last REST_MS. At the window: in sight and touched lately;
// the focus alone doesn't count.
import { listen } from "./bridge.js";

export const REST_MS = 20000;

let covered = false;
let touchedAt = -Infinity;
let restTimer = null;
const lookers = new Set();
const sightWatchers = new Set();
const sightReturns = new Set();

const hidden = () => document.visibilityState === "hidden";
const touchedLately = () => performance.now() - touchedAt < REST_MS;

export const outOfSight = () => hidden() || covered;
export const atWindow = () => !outOfSight() && touchedLately();
export const looking = () => !outOfSight() && (document.hasFocus() || touchedLately());

const tell = (set) => {
  for (const fn of [...set]) {
    try {
      fn();
    } catch (error) {
      console.warn("idle: a listener failed", error);
    }
  }
};

// Called whenever looking() or atWindow() may have changed.
export function onLook(fn) {
  lookers.add(fn);
  return () => lookers.delete(fn);
}

// Called each time the page goes out of sight or comes back.
export function onSightChange(fn) {
  sightWatchers.add(fn);
  return () => sightWatchers.delete(fn);
}

// Called when the page comes back into sight.
export function onSight(fn) {
  sightReturns.add(fn);
  return () => sightReturns.delete(fn);
}

let wasOut = outOfSight();
function sightMayHaveChanged() {
  const out = outOfSight();
  if (out !== wasOut) {
    wasOut = out;
    tell(sightWatchers);
    if (!out) tell(sightReturns);
  }
  tell(lookers);
}

function touched() {
  const was = touchedLately();
  touchedAt = performance.now();
  clearTimeout(restTimer);
  // The pilot's rest is a change too: told once the last touch is REST_MS old.
  restTimer = setTimeout(() => tell(lookers), REST_MS);
  if (!was) tell(lookers);
}

for (const type of ["pointerdown", "pointermove", "wheel", "keydown"]) {
  window.addEventListener(type, touched, { capture: true, passive: true });
}
window.addEventListener("focus", () => tell(lookers));
window.addEventListener("blur", () => tell(lookers));
document.addEventListener("visibilitychange", sightMayHaveChanged);

listen("page-covered", (on) => {
  covered = on === true;
  sightMayHaveChanged();
}).catch(() => {});
