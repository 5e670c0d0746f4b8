// Following the plane frame by frame between its readings: where it is drawn is worked out for
// each frame from how fast it went between its last two readings (and what it was off by then,
// taken out over a moment), and the map is moved with it only as often as it moves a pixel on the
// screen. Parked, nothing runs.

export const STEP_PX = 1;
// A turn smaller than this moves the tip of the largest marker by a fifth of a pixel.
export const STEP_DEG = 0.5;
export const SLACK_BELOW = [6, 8];
export const LOOK_AWAY_MS = 500;
export const HOLD_MS = 160;
export const HOLD_PX = [1.5, 0.5];
export const SETTLE_MS = [150, 1000];
export const CADENCES = [200, 1000, 5000];
export const AHEAD_MAX_MS = 8000;
export const AWAY_MS = 1000;
export const JUMP_M = 3000;
// A timer waiting for the next step fires this much before it, for the frame that draws it.
const FRAME_MS = 20;
const M_PER_DEG = 111320;

export const wrap180 = (d) => ((((d + 180) % 360) + 360) % 360) - 180;
export const smoothstep = (k) => k * k * (3 - 2 * k);
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// Whether MapLibre draws this transform as a globe now: a getter on its globe transform (and
// false once zoomed in far enough for the flat map), missing from the flat map's transform.
export const globeRendering = (tr) => !!(tr && tr.isGlobeRendering);

// Metres between two [lng, lat] places, near enough for a few hundred km.
export function metres(a, b) {
  const mean = ((a[1] + b[1]) / 2) * (Math.PI / 180);
  const dx = wrap180(b[0] - a[0]) * M_PER_DEG * Math.cos(mean);
  const dy = (b[1] - a[1]) * 110540;
  return Math.hypot(dx, dy);
}

// A reading that comes late or early because the window was busy keeps its nominal spacing.
export function cadence(gap) {
  for (const c of CADENCES) if (Math.abs(gap - c) < c / 3) return c;
  return gap;
}

// The follow state of one followed plane: readings in, where it is drawn at a time out.
export function followState() {
  return {
    at: null,
    heading: 0,
    t: 0,
    settle: SETTLE_MS[0],
    v: [0, 0],
    vh: 0,
    err: [0, 0],
    errPx: 0,
    herr: 0,
    ahead: 0,
    drawn: null,
    drawnHeading: 0,
    camera: false,
    holding: false,
    off: 0,
    away: false,
    slack: false,
    owedZoom: 0,
    frame: null,
    timer: null,
    last: 0,
    stepped: -Infinity,
  };
}

export function shownAt(fol, now) {
  const since = now - fol.t;
  const dt = Math.min(since, fol.ahead);
  const k = 1 - smoothstep(Math.min(1, since / fol.settle));
  return [
    [fol.at[0] + fol.v[0] * dt + fol.err[0] * k, fol.at[1] + fol.v[1] * dt + fol.err[1] * k],
    fol.heading + fol.vh * dt + fol.herr * k,
  ];
}

// Takes a reading into the follow state. Answers true when it starts afresh (the plane is to be
// drawn at the reading at once). `px(a, b)` is the on-screen distance between two places.
export function takeReading(fol, at, heading, now, px) {
  const gap = fol.at ? now - fol.t : Infinity;
  const was = fol.at ? shownAt(fol, now) : null;
  const speed = Math.hypot(fol.v[0], fol.v[1]);
  if (!was || gap > 30000 || metres(was[0], at) > Math.max(JUMP_M, 2 * speed * M_PER_DEG * gap)) {
    Object.assign(fol, { at: [at[0], at[1]], heading, t: now, settle: SETTLE_MS[0] });
    Object.assign(fol, { v: [0, 0], vh: 0, err: [0, 0], errPx: 0, herr: 0, ahead: 0 });
    return true;
  }
  const lng = at[0] + 360 * Math.round((was[0][0] - at[0]) / 360);
  const next = [lng, at[1]];
  const dt = Math.max(1, cadence(gap));
  if (gap > 50) fol.v = [(next[0] - fol.at[0]) / dt, (next[1] - fol.at[1]) / dt];
  fol.settle = clamp(0.8 * dt, SETTLE_MS[0], SETTLE_MS[1]);
  const rate = wrap180(heading - fol.heading) / dt;
  fol.vh = gap > 50 && gap < 6000 && Math.abs(rate) < 0.012 ? rate : 0;
  fol.err = [was[0][0] - next[0], was[0][1] - next[1]];
  fol.errPx = px(was[0], next);
  fol.herr = wrap180(was[1] - heading);
  if (Math.abs(fol.herr) >= STEP_DEG) fol.errPx = Math.max(fol.errPx, 1);
  fol.at = next;
  fol.heading = heading;
  fol.t = now;
  fol.ahead = Math.min(AHEAD_MAX_MS, 1.6 * dt);
  return false;
}

// The pilot is looking unless the window is hidden, or out of focus with the pointer away.
let pointerIn = false;
const lookers = new Set();
export const looking = () => document.visibilityState === "visible" && (document.hasFocus() || pointerIn);
const tellLook = () => {
  if (looking()) for (const fn of [...lookers]) fn();
};
document.addEventListener("pointerover", () => {
  pointerIn = true;
  tellLook();
});
document.documentElement.addEventListener("pointerleave", () => (pointerIn = false));
window.addEventListener("focus", tellLook);
document.addEventListener("visibilitychange", tellLook);
export const onLook = (fn) => lookers.add(fn);

// The following half of the camera. `cam` gives the camera's own operations: move(change) (not
// as a gesture), holdAt(tr, at, screen), release() (give the ground height back), moving(),
// gliding().
export function follower(map, { spot, draw, cam }) {
  const fol = followState();
  const project = (at) => map.project(at);
  const px = (a, b) => {
    const p = project(a);
    const q = project(b);
    return Math.hypot(p.x - q.x, p.y - q.y);
  };
  const finite = (p) => Number.isFinite(p.x) && Number.isFinite(p.y);

  function cancel() {
    if (fol.frame !== null) cancelAnimationFrame(fol.frame);
    if (fol.timer !== null) clearTimeout(fol.timer);
    fol.frame = fol.timer = null;
  }

  function ask() {
    if (fol.frame !== null || fol.timer !== null || !fol.at) return;
    fol.frame = requestAnimationFrame(tick);
  }

  function later(ms) {
    fol.timer = setTimeout(() => {
      fol.timer = null;
      tick();
    }, ms);
  }

  // Slower than 6 px a second on the globe, the map keeps the plane in view by its own slack.
  function slackAt(at) {
    if (!at || !globeRendering(map.transform)) return false;
    const ahead = [at[0] + fol.v[0] * 1000, at[1] + fol.v[1] * 1000];
    const speed = px(at, ahead);
    return fol.slack ? speed < SLACK_BELOW[1] : speed < SLACK_BELOW[0];
  }

  function isAway(at) {
    const canvas = map.getCanvas();
    const w = canvas.clientWidth;
    const h = canvas.clientHeight;
    const p = project(at);
    const q = project([at[0] + fol.v[0] * AWAY_MS, at[1] + fol.v[1] * AWAY_MS]);
    const m = Math.max(w, h) / 2 + 1.5 * Math.hypot(q.x - p.x, q.y - p.y);
    if (!finite(p) || p.x < -m || p.y < -m || p.x > w + m || p.y > h + m) return true;
    const tr = map.transform;
    return !!(globeRendering(tr) && tr.isLocationOccluded && tr.isLocationOccluded(new window.maplibregl.LngLat(at[0], at[1])));
  }

  function tick(frameTime) {
    fol.frame = fol.timer = null;
    if (!fol.at) return;
    const now = typeof frameTime === "number" ? Math.max(frameTime, fol.t) : performance.now();
    if (!looking() && now - fol.stepped < LOOK_AWAY_MS) {
      later(LOOK_AWAY_MS - (now - fol.stepped));
      return;
    }
    const [place, heading] = shownAt(fol, now);
    const dt = Math.min(100, now - (fol.last || now));
    fol.last = now;
    const moved = fol.drawn ? px(place, fol.drawn) : Infinity;
    const turned = fol.drawn ? Math.abs(wrap180(heading - fol.drawnHeading)) : Infinity;
    const due = moved >= 0.9 * STEP_PX;
    fol.slack = fol.camera && slackAt(place);
    if (fol.camera && !map.isEasing() && !cam.gliding() && !fol.slack) {
      const s = spot();
      const ref = project(fol.drawn || place);
      const r = [ref.x - s[0], ref.y - s[1]];
      const off = Math.hypot(r[0], r[1]);
      fol.holding = fol.holding ? off >= HOLD_PX[1] && fol.off - off > 0.02 : off >= HOLD_PX[0];
      fol.off = off;
      if ((due || fol.holding) && Number.isFinite(off)) {
        const k = fol.holding ? 1 - Math.exp(-Math.max(dt, 8) / HOLD_MS) : 0;
        const want = [s[0] + r[0] * (1 - k), s[1] + r[1] * (1 - k)];
        cam.move((tr) => {
          const zoom = tr.zoom;
          cam.holdAt(tr, place, want);
          const drift = tr.zoom - zoom;
          if (drift === 0) return;
          fol.owedZoom += drift;
          if (Math.abs(fol.owedZoom) < 0.002) tr.setZoom(zoom);
          else fol.owedZoom = 0;
        });
      }
    } else {
      fol.holding = false;
    }
    if (due || fol.holding || turned >= STEP_DEG) {
      fol.drawn = place;
      fol.drawnHeading = heading;
      fol.stepped = now;
      draw(place, heading);
    }
    const since = now - fol.t;
    const settling = since < fol.settle && fol.errPx >= 0.5;
    const coasting = since < fol.ahead && (fol.v[0] !== 0 || fol.v[1] !== 0 || fol.vh !== 0);
    if (!settling && !coasting && !fol.holding) {
      if (!cam.moving()) cam.release();
      return;
    }
    if (!fol.camera && isAway(place)) {
      fol.away = true;
      later(Math.min(AWAY_MS, 1 + Math.max(fol.ahead - since, fol.settle - since, 0)));
      return;
    }
    fol.away = false;
    // Until the plane is next due to be drawn a timer waits, also through the end of its coast:
    // frames are asked for only within a frame of the step, or while it settles or is held.
    let step = 0;
    let end = Infinity;
    if (!settling && !fol.holding) {
      const ahead = [place[0] + fol.v[0] * 100, place[1] + fol.v[1] * 100];
      const speed = px(place, ahead) / 100;
      const toGo = Math.max(0, STEP_PX - (due ? 0 : moved));
      step = Math.min(speed > 0 ? toGo / speed : Infinity, fol.vh ? STEP_DEG / Math.abs(fol.vh) : Infinity);
      end = fol.ahead - since + 1;
    }
    // A step a hair over a frame away is the frame's: a timer for the hair would fire at the same
    // time (to the clock's precision), find the same step and wait again, without end.
    if (step <= FRAME_MS + 1) fol.frame = requestAnimationFrame(tick);
    else later(Math.min(step - FRAME_MS, end, 1000));
  }

  function reading(at, heading) {
    if (!at) {
      cancel();
      fol.at = null;
      fol.drawn = null;
      return;
    }
    const now = performance.now();
    const afresh = takeReading(fol, at, heading || 0, now, px);
    if (afresh) {
      fol.drawn = fol.at;
      fol.drawnHeading = fol.heading;
      fol.stepped = now;
      fol.last = now;
      draw(fol.at, fol.heading);
    }
    if (afresh || !still()) {
      // A reading is worked out at once, not when the last one's step was due; and on a timer,
      // not at a frame: most readings have nothing new to draw yet, and a frame asked for nothing
      // still costs the page and the window a turn each.
      if (fol.timer !== null) clearTimeout(fol.timer);
      fol.timer = null;
      if (fol.frame === null) later(0);
    }
  }

  // A parked plane's readings land where it is drawn, on its spot: no frame is needed for them.
  function still() {
    const moving = fol.v[0] !== 0 || fol.v[1] !== 0 || fol.vh !== 0;
    const onSpot = !fol.camera || fol.off < HOLD_PX[0];
    return !moving && !fol.holding && onSpot && fol.errPx < 0.5 && Math.abs(fol.herr) < STEP_DEG;
  }

  function following(on) {
    if (!!on === fol.camera) return;
    fol.camera = !!on;
    if (on) {
      cancel();
      if (fol.at) tick();
    } else if (!cam.moving()) {
      cam.release();
    }
  }

  onLook(() => {
    if (fol.timer !== null && looking()) {
      clearTimeout(fol.timer);
      fol.timer = null;
      tick();
    }
  });
  map.on("moveend", () => {
    if (fol.camera) ask();
  });
  map.on("move", () => {
    if (fol.away && !fol.camera && fol.timer !== null && fol.drawn && !isAway(fol.drawn)) {
      clearTimeout(fol.timer);
      fol.timer = null;
      tick();
    }
  });
  map.on("sourcedata", (e) => {
    if (e.sourceId !== "terrain" || !e.tile || !fol.camera) return;
    if (fol.timer !== null) {
      clearTimeout(fol.timer);
      fol.timer = null;
    }
    ask();
  });

  return {
    reading,
    following,
    steady: () => fol.camera && ask(),
    slack: () => fol.camera && fol.slack,
    get on() {
      return fol.camera;
    },
    get shown() {
      return fol.drawn ? [fol.drawn[0], fol.drawn[1]] : null;
    },
    state: () => ({
      following: fol.camera,
      ticking: fol.frame !== null || fol.timer !== null,
      away: fol.away,
      off: fol.off,
      drawn: fol.drawn,
    }),
  };
}
