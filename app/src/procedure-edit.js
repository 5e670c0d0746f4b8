// The moderators' chart editor: takes the airport panel's place for one chart, changes it leg by
// leg while the map draws it, lists what breaks the leg rules (and what the site objected to), and
// saves, publishes, withdraws and deletes it at the site. Texts from the site and from other
// moderators are only ever set as text.
import { invoke } from "./bridge.js";
import { map } from "./mapref.js";
import { check, follows, needs } from "./procedure.js";
import { button, el, icon } from "./shared.js";

const KIND_WORDS = { sid: "Departure (SID)", star: "Arrival (STAR)", approach: "Approach" };
const PART_WORDS = { runway: "Runway transition", common: "Common route", enroute: "Enroute transition", transition: "Approach transition", final: "Final approach", missed: "Missed approach" };
const SAVED_KEYS = ["kind", "ident", "name", "type", "note", "runways", "rnav", "magVar", "transAlt", "parts", "fixes"];
const KEPT_ON_TYPE = ["pt", "seq", "true"];
const USES = {
  IF: ["fix", "role", "alt", "speed"],
  TF: ["fix", "over", "role", "turn", "alt", "speed", "angle"],
  CF: ["fix", "course", "dist", "navaid", "over", "role", "turn", "alt", "speed", "angle"],
  DF: ["fix", "over", "turn", "alt", "speed"],
  FA: ["fix", "course", "navaid", "alt"],
  FC: ["fix", "course", "dist", "navaid", "alt"],
  FD: ["fix", "course", "navaid", "dist", "alt"],
  FM: ["fix", "course", "navaid"],
  CA: ["course", "turn", "alt"],
  CD: ["course", "navaid", "dist", "alt"],
  CI: ["course", "turn", "alt"],
  CR: ["course", "navaid", "theta", "alt"],
  VA: ["course", "turn", "alt"],
  VD: ["course", "navaid", "dist", "alt"],
  VI: ["course", "turn", "alt"],
  VM: ["course", "turn"],
  VR: ["course", "navaid", "theta", "alt"],
  AF: ["fix", "navaid", "rho", "theta", "turn", "alt"],
  RF: ["fix", "centre", "radius", "turn", "alt", "speed"],
  HA: ["fix", "course", "dist", "time", "turn", "alt"],
  HF: ["fix", "course", "dist", "time", "turn", "alt"],
  HM: ["fix", "course", "dist", "time", "turn", "alt"],
  PI: ["fix", "course", "dist", "navaid", "turn", "alt"],
};
const NUMBERS = {
  course: { label: "Course", unit: "°", min: 0, max: 360 },
  dist: { label: "Distance", unit: "nm", min: 0, max: 999.9 },
  time: { label: "Time", unit: "min", min: 0, max: 99.9 },
  theta: { label: "Radial", unit: "°", min: 0, max: 360 },
  rho: { label: "DME", unit: "nm", min: 0, max: 999.9 },
  radius: { label: "Radius", unit: "nm", min: 0.1, max: 999.999 },
  angle: { label: "Path", unit: "°", min: -9.99, max: 0 },
};
const FIX_FIELDS = { fix: "Fix", navaid: "Navaid", centre: "Centre" };
const SECOND_ALTITUDE = new Set(["B", "C", "G", "H", "I", "J", "V"]);
const IDENT = /^[A-Z0-9]{1,5}$/;
const RUNWAY_PART = /^RW(\d\d)([LCRB]?)$/;
const RUNWAY = /^(RW\d\d[LCRB]?|ALL)$/;

let rules = null;
let loading = null;

const keyIdent = (key) => String(key).split(".")[0];
const fixIdent = (key, record) => (record && typeof record.ident === "string" && record.ident) || keyIdent(key);
const present = (v) => v !== undefined && v !== null && v !== "";
const numberOr = (text) => (String(text).trim() === "" || !Number.isFinite(Number(text)) ? undefined : Number(text));

// Loads the leg rules once per page; the panel awaits it before opening the editor.
export function ready() {
  if (!loading) {
    const look = el("link");
    look.rel = "stylesheet";
    look.href = "procedure-edit.css";
    document.head.append(look);
    loading = fetch("procedure-rules.json")
      .then((r) => r.json())
      .then((r) => (rules = r));
  }
  return loading;
}

function field(label, control, more) {
  return el("label", "pe-field", [el("span", "pe-label", label), control, more]);
}

function input(value, attrs, onChange) {
  const node = el("input", "m3-field pe-input");
  Object.assign(node, attrs);
  node.value = value ?? "";
  node.addEventListener("change", () => {
    if (!node.dataset.gone) onChange(node.value);
  });
  return node;
}

function select(options, value, onChange) {
  const node = el("select", "m3-field pe-select");
  for (const [v, words] of options) {
    const option = el("option", null, words);
    option.value = v;
    node.append(option);
  }
  node.value = value ?? "";
  node.addEventListener("change", () => onChange(node.value));
  return node;
}

// A question with a plain and a filled answer: the value chosen, or null when dismissed.
function question(headline, body, [plain, plainValue], [filled, filledValue]) {
  return window.M3.dialog({
    headline,
    body,
    actions: [
      { label: plain, value: plainValue },
      { label: filled, value: filledValue, variant: "filled" },
    ],
  });
}

// The new-chart dialog: {kind, ident, name} or null.
export async function ask() {
  const kind = select(Object.entries(KIND_WORDS), "sid", () => {});
  const ident = input("", { maxLength: 6, placeholder: "e.g. DET2J" }, () => {});
  const name = input("", { maxLength: 40 }, () => {});
  const chosen = await window.M3.dialog({
    headline: "A new chart",
    content: el("div", "pe-ask", [field("Kind", kind), field("Ident, as coded", ident), field("Name", name)]),
    actions: [
      { label: "Cancel", value: null },
      { label: "Make it", value: "make", variant: "filled" },
    ],
  });
  if (chosen !== "make") return null;
  return { kind: kind.value, ident: ident.value.trim().toUpperCase(), name: name.value.trim() };
}

// Puts the editor into `box` for `chart` of the airport `airport`; `done(changed)` hears when it is
// left, `changed` true when the site's copy was changed meanwhile.
export function edit(box, { airport, chart, known = {}, done = () => {} }) {
  const ed = {
    chart: structuredClone(chart || {}),
    version: chart ? chart.version : undefined,
    changed: false,
    edits: 0,
    saving: false,
    left: false,
    siteErrors: [],
    touched: false,
    fitted: false,
    frame: 0,
    picking: false,
  };
  if (!ed.chart.fixes || typeof ed.chart.fixes !== "object" || Array.isArray(ed.chart.fixes)) ed.chart.fixes = {};
  if (!Array.isArray(ed.chart.parts)) ed.chart.parts = [];
  const c = () => ed.chart;
  const roles = () => (rules.parts && rules.parts[c().kind]) || [];
  const chartName = () => c().name || c().ident || "";

  const root = el("div", "pe");
  const head = el("div", "pe-head");
  const problemsCard = el("section", "m3-card pe-problems");
  box.replaceChildren(root);

  // --- fixes ---

  const ownKeyOf = (ident) => Object.keys(c().fixes).find((k) => fixIdent(k, c().fixes[k]) === ident);
  const knownKeyOf = (ident) => Object.keys(known || {}).find((k) => fixIdent(k, known[k]) === ident);
  // A fix of that ident: the chart's own, else a known one copied in; none when neither has it.
  function resolve(ident) {
    const own = ownKeyOf(ident);
    if (own !== undefined) return own;
    const k = knownKeyOf(ident);
    if (k === undefined) return undefined;
    c().fixes[k] = structuredClone(known[k]);
    return k;
  }

  function typedFix(leg, name, text) {
    const words = String(text).trim().toUpperCase().split(/[\s,]+/).filter(Boolean);
    if (!words.length || !IDENT.test(words[0])) {
      delete leg[name];
      return;
    }
    const [ident] = words;
    const lat = words.length > 2 ? numberOr(words[1]) : undefined;
    const lon = words.length > 2 ? numberOr(words[2]) : undefined;
    if (lat !== undefined && lon !== undefined && Math.abs(lat) <= 85 && Math.abs(lon) <= 180) {
      const key = `${ident}.U`;
      c().fixes[key] = { ...(c().fixes[key] || {}), ident, kind: (c().fixes[key] && c().fixes[key].kind) || "waypoint", lat, lon };
      leg[name] = key;
      return;
    }
    leg[name] = resolve(ident) ?? `${ident}.U`;
  }

  async function placeFix(leg, name, text) {
    if (ed.left) return;
    window.M3.toast("Click where it is on the map (Esc: never mind)", { symbol: "location_on" });
    ed.picking = true;
    const place = await map.pickPoint();
    ed.picking = false;
    if (ed.left || !Array.isArray(place)) return;
    const typed = String(text).trim().toUpperCase();
    const ident = IDENT.test(typed) ? typed : `WPT${Object.keys(c().fixes).length + 1}`.slice(0, 5);
    const key = present(leg[name]) && fixIdent(leg[name], c().fixes[leg[name]]) === ident ? leg[name] : `${ident}.U`;
    const was = c().fixes[key] || {};
    const round6 = (v) => Math.round(v * 1e6) / 1e6;
    c().fixes[key] = { ...was, ident: was.ident || ident, kind: was.kind || "waypoint", lat: round6(place[1]), lon: round6(place[0]) };
    leg[name] = key;
    changed(true);
  }

  // A departure's runway part that names no first fix starts off its runway ends.
  function runwayStarts() {
    for (const part of c().parts) {
      if (!part || typeof part !== "object") continue;
      const first = Array.isArray(part.legs) ? part.legs[0] : null;
      const match = c().kind === "sid" && part.role === "runway" && !(first && present(first.fix)) ? RUNWAY_PART.exec(part.name || "") : null;
      if (!match) {
        delete part.start;
        continue;
      }
      const sides = match[2] === "B" ? ["L", "C", "R"] : [match[2]];
      const start = sides.map((side) => resolve(`RW${match[1]}${side}`)).filter((k) => k !== undefined);
      if (start.length) part.start = start;
      else delete part.start;
    }
  }

  // --- changes ---

  function changed(whole) {
    if (ed.left) return;
    ed.changed = true;
    ed.edits++;
    ed.siteErrors = [];
    runwayStarts();
    if (whole) render();
    else renderStatus();
    redrawMap();
  }

  function redrawMap() {
    if (ed.frame) cancelAnimationFrame(ed.frame);
    ed.frame = requestAnimationFrame(() => {
      ed.frame = 0;
      if (ed.left) return;
      const placed = c().parts.some((p) => p && Array.isArray(p.legs) && p.legs.some((l) => l && present(l.fix) && Number.isFinite((c().fixes[l.fix] || {}).lat)));
      const fit = placed && !ed.fitted;
      if (fit) ed.fitted = true;
      map.procedures([c()], { fit });
    });
  }

  function renumber(legs) {
    legs.forEach((leg, i) => (leg.seq = (i + 1) * 10));
  }

  function setType(leg, pt) {
    for (const key of Object.keys(leg)) if (!KEPT_ON_TYPE.includes(key) && !(USES[pt] || []).includes(key)) delete leg[key];
    leg.pt = pt;
  }

  function setKind(kind) {
    c().kind = kind;
    const own = roles();
    for (const part of c().parts) if (part && !own.includes(part.role)) part.role = own[0];
  }

  function addPart() {
    const own = roles();
    const used = new Set(c().parts.map((p) => p && p.role));
    c().parts.push({ role: own.find((r) => !used.has(r)) ?? own[0], legs: [] });
  }

  function addLeg(part) {
    const legs = part.legs || (part.legs = []);
    const last = legs.length ? legs[legs.length - 1].pt : null;
    const pt = Object.keys(rules.types).find((t) => follows(rules, c().kind, part.role, last, t)) ?? "TF";
    legs.push({ pt });
    renumber(legs);
  }

  // --- saving, publishing, deleting ---

  function saved() {
    const out = {};
    for (const key of SAVED_KEYS) if (key in c()) out[key] = c()[key];
    return out;
  }

  function takeTheirs(theirs) {
    ed.chart = structuredClone(theirs || {});
    if (!ed.chart.fixes || typeof ed.chart.fixes !== "object") ed.chart.fixes = {};
    if (!Array.isArray(ed.chart.parts)) ed.chart.parts = [];
    ed.version = ed.chart.version;
    ed.changed = false;
  }

  // True once the site has the editor's chart.
  async function save(quiet) {
    if (ed.saving) return false;
    ed.saving = true;
    renderStatus();
    const edits = ed.edits;
    let answer;
    try {
      answer = await invoke("save_procedure", { code: airport, id: c().id, chart: saved(), version: ed.version });
    } catch (error) {
      if (!quiet) window.M3.snackbar(`Couldn't save it: ${error}`);
      return false;
    } finally {
      ed.saving = false;
      renderStatus();
    }
    const status = answer && answer.status;
    if (status === 409) {
      const theirs = answer.chart;
      if (quiet) {
        takeTheirs(theirs);
        return false;
      }
      const choice = await question("Changed since", "Another moderator has changed this chart since you opened it.", ["Load theirs", "theirs"], ["Keep mine", "mine"]);
      if (ed.left) return false;
      if (choice === "theirs") {
        takeTheirs(theirs);
        render();
        redrawMap();
        return false;
      }
      if (choice === "mine") {
        ed.version = theirs && theirs.version;
        return save(false);
      }
      return false;
    }
    if (status === 400) {
      const errors = Array.isArray(answer.errors) ? answer.errors : [{ at: "", why: answer.error }];
      ed.siteErrors = errors.map((e) => ({ at: e && e.at, why: e && e.why }));
      if (!quiet) window.M3.snackbar("It wasn't saved: see what's wrong below");
      renderStatus();
      return false;
    }
    const theirs = (answer && answer.chart) || {};
    ed.chart = { ...c(), ...theirs, parts: c().parts, fixes: c().fixes };
    ed.version = theirs.version ?? ed.version;
    ed.touched = true;
    if (ed.edits === edits) ed.changed = false;
    if (!quiet && !ed.left) {
      window.M3.toast("Saved", { symbol: "check" });
      render();
    }
    return true;
  }

  async function publish() {
    const on = c().status !== "published";
    if (ed.changed && !(await save(false))) return;
    if (ed.left) return;
    let answer;
    try {
      answer = await invoke("publish_procedure", { code: airport, id: c().id, version: ed.version, on });
    } catch (error) {
      window.M3.snackbar(`Couldn't: ${error}`);
      return;
    }
    if (ed.left) return;
    if (answer.status === 400) {
      ed.siteErrors = (Array.isArray(answer.problems) ? answer.problems : [{ why: answer.error }]).map((p) => ({ part: p && p.part, leg: p && p.leg, why: p && p.why }));
      window.M3.snackbar("It has problems to see to first");
      renderStatus();
    } else if (answer.status === 409) {
      window.M3.snackbar("Another moderator has changed it since: save it again first");
    } else {
      const theirs = answer.chart || {};
      c().status = theirs.status;
      ed.version = theirs.version;
      ed.touched = true;
      window.M3.toast(on ? "Published: everyone sees it now" : "Back to a draft", { symbol: on ? "public" : "draft" });
      render();
    }
  }

  async function remove() {
    const choice = await question("Delete this chart?", `${chartName()} goes for everyone, for good.`, ["Cancel", null], ["Delete", "delete"]);
    if (choice !== "delete" || ed.left) return;
    try {
      await invoke("delete_procedure", { code: airport, id: c().id });
    } catch (error) {
      window.M3.snackbar(`Couldn't delete it: ${error}`);
      return;
    }
    ed.touched = true;
    giveBack();
    done(true);
  }

  async function back() {
    if (ed.changed) {
      const choice = await question("Save your changes?", "They're not saved yet.", ["Throw away", "throw"], ["Save", "save"]);
      if (choice === null || choice === undefined || ed.left) return;
      if (choice === "save" && !(await save(false))) return;
    }
    if (ed.left) return;
    giveBack();
    done(ed.touched);
  }

  // The panel and the map given back, once.
  function giveBack() {
    if (ed.left) return false;
    ed.left = true;
    if (ed.frame) cancelAnimationFrame(ed.frame);
    ed.frame = 0;
    if (ed.picking) map.stopPicking();
    map.procedures(null);
    root.remove();
    return true;
  }

  // The panel goes elsewhere: the editor goes at once and saves behind it.
  async function leave() {
    const unsaved = ed.changed;
    const name = chartName();
    if (!giveBack()) return;
    if (unsaved && !(await save(true))) window.M3.snackbar(`${name}'s changes weren't saved`);
    done(ed.touched);
  }

  // --- drawing the editor ---

  function fixField(leg, name, needed, onDone) {
    const key = leg[name];
    const record = present(key) ? c().fixes[key] : null;
    const listId = `pe-fixes-${Math.random().toString(36).slice(2)}`;
    const box = input(present(key) ? fixIdent(key, record) : "", { placeholder: "Ident", autocomplete: "off" }, (text) => {
      typedFix(leg, name, text);
      onDone();
    });
    box.setAttribute("list", listId);
    const idents = new Set([...Object.entries(known || {}), ...Object.entries(c().fixes)].map(([k, r]) => fixIdent(k, r)));
    const list = el("datalist", null, [...idents].sort().map((i) => Object.assign(el("option"), { value: i })));
    list.id = listId;
    const placed = record && Number.isFinite(record.lat) && Number.isFinite(record.lon);
    const pin = el("button", "m3-icon-btn small pe-place", icon(placed ? "where_to_vote" : "add_location"));
    pin.type = "button";
    const tip = placed ? `${record.lat.toFixed(4)}, ${record.lon.toFixed(4)}: click to place it again` : "Place it on the map";
    pin.title = tip;
    pin.setAttribute("aria-label", tip);
    // The field keeps the focus, so that its change doesn't redraw the editor under the click.
    pin.addEventListener("mousedown", (e) => e.preventDefault());
    pin.addEventListener("click", () => placeFix(leg, name, box.value));
    return field(FIX_FIELDS[name] + (needed ? " *" : ""), box, el("span", "pe-fix-tools", [list, pin]));
  }

  function numberField(leg, name, needed, heading) {
    const n = NUMBERS[name];
    const label = (name === "course" && heading ? "Heading" : n.label) + (needed ? " *" : "");
    const node = input(leg[name], { type: "number", min: n.min, max: n.max, step: 0.1 }, (text) => {
      const v = numberOr(text);
      if (v === undefined) delete leg[name];
      else leg[name] = v;
      changed(false);
    });
    return field(`${label} (${n.unit})`, node);
  }

  function altitudeFields(leg, needed) {
    const alt = leg.alt || {};
    const set = (d, a, b) => {
      const next = { d, a: a === undefined ? undefined : Math.round(a), b: b === undefined ? undefined : Math.round(b) };
      if (!d) delete leg.alt;
      else leg.alt = Object.fromEntries(Object.entries(next).filter(([, v]) => v !== undefined));
    };
    const words = [["", "None"], ...Object.entries(rules.altitudes || {})];
    const d = select(words, alt.d || "", (v) => {
      set(v, alt.a, SECOND_ALTITUDE.has(v) ? alt.b : undefined);
      changed(true);
    });
    const a = input(alt.a, { type: "number", step: 1, placeholder: "ft" }, (v) => {
      set(alt.d, numberOr(v), alt.b);
      changed(false);
    });
    const out = [field("Altitude" + (needed ? " *" : ""), d), field("Feet", a)];
    if (SECOND_ALTITUDE.has(alt.d)) {
      out.push(
        field(
          "Second (ft)",
          input(alt.b, { type: "number", step: 1 }, (v) => {
            set(alt.d, alt.a, numberOr(v));
            changed(false);
          }),
        ),
      );
    }
    return out;
  }

  function speedFields(leg) {
    const speed = leg.speed || {};
    const set = (d, kt) => {
      if (kt === undefined) delete leg.speed;
      else leg.speed = { d: d || "@", kt: Math.round(kt) };
    };
    return [
      field(
        "Speed",
        select([["@", "at"], ["-", "max"], ["+", "min"]], speed.d || "@", (v) => {
          set(v, speed.kt);
          changed(false);
        }),
      ),
      field(
        "Knots",
        input(speed.kt, { type: "number", min: 0, max: 999, step: 1 }, (v) => {
          set(speed.d, numberOr(v));
          changed(false);
        }),
      ),
    ];
  }

  function legRow(part, legs, i) {
    const leg = legs[i];
    const previous = i > 0 ? legs[i - 1].pt : null;
    const types = Object.keys(rules.types).filter((t) => t === leg.pt || follows(rules, c().kind, part.role, previous, t));
    const type = select(types.map((t) => [t, `${t} · ${rules.types[t].words}`]), leg.pt, (pt) => {
      setType(leg, pt);
      changed(true);
    });
    const need = new Set(needs(rules, leg.pt));
    const fields = [];
    for (const name of USES[leg.pt] || []) {
      if (FIX_FIELDS[name]) fields.push(fixField(leg, name, need.has(name), () => changed(true)));
      else if (NUMBERS[name]) fields.push(numberField(leg, name, need.has(name) || ((name === "dist" || name === "time") && need.has("length")), leg.pt.startsWith("V")));
      else if (name === "turn") {
        fields.push(
          field(
            "Turn" + (need.has("turn") ? " *" : ""),
            select([["", "Either"], ["L", "Left"], ["R", "Right"]], leg.turn || "", (v) => {
              if (v) leg.turn = v;
              else delete leg.turn;
              changed(false);
            }),
          ),
        );
      } else if (name === "role") {
        fields.push(
          field(
            "Role",
            select([["", "None"], ...Object.entries(rules.roles || {})], leg.role || "", (v) => {
              if (v) leg.role = v;
              else delete leg.role;
              changed(false);
            }),
          ),
        );
      } else if (name === "over") {
        const box = el("input");
        box.type = "checkbox";
        box.checked = !!leg.over;
        box.addEventListener("change", () => {
          if (box.checked) leg.over = true;
          else delete leg.over;
          changed(false);
        });
        fields.push(field("Fly-over", box));
      } else if (name === "alt") fields.push(...altitudeFields(leg, need.has("alt")));
      else if (name === "speed") fields.push(...speedFields(leg));
    }
    const more = el("button", "m3-icon-btn small pe-leg-menu", icon("more_vert"));
    more.type = "button";
    more.setAttribute("aria-label", "More");
    more.addEventListener("click", () => {
      const move = (to) => () => {
        legs.splice(to, 0, legs.splice(i, 1)[0]);
        renumber(legs);
        changed(true);
      };
      window.M3.menu(more, [
        { label: "Move up", symbol: "arrow_upward", disabled: i === 0, onSelect: move(i - 1) },
        { label: "Move down", symbol: "arrow_downward", disabled: i === legs.length - 1, onSelect: move(i + 1) },
        {
          label: "Remove",
          symbol: "delete",
          destructive: true,
          onSelect: () => {
            legs.splice(i, 1);
            renumber(legs);
            changed(true);
          },
        },
      ]);
    });
    return el("div", "pe-leg", [el("span", "pe-seq", String(leg.seq ?? (i + 1) * 10)), field("Type", type), ...fields, more]);
  }

  function partCard(part, p) {
    const own = roles();
    const role = select(own.map((r) => [r, PART_WORDS[r] || r]), part.role, (v) => {
      part.role = v;
      changed(true);
    });
    const name = input(part.name, { maxLength: 6, placeholder: part.role === "runway" ? "RW34R" : "Name" }, (v) => {
      const clean = v.toUpperCase().replace(/[^A-Z0-9]/g, "").slice(0, 6);
      if (clean) part.name = clean;
      else delete part.name;
      changed(true);
    });
    const drop = el("button", "m3-icon-btn small", icon("close"));
    drop.type = "button";
    drop.title = "Remove this part";
    drop.setAttribute("aria-label", "Remove this part");
    drop.addEventListener("click", () => {
      c().parts.splice(p, 1);
      changed(true);
    });
    const legs = Array.isArray(part.legs) ? part.legs : (part.legs = []);
    return el("section", "m3-card pe-part", [
      el("div", "pe-part-head", [field("Part", role), field("Name", name), drop]),
      ...legs.map((_, i) => legRow(part, legs, i)),
      button("Add a leg", "add", "text", () => {
        addLeg(part);
        changed(true);
      }),
    ]);
  }

  function chartCard() {
    const ch = c();
    const textField = (key, attrs) =>
      input(ch[key], attrs, (v) => {
        if (v.trim()) ch[key] = v;
        else ch[key] = null;
        changed(false);
      });
    const variation = input(ch.magVar, { type: "number", min: -90, max: 90, step: 0.1, placeholder: "W is −", title: "The magnetic variation the courses are coded with: east, or west as minus" }, (v) => {
      ch.magVar = numberOr(v) ?? null;
      changed(false);
    });
    return el("section", "m3-card pe-chart", [
      field(
        "Kind",
        select(Object.entries(KIND_WORDS), ch.kind, (v) => {
          setKind(v);
          changed(true);
        }),
      ),
      field(
        "Ident *",
        input(ch.ident, { maxLength: 6 }, (v) => {
          ch.ident = v.toUpperCase().replace(/[^A-Z0-9-]/g, "").slice(0, 6);
          changed(true);
        }),
      ),
      field("Name", textField("name", { maxLength: 40 })),
      field("Type", textField("type", { maxLength: 20, placeholder: "e.g. RNAV (GPS)" })),
      field("Variation (° east)", variation),
      field(
        "Runways",
        input((ch.runways || []).join(" "), { placeholder: "e.g. RW34R RW34L" }, (v) => {
          ch.runways = v.toUpperCase().split(/[\s,]+/).filter((r) => RUNWAY.test(r));
          changed(true);
        }),
      ),
    ]);
  }

  function where(problem) {
    const part = Number.isInteger(problem.part) ? c().parts[problem.part] : null;
    if (!Number.isInteger(problem.part)) return "";
    const words = (part && PART_WORDS[part.role]) || "Part";
    const leg = Number.isInteger(problem.leg) && part && Array.isArray(part.legs) ? part.legs[problem.leg] : null;
    const number = Number.isInteger(problem.leg) ? (leg && leg.seq) ?? (problem.leg + 1) * 10 : null;
    return number === null ? `${words}: ` : `${words}, leg ${number}: `;
  }

  function renderStatus() {
    if (ed.left) return;
    const ch = c();
    const status = `${ch.status === "published" ? "Published" : "Draft"} · ${KIND_WORDS[ch.kind] || ch.kind || ""}${ed.changed ? " · Not saved" : ""}`;
    head.replaceChildren(el("h2", "m3-title pe-name", ch.name || ch.ident || "A new chart"), el("p", "pe-status", status));
    const lines = ed.siteErrors.map((e) => ("at" in e ? `${e.at ? `${e.at}: ` : ""}${e.why ?? ""}` : `${where(e)}${e.why ?? ""}`));
    for (const problem of check(ch, rules)) lines.push(where(problem) + problem.why);
    problemsCard.replaceChildren(
      el("h3", "pe-problems-head", lines.length ? "To see to before it's published" : "Nothing to see to: it can be published"),
      ...lines.map((line) => el("p", "pe-problem", line)),
    );
    const saveButton = root.querySelector(".pe-save");
    if (saveButton) saveButton.disabled = ed.saving;
  }

  function render() {
    if (ed.left) return;
    // A field losing its focus as it goes says nothing: what it held was taken or undone already.
    for (const node of root.querySelectorAll("input")) node.dataset.gone = "1";
    const backButton = el("button", "m3-icon-btn pe-back", icon("arrow_back"));
    backButton.type = "button";
    backButton.title = "Back to the airport";
    backButton.setAttribute("aria-label", "Back to the airport");
    backButton.addEventListener("click", back);
    const saveButton = button("Save", "save", "filled pe-save", () => save(false));
    const publishButton = button(c().status === "published" ? "Unpublish" : "Publish", "public", "tonal pe-publish", publish);
    const deleteButton = button("Delete", "delete", "text pe-delete", remove);
    root.replaceChildren(
      el("div", "pe-top", [backButton, head]),
      chartCard(),
      ...c().parts.map((part, p) => partCard(part && typeof part === "object" ? part : (c().parts[p] = { role: roles()[0], legs: [] }), p)),
      button("Add a part", "add", "text pe-add-part", () => {
        addPart();
        changed(true);
      }),
      problemsCard,
      el("div", "pe-actions", [saveButton, publishButton, deleteButton]),
    );
    renderStatus();
  }

  runwayStarts();
  render();
  redrawMap();
  return { leave };
}
