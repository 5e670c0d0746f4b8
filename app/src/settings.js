// The settings dialog: down its left the pilot, a search through every setting and the panes in
// groups; on its right the open pane's cards. While it is open the rest of the window is inert,
// except the window's own buttons and its drag. What each pane holds is settings-panes.js.
import { neighbour } from "./neighbours.js";
import { still } from "./perf.js";
import * as panes from "./settings-panes.js";
import { couldnt, esc, keep, kept, signIn, whoName } from "./shared.js";

const $ = (id) => document.getElementById(id);
const dialog = $("settings");
const scrim = $("settings-scrim");
const body = $("settings-body");
const nav = $("settings-nav");
const list = $("settings-sections");
const field = $("settings-search");
const results = $("settings-results");
const foundLine = $("settings-found");
const clearButton = $("settings-search-clear");
const paneTitle = $("settings-pane-title");
const tabs = [...dialog.querySelectorAll(".settings-tab")];
const narrow = window.matchMedia("(max-width: 640px)");
const MOST_FOUND = 40;

let cards = [];
let pinned = null;
let focusedBefore = null;
let madeInert = [];
let fades = [];
let tipShowing = null;
const foundTimers = new WeakMap();

const tabFor = (value) => tabs.find((t) => t.value === value && !t.hidden) || null;
const chosenTab = () => tabs.find((t) => t.getAttribute("aria-selected") === "true") || tabs[0];
const paneOf = (tab) => $(tab.getAttribute("aria-controls"));
const motion = () => !still("motion").matches;

function cardTitle(card) {
  const label = card.querySelector(".card-label");
  if (!label) return "";
  const copy = label.cloneNode(true);
  for (const extra of copy.querySelectorAll(".m3-icon, .card-info-btn")) extra.remove();
  return copy.textContent.replace(/\s+/g, " ").trim();
}

// ---- the panes and their cards' list

function placeList() {
  for (const t of tabs) t.style.removeProperty("margin-bottom");
  list.classList.remove("is-placed");
  list.style.removeProperty("top");
  if (narrow.matches || !dialog.open || list.hidden) return;
  const tab = chosenTab();
  list.classList.add("is-placed");
  list.style.top = tab.offsetTop + tab.offsetHeight + "px";
  tab.style.marginBottom = list.offsetHeight + "px";
}

function markCard() {
  if (!cards.length) return;
  let marked = cards[0];
  if (pinned && cards.includes(pinned)) {
    marked = pinned;
  } else if (body.scrollTop > 0 && body.scrollHeight - body.clientHeight - body.scrollTop <= 2) {
    marked = cards[cards.length - 1];
  } else {
    const line = body.getBoundingClientRect().top + 40;
    for (const card of cards) if (card.getBoundingClientRect().top <= line) marked = card;
  }
  list.querySelectorAll(".settings-section").forEach((b, i) => {
    if (cards[i] === marked) b.setAttribute("aria-current", "true");
    else b.removeAttribute("aria-current");
  });
}

function focusHeading(card) {
  const heading = card.querySelector(".card-label");
  if (!heading) return;
  if (!heading.hasAttribute("tabindex")) heading.tabIndex = -1;
  heading.focus({ preventScroll: true });
}

function jumpTo(card) {
  pinned = card;
  body.scrollTop += card.getBoundingClientRect().top - body.getBoundingClientRect().top - 14;
  markCard();
  focusHeading(card);
}

function makeList() {
  const tab = chosenTab();
  cards = [...paneOf(tab).children].filter((c) => c.classList.contains("card") && !c.hidden && cardTitle(c));
  list.replaceChildren(
    ...cards.map((card) => {
      const b = document.createElement("button");
      b.type = "button";
      b.className = "settings-section";
      b.textContent = cardTitle(card);
      b.addEventListener("click", () => jumpTo(card));
      return b;
    }),
  );
  list.setAttribute("aria-label", "In " + tab.querySelector(".settings-tab-label").textContent);
  list.hidden = cards.length < 2;
  placeList();
  markCard();
}

function select(tab) {
  for (const t of tabs) {
    const on = t === tab;
    t.setAttribute("aria-selected", String(on));
    t.tabIndex = on ? 0 : -1;
    paneOf(t).hidden = !on;
  }
  paneTitle.textContent = tab.querySelector(".settings-tab-label").textContent;
  keep("tbn.settings-tab", tab.value);
  pinned = null;
  body.scrollTop = 0;
  makeList();
}

function showPane() {
  dialog.classList.add("is-in");
  if (!paneTitle.hasAttribute("tabindex")) paneTitle.tabIndex = -1;
  paneTitle.focus();
}

// ---- opening and closing

function makeInert() {
  const shell = dialog.closest(".shell");
  const topbar = shell.querySelector(".topbar");
  const spared = new Set([shell, topbar, dialog, scrim]);
  const candidates = [
    ...document.body.children,
    ...shell.children,
    ...topbar.querySelector(".top-start").children,
    $("map-search"),
    ...[...topbar.querySelector(".top-end").children].filter((el) => el.id !== "window-buttons"),
  ];
  madeInert = [];
  for (const el of candidates) {
    if (spared.has(el) || el.tagName === "SCRIPT" || el.classList.contains("m3-toaster") || el.inert) continue;
    el.inert = true;
    madeInert.push(el);
  }
}

function giveBack() {
  for (const el of madeInert) el.inert = false;
  madeInert = [];
}

function cancelFades() {
  for (const a of fades) a.cancel();
  fades = [];
}

function focusInside(id) {
  const el = $(id);
  if (!el || !dialog.contains(el)) return;
  el.scrollIntoView({ block: "nearest" });
  if (el.matches("input, textarea, select, button")) el.focus();
  else (el.querySelector(".app-icon-offer") || el.querySelector("button") || el).focus();
}

// A pane whose cards are all still to come (their modules aren't built) keeps its tab hidden.
function hideEmptyPanes() {
  for (const tab of tabs) tab.hidden = ![...paneOf(tab).children].some((c) => c.classList.contains("card") && !c.hidden);
}

export function open(asked) {
  const [paneName, elementId] = typeof asked === "string" ? asked.split("#") : [];
  panes.refreshDecember();
  hideEmptyPanes();
  const asking = tabFor(paneName);
  select(asking || tabFor(kept("tbn.settings-tab")) || chosenTab());
  if (narrow.matches) dialog.classList.toggle("is-in", !!asking);
  if (fades.length) cancelFades();
  if (!dialog.open) {
    focusedBefore = document.activeElement;
    makeInert();
    scrim.hidden = false;
    dialog.show();
    if (motion()) scrim.animate([{ opacity: 0 }, { opacity: 1 }], { duration: 150, easing: "linear" });
    if (narrow.matches && dialog.classList.contains("is-in")) showPane();
    else chosenTab().focus();
  } else if (document.activeElement && document.activeElement.classList.contains("settings-tab")) {
    chosenTab().focus();
  }
  body.scrollTop = 0;
  placeList();
  markCard();
  if (elementId) requestAnimationFrame(() => focusInside(elementId));
}

function closed() {
  const active = document.activeElement;
  const wasInside = !active || active === document.body || dialog.contains(active);
  cancelFades();
  if (dialog.open) dialog.close();
  scrim.hidden = true;
  giveBack();
  if (wasInside && focusedBefore && focusedBefore.isConnected) focusedBefore.focus({ preventScroll: true });
  panes.closed();
  emptySearch();
}

export function close() {
  if (!dialog.open || fades.length) return;
  if (!motion()) return closed();
  const from = parseFloat(getComputedStyle(dialog).opacity) || 1;
  fades = [
    dialog.animate([{ opacity: from }, { opacity: 0 }], { duration: 120, easing: "linear", fill: "forwards" }),
    scrim.animate([{ opacity: 1 }, { opacity: 0 }], { duration: 120, easing: "linear", fill: "forwards" }),
  ];
  const mine = fades;
  mine[0].finished.then(
    () => {
      if (fades === mine) closed();
    },
    () => {},
  );
}

// ---- the pilot at the top

let meDrawn = null;

function drawMe(state) {
  const a = state.account || {};
  const who = a.account || null;
  const key = JSON.stringify(
    who ? ["in", who.name, who.handle, who.avatar, who.level] : a.code ? ["wait"] : ["out"],
  );
  if (key === meDrawn) return;
  meDrawn = key;
  const me = $("settings-me");
  if (who) {
    const avatar = neighbour("avatar");
    me.innerHTML =
      `<span class="settings-me-pic">${avatar ? avatar.avatar(who, "settings-me-avatar") : '<span class="m3-icon" aria-hidden="true">account_circle</span>'}</span>` +
      `<span class="settings-me-text"><span class="settings-me-title">${esc(whoName(who))}</span></span>` +
      `<button class="m3-btn small tonal" type="button">Edit profile</button>`;
    if (avatar && avatar.showLevel) avatar.showLevel(me.querySelector(".settings-me-pic"), who);
    me.querySelector("button").addEventListener("click", () => {
      const profile = neighbour("profile");
      Promise.resolve(profile ? profile.editMine() : Promise.reject("the profile isn't here yet")).catch((error) =>
        couldnt("open your profile", error),
      );
    });
    return;
  }
  const waiting = !!a.code;
  me.innerHTML =
    `<button class="settings-me-button" type="button"><span class="settings-me-badge"><span class="m3-icon" aria-hidden="true">login</span></span>` +
    `<span class="settings-me-text"><span class="settings-me-title">${waiting ? "Signing in…" : "Sign in with Discord"}</span>` +
    `<span class="settings-me-line">${
      waiting ? "Finish in your browser: it asks for the code in Account" : "Your flights on your account, and a profile"
    }</span></span></button>`;
  me.querySelector("button").addEventListener("click", () => (waiting ? open("account#reopen-sign-in") : signIn()));
}

export function render(state) {
  panes.render(state);
  drawMe(state);
}

// ---- searching the settings

const WORD = /[\p{L}\p{N}]/u;

function startsWord(haystack, word) {
  for (let at = haystack.indexOf(word); at >= 0; at = haystack.indexOf(word, at + 1)) {
    if (at === 0 || !WORD.test(haystack[at - 1])) return true;
  }
  return false;
}

function shownIn(el, pane) {
  for (let node = el; node && node !== pane; node = node.parentElement) if (node.hidden) return false;
  return true;
}

const text = (el) => (el ? el.textContent.replace(/\s+/g, " ").trim() : "");

function buttonWords(b) {
  const copy = b.cloneNode(true);
  for (const extra of copy.querySelectorAll(".m3-icon, .m3-ripple")) extra.remove();
  return text(copy);
}

const ROWS = ".switch-row, .settings-choice, .report-row, .descent-far";

function searchable() {
  const items = [];
  for (const tab of tabs) {
    const pane = paneOf(tab);
    const paneName = tab.querySelector(".settings-tab-label").textContent;
    for (const card of pane.children) {
      if (!card.classList.contains("card") || card.hidden) continue;
      const title = cardTitle(card);
      const heading = card.querySelector(".card-label");
      const labels = [...card.querySelectorAll("[aria-label]")]
        .filter((el) => !el.matches(".m3-icon-btn, .card-info-btn"))
        .map((el) => el.getAttribute("aria-label"));
      const words = [
        ...[...card.querySelectorAll(".settings-note")].map(text),
        ...[...card.querySelectorAll(".m3-segment")].map(text),
        ...labels,
      ].join(" ");
      items.push({ el: card, card, title, line: words, tip: heading?.getAttribute("data-tooltip") || "", where: paneName });
      const whereRow = `${paneName} · ${title}`;
      for (const row of card.querySelectorAll(ROWS)) {
        if (!shownIn(row, pane) || row.closest(".account-who, #simbrief-plan")) continue;
        const switchTitle = row.querySelector(".switch-title");
        const rowText = row.querySelector(".settings-row-text");
        if (!switchTitle && !rowText) continue;
        const rowButton = row.querySelector("button:not(.m3-segment)");
        items.push({
          el: row,
          card,
          title: switchTitle ? text(switchTitle) : rowButton ? buttonWords(rowButton) : text(rowText),
          line: switchTitle ? text(row.querySelector(".switch-sub")) : text(rowText),
          tip: row.getAttribute("data-tooltip") || "",
          where: whereRow,
        });
      }
      for (const b of card.querySelectorAll(".m3-btn")) {
        if (!shownIn(b, pane) || b.closest(ROWS) || b.closest("#simbrief-plan") || b.classList.contains("m3-segment")) {
          continue;
        }
        items.push({ el: b, card, title: buttonWords(b), line: "", tip: b.getAttribute("data-tooltip") || "", where: whereRow });
      }
    }
  }
  return items;
}

function find(query) {
  const words = query.split(/\s+/).filter(Boolean);
  const titled = [];
  const others = [];
  for (const item of searchable()) {
    const all = [item.title, item.line, item.tip, cardTitle(item.card), item.where].join(" ").toLowerCase();
    if (!words.every((w) => startsWord(all, w))) continue;
    const title = item.title.toLowerCase();
    (words.every((w) => startsWord(title, w)) ? titled : others).push(item);
  }
  return [...titled, ...others].slice(0, MOST_FOUND);
}

let found = [];

function showSearch() {
  const query = field.value.trim().toLowerCase();
  const searching = query !== "";
  clearButton.hidden = !searching;
  results.hidden = !searching;
  nav.hidden = searching;
  if (!searching) {
    found = [];
    results.replaceChildren();
    foundLine.textContent = "";
    return;
  }
  found = find(query);
  foundLine.textContent = found.length === 1 ? "1 setting" : found.length ? `${found.length} settings` : "Nothing found";
  results.replaceChildren(
    ...found.map((item, i) => {
      const b = document.createElement("button");
      b.type = "button";
      b.className = "settings-result";
      b.innerHTML = `<span class="settings-result-title">${esc(item.title)}</span><span class="settings-result-where">${esc(item.where)}</span>`;
      b.addEventListener("click", () => pickFound(i));
      return b;
    }),
  );
}

function emptySearch() {
  if (field.value === "") return showSearch();
  field.value = "";
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

function lightUp(el) {
  clearTimeout(foundTimers.get(el));
  el.classList.remove("is-found");
  void el.offsetWidth;
  el.classList.add("is-found");
  foundTimers.set(
    el,
    setTimeout(() => el.classList.remove("is-found"), 1600),
  );
}

function pickFound(i) {
  const item = found[i];
  if (!item) return;
  emptySearch();
  const pane = item.card.closest(".settings-pane");
  select(tabs.find((t) => paneOf(t) === pane));
  if (narrow.matches) dialog.classList.add("is-in");
  const fold = item.el.closest("[data-fold].is-folded");
  if (fold) {
    fold.classList.remove("fold-moved");
    fold.querySelector("[data-fold-toggle]").click();
    fold.classList.remove("fold-moved");
  }
  item.el.scrollIntoView({ block: "center" });
  pinned = item.card;
  markCard();
  lightUp(item.el);
  if (item.el === item.card) focusHeading(item.card);
  else if (item.el.matches("button")) item.el.focus();
  else (item.el.querySelector("input, select, textarea, button, [tabindex]") || item.el).focus();
}

// ---- wiring

for (const tab of tabs) {
  tab.addEventListener("click", () => {
    select(tab);
    if (narrow.matches) showPane();
  });
}

nav.addEventListener("keydown", (e) => {
  const shown = tabs.filter((t) => !t.hidden);
  const at = shown.indexOf(document.activeElement);
  if (at < 0) return;
  let next;
  if (e.key === "ArrowDown") next = (at + 1) % shown.length;
  else if (e.key === "ArrowUp") next = (at - 1 + shown.length) % shown.length;
  else if (e.key === "Home") next = 0;
  else if (e.key === "End") next = shown.length - 1;
  else return;
  e.preventDefault();
  shown[next].focus();
  if (!narrow.matches) select(shown[next]);
});

$("settings-back").addEventListener("click", () => {
  dialog.classList.remove("is-in");
  chosenTab().focus();
});
$("settings-close").addEventListener("click", close);
$("settings-close-list").addEventListener("click", close);
scrim.addEventListener("click", close);

dialog.addEventListener("keydown", (e) => {
  if (e.key !== "Escape") return;
  if (tipShowing) {
    window.M3.tooltip.hide();
    tipShowing = null;
    e.preventDefault();
    return;
  }
  if (e.defaultPrevented) return;
  e.preventDefault();
  close();
});

body.addEventListener("scroll", markCard, { passive: true });
for (const type of ["wheel", "touchstart", "pointerdown", "keydown"]) {
  body.addEventListener(type, () => (pinned = null), { passive: true });
}
narrow.addEventListener("change", placeList);
new ResizeObserver(placeList).observe(dialog.querySelector(".settings-side"));

field.addEventListener("input", showSearch);
field.addEventListener("keydown", (e) => {
  if (e.key === "ArrowDown" && results.firstElementChild) {
    e.preventDefault();
    results.firstElementChild.focus();
  } else if (e.key === "Enter" && found.length) {
    e.preventDefault();
    pickFound(0);
  }
});
results.addEventListener("keydown", (e) => {
  const buttons = [...results.children];
  const at = buttons.indexOf(document.activeElement);
  if (at < 0) return;
  let next = null;
  if (e.key === "ArrowDown") next = Math.min(at + 1, buttons.length - 1);
  else if (e.key === "ArrowUp") next = at - 1;
  else if (e.key === "Home") next = 0;
  else if (e.key === "End") next = buttons.length - 1;
  else if (e.key === "Escape") {
    e.preventDefault();
    e.stopPropagation();
    emptySearch();
    field.focus();
    return;
  } else return;
  e.preventDefault();
  if (next < 0) field.focus();
  else buttons[next].focus();
});
clearButton.addEventListener("click", () => {
  emptySearch();
  field.focus();
});

// The info marks: a button that shows its heading's tooltip on a click or the keyboard's focus.
for (const heading of dialog.querySelectorAll(".card-label[data-tooltip]")) {
  const mark = heading.querySelector(".card-info");
  if (!mark) continue;
  const b = document.createElement("button");
  b.type = "button";
  b.className = "card-info-btn";
  b.setAttribute("aria-label", "About " + cardTitle(heading.closest(".card")));
  b.setAttribute("aria-description", heading.getAttribute("data-tooltip"));
  mark.replaceWith(b);
  b.append(mark);
  const show = () => {
    window.M3.tooltip.show(heading);
    tipShowing = heading;
  };
  b.addEventListener("click", show);
  b.addEventListener("focus", () => {
    if (b.matches(":focus-visible")) show();
  });
  b.addEventListener("blur", () => {
    if (tipShowing === heading) {
      window.M3.tooltip.hide();
      tipShowing = null;
    }
  });
}

panes.wire({ open, close });
