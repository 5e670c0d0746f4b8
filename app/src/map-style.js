// The map's style, made from the theme's palette: OpenMapTiles vector tiles kept quiet so that
// flights stand out, airports drawn as a chart has them close in, in three looks (Simple in the
// theme's colours, Colour in OpenStreetMap's, Satellite over imagery). It also serves the satellite
// tiles itself, so that where the imagery stops short a tile is enlarged from further out instead
// of the service's "no data" picture.
import { imageryFallback } from "./maplooks.js";
import { hex, mix, saturation } from "./shared.js";
import { snowKept, snowPaint, snowSource } from "./snow.js";

export { ATTRIBUTION, imageryFallback, LOOKS } from "./maplooks.js";

// The outside hosts are build settings the core hands the page; until it has, or when it has none,
// the map draws its looks' backgrounds and its own layers only.
let hosts = null;

export function setHosts(given) {
  const ok = (v) => typeof v === "string" && /^https?:\/\/[^/]+$/.test(v);
  hosts =
    given && ok(given.vectorTiles)
      ? {
          vectorTiles: given.vectorTiles,
          landcoverTiles: ok(given.landcoverTiles) ? given.landcoverTiles : null,
          satelliteTiles: ok(given.satelliteTiles) ? given.satelliteTiles : null,
          elevationTiles: ok(given.elevationTiles) ? given.elevationTiles : null,
        }
      : null;
}

export function tileHosts() {
  return hosts;
}

// The outside tile hosts, a build setting the build writes beside the pages; without them the
// map draws each look's background alone. Relative, as the monitor serves it under its secret.
export async function hostsSetting() {
  try {
    const response = await fetch("map-hosts.json");
    return response.ok ? await response.json() : null;
  } catch {
    return null;
  }
}

export const source = () => (hosts ? hosts.vectorTiles + "/planet" : null);
const glyphs = () => (hosts ? hosts.vectorTiles + "/fonts/{fontstack}/{range}.pbf" : null);
const imageryTile = (z, y, x) => `${hosts.satelliteTiles}/ArcGIS/rest/services/World_Imagery/MapServer/tile/${z}/${y}/${x}`;
export const elevationTiles = () =>
  hosts && hosts.elevationTiles ? hosts.elevationTiles + "/elevation-tiles-prod/terrarium/{z}/{x}/{y}.png" : null;

const FONT = { regular: ["Noto Sans Regular"], bold: ["Noto Sans Bold"], italic: ["Noto Sans Italic"] };

// ---- colours

export function colours(p, dark) {
  const m = (a, b, t) => hex(mix(a, b, t));
  const land = dark ? p.surfaceContainerHigh : p.surfaceContainerLow;
  return {
    land,
    water: dark ? m(p.surfaceContainerLowest, p.primaryContainer, 0.2) : m(p.primaryContainer, p.surfaceContainerHigh, 0.25),
    raised: m(land, p.surfaceContainerHighest, dark ? 0.55 : 0.7),
    ice: dark ? m(land, p.onSurface, 0.05) : land,
    road: dark ? m(land, p.onSurfaceVariant, 0.09) : p.surfaceContainerLowest,
    major: dark ? m(land, p.onSurfaceVariant, 0.22) : m(p.surfaceContainerLowest, p.outlineVariant, 0.35),
    runway: dark ? m(land, p.onSurfaceVariant, 0.46) : m(land, p.outline, 0.58),
    marking: dark ? m(land, p.onSurface, 0.8) : p.surfaceContainerLowest,
    grounds: m(land, p.primary, dark ? 0.07 : 0.06),
    groundsEdge: m(land, p.primary, dark ? 0.32 : 0.35),
    apron: dark ? m(land, p.onSurfaceVariant, 0.17) : m(land, p.outline, 0.2),
    taxiway: dark ? m(land, p.onSurfaceVariant, 0.36) : m(land, p.outline, 0.42),
    taxiline: dark ? "#e3be5c" : "#c99412",
    taxiInk: "#231b00",
    border: dark ? m(land, p.outline, 0.45) : p.outlineVariant,
    text: p.onSurfaceVariant,
    faint: m(p.onSurfaceVariant, land, 0.35),
    airport: p.primary,
  };
}

export const OSM = {
  land: "#f2efe9",
  water: "#aad3df",
  waterText: "#4d80b3",
  wood: "#add19e",
  grass: "#cdebb0",
  park: "#c8facc",
  farmland: "#eef0d5",
  wetland: "#d6e3cd",
  sand: "#f5e9c6",
  rock: "#eee5dc",
  ice: "#ddecec",
  residential: "#e0dfdf",
  commercial: "#f2dad9",
  retail: "#ffd6d1",
  industrial: "#ebdbe8",
  cemetery: "#aacbaf",
  military: "#f2e4e0",
  institution: "#ffffe5",
  pitch: "#aae0cb",
  building: "#d9d0c9",
  buildingEdge: "#c4b6ab",
  aerodrome: "#e9e7e2",
  apron: "#dadae0",
  runway: "#bbbbcc",
  rail: "#8a8a8a",
  border: "#9e7c9c",
  countryText: "#7b4f79",
  text: "#222222",
  halo: "#ffffff",
  motorway: ["#e892a2", "#dc2a67"],
  trunk: ["#f9b29c", "#c84e2f"],
  primary: ["#fcd6a4", "#a06b00"],
  secondary: ["#f7fabf", "#707d05"],
  minor: ["#ffffff", "#b5b0aa"],
};

const clamp01 = (v) => Math.min(1, Math.max(0, v));
const times = (m, c) => m.map((row) => clamp01(row[0] * c[0] + row[1] * c[1] + row[2] * c[2]));
const HUE_180 = [
  [0.213 - 0.787, 0.715 + 0.715, 0.072 + 0.072],
  [0.213 + 0.213, 0.715 - 0.285, 0.072 + 0.072],
  [0.213 + 0.213, 0.715 + 0.715, 0.072 - 0.928],
];
const SATURATE = saturation(0.45);

// OpenStreetMap's colours through the CSS filter chain the dark Colour look is drawn with:
// invert(1) hue-rotate(180deg) brightness(0.82) contrast(0.88) saturate(0.45).
export function darkened(colour) {
  let c = [1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16) / 255);
  c = c.map((v) => clamp01(1 - v));
  c = times(HUE_180, c);
  c = c.map((v) => clamp01(v * 0.82));
  c = c.map((v) => clamp01((v - 0.5) * 0.88 + 0.5));
  c = times(SATURATE, c);
  return hex(c.map((v) => Math.round(v * 255)));
}

function osm(dark) {
  if (!dark) return { ...OSM, taxiline: "#c99412", marking: "#ffffff" };
  const out = {};
  for (const [name, v] of Object.entries(OSM)) out[name] = Array.isArray(v) ? v.map(darkened) : darkened(v);
  return { ...out, taxiline: "#e3be5c", marking: "#e2e2e2" };
}

// The sim's airport layout in each look's ink: paving, yellow lines, white markings and the
// taxiway signs' ink. On Satellite the photo is the paving.
export function airportInk(p, dark, look) {
  if (look === "satellite") return { runway: null, taxiway: null, apron: null, line: "#f2c94c", marking: "#ffffff", ink: "#231b00" };
  if (look === "colour") {
    const o = osm(dark);
    return { runway: o.runway, taxiway: o.runway, apron: o.apron, line: o.taxiline, marking: o.marking, ink: "#231b00" };
  }
  const c = colours(p, dark);
  return { runway: c.runway, taxiway: c.taxiway, apron: c.apron, line: c.taxiline, marking: c.marking, ink: c.taxiInk };
}

// The raised buildings in each look: their colour, opacity and the light's intensity; none on
// Satellite, whose pictures have their roofs.
export function raisedLook(p, dark, look) {
  if (look === "satellite") return null;
  const intensity = dark ? 0.5 : 0.45;
  if (look === "colour") return { colour: osm(dark).building, opacity: 1, intensity };
  const land = colours(p, dark).land;
  return { colour: hex(mix(land, p.surfaceContainerHighest, dark ? 0.8 : 1)), opacity: 1, intensity };
}

// ---- expressions

const stops = (base) => (...pairs) => ["interpolate", ["exponential", base], ["zoom"], ...pairs];
const by = stops(1.4);
const scaled = stops(2);
const polygons = ["match", ["geometry-type"], ["Polygon", "MultiPolygon"], true, false];
const lines = ["match", ["geometry-type"], ["LineString", "MultiLineString"], true, false];
const points = ["match", ["geometry-type"], ["Point", "MultiPoint"], true, false];
const cls = (...names) => ["match", ["get", "class"], names, true, false];
const aeroway = (name) => ["==", ["get", "class"], name];
const notTunnel = ["!=", ["get", "brunnel"], "tunnel"];
const nameText = ["coalesce", ["get", "name_en"], ["get", "name:latin"], ["get", "name"]];
const TAXI_WIDTH = scaled(11, 0.7, 13, 1.8, 15, 7, 17, 28, 19, 112);
const RUNWAY_WIDTH = scaled(9, 1, 12, 3, 14, 6.5, 16, 24, 18, 96);
const MAJOR = ["motorway", "trunk", "primary", "secondary"];
const MINOR = ["tertiary", "minor", "service"];

function layer(id, type, src, sourceLayer, extra) {
  const out = { id, type };
  if (src) out.source = src;
  if (sourceLayer) out["source-layer"] = sourceLayer;
  return Object.assign(out, extra);
}

// ---- the looks' layers

function simpleGround(c) {
  return [
    layer("land", "background", null, null, { paint: { "background-color": c.land } }),
    layer("ice", "fill", "omt", "landcover", {
      filter: ["all", polygons, ["match", ["get", "subclass"], ["glacier", "ice_shelf"], true, false]],
      paint: { "fill-color": c.ice, "fill-opacity": 0.6 },
    }),
    layer("water", "fill", "omt", "water", {
      filter: ["all", polygons, notTunnel],
      paint: { "fill-color": c.water, "fill-antialias": true },
    }),
    layer("woods", "fill", "omt", "landcover", {
      minzoom: 8,
      filter: cls("wood"),
      paint: { "fill-color": c.raised, "fill-opacity": by(8, 0.15, 12, 0.35) },
    }),
    layer("waterway", "line", "omt", "waterway", {
      minzoom: 8,
      filter: lines,
      paint: { "line-color": c.water, "line-width": by(8, 0.5, 14, 2) },
    }),
    layer("airport-area", "fill", "omt", "aeroway", {
      minzoom: 9,
      filter: ["all", polygons, aeroway("aerodrome")],
      paint: { "fill-color": c.grounds },
    }),
    layer("airport-edge", "line", "omt", "aeroway", {
      minzoom: 10,
      filter: ["all", polygons, aeroway("aerodrome")],
      layout: { "line-join": "round" },
      paint: { "line-color": c.groundsEdge, "line-width": by(10, 0.8, 15, 1.8), "line-opacity": by(10, 0.5, 13, 1) },
    }),
    layer("aprons", "fill", "omt", "aeroway", {
      minzoom: 11,
      filter: ["all", polygons, ["match", ["get", "class"], ["apron", "helipad"], true, false]],
      paint: { "fill-color": c.apron, "fill-opacity": by(11, 0.6, 13, 1) },
    }),
    layer("buildings", "fill", "omt", "building", {
      minzoom: 13,
      paint: { "fill-color": c.raised, "fill-opacity": by(13, 0.25, 16, 0.7) },
    }),
    layer("roads-minor", "line", "omt", "transportation", {
      minzoom: 11,
      filter: cls("minor", "service", "tertiary"),
      layout: { "line-cap": "round", "line-join": "round" },
      paint: { "line-color": c.road, "line-width": by(11, 0.3, 16, 3), "line-opacity": by(11, 0.5, 14, 1) },
    }),
    layer("roads-major", "line", "omt", "transportation", {
      minzoom: 6,
      filter: cls(...MAJOR),
      layout: { "line-cap": "round", "line-join": "round" },
      paint: { "line-color": c.major, "line-width": by(6, 0.4, 10, 1, 16, 6), "line-opacity": by(6, 0.5, 9, 1) },
    }),
    ...runwayLayers("", { taxiway: c.taxiway, taxiline: c.taxiline, runway: c.runway, marking: c.marking }),
    ...borders("", c.border, by(1, 0.6, 8, 1.6), 0.6, 1),
  ];
}

// Taxiways and runways with their markings, as a chart draws them; one set a look.
function runwayLayers(prefix, k) {
  return [
    layer(`${prefix}taxiways`, "line", "omt", "aeroway", {
      minzoom: 11,
      filter: ["all", lines, aeroway("taxiway")],
      layout: { "line-cap": "round", "line-join": "round" },
      paint: { "line-color": k.taxiway, "line-width": TAXI_WIDTH },
    }),
    layer(`${prefix}taxiway-lines`, "line", "omt", "aeroway", {
      minzoom: 14,
      filter: ["all", lines, aeroway("taxiway")],
      layout: { "line-cap": "round", "line-join": "round" },
      paint: { "line-color": k.taxiline, "line-width": by(14, 0.6, 17, 1.6, 19, 2.5), "line-opacity": by(14, 0.6, 15, 1) },
    }),
    layer(`${prefix}runways`, "line", "omt", "aeroway", {
      minzoom: 9,
      filter: ["all", lines, aeroway("runway")],
      paint: { "line-color": k.runway, "line-width": RUNWAY_WIDTH },
    }),
    layer(`${prefix}runway-areas`, "fill", "omt", "aeroway", {
      minzoom: 9,
      filter: ["all", polygons, aeroway("runway")],
      paint: { "fill-color": k.runway },
    }),
    layer(`${prefix}runway-lines`, "line", "omt", "aeroway", {
      minzoom: 14,
      filter: ["all", lines, aeroway("runway")],
      paint: {
        "line-color": k.marking,
        "line-width": by(14, 0.8, 17, 2, 19, 3),
        "line-dasharray": [6, 5],
        "line-opacity": by(14, 0.5, 15, 0.9),
      },
    }),
  ];
}

function borders(prefix, colour, width, statesOpacity, opacity) {
  return [
    layer(prefix + "borders-states", "line", "omt", "boundary", {
      minzoom: 3,
      filter: ["all", ["==", ["get", "admin_level"], 4], ["!=", ["get", "maritime"], 1]],
      paint: { "line-color": colour, "line-dasharray": [3, 2], "line-width": by(3, 0.5, 10, 1.2), "line-opacity": statesOpacity },
    }),
    layer(prefix + "borders", "line", "omt", "boundary", {
      filter: ["all", ["==", ["get", "admin_level"], 2], ["!=", ["get", "maritime"], 1], ["!=", ["get", "disputed"], 1]],
      layout: { "line-join": "round" },
      paint: { "line-color": colour, "line-width": width, "line-opacity": opacity },
    }),
  ];
}

function landcoverColour(o) {
  return [
    "match",
    ["get", "subclass"],
    ["park", "garden", "village_green", "recreation_ground", "golf_course"],
    o.park,
    [
      "match",
      ["get", "class"],
      "wood",
      o.wood,
      "grass",
      o.grass,
      "farmland",
      o.farmland,
      "wetland",
      o.wetland,
      "sand",
      o.sand,
      "rock",
      o.rock,
      "ice",
      o.ice,
      o.grass,
    ],
  ];
}

function colourGround(o) {
  const roadPair = (i) => [
    "match",
    ["get", "class"],
    ...["motorway", "trunk", "primary", "secondary"].flatMap((kind) => [kind, o[kind][i]]),
    o.minor[i],
  ];
  const cased = (...pairs) => {
    const out = [];
    for (let i = 0; i < pairs.length; i += 2) out.push(pairs[i], pairs[i + 1] + (pairs[i] < 10 ? 0.6 : 1.6));
    return by(...out);
  };
  const minorWidth = [11, 0.6, 13, 1.6, 16, 7];
  const majorWidth = [5, 0.6, 8, 1.2, 12, 3.5, 16, 11];
  return [
    layer("c-land", "background", null, null, { paint: { "background-color": o.land } }),
    layer("c-cover", "fill", "cover", "landcover", {
      maxzoom: 7.01,
      filter: ["all", polygons, ["match", ["get", "kind"], ["forest", "glacier", "water"], true, false]],
      paint: {
        "fill-color": ["match", ["get", "kind"], "forest", o.wood, "glacier", o.ice, o.water],
        "fill-opacity": ["interpolate", ["linear"], ["zoom"], 6, 1, 6.4, 0],
      },
    }),
    layer("c-landuse", "fill", "omt", "landuse", {
      minzoom: 8,
      filter: polygons,
      paint: {
        "fill-color": [
          "match",
          ["get", "class"],
          ["residential", "suburb", "quarter", "neighbourhood"],
          o.residential,
          "commercial",
          o.commercial,
          "retail",
          o.retail,
          ["industrial", "railway", "garages", "quarry", "dam"],
          o.industrial,
          "cemetery",
          o.cemetery,
          "military",
          o.military,
          ["hospital", "school", "university", "college", "kindergarten", "library"],
          o.institution,
          ["stadium", "pitch", "track", "playground"],
          o.pitch,
          "rgba(0, 0, 0, 0)",
        ],
        "fill-opacity": by(8, 0.5, 11, 1),
      },
    }),
    layer("c-landcover-far", "fill", "omt-far", "landcover", {
      minzoom: 6,
      maxzoom: 7.01,
      filter: polygons,
      paint: {
        "fill-color": landcoverColour(o),
        "fill-opacity": ["interpolate", ["linear"], ["zoom"], 6, 0, 6.4, 0.71, 6.99, 0.76, 7, 0],
      },
    }),
    layer("c-landcover", "fill", "omt", "landcover", {
      filter: polygons,
      paint: { "fill-color": landcoverColour(o), "fill-opacity": by(4, 0.6, 9, 1) },
    }),
    layer("c-water-far", "fill", "omt-far", "water", {
      minzoom: 6,
      maxzoom: 7.01,
      filter: ["all", polygons, notTunnel],
      paint: { "fill-color": o.water },
    }),
    layer("c-water", "fill", "omt", "water", { filter: ["all", polygons, notTunnel], paint: { "fill-color": o.water } }),
    layer("c-waterway", "line", "omt", "waterway", {
      minzoom: 8,
      paint: { "line-color": o.water, "line-width": by(8, 0.6, 14, 2.5) },
    }),
    layer("c-airport-area", "fill", "omt", "aeroway", {
      minzoom: 9,
      filter: ["all", polygons, aeroway("aerodrome")],
      paint: { "fill-color": o.aerodrome },
    }),
    layer("c-aprons", "fill", "omt", "aeroway", {
      minzoom: 11,
      filter: ["all", polygons, ["match", ["get", "class"], ["apron", "helipad"], true, false]],
      paint: { "fill-color": o.apron },
    }),
    layer("c-buildings", "fill", "omt", "building", {
      minzoom: 13,
      paint: { "fill-color": o.building, "fill-outline-color": o.buildingEdge, "fill-opacity": by(13, 0.5, 15, 1) },
    }),
    layer("c-roads-minor-case", "line", "omt", "transportation", {
      minzoom: 11,
      filter: ["all", cls(...MINOR), notTunnel],
      layout: { "line-cap": "round", "line-join": "round" },
      paint: { "line-color": roadPair(1), "line-width": cased(...minorWidth) },
    }),
    layer("c-roads-major-case", "line", "omt", "transportation", {
      minzoom: 7,
      filter: ["all", cls(...MAJOR), notTunnel],
      layout: { "line-cap": "round", "line-join": "round" },
      paint: { "line-color": roadPair(1), "line-width": cased(...majorWidth), "line-opacity": by(7, 0.4, 9, 1) },
    }),
    layer("c-roads-minor", "line", "omt", "transportation", {
      minzoom: 11,
      filter: cls(...MINOR),
      layout: { "line-cap": "round", "line-join": "round" },
      paint: { "line-color": roadPair(0), "line-width": by(...minorWidth) },
    }),
    layer("c-roads-major", "line", "omt", "transportation", {
      minzoom: 5,
      filter: cls(...MAJOR),
      layout: { "line-cap": "round", "line-join": "round" },
      paint: { "line-color": roadPair(0), "line-width": by(...majorWidth) },
    }),
    layer("c-rail", "line", "omt", "transportation", {
      minzoom: 10,
      filter: ["all", cls("rail"), notTunnel],
      paint: { "line-color": o.rail, "line-width": by(10, 0.6, 16, 2) },
    }),
    ...runwayLayers("c-", { taxiway: o.runway, taxiline: o.taxiline, runway: o.runway, marking: o.marking }),
    ...borders("c-", o.border, by(1, 0.8, 8, 2), 0.6, 1),
  ].map((l) => (l.id === "c-land" ? l : { ...l, metadata: { ground: true } }));
}

function satelliteGround() {
  const [states, countries] = borders("s-", "#ffffff", by(1, 0.6, 8, 1.6), 0.35, 0.55);
  return [
    layer("s-dark", "background", null, null, { paint: { "background-color": "#0e1116" }, metadata: { backdrop: true } }),
    layer("s-imagery", "raster", "imagery", null, { paint: { "raster-fade-duration": 200 } }),
    states,
    countries,
  ];
}

function placeNames(prefix, ink, halo) {
  const text = (size, font, extra = {}) => ({
    "text-field": nameText,
    "text-font": font,
    "text-size": size,
    "text-max-width": 8,
    ...extra,
  });
  const paint = (colour) => ({
    "text-color": colour,
    "text-halo-color": halo.colour,
    "text-halo-width": halo.width,
    "text-halo-blur": 0.5,
  });
  return [
    layer(prefix + "seas", "symbol", "omt", "water_name", {
      maxzoom: 7,
      filter: ["all", points, cls("ocean", "sea")],
      layout: text(by(1, 10, 6, 13), FONT.italic, { "text-letter-spacing": 0.1 }),
      paint: paint(ink.sea),
    }),
    layer(prefix + "countries", "symbol", "omt", "place", {
      maxzoom: 7,
      filter: ["all", points, cls("country"), ["<=", ["coalesce", ["get", "rank"], 99], 4]],
      layout: text(by(2, 10, 6, 13), FONT.bold, { "text-transform": "uppercase", "text-letter-spacing": 0.12, "text-max-width": 7 }),
      paint: paint(ink.country),
    }),
    layer(prefix + "cities-big", "symbol", "omt", "place", {
      minzoom: 4,
      maxzoom: 12,
      filter: ["all", cls("city"), ["<=", ["coalesce", ["get", "rank"], 99], 4]],
      layout: text(by(4, 11, 10, 15), FONT.regular),
      paint: paint(ink.city),
    }),
    layer(prefix + "cities", "symbol", "omt", "place", {
      minzoom: 7,
      maxzoom: 14,
      filter: ["all", cls("city", "town"), [">", ["coalesce", ["get", "rank"], 99], 4]],
      layout: text(by(7, 10, 12, 14), FONT.regular),
      paint: paint(ink.town),
    }),
  ];
}

function airportLayers(c, dots) {
  const out = [
    layer("taxiway-names", "symbol", "omt", "aeroway", {
      minzoom: 15,
      filter: ["all", lines, aeroway("taxiway"), ["has", "ref"]],
      layout: {
        "text-field": [
          "case",
          ["==", ["slice", ["get", "ref"], 0, 8], "Taxiway "],
          ["slice", ["get", "ref"], 8],
          ["get", "ref"],
        ],
        "text-font": FONT.bold,
        "text-size": by(15, 11, 18, 14),
        "symbol-placement": "line",
        "symbol-spacing": 320,
        "text-rotation-alignment": "viewport",
        "text-padding": 8,
      },
      paint: { "text-color": c.taxiInk, "text-halo-color": c.taxiline, "text-halo-width": 3 },
    }),
  ];
  if (dots) {
    out.push(
      layer("airport-dots", "circle", "omt", "aerodrome_label", {
        minzoom: 6,
        filter: ["has", "icao"],
        paint: { "circle-radius": by(6, 1.6, 12, 3.5), "circle-color": c.airport, "circle-opacity": 0.8 },
      }),
      layer("airports", "symbol", "omt", "aerodrome_label", {
        minzoom: 8,
        filter: ["has", "icao"],
        layout: {
          "text-field": ["get", "icao"],
          "text-font": FONT.bold,
          "text-size": by(8, 10, 13, 13),
          "text-offset": [0, 0.9],
          "text-letter-spacing": 0.06,
        },
        paint: { "text-color": c.airport, "text-halo-color": c.land, "text-halo-width": 1.4, "text-halo-blur": 0.5 },
      }),
    );
  }
  return out;
}

const tagged = (list, metadata) => list.map((l) => ({ ...l, metadata: { ...(l.metadata || {}), ...metadata } }));
// Without the tile hosts only what needs no tiles is drawn: each look's background.
const offline = (list) => list.filter((l) => !l.source);

export function mapStyle(p, dark, options = {}) {
  const { labels = true, airports = true, airportDots = true, look = null } = options;
  const c = colours(p, dark);
  const simpleNames = { sea: c.faint, country: c.faint, city: c.text, town: c.text };
  const simpleHalo = { colour: c.land, width: 1.4 };
  const style = { version: 8, sources: {}, layers: [] };
  if (hosts) {
    style.glyphs = glyphs();
    style.sources.omt = { type: "vector", url: source() };
  }
  if (!look) {
    style.layers = [
      ...simpleGround(c),
      ...(labels ? placeNames("", simpleNames, simpleHalo) : []),
      ...(labels && airports ? airportLayers(c, airportDots) : []),
    ];
    if (!hosts) style.layers = offline(style.layers);
    return style;
  }
  if (hosts) {
    if (hosts.satelliteTiles) {
      style.sources.imagery = { type: "raster", tiles: [imageryTemplate()], tileSize: 256, maxzoom: 19 };
    }
    if (hosts.landcoverTiles) {
      style.sources.cover = { type: "vector", tiles: [hosts.landcoverTiles + "/tiles/landcover-vector/{z}/{x}/{y}"], maxzoom: 10 };
    }
    style.sources["omt-far"] = { type: "vector", url: source(), minzoom: 7, maxzoom: 7 };
  }
  style.sources.snow = snowSource("sea");
  style.sources["snow-land"] = snowSource("land");
  const o = osm(dark);
  const colourNames = { sea: o.waterText, country: o.countryText, city: o.text, town: o.text };
  const satNames = { sea: "#cfe3f5", country: "#f4f1ea", city: "#ffffff", town: "#f4f1ea" };
  const layers = [
    ...tagged(withSnow(simpleGround(c), "dark", "snow", "water", dark), { look: "dark" }),
    ...tagged(withSnow(colourGround(o), "colour", "snow", "c-water-far", dark), { look: "colour" }),
    ...tagged(withSnow(satelliteGround(), "satellite", "snow-land", "s-borders-states", dark), { look: "satellite" }),
    ...tagged(placeNames("", simpleNames, simpleHalo), { look: "dark" }),
    ...tagged(placeNames("c-", colourNames, { colour: o.halo, width: 1.5 }), { look: "colour" }),
    ...tagged(placeNames("s-", satNames, { colour: "rgba(0, 0, 0, 0.75)", width: 1.5 }), { look: "satellite" }),
    ...(labels && airports ? airportLayers(c, airportDots) : []),
  ];
  const usable = layers.filter((l) => !l.source || style.sources[l.source]);
  style.layers = usable.map((l) => (l.metadata && l.metadata.look ? withVisibility(l, look) : l));
  return style;
}

// A look's snow layer goes in its ground, under the layer `before`: over the land, under the water.
function withSnow(layers, look, src, before, dark) {
  const snow = layer("snow-" + look, "raster", src, null, { paint: snowPaint(look, dark), metadata: { snow: true } });
  const at = layers.findIndex((l) => l.id === before);
  return at < 0 ? [...layers, snow] : [...layers.slice(0, at), snow, ...layers.slice(at)];
}

let snowShown = snowKept();

// Whether the snow layers show; the map shows its look again after.
export function setSnowShown(on) {
  snowShown = !!on;
}

function withVisibility(l, look) {
  return { ...l, layout: { ...(l.layout || {}), visibility: shows(l.metadata, look) ? "visible" : "none" } };
}

// Whether a look's layer shows: Satellite falling back to the Colour map shows Colour's ground
// under the imagery, without Satellite's own backdrop.
export function shows(metadata, look) {
  if (metadata.snow) return snowShown && metadata.look === look;
  if (look === "satellite" && imageryFallback() === "colour") {
    if (metadata.backdrop) return false;
    if (metadata.ground) return true;
  }
  return metadata.look === look;
}

export function showLook(map, look) {
  for (const l of map.getStyle().layers) {
    if (!l.metadata || !l.metadata.look) continue;
    const want = shows(l.metadata, look) ? "visible" : "none";
    if (map.getLayoutProperty(l.id, "visibility") !== want) map.setLayoutProperty(l.id, "visibility", want);
  }
}

// MapLibre takes only 512 px vector tiles in a style, but reads the source's size each time it
// picks tiles: at 256 the land cover far out is drawn a zoom finer than it was made for.
export function finerTiles(map) {
  for (const id of ["cover", "omt-far"]) {
    const s = map.getSource(id);
    if (s) s.tileSize = 256;
  }
}

// MapLibre redraws its tile masks in the stencil each time the next line or fill layer has another
// source, whether or not that layer draws: with the map's many empty sources between the looks'
// layers that was some twenty full-screen passes a frame. Masks are drawn only for a layer that
// draws in this pass; the stencil then still holds the last ones drawn, which are the ones used.
export function fewerMasks(map) {
  const painter = map && map.painter;
  if (!painter || typeof painter._renderTileClippingMasks !== "function" || painter.__fewerMasks) return false;
  const masks = painter._renderTileClippingMasks;
  painter.__fewerMasks = true;
  painter._renderTileClippingMasks = function (layer, tileIDs, renderToTexture) {
    if (layer.isHidden(this.transform.zoom)) return;
    if (this.renderPass === "opaque" && layer.type === "line") return;
    const tiles = this.style.tileManagers && this.style.tileManagers[layer.source];
    if (tiles && tileIDs && !tileIDs.some((id) => tiles.getTile(id)?.getBucket(layer))) return;
    return masks.call(this, layer, tileIDs, renderToTexture);
  };
  return true;
}

// ---- the imagery protocol

let fallbackNow = imageryFallback();

const imageryTemplate = () => "imagery://{z}/{y}/{x}?" + fallbackNow;

// The tiles' address for the fallback just chosen (mapchoices.js keeps the choice).
export function setImageryFallback(value) {
  fallbackNow = value === "colour" ? "colour" : "enlarge";
  return imageryTemplate();
}

const BLANK_LENGTH = 2521;
const BLANK_HASH = 0x92d9118f;
const missing = new Set();
const decoded = new Map();

export function fnv1a(bytes) {
  let h = 0x811c9dc5;
  for (let i = 0; i < bytes.length; i++) h = Math.imul(h ^ bytes[i], 0x01000193) >>> 0;
  return h;
}

const isBlank = (bytes) => bytes.length === BLANK_LENGTH && fnv1a(bytes) === BLANK_HASH;

async function fetchTile(z, y, x, signal) {
  const answer = await fetch(imageryTile(z, y, x), { signal });
  if (!answer.ok) throw new Error("imagery " + answer.status);
  const bytes = new Uint8Array(await answer.arrayBuffer());
  if (isBlank(bytes)) {
    missing.add(`${z}/${y}/${x}`);
    return null;
  }
  return bytes;
}

function furtherOut(z, y, x) {
  const key = `${z}/${y}/${x}`;
  if (decoded.has(key)) return decoded.get(key);
  const picture = fetchTile(z, y, x)
    .then((bytes) => (bytes ? createImageBitmap(new Blob([bytes])) : null))
    .then((bitmap) => {
      if (!bitmap) {
        decoded.delete(key);
        missing.add(key);
      }
      return bitmap;
    })
    .catch(() => {
      decoded.delete(key);
      return null;
    });
  decoded.set(key, picture);
  while (decoded.size > 48) decoded.delete(decoded.keys().next().value);
  return picture;
}

async function enlarged(bitmap, z, y, x, up) {
  const size = 256 >> up;
  const sx = (x - ((x >> up) << up)) * size;
  const sy = (y - ((y >> up) << up)) * size;
  const canvas =
    typeof OffscreenCanvas === "function"
      ? new OffscreenCanvas(256, 256)
      : Object.assign(document.createElement("canvas"), { width: 256, height: 256 });
  const ctx = canvas.getContext("2d");
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = "high";
  ctx.drawImage(bitmap, sx, sy, size, size, 0, 0, 256, 256);
  const blob = canvas.convertToBlob
    ? await canvas.convertToBlob({ type: "image/jpeg", quality: 0.9 })
    : await new Promise((resolve) => canvas.toBlob(resolve, "image/jpeg", 0.9));
  return blob.arrayBuffer();
}

const TRANSPARENT_PNG = Uint8Array.from(
  atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg=="),
  (c) => c.charCodeAt(0),
);

export async function imageryTileFor(url, signal) {
  const [where, query] = url.replace(/^imagery:\/\//, "").split("?");
  const [z, y, x] = where.split("/").map(Number);
  const fallback = query === "colour" ? "colour" : "enlarge";
  if (missing.size > 20000) missing.clear();
  if (!missing.has(`${z}/${y}/${x}`)) {
    const bytes = await fetchTile(z, y, x, signal);
    if (bytes) return { data: bytes.buffer };
  }
  const limit = Math.min(z, fallback === "enlarge" ? 8 : 1);
  for (let up = 1; up <= limit; up++) {
    const key = `${z - up}/${y >> up}/${x >> up}`;
    if (missing.has(key)) continue;
    const bitmap = await furtherOut(z - up, y >> up, x >> up);
    if (bitmap) return { data: await enlarged(bitmap, z, y, x, up) };
  }
  if (fallback === "colour") return { data: TRANSPARENT_PNG.buffer.slice(0) };
  throw new Error("no imagery here");
}

// The map asks for imagery:// tiles once the library has come.
export function addImageryProtocol(gl) {
  gl.addProtocol("imagery", (params, abort) => imageryTileFor(params.url, abort.signal));
}
