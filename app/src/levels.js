// A pilot's level as a badge: the number on a tint that deepens every ten levels.
const TIERS = [10, 25, 50, 100];

// The badge as an element; null for anything but a whole level from 1.
export function levelBadgeElement(level, className = "") {
  const n = Number(level);
  if (!Number.isInteger(n) || n < 1) return null;
  const badge = document.createElement("span");
  badge.className = ("level-badge " + className).trim();
  badge.dataset.tier = String(TIERS.filter((t) => n >= t).length);
  badge.setAttribute("role", "img");
  badge.setAttribute("aria-label", `Level ${n}`);
  badge.title = `Level ${n}`;
  badge.textContent = String(n);
  return badge;
}

// The same as markup, for pages that build theirs as text.
export function levelBadge(level, className = "") {
  return levelBadgeElement(level, className)?.outerHTML ?? "";
}
