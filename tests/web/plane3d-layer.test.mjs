// The 3D plane layer's own sums without a browser: which type a plane is drawn as, how it stands
// or flies, the marker's fade and the frames it asks for on a stand-in map, hostile plane
// records, the light, the matrices and the livery an aircraft wears.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { BUILT, modelFor } from "../../app/src/plane3d/model.js";
import { airlineOf, liveryFor } from "../../app/src/plane3d/paint.js";
import { eyeOf, lightFor, mat } from "../../app/src/plane3d/draw.js";
import { cleanPlane, plane3d, poseOf, typeFor } from "../../app/src/plane3d/layer.js";
import { KINDS2, KINDS2_AIRLINE } from "../../app/src/wxscene/wxtypes2.js";
import { subsolar } from "../../app/src/sun.js";

// Painting isn't what these tests look at: canvases that take every call and draw nothing.
const inert = () => new Proxy({}, { get: (t, k) => (k in t ? t[k] : () => {}), set: (t, k, v) => ((t[k] = v), true) });
globalThis.OffscreenCanvas ??= class {
  constructor(w, h) {
    Object.assign(this, { width: w, height: h });
  }
  getContext() {
    return inert();
  }
};
globalThis.ImageData ??= class {
  constructor(w, h) {
    Object.assign(this, { width: w, height: h, data: new Uint8ClampedArray(4 * w * h) });
  }
};
globalThis.Path2D ??= class {
  moveTo() {}
  lineTo() {}
  closePath() {}
  roundRect() {}
  bezierCurveTo() {}
  rect() {}
};

const near = (a, b, what, eps = 1e-6) => assert.ok(Math.abs(a - b) < eps, `${what}: ${a} against ${b}`);
const plane = (extra = {}) => cleanPlane({ at: [174.8, -36.9], heading: 90, code: "A20N", kind: "jet", ...extra });
const tables = { BUILT, KINDS2, KINDS2_AIRLINE, airlineOf };

describe("the type drawn", () => {
  const cases = [
    ["B38M under a Ryanair callsign", { code: "B38M", callsign: "RYR1234" }, "b38m2"],
    ["B38M under another airline's", { code: "B38M", callsign: "DLH4" }, "b38m"],
    ["a light type by its designator", { code: " pc12 ", kind: "single" }, "pc12"],
    ["an unknown designator of kind single", { code: "ZZZZ", kind: "single" }, "single"],
    ["an unknown designator of kind heli", { code: "ZZZZ", kind: "heli" }, "heli"],
    ["an unknown designator and kind", { code: "ZZZZ", kind: "blimp" }, "narrowbody"],
  ];
  for (const [what, extra, want] of cases) test(what, () => assert.equal(typeFor(plane(extra), tables), want));
});

describe("how it stands and flies", () => {
  const height = (p, m) => poseOf(p, m).height;
  test("a tail-wheel Cub on the ground without a pitch stands 10° nose up on its main wheels", () => {
    for (const [code, pitch] of [["J3", 10], ["P28A", 4.54]]) {
      const m = modelFor(code.toLowerCase());
      const pose = poseOf(plane({ code, onGround: true }), m);
      near(Math.asin(pose.rot[0][1]) * (180 / Math.PI), pitch, `${code} nose up`);
      // Turned about the main wheels' point, which stays on the ground.
      assert.deepEqual(pose.pivot, [m.mainX, 0, 0]);
      near(pose.lift, 0, `${code} turned about its main wheels`, 1e-9);
    }
    // Its tail wheel meets the ground too, not below it.
    const m = modelFor("j3");
    const pose = poseOf(plane({ code: "J3", onGround: true }), m);
    let low = Infinity;
    for (let i = 0; i < m.vertices; i++) {
      if (m.part[i] !== 7 || m.position[3 * i] > 0) continue;
      const d = [0, 1, 2].map((k) => m.position[3 * i + k] - pose.pivot[k]);
      low = Math.min(low, pose.rot[0][1] * d[0] + pose.rot[1][1] * d[1] + pose.rot[2][1] * d[2] + pose.lift);
    }
    assert.ok(Math.abs(low) < 0.05, `the tail wheel's foot at ${low} m`);
  });

  test("in the air: at the cap height at 30,000 ft or unknown, at its standing height at 0 ft, raised in a steep bank", () => {
    const m = modelFor("a20n");
    const cap = m.refY + 0.75 * Math.max(m.L, m.span);
    near(height(plane({ onGround: false, aglFt: 30000, pitch: 2 }), m), cap, "30,000 ft");
    near(height(plane({ onGround: false, pitch: 2 }), m), cap, "unknown height");
    near(height(plane({ onGround: false, aglFt: 0, pitch: 0 }), m), m.refY, "0 ft");
    assert.ok(height(plane({ onGround: false, aglFt: 0, pitch: 0, bank: 60 }), m) > m.refY + 3, "a wingtip kept 0.4 m up");
    assert.equal(poseOf(plane({ onGround: false, aglFt: 30000 }), m).gearDown, false);
    assert.equal(poseOf(plane({ onGround: false, aglFt: 800 }), m).gearDown, true);
  });
});

// A map seen straight down at `s` px a metre round the plane's place.
function standInMap(s) {
  const at = [174.8, -36.9];
  const cos = Math.cos((at[1] * Math.PI) / 180);
  const map = {
    s,
    frames: 0,
    transform: { get worldSize() { return 40075016.686 * map.s; } },
    project: ([lon, lat]) => ({ x: 640 + (lon - at[0]) * 111320 * cos * map.s, y: 400 - (lat - at[1]) * 110540 * map.s }),
    getCanvas: () => ({ width: 1280, height: 800 }),
    getPixelRatio: () => 1,
    triggerRepaint: () => map.frames++,
  };
  return map;
}
const marker = () => ({ style: { opacity: "" }, children: [{ style: { opacity: "" } }, { style: { opacity: "" } }] });
const settled = () => new Promise((resolve) => setTimeout(resolve, 50));

async function layerAt(pxLong) {
  const map = standInMap(pxLong / modelFor("a20n").L);
  const l = plane3d({ sun: () => [0, 0] });
  l.layer.onAdd(map, null);
  return { map, l };
}

describe("the layer on a stand-in map", () => {
  test("the marker's contents fade as the model grows: 0.5 at 40 px, none under 30 px, the marker itself never", async () => {
    const { map, l } = await layerAt(40);
    const mk = marker();
    l.set({ at: [174.8, -36.9], heading: 90, code: "A20N", kind: "jet", marker: mk });
    await settled();
    assert.equal(l.state().loaded, true);
    near(l.refade(), 0.5, "fade at 40 px");
    assert.deepEqual(mk.children.map((c) => c.style.opacity), ["0.5", "0.5"]);
    assert.equal(mk.style.opacity, "");
    map.s = 29.5 / modelFor("a20n").L;
    assert.equal(l.refade(), 0);
    assert.deepEqual(mk.children.map((c) => c.style.opacity), ["", ""]);
  });

  test("loading waits until the map is close enough", async () => {
    const { l } = await layerAt(10);
    l.set({ at: [174.8, -36.9], heading: 90, code: "A20N", kind: "jet" });
    await settled();
    assert.equal(l.state().loaded, false);
  });

  test("frames are asked for only when what is drawn changes; another marker doesn't move the model", async () => {
    const { map, l } = await layerAt(80);
    const mk = marker();
    const reading = { at: [174.8, -36.9], heading: 90, code: "A20N", kind: "jet", marker: mk };
    l.set(reading);
    await settled();
    l.set(reading);
    const before = map.frames;
    l.set({ ...reading, aglFt: 2 });
    assert.equal(map.frames, before, "a reading the same but for 2 ft");
    l.place([174.8001, -36.9], 95, marker());
    assert.equal(map.frames, before, "another aircraft's marker");
    const rot = l.state().pose.rot;
    l.place([174.8001, -36.9], 95, mk);
    assert.equal(map.frames, before + 1);
    assert.notDeepEqual(l.state().pose.rot, rot, "the heading alone turns the model");
    l.set(null);
    assert.deepEqual(mk.children.map((c) => c.style.opacity), ["", ""], "no plane: the marker restored");
  });

  test("hostile plane records: nothing throws, no NaN reaches the pose", async () => {
    const { l } = await layerAt(80);
    const long = "X".repeat(100000);
    const records = [
      { at: [NaN, 1], heading: 90 },
      { at: [1, Infinity], heading: 90 },
      { at: [174.8, -36.9] },
      { at: [174.8, -36.9], heading: NaN },
      { at: [174.8, -36.9], heading: 90, pitch: NaN, bank: Infinity, aglFt: -Infinity, onGround: "yes" },
      { at: [174.8, -36.9], heading: 90, code: long, callsign: long, airline: long, registration: long, kind: long },
      { at: "here", heading: 90 },
      {},
      null,
      { at: [174.8, -36.9], heading: 90, code: 7, callsign: {}, marker: "nope" },
    ];
    for (const r of records) {
      l.set(r);
      l.place([NaN, 2], NaN, null);
      l.place([174.8, -36.9], Infinity, null);
      await settled();
      const s = l.state();
      if (s.pose) for (const v of [...s.pose.rot.flat(), s.pose.lift, s.pose.height]) assert.ok(Number.isFinite(v), JSON.stringify(r)?.slice(0, 80));
    }
    assert.equal(cleanPlane({ at: [174.8, -36.9], heading: NaN }), null, "no finite heading is no plane");
    assert.equal(cleanPlane({ at: [174.8, -36.9], heading: 90, pitch: NaN }).pitch, null, "a pitch that isn't finite is unknown");
    assert.equal(l.state().broken, false);
  });
});

describe("light, matrices and the eye", () => {
  test("the night glow: full at −6°, about a quarter on the horizon, none from 3° up", () => {
    near(lightFor(-6).night, 1, "−6°");
    near(lightFor(0).night, 0.259, "0°", 0.005);
    near(lightFor(3).night, 0, "3°");
    assert.ok(lightFor(-10).sun.every((v) => v === 0) && lightFor(-10).sky[2] > 0.4, "never dark");
  });

  test("inverting: a singular matrix gives null, a good one its inverse; the eye of a camera", () => {
    assert.equal(mat.invert(new Float64Array(16)), null);
    const m = mat.of([[0, -1, 0], [1, 0, 0], [0, 0, 1]], [3, 4, 5]);
    const back = mat.mul(m, mat.invert(m));
    for (let i = 0; i < 16; i++) near(back[i], i % 5 === 0 ? 1 : 0, `element ${i}`);
    // A perspective camera 10 m up the z axis, looking down it.
    const n = 0.1;
    const f = 100;
    const persp = new Float64Array([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0, (-2 * f * n) / (f - n), 0]);
    const eye = eyeOf(mat.mul(persp, mat.translate([0, 0, -10])));
    eye.forEach((v, i) => near(v, [0, 0, 10][i], `eye ${i}`, 1e-6));
    assert.deepEqual(eyeOf(new Float64Array(16)), [0, 50, 0]);
  });
});

test("the sun overhead: on the tropics at the solstices' noon, on the equator at the equinox (the equation of time allowed for)", () => {
  for (const [when, lon, lat] of [["2026-06-21T12:00:00Z", 0, 23.44], ["2026-12-21T12:00:00Z", 0, -23.44], ["2026-03-20T14:46:00Z", -39.6, 0]]) {
    const [l, b] = subsolar(Date.parse(when));
    near(b, lat, `${when} latitude`, 0.05);
    near(l, lon, `${when} longitude`, 1);
  }
});

describe("the livery worn", () => {
  test("a registration painted on a livery wins, with no callsign", () => assert.equal(liveryFor("a20n", { registration: " d-ainy " }), "DAINY"));
  test("the airline from a callsign or, for letters only, a three-capital airline", () => {
    assert.equal(airlineOf("ANZ123", null), "ANZ");
    assert.equal(airlineOf("ZKABC", "ANZ"), "ANZ");
    assert.equal(airlineOf("ZKABC", "anz"), null);
    assert.equal(airlineOf("ZKABC", undefined), null);
  });
  test("the same aircraft always wears the same livery; an airline without one on the type none", () => {
    const a = liveryFor("a20n", { callsign: "EZY123" });
    assert.ok(a && a.startsWith("EZY"), a);
    assert.equal(liveryFor("a20n", { callsign: "EZY123" }), a);
    assert.equal(liveryFor("b77w", { callsign: "EZY123" }), null);
    assert.equal(liveryFor("a20n", { callsign: "ZKABC" }), null);
  });
});
