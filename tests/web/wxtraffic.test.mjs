// The weather scene's traffic stepped in node over long seeded runs, on a fixture parked list,
// with the runway's rules and the liveries checked at every sub-step.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { AC } from "../../app/src/wxscene/wxplanes.js";
import { AIRLINER, airlineMix } from "../../app/src/wxscene/wxfleet.js";
import { lookFor } from "../../app/src/wxscene/wxlook.js";
import { layoutFor } from "../../app/src/wxscene/wxpaint.js";
import { POOLS, createWorld } from "../../app/src/wxscene/wxtraffic.js";

const PARKED = [
  { type: "nb", X: -60, d: 200, dir: 1, gate: true, nose: true },
  { type: "wide", X: 40, d: 200, dir: 1, gate: true, nose: true },
  { type: "crj", X: 110, d: 205, dir: 1, gate: true, nose: true },
  { type: "c172", X: -100, d: 100, dir: -1 },
  { type: "nb", X: 250, d: 1338, dir: -1, far: true },
];
const AIRLINES = [
  { code: "EZY", w: 5, families: { A320: 1 } },
  { code: "BAW", w: 3, families: { A320: 1, B777: 0.5 } },
  { code: "DLH", w: 0, families: { A320: 1, A350: 0.3 } },
];

function world(size, { weather = "rain", time = "day", events = 7, airlines = null, parked = [] } = {}) {
  const layout = layoutFor("EGLL", size);
  const look = lookFor({ weather, time }, layout);
  const W = createWorld({ layout, look, weather, events, airlines });
  W.parkAll(parked);
  return W;
}

const nearOn = (W, except) => W.planes.filter((p) => p.on && !p.far && p !== except);

describe("the runway's rules", () => {
  test("no departure while an arrival is on approach; no arrival while a departure is below 60 m", () => {
    for (const [size, events] of [["small", 1], ["medium", 2], ["large", 3], ["huge", 4], ["grass", 5]]) {
      const W = world(size, { events, parked: size === "large" ? PARKED : [] });
      let checked = 0;
      W.onStart = (kind, p) => {
        if (p.far) return;
        if (kind === "dep") assert.ok(!nearOn(W, p).some((q) => (q.kind === "arr" || q.kind === "tg") && (q.phase === "app" || q.phase === "flare")), size);
        if (kind === "arr") assert.ok(!nearOn(W, p).some((q) => q.kind === "dep" && q.alt < 60), size);
        checked++;
      };
      W.simulate(1800);
      assert.ok(checked > 40, `${size}: ${checked}`);
    }
  });
  test("a quiet grass field at night in fog still starts something within 40 s", () => {
    const r = world("grass", { weather: "fog", time: "night" }).simulate(3600);
    assert.ok(r.maxGap <= 40.1 && r.n > 50, JSON.stringify(r));
  });
  test("a touch-and-go at a small field goes round again; a full stop backtracks", () => {
    for (const [kind, backs] of [["tg", false], ["arr", true]]) {
      const W = world("small", { weather: "clear" });
      W.clear();
      assert.ok(W.spawn(kind, "c172"));
      const p = W.planes.find((q) => q.on);
      let backed = false;
      for (let i = 0; i < 4000 && p.on; i++) {
        W.step(0.05);
        backed ||= p.phase === "back";
      }
      assert.equal(backed, backs, kind);
      assert.ok(!p.on, `${kind} leaves the picture`);
    }
  });
});

describe("stands, pools and seeds", () => {
  test("a pushed aircraft's stand is free at once and is taken again by one taxiing in", () => {
    const W = world("large", { parked: PARKED.slice(0, 1) });
    W.clear();
    assert.ok(W.spawn("push"));
    const stand = W.stands[0];
    assert.ok(stand.free && !stand.claimed && stand.plane === null);
    let parkedAgain = false;
    for (let i = 0; i < 200 && !parkedAgain; i++) {
      W.spawn("taxi", "nb");
      for (let j = 0; j < 1200; j++) W.step(0.05);
      parkedAgain = !!stand.plane;
    }
    assert.ok(parkedAgain && stand.plane.phase === "park" && Math.abs(stand.plane.X - stand.X) < 1e-9);
  });
  test("a full pool makes nothing and the world goes on", () => {
    const W = world("grass");
    W.clear();
    const made = Array.from({ length: POOLS.planes + 4 }, () => W.spawn("circuit"));
    assert.equal(made.filter(Boolean).length, POOLS.planes);
    W.step(1);
    assert.equal(W.spawn("circuit"), false);
  });
  test("one seed gives the same counts twice; another seed other counts", () => {
    const run = (events) => world("huge", { events, parked: PARKED }).simulate(900);
    assert.deepEqual(run(11), run(11));
    assert.notDeepEqual(run(11), run(12));
  });
});

describe("the airlines' own flights", () => {
  test("an airline of weight 0 counts as 1", () => {
    const mix = airlineMix([{ code: "AAA", w: 0, families: { A350: 1 } }, { code: "BBB", w: 1, families: { A350: 1 } }]);
    assert.deepEqual(mix.entries.map((e) => e.w), [1, 1]);
  });
  test("every moving or stand-parked airliner wears one of theirs; a parked light aircraft doesn't", () => {
    const codes = new Set(AIRLINES.map((a) => a.code));
    const W = world("huge", { airlines: AIRLINES, parked: PARKED });
    const airliner = (p) => !AC[p.type].light && p.kind !== "circuit";
    let seen = 0;
    W.onSubstep = () => {
      for (const p of W.planes) {
        if (!p.on) continue;
        if (p.kind === "park" && !p.stand && !p.far) assert.equal(p.airline, null, p.type);
        else if (airliner(p)) assert.ok(codes.has(p.airline), `${p.kind} ${p.type} ${p.airline}`), seen++;
      }
    };
    W.simulate(1200);
    assert.ok(seen > 1000);
    assert.ok(AIRLINER.includes("nb"));
  });
});

describe("lightning and the still frame", () => {
  test("a storm flashes from 3 s on within its pool of segments; dry weather clears it", () => {
    const W = world("large", { weather: "storm", events: 3 });
    W.clear();
    let first = null;
    let most = 0;
    for (let i = 0; i < 2400; i++) {
      W.step(0.05);
      if (first === null && W.lightning.flash > 0) first = W.time;
      most = Math.max(most, W.segments.filter((s) => s.on).length);
      assert.ok(W.lightning.flash <= 1);
    }
    assert.ok(first >= 3 && first < 3.5, String(first));
    assert.ok(most > 0 && most <= 90);
    W.look.bolt = 0;
    W.step(0.05);
    assert.equal(W.segments.filter((s) => s.on).length + W.lightning.flash, 0);
  });
  test("a departure is placed a little into its climb, an arrival on short final", () => {
    const W = world("medium");
    W.clear();
    W.spawn("dep", "nb");
    W.spawn("arr", "nb");
    const [dep, arr] = W.planes.filter((p) => p.on);
    W.placeForStill(dep);
    W.placeForStill(arr);
    const half = W.layout.Xat(360, W.layout.rwy);
    assert.equal(dep.phase, "climb");
    assert.ok(Math.abs(dep.alt - 0.35 * half * Math.tan(dep.climb)) < 1e-9 && dep.gear === 0.6);
    assert.ok(Math.abs(arr.X - arr.tdX + arr.dir * 0.55 * half) < 1e-9 && arr.phase === "app");
  });
  test("clearing holds new movements back for at most 40 s", () => {
    const W = world("huge");
    W.step(30);
    W.clear();
    const before = W.gapCount;
    W.step(39);
    assert.equal(W.gapCount, before);
    W.step(2);
    assert.ok(W.gapCount > before);
  });
});
