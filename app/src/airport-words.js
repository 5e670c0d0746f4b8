// The airport panel's words and small sums that need no page: surfaces, model weather, ratings,
// runway names and the runway ends the chart editor is offered as fixes.
import { num } from "./shared.js";
import { cloudPctScene } from "./weather-art.js";

export const finite = (n) => typeof n === "number" && Number.isFinite(n);
const RAD = Math.PI / 180;

const SURFACES = [
  ["Asphalt", ["ASPHALT", "ASPH", "ASP", "BITUMEN", "BIT", "TAR", "MAC"]],
  ["Concrete", ["CONCRETE", "CONC", "CON"]],
  ["Paved", ["PAVED", "PAV", "PEM", "PER"]],
  ["Grass", ["GRASSED", "GRASS", "GRS", "TURF"]],
  ["Gravel", ["GRAVEL", "GRVL", "GRE", "GVL"]],
  ["Dirt", ["DIRT", "EARTH", "SOIL", "CLAY", "LATERITE"]],
  ["Sand", ["SAND", "SAN"]],
  ["Water", ["WATER", "WAT"]],
  ["Snow and ice", ["SNOW", "ICE"]],
];

// A surface code in words, matched from its start as written; any other code with only its first
// letter capital.
export function surfaceWords(code) {
  if (typeof code !== "string" || !code.trim()) return null;
  const text = code.trim();
  for (const [words, codes] of SURFACES) if (codes.some((c) => text.startsWith(c))) return words;
  return text.charAt(0).toUpperCase() + text.slice(1).toLowerCase();
}

export const UNPAVED = new Set(["Grass", "Gravel", "Dirt", "Sand", "Water", "Snow and ice"]);

const MODEL_WEATHER = {
  45: ["Fog", "foggy"],
  48: ["Freezing fog", "foggy"],
  51: ["Light drizzle", "rainy"],
  53: ["Drizzle", "rainy"],
  55: ["Heavy drizzle", "rainy"],
  56: ["Freezing drizzle", "rainy"],
  57: ["Freezing drizzle", "rainy"],
  61: ["Light rain", "rainy"],
  63: ["Rain", "rainy"],
  65: ["Heavy rain", "rainy"],
  66: ["Freezing rain", "rainy"],
  67: ["Freezing rain", "rainy"],
  71: ["Light snow", "weather_snowy"],
  73: ["Snow", "weather_snowy"],
  75: ["Heavy snow", "weather_snowy"],
  77: ["Snow grains", "weather_snowy"],
  80: ["Light rain showers", "rainy"],
  81: ["Rain showers", "rainy"],
  82: ["Heavy rain showers", "rainy"],
  85: ["Snow showers", "weather_snowy"],
  86: ["Snow showers", "weather_snowy"],
  95: ["Thunderstorm", "thunderstorm"],
  96: ["Thunderstorm with hail", "thunderstorm"],
  99: ["Thunderstorm with hail", "thunderstorm"],
};

export const modelWords = (code) => (MODEL_WEATHER[code] || [null])[0];
export const modelIcon = (code) => (MODEL_WEATHER[code] || [null, null])[1];

export const KIND_TYPE = { single: "general", twinprop: "regional", bizjet: "regional", jet: "airliner", wide: "heavy", quad: "heavy", heli: "helicopter" };

export const RATING_WORDS = {
  great: "Great conditions",
  okay: "Okay conditions",
  bad: "Bad conditions",
  horrible: "Horrible conditions",
  unknown: "Unknown conditions",
};
export const RATING_SHORT = { great: "Great", okay: "Okay", bad: "Bad", horrible: "Horrible", unknown: "Unknown" };
export const FACTOR_ICONS = { windshear: "warning", visibility: "foggy", ice: "ac_unit" };

// The METAR's most cloud, and the model's cloud share, in words.
const COVER_WORDS = { FEW: "A little cloud", SCT: "Partly cloudy", BKN: "Mostly cloudy", OVC: "Overcast", OVX: "Overcast", VV: "Overcast" };
const COVER_RANK = ["FEW", "SCT", "BKN", "OVC"];
export function coverWords(clouds) {
  let most = null;
  for (const layer of Array.isArray(clouds) ? clouds : []) {
    const cover = layer && (layer.cover === "OVX" || layer.cover === "VV" ? "OVC" : layer.cover);
    if (COVER_RANK.includes(cover) && (most === null || COVER_RANK.indexOf(cover) > COVER_RANK.indexOf(most))) most = cover;
  }
  return most ? COVER_WORDS[most] : "Clear";
}

const SCENE_WORDS = { clear: "Clear", few: "A little cloud", partly: "Partly cloudy", mostly: "Mostly cloudy", overcast: "Overcast" };
export const cloudPctWords = (pct) => SCENE_WORDS[cloudPctScene(pct)];

// Model visibility: "10+ km" from 10,000 m, kilometres from 5,000 m, else metres to the 100.
export function metresWords(m) {
  if (!finite(m)) return null;
  if (m >= 10000) return "10+ km";
  if (m >= 5000) return `${num(m / 1000)} km`;
  return `${num(Math.round(m / 100) * 100)} m`;
}

const COMPASS = ["north", "north-east", "east", "south-east", "south", "south-west", "west", "north-west"];
export const compass = (bearing) => COMPASS[((Math.round(bearing / 45) % 8) + 8) % 8];

// Runway names compare with a leading zero ignored: 8L is 08L.
export const runwayName = (name) => String(name || "").trim().toUpperCase().replace(/^0+(?=\d)/, "");
export const sameRunway = (a, b) => !!a && !!b && runwayName(a) === runwayName(b);
export const runwayKey = (runway) => (runway.ends || []).map((e) => e.name).join("/");

// The wind the answer chose runways by: the METAR's when it has a speed, else the model's.
export function answerWind(d) {
  if (d.metar && finite(d.metar.windKt)) return { ...d.metar, fromMetar: true };
  return d.local ? { ...d.local, fromMetar: false } : null;
}

// Every runway end with coordinates whose fix the site hasn't already, as a chart fix filed under
// its ident and "..PG", with the true bearing and length to the other end when that end has
// coordinates too.
export function runwayFixes(airport, known = {}) {
  const have = new Set(Object.entries(known || {}).map(([k, r]) => (r && typeof r.ident === "string" && r.ident) || k.split(".")[0]));
  const fixes = {};
  for (const runway of airport?.runways || []) {
    const ends = Array.isArray(runway.ends) ? runway.ends : [];
    ends.forEach((end, i) => {
      if (!finite(end.lat) || !finite(end.lon)) return;
      const designator = String(end.name || "").toUpperCase().replace(/^(\d)(?!\d)/, "0$1");
      const ident = "RW" + designator;
      if (!/^RW\d\d[LCR]?$/.test(ident) || have.has(ident)) return;
      const fix = { ident, kind: "runway", lat: end.lat, lon: end.lon };
      if (finite(airport.elevationFt)) fix.elevFt = airport.elevationFt;
      const other = ends.find((e, j) => j !== i);
      if (other && finite(other.lat) && finite(other.lon)) {
        const x = (other.lon - end.lon) * Math.cos(end.lat * RAD) * 60;
        const y = (other.lat - end.lat) * 60;
        fix.trueBearing = Math.round((((Math.atan2(x, y) / RAD) % 360) + 360) % 360 * 10) / 10;
        fix.lengthFt = Math.round(Math.hypot(x, y) * 6076.12);
      }
      fixes[ident + "..PG"] = fix;
    });
  }
  return fixes;
}

// The words of a site's refusal of a chart change, or null when it went through.
export function refusal(what, answer) {
  const status = answer && answer.status;
  if (status === 409) return "Another moderator has changed it since: try again";
  if (answer && Array.isArray(answer.problems) && answer.problems.length) return "It has problems to see to first: open it to see them";
  if (status === 400) {
    const errors = Array.isArray(answer.errors) ? answer.errors.map((e) => e && e.why).filter((w) => typeof w === "string" && w) : [];
    const why = (typeof answer.error === "string" && answer.error) || errors.join("; ") || "the site turned it down";
    return `${what}: ${why}`;
  }
  return null;
}
