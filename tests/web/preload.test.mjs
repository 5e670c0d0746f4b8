// The main page names every module of its start in a modulepreload link, so that they are all
// fetched while the document is still being parsed: a module added to the start and not named
// there would be fetched only once the modules before it have arrived.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const pages = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../app/src");

// The modules app.js reaches through static imports, itself included.
function startModules(entry) {
  const seen = new Set();
  const todo = [entry];
  while (todo.length) {
    const name = todo.shift();
    if (seen.has(name)) continue;
    seen.add(name);
    const text = fs.readFileSync(path.join(pages, name), "utf8");
    for (const [, from] of text.matchAll(/^\s*(?:import|export)\s(?:[^;]*?\sfrom\s)?"(\.\/[^"]+\.js)"/gm)) {
      todo.push(path.posix.normalize(path.posix.join(path.posix.dirname(name), from)));
    }
  }
  return seen;
}

test("the main page preloads exactly the modules of its start", () => {
  const html = fs.readFileSync(path.join(pages, "index.html"), "utf8");
  const preloaded = [...html.matchAll(/<link rel="modulepreload" href="([^"]+)"/g)].map((m) => m[1]);
  assert.deepEqual(new Set(preloaded), startModules("app.js"));
  assert.equal(preloaded.length, new Set(preloaded).size, "a module is named twice");
});
