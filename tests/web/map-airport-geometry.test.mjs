// The map's runway, airport-drawing and other-pilot geometry, run in Node: runways laid onto the
// base map's, found where the list can't place them, named from the map; labels side by side, the
// wind set aside; a tracked plane's bank and its way with bad points left out.
import assert from "node:assert/strict";
import path from "node:path";
import { describe, test } from "node:test";
import { pathToFileURL } from "node:url";
import { APP } from "./support/server.mjs";

const load = (name) => import(pathToFileURL(path.join(APP, "src", name)).href);
const rw = await load("map-runways.js");
const draw = await load("map-airports-draw.js");
const geo = await load("map-pilots-geo.js");
const { flatMap, runwaysOnMap, placeRunways, runwaysFromMap, endNames, toSegment } = rw;

// An airport at 50° N; places are given in nautical miles east and north of it.
const AT = [10, 50];
const flat = flatMap(...AT);
const ll = (x, y) => flat.from([x, y]);
const xy = (end) => flat.to([end.lon, end.lat]);
const end = (name, x, y, extra = {}) => {
  const [lon, lat] = ll(x, y);
  return { name, lat, lon, ...extra };
};
const runway = (a, b, extra = {}) => ({ lengthFt: 6000, widthFt: 150, surface: "Asphalt", ...extra, ends: [a, b] });
// A map runway as a line through flat points, or cut into pieces at a "tile edge".
const mapRunway = (ref, ...points) => ({
  type: "Feature",
  properties: ref === undefined ? { class: "runway" } : { class: "runway", ref },
  geometry: { type: "LineString", coordinates: points.map((p) => ll(...p)) },
});
const near = (a, b, tol = 1e-3) => Math.abs(a - b) <= tol;
const rotate = ([x, y], deg) => {
  const r = (deg * Math.PI) / 180;
  return [x * Math.cos(r) + y * Math.sin(r), -x * Math.sin(r) + y * Math.cos(r)];
};

describe("the map's runways", () => {
  test("pieces cut at a tile edge join into one strip; refs read without leading zeros", () => {
    const { strips } = runwaysOnMap(
      [
        mapRunway("09L/27R", [-1, 0.001], [0, 0]),
        mapRunway("09L/27R", [0, 0], [1, -0.001]),
        mapRunway(undefined, [-0.5, 0.4], [0.5, 0.4]),
        mapRunway("18/36", [5, 1], [5, -1]),
        {
          type: "Feature",
          properties: { class: "runway", ref: "04" },
          geometry: { type: "Polygon", coordinates: [[[2, 0.5], [2.04, 0.5], [2.04, -0.5], [2, -0.5], [2, 0.5]].map((p) => ll(...p))] },
        },
        { type: "Feature", properties: { class: "taxiway" }, geometry: { type: "LineString", coordinates: [ll(0, 1), ll(1, 1)] } },
      ],
      AT,
    );
    assert.equal(strips.length, 3, "the far runway and the taxiway are left out");
    assert.deepEqual(strips[0].names, ["9L", "27R"]);
    assert.ok(near(strips[0].length, 2, 0.01) && near(strips[0].bearing, 90, 0.2));
    assert.deepEqual(strips[1].names, []);
    assert.ok(near(strips[1].near, Math.hypot(0.5, 0.4), 0.01), "its nearest point");
    assert.ok(near(strips[2].middle[0], 2.02, 1e-6) && near(strips[2].middle[1], 0, 1e-6), "a polygon's closing corner counts once");
  });

  test("names from the ref, else from the heading, the first for the end pointing along it", () => {
    for (const [names, heading, want] of [
      [["09L", "27R"], 90, ["09L", "27R"]],
      [["27", "9"], 92, ["09", "27"]],
      [["36L"], 358, ["36L", "18R"]],
      [["18C"], 358, ["36C", "18C"]],
      [["H1"], 74.4, ["074°", "254°"]],
      [[], 200, ["200°", "020°"]],
    ]) {
      assert.deepEqual(endNames(names, heading), want, `${names} at ${heading}`);
    }
  });

  test("an airport with no runways listed gets the map's within 1.5 nm and 300 ft", () => {
    const found = runwaysOnMap(
      [
        mapRunway("27/09", [-1, 0], [1, 0]),
        mapRunway(undefined, ...[-0.5, 0.5].map((k) => rw.along([0, -0.8], rw.dir(74), k))),
        mapRunway("18/36", [2, 1], [2, -1]),
        mapRunway("04/22", [0.5, 1], [0.52, 1.02]),
      ],
      AT,
    );
    const got = runwaysFromMap(found);
    assert.deepEqual(
      got.map((r) => r.ends.map((e) => e.name)),
      [
        ["09", "27"],
        ["074°", "254°"],
      ],
    );
    assert.equal(got[0].lengthFt, Math.round(2 * rw.FT_PER_NM));
    assert.ok(near(got[0].ends[0].heading, 90, 0.1) && near(got[0].ends[1].heading, 270, 0.1));
    assert.ok(xy(got[0].ends[0])[0] < 0, "09 lands from the west end");
  });
});

describe("laying the list's runways onto the map's", () => {
  test("a threshold 30 m aside is drawn on the map's centreline, where the list has it along it", () => {
    const aside = 30 / 1852;
    const found = runwaysOnMap([mapRunway("09/27", [-1.2, 0], [1.2, 0])], AT);
    const { runways, how, laid } = placeRunways([runway(end("09", -1, aside, { heading: 90 }), end("27", 1, aside, { heading: 270 }))], found);
    assert.ok(laid);
    assert.deepEqual(how, {});
    const [a, b] = runways[0].ends.map(xy);
    assert.ok(near(a[1], 0) && near(b[1], 0), "on the centreline");
    assert.ok(near(a[0], -1) && near(b[0], 1), "thresholds kept along it");
    assert.ok(near(runways[0].ends[0].heading, 90, 0.01) && near(runways[0].ends[1].heading, 270, 0.01));
  });

  test("parallels: only the nearest is laid on the map's runway; the other straightened within 12°", () => {
    for (const [skew, turned] of [
      [5, true],
      [11.5, true],
      [0.5, false],
      [14, false],
    ]) {
      const found = runwaysOnMap([mapRunway("18/36", [0, 1.3], [0, -1.3])], AT);
      const [a, b] = [rotate([0, 1], skew), rotate([0, -1], skew)];
      const left = runway(end("18R", a[0] - 0.05, a[1], { heading: 180 + skew }), end("36L", b[0] - 0.05, b[1], { heading: skew }));
      const right = runway(end("18L", 0.03, 1, { heading: 180 }), end("36R", 0.03, -1, { heading: 0 }));
      const { runways } = placeRunways([left, right], found);
      const [r0, r1] = runways.map((r) => r.ends.map(xy));
      assert.ok(near(r1[0][0], 0) && near(r1[1][0], 0), `skew ${skew}: the nearer one is laid on the map's`);
      const bearing = rw.bearingOf(r0[0], r0[1]);
      assert.equal(rw.lineGap(bearing, 0) < 1e-6, turned, `skew ${skew}: straightened is ${turned}`);
      assert.ok(near(rw.dist(r0[0], r0[1]), 2, 1e-6), "its length is kept");
      assert.equal(!!runways[0].straightened, turned);
    }
  });

  test("runways without thresholds are found on the map by name, by heading, or laid roughly", () => {
    const found = runwaysOnMap(
      [mapRunway("10/28", [-0.8, 0.3], [0.8, 0.02]), mapRunway(undefined, [0.5, -1.2], [0.5, 0.2]), mapRunway("04/22", [-3, -3], [-2.5, -2.5])],
      AT,
    );
    const unplaced = (a, h, b, extra) => runway({ name: a, lat: null, lon: null, heading: h }, { name: b, lat: null, lon: null, heading: (h + 180) % 360 }, extra);
    const { runways, how } = placeRunways(
      [unplaced("28", 280, "10"), unplaced("36", 0, "18", { lengthFt: 8000 }), unplaced("13", 130, "31", { lengthFt: null })],
      found,
    );
    assert.deepEqual(how, { "28/10": "map", "36/18": "map", "13/31": "rough" });
    const [r28, r36, r13] = runways.map((r) => r.ends.map(xy));
    assert.ok(r28[0][0] > r28[1][0], "28 lands from the east end");
    assert.ok(near(r36[0][1], -1.2, 0.01) && near(r36[1][1], 0.2, 0.01), "36 on the unnamed northbound strip");
    assert.ok(near(rw.dist(r13[0], r13[1]) * rw.FT_PER_NM, rw.ROUGH_FT, 0.5), "rough at 2,000 ft through the airport");
    assert.ok(near(toSegment([0, 0], r13[0], r13[1]), 0));
    assert.ok(near(runways[2].ends[0].heading, 130, 1e-6));
  });
});

describe("drawing the airport", () => {
  const ofKind = (features, kind) => features.filter((f) => f.properties.kind === kind);
  const parallels = (arrivals = true) => [
    runway(end("18L", 0.25, 1, { heading: 180 }), end("36R", 0.25, -1, { heading: 0, arrivals })),
    runway(end("18R", -0.25, 1, { heading: 180 }), end("36L", -0.25, -1, { heading: 0, arrivals })),
  ];
  const info = (runways) => ({ code: "TEST", latitude: AT[1], longitude: AT[0], runways });

  test("arrivals on close parallels share one label, left to right as flown", () => {
    for (const order of [parallels(), parallels().reverse()]) {
      const { features, box } = draw.drawAirport(order, info(order), null);
      const labels = ofKind(features, "label").map((f) => f.properties.text);
      assert.deepEqual(labels, ["Arrivals · 36L, 36R"]);
      assert.equal(ofKind(features, "way").length, 2);
      assert.ok(box[0][1] < ll(0, -6.5)[1], "the framing reaches the way-names");
    }
    const far = runway(end("18X", 3, 1, { heading: 180 }), end("36X", 3, -1, { heading: 0, departures: true }));
    const list = [...parallels(), far];
    const labels = ofKind(draw.drawAirport(list, info(list), null).features, "label").map((f) => f.properties.text);
    assert.deepEqual(labels, ["Arrivals · 36L, 36R", "Departures · 36X"]);
  });

  test("each end's name stands beside it, clear of the other runway", () => {
    const list = parallels(false);
    const ends = ofKind(draw.drawAirport(list, info(list), null).features, "end");
    const x = Object.fromEntries(ends.map((f) => [f.properties.text, flat.to(f.geometry.coordinates)[0]]));
    assert.ok(x["18L"] > 0.25 + 0.29 && x["36R"] > 0.25 + 0.29, "outside the pair on the east side");
    assert.ok(x["18R"] < -0.25 - 0.29 && x["36L"] < -0.25 - 0.29, "outside the pair on the west side");
  });

  test("a wind along the runway in use goes aside, clear by 1.2 nm", () => {
    for (const from of [0, 180, 10, 350]) {
      const list = [runway(end("18", 0, 1, { heading: 180, departures: true }), end("36", 0, -1, { heading: 0, arrivals: true }))];
      const { features } = draw.drawAirport(list, info(list), { from, text: `${from}° 12 kt` });
      const [wind] = ofKind(features, "wind");
      const line = wind.geometry.coordinates.map(flat.to);
      const others = features.filter((f) => f !== wind && f.properties.side !== "wind");
      let clear = Infinity;
      for (let k = 0; k <= 8; k++) {
        const p = [line[0][0] + ((line[1][0] - line[0][0]) * k) / 8, line[0][1] + ((line[1][1] - line[0][1]) * k) / 8];
        for (const f of others) {
          const c = f.geometry.coordinates;
          clear = Math.min(clear, f.geometry.type === "Point" ? rw.dist(p, flat.to(c)) : toSegment(p, flat.to(c[0]), flat.to(c[1])));
        }
      }
      assert.ok(clear >= draw.WIND_CLEAR_NM, `from ${from}: clear by ${clear.toFixed(2)} nm`);
      const label = ofKind(features, "label").find((f) => f.properties.side === "wind");
      assert.equal(label.properties.text, `Wind · ${from}° 12 kt`);
      assert.ok(near(rw.dist(line[0], line[1]), draw.WIND_NM, 1e-6));
    }
  });
});

describe("the tracked pilot", () => {
  test("its bank from two samples running", () => {
    const plane = (heading, kt = 120, onGround = false) => ({ heading, groundSpeedKt: kt, onGround });
    // [speed, degrees a second, bank after the second turn]: atan(v × rate / g), held within 30°.
    for (const [kt, rate, want] of [
      [120, 3, 18.2],
      [250, 3, 30],
      [250, -3, -30],
      [120, 0.2, 0],
      [120, 7, 0],
      [10, 3, 0],
    ]) {
      let { turn } = geo.turnOf(null, plane(100), 0);
      ({ turn } = geo.turnOf(turn, plane(100 + rate * 10, kt), 10_000));
      const second = geo.turnOf(turn, plane(100 + rate * 20, kt), 20_000);
      assert.ok(near(second.bank, want, 0.1), `${kt} kt at ${rate}°/s: ${second.bank}`);
    }
    const once = geo.turnOf({ heading: 90, t: 0, rate: null }, plane(120), 10_000);
    assert.equal(once.bank, 0, "one sample is no steady turn");
    assert.deepEqual(geo.turnOf(once.turn, { heading: null }, 20_000), { turn: null, bank: 0 });
  });

  test("landed, it is level with its gear down", () => {
    const landed = { lat: -36.8, lon: 174.7, heading: 230, onGround: true, groundSpeedKt: 40, model: "A320", kind: "jet" };
    const { attitude } = geo.pilotSubject(landed, 25);
    assert.deepEqual([attitude.bank, attitude.gearDown, attitude.aglFt], [0, true, 0]);
    assert.equal(geo.pilotSubject({ ...landed, onGround: false, groundSpeedKt: 300 }, 12).attitude.gearDown, false);
  });

  test("its way leaves out points without a place and names fixes cut to 12", () => {
    const heard = {
      flight: { origin: { latitude: -37, longitude: 174.8 }, arrival: { latitude: "x", longitude: 151 } },
      plan: {
        fixes: [
          { lat: -37, lon: 174.8, ident: "NZAA" },
          { lat: null, lon: 170, ident: "BAD" },
          { lat: -36, lon: 170, ident: "ABCDEFGHIJKLMNOP" },
          { lat: -35, lon: 165, ident: "" },
          { lat: -34, lon: 160, here: true, ident: "HERE" },
          { lat: -33.9, lon: 151.2, ident: "YSSY" },
        ],
      },
      track: [[0, -37, 174.8], [1, null, 174], [2, "-36.5", 173], null, [3, -36.4, 172.9]],
    };
    const way = geo.pilotWay(heard, { lat: -36.3, lon: 172.5 });
    assert.deepEqual(way.fixes.map((f) => f.ident), ["NZAA", "ABCDEFGHIJKLMNOP", "", "HERE", "YSSY"]);
    assert.deepEqual(geo.namedFixes(way.fixes), [{ i: 1, ident: "ABCDEFGHIJKL" }]);
    assert.deepEqual(way.track, [[174.8, -37], [172.9, -36.4], [172.5, -36.3]]);
    const noPlan = geo.pilotWay({ ...heard, plan: { fixes: [heard.plan.fixes[0]] } }, null);
    assert.deepEqual([noPlan.fixes, noPlan.arc], [null, null], "an arrival without a place gives no way");
  });
});
