// What's new in this version, for the bell: rows that each go somewhere, until the pilot dismisses
// them (kept per version, so the next version's news shows again).
import { buildInfo } from "./prerelease.js";

const KEY = "tailbeacon.welcome";

// By version: each row [go, symbol, name, about]; go is a window event and its detail.
const NEWS = {
  "0.5.1": [
    ["choose-view:logbook", "menu_book", "Your logbook", "Every flight kept, with its landing and route"],
    ["open-settings:privacy", "shield", "Your data", "Choose what's shared with the site, and delete it any time"],
    ["achievements", "military_tech", "Achievements", "See what your flights have earned"],
  ],
};

let version = null;
buildInfo().then(
  (info) => (version = (info && info.version) || null),
  () => {},
);

function dismissed() {
  try {
    return localStorage.getItem(KEY);
  } catch {
    return null;
  }
}

export function news() {
  const rows = version && NEWS[version];
  return rows && dismissed() !== version ? { version, rows } : null;
}

export function done() {
  if (!version) return;
  try {
    localStorage.setItem(KEY, version);
  } catch {}
}

export function openAchievements() {
  window.dispatchEvent(new CustomEvent("open-profile", { detail: null }));
  import("./profile.js").then((profile) => profile.openAchievementsAt?.(null), () => {});
}

export function go(target) {
  if (target === "achievements") {
    openAchievements();
    return;
  }
  const [name, detail] = String(target).split(":");
  window.dispatchEvent(new CustomEvent(name, { detail: detail || null }));
}

export function render() {}
