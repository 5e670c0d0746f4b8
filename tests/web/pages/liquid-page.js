// The liquid test page: the rail, groups, looks and buttons choose as the application's pages do,
// and Volanta's flight comes and goes by the test's hand.
const rail = [...document.querySelectorAll(".rail-item")];
for (const item of rail) {
  item.addEventListener("click", () => {
    for (const other of rail) other.classList.toggle("is-active", other === item);
  });
}
for (const group of document.querySelectorAll(".map-choices, .map-looks")) {
  const radios = [...group.querySelectorAll('[role="radio"]')];
  group.addEventListener("click", (e) => {
    const radio = e.target.closest('[role="radio"]');
    if (!radio) return;
    for (const r of radios) r.setAttribute("aria-checked", String(r === radio));
  });
}
window.choices = [];
document.getElementById("units").addEventListener("change", (e) => window.choices.push(e.detail.value));

// What the plan view does after each of its redraws.
window.volanta = (on, liquid) => {
  const tip = document.querySelector("[data-bud]");
  tip.hidden = !on;
  liquid.bud(document.getElementById("plan"), on);
};
window.pageReady = true;
