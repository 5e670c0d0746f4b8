// The window's own buttons in the top bar: the window has no frame of the system's.
import { currentWindow } from "./bridge.js";

export function init() {
  const win = currentWindow();
  const wire = (id, call) => {
    const b = document.getElementById(id);
    if (b && win) b.addEventListener("click", () => win[call]().catch(() => {}));
  };
  wire("win-min", "minimize");
  wire("win-max", "toggleMaximize");
  wire("win-close", "close");
}
