// Every command of the program's own table is called by some page: a command no page calls is one
// the pilot can't reach. The names come from src/app/commands.cpp; the calls from the modules and
// pages under app/src, which are what the build bundles and packs. Comments don't count, and a
// name counts only where code hands it on (a call's argument, an array's item or an object's
// value), not where it is compared or is a key.
import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { describe, test } from "node:test";
import { APP, REPO } from "./support/server.mjs";

const require = createRequire(path.join(APP, "package.json"));
const esbuild = require("esbuild");

const SRC = path.join(APP, "src");

// The table's rows, {"name", kind, "module"}, and the size its array is declared with.
function commandTable() {
  const text = fs.readFileSync(path.join(REPO, "src/app/commands.cpp"), "utf8");
  const declared = text.match(/std::array<CommandInfo,\s*(\d+)>\s*kCommands/);
  assert.ok(declared, "commands.cpp declares kCommands");
  const names = [...text.matchAll(/^\s*\{"([a-z0-9_]+)",\s*\w+,\s*"[a-z0-9_]+"\},/gm)].map((m) => m[1]);
  return { names, size: Number(declared[1]) };
}

function filesUnder(dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...filesUnder(full));
    else if (/\.(m?js|html)$/.test(entry.name)) out.push(full);
  }
  return out;
}

// A script as code alone: esbuild drops the comments and writes every plain string in double
// quotes, without the spaces round it.
const codeOf = (source) => esbuild.transformSync(source, { loader: "js", minifyWhitespace: true, legalComments: "none" }).code;

// The scripts a page carries in itself.
const inlineScripts = (html) => [...html.matchAll(/<script(?![^>]*\bsrc=)[^>]*>([\s\S]*?)<\/script>/g)].map((m) => m[1]);

function pagesCode(dir) {
  return filesUnder(dir)
    .map((file) => {
      const text = fs.readFileSync(file, "utf8");
      return (file.endsWith(".html") ? inlineScripts(text) : [text]).map(codeOf).join("\n");
    })
    .join("\n");
}

const handedOn = (code, name) => new RegExp(`[(,[:]"${name}"[,)\\]}]`).test(code);

describe("commands within the pages' reach", () => {
  test("a name counts where code hands it on, not in a comment, a comparison or a key", () => {
    const cases = [
      ['invoke("open_link", { url });', true],
      ["invoke('open_link');", true],
      ['run(button, "open_link", undefined, "open it");', true],
      ['const CALLS = ["flight", "open_link"];', true],
      ['const bar = { command: "open_link" };', true],
      ["// invoke(\"open_link\") once the page has one\nfoo();", false],
      ['/* "open_link" */ foo();', false],
      ['if (name === "open_link") foo();', false],
      ['const seen = { "open_link": true };', false],
      ['invoke("open_link_later");', false],
    ];
    for (const [source, found] of cases) assert.equal(handedOn(codeOf(source), "open_link"), found, source);
  });

  test("every command of the program's table is called by some page module or page", () => {
    const { names, size } = commandTable();
    assert.equal(names.length, size, "every row of the table read");
    assert.equal(new Set(names).size, names.length, "each name once");
    const code = pagesCode(SRC);
    const uncalled = names.filter((name) => !handedOn(code, name));
    assert.deepEqual(uncalled, [], `no page calls ${uncalled.join(", ")}`);
  });
});
