// The Profile view: the pilot's own profile or another pilot's, as the site gives it. Another
// pilot's has the friendship and block buttons (and an administrator's taking away of the moderator
// type); the pilot's own has the editor, the pictures, the devices signed in and the people
// blocked. Everything the site sends goes in as text.
import { fillMenu, showCard } from "./achievements.js";
import { invoke } from "./bridge.js";
import { map } from "./mapref.js";
import { neighbour } from "./neighbours.js";
import { ago, button, couldnt, el, formDialog, num, plural, putHidden, putText } from "./shared.js";

const MARKUP = `
  <header class="view-head">
    <button id="profile-back" class="m3-icon-btn" type="button" aria-label="Back" data-tooltip="Back" hidden>
      <span class="m3-icon" aria-hidden="true">arrow_back</span>
    </button>
    <h1 id="profile-title" class="view-title">Profile</h1>
  </header>
  <div class="card profile-card">
    <div class="profile-who">
      <span id="profile-avatar" class="profile-avatar"></span>
      <div class="profile-names">
        <p id="profile-name" class="profile-name"></p>
        <p id="profile-handle" class="profile-handle"></p>
        <p id="profile-type" class="profile-type" hidden>Moderator</p>
      </div>
    </div>
    <p id="profile-bio" class="profile-bio" hidden></p>
    <p id="profile-facts" class="profile-facts"></p>
    <div id="profile-actions" class="profile-actions"></div>
    <p id="profile-status" class="profile-status" role="status" hidden></p>
  </div>
  <div class="card profile-live" id="profile-live" hidden></div>
  <div class="card">
    <h2 class="card-label">Achievements</h2>
    <ul id="profile-achievements" class="profile-achievements"></ul>
  </div>
  <div class="card">
    <h2 class="card-label">Flights</h2>
    <ul id="profile-flights" class="profile-flights"></ul>
  </div>
`;

const part = (id) => document.getElementById(id);
// The main page gives the view its own box; the popped-out panel fills the section.
const host = part("profile-view") || part("view-profile");
if (host && !host.firstElementChild) host.innerHTML = MARKUP;

// The members the editor offers, as the site names them.
const EDITED = [
  ["name", "Name"],
  ["handle", "Handle"],
  ["pronouns", "Pronouns"],
  ["bio", "About you"],
];

let subject = null;
let shownProfile = null;
let asked = 0;
let back = () => {};
let showPlane = () => {};

const text = (value) => (typeof value === "string" ? value.trim() : "");
const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
const accountOf = (profile) => (isObject(profile) && isObject(profile.account) ? profile.account : {});

function status(words) {
  putText(part("profile-status"), words);
  putHidden(part("profile-status"), !words);
}

function facts(profile) {
  const said = [];
  const xp = isObject(profile.xp) ? profile.xp : null;
  if (xp && Number.isInteger(xp.level)) said.push(`Level ${xp.level}`);
  if (xp && Number.isFinite(xp.total)) said.push(`${num(xp.total)} XP`);
  if (Number.isInteger(profile.friends)) said.push(plural(profile.friends, "friend"));
  return said.join(" · ");
}

// The friendship button's words and what pressing it asks of the site.
const FRIENDSHIP = {
  none: ["Add friend", "person_add", true],
  asking: ["Accept request", "person_add", true],
  asked: ["Take back request", "person_remove", false],
  friends: ["Unfriend", "person_remove", false],
};

function drawActions(profile) {
  const actions = part("profile-actions");
  actions.replaceChildren();
  const account = accountOf(profile);
  const handle = text(account.handle);
  if (profile.me === true) {
    const pictures = button("Pictures", "add_photo_alternate", "text", () => showPictures());
    pictures.id = "profile-pictures";
    actions.append(
      button("Edit profile", "edit", "tonal", () => editMine()),
      pictures,
      button("Devices", "devices", "text", () => showDevices()),
      button("Blocked", "block", "text", () => showBlocked()),
    );
    return;
  }
  if (!handle) return;
  const [label, symbol, askThem] = FRIENDSHIP[profile.friendship] || FRIENDSHIP.none;
  const friendship = button(label, symbol, "tonal", () => befriend(handle, askThem));
  friendship.id = "profile-friendship";
  const blocking = button(profile.blocked === true ? "Unblock" : "Block", "block", "text", () =>
    block(handle, profile.blocked !== true),
  );
  blocking.id = "profile-block";
  actions.append(friendship, blocking);
  if (profile.admin === true && account.type === "tester") {
    const tester = button("Take away moderator", "remove_moderator", "text", () => untest(handle));
    tester.id = "profile-tester";
    actions.append(tester);
  }
}

function drawLive(profile) {
  const live = part("profile-live");
  const flight = isObject(profile.live) ? profile.live : null;
  live.replaceChildren();
  putHidden(live, !flight);
  if (!flight) return;
  const words = [text(flight.callsign), text(flight.from) && text(flight.to) ? `${text(flight.from)} → ${text(flight.to)}` : ""]
    .filter(Boolean)
    .join(" · ");
  const showing = button("Show on the map", "flight", "text", () => showPlane(flight));
  live.append(el("p", "profile-live-words", "Flying now" + (words ? ": " + words : "")), showing);
}

const openTip = (key) => window.dispatchEvent(new CustomEvent("open-tip", { detail: key }));

function drawAchievements(profile) {
  const list = part("profile-achievements");
  const achievements = isObject(profile.achievements) ? profile.achievements : {};
  const showcase = Array.isArray(achievements.showcase) ? achievements.showcase.filter(isObject) : [];
  fillMenu(list, showcase, profile.me === true ? openTip : null);
  if (!showcase.length) list.append(el("li", "profile-none", "None pinned yet"));
}

// Flights listed a page at a time; the map gets them all at once.
const PAGE = 50;

function flightRow(f) {
  const route = [text(f.origin?.code ?? f.origin), text(f.destination?.code ?? f.destination)].filter(Boolean).join(" → ");
  const item = el("li", "profile-flight", [el("span", "profile-flight-route", route || "A flight")]);
  if (Number.isFinite(f.start)) item.append(el("span", "profile-flight-when", ago(f.start)));
  if (text(f.id)) {
    item.dataset.id = text(f.id);
    item.tabIndex = 0;
  }
  return item;
}

function listFlights(list, flights, from) {
  const rows = document.createDocumentFragment();
  for (const f of flights.slice(from, from + PAGE)) rows.append(flightRow(f));
  const left = flights.length - from - PAGE;
  if (left > 0) {
    const more = el("li", "profile-more", [
      button("Show more", "expand_more", "text", () => {
        more.remove();
        listFlights(list, flights, from + PAGE);
      }),
    ]);
    rows.append(more);
  }
  list.append(rows);
}

function drawFlights(profile) {
  const list = part("profile-flights");
  list.replaceChildren();
  const flights = Array.isArray(profile.flights) ? profile.flights.filter(isObject) : [];
  if (flights.length) listFlights(list, flights, 0);
  else list.append(el("li", "profile-none", profile.flights === null ? "Kept to friends" : "No flights yet"));
  map?.profileFlights?.(flights);
}

function draw(profile) {
  shownProfile = isObject(profile) ? profile : null;
  const p = shownProfile || {};
  const account = accountOf(p);
  const handle = text(account.handle);
  const avatars = neighbour("avatar");
  part("profile-avatar").innerHTML = avatars && shownProfile ? avatars.avatar(account, "profile-avatar-img") : "";
  putText(part("profile-name"), text(account.name) || handle);
  putText(part("profile-handle"), handle ? "@" + handle : "");
  putHidden(part("profile-type"), account.type !== "tester");
  putText(part("profile-bio"), text(account.bio));
  putHidden(part("profile-bio"), !text(account.bio));
  putText(part("profile-facts"), shownProfile ? facts(p) : "");
  drawActions(p);
  drawLive(p);
  drawAchievements(p);
  drawFlights(p);
}

async function befriend(handle, askThem) {
  try {
    const answer = await invoke("befriend", { handle, askThem });
    if (shownProfile && isObject(answer) && typeof answer.friendship === "string") {
      shownProfile.friendship = answer.friendship;
      drawActions(shownProfile);
    }
  } catch (error) {
    couldnt(askThem ? "ask them" : "change the friendship", error);
  }
}

async function block(handle, on) {
  try {
    await invoke("block", { handle, on });
    if (shownProfile) {
      shownProfile.blocked = on;
      drawActions(shownProfile);
    }
  } catch (error) {
    couldnt(on ? "block them" : "unblock them", error);
  }
}

async function untest(handle) {
  try {
    const account = await invoke("set_tester", { handle, on: false });
    if (shownProfile && isObject(account)) {
      shownProfile.account = account;
      draw(shownProfile);
    }
  } catch (error) {
    couldnt("take the moderator type away", error);
  }
}

// The view's section, hidden while another view shows: the site is asked only for a profile seen.
const section = () => part("view-profile");
let loaded = false;

export function render() {}

export function shown() {
  if (!loaded) ask();
}

export function hidden() {
  map?.lightProfile?.(null);
}

export function open(handle) {
  subject = typeof handle === "string" && handle ? handle : null;
  asked++;
  loaded = false;
  putHidden(part("profile-back"), subject === null);
  putText(part("profile-title"), subject === null ? "Profile" : "@" + subject);
  draw(null);
  status("");
  if (section() && !section().hidden) ask();
}

async function ask() {
  loaded = true;
  const mine = ++asked;
  status("Asking the site…");
  try {
    const profile = await invoke("profile", subject === null ? {} : { handle: subject });
    if (mine !== asked) return;
    status("");
    draw(profile);
  } catch (error) {
    if (mine !== asked) return;
    status(`Couldn't show the profile: ${error}`);
  }
}

export const showing = () => subject;

export function onBack(callback) {
  back = callback;
}

export function onShowPlane(callback) {
  showPlane = callback;
}

export function openAchievementsAt(key) {
  showCard(part("profile-achievements"), key);
}

export function select(id) {
  for (const item of part("profile-flights").children) item.classList.toggle("is-selected", item.dataset.id === id);
  map?.lightProfile?.(id);
  map?.pickProfile?.(id);
}

// The site's account record after a change, over what the profile showed of the account.
function takeAccount(account) {
  if (!shownProfile || !isObject(account)) return;
  shownProfile.account = { ...accountOf(shownProfile), ...account };
  draw(shownProfile);
}

// The profile's pictures: each kind as the site names it, what it's called here, and the size it
// goes up at.
const PICTURES = [
  ["avatar", "Picture", 512, 512],
  ["banner", "Banner", 1500, 500],
  ["background", "Background", 1920, 1080],
];

function sendPicture(kind, bytes, type) {
  return invoke("profile_picture", bytes, { headers: { kind, "picture-type": type } });
}

// A picked picture placed by the crop dialog, checked, cut to size and put up.
async function putUp(kind, file) {
  const [, label, width, height] = PICTURES.find(([k]) => k === kind);
  const crop = neighbour("crop");
  const check = neighbour("picture");
  try {
    const placed = await crop.position(file, { width, height, title: `Your ${label.toLowerCase()}`, save: "Put it up" });
    if (!placed) return;
    status("Checking the picture…");
    const { bytes, type } = await check.picture(file, { width, height, crop: placed });
    status("Putting it up…");
    takeAccount(await sendPicture(kind, bytes, type));
    status("");
  } catch (error) {
    status("");
    couldnt(`put up your ${label.toLowerCase()}`, error);
  }
}

async function takeDown(kind) {
  const [, label] = PICTURES.find(([k]) => k === kind);
  try {
    takeAccount(await sendPicture(kind, new Uint8Array(0), ""));
  } catch (error) {
    couldnt(`take down your ${label.toLowerCase()}`, error);
  }
}

function showPictures() {
  const { dialog, form, close } = formDialog(
    "profile-pictures",
    "profile-pictures-title",
    `<form method="dialog"><h2 id="profile-pictures-title">Your pictures</h2><ul class="list-rows"></ul>` +
      `<div class="m3-dialog-actions"><button class="m3-btn" type="button" data-cancel>Close</button></div></form>`,
  );
  const rows = PICTURES.map(([kind, label]) => {
    const picker = el("input");
    picker.type = "file";
    picker.accept = "image/png,image/jpeg,image/webp,image/gif";
    picker.hidden = true;
    picker.dataset.kind = kind;
    picker.addEventListener("change", () => {
      const [file] = picker.files;
      if (!file) return;
      close();
      putUp(kind, file);
    });
    const choose = button("Choose…", "upload", "tonal", () => picker.click());
    choose.dataset.kind = kind;
    const down = button("Take down", "delete", "text", () => {
      close();
      takeDown(kind);
    });
    down.dataset.kind = kind;
    return el("li", "picture-row", [el("span", "picture-name", label), el("span", "picture-buttons", [choose, down]), picker]);
  });
  form.querySelector(".list-rows").replaceChildren(...rows);
  dialog.showModal();
  return dialog;
}

// The fields a refusal names, each marked with the site's words for it.
function markRefused(form, errors) {
  for (const [key] of EDITED) {
    const input = form.elements[key];
    const said = errors[key];
    const note = form.querySelector(`[data-error-for="${key}"]`);
    const wrong = said !== undefined && said !== null;
    input.setAttribute("aria-invalid", String(wrong));
    putText(note, wrong ? String(said) : "");
    putHidden(note, !wrong);
  }
}

export function editMine() {
  const account = accountOf(shownProfile);
  const fields = EDITED.map(
    ([key, label]) =>
      `<label class="m3-field"><span class="m3-field-label">${label}</span>` +
      (key === "bio" ? `<textarea name="${key}" rows="3"></textarea>` : `<input name="${key}" type="text" />`) +
      `<span class="m3-field-error" data-error-for="${key}" hidden></span></label>`,
  ).join("");
  const { dialog, form, close } = formDialog(
    "profile-editor",
    "profile-editor-title",
    `<form method="dialog"><h2 id="profile-editor-title">Your profile</h2>${fields}` +
      `<p class="profile-editor-status" role="status" hidden></p>` +
      `<div class="m3-dialog-actions"><button class="m3-btn" type="button" data-cancel>Cancel</button>` +
      `<button class="m3-btn filled" type="submit">Save</button></div></form>`,
  );
  const was = {};
  for (const [key] of EDITED) {
    was[key] = typeof account[key] === "string" ? account[key] : "";
    form.elements[key].value = was[key];
  }
  const said = form.querySelector(".profile-editor-status");
  form.addEventListener("submit", async (e) => {
    e.preventDefault();
    const changes = {};
    for (const [key] of EDITED) {
      if (form.elements[key].value !== was[key]) changes[key] = form.elements[key].value;
    }
    if (!Object.keys(changes).length) {
      close();
      return;
    }
    try {
      const saved = await invoke("edit_profile", { changes });
      close();
      takeAccount(saved);
    } catch (refusal) {
      const errors = isObject(refusal) && isObject(refusal.errors) ? refusal.errors : {};
      markRefused(form, errors);
      const sentence = isObject(refusal) ? text(refusal.error) : String(refusal);
      putText(said, sentence);
      putHidden(said, !sentence);
    }
  });
  dialog.showModal();
  return dialog;
}

// A dialog listing what `command` answers, one row each, with `none` said when it's empty.
function listDialog(className, title, command, row, none) {
  const { dialog, form } = formDialog(
    className,
    className + "-title",
    `<form method="dialog"><h2 id="${className}-title"></h2><p class="list-status" role="status">Asking the site…</p>` +
      `<ul class="list-rows"></ul><div class="m3-dialog-actions">` +
      `<button class="m3-btn" type="button" data-cancel>Close</button></div></form>`,
  );
  putText(form.querySelector("h2"), title);
  const rows = form.querySelector(".list-rows");
  const note = form.querySelector(".list-status");
  const say = (words) => {
    putText(note, words);
    putHidden(note, !words);
  };
  // A row's button that asks the site and takes the row away once it's done.
  const dropping = (item, label, symbol, call) =>
    button(label, symbol, "text", async () => {
      try {
        await call();
        item.remove();
        if (!rows.children.length) say(none);
      } catch (error) {
        say(`Couldn't ${label.toLowerCase()}: ${error}`);
      }
    });
  dialog.showModal();
  invoke(command).then(
    (answer) => {
      const list = Array.isArray(answer) ? answer.filter(isObject) : [];
      rows.replaceChildren(...list.map((entry) => row(entry, dropping)));
      say(list.length ? "" : none);
    },
    (error) => say(`Couldn't list them: ${error}`),
  );
  return dialog;
}

function sessionRow(session, dropping) {
  const words = [text(session.device) || (session.kind === "app" ? "Tailbeacon" : "A browser")];
  if (session.current === true) words.push("this one");
  else if (Number.isFinite(session.used)) words.push("used " + ago(session.used));
  const item = el("li", "device-row", [el("span", "device-name", words.join(" · "))]);
  if (session.current !== true && typeof session.id === "string") {
    item.append(dropping(item, "Sign out", "logout", () => invoke("sign_out_session", { id: session.id })));
  }
  return item;
}

export function showDevices() {
  return listDialog("profile-devices", "Devices signed in", "account_sessions", sessionRow, "No other devices");
}

function blockedRow(person, dropping) {
  const handle = text(person.handle);
  const item = el("li", "blocked-row", [el("span", "blocked-name", text(person.name) || "@" + handle)]);
  if (handle) item.append(dropping(item, "Unblock", "block", () => invoke("block", { handle, on: false })));
  return item;
}

function showBlocked() {
  return listDialog("profile-blocked", "Blocked", "blocked_people", blockedRow, "Nobody's blocked");
}

part("profile-flights")?.addEventListener("click", (e) => {
  const row = e.target instanceof Element ? e.target.closest(".profile-flight[data-id]") : null;
  if (row) select(row.dataset.id);
});

part("profile-back")?.addEventListener("click", () => {
  asked++;
  back(subject, "profile");
});
