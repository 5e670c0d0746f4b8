// Canvas text takes a font stretch only as a keyword: each computed percentage goes to the keyword
// of the first bound above it.
import assert from "node:assert/strict";
import { test } from "node:test";
import { stretchKeyword } from "../../app/src/font-stretch.js";

test("a font stretch percentage takes the keyword of the bound it is under", () => {
  const cases = [
    ["50%", "ultra-condensed"],
    ["56.25%", "extra-condensed"],
    ["62.5%", "extra-condensed"],
    ["75%", "condensed"],
    ["81.25%", "semi-condensed"],
    ["87.5%", "semi-condensed"],
    ["93.75%", "normal"],
    ["100%", "normal"],
    ["106.25%", "semi-expanded"],
    ["112.5%", "semi-expanded"],
    ["125%", "expanded"],
    ["137.5%", "extra-expanded"],
    ["150%", "extra-expanded"],
    ["175%", "ultra-expanded"],
    ["200%", "ultra-expanded"],
    [87.5, "semi-condensed"],
    ["condensed", "normal"],
    ["", "normal"],
    [undefined, "normal"],
  ];
  for (const [value, keyword] of cases) assert.equal(stretchKeyword(value), keyword, String(value));
});
