// The Flight view: the flight card with its stage, callsign, aircraft and route, the pilot's status,
// the app's pause of the sim, the flight's tabs, the linking code and the bar that starts and ends a
// flight. It also hands the map the flight in progress with every State. Every text from the sim, the
// site or an imported flight is set as text.
import "./flight-markup.js";
import { invoke } from "./bridge.js";
import { foldMore, placeMore } from "./fold.js";
import { addToTrack, callsignOf, endsOf, liveOnMap, progressOf } from "./flightinfo.js";
import * as getstarted from "./getstarted.js";
import * as groupCard from "./group-card.js";
import { KIND_NAMES, planeSvg } from "./map-planes.js";
import { map } from "./mapref.js";
import { expressive } from "./expressive.js";
import { neighbour } from "./neighbours.js";
import { still } from "./perf.js";
import {
  couldnt,
  drawnFrom,
  duration,
  el,
  formDialog,
  heading,
  level,
  num,
  plural,
  putAttribute,
  putHidden,
  putText,
  recording,
  underWay,
  verdict,
  weight,
} from "./shared.js";
import { copySecret, streaming } from "./streamer.js";

const $ = (id) => document.getElementById(id);
const view = $("view-flight");
const fresh = drawnFrom();

const finite = (n) => typeof n === "number" && Number.isFinite(n);
const text = (v) => (typeof v === "string" && v.trim() !== "" ? v : null);

let last = null;

function putDisabled(node, off) {
  if (node.disabled !== !!off) node.disabled = !!off;
}

function putClass(node, name, on) {
  if (node.classList.contains(name) !== !!on) node.classList.toggle(name, !!on);
}

// Runs a command for a button, which waits meanwhile; a refusal is the kit's snackbar.
function run(button, command, args, what) {
  if (button) button.disabled = true;
  return invoke(command, args)
    .then(
      () => true,
      (error) => {
        couldnt(typeof what === "function" ? what() : what, error);
        return false;
      },
    )
    .finally(() => {
      if (button) button.disabled = false;
    });
}

// A switch bound to a command goes back when the command is refused.
function bindSwitch(input, command, what) {
  input.addEventListener("change", () => {
    const on = input.checked;
    invoke(command, { on }).catch((error) => {
      input.checked = !on;
      couldnt(what(on), error);
    });
  });
}

// ---- the card

function stageOf(s) {
  const f = s.logbook && s.logbook.flight;
  if (f) {
    if (f.heldSince != null) return ["pause_circle", "Clock paused", "held"];
    if (f.waitingSince != null) return ["hourglass_top", "Waiting for the sim", "waiting"];
    const stages = {
      preflight: ["local_parking", "At the gate"],
      taxi: ["road", "Taxiing"],
      air: ["flight", "In the air"],
      landed: ["flight_land", "Landed"],
    };
    const [symbol, words] = stages[f.stage] || stages.preflight;
    return [symbol, words, f.stage in stages ? f.stage : "preflight"];
  }
  if (s.sim === "flying") return ["radio_button_checked", "Not recording", "ready"];
  if (s.sim === "menu") return ["menu", "In the sim's menu", "menu"];
  return ["flight", "No flight", "none"];
}

function aircraftLine(s) {
  const a = s.sim === "flying" ? s.aircraft : null;
  if (!a) {
    if (s.sim === "menu") return `${text(s.simName) || "The sim"} is on its menu: load a flight`;
    return text(s.simError) || "Start your sim: it connects by itself";
  }
  const name = text(a.title) || KIND_NAMES[s.aircraftKind] || "Aircraft";
  const registration = text(a.registration);
  return registration && registration !== callsignOf(s) ? `${name} · ${registration}` : name;
}

function routeWords(s) {
  const f = s.logbook && s.logbook.flight;
  const view = s.plan || {};
  if (finite(view.pastNm) && view.pastNm > 0) return ["", `${num(view.pastNm)} nm past the route's end`];
  if (f && f.stage === "landed") return ["", ""];
  if (finite(view.toGoNm)) return [`${num(view.toGoNm)} nm to go`, ""];
  if (f && finite(f.distanceNm) && f.distanceNm > 0) return [`${num(f.distanceNm)} nm flown`, ""];
  return ["", ""];
}

function drawCard(s) {
  const [symbol, words, stage] = stageOf(s);
  const chip = $("stage");
  putText(chip.querySelector(".m3-icon"), symbol);
  putText(chip.querySelector(".stage-text"), words);
  putAttribute(chip, "data-stage", stage);
  putAttribute(chip, "data-tooltip", text(s.simName) || "No sim connected");

  const callsign = callsignOf(s);
  putText($("callsign"), callsign || (s.sim === "menu" ? "Waiting for a flight" : s.sim === "flying" ? "Your flight" : "Waiting for the sim"));
  putHidden($("flight-edit"), !(s.sim === "flying" || recording(s) || (s.plan && s.plan.plan)));
  putText($("aircraft"), aircraftLine(s));

  const kind = s.sim === "flying" && KIND_NAMES[s.aircraftKind] ? s.aircraftKind : null;
  const drawing = $("aircraft-drawing");
  if (fresh("kind", kind)) {
    drawing.replaceChildren();
    if (kind) drawing.append(planeSvg(kind, "aircraft-art"));
    putAttribute(drawing, "title", kind ? KIND_NAMES[kind] : "");
  }
  drawPhoto(s);
  drawArt();

  const [from, to] = endsOf(s);
  const route = $("route");
  putText(route.querySelector(".route-from"), from);
  putText(route.querySelector(".route-to"), to);
  putAttribute($("route-fill"), "style", `width: ${Math.round(progressOf(s) * 1000) / 10}%`);
  const [left, note] = routeWords(s);
  putText($("route-left"), left);
  putText($("route-note"), note);
}

// ---- the aircraft's photo, found by its registration; the kind's drawing stands in without one

const flightCard = view.querySelector(".flight-card");
const PHOTO_RETRY_MS = 60_000;
let photoFor = null;
let photoShown = null;
let photoRetryAt = null;

function registrationOf(s) {
  const a = s.sim === "flying" ? s.aircraft : null;
  const registration = a && text(a.registration);
  return registration ? registration.trim().toUpperCase() : null;
}

function drawArt() {
  const drawing = $("aircraft-drawing");
  const art = drawing.firstElementChild !== null && !photoShown;
  putHidden(drawing, !art);
  putClass(flightCard, "has-art", art);
}

function photoCredit(photo) {
  const words = `© ${text(photo.photographer) || "Photographer"} · ${text(photo.provider) || ""}`;
  if (typeof photo.link !== "string") return el("span", "photo-credit", words);
  const credit = el("button", "photo-credit is-link", words);
  credit.type = "button";
  credit.addEventListener("click", () => invoke("open_photo_page", { url: photo.link }).catch(() => {}));
  return credit;
}

function putPhoto(photo) {
  photoShown = photo;
  const frame = $("aircraft-photo");
  flightCard.style.removeProperty("--photo-tint");
  if (photo) {
    const img = el("img", "aircraft-photo-img");
    img.alt = "";
    img.decoding = "async";
    img.referrerPolicy = "no-referrer";
    img.src = photo.url;
    frame.replaceChildren(img, photoCredit(photo));
    // Without a tint the card keeps its own colour.
    invoke("photo_tint", { url: photo.url }).then(
      (tint) => {
        if (photoShown === photo && typeof tint === "string") flightCard.style.setProperty("--photo-tint", tint);
      },
      () => {},
    );
  } else {
    frame.replaceChildren();
  }
  putHidden(frame, !photo);
  putClass(flightCard, "has-photo", !!photo);
  drawArt();
}

// A look-up that failed is no photo for now, asked again a minute later.
function drawPhoto(s) {
  const registration = registrationOf(s);
  const retry = photoRetryAt !== null && Date.now() >= photoRetryAt;
  if (registration === photoFor && !retry) return;
  if (registration !== photoFor && photoShown) putPhoto(null);
  photoFor = registration;
  photoRetryAt = null;
  if (!registration) return;
  invoke("aircraft_photo", { registration }).then(
    (photo) => {
      if (photoFor === registration) putPhoto(photo && typeof photo.url === "string" ? photo : null);
    },
    () => {
      if (photoFor === registration) photoRetryAt = Date.now() + PHOTO_RETRY_MS;
    },
  );
}

// ---- the flight dialog: airline, flight number and callsign, kept in the plan

export function editFlight() {
  const s = last || {};
  const plan = (s.plan && s.plan.plan) || {};
  const a = s.aircraft || {};
  const { dialog, form, close, cancelled } = formDialog(
    "flight-dialog",
    "flight-dialog-title",
    `<form class="flight-dialog-form">
      <h2 id="flight-dialog-title" class="m3-title m3-dialog-headline">Your flight</h2>
      <label class="flight-dialog-field"><span>Airline</span><input class="m3-field" name="airline" maxlength="60" autocomplete="off" /></label>
      <label class="flight-dialog-field"><span>Flight number</span><input class="m3-field" name="flightNumber" maxlength="20" autocomplete="off" /></label>
      <label class="flight-dialog-field"><span>Callsign</span><input class="m3-field" name="callsign" maxlength="20" autocomplete="off" /></label>
      <div class="m3-dialog-actions">
        <button class="m3-btn text" type="button" data-cancel>Cancel</button>
        <button class="m3-btn filled" type="submit">Save</button>
      </div>
    </form>`,
  );
  form.elements.airline.value = text(plan.airline) || text(a.airline) || "";
  form.elements.flightNumber.value = text(plan.flightNumber) || text(a.flightNumber) || "";
  form.elements.callsign.value = text(plan.callsign) || callsignOf(s) || "";
  form.addEventListener("submit", async (e) => {
    e.preventDefault();
    // An emptied field clears what the plan had; a null would leave it be.
    const value = (name) => form.elements[name].value.trim();
    const changes = { airline: value("airline"), flightNumber: value("flightNumber"), callsign: value("callsign") };
    const saved = await run(form.querySelector('[type="submit"]'), "edit_plan", { changes }, "change the flight");
    if (saved) close();
  });
  cancelled.then(() => $("flight-edit").focus());
  dialog.showModal();
}

// ---- the pilot's status

const NOTE_MOST = 80;
const HEARD = {
  shown: "Shown on your flight's page",
  slow: "Changed too often: the one before shows for now",
  refused: "The site won't show this status",
  cleared: "A moderator took your status down",
  old: "The site doesn't show statuses",
};
let noteFriends = false;

function noteOf(s) {
  const note = s.logbook && s.logbook.note;
  return note && text(note.text) ? note : null;
}

function drawNote(s) {
  const spot = $("note-spot");
  putHidden(spot, !(recording(s) || (s.logbook && s.logbook.noteFor)));
  const note = noteOf(s);
  const state = $("note-state");
  putText(state.querySelector(".note-state-text"), note ? note.text : "Set a status…");
  putClass(state, "has-note", !!note);
  const heard = note || s.noteHeard === "cleared" ? HEARD[s.noteHeard] || "" : "";
  putAttribute(state, "data-tooltip", heard || "Your status, shown beside your shared flight");
  putText($("note-hint"), heard);
}

function whoChosen(friends) {
  noteFriends = friends;
  for (const seg of $("note-who").querySelectorAll(".m3-segment")) {
    putAttribute(seg, "aria-checked", (seg.getAttribute("value") === "friends") === friends);
  }
}

function countNote() {
  const n = [...$("note-input").value.trim()].length;
  putText($("note-count"), `${n}/${NOTE_MOST}`);
  putClass($("note-count"), "is-over", n > NOTE_MOST);
}

function openNote(open) {
  const editor = $("note-editor");
  const state = $("note-state");
  if (open) {
    const note = last && noteOf(last);
    $("note-input").value = note ? note.text : "";
    whoChosen(!!(note && note.friends));
    countNote();
  }
  editor.hidden = !open;
  state.hidden = open;
  state.setAttribute("aria-expanded", String(open));
  if (open) $("note-input").focus();
  else state.focus();
}

// ---- the app's pause, the top of descent and the bar

function drawPause(s) {
  const paused = s.descent && s.descent.paused;
  const on = !!paused && typeof paused === "object" && paused.active !== false;
  putHidden($("paused-banner"), !on);
  if (on) putText($("paused-title"), text(paused.title) || "Sim paused");
}

function drawDescent(s) {
  const d = s.descent || {};
  const view = s.plan || {};
  const tod = view.plan && view.plan.topOfDescent;
  const ahead = tod && finite(view.toGoNm) && finite(tod.toGoNm) ? view.toGoNm - tod.toGoNm : null;
  const card = $("descent-card");
  const shown = underWay(s) && ahead !== null && ahead > 0;
  putHidden(card, !shown);
  if (shown) {
    putText(card.querySelector(".descent-title"), `Top of descent in ${num(ahead)} nm`);
    const sub = [d.on ? (d.played ? "Reminder played" : `A sound ${num(d.nm)} nm before`) : null, d.pauseOn ? "The sim pauses there" : null];
    putText(card.querySelector(".descent-sub"), sub.filter(Boolean).join(" · ") || "No reminder for this flight");
  }
  const reminder = $("descent-switch");
  if (reminder.checked !== !!d.on) reminder.checked = !!d.on;
  const pause = $("descent-pause-flight");
  if (pause.checked !== !!d.pauseOn) pause.checked = !!d.pauseOn;
  putText($("descent-switch-sub"), tod ? `${num(d.nm)} nm before the top of descent` : "When your plan has a top of descent");
}

function drawBar(s) {
  const f = s.logbook && s.logbook.flight;
  const pause = $("flight-pause");
  putHidden(pause, !f);
  const held = !!(f && f.heldSince != null);
  putText(pause.querySelector(".m3-icon"), held ? "play_arrow" : "pause");
  putText(pause.querySelector("[data-text]"), held ? "Start the clock again" : "Pause the clock");
  const action = $("flight-action");
  putText(action.querySelector(".m3-icon"), f ? "stop" : "play_arrow");
  putText(action.querySelector("[data-text]"), f ? "End flight" : "Start flight");
  putClass(action, "filled", !f);
  putClass(action, "tonal", !!f);
}

// ---- more: the flight plan, statistics and screenshots

let restOpen = false;
let tab = "plan";

const statsShown = () => restOpen && tab === "stats";

function reading(name, value, unit) {
  const node = view.querySelector(`[data-v="${name}"]`);
  putText(node, value);
  if (unit !== undefined) putText(view.querySelector(`[data-unit="${name}"]`), unit);
}

function drawReadings(s) {
  const a = s.sim === "flying" ? s.aircraft : null;
  const v = (n, fn) => (a && finite(a[n]) ? fn(a[n]) : "—");
  reading("altitude", v("altitudeFt", num));
  reading("speed", v("groundSpeedKt", num));
  reading("heading", v("heading", heading));
  reading("vs", v("verticalSpeedFpm", (n) => (n > 0 ? "+" : "") + num(n)));
  const fuel = a && finite(a.fuelKg) ? weight(a.fuelKg) : null;
  reading("fuel", fuel ? fuel.value : "—", fuel ? fuel.unit : "kg");
  reading("wind", a && finite(a.windSpeedKt) ? `${v("windHeading", heading)} ${num(a.windSpeedKt)} kt` : "—");
}

// A box's children anew, leaving out those not there.
function fill(box, children) {
  box.replaceChildren(...children.filter(Boolean));
}

function figure(label, value) {
  return el("div", "figure", [el("span", "figure-label", label), el("span", "figure-value", value)]);
}

function drawFigures(f) {
  const box = $("flight-figures");
  if (!fresh("figures", f && f.distanceNm, f && f.maxAltitudeFt, f && f.maxSpeedKt)) return;
  fill(
    box,
    f
      ? [
          figure("Flown", `${num(f.distanceNm || 0)} nm`),
          finite(f.maxAltitudeFt) ? figure("Highest", level(f.maxAltitudeFt)) : null,
          finite(f.maxSpeedKt) ? figure("Fastest", `${num(f.maxSpeedKt)} kt`) : null,
        ]
      : [],
  );
}

// The altitude against time, in a 300 by 80 box, from at most 300 points of the path.
function drawProfile() {
  if (!fresh("profile", track, trackVersion)) return;
  const points = track.filter((p) => finite(p.t) && finite(p.alt));
  putHidden($("profile-card"), points.length < 2);
  if (points.length < 2) return;
  const step = Math.max(1, Math.ceil(points.length / 300));
  const picked = points.filter((_, i) => i % step === 0 || i === points.length - 1);
  const t0 = picked[0].t;
  const span = Math.max(1, picked[picked.length - 1].t - t0);
  const top = Math.max(1000, ...picked.map((p) => p.alt));
  const d = picked
    .map((p, i) => `${i ? "L" : "M"}${(((p.t - t0) / span) * 300).toFixed(1)} ${(80 - (Math.max(0, p.alt) / top) * 76).toFixed(1)}`)
    .join("");
  const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
  svg.setAttribute("viewBox", "0 0 300 80");
  svg.setAttribute("preserveAspectRatio", "none");
  svg.setAttribute("role", "img");
  svg.setAttribute("aria-label", `Altitude up to ${level(top)}`);
  const line = document.createElementNS("http://www.w3.org/2000/svg", "path");
  line.setAttribute("d", d);
  line.setAttribute("class", "profile-line");
  svg.append(line);
  $("profile").replaceChildren(svg, el("span", "profile-top", level(top)));
}

// The landing report of the flight just logged, asked for once per flight.
let report = { id: null, score: null };

function landingOf(s) {
  const f = s.logbook && s.logbook.flight;
  if (f) return f.landing || null;
  const lastFlight = s.logbook && s.logbook.last;
  if (!lastFlight || !lastFlight.landed) return null;
  if (report.id !== lastFlight.id) {
    const id = lastFlight.id;
    report = { id, score: null };
    invoke("landing_report", { id }).then(
      (score) => {
        if (report.id !== id || !score) return;
        report = { id, score };
        if (last && statsShown()) drawStats(last);
      },
      () => {},
    );
  }
  return report.score;
}

function drawLanding(s) {
  const landing = landingOf(s);
  putHidden($("landing-card"), !landing);
  if (!landing || !fresh("landing", landing)) return;
  const said = verdict(landing.rateFpm);
  const status = $("landing-status");
  putText(status, said ? said.word : "");
  putAttribute(status, "data-tone", said ? said.tone : "");
  fill($("landing"), [
    figure("Score", `${num(landing.score)}/100`),
    finite(landing.rateFpm) ? figure("Rate", `${num(-Math.abs(landing.rateFpm))} fpm`) : null,
    ...(Array.isArray(landing.factors) ? landing.factors : [])
      .filter((x) => x && text(x.label))
      .map((x) => figure(x.label, finite(x.xp) ? String(x.xp) : "")),
  ]);
}

function drawAgainstPlan(s) {
  const f = s.logbook && s.logbook.flight;
  const lastFlight = s.logbook && s.logbook.last;
  const against = f ? f.againstPlan : lastFlight && lastFlight.againstPlan;
  const hours = (x) => duration(x / 3600);
  const fuel = (x) => {
    const w = weight(against.units === "lb" ? x * 0.45359237 : x);
    return `${w.value} ${w.unit}`;
  };
  const rows = against
    ? [
        ["In the air", against.enrouteS, against.airS, hours],
        ["Block", against.blockPlannedS, against.blockS, hours],
        ["Fuel left", against.fuelPlanned, against.fuelLeft, fuel],
      ].filter(([, planned, flown]) => finite(planned) && finite(flown))
    : [];
  putHidden($("vsplan-card"), !rows.length);
  if (!fresh("vsplan", against, rows.length)) return;
  const row = (cells, className = "") => el("div", "vsplan-row" + className, cells.map((c) => el("span", "", c)));
  fill($("vsplan"), [
    rows.length ? row(["", "Planned", "Flown"], " vsplan-head") : null,
    ...rows.map(([label, planned, flown, fmt]) => row([label, fmt(planned), fmt(flown)])),
  ]);
}

function drawXp(s) {
  const f = s.logbook && s.logbook.flight;
  const lastFlight = s.logbook && s.logbook.last;
  const xp = !f && lastFlight && lastFlight.xp && finite(lastFlight.xp.xp) ? lastFlight.xp : null;
  putHidden($("xp-card"), !xp);
  if (!xp || !fresh("xp", xp)) return;
  putText($("xp-status"), `+${num(xp.xp)} XP`);
  const parts = (Array.isArray(xp.parts) ? xp.parts : []).filter((p) => p && text(p.label) && finite(p.xp));
  fill($("xp"), [
    ...parts.map((p) => figure(p.label, `+${num(p.xp)}`)),
    finite(xp.levelUp) ? el("p", "xp-level", `Level ${num(xp.levelUp)} reached`) : null,
  ]);
}

function drawStats(s) {
  const f = s.logbook && s.logbook.flight;
  const flying = s.sim === "flying" && !!s.aircraft;
  const nothing = !f && !flying && !(s.logbook && s.logbook.last);
  putHidden($("stats-empty"), !nothing);
  putHidden($("readings"), nothing);
  drawReadings(s);
  drawFigures(f);
  drawProfile();
  drawLanding(s);
  drawAgainstPlan(s);
  drawXp(s);
}

function drawShots(s) {
  const shots = neighbour("flightshots");
  putHidden($("flight-add-shots"), !shots);
  if (shots) shots.render(s, $("pane-shots"));
}

function drawRest(s) {
  neighbour("plan")?.render(s, restOpen && tab === "plan");
  if (!restOpen) return;
  if (tab === "stats") drawStats(s);
  else if (tab === "shots") drawShots(s);
}

function showRest(open) {
  const button = $("show-more");
  const rest = $("flight-rest");
  foldMore(button, open, () => {
    restOpen = open;
    rest.hidden = !open;
    placeMore(button, rest, open);
    button.setAttribute("aria-expanded", String(open));
    putText(button.querySelector("[data-text]"), open ? "Show less" : "Show more");
  });
  if (open && last) drawRest(last);
}

// ---- the linking code and sharing

const LETTERS = 6;
const POP = { grow: 260, hold: 60, shrink: 340, apart: 110 };
const CIRCLE = "M50 0C77.6 0 100 22.4 100 50C100 77.6 77.6 100 50 100C22.4 100 0 77.6 0 50C0 22.4 22.4 0 50 0Z";
const SHAPES = "expressive/shapes.json";
let paths = [];
let lastPath = -1;
let revealed = false;
let shownCode = null;
let pops = [];

// The shapes the letters pop out of; the two spiky ones read as an alarm, not a reveal.
fetch(SHAPES)
  .then((r) => (r.ok ? r.json() : null))
  .then((all) => {
    if (!all || typeof all !== "object") return;
    paths = Object.entries(all)
      .filter(([name, d]) => name !== "burst" && name !== "boom" && typeof d === "string")
      .map(([, d]) => d);
  })
  .catch(() => {});

// A random shape, never the same twice running; with fewer than two, the first or a circle.
function nextPath() {
  if (paths.length < 2) return paths[0] || CIRCLE;
  let i = Math.floor(Math.random() * (lastPath < 0 ? paths.length : paths.length - 1));
  if (lastPath >= 0 && i >= lastPath) i++;
  lastPath = i;
  return paths[i];
}

const slots = [];
for (let i = 0; i < LETTERS; i++) {
  const letter = el("span", "code-letter");
  const slot = el("span", "code-slot", letter);
  slots.push(slot);
}
$("code").append(...slots);

function stopPops() {
  for (const timer of pops) clearTimeout(timer);
  pops = [];
  for (const shape of $("code").querySelectorAll(".code-pop")) shape.remove();
  for (const slot of slots) slot.querySelector(".code-letter").classList.remove("is-waiting");
}

// The view's own pop: a shape grows, holds and shrinks, and the letter is there behind it.
function ownPop(slot, letter, delay, path) {
  const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
  svg.setAttribute("viewBox", "0 0 100 100");
  svg.setAttribute("aria-hidden", "true");
  svg.setAttribute("class", "code-pop");
  const shape = document.createElementNS("http://www.w3.org/2000/svg", "path");
  shape.setAttribute("d", path);
  svg.append(shape);
  slot.append(svg);
  const whole = POP.grow + POP.hold + POP.shrink;
  svg.animate(
    [
      { transform: "scale(0)", offset: 0 },
      { transform: "scale(1)", offset: POP.grow / whole },
      { transform: "scale(1)", offset: (POP.grow + POP.hold) / whole },
      { transform: "scale(0)", offset: 1 },
    ],
    { duration: whole, delay, fill: "both", easing: "ease-in-out" },
  );
  letter.classList.add("is-waiting");
  pops.push(setTimeout(() => letter.classList.remove("is-waiting"), delay + POP.grow));
  pops.push(setTimeout(() => svg.remove(), delay + whole));
}

function popLetters(code) {
  stopPops();
  const quiet = still("motion").matches;
  const redesign = expressive();
  slots.forEach((slot, i) => {
    const letter = slot.querySelector(".code-letter");
    letter.textContent = code[i] || "";
    if (quiet) return;
    const delay = i * POP.apart;
    const path = nextPath();
    if (redesign && redesign.pop) redesign.pop(slot, letter, { delay, path, className: "code-pop" });
    else ownPop(slot, letter, delay, path);
  });
}

function serverLine(s) {
  if (!s.sharing) return "Off: nobody can follow your flight";
  if (s.server === "online") {
    const n = finite(s.viewers) ? s.viewers : 0;
    return n ? `Live: ${plural(n, "person", "people")} watching` : "Live: nobody's watching yet";
  }
  if (s.server === "offline") return "Can't reach the site: trying again";
  return "Connecting…";
}

function drawShare(s) {
  const code = typeof s.code === "string" && s.code.length === LETTERS ? s.code : null;
  const hidden = streaming();
  // Streamer mode going off mid-stream mustn't show the code by itself.
  if (hidden) revealed = false;
  const showing = !!code && !hidden && revealed;
  putHidden($("code"), !showing);
  putHidden($("reveal"), !code || hidden || revealed);
  putHidden($("hide-code"), !showing);
  putHidden($("code-streaming"), !code || !hidden);
  putHidden($("code-hint"), !!code);
  if (showing && code !== shownCode) popLetters(code);
  if (!showing && shownCode !== null) stopPops();
  shownCode = showing ? code : null;
  putDisabled($("copy"), !s.url);
  putDisabled($("open"), !s.url);
  const sharing = $("sharing");
  if (sharing.checked !== !!s.sharing) sharing.checked = !!s.sharing;
  putText($("sharing-sub"), serverLine(s));
  putText($("share-status"), !s.sharing ? "Off" : s.server === "online" ? "Live" : "");
  putAttribute($("share-status"), "data-server", s.sharing ? String(s.server) : "off");
}

// ---- the map

let track = [];
let trackVersion = 0;
let trackFlight = null;

function touchdownOf(s) {
  const f = s.logbook && s.logbook.flight;
  const landing = f && f.landing;
  if (!landing || !finite(landing.lat) || !finite(landing.lon)) return null;
  const said = verdict(landing.rateFpm);
  return {
    lat: landing.lat,
    lon: landing.lon,
    score: finite(landing.score) ? landing.score : null,
    word: said ? said.word : null,
    tone: said ? said.tone : null,
  };
}

function tellMap(s) {
  map.live({ ...liveOnMap(s), track, trackVersion, touchdown: touchdownOf(s) });
}

// A flight the view hasn't seen starts a new path, seeded with what the logbook has recorded of it
// (the view may open mid-flight); readings taken meanwhile are kept after it.
function seedTrack(id) {
  invoke("flight_track").then(
    (points) => {
      if (trackFlight !== id || !Array.isArray(points) || !points.length) return;
      const recorded = points.map((p) => ({ t: p.t, lat: p.lat, lon: p.lon, alt: p.alt }));
      const end = recorded[recorded.length - 1].t;
      track = recorded.concat(track.filter((p) => p.t > end));
      trackVersion++;
      if (last) tellMap(last);
    },
    () => {},
  );
}

function follow(s) {
  const f = s.logbook && s.logbook.flight;
  if (f && f.id !== trackFlight) {
    trackFlight = f.id;
    track = [];
    trackVersion++;
    seedTrack(f.id);
  }
  if (s.sim === "flying" && addToTrack(track, s.aircraft)) trackVersion++;
  tellMap(s);
  map.pilots(s.pilots);
}

// ---- the view

export function render(s) {
  if (!s || typeof s !== "object") return;
  last = s;
  const idle = !underWay(s);
  putClass(view, "is-idle", idle);
  getstarted.render(s, idle);
  groupCard.render(s);
  drawCard(s);
  drawNote(s);
  drawPause(s);
  drawDescent(s);
  drawBar(s);
  drawShare(s);
  drawRest(s);
  follow(s);
}

export function shown() {
  map.recentre();
}

$("flight-edit").addEventListener("click", editFlight);

$("note-state").addEventListener("click", () => openNote(true));
$("note-cancel").addEventListener("click", () => openNote(false));
$("note-clear").addEventListener("click", () => {
  $("note-input").value = "";
  countNote();
  $("note-input").focus();
});
$("note-input").addEventListener("input", countNote);
$("note-who").addEventListener("change", (e) => {
  if (e.detail && e.detail.value) whoChosen(e.detail.value === "friends");
});
$("note-editor").addEventListener("keydown", (e) => {
  if (e.key === "Escape") {
    e.preventDefault();
    openNote(false);
  }
});
$("note-editor").addEventListener("submit", async (e) => {
  e.preventDefault();
  const words = $("note-input").value.trim();
  const args = { text: words || null, friends: noteFriends };
  if (await run(e.submitter || null, "set_flight_note", args, "set your status")) openNote(false);
});

$("paused-resume").addEventListener("click", (e) => run(e.currentTarget, "resume_sim", undefined, "resume the sim"));
bindSwitch($("descent-switch"), "set_descent_reminder", () => "change the reminder");
bindSwitch($("descent-pause-flight"), "set_descent_pause", () => "change the pause");

$("flight-pause").addEventListener("click", (e) => {
  const f = last && last.logbook && last.logbook.flight;
  if (!f) return;
  const on = f.heldSince == null;
  run(e.currentTarget, "pause_flight", { on }, on ? "pause the clock" : "start the clock again");
});
$("flight-action").addEventListener("click", (e) => {
  const f = last && last.logbook && last.logbook.flight;
  if (f) run(e.currentTarget, "end_flight", { id: f.id, keep: true }, "end the flight");
  else run(e.currentTarget, "start_flight", undefined, "start the flight");
});

$("show-more").addEventListener("click", (e) => {
  if (e.detail > 1) return;
  showRest(!restOpen);
});
$("flight-tabs").addEventListener("change", (e) => {
  if (!e.detail || !e.detail.value) return;
  tab = e.detail.value;
  if (last) drawRest(last);
});
$("flight-add-shots").addEventListener("click", () => neighbour("flightshots")?.add());

$("reveal").addEventListener("click", () => {
  revealed = true;
  if (last) drawShare(last);
  $("hide-code").focus();
});
$("hide-code").addEventListener("click", () => {
  revealed = false;
  if (last) drawShare(last);
  $("reveal").focus();
});
$("copy").addEventListener("click", () => {
  if (last && last.url) copySecret(last.url, "Link copied");
});
$("open").addEventListener("click", (e) => run(e.currentTarget, "open_page", undefined, "open the flight's page"));
$("renew").addEventListener("click", (e) => run(e.currentTarget, "new_code", undefined, "get a new code"));
bindSwitch($("sharing"), "set_sharing", (on) => `turn sharing ${on ? "on" : "off"}`);
