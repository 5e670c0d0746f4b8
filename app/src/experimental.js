// Features being tried, each off until the pilot turns it on in Settings. A switch is one key in the
// web storage every window shares ("1" while on, no key while off), and puts the class exp-<name>
// on the root element, which the feature's styles wait for.
export const FEATURES = {
  glass: "Liquid glass",
  expressive: "Expressive redesign",
  wxscene: "Weather scenes",
  typing: "Typing in shapes",
};

const PREFIX = "tbn.exp.";
const known = (name) => Object.prototype.hasOwnProperty.call(FEATURES, name);
const listeners = new Set();
const was = {};

export function keyOf(name) {
  return PREFIX + name;
}

export function experimental(name) {
  if (!known(name)) return false;
  try {
    return localStorage.getItem(keyOf(name)) === "1";
  } catch {
    return false;
  }
}

// Looks again at every switch: puts the classes right and tells the listeners what changed.
function apply() {
  for (const name of Object.keys(FEATURES)) {
    const on = experimental(name);
    document.documentElement.classList.toggle("exp-" + name, on);
    if (name in was && was[name] !== on) {
      for (const fn of [...listeners]) fn(name, on);
    }
    was[name] = on;
  }
}

export function setExperimental(name, on) {
  if (!known(name)) return;
  try {
    if (on) localStorage.setItem(keyOf(name), "1");
    else localStorage.removeItem(keyOf(name));
  } catch {
    // Storage that refuses leaves the feature as it was.
  }
  apply();
}

export function onExperimental(listener) {
  listeners.add(listener);
}

// A feature's module, loaded by dynamic import the first time its switch is on, started while it
// is on and stopped (undoing all it did) when it goes off. Answers whether it is on now.
export function switched(name, load) {
  let module = null;
  let running = false;
  const follow = async (on) => {
    if (on && !module) module = await load();
    if (!module || on === running || on !== experimental(name)) return;
    running = on;
    if (on) module.start();
    else module.stop();
  };
  onExperimental((changed, on) => {
    if (changed === name) follow(on).catch((error) => console.warn(`${name}:`, error));
  });
  const on = experimental(name);
  if (on) follow(true).catch((error) => console.warn(`${name}:`, error));
  return on;
}

window.addEventListener("storage", (e) => {
  if (e.key === null || e.key.startsWith(PREFIX)) apply();
});

apply();
