// Get started: a card on the Flight view for a pilot new to the program, with three first steps
// ticked off as they are done, gone for good once all three are done or the card is put away.
import "./flight-markup.js";
import { keep, kept, putHidden, putText, recording, signIn } from "./shared.js";

const KEY = "tbn.get-started";
const card = document.getElementById("get-started");
let decided;
let finishedNow = false;

function read() {
  try {
    const value = JSON.parse(kept(KEY) || "null");
    return value && typeof value === "object" ? value : null;
  } catch {
    return null;
  }
}

function save() {
  keep(KEY, JSON.stringify(decided));
}

export function render(state, idle) {
  if (!card || !state || !state.logbook) return;
  if (decided === undefined) decided = read();
  if (!decided) {
    decided = { new: state.logbook.flights === 0 && !recording(state), sim: false, gone: false };
    save();
  }
  if (!decided.new || (decided.gone && !finishedNow)) {
    putHidden(card, true);
    return;
  }
  if (!decided.sim && typeof state.sim === "string" && state.sim !== "closed") {
    decided.sim = true;
    save();
  }
  const done = {
    sim: !!decided.sim,
    account: !!(state.account && state.account.account),
    simbrief: !!(state.simbrief && state.simbrief.pilot),
  };
  const count = Object.values(done).filter(Boolean).length;
  if (count === 3 && !decided.gone) {
    decided.gone = true;
    finishedNow = true;
    save();
  }
  putHidden(card, !idle);
  for (const row of card.querySelectorAll(".get-started-row")) {
    const on = done[row.dataset.step];
    row.classList.toggle("is-done", on);
    putText(row.querySelector(".get-started-tick"), on ? "check_circle" : "radio_button_unchecked");
    putText(row.querySelector(".get-started-said"), on ? ": done" : "");
  }
  putText(document.getElementById("get-started-count"), count === 3 ? "All set" : `${count} of 3`);
}

if (card) {
  card.querySelector('[data-do="account"]').addEventListener("click", () => signIn());
  card.querySelector('[data-do="simbrief"]').addEventListener("click", () =>
    window.dispatchEvent(new CustomEvent("open-settings", { detail: "third#simbrief-pilot" })),
  );
  document.getElementById("get-started-close").addEventListener("click", () => {
    const hadFocus = card.contains(document.activeElement);
    decided = { ...(decided || read() || { new: true, sim: false }), gone: true };
    finishedNow = false;
    save();
    card.hidden = true;
    if (hadFocus) {
      const view = document.getElementById("view-flight");
      if (!view.hasAttribute("tabindex")) view.tabIndex = -1;
      view.focus();
    }
  });
}
