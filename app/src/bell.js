// The bell in the top bar: what is new for the pilot, with a count on it, and nothing that pops up
// or makes a sound. What the flights earned and the blog's posts belong to the handle they came
// with, and show only while that pilot is signed in.
import { invoke, listen } from "./bridge.js";
import { neighbour } from "./neighbours.js";
import { esc, growFrom, icon, num, putAttribute, putHidden, putText } from "./shared.js";

const KEY = "tbn.bell";
const SLUG = /^[a-z0-9]+(?:-[a-z0-9]+)*$/;
const MOST_EARNED = 30;
const MOST_FLIGHTS = 30;
const MOST_POSTS = 5;
const MOST_SEEN = 30;

const DEFAULTS = {
  earned: [],
  read: 0,
  flights: null,
  newsRead: null,
  blog: [],
  blogSeen: [],
  iconsRead: [],
  iconsDone: [],
};

function load() {
  let stored = null;
  try {
    stored = JSON.parse(localStorage.getItem(KEY) || "null");
  } catch {
    stored = null;
  }
  const out = { ...DEFAULTS };
  if (!stored || typeof stored !== "object") return out;
  for (const [name, fallback] of Object.entries(DEFAULTS)) {
    const value = stored[name];
    if (Array.isArray(fallback) ? Array.isArray(value) : name === "read" ? Number.isFinite(value) : value !== undefined) {
      out[name] = value;
    }
  }
  if (out.flights !== null && !Array.isArray(out.flights)) out.flights = null;
  return out;
}

let kept = load();
let state = null;
let requests = [];
let requestsWanted = null;

function save() {
  try {
    localStorage.setItem(KEY, JSON.stringify(kept));
  } catch {
    // Kept in memory until the program closes.
  }
}

const bellButton = () => document.getElementById("top-bell");
const menu = () => document.getElementById("bell-menu");
const handleOf = (s) => (s && s.account && s.account.account && s.account.account.handle) || null;
const isOpen = () => !menu().hidden;

function addEarned(items) {
  const fresh = items.filter((item) => !kept.earned.some((e) => e.id === item.id));
  if (!fresh.length) return;
  kept.earned = [...fresh, ...kept.earned].slice(0, MOST_EARNED);
}

const endsOf = (f) => {
  const code = (end) => (typeof end === "string" ? end : end && end.code) || null;
  const from = code(f.from);
  const to = code(f.to);
  return from || to ? `${from || "?"} → ${to || "?"}` : null;
};

function takeFlight(s, handle) {
  const last = s.logbook.last;
  if (kept.flights === null) {
    kept.flights = last && last.id ? [last.id] : [];
    save();
    return;
  }
  if (!last || !last.id || !last.xp || !handle || kept.flights.includes(last.id)) return;
  kept.flights = [last.id, ...kept.flights].slice(0, MOST_FLIGHTS);
  const t = Date.now();
  const xp = typeof last.xp === "object" ? last.xp.xp : last.xp;
  const items = [];
  if (Number.isFinite(xp)) {
    items.push({
      id: "xp:" + last.id,
      kind: "xp",
      who: handle,
      title: `+${num(xp)} XP`,
      sub: [last.callsign, endsOf(last)].filter(Boolean).join(" · "),
      t,
      flight: last.id,
    });
  }
  const up = typeof last.xp === "object" ? last.xp.levelUp : null;
  const levelNow = Number.isFinite(up) ? up : up ? s.account.account.level : null;
  if (Number.isFinite(levelNow)) {
    items.push({
      id: `level:${handle}:${levelNow}`,
      kind: "level",
      who: handle,
      title: `Level ${levelNow}`,
      sub: "You've gone up a level",
      t,
      level: levelNow,
    });
  }
  addEarned(items);
  save();
}

function takePost(s, handle) {
  const post = s.pilots && s.pilots.blog;
  if (!handle || !post || typeof post !== "object" || !post.title || !SLUG.test(post.slug || "")) return;
  const shown = kept.blog.find((b) => b.id === post.id && b.who === handle);
  let changed = false;
  if (shown && (shown.slug !== post.slug || shown.title !== post.title)) {
    shown.slug = post.slug;
    shown.title = post.title;
    changed = true;
  }
  const seen = `${handle}:${post.id}`;
  if (!kept.blogSeen.includes(seen)) {
    kept.blogSeen = [seen, ...kept.blogSeen].slice(0, MOST_SEEN);
    kept.blog = [{ id: post.id, slug: post.slug, title: post.title, who: handle, t: Date.now() }, ...kept.blog].slice(
      0,
      MOST_POSTS,
    );
    changed = true;
  }
  if (changed) save();
}

function claimable() {
  const icons = neighbour("appicon");
  const ids = icons ? icons.claimsNow() || [] : [];
  return ids.filter((id) => !kept.iconsDone.includes(id));
}

function news() {
  const welcome = neighbour("welcome");
  const n = welcome ? welcome.news() : null;
  return n && n.version ? n : null;
}

function waitingUpdate() {
  const update = neighbour("update");
  return update && state ? update.waiting(state) : null;
}

function mine(list) {
  const handle = handleOf(state);
  return handle ? list.filter((item) => item.who === handle) : [];
}

function count() {
  if (!state) return 0;
  let n = 0;
  if (handleOf(state)) {
    n += (state.friends && state.friends.requests) || 0;
    n += (state.group && Array.isArray(state.group.invites) && state.group.invites.length) || 0;
  }
  if (waitingUpdate()) n += 1;
  n += mine(kept.earned).filter((item) => item.t > kept.read).length;
  n += mine(kept.blog).filter((post) => post.t > kept.read).length;
  const fresh = news();
  if (fresh && fresh.version !== kept.newsRead) n += 1;
  n += claimable().filter((id) => !kept.iconsRead.includes(id)).length;
  return n;
}

function drawCount() {
  const n = count();
  const badge = document.getElementById("bell-badge");
  putHidden(badge, n === 0);
  putText(badge, n > 9 ? "9+" : String(n));
  putAttribute(bellButton(), "aria-label", n ? `Notifications: ${n}` : "Notifications");
}

function askRequests() {
  const n = (state && state.friends && state.friends.requests) || 0;
  if (!handleOf(state) || n === 0) {
    requests = [];
    return Promise.resolve();
  }
  return invoke("friends").then(
    (answer) => {
      requests = answer && Array.isArray(answer.asking) ? answer.asking : [];
      if (isOpen()) draw();
    },
    () => {},
  );
}

// ---- the menu

function avatarHtml(p) {
  const avatar = neighbour("avatar");
  return avatar ? avatar.avatar(p, "bell-avatar") : `<span class="m3-icon" aria-hidden="true">person</span>`;
}

function row({ pic, title, line, end, opens }) {
  const div = document.createElement("div");
  div.className = "bell-row";
  if (opens) {
    div.setAttribute("role", "button");
    div.tabIndex = 0;
  }
  div.innerHTML =
    `<span class="bell-pic">${pic}</span>` +
    `<span class="bell-text"><span class="bell-title">${esc(title)}</span>` +
    (line ? `<span class="bell-line">${esc(line)}</span>` : "") +
    `</span><span class="bell-end"></span>`;
  for (const b of end || []) div.querySelector(".bell-end").append(b);
  if (opens) {
    div.addEventListener("click", (e) => {
      if (e.target instanceof Element && e.target.closest("button")) return;
      opens();
    });
    div.addEventListener("keydown", (e) => {
      if (e.target === div && (e.key === "Enter" || e.key === " ")) {
        e.preventDefault();
        div.click();
      }
    });
  }
  return div;
}

const symbol = (name) => `<span class="m3-icon" aria-hidden="true">${esc(name)}</span>`;

function small(label, variant, onClick) {
  const b = document.createElement("button");
  b.type = "button";
  b.className = "m3-btn small" + (variant ? " " + variant : "");
  b.textContent = label;
  b.addEventListener("click", (e) => {
    e.stopPropagation();
    onClick();
  });
  return b;
}

function section(title, rows, action) {
  const s = document.createElement("section");
  s.className = "bell-section";
  const head = document.createElement("div");
  head.className = "bell-head";
  head.append(document.createTextNode(title));
  if (action) head.append(small(action[0], "text", action[1]));
  s.append(head, ...rows);
  return s;
}

function afterAction() {
  draw();
  drawCount();
}

function sections() {
  const out = [];
  const signedIn = !!handleOf(state);
  const friends = neighbour("friends");
  const group = neighbour("group");
  if (signedIn) {
    const asking = requests.filter((r) => r && r.handle);
    if (asking.length) {
      out.push(
        section(
          "Friend requests",
          asking.map((r) =>
            row({
              pic: avatarHtml(r),
              title: r.name || "@" + r.handle,
              line: "Wants to be friends",
              end: ["yes", "no"].map((answer) =>
                small(answer === "yes" ? "Accept" : "Decline", answer === "yes" ? "" : "text", () => {
                  friends?.answer(r.handle, answer);
                  requests = requests.filter((x) => x !== r);
                  afterAction();
                }),
              ),
            }),
          ),
        ),
      );
    }
    const invites = (state.group && Array.isArray(state.group.invites) && state.group.invites) || [];
    if (invites.length) {
      out.push(
        section(
          "Asked to fly",
          invites.map((inv) =>
            row({
              pic: avatarHtml(inv.host || {}),
              title: (inv.host && inv.host.name) || "Someone",
              line: `Asks you to fly ${endsOf({ from: inv.origin, to: inv.destination }) || ""}`.trim(),
              end: [
                small("Join", "", () => {
                  close();
                  group?.join(inv.id);
                }),
                small("Decline", "text", () => {
                  group?.decline(inv.id);
                  afterAction();
                }),
              ],
            }),
          ),
        ),
      );
    }
  }
  const update = waitingUpdate();
  if (update) {
    const held = neighbour("update").held();
    const offer = () => {
      close();
      neighbour("update").offer(update);
    };
    out.push(
      section("Update", [
        row({
          pic: symbol("system_update"),
          title: `Version ${update.version} is out`,
          line: held
            ? "It waits till you've landed and parked: the app closes while it installs"
            : "It closes while it installs, then opens again",
          end: [small(held ? "What's new" : "Update", "tonal", offer)],
        }),
      ]),
    );
  }
  const fresh = news();
  if (fresh && Array.isArray(fresh.rows) && fresh.rows.length) {
    const welcome = neighbour("welcome");
    out.push(
      section(
        "New in " + fresh.version,
        fresh.rows.map(([go, sym, name, about]) =>
          row({
            pic: symbol(sym),
            title: name,
            line: about,
            end: [icon("chevron_right")],
            opens: () => {
              close();
              welcome.go(go);
            },
          }),
        ),
        [
          "Dismiss",
          () => {
            welcome.done();
            afterAction();
          },
        ],
      ),
    );
  }
  const posts = mine(kept.blog);
  if (posts.length) {
    out.push(
      section(
        "On the blog",
        posts.map((post) =>
          row({
            pic: symbol("article"),
            title: "New on the blog: " + post.title,
            line: "Read it on the site",
            end: [icon("open_in_new")],
            opens: () => {
              close();
              kept.blog = kept.blog.filter((b) => b !== post);
              save();
              drawCount();
              if (SLUG.test(post.slug)) invoke("open_on_site", { path: "/blog/" + post.slug }).catch(() => {});
            },
          }),
        ),
        [
          "Dismiss",
          () => {
            kept.blog = kept.blog.filter((b) => b.who !== handleOf(state));
            save();
            afterAction();
          },
        ],
      ),
    );
  }
  const icons = claimable();
  if (icons.length) {
    out.push(
      section(
        "Limited edition",
        icons.map((id) =>
          row({
            pic: symbol("featured_seasonal_and_gifts"),
            title: id === "christmas-2026" ? "A limited-edition Christmas icon is here" : "A limited-edition app icon is here",
            line: "Claim it in Settings, Appearance",
            end: [icon("chevron_right")],
            opens: () => {
              close();
              window.dispatchEvent(new CustomEvent("open-settings", { detail: "appearance#app-icons" }));
            },
          }),
        ),
        [
          "Dismiss",
          () => {
            kept.iconsDone = [...new Set([...kept.iconsDone, ...icons])];
            save();
            afterAction();
          },
        ],
      ),
    );
  }
  const earned = mine(kept.earned);
  if (earned.length) {
    const levels = neighbour("levels");
    out.push(
      section(
        "What you've earned",
        earned.map((item) =>
          row({
            pic:
              item.kind === "level" && levels
                ? levels.levelBadge(item.level, "bell-level")
                : symbol(item.kind === "xp" ? "military_tech" : item.icon || "emoji_events"),
            title: item.title,
            line: item.sub,
            end: [icon("chevron_right")],
            opens: () => {
              close();
              if (item.flight) window.dispatchEvent(new CustomEvent("open-flight", { detail: item.flight }));
              else if (item.kind === "achievement" && neighbour("welcome")) neighbour("welcome").openAchievements();
              else window.dispatchEvent(new CustomEvent("open-profile", { detail: null }));
            },
          }),
        ),
        [
          "Clear",
          () => {
            kept.earned = kept.earned.filter((e) => e.who !== handleOf(state));
            save();
            afterAction();
          },
        ],
      ),
    );
  }
  return out;
}

// The open menu is drawn again with each State; what it shows is put in only when it changed, so
// that a pointer on it isn't lost every second in flight.
function draw() {
  const m = menu();
  const list = sections();
  const shown = [...m.children];
  if (list.length && list.length === shown.length && list.every((node, i) => node.isEqualNode(shown[i]))) return;
  m.replaceChildren(...list);
  if (!list.length) {
    m.innerHTML = `<div class="bell-nothing">${symbol("notifications_none")}<span>Nothing new</span></div>`;
  }
}

function open() {
  const m = menu();
  askRequests();
  draw();
  m.hidden = false;
  bellButton().setAttribute("aria-expanded", "true");
  growFrom(m, bellButton());
  kept.read = Date.now();
  const fresh = news();
  if (fresh) kept.newsRead = fresh.version;
  kept.iconsRead = [...new Set([...kept.iconsRead, ...claimable()])];
  save();
  drawCount();
}

function close() {
  menu().hidden = true;
  bellButton().setAttribute("aria-expanded", "false");
}

export function render(s) {
  const wanted = (s.friends && s.friends.requests) || 0;
  state = s;
  const handle = handleOf(s);
  if (s.logbook) takeFlight(s, handle);
  takePost(s, handle);
  if (wanted !== requestsWanted) {
    requestsWanted = wanted;
    askRequests();
  }
  if (isOpen()) draw();
  drawCount();
}

export function init() {
  bellButton().addEventListener("click", () => (isOpen() ? close() : open()));
  document.addEventListener(
    "pointerdown",
    (e) => {
      if (isOpen() && !menu().contains(e.target) && !bellButton().contains(e.target)) close();
    },
    true,
  );
  document.addEventListener("keydown", (e) => {
    if (e.key !== "Escape" || !isOpen()) return;
    e.preventDefault();
    e.stopPropagation();
    close();
    bellButton().focus();
  });
  listen("achievements", (list) => {
    const handle = handleOf(state);
    if (!handle || !Array.isArray(list)) return;
    const t = Date.now();
    addEarned(
      list
        .filter((a) => a && a.name)
        .map((a) => ({
          id: `achievement:${handle}:${a.key || a.name}`,
          kind: "achievement",
          who: handle,
          title: a.name,
          sub: "Achievement" + (Number.isFinite(a.xp) && a.xp ? ` · +${num(a.xp)} XP` : ""),
          t,
          icon: typeof a.icon === "string" && /^[a-z0-9_]+$/.test(a.icon) ? a.icon : null,
        })),
    );
    save();
    if (isOpen()) draw();
    drawCount();
  });
  window.addEventListener("app-icon-claims", () => {
    if (isOpen()) draw();
    drawCount();
  });
}
