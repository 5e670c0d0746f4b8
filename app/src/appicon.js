// The application icon as the pages know it: the list of designs, the pilot's choice under
// "tbn.app-icon" and the limited editions claimed under "tbn.app-icon-claims". When a window opens
// it tells the native side the claims it knows, then its choice, so each side learns what the other
// knows. What changes is told to this window's modules as the window event "app-icon-claims".
import { invoke } from "./bridge.js";
import { provide } from "./neighbours.js";
import { preference } from "./reset.js";
import { keep, kept } from "./shared.js";

export const DEFAULT = "classic";
const KEY = "tbn.app-icon";
const CLAIMS_KEY = "tbn.app-icon-claims";
const LIMITED = "Limited edition";

let list = [];
let claimable = [];
// Whether the native side has heard this window's choice: until then the choice isn't known for sure.
let synced = false;

function claimsKept() {
  try {
    const ids = JSON.parse(kept(CLAIMS_KEY) || "[]");
    return Array.isArray(ids) ? ids.filter((id) => typeof id === "string") : [];
  } catch {
    return [];
  }
}

function told() {
  drawBrand();
  window.dispatchEvent(new CustomEvent("app-icon-claims", { detail: { claimed: claimsKept(), claimable } }));
}

function took(answer) {
  if (!answer || !Array.isArray(answer.claimed)) return;
  keep(CLAIMS_KEY, JSON.stringify(answer.claimed));
  claimable = Array.isArray(answer.claimable) ? answer.claimable : [];
}

function drawBrand() {
  const img = document.getElementById("brand-icon");
  if (!img || !list.length) return;
  const id = current();
  const src = `app-icons/${id}.svg`;
  if (img.getAttribute("src") !== src) img.setAttribute("src", src);
  img.hidden = false;
  img.closest(".rail-brand")?.classList.add("has-icon");
}

// The designs in the pages' order: {id, name, group}; empty until `ready`.
export function icons() {
  return list;
}

// The icons to choose from: a limited edition only once it is claimed or can be claimed now.
export function offered(all) {
  const claimed = claimsKept();
  return all.filter((i) => i.group !== LIMITED || claimed.includes(i.id) || claimable.includes(i.id));
}

// The limited editions that can be claimed today and aren't yet.
export function claimsNow() {
  return claimable;
}

export function current() {
  const id = kept(KEY);
  return id && (!list.length || list.some((i) => i.id === id)) ? id : DEFAULT;
}

// Rejects with the native side's sentence; the choice kept stays as it was then.
export async function setIcon(id) {
  await invoke("set_app_icon", { id });
  keep(KEY, id);
  told();
}

export async function claim(id) {
  took(await invoke("claim_app_icon", { id }));
  keep(KEY, id);
  told();
}

// Tells the native side the claims this window knows and takes back what it knows, then its choice.
export async function sync() {
  try {
    took(await invoke("app_icon_claims", { known: claimsKept() }));
  } finally {
    told();
  }
  await invoke("set_app_icon", { id: current() });
  synced = true;
}

async function load() {
  try {
    const answer = await fetch("app-icons/icons.json");
    list = await answer.json();
  } catch (error) {
    console.warn("appicon", error);
  }
  try {
    await sync();
  } catch (error) {
    console.warn("appicon", error);
  }
}

export const ready = load();

window.addEventListener("storage", (e) => {
  if (e.key === null || e.key === KEY || e.key === CLAIMS_KEY) told();
});

preference({ name: "App icon", get: () => (synced ? current() : null), set: setIcon, fallback: DEFAULT, keys: [KEY] });

provide("appicon", { DEFAULT, icons, offered, claimsNow, current, setIcon, claim, sync, ready });
