// Streamer mode: while it is on, links, codes and folders' paths are hidden on every page, and Copy
// still copies them. The State says whether it is on; turning it off while a streaming program
// runs asks first.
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

// Before the mode goes off: while a broadcasting program runs, what it hides would be on the
// stream, so the pilot is asked first. Answers whether to go on; a look that fails doesn't stop it.
export async function offDespiteStream() {
  let running = null;
  try {
    running = await invoke("streaming_app");
  } catch (error) {
    console.warn("streamer: couldn't look for a streaming program:", error);
  }
  if (!running) return true;
  const answer = await window.M3.dialog({
    headline: `${running} is running`,
    symbol: "live_tv",
    body: "Turn streamer mode off anyway? Your sharing code and links, the flight monitor's and overlay's links and your folders will show on the screen, and on your stream.",
    actions: [
      { label: "Keep it on", value: false, autofocus: true },
      { label: "Turn it off", value: true, variant: "" },
    ],
  });
  return answer === true;
}

export function render(state) {
  on = !!(state && state.streamer && state.streamer.on);
  const chip = document.getElementById("top-streamer");
  if (chip) putHidden(chip, !on);
}

const chip = document.getElementById("top-streamer");
if (chip) {
  chip.addEventListener("click", async () => {
    if (!(await offDespiteStream())) return;
    invoke("set_streamer", { on: false }).catch((error) => couldnt("turn streamer mode off", error));
  });
}
