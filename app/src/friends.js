// The Friends view: the pilot's friends, the requests waiting for the pilot's answer and those the
// pilot sent, and the friends' news paged back in time. The bell answers requests through
// `answer`. Everything from the site goes in as text.
import { avatarElement } from "./avatar.js";
import { invoke } from "./bridge.js";
import { ago, button, couldnt, el, putHidden, putText, signIn } from "./shared.js";

// The native side's sentence for a site without the news: the news card hides on it.
export const NO_NEWS = "The site doesn't have friends' news";

const part = (id) => document.getElementById(id);

const MARKUP = `
  <header class="view-head"><h1 class="view-title">Friends</h1></header>
  <div id="friends-view"></div>
`;
if (part("view-friends") && !part("friends-view")) part("view-friends").innerHTML = MARKUP;

let signedIn = false;
let visible = false;
let list = null;
let listError = null;
let asked = 0;
let news = [];
let more = false;
let newsError = null;
let noNews = false;
let newsLoaded = false;
let newsAsked = 0;
let paging = false;
let blocks = null;
let lastCount = 0;

const text = (v) => (typeof v === "string" ? v : "");
const listOf = (answer, key) => (answer && Array.isArray(answer[key]) ? answer[key].filter((p) => p && typeof p === "object") : []);
const nameOf = (p) => text(p.name).trim() || (text(p.handle) ? "@" + p.handle : "Someone");

// The view's parts, made once into its holder.
function build() {
  if (blocks) return blocks;
  const holder = part("friends-view");
  if (!holder) return null;
  const card = (id, title) => {
    const rows = el("ul", "friend-rows");
    const box = el("section", "card friends-card", [el("h3", "card-label", title), rows]);
    box.id = id;
    box.hidden = true;
    return { box, rows };
  };
  blocks = {
    note: el("p", "friends-note"),
    out: el("div", "friends-out", [
      el("p", "friends-note", "Sign in to see your friends, their requests and their news."),
      button("Sign in", "login", "tonal", () => signIn()),
    ]),
    waiting: card("friends-waiting", "Waiting for your answer"),
    friends: card("friends-list", "Friends"),
    sent: card("friends-sent", "Asked, waiting for them"),
    news: card("friends-news", "News"),
    older: button("Show older", null, "text", () => older()),
  };
  blocks.older.id = "friends-older";
  blocks.older.hidden = true;
  blocks.news.box.append(blocks.older);
  holder.replaceChildren(blocks.note, blocks.out, blocks.waiting.box, blocks.friends.box, blocks.sent.box, blocks.news.box);
  return blocks;
}

function who(p, extra) {
  const row = el("li", "friend");
  const handle = text(p.handle);
  const person = el("button", "friend-who", [el("span", "friend-name-text", nameOf(p)), handle ? el("span", "friend-handle", "@" + handle) : null]);
  person.type = "button";
  person.prepend(avatarElement(p, "friend-avatar"));
  if (handle) person.addEventListener("click", () => window.dispatchEvent(new CustomEvent("open-profile", { detail: handle })));
  else person.disabled = true;
  row.append(person);
  if (extra) row.append(extra);
  return row;
}

function answers(p) {
  return el("span", "friend-answers", [
    button("Accept", null, "filled", () => answer(p.handle, "yes")),
    button("Decline", null, "text", () => answer(p.handle, "no")),
  ]);
}

function newsItem(item) {
  const pilot = item.pilot && typeof item.pilot === "object" ? item.pilot : item;
  const row = who(pilot);
  row.classList.add("friend-news");
  const line = el("span", "friend-news-text", text(item.text));
  const when = Number.isFinite(item.t) ? el("span", "friend-news-when", ago(item.t)) : null;
  row.append(el("span", "friend-news-body", [line, when]));
  return row;
}

function fill(card, rows) {
  card.rows.replaceChildren(...rows);
  putHidden(card.box, rows.length === 0);
}

const waitingOf = (answer) => listOf(answer, "asking").filter((p) => text(p.handle));

function draw() {
  const b = build();
  if (!b) return;
  putHidden(b.out, signedIn);
  const error = signedIn ? listError || newsError : null;
  putText(b.note, error || "");
  putHidden(b.note, !error);
  const on = signedIn && list !== null;
  fill(b.waiting, on ? waitingOf(list).map((p) => who(p, answers(p))) : []);
  fill(b.friends, on ? listOf(list, "friends").map((p) => who(p)) : []);
  fill(b.sent, on ? listOf(list, "asked").map((p) => who(p)) : []);
  const none = newsLoaded ? [el("li", "friends-none", "No news from your friends yet.")] : [];
  fill(b.news, signedIn && !noNews ? (news.length ? news.map(newsItem) : none) : []);
  putHidden(b.older, !(signedIn && !noNews && more));
  b.older.disabled = paging;
}

// ---- asking the site

function loadFriends() {
  const mine = ++asked;
  return invoke("friends").then(
    (answer) => {
      if (mine !== asked) return;
      list = answer && typeof answer === "object" ? answer : {};
      listError = null;
      draw();
    },
    (error) => {
      if (mine !== asked) return;
      listError = String(error);
      draw();
    },
  );
}

function takeNews(answer, before) {
  const items = listOf(answer, "items");
  news = before === undefined ? items : news.concat(items);
  more = !!(answer && answer.more === true);
  newsError = null;
  noNews = false;
  newsLoaded = true;
}

function newsRefused(error) {
  if (error === NO_NEWS) {
    noNews = true;
    news = [];
    more = false;
  } else {
    newsError = String(error);
  }
}

function loadNews(before) {
  const mine = ++newsAsked;
  const args = before === undefined ? {} : { before };
  paging = before !== undefined;
  draw();
  return invoke("friends_feed", args).then(
    (answer) => {
      if (mine !== newsAsked) return;
      paging = false;
      takeNews(answer, before);
      draw();
    },
    (error) => {
      if (mine !== newsAsked) return;
      paging = false;
      newsRefused(error);
      draw();
    },
  );
}

// The page of news before the oldest item shown.
function older() {
  const times = news.map((item) => item.t).filter((t) => Number.isFinite(t) && t > 0);
  if (!more || paging || times.length === 0) return;
  loadNews(Math.min(...times));
}

function load() {
  if (!signedIn) return;
  loadFriends();
  loadNews();
}

// ---- the view

// Answers a friend request "yes" or "no", then asks for the friends again.
export async function answer(handle, yesOrNo) {
  try {
    await invoke("befriend", { handle, askThem: yesOrNo === "yes" });
  } catch (error) {
    couldnt(yesOrNo === "yes" ? "accept the request" : "decline the request", error);
  }
  await loadFriends();
}

function forget() {
  list = null;
  news = [];
  more = false;
  newsLoaded = false;
  noNews = false;
  listError = newsError = null;
}

// Drawn again only when signing in or out; a new count of requests asks for the list again.
export function render(s) {
  const now = !!(s && s.account && s.account.account);
  const count = (s && s.friends && s.friends.requests) || 0;
  const newCount = count !== lastCount;
  lastCount = count;
  if (now !== signedIn) {
    signedIn = now;
    forget();
    if (visible) load();
    draw();
  } else if (newCount && visible && signedIn && list && count !== waitingOf(list).length) {
    loadFriends();
  }
}

export function shown() {
  visible = true;
  build();
  load();
  draw();
}

export function hidden() {
  visible = false;
}

export function open() {}
export const showing = () => null;
export function onBack() {}
