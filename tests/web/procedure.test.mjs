// Chart drawing and the leg rules, run in Node on the module itself: leg lengths measured on the
// sphere, where parts start, marks and their symbols, the words, the rules' sentences, and charts
// malformed at random.
import assert from "node:assert/strict";
import fs from "node:fs";
import { describe, test } from "node:test";
import { altitudeLines, altitudeText, check, draw, follows, needs, speedText, SYMBOLS, title } from "../../app/src/procedure.js";

const RULES = JSON.parse(fs.readFileSync(new URL("../../app/src/procedure-rules.json", import.meta.url), "utf8"));

const nm = ([lon1, lat1], [lon2, lat2]) => {
  const r = Math.PI / 180;
  const h = Math.sin(((lat2 - lat1) * r) / 2) ** 2 + Math.cos(lat1 * r) * Math.cos(lat2 * r) * Math.sin(((lon2 - lon1) * r) / 2) ** 2;
  return 2 * 3440.065 * Math.asin(Math.sqrt(h));
};
const length = (coords) => coords.slice(1).reduce((sum, p, i) => sum + nm(coords[i], p), 0);
const near = (got, want, within, what) => assert.ok(Math.abs(got - want) <= within, `${what}: ${got} is not ${want}`);

const RUNWAY = { kind: "runway", lat: 51.0, lon: 0.0, trueBearing: 90, lengthFt: 0, elevFt: 0 };
const sid = (legs, fixes = {}, part = {}) => ({
  kind: "sid",
  ident: "TST1",
  parts: [{ role: "runway", name: "RW09", start: ["RW09..PG"], legs, ...part }],
  fixes: { "RW09..PG": RUNWAY, ...fixes },
});

describe("drawing a chart", () => {
  test("a climb to an altitude is drawn at 400 ft per nm from the runway, kept to 0.5 and 2 nm without one", () => {
    for (const [alt, want] of [[{ d: "+", a: 4000 }, 10], [{ d: "+", a: 100 }, 0.5], [undefined, 2], [{ d: "+", a: 20000 }, 15]]) {
      const drawn = draw(sid([{ pt: "CA", seq: 10, course: 90, true: true, alt }]));
      assert.equal(drawn.lines.length, 1);
      near(length(drawn.lines[0].coords), want, 0.01, `a climb to ${alt?.a}`);
      assert.equal(drawn.lines[0].open, true);
      assert.deepEqual(drawn.problems, []);
    }
  });

  test("a departure named for both parallels starts off the far end of the first runway end it holds", () => {
    const centre = { kind: "runway", lat: 51.0, lon: 0.0, trueBearing: 90, lengthFt: 6076.12 * 2, elevFt: 0 };
    const chart = {
      kind: "sid",
      ident: "TST1",
      parts: [{ role: "runway", name: "RW09B", start: ["RW09L..PG", "RW09C..PG", "RW09R..PG"], legs: [{ pt: "VA", seq: 10, course: 90, true: true, alt: { d: "+", a: 800 } }] }],
      fixes: { "RW09C..PG": centre, "RW09R..PG": { ...centre, lat: 50.99 } },
    };
    const [line] = draw(chart).lines;
    near(nm(line.coords[0], [0, 51]), 2, 0.01, "off the far end of the centre runway");
    near(line.coords[0][1], 51, 1e-4, "on the centre runway's latitude");
    near(length(line.coords), 2, 0.01, "800 ft from the runway's elevation");
  });

  test("a missed approach's CA climbs from the missed approach point's altitude", () => {
    const chart = {
      kind: "approach",
      ident: "R27",
      parts: [
        { role: "final", legs: [{ pt: "IF", seq: 10, fix: "FAF", role: "FAF", alt: { d: "@", a: 2000 } }, { pt: "TF", seq: 20, fix: "RW27", role: "MAPt", alt: { d: "@", a: 60 } }] },
        { role: "missed", legs: [{ pt: "CA", seq: 10, course: 270, true: true, alt: { d: "+", a: 3000 } }] },
      ],
      fixes: { FAF: { kind: "waypoint", lat: 51, lon: 0.2 }, RW27: { kind: "runway", lat: 51, lon: 0 } },
    };
    const drawn = draw(chart);
    const missed = drawn.lines.find((l) => l.kind === "missed");
    assert.equal(missed.style, "dashed");
    near(nm(missed.coords[0], [0, 51]), 0, 1e-3, "from the end of the final approach");
    near(length(missed.coords), (3000 - 60) / 400, 0.01, "the climb from 60 ft");
  });

  test("intercepts, holds and procedure turns are drawn with their stated lengths", () => {
    const fixes = { A: { kind: "waypoint", lat: 51, lon: 0 }, B: { kind: "waypoint", lat: 51, lon: 0.5 } };
    const plain = (legs) => draw({ kind: "approach", ident: "X", parts: [{ role: "transition", legs }], fixes });
    const open = plain([{ pt: "IF", fix: "A" }, { pt: "CI", course: 90, true: true }, { pt: "TF", fix: "B" }]);
    near(length(open.lines[0].coords), 3, 0.01, "an intercept without a next course");
    assert.equal(open.lines[0].open, true);
    assert.ok(open.points.some((p) => p.symbol === "open"));

    const met = plain([{ pt: "IF", fix: "A" }, { pt: "CI", course: 45, true: true }, { pt: "CF", fix: "B", course: 180, true: true }]);
    assert.equal(met.lines[0].open, false);
    near(met.lines[0].coords.at(-1)[0], 0.5, 0.01, "meets the next course through its fix");

    const hold = plain([{ pt: "IF", fix: "A" }, { pt: "HM", fix: "A", course: 90, true: true }]);
    const track = hold.lines[0].coords;
    near(nm(track.at(-2), track.at(-1)), 3.5, 0.01, "one minute at 210 kt inbound");
    const radius = 210 / (60 * Math.PI);
    near(Math.max(...track.map((p) => nm(p, [0, 51]))), Math.hypot(3.5, radius) + radius, 0.02, "the far turn at the standard rate");
    assert.ok(track.every((p) => p[1] <= 51 + 1e-9), "a right-hand hold inbound eastward lies to the south");

    const turn = plain([{ pt: "IF", fix: "A" }, { pt: "PI", fix: "A", course: 270, true: true, turn: "L" }]);
    const [, out, barb] = turn.lines[0].coords;
    near(nm([0, 51], out), 4, 0.01, "4 nm out");
    near(nm(out, barb), 2, 0.01, "a 2 nm barb");
    assert.ok(barb[1] < out[1], "left of a westbound course is south");
  });

  test("arcs are drawn in steps of at most 4 degrees, turning as coded", () => {
    const fixes = { D: { kind: "vordme", lat: 51, lon: 0 }, N: { kind: "waypoint", lat: 51.2, lon: 0 }, E: { kind: "waypoint", lat: 51, lon: 0.318 } };
    for (const [turn, far] of [["R", false], ["L", true]]) {
      const drawn = draw({ kind: "star", ident: "A", parts: [{ role: "enroute", legs: [{ pt: "IF", fix: "N" }, { pt: "AF", fix: "E", navaid: "D", rho: 12, turn }] }], fixes });
      const coords = drawn.lines[0].coords;
      const bearings = coords.map(([lon, lat]) => (Math.atan2((lon - 0) * Math.cos((51 * Math.PI) / 180), lat - 51) * 180) / Math.PI);
      const steps = bearings.slice(1).map((b, i) => Math.abs(((b - bearings[i] + 540) % 360) - 180));
      assert.ok(Math.max(...steps) <= 4.05, `steps of ${Math.max(...steps)}°`);
      assert.equal(coords.length > 20, true);
      assert.equal(coords.some(([lon]) => lon < -0.1), far, `the ${turn} arc goes the ${far ? "long" : "short"} way round`);
    }
  });

  test("fixes across the 180th meridian draw as one chart", () => {
    const drawn = draw({
      kind: "star",
      ident: "DL1",
      parts: [{ role: "enroute", legs: [{ pt: "IF", fix: "W" }, { pt: "TF", fix: "E" }] }],
      fixes: { W: { kind: "waypoint", lat: -17, lon: 179.9 }, E: { kind: "waypoint", lat: -17.1, lon: -179.9 } },
    });
    assert.deepEqual(drawn.lines[0].coords, [[179.9, -17], [180.1, -17.1]]);
    assert.deepEqual(drawn.bounds, [[179.9, -17.1], [180.1, -17]]);
    near(length(drawn.lines[0].coords), 13.2, 0.5, "a short line, not round the world");
  });

  test("marks: one per fix, symbols raised by later legs, roles once, open ends first", () => {
    const drawn = draw({
      kind: "approach",
      ident: "R09",
      parts: [
        { role: "transition", legs: [{ pt: "IF", fix: "A.U", role: "IAF", alt: { d: "+", a: 3000 }, speed: { d: "-", kt: 210 } }, { pt: "TF", fix: "B", over: true }] },
        { role: "final", legs: [{ pt: "IF", fix: "B", role: "IF" }, { pt: "TF", fix: "A.U", role: "FAF", alt: { d: "@", a: 2000 } }, { pt: "TF", fix: "V", role: "IAF" }] },
        { role: "missed", legs: [{ pt: "VM", course: 0 }] },
      ],
      fixes: { "A.U": { kind: "waypoint", lat: 51, lon: 0 }, B: { kind: "waypoint", lat: 51.1, lon: 0 }, V: { kind: "ndb", ident: "LON", lat: 51.2, lon: 0 } },
    });
    assert.deepEqual(
      drawn.points.map((p) => [p.symbol, p.ident, p.kind, p.roles, p.over]),
      [["open", null, "missed", [], false], ["faf", "A", "approach", ["IAF", "FAF"], false], ["flyover", "B", "approach", ["IF"], true], ["ndb", "LON", "approach", ["IAF"], false]],
    );
    assert.deepEqual(drawn.points[1].alt, { d: "+", a: 3000 });
    assert.deepEqual(drawn.points[1].speed, { d: "-", kt: 210 });
    assert.equal(drawn.lines.at(-1).style, "vector");
  });

  test("what can't be drawn leaves a gap and a problem", () => {
    const none = draw({ kind: "sid", parts: [{ role: "runway", legs: [{ pt: "TF", fix: "X" }] }], fixes: { X: { kind: "waypoint" } } });
    assert.deepEqual(none, { lines: [], arrows: [], points: [], bounds: null, problems: [] });
    const drawn = draw({
      kind: "star",
      ident: "ABC1",
      parts: [{ role: "enroute", name: "ALPHA", legs: [{ pt: "IF", fix: "A" }, { pt: "TF", fix: "GONE.U" }, { pt: "ZZ", fix: "A" }, { pt: "CA", course: 10 }] }],
      fixes: { A: { kind: "waypoint", lat: 1, lon: 1 } },
    });
    assert.deepEqual(drawn.problems, [
      "ABC1 ALPHA TF: GONE isn't placed",
      "ABC1 ALPHA TF: couldn't be drawn",
      "ABC1: no such leg as ZZ",
      "ABC1 ALPHA ZZ: couldn't be drawn",
      "ABC1 ALPHA CA: couldn't be drawn",
    ]);
  });

  test("charts malformed at random never throw", () => {
    let seed = 7;
    const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    const pick = (xs) => xs[Math.floor(rand() * xs.length)];
    const junk = () => pick([null, undefined, 0, -1, NaN, Infinity, "", "x", [], {}, true, "__proto__", 1e308]);
    const value = (good) => (rand() < 0.7 ? good() : junk());
    const pts = [...Object.keys(RULES.types), "ZZ", ""];
    const keys = ["A", "B", "C.U", "__proto__", "constructor"];
    for (let n = 0; n < 3000; n++) {
      const fixes = Object.fromEntries(keys.map((k) => [k, value(() => ({ kind: pick(["waypoint", "vor", "runway", "airport", 3]), lat: value(() => rand() * 180 - 90), lon: value(() => rand() * 360 - 180), trueBearing: value(() => rand() * 360), lengthFt: value(() => rand() * 12000) }))]));
      const leg = () => ({ pt: value(() => pick(pts)), fix: value(() => pick(keys)), navaid: value(() => pick(keys)), centre: value(() => pick(keys)), course: value(() => rand() * 360), true: value(() => true), dist: value(() => rand() * 20), time: value(() => rand() * 3), theta: value(() => rand() * 360), turn: value(() => pick(["L", "R"])), alt: value(() => ({ d: pick(["@", "B", "G", "C"]), a: value(() => rand() * 9000), b: value(() => rand() * 9000) })), speed: value(() => ({ d: "-", kt: value(() => 200) })) });
      const part = () => ({ role: value(() => pick(["runway", "common", "enroute", "transition", "final", "missed", "x"])), name: value(() => "RW09B"), start: value(() => [pick(keys)]), legs: value(() => Array.from({ length: Math.floor(rand() * 6) }, () => value(leg))) });
      const chart = value(() => ({ kind: value(() => pick(["sid", "star", "approach", "x"])), ident: value(() => "ID"), magVar: value(() => rand() * 20 - 10), parts: value(() => Array.from({ length: Math.floor(rand() * 4) }, () => value(part))), fixes: value(() => fixes) }));
      const drawn = draw(chart, value(() => ({ climbFtPerNm: junk(), holdKt: junk() })));
      for (const line of drawn.lines) assert.ok(line.coords.every(([lon, lat]) => Number.isFinite(lon) && Number.isFinite(lat)), JSON.stringify(chart));
      check(chart, RULES);
      altitudeLines(junk(), junk());
      speedText(junk());
      title(junk());
    }
  });
});

describe("the words of a chart", () => {
  test("altitudes, their bars, speeds and titles", () => {
    assert.deepEqual([altitudeText(5000, 5000), altitudeText(4999, 5000), altitudeText(17999), altitudeText(18000), altitudeText(35000.4, null)], ["FL050", "4999", "17999", "FL180", "FL350"]);
    const lines = (alt) => altitudeLines(alt).map((l) => `${l.over ? "‾" : ""}${l.text}${l.under ? "_" : ""}${l.small ? "(small)" : ""}`);
    assert.deepEqual(lines({ d: "B", a: 5000, b: 7000 }), ["‾7000", "5000_"]);
    assert.deepEqual(lines({ d: "C", a: 3000, b: 4000 }), ["4000_"]);
    assert.deepEqual(lines({ d: "@", a: 3000 }), ["‾3000_"]);
    assert.deepEqual(lines({ d: "-", a: 3000 }), ["‾3000"]);
    assert.deepEqual(lines({ d: "+", a: 3000 }), ["3000_"]);
    assert.deepEqual(lines({ d: "G", a: 1800, b: 1750 }), ["‾1800_", "GS 1750(small)"]);
    assert.deepEqual(lines({ d: "+" }), []);
    assert.deepEqual([speedText({ d: "-", kt: 210 }), speedText({ d: "+", kt: 160 }), speedText({ d: "@", kt: 250 }), speedText({ d: "-" }), speedText(null)], ["MAX 210K", "MIN 160K", "250K", "", ""]);
    assert.deepEqual([title({ kind: "approach", name: "RNAV (GPS) RWY 27" }), title({ kind: "sid", name: "Detling 2J" }), title({ kind: "star", name: "Lambourne 1A" })], ["RNAV (GPS) RWY 27", "Detling 2J departure", "Lambourne 1A arrival"]);
    for (const path of Object.values(SYMBOLS)) assert.match(path, /^M[-0-9. MLHVAZ]+$/);
  });
});

describe("the leg rules", () => {
  test("which types may follow which, and what each needs", () => {
    assert.equal(Object.keys(RULES.types).length, 23);
    assert.equal(follows(RULES, "star", "enroute", null, "IF"), true);
    assert.equal(follows(RULES, "star", "enroute", null, "TF"), false);
    assert.equal(follows(RULES, "approach", "missed", "CA", "CA"), true);
    assert.equal(follows(RULES, "sid", "runway", "FD", "TF"), false);
    assert.equal(follows(RULES, "sid", "runway", "CA", "QQ"), false);
    assert.deepEqual(needs(RULES, "HA"), ["fix", "course", "alt", "length"]);
    assert.deepEqual(needs(RULES, "QQ"), []);
  });

  test("a chart's problems, each where it is", () => {
    assert.deepEqual(check({ kind: "sid" }, RULES), [{ part: null, leg: null, why: "It has no legs" }]);
    const problems = check(
      {
        kind: "star",
        parts: [
          { role: "missed", legs: [] },
          {
            role: "enroute",
            legs: [
              { pt: "TF", fix: "A" },
              { pt: "QQ" },
              { pt: "HA", fix: "B.U", course: 90, alt: { d: "+", b: 4000 } },
              { pt: "PI", fix: "A" },
              { pt: "AF", fix: "A", navaid: "DME.X", centre: "" },
            ],
          },
        ],
        fixes: { A: {} },
      },
      RULES,
    );
    assert.deepEqual(problems, [
      { part: 0, leg: null, why: "A star has no missed part" },
      { part: 0, leg: null, why: "It has no legs" },
      { part: 1, leg: 0, why: "A enroute part can't start with TF" },
      { part: 1, leg: 1, why: "QQ isn't a leg type" },
      { part: 1, leg: 2, why: "HA can't follow QQ" },
      { part: 1, leg: 2, why: "HA needs a distance or a time" },
      { part: 1, leg: 2, why: "B isn't placed" },
      { part: 1, leg: 3, why: "PI can't follow HA" },
      { part: 1, leg: 3, why: "PI needs a course" },
      { part: 1, leg: 3, why: "PI needs a turn" },
      { part: 1, leg: 4, why: "AF can't follow PI" },
      { part: 1, leg: 4, why: "AF needs a rho" },
      { part: 1, leg: 4, why: "AF needs a turn" },
      { part: 1, leg: 4, why: "DME isn't placed" },
    ]);
  });
});
