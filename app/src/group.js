// Group flights as the pages act on them: answering an invite (the bell), the words for a group the
// card and the results share, and in the main window the news of an invite and of settled results,
// which open the group view. A refusal reaches the pilot as a snackbar with the native side's sentence.
import { invoke, listen } from "./bridge.js";
import { couldnt, toastInTurn } from "./shared.js";

export async function join(id) {
  try {
    await invoke("join_group", { id });
  } catch (error) {
    couldnt("join the group flight", error);
  }
}

export async function decline(id) {
  try {
    await invoke("decline_group", { id });
  } catch (error) {
    couldnt("decline the group flight", error);
  }
}

// ---- the site's group object, as far as the pages read it

const text = (v) => (typeof v === "string" && v.trim() !== "" ? v : null);
const codeOf = (place) => (place && text(place.code)) || null;

// Whether a group, an invite or a plan names both its airports.
export const hasEnds = (x) => !!codeOf(x.origin) && !!codeOf(x.destination);

export function routeOf(group) {
  const from = codeOf(group.origin);
  const to = codeOf(group.destination);
  return from && to ? `${from} → ${to}` : from || to || "";
}

// The group's pilots, each an object; a list that isn't one reads as none.
export function membersOf(group) {
  return Array.isArray(group.members) ? group.members.filter((m) => m && typeof m === "object") : [];
}

export const nameOf = (m) => text(m.name) || (text(m.handle) ? "@" + m.handle : "A pilot");

export function isHost(group, m) {
  return m.host === true || (!!group.host && text(group.host.handle) !== null && m.handle === group.host.handle);
}

export function winnerOf(group) {
  const handle = text(group.winner);
  return handle ? membersOf(group).find((m) => m.handle === handle) || { handle } : null;
}

export const isOver = (group) => typeof group.final === "number";

// ---- the main window's news

// The group view, loaded the first time a group is shown in it.
let view = null;

export async function showResults(id) {
  try {
    view ||= import("./group-view.js");
    await (await view).show(id);
  } catch (error) {
    // Asked again, it loads again.
    view = null;
    couldnt("show the results", error);
  }
}

function invited(invite) {
  if (!invite || typeof invite !== "object") return;
  const host = (invite.host && (text(invite.host.name) || text(invite.host.handle))) || "Someone";
  const route = routeOf(invite);
  toastInTurn(`${host} asks you to fly${route ? " " + route : ""}: answer in the bell`, { symbol: "groups", timeout: 6000 });
}

export function init() {
  listen("group-invite", invited);
  listen("group-results", (group) => {
    if (group && typeof group.id === "string") showResults(group.id);
  });
}
