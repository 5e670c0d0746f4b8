// A card under the pointer tilts toward it and catches the light; its stylesheet draws both from
// the custom properties set here.
const MOST = 6;

function settle(card) {
  if (!card) return;
  card.classList.remove("is-tilted");
  for (const name of ["--rx", "--ry", "--gx", "--gy"]) card.style.removeProperty(name);
}

export function tilt(container, selector) {
  let tilted = null;
  let frame = 0;
  const still = () =>
    window.matchMedia("(prefers-reduced-motion: reduce)").matches ||
    document.documentElement.classList.contains("perf-motion");
  container.addEventListener("pointermove", (e) => {
    if (e.pointerType === "touch" || still()) return;
    const card = e.target instanceof Element ? e.target.closest(selector) : null;
    if (card !== tilted) {
      settle(tilted);
      tilted = null;
    }
    if (!card || !container.contains(card)) return;
    tilted = card;
    cancelAnimationFrame(frame);
    frame = requestAnimationFrame(() => {
      if (tilted !== card) return;
      const box = card.getBoundingClientRect();
      const x = Math.min(1, Math.max(0, (e.clientX - box.left) / box.width));
      const y = Math.min(1, Math.max(0, (e.clientY - box.top) / box.height));
      card.style.setProperty("--ry", `${((x - 0.5) * 2 * MOST).toFixed(2)}deg`);
      card.style.setProperty("--rx", `${((0.5 - y) * 2 * MOST).toFixed(2)}deg`);
      card.style.setProperty("--gx", `${(x * 100).toFixed(1)}%`);
      card.style.setProperty("--gy", `${(y * 100).toFixed(1)}%`);
      card.classList.add("is-tilted");
    });
  });
  container.addEventListener("pointerleave", () => {
    cancelAnimationFrame(frame);
    settle(tilted);
    tilted = null;
  });
  return () => {
    cancelAnimationFrame(frame);
    settle(tilted);
    tilted = null;
  };
}
