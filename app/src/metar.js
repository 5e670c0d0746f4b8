// A METAR as the HTML of a waypoint card's weather: the flight category chip, the report's age,
// its facts in words and the report as it came. Every text from the weather service is escaped.
import { esc, num } from "./shared.js";
import { pressure, reported, SKY, visibility, weatherWords, wind } from "./weather-words.js";

const CATEGORIES = ["VFR", "MVFR", "IFR", "LIFR"];

// The lowest layer with a base, else the sky's words.
function cloud(clouds) {
  const layers = Array.isArray(clouds) ? clouds : [];
  const based = layers.filter((l) => l && typeof l.baseFt === "number").sort((a, b) => a.baseFt - b.baseFt);
  if (based.length) return `${based[0].cover === "OVX" ? "VV" : based[0].cover} ${num(based[0].baseFt)} ft`;
  const clear = layers.find((l) => l && SKY[l.cover]);
  return clear ? SKY[clear.cover] : null;
}

export function metarHtml(metar) {
  if (!metar || typeof metar !== "object") return "";
  const top = [];
  if (metar.category) {
    const known = CATEGORIES.includes(metar.category);
    top.push(`<span class="wx-cat${known ? " wx-cat--" + metar.category.toLowerCase() : ""}">${esc(metar.category)}</span>`);
  }
  const age = reported(metar.observed);
  if (age) top.push(`<span class="wpt-wx-age">${esc(age)}</span>`);
  const temp = typeof metar.tempC === "number" ? `${num(metar.tempC)}°C` : null;
  const facts = [wind(metar), visibility(metar), cloud(metar.clouds), temp, pressure(metar), weatherWords(metar.weather)].filter(Boolean);
  return (
    (top.length ? `<span class="wpt-wx-top">${top.join(" ")}</span>` : "") +
    (facts.length ? `<span class="wpt-wx-facts">${facts.map(esc).join(" · ")}</span>` : "") +
    `<span class="wpt-wx-raw">${esc(metar.raw)}</span>`
  );
}
