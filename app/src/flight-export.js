// Exports through the program's save dialog: the whole logbook as a CSV, or one flight as a CSV
// row, a GPX track or a KML path. The logbook view and the summary window both offer them; the
// only command called is export_logbook, which the summary window may call too.
import { invoke } from "./bridge.js";
import { couldnt, el, icon, plural, toastInTurn } from "./shared.js";

// The kinds one flight is offered in, and what each button says it is for.
const FLIGHT_KINDS = [
  ["csv", "CSV", "Export for Little Navmap (CSV)"],
  ["gpx", "GPX", "Export the path for GPS programs (GPX)"],
  ["kml", "KML", "Export the path for Google Earth (KML)"],
];

// What the answer says was written: a cancelled dialog (null) says nothing.
function exportedWords(done) {
  const left = done.leftOut ? ` · ${plural(done.leftOut, "flight")} without airports left out` : "";
  return `${plural(done.flights, "flight")} exported to ${done.name}${left}`;
}

// One export at a time, so a second click can't stack a second dialog: every button given is off
// until the answer comes. `id` is the flight's, or null for the whole logbook.
export async function runExport(kind, id, buttons, what) {
  for (const b of buttons) b.disabled = true;
  try {
    const done = await invoke("export_logbook", id === null ? { kind } : { kind, id });
    if (done) toastInTurn(exportedWords(done));
  } catch (error) {
    couldnt(what, error);
  } finally {
    for (const b of buttons) b.disabled = false;
  }
}

// The three buttons of one flight's export; `flightId()` names the flight at the time of the click.
function flightExportButtons(flightId) {
  const buttons = FLIGHT_KINDS.map(([kind, label, tip]) => {
    const b = el("button", "m3-btn small text", label);
    b.type = "button";
    b.dataset.kind = kind;
    b.dataset.tooltip = tip;
    b.setAttribute("aria-label", tip);
    return b;
  });
  for (const b of buttons) {
    b.addEventListener("click", () => {
      const id = flightId();
      if (id) runExport(b.dataset.kind, id, buttons, "export the flight");
    });
  }
  return buttons;
}

// The buttons after their label, put into `box` (a row of class "flight-export").
export function flightExport(box, flightId) {
  box.append(icon("download"), el("span", "flight-export-label", "Export"), ...flightExportButtons(flightId));
  return box;
}
