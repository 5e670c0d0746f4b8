// The window's own buttons in the top bar: the window has no frame of the system's. The native
// side lays its own maximise button over ours, so the pointer's hover over it comes as "max-hover".
import { currentWindow, invoke, listen } from "./bridge.js";

function placeMaxButton(button) {
  const r = button.getBoundingClientRect();
  invoke("place_max_button", { x: r.left, y: r.top, width: r.width, height: r.height }).catch(() => {});
}

export function init() {
  const win = currentWindow();
  const wire = (id, call) => {
    const b = document.getElementById(id);
    if (b && win) b.addEventListener("click", () => win[call]().catch(() => {}));
  };
  wire("win-min", "minimize");
  wire("win-max", "toggleMaximize");
  wire("win-close", "close");

  const max = document.getElementById("win-max");
  if (!max || !win) return;
  listen("max-hover", (hovered) => max.classList.toggle("hovered", hovered === true));
  placeMaxButton(max);
  // The bar's layout moves the button when the window or the bar changes size.
  new ResizeObserver(() => placeMaxButton(max)).observe(max);
  window.addEventListener("resize", () => placeMaxButton(max));
}
