// The terminal window the weather scene is seen through: drops landing, joining, growing in mist
// and sliding down in jerks, beads and films left behind, snowflakes sitting and melting. Plain
// arrays stepped without a GPU; the scene turns them into drop instances every frame.

// What lands on the glass in each weather: drops a second, radius range, slide radius, most drops,
// growth from mist, slide speed, condensation, out-of-focus, flakes a second.
const row = (rate, r0, r1, stick, cap, grow, speed, mist, focus, flakes) => ({ rate, r: [r0, r1], stick, cap, grow, speed, mist, focus, flakes });
export const GLASSY = {
  drizzle: row(60, 0.45, 1.2, 3.4, 900, 0.018, 0.9, 0, 0.2, 0),
  rain: row(24, 0.8, 2.4, 3.3, 650, 0, 1, 0, 0.36, 0),
  heavy: row(42, 0.9, 2.8, 3.2, 750, 0, 1.15, 0, 0.45, 0),
  storm: row(36, 1.1, 3.2, 3.6, 700, 0, 1.55, 0, 0.42, 0),
  snow: row(0, 0.6, 1.2, 3.2, 500, 0, 0.8, 0, 0.12, 5),
  fog: row(9, 0.35, 0.9, 3.1, 600, 0.042, 0.75, 0.62, 0.04, 0),
};

export const MAX_DROPS = 1600;
export const MAX_WIPES = 200;
export const DROP_FLOATS = 8;
export const SIT = 0;
export const SLIDE = 1;
export const FLAKE = 2;
export const FILM = 3;

const SW = 64;
const SH = 36;
const CELL = 8;
const GW = 48;
const GH = 27;
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

export function createGlass(rand) {
  const f32 = () => new Float32Array(MAX_DROPS);
  const sticky = new Float32Array(SW * SH);
  for (let i = 0; i < sticky.length; i++) sticky[i] = rand();
  return {
    n: 0, x: f32(), y: f32(), r: f32(), v: f32(), kind: new Uint8Array(MAX_DROPS), age: f32(), life: f32(),
    slide: f32(), run: f32(), lean: f32(), film: f32(), gone: new Uint8Array(MAX_DROPS),
    sticky, head: new Int32Array(GW * GH), next: new Int32Array(MAX_DROPS),
  };
}

// The stickiness field, read bilinearly and clamped to its table.
export function stickAt(G, x, y) {
  const u = clamp((x + 10) / 6, 0, SW - 1);
  const v = clamp((y + 10) / 6, 0, SH - 1);
  const i = Math.min(SW - 2, Math.floor(u));
  const j = Math.min(SH - 2, Math.floor(v));
  const fx = u - i;
  const fy = v - j;
  const s = G.sticky;
  const a = s[j * SW + i] + (s[j * SW + i + 1] - s[j * SW + i]) * fx;
  const b = s[(j + 1) * SW + i] + (s[(j + 1) * SW + i + 1] - s[(j + 1) * SW + i]) * fx;
  return a + (b - a) * fy;
}

export const wipeGlass = (G) => { G.n = 0; };

const cellOf = (x, y) => clamp(Math.floor((x + 10) / CELL), 0, GW - 1) + clamp(Math.floor((y + 10) / CELL), 0, GH - 1) * GW;

function index(G) {
  G.head.fill(-1);
  for (let i = 0; i < G.n; i++) {
    const c = cellOf(G.x[i], G.y[i]);
    G.next[i] = G.head[c];
    G.head[c] = i;
  }
}

function add(G, kind, x, y, r, slide) {
  if (G.n >= MAX_DROPS) return -1;
  const i = G.n++;
  G.x[i] = x; G.y[i] = y; G.r[i] = r; G.v[i] = 0; G.kind[i] = kind; G.age[i] = 0; G.life[i] = 0;
  G.slide[i] = slide; G.run[i] = 0; G.lean[i] = 0; G.film[i] = 0; G.gone[i] = 0;
  const c = cellOf(x, y);
  G.next[i] = G.head[c];
  G.head[c] = i;
  return i;
}

// Calls fn(j) for every drop in the cell of (x, y) and its eight neighbours; fn answering true stops.
function near(G, x, y, fn) {
  const cx = clamp(Math.floor((x + 10) / CELL), 0, GW - 1);
  const cy = clamp(Math.floor((y + 10) / CELL), 0, GH - 1);
  for (let gy = Math.max(0, cy - 1); gy <= Math.min(GH - 1, cy + 1); gy++) {
    for (let gx = Math.max(0, cx - 1); gx <= Math.min(GW - 1, cx + 1); gx++) {
      for (let j = G.head[gy * GW + gx]; j >= 0; j = G.next[j]) if (fn(j)) return;
    }
  }
}

const wet = (G, j) => !G.gone[j] && (G.kind[j] === SIT || G.kind[j] === SLIDE);

function land(G, R, row, x, y, r) {
  let hit = -1;
  near(G, x, y, (j) => {
    if (!wet(G, j) || Math.hypot(G.x[j] - x, G.y[j] - y) >= 0.85 * (G.r[j] + r)) return false;
    hit = j;
    return true;
  });
  if (hit >= 0) {
    const a = G.r[hit] ** 2;
    const b = r * r;
    G.x[hit] = (G.x[hit] * a + x * b) / (a + b);
    G.y[hit] = (G.y[hit] * a + y * b) / (a + b);
    G.r[hit] = Math.sqrt(a + b);
    return;
  }
  if (G.n < row.cap) add(G, SIT, x, y, r, row.stick * R(0.75, 1.3) * (0.85 + 0.4 * stickAt(G, x, y)));
}

// Moves the glass on by dt seconds in the weather's row (null: dry), wind 0..1 from windDir ±1.
export function stepGlass(G, row, dt, rand, wind = 0.2, windDir = -1, gust = 0.5) {
  const R = (a, b) => a + (b - a) * rand();
  const dry = !row || (!row.rate && !row.flakes);
  const cap = row ? row.cap : 0;
  index(G);
  if (!dry) {
    for (let count = row.rate * dt; count > 0; count -= 1) {
      if (rand() >= Math.min(1, count)) continue;
      const [r0, r1] = row.r;
      const r = rand() < 0.35 ? R(0.5, 1) * r0 : r0 + (r1 - r0) * rand() ** 1.5;
      land(G, R, row, R(-6, 366), R(-6, 196), r);
    }
    for (let count = row.flakes * dt * (0.6 + wind); count > 0; count -= 1) {
      if (rand() >= Math.min(1, count)) continue;
      if (G.n >= row.cap) continue;
      const i = add(G, FLAKE, R(-4, 364), R(-4, 194), R(1.2, 2.8), row.stick * R(0.8, 1.3));
      if (i >= 0) (G.life[i] = R(1.5, 6)), (G.lean[i] = rand() * Math.PI * 2);
    }
  }
  const room = dry ? 400 : 1.5 * cap;
  const n0 = G.n;
  for (let i = 0; i < n0; i++) {
    if (G.gone[i]) continue;
    const k = G.kind[i];
    if (k === FILM) {
      G.age[i] += dt;
      if (G.age[i] > G.life[i]) G.gone[i] = 1;
      continue;
    }
    if (k === FLAKE) {
      G.age[i] += dt;
      if (G.age[i] > G.life[i]) (G.kind[i] = SIT), (G.r[i] *= 0.45), (G.age[i] = 0), (G.lean[i] = 0);
      continue;
    }
    if (dry) G.r[i] -= (G.r[i] >= 0.8 ? 0.02 : 0.05) * dt;
    else if (row.grow > 0) { if (k === SIT) G.r[i] += row.grow * dt * (0.5 + stickAt(G, G.x[i], G.y[i])); }
    else if (k === SIT && G.r[i] < 0.7) G.r[i] -= 0.004 * dt;
    if (G.r[i] < 0.22) {
      G.gone[i] = 1;
      continue;
    }
    if (k === SIT) {
      if (G.r[i] > G.slide[i]) (G.kind[i] = SLIDE), (G.v[i] = 0);
      continue;
    }
    slideOn(G, i, row, dt, R, wind, windDir, gust, room);
  }
  compact(G);
}

function slideOn(G, i, row, dt, R, wind, windDir, gust, room) {
  let r = G.r[i];
  const x = G.x[i];
  const below = stickAt(G, x, G.y[i] + r);
  const speed = row ? row.speed : 1;
  const target = (6 + 26 * clamp((r - 0.6 * G.slide[i]) / G.slide[i], 0, 2)) * speed * (below > 0.78 ? 0.08 : 1.25 - below);
  G.v[i] += (target - G.v[i]) * Math.min(1, 5 * dt);
  const dy = G.v[i] * dt;
  const pull = stickAt(G, x - 1.5, G.y[i] + 2) - stickAt(G, x + 1.5, G.y[i] + 2);
  const dx = (windDir * wind * 0.55 * (0.7 + 0.6 * gust) + pull * 2.2) * dy;
  G.y[i] += dy;
  G.x[i] += dx;
  G.lean[i] = dy > 1e-6 ? dx / dy : 0;
  G.run[i] += dy;
  G.film[i] += dy;
  if (G.n < room && G.film[i] >= 1.6 * r) {
    const f = add(G, FILM, G.x[i], G.y[i] - 1.6 * r, 0.42 * r, Infinity);
    if (f >= 0) G.life[f] = R(1.6, 3.2);
    G.film[i] = 0;
  }
  if (G.n < room && G.run[i] >= (0.6 + 0.9 * stickAt(G, 3.1 * G.x[i], 2.3 * G.y[i])) * r) {
    const b = R(0.16, 0.33) * r;
    add(G, SIT, G.x[i] + R(-0.3, 0.3) * r, G.y[i] - 1.05 * r, b, Infinity);
    r = G.r[i] = Math.sqrt(Math.max(0.01, r * r - 0.85 * b * b));
    G.run[i] = 0;
  }
  if (r < 0.55 * G.slide[i]) {
    G.kind[i] = SIT;
    G.v[i] = 0;
    G.slide[i] *= 1.15;
    return;
  }
  near(G, G.x[i], G.y[i], (j) => {
    if (j === i || !wet(G, j)) return false;
    const rj = G.r[j];
    if (Math.hypot(G.x[j] - G.x[i], G.y[j] - G.y[i]) >= 0.78 * (G.r[i] + rj)) return false;
    if (G.y[j] < G.y[i] - 0.6 * G.r[i] && rj < 0.4 * G.r[i]) return false;
    G.r[i] = Math.sqrt(G.r[i] ** 2 + rj * rj);
    if (G.kind[j] === SLIDE) G.v[i] = Math.max(G.v[i], G.v[j]);
    G.gone[j] = 1;
    return false;
  });
  if (G.y[i] - G.r[i] > 196) G.gone[i] = 1;
}

const FIELDS = ["x", "y", "r", "v", "kind", "age", "life", "slide", "run", "lean", "film"];

function compact(G) {
  let w = 0;
  for (let i = 0; i < G.n; i++) {
    if (G.gone[i]) continue;
    if (w !== i) for (const f of FIELDS) G[f][w] = G[f][i];
    G.gone[w] = 0;
    w++;
  }
  G.n = w;
}

// The drop instances (x, y, x-radius, y-radius; kind, whiteness, turn, size for depth) and, while
// the glass mists, the wipes sliders make; answers how many of each were written.
export function buildDrops(G, out, wipes, mist = 0) {
  let nw = 0;
  for (let i = 0; i < G.n; i++) {
    const o = i * DROP_FLOATS;
    const k = G.kind[i];
    const r = G.r[i];
    let rx = r, ry = r, y = G.y[i], turn = 0, white = 0;
    if (k === SLIDE) {
      const st = clamp(G.v[i] / 30, 0, 0.7);
      ry = r * (1 + 0.9 * st);
      rx = r * (1 - 0.12 * st);
      turn = -0.8 * Math.atan(G.lean[i]);
      if (mist > 0.02 && nw < MAX_WIPES) {
        const q = nw++ * DROP_FLOATS;
        wipes[q] = G.x[i]; wipes[q + 1] = y; wipes[q + 2] = 1.35 * r; wipes[q + 3] = 1.6 * r;
        wipes[q + 4] = 4; wipes[q + 5] = 0; wipes[q + 6] = turn; wipes[q + 7] = 0;
      }
    } else if (k === SIT) {
      ry = 0.94 * r;
      y += 0.04 * r;
    } else if (k === FILM) {
      rx = (0.35 + 0.65 * clamp(1 - G.age[i] / G.life[i], 0, 1)) * r;
      ry = 2.1 * r;
    } else {
      const life = G.life[i];
      white = 0.95 * clamp(1 - Math.max(0, G.age[i] - 0.7 * life) / (0.3 * life), 0, 1);
      turn = G.lean[i];
    }
    out[o] = G.x[i]; out[o + 1] = y; out[o + 2] = rx; out[o + 3] = ry;
    out[o + 4] = k; out[o + 5] = white; out[o + 6] = turn; out[o + 7] = k === FILM ? 0 : clamp(r / 6, 0, 1);
  }
  return { drops: G.n, wipes: nw };
}
