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
  // Placed once the page is laid out (the observer's first call), and again when the bar's layout
  // moves the button: reading its box any sooner would have the engine lay the page out to answer.
  new ResizeObserver(() => placeMaxButton(max)).observe(max);
  window.addEventListener("resize", () => placeMaxButton(max));
}
