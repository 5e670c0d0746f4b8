// Canvas text takes a font stretch as a keyword only: a computed percentage under each bound takes
// that bound's keyword.
export const STRETCHES = [
  [56.25, "ultra-condensed"],
  [68.75, "extra-condensed"],
  [81.25, "condensed"],
  [93.75, "semi-condensed"],
  [106.25, "normal"],
  [118.75, "semi-expanded"],
  [137.5, "expanded"],
  [175, "extra-expanded"],
];

export function stretchKeyword(value) {
  const n = typeof value === "number" ? value : parseFloat(value);
  if (!Number.isFinite(n)) return "normal";
  for (const [bound, keyword] of STRETCHES) if (n < bound) return keyword;
  return "ultra-expanded";
}
