// The two lists several views share: the logbook's flights and the screenshots, loaded from the
// native side and loaded again whenever it says they changed.
import { invoke, listen } from "./bridge.js";

export const data = { entries: [], pending: [], library: [] };

const listeners = new Set();

function changed() {
  for (const fn of [...listeners]) fn(data);
}

export function onData(fn) {
  listeners.add(fn);
  fn(data);
}

export function entry(id) {
  return data.entries.find((e) => e.id === id) || null;
}

function loadEntries() {
  return invoke("logbook_entries").then(
    (entries) => {
      if (!Array.isArray(entries)) return;
      data.entries = entries;
      changed();
    },
    () => {},
  );
}

function loadShots() {
  return invoke("shots").then(
    (answer) => {
      if (!answer) return;
      data.pending = Array.isArray(answer.pending) ? answer.pending : [];
      data.library = Array.isArray(answer.library) ? answer.library : [];
      changed();
    },
    () => {},
  );
}

listen("logbook", loadEntries);
listen("shots", loadShots);
loadEntries();
loadShots();
