// The popped-out panel's bar: keep the window on top of others, fold it to the bar, and how solid
// its background is. Pinned and folded are the native side's to keep (panel.json); the page shows
// what it says at load and each time the panel pops out, and puts a button back when it refuses.
import { invoke, listen } from "./bridge.js";
import { POP_OPACITY, popOpacity } from "./pop-opacity.js";
import { couldnt, keep } from "./shared.js";

const SETTINGS = {
  pinned: {
    button: "panel-pin",
    command: "set_panel_pinned",
    off: { icon: "keep", words: "Keep the panel on top", tried: "unpin the panel" },
    on: { icon: "keep", words: "Stop keeping the panel on top", tried: "pin the panel" },
  },
  folded: {
    button: "panel-fold",
    command: "set_panel_folded",
    off: { icon: "unfold_less", words: "Fold the panel to its bar", tried: "unfold the panel" },
    on: { icon: "unfold_more", words: "Unfold the panel", tried: "fold the panel" },
  },
};

const frame = document.querySelector(".panel-window");
const slider = document.getElementById("panel-opacity");
const shown = { pinned: false, folded: false };
// Bumped by each press, so that a status asked before it can't undo what the pilot just did.
let presses = 0;

function show(name, on) {
  shown[name] = on;
  const setting = SETTINGS[name];
  const look = on ? setting.on : setting.off;
  const button = document.getElementById(setting.button);
  button.setAttribute("aria-pressed", String(on));
  button.setAttribute("aria-label", look.words);
  button.setAttribute("data-tooltip", look.words);
  button.querySelector(".m3-icon").textContent = look.icon;
  if (name === "folded") frame.classList.toggle("is-folded", on);
}

function press(name) {
  const on = !shown[name];
  const setting = SETTINGS[name];
  const button = document.getElementById(setting.button);
  presses++;
  show(name, on);
  button.disabled = true;
  invoke(setting.command, { on })
    .catch((error) => {
      show(name, !on);
      couldnt(on ? setting.on.tried : setting.off.tried, error);
    })
    .finally(() => (button.disabled = false));
}

function askStatus() {
  const asked = presses;
  return invoke("panel_status").then(
    (status) => {
      if (asked !== presses || !status || typeof status !== "object") return;
      for (const name of Object.keys(SETTINGS)) show(name, status[name] === true);
    },
    () => {},
  );
}

function showOpacity(percent) {
  document.documentElement.style.setProperty("--pop-opacity", String(percent / 100));
}

export async function setUpBar() {
  for (const name of Object.keys(SETTINGS)) {
    show(name, false);
    document.getElementById(SETTINGS[name].button).addEventListener("click", () => press(name));
  }
  document.getElementById("panel-back").addEventListener("click", () => invoke("put_panel_back").catch(() => {}));

  slider.format = (v) => `${Math.round(v)}%`;
  slider.value = popOpacity();
  showOpacity(popOpacity());
  slider.addEventListener("input", () => showOpacity(slider.value));
  slider.addEventListener("change", () => keep(POP_OPACITY, String(slider.value)));
  window.addEventListener("storage", (e) => {
    if (e.key !== null && e.key !== POP_OPACITY) return;
    slider.value = popOpacity();
    showOpacity(popOpacity());
  });

  await listen("panel-out", (out) => {
    if (out === true) askStatus();
  });
  askStatus();
}
