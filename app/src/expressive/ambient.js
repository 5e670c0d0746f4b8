// Things that move by themselves (waits, badges saying hello) run only while they can be seen, and
// never for ever: each watch gets a while, after which it rests until it is refreshed or seen anew.
import { motionAllowed, onReducedMotion } from "./springs.js";

let gate = () => true;
const watches = new Set();
let listening = false;

// One set of document-wide listeners serves every watch.
function listen() {
  if (listening) return;
  listening = true;
  document.addEventListener("visibilitychange", () => {
    for (const w of [...watches]) w.shown();
  });
  onReducedMotion(recheck);
  // Performance mode's motion class comes and goes on the root.
  new MutationObserver(recheck).observe(document.documentElement, { attributes: true, attributeFilter: ["class"] });
}

// What else must hold for anything ambient to run (no function: nothing else).
export function setGate(fn) {
  gate = typeof fn === "function" ? fn : () => true;
  recheck();
}

export function recheck() {
  for (const w of [...watches]) w.update();
}

export function ambient(el, { start, stop, maxMs = 60000, threshold = 0, wakeOnShow = true, wakeOnSeen = false } = {}) {
  listen();
  let seen = typeof IntersectionObserver !== "function";
  let running = false;
  let disposed = false;
  let startedAt = 0;
  let spent = 0;
  let timer = 0;

  const may = () =>
    !disposed && seen && document.visibilityState !== "hidden" && motionAllowed() && gate() && spent < maxMs && el.isConnected;

  const endOfWhile = () => {
    timer = 0;
    spent = maxMs;
    update();
  };

  function update() {
    const want = may();
    if (want === running) return;
    running = want;
    if (want) {
      startedAt = performance.now();
      timer = setTimeout(endOfWhile, maxMs - spent);
      if (start) start();
    } else {
      clearTimeout(timer);
      timer = 0;
      spent = Math.min(maxMs, spent + performance.now() - startedAt);
      if (stop) stop();
    }
  }

  const watch = {
    update,
    shown() {
      if (document.visibilityState !== "hidden" && wakeOnShow) spent = 0;
      update();
    },
  };
  watches.add(watch);

  const observer =
    typeof IntersectionObserver === "function"
      ? new IntersectionObserver(
          (entries) => {
            seen = entries[entries.length - 1].isIntersecting;
            if (!seen && wakeOnSeen) spent = 0;
            update();
          },
          { threshold },
        )
      : null;
  if (observer) observer.observe(el);
  queueMicrotask(update);

  return {
    get running() {
      return running;
    },
    refresh() {
      spent = 0;
      if (!running) {
        update();
        return;
      }
      clearTimeout(timer);
      startedAt = performance.now();
      timer = setTimeout(endOfWhile, maxMs);
    },
    dispose() {
      if (disposed) return;
      disposed = true;
      watches.delete(watch);
      if (observer) observer.disconnect();
      update();
    },
  };
}
