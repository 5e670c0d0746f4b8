// The release the launch check found: offered in a dialog with its notes (as text), installed on
// "Update" through install_update with the download's progress, and otherwise waiting in the bell
// and the About card. While a flight is under way it is held: the app closes while it installs.
import { invoke } from "./bridge.js";

let state = null;
let shown = null; // the open dialog's parts

function flightUnderWay(s) {
  const f = s && s.logbook && s.logbook.flight;
  return !!f && f.stage !== "preflight";
}

// The update the pilot hasn't installed yet: none while it downloads.
export function waiting(s) {
  const u = s && s.update;
  return u && u.version && (u.progress == null || u.error != null) ? u : null;
}

export function held() {
  return flightUnderWay(state);
}

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text != null) node.textContent = text;
  return node;
}

// What the dialog's status line says for the section as it stands.
function status(u) {
  if (!u) return "";
  if (u.error != null) return "Couldn't update: " + u.error;
  if (u.progress == null) return held() ? "It waits till you've landed and parked: the app closes while it installs" : "";
  if (u.progress >= 1) return "Downloaded: Tailbeacon closes and opens again";
  return `Downloading… ${Math.round(u.progress * 100)}%`;
}

function draw() {
  if (!shown) return;
  const u = state && state.update;
  shown.line.textContent = status(u);
  const downloading = !!u && u.progress != null && u.error == null;
  shown.bar.hidden = !downloading;
  shown.bar.value = downloading ? u.progress : 0;
}

export function offer(update) {
  if (shown || !update) return;
  const notes = el("p", "update-notes", update.notes || "No notes came with this version.");
  const line = el("p", "update-status");
  line.setAttribute("role", "status");
  const bar = el("progress", "update-progress");
  bar.max = 1;
  shown = { line, bar };
  draw();
  const actions = [{ label: held() ? "Close" : "Later", value: false }];
  if (!held()) actions.push({ label: "Update", value: true, variant: "filled", symbol: "system_update" });
  window.M3.dialog({
    headline: `Version ${update.version} is out`,
    symbol: "system_update",
    content: [notes, bar, line],
    actions,
  }).then((go) => {
    shown = null;
    if (go) install();
  });
}

function install() {
  invoke("install_update").catch((error) => window.M3.snackbar("Couldn't update: " + error));
}

export function render(s) {
  state = s;
  draw();
}
