// What the weather scene's sprite sheet holds and at what detail, without painting it.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { CLASSES } from "../../app/src/wxscene/wxplanes.js";
import { airlineMix } from "../../app/src/wxscene/wxfleet.js";
import { layoutFor, packSheet, planAtlas } from "../../app/src/wxscene/wxpaint.js";
import { atlasPlan, typesHere } from "../../app/src/wxscene/wxsheet.js";

const CODES = ["BAW", "DLH", "AFR", "EZY", "UAL", "AAL", "DAL", "THY", "SWR", "IBE", "KLM", "QTR", "UAE", "SIA", "CPA", "ANA", "JAL", "ACA", "VIR", "TAP"];
const FAMILIES = { A320: 3, A220: 1, B777: 1, A350: 1, B787: 1, B737: 2, A330: 1, B747: 0.5, A380: 0.5, B757: 0.4, B767: 0.4, CRJ: 0.5, EJET: 0.5, Q400: 0.3, ATR72: 0.3 };
const BUSY = airlineMix(CODES.map((code, i) => ({ code, w: 20 - i, families: FAMILIES })));
const HUGE = layoutFor("EGLL", "huge");
const widebodies = new Set([...Object.keys(CLASSES.wide), ...Object.keys(CLASSES.jumbo), ...Object.keys(CLASSES.super)]);

describe("the sheet's detail", () => {
  test("a huge airport with many airlines fits its budget at the largest detail that does", () => {
    const plan = atlasPlan({ layout: HUGE, mix: BUSY, parked: [{ type: "nb", d: 120, gate: true }, { type: "nb", d: 1338, far: true }] });
    assert.ok(plan.k > 9, String(plan.k));
    const sheet = planAtlas({ ...plan, bytes: 44000000 });
    assert.ok(sheet.k < plan.k && sheet.bytes <= 44000000, `${sheet.k} ${sheet.bytes}`);
    assert.ok(sheet.tries <= 1 + Math.ceil(Math.log(plan.k / 1.5) / Math.log(1.25)) + 10, String(sheet.tries));
    assert.ok(planAtlas({ ...plan, k: sheet.k * 1.003, bytes: 44000000 }).k < sheet.k * 1.003, "a little more does not fit");
    assert.equal(sheet.w, 2048);
  });
  test("a wanted detail that fits is used exactly; a small sheet stays 1024 wide", () => {
    const sheet = planAtlas({ types: ["c172", "cub"], k: 6.75 });
    assert.deepEqual([sheet.k, sheet.w, sheet.tries], [6.75, 1024, 1]);
    assert.ok(sheet.bytes === Math.round(1024 * sheet.h * 8 * (4 / 3)) && sheet.h % 4 === 0);
  });
  test("shelves: tallest first, a new row 2 px below, height rounded up to 4", () => {
    const jobs = [{ w: 600, h: 10 }, { w: 500, h: 30 }, { w: 500, h: 20 }, { w: 20, h: 5 }];
    const { at, height } = packSheet(jobs, 1024);
    assert.deepEqual(at, [[0, 32], [0, 0], [502, 0], [1004, 0]]);
    assert.equal(height, 44);
    assert.equal(packSheet([], 1024).height, 4);
    assert.equal(packSheet([{ w: 1100, h: 4 }], 1024).wide, true);
  });
});

describe("what the sheet holds", () => {
  test("airlines that fly only narrowbodies put no widebody on a large airport's sheet", () => {
    const mix = airlineMix([{ code: "EZY", w: 5, families: { A320: 1 } }, { code: "RYR", w: 0, families: { B737: 1 } }]);
    const types = typesHere("large", [{ type: "wide", d: 200, gate: true }, { type: "c172", d: 90 }], mix);
    assert.ok(!types.some((t) => widebodies.has(t)), types.join(" "));
    assert.ok(types.includes("a20n") && types.includes("b738") && types.includes("c172"));
    assert.ok(typesHere("large").some((t) => widebodies.has(t)));
  });
  test("circuits and far traffic bring their types; the list is sorted", () => {
    assert.ok(typesHere("grass").includes("twin"));
    const huge = typesHere("huge");
    assert.ok(huge.some((t) => t.startsWith("b74")));
    assert.deepEqual(huge, [...huge].sort());
  });
  test("rare types are drawn smaller, the gear-up view by the runway's distance", () => {
    const plan = atlasPlan({ layout: HUGE, mix: BUSY });
    assert.equal(plan.views.end, 0.65);
    assert.equal(plan.views.up, Math.round(Math.max(0.65, HUGE.twy / HUGE.rwy) * 100) / 100);
    for (const [type, w] of Object.entries(BUSY.byType)) assert.equal(plan.typeScale[type] === 0.8, w < 0.03 * BUSY.total, type);
    assert.equal(atlasPlan({ layout: HUGE, mix: BUSY }).key, plan.key);
  });
});
