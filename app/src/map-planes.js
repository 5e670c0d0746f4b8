// Top-down drawings of each aircraft kind in a 100 × 100 box, nose up. Every outline runs clockwise
// on the screen, so that overlapping parts add up rather than cancel.
const JET = [
  "M50 4c3 0 4.5 4 4.5 9v72c0 5-2 9-4.5 9s-4.5-4-4.5-9V13c0-5 1.5-9 4.5-9z",
  "M45.5 38L45.5 53L7 61L7 57z",
  "M54.5 38L93 57v4l-38.5-8z",
  "M27.5 41H33v12h-5.5z",
  "M67 41h5.5v12H67z",
  "M45.5 80L45.5 88.5L30 92.5L30 89z",
  "M54.5 80L70 89v3.5l-15.5-4z",
];

const rect = (x0, y0, x1, y1) => `M${x0} ${y0}H${x1}V${y1}H${x0}z`;
// A fuselage: a capsule of half-width h from y top to y bottom.
const body = (top, bottom, h) => `M${50 - h} ${top + h}a${h} ${h} 0 0 1 ${2 * h} 0V${bottom - h}a${h} ${h} 0 0 1 ${-2 * h} 0z`;

const WIDE = [
  body(3, 95, 6),
  "M44 36L44 52L3 62L3 57z",
  "M56 36L97 57v5l-41-10z",
  rect(22, 42, 29.5, 55),
  rect(70.5, 42, 78, 55),
  "M44 80L44 89L27 93.5L27 90z",
  "M56 80L73 90v3.5l-17-4.5z",
];

export const DRAWINGS = {
  single: [body(12, 85, 3.5), rect(6, 33, 94, 42), rect(38, 80, 62, 86), rect(40, 7.5, 60, 9.5)],
  twinprop: [
    body(8, 90, 4),
    rect(6, 38, 94, 47),
    rect(25, 30, 32, 52),
    rect(68, 30, 75, 52),
    rect(20, 29, 37, 31),
    rect(63, 29, 80, 31),
    rect(36, 82, 64, 88),
  ],
  bizjet: [
    body(10, 85, 4),
    "M46 44L46 56L14 64L14 60z",
    "M54 44L86 60v4l-32-8z",
    rect(38, 64, 44, 77),
    rect(56, 64, 62, 77),
    "M46 80L46 86L34 90L34 87z",
    "M54 80L66 87v3l-12-4z",
  ],
  jet: JET,
  wide: WIDE,
  quad: [...WIDE, rect(10, 50, 16.5, 61), rect(83.5, 50, 90, 61)],
  heli: [
    "M50 22c9 0 13 8 13 17s-4 18-13 18-13-9-13-18 4-17 13-17z",
    rect(48, 55, 52, 89),
    rect(43, 84, 57, 87),
    "M10 14L14 10L90 86L86 90z",
    "M86 10L90 14L14 90L10 86z",
  ],
};

export const KIND_NAMES = {
  single: "Light aircraft",
  twinprop: "Twin prop",
  bizjet: "Business jet",
  jet: "Airliner",
  wide: "Widebody",
  quad: "Four-engine",
  heli: "Helicopter",
};

const SVG = "http://www.w3.org/2000/svg";

export function planeSvg(kind, className = "plane-svg") {
  const parts = DRAWINGS[kind];
  if (!parts) return "";
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("class", className);
  svg.setAttribute("viewBox", "0 0 100 100");
  svg.setAttribute("aria-hidden", "true");
  for (const name of ["plane-edge", "plane-body"]) {
    const path = document.createElementNS(SVG, "path");
    path.setAttribute("class", name);
    path.setAttribute("d", parts.join(""));
    svg.append(path);
  }
  return svg;
}
