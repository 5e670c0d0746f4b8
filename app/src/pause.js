// The pause card over the simulator while the app holds it paused: what the pause is, Resume, and a
// way to put the card away with the simulator left paused. It asks once: the native side closes the
// card when the pause ends.
import { invoke } from "./bridge.js";
import "./expressive.js";

const $ = (id) => document.getElementById(id);

function hide() {
  invoke("hide_pause_card").catch(() => {});
}

function show(card) {
  $("pause-title").textContent = card.title ?? "";
  $("pause-context").textContent = card.context ?? "";
  $("pause-context").hidden = !card.context;
  $("pause-card").hidden = false;
}

async function resume() {
  const button = $("pause-resume");
  const error = $("pause-error");
  button.disabled = true;
  error.hidden = true;
  try {
    await invoke("resume_sim");
  } catch (sentence) {
    error.textContent = "Couldn't resume: " + sentence;
    error.hidden = false;
    $("pause-context").hidden = true;
    button.disabled = false;
  }
}

async function start() {
  $("pause-resume").addEventListener("click", resume);
  $("pause-close").addEventListener("click", hide);
  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape") hide();
  });
  let card = null;
  try {
    card = await invoke("pause_card");
  } catch {
    card = null;
  }
  if (card && typeof card === "object") {
    show(card);
  } else {
    hide();
  }
}

start();
