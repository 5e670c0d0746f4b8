// The main page as the program packs it: its modules bundled by tools/bundle/bundle.mjs, the bundle's
// files standing in for app/src's. The page must start from the bundle as it does from the modules,
// and index.html must preload the files of the bundle's start, not the modules.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { preloading } from "../../tools/bundle/bundle.mjs";
import { pageTests } from "./support/browser.mjs";
import { answers, drawn, MAIN } from "./support/main-page.mjs";
import { APP, REPO } from "./support/server.mjs";
import { FLYING, state } from "./support/states.mjs";

const out = fs.mkdtempSync(path.join(os.tmpdir(), "tbn-bundle-"));
const depfile = path.join(out, "..", `${path.basename(out)}.d`);
execFileSync(process.execPath, [
  path.join(REPO, "tools/bundle/bundle.mjs"),
  ...["--src", path.join(APP, "src"), "--modules", path.join(APP, "node_modules"), "--out", out],
  ...["--depfile", depfile],
]);
after(() => {
  fs.rmSync(out, { recursive: true, force: true });
  fs.rmSync(depfile, { force: true });
});

const { page } = pageTests({ bundle: out });

const preloaded = (html) => [...html.matchAll(/<link rel="modulepreload" href="([^"]+)"/g)].map((m) => m[1]);

describe("the bundled main page", () => {
  test("index.html preloads app.js and the chunks it imports, and is app/src's otherwise", () => {
    const files = new Set();
    const todo = ["app.js"];
    while (todo.length) {
      const name = todo.shift();
      if (files.has(name)) continue;
      files.add(name);
      const text = fs.readFileSync(path.join(out, name), "utf8");
      for (const [, from] of text.matchAll(/^import\s(?:[^;]*?\sfrom\s*)?"\.\/([^"]+\.js)"/gm)) todo.push(from);
    }
    const html = fs.readFileSync(path.join(out, "index.html"), "utf8");
    assert.deepEqual(new Set(preloaded(html)), files);
    assert.ok(files.size < 40, `${files.size} files`);
    const source = fs.readFileSync(path.join(APP, "src/index.html"), "utf8");
    const withoutLinks = (text) => text.replace(/^\s*<link rel="modulepreload"[^\n]*\n/gm, "");
    assert.equal(withoutLinks(html), withoutLinks(source));
    assert.match(fs.readFileSync(depfile, "utf8"), /app\.js: .*reset\.js/s);
  });

  test("the links to replace must be there, in one run", () => {
    const link = (href) => `  <link rel="modulepreload" href="${href}" />\n`;
    assert.equal(preloading(`<head>\n${link("a.js")}${link("b.js")}</head>`, ["app.js"]), `<head>\n${link("app.js")}</head>`);
    assert.throws(() => preloading("<head></head>", ["app.js"]), /no modulepreload links/);
    assert.throws(() => preloading(`${link("a.js")}<title>x</title>\n${link("b.js")}`, ["app.js"]), /one run/);
  });

  test("starts from the bundle: listens, draws the Flight view and follows the State", () =>
    page("index.html", { ...MAIN, answers: answers() }, async (p) => {
      await drawn(p);
      const loaded = await p.evaluate(() => performance.getEntriesByType("resource").map((e) => new URL(e.name).pathname));
      assert.ok(!loaded.includes("/flight.js"), "the modules themselves were loaded");
      assert.ok(loaded.some((name) => /^\/chunk-[A-Z0-9]+\.js$/.test(name)), loaded.join(", "));
      const order = await p.evaluate(() => window.__standin.order);
      assert.ok(order.indexOf("listen state") < order.indexOf("invoke get_state"), order.join(", "));
      await p.fire("state", state(FLYING));
      assert.equal(await p.locator("#get-started-count").textContent(), "1 of 3");
      await p.locator('.rail-item[data-view="logbook"]').click();
      await p.waitForFunction(() => !document.getElementById("view-logbook").hidden);
    }));
});
