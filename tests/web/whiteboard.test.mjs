// The whiteboard on the main window's map in Chromium (WebGL in software) against the loopback tile
// fixtures, with canned answers: each kind drawn and saved as the board keeps it, what shows for
// which flight, saves coalesced, pictures dropped, imported and taken from a screenshot, the board
// read again on its event, a picture turned by its handle, Ctrl+Z kept off the plan while the board
// is open; and the shapes on the ground: rings, runs across the 180th meridian, places rounded as
// the board keeps them, pictures.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { startTileServer } from "../fakes/tile_server.mjs";
import { artifactPath, HUNG_MS, pageTests } from "./support/browser.mjs";
import { REPO } from "./support/server.mjs";
import { answers, drawn, MAIN } from "./support/main-page.mjs";
import { idle, loadMap, mapHosts, WEBGL } from "./support/map-page.mjs";
import { until } from "./support/page-helpers.mjs";
import { PLAN, state } from "./support/states.mjs";

const PICTURE = fs.readFileSync(path.join(REPO, "tests/fixtures/shots/noon.png"));
// The pictures (the board's and the screenshots') are served under /pics/.
const { page } = pageTests({ canned: (key) => (key.startsWith("pics/") ? { type: "image/png", body: PICTURE } : null) });

let tiles = null;
before(async () => {
  tiles = await startTileServer();
});
after(async () => {
  if (tiles) await tiles.close();
});

const FLIGHT = "20250101-120000";
const OTHER = "20250202-080000";

const pen = (id, flight, points) => ({ id, flight, colour: "#ffffff", width: 3, opacity: 1, dash: "solid", kind: "pen", points });

// The main page with its map loaded over Switzerland, the board answered with `items`.
function withBoard(extra, body, items = []) {
  const canned = answers({ whiteboard: { ok: items }, save_whiteboard: { ok: null }, ...extra });
  return page("index.html", { ...MAIN, prepare: mapHosts(tiles.hosts), shots: "/pics", answers: canned }, async (p) => {
    await drawn(p);
    await loadMap(p);
    await p.evaluate(() => {
      window.gl.jumpTo({ center: [8.2, 46.8], zoom: 6 });
      window.said = [];
      const show = window.M3.snackbar;
      window.M3.snackbar = (words, options) => {
        window.said.push(String(words));
        return show(words, options);
      };
    });
    await until(p, () => !!window.gl.getSource("whiteboard"), undefined, "the board on the map");
    await idle(p);
    await body(p);
  });
}

const openBoard = async (p) => {
  await p.locator("#board-open").click();
  await until(p, () => !document.getElementById("wb-sheet").hidden, undefined, "the board to open");
};

const tool = (p, name) => p.locator(`.wb-tool[data-tool="${name}"]`).click();

// Each move of a drag is a frame of the map drawn again; where only the drag's ends count, two do.
async function dragOn(p, from, to, steps = 2) {
  await p.mouse.move(...from);
  await p.mouse.down();
  await p.mouse.move(...to, { steps });
  await p.mouse.up();
}

// The map's own place under a point of the page.
const placeAt = (p, [x, y]) =>
  p.evaluate(([px, py]) => {
    const box = window.gl.getCanvas().getBoundingClientRect();
    const at = window.gl.unproject([px - box.left, py - box.top]);
    return [at.lng, at.lat];
  }, [x, y]);

const asked = async (p, cmd) => (await p.calls()).filter((c) => c.cmd === cmd).map((c) => c.args);
const saves = async (p) => (await asked(p, "save_whiteboard")).map((a) => a.items);

// The ids of the drawings the map holds.
const onMap = (p) =>
  p.evaluate(async () => {
    const data = await window.gl.getSource("whiteboard").getData();
    return [...new Set(data.features.map((f) => f.properties.id))].sort();
  });

// Waits until `get()` answers `want`.
async function settled(get, want, what) {
  const deadline = Date.now() + HUNG_MS;
  for (;;) {
    const got = await get();
    if (JSON.stringify(got) === JSON.stringify(want)) return;
    if (Date.now() > deadline) assert.deepEqual(got, want, what);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// Between the cases that share a page, as withBoard leaves a new one: the board shut and read again
// as `items`, drawn so, the map back over Switzerland, the pointer off the page, and what the page
// asked and said forgotten.
async function afresh(p, items) {
  if (await p.evaluate(() => !document.getElementById("wb-sheet").hidden)) {
    await p.locator("#wb-done").click();
    await until(p, () => document.getElementById("wb-sheet").hidden, undefined, "the board to shut");
  }
  await p.mouse.move(-1, -1);
  const reads = (await asked(p, "whiteboard")).length;
  await p.evaluate((list) => window.__standin.answer("whiteboard", { ok: list }), items);
  await p.fire("whiteboard", null);
  await until(p, (n) => window.__standin.calls.filter((c) => c.cmd === "whiteboard").length > n, reads, "the board read again");
  // Outside the logbook only the drawings for every flight show.
  const shown = items.filter((i) => i.flight === null);
  await settled(() => onMap(p), shown.filter((i) => i.kind !== "image").map((i) => i.id).sort(), "the board drawn again");
  const pictures = shown.filter((i) => i.kind === "image").map((i) => `wb-pic-${i.id}`).sort();
  await settled(() => p.evaluate(() => Object.keys(window.gl.getStyle().sources).filter((s) => s.startsWith("wb-pic-")).sort()), pictures, "the board's pictures again");
  await p.evaluate(() => {
    window.__standin.calls.length = 0;
    window.__standin.order.length = 0;
    window.said = [];
    window.gl.jumpTo({ center: [8.2, 46.8], zoom: 6 });
  });
  await idle(p);
}

// Numbers within `tolerance`, everything else equal.
function near(actual, expected, tolerance, where = "item") {
  if (typeof expected === "number") {
    assert.ok(typeof actual === "number" && Math.abs(actual - expected) <= tolerance, `${where}: ${actual} is not near ${expected}`);
  } else if (Array.isArray(expected)) {
    assert.ok(Array.isArray(actual) && actual.length === expected.length, `${where}: ${JSON.stringify(actual)} vs ${JSON.stringify(expected)}`);
    expected.forEach((e, i) => near(actual[i], e, tolerance, `${where}[${i}]`));
  } else if (expected && typeof expected === "object") {
    assert.deepEqual(Object.keys(actual).sort(), Object.keys(expected).sort(), `${where}'s keys`);
    for (const key of Object.keys(expected)) near(actual[key], expected[key], tolerance, `${where}.${key}`);
  } else assert.equal(actual, expected, where);
}

const haversineNm = ([lon1, lat1], [lon2, lat2]) => {
  const r = Math.PI / 180;
  const h = Math.sin(((lat2 - lat1) * r) / 2) ** 2 + Math.cos(lat1 * r) * Math.cos(lat2 * r) * Math.sin(((lon2 - lon1) * r) / 2) ** 2;
  return 2 * 3440.065 * Math.asin(Math.sqrt(h));
};

const setRange = (p, id, value) =>
  p.evaluate(([i, v]) => {
    const input = document.getElementById(i);
    input.value = String(v);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  }, [id, value]);

describe("the whiteboard", WEBGL, () => {
  const picture = { id: "pic", flight: null, colour: "#ffffff", width: 3, opacity: 1, dash: "solid", kind: "image", image: "1700000000001.png", px: [64, 40], at: [8.2, 46.8], widthM: 80_000, rotation: 0 };
  // The picture's corners as the map has them, and as they would be turned by `rotation`.
  const corners = (p, rotation) =>
    p.evaluate(async (r) => {
      const { pictureCorners } = await import("/whiteboard-shapes.js");
      const source = window.gl.getSource("wb-pic-pic");
      return { drawn: source ? source.coordinates : null, turned: pictureCorners({ ...r.item, rotation: r.rotation }) };
    }, { item: picture, rotation });
  const turnHandle = (p) =>
    p.evaluate(() => {
      const r = document.querySelector(".wb-turn").getBoundingClientRect();
      return [r.left + r.width / 2, r.top + r.height / 2];
    });
  let saved = null;

  // The cases share two pages (a map loaded costs much): the first read of the board goes first on
  // one, the board read on a load last on the other (it is what the first saved), and between cases
  // the board is shut and read afresh.
  test("one page, the board empty at first: read again on its event, a picture turned, saves coalesced", (t) =>
    withBoard({ undo_route: { ok: null } }, async (p) => {
      await t.test("the whiteboard event reads the board again; Ctrl+Z leaves the plan alone while the board is open", async () => {
        await p.fire("state", state({ parts: { plan: PLAN }, plan: { canUndo: true } }));
        await openBoard(p);
        await tool(p, "line");
        await dragOn(p, [640, 400], [760, 420]);
        // What is pending goes first, then the board is read.
        await p.evaluate(() => window.__standin.answer("whiteboard", { ok: [{ id: "kept", flight: null, colour: "#ffffff", width: 3, opacity: 1, dash: "solid", kind: "pen", points: [[8, 46], [8.5, 46.5]] }] }));
        await p.fire("whiteboard", null);
        await until(p, () => window.__standin.calls.filter((c) => c.cmd === "whiteboard").length === 2, undefined, "the board read again");
        const order = await p.evaluate(() => window.__standin.order.filter((o) => o === "invoke whiteboard" || o === "invoke save_whiteboard"));
        assert.deepEqual(order, ["invoke whiteboard", "invoke save_whiteboard", "invoke whiteboard"]);
        await settled(() => onMap(p), ["kept"], "the board drawn again");

        await p.keyboard.press("Control+z");
        assert.deepEqual(await asked(p, "undo_route"), [], "the board is open");
        await p.locator("#wb-done").click();
        await p.keyboard.press("Control+z");
        assert.deepEqual(await asked(p, "undo_route"), [null]);
      });
      await p.fire("state", state());

      await afresh(p, [picture]);
      await t.test("a picture turned by its handle is saved with its rotation", async () => {
        await until(p, () => !!window.gl.getSource("wb-pic-pic"), undefined, "the picture on the map");
        await openBoard(p);
        await tool(p, "select");
        const middle = await p.evaluate(([lon, lat]) => {
          const box = window.gl.getCanvas().getBoundingClientRect();
          const at = window.gl.project([lon, lat]);
          return [box.left + at.x, box.top + at.y];
        }, picture.at);
        await p.mouse.click(...middle);
        await until(p, () => !document.querySelector(".wb-turn").hidden, undefined, "the turning handle");
        const handle = await turnHandle(p);
        near(handle[0], middle[0], 1, "the handle stands straight above the unturned picture");
        assert.ok(handle[1] < middle[1]);
        // A quarter turn clockwise, snapped with Shift: from above the middle to its right.
        const reach = middle[1] - handle[1];
        await p.keyboard.down("Shift");
        await dragOn(p, handle, [middle[0] + reach, middle[1]], 8);
        await p.keyboard.up("Shift");
        await until(p, () => window.__standin.calls.some((c) => c.cmd === "save_whiteboard"), undefined, "the turn saved");
        [saved] = (await saves(p)).at(-1);
        assert.deepEqual({ ...saved, rotation: undefined }, { ...picture, rotation: undefined }, "only the rotation changed");
        assert.equal(saved.rotation, 90);
        const now = await corners(p, 90);
        near(now.drawn, now.turned, 1e-9, "drawn turned at once");
        const moved = await turnHandle(p);
        assert.ok(moved[0] > middle[0] && Math.abs(moved[1] - middle[1]) < 2, `the handle turned with it: ${moved}`);
        await idle(p);
        await p.screenshot({ path: artifactPath("whiteboard-turning.png") });
      });

      await afresh(p, []);
      await t.test("a burst of changes is one save and at most one more, the latest; a failed save says so", async () => {
        await p.evaluate(() => window.__standin.answer("save_whiteboard", { wait: true }));
        await openBoard(p);
        await tool(p, "line");
        await dragOn(p, [640, 400], [760, 420]);
        await until(p, () => window.__standin.calls.some((c) => c.cmd === "save_whiteboard"), undefined, "the first save");
        for (let i = 0; i < 5; i++) await dragOn(p, [640, 430 + i * 30], [760, 450 + i * 30]);
        assert.equal((await saves(p)).length, 1, "nothing more goes while a save is out");
        await p.evaluate(() => window.__standin.settle("save_whiteboard", { ok: null }));
        await until(p, () => window.__standin.calls.filter((c) => c.cmd === "save_whiteboard").length === 2, undefined, "the second save");
        assert.equal((await saves(p))[1].length, 6, "the second carries the board as it is");
        await p.evaluate(() => window.__standin.answer("save_whiteboard", { error: "there's too much on it to keep: rub some of it out" }));
        await p.evaluate(() => window.__standin.settle("save_whiteboard", { ok: null }));
        await p.evaluate(() => new Promise((resolve) => setTimeout(resolve, 1000)));
        assert.equal((await saves(p)).length, 2, "no third save without a change");
        await dragOn(p, [640, 640], [760, 660]);
        await until(p, () => window.said.length > 0, undefined, "the snackbar");
        assert.deepEqual(await p.evaluate(() => window.said), ["Couldn't save the whiteboard: there's too much on it to keep: rub some of it out"]);
      });
    }));

  test("one page, the board as saved: drawn on loading, each kind, pictures placed, drawings by flight", (t) =>
    withBoard(
      {
      whiteboard_dropped: { ok: [{ image: "1700000000001.png", w: 64, h: 40 }] },
      whiteboard_import: { ok: [{ image: "1700000000002.jpg", w: 40, h: 64 }] },
      whiteboard_from_shot: { ok: { image: "1700000000003.png", w: 64, h: 40 } },
      shots: { ok: { pending: [], library: [{ id: "k1", t: 1772667600, source: "folder", file: "k1.png", name: null, width: 64, height: 40, flight: null, lat: 46.5, lon: 7.9, alt: null }] } },
      },
      async (p) => {
        await t.test("a picture turned by its handle is drawn turned when the page is loaded again", async () => {
          assert.ok(saved, "the turned picture was saved");
          await until(p, () => !!window.gl.getSource("wb-pic-pic"), undefined, "the picture on the map");
          const again = await corners(p, 90);
          near(again.drawn, again.turned, 1e-9, "drawn turned after loading");
          await idle(p);
          await p.screenshot({ path: artifactPath("whiteboard-turned.png") });
        });

        await afresh(p, []);
        await t.test("each kind drawn is saved as [longitude, latitude] places with its colour, width, opacity, dash and members", async () => {
          await openBoard(p);
          const A = [620, 330];
          const B = [820, 460];
          const C = [700, 580];
          const D = [820, 640];
          const [a, b, c, d] = [await placeAt(p, A), await placeAt(p, B), await placeAt(p, C), await placeAt(p, D)];
          const style = { flight: null, colour: "#ff5252", width: 4, opacity: 1, dash: "solid" };

          await tool(p, "pen");
          // A stroke follows the pointer: more moves, more places.
          await dragOn(p, A, B, 6);
          await tool(p, "line");
          await p.locator('.wb-swatch[data-colour="#40c4ff"]').click();
          await setRange(p, "wb-width", 6);
          await dragOn(p, A, B);
          await tool(p, "circle");
          await p.locator("#wb-fill").click();
          await setRange(p, "wb-opacity", 50);
          await dragOn(p, C, D);
          await tool(p, "rect");
          await p.locator("#wb-fill").click();
          await p.locator('#wb-dash .m3-segment[value="dot"]').click();
          await dragOn(p, C, D);
          await tool(p, "text");
          await p.mouse.click(...D);
          await p.locator("#wb-typing").fill("Gate B\nstand 4");
          await p.locator("#wb-typing").press("Enter");

          await until(p, () => window.__standin.calls.some((c) => c.cmd === "save_whiteboard" && c.args.items.length === 5), undefined, "the save");
          const items = (await saves(p)).at(-1);
          assert.equal(new Set(items.map((i) => i.id)).size, 5, "each drawing has its own id");
          for (const item of items) assert.match(item.id, /^[A-Za-z0-9_-]{1,40}$/);
          const [stroke, line, circle, rect, text] = items.map(({ id, ...rest }) => rest);
          near(stroke.points[0], a, 1e-5, "the stroke's start");
          near(stroke.points.at(-1), b, 1e-5, "the stroke's end");
          assert.ok(stroke.points.length >= 3, "the stroke follows the pointer");
          near(stroke, { ...style, kind: "pen", points: stroke.points }, 0);
          const blue = { ...style, colour: "#40c4ff", width: 6 };
          near(line, { ...blue, kind: "line", points: [a, b], head: "end", measure: true }, 1e-5);
          near(circle, { ...blue, opacity: 0.5, kind: "circle", centre: c, radiusNm: haversineNm(c, d), fill: 0.25 }, 0.01);
          near(rect, { ...blue, opacity: 0.5, dash: "dot", kind: "rect", corners: [c, d], fill: null }, 1e-5);
          near(text, { ...blue, opacity: 0.5, dash: "dot", kind: "text", at: d, text: "Gate B\nstand 4", size: 16 }, 1e-5);
          for (const place of [...stroke.points, ...line.points, circle.centre, ...rect.corners, text.at]) {
            for (const n of place) assert.equal(n, Math.round(n * 1e6) / 1e6, "places kept to 6 decimals");
          }

          await settled(() => onMap(p), items.map((i) => i.id).sort(), "every drawing is on the map");
          await idle(p);
          await p.screenshot({ path: artifactPath("whiteboard-drawn.png") });

          // Picked, moved by the pointer and rubbed out with Delete.
          await tool(p, "select");
          const before = (await saves(p)).length;
          await dragOn(p, [(A[0] + B[0]) / 2, (A[1] + B[1]) / 2], [(A[0] + B[0]) / 2 + 50, (A[1] + B[1]) / 2]);
          assert.equal(await p.locator(".wb-handle").first().isVisible(), true, "the picked drawing has its handles");
          assert.equal(await p.locator(".wb-handle").first().evaluate((h) => h.getBoundingClientRect().width), 14);
          await until(p, (n) => window.__standin.calls.filter((c) => c.cmd === "save_whiteboard").length > n, before, "the move saved");
          const afterMove = (await saves(p)).at(-1);
          const movedLine = afterMove.find((i) => i.kind === "line");
          const shift = (await placeAt(p, [A[0] + 50, A[1]]))[0] - a[0];
          near(movedLine.points, [[a[0] + shift, a[1]], [b[0] + shift, b[1]]], 1e-4, "the moved line");
          // A corner handle dragged outward grows it about its middle.
          const corner = await p.locator(".wb-handle").nth(2).boundingBox();
          const grip = [corner.x + corner.width / 2, corner.y + corner.height / 2];
          const count = (await saves(p)).length;
          await dragOn(p, grip, [grip[0] + 80, grip[1] + 52]);
          await until(p, (n) => window.__standin.calls.filter((c) => c.cmd === "save_whiteboard").length > n, count, "the resize saved");
          const span = ([[x1, y1], [x2, y2]]) => Math.hypot(x2 - x1, y2 - y1);
          const grown = (await saves(p)).at(-1).find((i) => i.kind === "line");
          assert.ok(span(grown.points) > span(movedLine.points) * 1.3, "the line grew");
          await p.keyboard.press("Delete");
          await until(p, () => window.__standin.calls.filter((c) => c.cmd === "save_whiteboard").at(-1).args.items.length === 4, undefined, "the delete saved");
          assert.equal((await saves(p)).at(-1).some((i) => i.kind === "line"), false);
        });

        await afresh(p, []);
        await t.test("pictures dropped on the map, imported and taken from a screenshot are placed; a drop off the map calls nothing", async () => {
          await p.fire("whiteboard-drop", { x: 60, y: 20, count: 1 });
          await p.fire("whiteboard-drop", { x: 700, y: 400, count: 1 });
          await until(p, () => window.__standin.calls.some((c) => c.cmd === "save_whiteboard"), undefined, "the dropped picture saved");
          assert.equal((await asked(p, "whiteboard_dropped")).length, 1, "only the drop on the map is taken");
          const [dropped] = (await saves(p)).at(-1);
          near(dropped.at, await placeAt(p, [700, 400]), 1e-5, "the drop's place");
          assert.deepEqual([dropped.kind, dropped.image, dropped.px, dropped.rotation], ["image", "1700000000001.png", [64, 40], 0]);
          assert.ok(dropped.widthM >= 1 && dropped.widthM <= 5_000_000);

          await openBoard(p);
          await tool(p, "picture");
          await until(p, () => window.__standin.calls.filter((c) => c.cmd === "save_whiteboard").at(-1).args.items.length === 2, undefined, "the imported picture saved");
          const imported = (await saves(p)).at(-1)[1];
          // In the middle of what the panel and the map's buttons leave free.
          const middle = await p.evaluate(() => {
            const room = window.tbnMap.room();
            const canvas = window.gl.getCanvas();
            return window.gl.unproject([(room.left + canvas.clientWidth - room.right) / 2, canvas.clientHeight / 2]).toArray();
          });
          near(imported.at, middle, 1e-5, "the imported picture's place");
          assert.equal(imported.image, "1700000000002.jpg");

          await p.locator("#wb-done").click();
          await p.evaluate(async () => (await import("/shots.js")).openShot("k1", [{ id: "k1" }]));
          await until(p, () => document.getElementById("lightbox").open, undefined, "the lightbox");
          await p.locator("#lb-board").click();
          await until(p, () => window.__standin.calls.filter((c) => c.cmd === "save_whiteboard").at(-1).args.items.length === 3, undefined, "the screenshot saved");
          assert.deepEqual(await asked(p, "whiteboard_from_shot"), [{ id: "k1" }]);
          const fromShot = (await saves(p)).at(-1)[2];
          near(fromShot.at, [7.9, 46.5], 1e-6, "where the screenshot was taken");
          assert.equal(await p.evaluate(() => document.getElementById("lightbox").open), false);
          await until(p, () => ["1700000000001.png", "1700000000002.jpg", "1700000000003.png"].every((n) => window.gl.getStyle().sources[`wb-pic-${window.__standin.calls.filter((c) => c.cmd === "save_whiteboard").at(-1).args.items.find((i) => i.image === n).id}`]), undefined, "the pictures on the map");
          await idle(p);
          await p.screenshot({ path: artifactPath("whiteboard-pictures.png") });
        });

        await afresh(p, [pen("all", null, [[8, 46], [8.5, 46.5]]), pen("mine", FLIGHT, [[7, 46], [7.5, 46.5]]), pen("theirs", OTHER, [[9, 46], [9.5, 46.5]])]);
        await t.test("drawings for every flight always show, a flight's only while the logbook has it picked; new ones take the picked flight", async () => {
          const scope = (mode, picked) =>
            p.evaluate(([m, id]) => {
              window.tbnMap.show(m);
              window.tbnMap.select(id, false);
            }, [mode, picked]);
          await settled(() => onMap(p), ["all"], "the drawings on the map");
          await scope("logbook", FLIGHT);
          await settled(() => onMap(p), ["all", "mine"], "the drawings on the map");
          await scope("logbook", OTHER);
          await settled(() => onMap(p), ["all", "theirs"], "the drawings on the map");
          await scope("logbook", null);
          await settled(() => onMap(p), ["all"], "the drawings on the map");
          await scope("logbook", FLIGHT);
          await scope("profile", FLIGHT);
          await settled(() => onMap(p), ["all"], "outside the logbook only the drawings for every flight");

          await scope("logbook", FLIGHT);
          await openBoard(p);
          assert.equal(await p.locator("#wb-own").isVisible(), true, "the choice of flight is offered");
          await tool(p, "line");
          await dragOn(p, [640, 400], [760, 420]);
          await p.locator('#wb-own .m3-segment[value="all"]').click();
          await dragOn(p, [640, 500], [760, 520]);
          await p.locator('#wb-own .m3-segment[value="flight"]').click();
          await scope("flight", null);
          assert.equal(await p.locator("#wb-own").isVisible(), false);
          await dragOn(p, [640, 600], [760, 620]);
          await until(p, () => window.__standin.calls.some((c) => c.cmd === "save_whiteboard" && c.args.items.length === 6), undefined, "the save");
          assert.deepEqual((await saves(p)).at(-1).slice(3).map((i) => i.flight), [FLIGHT, null, null]);

          // The board shown or not.
          await p.locator("#wb-done").click();
          assert.equal(await p.getAttribute("#board-shown", "aria-pressed"), "true");
          await p.locator("#board-shown").click();
          await settled(() => onMap(p), [], "the drawings on the map");
          assert.equal(await p.getAttribute("#board-shown", "aria-pressed"), "false");
          assert.equal(await p.getAttribute("#board-shown", "data-tooltip"), "Show the drawings");
          await p.locator("#board-shown").click();
          await settled(async () => (await onMap(p)).length, 3, "the drawings back");
        });
      },
      [saved],
    ));
});

describe("the whiteboard's shapes on the ground", () => {
  test("rings of the right radius, runs kept whole across the 180th meridian, places kept as the board keeps them", () =>
    page("kit.html", async (p) => {
      const got = await p.evaluate(async () => {
        const w = await import("./whiteboard-shapes.js");
        const base = { id: "a", flight: null, colour: "#ffffff", width: 3, opacity: 1, dash: "solid" };
        const geometry = (item) => w.features({ ...base, ...item }).map((f) => f.geometry);
        const jumps = (coords) => Math.max(...coords.slice(1).map((c, i) => Math.abs(c[0] - coords[i][0])));
        const across = w.pictureCorners({ at: [10, 46], widthM: 10_000, px: [200, 100], rotation: 0 });
        const turned = w.pictureCorners({ at: [10, 46], widthM: 10_000, px: [200, 100], rotation: 90 });
        return {
          ring: geometry({ kind: "circle", centre: [10, 46], radiusNm: 100, fill: null })[0].coordinates[0],
          dateLineRing: jumps(geometry({ kind: "circle", centre: [179.9, -17], radiusNm: 60, fill: 0.2 })[0].coordinates[0]),
          dateLineStroke: geometry({ kind: "pen", points: [[179.5, 0], [180.5, 0.5]] })[0],
          dot: geometry({ kind: "pen", points: [[1, 2]] })[0].type,
          arrows: w.features({ ...base, kind: "line", points: [[0, 0], [1, 0]], head: "both", measure: true }).map((f) => [f.properties.arrow ?? null, f.properties.label ?? null]),
          runs: [
            w.normalRun([[350, 10], [355, 10]]),
            w.normalRun([[179, 0], [181, 0]]),
            w.normalRun([[540, 0]]),
            w.normalRun([[-12.3456785, 12.3456785]]),
            w.normalRun([[0, 89]]),
          ],
          across,
          turned,
        };
      });
      const nm = ([lon1, lat1], [lon2, lat2]) => haversineNm([lon1, lat1], [lon2, lat2]);
      for (const point of got.ring) near(nm(point, [10, 46]), 100, 0.01, "a point of the ring");
      assert.ok(got.dateLineRing < 10, "a ring round the 180th meridian has no jump across the world");
      assert.deepEqual(got.dateLineStroke, { type: "LineString", coordinates: [[179.5, 0], [180.5, 0.5]] });
      assert.equal(got.dot, "Point", "a stroke of one place is a dot");
      near(got.arrows, [[null, "60 nm"], [90, null], [-90, null]], 1e-9, "the line, its head at the end, and at the start");
      assert.deepEqual(got.runs, [
        [[-10, 10], [-5, 10]],
        [[179, 0], [181, 0]],
        [[-180, 0]],
        [[-12.345679, 12.345679]],
        [[0, 85.05]],
      ]);
      // A picture 10 km wide: its top edge 10 km long, east-west unturned and north-south turned.
      near(nm(got.across[0], got.across[1]) * 1852, 10_000, 1, "the top edge");
      near(nm(got.across[1], got.across[2]) * 1852, 5_000, 1, "the right edge");
      near(got.across[0][1], got.across[1][1], 1e-9, "unturned, the top edge runs east-west");
      near(got.turned[0][0], got.turned[1][0], 1e-4, "turned a quarter, it runs north-south (within metres on the round earth)");
      assert.ok(got.turned[0][1] > got.turned[1][1], "turned clockwise, its top edge runs from north to south");
    }));
});

