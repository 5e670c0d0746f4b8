// A screenshot full size, among the list it was opened from: Previous and Next (and the arrow
// keys), Copy, Save and, for a kept one, Delete; and the thumbnails that open it. The list follows
// the screenshots as they change: one saved from the tray is then a kept one, one deleted goes.
import { invoke } from "./bridge.js";
import { route } from "./logbook.js";
import { copyPng, couldnt, esc, localDate, putHidden, putText, sentence, shotUrl, toastInTurn } from "./shared.js";
import { entry } from "./store.js";

const MARKUP = `
  <header class="lb-head">
    <div class="lb-caption"><span id="lb-title" class="lb-title"></span><span id="lb-sub" class="lb-sub"></span></div>
    <button id="lb-copy" class="m3-btn small tonal" type="button">Copy</button>
    <button id="lb-save" class="m3-btn small tonal" type="button">Save</button>
    <button id="lb-board" class="m3-btn small tonal" type="button" data-tooltip="Add to the whiteboard, on the map" hidden>Whiteboard</button>
    <button id="lb-delete" class="m3-btn small tonal" type="button">Delete</button>
    <button id="lb-close" class="m3-icon-btn" type="button" aria-label="Close"><span class="m3-icon" aria-hidden="true">close</span></button>
  </header>
  <button id="lb-prev" class="m3-icon-btn lb-prev" type="button" aria-label="Previous"><span class="m3-icon" aria-hidden="true">chevron_left</span></button>
  <img id="lb-img" class="lb-img" alt="" />
  <button id="lb-next" class="m3-icon-btn lb-next" type="button" aria-label="Next"><span class="m3-icon" aria-hidden="true">chevron_right</span></button>
`;

const $ = (id) => document.getElementById(id);

// The same in the main window (over the map's stage) and in the popped-out panel. Whiteboard stays
// hidden where no whiteboard is (the popped-out panel): the whiteboard's module shows it.
const box = document.createElement("dialog");
box.id = "lightbox";
box.className = "lightbox";
box.setAttribute("aria-label", "Screenshot");
box.innerHTML = MARKUP;
(document.querySelector(".stage") || document.querySelector(".shell") || document.body).append(box);

// Each {shot, kind}: kind "library" or "pending", the picture's place.
let items = [];
let at = 0;

const WHEN = { weekday: "short", day: "numeric", month: "short", year: "numeric", hour: "numeric", minute: "2-digit" };

export const when = (shot) => localDate(shot.t, WHEN);

function caption(shot) {
  const flight = shot.flight ? entry(shot.flight) : null;
  return [flight ? route(flight) : null, typeof shot.name === "string" && shot.name ? shot.name : null]
    .filter(Boolean)
    .join(" · ");
}

function draw() {
  const { shot, kind } = items[at];
  const img = $("lb-img");
  const url = shotUrl(kind, shot.id);
  if (img.getAttribute("src") !== url) img.src = url;
  img.alt = `Screenshot, ${when(shot)}`;
  putText($("lb-title"), when(shot));
  putText($("lb-sub"), caption(shot));
  const alone = items.length < 2;
  putHidden($("lb-prev"), alone);
  putHidden($("lb-next"), alone);
  $("lb-prev").disabled = at === 0;
  $("lb-next").disabled = at === items.length - 1;
  putHidden($("lb-delete"), kind !== "library");
}

export function open(list, index) {
  if (!list.length) return;
  items = list;
  at = Math.min(Math.max(index, 0), list.length - 1);
  draw();
  if (!box.open) box.showModal();
}

export const isOpen = () => box.open;

// The screenshot on show, or null.
export const showing = () => (box.open && items[at] ? items[at].shot : null);

// The list again from the screenshots as they are now, on the same picture where it's still there.
export function follow(place) {
  if (!isOpen()) return;
  const showing = items[at].shot.id;
  items = items.map((item) => place(item.shot.id)).filter(Boolean);
  if (!items.length) {
    box.close();
    return;
  }
  const still = items.findIndex((item) => item.shot.id === showing);
  at = still >= 0 ? still : Math.min(at, items.length - 1);
  draw();
}

// Thumbnails, each opening its screenshot full size among the list (each {shot, kind}) its box
// holds. Written as markup, so that a library of thousands is drawn at once; of the record only its
// id and its time go in, escaped.
const listed = new WeakMap();

export function thumbMarkup(item, at, className = "shot-thumb") {
  const url = esc(shotUrl("thumb", item.shot.id));
  return `<button class="${className}" type="button" data-at="${at}" aria-label="Screenshot, ${esc(when(item.shot))}"><img alt="" loading="lazy" decoding="async" src="${url}" /></button>`;
}

export function opens(holder, items) {
  if (!listed.has(holder)) {
    holder.addEventListener("click", (e) => {
      const thumb = e.target instanceof Element ? e.target.closest("[data-at]") : null;
      if (thumb && holder.contains(thumb)) open(listed.get(holder), Number(thumb.dataset.at));
    });
  }
  listed.set(holder, items);
}

function step(by) {
  const to = at + by;
  if (to < 0 || to >= items.length) return;
  at = to;
  draw();
}

// The picture as a PNG, whatever it was kept as.
async function pictureAsPng(url) {
  const answer = await fetch(url);
  if (!answer.ok) throw new Error(`the picture didn't load (${answer.status})`);
  const blob = await answer.blob();
  if (blob.type === "image/png") return blob;
  const bitmap = await createImageBitmap(blob);
  const canvas = document.createElement("canvas");
  canvas.width = bitmap.width;
  canvas.height = bitmap.height;
  canvas.getContext("2d").drawImage(bitmap, 0, 0);
  bitmap.close();
  return new Promise((resolve, reject) =>
    canvas.toBlob((png) => (png ? resolve(png) : reject(new Error("the picture couldn't be made"))), "image/png"),
  );
}

function copy() {
  const { shot, kind } = items[at];
  copyPng(() => pictureAsPng(shotUrl(kind, shot.id)), "shots").then(
    () => toastInTurn("Copied", { symbol: "content_copy" }),
    (error) => couldnt("copy the screenshot", sentence(error)),
  );
}

async function save() {
  const { shot } = items[at];
  try {
    const name = await invoke("export_shot", { id: shot.id });
    if (typeof name === "string" && name) toastInTurn(`Saved as ${name}`, { symbol: "check" });
  } catch (error) {
    couldnt("save the screenshot", error);
  }
}

async function remove() {
  const { shot } = items[at];
  const sure = await window.M3.dialog({
    headline: "Delete this screenshot?",
    symbol: "delete",
    body: "It goes from your screenshots for good.",
    actions: [
      { label: "Cancel", value: false, autofocus: true },
      { label: "Delete", value: true, variant: "" },
    ],
  });
  if (sure !== true) return;
  try {
    await invoke("delete_shot", { id: shot.id });
  } catch (error) {
    couldnt("delete the screenshot", error);
    return;
  }
  follow((id) => (id === shot.id ? null : items.find((item) => item.shot.id === id)));
}

$("lb-prev").addEventListener("click", () => step(-1));
$("lb-next").addEventListener("click", () => step(1));
$("lb-close").addEventListener("click", () => box.close());
$("lb-copy").addEventListener("click", copy);
$("lb-save").addEventListener("click", save);
$("lb-delete").addEventListener("click", remove);
// On the document: a button that becomes disabled at an end of the list lets the focus go.
document.addEventListener("keydown", (e) => {
  if (!box.open || e.altKey || e.ctrlKey || e.metaKey) return;
  if (e.target !== document.body && !(e.target instanceof Node && box.contains(e.target))) return;
  if (e.key === "ArrowLeft") step(-1);
  else if (e.key === "ArrowRight") step(1);
  else return;
  e.preventDefault();
});
