// Streamer mode: while it is on, links, codes and folders' paths are hidden on every page, and Copy
// still copies them. The State says whether it is on.
import { invoke } from "./bridge.js";
import { copyText, couldnt, el, putHidden, toastInTurn } from "./shared.js";

export const HIDDEN = "Hidden for streaming";

let on = false;

export function streaming() {
  return on;
}

export function hiddenMark(className) {
  return el("span", "streamer-hidden" + (className ? " " + className : ""), HIDDEN);
}

export function copySecret(text, said) {
  return copyText(text).then(() => toastInTurn(said, { symbol: "content_copy" }));
}

export function render(state) {
  on = !!(state && state.streamer && state.streamer.on);
  const chip = document.getElementById("top-streamer");
  if (chip) putHidden(chip, !on);
}

const chip = document.getElementById("top-streamer");
if (chip) {
  chip.addEventListener("click", () =>
    invoke("set_streamer", { on: false }).catch((error) => couldnt("turn streamer mode off", error)),
  );
}
