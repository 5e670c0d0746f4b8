// Runs in the head before any style, so that the first frame is already in the pilot's looks: the
// theme, the accent's colours, the rail's names, December's snow and the experiments' classes.
(() => {
  const root = document.documentElement;
  try {
    const store = window.localStorage;
    const choice = store.getItem("tbn.theme");
    const dark =
      choice === "light" ? false : choice === "system" ? matchMedia("(prefers-color-scheme: dark)").matches : true;
    root.setAttribute("data-m3-theme", dark ? "dark" : "light");
    const stored = (store.getItem("tbn.accent") || "").toLowerCase();
    const seed = /^#[0-9a-f]{6}$/.test(stored) ? stored : "#6750a4";
    if (seed !== "#6750a4") {
      root.setAttribute("data-accent", seed);
      const kept = JSON.parse(store.getItem("tbn.theme-vars") || "null");
      if (kept && kept.seed === seed && kept.dark === dark && kept.vars) {
        for (const [name, value] of Object.entries(kept.vars)) root.style.setProperty(name, value);
      }
    }
    if (root.hasAttribute("data-rail")) {
      const names = store.getItem("tbn.rail-names");
      if (names === "1" || (names === null && !matchMedia("(hover: hover)").matches)) root.classList.add("rail-names");
    }
    const now = new Date();
    if (now.getFullYear() === 2026 && now.getMonth() === 11 && store.getItem("tbn.panel-snow") !== "0") {
      root.classList.add("snow");
    }
    for (let i = 0; i < store.length; i++) {
      const key = store.key(i);
      if (/^tbn\.exp\.[\w-]+$/.test(key) && store.getItem(key) === "1") root.classList.add("exp-" + key.slice(8));
    }
  } catch {
    root.setAttribute("data-m3-theme", "dark");
    root.removeAttribute("data-accent");
    root.removeAttribute("style");
  }
})();
