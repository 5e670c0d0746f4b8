// What each pane of the settings holds: every card and control, where its value comes from and
// what a change does. Most settings live in the native side and come back in the State; the
// page's own preferences live in web storage and are kept by the modules that use them.
import * as appicon from "./appicon.js";
import { appVersion, invoke } from "./bridge.js";
import { FEATURES, experimental, onExperimental, setExperimental } from "./experimental.js";
import { soundOn, setSoundOn } from "./levelup-sound.js";
import { webLink } from "./links.js";
import * as map from "./mapchoices.js";
import { neighbour } from "./neighbours.js";
import { chosen as snowChosen, december, setChosen as setSnowChosen } from "./panel-snow.js";
import { OPTIONS, onPerf, perfMode, perfOptions, setPerf, setPerfOption } from "./perf.js";
import { POP_OPACITY, POP_OPACITY_DEFAULT, popOpacity } from "./pop-opacity.js";
import { railNames, setRailNames } from "./rail.js";
import { preference, resetAll } from "./reset.js";
import {
  ago,
  couldnt,
  drawnFrom,
  dialogsShut,
  esc,
  fuelChosen,
  fuelUnits,
  keep,
  kept,
  localDate,
  num,
  onFormats,
  planUnits,
  putAttribute,
  putHidden,
  putText,
  rgb,
  setFuelUnits,
  toastInTurn,
} from "./shared.js";
import { HIDDEN, copySecret, hiddenMark, streaming } from "./streamer.js";
import { ACCENTS, accent, colorsOf, onTheme, setAccent, setTheme, themeChoice } from "./theme.js";

const $ = (id) => document.getElementById(id);
let state = null;
let dialogs = null;
const fresh = drawnFrom();

// ---- small helpers

function choose(group, value) {
  for (const seg of group.querySelectorAll(".m3-segment")) {
    putAttribute(seg, "aria-checked", seg.getAttribute("value") === String(value));
  }
}

function onChoice(group, fn) {
  group.addEventListener("change", (e) => {
    if (e.detail && e.detail.value !== undefined && e.detail.value !== null) fn(e.detail.value);
  });
}

function show(id, on) {
  putHidden($(id), !on);
}

function setText(id, words) {
  putText($(id), words);
}

// A switch bound to a native command: it goes back, with a snackbar, when the command fails.
function bindSwitch(id, command) {
  const input = $(id);
  input.addEventListener("change", () => {
    const on = input.checked;
    invoke(command, { on }).catch((error) => {
      input.checked = !on;
      couldnt(`turn ${on ? "on" : "off"} that`, error);
    });
  });
}

function enable(id, on) {
  const control = $(id);
  if (control.disabled !== !on) control.disabled = !on;
}

function setSwitch(id, on) {
  const input = $(id);
  if (input.checked !== !!on) input.checked = !!on;
}

// ---- the program's own preferences

const OVERLAY = {
  all: { query: "", width: 452, height: 560 },
  route: { query: "?show=route", width: 452, height: 140 },
  numbers: { query: "?show=numbers", width: 452, height: 170 },
  landing: { query: "?show=landing", width: 452, height: 170 },
};

const overlayShow = () => (OVERLAY[kept("tbn.overlay-show")] ? kept("tbn.overlay-show") : "all");

function setOverlayShow(value) {
  keep("tbn.overlay-show", OVERLAY[value] ? value : "all");
  if (state) drawOverlay(state);
}

// What the native side keeps is known from the last State only.
const fromState = (read) => () => (state ? read(state) : null);

preference({
  name: "What the overlay's link shows",
  get: overlayShow,
  set: setOverlayShow,
  fallback: "all",
  keys: ["tbn.overlay-show"],
});
preference({
  name: "The summary's theme",
  get: () => (kept("summary-theme") === "light" ? "light" : "dark"),
  set: (v) => keep("summary-theme", v),
  fallback: "dark",
  keys: ["summary-theme"],
});
preference({
  name: "The pop-out panel's opacity",
  get: popOpacity,
  set: (v) => keep(POP_OPACITY, String(v)),
  fallback: POP_OPACITY_DEFAULT,
  keys: [POP_OPACITY],
});
preference({
  name: "Whose flights the map shows",
  get: fromState((s) => (s.pilots ? s.pilots.shown : null)),
  set: (who) => invoke("set_pilots_shown", { who }),
  fallback: "everyone",
});
preference({
  name: "Automatic flights",
  get: fromState((s) => (s.logbook ? s.logbook.auto : null)),
  set: (on) => invoke("set_auto_log", { on }),
  fallback: true,
});
preference({
  name: "Screenshots from the clipboard",
  get: fromState((s) => (s.shots ? s.shots.clipboard : null)),
  set: (on) => invoke("set_shot_clipboard", { on }),
  fallback: true,
});
preference({
  name: "Sound before the top of descent",
  get: fromState((s) => (s.descent ? { remind: s.descent.remind, nm: s.descent.nm } : null)),
  set: (v) => invoke("set_descent_settings", { remind: v.remind, nm: v.nm }),
  fallback: { remind: true, nm: 30 },
});
preference({
  name: "Pause at the top of descent",
  get: fromState((s) => (s.descent ? s.descent.pause : null)),
  set: (pause) => invoke("set_descent_settings", { pause }),
  fallback: false,
});
preference({
  name: "Hosting the flight monitor",
  get: fromState((s) => (s.monitor ? s.monitor.on : null)),
  set: (on) => invoke("set_monitor", { on }),
  fallback: false,
});

// ---- Account

function drawAccount(s) {
  const a = s.account || {};
  const who = a.account || null;
  const pending = a.pendingDeletion || null;
  const block = pending ? "deleting" : who ? "in" : a.code ? "wait" : "out";
  for (const name of ["out", "wait", "in", "deleting"]) show("account-" + name, name === block);
  if (block === "wait") {
    const hidden = streaming();
    const code = $("account-code");
    putHidden(code, hidden);
    const letter = (c) => Object.assign(document.createElement("span"), { textContent: c });
    if (fresh("account-code", a.code, hidden)) code.replaceChildren(...[...(hidden ? "" : a.code)].map(letter));
    show("account-code-hidden", hidden);
    show("copy-sign-in", hidden);
  }
  if (block === "in") {
    const avatar = neighbour("avatar");
    const holder = $("account-avatar");
    if (holder.dataset.picture !== String(who.avatar || "")) {
      holder.dataset.picture = String(who.avatar || "");
      holder.innerHTML = avatar ? avatar.avatar(who, "account-picture") : '<span class="m3-icon" aria-hidden="true">account_circle</span>';
    }
    if (avatar) avatar.showLevel($("account-level"), who);
    setText("account-name", who.name || "@" + who.handle);
    setText("account-handle", "@" + who.handle + (who.private ? " · private" : ""));
    setSwitch("account-private", who.private);
    setText("sync-icon", a.syncing ? "cloud_sync" : a.error ? "cloud_off" : "cloud_done");
    setText("sync-text", a.syncing ? "Syncing flights…" : a.synced ? "Flights synced " + ago(a.synced) : "Not synced yet");
    const others = a.others && a.others.flights > 0 ? a.others : null;
    show("account-others", !!others);
    if (others) setText("account-others", othersSentence(others));
  }
  if (block === "deleting") {
    const deleting = neighbour("deleting");
    const day = deleting ? deleting.day(pending.purge) : localDate(pending.purge, { day: "numeric", month: "long", year: "numeric" });
    setText(
      "account-deleting-text",
      `@${pending.handle} is set to be deleted on ${day}, hidden till then. Keep it, delete it now, or sign out and leave it to go then.`,
    );
  }
  show("account-error", !!a.error);
  setText("account-error", a.error || "");
}

function othersSentence({ flights, handles }) {
  const one = flights === 1;
  const list = Array.isArray(handles) ? handles : [];
  const whose =
    list.length === 1 ? `@${list[0]}'s` : list.length ? `other pilots' (${list.map((h) => "@" + h).join(", ")})` : "another account's";
  return `${num(flights)} flight${one ? "" : "s"} here ${one ? "is" : "are"} ${whose}: ${one ? "it stays" : "they stay"} on this PC, and ${
    one ? "isn't" : "aren't"
  } added to your account.`;
}

function wireAccount() {
  $("sign-in").addEventListener("click", () => invoke("sign_in").catch((error) => couldnt("sign in", error)));
  $("copy-sign-in").addEventListener("click", () => {
    const code = state && state.account && state.account.code;
    if (code) copySecret(code, "Code copied");
  });
  $("reopen-sign-in").addEventListener("click", () =>
    invoke("reopen_sign_in").catch((error) => couldnt("open the page", error)),
  );
  $("cancel-sign-in").addEventListener("click", () => invoke("cancel_sign_in").catch(() => {}));
  $("open-profile").addEventListener("click", () => {
    dialogs.close();
    window.dispatchEvent(new CustomEvent("choose-view", { detail: "profile" }));
  });
  const privacy = $("account-private");
  privacy.addEventListener("change", () => {
    const on = privacy.checked;
    invoke("set_account_private", { on }).catch((error) => {
      privacy.checked = !on;
      couldnt(`make the account ${on ? "private" : "public"}`, error);
    });
  });
  const handle = () => state && state.account && state.account.account && state.account.account.handle;
  $("account-devices").addEventListener("click", () => neighbour("profile")?.showDevices());
  $("account-delete").addEventListener("click", () => neighbour("deleting")?.deleteAccount(handle()));
  $("sign-out").addEventListener("click", () => neighbour("deleting")?.signOut());
  $("deleting-keep").addEventListener("click", () => neighbour("deleting")?.keep());
  $("deleting-now").addEventListener("click", () => neighbour("deleting")?.deleteNow(state.account.pendingDeletion));
  $("deleting-out").addEventListener("click", () => neighbour("deleting")?.signOut());
}

// ---- Third party

let pilotShown = false;

function showPilot(on) {
  pilotShown = on && !streaming();
  const field = $("simbrief-pilot");
  const reveal = $("simbrief-reveal");
  field.type = pilotShown ? "text" : "password";
  reveal.querySelector(".m3-icon").textContent = pilotShown ? "visibility_off" : "visibility";
  reveal.setAttribute("aria-label", pilotShown ? "Hide the Pilot ID" : "Show the Pilot ID");
  reveal.setAttribute("data-tooltip", pilotShown ? "Hide" : "Show");
}

const endsText = (a, b) => [a, b].filter(Boolean).join(" → ");
const codeOf = (end) => (typeof end === "string" ? end : end && (end.icao || end.code)) || null;

function drawSimbrief(s) {
  const sb = s.simbrief || {};
  const field = $("simbrief-pilot");
  const hidden = streaming();
  const value = hidden ? "" : sb.pilot || "";
  if (document.activeElement !== field && field.value !== value) field.value = value;
  putAttribute(field, "placeholder", hidden && sb.pilot ? HIDDEN : "Pilot ID or username");
  show("simbrief-reveal", !hidden);
  if (hidden && pilotShown) showPilot(false);
  show("simbrief-plan", !!sb.pilot);
  const plan = sb.plan && typeof sb.plan === "object" ? sb.plan : null;
  let icon = "route";
  let title;
  let line;
  if (plan) {
    title = [plan.callsign, endsText(codeOf(plan.origin), codeOf(plan.destination))].filter(Boolean).join(" · ");
    line = sb.current
      ? "On the map for this flight"
      : plan.made
        ? `Made ${localDate(plan.made, { weekday: "short", hour: "numeric", minute: "2-digit" })} · not this flight`
        : "Not this flight";
    if (sb.error) line = sb.error;
  } else if (sb.error) {
    icon = "error";
    title = sb.error;
    line = sb.next || "Make a plan on SimBrief's site, then try again";
  } else {
    title = "Asking SimBrief…";
    line = "";
  }
  setText("simbrief-plan-icon", icon);
  setText("simbrief-plan-title", title);
  setText("simbrief-plan-line", line);
  show("simbrief-spinner", !!sb.looking);
  show("simbrief-refresh", !sb.looking);
}

function drawVolanta(s) {
  const v = s.volanta || {};
  setSwitch("volanta", v.enabled);
  let title = "Route from Volanta";
  let sub = "";
  const f = v.flight && typeof v.flight === "object" ? v.flight : null;
  if (v.enabled && !v.connected) {
    title = "Looking for Volanta";
    sub = "Waiting for its stream overlay…";
  } else if (v.enabled && !f) {
    title = "Volanta connected";
    sub = "No flight in Volanta yet";
  } else if (v.enabled && f) {
    const end = (e) => (e && (e.iata || e.icao)) || null;
    title = [f.callsign, endsText(end(f.origin), end(f.arrival))].filter(Boolean).join(" · ") || "Volanta connected";
    sub = [f.airline, f.aircraft, f.registration].filter(Boolean).join(" · ") || "Flight from Volanta";
  }
  setText("volanta-title", title);
  setText("volanta-sub", sub);
  show("volanta-spinner", !!v.enabled && !v.connected);
  show("volanta-note", !!v.enabled && !v.connected);
}

function drawDiscord(s) {
  const d = s.discord || {};
  setSwitch("discord-on", d.on && d.told);
  setText("discord-sub", !d.on ? "Off" : !d.told ? "Off till you choose: you'll be asked" : d.connected ? "On" : "On, once Discord's open");
}

function wireThird() {
  $("simbrief-reveal").addEventListener("click", () => {
    if (!streaming()) showPilot(!pilotShown);
  });
  $("simbrief-form").addEventListener("submit", (e) => {
    e.preventDefault();
    const field = $("simbrief-pilot");
    field.blur();
    const pilot = field.value.trim();
    const had = state && state.simbrief && state.simbrief.pilot;
    if (streaming() && !pilot && had) {
      toastInTurn("Your Pilot ID is kept: it's hidden for streaming", { symbol: "visibility_off" });
      return;
    }
    invoke("set_simbrief", { pilot }).catch(() => {});
    if (streaming()) field.value = "";
  });
  $("simbrief-refresh").addEventListener("click", () => invoke("refresh_simbrief").catch(() => {}));
  bindSwitch("volanta", "set_volanta");
  bindSwitch("discord-on", "set_discord");
  $("volanta-import-link").addEventListener("click", () => dialogs.open("flights#import-card"));
}

// ---- General

const EFFECTS = {
  blur: ["Frosted glass", "The map blurred behind the panel, tray and menus. The most work for your graphics card: off, they're solid", "frosted glass"],
  motion: ["Animations", "Views, menus and buttons moving as they change. Off, they change at once", "animations"],
  pictures: ["Moving pictures", "The weather's art, the flight card's wave and the level-up playing on their own. Off, they hold still", "moving pictures"],
  map: ["Map movement", "The map gliding to where it's going, its names fading in. Off, it jumps there", "map movement"],
  lights: ["Detailed city lights", "Every light at night on its own. Off, lights close together merge into one glow: far fewer to draw", "detailed city lights"],
  terrain: ["3D terrain and buildings", "The ground's hills and the buildings rising while the map's tilted. Off, it stays flat", "3D terrain and buildings"],
};
const LINE_ORDER = ["blur", "motion", "map", "pictures", "lights", "terrain"];

function perfLine(off) {
  const names = LINE_ORDER.filter((name) => off[name]).map((name) => EFFECTS[name][2]);
  const joined = names.length > 1 ? names.slice(0, -1).join(", ") + " and " + names[names.length - 1] : names[0];
  return joined.charAt(0).toUpperCase() + joined.slice(1) + " off";
}

function drawPerf() {
  const mode = perfMode();
  const off = perfOptions();
  const count = Object.values(off).filter(Boolean).length;
  setSwitch("perf-mode", mode === "on" || (mode === "custom" && count > OPTIONS.length / 2));
  show("perf-custom", mode === "custom");
  setText("perf-sub", mode === "custom" ? perfLine(off) : "Turns off the effects below, to leave more of your PC to the sim");
  for (const name of OPTIONS) setSwitch("perf-opt-" + name, !off[name]);
}

function wirePerf() {
  const holder = $("perf-options");
  for (const name of OPTIONS) {
    const [title, line] = EFFECTS[name];
    const row = document.createElement("label");
    row.className = "switch-row";
    row.innerHTML =
      `<span class="switch-text"><span class="switch-title">${esc(title)}</span><span class="switch-sub">${esc(line)}</span></span>` +
      `<input id="perf-opt-${name}" type="checkbox" class="m3-switch" />`;
    holder.append(row);
    row.querySelector("input").addEventListener("change", (e) => setPerfOption(name, !e.target.checked));
  }
  $("perf-mode").addEventListener("change", (e) => setPerf(e.target.checked));
  onPerf(drawPerf);
  drawPerf();
}

function drawUnits() {
  choose($("fuel-units"), fuelUnits());
  setText(
    "fuel-units-sub",
    fuelChosen()
      ? "Everywhere they're shown, your SimBrief plan's figures too"
      : planUnits()
        ? "As your SimBrief plan has them, until you choose"
        : "Kilograms, until you choose or a SimBrief plan says otherwise",
  );
}

function monitorLine(m) {
  if (!m.on) return "Off";
  if (m.error) return "Not running";
  if (!m.url) return "Starting…";
  if (m.screens === 1) return "1 screen connected";
  if (m.screens > 1) return `${num(m.screens)} screens connected`;
  return "On, waiting for a screen";
}

let qrFor = null;

function drawQr(url, hidden) {
  const key = JSON.stringify([url, hidden]);
  if (key === qrFor) return;
  qrFor = key;
  const svg = $("monitor-qr");
  svg.hidden = hidden;
  show("monitor-qr-hidden", hidden);
  svg.querySelector("path").setAttribute("d", "");
  if (hidden || !url) return;
  invoke("monitor_qr").then(
    (qr) => {
      if (qrFor !== key || streaming() || !qr || !Number.isFinite(qr.size)) return;
      svg.setAttribute("viewBox", `-3 -3 ${qr.size + 6} ${qr.size + 6}`);
      svg.querySelector("path").setAttribute("d", String(qr.path || ""));
    },
    () => {},
  );
}

function drawMonitor(s) {
  const m = s.monitor || {};
  const hidden = streaming();
  show("monitor-off", !m.on);
  show("monitor-state", !!m.on);
  setText("monitor-state", monitorLine(m));
  setText("monitor-sub", monitorLine(m));
  setSwitch("monitor-on", m.on);
  show("monitor-link", !!m.url);
  if (m.url) {
    if (fresh("monitor-url", m.url, hidden)) {
      $("monitor-url").replaceChildren(hidden ? hiddenMark() : webLink(m.url));
    }
    drawQr(m.url, hidden);
  }
  show("monitor-error", !!m.error);
  setText("monitor-error", m.error || "");
  enable("monitor-new", !!m.url);
}

function drawOverlay(s) {
  const m = s.monitor || {};
  setSwitch("overlay-on", m.overlay);
  let sub = "Off";
  if (m.overlay) {
    if (m.error && !m.overlayUrl) sub = "Not running";
    else if (!m.overlayUrl) sub = "Starting…";
    else if (m.overlays === 1) sub = "On, open in 1 place";
    else if (m.overlays > 1) sub = `On, open in ${num(m.overlays)} places`;
    else sub = "On, waiting for OBS";
  }
  setText("overlay-sub", sub);
  show("overlay-link", !!m.overlayUrl);
  enable("overlay-new", !!m.overlayUrl);
  if (!m.overlayUrl) return;
  const pick = overlayShow();
  const choice = OVERLAY[pick];
  choose($("overlay-show"), pick);
  const hidden = streaming();
  if (fresh("overlay-url", m.overlayUrl + choice.query, hidden)) {
    $("overlay-url").replaceChildren(hidden ? hiddenMark() : webLink(m.overlayUrl + choice.query));
  }
  setText(
    "overlay-how",
    `In OBS: Sources, +, Browser. Paste this as its URL, set its Width to ${choice.width} and Height to ${choice.height}, and leave the rest as it is.`,
  );
}

// The site's address, a build setting the build writes beside the pages; none when it can't be read.
async function siteAddress() {
  try {
    const response = await fetch("site.json");
    const given = response.ok ? await response.json() : null;
    return given && typeof given.site === "string" && /^https?:\/\/\S+$/.test(given.site) ? given.site : "";
  } catch {
    return "";
  }
}

function aboutLine(version, site) {
  const name = version ? `Tailbeacon ${version}` : "Tailbeacon";
  return site ? `${name} · ${site}` : name;
}

function drawAbout() {
  const update = neighbour("update");
  const offered = update && state ? update.waiting(state) : null;
  const button = $("about-update");
  putHidden(button, !offered || (state.update && state.update.progress != null));
  if (offered) putText(button, "Update to " + offered.version);
}

function wireGeneral() {
  wirePerf();
  onChoice($("fuel-units"), (units) => setFuelUnits(units));
  onFormats(drawUnits);
  drawUnits();
  setSwitch("levelup-sound", soundOn());
  $("levelup-sound").addEventListener("change", (e) => setSoundOn(e.target.checked));
  $("monitor-to-advanced").addEventListener("click", () => dialogs.open("advanced#advanced-monitor"));
  $("monitor-copy").addEventListener("click", () => {
    const url = state && state.monitor && state.monitor.url;
    if (url) copySecret(url, "Link copied");
  });
  bindSwitch("overlay-on", "set_overlay");
  onChoice($("overlay-show"), setOverlayShow);
  $("overlay-copy").addEventListener("click", () => {
    const url = state && state.monitor && state.monitor.overlayUrl;
    if (url) copySecret(url + OVERLAY[overlayShow()].query, "Link copied: paste it into OBS");
  });
  $("about-update").addEventListener("click", () => {
    const update = neighbour("update");
    const offered = update && state ? update.waiting(state) : null;
    if (offered) update.offer(offered);
  });
  Promise.all([appVersion().catch(() => ""), siteAddress()]).then(([version, site]) => setText("about", aboutLine(version, site)));
  $("open-wiki").addEventListener("click", () => invoke("open_on_site", { path: "/wiki" }).catch(() => {}));
  $("report-bug").addEventListener("click", () => invoke("open_on_site", { path: "/bugs" }).catch(() => {}));
}

// ---- Appearance

// WCAG's contrast of two colours given as hex.
function contrast(a, b) {
  const luminance = (color) => {
    const [r, g, bl] = rgb(color).map((v) => {
      const c = v / 255;
      return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

let painted = false;

function swatch(seed, name) {
  const b = document.createElement("button");
  b.type = "button";
  b.className = "accent-swatch";
  b.setAttribute("role", "radio");
  b.setAttribute("aria-label", name);
  b.setAttribute("data-tooltip", name);
  b.dataset.seed = seed;
  b.innerHTML = '<span class="m3-icon" aria-hidden="true">check</span>';
  b.addEventListener("click", () => setAccent(seed));
  return b;
}

function paint(b, colors) {
  b.style.setProperty("--a", colors.primary);
  b.style.setProperty("--b", colors.secondaryContainer);
  b.style.setProperty("--c", colors.tertiaryContainer);
  b.style.setProperty("--tick", colors.onPrimary);
}

async function paintSwatches() {
  painted = true;
  for (const b of $("accents").querySelectorAll(".accent-swatch[data-seed]")) {
    const colors = await colorsOf(b.dataset.seed).catch(() => null);
    if (colors) paint(b, colors);
  }
  await drawAccents();
}

async function drawAccents() {
  const seed = accent();
  const named = Object.values(ACCENTS).includes(seed);
  for (const b of $("accents").querySelectorAll(".accent-swatch[data-seed]")) {
    b.setAttribute("aria-checked", String(b.dataset.seed === seed));
  }
  const own = $("accents").querySelector(".accent-own");
  own.classList.toggle("is-chosen", !named);
  own.setAttribute("aria-checked", String(!named));
  $("accent-custom").value = seed;
  let line = "";
  if (!named) {
    line = "Your own colour";
    const colors = await colorsOf(seed).catch(() => null);
    if (colors) {
      paint(own, colors);
      if (contrast(colors.primary, colors.surface) < 3) line = "Your own: hard to read in places, a brighter or darker one reads better";
    }
  }
  setText("accent-sub", line);
}

function drawTheme() {
  choose($("theme-choice"), themeChoice());
  setText("theme-sub", themeChoice() === "system" ? "Changes when Windows does" : "");
  drawAccents();
}

function drawMapCard() {
  setSwitch("map-globe", map.globeIsOn());
  show("map-globe-more", map.globeIsOn());
  const light = map.spaceIsLight();
  choose($("map-space"), light ? "light" : "dark");
  setText("map-space-sub", light ? "Pale, with the sun and the moon" : "With the sun, the moon, the stars and the Milky Way");
  const clouds = $("map-clouds");
  const clearSky = light || !map.starsIsOn();
  clouds.value = map.cloudsAre();
  clouds.toggleAttribute("disabled", clearSky);
  setText(
    "map-clouds-sub",
    light ? "Needs dark space" : !map.starsIsOn() ? "Needs the stars on (in the map's menu)" : map.cloudsAre() === 0 ? "None" : "",
  );
  setSwitch("map-aurora", map.auroraIsOn());
  const why = map.auroraWhyNot();
  setText(
    "map-aurora-sub",
    why === "night"
      ? "Need the day/night line (in the map's menu)"
      : why === "dark"
        ? "Need a dark map: the dark theme, or Satellite"
        : "Where they really are, from NOAA's forecast",
  );
  setSwitch("map-snow", map.snowIsOn());
  setSwitch("map-plane3d", map.plane3dIsOn());
}

// The icons to choose from by group, in the order the groups first come; an icon that can be
// claimed now shows as an offer instead.
function iconButton(i, chosen) {
  const b = document.createElement("button");
  b.type = "button";
  b.className = "app-icon";
  b.setAttribute("role", "radio");
  b.setAttribute("aria-checked", String(i.id === chosen));
  b.setAttribute("aria-label", i.name);
  b.setAttribute("data-tooltip", i.name);
  b.dataset.icon = i.id;
  b.innerHTML = `<img src="app-icons/${esc(i.id)}.svg" alt="" />`;
  b.addEventListener("click", () => {
    for (const other of $("app-icons").querySelectorAll(".app-icon")) other.setAttribute("aria-checked", String(other === b));
    appicon.setIcon(i.id).catch((error) => {
      couldnt("change it", error);
      drawIcons();
    });
  });
  return b;
}

function iconOffer(i) {
  const name = i.name.replace(/ \(limited edition\)$/, "");
  const offer = document.createElement("div");
  offer.className = "app-icon-offer-card";
  offer.dataset.icon = i.id;
  offer.innerHTML =
    `<img src="app-icons/${esc(i.id)}.svg" alt="" /><div class="app-icon-offer-text"><span class="app-icon-offer-name">${esc(name)}</span>` +
    `<span class="app-icon-tag">Limited edition</span><span class="app-icon-offer-line">Here till the end of December. Claim it and it's yours to use for good</span></div>` +
    `<button type="button" class="m3-btn filled app-icon-offer" aria-label="Claim ${esc(name)}">Claim</button>`;
  const button = offer.querySelector("button");
  button.addEventListener("click", () => {
    button.disabled = true;
    appicon.claim(i.id).then(
      () =>
        toastInTurn(`${name} is yours to keep: it's your app's icon now`, {
          symbol: "featured_seasonal_and_gifts",
          timeout: 4000,
        }),
      (error) => {
        couldnt("claim it", error);
        button.disabled = false;
        appicon.sync().catch(() => {});
      },
    );
  });
  return offer;
}

function drawIcons() {
  const holder = $("app-icons");
  const chosen = appicon.current();
  const claimable = appicon.claimsNow();
  const groups = new Map();
  for (const i of appicon.offered(appicon.icons())) {
    if (!groups.has(i.group)) groups.set(i.group, []);
    groups.get(i.group).push(i);
  }
  const parts = [];
  for (const [group, members] of groups) {
    const label = document.createElement("div");
    label.className = "app-icon-group";
    label.textContent = group;
    const radios = document.createElement("div");
    radios.className = "app-icon-grid";
    radios.setAttribute("role", "radiogroup");
    radios.setAttribute("aria-label", group);
    const offers = [];
    for (const i of members) {
      if (claimable.includes(i.id)) offers.push(iconOffer(i));
      else radios.append(iconButton(i, chosen));
    }
    parts.push(label, ...offers);
    if (radios.childElementCount) parts.push(radios);
  }
  holder.replaceChildren(...parts);
  $("app-icons-card").hidden = !groups.size;
}

function drawAppearance() {
  drawTheme();
  setSwitch("panel-snow", snowChosen());
  setSwitch("rail-names", railNames());
  setText("rail-names-sub", railNames() ? "" : "Just the icons: a tab's name shows as you point at it");
  choose($("log-paths"), map.logPaths());
  setText("log-paths-sub", map.logPaths() === "direct" ? "Straight between the airports, the shortest way round" : "");
  drawMapCard();
}

function wireAppearance() {
  const holder = $("accents");
  for (const [name, seed] of Object.entries(ACCENTS)) holder.append(swatch(seed, name));
  const own = document.createElement("label");
  own.className = "accent-swatch accent-own";
  own.setAttribute("role", "radio");
  own.setAttribute("data-tooltip", "A colour of your own");
  own.innerHTML =
    '<span class="m3-icon" aria-hidden="true">colorize</span><input id="accent-custom" type="color" aria-label="A colour of your own" />';
  holder.append(own);
  $("accent-custom").addEventListener("change", (e) => setAccent(e.target.value));
  onChoice($("theme-choice"), (choice) => setTheme(choice));
  onTheme(() => (painted ? paintSwatches() : drawTheme()));
  $("panel-snow").addEventListener("change", (e) => setSnowChosen(e.target.checked));
  $("rail-names").addEventListener("change", (e) => {
    setRailNames(e.target.checked);
    drawAppearance();
  });
  onChoice($("log-paths"), (kind) => {
    map.setLogPaths(kind);
    drawAppearance();
  });
  $("map-globe").addEventListener("change", (e) => map.globeOn(e.target.checked));
  onChoice($("map-space"), (v) => map.setSpace(v === "light"));
  $("map-clouds").addEventListener("change", (e) => map.setClouds(Number(e.target.value)));
  $("map-aurora").addEventListener("change", (e) => map.auroraOn(e.target.checked));
  $("map-snow").addEventListener("change", (e) => map.snowOn(e.target.checked));
  $("map-plane3d").addEventListener("change", (e) => map.plane3dOn(e.target.checked));
  for (const follow of [map.onGlobe, map.onSpace, map.onSnow, map.onPlane3d]) follow(drawMapCard);
  window.addEventListener("app-icon-claims", drawIcons);
  appicon.ready.then(drawIcons);
  window.addEventListener("storage", (e) => {
    if (e.key === null || ["tbn.rail-names", "tbn.log-paths", "tbn.panel-snow"].includes(e.key)) drawAppearance();
  });
  drawAppearance();
}

// ---- Screenshots

let foldersDrawn = null;
const shortPath = (path) => path.split(/[\\/]+/).filter(Boolean).slice(-2).join("\\");

function drawShots(s) {
  const sh = s.shots || {};
  setSwitch("clipboard", sh.clipboard);
  const folders = Array.isArray(sh.folders) ? sh.folders : [];
  const suggested = Array.isArray(sh.suggested) ? sh.suggested : [];
  const hidden = streaming();
  const key = JSON.stringify([folders, suggested, hidden]);
  if (key === foldersDrawn) return;
  foldersDrawn = key;
  $("folders").replaceChildren(
    ...folders.map((path) => {
      const li = document.createElement("li");
      li.innerHTML = '<span class="m3-icon" aria-hidden="true">folder</span>';
      let name = hiddenMark("folder-path");
      if (!hidden) {
        name = Object.assign(document.createElement("span"), { className: "folder-path", textContent: shortPath(path) });
        name.setAttribute("data-tooltip", path);
      }
      const remove = document.createElement("button");
      remove.type = "button";
      remove.className = "m3-icon-btn small";
      remove.setAttribute("aria-label", hidden ? "Stop watching this folder" : "Stop watching " + shortPath(path));
      remove.innerHTML = '<span class="m3-icon" aria-hidden="true">close</span>';
      remove.addEventListener("click", () => invoke("remove_shot_folder", { path }).catch(() => {}));
      li.append(name, remove);
      return li;
    }),
  );
  const adds = suggested.map((path) => {
    const b = document.createElement("button");
    b.type = "button";
    b.className = "m3-btn small tonal";
    b.innerHTML = '<span class="m3-icon" aria-hidden="true">add</span>';
    b.append(document.createTextNode(hidden ? HIDDEN : shortPath(path)));
    if (hidden) b.setAttribute("aria-label", "Add a suggested folder, hidden for streaming");
    b.addEventListener("click", () => invoke("add_shot_folder", { path }).catch(() => {}));
    return b;
  });
  const more = document.createElement("button");
  more.type = "button";
  more.className = "m3-btn small tonal";
  more.innerHTML = '<span class="m3-icon" aria-hidden="true">create_new_folder</span>';
  more.append(document.createTextNode(folders.length ? "Add another folder" : "Add a folder"));
  more.addEventListener("click", () => invoke("add_shot_folder", { path: null }).catch((error) => couldnt("add it", error)));
  $("folder-adds").replaceChildren(...adds, more);
}

// ---- Flights

function drawFlights(s) {
  const auto = !!(s.logbook && s.logbook.auto);
  setSwitch("auto", auto);
  putAttribute(
    $("auto-row"),
    "data-tooltip",
    auto ? "They start when you move off, and end when you park" : "Off: flights start and end only from Start flight and End flight",
  );
  const d = s.descent || {};
  setSwitch("descent-remind", d.remind);
  choose($("descent-nm"), d.nm);
  setSwitch("descent-pause", d.pause);
}

function wireFlights() {
  bindSwitch("auto", "set_auto_log");
  bindSwitch("clipboard", "set_shot_clipboard");
  const told = () => (state && state.descent) || { remind: true, nm: 30 };
  $("descent-remind").addEventListener("change", (e) =>
    invoke("set_descent_settings", { remind: e.target.checked, nm: told().nm }).catch(() => {}),
  );
  onChoice($("descent-nm"), (nm) => invoke("set_descent_settings", { remind: told().remind, nm: Number(nm) }).catch(() => {}));
  $("descent-pause").addEventListener("change", (e) => invoke("set_descent_settings", { pause: e.target.checked }).catch(() => {}));
  $("descent-play").addEventListener("click", () => invoke("play_descent_sound").catch(() => {}));
}

// ---- Advanced

const EXPERIMENTS = {
  glass: "Glass over the map, and buttons and selections that flow like liquid",
  expressive:
    "Material 3 Expressive: buttons that squish and spring back, joined button groups, menus that grow out of their buttons, and rounder corners and type",
  wxscene:
    "An airport's weather card shows a live view of the airport in its weather, with its traffic, in place of the picture (not on the flight monitor)",
  typing: "Each letter typed in a search box grows out of a shape, then settles in",
};

function drawExperiments() {
  for (const name of Object.keys(FEATURES)) setSwitch("exp-" + name, experimental(name));
}

async function newLink(overlay) {
  const answer = await window.M3.dialog({
    headline: overlay ? "Get a new overlay link?" : "Get a new link?",
    symbol: "autorenew",
    body: overlay
      ? "The link you have now stops working, so OBS shows nothing until you paste the new one into its Browser Source."
      : "The link you have now stops working, so any screen using it goes quiet until you open the new one there.",
    actions: [
      { label: "Cancel", value: false },
      { label: "New link", value: true, variant: "" },
    ],
  });
  if (answer !== true) return;
  await dialogsShut();
  invoke("new_monitor_link", { overlay }).catch((error) => couldnt("get a new link", error));
}

const RESET = [
  "Theme, accent colour and app icon",
  "The sidebar's names and logbook paths",
  "Performance mode and its effects",
  "Sounds: the level-up's and the top of descent's; pausing at the top of descent",
  "The map: its style, the day/night line, city lights, snow, the 3D plane, the globe and its space, stars, Milky Way and auroras, airspace and whose flights it shows",
  "Satellite imagery fallback and hosting the flight monitor",
  "The summary's theme and the pop-out panel's opacity",
  "Fuel and weights' units: your SimBrief plan's again",
  "Automatic flights, screenshots from the clipboard, and every other preference",
  "Sharing your data to help make Tailbeacon better, and streamer mode: turned off",
];

const NEVER = [
  "Your account and sign-in",
  "Your logbook, screenshots and imported flights",
  "SimBrief, Volanta and Discord",
  "The flight monitor's and stream overlay's links: what's connected keeps working",
  "What you've shared already, and the code that deletes it",
  `Experimental features (${Object.values(FEATURES).join(", ")}): on or off, as you left them`,
];

function listBlock(kind, symbol, title, items) {
  const block = document.createElement("div");
  block.className = kind;
  block.innerHTML =
    `<h3><span class="m3-icon" aria-hidden="true">${symbol}</span>${esc(title)}</h3>` +
    `<ul>${items.map((item) => `<li>${esc(item)}</li>`).join("")}</ul>`;
  return block;
}

const told = () => window.dispatchEvent(new CustomEvent("preferences-reset"));

async function askReset() {
  const lists = document.createElement("div");
  lists.className = "reset-lists";
  lists.append(listBlock("is-reset", "restart_alt", "Reset", RESET), listBlock("is-kept", "lock", "Never touched", NEVER));
  const answer = await window.M3.dialog({
    headline: "Reset settings?",
    symbol: "restart_alt",
    body: "Every setting goes back to how it came. You can undo it for a few seconds after.",
    content: lists,
    actions: [
      { label: "Cancel", value: false },
      { label: "Reset to default", value: true, variant: "danger-filled" },
    ],
  });
  if (answer !== true) return;
  await dialogsShut();
  const { failed, undo } = await resetAll();
  told();
  window.M3.snackbar(failed.length ? "Settings reset, but not: " + failed.join(", ") : "Settings reset", {
    symbol: "restart_alt",
    timeout: 8000,
    action: {
      label: "Undo",
      onClick: async () => {
        const notBack = await undo();
        told();
        if (notBack.length) window.M3.snackbar("Couldn't put back: " + notBack.join(", "));
      },
    },
  });
}

function wireAdvanced() {
  const holder = $("exp-switches");
  for (const [name, title] of Object.entries(FEATURES)) {
    const row = document.createElement("label");
    row.className = "switch-row";
    row.innerHTML =
      `<span class="switch-text"><span class="switch-title">${esc(title)}</span><span class="switch-sub">${esc(EXPERIMENTS[name])}</span></span>` +
      `<input id="exp-${name}" type="checkbox" class="m3-switch" data-exp="${name}" />`;
    holder.append(row);
    row.querySelector("input").addEventListener("change", (e) => setExperimental(name, e.target.checked));
  }
  onExperimental(drawExperiments);
  drawExperiments();
  choose($("imagery-fallback"), map.imageryFallback());
  const drawFallback = () => {
    choose($("imagery-fallback"), map.imageryFallback());
    setText(
      "imagery-fallback-sub",
      map.imageryFallback() === "colour" ? "The Colour map, where there's no imagery" : "The nearest imagery there is, enlarged",
    );
  };
  onChoice($("imagery-fallback"), (v) => {
    map.setImageryFallback(v);
    drawFallback();
  });
  drawFallback();
  bindSwitch("monitor-on", "set_monitor");
  $("monitor-new").addEventListener("click", () => newLink(false));
  $("overlay-new").addEventListener("click", () => newLink(true));
  $("reset-settings").addEventListener("click", askReset);
  window.addEventListener("preferences-reset", () => {
    drawPerf();
    drawUnits();
    drawAppearance();
    drawFallback();
    setSwitch("levelup-sound", soundOn());
    if (state) drawOverlay(state);
  });
}

// ---- the whole

export function refreshDecember() {
  $("snow-card").hidden = !december();
}

export function closed() {
  showPilot(false);
}

export function render(s) {
  state = s;
  drawAccount(s);
  drawSimbrief(s);
  drawVolanta(s);
  drawDiscord(s);
  drawMonitor(s);
  drawOverlay(s);
  drawAbout();
  drawShots(s);
  drawFlights(s);
}

export function wire(frame) {
  dialogs = frame;
  wireAccount();
  wireThird();
  wireGeneral();
  wireAppearance();
  wireFlights();
  wireAdvanced();
  refreshDecember();
  // The swatches' schemes are worked out once the Appearance pane is first on show.
  new MutationObserver(() => {
    if (!painted && !$("set-appearance").hidden && $("settings").open) paintSwatches();
  }).observe($("set-appearance"), { attributes: true, attributeFilter: ["hidden"] });
  $("settings").addEventListener("toggle", () => {
    if (!painted && !$("set-appearance").hidden && $("settings").open) paintSwatches();
  });
}

