// The flight monitor's own global object, window.__TAILBEACON__, for a page that runs in a plain
// browser on a tablet: commands go to the monitor's read-only relay under "ask/", and the State
// comes from its event stream. The page is served under the monitor's secret, so every address here
// is relative to it.
export const ONLY_IN_APP = "That's only in the app, on your PC";

// The commands the relay answers; the page never sends any other.
export const ASKS = [
  "airport_marks",
  "airport_info",
  "airport_heard",
  "airport_chart",
  "find_airports",
  "airport_parking",
  "airport_procedures",
  "airport_procedure",
  "airport_fixes",
  "airport_routes",
  "aircraft_types",
  "simbrief_briefing",
  "waypoint_estimate",
  "aurora",
  "airport_banner",
  "profile",
  "friends",
  "friends_feed",
  "leaderboards",
  "pilot_flight",
  "find_on_site",
  "group",
  "hangar",
  "aircraft_photo",
  "flight_track",
  "logbook_entries",
  "flight",
  "landing_report",
  "shots",
];

// The stream says "alive" every 5 s: this long without a word and the connection is taken as lost.
export const SILENCE_MS = 12000;

// What a failed answer says: its "error" when it has one, else its status.
async function failure(response) {
  let said = null;
  try {
    said = (await response.json()).error;
  } catch {
    said = null;
  }
  if (typeof said === "string" && said) return said;
  return `${response.status} ${response.statusText}`.trim();
}

function invoke(command, args) {
  const name = String(command);
  if (!ASKS.includes(name)) return Promise.reject(ONLY_IN_APP);
  let json;
  try {
    json = JSON.stringify(args === undefined ? {} : args);
  } catch (error) {
    return Promise.reject(String(error));
  }
  return fetch(`ask/${name}?${new URLSearchParams({ args: json })}`).then(
    async (response) => {
      if (!response.ok) throw await failure(response);
      return response.json();
    },
    () => {
      throw "Tailbeacon didn't answer: is it still running on your PC?";
    },
  );
}

const handlers = new Map();
let nextId = 1;

function deliver(event, payload) {
  for (const [id, entry] of [...handlers]) {
    if (entry.event !== event) continue;
    try {
      entry.handler({ event, id, payload });
    } catch (error) {
      (window.reportError || console.error)(error);
    }
  }
}

// The logbook's list changed when its count or its last flight did: the app's window hears that as
// its own event, the tablet works it out from the State.
let logbookWas = null;

function noticeLogbook(s) {
  const book = s && s.logbook;
  if (!book) return;
  const now = JSON.stringify([book.flights, book.last]);
  if (logbookWas !== null && now !== logbookWas) deliver("logbook", null);
  logbookWas = now;
}

let source = null;
let silence = 0;

function heard() {
  clearTimeout(silence);
  silence = setTimeout(openStream, SILENCE_MS);
}

function openStream() {
  if (source) source.close();
  source = new EventSource("stream");
  source.addEventListener("message", (e) => {
    heard();
    let s;
    try {
      s = JSON.parse(e.data);
    } catch {
      console.warn("monitor: an event that isn't JSON");
      return;
    }
    deliver("state", s);
    noticeLogbook(s);
  });
  source.addEventListener("alive", heard);
  heard();
}

function listen(event, handler) {
  const name = String(event);
  const id = nextId++;
  handlers.set(id, { event: name, handler });
  if (name === "state" && !source) openStream();
  return Promise.resolve(() => handlers.delete(id));
}

// Events the page raises for itself; no other window hears them.
function emit(event, payload) {
  deliver(String(event), payload === undefined ? null : payload);
  return Promise.resolve();
}

if (!window.__TAILBEACON__) {
  Object.defineProperty(window, "__TAILBEACON__", {
    value: Object.freeze({
      core: Object.freeze({ invoke }),
      event: Object.freeze({ listen, emit, emitTo: () => Promise.reject(ONLY_IN_APP) }),
      shots: new URL("shot", document.baseURI).href,
    }),
  });
}
