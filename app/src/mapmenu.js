// The map's menu, opened from the map button: the map's look, its extras, the space round the
// globe, the auroras and the 3D plane (the pilot's choices for the map, mapchoices.js), and whose
// flights it shows (kept by the native side). The controls are drawn again whenever the choices say
// something changed, so that the settings dialog and the other windows stay in step with the menu.
import * as map from "./mapchoices.js";
import { LOOKS } from "./maplooks.js";
import { shows } from "./mapkinds.js";
import { invoke } from "./bridge.js";
import { provide } from "./neighbours.js";
import { couldnt, el, growFrom, putAttribute, putHidden, putText, toastInTurn } from "./shared.js";
import { isDark, onTheme } from "./theme.js";

// The previews are this program's own map drawn over made-up tiles, so no imagery is credited.
const CREDIT = "Previews: Tailbeacon's own map of a made-up harbour town";

const SWITCHES = {
  night: [map.nightIsOn, map.nightOn],
  lights: [map.lightsIsOn, map.lightsOn],
  snow: [map.snowIsOn, map.snowOn],
  globe: [map.globeIsOn, map.globeOn],
  stars: [map.starsIsOn, map.starsOn],
};

const REVEALED = {
  friends: ["Showing your friends' flights on the map", "group"],
  everyone: ["Showing everyone's flights on the map", "public"],
};

let pilots = { shown: "everyone", planes: [] };
let isOpen = false;
let grow = null;
let parts = null;

export function picture(look, dark = isDark()) {
  return `map-looks/${look}${look !== "satellite" && !dark ? "-light" : ""}.webp`;
}

// Why an extra can't be used now, as [tooltip, words on the tile], or null when it can.
export function whyNot(extra, { dark, look, night, spaceLight }) {
  if (extra === "lights") {
    if (!dark && look !== "satellite") return ["City lights are for the dark theme, or Satellite", "Needs a dark map"];
    if (!night) return ["Turn on the day/night line first", "Needs Day/night"];
  }
  if (extra === "stars" && spaceLight) return ["The stars show on dark space", "Needs dark space"];
  return null;
}

const AURORA_WHY = { night: "Need Day/night", dark: "Need a dark map" };

// ---- radio groups

function radioItems(group) {
  return [...group.querySelectorAll('[role="radio"]')];
}

function check(group, value) {
  for (const radio of radioItems(group)) {
    const on = radio.value === value;
    putAttribute(radio, "aria-checked", on);
    if (radio.tabIndex !== (on ? 0 : -1)) radio.tabIndex = on ? 0 : -1;
  }
}

const STEPS = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };

function radios(group, pick) {
  group.addEventListener("click", (e) => {
    const radio = e.target.closest('[role="radio"]');
    if (radio && group.contains(radio)) pick(radio.value);
  });
  group.addEventListener("keydown", (e) => {
    const step = STEPS[e.key];
    const items = radioItems(group);
    if (!step || !items.length || e.altKey || e.ctrlKey || e.metaKey) return;
    e.preventDefault();
    const from = e.target.closest('[role="radio"]');
    const at = Math.max(0, items.indexOf(from || items.find((r) => r.getAttribute("aria-checked") === "true")));
    const next = items[(at + step + items.length) % items.length];
    next.focus();
    pick(next.value);
  });
}

// ---- drawing what the map has

function able() {
  const now = { dark: isDark(), look: map.currentLook(), night: map.nightIsOn(), spaceLight: map.spaceIsLight() };
  for (const tile of parts.extras.querySelectorAll("[data-about]")) {
    const reason = whyNot(tile.dataset.extra, now);
    let why = tile.querySelector(".map-extra-why");
    if (reason && !why) {
      why = el("span", "map-extra-why");
      tile.querySelector(".map-look-name").after(why);
    }
    if (reason) {
      putAttribute(tile, "aria-disabled", "true");
      putAttribute(tile, "data-tooltip", reason[0]);
      putText(why, reason[1]);
    } else {
      tile.removeAttribute("aria-disabled");
      putAttribute(tile, "data-tooltip", tile.dataset.about);
    }
    if (why) putHidden(why, !reason);
  }
}

function drawPictures() {
  for (const radio of radioItems(parts.looks)) putAttribute(radio.querySelector("img"), "src", picture(radio.value));
}

function draw() {
  check(parts.looks, map.currentLook());
  drawPictures();
  for (const tile of parts.extras.querySelectorAll("[data-extra]")) {
    putAttribute(tile, "aria-pressed", SWITCHES[tile.dataset.extra][0]());
  }
  const globe = map.globeIsOn();
  putHidden(parts.extras.querySelector('[data-extra="stars"]'), !globe);
  putHidden(parts.space, !globe);
  const light = map.spaceIsLight();
  check(parts.spaceChoices, light ? "light" : "dark");
  const clouds = map.cloudsAre();
  if (Number(parts.clouds.value) !== clouds) parts.clouds.value = clouds;
  parts.clouds.toggleAttribute("disabled", light || !map.starsIsOn());
  parts.aurora.checked = map.auroraIsOn();
  putText(parts.auroraWhy, AURORA_WHY[map.auroraWhyNot()] || "");
  parts.plane3d.checked = map.plane3dIsOn();
  able();
}

// ---- picking

function pickLook(look) {
  check(parts.looks, look);
  map.setLook(look);
  draw();
}

function pickShown(who) {
  if (parts) check(parts.shown, who);
  invoke("set_pilots_shown", { who }).catch((error) => couldnt("change whose planes are shown", error));
}

function flipExtra(tile) {
  if (tile.getAttribute("aria-disabled") === "true") return;
  const [is, set] = SWITCHES[tile.dataset.extra];
  set(!is());
  draw();
}

// ---- opening and closing

function chosenLook() {
  return parts.panel.querySelector('[role="radio"][aria-checked="true"]') || parts.panel.querySelector('[role="radio"]');
}

function show(on, byKeyboard = false) {
  if (on === isOpen) return;
  const focusInside = parts.panel.contains(document.activeElement);
  isOpen = on;
  if (!(grow && grow(on))) {
    putHidden(parts.panel, !on);
    if (on) growFrom(parts.panel, parts.button);
  }
  putAttribute(parts.button, "aria-expanded", on);
  if (on && byKeyboard) chosenLook()?.focus({ preventScroll: true });
  if (!on && focusInside) parts.button.focus();
}

function badges() {
  const shapes = window.M3Shapes;
  const put = () => {
    for (const badge of document.querySelectorAll(".map-menu-badge")) {
      if (badge.querySelector("svg")) continue;
      const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
      svg.setAttribute("viewBox", "0 0 100 100");
      svg.setAttribute("aria-hidden", "true");
      const path = document.createElementNS("http://www.w3.org/2000/svg", "path");
      path.setAttribute("d", shapes.path("cookie6", 100));
      svg.append(path);
      badge.prepend(svg);
    }
  };
  if (!shapes) return;
  if (shapes.loaded) put();
  else shapes.ready?.then(put);
}

function lookRadio(key) {
  const radio = el("button", "map-look", [
    el("img"),
    el("span", "map-look-name", LOOKS[key].name),
    el("span", "m3-icon map-extra-tick", "check"),
  ]);
  radio.type = "button";
  radio.value = key;
  radio.setAttribute("role", "radio");
  radio.setAttribute("aria-checked", "false");
  radio.lastChild.setAttribute("aria-hidden", "true");
  const img = radio.firstChild;
  img.alt = "";
  img.draggable = false;
  img.width = img.height = 264;
  return radio;
}

// ---- exports

export function init() {
  const $ = (id) => document.getElementById(id);
  const button = $("map-menu");
  const panel = $("map-menu-panel");
  if (!button || !panel || parts) return;
  parts = {
    button,
    panel,
    looks: $("map-looks"),
    extras: $("map-extras"),
    space: $("map-space-pick"),
    spaceChoices: $("map-space-choices"),
    clouds: $("map-clouds-menu"),
    aurora: $("map-aurora-menu"),
    auroraWhy: $("map-aurora-menu-sub"),
    plane3d: $("map-plane3d-menu"),
    shown: $("map-shown"),
  };
  badges();
  parts.looks.replaceChildren(...Object.keys(LOOKS).map(lookRadio));
  putText($("map-looks-credit"), CREDIT);
  check(parts.shown, pilots.shown);
  draw();

  radios(parts.looks, pickLook);
  radios(parts.shown, pickShown);
  radios(parts.spaceChoices, (v) => {
    check(parts.spaceChoices, v);
    map.setSpace(v === "light");
    draw();
  });
  parts.extras.addEventListener("click", (e) => {
    const tile = e.target.closest("[data-extra]");
    if (tile) flipExtra(tile);
  });
  parts.clouds.addEventListener("input", () => map.setClouds(Number(parts.clouds.value)));
  parts.aurora.addEventListener("change", () => map.auroraOn(parts.aurora.checked));
  parts.plane3d.addEventListener("change", () => map.plane3dOn(parts.plane3d.checked));
  for (const follow of [map.onGlobe, map.onSpace, map.onSnow, map.onPlane3d, onTheme]) follow(draw);
  window.addEventListener("preferences-reset", draw);
  // The look has no notice of its own: another window's choice arrives as a storage change.
  window.addEventListener("storage", (e) => {
    if (e.key === null || e.key === "map-look") draw();
  });

  button.addEventListener("click", (e) => {
    if (e.detail > 1) return;
    show(!isOpen, e.detail === 0);
  });
  window.addEventListener("open-map-menu", () => show(true));
  window.addEventListener(
    "pointerdown",
    (e) => {
      if (isOpen && !panel.contains(e.target) && !button.contains(e.target)) show(false);
    },
    true,
  );
  document.addEventListener("keydown", (e) => {
    if (!isOpen || e.key !== "Escape") return;
    show(false);
    button.focus();
  });
}

export function render(s) {
  const section = s && s.pilots;
  if (!section) return;
  pilots = { shown: section.shown || "everyone", planes: Array.isArray(section.planes) ? section.planes : [] };
  if (parts) check(parts.shown, pilots.shown);
}

export function reveal(code, friend) {
  const plane = pilots.planes.find((p) => p && p.code === code) || { friend: !!friend };
  if (shows(plane, pilots.shown)) return;
  const who = plane.friend ? "friends" : "everyone";
  pickShown(who);
  const [words, symbol] = REVEALED[who];
  toastInTurn(words, { symbol });
}

export function growWith(fn) {
  grow = typeof fn === "function" ? fn : null;
}

provide("mapmenu", { init, render, reveal, growWith });
