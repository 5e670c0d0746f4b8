// The panel moves to its new height on a spring instead of jumping when what it shows grows or
// shrinks. Its views are watched, not the panel, whose own size the easing changes.
import { Spring, EXPRESSIVE, STANDARD } from "./expressive/springs.js";
import { outOfSight } from "./idle.js";
import { still } from "./perf.js";

const LEAST = 3;
const SIZING = /^(grid-template-rows|height|max-height|min-height|margin|padding|flex)/;

// A fold inside already moving its own size on a spring: the panel simply follows it.
function somethingSizing(panel) {
  return panel
    .getAnimations({ subtree: true })
    .some((a) => a instanceof CSSTransition && a.playState === "running" && SIZING.test(a.transitionProperty));
}

export function easeSize(panel) {
  let last = null;
  let spring = null;
  let tallest = 0;

  function settle() {
    if (spring) spring.stop();
    spring = null;
    tallest = 0;
    panel.style.removeProperty("height");
    panel.removeAttribute("data-ease-tallest");
    panel.classList.remove("is-sizing");
  }

  function measure() {
    const held = panel.style.height;
    panel.style.removeProperty("height");
    const height = panel.getBoundingClientRect().height;
    if (held) panel.style.height = held;
    return height;
  }

  function changed() {
    if (panel.hidden || !panel.offsetParent) {
      settle();
      last = null;
      return;
    }
    const moving = spring && !spring.resting;
    const from = moving ? spring.value : last;
    const velocity = moving ? spring.velocity : 0;
    const to = measure();
    last = to;
    if (
      from === null ||
      Math.abs(to - from) < LEAST ||
      still("motion").matches ||
      outOfSight() ||
      somethingSizing(panel)
    ) {
      settle();
      return;
    }
    panel.classList.add("is-sizing");
    if (!spring) {
      panel.style.height = from + "px";
      const scheme = document.documentElement.classList.contains("exp-expressive") ? EXPRESSIVE : STANDARD;
      spring = new Spring(scheme.defaultSpatial, {
        value: from,
        precision: 1,
        onUpdate: (value) => (panel.style.height = value + "px"),
        onRest: () => settle(),
      });
    }
    tallest = Math.max(tallest, Math.ceil(Math.max(from, to) + 0.06 * Math.abs(to - from)));
    panel.setAttribute("data-ease-tallest", String(tallest));
    spring.to(to, { velocity });
  }

  const watch = new ResizeObserver(changed);
  const watchViews = () => {
    for (const view of panel.querySelectorAll(":scope > .view")) watch.observe(view);
  };
  new MutationObserver(watchViews).observe(panel, { childList: true });
  watchViews();
  window.addEventListener("resize", () => {
    settle();
    last = panel.hidden ? null : measure();
  });
}
