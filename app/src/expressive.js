// The expressive redesign's loader, on every page: the layer (expressive/index.js) is loaded only
// once the switch is on in this window, and taken off again live when it goes off in any window.
// The flight monitor's page follows what the application says instead of its own storage.
import { experimental, onExperimental } from "./experimental.js";
import { recording } from "./shared.js";

const ROOT_CLASS = "exp-expressive";
let layer = null;
let loading = null;
let flying = false;
let forced = null;

// The layer while it is on, else null.
export function expressive() {
  return layer && layer.isOn() ? layer : null;
}

// With each state from the application: whether there is a flight.
export function told(s) {
  const f = !!s && (s.sim === "flying" || recording(s));
  if (f === flying) return;
  flying = f;
  if (layer) layer.setFlying(f);
}

// For a window the application tells instead of the switch.
export function follow(on) {
  const want = !!on;
  if (forced === want) return;
  forced = want;
  document.documentElement.classList.toggle(ROOT_CLASS, want);
  sync();
}

const wanted = () => (forced !== null ? forced : experimental("expressive"));

async function sync() {
  if (!wanted()) {
    if (layer) layer.disable();
    return;
  }
  if (!layer) {
    loading = loading || import("./expressive/index.js");
    try {
      layer = await loading;
    } catch (error) {
      loading = null;
      console.warn("expressive: the layer couldn't load", error);
      return;
    }
  }
  if (!wanted()) {
    layer.disable();
    return;
  }
  layer.setFlying(flying);
  layer.enable();
}

// Where the application decides, the storage's switch doesn't count: the class goes back.
const putBack = () => forced !== null && document.documentElement.classList.toggle(ROOT_CLASS, forced);

onExperimental((name) => {
  if (name !== "expressive") return;
  putBack();
  sync();
});
window.addEventListener("storage", putBack);

sync();
