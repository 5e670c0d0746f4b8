// The Flight view's group flight card and its fairness figures. Signed in and in no group, the card
// offers to make the plan a group flight; in one it shows the group from the State's "group" section
// (the site's own object): its route, mode and time to leave, its pilots with the host's mark, the
// pilot's own row, those who left and, once it is settled, the winner; the host invites, takes
// invites back, takes pilots out, moves the time and ends it, and anyone leaves. Every text from the
// site is set as text; every refusal is the kit's snackbar with the native side's sentence.
import "./flight-markup.js";
import { invoke } from "./bridge.js";
import { hasEnds, isHost, isOver, membersOf, nameOf, routeOf, showResults, winnerOf } from "./group.js";
import { couldnt, drawnFrom, el, formDialog, icon, localDate, putHidden, putText } from "./shared.js";

const card = document.getElementById("group-card");
const fair = document.getElementById("group-fair");
const view = document.getElementById("view-flight");
const fresh = drawnFrom();

const text = (v) => (typeof v === "string" && v.trim() !== "" ? v : null);
const finite = (v) => typeof v === "number" && Number.isFinite(v);

// A handle as the pilot types it: "@" in front is the way handles are written, not part of one.
export const handlesIn = (typed) =>
  String(typed)
    .split(/[\s,;]+/)
    .map((h) => h.replace(/^@/, ""))
    .filter(Boolean);

const STAGES = { preflight: "Getting ready", taxi: "Taxiing", air: "In the air", landed: "Landed" };

function statusOf(m) {
  if (m.status === "invited") return "Invited";
  if (m.status === "left") return "Left";
  return STAGES[m.stage] || "Joined";
}

// When the group leaves, as the pilot reads it: the day too unless it's today.
export function leavesWords(departs, now = Date.now() / 1000) {
  if (!finite(departs)) return "No time to leave set";
  const sameDay = new Date(departs * 1000).toDateString() === new Date(now * 1000).toDateString();
  const day = sameDay ? "" : `${localDate(departs, { weekday: "short", day: "numeric", month: "short" })}, `;
  return `Leaves ${day}${localDate(departs, { hour: "numeric", minute: "2-digit" })}`;
}

// ---- the card's parts, made once so that what the pilot types stays while States come

card.innerHTML = `
  <header class="card-head">
    <h2 class="card-label" id="group-card-title"><span class="group-badge"><span class="m3-icon filled" aria-hidden="true">groups</span></span>Group flight</h2>
    <span class="group-mode" hidden></span>
  </header>
  <p class="group-line"></p>
  <p class="group-winner" hidden><span class="m3-icon filled" aria-hidden="true">emoji_events</span><span class="group-winner-text"></span></p>
  <ul class="group-members" aria-labelledby="group-card-title" hidden></ul>
  <form class="group-invite" hidden>
    <input class="m3-field" name="handles" type="text" placeholder="Invite by handle" aria-label="Invite pilots by their handles" autocomplete="off" spellcheck="false" />
    <button class="m3-btn small tonal" type="submit"><span class="m3-icon" aria-hidden="true">person_add</span>Invite</button>
  </form>
  <div class="group-actions">
    <button class="m3-btn small filled" type="button" data-do="create"><span class="m3-icon" aria-hidden="true">group_add</span>Make a group flight</button>
    <button class="m3-btn small filled" type="button" data-do="results"><span class="m3-icon" aria-hidden="true">emoji_events</span>See the results</button>
    <button class="m3-btn small tonal" type="button" data-do="time"><span class="m3-icon" aria-hidden="true">schedule</span>Time to leave</button>
    <button class="m3-btn small text" type="button" data-do="leave">Leave</button>
    <button class="m3-btn small text" type="button" data-do="end">End for everyone</button>
  </div>`;
fair.innerHTML = `
  <h2 class="card-label"><span class="m3-icon" aria-hidden="true">balance</span>Fair race</h2>
  <div class="flight-figures flight-group"></div>`;

const part = (selector) => card.querySelector(selector);
const action = (name) => part(`[data-do="${name}"]`);
let last = null;

// ---- drawing

function mine(s) {
  const account = s.account && s.account.account;
  return account && text(account.handle) ? account.handle : null;
}

const groupOf = (s) => (s.group && s.group.group && typeof s.group.group === "object" ? s.group.group : null);

function member(group, m, me, hosting) {
  const host = isHost(group, m);
  const won = isOver(group) && text(group.winner) !== null && m.handle === group.winner;
  const row = el("li", "group-member");
  row.classList.toggle("is-me", m.me === true || (!!me && m.handle === me));
  row.classList.toggle("is-out", m.status === "left");
  row.classList.toggle("is-winner", won);
  const sub = [text(m.handle) ? "@" + m.handle : null, host ? "Host" : null, statusOf(m)].filter(Boolean).join(" · ");
  row.append(
    el("span", "group-letter", text(m.letter) || "·"),
    el("span", "group-who", [el("span", "group-name", nameOf(m)), el("span", "group-sub", sub)]),
  );
  if (host) {
    const mark = icon("star", true);
    mark.classList.add("group-host-mark");
    row.append(mark);
  }
  if (won) {
    const mark = icon("emoji_events", true);
    mark.classList.add("group-win-mark");
    row.append(mark);
  }
  const other = !row.classList.contains("is-me") && text(m.handle);
  if (hosting && other && !isOver(group) && m.status !== "left") {
    const invited = m.status === "invited";
    const b = el("button", "m3-icon-btn small group-remove", icon(invited ? "close" : "person_remove"));
    b.type = "button";
    const label = invited ? `Take back the invite to ${nameOf(m)}` : `Take ${nameOf(m)} out of the group flight`;
    b.setAttribute("aria-label", label);
    b.dataset.tooltip = label;
    b.addEventListener("click", () => (invited ? takeBack(b, m) : takeOut(b, m)));
    row.append(b);
  }
  return row;
}

function drawGroup(group, s) {
  const me = mine(s);
  const mineRow = membersOf(group).find((m) => m.me === true || (!!me && m.handle === me));
  const hosting = !!mineRow && isHost(group, mineRow);
  const over = isOver(group);
  const mode = part(".group-mode");
  putHidden(mode, group.mode !== "joint" && group.mode !== "separate");
  putText(mode, group.mode === "joint" ? "Joint" : "Separate");
  const route = routeOf(group);
  putText(part(".group-line"), [route, over ? "Results are in" : leavesWords(group.departs)].filter(Boolean).join(" · "));
  const winner = over ? winnerOf(group) : null;
  putHidden(part(".group-winner"), !winner);
  putText(part(".group-winner-text"), winner ? `${nameOf(winner)} won` : "");
  const members = part(".group-members");
  if (fresh("members", JSON.stringify(group.members), JSON.stringify(group.host), group.winner, over, me)) {
    members.replaceChildren(...membersOf(group).map((m) => member(group, m, me, hosting)));
  }
  putHidden(members, !members.childElementCount);
  putHidden(part(".group-invite"), !hosting || over);
  putHidden(action("create"), true);
  putHidden(action("results"), !over);
  putHidden(action("time"), !hosting || over);
  putHidden(action("leave"), false);
  putHidden(action("end"), !hosting || over);
}

function drawOffer(s) {
  putHidden(part(".group-mode"), true);
  putHidden(part(".group-winner"), true);
  putHidden(part(".group-members"), true);
  putHidden(part(".group-invite"), true);
  const plan = s.plan && s.plan.plan;
  putText(
    part(".group-line"),
    plan && hasEnds(plan)
      ? `Fly ${routeOf(plan)} with friends, each by your own route, racing for the smoothest landing, the shortest flight and the first arrival`
      : "Fly with friends: make a plan from one airport to another, and they fly it with you",
  );
  for (const name of ["results", "time", "leave", "end"]) putHidden(action(name), true);
  putHidden(action("create"), false);
}

// The pilot's own flight as the race judges it: the sim's rate and the slew.
function drawFair(s, group) {
  const f = s.logbook && s.logbook.flight;
  putHidden(fair, !group || !f);
  if (!group || !f || !fresh("fair", f.spedUp, f.slewed, f.rateUnknown)) return;
  const figure = (label, value, ok) =>
    el("div", "figure" + (ok ? "" : " is-unfair"), [el("span", "figure-label", label), el("span", "figure-value", value)]);
  fair.querySelector(".flight-group").replaceChildren(
    figure("Sim rate", f.spedUp === true ? "Sped up" : "Real time", f.spedUp !== true),
    figure("Slew", f.slewed === true ? "Used" : "Not used", f.slewed !== true),
    figure("Rate heard", f.rateUnknown === true ? "Not all along" : "All along", f.rateUnknown !== true),
  );
}

export function render(s) {
  if (!s || typeof s !== "object") return;
  last = s;
  const group = groupOf(s);
  view.classList.toggle("in-group", !!group);
  putHidden(card, !group && !mine(s));
  if (group) drawGroup(group, s);
  else drawOffer(s);
  drawFair(s, group);
}

// ---- the pilot's actions

// Runs a group command for a control, which waits meanwhile; true once the site took it.
async function run(control, command, args, what) {
  if (control) control.disabled = true;
  try {
    await invoke(command, args);
    return true;
  } catch (error) {
    couldnt(what, error);
    return false;
  } finally {
    if (control) control.disabled = false;
  }
}

async function confirmed(headline, body, label) {
  const answer = await window.M3.dialog({
    headline,
    body,
    actions: [
      { label: "Cancel", value: false },
      { label, value: true, variant: "filled", autofocus: true },
    ],
  });
  return answer === true;
}

// A time-to-leave field's words as Unix seconds; none for an empty field.
function departsOf(field) {
  if (!field.value) return null;
  const t = new Date(field.value).getTime();
  return Number.isFinite(t) ? t / 1000 : null;
}

const pad = (n) => String(n).padStart(2, "0");
function fieldTime(t) {
  const d = new Date(t * 1000);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

const TIME_FIELD = `<label class="flight-dialog-field"><span>Time to leave</span><input class="m3-field" name="departs" type="datetime-local" /></label>`;

function create() {
  const plan = (last && last.plan && last.plan.plan) || {};
  const callsign = text(plan.callsign);
  const type = text(plan.aircraftType);
  const { dialog, form, close, cancelled } = formDialog(
    "group-dialog",
    "group-dialog-title",
    `<form class="flight-dialog-form">
      <h2 id="group-dialog-title" class="m3-title m3-dialog-headline">Make a group flight</h2>
      <p class="group-dialog-text"></p>
      <div class="m3-segmented group-dialog-mode" aria-label="How the group flies">
        <button class="m3-segment" type="button" value="separate" aria-checked="true">Separate</button>
        <button class="m3-segment" type="button" value="joint">Joint</button>
      </div>
      <p class="group-dialog-mode-line"></p>
      ${TIME_FIELD}
      <div class="m3-dialog-actions">
        <button class="m3-btn text" type="button" data-cancel>Cancel</button>
        <button class="m3-btn filled" type="submit">Make it</button>
      </div>
    </form>`,
  );
  const say = (selector, words) => (form.querySelector(selector).textContent = words);
  say(".group-dialog-text", hasEnds(plan) ? `Everyone flies ${routeOf(plan)}, each by their own route.` : "Everyone flies your plan's airports, each by their own route.");
  const modeLine = (joint) =>
    say(
      ".group-dialog-mode-line",
      joint
        ? `Everyone flies ${callsign || "your plan's callsign"} in ${type ? "a " + type : "your plan's aircraft type"}, each with a letter of their own.`
        : "Everyone flies their own callsign and aircraft.",
    );
  modeLine(false);
  const modes = form.querySelector(".group-dialog-mode");
  modes.addEventListener("change", (e) => modeLine(e.detail && e.detail.value === "joint"));
  form.addEventListener("submit", async (e) => {
    e.preventDefault();
    const joint = modes.querySelector('[aria-checked="true"]')?.value === "joint";
    const args = { joint, departs: departsOf(form.elements.departs) };
    if (await run(form.querySelector('[type="submit"]'), "create_group", args, "make the group flight")) close();
  });
  cancelled.then(() => action("create").focus());
  dialog.showModal();
}

function moveTime() {
  const group = last && groupOf(last);
  if (!group) return;
  const { dialog, form, close, cancelled } = formDialog(
    "group-dialog",
    "group-time-title",
    `<form class="flight-dialog-form">
      <h2 id="group-time-title" class="m3-title m3-dialog-headline">Time to leave</h2>
      ${TIME_FIELD}
      <div class="m3-dialog-actions">
        <button class="m3-btn text" type="button" data-cancel>Cancel</button>
        <button class="m3-btn text" type="button" data-none>No set time</button>
        <button class="m3-btn filled" type="submit">Set it</button>
      </div>
    </form>`,
  );
  if (finite(group.departs)) form.elements.departs.value = fieldTime(group.departs);
  const set = async (control, departs) => {
    if (await run(control, "set_group_time", { departs }, "move the time to leave")) close();
  };
  form.querySelector("[data-none]").addEventListener("click", (e) => set(e.currentTarget, null));
  form.addEventListener("submit", (e) => {
    e.preventDefault();
    set(form.querySelector('[type="submit"]'), departsOf(form.elements.departs));
  });
  cancelled.then(() => action("time").focus());
  dialog.showModal();
}

function takeBack(control, m) {
  run(control, "cancel_invite", { handle: m.handle }, "take back the invite");
}

async function takeOut(control, m) {
  const name = nameOf(m);
  if (!(await confirmed(`Take ${name} out?`, `${name} is no longer in the group flight.`, "Take out"))) return;
  run(control, "kick_from_group", { handle: m.handle }, `take ${name} out`);
}

async function leave(control) {
  const sure = await confirmed("Leave the group flight?", "Your plan stays, no longer the group's.", "Leave");
  if (sure) run(control, "leave_group", undefined, "leave the group flight");
}

async function end(control) {
  const sure = await confirmed("End the group flight for everyone?", "It's called off for every pilot in it.", "End it");
  if (sure) run(control, "end_group", undefined, "end the group flight");
}

part(".group-invite").addEventListener("submit", async (e) => {
  e.preventDefault();
  const field = e.currentTarget.elements.handles;
  const handles = handlesIn(field.value);
  const submit = e.currentTarget.querySelector('[type="submit"]');
  if (await run(submit, "invite_to_group", { handles }, "invite them")) field.value = "";
});
action("create").addEventListener("click", create);
action("time").addEventListener("click", moveTime);
action("results").addEventListener("click", () => {
  const group = last && groupOf(last);
  if (group && typeof group.id === "string") showResults(group.id);
});
action("leave").addEventListener("click", (e) => leave(e.currentTarget));
action("end").addEventListener("click", (e) => end(e.currentTarget));
