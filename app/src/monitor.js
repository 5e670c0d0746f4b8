// The flight monitor on a tablet: the State as the monitor's event stream sends it, in short.
// The stream says "alive" every 5 s; 12 s of silence means the connection is gone.
const SILENCE_MS = 12000;

const $ = (id) => document.getElementById(id);
let source = null;
let silence = 0;
let parts = {};

function text(value) {
  return typeof value === "string" && value.trim() ? value.trim() : null;
}

function show(state) {
  const aircraft = state.aircraft ?? {};
  const plan = parts.plan ?? null;
  const flight = state.logbook?.flight ?? null;
  $("callsign").textContent =
    text(plan?.callsign) ?? text(aircraft.atcId) ?? text(aircraft.title) ?? "Tailbeacon";
  const from = flight?.from?.code ?? plan?.origin?.code;
  const to = flight?.to?.code ?? plan?.destination?.code;
  $("route").textContent = from || to ? `${from ?? "…"} → ${to ?? "…"}` : "";
  const figures = [];
  if (Number.isFinite(aircraft.altitudeFt)) figures.push(`${Math.round(aircraft.altitudeFt)} ft`);
  if (Number.isFinite(aircraft.groundSpeedKt)) figures.push(`${Math.round(aircraft.groundSpeedKt)} kt`);
  $("figures").textContent = figures.join(" · ");
  $("status").textContent = state.sim === "flying" ? "Flying" : state.sim === "menu" ? "In the sim's menu" : "Sim closed";
}

function listen() {
  source?.close();
  source = new EventSource("stream");
  source.onmessage = (event) => {
    const state = JSON.parse(event.data);
    parts = { ...parts, ...(state.parts ?? {}) };
    show(state);
    heard();
  };
  source.addEventListener("alive", heard);
  source.onerror = () => $("card").setAttribute("data-connected", "false");
  heard();
}

function heard() {
  $("card").setAttribute("data-connected", "true");
  clearTimeout(silence);
  silence = setTimeout(listen, SILENCE_MS);
}

listen();
