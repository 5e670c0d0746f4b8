// The Leaderboards view: the site's boards for everyone or for the pilot's friends over 7 days, 30
// days or all time, drawn as the site sends them. Each answer is kept per scope and period and asked
// for again no sooner than a minute later. On a site without Friends boards the choice goes back to
// Everyone and hides. Everything from the site goes in as text.
import { avatarElement } from "./avatar.js";
import { invoke } from "./bridge.js";
import { foldMore } from "./fold.js";
import { el, num, putHidden, putText } from "./shared.js";

// The native side's sentence for a site without Friends boards.
export const NO_FRIENDS = "The site doesn't have Friends boards";
const KEPT_MS = 60_000;
const FIRST_ROWS = 5;

const part = (id) => document.getElementById(id);

// The view's markup, the same in the main window and the popped-out panel.
const MARKUP = `
  <header class="view-head">
    <h1 class="view-title">Leaderboards</h1>
    <button id="boards-site" class="m3-btn small text" type="button">Open on the site</button>
  </header>
  <div class="m3-segmented" id="boards-scope" aria-label="Whose">
    <button class="m3-segment" value="public" aria-checked="true">Everyone</button>
    <button class="m3-segment" value="friends">Friends</button>
  </div>
  <div class="m3-segmented" id="boards-period" aria-label="When">
    <button class="m3-segment" value="7d" aria-checked="true">7 days</button>
    <button class="m3-segment" value="30d">30 days</button>
    <button class="m3-segment" value="all">All time</button>
  </div>
  <p id="boards-note"></p>
  <div id="boards"></div>
`;
if (part("view-leaderboards") && !part("boards")) part("view-leaderboards").innerHTML = MARKUP;

let scope = "public";
let period = "7d";
let wired = false;
let asking = 0;
const kept = new Map();
const opened = new Set();

const keyOf = (s, p) => `${s} ${p}`;
const text = (v) => (typeof v === "string" ? v : typeof v === "number" && Number.isFinite(v) ? num(v) : "");
const objects = (list) => (Array.isArray(list) ? list.filter((x) => x && typeof x === "object") : []);

// The site's own page for the choice, as its list of pages names them.
export function sitePath(whose, when) {
  const query = [when === "all" ? null : `period=${when}`, whose === "friends" ? "scope=friends" : null].filter(Boolean);
  return "/leaderboards" + (query.length ? "?" + query.join("&") : "");
}

// ---- drawing the site's boards

function rankBadge(rank) {
  const badge = el("span", "board-rank", text(rank));
  if (rank === 1 || rank === 2 || rank === 3) badge.classList.add("is-top", `is-top${rank}`);
  return badge;
}

function row(entry, index, unit) {
  const rank = Number.isFinite(entry.rank) ? entry.rank : index + 1;
  const me = entry.me === true || entry.you === true;
  const name = text(entry.name).trim() || (text(entry.handle) ? "@" + entry.handle : "");
  const who = el("span", "board-name", [el("span", "board-name-text", name), me ? el("span", "board-you", "you") : null]);
  who.prepend(avatarElement(entry, "board-avatar"));
  const value = el("span", "board-value", [text(entry.value), unit ? " " + unit : ""].join(""));
  const li = el("li", "board-row" + (me ? " is-you" : ""), [rankBadge(rank), who, value]);
  return li;
}

function board(b, index) {
  const rows = objects(b.rows || b.entries || b.top);
  const unit = text(b.unit);
  const key = text(b.key) || text(b.name) || String(index);
  const list = el("ol", "board-rows");
  const box = el("section", "card board-bar", [el("h3", "card-label", text(b.name) || text(b.title)), text(b.about) ? el("p", "board-about", text(b.about)) : null, list]);
  const show = (open) => list.replaceChildren(...(open ? rows : rows.slice(0, FIRST_ROWS)).map((r, i) => row(r, i, unit)));
  show(opened.has(key));
  if (rows.length > FIRST_ROWS) {
    const more = el("button", "m3-btn small text board-more", opened.has(key) ? "Show less" : "Show more");
    more.type = "button";
    more.addEventListener("click", () => {
      const open = !opened.has(key);
      if (open) opened.add(key);
      else opened.delete(key);
      foldMore(more, open, () => {
        show(open);
        putText(more, open ? "Show less" : "Show more");
      });
    });
    box.append(more);
  }
  if (rows.length === 0) list.append(el("li", "board-none", "No one on this board yet."));
  return box;
}

function challenge(c) {
  return el("section", "card board-challenge", [
    el("h3", "card-label", text(c.name) || text(c.title) || "This week's challenge"),
    text(c.route) ? el("p", "challenge-route", text(c.route)) : null,
    text(c.text) ? el("p", "board-about", text(c.text)) : null,
  ]);
}

function season(s) {
  return el("p", "board-season", text(s.name) || text(s.title));
}

function drawBoards(answer) {
  const a = answer && typeof answer === "object" ? answer : {};
  const parts = [];
  if (a.season && typeof a.season === "object") parts.push(season(a.season));
  if (a.challenge && typeof a.challenge === "object") parts.push(challenge(a.challenge));
  objects(a.boards).forEach((b, i) => parts.push(board(b, i)));
  part("boards").replaceChildren(...parts);
}

function showNote(words) {
  putText(part("boards-note"), words || "");
  putHidden(part("boards-note"), !words);
}

// ---- asking

function choose(group, value) {
  const segments = [...part(group).querySelectorAll(".m3-segment")];
  const index = segments.findIndex((s) => s.getAttribute("value") === value);
  if (part(group).m3Select) part(group).m3Select(index);
  else for (const s of segments) s.setAttribute("aria-checked", String(s.getAttribute("value") === value));
}

function noFriends() {
  scope = "public";
  choose("boards-scope", "public");
  putHidden(part("boards-scope"), true);
}

function ask() {
  const whose = scope;
  const when = period;
  const key = keyOf(whose, when);
  const was = kept.get(key);
  if (was) {
    drawBoards(was.answer);
    showNote(null);
  }
  if (was && Date.now() - was.at < KEPT_MS) return Promise.resolve();
  const mine = ++asking;
  part("boards").classList.add("is-loading");
  return invoke("leaderboards", { period: when, scope: whose }).then(
    (answer) => {
      kept.set(key, { at: Date.now(), answer });
      if (mine !== asking) return;
      part("boards").classList.remove("is-loading");
      showNote(null);
      drawBoards(answer);
    },
    (error) => {
      if (mine !== asking) return;
      part("boards").classList.remove("is-loading");
      if (error === NO_FRIENDS && whose === "friends") {
        noFriends();
        ask();
        return;
      }
      showNote(String(error));
    },
  );
}

function wire() {
  if (wired || !part("boards")) return;
  wired = true;
  part("boards-scope").addEventListener("change", (e) => {
    scope = e.detail.value === "friends" ? "friends" : "public";
    ask();
  });
  part("boards-period").addEventListener("change", (e) => {
    period = ["7d", "30d", "all"].includes(e.detail.value) ? e.detail.value : "7d";
    ask();
  });
  part("boards-site").addEventListener("click", () => invoke("open_on_site", { path: sitePath(scope, period) }).catch(() => {}));
}

// ---- the view

export function render() {}

export function shown() {
  wire();
  if (part("boards")) ask();
}

export function hidden() {}

export function open() {}
export const showing = () => null;
export function onBack() {}
