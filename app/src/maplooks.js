// What the map's drawing reads of the pilot's choices, with nothing of the page's: the looks with
// the credit each owes, where the satellite imagery falls back to, and the snow's switch. The
// summary window's map reads these too; the main window's choices are made in mapchoices.js.
export const ATTRIBUTION = "OpenFreeMap © OpenMapTiles · Data © OpenStreetMap contributors";
const IMAGERY_CREDIT = "Powered by Esri · Esri, Vantor, Earthstar Geographics, and the GIS User Community";
const COVER_CREDIT = "Land cover: VersaTiles, ESA WorldCover 2021 (CC BY 4.0)";

export const LOOKS = {
  dark: { name: "Simple", credit: ATTRIBUTION },
  colour: { name: "Colour", credit: `${ATTRIBUTION} · ${COVER_CREDIT}` },
  satellite: { name: "Satellite", credit: `${IMAGERY_CREDIT} · Names: ${ATTRIBUTION}` },
};

export const SNOW_KEY = "tbn.snow";
export const FALLBACK_KEY = "tbn.imagery-fallback";

// Where the imagery has no tile: one enlarged from further out, or the Colour map.
export function imageryFallback() {
  try {
    return localStorage.getItem(FALLBACK_KEY) === "colour" ? "colour" : "enlarge";
  } catch {
    return "enlarge";
  }
}
