// Sharing diagnostics, as the Privacy pane shows it: the card "Share my data" (its switch, what's
// sent and the report itself as text) and the card "What you've shared" (the count, deleting it,
// and the deletion code, shown, hidden and copied). It asks a moderator once whether to share, and
// while sharing is on tells the native side the map's look and the performance options when they
// change. The native side keeps the setting; Settings' reset turns it off.
import { invoke } from "./bridge.js";
import { outOfSight, onSight } from "./idle.js";
import { currentLook } from "./mapchoices.js";
import { perfOptions } from "./perf.js";
import { preference } from "./reset.js";
import {
  copyText,
  couldnt,
  dialogsShut,
  el,
  inTheAir,
  plural,
  putAttribute,
  putHidden,
  putText,
  toastInTurn,
} from "./shared.js";

const $ = (id) => document.getElementById(id);
const HIDDEN_CODE = "•".repeat(16);
// The page tells its look and options this long after the click or key press that may change them.
export const TELL_AFTER_MS = 1000;

let known = null;
let lastState = null;
let codeShown = false;
let asking = false;
let told = null;
let tellTimer = null;

function share(on) {
  return invoke("set_diagnostics", { on });
}

// ---- the cards

function lines(v) {
  const sub = v.on
    ? "On: every half hour, what Tailbeacon costs your PC goes to the site"
    : "Off: nothing about your PC leaves it";
  const sent = v.sent
    ? `${plural(v.sent, "report")} sent since Tailbeacon started` + (v.held ? `, ${v.held} waiting to go again` : "")
    : v.key
      ? "Nothing sent since Tailbeacon started"
      : "Nothing has been shared from this PC";
  return { sub, sent };
}

function drawCode() {
  const shown = $("shared-code-show");
  putAttribute(shown, "aria-label", codeShown ? "Hide the code" : "Show the code");
  const symbol = shown.querySelector(".m3-icon");
  if (symbol) putText(symbol, codeShown ? "visibility_off" : "visibility");
  if (!codeShown) putText($("shared-code"), HIDDEN_CODE);
}

export function render(s) {
  lastState = s;
  const shareCard = $("share-card");
  const sharedCard = $("shared-card");
  if (!shareCard || !sharedCard || !s || !s.diagnostics) return;
  const v = s.diagnostics;
  const wasOn = !!(known && known.on);
  known = v;
  putHidden(shareCard, false);
  putHidden(sharedCard, false);
  const on = $("share-on");
  if (on.checked !== !!v.on) on.checked = !!v.on;
  const { sub, sent } = lines(v);
  putText($("share-sub"), sub);
  putText(
    $("share-facts"),
    "What's sent: how busy the processor, graphics and memory are, how the window is shown, which simulator and phase of flight, the map's look and the performance options. Never your account, your flights or where you fly.",
  );
  putText($("share-see"), "See what's sent");
  putText($("shared-sub"), sent);
  const del = $("shared-delete");
  putText(del, "Delete what I've shared");
  if (del.disabled !== !v.key) del.disabled = !v.key;
  putHidden($("shared-code-row"), !v.key);
  putText($("shared-code-title"), "Deletion code");
  putText($("shared-site"), "Your shared data on the site");
  if (!v.key) codeShown = false;
  drawCode();
  if (v.on && !wasOn) {
    told = null;
    scheduleTell();
  }
  ask(s);
}

async function seeReport() {
  let report;
  try {
    report = await invoke("diagnostics_report");
  } catch (error) {
    couldnt("show what's sent", error);
    return;
  }
  const text = el("pre", "diagnostics-report");
  text.textContent = report == null ? "Nothing yet: the first report is made once sharing has run for half a minute." : JSON.stringify(report, null, 2);
  window.M3.dialog({
    headline: "What's sent",
    symbol: "monitoring",
    content: text,
    actions: [{ label: "Close", value: null, variant: "", autofocus: true }],
  });
}

async function deleteShared(button) {
  button.disabled = true;
  try {
    const answer = await invoke("diagnostics_delete");
    const n = answer && Number.isInteger(answer.deleted) ? answer.deleted : 0;
    // What follows is tagged under a new code.
    codeShown = false;
    drawCode();
    toastInTurn(n ? `Deleted ${plural(n, "report")} from the site` : "The site had nothing to delete");
  } catch (error) {
    couldnt("delete what you've shared", error);
  } finally {
    button.disabled = !(known && known.key);
  }
}

async function showCode() {
  if (codeShown) {
    codeShown = false;
    drawCode();
    return;
  }
  try {
    const code = await invoke("diagnostics_key");
    if (typeof code !== "string") return;
    codeShown = true;
    drawCode();
    putText($("shared-code"), code);
  } catch (error) {
    couldnt("show the code", error);
  }
}

async function copyCode() {
  try {
    const code = await invoke("diagnostics_key");
    if (typeof code !== "string") return;
    await copyText(code);
    toastInTurn("Code copied");
  } catch (error) {
    couldnt("copy the code", error);
  }
}

// ---- the question

const openDialog = () => [...document.querySelectorAll("dialog")].some((d) => d.open);

async function ask(s) {
  const v = s && s.diagnostics;
  if (asking || !v || !v.ask || inTheAir(s) || outOfSight() || openDialog()) return;
  asking = true;
  const choice = await window.M3.dialog({
    headline: "Help make Tailbeacon better?",
    symbol: "monitoring",
    body: "Tailbeacon can send the site what it costs your PC: processor, graphics and memory, and how its windows are shown. Nothing about your account or your flights. You can see what's sent, stop, or delete it any time in Settings, Privacy.",
    actions: [
      { label: "No thanks", value: false },
      { label: "Share", value: true, variant: "", autofocus: true },
    ],
  });
  await dialogsShut();
  const answer = choice === true || choice === false ? choice : null;
  invoke("diagnostics_asked", { answer }).catch((error) => couldnt("keep your answer", error));
}

// ---- the page's look and options

function tell() {
  tellTimer = null;
  if (!known || !known.on) return;
  const now = { look: currentLook(), perf: perfOptions() };
  const text = JSON.stringify(now);
  if (text === told) return;
  told = text;
  invoke("diagnostics_page", now).catch(() => {
    told = null;
  });
}

function scheduleTell() {
  if (!known || !known.on) return;
  clearTimeout(tellTimer);
  tellTimer = setTimeout(tell, TELL_AFTER_MS);
}

// ---- wiring

function bind() {
  const on = $("share-on");
  if (!on) return;
  on.addEventListener("change", () => {
    const want = on.checked;
    share(want).catch((error) => {
      on.checked = !want;
      couldnt(`turn sharing ${want ? "on" : "off"}`, error);
    });
  });
  $("share-see").addEventListener("click", seeReport);
  $("shared-delete").addEventListener("click", (e) => deleteShared(e.currentTarget));
  $("shared-code-show").addEventListener("click", showCode);
  $("shared-code-copy").addEventListener("click", copyCode);
  $("shared-site").addEventListener("click", () =>
    invoke("open_on_site", { path: "/privacy/diagnostics" }).catch((error) => couldnt("open the site", error)),
  );
}

bind();
document.addEventListener("click", scheduleTell, true);
document.addEventListener("keydown", scheduleTell, true);
onSight(() => {
  if (lastState) ask(lastState);
});

preference({ name: "Share my data", get: () => (known ? !!known.on : null), set: share, fallback: false, keys: [] });
