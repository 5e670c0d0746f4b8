// The achievements' menu: one card per achievement, tilting toward the pointer. A card opens the
// achievement's tip when the menu is given a way to open it. The site's words go in as text.
import { el, icon } from "./shared.js";
import { tilt } from "./tilt.js";

const SYMBOL = /^[a-z0-9_]{1,40}$/;
const settlers = new WeakMap();

const text = (value) => (typeof value === "string" ? value.trim() : "");

function card(a, open) {
  const key = text(a.key);
  const symbol = SYMBOL.test(text(a.icon)) ? text(a.icon) : "military_tech";
  const face = el(open && key ? "button" : "div", "ach-card", [
    el("span", "ach-icon", [icon(symbol, true)]),
    el("span", "ach-name", text(a.name) || key),
    Number.isFinite(a.xp) && a.xp > 0 ? el("span", "ach-xp", `+${a.xp} XP`) : null,
  ]);
  if (face.localName === "button") {
    face.type = "button";
    face.addEventListener("click", () => open(key));
  }
  const item = el("li", "ach-item", [face]);
  if (key) item.dataset.key = key;
  return item;
}

// Fills `list` (a list element) with the cards of `achievements`; `open(key)`, when given, is what
// pressing a card does. The list's cards tilt from the first fill on.
export function fillMenu(list, achievements, open) {
  if (!settlers.has(list)) {
    list.classList.add("ach-menu");
    settlers.set(list, tilt(list, ".ach-card"));
  }
  settlers.get(list)();
  const cards = document.createDocumentFragment();
  for (const a of achievements) if (a && typeof a === "object") cards.append(card(a, open));
  list.replaceChildren(cards);
}

// The card of `key` brought into view and given the keyboard; false when there's none.
export function showCard(list, key) {
  const item = [...list.children].find((li) => li.dataset.key === key);
  if (!item) return false;
  item.scrollIntoView({ block: "center" });
  item.firstElementChild.focus({ preventScroll: true });
  return true;
}
