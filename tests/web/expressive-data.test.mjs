// The expressive redesign's pure parts, without a browser: the stylesheet's spring tokens, the
// shapes file and its maker, the edit diff of the typing effect, its random shapes and the wavy
// progress's timing curves.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { pathToFileURL } from "node:url";
import { APP, REPO } from "./support/server.mjs";

const load = (file) => import(pathToFileURL(path.join(APP, "src", file)).href);

describe("expressive redesign data", () => {
  test("the stylesheet's 24 spring tokens are what the springs module writes", async () => {
    const { cssTokens } = await load("expressive/springs.js");
    const css = fs.readFileSync(path.join(APP, "src/expressive/theme.css"), "utf8");
    const written = css.match(/--x-spring-[\w-]+: [^;]+;/g);
    assert.equal(written.length, 24);
    assert.deepEqual(written, cssTokens());
  });

  test("shapes.json holds the 28 shapes in order, each one closed cubic outline, as the tool makes it", async () => {
    const tool = await import(pathToFileURL(path.join(REPO, "tools/make_shapes.mjs")).href);
    const text = fs.readFileSync(tool.OUT, "utf8");
    const shapes = JSON.parse(text);
    assert.deepEqual(Object.keys(shapes), tool.NAMES);
    assert.equal(tool.NAMES.length, 28);
    const number = String.raw`-?\d+(?:\.\d{1,3})?`;
    const pair = `${number} ${number}`;
    const outline = new RegExp(`^M${pair}(?:C${pair} ${pair} ${pair})+Z$`);
    for (const [name, d] of Object.entries(shapes)) assert.match(d, outline, name);
    assert.equal(text, await tool.makeShapes(), "the committed file is the tool's output");
  });

  test("the shapes tool refuses path data that isn't one closed cubic outline", async () => {
    const { cubicOnly } = await import(pathToFileURL(path.join(REPO, "tools/make_shapes.mjs")).href);
    assert.equal(cubicOnly("M1.0004,2C3,4 5,6 7.12345,8Z", "x"), "M1 2C3 4 5 6 7.123 8Z");
    for (const bad of ["L1,2Z", "M1,2L3,4Z", "M1,2C3,4 5,6 7Z", "M1,2C3,4 5,6 7,8", "M1,2C3,4 5,6 7,8ZM1,2Z"]) {
      assert.throws(() => cubicOnly(bad, "x"), /x: /, bad);
    }
  });

  test("diff finds what an edit took out and put in, the edit ending at the caret", async () => {
    const { diff } = await load("expressive/typing.js");
    const cases = [
      // before, after, caret, at, removed, added
      ["", "a", 1, 0, 0, "a"],
      ["ab", "abc", 3, 2, 0, "c"],
      ["aa", "aaa", 2, 1, 0, "a"],
      ["abc", "ac", 1, 1, 1, ""],
      ["ab", "b", 0, 0, 1, ""],
      ["hello", "hXo", 2, 1, 3, "X"],
      ["ab", "abcdef", 6, 2, 0, "cdef"],
      ["abc", "", 0, 0, 3, ""],
      ["same", "same", 4, 4, 0, ""],
      ["aaa", "aaaa", 4, 3, 0, "a"],
      ["xyz", "abc", 3, 0, 3, "abc"],
    ];
    for (const [before, after, caret, at, removed, added] of cases) {
      assert.deepEqual(diff([...before], [...after], caret), { at, removed, added: [...added] }, `${before} → ${after} at ${caret}`);
    }
  });

  test("randomShape never gives the same shape twice running", async () => {
    const { randomShape } = await load("expressive/typing.js");
    const { SOFT } = await load("expressive/shapes.js");
    for (const names of [SOFT, ["a", "b"]]) {
      const picks = Array.from({ length: 300 }, () => randomShape(names));
      assert.ok(picks.every((p) => names.includes(p)));
      assert.ok(picks.every((p, i) => i === 0 || p !== picks[i - 1]));
      assert.equal(new Set(picks).size, names.length);
    }
    assert.deepEqual([randomShape(["only"]), randomShape(["only"])], ["only", "only"]);
  });

  test("the progress's timing curves solve x for the time and give y, clamping outside 0 to 1", async () => {
    const { cubicBezier } = await load("expressive/progress.js");
    const ease = cubicBezier(0.25, 0.1, 0.25, 1);
    const cases = [
      [cubicBezier(0, 0, 1, 1), 0.3, 0.3],
      [ease, 0.5, 0.8024],
      [ease, 0.25, 0.4085],
      [cubicBezier(0.2, 0, 0, 1), 0.5, 0.8778],
      [cubicBezier(0.2, 0, 0, 1), 0.1, 0.1562],
      [cubicBezier(0.3, 0, 0.8, 0.15), 0.5, 0.154],
      [ease, -1, 0],
      [ease, 2, 1],
    ];
    for (const [curve, x, y] of cases) assert.ok(Math.abs(curve(x) - y) < 0.002, `${x}: ${curve(x)} not ${y}`);
  });
});
