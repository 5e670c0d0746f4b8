import { putHidden } from "./shared.js";

// A box's own scrollbar, drawn over its right-hand padding so that it takes no room from what the
// box holds: a slim thumb that can be dragged, the wheel and keys scrolling the box as ever.
// The box's style and size are read at the first frame, not here: reading them while the page is
// being built would have the engine lay it out then and there.
export function ownScrollbar(box) {
  const rail = document.createElement("div");
  rail.className = "own-scroll";
  rail.setAttribute("aria-hidden", "true");
  const thumb = document.createElement("div");
  thumb.className = "own-scroll-thumb";
  rail.append(thumb);
  box.prepend(rail);
  box.classList.add("has-own-scroll");

  let padTop = 0;
  let clear = 0;
  let measured = false;
  function measure() {
    const style = getComputedStyle(box);
    padTop = parseFloat(style.paddingTop) || 0;
    clear = Math.max(6, Math.round((parseFloat(style.borderTopRightRadius) || 0) * 0.65));
    rail.style.setProperty("--own-scroll-out", `${3 - (parseFloat(style.paddingRight) || 0)}px`);
    measured = true;
  }

  let travel = 0;
  let overflow = 0;
  let pending = 0;
  function place() {
    pending = 0;
    // A box not on show is placed by its ResizeObserver as it comes into view.
    if (typeof box.checkVisibility === "function" && !box.checkVisibility()) return;
    if (!measured) measure();
    // Measured with it, a thumb still as long as the last measure made it reaches past the foot
    // of a box that has since come to fit, and so keeps it scrolling, and itself shown.
    rail.hidden = true;
    overflow = box.scrollHeight - box.clientHeight;
    putHidden(rail, overflow < 1);
    if (rail.hidden) return;
    const track = box.clientHeight - 2 * clear;
    const length = Math.min(track, Math.max(36, Math.round((track * box.clientHeight) / box.scrollHeight)));
    travel = track - length;
    const down = clear - padTop + (travel * Math.min(box.scrollTop, overflow)) / overflow;
    const height = length + "px";
    const transform = `translateY(${down}px)`;
    if (thumb.style.height !== height) thumb.style.height = height;
    if (thumb.style.transform !== transform) thumb.style.transform = transform;
  }
  const soon = () => {
    if (!pending) pending = requestAnimationFrame(place);
  };
  box.addEventListener("scroll", soon, { passive: true });
  const sizes = new ResizeObserver(soon);
  sizes.observe(box);
  const watchChildren = () => {
    for (const child of box.children) sizes.observe(child);
  };
  new MutationObserver(() => {
    watchChildren();
    soon();
  }).observe(box, { childList: true });
  watchChildren();

  let drag = null;
  thumb.addEventListener("pointerdown", (e) => {
    if (e.button !== 0 || travel <= 0) return;
    e.preventDefault();
    thumb.setPointerCapture(e.pointerId);
    rail.classList.add("is-dragged");
    drag = { y: e.clientY, top: box.scrollTop };
  });
  thumb.addEventListener("pointermove", (e) => {
    if (drag) box.scrollTop = drag.top + ((e.clientY - drag.y) * overflow) / travel;
  });
  thumb.addEventListener("lostpointercapture", () => {
    drag = null;
    rail.classList.remove("is-dragged");
  });
  soon();
}
