// The flight plan in the Flight view's Flight plan tab: how to start one, its airports, flight,
// aircraft and typed route, its waypoints with their pauses, the plan waiting for the next flight and
// SimBrief's plan taken up by itself; and the waypoint menu the map opens, and undo. Every text of
// the plan (idents, names, the typed route) is set as text.
import "./flight-markup.js";
import { invoke, listen } from "./bridge.js";
import { editFlight } from "./flight.js";
import { neighbour, provide } from "./neighbours.js";
import {
  button,
  couldnt,
  drawnFrom,
  duration,
  el,
  formDialog,
  fuelWords,
  icon,
  level,
  localTime,
  num,
  putAttribute,
  putHidden,
  putText,
  toastInTurn,
} from "./shared.js";

const $ = (id) => document.getElementById(id);
const box = $("plan");
const extras = $("plan-extras");

const finite = (n) => typeof n === "number" && Number.isFinite(n);
const text = (v) => (typeof v === "string" && v.trim() !== "" ? v : null);

let fresh = drawnFrom();
let last = null;
// The plan as drawn: the object, its text (a State may bring the same plan anew), and the id and
// revision the waypoint commands send back.
let drawnPlan = null;
let drawnText = "";
let shownPlan = null;
// A row being typed into keeps its words until it is sent or let go.
let editing = null;
let rows = [];

// The parts of the box, each drawn only when what it shows changed.
const parts = {
  notice: el("div", "plan-notices"),
  start: el("div", "plan-start"),
  head: el("div", "plan-head"),
  line: el("ol", "tl"),
  fixes: el("div", "plan-waypoints", el("ol", "plan-fixes")),
  tools: el("div", "plan-tools"),
};
box.append(...Object.values(parts));

// ---- commands

// A command for a button, which waits meanwhile; its answer, when a sentence, is a toast; a
// refusal is the kit's snackbar. Answers whether it was done.
function run(from, command, args, what) {
  if (from) from.disabled = true;
  return invoke(command, args)
    .then(
      (answer) => {
        if (text(answer)) toastInTurn(answer);
        return true;
      },
      (error) => {
        couldnt(what, error);
        return false;
      },
    )
    .finally(() => {
      if (from) from.disabled = false;
    });
}

const change = (changes, what, from) => run(from, "edit_plan", { changes }, what);

// A route change from the map's menu, told with a way back.
function routeChange(command, args, what) {
  invoke(command, args).then(
    (answer) => {
      if (text(answer)) window.M3.snackbar(answer, { symbol: "check", action: { label: "Undo", onClick: undo } });
    },
    (error) => couldnt(what, error),
  );
}

export function undo() {
  if (!(last && last.plan && last.plan.canUndo)) return;
  invoke("undo_route").catch((error) => couldnt("undo the route change", error));
}

listen("pause-said", (sentence) => {
  if (text(sentence)) toastInTurn(sentence);
});

// ---- the start: a new plan, or Volanta's flight

const VOLANTA_NOT = {
  off: "Volanta's off: turn it on in Settings",
  away: "Volanta isn't running",
  none: "Volanta hasn't a flight just now",
};

function volantaOf(s) {
  const v = s.volanta || {};
  if (v.flight) return null;
  return !v.enabled ? VOLANTA_NOT.off : !v.connected ? VOLANTA_NOT.away : VOLANTA_NOT.none;
}

// Liquid glass, once it is there: `liquid` ({on, bud}) and `onLiquid`.
function glass() {
  return neighbour("liquid");
}

// Forgets what was drawn, so that the next State draws the box whole.
function forget() {
  fresh = drawnFrom();
  drawnPlan = null;
  drawnText = "";
}

let liquidHeard = false;

function hearLiquid() {
  const g = glass();
  if (liquidHeard || !g || typeof g.onLiquid !== "function") return;
  liquidHeard = true;
  g.onLiquid(() => {
    forget();
    requestAnimationFrame(() => {
      if (last) render(last);
    });
  });
}

function startActions(why, glassOn) {
  const newFlight = button("New flight", "add", "filled", (e) => run(e.currentTarget, "new_plan", undefined, "start a new flight"));
  newFlight.dataset.act = "new";
  const follow = button("Follow Volanta", "sync_alt", "tonal", (e) => run(e.currentTarget, "plan_from_volanta", undefined, "follow Volanta"));
  follow.dataset.act = "volanta";
  const tip = el("span", "tip", follow);
  if (glassOn) {
    tip.setAttribute("data-bud", "");
    tip.hidden = !!why;
  } else if (why) {
    follow.disabled = true;
    tip.setAttribute("data-tooltip", why);
  }
  return el("div", "plan-actions", [newFlight, tip]);
}

function drawStart(s, has) {
  const why = volantaOf(s);
  const g = glass();
  const glassOn = !!(g && g.liquid && g.liquid.on);
  if (!fresh("start", has, why, glassOn)) return false;
  parts.start.replaceChildren(
    ...(has
      ? []
      : [
          el("p", "plan-empty", "No flight plan yet: start one for the aircraft you're in, follow Volanta's flight, or bring one in."),
          startActions(why, glassOn),
        ]),
  );
  return true;
}

// ---- the waiting plan and SimBrief's own

const ends = (p) => `${(p.origin && text(p.origin.code)) || "?"} → ${(p.destination && text(p.destination.code)) || "?"}`;

function drawNotice(view) {
  const pending = view.pending || null;
  const plan = view.plan || null;
  const auto = !!(plan && plan.auto);
  if (!fresh("notice", pending && pending.id, pending && ends(pending), auto && plan.id)) return false;
  const notes = [];
  if (pending) {
    notes.push(
      el("div", "card plan-note", [
        el("p", "plan-note-text", `Your plan ${ends(pending)} waits for the next flight.`),
        el("div", "plan-note-actions", [
          button("Use for this flight", "link", "tonal", (e) => run(e.currentTarget, "use_plan_for_flight", undefined, "use the plan for this flight")),
          button("Clear plan", "delete", "text", (e) => run(e.currentTarget, "clear_plan", { id: pending.id }, "clear the plan")),
        ]),
      ]),
    );
  }
  if (auto) {
    notes.push(
      el("div", "card plan-note", [
        el("p", "plan-note-text", "SimBrief's latest plan, taken up for this flight."),
        el("div", "plan-note-actions", [
          button("Don't use a flight plan", "block", "text", (e) => run(e.currentTarget, "clear_plan", { id: plan.id }, "set SimBrief's plan aside")),
        ]),
      ]),
    );
  }
  parts.notice.replaceChildren(...notes);
  return true;
}

// ---- how far along

function headWords(view) {
  const words = [];
  if (finite(view.pastNm)) words.push(`${num(view.pastNm)} nm past the route's end`);
  else {
    if (finite(view.progress)) words.push(`${Math.round(view.progress * 100)}% flown`);
    if (finite(view.toGoNm)) words.push(`${num(view.toGoNm)} nm to go`);
  }
  if (finite(view.eteS)) words.push(view.etePlanned ? `${duration(view.eteS / 3600)} en route, planned` : `${duration(view.eteS / 3600)} en route`);
  if (!view.etePlanned && finite(view.eta)) words.push(`arrives ${localTime(view.eta)}`);
  return words.join(" · ");
}

function drawHead(view, plan) {
  const words = plan ? headWords(view) : "";
  putText(parts.head, words);
  putHidden(parts.head, !words);
}

// ---- the timeline: from, route, to, alternate; the flight and the aircraft

function placeWords(place) {
  return [text(place.name), text(place.town)].filter((w, i, all) => w && all.indexOf(w) === i).join(", ");
}

// A row of the timeline: its mark, title and words, and a change button.
function item(kind, symbol, title, words, onChange, empty) {
  const row = el("li", "tl-item tl-" + kind + (empty ? " is-empty" : ""));
  const body = el("div", "tl-body", [el("span", "tl-title", title), words ? el("span", "tl-text", words) : null]);
  const changeIt = el("button", "m3-icon-btn small tl-change", icon("edit"));
  changeIt.type = "button";
  changeIt.setAttribute("aria-label", `Change ${kind === "route" ? "the route" : kind}`);
  changeIt.addEventListener("click", () => onChange(row));
  row.append(el("span", "tl-mark", icon(symbol, true)), body, changeIt);
  return row;
}

// Types into a row in place: Enter sends, Escape lets go; a refusal keeps the words.
function typeInto(row, { value, placeholder, label, send, wide }) {
  editing = row;
  const input = el(wide ? "textarea" : "input", "m3-field tl-input" + (wide ? " tl-input--route" : ""));
  input.value = value || "";
  input.placeholder = placeholder;
  input.setAttribute("aria-label", label);
  input.spellcheck = false;
  const form = el("form", "tl-form", [input, el("div", "tl-form-actions", [button("Cancel", null, "text"), button("Save", null, "filled")])]);
  const [cancel, save] = form.querySelectorAll("button");
  save.type = "submit";
  const done = () => {
    editing = null;
    forget();
    if (last) render(last);
  };
  cancel.addEventListener("click", done);
  input.addEventListener("keydown", (e) => {
    if (e.key === "Escape") {
      e.preventDefault();
      done();
    } else if (wide && e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      form.requestSubmit();
    }
  });
  form.addEventListener("submit", async (e) => {
    e.preventDefault();
    if (await send(input.value.trim(), save)) done();
  });
  row.querySelector(".tl-body").replaceChildren(form);
  row.querySelector(".tl-change").hidden = true;
  input.focus();
}

// The alternate is kept as its code alone; the ends as places.
const codeOf = (plan, member) => (!plan || !plan[member] ? "" : member === "alternate" ? plan[member] : plan[member].code);

const airportRow = (member, what) => (row) =>
  typeInto(row, {
    value: codeOf(shownPlan, member),
    placeholder: "ICAO code, as NZAA",
    label: what,
    send: (code, from) => change({ [member]: code }, "change the plan", from),
  });

function fieldsDialog(title, fields, what) {
  const id = "plan-dialog-title";
  const { dialog, form, close } = formDialog(
    "flight-dialog",
    id,
    `<form class="flight-dialog-form"><h2 id="${id}" class="m3-title m3-dialog-headline"></h2><div class="m3-dialog-actions">
      <button class="m3-btn text" type="button" data-cancel>Cancel</button><button class="m3-btn filled" type="submit">Save</button></div></form>`,
  );
  form.querySelector("h2").textContent = title;
  const actions = form.querySelector(".m3-dialog-actions");
  for (const [name, label, value, most] of fields) {
    const input = el("input", "m3-field");
    Object.assign(input, { name, value: value || "", maxLength: most, autocomplete: "off" });
    actions.before(el("label", "flight-dialog-field", [el("span", "", label), input]));
  }
  form.addEventListener("submit", async (e) => {
    e.preventDefault();
    const changes = Object.fromEntries(fields.map(([name]) => [name, form.elements[name].value.trim()]));
    if (await change(changes, what, form.querySelector('[type="submit"]'))) close();
  });
  dialog.showModal();
}

function editAircraft() {
  const p = shownPlan || {};
  fieldsDialog(
    "The aircraft",
    [
      ["aircraftType", "Type, as A320", p.aircraftType, 32],
      ["registration", "Registration", p.registration, 16],
    ],
    "change the aircraft",
  );
}

function routeRow(plan) {
  const unplaced = Array.isArray(plan.unresolved) ? plan.unresolved.filter(text) : [];
  const row = item("route", "route", "Route", text(plan.route) || "None typed: straight from one end to the other", (r) =>
    typeInto(r, {
      value: plan.route,
      placeholder: "NZWN/34 DCT 4030S17512E DCT NZAA",
      label: "The route",
      wide: true,
      send: (words, from) => run(from, "set_route", { text: words }, "change the route"),
    }),
  );
  if (text(plan.route)) row.querySelector(".tl-text").classList.add("tl-route-words");
  if (unplaced.length) row.querySelector(".tl-body").append(el("span", "tl-unplaced", `Not placed: ${unplaced.join(" ")}`));
  return row;
}

// An end of the route: its airport and runway, or a row asking for one.
function endRow(kind, symbol, place, runway, member, asked) {
  const onChange = airportRow(member, kind === "from" ? "From" : "To");
  if (!place) return item(kind, symbol, asked, kind === "from" ? "The departure airport" : "The destination airport", onChange, true);
  const words = [placeWords(place), text(runway) ? `runway ${runway}` : null].filter(Boolean).join(" · ");
  return item(kind, symbol, text(place.code) || "?", words, onChange);
}

function drawLine(plan, alternate) {
  const who = [text(plan.callsign), [text(plan.airline), text(plan.flightNumber)].filter(Boolean).join(" ")].filter(Boolean);
  const craft = [text(plan.aircraftType), text(plan.registration)].filter(Boolean);
  const alt = text(plan.alternate);
  const altWords = alternate ? placeWords(alternate) : alt ? "" : "An airport to divert to";
  parts.line.replaceChildren(
    item("flight", "badge", who[0] || "Your flight", who.length ? who.slice(1).join(" · ") : "Airline, flight number and callsign", () => editFlight(), !who.length),
    item("aircraft", "flight", craft[0] || "The aircraft", craft.length ? craft.slice(1).join(" · ") : "Type and registration", editAircraft, !craft.length),
    endRow("from", "flight_takeoff", plan.origin, plan.originRunway, "origin", "Where from?"),
    routeRow(plan),
    endRow("to", "flight_land", plan.destination, plan.destinationRunway, "destination", "Where to?"),
    item("alternate", "alt_route", alt ? `Alternate ${alt}` : "No alternate", altWords, airportRow("alternate", "Alternate"), !alt),
  );
}

// ---- the waypoints

// A row is cloned from these, which is quicker than building each of two hundred anew.
const ROW = el("li", "wp", [el("span", "wp-dot"), el("button", "wp-ident"), el("span", "wp-facts")]);
ROW.children[1].type = "button";
const PAUSE = el("input", "m3-switch wp-pause");
PAUSE.type = "checkbox";

function fixRow(f, index) {
  const row = ROW.cloneNode(true);
  row.dataset.index = index;
  const [, ident, facts] = row.children;
  ident.textContent = f.here ? "Direct from here" : text(f.ident) || "?";
  facts.textContent = [finite(f.atNm) ? `${num(f.atNm)} nm` : null, finite(f.altFt) ? level(f.altFt) : null, text(f.airway)].filter(Boolean).join(" · ");
  if (!f.airport && !f.here) {
    const pause = PAUSE.cloneNode();
    pause.checked = !!f.pause;
    pause.setAttribute("aria-label", `Pause the sim at ${text(f.ident) || "this waypoint"}`);
    row.append(pause);
  }
  return row;
}

function drawFixes(plan) {
  const fixes = Array.isArray(plan.fixes) ? plan.fixes : [];
  rows = fixes.map(fixRow);
  // One list swapped in whole is one change for the page's observers, not one per waypoint.
  parts.fixes.firstChild.replaceWith(el("ol", "plan-fixes", rows));
  markedLeg = undefined;
}

let markedLeg;

// The leg being flown: the waypoints behind dimmed, the one it starts from and the next marked.
function markLeg(leg) {
  const at = finite(leg) ? leg : -1;
  if (at === markedLeg) return;
  markedLeg = at;
  rows.forEach((row, i) => {
    row.classList.toggle("is-past", i <= at);
    row.classList.toggle("is-from", i === at);
    row.classList.toggle("is-next", i === at + 1);
    if (i === at + 1) row.setAttribute("aria-current", "step");
    else row.removeAttribute("aria-current");
  });
}

parts.fixes.addEventListener("click", (e) => {
  const ident = e.target instanceof Element ? e.target.closest(".wp-ident") : null;
  if (ident) waypointMenu(Number(ident.parentElement.dataset.index), ident, openAirport);
});

parts.fixes.addEventListener("change", (e) => {
  const pause = e.target;
  if (!(pause instanceof HTMLInputElement) || !pause.classList.contains("wp-pause") || !shownPlan) return;
  const on = pause.checked;
  const args = { index: Number(pause.parentElement.dataset.index), planId: shownPlan.id, revision: shownPlan.revision, on };
  invoke("set_waypoint_pause", args).then(
    (answer) => {
      if (text(answer)) toastInTurn(answer);
    },
    (error) => {
      pause.checked = !on;
      couldnt(on ? "set the pause" : "clear the pause", error);
    },
  );
});

// ---- the tools under the plan

function moreMenu(from) {
  const exportAs = (kind) => () =>
    invoke("export_plan_file", { kind }).then(
      (name) => {
        if (text(name)) toastInTurn(`Saved as ${name}`);
      },
      (error) => couldnt("save the plan", error),
    );
  const pending = last && last.plan && last.plan.pending;
  const clearId = pending ? pending.id : shownPlan && !shownPlan.auto ? shownPlan.id : null;
  window.M3.menu(
    from,
    [
      { label: "Open a flight plan file", symbol: "file_open", onSelect: () => run(null, "import_plan_file", undefined, "open the plan file") },
      { label: "Save for MSFS (.pln)", symbol: "save", disabled: !shownPlan, onSelect: exportAs("pln") },
      { label: "Save for X-Plane (.fms)", symbol: "save", disabled: !shownPlan, onSelect: exportAs("fms") },
      { separator: true },
      { label: "Clear plan", symbol: "delete", destructive: true, disabled: !clearId, onSelect: () => run(null, "clear_plan", { id: clearId }, "clear the plan") },
    ],
    { placement: "bottom-end" },
  );
}

const simbrief = button("Import from SimBrief", "download", "tonal", (e) => run(e.currentTarget, "import_simbrief", undefined, "import from SimBrief"));
const more = el("button", "m3-icon-btn plan-more", icon("more_vert"));
more.type = "button";
more.setAttribute("aria-label", "More for the plan");
more.setAttribute("data-tooltip", "Open, save or clear the plan");
more.addEventListener("click", () => moreMenu(more));
parts.tools.append(simbrief, more);

// ---- the waypoint menu

function openAirport(code) {
  window.dispatchEvent(new CustomEvent("open-airport", { detail: code }));
}

// The line of `waypoint_estimate`'s answer: how far, when, and with how much fuel.
function estimateLine(e) {
  if (!e || !finite(e.nm)) return "";
  if (e.passed) return `Passed ${num(-e.nm)} nm back`;
  const words = [`${num(e.nm)} nm`];
  if (e.planned) {
    if (finite(e.s)) words.push(`${duration(e.s / 3600)} after takeoff`);
    if (finite(e.kg)) words.push(fuelWords(e.kg));
    words.push("planned");
  } else if (finite(e.s)) {
    words.push(`in ${duration(e.s / 3600)}`);
    if (finite(e.at)) words.push(`at ${localTime(e.at)}`);
    if (finite(e.kg)) words.push(e.kg < 0 ? "not enough fuel at this rate" : `about ${fuelWords(e.kg)}`);
  }
  return words.join(" · ");
}

export function waypointMenu(index, element, open) {
  const plan = last && last.plan && last.plan.plan;
  const fix = plan && Array.isArray(plan.fixes) ? plan.fixes[index] : null;
  if (!fix || !element) return;
  if (fix.airport) {
    open(fix.ident);
    return;
  }
  const route = { index, planId: plan.id, revision: plan.revision };
  const ident = text(fix.ident) || "this waypoint";
  const menu = window.M3.menu(element, [
    { info: true, symbol: "schedule", label: ident },
    { label: `Direct to ${ident}`, symbol: "near_me", disabled: index === 0, onSelect: () => routeChange("direct_to", route, "go direct") },
    { label: "Remove waypoint", symbol: "remove", disabled: index === 0 || index === plan.fixes.length - 1 || !!fix.here, onSelect: () => routeChange("remove_fix", route, "remove the waypoint") },
  ]);
  invoke("waypoint_estimate", { index }).then(
    (e) => {
      const line = estimateLine(e);
      const label = menu && menu.element.querySelector(".m3-menu-info .m3-menu-label");
      if (line && label) label.textContent = `${ident}: ${line}`;
    },
    () => {},
  );
}

// ---- drawing

// The plan's text, for telling a plan brought anew from the one drawn.
function sameAsDrawn(plan) {
  if (plan === drawnPlan) return true;
  const words = plan ? JSON.stringify(plan) : "";
  drawnPlan = plan;
  if (words === drawnText) return true;
  drawnText = words;
  return false;
}

// Draws the State's plan; `shown` false only keeps it, for the menu and undo, while the tab is away.
export function render(s, shown = true) {
  if (!s || typeof s !== "object") return;
  last = s;
  if (!shown) return;
  hearLiquid();
  const view = s.plan || {};
  const plan = view.plan || null;
  shownPlan = plan;
  let changed = drawStart(s, !!(plan || view.pending));
  if (drawNotice(view)) changed = true;
  if (!editing && !sameAsDrawn(plan)) {
    changed = true;
    if (plan) {
      drawFixes(plan);
      drawLine(plan, view.alternate);
    } else {
      rows = [];
      parts.line.replaceChildren();
      parts.fixes.firstChild.replaceChildren();
    }
  }
  if (!editing && fresh("alternate", JSON.stringify(view.alternate || null)) && plan) {
    const alt = parts.line.querySelector(".tl-alternate .tl-text");
    if (alt && view.alternate) putText(alt, placeWords(view.alternate));
  }
  putHidden(parts.line, !plan);
  putHidden(parts.fixes, !plan);
  drawHead(view, plan);
  markLeg(plan ? view.leg : null);
  putHidden(extras, !plan);
  putAttribute(box, "data-plan", plan ? (plan.auto ? "auto" : "own") : view.pending ? "pending" : "none");
  if (changed) glass()?.liquid?.bud?.(box, !volantaOf(s));
}

provide("plan", { render, waypointMenu, undo });
