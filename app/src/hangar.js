// The Hangar view: a card for every aircraft the pilot flies or keeps (the logbook's registrations
// and those kept by hand, less those taken out since they last flew), with search, sort and the
// pilot's groups; the form that keeps an aircraft; and an aircraft's own page with its home, its
// groups and taking it out. Everything from the hangar, the logbook and the photo service goes in
// as text.
import { invoke, listen } from "./bridge.js";
import { onData } from "./store.js";
import { couldnt, el, formDialog, icon, kept as keptPreference, keep as keepPreference, plural, putHidden, putText } from "./shared.js";
import { tilt } from "./tilt.js";

const SORTS = [
  { value: "flown", label: "Most flown" },
  { value: "recent", label: "Flown lately" },
  { value: "registration", label: "Registration" },
];
const SORT_KEY = "tbn.hangarSort";

const MARKUP = `
  <header class="view-head">
    <h1 class="view-title">Hangar</h1>
    <span id="hangar-count" class="view-count"></span>
    <button id="hangar-add" class="m3-btn small tonal" type="button">
      <span class="m3-icon" aria-hidden="true">add</span>Add aircraft
    </button>
  </header>
  <div id="hangar-main">
    <div id="hangar-tabs" class="m3-tabs hg-tabs" aria-label="Hangar">
      <button id="tab-hangar-list" class="m3-tab" value="list" aria-controls="hangar-pane-list" aria-selected="true"><span class="m3-tab-label">Aircraft</span></button>
      <button id="tab-hangar-groups" class="m3-tab" value="groups" aria-controls="hangar-pane-groups" aria-selected="false"><span class="m3-tab-label">Groups</span></button>
    </div>
    <div id="hangar-pane-list" class="hg-pane">
      <div class="hg-tools">
        <input id="hangar-search" class="m3-field hg-search" type="search" placeholder="Search aircraft" aria-label="Search aircraft" autocomplete="off" />
        <label class="hg-pick"><span class="m3-icon" aria-hidden="true">sort</span><select id="hangar-sort" class="m3-field" aria-label="Sort"></select></label>
        <label class="hg-pick"><span class="m3-icon" aria-hidden="true">filter_list</span><select id="hangar-in" class="m3-field" aria-label="Group"><option value="">Show every aircraft</option></select></label>
      </div>
      <div id="hangar-list" class="hg-list"></div>
    </div>
    <div id="hangar-pane-groups" class="hg-pane" hidden>
      <form class="hg-new-group">
        <input class="m3-field" name="name" maxlength="60" placeholder="New group" aria-label="New group" autocomplete="off" />
        <button class="m3-btn small tonal" type="submit"><span class="m3-icon" aria-hidden="true">add</span>Make</button>
      </form>
      <div id="hangar-groups" class="hg-groups"></div>
    </div>
  </div>
  <div id="hangar-detail" class="hg-detail" hidden></div>
`;

const part = (id) => document.getElementById(id);
const section = part("view-hangar");
if (section) section.innerHTML = MARKUP;

let hangar = { aircraft: [], groups: [], removed: {} };
let entries = [];
let pane = "list";
let showing = null;
let visible = false;
let asked = 0;
let settle = () => {};
const photos = new Map();

// ---- what the hangar holds

const tidy = (text) => (typeof text === "string" ? text.trim().toUpperCase() : "");
const text = (v) => (typeof v === "string" && v.trim() ? v : null);

// The fleet as the native side makes it: the logbook's registrations with their latest stop, the
// kept ones beside them, less those taken out no earlier than they last flew.
export function fleet(hangarNow, flights) {
  const flown = new Map();
  for (const e of flights) {
    const key = tidy(e.registration);
    if (!key) continue;
    const was = flown.get(key) || { last: 0, count: 0, types: new Map() };
    if (Number.isFinite(e.stopped)) was.last = Math.max(was.last, e.stopped);
    was.count += 1;
    const type = text(e.aircraft) || text(e.model);
    if (type) was.types.set(type, (was.types.get(type) || 0) + 1);
    flown.set(key, was);
  }
  const kept = new Map((hangarNow.aircraft || []).map((k) => [k.registration, k]));
  const keys = new Set([...flown.keys(), ...kept.keys()]);
  const removed = hangarNow.removed || {};
  const out = [];
  for (const registration of keys) {
    const f = flown.get(registration) || { last: 0, count: 0, types: new Map() };
    if (Object.hasOwn(removed, registration) && removed[registration] >= f.last) continue;
    const k = kept.get(registration) || null;
    const flownType = [...f.types.entries()].sort((a, b) => b[1] - a[1])[0];
    out.push({
      registration,
      type: (k && text(k.aircraftType)) || (flownType ? flownType[0] : null),
      airline: k ? text(k.airline) : null,
      home: k && k.home ? k.home : null,
      kept: !!k,
      flights: f.count,
      last: f.last,
    });
  }
  return out;
}

function groupsOf(registration) {
  return hangar.groups.filter((g) => Array.isArray(g.members) && g.members.includes(registration));
}

function shownAircraft() {
  const words = tidy(part("hangar-search").value);
  const inGroup = part("hangar-in").value;
  const group = inGroup ? hangar.groups.find((g) => g.id === inGroup) : null;
  let list = fleet(hangar, entries);
  if (group) list = list.filter((a) => group.members.includes(a.registration));
  if (words) {
    list = list.filter((a) =>
      [a.registration, a.type, a.airline, a.home && a.home.code].some((v) => typeof v === "string" && v.toUpperCase().includes(words)),
    );
  }
  const sort = part("hangar-sort").value;
  const byRegistration = (a, b) => (a.registration < b.registration ? -1 : a.registration > b.registration ? 1 : 0);
  if (sort === "flown") list.sort((a, b) => b.flights - a.flights || byRegistration(a, b));
  else if (sort === "recent") list.sort((a, b) => b.last - a.last || byRegistration(a, b));
  else list.sort(byRegistration);
  return list;
}

// ---- photos

function photoOf(registration) {
  if (!photos.has(registration)) {
    photos.set(
      registration,
      invoke("aircraft_photo", { registration }).then(
        (photo) => (photo && typeof photo.url === "string" ? photo : null),
        () => null,
      ),
    );
  }
  return photos.get(registration);
}

function credit(photo) {
  const who = text(photo.photographer) || "Photographer";
  const node = el("span", "hg-credit", `© ${who} · ${photo.provider || ""}`);
  if (typeof photo.link === "string") {
    node.classList.add("is-link");
    node.tabIndex = 0;
    node.setAttribute("role", "link");
    const open = (e) => {
      e.stopPropagation();
      invoke("open_photo_page", { url: photo.link }).catch(() => {});
    };
    node.addEventListener("click", open);
    node.addEventListener("keydown", (e) => {
      if (e.key === "Enter") open(e);
    });
  }
  return node;
}

function putPhoto(frame, registration) {
  photoOf(registration).then((photo) => {
    if (!photo || !frame.isConnected) return;
    const img = el("img", "hg-img");
    img.alt = "";
    img.decoding = "async";
    img.referrerPolicy = "no-referrer";
    img.src = photo.url;
    frame.classList.add("has-photo");
    frame.replaceChildren(img, credit(photo));
  });
}

// ---- the list

function card(a) {
  const frame = el("div", "hg-photo", icon("flight"));
  const lines = el("div", "hg-lines", [
    el("span", "hg-reg", a.registration),
    el("span", "hg-type", [a.type, a.airline].filter(Boolean).join(" · ") || "Type unknown"),
    el("span", "hg-sub", a.flights ? plural(a.flights, "flight") : "Not flown yet"),
  ]);
  const node = el("div", "hg-card", [frame, lines]);
  node.dataset.registration = a.registration;
  node.tabIndex = 0;
  node.setAttribute("role", "button");
  node.setAttribute("aria-label", a.registration);
  const menu = el("button", "m3-icon-btn hg-menu", icon("more_vert"));
  menu.type = "button";
  menu.setAttribute("aria-label", "Take out");
  menu.dataset.tooltip = "Take out of the hangar";
  menu.addEventListener("click", (e) => {
    e.stopPropagation();
    takeOut(a.registration);
  });
  node.append(menu);
  node.addEventListener("click", () => openAircraft(a.registration, node));
  node.addEventListener("keydown", (e) => {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      openAircraft(a.registration, node);
    }
  });
  putPhoto(frame, a.registration);
  return node;
}

function drawList() {
  const all = fleet(hangar, entries);
  putText(part("hangar-count"), all.length ? String(all.length) : "");
  const list = shownAircraft();
  settle();
  if (!list.length) {
    const words = all.length ? "No aircraft match" : "Aircraft you fly or add show here";
    part("hangar-list").replaceChildren(el("p", "hg-empty", words));
    return;
  }
  part("hangar-list").replaceChildren(...list.map(card));
}

function drawPickers() {
  const sort = part("hangar-sort");
  if (!sort.options.length) {
    for (const s of SORTS) sort.append(new Option(s.label, s.value));
    const chosen = keptPreference(SORT_KEY);
    sort.value = SORTS.some((s) => s.value === chosen) ? chosen : "flown";
  }
  const inGroup = part("hangar-in");
  const was = inGroup.value;
  inGroup.replaceChildren(new Option("Show every aircraft", ""), ...hangar.groups.map((g) => new Option(g.name, g.id)));
  inGroup.value = hangar.groups.some((g) => g.id === was) ? was : "";
}

// ---- groups

function groupRow(g) {
  const name = el("input", "m3-field hg-group-name");
  name.value = g.name;
  name.maxLength = 60;
  name.setAttribute("aria-label", "Group name");
  name.addEventListener("change", () => {
    invoke("rename_group", { id: g.id, name: name.value }).catch((error) => {
      name.value = g.name;
      couldnt("rename the group", error);
    });
  });
  const count = el("span", "hg-group-count", plural(g.members.length, "aircraft", "aircraft"));
  const remove = el("button", "m3-icon-btn", icon("delete"));
  remove.type = "button";
  remove.setAttribute("aria-label", "Delete the group");
  remove.addEventListener("click", () => invoke("delete_group", { id: g.id }).catch((error) => couldnt("delete the group", error)));
  const row = el("div", "hg-group", [icon("folder"), name, count, remove]);
  row.dataset.id = g.id;
  return row;
}

function drawGroups() {
  const box = part("hangar-groups");
  if (!hangar.groups.length) {
    box.replaceChildren(el("p", "hg-empty", "Groups you make show here"));
    return;
  }
  box.replaceChildren(...hangar.groups.map(groupRow));
}

function choosePane(name) {
  pane = name === "groups" ? "groups" : "list";
  for (const tab of part("hangar-tabs").querySelectorAll(".m3-tab")) tab.setAttribute("aria-selected", String(tab.value === pane));
  putHidden(part("hangar-pane-list"), pane !== "list");
  putHidden(part("hangar-pane-groups"), pane !== "groups");
}

// ---- an aircraft's page

async function takeOut(registration) {
  const answer = await window.M3.dialog({
    headline: `Take ${registration} out?`,
    symbol: "remove_circle",
    body: "It leaves the hangar and its groups. A flight in it later brings it back.",
    actions: [
      { label: "Cancel", value: false, autofocus: true },
      { label: "Take out", value: true, variant: "" },
    ],
  });
  if (answer !== true) return;
  try {
    await invoke("remove_aircraft", { registration });
    if (showing === registration) closeDetail();
  } catch (error) {
    couldnt("take the aircraft out", error);
  }
}

function homeForm(a) {
  const input = el("input", "m3-field hg-home-code");
  input.name = "home";
  input.maxLength = 8;
  input.placeholder = "ICAO code";
  input.setAttribute("aria-label", "Home airport");
  input.value = a.home ? a.home.code : "";
  const save = el("button", "m3-btn small tonal", "Set");
  save.type = "submit";
  const form = el("form", "hg-home", [input, save]);
  form.addEventListener("submit", (e) => {
    e.preventDefault();
    invoke("set_aircraft_home", { registration: a.registration, home: input.value }).catch((error) => couldnt("set the home", error));
  });
  return form;
}

function groupChoices(a) {
  if (!hangar.groups.length) return el("p", "hg-empty", "Make a group in Groups to sort aircraft into it");
  return el(
    "div",
    "hg-choices",
    hangar.groups.map((g) => {
      const box = el("input");
      box.type = "checkbox";
      box.checked = g.members.includes(a.registration);
      box.addEventListener("change", () =>
        invoke("set_in_group", { id: g.id, registration: a.registration, on: box.checked }).catch((error) => {
          box.checked = !box.checked;
          couldnt("change the group", error);
        }),
      );
      return el("label", "hg-choice", [box, el("span", null, g.name)]);
    }),
  );
}

function drawDetail(from) {
  const box = part("hangar-detail");
  const a = fleet(hangar, entries).find((x) => x.registration === showing) || {
    registration: showing,
    type: null,
    airline: null,
    home: null,
    kept: false,
    flights: 0,
    last: 0,
  };
  const back = el("button", "m3-icon-btn hg-back", icon("arrow_back"));
  back.type = "button";
  back.setAttribute("aria-label", "Back");
  back.addEventListener("click", closeDetail);
  const frame = el("div", "hg-photo hg-page-photo", icon("flight"));
  const home = a.home ? [a.home.code, a.home.name].filter(Boolean).join(" · ") : "No home airport";
  const words = el("div", "hg-page-words", [
    el("h2", "hg-page-reg", a.registration),
    el("p", "hg-type", [a.type, a.airline].filter(Boolean).join(" · ") || "Type unknown"),
    el("p", "hg-sub", a.flights ? plural(a.flights, "flight") : "Not flown yet"),
  ]);
  const take = el("button", "m3-btn small text hg-take-out", [icon("remove_circle"), "Take out"]);
  take.type = "button";
  take.addEventListener("click", () => takeOut(a.registration));
  box.replaceChildren(
    el("div", "hg-page-top", [back]),
    frame,
    words,
    el("section", "card hg-page-card", [el("h3", "card-label", [icon("home"), "Home"]), el("p", "hg-home-now", home), homeForm(a)]),
    el("section", "card hg-page-card", [el("h3", "card-label", [icon("folder"), "Groups"]), groupChoices(a)]),
    take,
  );
  putPhoto(frame, a.registration);
  if (from) arrive(from, box, frame);
}

// The card's photo flies to the page's place; the page's words wait till it has landed.
function arrive(from, page, to) {
  const start = from.querySelector(".hg-photo");
  const still = window.matchMedia("(prefers-reduced-motion: reduce)").matches || document.documentElement.classList.contains("perf-motion");
  if (!start || still || !page.animate) return;
  const a = start.getBoundingClientRect();
  const b = to.getBoundingClientRect();
  if (!a.width || !b.width) return;
  const panel = part("panel") || document.body;
  const box = panel.getBoundingClientRect();
  const fly = el("div", "hg-fly-frame");
  fly.append(start.cloneNode(true));
  Object.assign(fly.style, { left: `${a.left - box.left + panel.scrollLeft}px`, top: `${a.top - box.top + panel.scrollTop}px`, width: `${a.width}px`, height: `${a.height}px` });
  panel.append(fly);
  page.classList.add("is-arriving");
  const dx = b.left - a.left;
  const dy = b.top - a.top;
  const flight = fly.animate(
    [{ transform: "none" }, { transform: `translate(${dx}px, ${dy}px) scale(${b.width / a.width}, ${b.height / a.height})` }],
    { duration: 320, easing: "cubic-bezier(0.2, 0, 0, 1)", transformOrigin: "0 0" },
  );
  const done = () => {
    fly.remove();
    page.classList.remove("is-arriving");
  };
  flight.finished.then(done, done);
}

export function openAircraft(registration, from) {
  const key = tidy(registration);
  if (!key) return;
  showing = key;
  settle();
  putHidden(part("hangar-main"), true);
  putHidden(part("hangar-detail"), false);
  drawDetail(from instanceof Element ? from : null);
}

function closeDetail() {
  const was = showing;
  showing = null;
  putHidden(part("hangar-detail"), true);
  putHidden(part("hangar-main"), false);
  const card = part("hangar-list").querySelector(`.hg-card[data-registration="${CSS.escape(was || "")}"]`);
  if (card) {
    card.classList.add("is-arriving");
    setTimeout(() => card.classList.remove("is-arriving"), 220);
  }
}

// ---- the add form

function addForm() {
  const { dialog, form, close } = formDialog(
    "hg-add-dialog",
    "hg-add-title",
    `<form class="hg-add-form">
      <h2 id="hg-add-title" class="m3-title m3-dialog-headline">Add aircraft</h2>
      <label class="flight-dialog-field"><span>Registration</span><input class="m3-field" name="registration" maxlength="12" autocomplete="off" required /></label>
      <label class="flight-dialog-field"><span>Type</span><input class="m3-field" name="aircraftType" maxlength="32" autocomplete="off" /></label>
      <label class="flight-dialog-field"><span>Airline</span><input class="m3-field" name="airline" maxlength="64" autocomplete="off" /></label>
      <p class="hg-add-note" aria-live="polite"></p>
      <div class="m3-dialog-actions">
        <button class="m3-btn text" type="button" data-cancel>Cancel</button>
        <button class="m3-btn filled" type="submit">Add</button>
      </div>
    </form>`,
  );
  const fields = form.elements;
  const note = form.querySelector(".hg-add-note");
  const typed = { aircraftType: false, airline: false };
  for (const name of Object.keys(typed)) fields[name].addEventListener("input", () => (typed[name] = true));
  let looking = 0;
  let timer = 0;
  fields.registration.addEventListener("input", () => {
    clearTimeout(timer);
    const registration = fields.registration.value;
    timer = setTimeout(async () => {
      const mine = ++looking;
      let found = null;
      try {
        found = await invoke("look_up_aircraft", { registration });
      } catch {
        found = null;
      }
      if (mine !== looking || !found || !dialog.open) return;
      if (!typed.aircraftType && text(found.aircraftType)) fields.aircraftType.value = found.aircraftType;
      if (!typed.airline && text(found.airline)) fields.airline.value = found.airline;
      putText(note, text(found.model) ? found.model : "");
    }, 400);
  });
  form.addEventListener("submit", async (e) => {
    e.preventDefault();
    const value = (name) => (fields[name].value.trim() ? fields[name].value : null);
    try {
      await invoke("keep_aircraft", { registration: fields.registration.value, aircraftType: value("aircraftType"), airline: value("airline") });
      close();
    } catch (error) {
      putText(note, String(error));
    }
  });
  dialog.showModal();
}

// ---- loading

async function load() {
  const mine = ++asked;
  let answer = null;
  try {
    answer = await invoke("hangar");
  } catch {
    answer = null;
  }
  if (mine !== asked || !answer || typeof answer !== "object") return;
  hangar = {
    aircraft: Array.isArray(answer.aircraft) ? answer.aircraft : [],
    groups: Array.isArray(answer.groups) ? answer.groups.map((g) => ({ ...g, members: Array.isArray(g.members) ? g.members : [] })) : [],
    removed: answer.removed && typeof answer.removed === "object" ? answer.removed : {},
  };
  draw();
}

function draw() {
  drawPickers();
  drawList();
  drawGroups();
  if (showing) drawDetail(null);
}

if (section) {
  settle = tilt(part("hangar-list"), ".hg-card");
  part("hangar-add").addEventListener("click", addForm);
  part("hangar-tabs").addEventListener("click", (e) => {
    const tab = e.target instanceof Element ? e.target.closest(".m3-tab") : null;
    if (tab) choosePane(tab.value);
  });
  part("hangar-search").addEventListener("input", drawList);
  part("hangar-sort").addEventListener("change", () => {
    keepPreference(SORT_KEY, part("hangar-sort").value);
    drawList();
  });
  part("hangar-in").addEventListener("change", drawList);
  part("hangar-pane-groups").querySelector("form").addEventListener("submit", async (e) => {
    e.preventDefault();
    const name = e.target.elements.name;
    try {
      await invoke("make_group", { name: name.value });
      name.value = "";
    } catch (error) {
      couldnt("make the group", error);
    }
  });
  listen("hangar", load);
  onData((data) => {
    entries = Array.isArray(data.entries) ? data.entries : [];
    if (visible) draw();
  });
  drawPickers();
  choosePane("list");
  load();
}

// ---- the view

export function render() {}

export function shown() {
  visible = true;
  draw();
}

export function hidden() {
  visible = false;
  settle();
}
