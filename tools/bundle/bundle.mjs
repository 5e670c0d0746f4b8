// Build-time tool: bundles the main page's modules with esbuild, so that the page fetches, parses
// and links a few files instead of a hundred modules, which cost its start some 80 ms. Dynamic
// imports stay lazy in chunks of their own, and a module that the start and a lazy part both
// import lives in one chunk, so it is evaluated once. The asset tool packs what this writes over
// app/src's files of the same name: app.js, its chunks, and index.html with its modulepreload
// links naming the bundle's start instead of the modules.
//
// node tools/bundle/bundle.mjs --src app/src --modules app/node_modules --out DIR --depfile FILE
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { pathToFileURL } from "node:url";

const USAGE = "usage: bundle.mjs --src DIR --modules DIR --out DIR --depfile FILE";

function options(argv) {
  const o = {};
  for (let i = 0; i < argv.length; i += 2) {
    const [name, value] = [argv[i], argv[i + 1]];
    if (!["--src", "--modules", "--out", "--depfile"].includes(name) || value === undefined) {
      throw new Error(`${USAGE} (got ${name})`);
    }
    o[name.slice(2)] = path.resolve(value);
  }
  if (!o.src || !o.modules || !o.out || !o.depfile) throw new Error(USAGE);
  return o;
}

// Ninja's depfile syntax: spaces, '#' and '$' escaped.
const escaped = (p) => p.replace(/([ #])/g, "\\$1").replace(/\$/g, "$$$$");

// index.html with its run of modulepreload links replaced by one link for each file of the start.
export function preloading(html, start) {
  const link = /^([ \t]*)<link rel="modulepreload" href="[^"]*" \/>\n/gm;
  const found = [...html.matchAll(link)];
  if (found.length === 0) throw new Error("index.html has no modulepreload links to replace");
  const indent = found[0][1];
  const first = found[0].index;
  const last = found[found.length - 1];
  const between = html.slice(first, last.index + last[0].length);
  if (between.replace(link, "") !== "") throw new Error("index.html's modulepreload links aren't one run");
  const links = start.map((file) => `${indent}<link rel="modulepreload" href="${file}" />\n`).join("");
  return html.slice(0, first) + links + html.slice(last.index + last[0].length);
}

async function main() {
  const o = options(process.argv.slice(2));
  const esbuild = createRequire(path.join(o.modules, "package.json"))("esbuild");
  // Chunks carry their content's hash in their names: the last build's must not be packed too.
  fs.rmSync(o.out, { recursive: true, force: true });
  fs.mkdirSync(o.out, { recursive: true });
  const built = await esbuild.build({
    absWorkingDir: o.src,
    entryPoints: ["app.js"],
    bundle: true,
    splitting: true,
    format: "esm",
    outdir: o.out,
    chunkNames: "[name]-[hash]",
    // Files the npm packages bring are packed beside app/src's under vendor/, not bundled.
    external: ["./vendor/*"],
    charset: "utf8",
    metafile: true,
    logLevel: "warning",
  });
  const outputs = built.metafile.outputs;
  const entry = Object.keys(outputs).find((key) => outputs[key].entryPoint === "app.js");
  const named = (key) => path.relative(o.out, path.resolve(o.src, key)).split(path.sep).join("/");
  // What app.js loads before it runs: itself and the chunks it imports statically, transitively.
  const start = [];
  const todo = [entry];
  while (todo.length) {
    const key = todo.shift();
    if (start.includes(named(key))) continue;
    start.push(named(key));
    for (const i of outputs[key].imports) if (i.kind === "import-statement" && !i.external) todo.push(i.path);
  }
  const html = fs.readFileSync(path.join(o.src, "index.html"), "utf8");
  fs.writeFileSync(path.join(o.out, "index.html"), preloading(html, start));

  const inputs = Object.keys(built.metafile.inputs).map((key) => path.resolve(o.src, key));
  inputs.push(path.join(o.src, "index.html"));
  const target = path.join(o.out, "app.js");
  fs.writeFileSync(o.depfile, `${escaped(target)}: ${inputs.map(escaped).join(" \\\n  ")}\n`);
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  main().catch((error) => {
    console.error(`bundle: ${error.message}`);
    process.exit(1);
  });
}
