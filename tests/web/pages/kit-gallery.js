// Fills the gallery with what only script can show: every named shape, and the overlays.
const M3 = window.M3;
const shapes = document.getElementById("shapes");
for (const name of window.M3Shapes.names) {
  const el = document.createElement("m3-shape");
  el.shape = name;
  el.dataset.tooltip = name;
  shapes.append(el);
}

const menuAnchor = document.createElement("button");
menuAnchor.className = "m3-btn outlined";
menuAnchor.id = "menu-anchor";
menuAnchor.textContent = "Menu";
document.querySelector(".row").append(menuAnchor);

window.gallery = {
  openOverlays() {
    M3.toast("Flight saved", { timeout: 0 });
    M3.snackbar("Couldn't save the flight: the disk is full", {
      timeout: 0,
      action: { label: "Retry", onClick() {} },
    });
    M3.menu(menuAnchor, [
      { info: true, label: "Map look", symbol: "map" },
      { label: "Simple", checked: true },
      { label: "Satellite", checked: false },
      { separator: true },
      { label: "Terrain", symbol: "landscape", checked: true },
      { label: "Clear history", symbol: "delete", destructive: true },
      { label: "Unavailable", symbol: "block", disabled: true },
    ]);
  },
  roll(text) {
    return M3.rollText(document.getElementById("roll"), text);
  },
};
