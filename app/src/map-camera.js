// The map's camera as the pilot moves it and as it follows the plane: turning and tilting by hand
// round the followed plane (or the point under the pointer), zooming round the plane without
// ending the following, the compass, and the frame-by-frame following of map-follow.js. The camera
// is moved a frame at a time on MapLibre's transform, as its own jumpTo does but without stopping
// its gestures (a wheel zoom in progress keeps going). Pinned to MapLibre GL JS 5.24.
import { follower, globeRendering, looking, wrap180 } from "./map-follow.js";
import { glide, perfOn, still } from "./perf.js";

export const TURN_DEG_PX = 0.5;
export const TILT_DEG_PX = 0.35;
export const LIMIT_EASE = 8;
export const SPIN_MS = 220;
export const SPIN_SAMPLE_MS = 80;
export const DRAG_PX = 3;
export const CLICK_AFTER_MS = 400;
export const KEY_TURN = 15;
export const KEY_TILT = 10;
export const FAR_PIVOT = 4;
export const HEIGHT_MS = 250;
const HOLD_TURNED_MS = 1500;

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const finite = (p) => !!p && Number.isFinite(p.x) && Number.isFinite(p.y);

// A tilt by hand slows into its limits over the last few degrees instead of stopping dead.
export function eased(raw, from, top) {
  const s = LIMIT_EASE;
  if (from >= s && raw < s) return raw <= -s ? 0 : (raw + s) ** 2 / (4 * s);
  if (from <= top - s && raw > top - s) return raw >= top + s ? top : top - (top + s - raw) ** 2 / (4 * s);
  return clamp(raw, 0, top);
}

export function controls(map, { spot, middle, target, draw, stopFollowing, touch = false }) {
  const gl = window.maplibregl;
  const mapStill = still("map");
  let moving = false;
  let ownHeight = false;
  let heightAt = 0;
  let held = null;
  let drag = null;
  let dragged = false;
  let turnedAt = -Infinity;
  let spin = null;
  let tween = null;
  const canvas = () => map.getCanvas();
  const top = () => map.getMaxPitch();

  // ---- moving the camera

  function moveCamera(change, gesture) {
    const tr = map._getTransformForUpdate();
    const zoom = tr.zoom;
    const bearing = tr.bearing;
    const pitch = tr.pitch;
    if (gesture && !moving) {
      moving = true;
      map._moving = true;
      map.fire("movestart");
    }
    easeHeight(tr);
    change(tr);
    map._applyUpdatedTransform(tr);
    map.fire("move");
    if (tr.zoom !== zoom) map.fire("zoom");
    if (tr.bearing !== bearing) map.fire("rotate");
    if (tr.pitch !== pitch) map.fire("pitch");
  }

  function settle() {
    if (!moving) return;
    moving = false;
    if (!follow.on || !follow.state().ticking) releaseHeight();
    map._moving = false;
    map.fire("moveend");
  }

  // While this module moves the camera over terrain, its ground height is held and eased here so
  // that turning round an off-middle point doesn't make the map jump.
  function easeHeight(tr) {
    if (!map.terrain) return;
    map._elevationFreeze = true;
    const now = performance.now();
    if (!ownHeight) {
      ownHeight = true;
      heightAt = now;
      return;
    }
    const ground = map.terrain.getElevationForLngLatZoom(tr.center, tr.tileZoom);
    const k = 1 - Math.exp(-Math.min(100, now - heightAt) / HEIGHT_MS);
    heightAt = now;
    tr.setElevation(tr.elevation + (ground - tr.elevation) * k);
  }

  function releaseHeight() {
    if (!ownHeight) return;
    ownHeight = false;
    map._elevationFreeze = false;
    if (!map.terrain || (map.getCenterClampedToGround && !map.getCenterClampedToGround())) return;
    const tr = map._getTransformForUpdate();
    for (let i = 0; i < 4; i++) {
      const ground = map.terrain.getElevationForLngLatZoom(tr.center, tr.tileZoom);
      if (Math.abs(ground - tr.elevation) < 0.5) break;
      if (!tr._helper || !tr._helper.recalculateZoomAndCenter) break;
      tr._helper.recalculateZoomAndCenter(tr, ground);
    }
    map._applyUpdatedTransform(tr);
  }

  // ---- putting a place back on a screen point

  function levelAt(tr, point) {
    const q = tr.screenPointToLocation(new gl.Point(point[0], point[1]));
    return q && Number.isFinite(q.lng) && Number.isFinite(q.lat) ? q : null;
  }

  function holdOnly(tr, at, screen) {
    const globe = globeRendering(tr);
    for (let i = 0; i < 3; i++) {
      const ll = new gl.LngLat(at[0], at[1]);
      const p = tr.locationToScreenPoint(ll, map.terrain || undefined);
      if (!finite(p) || (p.x - screen[0]) ** 2 + (p.y - screen[1]) ** 2 < 0.01) return;
      const q = levelAt(tr, screen);
      if (!q) return;
      const c = canvas();
      const onScreen = p.x >= 0 && p.y >= 0 && p.x <= c.clientWidth && p.y <= c.clientHeight;
      const from = globe && onScreen ? levelAt(tr, [p.x, p.y]) || ll : ll;
      const lng = tr.center.lng + wrap180(from.lng - q.lng);
      const lat = clamp(tr.center.lat + (from.lat - q.lat), -85, 85);
      map.cameraHelper.handleJumpToCenterZoom(tr, { center: [lng, lat] });
    }
  }

  function holdAt(tr, at, screen) {
    holdOnly(tr, at, screen);
    if (!map.terrain || !map._elevateCameraIfInsideTerrain) return;
    for (let i = 0; i < 2; i++) {
      const fix = map._elevateCameraIfInsideTerrain(tr);
      if (!fix || (fix.pitch === undefined && fix.zoom === undefined)) return;
      if (fix.pitch !== undefined) tr.setPitch(fix.pitch);
      if (fix.zoom !== undefined) tr.setZoom(fix.zoom);
      holdOnly(tr, at, screen);
    }
    holdOnly(tr, at, screen);
  }

  // ---- what a turn goes round

  function pivotAt(point) {
    const c = canvas();
    const t = target();
    if (t) {
      const p = map.project(t);
      if (finite(p) && p.x >= 0 && p.y >= 0 && p.x <= c.clientWidth && p.y <= c.clientHeight) {
        return { follows: true, at: t, screen: [p.x, p.y] };
      }
    }
    const tr = map.transform;
    if (point && (!tr.isPointOnMapSurface || tr.isPointOnMapSurface(new gl.Point(point[0], point[1])))) {
      const under = levelAt(tr, point);
      const camera = tr.getCameraLngLat ? tr.getCameraLngLat() : null;
      const mid = levelAt(tr, middle());
      const near =
        !camera || !mid || camera.distanceTo(under) < FAR_PIVOT * camera.distanceTo(mid);
      if (under && near) return { follows: false, at: [under.lng, under.lat], screen: point };
    }
    const m = middle();
    const under = levelAt(tr, m);
    return { follows: false, at: under ? [under.lng, under.lat] : [tr.center.lng, tr.center.lat], screen: m };
  }

  function pivotPlace(pivot) {
    if (!pivot.follows) return pivot.at;
    return target() || pivot.at;
  }

  function remember(pivot) {
    held = pivot.follows ? null : { at: pivot.at, screen: pivot.screen, until: performance.now() + HOLD_TURNED_MS };
  }

  function turnTo(pivot, bearing, pitch) {
    moveCamera((tr) => {
      if (bearing !== undefined) tr.setBearing(bearing);
      if (pitch !== undefined) tr.setPitch(pitch);
      holdAt(tr, pivotPlace(pivot), pivot.screen);
    }, true);
    remember(pivot);
  }

  function steady() {
    if (follow.on) return follow.steady();
    if (held && held.until > performance.now() && !drag) moveCamera((tr) => holdAt(tr, held.at, held.screen), false);
  }

  // ---- glides

  function stopSpin() {
    if (!spin) return;
    cancelAnimationFrame(spin.frame);
    spin = null;
    if (!drag) settle();
  }

  function stopTween() {
    if (!tween) return;
    cancelAnimationFrame(tween.frame);
    tween = null;
    settle();
  }

  function stop() {
    stopSpin();
    stopTween();
  }

  function startSpin(pivot, vb, vp) {
    spin = { pivot, vb: clamp(vb, -0.72, 0.72), vp: clamp(vp, -0.36, 0.36), last: performance.now(), frame: 0 };
    const step = (now) => {
      if (!spin) return;
      const dt = Math.min(50, Math.max(0, now - spin.last));
      spin.last = now;
      const pitch = map.getPitch();
      const room = spin.vp > 0 ? top() - pitch : pitch;
      const vp = spin.vp * clamp(room / LIMIT_EASE, 0, 1);
      turnTo(spin.pivot, map.getBearing() + spin.vb * dt, clamp(pitch + vp * dt, 0, top()));
      const decay = Math.exp(-dt / SPIN_MS);
      spin.vb *= decay;
      spin.vp = vp * decay;
      if (Math.abs(spin.vb) < 0.004 && Math.abs(spin.vp) < 0.004) {
        spin = null;
        settle();
        return;
      }
      spin.frame = requestAnimationFrame(step);
    };
    spin.frame = requestAnimationFrame(step);
  }

  function glideTo(pivot, to, ms) {
    stop();
    map.stop();
    const from = { bearing: map.getBearing(), pitch: map.getPitch(), zoom: map.getZoom() };
    const goal = {
      bearing: to.bearing === undefined ? from.bearing : from.bearing + wrap180(to.bearing - from.bearing),
      pitch: to.pitch === undefined ? from.pitch : to.pitch,
      zoom: to.zoom === undefined ? from.zoom : to.zoom,
    };
    const apply = (k) => {
      const e = 1 - (1 - k) ** 3;
      moveCamera((tr) => {
        tr.setBearing(from.bearing + (goal.bearing - from.bearing) * e);
        tr.setPitch(from.pitch + (goal.pitch - from.pitch) * e);
        const zoom = from.zoom + (goal.zoom - from.zoom) * e;
        if (zoom !== tr.zoom) map.cameraHelper.handleJumpToCenterZoom(tr, { zoom });
        holdAt(tr, pivotPlace(pivot), pivot.screen);
      }, true);
      remember(pivot);
    };
    if (!ms) {
      apply(1);
      settle();
      return;
    }
    const start = performance.now();
    tween = { frame: 0 };
    const step = (now) => {
      if (!tween) return;
      const k = Math.min(1, Math.max(0, now - start) / ms);
      apply(k);
      if (k >= 1) {
        tween = null;
        settle();
        return;
      }
      tween.frame = requestAnimationFrame(step);
    };
    tween.frame = requestAnimationFrame(step);
  }

  function followedOnScreen() {
    if (!follow.on) return null;
    const t = target();
    if (!t) return null;
    const p = map.project(t);
    const c = canvas();
    return finite(p) && p.x >= 0 && p.y >= 0 && p.x <= c.clientWidth && p.y <= c.clientHeight ? p : null;
  }

  function zoomBy(dz) {
    const p = followedOnScreen();
    if (p) {
      const zoom = clamp(map.getZoom() + dz, map.getMinZoom(), map.getMaxZoom());
      glideTo({ follows: true, at: target(), screen: [p.x, p.y] }, { zoom }, glide(300));
    } else if (dz > 0) {
      map.zoomIn({ duration: glide(300) });
    } else {
      map.zoomOut({ duration: glide(300) });
    }
  }

  function resetView() {
    glideTo(pivotAt(null), { bearing: 0, pitch: 0 }, glide(500));
  }

  // MapLibre's own motions (an ease asked by the page, a gesture of its handlers) end ours.
  const ownStop = map._stop.bind(map);
  map._stop = (...args) => {
    stop();
    held = null;
    return ownStop(...args);
  };

  // ---- by hand (not on touch pages)

  if (!touch) {
    const container = map.getCanvasContainer();
    const local = (e) => {
      const box = canvas().getBoundingClientRect();
      return [e.clientX - box.left, e.clientY - box.top];
    };
    container.addEventListener("pointerdown", () => stopSpin(), true);
    container.addEventListener(
      "pointerdown",
      (e) => {
        if (e.pointerType !== "mouse" || !(e.button === 2 || (e.button === 0 && e.ctrlKey))) return;
        map.stop();
        stopTween();
        drag = {
          id: e.pointerId,
          button: e.button,
          x: e.clientX,
          y: e.clientY,
          bearing: map.getBearing(),
          pitch: map.getPitch(),
          pivot: pivotAt(local(e)),
          moved: false,
          samples: [],
        };
        dragged = false;
        try {
          container.setPointerCapture(e.pointerId);
        } catch {
          // A capture refused only means moves outside the map are missed.
        }
        if (e.button === 0) {
          e.preventDefault();
          e.stopPropagation();
        }
      },
      true,
    );
    container.addEventListener("pointermove", (e) => {
      if (!drag || e.pointerId !== drag.id) return;
      const dx = e.clientX - drag.x;
      const dy = e.clientY - drag.y;
      if (!drag.moved && Math.hypot(dx, dy) < DRAG_PX) return;
      drag.moved = true;
      const bearing = drag.bearing + dx * TURN_DEG_PX;
      const pitch = eased(drag.pitch - dy * TILT_DEG_PX, drag.pitch, top());
      turnTo(drag.pivot, bearing, pitch);
      const now = performance.now();
      drag.samples.push([now, bearing, map.getPitch()]);
      while (drag.samples.length > 2 && now - drag.samples[0][0] > SPIN_SAMPLE_MS) drag.samples.shift();
    });
    const release = (e) => {
      if (!drag || e.pointerId !== drag.id) return;
      const done = drag;
      drag = null;
      dragged = done.moved;
      if (done.moved && done.button === 0) turnedAt = performance.now();
      try {
        container.releasePointerCapture(e.pointerId);
      } catch {
        // Already released.
      }
      if (!done.moved) return;
      const now = performance.now();
      const recent = done.samples.filter((s) => now - s[0] <= SPIN_SAMPLE_MS);
      if (e.type === "pointerup" && recent.length >= 2 && !mapStill.matches) {
        const [a, b] = [recent[0], recent[recent.length - 1]];
        const span = Math.max(16, b[0] - a[0]);
        const vb = (b[1] - a[1]) / span;
        const vp = (b[2] - a[2]) / span;
        if (Math.abs(vb) > 0.02 || Math.abs(vp) > 0.02) {
          startSpin(done.pivot, vb, vp);
          return;
        }
      }
      settle();
    };
    container.addEventListener("pointerup", release);
    container.addEventListener("pointercancel", release);
    container.addEventListener("contextmenu", (e) => {
      if (!dragged) return;
      dragged = false;
      e.preventDefault();
    });
    container.addEventListener(
      "click",
      (e) => {
        if (performance.now() - turnedAt > CLICK_AFTER_MS) return;
        turnedAt = -Infinity;
        e.stopPropagation();
        e.preventDefault();
      },
      true,
    );
    // While following, the wheel zooms round the plane: the event is sent again at its point.
    container.addEventListener(
      "wheel",
      (e) => {
        stopSpin();
        if (e.__ours) return;
        const p = followedOnScreen();
        if (!p) return;
        e.stopImmediatePropagation();
        e.preventDefault();
        const box = canvas().getBoundingClientRect();
        const copy = new WheelEvent("wheel", {
          bubbles: true,
          cancelable: true,
          clientX: box.left + p.x,
          clientY: box.top + p.y,
          screenX: e.screenX,
          screenY: e.screenY,
          deltaX: e.deltaX,
          deltaY: e.deltaY,
          deltaZ: e.deltaZ,
          deltaMode: e.deltaMode,
          ctrlKey: e.ctrlKey,
          shiftKey: e.shiftKey,
          altKey: e.altKey,
          metaKey: e.metaKey,
        });
        copy.__ours = true;
        canvas().dispatchEvent(copy);
      },
      { capture: true, passive: false },
    );
    map.on("dblclick", (e) => {
      if (!followedOnScreen()) return;
      e.preventDefault();
      zoomBy(e.originalEvent && e.originalEvent.shiftKey ? -1 : 1);
    });
    container.addEventListener(
      "keydown",
      (e) => {
        if (e.altKey || e.ctrlKey || e.metaKey) return;
        stop();
        const arrows = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, 1], ArrowDown: [0, -1] };
        if (e.shiftKey && arrows[e.key]) {
          e.preventDefault();
          e.stopPropagation();
          const [turn, tilt] = arrows[e.key];
          const to = { bearing: map.getBearing() + KEY_TURN * turn, pitch: clamp(map.getPitch() + KEY_TILT * tilt, 0, top()) };
          glideTo(pivotAt(null), to, glide(300));
          return;
        }
        if (!follow.on) return;
        if (arrows[e.key]) {
          stopFollowing();
          return;
        }
        const dz = { "+": 1, "=": 1, "-": -1, _: -1 }[e.key];
        if (dz) {
          e.preventDefault();
          e.stopPropagation();
          zoomBy(dz);
        }
      },
      true,
    );
  }

  // A follow step moves the map by about a pixel. Its labels are placed again within that frame
  // instead of fading in over the frames after it, each a full redraw on a software renderer;
  // the fade is back for any other move and once the map no longer follows.
  let fadeAfterSteps = null;
  function step(change) {
    if (map._fadeDuration > 0) {
      fadeAfterSteps = map._fadeDuration;
      map._fadeDuration = 0;
    }
    moveCamera(change, false);
  }
  function fadeAgain() {
    if (fadeAfterSteps !== null && !perfOn("map")) map._fadeDuration = fadeAfterSteps;
    fadeAfterSteps = null;
  }
  map.on("movestart", fadeAgain);

  const follow = follower(map, {
    spot,
    draw,
    cam: {
      move: step,
      holdAt,
      release: releaseHeight,
      moving: () => moving,
      gliding: () => !!tween,
    },
  });

  // ---- the compass

  function compass(button) {
    if (!button) return;
    let shownKey = "";
    const needle = button.querySelector(".compass-needle") || button.querySelector(".m3-icon") || button;
    const update = () => {
      const bearing = wrap180(map.getBearing());
      const pitch = map.getPitch();
      const show = Math.abs(bearing) > 0.5 || pitch > 0.5;
      if (button.hidden === show) button.hidden = !show;
      if (!show) return;
      const key = `${bearing.toFixed(1)}|${pitch.toFixed(1)}`;
      if (key === shownKey) return;
      shownKey = key;
      needle.style.transform = `rotateX(${(pitch * 0.5).toFixed(1)}deg) rotateZ(${(-bearing).toFixed(1)}deg)`;
    };
    for (const type of ["rotate", "pitch", "load"]) map.on(type, update);
    update();
    let press = null;
    button.addEventListener("pointerdown", (e) => {
      if (e.button !== 0) return;
      press = { id: e.pointerId, x: e.clientX, bearing: map.getBearing(), pivot: pivotAt(null), moved: false };
      try {
        button.setPointerCapture(e.pointerId);
      } catch {
        // Moves outside the button are missed.
      }
    });
    button.addEventListener("pointermove", (e) => {
      if (!press || e.pointerId !== press.id) return;
      const dx = e.clientX - press.x;
      if (!press.moved && Math.abs(dx) < DRAG_PX) return;
      press.moved = true;
      turnTo(press.pivot, press.bearing - dx * TURN_DEG_PX);
    });
    const end = (e) => {
      if (!press || e.pointerId !== press.id) return;
      const moved = press.moved;
      press = null;
      if (!moved) return;
      settle();
      button.dataset.dragged = "1";
    };
    button.addEventListener("pointerup", end);
    button.addEventListener("pointercancel", end);
    button.addEventListener("click", (e) => {
      if (button.dataset.dragged) {
        delete button.dataset.dragged;
        e.preventDefault();
        return;
      }
      resetView();
    });
  }

  return {
    reading: follow.reading,
    following: (on) => {
      if (!on) fadeAgain();
      follow.following(on);
    },
    steady,
    slack: follow.slack,
    zoomBy,
    resetView,
    compass,
    stop,
    looking,
    get shown() {
      return follow.shown;
    },
    get state() {
      const f = follow.state();
      return {
        following: f.following,
        moving,
        spinning: !!spin,
        gliding: !!tween,
        dragging: !!drag,
        ticking: f.ticking,
        away: f.away,
        off: f.off,
        drawn: f.drawn,
      };
    },
  };
}
