// Web links the pages show open in the pilot's browser through open_link, which checks the address
// first; the window itself never goes anywhere. One listener for the whole page, so that a link
// put in later (a monitor's address, say) is taken the same way.
import { invoke } from "./bridge.js";
import { couldnt, el } from "./shared.js";

const isWeb = (url) => /^https?:\/\//i.test(url);

export function openLink(url) {
  return invoke("open_link", { url }).catch((error) => couldnt("open the link", error));
}

// The address as a link showing itself.
export function webLink(url, className) {
  const a = el("a", className, url);
  a.href = url;
  return a;
}

function follow(e) {
  if (e.defaultPrevented || (e.type === "auxclick" && e.button !== 1)) return;
  const a = e.target instanceof Element ? e.target.closest("a[href]") : null;
  // A place on the page itself is the page's own business; anything else, the page stays put.
  if (!a || a.getAttribute("href").startsWith("#")) return;
  e.preventDefault();
  if (isWeb(a.href)) openLink(a.href);
}

document.addEventListener("click", follow);
document.addEventListener("auxclick", follow);
