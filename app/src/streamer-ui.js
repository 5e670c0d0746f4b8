// Streamer mode's card in the Privacy pane: its two switches follow the State's "streamer" and call
// the native side, which keeps the mode; turning the mode off while a streaming program runs asks
// first. Both go back with Settings' reset.
import { invoke } from "./bridge.js";
import { preference } from "./reset.js";
import { offDespiteStream } from "./streamer.js";
import { couldnt, putHidden, putText } from "./shared.js";

const $ = (id) => document.getElementById(id);
let known = null;

// The pilot's own choice: on, and not because a streaming program started.
const chosen = (v) => v.on && !v.byApp;

function mode(on) {
  return invoke("set_streamer", { on });
}

function auto(on) {
  return invoke("set_streamer_auto", { on });
}

function lines(v) {
  let sub = "Links, codes and folders stay off the screen; Copy still copies them";
  if (v.on && v.byApp) sub = `On while ${v.running || "OBS or Streamlabs"} is running`;
  else if (v.on) sub = "On: links, codes and folders are hidden";
  let autoSub = "Turns on when OBS or Streamlabs starts, and off when it stops";
  if (v.auto && v.running) autoSub = `${v.running} is running`;
  else if (v.auto) autoSub = "Watching for OBS or Streamlabs";
  return { sub, autoSub };
}

export function render(s) {
  const card = $("streamer-card");
  if (!card || !s || !s.streamer) return;
  const v = s.streamer;
  known = v;
  putHidden(card, false);
  const on = $("streamer-on");
  const watch = $("streamer-auto");
  if (on.checked !== !!v.on) on.checked = !!v.on;
  if (watch.checked !== !!v.auto) watch.checked = !!v.auto;
  const { sub, autoSub } = lines(v);
  putText($("streamer-sub"), sub);
  putText($("streamer-auto-sub"), autoSub);
  putText(
    $("streamer-note"),
    "Hidden while it's on: your sharing code and link, the flight monitor's and overlay's links and QR code, screenshot folders, your SimBrief Pilot ID, and sign-in codes.",
  );
}

function bind(id, call, words, offAsked) {
  const input = $(id);
  if (!input) return;
  input.addEventListener("change", async () => {
    const on = input.checked;
    if (!on && offAsked && !(await offAsked())) {
      input.checked = true;
      return;
    }
    call(on).catch((error) => {
      input.checked = !on;
      couldnt(`turn ${words} ${on ? "on" : "off"}`, error);
    });
  });
}

bind("streamer-on", mode, "streamer mode", offDespiteStream);
bind("streamer-auto", auto, "streamer mode with OBS or Streamlabs");

preference({ name: "Streamer mode", get: () => (known ? chosen(known) : null), set: mode, fallback: false, keys: [] });
preference({
  name: "Streamer mode with OBS or Streamlabs",
  get: () => (known ? !!known.auto : null),
  set: auto,
  fallback: false,
  keys: [],
});
