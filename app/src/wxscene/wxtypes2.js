// The second half of the drawn airliners: their records, the types made from them by plugs, the
// classes, fleet families and ICAO designators they stand for, and the turboprop's engine
// painters. wxplanes.js imports this module, never the other way.
import { FIGURES } from "./wxfigures.js";

const OWN2 = ["b738", "b38m", "b789", "b788", "b78x", "a333", "a332", "a339", "at76", "dh8d", "e295", "crj9", "dh8c", "b752", "b753", "b763", "b764", "b744", "b748", "a388"];
export const SPECS2 = Object.fromEntries(OWN2.map((key) => [key, FIGURES[key]]));

const r4 = (v) => Math.round(v * 1e4) / 1e4;
const at = (L) => (m) => r4(m / L);

// A window row cut round a door at [from, to] metres.
const cutRow = (rows, i, f, a, b) => [...rows.slice(0, i), [rows[i][0], f(a)], [f(b), rows[i][1]], ...rows.slice(i + 1)];

function nineHundred(base, stretch) {
  const T = stretch(base, [[9.6, 1.57], [24.0, 1.07]], 14);
  const f = at(T.L);
  T.exits = [...T.exits, [f(26.7), 2.75, 0.76, 1.5]];
  T.win.rows = cutRow(T.win.rows, T.win.rows.length - 1, f, 26.2, 27.2);
  return Object.assign(T, { vr: 80, vapp: 76 });
}

export const DERIVED2 = {
  b737(S, stretch) {
    const T = stretch(S.b738, [[9.6, -3.0], [23.0, -2.84]], 14);
    const f = at(T.L);
    T.exits = T.exits.slice(1);
    T.win.rows = [[f(6.2), f(14.3)], [f(15.4), f(24.45)]];
    return Object.assign(T, { name: "Boeing 737-700", vr: 72, vapp: 70 });
  },
  b739: (S, stretch) => Object.assign(nineHundred(S.b738, stretch), { name: "Boeing 737-900ER" }),
  b39m: (S, stretch) => Object.assign(nineHundred(S.b38m, stretch), { name: "Boeing 737 MAX 9" }),
  b38m2(S) {
    const T = structuredClone(S.b38m);
    delete T._side;
    const f = at(T.L);
    T.exits = [...T.exits, [f(25.2), 2.75, 0.76, 1.5]];
    T.win.rows = cutRow(T.win.rows, T.win.rows.length - 1, f, 24.75, 25.65);
    return Object.assign(T, { name: "Boeing 737-8-200" });
  },
  b772(S, stretch) {
    const T = stretch(S.b77w, [[17.8, -5.33], [49.0, -4.8]], 25);
    const f = at(T.L);
    const d = T.doors;
    T.doors = [d[0], d[1], [f(36.32), ...d[2].slice(1)], [f(49.53), ...d[4].slice(1)]];
    T.wing.le = [T.wing.le[0], T.wing.le[1], f(44.3), 7.3];
    T.wing.te = [T.wing.te[0], T.wing.te[1], f(46.3), 7.3];
    T.tip = ["M", f(44.1), 7.22, "L", f(46.3), 7.26, "L", f(46.3), 7.36, "L", f(44.3), 7.34];
    for (const k of ["d", "dIn", "dOut", "core"]) T.eng[k] = Math.round(T.eng[k] * 0.93 * 100) / 100;
    T.end.wing = [...T.end.wing.filter((s) => s[0] <= 30.0), [30.465, 7.28, 7.46]];
    delete T.end.tip;
    T.end.tipTop = 7.46;
    T.end.engW = T.end.engW * 0.93;
    return Object.assign(T, { name: "Boeing 777-200ER", span: 60.93, vr: 80, vapp: 72 });
  },
  bcs1(S, stretch) {
    const T = stretch(S.bcs3, [[9.0, -2.15], [22.0, -1.58]], 14);
    const f = at(T.L);
    const crown = 5.44;
    const k = (11.64 - crown) / (11.66 - crown);
    const lower = (y) => (y > crown ? Math.round((crown + (y - crown) * k) * 100) / 100 : y);
    T.fin = mapNumbers(T.fin, (v, isX) => (isX ? v : lower(v)));
    T.rudder = [T.rudder[0], lower(T.rudder[1]), T.rudder[2], lower(T.rudder[3])];
    T.end.fin = T.end.fin.map(([y, w]) => [lower(y), w]);
    T.doors = [T.doors[0], [f(26.11), ...T.doors[1].slice(1)]];
    T.holds = [[f(7.15), ...T.holds[0].slice(1)], [f(21.78), ...T.holds[1].slice(1)]];
    T.win.rows = [T.win.rows[0], [T.win.rows[1][0], f(25.07)]];
    return Object.assign(T, { name: "Airbus A220-100", H: 11.64, vr: 70, vapp: 64 });
  },
  crj7(S, stretch) {
    const base = S.crj9;
    const plugs = [[11.0, -2.23], [23.0, -1.68]];
    const T = stretch(base, plugs, 14);
    const f = at(T.L);
    const w = (m) => f(m - 2.23);
    // The rear engines hang on the fuselage, so both plugs move them.
    const all = stretch({ ...base, eng: { ...base.eng } }, plugs, Infinity);
    T.eng.x = all.eng.x;
    T.exits = [T.exits[1]];
    T.holds = [T.holds[0], T.holds[2]];
    T.wing.le = [T.wing.le[0], T.wing.le[1], w(21.5), 1.98];
    T.wing.te = [T.wing.te[0], T.wing.te[1], w(22.81), 2.03];
    T.tip = ["M", w(21.65), 2.0, "L", w(22.72), 3.25, "L", w(23.2), 3.25, "L", w(23.0), 2.5, "L", w(22.81), 2.03];
    T.end.tipTop = 3.25;
    T.end.wing = [...T.end.wing.filter((s) => s[0] <= 10.9), [11.2, 1.84, 2.01]];
    T.end.tip = [[11.1, 1.9], [11.3, 2.0], [11.38, 2.3], [11.46, 2.6], [11.53, 2.9], [11.62, 3.25], [11.56, 3.25], [11.47, 2.9], [11.4, 2.6], [11.31, 2.3], [11.22, 2.05], [11.0, 1.98]];
    const pw = [[15.6, 1.345], [15.78, 1.6], [16.02, 2], [16.6, 3], [17.18, 4], [17.75, 5], [18.9, 7], [20.07, 9], [21.19, 11], [21.45, 11.3], [22.2, 11.5], [22.72, 11.62], [23.2, 11.62], [23.0, 11.45], [22.81, 11.3], [22.59, 11], [22.05, 9], [21.48, 7], [20.88, 5], [20.75, 4], [20.7, 3], [20.65, 2], [20.62, 1.345]];
    T.plan.wing = pw.flatMap(([m, z], i) => [i ? "L" : "M", w(m), z]);
    T.lamps.nav = [w(22.9), 2.05];
    return Object.assign(T, { name: "Bombardier CRJ700", span: 23.24, vr: 70, vapp: 66 });
  },
  a321(S, stretch) {
    const T = stretch(S.a320, [[8, 4.27], [23.5, 2.67]]);
    const f = at(T.L);
    T.top = structuredClone(S.a21n.top);
    T.bot = structuredClone(S.a21n.bot);
    T.doors = [[5.02, 3.36], [13.84, 3.38], [24.79, 3.4], [36.58, 3.42]].map(([m, sill]) => [f(m), sill, 0.86, 1.9]);
    T.exits = [];
    T.win = { y: 4.4, w: 0.23, h: 0.33, pitch: 0.533, rows: [[f(6.1), f(13.0)], [f(14.7), f(24.0)], [f(25.6), f(35.8)]] };
    return Object.assign(T, { name: "Airbus A321ceo", cls: "nb", vr: 77, vapp: 71, climb: 8.5, rot: 12, acc: 2.1, gearT: 10 });
  },
};

// Every x number (isX true) and y number of a path through fn.
export function mapNumbers(path, fn) {
  let n = 0;
  return path.map((v) => {
    if (typeof v === "string") {
      n = 0;
      return v;
    }
    return fn(v, n++ % 2 === 0);
  });
}

export const CLASSES2 = {
  nb: { b738: 2.6, b38m: 1.4, a321: 1.5, b737: 1.0, b739: 0.6, b39m: 0.3, b752: 0.4, b753: 0.1, bcs1: 0.25 },
  wide: { b789: 0.9, b788: 0.6, b78x: 0.3, a333: 0.7, a332: 0.5, a339: 0.3, b763: 0.6, b764: 0.05, b772: 0.5 },
  atr: { at76: 1, dh8d: 0.5, dh8c: 0.25 },
  crj: { crj9: 1, crj7: 1.2, e295: 0.6 },
  jumbo: { b744: 1, b748: 0.5 },
  super: { a388: 1 },
};

const each = (names, row) => Object.fromEntries(names.map((n) => [n, row]));
export const FAMILIES2 = {
  B737: { b738: 3, b38m: 2, b737: 2, b739: 1, b39m: 0.4 },
  B757: { b752: 9, b753: 1 },
  B767: { b763: 8, b764: 0.6 },
  B787: { b789: 6.2, b788: 3.8, b78x: 1.2 },
  A330: { a333: 5.2, a332: 4.0, a339: 2.0 },
  B747: { b744: 2, b748: 1 },
  A380: { a388: 1 },
  CRJ: { crj9: 5, crj7: 6 },
  ...each(["EJET", "E2"], { e295: 1 }),
  ...each(["ATR42", "ATR72"], { at76: 1 }),
  DASH8: { dh8c: 1 },
  Q400: { dh8d: 1 },
  ...each(["MD80", "DC9", "C919", "TU134", "TU154", "TU204"], { nb0: 1 }),
  ...each(["A300", "A310", "A340", "MD11"], { wide0: 1 }),
  ...each(["ERJ", "BAE146", "FOKKER", "SSJ", "ARJ21", "AN148", "J328", "B717", "YAK42"], { crj: 1 }),
  ...each(["SAAB", "F50", "ATP", "AN24", "AN140", "IL114", "D328", "DHC7", "E120", "SH36"], { atr: 1 }),
  ...each(["C208", "DHC6", "L410", "Y12", "E110", "JETSTREAM", "METRO", "B1900", "D228"], { kingair: 1 }),
  BN2: { twin: 1 },
};

const DESIGNATORS = {
  bcs1: "BCS1", bcs3: "BCS3", a320: "A318 A319 A320", a321: "A321", a20n: "A19N A20N", a21n: "A21N", a332: "A332",
  a333: "A333 A342 A343", a339: "A338 A339", a359: "A359 A35K A345 A346", b737: "B732 B733 B735 B736 B737 B37M",
  b738: "B734 B738", b739: "B739", b38m: "B38M", b39m: "B39M B3XM", b752: "B752", b753: "B753", b763: "B762 B763",
  b764: "B764", b772: "B772 B77L", b77w: "B773 B77W", b744: "B742 B743 B74S B744", b748: "B748", a388: "A388",
  b788: "B788", b789: "B789", b78x: "B78X", at76: "AT43 AT45 AT46 AT72 AT75 AT76 SF34 SB20", dh8c: "DH8A DH8B DH8C",
  dh8d: "DH8D", crj7: "CRJ1 CRJ2 CRJ7 E135 E145 F70", crj9: "CRJ9 CRJX B712 F100", e295: "E170 E75L E75S E190 E195 E290 E295",
};
export const KINDS2 = Object.fromEntries(Object.entries(DESIGNATORS).flatMap(([type, list]) => list.split(" ").map((d) => [d, type])));
export const KINDS2_AIRLINE = each(["RYR", "RYS", "MAY"], { B38M: "b38m2" });

// The turboprop's engine from the side; X turns a fraction of the length into the side frame's metres.
export function propSide(T, pen, X, still) {
  const E = T.eng;
  const { dia, spinner } = E.prop;
  const R = dia / 2;
  const x = X;
  const px = x(E.x[1]);
  const side = mapNumbers(E.nacelle, (v, isX) => (isX ? x(v) : v));
  pen.fill(side, pen.grad(0, E.low + E.d, 0, E.low, [[0, 0.95], [0.3, 0.88], [0.75, 0.66], [1, 0.5]]), { e: 1 });
  if (E.exhaust) {
    const [ef, ey, el, eh] = E.exhaust;
    pen.fill(pen.oval(x(ef), ey, el / 2, eh / 2), 0.16);
  }
  const sr = spinner[1] / 2;
  if (still) {
    pen.fill(pen.rect(px - 0.06, E.y + 0.8 * sr, 0.12, 0.87 * R - 0.8 * sr), 0.14);
    pen.fill(pen.rect(px - 0.06, E.y - 0.87 * R, 0.12, 0.87 * R - 0.8 * sr), 0.14);
    pen.fill(pen.oval(px, E.y, 0.055, 0.12), 0.14);
  } else {
    pen.glaze(pen.oval(px, E.y, 0.08 * R, R), 0.28, 0.32);
    pen.glaze(pen.oval(px, E.y, 0.035 * R, 0.98 * R), 0.2, 0.3);
  }
  const tip = x(E.x[0]);
  const back = px - 0.05;
  pen.fill(["M", back, E.y + sr, "C", back + 0.4 * (tip - back), E.y + sr, tip, E.y + 0.3 * sr, tip, E.y, "C", tip, E.y - 0.3 * sr, back + 0.4 * (tip - back), E.y - sr, back, E.y - sr], pen.grad(0, E.y + sr, 0, E.y - sr, [[0, 0.9], [0.35, 1], [1, 0.5]]), { e: 1 });
}

// The turboprop's engine end on, s = ±1 the side, the wing's underside at wingUnder.
export function propEnd(T, pen, s, tail, still, wingUnder) {
  const E = T.eng;
  const z = s * E.lat;
  const R = E.prop.dia / 2;
  const hw = E.w / 2;
  const top = wingUnder + 0.1;
  const nacelle = () => {
    pen.fill(pen.oval(z, (top + E.low) / 2, hw, (top - E.low) / 2), pen.grad(-hw + z, 0, hw + z, 0, [[0, 0.95], [0.3, 1], [0.7, 0.72], [1, 0.5]]), { e: 1 });
    if (tail) pen.fill(pen.oval(z, E.low + 0.25 * (top - E.low), 0.5 * hw, 0.12 * (top - E.low)), 0.18);
    else if (E.intake) pen.fill(pen.oval(z, E.y - E.prop.spinner[1] / 2 - E.intake / 2, 0.45 * hw, E.intake / 2), 0.15);
  };
  const propeller = () => {
    if (still) {
      const n = E.prop.blades;
      for (let i = 0; i < n; i++) {
        const a = Math.PI / 2 + 0.2 + (i * 2 * Math.PI) / n;
        const c = Math.cos(a);
        const d = Math.sin(a);
        const w = 0.09;
        pen.fill(["M", z - d * w, E.y + c * w, "L", z + c * R - d * w * 0.6, E.y + d * R + c * w * 0.6, "L", z + c * R + d * w * 0.6, E.y + d * R - c * w * 0.6, "L", z + d * w, E.y - c * w], 0.16);
      }
    } else {
      pen.glaze(pen.oval(z, E.y, R, R), 0.32, 0.22);
      pen.glaze(pen.oval(z, E.y, 0.62 * R, 0.62 * R), 0.3, 0.12);
    }
  };
  if (tail) {
    propeller();
    nacelle();
  } else {
    nacelle();
    propeller();
    const sr = E.prop.spinner[1] / 2;
    pen.fill(pen.oval(z, E.y, sr, sr), pen.grad(0, E.y + sr, 0, E.y - sr, [[0, 1], [1, 0.62]]), { e: 1 });
  }
}
