// The map's menu on the main page: its looks and extras as the map has them, which tiles can't be
// used and why, the globe's block, opening and closing by mouse and keyboard, whose flights, and
// staying in step with the settings dialog and other windows.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { answers, drawn, MAIN } from "./support/main-page.mjs";
import { SMALL_MAP } from "./support/map-page.mjs";
import { keepToasts, until } from "./support/page-helpers.mjs";
import { state } from "./support/states.mjs";

const { page, newContext } = pageTests();
const LOOKS_DIR = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../app/src/map-looks");

// The map draws every frame in software, at a cost that goes with its pixels, while these cases
// only read the menu: those with no screenshot of the window run in a smaller one.
const SMALL = { ...MAIN, viewport: SMALL_MAP };

const tile = (p, extra) => p.locator(`#map-extras [data-extra="${extra}"]`);

// What a tile shows: pressed, disabled, its tooltip and the short reason on it.
const tileState = (p, extra) =>
  tile(p, extra).evaluate((t) => {
    const why = t.querySelector(".map-extra-why");
    return {
      pressed: t.getAttribute("aria-pressed"),
      disabled: t.getAttribute("aria-disabled"),
      tooltip: t.dataset.tooltip,
      why: why && !why.hidden ? why.textContent : null,
    };
  });

const checked = (p, group) =>
  p.evaluate(
    (id) =>
      [...document.querySelectorAll(`#${id} [role="radio"]`)].map((r) => [r.value, r.getAttribute("aria-checked"), r.tabIndex]),
    group,
  );

const chosen = async (p, group) => (await checked(p, group)).filter(([, on]) => on === "true").map(([v]) => v);
const isOpen = (p) => p.evaluate(() => !document.getElementById("map-menu-panel").hidden);

async function openByClick(p) {
  await p.locator("#map-menu").click();
  await until(p, () => !document.getElementById("map-menu-panel").hidden, undefined, "the menu to open");
}

// Shuts the menu again, for the next case on the same page.
async function closeByClick(p) {
  await p.locator("#map-menu").click();
  await until(p, () => document.getElementById("map-menu-panel").hidden, undefined, "the menu to close");
  await p.mouse.move(-1, -1);
}

describe("map menu", () => {
  // One page for each theme serves its cases in turn: those that only look shut the menu again,
  // and the one that changes the extras and the theme comes last.
  const THEMES = [
    { theme: "dark", why: "Needs Day/night" },
    { theme: "light", why: "Needs a dark map" },
  ];
  for (const { theme, why } of THEMES) {
    test(`in the ${theme} theme: the menu's markup, a pressed tile's reason and what City lights need`, (t) =>
      page("index.html", { ...MAIN, colorScheme: theme, answers: answers(), storage: { "tbn.theme": theme } }, async (p) => {
        await drawn(p);
        await t.test("its markup, looks with the theme's pictures, and the credit; screenshots in each theme", async () => {
          await openByClick(p);
          const menu = await p.evaluate(() => {
            const button = document.getElementById("map-menu");
            return {
              button: [button.getAttribute("aria-haspopup"), button.getAttribute("aria-expanded"), button.textContent.trim()],
              role: document.getElementById("map-menu-panel").getAttribute("role"),
              badges: [...document.querySelectorAll(".map-menu-badge")].map((b) => !!b.querySelector("svg > path[d]")),
              looks: [...document.querySelectorAll("#map-looks > .map-look")].map((r) => [
                r.value,
                r.querySelector(".map-look-name").textContent,
                r.querySelector("img").getAttribute("src"),
              ]),
              pictures: [...document.querySelectorAll("#map-menu-panel img")].map((i) => i.complete && i.naturalWidth),
              credit: document.getElementById("map-looks-credit").textContent,
            };
          });
          const light = theme === "light" ? "-light" : "";
          assert.deepEqual(menu.button, ["dialog", "true", "map"]);
          assert.equal(menu.role, "dialog");
          assert.deepEqual(menu.badges, [true, true, true]);
          assert.deepEqual(menu.looks, [
            ["dark", "Simple", `map-looks/dark${light}.webp`],
            ["colour", "Colour", `map-looks/colour${light}.webp`],
            ["satellite", "Satellite", "map-looks/satellite.webp"],
          ]);
          assert.ok(menu.pictures.every((w) => w === 264), menu.pictures.join());
          assert.match(menu.credit, /^Previews: /);
          assert.deepEqual(await checked(p, "map-looks"), [
            ["dark", "true", 0],
            ["colour", "false", -1],
            ["satellite", "false", -1],
          ]);
          await p.screenshot({ path: artifactPath(`mapmenu-${theme}.png`) });
          await closeByClick(p);
        });

        await t.test("a pressed tile's reason for being disabled stays clear of its tick", async () => {
          await openByClick(p);
          const shown = await tileState(p, "lights");
          assert.deepEqual([shown.pressed, shown.why], ["true", why]);
          const boxes = await tile(p, "lights").evaluate((t) => {
            const box = (n) => {
              const r = n.getBoundingClientRect();
              return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
            };
            // The words themselves, not the span's padded box.
            const words = document.createRange();
            words.selectNodeContents(t.querySelector(".map-extra-why"));
            return { tick: box(t.querySelector(".map-extra-tick")), why: box(words), tile: box(t) };
          });
          const { tick, why: words, tile: around } = boxes;
          assert.ok(tick.right > tick.left && words.right > words.left, `${why}: both drawn ${JSON.stringify(boxes)}`);
          const apart = words.right <= tick.left || words.left >= tick.right || words.bottom <= tick.top || words.top >= tick.bottom;
          assert.ok(apart, `${why}: the words lie over the tick ${JSON.stringify(boxes)}`);
          assert.ok(words.left >= around.left && words.right <= around.right, `${why}: the words stay on the tile ${JSON.stringify(boxes)}`);
          await tile(p, "lights").screenshot({ path: artifactPath(`mapmenu-why-${theme}.png`) });
          await closeByClick(p);
        });

        // The screenshots are taken; what is left reads the tiles and the lines at whatever size.
        await p.setViewportSize(SMALL_MAP);
        if (theme === "light") {
          await t.test("City lights need a dark map or Satellite, then Day/night; a disabled tile keeps its pressed state", async () => {
            await openByClick(p);
            const needsDark = { disabled: "true", tooltip: "City lights are for the dark theme, or Satellite", why: "Needs a dark map" };
            assert.deepEqual(await tileState(p, "lights"), { pressed: "true", ...needsDark });
            await p.evaluate(() => import("/map.js").then((m) => m.lightsOn(false)));
            await p.evaluate(() => window.dispatchEvent(new CustomEvent("preferences-reset")));
            assert.deepEqual(await tileState(p, "lights"), { pressed: "false", ...needsDark });
            // A click on a disabled tile changes nothing.
            await tile(p, "lights").click({ force: true });
            assert.equal(await p.evaluate(() => localStorage.getItem("map-lights")), "off");

            await p.locator('#map-looks [value="satellite"]').click();
            assert.equal(await p.evaluate(() => localStorage.getItem("map-look")), "satellite");
            assert.deepEqual(await chosen(p, "map-looks"), ["satellite"]);
            assert.deepEqual(await tileState(p, "lights"), {
              pressed: "false",
              disabled: "true",
              tooltip: "Turn on the day/night line first",
              why: "Needs Day/night",
            });
            await tile(p, "night").click();
            assert.equal(await p.evaluate(() => localStorage.getItem("map-night")), "on");
            const about = "City lights where it's dark, thinning out as you zoom in";
            assert.deepEqual(await tileState(p, "lights"), { pressed: "false", disabled: null, tooltip: about, why: null });
            await tile(p, "lights").click();
            assert.equal((await tileState(p, "lights")).pressed, "true");
          });
        } else {
          await t.test("with Day/night off and the dark theme, City lights need Day/night; the auroras' line says why they can't show", async () => {
            assert.deepEqual(await tileState(p, "lights"), {
              pressed: "true",
              disabled: "true",
              tooltip: "Turn on the day/night line first",
              why: "Needs Day/night",
            });
            assert.equal(await p.locator("#map-aurora-menu-sub").textContent(), "Need Day/night");
            await p.evaluate(() => import("/map.js").then((m) => m.nightOn(true)));
            assert.equal(await p.locator("#map-aurora-menu-sub").textContent(), "");
            assert.equal((await tileState(p, "lights")).disabled, null);
            // The theme going light leaves the auroras and the lights wanting a dark map.
            await p.evaluate(() => import("/theme.js").then((t) => t.setTheme("light")));
            await until(p, () => document.getElementById("map-aurora-menu-sub").textContent === "Need a dark map", undefined, "the line");
            assert.equal((await tileState(p, "lights")).why, "Needs a dark map");
            assert.match(await p.locator('#map-looks [value="dark"] img').getAttribute("src"), /dark-light\.webp$/);
          });
        }
      }));
  }

  test("the ten previews are WebP pictures of 264 × 264", () => {
    const names = ["dark", "dark-light", "colour", "colour-light", "satellite", "night", "lights", "snow", "globe", "stars"];
    for (const name of names) {
      const bytes = fs.readFileSync(path.join(LOOKS_DIR, `${name}.webp`));
      assert.equal(bytes.toString("latin1", 0, 4) + bytes.toString("latin1", 8, 12), "RIFFWEBP", name);
      const chunks = new Map();
      for (let at = 12; at + 8 <= bytes.length; at += 8 + bytes.readUInt32LE(at + 4) + (bytes.readUInt32LE(at + 4) % 2)) {
        chunks.set(bytes.toString("latin1", at, at + 4), bytes.subarray(at + 8));
      }
      // Lossy: a "VP8 " frame (its size after the start code), never a lossless "VP8L".
      const frame = chunks.get("VP8 ");
      assert.ok(frame && !chunks.has("VP8L"), `${name}: ${[...chunks.keys()].join()}`);
      assert.deepEqual([frame.readUInt16LE(6) & 0x3fff, frame.readUInt16LE(8) & 0x3fff], [264, 264], name);
    }
  });

  // One page for six cases on the same answers: each shuts the menu after it, and the look and the
  // globe that two of them had stored before the page loaded are chosen through the menu instead,
  // and chosen back after. The globe's choices stay: the case after it wants the globe on, and the
  // last doesn't look at them.
  test("one page: the snow's line, opening by double-click, outside presses and keys, the globe's block, the sky's switches and whose flights", (t) =>
    page("index.html", { ...SMALL, answers: answers({ set_pilots_shown: { error: "the file couldn't be saved" } }) }, async (p) => {
      await drawn(p);
      await t.test("the snow's tile and its Settings line say it is modelled, not taken from satellite records", async () => {
        const when = "this month (your sim's month while it's connected), modelled by latitude and season";
        assert.equal((await tileState(p, "snow")).tooltip, `Snow where it usually lies ${when}`);
        const line = await p.locator("#map-snow").evaluate((s) => s.closest(".switch-row").querySelector(".switch-sub").textContent);
        assert.equal(line, `Where snow usually lies ${when}`);
      });

      await t.test("a double-click opens it and leaves it open; a press outside closes it", async () => {
        await p.locator("#map-menu").dblclick();
        assert.equal(await isOpen(p), true);
        assert.equal(await p.locator("#map-menu").getAttribute("aria-expanded"), "true");
        assert.notEqual(await p.locator("#map-menu-panel").evaluate((m) => m.style.transformOrigin), "");
        await p.mouse.click(300, 500);
        assert.equal(await isOpen(p), false);
        assert.equal(await p.locator("#map-menu").getAttribute("aria-expanded"), "false");
        // "open-map-menu" opens it and never closes it.
        for (let i = 0; i < 2; i++) await p.evaluate(() => window.dispatchEvent(new CustomEvent("open-map-menu")));
        assert.equal(await isOpen(p), true);
        await p.locator("#map-menu").click();
        assert.equal(await isOpen(p), false);
        await p.mouse.move(-1, -1);
      });

      await t.test("Enter opens it with focus on the chosen look, the arrows wrap, Escape closes it and focuses the button", async () => {
        await openByClick(p);
        await p.locator('#map-looks [value="colour"]').click();
        await closeByClick(p);
        assert.equal(await p.evaluate(() => localStorage.getItem("map-look")), "colour");
        await p.locator("#map-menu").focus();
        await p.keyboard.press("Enter");
        assert.equal(await isOpen(p), true);
        const focused = () => p.evaluate(() => document.activeElement.value || document.activeElement.id);
        assert.equal(await focused(), "colour");
        for (const [key, look] of [
          ["ArrowRight", "satellite"],
          ["ArrowDown", "dark"],
          ["ArrowUp", "satellite"],
          ["ArrowLeft", "colour"],
        ]) {
          await p.keyboard.press(key);
          assert.equal(await focused(), look, key);
          assert.deepEqual(await chosen(p, "map-looks"), [look], key);
        }
        assert.equal(await p.evaluate(() => localStorage.getItem("map-look")), "colour");
        await p.keyboard.press("Escape");
        assert.equal(await isOpen(p), false);
        assert.equal(await focused(), "map-menu");

        // The look it came with, for the cases after.
        await openByClick(p);
        await p.locator('#map-looks [value="dark"]').click();
        await closeByClick(p);
        await p.evaluate(() => localStorage.removeItem("map-look"));
        assert.deepEqual(await chosen(p, "map-looks"), ["dark"]);
      });

      await t.test("the globe shows the stars and the space block; turning it off hides them and keeps their choices", async () => {
        await openByClick(p);
        const hidden = () =>
          p.evaluate(() => [document.querySelector('[data-extra="stars"]').hidden, document.getElementById("map-space-pick").hidden]);
        assert.deepEqual(await hidden(), [true, true]);
        await tile(p, "globe").click();
        assert.deepEqual(await hidden(), [false, false]);

        await tile(p, "stars").click();
        assert.equal(await p.evaluate(() => localStorage.getItem("map-stars")), "off");
        assert.equal(await p.locator("#map-clouds-menu").getAttribute("disabled"), "");
        await tile(p, "stars").click();
        assert.equal(await p.locator("#map-clouds-menu").getAttribute("disabled"), null);

        // Space: the arrows wrap and pick; light space disables the stars and the slider.
        await p.locator('#map-space-choices [value="dark"]').focus();
        await p.keyboard.press("ArrowLeft");
        assert.deepEqual(await chosen(p, "map-space-choices"), ["light"]);
        assert.equal(await p.evaluate(() => localStorage.getItem("map-space")), "light");
        assert.equal((await tileState(p, "stars")).why, "Needs dark space");
        assert.equal(await p.locator("#map-clouds-menu").getAttribute("disabled"), "");

        await tile(p, "globe").click();
        assert.deepEqual(await hidden(), [true, true]);
        assert.equal(await p.evaluate(() => localStorage.getItem("map-space")), "light");
        await tile(p, "globe").click();
        assert.deepEqual(await chosen(p, "map-space-choices"), ["light"]);
        assert.equal((await tileState(p, "stars")).pressed, "true");
        await closeByClick(p);
      });

      await t.test("the slider sets the Milky Way live; the auroras' and the 3D plane's switches follow the map both ways", async () => {
        // The globe on, as the case wants it, and space dark again after the case before.
        await p.evaluate(() => import("/map.js").then((m) => m.setSpace(false)));
        assert.equal(await p.evaluate(() => localStorage.getItem("map-globe")), "on");
        await openByClick(p);
        assert.equal(await p.locator("#map-clouds-menu").evaluate((s) => s.value), 2);
        await p.locator("#map-clouds-menu").evaluate((s) => {
          s.value = 0.5;
          s.dispatchEvent(new Event("input", { bubbles: true }));
        });
        assert.equal(await p.evaluate(() => localStorage.getItem("tbn.sky.clouds")), "0.5");

        await p.locator("#map-plane3d-menu").click();
        assert.equal(await p.evaluate(() => localStorage.getItem("tbn.plane3d")), "off");
        await p.evaluate(() => import("/map.js").then((m) => m.plane3dOn(true)));
        assert.equal(await p.locator("#map-plane3d-menu").isChecked(), true);
        await p.locator("#map-aurora-menu").click();
        assert.equal(await p.evaluate(() => localStorage.getItem("tbn.sky.aurora")), "off");
        assert.equal(await p.locator("#map-aurora-menu-sub").textContent(), "");
        await closeByClick(p);
      });

      await t.test("whose flights: a refusal leaves the radios as picked until the next State; reveal picks Friends or Everyone", async () => {
        await keepToasts(p);
        const planes = [
          { code: "AB12", friend: true },
          { code: "GR01", friend: false, group: "g1" },
        ];
        await p.fire("state", state({ pilots: { shown: "you", version: 1 }, parts: { planes } }));
        assert.deepEqual(await chosen(p, "map-shown"), ["you"]);
        await openByClick(p);
        await p.locator('#map-shown [value="friends"]').click();
        await until(p, () => !!document.querySelector(".m3-snackbar-text"), undefined, "the snackbar");
        assert.equal(await p.locator(".m3-snackbar-text").textContent(), "Couldn't change whose planes are shown: the file couldn't be saved");
        assert.deepEqual(await chosen(p, "map-shown"), ["friends"]);
        await p.fire("state", state({ pilots: { shown: "you", version: 2 }, parts: { planes } }));
        assert.deepEqual(await chosen(p, "map-shown"), ["you"]);

        await p.evaluate(() => window.__standin.answer("set_pilots_shown", { ok: null }));
        const reveal = (code, friend) =>
          p.evaluate(([c, f]) => import("/neighbours.js").then((n) => n.neighbour("mapmenu").reveal(c, f)), [code, friend]);
        const asked = async () =>
          (await p.calls()).filter((c) => c.cmd === "set_pilots_shown").map((c) => c.args.who);
        const before = (await asked()).length;
        await reveal("GR01", false);
        await reveal("AB12", false);
        assert.deepEqual((await asked()).slice(before), ["friends"]);
        await until(p, () => window.toasts.length > 0, undefined, "the toast");
        assert.deepEqual(await p.evaluate(() => window.toasts), ["Showing your friends' flights on the map"]);

        await p.fire("state", state({ pilots: { shown: "friends", version: 3 }, parts: { planes } }));
        await reveal("ZZ99", true);
        await reveal("ZZ98", false);
        assert.deepEqual((await asked()).slice(before), ["friends", "everyone"]);
        assert.deepEqual(await chosen(p, "map-shown"), ["everyone"]);
        await until(p, () => window.toasts.length > 1, undefined, "the second toast");
        assert.deepEqual(await p.evaluate(() => window.toasts), ["Showing your friends' flights on the map", "Showing everyone's flights on the map"]);
      });
    }));

  test("changes made in the settings dialog or another window show in the menu", async () => {
    const context = await newContext(SMALL);
    try {
      await page("index.html", { ...SMALL, context, answers: answers() }, async (main) => {
        await drawn(main);
        await openByClick(main);
        await page("index.html", { ...SMALL, context, answers: answers() }, async (other) => {
          await drawn(other);
          await other.evaluate(() =>
            import("/map.js").then((m) => {
              m.globeOn(true);
              m.snowOn(false);
              m.setLook("satellite");
            }),
          );
        });
        await until(main, () => !document.getElementById("map-space-pick").hidden, undefined, "the globe from the other window");
        await until(main, () => document.querySelector('#map-looks [value="satellite"]').getAttribute("aria-checked") === "true");
        assert.equal((await tileState(main, "snow")).pressed, "false");

        // The settings dialog's own switch, as the pilot would flip it there.
        await main.locator("#map-plane3d").evaluate((s) => s.click());
        assert.equal(await main.locator("#map-plane3d-menu").isChecked(), false);
      });
    } finally {
      await context.close();
    }
  });
});
