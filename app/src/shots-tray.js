// The tray of new screenshots over the map (the main window only): shown while any wait for
// review, each saved or ignored on its own or all at once, folded by the pilot and unfolded again
// when a new one comes. The rail's badge counts them.
import { invoke, listen } from "./bridge.js";
import { couldnt, el, localTime, num, putAttribute, putHidden, putText } from "./shared.js";
import { opens, thumbMarkup } from "./shots-lightbox.js";

const $ = (id) => document.getElementById(id);
const tray = $("tray");

// Screenshots heard of by the "shot" event that the pending list doesn't hold yet.
let heard = [];
let pending = [];
let drawn = null;

function setFolded(folded) {
  tray.classList.toggle("tray--folded", folded);
  const fold = $("tray-fold");
  putAttribute(fold, "aria-expanded", !folded);
  putAttribute(fold, "aria-label", folded ? "Unfold" : "Fold");
}

function review(id, keep, buttons) {
  for (const b of buttons) b.disabled = true;
  invoke("review_shot", { id, keep }).catch((error) => {
    for (const b of buttons) b.disabled = false;
    couldnt(keep ? "save the screenshot" : "ignore the screenshot", error);
  });
}

function item(shot, at) {
  const made = document.createElement("template");
  made.innerHTML = thumbMarkup({ shot, kind: "pending" }, at, "shot-thumb tray-thumb");
  const thumb = made.content.firstElementChild;
  const save = el("button", "m3-btn small tonal", "Save");
  const ignore = el("button", "m3-btn small text", "Ignore");
  for (const b of [save, ignore]) b.type = "button";
  save.addEventListener("click", () => review(shot.id, true, [save, ignore]));
  ignore.addEventListener("click", () => review(shot.id, false, [save, ignore]));
  const name = typeof shot.name === "string" && shot.name ? el("span", "tray-name", shot.name) : null;
  const row = el("div", "tray-item", [
    thumb,
    el("div", "tray-words", [el("span", "tray-time", localTime(shot.t)), name]),
    el("div", "tray-actions", [save, ignore]),
  ]);
  row.dataset.id = shot.id;
  return row;
}

function drawList() {
  const ids = new Set(pending.map((s) => s.id));
  const list = [...pending, ...heard.filter((s) => !ids.has(s.id))];
  const key = list.map((s) => s.id).join(",");
  if (key === drawn) return;
  drawn = key;
  const box = $("tray-list");
  box.replaceChildren(...list.map(item));
  opens(box, list.map((shot) => ({ shot, kind: "pending" })));
}

export function start() {
  if (!tray) return { render() {}, take() {} };
  setFolded(false);
  $("tray-fold").addEventListener("click", () => setFolded(!tray.classList.contains("tray--folded")));
  const all = (keep) =>
    invoke("review_all", { keep }).catch((error) => couldnt(keep ? "save the screenshots" : "ignore the screenshots", error));
  $("keep-all").addEventListener("click", () => all(true));
  $("ignore-all").addEventListener("click", () => all(false));
  listen("shot", (shot) => {
    if (!shot || typeof shot.id !== "string") return;
    if (!heard.some((s) => s.id === shot.id)) heard.push(shot);
    setFolded(false);
    drawList();
  });
  return {
    // The State's count of screenshots waiting.
    render(s) {
      const count = s.shots && Number.isFinite(s.shots.pending) ? s.shots.pending : 0;
      putHidden(tray, count <= 0);
      const badge = $("shots-badge");
      if (badge) {
        putText(badge, count > 0 ? num(count) : "");
        putHidden(badge, count <= 0);
      }
    },
    // The pending list as the native side last gave it.
    take(list) {
      pending = list;
      heard = [];
      drawList();
    },
  };
}
