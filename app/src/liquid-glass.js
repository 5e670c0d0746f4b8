// The switch of liquid glass: while the experimental feature "glass" is on, the liquid controls are
// loaded and started in this window; off, they are stopped and the page is as it is without them.
// Every window follows the feature through the storage all windows share. Turns may overlap (on,
// off, on again within a moment): each takes the next number, and one overtaken by a newer turn
// does nothing more.
import { experimental, onExperimental } from "./experimental.js";

// What other modules ask: whether it is on, and the controls' bud while it is.
export const liquid = { on: false, bud: null };

const listeners = new Set();
let turn = 0;
let controls = null;
let loading = null;
let following = false;
let mapReady = null;
let glassLoad = null;
let glassModules = null;

const warn = (error) => console.warn("liquid glass:", error && error.message ? error.message : error);

// fn(on) after each turn on or off in this window.
export function onLiquid(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

function tell(on) {
  for (const fn of [...listeners]) {
    try {
      fn(on);
    } catch (error) {
      warn(error);
    }
  }
}

async function turnOn() {
  const mine = ++turn;
  if (!loading) loading = import("./liquid-ui.js");
  const module = await loading;
  if (mine !== turn) return;
  controls = module;
  module.start();
  liquid.on = true;
  liquid.bud = module.bud;
  tell(true);
  if (!mapReady) return;
  if (!glassLoad) glassLoad = Promise.all([import("./glass-map.js"), import("./glass-panels.js")]);
  const [map, modules] = await Promise.all([mapReady(), glassLoad]);
  if (mine !== turn) return;
  glassModules = modules;
  const [glassMap, panes] = modules;
  glassMap.init(map);
  panes.init();
}

function stopEach(...modules) {
  for (const module of modules) {
    try {
      module?.stop();
    } catch (error) {
      warn(error);
    }
  }
}

// At once: a turn on just after must not be undone by this one finishing late.
function turnOff() {
  ++turn;
  liquid.on = false;
  liquid.bud = null;
  const [glassMap, panes] = glassModules || [];
  stopEach(panes, glassMap, controls);
  tell(false);
}

function follow(on) {
  if (on) turnOn().catch(warn);
  else turnOff();
}

// Follows the feature in this window from now on. The main window passes `mapReady` (a function
// answering the map once it is there) for the glass over the map; the popped-out panel passes
// nothing and gets the controls alone.
export function init(options = {}) {
  if (following) return;
  following = true;
  mapReady = options.mapReady || null;
  onExperimental((name, on) => {
    if (name === "glass") follow(on);
  });
  if (experimental("glass")) follow(true);
}
