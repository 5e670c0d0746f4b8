// States as the native side sends them, for the pages under test: the sections with their
// defaults, the big parts in `parts`. `state(changes)` merges changes into a fresh copy, section by
// section (a section given as null replaces it).
const BASE = {
  code: null,
  url: null,
  server: "connecting",
  viewers: 0,
  sharing: true,
  sim: "closed",
  simName: null,
  simError: null,
  aircraft: null,
  aircraftKind: null,
  aircraftType: null,
  aircraftCode: null,
  simMonth: null,
  volanta: { enabled: false, connected: false, flight: null },
  simbrief: { pilot: null, plan: null, current: false, error: null, next: null, looking: false },
  plan: {
    plan: null,
    pending: null,
    progress: null,
    alongNm: null,
    toGoNm: null,
    totalNm: null,
    leg: null,
    eteS: null,
    eta: null,
    etePlanned: false,
    canUndo: false,
    alternate: null,
    pastNm: null,
  },
  descent: {
    remind: true,
    nm: 30,
    on: true,
    played: false,
    plan: null,
    pause: false,
    pauseOn: false,
    pauseDone: false,
    paused: null,
  },
  weather: [],
  logbook: {
    auto: true,
    flight: null,
    flights: 0,
    hours: 0,
    distanceNm: 0,
    last: null,
    imported: 0,
    crashed: false,
    note: null,
    noteFor: null,
    endedWaiting: null,
  },
  account: { account: null, pendingDeletion: null, code: null, syncing: false, synced: null, error: null, others: null },
  pilots: { shown: "everyone", planes: [], version: 0, debrief: null, blog: null },
  friends: { requests: 0 },
  group: { group: null, invites: [] },
  shots: { pending: 0, library: 0, watching: false, clipboard: true, folders: [], suggested: [] },
  update: null,
  discord: { on: true, connected: false, told: false },
  monitor: { on: false, url: null, screens: 0, error: null, overlay: false, overlayUrl: null, overlays: 0 },
  appearance: { theme: "dark", accent: "#6750a4", experimental: [], clock24: false, fuel: "kg" },
  diagnostics: { on: false, ask: false, key: false, sent: 0, held: 0 },
  noteHeard: "unheard",
  streamer: { on: false, auto: false, byApp: false, running: null },
  parts: { planes: [], plan: null, pending: null },
};

export function state(changes = {}) {
  const s = structuredClone(BASE);
  for (const [key, value] of Object.entries(changes)) {
    const isSection = s[key] && typeof s[key] === "object" && !Array.isArray(s[key]);
    s[key] = isSection && value && typeof value === "object" && !Array.isArray(value) ? { ...s[key], ...value } : value;
  }
  return s;
}

export const PILOT = { handle: "kiwiflyer", name: "Aroha", avatar: null, private: false, level: 7 };

// Flying over the Cook Strait, as the fake X-Plane's readings come through.
export const FLYING = {
  sim: "flying",
  simName: "X-Plane 12",
  aircraft: { latitude: -41.2, longitude: 174.8, altitudeFt: 12000, groundSpeedKt: 250, heading: 210, onGround: false },
};

// A flight from Auckland to Wellington: its two airports as the logbook and the plan give them, a
// plan with its top of descent, and the flight under way at each stage.
export const NZAA = { code: "NZAA", iata: "AKL", name: "Auckland", town: "Auckland", latitude: -37.0081, longitude: 174.7917 };
export const NZWN = { code: "NZWN", iata: "WLG", name: "Wellington", town: "Wellington", latitude: -41.3272, longitude: 174.8053 };

export const PLAN = {
  id: "plan-7",
  revision: 3,
  callsign: "ANZ123",
  airline: "ANZ",
  flightNumber: "123",
  registration: "ZK-NZE",
  origin: NZAA,
  destination: NZWN,
  fixes: [
    { ident: "NZAA", lat: NZAA.latitude, lon: NZAA.longitude, airport: true, atNm: 0 },
    { ident: "PAPTI", lat: -38.5, lon: 175.2, atNm: 95 },
    { ident: "NZWN", lat: NZWN.latitude, lon: NZWN.longitude, airport: true, atNm: 262 },
  ],
  topOfDescent: { lat: -40.2, lon: 175.1, altFt: 33000, leg: 1, toGoNm: 100 },
};

export function flight(changes = {}) {
  return {
    id: "2025-06-01-1130",
    stage: "air",
    started: 1748777400,
    takeoff: 1748777900,
    touchdown: null,
    distanceNm: 120,
    progress: 0.46,
    from: NZAA,
    to: NZWN,
    landing: null,
    pausedS: 0,
    pausedSince: null,
    heldSince: null,
    waitingSince: null,
    maxAltitudeFt: 33000,
    maxSpeedKt: 460,
    againstPlan: null,
    ...changes,
  };
}
