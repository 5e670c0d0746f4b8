// Sections of the panel that fold away to their heading and stay as they were left, and the
// "show more" buttons that open and shut a box below a card.
const FOLDED = "tbn.folded";
const OPENED = "tbn.opened";

function readList(key) {
  try {
    const list = JSON.parse(localStorage.getItem(key) || "[]");
    return Array.isArray(list) ? list : [];
  } catch {
    return [];
  }
}

// Changes one name in what is stored now, so that folds set up by other modules keep theirs.
function mark(key, name, on) {
  const list = readList(key).filter((n) => n !== name);
  if (on) list.push(name);
  try {
    localStorage.setItem(key, JSON.stringify(list));
  } catch {
    // The fold still works for this page.
  }
}

function showFold(section, toggle, body, shut) {
  section.classList.toggle("is-folded", shut);
  if (toggle) {
    toggle.setAttribute("aria-expanded", String(!shut));
    if (toggle.hasAttribute("aria-label")) toggle.setAttribute("aria-label", shut ? "Unfold" : "Fold away");
  }
  if (body) body.inert = shut;
}

export function setUpFolds(root = document) {
  const folded = readList(FOLDED);
  const opened = readList(OPENED);
  for (const section of root.querySelectorAll("[data-fold]")) {
    if (section.dataset.foldReady) continue;
    section.dataset.foldReady = "1";
    const name = section.getAttribute("data-fold");
    const startsShut = section.getAttribute("data-fold-first") === "shut";
    const toggle = section.querySelector("[data-fold-toggle]");
    const body = section.querySelector(".fold-body");
    showFold(section, toggle, body, startsShut ? !opened.includes(name) : folded.includes(name));
    if (!toggle) continue;
    toggle.addEventListener("click", (e) => {
      if (e.detail > 1) return;
      const shut = !section.classList.contains("is-folded");
      section.classList.add("fold-moved");
      if (startsShut) mark(OPENED, name, !shut);
      else mark(FOLDED, name, shut);
      showFold(section, toggle, body, shut);
    });
  }
}

export function placeMore(button, box, open) {
  const rightPlace = open ? box.nextElementSibling === button : button.nextElementSibling === box;
  if (rightPlace) return;
  const focused = document.activeElement === button;
  if (open) box.after(button);
  else box.before(button);
  if (focused) button.focus({ preventScroll: true });
}

// Runs `change` (which may answer a new button in place of this one) keeping the panel's scroll
// right: shutting keeps the button where it was on the screen.
export function foldMore(button, open, change) {
  const panel = button.closest(".panel");
  if (!panel) return change();
  const before = button.getBoundingClientRect().top;
  panel.style.overflowAnchor = "none";
  const after = change() || button;
  if (!open && after.isConnected) panel.scrollTop += after.getBoundingClientRect().top - before;
  panel.style.overflowAnchor = "";
  return after;
}

export function setUpMore(button, box, name, onChange) {
  const text = button.querySelector("[data-text]") || button;
  const show = (open) => {
    box.hidden = !open;
    placeMore(button, box, open);
    button.setAttribute("aria-expanded", String(open));
    text.textContent = open ? "Show less" : "Show more";
    if (onChange) onChange(open);
  };
  show(readList(OPENED).includes(name));
  button.addEventListener("click", (e) => {
    if (e.detail > 1) return;
    const open = !readList(OPENED).includes(name);
    mark(OPENED, name, open);
    foldMore(button, open, () => show(open));
  });
}
