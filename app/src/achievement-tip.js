// The achievement's tip view: what the site says it takes to earn one of the pilot's achievements,
// opened from the Profile view. The site's words go in as text.
import { invoke } from "./bridge.js";
import { putHidden, putText } from "./shared.js";

const MARKUP = `
  <header class="view-head">
    <button id="tip-back" class="m3-icon-btn" type="button" aria-label="Back" data-tooltip="Back">
      <span class="m3-icon" aria-hidden="true">arrow_back</span>
    </button>
    <h1 id="tip-title" class="view-title"></h1>
  </header>
  <div class="card tip-card">
    <p id="tip-words" class="tip-words"></p>
    <p id="tip-status" class="tip-status" role="status" hidden></p>
  </div>
`;

const part = (id) => document.getElementById(id);
const host = part("tip-view") || part("view-tip");
if (host && !host.firstElementChild) host.innerHTML = MARKUP;

let subject = null;
let asked = 0;
let loaded = false;
let back = () => {};

const text = (value) => (typeof value === "string" ? value.trim() : "");

function status(words) {
  putText(part("tip-status"), words);
  putHidden(part("tip-status"), !words);
}

// A tip as the site gives it for one achievement: its words alone, or an object with a name and them.
function show(tip) {
  const about = tip && typeof tip === "object" ? tip : { tip };
  putText(part("tip-title"), text(about.name) || subject || "");
  const words = text(about.tip) || text(about.text);
  putText(part("tip-words"), words);
  putHidden(part("tip-words"), !words);
  if (!words) status("No tip for this one yet");
}

async function ask() {
  loaded = true;
  const mine = ++asked;
  status("Asking the site…");
  try {
    const tips = await invoke("achievement_tips");
    if (mine !== asked) return;
    status("");
    show(tips && typeof tips === "object" ? tips[subject] : null);
  } catch (error) {
    if (mine !== asked) return;
    status(`Couldn't find the tip: ${error}`);
  }
}

export function render() {}

export function shown() {
  if (!loaded && subject !== null) ask();
}

export function hidden() {}

export function open(key) {
  subject = typeof key === "string" && key ? key : null;
  asked++;
  loaded = false;
  putText(part("tip-title"), subject || "");
  putText(part("tip-words"), "");
  putHidden(part("tip-words"), true);
  status("");
  const section = part("view-tip");
  if (subject !== null && section && !section.hidden) ask();
}

export const showing = () => subject;

export function onBack(callback) {
  back = callback;
}

part("tip-back")?.addEventListener("click", () => {
  asked++;
  back(subject);
});
