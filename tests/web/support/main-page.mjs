// The main page under test: the answers its start-up asks for, and waiting until it has drawn.
import { until } from "./page-helpers.mjs";
import { state } from "./states.mjs";

export function answers(extra = {}) {
  return {
    get_state: { ok: state() },
    panel_status: { ok: { out: false, pinned: false, folded: false } },
    logbook_entries: { ok: [] },
    shots: { ok: { pending: [], library: [] } },
    set_window_theme: { ok: null },
    place_max_button: { ok: null },
    looking: { ok: null },
    ...extra,
  };
}

// The page has listened, asked get_state and chosen its first view.
export function drawn(p) {
  return until(
    p,
    () => window.__standin.order.includes("invoke get_state") && !!document.querySelector(".rail-item.is-active"),
    undefined,
    "the page to draw its first view",
  );
}

export const MAIN = { viewport: { width: 1280, height: 820 }, colorScheme: "dark", reducedMotion: "reduce" };

export function emitted(calls, target, name) {
  return calls
    .filter((c) => c.cmd === "event:emitTo" && c.args.target === target && c.args.name === name)
    .map((c) => c.args.payload);
}

// The main page's markup, the root's classes and its inline style, to compare before and after.
// The map loads by itself meanwhile: what it draws is left out.
export const pageSnapshot = (p) =>
  p.evaluate(() => {
    const body = document.body.cloneNode(true);
    body.querySelector("#map").replaceChildren();
    body.querySelector("#map").removeAttribute("class");
    return { body: body.innerHTML, root: document.documentElement.className, rootStyle: document.documentElement.getAttribute("style") };
  });
