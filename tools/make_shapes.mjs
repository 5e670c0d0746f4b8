// Makes app/src/expressive/shapes.json, the shapes the linking code's letters pop out of: the
// component kit's Material shapes (its M3Shapes over the shape-morph package) as cubic-only SVG path
// data in a 100 by 100 box. Run by hand from the repository:
//   node tools/make_shapes.mjs            (writes the file)
//   node tools/make_shapes.mjs --print    (prints what it would write)
// and commit what it writes; the build only packs the result.
import fs from "node:fs";
import path from "node:path";
import vm from "node:vm";
import { pathToFileURL, fileURLToPath } from "node:url";

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const KIT_SHAPES = path.join(REPO, "app/src/vendor/m3e/m3-shapes.js");
const LIBRARY = path.join(REPO, "app/node_modules/shape-morph/dist/index.js");
export const OUT = path.join(REPO, "app/src/expressive/shapes.json");

// In the file's order; Material's names in kebab case.
export const NAMES = [
  "circle", "square", "slanted", "arch", "oval", "pill", "triangle", "arrow", "fan", "diamond", "pentagon",
  "gem", "sunny", "very-sunny", "cookie-4-sided", "cookie-6-sided", "cookie-7-sided", "cookie-9-sided",
  "cookie-12-sided", "clover-4-leaf", "clover-8-leaf", "burst", "soft-burst", "boom", "soft-boom", "flower",
  "ghostish", "bun",
];

// The kit's camel-case name of a shape: "cookie-4-sided" is its cookie4, "soft-burst" its softBurst.
export function kitName(name) {
  const short = name.replace(/^(cookie|clover)-(\d+)-(sided|leaf)$/, "$1$2");
  return short.replace(/-([a-z])/g, (_, c) => c.toUpperCase());
}

// The kit's shapes script is a classic script that imports the library by its place among the
// pages' assets; here it gets the npm package instead.
async function kitShapes() {
  const source = fs.readFileSync(KIT_SHAPES, "utf8");
  const loadAt = /import\((["'])\.\.\/shape-morph\/shape-morph\.js\1\)/g;
  if ((source.match(loadAt) || []).length !== 1) throw new Error("the kit's shapes script no longer loads the library as expected");
  const library = await import(pathToFileURL(LIBRARY).href);
  const context = { console, __library: () => Promise.resolve(library) };
  context.globalThis = context;
  vm.createContext(context);
  vm.runInContext(source.replace(loadAt, "__library()"), context, { filename: KIT_SHAPES });
  const api = await context.M3Shapes.ready;
  if (!api.loaded) throw new Error("the shapes library didn't load");
  return api;
}

// One closed outline: M, then C segments only, then Z; numbers with at most three decimals.
export function cubicOnly(d, name) {
  const tokens = d.match(/[A-Za-z]|-?\d*\.?\d+(?:e-?\d+)?/g) || [];
  const number = (t) => {
    const v = Number(t);
    if (!Number.isFinite(v)) throw new Error(`${name}: "${t}" is not a number`);
    return String(Math.round(v * 1000) / 1000 || 0);
  };
  let out = "";
  let i = 0;
  const take = (count) => {
    const values = tokens.slice(i, i + count);
    if (values.length !== count || values.some((t) => /[A-Za-z]/.test(t))) throw new Error(`${name}: a segment is cut short`);
    i += count;
    const pairs = [];
    for (let k = 0; k < count; k += 2) pairs.push(number(values[k]) + " " + number(values[k + 1]));
    return pairs.join(" ");
  };
  if (tokens[i++] !== "M") throw new Error(`${name}: doesn't start with a move`);
  out += "M" + take(2);
  while (i < tokens.length && tokens[i] !== "Z") {
    if (tokens[i++] !== "C") throw new Error(`${name}: has a segment that isn't a cubic`);
    out += "C" + take(6);
  }
  if (tokens[i] !== "Z" || i !== tokens.length - 1) throw new Error(`${name}: isn't one closed outline`);
  return out + "Z";
}

export async function makeShapes() {
  const kit = await kitShapes();
  const shapes = {};
  for (const name of NAMES) shapes[name] = cubicOnly(kit.path(kitName(name), 100), name);
  return JSON.stringify(shapes, null, 2) + "\n";
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const text = await makeShapes();
  if (process.argv.includes("--print")) process.stdout.write(text);
  else fs.writeFileSync(OUT, text);
}
