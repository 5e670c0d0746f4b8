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

// A preloaded face must be one fonts.css names, fetched the way a face is (CORS), or WebKit
// fetches it a second time when the layout asks for it and the preload only costs.
test("the main page preloads faces its stylesheet declares, as faces are fetched", () => {
  const html = fs.readFileSync(path.join(pages, "index.html"), "utf8");
  const faces = fs.readFileSync(path.join(pages, "fonts.css"), "utf8");
  const declared = new Set([...faces.matchAll(/src: url\(([^)]+)\)/g)].map((m) => m[1]));
  const links = [...html.matchAll(/<link rel="preload"[^>]*>/g)].map((m) => m[0]);
  assert.ok(links.length > 0, "no face is preloaded");
  for (const link of links) {
    assert.match(link, /as="font"/);
    assert.match(link, /\scrossorigin[\s/>]/, `${link} lacks crossorigin`);
    assert.ok(declared.has(link.match(/href="([^"]+)"/)[1]), `${link} names no face of fonts.css`);
  }
});
