// The weather in words, as the waypoint cards and the airport panel say it: wind, visibility,
// pressure, the present-weather groups, clear-sky covers and the report's age.
import { num } from "./shared.js";

const finite = (n) => typeof n === "number" && Number.isFinite(n);
const degrees = (d) => String(Math.round(d) % 360 || 360).padStart(3, "0") + "°";

// The gust worth saying: at least 10 kt above the wind.
export function gustOf({ windKt, gustKt } = {}) {
  if (!finite(gustKt)) return null;
  return gustKt >= (finite(windKt) ? windKt : 0) + 10 ? gustKt : null;
}

export function wind(w = {}) {
  if (!finite(w.windKt)) return null;
  if (Math.round(w.windKt) === 0) return "Calm";
  const gust = gustOf(w);
  const speed = num(w.windKt) + (gust !== null ? "–" + num(gust) : "") + " kt";
  return finite(w.windFrom) ? degrees(w.windFrom) + " " + speed : "Variable, " + speed;
}

const round100 = (m) => num(Math.round(m / 100) * 100);

// Miles where the report itself is in statute miles; else kilometres from 5 km (or "or more"), else
// metres to the nearest 100.
export function visibility(metar = {}) {
  const sm = metar.visibilitySm;
  if (!finite(sm)) return null;
  const more = metar.visibilityMore ? "+" : "";
  if (/(^|\s)(\d+\s)?[MP]?\d+(\/\d+)?SM(\s|$)/.test(metar.raw || "")) {
    return `${Number.isInteger(sm) ? num(sm) : String(Math.round(sm * 100) / 100)}${more} mi`;
  }
  const metres = sm * 1609.344;
  if (metres >= 5000 || more) return `${num(metres / 1000)}${more} km`;
  return `${round100(metres)}${more} m`;
}

export function pressure(metar = {}) {
  const a = /(^|\s)A(\d{2})(\d{2})(\s|$)/.exec(metar.raw || "");
  if (a) return `${a[2]}.${a[3]} inHg`;
  return finite(metar.qnhHpa) ? num(metar.qnhHpa) + " hPa" : null;
}

const PHENOMENA = {
  RA: "rain",
  DZ: "drizzle",
  SN: "snow",
  SG: "snow grains",
  IC: "ice crystals",
  PL: "ice pellets",
  GR: "hail",
  GS: "small hail",
  UP: "precipitation",
  BR: "mist",
  FG: "fog",
  FU: "smoke",
  VA: "volcanic ash",
  DU: "dust",
  SA: "sand",
  HZ: "haze",
  PY: "spray",
  PO: "dust whirls",
  SQ: "squalls",
  FC: "funnel cloud",
  SS: "sandstorm",
  DS: "duststorm",
};
const BEFORE = { MI: "shallow", PR: "partial", BC: "patches of", DR: "drifting", BL: "blowing", FZ: "freezing" };

// One group (such as -SHRA or VCTS) in words, or the group itself when it can't be read.
function groupWords(group) {
  const m = /^(\+|-|VC)?(MI|PR|BC|DR|BL|SH|TS|FZ)?((?:RA|DZ|SN|SG|IC|PL|GR|GS|UP|BR|FG|FU|VA|DU|SA|HZ|PY|PO|SQ|FC|SS|DS)*)$/.exec(group);
  if (!m || (!m[2] && !m[3])) return group;
  const [, intensity, descriptor, rest] = m;
  const things = (rest.match(/../g) || []).map((code) => PHENOMENA[code]);
  let words = things.join(" and ");
  if (descriptor === "SH") words = (words ? words + " " : "") + "showers";
  else if (descriptor === "TS") words = "thunderstorm" + (words ? " with " + words : "");
  else if (descriptor) words = BEFORE[descriptor] + (words ? " " + words : "");
  if (intensity === "-") words = "light " + words;
  if (intensity === "+") words = "heavy " + words;
  if (intensity === "VC") words += " nearby";
  return words;
}

// "Light rain showers, mist".
export function weatherWords(text) {
  const groups = String(text || "").trim().split(/\s+/).filter(Boolean);
  if (!groups.length) return null;
  const words = groups.map(groupWords).join(", ");
  return words.charAt(0).toUpperCase() + words.slice(1);
}

export const SKY = { CLR: "Clear", SKC: "Clear", NCD: "Clear", NSC: "No significant cloud", CAVOK: "Ceiling and visibility OK" };

// "Reported 5 min ago", "Reported 2 h 10 min ago".
export function reported(unixSeconds, nowMs = Date.now()) {
  if (!finite(unixSeconds)) return null;
  const minutes = Math.max(0, Math.floor((nowMs - unixSeconds * 1000) / 60000));
  if (minutes < 60) return `Reported ${minutes} min ago`;
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return `Reported ${num(h)} h${m ? ` ${m} min` : ""} ago`;
}
