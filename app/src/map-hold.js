// A map's frames held until a GeoJSON source's new data is back from MapLibre's worker, a while at
// most, so that the frame that asked for it and the data land in one frame rather than a frame
// each. A moving map is never held.
export function frameHold(map, sourceId) {
  let holding = null;
  let drawnAt = -Infinity;
  const own = map._render;
  if (typeof own === "function") {
    map._render = function (...args) {
      if (holding && !this.isMoving()) {
        holding.asked = true;
        return this;
      }
      drawnAt = performance.now();
      return own.apply(this, args);
    };
  }
  function release() {
    const was = holding;
    if (!was) return;
    holding = null;
    clearTimeout(was.timer);
    // The frame held is drawn as soon as the data is in, not an animation frame later.
    if (was.asked) queueMicrotask(() => !holding && map.redraw());
  }
  map.on("sourcedata", (e) => {
    if (holding && e.tile && e.sourceId === sourceId && map.isSourceLoaded(sourceId)) release();
  });
  return {
    // With no tiles yet the data waits for a frame to ask for them: nothing is held.
    hold(ms) {
      const tiles = map.style && map.style.tileManagers && map.style.tileManagers[sourceId];
      if (holding || !tiles || !tiles.used || typeof tiles.getIds !== "function" || !tiles.getIds().length) return;
      holding = { asked: false, timer: setTimeout(release, ms) };
    },
    sinceFrame: () => performance.now() - drawnAt,
  };
}
