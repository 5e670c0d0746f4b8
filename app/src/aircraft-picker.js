// The aircraft type list: asked once per page, it names types and describes them for the pages,
// and the picker searches it. The Flights tab opens the picker over the types of an airport's
// routes, with a row for no type in particular and the pilot's own type on top.
import { invoke } from "./bridge.js";
import { KIND_NAMES, planeSvg } from "./map-planes.js";
import { el, icon, num, plural } from "./shared.js";
import { data } from "./store.js";

const MOST_ROWS = 100;
const DESIGNATOR = /^[A-Z][A-Z0-9]{1,3}$/;
const WAKES = { L: "Light", M: "Medium", H: "Heavy", J: "Super", "L/M": "Light/medium" };
// Kinds that airlines fly, so that a type without its own answer is assumed to have figures.
const AIRLINE_KINDS = new Set(["twinprop", "jet", "wide", "quad"]);

let asked = null;
let byCode = new Map();

const searchText = (t) => `${t.code} ${t.name} ${t.maker || ""}`.toLowerCase();

// The list, each type with its search text; a failure is forgotten so that the next use asks again.
export function aircraftList() {
  if (!asked) {
    asked = invoke("aircraft_types").then(
      (types) => {
        const list = (Array.isArray(types) ? types : []).map((t) => ({ ...t, search: searchText(t) }));
        byCode = new Map(list.map((t) => [t.code, t]));
        return list;
      },
      (error) => {
        asked = null;
        throw error;
      },
    );
  }
  return asked;
}

export async function typeOf(code) {
  const wanted = typeof code === "string" ? code.trim().toUpperCase() : "";
  if (!wanted) return null;
  try {
    await aircraftList();
  } catch {
    return null;
  }
  return byCode.get(wanted) || null;
}

export async function typeName(code) {
  const type = await typeOf(code);
  return type ? type.name : null;
}

export function about(type) {
  if (!type) return "";
  const parts = [];
  if (KIND_NAMES[type.kind]) parts.push(KIND_NAMES[type.kind]);
  if (type.engines && type.engine) {
    const engine = type.kind === "heli" && type.engine === "turboprop" ? "turboshaft" : type.engine;
    parts.push(`${type.engines} ${engine}${type.engines > 1 ? "s" : ""}`);
  }
  if (type.wake) parts.push(`${WAKES[type.wake] || type.wake} wake`);
  return parts.join(" · ");
}

// The types found for the query, the best first: the code itself, a code it starts, a word of the
// name it starts, then the rest, each rank in code order.
function search(types, query) {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  const first = words[0];
  const rank = (t) => {
    const code = t.code.toLowerCase();
    if (code === first) return 0;
    if (code.startsWith(first)) return 1;
    if (t.name.toLowerCase().split(/[ -]/).some((w) => w.startsWith(first))) return 2;
    return 3;
  };
  return types
    .filter((t) => words.every((w) => t.search.includes(w)))
    .map((t) => ({ t, r: rank(t) }))
    .sort((a, b) => a.r - b.r)
    .map(({ t }) => t);
}

// The first five distinct designators of the logbook that are among `types`.
function flownLately(types) {
  const known = new Set(types.map((t) => t.code));
  const seen = [];
  for (const entry of data.entries || []) {
    const code = typeof entry.model === "string" ? entry.model.trim().toUpperCase() : "";
    if (code && known.has(code) && !seen.includes(code)) seen.push(code);
    if (seen.length === 5) break;
  }
  return seen;
}

const head = (text) => ({ head: text });
const note = (text) => ({ note: text });
const typeRow = (type) => ({ value: type.code, type });

// The rows of the list for the query: headings, notes and rows to choose from.
function rowsFor(list, options, query) {
  const offered = (options.offered || []).map((o) => {
    const listed = byCode.get(o.code);
    return { ...(listed || { maker: null, engines: null, engine: null, wake: null, search: searchText(o) }), ...o };
  });
  const flights = options.anyLabel !== undefined;
  const rows = [];
  let line = "";
  let drawn = 0;
  const add = (types) => {
    for (const t of types) {
      if (drawn === MOST_ROWS) return;
      rows.push(typeRow(t));
      drawn += 1;
    }
  };

  if (query.trim()) {
    const pool = offered.length ? offered : list;
    const found = search(pool, query);
    add(found);
    const asked = query.trim().toUpperCase();
    if (!offered.length && DESIGNATOR.test(asked) && !byCode.has(asked)) {
      rows.push({ value: asked, use: asked });
    }
    if (found.length > MOST_ROWS) line = `${num(MOST_ROWS)} of ${num(found.length)}: type more to narrow it`;
    else if (!found.length) line = "None of those";
    return { rows, line };
  }

  if (!flights) {
    const current = byCode.get(options.current);
    const sim = byCode.get(options.sim);
    if (current) {
      rows.push(head("This one"));
      add([current]);
    }
    if (sim && sim !== current) {
      rows.push(head("In the sim"));
      add([sim]);
    }
    const lately = flownLately(list).filter((c) => c !== options.current && c !== options.sim);
    if (lately.length) {
      rows.push(head("Flown lately"));
      add(lately.map((c) => byCode.get(c)));
    }
    rows.push(head("Every type"));
    add(list);
    return { rows, line: `Type to search all ${num(list.length)}` };
  }

  const airport = options.airport;
  rows.push({ value: "", any: options.anyLabel, sub: airport ? `Every route from ${airport}` : "Every route" });
  const own = options.own || {};
  const ownCode = own.code ? own.code.trim().toUpperCase() : "";
  const ownOffered = offered.find((t) => t.code === ownCode);
  if (ownOffered) {
    rows.push(head(`Yours · ${own.from || "in the sim"}`));
    add([ownOffered]);
  } else {
    rows.push(head("Yours"));
    if (!ownCode) {
      rows.push(note("No aircraft yet: load one in the sim or give your plan a type"));
    } else {
      const listed = byCode.get(ownCode);
      const figures = own.figures !== undefined ? own.figures : !!listed && AIRLINE_KINDS.has(listed.kind);
      const why = figures ? "no airline here has one" : "no airline figures for it";
      rows.push(note(`Your ${listed ? listed.name : ownCode}: ${why}`));
    }
  }
  const lately = flownLately(offered);
  if (lately.length) {
    rows.push(head("Flown lately"));
    add(lately.map((c) => offered.find((t) => t.code === c)));
  }
  if (offered.length) {
    rows.push(head(airport ? `Flown from ${airport}` : "Flown from here"));
    const families = new Map();
    for (const t of offered) {
      if (!families.has(t.family)) families.set(t.family, []);
      families.get(t.family).push(t);
    }
    for (const types of families.values()) {
      rows.push(note(`${types[0].familyName} · ${plural(types[0].airlines, "airline")}`));
      add(types);
    }
  } else {
    line = `Type to search all ${num(list.length)}`;
  }
  return { rows, line };
}

function rowNode(row) {
  if (row.head !== undefined) return el("div", "ac-head", row.head);
  if (row.note !== undefined) return el("div", "ac-note", row.note);
  const node = el("div", "ac-row");
  node.setAttribute("role", "option");
  node.dataset.value = row.value;
  if (row.type) {
    const art = el("span", "ac-art");
    const drawing = planeSvg(row.type.kind, "ac-plane");
    if (drawing) art.append(drawing);
    node.append(art, el("span", "ac-words", [el("span", "ac-name", row.type.name), el("span", "ac-about", about(row.type))]), el("span", "ac-code", row.type.code));
  } else if (row.use) {
    node.append(el("span", "ac-art", icon("add")), el("span", "ac-words", [el("span", "ac-name", `Use ${row.use}`), el("span", "ac-about", "A type that isn't listed")]));
  } else {
    node.append(el("span", "ac-art", icon("flight")), el("span", "ac-words", [el("span", "ac-name", row.any), el("span", "ac-about", row.sub)]));
  }
  return node;
}

// Opens the picker. Options: current (the type chosen now), sim (the simulator's type); for the
// Flights tab also offered (the routes' types), anyLabel (the no-type row's label), airport (its
// code) and own ({code, from, figures}: the pilot's type, where it comes from, whether it has airline
// figures). Answers {aircraftType} (empty for no type) or null when cancelled.
export async function pickAircraft(options = {}) {
  let list;
  try {
    list = await aircraftList();
  } catch (error) {
    window.M3.snackbar(`Couldn't list the aircraft: ${error}`);
    return null;
  }
  const field = el("input", "m3-field ac-search");
  field.type = "search";
  field.placeholder = "Search by code, maker or name";
  field.setAttribute("aria-label", "Search by code, maker or name");
  field.autocomplete = "off";
  const listNode = el("div", "ac-list");
  listNode.setAttribute("role", "listbox");
  listNode.setAttribute("aria-label", "Aircraft types");
  const lineNode = el("p", "ac-line");
  const flights = options.anyLabel !== undefined;
  let chosen = options.current ? options.current.trim().toUpperCase() : flights ? "" : undefined;
  let moved = -1;
  let choices = [];

  const mark = () => {
    choices.forEach((node, i) => {
      node.classList.toggle("is-chosen", node.dataset.value === chosen);
      node.classList.toggle("is-moved", i === moved);
      node.setAttribute("aria-selected", String(node.dataset.value === chosen));
    });
    const target = choices[moved] || choices.find((n) => n.dataset.value === chosen);
    if (target) target.scrollIntoView({ block: "nearest" });
  };
  const draw = () => {
    const { rows, line } = rowsFor(list, options, field.value);
    listNode.replaceChildren(...rows.map(rowNode));
    choices = [...listNode.querySelectorAll(".ac-row")];
    moved = field.value.trim() && choices.length ? 0 : -1;
    lineNode.textContent = line;
    lineNode.hidden = !line;
    mark();
  };

  const done = { label: "Done", value: "done", variant: "filled" };
  const shown = window.M3.dialog({ headline: "Aircraft type", content: el("div", "ac-pick", [field, listNode, lineNode]), actions: [{ label: "Cancel", value: null }, done] });
  const dialogNode = listNode.closest("dialog");
  const close = () => dialogNode.querySelector(".m3-dialog-actions .m3-btn:last-child").click();

  field.addEventListener("input", draw);
  field.addEventListener("keydown", (e) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      if (!choices.length) return;
      const step = e.key === "ArrowDown" ? 1 : -1;
      moved = moved < 0 ? (step > 0 ? 0 : choices.length - 1) : Math.min(choices.length - 1, Math.max(0, moved + step));
      mark();
    } else if (e.key === "Enter") {
      e.preventDefault();
      if (moved >= 0) {
        chosen = choices[moved].dataset.value;
        close();
      } else if (chosen !== undefined) {
        close();
      }
    }
  });
  listNode.addEventListener("click", (e) => {
    const row = e.target.closest(".ac-row");
    if (!row) return;
    chosen = row.dataset.value;
    moved = choices.indexOf(row);
    mark();
  });
  listNode.addEventListener("dblclick", (e) => {
    const row = e.target.closest(".ac-row");
    if (!row) return;
    chosen = row.dataset.value;
    close();
  });
  draw();
  field.focus();
  const answer = await shown;
  return answer === "done" ? { aircraftType: chosen || "" } : null;
}
