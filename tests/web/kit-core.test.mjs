// The kit's core without a browser: colours, easings, springs and geometry, the baked tokens of its
// stylesheet against what the core computes, and the page server's key table.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { describe, test } from "node:test";
import { declaredProperties, KIT, loadKit } from "./support/kit-vm.mjs";
import { APP, completeImportExtensions, loadTable, resolveKey } from "./support/server.mjs";

const M3 = loadKit();
const plain = (value) => JSON.parse(JSON.stringify(value));
const css = fs.readFileSync(path.join(KIT, "m3.css"), "utf8");

describe("seeded layout", () => {
  test("hash is 32-bit FNV-1a over UTF-16 units", () => {
    const cases = [
      ["", 2166136261],
      ["a", 0xe40c292c],
      ["foobar", 0xbf9cf968],
    ];
    for (const [text, expected] of cases) assert.equal(M3.util.hash(text), expected, text);
    assert.notEqual(M3.util.hash("é"), M3.util.hash("e"));
  });

  test("rng is mulberry32: the same seed gives the same sequence", () => {
    assert.equal(M3.util.rng(1)(), 0.6270739405881613);
    const draw = (seed) => {
      const r = M3.util.rng(seed);
      return Array.from({ length: 8 }, () => r());
    };
    const key = M3.util.hash("tailbeacon");
    assert.deepEqual(draw(key), draw(key));
    assert.notDeepEqual(draw(key), draw(key + 1));
    for (const v of draw(key)) assert.ok(v >= 0 && v < 1);
  });
});

describe("colour", () => {
  test("parse and css round hex forms, keeping an 8-digit alpha", () => {
    const cases = [
      ["#abc", "#aabbcc"],
      ["ABC", "#aabbcc"],
      ["#abcd", "rgb(170 187 204 / 0.867)"],
      ["#6750a4", "#6750a4"],
      ["#11223380", "rgb(17 34 51 / 0.502)"],
      ["#112233ff", "#112233"],
      [{ r: 1.5, g: -1, b: 0.5, a: 1 }, "#ff0080"],
      [{ r: 0, g: 0, b: 0, a: 0.9991 }, "#000000"],
    ];
    for (const [input, expected] of cases) {
      assert.equal(M3.color.css(input), expected, JSON.stringify(input));
      assert.equal(M3.color.css(M3.color.css(input)), expected, `${expected} reads back`);
    }
    assert.equal(M3.color.parse("#11223380").a, 128 / 255);
    assert.equal(M3.color.css("rgba(255, 0, 0, 0.25)"), "rgb(255 0 0 / 0.25)");
    for (const bad of ["#12", "#12345", "nothex", 42]) assert.equal(M3.color.parse(bad), null, String(bad));
  });

  test("mix takes the amount of the first colour, alpha included", () => {
    assert.equal(M3.color.css(M3.color.mix("#ffffff", "#000000", 0.25)), "#404040");
    assert.equal(M3.color.css(M3.color.mix("#ff000000", "#ff0000ff", 0.5)), "rgb(255 0 0 / 0.5)");
    assert.equal(M3.color.css(M3.color.mix("#ffffff", "#000000", 7)), "#ffffff");
    assert.equal(M3.color.css(M3.color.withAlpha("#102030", 0.3)), "rgb(16 32 48 / 0.3)");
  });

  test("role names become custom properties", () => {
    const vars = plain(M3.color.variables({ onSurfaceVariant: "#111111", layer1Hover: "#222222", scrimOverlay: "#000" }));
    assert.deepEqual(vars, {
      "--m3-on-surface-variant": "#111111",
      "--m3-layer1-hover": "#222222",
      "--m3-scrim-overlay": "#000000",
    });
  });

  // The stylesheet's derived tokens follow from its 49 base tokens by the derivation table.
  for (const [name, selector] of [
    ["light", ":root"],
    ["dark", ':root[data-m3-theme="dark"]'],
  ]) {
    test(`the stylesheet's ${name} derived tokens are derive() of its base tokens`, () => {
      const declared = declaredProperties(css, selector);
      const roleValue = (role) => declared[Object.keys(plain(M3.color.variables({ [role]: "#000" })))[0]];
      const base = {};
      for (const role of M3.color.ROLES) base[role] = roleValue(role);
      assert.equal(Object.values(base).filter(Boolean).length, 49);
      const derived = plain(M3.color.variables(M3.color.derive(base)));
      assert.equal(Object.keys(derived).length, 49 + 47);
      for (const [property, value] of Object.entries(derived)) {
        assert.ok(value, `${property} has a value`);
        assert.equal(declared[property], value, property);
      }
      assert.equal(M3.color.isDark(base), name === "dark");
    });
  }

  test("a few derived roles by hand", () => {
    const d = plain(M3.color.derive({ background: "#ffffff", onBackground: "#000000", scrim: "#000000", shadow: "#000000" }));
    assert.equal(d.layer0Hover, "#e6e6e6");
    assert.equal(d.scrimOverlay, "rgb(0 0 0 / 0.5)");
    assert.equal(d.shadowColor, "rgb(0 0 0 / 0.3)");
    assert.equal(d.onLayer0, "#000000");
  });
});

describe("motion", () => {
  const m = M3.motion;

  test("cssEasing: one-segment curves as cubic-bezier, others as linear samples", () => {
    assert.equal(m.cssEasing("standard"), "cubic-bezier(0.2, 0, 0, 1)");
    assert.equal(m.cssEasing("expressiveFastSpatial"), "cubic-bezier(0.42, 1.67, 0.21, 0.9)");
    const emphasized = m.cssEasing("emphasized");
    assert.match(emphasized, /^linear\(0, .*, 1\)$/);
    assert.equal(emphasized.split(",").length, 49);
    assert.match(m.cssEasing("outCubic"), /^linear\(/);
    const fn = (t) => t * t;
    assert.equal(m.cssEasing(fn), m.cssEasing(fn));
    assert.equal(m.cssEasing("ease-in-out"), "ease-in-out");
    assert.equal(m.cssEasing(undefined), "linear");
  });

  test("bezierSpline holds its ends and passes through the joints of a two-segment curve", () => {
    const e = m.ease.emphasized;
    assert.equal(e(-0.5), 0);
    assert.equal(e(1), 1);
    assert.equal(e(2), 1);
    assert.ok(Math.abs(e(1 / 6) - 0.4) < 1e-6);
    let last = 0;
    for (let x = 0; x <= 1; x += 0.01) {
      assert.ok(e(x) >= last - 1e-9, `emphasized is monotonic at ${x}`);
      last = e(x);
    }
  });

  test("outBack peaks where the baked tokens say and is cached per overshoot", () => {
    const peak = (fn) => Math.max(...Array.from({ length: 1001 }, (_, i) => fn(i / 1000)));
    assert.ok(Math.abs(peak(m.outBack()) - 1.1) < 0.001);
    assert.ok(Math.abs(peak(m.outBack(2.6)) - 1.2009) < 0.001);
    assert.equal(m.outBack(2.2), m.outBack(2.2));
  });

  test("springEasing runs the springs' own steps", () => {
    const bounce = m.springEasing(m.springs.bounce);
    const morph = m.springEasing(m.springs.morph);
    assert.equal(bounce.duration, 912);
    assert.equal(morph.duration, 768);
    assert.match(bounce.easing, /, 1\)$/);
    assert.ok(bounce.easing.split(",").length <= 65);
  });

  test("the stylesheet's baked easings are the core's", () => {
    const root = declaredProperties(css, ":root");
    const bounce = m.springEasing(m.springs.bounce);
    const morph = m.springEasing(m.springs.morph);
    assert.deepEqual(
      {
        emphasized: root["--m3-ease-emphasized"],
        outBack: root["--m3-ease-out-back"],
        pop: root["--m3-ease-pop"],
        tooltip: root["--m3-ease-tooltip"],
        bounce: [root["--m3-spring-bounce"], root["--m3-spring-bounce-duration"]],
        morph: [root["--m3-spring-morph"], root["--m3-spring-morph-duration"]],
      },
      {
        emphasized: m.linearEasing(m.ease.emphasized),
        outBack: m.linearEasing(m.outBack()),
        pop: m.linearEasing(m.outBack(2.6)),
        tooltip: m.linearEasing(m.outBack(2.2)),
        bounce: [bounce.easing, bounce.duration + "ms"],
        morph: [morph.easing, morph.duration + "ms"],
      },
    );
  });

  test("a spring settles exactly on its target, and one sent where it is never starts", async () => {
    const idle = new m.Spring(0.5, m.springs.bounce, () => assert.fail("an idle spring updated"));
    idle.to(0.5);
    assert.equal(idle.running, false);

    const values = [];
    await new Promise((resolve) => {
      const s = new m.Spring(0, m.springs.morph, (v) => {
        values.push(v);
        if (!s.running) resolve();
      });
      s.to(1);
    });
    assert.equal(values.at(-1), 1);
    assert.ok(Math.max(...values) > 1, "the morph spring overshoots");
  });

  test("a spring retargeted while running carries its velocity", async () => {
    const seen = [];
    await new Promise((resolve) => {
      let turned = false;
      const s = new m.Spring(0, m.springs.bounce, (v) => {
        if (turned) {
          seen.push(v);
          if (seen.length === 2) {
            s.stop();
            resolve();
          }
        } else if (v > 0.3) {
          turned = true;
          seen.push(v);
          s.to(0);
        }
      });
      s.to(1);
    });
    assert.ok(seen[1] > seen[0], `still rising after the turn: ${seen}`);
  });

  test("a tween without a duration lands at once", () => {
    const updates = [];
    let done = 0;
    const handle = m.tween({ from: 3, to: 7, duration: 0, onUpdate: (v) => updates.push(v), onDone: () => done++ });
    assert.deepEqual(updates, [7]);
    assert.equal(done, 1);
    assert.equal(handle.running, false);
  });
});

describe("geometry", () => {
  const g = M3.geometry;
  const points = (d) => [...d.matchAll(/[ML](-?[\d.]+) (-?[\d.]+)/g)].map((p) => [Number(p[1]), Number(p[2])]);

  test("sineLine samples at most every 1.5 px and is empty for no length", () => {
    assert.equal(g.sineLine(10, 10, 5), "");
    assert.equal(g.sineLine(10, 4, 5), "");
    const p = points(g.sineLine(0, 30, 4, { amplitude: 2, wavelength: 16 }));
    assert.equal(p.length, 21);
    assert.deepEqual(p[0], [0, 4]);
    assert.ok(p.every(([, y]) => y >= 2 && y <= 6));
  });

  test("wavyRing closes a full turn and leaves a part open", () => {
    const full = g.wavyRing(24, 24, 18, { amplitude: 2, waves: 8 });
    assert.match(full, /Z$/);
    assert.equal(points(full).length, Math.max(24, Math.ceil((2 * Math.PI * 20) / 1.5), 8 * 16));
    const half = g.wavyRing(24, 24, 18, { amplitude: 0, from: 0, to: Math.PI });
    assert.doesNotMatch(half, /Z$/);
    const p = points(half);
    assert.deepEqual(p[0], [24, 6]);
    assert.deepEqual(p.at(-1), [24, 42]);
    assert.ok(p.every(([x]) => x >= 24), "from 12 o'clock clockwise over the right-hand side");
    assert.equal(g.wavyRing(24, 24, 18, { from: 1, to: 1 }), "");
  });

  test("wavyRoundedRect keeps its scallops inside the box", () => {
    assert.equal(g.wavyRoundedRect(0, 0), "");
    for (const [w, h, amplitude] of [
      [120, 40, 2.2],
      [40, 40, 4],
      [200, 30, 0],
    ]) {
      const d = g.wavyRoundedRect(w, h, { amplitude, radius: Math.min(w, h) / 2 });
      assert.match(d, /Z$/);
      const p = points(d);
      assert.ok(p.length >= 48 && p.length <= 2000);
      for (const [x, y] of p) {
        assert.ok(x >= 0.74 && x <= w - 0.74 && y >= 0.74 && y <= h - 0.74, `${x},${y} in ${w}x${h}`);
      }
    }
  });

  test("shapePath without the shapes library is empty and says so once", (t) => {
    const warn = t.mock.method(console, "warn", () => {});
    assert.equal(g.shapePath("circle"), "");
    assert.equal(g.shapePath("heart", "circle", 0.5), "");
    assert.deepEqual(
      warn.mock.calls.map((c) => c.arguments[0]),
      ["m3: load m3-shapes.js before m3.js to draw shapes"],
    );
  });
});

describe("page server", () => {
  const table = loadTable();
  const modules = path.join(APP, "node_modules");

  test("keys map to app/src, our own vendor folder and the npm files of vendor.json", () => {
    const cases = [
      ["index.html", path.join(APP, "src/index.html")],
      ["vendor/m3e/m3.js", path.join(APP, "src/vendor/m3e/m3.js")],
      ["vendor/m3e/m3-shapes.js", path.join(APP, "src/vendor/m3e/m3-shapes.js")],
      ["vendor/shape-morph/shape-morph.js", path.join(modules, "shape-morph/dist/index.js")],
      ["vendor/mcu/material-color-utilities.js", path.join(modules, "@material/material-color-utilities/index.js")],
      ["vendor/mcu/hct/hct.js", path.join(modules, "@material/material-color-utilities/hct/hct.js")],
      ["vendor/mcu/utils/test_utils.js", null],
      ["vendor/mcu/index.d.ts", null],
      ["vendor/m3e/missing.js", null],
      ["vendor/../index.html", null],
      ["../app/package.json", null],
      ["", null],
    ];
    for (const [key, file] of cases) assert.equal(resolveKey(table, key), file, key);
  });

  test("extensionless relative imports get the .js of the file beside them", () => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), "tbn-web-"));
    try {
      fs.writeFileSync(path.join(folder, "a.js"), "");
      const text = [
        "import { x } from './a';",
        'export * from "./b";',
        "const m = import('./a');",
        "import y from './a.js';",
        "const s = './a';",
      ].join("\n");
      assert.equal(
        completeImportExtensions(text, folder),
        [
          "import { x } from './a.js';",
          'export * from "./b";',
          "const m = import('./a.js');",
          "import y from './a.js';",
          "const s = './a';",
        ].join("\n"),
      );
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });
});
