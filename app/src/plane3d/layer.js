// The followed plane drawn as a 3D model on the map, a custom layer at its true size, place,
// heading, pitch and bank; its 2D marker fades out as the model grows past it. No timer: a frame
// is asked for only when what is drawn changes. The model, paint and renderer are loaded only once
// the map is close enough for a model to be worth drawing.

export const FADE_PX = [30, 50];
export const SUN_DEG = 0.5;
export const AWAY_LENGTHS = 2;

const RAD = Math.PI / 180;
const KIND_MODEL = { single: "single", twinprop: "twin", bizjet: "bizjet", jet: "narrowbody", wide: "widebody", quad: "quad", heli: "heli" };
const clamp = (v, a, b) => Math.min(b, Math.max(a, v));
const smoothstep = (a, b, x) => {
  const t = clamp((x - a) / (b - a), 0, 1);
  return t * t * (3 - 2 * t);
};
const finite = (v) => typeof v === "number" && Number.isFinite(v);
const text = (v) => (typeof v === "string" ? v.slice(0, 64) : "");
const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const add = (a, b) => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
const scale = (a, k) => [a[0] * k, a[1] * k, a[2] * k];

// A plane record from a reading or the site, its numbers made safe: no finite place or heading is
// no plane; a pitch, bank or height that isn't finite is unknown.
export function cleanPlane(p) {
  if (!p || typeof p !== "object" || !Array.isArray(p.at)) return null;
  const [lon, lat] = p.at;
  if (!finite(lon) || !finite(lat) || Math.abs(lat) > 90 || !finite(p.heading)) return null;
  const flag = (v) => (typeof v === "boolean" ? v : null);
  return {
    at: [lon, lat], heading: p.heading,
    pitch: finite(p.pitch) ? p.pitch : null, bank: finite(p.bank) ? p.bank : null, aglFt: finite(p.aglFt) ? p.aglFt : null,
    onGround: flag(p.onGround), gearDown: flag(p.gearDown),
    code: text(p.code), kind: text(p.kind), callsign: text(p.callsign), airline: text(p.airline), registration: text(p.registration),
    marker: p.marker && typeof p.marker === "object" && p.marker.children ? p.marker : null,
  };
}

// Whether what is drawn would change from plane a to plane b.
export function planeChanged(a, b) {
  if (!a || !b) return true;
  if (a.at[0] !== b.at[0] || a.at[1] !== b.at[1]) return true;
  for (const k of ["heading", "pitch", "bank", "onGround", "gearDown", "code", "kind", "callsign", "registration", "marker"]) if (a[k] !== b[k]) return true;
  return Math.abs((a.aglFt ?? 0) - (b.aglFt ?? 0)) > 3;
}

// The type drawn for a plane: the airline's own exception, else the designator's type, if built;
// else a built type keyed by the designator; else its kind's generic model.
export function typeFor(plane, { BUILT, KINDS2, KINDS2_AIRLINE, airlineOf }) {
  const code = plane.code.trim().toUpperCase();
  const airline = airlineOf(plane.callsign, plane.airline);
  const t = (airline && KINDS2_AIRLINE[airline] && KINDS2_AIRLINE[airline][code]) || KINDS2[code];
  if (t && BUILT.has(t)) return t;
  const low = code.toLowerCase();
  if (low && BUILT.has(low)) return low;
  return KIND_MODEL[plane.kind] || "narrowbody";
}

// Where the model stands: its rotation (columns: the model's x, y and z in the map's east, up and
// south), the point it turns about, how far up it is moved, and its reference point's height.
export function poseOf(plane, model) {
  const agl = plane.aglFt;
  const standing = plane.pitch === null && plane.onGround !== false && !(agl !== null && agl > 50);
  const h = plane.heading * RAD;
  const th = (plane.pitch ?? (standing ? model.groundPitch : 0)) * RAD;
  const ph = (plane.bank ?? 0) * RAD;
  const F0 = [Math.sin(h), 0, -Math.cos(h)];
  const U0 = [0, 1, 0];
  const R0 = [Math.cos(h), 0, Math.sin(h)];
  const F1 = add(scale(F0, Math.cos(th)), scale(U0, Math.sin(th)));
  const U1 = add(scale(U0, Math.cos(th)), scale(F0, -Math.sin(th)));
  const R = add(scale(R0, Math.cos(ph)), scale(U1, -Math.sin(ph)));
  const U = add(scale(U1, Math.cos(ph)), scale(R0, Math.sin(ph)));
  const rot = [F1, U, R];
  const ground = plane.onGround !== false && !(agl !== null && agl > 50);
  const gearDown = plane.gearDown ?? (ground || (agl !== null && agl < 1500));
  const pivot = ground ? [model.mainX, 0, 0] : [model.refX, model.refY, 0];
  const turn = (p) => {
    const d = [p[0] - pivot[0], p[1] - pivot[1], p[2] - pivot[2]];
    return add(add(scale(F1, d[0]), scale(U, d[1])), scale(R, d[2]));
  };
  const ref = turn([model.refX, model.refY, 0]);
  let lift;
  if (ground) {
    lift = -Math.min(turn([model.mainX, 0, 0])[1], turn([model.box[1] - 0.12 * model.L, 0, 0])[1]);
  } else {
    const cap = model.refY + 0.75 * Math.max(model.L, model.span);
    const want = clamp(agl !== null ? agl * 0.3048 : cap, model.refY, cap);
    lift = want - ref[1];
    let low = Infinity;
    const H = model.hull;
    for (let i = 0; i < H.length; i += 3) low = Math.min(low, turn([H[i], H[i + 1], H[i + 2]])[1]);
    lift = Math.max(lift, 0.4 - low);
  }
  return { rot, pivot, lift, ground, gearDown, ref, height: lift + ref[1] };
}

// The sun's direction at a place in the map's east, up and south, and its elevation in degrees.
export function sunAt([sunLon, sunLat], [lon, lat]) {
  const b = sunLat * RAD;
  const l = sunLon * RAD;
  const p = lat * RAD;
  const q = lon * RAD;
  const S = [Math.cos(b) * Math.cos(l), Math.cos(b) * Math.sin(l), Math.sin(b)];
  const east = [-Math.sin(q), Math.cos(q), 0];
  const north = [-Math.sin(p) * Math.cos(q), -Math.sin(p) * Math.sin(q), Math.cos(p)];
  const up = [Math.cos(p) * Math.cos(q), Math.cos(p) * Math.sin(q), Math.sin(p)];
  const dir = [dot(S, east), dot(S, up), -dot(S, north)];
  return { dir, elev: Math.asin(clamp(dir[1], -1, 1)) / RAD };
}

// The model's matrix: the pivot to the origin, turned, the reference point over the place.
export function modelMatrix(pose) {
  const [F, U, R] = pose.rot;
  const t = [-pose.pivot[0], -pose.pivot[1], -pose.pivot[2]];
  const m = new Float64Array(16);
  for (let r = 0; r < 3; r++) {
    m[r] = F[r];
    m[4 + r] = U[r];
    m[8 + r] = R[r];
  }
  const move = [-pose.ref[0], pose.lift, -pose.ref[2]];
  for (let r = 0; r < 3; r++) m[12 + r] = F[r] * t[0] + U[r] * t[1] + R[r] * t[2] + move[r];
  m[15] = 1;
  return m;
}

export function plane3d({ sun, terrain = () => 0 } = {}) {
  let map = null;
  let gl = null;
  let draw = null;
  let mods = null;
  let loading = false;
  let broken = false;
  let wanted = true;
  let plane = null;
  let drawn = null;
  let fade = 0;
  let faded = null;
  let sunWas = null;

  const fail = (e) => {
    broken = true;
    console.warn("map: no 3D plane:", e && e.message ? e.message : String(e));
    unfade();
  };
  const repaint = () => map && map.triggerRepaint();

  function unfade() {
    if (!faded) return;
    for (const child of faded.children) if (child.style.opacity !== "") child.style.opacity = "";
    faded = null;
  }

  function load() {
    if (loading || mods || broken) return;
    loading = true;
    Promise.all([import("./model.js"), import("./paint.js"), import("./draw.js"), import("../wxscene/wxtypes2.js"), import("../wxscene/wxplanes.js")])
      .then(([model, paint, render, types]) => {
        loading = false;
        mods = { model, paint, render, types };
        workOut();
        repaint();
      })
      .catch((e) => {
        loading = false;
        fail(e);
      });
  }

  // What is drawn for the plane now: its type, model, maps and pose.
  function workOut() {
    drawn = null;
    if (!plane || !mods || broken) return;
    try {
      const { model: M, paint: P } = mods;
      const key = typeFor(plane, { BUILT: M.BUILT, KINDS2: mods.types.KINDS2, KINDS2_AIRLINE: mods.types.KINDS2_AIRLINE, airlineOf: P.airlineOf });
      const model = M.modelFor(key);
      const T = M.figuresFor(key);
      const liveryKey = model.generic ? null : P.liveryFor(key, plane);
      const livery = liveryKey ? P.liveryMap(liveryKey) : null;
      drawn = {
        key, model, T, liveryKey, livery,
        detail: P.detailMap(T), cockpit: P.cockpitMap(T), shadow: P.shadowMap(model),
        pose: poseOf(plane, model),
      };
    } catch (e) {
      fail(e);
    }
  }

  function metresPx(at) {
    const lat = clamp(at[1], -85, 85);
    const a = map.project([at[0], lat]);
    const e = map.project([at[0] + 10 / (111320 * Math.max(0.05, Math.cos(lat * RAD))), lat]);
    const n = map.project([at[0], lat + 10 / 110540]);
    return { at: a, perM: Math.max(Math.hypot(e.x - a.x, e.y - a.y), Math.hypot(n.x - a.x, n.y - a.y)) / 10 };
  }

  // The marker's fade for the map as it is now.
  function refade() {
    let f = 0;
    if (wanted && plane && map && !broken) {
      if (!mods) {
        const perM = map.transform.worldSize / (40075016.686 * Math.max(0.05, Math.cos(plane.at[1] * RAD)));
        if (perM * 30 > 20) load();
      } else if (drawn) {
        const { at, perM } = metresPx(plane.at);
        const len = perM * drawn.model.L;
        const canvas = map.getCanvas();
        const ratio = map.getPixelRatio ? map.getPixelRatio() : 1;
        const w = canvas.width / ratio;
        const h = canvas.height / ratio;
        const away = AWAY_LENGTHS * len;
        const out = !(at.x >= -away && at.y >= -away && at.x <= w + away && at.y <= h + away);
        f = len <= FADE_PX[0] || out ? 0 : smoothstep(FADE_PX[0], FADE_PX[1], len);
      }
    }
    fade = f;
    if (!broken) markFade(f);
    return f;
  }

  function markFade(f) {
    const marker = plane && plane.marker;
    if (faded && faded !== marker) unfade();
    if (!marker) return;
    const value = f > 0 ? String(Math.round((1 - f) * 50) / 50) : "";
    for (const child of marker.children) if (child.style.opacity !== value) child.style.opacity = value;
    faded = value ? marker : null;
  }

  function set(p) {
    const next = cleanPlane(p);
    const was = fade;
    if (!next) {
      const showing = fade > 0;
      plane = null;
      drawn = null;
      unfade();
      fade = 0;
      if (showing) repaint();
      return;
    }
    const s = sun ? sun() : null;
    const moved = !!s && (!sunWas || Math.hypot(s[0] - sunWas[0], s[1] - sunWas[1]) > SUN_DEG);
    if (moved) sunWas = s;
    if (!planeChanged(plane, next) && !moved && drawn) return;
    plane = next;
    if (mods) workOut();
    const now = refade();
    if (now > 0 || was > 0) repaint();
  }

  function place(at, heading, marker) {
    if (!plane || !Array.isArray(at) || !finite(at[0]) || !finite(at[1])) return;
    if (marker && marker !== plane.marker) return;
    const was = fade;
    plane = { ...plane, at: [at[0], at[1]] };
    if (finite(heading) && heading !== plane.heading) {
      plane.heading = heading;
      if (drawn) {
        try {
          drawn.pose = poseOf(plane, drawn.model);
        } catch (e) {
          fail(e);
        }
      }
    }
    const now = refade();
    if (now > 0 || was > 0) repaint();
  }

  function on(value) {
    wanted = !!value;
    refade();
    repaint();
  }

  function render(glc, args) {
    if (!wanted || !plane || !mods || !drawn || broken) return;
    try {
      const f = refade();
      if (f <= 0.001) return;
      const { mat, eyeOf, lightFor, renderer } = mods.render;
      if (!draw) draw = renderer(gl || glc);
      const { model, pose } = drawn;
      const ground = terrain(plane.at) || 0;
      const mapM = map.transform.getMatrixForModel(plane.at, ground);
      const proj = args && args.defaultProjectionData ? args.defaultProjectionData.mainMatrix : args;
      const viewM = mat.mul(proj, mapM);
      const mvp = mat.mul(viewM, modelMatrix(pose));
      const s = sunAt(sun ? sun() : [0, 90], plane.at);
      const [F, U, R] = pose.rot;
      const sunModel = [dot(F, s.dir), dot(U, s.dir), dot(R, s.dir)];
      const { perM } = metresPx(plane.at);
      // The shadow, cast along the sun on the ground (straight down at night), softer the higher.
      const L = model.L;
      const up = Math.max(s.dir[1], 0.3);
      const hl = Math.hypot(s.dir[0], s.dir[2]);
      const reach = Math.min(1.2 * L, (pose.height * hl) / up) * smoothstep(-2, 6, s.elev);
      const away = hl > 1e-6 ? [-s.dir[0] / hl, -s.dir[2] / hl] : [0, 0];
      const origin = modelMatrix(pose);
      const h = plane.heading * RAD;
      const cp = Math.cos((plane.pitch ?? 0) * RAD);
      const cb = Math.cos((plane.bank ?? 0) * RAD);
      const shadowM = mat.of(
        [[Math.sin(h) * cp, 0, Math.cos(h) * cb], [0, 1, 0], [-Math.cos(h) * cp, 0, Math.sin(h) * cb]],
        [origin[12] + reach * away[0], 0.04, origin[14] + reach * away[1]],
      );
      const air = smoothstep(0, 0.75 * Math.max(L, model.span), pose.height - model.refY);
      const light = lightFor(s.elev);
      const fig = drawn.T.eng;
      const X = (v) => L / 2 - v * L;
      const cowl = fig && fig.x && fig.d && !fig.nose ? [X(fig.x[0]), X(fig.x[1]), fig.y, fig.d / 2] : [0, 0, 0, 0];
      const ratio = map.getPixelRatio ? map.getPixelRatio() : 1;
      draw.draw({
        model, mvp, eye: eyeOf(mvp), sun: sunModel, light, livery: drawn.livery, detail: drawn.detail, cockpit: drawn.cockpit,
        gear: pose.gearDown, alpha: f, cowl,
        shadow: { mvp: mat.mul(viewM, shadowM), map: drawn.shadow, strength: f * (0.5 - 0.16 * air) * (0.55 + 0.45 * smoothstep(-4, 8, s.elev)), blur: 0.6 + 1.5 * air },
        lamps: { mvp, strength: f * (0.3 + 0.7 * light.night), size: clamp(perM * 2.6 * ratio, 7, 64) },
      });
    } catch (e) {
      fail(e);
    }
  }

  const layer = {
    id: "plane-3d",
    type: "custom",
    renderingMode: "3d",
    onAdd(m, context) {
      map = m;
      gl = context;
    },
    onRemove() {
      if (draw) {
        try {
          draw.free();
        } catch {
          // The context may be gone already.
        }
      }
      draw = null;
      map = null;
      gl = null;
    },
    render,
  };

  return {
    layer, set, place, refade, on,
    state: () => ({ loaded: !!mods, broken, wanted, fade, type: drawn ? drawn.key : null, livery: drawn ? drawn.liveryKey : null, pose: drawn ? drawn.pose : null, height: drawn ? drawn.pose.height : null }),
  };
}
