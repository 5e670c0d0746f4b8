// What the map, the airport panel and the popped-out panel share: whose planes the map shows and
// the kinds of parking spot with their words and colours.

// Members of the pilot's group flight always show.
export function shows(plane, shown) {
  if (!plane) return false;
  return !!plane.group || shown === "everyone" || (shown === "friends" && !!plane.friend);
}

export const PARKING = {
  "gate-small": { word: "Small", one: "small gate", many: "small gates", fill: "#8db0e3", ink: "#12274a", glyph: null },
  "gate-medium": { word: "Medium", one: "medium gate", many: "medium gates", fill: "#bcdc8f", ink: "#1a4620", glyph: null },
  "gate-heavy": { word: "Heavy", one: "heavy gate", many: "heavy gates", fill: "#f7ab5e", ink: "#4a2a0b", glyph: null },
  cargo: { word: "Cargo", one: "cargo stand", many: "cargo stands", fill: "#f25e5e", ink: "#5a0e0e", glyph: "deployed_code" },
  "ramp-small": { word: "GA small", one: "small GA ramp", many: "small GA ramps", fill: "#8db0e3", ink: "#12274a", glyph: "flight" },
  "ramp-medium": { word: "GA medium", one: "medium GA ramp", many: "medium GA ramps", fill: "#bcdc8f", ink: "#1a4620", glyph: "flight" },
  "ramp-large": { word: "GA large", one: "large GA ramp", many: "large GA ramps", fill: "#f7ab5e", ink: "#4a2a0b", glyph: "flight" },
  military: { word: "Military", one: "military stand", many: "military stands", fill: "#b3b98f", ink: "#2c3317", glyph: "star" },
  dock: { word: "Dock", one: "dock", many: "docks", fill: "#86d3dc", ink: "#0e3c42", glyph: "anchor" },
  gate: { word: null, one: "gate", many: "gates", fill: "#cac4d0", ink: "#2b2930", glyph: null },
};

// A simulator spot as the map draws it: an unknown kind is a plain gate.
export function spotFeature(spot) {
  const kind = Object.hasOwn(PARKING, spot.kind) ? spot.kind : "gate";
  const word = PARKING[kind].word;
  const name = spot.name === null || spot.name === undefined ? "" : String(spot.name);
  return {
    type: "Feature",
    properties: { kind, label: word ? (name ? `${name} · ${word}` : word) : name },
    geometry: { type: "Point", coordinates: [Number(spot.lon), Number(spot.lat)] },
  };
}
