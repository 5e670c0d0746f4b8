// The stream overlay: one small record per change over the overlay's event stream.
const SILENCE_MS = 12000;
const STAGES = {
  ready: "Ready",
  preflight: "Preflight",
  taxi: "Taxi",
  climb: "Climb",
  cruise: "Cruise",
  descent: "Descent",
  landed: "Landed",
  paused: "Paused",
};

const $ = (id) => document.getElementById(id);
let source = null;
let silence = 0;

function end(place) {
  if (!place) return "";
  return place.town ? `${place.code} ${place.town}` : place.code;
}

function show(view) {
  document.documentElement.dataset.theme = view.theme;
  document.documentElement.style.setProperty("--accent", view.accent);
  $("card").hidden = !view.flight;
  $("callsign").textContent = view.callsign ?? "";
  $("aircraft").textContent = view.aircraft ?? "";
  $("stage").textContent = STAGES[view.stage] ?? "";
  $("from").textContent = end(view.from);
  $("to").textContent = end(view.to);
  const progress = $("progress");
  if (view.progress === null) progress.removeAttribute("value");
  else progress.value = view.progress;
  const figures = [];
  if (view.altitudeFt !== null) figures.push(`${view.altitudeFt.toLocaleString()} ft`);
  if (view.speedKt !== null) figures.push(`${view.speedKt} kt`);
  $("figures").textContent = figures.join(" · ");
  const landing = view.landing;
  $("landing").textContent = landing
    ? `Landing ${landing.score}${landing.fpm === null ? "" : ` · ${landing.fpm} fpm`}`
    : "";
}

function listen() {
  source?.close();
  source = new EventSource("stream");
  source.onmessage = (event) => {
    show(JSON.parse(event.data));
    heard();
  };
  source.addEventListener("alive", heard);
  heard();
}

function heard() {
  clearTimeout(silence);
  silence = setTimeout(listen, SILENCE_MS);
}

listen();
