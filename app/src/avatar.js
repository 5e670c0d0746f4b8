// A pilot's picture in the cookie shape: their photo when they have one, else the first letter of
// their name on a tint of its own. The photo's address only ever goes into an attribute, so an
// address holding quotes or markup stays an address.
import { levelBadge } from "./levels.js";
import { putHidden } from "./shared.js";

let cookieAsked = false;

// The cookie's outline as a mask for every avatar, once the shapes library is there; a circle till then.
function askForCookie() {
  if (cookieAsked) return;
  cookieAsked = true;
  const shapes = window.M3Shapes;
  const apply = () => {
    const d = shapes.path("cookie9", 100);
    if (!d) return;
    const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100"><path d="${d}"/></svg>`;
    document.documentElement.style.setProperty("--avatar-cookie", `url("data:image/svg+xml,${encodeURIComponent(svg)}")`);
    document.documentElement.dataset.avatarCookie = "";
  };
  if (shapes && shapes.loaded) apply();
  else if (shapes && shapes.ready) shapes.ready.then(() => shapes.loaded && apply());
}

function initial(pilot) {
  const name = String(pilot.name || pilot.handle || "").trim();
  const first = [...name][0];
  return first ? first.toLocaleUpperCase() : "?";
}

// A hue from the handle, so that a pilot keeps one tint everywhere.
function hue(pilot) {
  let h = 0;
  for (const c of String(pilot.handle || pilot.name || "")) h = (h * 31 + c.codePointAt(0)) % 360;
  return h;
}

// The pilot's picture, or their initial on their tint, as an element built from nodes, so that
// nothing of theirs is read as markup.
export function avatarElement(pilot, className = "") {
  askForCookie();
  const who = pilot || {};
  const holder = document.createElement("span");
  holder.className = ("avatar " + className).trim();
  const address = typeof who.avatar === "string" ? who.avatar.trim() : "";
  if (address) {
    const img = document.createElement("img");
    img.setAttribute("src", address);
    img.setAttribute("alt", "");
    img.setAttribute("loading", "lazy");
    img.setAttribute("decoding", "async");
    img.setAttribute("referrerpolicy", "no-referrer");
    holder.append(img);
  } else {
    holder.classList.add("avatar--letter");
    holder.style.setProperty("--avatar-hue", String(hue(who)));
    holder.textContent = initial(who);
  }
  return holder;
}

// The same as markup, for pages that build theirs as a string.
export function avatar(pilot, className = "") {
  return avatarElement(pilot, className).outerHTML;
}

// The pilot's level badge in `holder`, or the holder hidden when they have no level above 0.
export function showLevel(holder, pilot) {
  if (!holder) return;
  const badge = pilot ? levelBadge(pilot.level, "avatar-level") : "";
  putHidden(holder, !badge);
  if (holder.innerHTML !== badge) holder.innerHTML = badge;
}
