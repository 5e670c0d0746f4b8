// Holding the map's frames for a source's data: a frame asked meanwhile waits, and is drawn once
// (at once, not a frame later) when the data is back or the wait is over; nothing is held while
// the map moves or before the source has tiles.
import assert from "node:assert/strict";
import { test } from "node:test";
import { frameHold } from "../../app/src/map-hold.js";

// A stand-in for MapLibre's map: `_render` counts the frames drawn, `redraw` draws one at once.
function fakeMap({ tiles = ["t1"], moving = false } = {}) {
  const listeners = [];
  const map = {
    drawn: 0,
    loaded: true,
    moving,
    style: { tileManagers: { track: { used: true, getIds: () => tiles } } },
    _render() {
      map.drawn++;
      return map;
    },
    redraw() {
      return map._render(0);
    },
    isMoving: () => map.moving,
    isSourceLoaded: () => map.loaded,
    on: (type, fn) => type === "sourcedata" && listeners.push(fn),
    tile: (sourceId) => listeners.forEach((fn) => fn({ sourceId, tile: {} })),
  };
  return map;
}

const turn = () => new Promise((resolve) => setTimeout(resolve, 0));

test("a frame asked while held is drawn once when the data is back, or when the wait is over", async (t) => {
  const cases = [
    { name: "back", release: async (map) => map.tile("track"), drawn: 1 },
    { name: "another source's tile", release: async (map) => map.tile("other"), drawn: 0 },
    {
      name: "a tile with more to come",
      release: async (map) => {
        map.loaded = false;
        map.tile("track");
      },
      drawn: 0,
    },
    { name: "the wait over", release: () => new Promise((resolve) => setTimeout(resolve, 30)), drawn: 1 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const map = fakeMap();
      const hold = frameHold(map, "track");
      hold.hold(20);
      map._render();
      map._render();
      assert.equal(map.drawn, 0, "held");
      await c.release(map);
      await turn();
      assert.equal(map.drawn, c.drawn);
      if (c.drawn) {
        map._render();
        assert.equal(map.drawn, 2, "let go for good");
      }
    });
  }
});

test("nothing is held while the map moves, before the source has tiles, or with nothing asked", async () => {
  const moving = fakeMap({ moving: true });
  frameHold(moving, "track").hold(1000);
  moving._render();
  assert.equal(moving.drawn, 1);

  const empty = fakeMap({ tiles: [] });
  frameHold(empty, "track").hold(1000);
  empty._render();
  assert.equal(empty.drawn, 1);

  const quiet = fakeMap();
  const hold = frameHold(quiet, "track");
  assert.equal(hold.sinceFrame(), Infinity);
  hold.hold(1000);
  quiet.tile("track");
  await turn();
  assert.equal(quiet.drawn, 0, "no frame was asked, none is drawn");
  quiet._render();
  assert.equal(quiet.drawn, 1);
  assert.ok(hold.sinceFrame() < 1000);
});
