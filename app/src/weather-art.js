// The weather picture of the airport panel: a scene chosen from a METAR or the forecast model's
// weather, the time of day at a place from the sun's height there, and the drawing of a scene at a
// time of day as SVG. The drawing holds only this module's own shapes, never a text from outside.

const finite = (n) => typeof n === "number" && Number.isFinite(n);
const RAD = Math.PI / 180;

// A scene is windy from 20 kt of wind, or gusts that count as much (0.8 of the gust).
export const WINDY_KT = 20;

export const windOf = (w) => Math.max(finite(w?.windKt) ? w.windKt : 0, finite(w?.gustKt) ? 0.8 * w.gustKt : 0);

// The most cloud of a METAR's layers as a scene: clear, few, partly, mostly, overcast.
const COVER_SCENES = { FEW: "few", SCT: "partly", BKN: "mostly", OVC: "overcast", OVX: "overcast", VV: "overcast" };
const COVER_ORDER = ["clear", "few", "partly", "mostly", "overcast"];

export function cloudScene(clouds) {
  let most = "clear";
  for (const layer of Array.isArray(clouds) ? clouds : []) {
    const scene = COVER_SCENES[layer?.cover];
    if (scene && COVER_ORDER.indexOf(scene) > COVER_ORDER.indexOf(most)) most = scene;
  }
  return most;
}

export function cloudPctScene(pct) {
  if (!finite(pct) || pct <= 5) return "clear";
  if (pct <= 25) return "few";
  if (pct <= 50) return "partly";
  if (pct <= 87) return "mostly";
  return "overcast";
}

function fromGroups(text, visibilityM) {
  const groups = String(text || "").toUpperCase().split(/\s+/).filter(Boolean);
  const has = (re) => groups.some((g) => !g.startsWith("VC") && re.test(g));
  if (has(/TS/)) return "storm";
  if (has(/SN|SG|PL|IC|GS|GR/)) return "snow";
  if (has(/^\+.*(RA|SH)/)) return "heavy";
  if (has(/RA|SH|UP/)) return "rain";
  if (has(/DZ/)) return "drizzle";
  if (has(/FG/) || (has(/BR|HZ|FU/) && finite(visibilityM) && visibilityM < 1000)) return "fog";
  return null;
}

function fromCode(code) {
  if (!finite(code)) return null;
  if (code >= 95) return "storm";
  if ((code >= 71 && code <= 77) || code === 85 || code === 86) return "snow";
  if ([65, 67, 82].includes(code)) return "heavy";
  if ((code >= 61 && code <= 66) || code === 80 || code === 81) return "rain";
  if (code >= 51 && code <= 57) return "drizzle";
  if (code === 45 || code === 48) return "fog";
  return null;
}

// The scene for a METAR (preferred) or the model's weather; "wind-" in front when windy.
export function sceneFor(metar, local) {
  let scene = null;
  let wind = null;
  if (metar) {
    const metres = finite(metar.visibilitySm) ? metar.visibilitySm * 1609.344 : null;
    scene = fromGroups(metar.weather, metres) || cloudScene(metar.clouds);
    wind = finite(metar.windKt) ? metar : local;
  } else if (local) {
    scene = fromCode(local.code) || cloudPctScene(local.cloudPct);
    wind = local;
  } else {
    return null;
  }
  return (windOf(wind) >= WINDY_KT ? "wind-" : "") + scene;
}

// The sun's height in degrees at a place and time (good to a degree or so).
export function sunHeight(lat, lon, ms) {
  const date = new Date(ms);
  const start = Date.UTC(date.getUTCFullYear(), 0, 0);
  const day = (ms - start) / 86_400_000;
  const declination = -23.44 * Math.cos((2 * Math.PI * (Math.floor(day) + 10)) / 365);
  const utcHours = date.getUTCHours() + date.getUTCMinutes() / 60 + date.getUTCSeconds() / 3600;
  const hourAngle = (utcHours + lon / 15 - 12) * 15;
  const s =
    Math.sin(lat * RAD) * Math.sin(declination * RAD) + Math.cos(lat * RAD) * Math.cos(declination * RAD) * Math.cos(hourAngle * RAD);
  return Math.asin(Math.max(-1, Math.min(1, s))) / RAD;
}

// "night" with the sun more than 6° down, "dawn" or "dusk" within 6° of the horizon (by whether the
// local solar time is before or after noon), else "day".
export function timeOfDay(lat, lon, ms = Date.now()) {
  if (!finite(lat) || !finite(lon)) return "day";
  const h = sunHeight(lat, lon, ms);
  if (h < -6) return "night";
  if (h < 6) {
    const solar = (((new Date(ms).getUTCHours() + new Date(ms).getUTCMinutes() / 60 + lon / 15) % 24) + 24) % 24;
    return solar < 12 ? "dawn" : "dusk";
  }
  return "day";
}

const TIME_NAMES = { dawn: "Dawn", day: "Day", dusk: "Dusk", night: "Night" };
export const timeName = (time) => TIME_NAMES[time] || "Day";

const SKIES = {
  dawn: ["#3d4f7c", "#e79a7a", "#f6cf9a"],
  day: ["#3f86d1", "#83b8e8", "#cfe6f7"],
  dusk: ["#2b2f5c", "#a65a7a", "#f0a36b"],
  night: ["#050a1c", "#111d3a", "#24345a"],
};
// Greyer skies under heavier weather.
const DULL = { overcast: 0.45, mostly: 0.25, rain: 0.5, heavy: 0.6, drizzle: 0.4, storm: 0.7, snow: 0.4, fog: 0.55 };

function mixHex(a, b, t) {
  const ch = (hex, i) => parseInt(hex.slice(1 + i * 2, 3 + i * 2), 16);
  return "#" + [0, 1, 2].map((i) => Math.round(ch(a, i) + (ch(b, i) - ch(a, i)) * t).toString(16).padStart(2, "0")).join("");
}

const cloud = (x, y, s, fill, cls = "wa-drift") =>
  `<g class="${cls}" transform="translate(${x} ${y}) scale(${s})"><path fill="${fill}" d="M0 20a14 14 0 0 1 14-14a18 18 0 0 1 34-2a14 14 0 0 1 22 12a10 10 0 0 1 0 20H8a10 10 0 0 1-8-16z"/></g>`;

function drops(kind, count, colour) {
  const out = [];
  for (let i = 0; i < count; i++) {
    const x = (i * 53) % 320;
    const y = 40 + ((i * 37) % 100);
    out.push(
      kind === "snow"
        ? `<circle cx="${x}" cy="${y}" r="${1.5 + (i % 3) * 0.6}" fill="${colour}"/>`
        : `<line x1="${x}" y1="${y}" x2="${x - 3}" y2="${y + (kind === "drizzle" ? 5 : 11)}" stroke="${colour}" stroke-width="${kind === "heavy" ? 1.8 : 1.1}"/>`,
    );
  }
  return `<g class="wa-fall" data-kind="${kind}">${out.join("")}</g>`;
}

// The picture of `scene` at `time` as SVG markup, 320 × 160.
export function weatherArt(scene, time) {
  const base = String(scene || "clear").replace(/^wind-/, "");
  const windy = String(scene || "").startsWith("wind-");
  const night = time === "night";
  const [top, middle, bottom] = SKIES[time] || SKIES.day;
  const dull = DULL[base] || 0;
  const grey = night ? "#1b2233" : "#8a939e";
  const sky = [top, middle, bottom].map((c) => mixHex(c, grey, dull));
  const parts = [];
  if (["clear", "few", "partly"].includes(base)) {
    parts.push(
      night
        ? `<circle cx="250" cy="40" r="14" fill="#e8ecf5"/><circle cx="256" cy="36" r="12" fill="${sky[0]}"/>`
        : `<circle cx="250" cy="44" r="18" fill="${time === "day" ? "#ffe27a" : "#ffb36b"}"/>`,
    );
  }
  const cloudFill = night ? "#56617a" : base === "storm" ? "#5b6270" : "#f2f5f8";
  const clouds = { few: 1, partly: 2, mostly: 3, overcast: 5, drizzle: 4, rain: 4, heavy: 5, storm: 5, snow: 4, fog: 2 }[base] || 0;
  for (let i = 0; i < clouds; i++) parts.push(cloud(10 + ((i * 71) % 260), 12 + ((i * 23) % 40), 0.9 + (i % 2) * 0.35, cloudFill));
  if (["drizzle", "rain", "heavy", "storm"].includes(base)) {
    parts.push(drops(base === "storm" ? "heavy" : base, base === "drizzle" ? 14 : base === "heavy" || base === "storm" ? 34 : 22, night ? "#9fb3d1" : "#6f88a8"));
  }
  if (base === "snow") parts.push(drops("snow", 30, "#ffffff"));
  if (base === "storm") parts.push(`<path class="wa-flash" d="M170 50l-14 34h12l-8 30l26-40h-13l10-24z" fill="#ffe066"/>`);
  if (base === "fog") {
    for (let i = 0; i < 4; i++) parts.push(`<rect class="wa-drift" x="-20" y="${80 + i * 16}" width="360" height="9" rx="4.5" fill="#e6e9ee" opacity="0.55"/>`);
  }
  if (windy) {
    parts.push(
      `<g class="wa-drift" fill="none" stroke="${night ? "#8c9ab5" : "#ffffff"}" stroke-width="2" stroke-linecap="round" opacity="0.7">` +
        `<path d="M30 100h70a10 10 0 1 0-10-10"/><path d="M60 118h110a9 9 0 1 1-9 9"/></g>`,
    );
  }
  return (
    `<svg class="wa" viewBox="0 0 320 160" preserveAspectRatio="xMidYMid slice" aria-hidden="true">` +
    `<defs><linearGradient id="wa-sky-${time}-${base}" x1="0" y1="0" x2="0" y2="1">` +
    `<stop offset="0" stop-color="${sky[0]}"/><stop offset="0.6" stop-color="${sky[1]}"/><stop offset="1" stop-color="${sky[2]}"/></linearGradient></defs>` +
    `<rect width="320" height="160" fill="url(#wa-sky-${time}-${base})"/>` +
    parts.join("") +
    `<path d="M0 138q80-10 160-2t160-2V160H0z" fill="${night ? "#10151f" : "#4d6b4a"}"/></svg>`
  );
}

// One frame of the picture's movement at `t` ms: clouds and fog drift, rain and snow fall.
export function stepArt(svg, t) {
  if (!svg) return;
  for (const [i, g] of [...svg.querySelectorAll(".wa-drift")].entries()) {
    g.style.translate = `${(((t / 1000) * (4 + (i % 3) * 2)) % 40) - 20}px 0`;
  }
  for (const g of svg.querySelectorAll(".wa-fall")) {
    const speed = g.dataset.kind === "snow" ? 12 : 90;
    g.style.translate = `0 ${((t / 1000) * speed) % 24}px`;
  }
  const flash = svg.querySelector(".wa-flash");
  if (flash) flash.style.opacity = Math.floor(t / 100) % 40 < 2 ? "1" : "0";
}
