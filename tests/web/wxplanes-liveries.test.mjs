// Airline liveries: which one an aircraft wears, which maps are painted, and how marks face on
// each half of a paint map (in Chromium, with made-up marks: the shipped tables hold none).
import assert from "node:assert/strict";
import fs from "node:fs";
import { describe, test } from "node:test";
import { LIVERIES, RECORDS, decode, liveryJobs, realLiveries, wearLivery } from "../../app/src/wxscene/wxliveries.js";
import { mulberry32 } from "../../app/src/wxscene/wxplanes.js";
import { encode } from "../../tools/make_wxfigures.mjs";
import { artifactPath, pageTests } from "./support/browser.mjs";

const made = { made: true };
const special = { real: "SPECIAL", std: undefined };
const standard = (name, share) => ({ real: name, std: 1, share });

function tally(real, runs = 200000) {
  const rng = mulberry32(1234);
  const seen = new Map();
  for (let i = 0; i < runs; i++) {
    const got = wearLivery(real, made, rng);
    const name = got === made ? "made" : got.real;
    seen.set(name, (seen.get(name) || 0) + 1);
  }
  return (name) => (seen.get(name) || 0) / runs;
}

describe("which livery an aircraft wears", () => {
  test("a special turns up 8% of the time beside a standard one, half the time on its own", () => {
    const beside = tally([standard("STD"), special]);
    assert.ok(Math.abs(beside("SPECIAL") - 0.08) < 0.004, `${beside("SPECIAL")}`);
    assert.ok(Math.abs(beside("STD") - 0.92) < 0.004);
    const alone = tally([special]);
    assert.ok(Math.abs(alone("SPECIAL") - 0.5) < 0.005, `${alone("SPECIAL")}`);
    assert.ok(Math.abs(alone("made") - 0.5) < 0.005);
    const shared = tally([standard("A", 3), standard("B", 5)]);
    assert.ok(Math.abs(shared("A") - 3 / 8) < 0.005, `${shared("A")}`);
    assert.equal(wearLivery([], made, () => assert.fail("no number is drawn")), made);
  });

  test("realLiveries honours also; a livery of an unknown type gives no job", () => {
    assert.deepEqual(realLiveries("EJU", "a20n").map((r) => r.real), ["EZY-A20N"]);
    assert.deepEqual(realLiveries("DLH", "a388").map((r) => [r.real, r.share]), [["DLH-A388", 3], ["DLH-A388-OC", 5]]);
    assert.deepEqual(realLiveries("EJU", "a388"), []);
    assert.equal(RECORDS["EZY-A20N"].mapKey, "liv:EZY-A20N");
    LIVERIES.ZZZ = { ...LIVERIES["EZY-A20N"], type: "zzzz" };
    try {
      assert.deepEqual(liveryJobs(["ZZZ", "EZY-A20N", "NOPE"], 6.5).map((j) => j.key), ["liv:EZY-A20N"]);
    } finally {
      delete LIVERIES.ZZZ;
    }
  });

  test("outlines decode what the script encodes, to 12 bits", () => {
    const values = [0, 1, 0.5, 0.25, 1 / 3, 0.999];
    decode(encode(values)).forEach((v, i) => assert.ok(Math.abs(v - values[i]) <= 0.5 / 4095, `${v}`));
    assert.throws(() => decode("A*"), /wxscene/);
  });
});

const { page } = pageTests();

describe("paint maps", () => {
  test("a text mark reads right on the left half and a forward one faces the nose; a missing mark is skipped once", () =>
    page("wxplanes.html", { ready: false }, async (p) => {
      await p.waitForFunction(() => window.wxReady);
      const got = await p.evaluate(async () => {
        const L = await import("./wxscene/wxliveries.js");
        const warnings = [];
        const warn = console.warn;
        console.warn = (text) => warnings.push(String(text));
        // A mark heavy on its left: a tall block and a low bar to its right.
        L.LOGOS2.probe = { aspect: 2, colours: ["#ff0000"], paths: [[0, "M0 0H0.3V0.5H0Z M0.3 0.4H1V0.5H0.3Z", "nonzero", 0]] };
        const entry = (how, s0) => ["probe", s0, 4.2, s0 + 4, 5.2, how, "#ff0000"];
        L.LIVERIES.PROBE = {
          airline: "ZZZ", type: "a20n", std: 1, name: "probe", L: 37.57, H: 12.5, base: "#ffffff", eng: "#888888", tip: "#888888",
          fields: { right: [], left: [] }, cowl: { right: [], left: [] }, engBands: [],
          logos: { right: [entry("text", 8), entry("forward", 20), ["gone", 28, 4, 30, 5, "text", null]], left: [entry("text", 8), entry("forward", 20), ["gone", 28, 4, 30, 5, "text", null]] },
        };
        const keys = ["PROBE", ...Object.keys(L.LIVERIES).filter((k) => k !== "PROBE")];
        const { x1, sheets, rects } = window.wx.paintJobs(L.liveryJobs(keys, 10), 1200);
        window.kept = sheets;
        const { r, ox, k, half } = rects["liv:PROBE"];
        // The red pixels' mean x within a box, against the box's middle (px), on each half.
        const lean = (s0, row) => {
          const xa = Math.round(r[0] + ox + (37.57 / 2 - (s0 + 4)) * k);
          const xb = Math.round(r[0] + ox + (37.57 / 2 - s0) * k);
          const [left, right] = row === 0 ? [xa, xb] : [2 * (r[0] + ox) - xb, 2 * (r[0] + ox) - xa];
          const img = x1.getImageData(left, r[1] + row * half, right - left, half).data;
          let sum = 0;
          let n = 0;
          for (let i = 0; i < img.length; i += 4) {
            if (img[i] > 200 && img[i + 1] < 60) {
              sum += (i / 4) % (right - left);
              n++;
            }
          }
          return sum / n - (right - left) / 2;
        };
        console.warn = warn;
        return { text: [lean(8, 0), lean(8, 1)], forward: [lean(20, 0), lean(20, 1)], warnings };
      });
      await p.evaluate(() => window.kept.map((c) => c.toDataURL())).then((urls) =>
        urls.slice(0, 1).forEach((url) => fs.writeFileSync(artifactPath("wxplanes-liveries.png"), Buffer.from(url.split(",")[1], "base64"))));
      assert.ok(got.text[0] < -3 && got.text[1] < -3, `a text mark leans the same way on both halves: ${got.text}`);
      assert.ok(got.forward[0] < -3 && got.forward[1] > 3, `a forward mark turns with the nose: ${got.forward}`);
      assert.deepEqual(got.warnings.filter((w) => w.includes("gone")), ["wxscene: no mark gone"]);
    }));
});
