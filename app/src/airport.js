// The airport panel: one airport picked on the map, in a search, on a flight or a plan. It shows at
// once what the tables know and fills in the weather, ATIS and runways in use as they are heard;
// its cards are the weather, ATIS, frequencies, runways, charts and parking spots, and its Flights
// tab hosts the airline routes. Every text from outside (reports, ATIS, names, the site's words)
// goes in as text, never as markup.
import { invoke } from "./bridge.js";
import { looking, onLook, onSight, outOfSight } from "./idle.js";
import { PARKING } from "./mapkinds.js";
import { map } from "./mapref.js";
import { neighbour } from "./neighbours.js";
import { experimental, onExperimental } from "./experimental.js";
import { onPerf, still } from "./perf.js";
import * as routes from "./routes.js";
import { button, copyText, el, heading, hourCycle, icon, kept, keep, num, onFormats, plural, putHidden, putText } from "./shared.js";
import { gustOf, pressure, reported, SKY, visibility, weatherWords, wind as windWords } from "./weather-words.js";
import { sceneFor, stepArt, timeName, timeOfDay, weatherArt } from "./weather-art.js";
import { createCard, sceneOptions } from "./wxscene/wxcard.js";
import {
  FACTOR_ICONS,
  KIND_TYPE,
  RATING_SHORT,
  RATING_WORDS,
  answerWind,
  cloudPctWords,
  compass,
  coverWords,
  finite,
  metresWords,
  modelIcon,
  modelWords,
  refusal,
  runwayFixes,
  runwayKey,
  sameRunway,
  surfaceWords,
} from "./airport-words.js";

export const TICK = 15_000;
export const FRESH_MS = 180_000;
export const BANNER_SIZE = { width: 1500, height: 500 };
export const FRAME_MS = 1000 / 30;
export const PICTURE_REST_MS = 20_000;

const RAW_KEY = "ap-raw-metar";
const CHARTS_KEY = "charts-shown";


const GROUPS = [
  ["sid", "Departures"],
  ["star", "Arrivals"],
  ["approach", "Approaches"],
];

const IN_USE_WHY = {
  faa: "as the airport's ATIS has it",
  vatsim: "as VATSIM's ATIS has it",
  report: "as the weather report has it",
};
const IN_USE_TIP = {
  faa: "From the airport's real-world ATIS; in the sim, the controllers may choose another.",
  vatsim: "From the ATIS of the VATSIM controller there now.",
  report: "From the runways the latest weather report names; in the sim, the controllers may choose another.",
};

const MARKUP = `
  <div class="ap">
    <header class="ap-head">
      <div class="ap-banner" hidden><img class="ap-banner-img" alt="" /><span class="ap-banner-by"></span></div>
      <div class="ap-head-row">
        <button class="m3-icon-btn ap-back" type="button" aria-label="Back" data-tooltip="Back">
          <span class="m3-icon" aria-hidden="true">arrow_back</span>
        </button>
        <button class="m3-btn small tonal ap-cond" type="button" aria-expanded="false" hidden></button>
        <span class="ap-banner-tools"></span>
      </div>
      <h1 class="ap-title"><span class="ap-code"></span> <span class="ap-iata"></span></h1>
      <p class="ap-name"></p>
      <p class="ap-where"></p>
      <p class="ap-clock"></p>
      <p class="ap-error" role="alert" hidden></p>
      <div class="ap-cond-detail" hidden></div>
    </header>
    <m3-loading class="ap-progress" role="progressbar" aria-label="Getting the airport" hidden></m3-loading>
    <div class="m3-tabs ap-tabs" role="tablist" hidden>
      <button class="m3-tab ap-tab" type="button" role="tab" data-tab="airport" aria-selected="true"><span class="m3-tab-label">Airport</span></button>
      <button class="m3-tab ap-tab" type="button" role="tab" data-tab="flights" aria-selected="false"><span class="m3-tab-label">Flights</span></button>
    </div>
    <div class="ap-pane" role="tabpanel">
      <section class="card ap-card ap-weather" aria-label="Weather"></section>
      <section class="card ap-card ap-atis" aria-label="ATIS" hidden></section>
      <section class="card ap-card ap-freqs" aria-label="Frequencies"></section>
      <section class="card ap-card ap-runways" aria-label="Runways"></section>
      <section class="card ap-card ap-charts" aria-label="Charts"></section>
      <section class="card ap-card ap-parking" aria-label="Parking"></section>
    </div>
    <div class="ap-flights" role="tabpanel" hidden></div>
    <div class="ap-editor" hidden></div>
    <input class="ap-banner-file" type="file" accept="image/png,image/jpeg,image/webp,image/gif" hidden />
  </div>
`;

const host = document.getElementById("airport-view") || document.getElementById("view-airport");
if (host && !host.querySelector(".ap")) host.innerHTML = MARKUP;
const root = host ? host.querySelector(".ap") : el("div");
const part = (name) => root.querySelector(".ap-" + name) || el("div");
if (!document.querySelector('link[href="airport.css"]')) {
  const look = el("link");
  look.rel = "stylesheet";
  look.href = "airport.css";
  document.head.append(look);
}
part("flights").append(routes.pane);

// ---- the view's items

const v = {
  code: null,
  data: null,
  dataCode: null,
  fetched: 0,
  loading: null,
  hearing: 0,
  plan: null,
  flying: null,
  placed: {},
  parked: null,
  banner: null,
  charted: null,
  procs: null,
  procShown: new Set(),
  conditionsOpen: false,
  showing: false,
  tab: "airport",
  failed: null,
  placedCode: null,
  editing: null,
  changing: false,
  drawAsk: 0,
};
let monitor = false;
let back = () => {};
let clockTimer = 0;
const whole = new Map();
const colours = new Map();

const now = () => Date.now();
// replaceChildren would write a missing part as the text "null".
const fill = (node, ...children) => node.replaceChildren(...children.filter((c) => c !== null && c !== undefined && c !== false));
const text = (value) => (typeof value === "string" ? value.trim() : "");
const isOpen = (code) => v.code === code;
const ours = () => v.data && v.dataCode === v.code;

// ---- operations

export function monitorMode() {
  monitor = true;
  routes.monitorMode();
}

export function onBack(callback) {
  back = typeof callback === "function" ? callback : () => {};
}

export const showing = () => v.code;

export function open(code) {
  const next = typeof code === "string" && code.trim() ? code.trim().toUpperCase() : null;
  if (v.editing && v.editing.code !== next) leaveEditor();
  if (next !== v.code) {
    live.end();
    v.code = next;
    v.failed = null;
    v.conditionsOpen = false;
    if (v.dataCode !== next) {
      v.data = null;
      v.dataCode = null;
    }
  }
  if (v.showing && v.code) load();
}

export function render(s) {
  routes.render(s);
  const p = s && s.simbrief && s.simbrief.plan && typeof s.simbrief.plan === "object" ? s.simbrief.plan : null;
  const plan = p
    ? { origin: text(p.origin).toUpperCase(), destination: text(p.destination).toUpperCase(), originRunway: text(p.originRunway), destinationRunway: text(p.destinationRunway) }
    : null;
  const active = s && (s.sim === "flying" || (s.logbook && s.logbook.flight));
  const flying = active && s.aircraftKind ? KIND_TYPE[s.aircraftKind] || null : null;
  const changed = JSON.stringify(plan) !== JSON.stringify(v.plan) || flying !== v.flying;
  v.plan = plan;
  v.flying = flying;
  if (changed && v.showing && ours()) draw({ withMap: false });
}

export function shown() {
  v.showing = true;
  if (v.code) load();
  startClock();
  wakePicture();
}

export function hidden() {
  v.showing = false;
  stopPicture();
  live.close();
  leaveEditor();
  map.stopPicking?.();
  stopClock();
  selectTab("airport", false);
  routes.hidden();
  map.airport?.(null);
  map.parking?.(null);
  map.chart?.(null);
  map.procedures?.(null);
  v.placedCode = null;
}

routes.onOpen((code) => window.dispatchEvent(new CustomEvent("open-airport", { detail: code })));

part("back").addEventListener("click", () => back());

// ---- loading

function load() {
  const code = v.code;
  routes.open(code);
  if (v.loading === code) return;
  if (v.parked && v.parked.code !== code) v.parked = null;
  if (!(v.parked && v.parked.from === "sim")) askParking(code);
  if (v.banner && v.banner.code !== code) {
    v.banner = null;
    drawBanner();
  }
  askBanner(code);
  if (!v.procs || v.procs.code !== code) {
    v.procs = null;
    v.procShown = new Set(storedCharts()[code] || []);
  }
  askProcedures(code);
  if (!v.charted || v.charted.code !== code) {
    v.charted = null;
    askChart(code);
  }
  if (ours()) {
    draw({ withMap: true });
    if (!v.data.heard || now() - v.fetched >= FRESH_MS) hear();
    return;
  }
  bareHeader();
  putHidden(part("progress"), false);
  v.loading = code;
  invoke("airport_info", { code }).then(
    (answer) => {
      if (v.loading === code) v.loading = null;
      if (!isOpen(code) || !answer || typeof answer !== "object" || !answer.airport) return;
      v.data = answer;
      v.dataCode = code;
      v.placed = {};
      v.failed = null;
      if (answer.heard) v.fetched = now();
      else hear();
      if (v.showing) draw({ withMap: true });
    },
    (error) => {
      if (v.loading === code) v.loading = null;
      if (!isOpen(code) || ours()) return;
      v.failed = String(error);
      if (v.showing) drawFailed();
    },
  );
}

// Asks what was heard at the airport: with the runways the map found, else the map's runways the
// answer already has, else none.
function hear(found) {
  const code = v.code;
  const mine = ++v.hearing;
  const runways = found || (v.data && v.data.runwaysFromMap ? v.data.airport.runways : []);
  const current = () => mine === v.hearing && isOpen(code) && v.dataCode === code;
  invoke("airport_heard", { code, runways }).then(
    (answer) => {
      if (!current() || !answer || !answer.airport) return;
      v.data = answer;
      v.fetched = now();
      if (v.showing) draw({ withMap: true, refit: !!found });
    },
    (error) => {
      if (!current()) return;
      console.warn(`airport: nothing heard for ${code}:`, error);
      v.data = { ...v.data, heard: true };
      v.fetched = now();
      if (v.showing) draw({ withMap: true, refit: false });
    },
  );
}

function askParking(code) {
  invoke("airport_parking", { code }).then(
    (answer) => took("parked", { code, ...(answer || {}), spots: Array.isArray(answer?.spots) ? answer.spots : [] }),
    (error) => took("parked", { code, from: null, spots: [], why: String(error) }),
  );
}

function askBanner(code) {
  if (!neighbour("crop") || !neighbour("picture")) return;
  invoke("airport_banner", { code }).then(
    (answer) => took("banner", { code, banner: answer?.banner || null, canChange: !monitor && answer?.canChange === true }),
    (error) => console.warn(`airport: no banner for ${code}:`, error),
  );
}

function askProcedures(code) {
  invoke("airport_procedures", { code }).then(
    (answer) =>
      took("procs", {
        code,
        cycle: answer?.cycle || null,
        charts: Array.isArray(answer?.charts) ? answer.charts : [],
        canChange: !monitor && answer?.canChange === true,
      }),
    (error) => took("procs", { code, why: String(error) }),
  );
}

function askChart(code) {
  invoke("airport_chart", { code }).then(
    (chart) => took("charted", { code, chart }),
    (error) => took("charted", { code, why: String(error) }),
  );
}

// An answer of one of the cards: kept only for the airport still open, and drawn on its own.
function took(item, value) {
  if (!isOpen(value.code)) return;
  v[item] = value;
  if (item === "procs" && !value.why) {
    const ids = new Set(value.charts.map((c) => c.id));
    const left = [...v.procShown].filter((id) => ids.has(id));
    if (left.length !== v.procShown.size) {
      v.procShown = new Set(left);
      storeCharts();
    }
  }
  if (!v.showing || !ours() || v.editing) return;
  if (item === "banner") drawBanner();
  if (item === "parked") {
    drawParking();
    map.parking?.(value.spots);
  }
  if (item === "charted") {
    drawFrequencies();
    map.chart?.(value.chart && !value.why ? value.chart : null);
  }
  if (item === "procs") {
    drawCharts();
    drawProcedures(false);
  }
}

// ---- the charts drawn, remembered per airport

function storedCharts() {
  try {
    const all = JSON.parse(kept(CHARTS_KEY) || "{}");
    return all && typeof all === "object" && !Array.isArray(all) ? all : {};
  } catch {
    return {};
  }
}

function storeCharts() {
  const all = storedCharts();
  if (v.procShown.size) all[v.code] = [...v.procShown];
  else delete all[v.code];
  keep(CHARTS_KEY, JSON.stringify(all));
}

// A whole chart, asked once per airport, id and version and shared while the ask runs.
function wholeChart(code, listed) {
  const key = `${code}|${listed.id}|${listed.version}`;
  if (!whole.has(key)) {
    const asked = invoke("airport_procedure", { code, id: listed.id }).then(
      (answer) => (answer && answer.chart) || answer,
      (error) => {
        whole.delete(key);
        console.warn(`airport: chart ${listed.id} of ${code} not drawn:`, error);
        return null;
      },
    );
    whole.set(key, asked);
  }
  return whole.get(key);
}

// Only the answer of the latest draw reaches the map.
function drawProcedures(fit) {
  const code = v.code;
  const mine = ++v.drawAsk;
  if (!v.procs || v.procs.code !== code || v.procs.why) return;
  const listed = v.procs.charts.filter((c) => v.procShown.has(c.id));
  Promise.all(listed.map((c) => wholeChart(code, c))).then((charts) => {
    if (mine !== v.drawAsk || !isOpen(code) || !v.showing) return;
    const drawn = charts.filter(Boolean);
    map.procedures?.(drawn.length ? drawn : null, { fit: fit && drawn.length > 0 });
  });
}

// ---- drawing

function bareHeader() {
  showEditor(false);
  putText(part("code"), v.code || "");
  putText(part("iata"), "");
  for (const name of ["name", "where", "clock"]) putText(part(name), "");
  putHidden(part("cond"), true);
  putHidden(part("cond-detail"), true);
  putHidden(part("error"), true);
  putHidden(part("tabs"), true);
  putHidden(part("pane"), true);
  putHidden(part("flights"), true);
  drawBanner();
}

function drawFailed() {
  bareHeader();
  putHidden(part("progress"), true);
  putText(part("error"), v.failed);
  putHidden(part("error"), false);
  selectTab("airport", false);
  routes.hidden();
  map.airport?.(null);
  map.chart?.(null);
  v.placedCode = null;
}

function draw({ withMap, refit = true }) {
  if (v.editing && v.editing.code === v.code) return;
  const d = v.data;
  putHidden(part("progress"), true);
  putHidden(part("error"), true);
  drawHeader(d);
  drawWeather(d);
  drawAtis(d);
  drawFrequencies();
  drawRunways(d);
  drawCharts();
  drawParking();
  putHidden(part("tabs"), false);
  part("tabs").setAttribute("aria-label", `${v.code}: the airport and its flights`);
  showTab();
  tick();
  if (!withMap) return;
  drawProcedures(false);
  map.parking?.(v.parked && v.parked.code === v.code ? v.parked.spots : null);
  map.chart?.(v.charted && v.charted.code === v.code && !v.charted.why ? v.charted.chart : null);
  placeAirport(refit);
}

// The wind line beside the airport: none when calm, unknown or under 3 kt.
export function windLine(d) {
  const w = answerWind(d);
  if (!w || !finite(w.windFrom) || !finite(w.windKt) || w.windKt < 3) return null;
  return { from: w.windFrom, text: windWords(w) };
}

function placeAirport(refit) {
  const d = v.data;
  const again = v.placedCode === v.code;
  v.placedCode = v.code;
  const placing = map.airport?.(d.airport, refit && !again && v.tab === "airport", windLine(d));
  Promise.resolve(placing).then((got) => {
    if (v.data !== d || v.tab !== "airport" || !got || typeof got !== "object") return;
    if (got.how && typeof got.how === "object") {
      v.placed = { ...got.how };
      drawRunways(d);
    }
    const none = !(d.airport.runways || []).length;
    if (none && Array.isArray(got.found) && got.found.length) {
      v.placedCode = null;
      hear(got.found);
    }
  });
}

// ---- header

const regions = new Intl.DisplayNames(["en-GB"], { type: "region" });
function countryName(code) {
  if (typeof code !== "string" || !/^[A-Za-z]{2}$/.test(code)) return text(code);
  try {
    return regions.of(code.toUpperCase()) || code;
  } catch {
    return code;
  }
}

function drawHeader(d) {
  const a = d.airport;
  putText(part("code"), a.code || v.code);
  putText(part("iata"), text(a.iata));
  putText(part("name"), text(a.name) || a.code || v.code);
  const where = [text(a.town), a.country ? countryName(a.country) : "", finite(a.elevationFt) ? `${num(a.elevationFt)} ft` : ""].filter(Boolean);
  putText(part("where"), where.join(" · "));
  drawConditions(d);
  drawBanner();
}

function chosenRating(d) {
  const c = d.conditions || {};
  const by = Array.isArray(c.byType) ? c.byType : [];
  return by.find((t) => t.key === v.flying) || by.find((t) => t.key === "general") || { key: "general", label: "General aviation", rating: c.rating, reasons: c.reasons };
}

function drawConditions(d) {
  const cond = part("cond");
  const detail = part("cond-detail");
  if (!d.heard) {
    putHidden(cond, true);
    putHidden(detail, true);
    return;
  }
  const r = chosenRating(d);
  const factors = Array.isArray(d.conditions?.factors) ? d.conditions.factors : [];
  const rating = RATING_WORDS[r.rating] ? r.rating : "unknown";
  cond.dataset.rating = rating;
  putText(cond, `${RATING_WORDS[rating]} · ${text(r.label)}${factors.length ? ` (+${factors.length})` : ""}`);
  cond.setAttribute("aria-expanded", String(v.conditionsOpen));
  putHidden(cond, false);
  putHidden(detail, !v.conditionsOpen);
  if (!v.conditionsOpen) return;
  const reasons = Array.isArray(r.reasons) ? r.reasons : [];
  const rows = (Array.isArray(d.conditions?.byType) ? d.conditions.byType : []).map((t) => {
    const word = RATING_SHORT[t.rating] ? t.rating : "unknown";
    const first = t.rating !== "great" && Array.isArray(t.reasons) && t.reasons.length ? t.reasons[0] : "";
    const row = el("li", "ap-type", [el("span", `ap-dot ap-dot--${word}`), el("span", "ap-type-label", text(t.label))]);
    if (t.key === v.flying || (!v.flying && t.key === "general")) row.append(el("span", "ap-tag", "Yours"));
    row.append(el("span", "ap-type-rating", RATING_SHORT[word]));
    if (first) row.append(el("span", "ap-type-why", String(first)));
    return row;
  });
  const official = el("p", "ap-note", "Worked out, not official");
  official.title = "From the airport's weather report, its ATIS and the crosswind on the runway in use, against each type's usual limits";
  fill(detail, 
    el("p", "ap-cond-why", r.rating === "great" ? "Nothing in the weather to worry about." : reasons.map(String).join(" · ")),
    ...factors.map((f) => el("p", "ap-factor", [icon(FACTOR_ICONS[f.key] || "info"), el("strong", null, text(f.label)), " ", text(f.why)])),
    el("h3", "ap-sub", "By type of flying"),
    el("ul", "ap-types", rows),
    official,
  );
}

part("cond").addEventListener("click", () => {
  v.conditionsOpen = !v.conditionsOpen;
  if (ours()) drawConditions(v.data);
});

// ---- local time

let zoneOf = null;
let zoneLoading = null;
function loadZones() {
  if (!zoneLoading) {
    zoneLoading = new Promise((resolve) => {
      const script = el("script");
      script.src = "vendor/tz-lookup/tz.js";
      script.onload = () => {
        zoneOf = typeof window.tzlookup === "function" ? window.tzlookup : null;
        resolve();
      };
      script.onerror = () => resolve();
      document.head.append(script);
    });
  }
  return zoneLoading;
}

// Making a formatter costs more than a whole card: one is kept per zone and hour cycle.
const clockFormats = new Map();
function clockFormat(zone, cycle) {
  const key = zone + "|" + cycle;
  if (!clockFormats.has(key)) {
    clockFormats.set(
      key,
      new Intl.DateTimeFormat("en-GB", { timeZone: zone, weekday: "short", hour: cycle === "h23" ? "2-digit" : "numeric", minute: "2-digit", hourCycle: cycle, timeZoneName: "shortOffset" }),
    );
  }
  return clockFormats.get(key);
}

export function localClock(zone, ms, cycle = hourCycle()) {
  const parts = clockFormat(zone, cycle).formatToParts(new Date(ms));
  const get = (type) => (parts.find((p) => p.type === type) || {}).value || "";
  // Engines write the zero offset "GMT", "GMT+0" or "UTC": all are "UTC±0" here.
  const offset = get("timeZoneName").replace(/^(GMT|UTC)/, "").replace(/^[+-]0+(:00)?$/, "");
  const period = get("dayPeriod");
  return `${get("weekday")} ${get("hour")}:${get("minute")}${period ? " " + period : ""} · UTC${offset || "±0"}`;
}

function tick() {
  const d = ours() ? v.data : null;
  if (!d) return;
  const { latitude, longitude } = d.airport;
  if (!zoneOf) {
    loadZones().then(() => zoneOf && tick());
    return;
  }
  let zone = null;
  try {
    zone = finite(latitude) && finite(longitude) ? zoneOf(latitude, longitude) : null;
  } catch {
    zone = null;
  }
  let words = "";
  try {
    words = zone ? localClock(zone, now()) : "";
  } catch {
    words = "";
  }
  putText(part("clock"), words);
  putHidden(part("clock"), !words);
}

function startClock() {
  stopClock();
  clockTimer = setInterval(() => {
    if (!outOfSight()) tick();
  }, TICK);
}

function stopClock() {
  clearInterval(clockTimer);
  clockTimer = 0;
}

onSight(() => {
  if (v.showing && !outOfSight()) {
    tick();
    wakePicture();
  }
});
onFormats(() => v.showing && tick());

// ---- banner

function themeIsDark() {
  return document.documentElement.dataset.m3Theme === "dark";
}

function shared(url) {
  return url + (url.includes("?") ? "&" : "?") + "shared";
}

// The header's colour from the banner's lower 45 %, kept per picture address.
function bannerColour(url) {
  if (colours.has(url)) return colours.get(url);
  const found = new Promise((resolve) => {
    const img = new Image();
    img.crossOrigin = "anonymous";
    img.onload = () => {
      try {
        const c = el("canvas");
        c.width = 30;
        c.height = 10;
        const g = c.getContext("2d", { willReadFrequently: true });
        const top = img.naturalHeight * 0.55;
        g.drawImage(img, 0, top, img.naturalWidth, img.naturalHeight - top, 0, 0, 30, 10);
        const px = g.getImageData(0, 0, 30, 10).data;
        const sum = [0, 0, 0];
        for (let i = 0; i < px.length; i += 4) for (let k = 0; k < 3; k++) sum[k] += px[i + k];
        resolve(sum.map((s) => s / (px.length / 4) / 255));
      } catch {
        resolve(null);
      }
    };
    img.onerror = () => resolve(null);
    img.src = shared(url);
  });
  colours.set(url, found);
  return found;
}

function hsl([r, g, b]) {
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  const dlt = max - min;
  if (!dlt) return [0, 0, l];
  const s = dlt / (1 - Math.abs(2 * l - 1));
  const h = max === r ? ((g - b) / dlt) % 6 : max === g ? (b - r) / dlt + 2 : (r - g) / dlt + 4;
  return [(h * 60 + 360) % 360, s, l];
}

function drawBanner() {
  const box = part("banner");
  const tools = part("banner-tools");
  const b = v.banner && v.banner.code === v.code ? v.banner : null;
  const picture = b && b.banner && typeof b.banner.url === "string" ? b.banner : null;
  const head = part("head");
  if (!picture) {
    putHidden(box, true);
    head.style.removeProperty("--ap-head");
    box.dataset.url = "";
  } else if (box.dataset.url !== picture.url) {
    box.dataset.url = picture.url;
    const img = part("banner-img");
    img.src = picture.url;
    const by = picture.by || {};
    putText(part("banner-by"), by.handle ? `@${by.handle}` : text(by.name));
    putHidden(box, false);
    const url = picture.url;
    bannerColour(url).then((rgb) => {
      if (!rgb || box.dataset.url !== url) return;
      const [h, s] = hsl(rgb);
      head.style.setProperty("--ap-head", `hsl(${Math.round(h)} ${Math.round(Math.min(s, 0.45) * 100)}% ${themeIsDark() ? 17 : 88}%)`);
    });
  }
  const buttons = [];
  if (b && b.canChange && !monitor) {
    if (!picture) {
      const add = button("Add banner", "add_photo_alternate", "text", () => part("banner-file").click());
      add.title = "Moderators can put up a banner for an airport";
      buttons.push(add);
    } else {
      buttons.push(button("Change banner", "photo_library", "text", () => part("banner-file").click()));
      buttons.push(button("Take down banner", "hide_image", "text", takeDownBanner));
    }
  }
  fill(tools, ...buttons);
}

part("banner-file").addEventListener("change", () => {
  const input = part("banner-file");
  const [file] = input.files || [];
  input.value = "";
  if (file && v.code) putUpBanner(v.code, file);
});

async function sendBanner(code, bytes, type) {
  const answer = await invoke("set_airport_banner", bytes, { headers: { code, "picture-type": type } });
  took("banner", { code, banner: answer?.banner || null, canChange: answer?.canChange === true });
}

async function putUpBanner(code, file) {
  const crop = neighbour("crop");
  const check = neighbour("picture");
  if (!crop || !check) return;
  try {
    const placed = await crop.position(file, { ...BANNER_SIZE, title: `${code}'s banner`, save: "Put it up" });
    if (!placed) return;
    window.M3.toast("Checking the picture…");
    const { bytes, type } = await check.picture(file, { ...BANNER_SIZE, crop: placed });
    await sendBanner(code, bytes, type);
    window.M3.toast(`${code}'s banner is up`);
  } catch (error) {
    window.M3.snackbar(String(error));
  }
}

async function takeDownBanner() {
  const code = v.code;
  const chosen = await window.M3.dialog({
    headline: `Take down ${code}'s banner?`,
    body: "It comes off the airport for everyone.",
    actions: [
      { label: "Cancel", value: null },
      { label: "Take it down", value: "down", variant: "filled" },
    ],
  });
  if (chosen !== "down") return;
  try {
    await sendBanner(code, new Uint8Array(0), "");
  } catch (error) {
    window.M3.snackbar(String(error));
  }
}

// ---- weather

const cardHead = (title, symbol) => el("h2", "ap-card-title", [icon(symbol), title]);
const waiting = (words) => el("p", "ap-wait", [el("m3-loading", "ap-spinner"), words]);

function tile(label, value, subs = [], extra) {
  return el("div", "ap-tile", [el("span", "ap-tile-label", label), el("span", "ap-tile-value", [extra, value]), ...subs.filter(Boolean).map((s) => el("span", "ap-tile-sub", s))]);
}

function windTile(w, note, raw) {
  if (!w || !finite(w.windKt)) return null;
  if (Math.round(w.windKt) === 0) return tile("Wind", "Calm", [note]);
  const arrow = icon("navigation");
  arrow.classList.add("ap-wind-arrow");
  if (finite(w.windFrom)) arrow.style.rotate = `${Math.round(w.windFrom + 180) % 360}deg`;
  else arrow.hidden = true;
  const gust = gustOf(w);
  const range = /(?:^|\s)(\d{3})V(\d{3})(?:\s|$)/.exec(raw || "");
  return tile("Wind", `${finite(w.windFrom) ? heading(w.windFrom) : "Variable"} ${num(w.windKt)} kt`, [
    gust !== null ? `Gusting ${num(gust)} kt` : null,
    range ? `Varying ${range[1]}°–${range[2]}°` : null,
    note,
  ], arrow);
}

function metarTiles(m, local) {
  const windFrom = finite(m.windKt) ? m : local;
  const note = finite(m.windKt) || !local ? null : local.from ? `At ${text(local.from.station)}` : "Forecast model";
  const layers = (Array.isArray(m.clouds) ? m.clouds : []).filter((l) => l && finite(l.baseFt)).sort((a, b) => a.baseFt - b.baseFt);
  const layerText = (l) => `${l.cover === "OVX" ? "VV" : text(l.cover)} ${num(l.baseFt)} ft`;
  const clear = (Array.isArray(m.clouds) ? m.clouds : []).find((l) => l && SKY[l.cover]);
  const cloud = layers.length ? tile("Cloud", layerText(layers[0]), layers.slice(1, 3).map(layerText)) : clear ? tile("Cloud", SKY[clear.cover]) : null;
  const inHg = /(?:^|\s)A(\d{2})(\d{2})(?:\s|$)/.exec(m.raw || "");
  let press = null;
  if (inHg) {
    const value = Number(`${inHg[1]}.${inHg[2]}`);
    press = tile("Pressure", pressure(m), [`${num(value * 33.8639)} hPa`]);
  } else if (finite(m.qnhHpa)) {
    press = tile("Pressure", `${num(m.qnhHpa)} hPa`, [`${(m.qnhHpa * 0.02953).toFixed(2)} inHg`]);
  }
  return [
    windTile(windFrom, note, m.raw),
    visibility(m) ? tile("Visibility", visibility(m)) : null,
    cloud,
    finite(m.tempC) ? tile("Temperature", `${num(m.tempC)}°C`, [finite(m.dewC) ? `Dew point ${num(m.dewC)}°C` : null]) : null,
    press,
    tile("Now", weatherWords(m.weather) || coverWords(m.clouds)),
  ];
}

function modelTiles(l) {
  const note = l.from ? `At ${text(l.from.station)}` : "Forecast model";
  return [
    windTile(l, note, l.from ? l.from.raw : ""),
    finite(l.visibilityM) ? tile("Visibility", metresWords(l.visibilityM)) : null,
    finite(l.cloudPct) ? tile("Cloud", cloudPctWords(l.cloudPct), [`${num(l.cloudPct)}% of the sky`]) : null,
    finite(l.tempC) ? tile("Temperature", `${num(l.tempC)}°C`, [finite(l.dewC) ? `Dew point ${num(l.dewC)}°C` : null]) : null,
    finite(l.pressureHpa) ? tile("Pressure", `${num(l.pressureHpa)} hPa`) : null,
    modelWords(l.code) ? tile("Now", modelWords(l.code)) : null,
  ];
}

function categoryChip(category) {
  if (typeof category !== "string" || !category) return null;
  const known = ["VFR", "MVFR", "IFR", "LIFR"].includes(category);
  return el("span", "wx-cat" + (known ? " wx-cat--" + category.toLowerCase() : ""), category);
}

// The weather in words for the picture's line.
function nowWords(d, scene) {
  const m = d.metar;
  if (m) return weatherWords(m.weather) || (scene.endsWith("fog") ? "Fog" : coverWords(m.clouds));
  const l = d.local;
  return modelWords(l.code) || (scene.endsWith("fog") ? "Fog" : cloudPctWords(l.cloudPct));
}

// The picture: kept as it is when the same airport is drawn again in the same scene and time.
const pic = { svg: null, key: "", until: 0, timer: 0, t: 0, inView: false, renewed: 0 };

function pictureOf(d) {
  const a = d.airport;
  const scene = sceneFor(d.metar, d.local);
  const time = timeOfDay(a.latitude, a.longitude, now());
  const key = `${v.code}|${scene}|${time}`;
  let box = part("weather").querySelector(".ap-picture");
  if (!box || pic.key !== key) {
    box = el("div", "ap-picture");
    box.innerHTML = weatherArt(scene, time);
    pic.svg = box.firstElementChild;
    const wasCode = pic.key.split("|")[0];
    pic.key = key;
    if (wasCode !== v.code) wakePicture();
    box.addEventListener("pointermove", renewPicture);
    seen.disconnect();
    seen.observe(box);
  }
  const w = answerWind(d);
  const windy = scene.startsWith("wind-");
  const gust = w ? gustOf(w) : null;
  const temp = (d.metar && finite(d.metar.tempC) ? d.metar.tempC : d.local && d.local.tempC) ?? null;
  const foot = [timeName(time), windy ? "Windy" : null].filter(Boolean).join(" · ");
  const line = [nowWords(d, scene), finite(temp) ? `${num(temp)}°C` : null, windy && w ? (gust !== null ? `gusting ${num(gust)} kt` : `wind ${num(w.windKt)} kt`) : null]
    .filter(Boolean)
    .join(" · ");
  let over = box.querySelector(".ap-picture-foot");
  if (!over) {
    over = el("div", "ap-picture-foot", [el("span", "ap-picture-time"), el("span", "ap-picture-words")]);
    box.append(over);
  }
  putText(over.firstElementChild, foot);
  putText(over.lastElementChild, line);
  liveScene(box, d, scene, time);
  return box;
}

// The live weather scene over the drawn picture while its switch is on (never on the flight
// monitor), made once the route table has said who flies here; the drawn picture stays beneath.
const live = createCard({ fallback: () => redrawWeather() });
const sceneAnswers = new Map();
const redrawWeather = () => v.showing && ours() && drawWeather(v.data);

function liveScene(box, d, art, time) {
  const code = v.code;
  if (monitor || !experimental("wxscene")) return void (live.end(), box.classList.remove("ap-picture--live"));
  if (!sceneAnswers.has(code)) {
    sceneAnswers.set(code, undefined);
    invoke("airport_scene", { code }).catch(() => null).then((a) => {
      sceneAnswers.set(code, a && typeof a === "object" ? a : null);
      if (isOpen(code)) redrawWeather();
    });
  }
  const answer = sceneAnswers.get(code);
  const opts = { airport: { ...d.airport, code }, art, time, answer, wind: answerWind(d), still: still("pictures").matches };
  const canvas = answer === undefined ? null : live.show(box, sceneOptions(opts), redrawWeather);
  box.classList.toggle("ap-picture--live", !!canvas);
}

onExperimental((name) => {
  if (name !== "wxscene") return;
  live.end();
  redrawWeather();
});
onPerf(() => live.still(still("pictures").matches));

const seen = new IntersectionObserver((entries) => {
  for (const e of entries) pic.inView = e.isIntersecting;
  schedulePicture();
});

function pictureMoves() {
  return (
    v.showing &&
    pic.svg &&
    pic.svg.isConnected &&
    pic.inView &&
    !live.scene &&
    looking() &&
    !outOfSight() &&
    !still("motion").matches &&
    performance.now() < pic.until
  );
}

function schedulePicture() {
  if (!pic.timer && pictureMoves()) pic.timer = setTimeout(stepPicture, FRAME_MS);
}

function stepPicture() {
  pic.timer = 0;
  if (!pictureMoves()) return;
  pic.t += FRAME_MS;
  stepArt(pic.svg, pic.t);
  schedulePicture();
}

function wakePicture() {
  pic.until = performance.now() + PICTURE_REST_MS;
  schedulePicture();
}

function renewPicture() {
  const t = performance.now();
  if (t - pic.renewed < 1000) return;
  pic.renewed = t;
  wakePicture();
}

function stopPicture() {
  clearTimeout(pic.timer);
  pic.timer = 0;
}

onLook(schedulePicture);
onPerf(schedulePicture);

function topLine(d) {
  const m = d.metar;
  const l = d.local;
  if (m) return el("p", "ap-wx-top", [categoryChip(m.category), " ", reported(m.observed, now()) || "Weather report"]);
  if (l && l.from) {
    const f = l.from;
    const who = f.name ? `${text(f.name)} (${text(f.station)})` : text(f.station);
    return el("div", "ap-wx-top", [
      el("p", null, [categoryChip(f.category), " ", "Nearest report"]),
      el("p", "ap-note", `No report from here: ${who}, ${num(f.nm)} nm ${compass(f.bearing)}`),
    ]);
  }
  return el("div", "ap-wx-top", [el("p", null, "Forecast model"), el("p", "ap-note", "No report from here: the weather worked out for where it is")]);
}

function rawReport(raw) {
  const open = kept(RAW_KEY) === "shown";
  const fold = button("Report as it came", open ? "expand_less" : "expand_more", "text ap-raw-fold");
  fold.setAttribute("aria-expanded", String(open));
  const body = el("pre", "ap-raw", raw);
  body.hidden = !open;
  const copy = button("Copy", "content_copy", "text ap-raw-copy", async () => {
    try {
      await copyText(raw);
      window.M3?.toast("Report copied");
    } catch (error) {
      window.M3?.snackbar(`Couldn't copy it: ${error}`);
    }
  });
  copy.hidden = !open;
  fold.addEventListener("click", () => {
    const now = body.hidden;
    keep(RAW_KEY, now ? "shown" : "hidden");
    body.hidden = !now;
    copy.hidden = !now;
    fold.setAttribute("aria-expanded", String(now));
    fold.querySelector(".m3-icon").textContent = now ? "expand_less" : "expand_more";
  });
  return el("div", "ap-raw-box", [fold, copy, body]);
}

function drawWeather(d) {
  const card = part("weather");
  if (!d.heard) {
    fill(card, cardHead("Weather", "partly_cloudy_day"), waiting("Getting the latest report…"));
    return;
  }
  if (!d.metar && !d.local) {
    fill(card, cardHead("Weather", "partly_cloudy_day"), el("p", "ap-none", "No weather report from here."));
    return;
  }
  const picture = pictureOf(d);
  const tiles = (d.metar ? metarTiles(d.metar, d.local) : modelTiles(d.local)).filter(Boolean);
  const raw = d.metar ? d.metar.raw : d.local && d.local.from ? d.local.from.raw : "";
  fill(card, 
    cardHead("Weather", d.metar ? "partly_cloudy_day" : modelIcon(d.local.code) || "partly_cloudy_day"),
    picture,
    topLine(d),
    el("div", "ap-tiles", tiles),
    raw ? rawReport(String(raw)) : null,
    !d.metar && !(d.local && d.local.from) ? el("p", "ap-credit", "Weather worked out by Open-Meteo's forecast model") : null,
  );
}

// ---- ATIS

function drawAtis(d) {
  const card = part("atis");
  const a = d.atis;
  putHidden(card, !a);
  if (!a) return;
  const faa = a.source === "faa";
  const title = `${faa ? "ATIS" : "VATSIM ATIS"}${a.letter ? " " + String(a.letter) : ""}`;
  const station = text(a.station).replace(/_ATIS$/, "").replaceAll("_", " ");
  const from = el("p", "ap-note", faa ? "The FAA's digital ATIS" : `From ${station}`);
  from.title = faa ? "The airport's real-world digital ATIS, as the FAA broadcasts it." : `From ${station}, the VATSIM controller online there now.`;
  fill(card, cardHead(title, "campaign"), from, el("p", "ap-atis-text", String(a.text || "")));
}

// ---- frequencies

function drawFrequencies() {
  const card = part("freqs");
  const c = v.charted && v.charted.code === v.code ? v.charted : null;
  const headed = cardHead("Frequencies", "radio");
  if (!c) {
    fill(card, headed, waiting("Getting openAIP's data for here…"));
    return;
  }
  if (c.why) {
    fill(card, headed, el("p", "ap-none", c.why));
    return;
  }
  const list = Array.isArray(c.chart?.frequencies) ? c.chart.frequencies : [];
  const rows = list.map((f) =>
    el("li", "ap-freq" + (f.primary ? " is-primary" : ""), [
      el("span", "ap-freq-kind", text(f.kind)),
      el("span", "ap-freq-name", text(f.name)),
      el("span", "ap-freq-mhz", text(f.mhz)),
    ]),
  );
  const switchBox = el("input", "m3-switch ap-airspace");
  switchBox.type = "checkbox";
  switchBox.checked = airspaceOn();
  switchBox.addEventListener("change", () => map.chartOn?.(switchBox.checked));
  const row = el("label", "switch-row ap-airspace-row", [el("span", "switch-title", "Airspace on the map"), switchBox]);
  row.title = `Airspaces, navaids and reporting points around ${v.code}`;
  const credit = el("p", "ap-credit", "From openAIP (CC BY-NC 4.0)");
  credit.title = "Their community's data: not for real navigation";
  fill(card, 
    headed,
    rows.length ? el("ul", "ap-freqs-list", rows) : el("p", "ap-none", `openAIP has no frequencies for ${v.code}.`),
    row,
    credit,
  );
}

function airspaceOn() {
  const on = map.chartIsOn?.();
  return typeof on === "boolean" ? on : kept("chart-airspace") !== "0";
}

const followAirspace = () => {
  const box = root.querySelector(".ap-airspace");
  if (box) box.checked = airspaceOn();
};
window.addEventListener("storage", (e) => {
  if (e.key === null || e.key === "chart-airspace") followAirspace();
});
window.addEventListener("preferences-reset", followAirspace);

// ---- runways

function planRunway(code, plan) {
  if (!plan) return [];
  const out = [];
  if (plan.origin === code && plan.originRunway) out.push(["takes off from", plan.originRunway, "departures", "departures"]);
  if (plan.destination === code && plan.destinationRunway) out.push(["lands on", plan.destinationRunway, "arrivals", "arrivals"]);
  return out;
}

function inUseReason(a, d) {
  if (IN_USE_WHY[a.inUseFrom]) return IN_USE_WHY[a.inUseFrom];
  const w = answerWind(d);
  if (a.inUseFrom === "wind") return w && w.fromMetar ? "the way most into the wind" : "the way most into the local wind";
  if (a.inUseFrom === "calm") return w && finite(w.windKt) && w.windKt >= 3 ? "the longest runway, as the wind's variable" : "the longest runway, as it's calm";
  return "";
}

function inUseTip(a, d) {
  if (IN_USE_TIP[a.inUseFrom]) return IN_USE_TIP[a.inUseFrom];
  const w = answerWind(d);
  return w && w.fromMetar
    ? "Worked out from the reported wind, as there's no ATIS and the weather report doesn't name a runway; in the sim, the controllers may choose another."
    : "Worked out from the local weather's wind, as the airport doesn't report its own; in the sim, the controllers may choose another.";
}

const sameSet = (a, b) => a.length === b.length && a.every((x) => b.includes(x));
const names = (list) => list.join(" and ");

export function runwaySummary(d) {
  const a = d.airport;
  const ends = (a.runways || []).flatMap((r) => r.ends || []);
  const arr = ends.filter((e) => e.arrivals).map((e) => e.name);
  const dep = ends.filter((e) => e.departures).map((e) => e.name);
  if (!arr.length && !dep.length) {
    return { words: d.heard ? "No weather here, so no telling which runway's in use." : "Which runways are in use comes with the weather.", tip: "" };
  }
  const why = inUseReason(a, d);
  let words;
  if (sameSet(arr, dep)) {
    words = `In use: ${names(arr)}, ${why}.`;
    if (a.inUseFrom === "wind") words += " Landing and taking off this way.";
    if (a.inUseFrom === "calm") words += " Landing and taking off either way.";
  } else {
    words = `Landing on ${names(arr)} and taking off from ${names(dep)}, ${why}.`;
  }
  return { words, tip: inUseTip(a, d) };
}

function planLine(d) {
  const a = d.airport;
  const ends = (a.runways || []).flatMap((r) => r.ends || []);
  const sentences = planRunway(v.code, v.plan).map(([verb, runway, flag, word]) => {
    const inUse = ends.filter((e) => e[flag]);
    let s = `Your SimBrief plan ${verb} ${runway}.`;
    if (inUse.length && !inUse.some((e) => sameRunway(e.name, runway))) s += ` That's not one in use for ${word} now; expect ${names(inUse.map((e) => e.name))} instead.`;
    return s;
  });
  return sentences.length ? el("p", "ap-plan", sentences.join(" ")) : null;
}

function endWind(e) {
  if (!finite(e.headwindKt)) return heading(e.heading);
  const head = Math.round(e.headwindKt);
  let words = head === 0 ? "No headwind" : `${num(Math.abs(head))} kt ${head > 0 ? "headwind" : "tailwind"}`;
  const cross = finite(e.crosswindKt) ? Math.round(e.crosswindKt) : 0;
  if (cross !== 0) words += ` · ${num(Math.abs(cross))} kt from the ${cross > 0 ? "right" : "left"}`;
  return words;
}

const PLACED_NOTES = {
  map: ["Drawn where the map has it", "Its ends aren't in the airport list, so it's drawn where the map has it."],
  rough: ["Roughly placed", "Its ends aren't in the airport list or on the map, so it's drawn through the airport's middle."],
  none: ["Not on the map yet", "Its ends aren't in the airport list."],
};

function runwayRow(r, planned) {
  const ends = r.ends || [];
  const facts = [finite(r.lengthFt) && r.lengthFt > 0 ? `${num(r.lengthFt)} ft` : null, finite(r.widthFt) && r.widthFt > 0 ? `${num(r.widthFt)} ft wide` : null, surfaceWords(r.surface)];
  const endRows = ends.map((e) => {
    const tags = [];
    if (e.arrivals && e.departures) tags.push("In use");
    else if (e.arrivals) tags.push("Arrivals");
    else if (e.departures) tags.push("Departures");
    if (planned.some((p) => sameRunway(p, e.name))) tags.push("Your plan");
    return el("li", "ap-end" + (e.active ? " is-active" : ""), [
      el("span", "ap-end-name", text(e.name)),
      ...tags.map((t) => el("span", "ap-tag", t)),
      el("span", "ap-end-wind", endWind(e)),
    ]);
  });
  const row = el("li", "ap-runway", [el("p", "ap-runway-name", ends.map((e) => text(e.name)).join(" / ")), el("p", "ap-runway-facts", facts.filter(Boolean).join(" · ")), el("ul", "ap-ends", endRows)]);
  if (ends.some((e) => !finite(e.lat) || !finite(e.lon))) {
    const [words, tip] = PLACED_NOTES[v.placed[runwayKey(r)]] || PLACED_NOTES.none;
    const note = el("p", "ap-note ap-placed", words);
    note.title = tip;
    row.append(note);
  }
  return row;
}

function drawRunways(d) {
  const card = part("runways");
  const a = d.airport;
  const runways = Array.isArray(a.runways) ? a.runways : [];
  const headed = cardHead("Runways", "road");
  if (!runways.length) {
    fill(card, headed, el("p", "ap-none", "No runways known here."));
    return;
  }
  const { words, tip } = runwaySummary(d);
  const summary = el("p", "ap-summary", words);
  if (tip) summary.title = tip;
  let fromMap = null;
  if (d.runwaysFromMap) {
    fromMap = el("p", "ap-tag ap-from-map", "From the map");
    fromMap.title = "The airport list has no runways here, so these are the map's (OpenStreetMap's)";
  }
  const planned = planRunway(v.code, v.plan).map((p) => p[1]);
  const sorted = [...runways].sort((x, y) => (finite(y.lengthFt) ? y.lengthFt : 0) - (finite(x.lengthFt) ? x.lengthFt : 0));
  const ends = runways.flatMap((r) => r.ends || []);
  const anyInUse = ends.some((e) => e.active);
  const key = [anyInUse ? "Arrivals" : null, anyInUse ? "Departures" : null, windLine(d) ? "Wind" : null].filter(Boolean);
  fill(card, 
    headed,
    summary,
    fromMap,
    planLine(d),
    el("ul", "ap-runway-list", sorted.map((r) => runwayRow(r, planned))),
    key.length ? el("p", "ap-key", key.map((k) => el("span", `ap-key-item ap-key--${k.toLowerCase()}`, k))) : null,
  );
}

// ---- charts

function chartsFoot(p) {
  const cycle = p.cycle && p.cycle.id !== undefined && p.cycle.id !== null ? `FAA CIFP, cycle ${p.cycle.id}${p.cycle.current === false ? " (out of date)" : ""}` : null;
  return el("p", "ap-credit", [cycle, cycle ? " · " : null, "Not for real navigation"]);
}

function drawCharts() {
  const card = part("charts");
  const p = v.procs && v.procs.code === v.code ? v.procs : null;
  const head = el("div", "ap-card-head", [cardHead("Charts", "map")]);
  if (!p) {
    fill(card, head, waiting("Asking the site…"));
    return;
  }
  if (p.why) {
    fill(card, head, el("p", "ap-none", p.why));
    return;
  }
  if (p.canChange) head.append(moderatorTools());
  if (!p.charts.length) {
    fill(card, head, el("p", "ap-none", `None for ${v.code} yet.`));
    return;
  }
  const groups = GROUPS.map(([kind, label]) => {
    const charts = p.charts.filter((c) => c.kind === kind);
    if (!charts.length) return null;
    return el("div", "ap-chart-group", [
      el("h3", "ap-sub", `${label} (${num(charts.length)})`),
      el("div", "ap-chart-list", charts.map((c) => chartToggle(c))),
    ]);
  });
  fill(card, head, ...groups, chartsFoot(p));
}

function chartToggle(c) {
  const on = v.procShown.has(c.id);
  const toggle = el("button", "m3-btn small ap-chart" + (on ? " is-on" : ""), [text(c.name) || text(c.ident) || String(c.id)]);
  toggle.type = "button";
  toggle.setAttribute("aria-pressed", String(on));
  toggle.dataset.id = String(c.id);
  if (c.status === "draft") toggle.append(el("span", "ap-tag", "Draft"));
  const transitions = Array.isArray(c.transitions) ? c.transitions.map(String) : [];
  if (transitions.length) toggle.title = `Transitions: ${transitions.join(", ")}`;
  toggle.addEventListener("click", () => (v.changing ? chartMenu(toggle, c) : turnChart(c.id)));
  return toggle;
}

function turnChart(id) {
  const on = !v.procShown.has(id);
  if (on) v.procShown.add(id);
  else v.procShown.delete(id);
  storeCharts();
  drawCharts();
  drawProcedures(on);
}

function moderatorTools() {
  const change = el("input", "m3-switch ap-changing");
  change.type = "checkbox";
  change.checked = v.changing;
  change.addEventListener("change", () => {
    v.changing = change.checked;
  });
  return el("div", "ap-mod-tools", [
    button("A new chart", "add", "text", newChart),
    button("Upload an ARINC 424 file", "upload_file", "text", uploadCharts),
    el("label", "switch-row ap-changing-row", [el("span", "switch-title", "Change them"), change]),
  ]);
}

function chartMenu(anchor, c) {
  const code = v.code;
  const faa = c.source === "faa";
  const items = faa
    ? [
        { label: `The FAA's, cycle ${c.cycle ?? ""}`.trim(), disabled: true },
        { label: "Copy to edit", symbol: "content_copy", onSelect: () => copyChart(code, c) },
      ]
    : [
        { label: c.status === "published" ? "Published" : "A draft: only moderators see it", disabled: true },
        { label: "Edit", symbol: "edit", onSelect: () => editChart(code, c.id) },
        c.status === "published"
          ? { label: "Back to a draft", symbol: "unpublished", onSelect: () => publishChart(code, c, false) }
          : { label: "Publish", symbol: "publish", onSelect: () => publishChart(code, c, true) },
        { label: "Delete", symbol: "delete", destructive: true, onSelect: () => deleteChart(code, c) },
      ];
  window.M3.menu(anchor, items);
}

async function change(what, command, args) {
  try {
    const answer = await invoke(command, args);
    const refused = refusal(what, answer);
    if (refused) {
      window.M3.snackbar(refused);
      return null;
    }
    return answer || {};
  } catch (error) {
    window.M3.snackbar(`${what}: ${error}`);
    return null;
  }
}

async function newChart() {
  const code = v.code;
  const editor = await import("./procedure-edit.js");
  await editor.ready();
  const asked = await editor.ask();
  if (!asked || !isOpen(code)) return;
  const made = await change("Couldn't make the chart", "new_procedure", { code, ...asked, copy: null });
  if (made && made.chart && made.chart.id) editChart(code, made.chart.id, true);
}

async function copyChart(code, c) {
  const made = await change("Couldn't copy the chart", "new_procedure", { code, kind: null, ident: null, name: null, copy: c.id });
  if (made && made.chart && made.chart.id) editChart(code, made.chart.id);
}

async function publishChart(code, c, on) {
  const done = await change(on ? "Couldn't publish it" : "Couldn't make it a draft", "publish_procedure", { code, id: c.id, version: c.version, on });
  if (!done) return;
  window.M3.toast(on ? "Published: everyone sees it now" : "Back to a draft");
  if (isOpen(code)) askProcedures(code);
}

async function deleteChart(code, c) {
  const name = text(c.name) || text(c.ident) || String(c.id);
  const chosen = await window.M3.dialog({
    headline: "Delete this chart?",
    body: `${name} goes for everyone, for good.`,
    actions: [
      { label: "Cancel", value: null },
      { label: "Delete", value: "delete", variant: "filled" },
    ],
  });
  if (chosen !== "delete") return;
  const done = await change("Couldn't delete it", "delete_procedure", { code, id: c.id });
  if (!done) return;
  v.procShown.delete(c.id);
  storeCharts();
  if (isOpen(code)) askProcedures(code);
}

function listed(items, most) {
  const list = (Array.isArray(items) ? items : []).map((x) => (typeof x === "string" ? x : text(x?.why) || text(x?.name) || text(x?.ident))).filter(Boolean);
  return list.slice(0, most);
}

async function uploadCharts() {
  const code = v.code;
  const go = await window.M3.dialog({
    headline: "Upload ARINC 424",
    body: `Each of ${code}'s procedures in the file becomes a draft. Upload only data that's yours to share.`,
    actions: [
      { label: "Cancel", value: null },
      { label: "Choose the file", value: "go", variant: "filled" },
    ],
  });
  if (go !== "go") return;
  let answer;
  try {
    answer = await invoke("import_procedures", { code });
  } catch (error) {
    window.M3.snackbar(`Couldn't upload it: ${error}`);
    return;
  }
  if (answer === null || answer === undefined) return;
  const refused = refusal("Couldn't upload it", answer);
  if (refused) {
    window.M3.snackbar(refused);
    return;
  }
  const made = Array.isArray(answer.charts) ? answer.charts : [];
  const unresolved = listed(answer.unresolved, 12);
  const others = listed(answer.otherAirports, 8);
  const skipped = Array.isArray(answer.skipped) ? answer.skipped.length : 0;
  const content = el("div", "ap-upload", [
    made.length
      ? el("ul", "ap-upload-list", made.map((c) => el("li", null, [el("strong", null, text(c.ident)), " ", text(c.name)])))
      : el("p", null, `None of ${code}'s procedures were in it.`),
    unresolved.length ? el("p", null, `Fixes it couldn't place: ${unresolved.join(", ")}`) : null,
    others.length ? el("p", null, `Other airports left out: ${others.join(", ")}`) : null,
    skipped ? el("p", null, `${plural(skipped, "line")} skipped`) : null,
  ]);
  await window.M3.dialog({ headline: made.length ? "Uploaded" : "Nothing new", content, actions: [{ label: "OK", value: "ok", variant: "filled" }] });
  if (isOpen(code)) askProcedures(code);
}

// ---- the chart editor holds the pane

function showEditor(on) {
  putHidden(part("editor"), !on);
  putHidden(part("head"), on);
  if (on) {
    putHidden(part("tabs"), true);
    putHidden(part("pane"), true);
    putHidden(part("flights"), true);
  }
}

async function editChart(code, id, fresh = false) {
  const editor = await import("./procedure-edit.js");
  await editor.ready();
  const [answer, fixes] = await Promise.all([
    invoke("airport_procedure", { code, id }).catch((error) => {
      window.M3.snackbar(`Couldn't open the chart: ${error}`);
      return null;
    }),
    invoke("airport_fixes", { code }).then(
      (a) => (a && a.fixes && typeof a.fixes === "object" ? a.fixes : {}),
      () => ({}),
    ),
  ]);
  if (!answer || !isOpen(code) || !v.showing) return;
  const chart = answer.chart || answer;
  if (fresh && !finite(chart.magVar)) {
    const faa = (v.procs?.charts || []).find((c) => c.source === "faa" && finite(c.magVar));
    if (faa) chart.magVar = faa.magVar;
  }
  const known = { ...fixes, ...(ours() ? runwayFixes(v.data.airport, fixes) : {}) };
  map.procedures?.(null);
  v.editing = { code, handle: null };
  showEditor(true);
  const editing = v.editing;
  editing.handle = editor.edit(part("editor"), {
    airport: code,
    chart,
    known,
    done: () => {
      if (v.editing !== editing) return;
      v.editing = null;
      showEditor(false);
      if (isOpen(code) && ours() && v.showing) {
        draw({ withMap: true, refit: false });
        askProcedures(code);
      }
    },
  });
}

function leaveEditor() {
  const editing = v.editing;
  if (!editing) return;
  v.editing = null;
  showEditor(false);
  part("editor").replaceChildren();
  editing.handle?.leave?.();
}

// ---- parking

function spotsNote(p) {
  if (p.from === "sim") return p.spots.length ? "The sim's, add-on scenery included" : "None from the sim here";
  if (p.from === "saved" && finite(p.saved)) {
    const day = new Intl.DateTimeFormat("en-GB", { day: "numeric", month: "short", year: "numeric" }).format(new Date(p.saved * 1000));
    return `Saved from the sim on ${day}`;
  }
  const why = String(p.why || "");
  if (why.includes("SDK")) return "Needs the MSFS SDK's SimConnect.dll";
  if (why.includes("isn't running")) return "They come when the sim's running";
  return "Couldn't get them from the sim";
}

function drawParking() {
  const card = part("parking");
  const p = v.parked && v.parked.code === v.code ? v.parked : null;
  const headed = cardHead("Parking", "local_parking");
  if (!p) {
    fill(card, headed, waiting("Asking the sim…"));
    return;
  }
  const counts = new Map();
  for (const s of p.spots) if (PARKING[s.kind]) counts.set(s.kind, (counts.get(s.kind) || 0) + 1);
  const chips = Object.keys(PARKING)
    .filter((k) => counts.has(k))
    .map((k) => {
      const kind = PARKING[k];
      const mark = el("span", "ap-spot-mark", kind.glyph ? icon(kind.glyph) : null);
      mark.style.background = kind.fill;
      mark.style.color = kind.ink;
      return el("span", "ap-chip", [mark, plural(counts.get(k), kind.one, kind.many)]);
    });
  const show = button("Show on the map", "zoom_in_map", "text", () => ours() && map.zoomToSpots?.(v.data.airport));
  fill(card, headed, chips.length ? el("div", "ap-chips", chips) : null, el("p", "ap-note", spotsNote(p)), show);
}

// ---- tabs

function showTab() {
  const airport = v.tab === "airport";
  putHidden(part("pane"), !airport);
  putHidden(part("flights"), airport);
  for (const t of root.querySelectorAll(".ap-tab")) t.setAttribute("aria-selected", String(t.dataset.tab === v.tab));
}

function selectTab(tab, redraw = true) {
  if (tab === v.tab) return;
  v.tab = tab;
  showTab();
  if (!redraw || !v.showing) return;
  if (tab === "flights") {
    routes.shown();
  } else {
    routes.hidden();
    if (ours()) {
      v.placedCode = null;
      placeAirport(true);
    }
  }
}

for (const t of root.querySelectorAll(".ap-tab")) t.addEventListener("click", () => selectTab(t.dataset.tab));
