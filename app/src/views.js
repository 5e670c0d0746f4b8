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

// A view whose module loads when the view is first shown or asked to do more than draw a State:
// until then the view's section stays empty, and the last State, the subject it was opened on and
// what it was asked, in order, wait for the module. A pilot who never opens it never pays for it.
export function lazyView(load) {
  let view = null;
  let loading = null;
  let state = null;
  let subject = null;
  const asked = [];
  const come = () => {
    loading ||= load().then(
      (module) => {
        view = module;
        if (state) module.render(state);
        for (const [name, args] of asked.splice(0)) module[name]?.(...args);
      },
      (error) => {
        loading = null;
        console.warn("a view's module couldn't load:", error);
      },
    );
  };
  const waiting = {
    render(s) {
      state = s;
    },
    // Out of sight again before its module came: the module hears that after being shown.
    hidden() {
      if (asked.some(([name]) => name === "shown")) asked.push(["hidden", []]);
    },
    hover() {},
    showing: () => subject,
    open(s) {
      subject = s === undefined ? null : s;
      asked.push(["open", [s]]);
    },
    onBack(fn) {
      asked.push(["onBack", [fn]]);
    },
  };
  return new Proxy(
    {},
    {
      get(_, name) {
        if (view) return view[name];
        if (typeof name !== "string" || name === "then") return undefined;
        if (Object.hasOwn(waiting, name)) return waiting[name];
        return (...args) => {
          asked.push([name, args]);
          come();
        };
      },
    },
  );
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
