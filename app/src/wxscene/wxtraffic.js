// The weather scene's traffic as a world that steps without a GPU: aircraft landing, departing,
// taxiing and pushing back, light aircraft on the circuit, far traffic, vehicles, smoke and spray,
// and a storm's lightning. Every random draw comes from one seeded generator, so one seed gives
// one world; pools are fixed, and a full pool makes nothing.
import { AC, mainGearX, pickType } from "./wxplanes.js";
import { wearLivery } from "./wxliveries.js";
import { AIRLINER, CIRCUIT_TYPES, FAR_TYPES, TAILS, TRAFFIC, airlineMix, drawFlight, homeLiveries, makeLivery, pickOf, weighted } from "./wxfleet.js";
import { VEH, VW, hashStr, makeRng } from "./wxpaint.js";

export const POOLS = { planes: 26, vehicles: 12, puffs: 120, segments: 90 };
const DEG = Math.PI / 180;
const TAN3 = Math.tan(3 * DEG);
const STEP = 0.05;
const IDLE = 40;
const VEH_KINDS = { bag: 4, fuel: 2, follow: 1, bus: 1.5, cater: 1.5 };
const VEH_COLOURS = {
  bag: ["#e8e6e0", "#d9b62e", "#3a6aa8"], fuel: ["#e9e9e6", "#d0d2d4"], follow: ["#e8b818"],
  bus: ["#e8e9ea", "#3c66a8", "#d6dadf"], cater: ["#e8e8e4", "#c8ccd0"],
};

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const toward = (v, target, k) => v + (target - v) * Math.min(1, k);
const isLight = (T) => !!T.light;
const isJet = (T) => !T.light && !T.eng?.prop && T.eng !== "prop2" && T.nose !== "turbo" && T.nose !== "prop";
const tailDragger = (T) => T.gear === "tail";
const noseToMain = (T) => T.L / 2 - mainGearX(T);
const angleDiff = (a, b) => Math.atan2(Math.sin(b - a), Math.cos(b - a));

function pool(n, make) {
  return Array.from({ length: n }, () => ({ on: false, ...make() }));
}

export function createWorld({ layout, look, weather = "clear", airlines = null, realKeys = null, events = null, flow = 1 }) {
  const L = layout;
  const size = L.size;
  const traffic = TRAFFIC[size] || TRAFFIC.medium;
  const light = size === "grass" || size === "small";
  const W = {
    layout: L, look, weather, flow: flow < 0 ? -1 : 1, time: 0,
    planes: pool(POOLS.planes, () => ({})), vehicles: pool(POOLS.vehicles, () => ({})),
    puffs: pool(POOLS.puffs, () => ({})), segments: pool(POOLS.segments, () => ({})),
    stands: [], airlines, mix: airlineMix(airlines, realKeys), homes: homeLiveries(L.seed),
    next: 0, last: 0, held: false, stopped: false,
    counts: {}, gaps: [], gapCount: 0, lightning: { next: 3, strokes: [], flash: 0, boltT: 0 },
  };
  let rand = makeRng(events == null ? (Math.random() * 2 ** 32) >>> 0 : events >>> 0);
  W.reseed = (seed) => { rand = makeRng(seed >>> 0); };
  const R = (a, b) => a + (b - a) * rand();
  const taxiD = L.twy || (size === "grass" ? L.apron + 10 : 0);
  const half = (d) => L.Xat(VW, d);
  const edgeX = (side, d, len) => (side < 0 ? L.Xat(-12, d) - len : L.Xat(VW + 12, d) + len);

  const take = (list) => list.find((x) => !x.on) || null;

  // ---- who flies -------------------------------------------------------------------------------
  function newPlane(name, livery = null, home = 0.5) {
    let type = name;
    if (!livery && W.mix && AIRLINER.includes(name)) {
      const flight = drawFlight(W.mix, null, rand);
      if (flight) return { type: pickType(flight.type, rand, 0.5), livery: wearLivery(flight.real, flight.made, rand), airline: flight.code };
    }
    const lightType = isLight(AC[typeLike(name)] || {});
    if (!livery) livery = lightType ? makeLivery(rand, true) : rand() < home ? W.homes[Math.floor(rand() * 3) % 3] : makeLivery(rand, false);
    type = pickType(name, rand, livery.maker);
    return { type, livery, airline: null };
  }
  const typeLike = (name) => (AC[name] ? name : pickType(name, () => 0.5));

  function setPlane(p, who, kind, X, d, dir) {
    const T = AC[who.type];
    Object.assign(p, {
      on: true, type: who.type, T, livery: who.livery, airline: who.airline, kind, phase: "taxi", X, d, alt: 0, v: 0, dir,
      psi: dir > 0 ? 0 : Math.PI, pitch: 0, hold: 0, pushWait: 0, gear: 1, t: 0, beacon: rand(), strobe: rand(), strobeP: R(0.95, 1.3),
      land: 0, taxi: 0, rev: 0, path: null, pi: 0, gamma: 0, vr: T.vr * R(0.95, 1.06), climb: T.climb * DEG * R(0.9, 1.2),
      tdX: 0, tgDelay: R(2, 3.5), tug: null, stand: null, far: false, sprayAcc: 0, tg: false, beaconOn: false, waitT: 0, pushDone: false,
    });
    W.lastPlane = p;
    return p;
  }

  // ---- parked aircraft -------------------------------------------------------------------------
  W.parkAll = (parked = []) => {
    for (const list of [W.planes, W.vehicles, W.puffs, W.segments]) for (const x of list) x.on = false;
    W.stands = [];
    const pr = makeRng(hashStr(`${L.seed}|${size}|parked`));
    for (const item of parked) {
      const p = take(W.planes);
      if (!p) break;
      const gated = !!(item.gate || item.far);
      let who;
      if (W.mix && gated && AIRLINER.includes(item.type)) {
        // A class the airlines don't fly isn't on the sheet: the stand takes any of their flights.
        const flight = drawFlight(W.mix, item.type, pr) || drawFlight(W.mix, null, pr);
        if (flight) who = { type: pickType(flight.type, pr, 0.5), livery: wearLivery(flight.real, flight.made, pr), airline: flight.code };
      }
      if (!who) {
        const lightType = isLight(AC[typeLike(item.type)] || {});
        const livery = gated ? (pr() < 0.6 ? W.homes[Math.floor(pr() * 3) % 3] : makeLivery(pr, false)) : makeLivery(pr, lightType);
        who = { type: pickType(item.type, pr, livery.maker), livery, airline: null };
      }
      const T = AC[who.type];
      const X = item.nose ? item.X - item.dir * noseToMain(T) : item.X;
      setPlane(p, who, "park", X, item.d, item.dir);
      p.phase = "park";
      p.far = !!item.far;
      if (tailDragger(T)) p.pitch = 0.19;
      if (item.gate) {
        const stand = { plane: p, X, d: item.d, dir: item.dir, free: false, claimed: false };
        p.stand = stand;
        W.stands.push(stand);
      }
    }
  };

  // ---- the runway's rules ------------------------------------------------------------------------
  const near = () => W.planes.filter((p) => p.on && !p.far);
  const backtracking = () => near().some((p) => p.phase === "back" && p.kind !== "taxi" && p.kind !== "push");
  W.freeForDep = () => !backtracking() && !near().some((p) => p.kind === "arr" || p.kind === "tg");
  W.freeForArr = () => !backtracking() && !near().some((p) => (p.kind === "dep" || p.kind === "tg") &&
    (p.alt < 60 || p.phase === "line" || p.phase === "roll"));

  // ---- movements ------------------------------------------------------------------------------
  function arrival(tg, far = false, type = null) {
    const p = take(W.planes);
    if (!p) return false;
    const name = type || weighted(far ? FAR_TYPES : traffic.types, rand);
    const who = newPlane(name);
    const dir = W.flow;
    const d = far ? L.rwy2 : L.rwy;
    const T = AC[who.type];
    setPlane(p, who, far ? "arr" : tg ? "tg" : "arr", 0, d, dir);
    p.far = far;
    p.tg = tg;
    p.tdX = dir * R(-0.25, 0.45) * half(d);
    p.X = edgeX(-dir, d, T.L) - dir * R(0, 80);
    p.v = T.vapp * R(0.97, 1.05);
    p.alt = (p.tdX - p.X) * dir * TAN3;
    p.pitch = (isLight(T) ? 1.5 : 2.5) * DEG;
    p.phase = "app";
    p.land = 1;
    return true;
  }

  const accelOf = (T) => (isLight(T) ? 2.2 : T.L > 60 ? 1.9 : 2.3);

  function departure(far = false, type = null) {
    const p = take(W.planes);
    if (!p) return false;
    const who = newPlane(type || weighted(far ? FAR_TYPES : traffic.types, rand));
    const dir = W.flow;
    const d = far ? L.rwy2 : L.rwy;
    const T = AC[who.type];
    setPlane(p, who, "dep", 0, d, dir);
    p.far = far;
    p.land = 1;
    const end = L.rwyEnd;
    if (!far && end && end.side === -dir && rand() < 0.75) {
      p.X = end.X + dir * (0.6 * T.L + 8);
      p.phase = "line";
      p.hold = R(2, 6);
      if (tailDragger(T)) p.pitch = 0.19;
    } else {
      const at = dir * half(d) * (rand() < 0.85 ? R(-0.9, -0.15) : R(0.3, 1.4));
      p.X = edgeX(-dir, d, T.L);
      const dist = (at - p.X) * dir;
      p.v = Math.sqrt(Math.max(64, p.vr * p.vr - 2 * accelOf(T) * dist));
      p.phase = "roll";
      if (tailDragger(T) && p.v < 0.45 * p.vr) p.pitch = 0.19;
    }
    return true;
  }

  function taxi(type = null) {
    if (!taxiD) return false;
    const p = take(W.planes);
    if (!p) return false;
    const who = newPlane(type || weighted(traffic.types, rand), null, 0.55);
    const T = AC[who.type];
    const dir = rand() < 0.68 ? -W.flow : W.flow;
    setPlane(p, who, "taxi", edgeX(-dir, taxiD, T.L), taxiD, dir);
    p.v = R(7, 11) * (isLight(T) ? 0.7 : 1);
    p.taxi = 1;
    p.phase = "taxi";
    if (!isLight(T) && rand() < 0.6) {
      const stand = W.stands.find((s) => s.free && !s.claimed && (s.X - p.X) * dir > 0.9 * T.L + 25);
      if (stand) {
        stand.claimed = true;
        p.stand = stand;
        const lane = stand.X - stand.dir * (0.9 * T.L + 25);
        p.path = [
          { X: lane, d: taxiD, v: p.v },
          { X: stand.X - stand.dir * 4, d: stand.d + 6, v: 5 },
          { X: stand.X - stand.dir * 4, d: stand.d, v: 3 },
          { X: stand.X, d: stand.d, v: 1.5, stop: "stand" },
        ];
        p.pi = 0;
      }
    }
    if (!p.path) p.path = [{ X: edgeX(dir, taxiD, T.L + 200), d: taxiD, v: p.v }];
    return true;
  }

  function pushback() {
    if (!taxiD) return false;
    const stands = W.stands.filter((s) => !s.free && s.plane?.on && s.plane.phase === "park");
    if (!stands.length) return false;
    const tugSlot = take(W.vehicles);
    if (!tugSlot) return false;
    const stand = stands[Math.floor(rand() * stands.length) % stands.length];
    const p = stand.plane;
    const T = p.T;
    p.kind = "push";
    p.phase = "push";
    p.beaconOn = true;
    p.t = 0;
    p.pushWait = R(1, 3);
    const backX = stand.X - stand.dir * (0.55 * T.L + 12);
    const side = rand() < 0.5 ? -1 : 1;
    p.path = [
      { X: backX, d: stand.d - T.L / 4, v: -1.6, psi: Math.PI / 2 },
      { wait: R(3, 6) },
      { X: backX, d: taxiD - 12, v: 6 },
      { X: backX + side * 60, d: taxiD, v: 8 },
      { X: edgeX(side, taxiD, T.L + 200), d: taxiD, v: 9 },
    ];
    p.pi = 0;
    stand.free = true;
    stand.claimed = false;
    stand.plane = null;
    p.stand = null;
    setVehicle(tugSlot, "tug", rand() < 0.5 ? "#e8c02a" : "#e6e6e2", "#2a2a2a", p.X, p.d, 0);
    tugSlot.plane = p;
    p.tug = tugSlot;
    return true;
  }

  function circuit(type = null) {
    const p = take(W.planes);
    if (!p) return false;
    const name = type || weighted(CIRCUIT_TYPES, rand);
    const T = AC[name];
    const dir = -W.flow;
    const d = R(1500, 2200);
    setPlane(p, { type: name, livery: makeLivery(rand, true), airline: null }, "circuit", edgeX(-dir, d, T.L), d, dir);
    p.alt = R(210, 280);
    p.v = 1.25 * T.vapp;
    p.gear = isLight(T) ? 1 : 0;
    p.pitch = 0.02;
    p.phase = "cruise";
    return true;
  }

  function setVehicle(v, kind, body, accent, X, d, psi) {
    Object.assign(v, { on: true, kind, L: VEH[kind].L, body, accent, X, d, v: 0, psi, plane: null, beacon: rand(), carts: 0, stopX: null, stopT: 0, path: null, pi: 0 });
    return v;
  }

  function vehicle() {
    if (!L.road) return false;
    const v = take(W.vehicles);
    if (!v) return false;
    const kind = weighted(VEH_KINDS, rand);
    const dir = rand() < 0.5 ? -1 : 1;
    const d = L.road + R(-3, 3);
    const colours = VEH_COLOURS[kind];
    setVehicle(v, kind, pickOf(colours, rand), pickOf(TAILS, rand),
      edgeX(-dir, d, VEH[kind].L), d, dir > 0 ? 0 : Math.PI);
    v.v = R(6, 11);
    if (kind === "bag") v.carts = 1 + Math.floor(rand() * 3.5);
    if (rand() < 0.45) (v.stopX = L.Xat(R(60, 300), d)), (v.stopT = R(3, 9));
    return true;
  }

  const MOVES = {
    arr: () => W.freeForArr() && arrival(false),
    tg: () => W.freeForArr() && W.freeForDep() && arrival(true),
    dep: () => W.freeForDep() && departure(false),
    far: () => (rand() < 0.5 ? arrival(false, true) : departure(true)),
    taxi: () => taxi(),
    push: () => pushback(),
    circuit: () => circuit(),
    veh: () => vehicle(),
  };

  function started(kind) {
    W.counts[kind] = (W.counts[kind] || 0) + 1;
    if (W.onStart) W.onStart(kind, W.lastPlane);
    if (W.startedOnce) {
      W.gaps.push(W.time - W.last);
      W.gapCount++;
      if (W.gaps.length > 4000) W.gaps.shift();
    }
    W.startedOnce = true;
    W.last = W.time;
  }

  W.schedule = () => {
    if (W.stopped || (W.held && W.time - W.last < IDLE)) return;
    W.held = false;
    if (W.time < W.next && W.time - W.last < IDLE) return;
    const base = String(W.weather).replace(/^wind-/, "");
    let slow = base === "storm" ? 1.7 : base === "heavy" || base === "fog" ? 1.3 : 1;
    if (light && look.lights > 0.8) slow *= 1.35;
    for (let i = 0; i < 4; i++) {
      const kind = weighted(traffic.ops, rand);
      if (MOVES[kind]()) {
        started(kind);
        W.next = W.time + R(traffic.gap[0], traffic.gap[1]) * slow * R(0.7, 1.3);
        return;
      }
    }
    W.next = W.time + R(1, 2.5);
  };

  W.spawn = (kind, type = null) => {
    const ok = {
      arr: () => arrival(false, false, type), tg: () => arrival(true, false, type), dep: () => departure(false, type),
      taxi: () => taxi(type), push: () => pushback(), veh: () => vehicle(), circuit: () => circuit(type),
    }[kind];
    const done = !!ok && !!ok();
    if (done) started(kind);
    return done;
  };

  // ---- puffs -------------------------------------------------------------------------------------
  function puff(X, d, alt, r, life, col, alpha, vx, vy) {
    const f = take(W.puffs);
    if (!f) return;
    Object.assign(f, { on: true, X, d, alt, r, r0: r, life, age: 0, col, alpha, vx, vy });
  }

  function spray(p, k, dt) {
    const wet = look.wet || 0;
    if (wet <= 0.3) return;
    p.sprayAcc += (dt * k * p.v) / 30;
    while (p.sprayAcc >= 0.05) {
      p.sprayAcc -= 0.05;
      const back = -p.dir;
      puff(p.X + back * R(0, 2), p.d, 0.6, 0.035 * p.T.span + 0.6 + 0.02 * p.v, R(0.9, 1.5), [0.86, 0.88, 0.9], 0.22 * wet, back * 0.35 * p.v, R(0.8, 2.2));
      if (p.rev) puff(p.X + p.dir * 0.2 * p.T.L, p.d, 1.2, 0.05 * p.T.span + 0.8, R(0.8, 1.3), [0.86, 0.88, 0.9], 0.18, p.dir * 0.2 * p.v, R(1, 2.5));
    }
  }

  function touchdown(p) {
    p.alt = 0;
    p.phase = "roll-out";
    p.t = 0;
    const wet = (look.wet || 0) > 0.3;
    for (let i = 0; i < 5; i++) {
      puff(p.X - p.dir * i * 0.8, p.d, 0.3, 0.04 * p.T.span + 0.6, R(1.6, 2.8), wet ? [0.82, 0.85, 0.88] : [0.8, 0.8, 0.78], wet ? 0.35 : 0.5, -p.dir * 0.1 * p.v, 0.5);
    }
    p.rev = isJet(p.T) && !p.tg ? 1 : 0;
  }

  // ---- paths ---------------------------------------------------------------------------------------
  function followPath(o, dt, vehicleLen = 0) {
    const pt = o.path[o.pi];
    if (!pt) return true;
    if (pt.wait !== undefined) {
      o.v = 0;
      o.waitT = (o.waitT || 0) + dt;
      if (o.waitT >= pt.wait) (o.waitT = 0), o.pi++;
      return false;
    }
    const push = pt.v < 0;
    const dx = pt.X - o.X;
    const dd = pt.d - o.d;
    const dist = Math.hypot(dx, dd);
    let want = Math.atan2(dd, dx);
    if (push) want = pt.psi ?? want + Math.PI;
    const len = vehicleLen || o.T.L;
    const rate = vehicleLen ? 2 * dt : (push ? 0.12 : 0.32) * dt * Math.min(1.6, 30 / len + 0.5);
    o.psi += clamp(angleDiff(o.psi, want), -rate, rate);
    o.v = toward(o.v, Math.abs(pt.v), 0.8 * dt);
    const travel = push ? o.psi + Math.PI : o.psi;
    const cos = Math.max(0.2, Math.cos(angleDiff(travel, Math.atan2(dd, dx))));
    const step = Math.min(dist, o.v * dt) * cos;
    o.X += Math.cos(travel) * step;
    o.d += Math.sin(travel) * step;
    // A push can't steer for its point while it turns to the point's heading: once past it, it has arrived.
    const passed = push && Math.cos(travel) * dx + Math.sin(travel) * dd < 0;
    if (dist <= Math.max(2, 1.5 * o.v * dt) || passed) {
      o.pi++;
      if (pt.stop) return true;
    }
    return o.pi >= o.path.length;
  }

  function park(p) {
    const s = p.stand;
    Object.assign(p, { kind: "park", phase: "park", v: 0, X: s.X, d: s.d, dir: s.dir, psi: s.dir > 0 ? 0 : Math.PI, land: 0, taxi: 0, path: null });
    s.free = false;
    s.claimed = false;
    s.plane = p;
  }

  // ---- flight phases ---------------------------------------------------------------------------
  function gone(p) {
    const s = L.sAt(p.d);
    const x = L.xAt(p.X, p.d);
    const y = L.yAt(p.d, p.alt);
    const len = p.T.L * s;
    const heading = Math.cos(p.psi) * (p.phase === "push" ? -1 : 1);
    // A full stop at a small field slows beyond the picture's edge, then turns and comes back.
    const turnsBack = light && !p.far && !p.tg && p.phase === "roll-out";
    if (turnsBack) return x > VW + 700 + 2 * len || x < -700 - 2 * len;
    if (heading > 0.1 && x > VW + len + 30) return true;
    if (heading < -0.1 && x < -len - 30) return true;
    return y < -40 || x > VW + 700 + 2 * len || x < -700 - 2 * len;
  }

  function backtrack(p) {
    const T = p.T;
    const ahead = p.X + p.dir * 12;
    p.phase = "back";
    p.land = 0;
    p.taxi = 1;
    p.rev = 0;
    p.path = [
      { X: ahead, d: p.d - 12, v: 5 },
      { X: p.X - p.dir * 8, d: p.d - 4, v: 5 },
      { X: edgeX(-p.dir, p.d, T.L + 200), d: p.d - 4, v: isLight(T) ? 7 : 9 },
    ];
    p.pi = 0;
  }

  function stepPlane(p, dt) {
    const T = p.T;
    const light_ = isLight(T);
    p.t += dt;
    p.beacon += dt;
    p.strobe += dt;
    const move = () => {
      p.X += p.dir * p.v * Math.cos(p.gamma) * dt;
    };
    switch (p.phase) {
      case "app": {
        move();
        p.alt = Math.max(0, (p.tdX - p.X) * p.dir * TAN3);
        if (p.alt < Math.max(2.2, 0.13 * T.span)) (p.phase = "flare"), (p.t = 0), (p.flareH = Math.max(p.alt, 0.01));
        break;
      }
      case "flare": {
        p.v -= 0.8 * dt;
        move();
        const firm = light_ ? 0.6 : 1.0;
        const sink = firm + (p.v * TAN3 - firm) * clamp(p.alt / p.flareH, 0, 1);
        p.alt -= sink * dt;
        p.pitch = toward(p.pitch, (light_ ? 7 : 5.5) * DEG, 1.2 * dt);
        if (p.alt <= 0) touchdown(p);
        break;
      }
      case "roll-out": {
        const rest = tailDragger(T) ? 0.19 : 0;
        p.pitch = p.pitch > rest ? Math.max(rest, p.pitch - 1.6 * DEG * dt) : Math.min(rest, p.pitch + 1.6 * DEG * dt);
        if (p.tg) {
          if (p.t >= p.tgDelay) (p.phase = "roll"), (p.t = 0), (p.rev = 0);
          move();
          break;
        }
        const floor = light_ ? 7 : 12;
        const dec = p.rev ? 2.6 : light_ ? 1.6 : 2.1;
        p.v = Math.max(floor, p.v - dec * dt);
        if (p.v < 35) p.rev = 0;
        if (p.v > 18) spray(p, p.rev ? 1.6 : 1, dt);
        move();
        if (light && !p.far && p.v <= (light_ ? 7.2 : 12.5)) backtrack(p);
        break;
      }
      case "line":
        if (p.t >= p.hold) (p.phase = "roll"), (p.t = 0);
        break;
      case "roll": {
        p.v += accelOf(T) * dt;
        if (tailDragger(T) && p.v > 0.45 * p.vr) p.pitch = Math.max(0, p.pitch - 6 * DEG * dt);
        spray(p, 1, dt);
        move();
        if (p.v >= p.vr) (p.phase = "rotate"), (p.t = 0);
        break;
      }
      case "rotate": {
        p.v += 2 * dt;
        const target = (light_ || T.L > 60 ? 9 : 10) * DEG;
        p.pitch = Math.min(target, p.pitch + (light_ ? 5 : 3.6) * DEG * dt);
        spray(p, 0.7, dt);
        move();
        if (target - p.pitch < 3 * DEG) (p.phase = "climb"), (p.t = 0);
        break;
      }
      case "climb": {
        p.gamma = Math.min(p.climb, p.gamma + 0.8 * p.climb * dt);
        p.v += 1.2 * dt;
        p.pitch = toward(p.pitch, p.gamma + 4 * DEG, 1.5 * dt);
        move();
        p.alt += p.v * Math.sin(p.gamma) * dt;
        if (p.t > 2.5 && !T.fixed) p.gear = Math.max(0, 1 - (p.t - 2.5) / 5);
        if (p.t > 25) p.land = Math.max(0, 1 - (p.t - 25));
        break;
      }
      case "cruise":
        move();
        break;
      default:
        if (p.path) {
          if (p.phase === "push" && p.pi === 0 && p.t < p.pushWait) break;
          const done = followPath(p, dt);
          if (p.phase === "push" && p.pi >= 2 && !p.pushDone) {
            p.pushDone = true;
            p.phase = "taxi";
            p.beaconOn = false;
            p.taxi = 1;
            if (p.tug) {
              const tug = p.tug;
              tug.plane = null;
              const side = Math.cos(p.psi) >= 0 ? 1 : -1;
              tug.path = [{ X: tug.X + side * 20, d: tug.d - 30, v: 4 }, { X: edgeX(tug.X < 0 ? -1 : 1, tug.d - 30, 80), d: tug.d - 30, v: 8 }];
              tug.pi = 0;
              p.tug = null;
            }
          }
          if (done) {
            if (p.stand && p.path[p.path.length - 1].stop === "stand" && p.pi >= p.path.length) park(p);
            else p.path = null;
          }
        } else {
          p.X += Math.cos(p.psi) * p.v * dt;
          p.d += Math.sin(p.psi) * p.v * dt;
        }
    }
    if (p.phase !== "park" && p.kind !== "park" && gone(p)) release(p);
  }

  function release(p) {
    p.on = false;
    if (p.stand && p.stand.claimed && p.stand.plane !== p) p.stand.claimed = false;
    if (p.tug) (p.tug.plane = null), (p.tug.on = false);
  }

  function stepVehicle(v, dt) {
    v.beacon += dt;
    if (v.plane) {
      const p = v.plane;
      const reach = noseToMain(p.T) + v.L / 2 + 0.5;
      v.X = p.X + Math.cos(p.psi) * reach;
      v.d = p.d + Math.sin(p.psi) * reach;
      v.psi = p.psi + Math.PI;
      v.v = p.v;
      return;
    }
    if (v.path) {
      if (followPath(v, dt, v.L)) v.on = false;
      return;
    }
    if (v.stopX !== null && (v.stopX - v.X) * Math.cos(v.psi) <= 0) {
      v.stopT -= dt;
      if (v.stopT > 0) return;
      v.stopX = null;
    }
    v.X += Math.cos(v.psi) * v.v * dt;
    const x = L.xAt(v.X, v.d);
    if (x < -60 || x > VW + 60) v.on = false;
  }

  function stepPuff(f, dt) {
    f.age += dt;
    if (f.age >= f.life) return void (f.on = false);
    f.vx -= f.vx * Math.min(1, 1.5 * dt);
    f.vy -= f.vy * Math.min(1, 0.8 * dt);
    f.X += (f.vx + (look.windDir || 0) * (look.wind || 0) * 4) * dt;
    f.alt += f.vy * dt;
    f.r = (1 + 1.6 * f.age) * f.r0;
  }

  // ---- lightning -----------------------------------------------------------------------------
  function walkBolt(x, y0, y1, width, depth, limit) {
    let y = y0;
    while (y < y1) {
      const seg = take(W.segments);
      if (!seg) return;
      const step = R(1.5, 4.5);
      const nx = x + (rand() - 0.5) * 1.4 * step;
      Object.assign(seg, { on: true, x0: x, y0: y, x1: nx, y1: y + step, w: width });
      x = nx;
      y += step;
      if (depth < 2 && rand() < 0.12) walkBolt(x, y, Math.min(limit, y + R(5, 18)), width * 0.55, depth + 1, limit);
    }
  }

  W.stepLightning = (dt) => {
    const Lg = W.lightning;
    const bolt = look.bolt || 0;
    if (bolt < 0.05) {
      Lg.strokes = [];
      Lg.flash = 0;
      for (const s of W.segments) s.on = false;
      return;
    }
    Lg.next -= dt;
    for (const s of Lg.strokes) s.age += dt;
    if (Lg.next <= 0) {
      Lg.next = R(2.5, 11) / bolt;
      const base = look.base || 50;
      Lg.x = R(20, 340);
      Lg.y = R(5, Math.max(10, base));
      const n = 1 + Math.floor(rand() * 3.5);
      Lg.strokes = [];
      let at = 0;
      for (let i = 0; i < n; i++) {
        Lg.strokes.push({ age: -at, len: R(0.05, 0.12), amp: R(0.5, 1) });
        at += R(0.06, 0.2);
      }
      for (const s of W.segments) s.on = false;
      if (rand() < 0.4) walkBolt(Lg.x, Math.max(Lg.y, base - 6), L.hy + R(-2, 3), 0.9, 0, L.hy + 3);
    }
    Lg.flash = 0;
    for (const s of Lg.strokes) {
      if (s.age < 0 || s.age > 3 * s.len) continue;
      const rise = Math.min(1, s.age / 0.015);
      Lg.flash = Math.max(Lg.flash, s.amp * Math.exp(-s.age / s.len) * rise);
    }
  };

  // ---- the still frame -----------------------------------------------------------------------
  W.placeForStill = (p) => {
    const h = half(p.d);
    if (p.kind === "dep") {
      Object.assign(p, { phase: "climb", gamma: p.climb, X: p.dir * 0.1 * h, alt: 0.35 * h * Math.tan(p.climb), pitch: p.climb + 4 * DEG,
        gear: isLight(p.T) ? 1 : 0.6, v: 1.15 * p.vr, t: 3 });
    } else {
      p.tdX = p.dir * 0.35 * h;
      p.X = p.tdX - p.dir * 0.55 * h;
      p.alt = (p.tdX - p.X) * p.dir * TAN3;
      p.phase = "app";
    }
  };

  // ---- time ----------------------------------------------------------------------------------
  W.substep = (dt) => {
    W.time += dt;
    W.schedule();
    for (const p of W.planes) if (p.on) stepPlane(p, dt);
    for (const v of W.vehicles) if (v.on) stepVehicle(v, dt);
    for (const f of W.puffs) if (f.on) stepPuff(f, dt);
    W.stepLightning(dt);
    if (W.onSubstep) W.onSubstep(W, dt);
  };
  W.step = (dt) => {
    let left = dt;
    while (left > 1e-9) {
      const h = Math.min(STEP, left);
      W.substep(h);
      left -= h;
    }
  };

  W.clear = () => {
    for (const p of W.planes) if (p.on && p.kind !== "park") release(p);
    for (const v of W.vehicles) v.on = false;
    W.held = true;
    W.last = W.time;
  };
  W.resume = () => {
    W.held = false;
    W.next = W.time;
  };

  W.simulate = (seconds) => {
    const from = { ...W.counts };
    const gapsFrom = W.gapCount;
    W.step(seconds);
    const counts = {};
    for (const [k, n] of Object.entries(W.counts)) if (n - (from[k] || 0) > 0) counts[k] = n - (from[k] || 0);
    const fresh = Math.min(W.gapCount - gapsFrom, W.gaps.length);
    const gaps = fresh > 0 ? W.gaps.slice(W.gaps.length - fresh) : [];
    const n = Object.values(counts).reduce((s, x) => s + x, 0);
    const round = (x) => Math.round(x * 10) / 10;
    return {
      counts, n,
      meanGap: gaps.length ? round(gaps.reduce((s, g) => s + g, 0) / gaps.length) : 0,
      maxGap: gaps.length ? round(Math.max(...gaps)) : 0,
    };
  };

  W.newPlane = newPlane;
  W.rand = () => rand();
  return W;
}
