// The map menu's rows painter: the computed values it reads (colours' alpha, plain gradients, inset
// rings, inline clip paths) as tables, and a fixture panel (fills, a gradient, a picture, wrapped
// words, an icon, an SVG path, a clipped shape, hidden elements and an inset ring) painted and
// compared with a screenshot of the real panel in Chromium.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { alphaOf, clipOf, gradientStops, insetRing } from "../../app/src/glass-rows.js";
import { pageTests } from "./support/browser.mjs";

const { page } = pageTests();

describe("what the painter reads", () => {
  test("a colour's alpha", () => {
    const cases = [
      ["transparent", 0],
      ["", 0],
      ["rgb(10, 20, 30)", 1],
      ["rgba(10, 20, 30, 0.25)", 0.25],
      ["rgb(10 20 30 / 0.5)", 0.5],
      ["oklch(0.5 0.1 200 / 40%)", 0.4],
      ["color(srgb 0.1 0.2 0.3)", 1],
    ];
    for (const [colour, alpha] of cases) assert.equal(alphaOf(colour), alpha, colour);
  });

  test("only a plain top-to-bottom linear gradient of two stops or more", () => {
    const cases = [
      ["linear-gradient(rgb(255, 136, 0), rgb(34, 68, 170))", ["rgb(255, 136, 0)", "rgb(34, 68, 170)"]],
      ["linear-gradient(rgba(0, 0, 0, 0.5) 10%, red 40%, rgb(1, 2, 3))", ["rgba(0, 0, 0, 0.5)", "red", "rgb(1, 2, 3)"]],
      ["linear-gradient(90deg, red, blue)", null],
      ["linear-gradient(0.25turn, red, blue)", null],
      ["linear-gradient(to right, red, blue)", null],
      ["linear-gradient(red)", null],
      ["linear-gradient(red, blue), linear-gradient(green, white)", null],
      ["radial-gradient(red, blue)", null],
      ["none", null],
    ];
    for (const [image, stops] of cases) assert.deepEqual(gradientStops(image), stops, image);
  });

  test("only an inset ring of one colour with no offset or blur", () => {
    const cases = [
      ["rgb(32, 128, 64) 0px 0px 0px 3px inset", { colour: "rgb(32, 128, 64)", spread: 3 }],
      ["rgba(255, 255, 255, 0.4) 0px 0px 0px 1px inset", { colour: "rgba(255, 255, 255, 0.4)", spread: 1 }],
      ["rgb(0, 0, 0) 0px 0px 0px 3px", null],
      ["rgb(0, 0, 0) 0px 2px 0px 3px inset", null],
      ["rgb(0, 0, 0) 0px 0px 4px 3px inset", null],
      ["rgb(0, 0, 0) 0px 0px 0px 0px inset", null],
      ["rgb(0, 0, 0) 0px 0px 0px 1px inset, rgb(0, 0, 0) 0px 1px 2px 0px", null],
      ["none", null],
    ];
    for (const [shadow, ring] of cases) assert.deepEqual(insetRing(shadow), ring, shadow);
  });

  test("an inline clip path of a path, with or without its rule", () => {
    const cases = [
      ['path("M0 0 L10 0 L5 8 Z")', { d: "M0 0 L10 0 L5 8 Z", rule: "nonzero" }],
      ['path(evenodd, "M-9999 -9999 H9999 V9999 H-9999 Z M1 1 H3 V3 Z")', { d: "M-9999 -9999 H9999 V9999 H-9999 Z M1 1 H3 V3 Z", rule: "evenodd" }],
      ["path('M0 0 H4 V4 Z')", { d: "M0 0 H4 V4 Z", rule: "nonzero" }],
      ["inset(50%)", null],
      ["", null],
    ];
    for (const [clip, want] of cases) assert.deepEqual(clipOf(clip), want, clip);
  });
});

describe("the fixture panel", () => {
  test("painted, it matches a screenshot of the real panel within a loose threshold", () =>
    page("glass-rows.html", { viewport: { width: 400, height: 480 } }, async (p) => {
      await p.waitForFunction(() => window.pageReady);
      await p.evaluate(() => window.pageReady);
      const shot = await p.locator("#panel").screenshot();
      const far = await p.evaluate((url) => window.compare(url), `data:image/png;base64,${shot.toString("base64")}`);
      assert.deepEqual(far.size, far.shot, "painted at the panel's size");
      assert.ok(far.mean < 6, `mean difference ${far.mean.toFixed(2)} per channel`);
      assert.ok(far.off < 0.04, `${(far.off * 100).toFixed(1)} % of the pixels far off`);
    }));
});
