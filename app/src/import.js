// The Flights pane's import card: picking an export or a logbook file, the preview of its flights
// to tick, the import with its progress, and the imports made before, each of which can be taken
// out again. Everything the file or the native side says is set as text, never as markup.
import { invoke, listen } from "./bridge.js";
import { airTime, button, couldnt, dialogsShut, el, icon, localDate, num, plural, toastInTurn } from "./shared.js";

const $ = (id) => document.getElementById(id);
const card = $("import-card");
const body = $("import-body");
const past = $("import-past");

const SOURCES = { volanta: "Volanta", littlenavmap: "Little Navmap", csv: "CSV logbook" };
const CANCELLED = "cancelled";

// What the card shows: idle (with the last outcome), picking (the dialog is up), reading,
// preview, importing. A progress event counts only while a reading or an import is awaited.
let phase = "idle";
let outcome = null;
let preview = null;
let ticked = new Set();
let bringShots = true;
let progress = null;

// ---- words

const GIB = 1073741824;
const MIB = 1048576;

// Byte counts as the native side's sentences write them.
function sizeWords(bytes) {
  const n = Number(bytes) || 0;
  if (n < MIB) return `${Math.max(1, roundEven(n / 1024))} KB`;
  if (n < GIB) return `${roundEven(n / MIB)} MB`;
  return `${(n / GIB).toFixed(1)} GB`;
}

function roundEven(x) {
  const down = Math.floor(x);
  const rest = x - down;
  if (rest > 0.5 || (rest === 0.5 && down % 2 === 1)) return down + 1;
  return down;
}

const day = (t) => localDate(t, { day: "numeric", month: "short", year: "numeric" });
const dayAndTime = (t) => localDate(t, { day: "numeric", month: "short", year: "numeric", hour: "numeric", minute: "2-digit" });
const known = (v) => typeof v === "string" && v !== "";
const count = (v) => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : 0);

function when(row) {
  if (!(row.started > 0)) return "No date";
  return row.dayOnly ? day(row.started) : dayAndTime(row.started);
}

function route(row) {
  if (!known(row.from) && !known(row.to)) return "Route unknown";
  return `${known(row.from) ? row.from : "?"} → ${known(row.to) ? row.to : "?"}`;
}

function details(row) {
  const parts = [row.callsign, row.aircraft, row.registration].filter(known);
  if (typeof row.airS === "number" && row.airS > 0) parts.push(airTime(row.airS / 3600));
  if (typeof row.distanceNm === "number" && row.distanceNm > 0) parts.push(`${num(row.distanceNm)} nm`);
  if (count(row.shots)) parts.push(plural(row.shots, "screenshot"));
  return parts.join(" · ");
}

// Why a row isn't ticked to begin with, as the pilot reads it.
function mark(row) {
  if (row.duplicate === "file") return "In the file twice";
  if (known(row.duplicate)) {
    return known(row.duplicateRoute) ? `Already in your logbook, as ${row.duplicateRoute}` : "Already in your logbook";
  }
  return known(row.held) ? row.held : null;
}

function span(...dates) {
  const [first, last] = dates.map((t) => (typeof t === "number" && t > 0 ? day(t) : null));
  if (!first || !last) return "";
  return first === last ? `, on ${first}` : `, ${first} to ${last}`;
}

function note(text, className = "import-note") {
  return el("p", className, text);
}

// ---- the body, one drawing per phase

function draw() {
  if (phase === "preview") drawPreview();
  else if (phase === "reading" || phase === "importing") drawProgress();
  else drawIdle();
}

function drawIdle() {
  const busy = phase === "picking";
  const file = button("Choose a file", "upload_file", "tonal", () => pick(false));
  const folder = button("Choose the unzipped folder", "folder_open", "tonal", () => pick(true));
  file.id = "import-file";
  folder.id = "import-folder";
  file.disabled = folder.disabled = busy;
  const parts = [];
  if (outcome) parts.push(outcome);
  parts.push(el("div", "settings-actions", [file, folder]));
  body.replaceChildren(...parts);
}

function drawProgress() {
  const reading = phase === "reading";
  const p = progress || { file: "", done: 0, total: 0 };
  const bar = el("progress", "import-bar");
  bar.id = "import-bar";
  if (p.total > 0) {
    bar.max = p.total;
    bar.value = Math.min(p.done, p.total);
  }
  const what = `${reading ? "Reading" : "Importing from"} ${known(p.file) ? p.file : "it"}…`;
  const line = p.total > 0 ? `${num(p.done)} of ${reading ? plural(p.total, "file") : plural(p.total, "flight")}` : "";
  const words = el("p", "import-doing", what);
  words.id = "import-doing";
  const stop = button("Cancel", "close", "text", cancel);
  stop.id = "import-cancel";
  body.replaceChildren(
    el("div", "import-progress", [words, bar, el("p", "import-note import-count", line), el("div", "settings-actions", [stop])]),
  );
  bar.setAttribute("aria-labelledby", "import-doing");
}

function drawPreview() {
  const v = preview;
  const rows = Array.isArray(v.flights) ? v.flights : [];
  const parts = [];
  const head = el("p", "import-summary", `${plural(rows.length, "flight")} in ${v.file || "it"}${span(v.first, v.last)}`);
  head.id = "import-summary";
  parts.push(head);
  const facts = [];
  if (count(v.duplicates)) facts.push(`${num(v.duplicates)} already in your logbook or in the file twice: not ticked`);
  if (count(v.unread)) facts.push(`${num(v.unread)} couldn't be read`);
  for (const fact of facts) parts.push(note(fact));
  if (Array.isArray(v.whys) && v.whys.length) {
    parts.push(el("ul", "import-whys", v.whys.filter(known).map((why) => el("li", "", why))));
  }
  for (const text of Array.isArray(v.notes) ? v.notes : []) if (known(text)) parts.push(note(text));
  parts.push(allRow(rows), rowList(rows));
  const shots = v.shots || {};
  if (count(shots.count)) parts.push(shotsRow(shots));
  const go = button("", "download", "filled", start);
  go.id = "import-go";
  const back = button("Cancel", null, "text", discard);
  back.id = "import-discard";
  parts.push(el("div", "settings-actions", [go, back]));
  body.replaceChildren(...parts);
  tickedChanged();
}

function checkbox(checked, label) {
  const box = el("input", "m3-checkbox");
  box.type = "checkbox";
  box.checked = checked;
  if (label) box.setAttribute("aria-label", label);
  return box;
}

function allRow(rows) {
  const all = checkbox(false, "Tick every flight");
  all.id = "import-all";
  all.addEventListener("change", () => {
    ticked = all.checked ? new Set(rows.map((r) => r.n)) : new Set();
    for (const box of body.querySelectorAll(".import-row .m3-checkbox")) box.checked = all.checked;
    tickedChanged();
  });
  const label = el("label", "import-all", [all, el("span", "", "Every flight")]);
  return label;
}

function rowList(rows) {
  const list = el("ul", "import-rows");
  list.id = "import-rows";
  for (const row of rows) {
    const box = checkbox(ticked.has(row.n));
    box.value = String(row.n);
    box.addEventListener("change", () => {
      if (box.checked) ticked.add(row.n);
      else ticked.delete(row.n);
      tickedChanged();
    });
    const why = mark(row);
    const text = el("span", "import-row-text", [
      el("span", "import-row-title", `${when(row)} · ${route(row)}`),
      details(row) ? el("span", "import-row-line", details(row)) : null,
      why ? el("span", "import-row-mark", why) : null,
    ]);
    const label = el("label", "import-row", [box, text]);
    label.dataset.n = String(row.n);
    if (why) label.classList.add("is-marked");
    list.append(el("li", "", label));
  }
  return list;
}

function shotsRow(shots) {
  const toggle = el("input", "m3-switch");
  toggle.type = "checkbox";
  toggle.id = "import-shots";
  toggle.checked = bringShots;
  toggle.addEventListener("change", () => (bringShots = toggle.checked));
  const lines = [`${plural(shots.count, "screenshot")}, ${sizeWords(shots.bytes)}, into your library`];
  if (count(shots.links)) lines.push(`${plural(shots.links, "other is", "others are")} only a link, or not in it`);
  if (count(shots.unowned)) lines.push(`${plural(shots.unowned, "picture")} of no flight here ${shots.unowned === 1 ? "stays" : "stay"} out`);
  return el("label", "switch-row", [
    el("span", "switch-text", [el("span", "switch-title", "Bring the screenshots too"), el("span", "switch-sub", lines.join(". "))]),
    toggle,
  ]);
}

function tickedChanged() {
  const rows = preview && Array.isArray(preview.flights) ? preview.flights : [];
  const go = $("import-go");
  const all = $("import-all");
  if (!go || !all) return;
  const n = rows.filter((r) => ticked.has(r.n)).length;
  go.lastChild.textContent = n ? `Import ${plural(n, "flight")}` : "Import";
  go.disabled = n === 0;
  all.checked = n > 0 && n === rows.length;
  all.indeterminate = n > 0 && n < rows.length;
}

// ---- what the buttons do

function settle(next, words = null, error = false) {
  phase = next;
  outcome = words === null ? null : note(words, error ? "import-note import-outcome is-error" : "import-note import-outcome");
  if (outcome) outcome.id = "import-outcome";
  if (next !== "preview") preview = null;
  progress = null;
  draw();
}

async function pick(folder) {
  if (phase !== "idle") return;
  phase = "picking";
  outcome = null;
  draw();
  let answer;
  try {
    answer = await invoke("import_pick", { folder });
  } catch (error) {
    if (error === CANCELLED) settle("idle");
    else settle("idle", `Couldn't read it: ${error}`, true);
    return;
  }
  if (!answer || typeof answer !== "object") {
    settle("idle");
    return;
  }
  preview = answer;
  ticked = new Set((Array.isArray(answer.flights) ? answer.flights : []).filter((r) => r.chosen === true).map((r) => r.n));
  bringShots = true;
  phase = "preview";
  progress = null;
  draw();
}

async function start() {
  if (phase !== "preview") return;
  const rows = preview.flights.filter((r) => ticked.has(r.n));
  const chosen = rows.map((r) => r.n);
  const shots = count(preview.shots && preview.shots.count) > 0 && bringShots;
  const token = preview.token;
  phase = "importing";
  progress = { file: preview.file, done: 0, total: chosen.length };
  draw();
  let result;
  try {
    result = await invoke("import_flights", { token, chosen, shots });
  } catch (error) {
    if (error === CANCELLED) settle("idle");
    else settle("idle", `Couldn't import them: ${error}`, true);
    return;
  }
  const r = result || {};
  let words = `${plural(count(r.flights), "flight")} in your logbook`;
  if (count(r.shots)) words += `, with ${plural(r.shots, "screenshot")}`;
  if (count(r.missed)) words += `. ${plural(r.missed, "flight")} couldn't be read again and ${r.missed === 1 ? "was" : "were"} left out`;
  settle("idle", words + ".");
  loadPast();
}

function cancel() {
  invoke("import_cancel").catch((error) => console.warn("import: couldn't cancel:", error));
}

// The kept preview is dropped on the native side too, so that it holds no memory for nothing.
function discard() {
  if (phase !== "preview") return;
  cancel();
  settle("idle");
}

function onProgress(p) {
  if (!p || typeof p !== "object") return;
  const stage = p.stage === "reading" ? "reading" : p.stage === "importing" ? "importing" : null;
  if (!stage) return;
  if (stage === "reading" ? phase !== "picking" && phase !== "reading" : phase !== "importing") return;
  phase = stage;
  progress = { file: typeof p.file === "string" ? p.file : "", done: count(p.done), total: count(p.total) };
  draw();
}

// ---- imports made before

let pastAsked = 0;

async function loadPast() {
  const asked = ++pastAsked;
  let list;
  try {
    list = await invoke("imports");
  } catch (error) {
    console.warn("import: the imports couldn't be listed:", error);
    return;
  }
  if (asked !== pastAsked) return;
  drawPast(Array.isArray(list) ? list : []);
}

function batchLine(b) {
  const parts = [SOURCES[b.from] || SOURCES.csv];
  if (typeof b.at === "number" && b.at > 0) parts.push(day(b.at));
  parts.push(plural(count(b.flights), "flight"));
  if (count(b.shots)) parts.push(`${plural(b.shots, "screenshot")} (${sizeWords(b.shotBytes)})`);
  return parts.join(" · ");
}

function drawPast(list) {
  if (!list.length) {
    past.replaceChildren();
    return;
  }
  const items = list.map((b) => {
    const name = known(b.file) ? b.file : "An import";
    const out = el("button", "m3-icon-btn small", icon("delete"));
    out.type = "button";
    out.setAttribute("aria-label", `Take out ${name}`);
    out.setAttribute("data-tooltip", "Take it out of your logbook");
    out.addEventListener("click", () => takeOut(b, name, out));
    const li = el("li", "import-batch", [
      icon("history"),
      el("span", "settings-row-text", [el("span", "switch-title", name), el("span", "", batchLine(b))]),
      out,
    ]);
    li.dataset.id = String(b.id);
    return li;
  });
  past.replaceChildren(el("h4", "import-past-title", "Imported before"), el("ul", "import-batches", items));
}

async function takeOut(b, name, from) {
  const flights = count(b.flights);
  const shots = count(b.shots);
  const what = shots
    ? `its ${plural(flights, "flight")} leave your logbook, with their whiteboard drawings, and its ${plural(shots, "screenshot")} leave your library`
    : `its ${plural(flights, "flight")} leave your logbook, with their whiteboard drawings`;
  const answer = await window.M3.dialog({
    headline: "Take this import out?",
    symbol: "delete",
    body: `Everything ${name} brought in goes: ${what}. Flights you flew yourself stay.`,
    actions: [
      { label: "Cancel", value: false },
      { label: "Take out", value: true, variant: "danger-filled" },
    ],
  });
  if (answer !== true) return;
  await dialogsShut();
  from.disabled = true;
  try {
    const r = (await invoke("remove_import", { id: b.id })) || {};
    let words = `Taken out: ${plural(count(r.flights), "flight")}`;
    if (count(r.shots)) words += ` and ${plural(r.shots, "screenshot")}`;
    toastInTurn(words, { symbol: "delete" });
  } catch (error) {
    couldnt("take it out", error);
    from.disabled = false;
  }
  loadPast();
}

// ---- start

card.hidden = false;
draw();
listen("import-progress", onProgress);
listen("logbook", loadPast);
loadPast();
