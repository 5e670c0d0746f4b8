// The views of the panel, in the main window and in the popped-out panel alike.
export const VIEWS = [
  "flight",
  "logbook",
  "ofp",
  "hangar",
  "shots",
  "leaderboards",
  "friends",
  "profile",
  "tip",
  "airport",
  "pilot",
];

// A view whose module isn't built yet: it keeps the markup its section starts with and remembers
// the subject it was opened on.
export function standIn() {
  let subject = null;
  return {
    render() {},
    shown() {},
    hidden() {},
    open(s) {
      subject = s === undefined ? null : s;
    },
    showing: () => subject,
    onBack() {},
  };
}

// The panel's views by name: each the module in `built` that fills its section, else a stand-in.
export function viewTable(built) {
  return Object.fromEntries(VIEWS.map((name) => [name, built[name] || standIn()]));
}

export const isViewIn = (views, name) => typeof name === "string" && Object.prototype.hasOwnProperty.call(views, name);

// Lights the rail's item for the view `name`, none for null.
export function lightRail(name) {
  for (const item of document.querySelectorAll(".rail-item[data-view]")) {
    const on = name !== null && item.dataset.view === name;
    item.classList.toggle("is-active", on);
    if (on) item.setAttribute("aria-current", "page");
    else item.removeAttribute("aria-current");
  }
}

// Shows the view `name` alone in the panel, scrolled to its top, and tells the map and the view.
export function showView(views, name, panel, map) {
  for (const view of Object.keys(views)) document.getElementById("view-" + view).hidden = view !== name;
  panel.scrollTop = 0;
  map.show(name);
  views[name].shown();
}
