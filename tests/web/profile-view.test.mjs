// The Profile view with canned site answers: the pilot's own profile and another's, the friendship
// and block buttons' exact arguments, the editor sending only what changed and marking the fields a
// refusal names, a device signed out, a picture placed, checked and sent as bytes, and the site's
// markup shown as text; the achievements' cards; and an achievement's tip with its map.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { until } from "./support/page-helpers.mjs";

const { page } = pageTests();

const MINE = {
  me: true,
  account: { handle: "kea", name: "Kea <b>Bold</b>", type: null, bio: "Flies <img src=x onerror=alert(1)>", pronouns: "" },
  friends: 3,
  xp: { level: 7, total: 12345, into: 45, next: 100 },
  achievements: { showcase: [{ key: "first-flight", name: "<i>First</i> flight" }] },
  flights: [
    { id: "20240101-120000", origin: { code: "NZAA" }, destination: { code: "NZWN" } },
    { id: "20240102-120000", origin: "NZWN", destination: "NZQN" },
  ],
};

const THEIRS = {
  me: false,
  admin: true,
  account: { handle: "Kiwi", name: "Kiwi", type: "tester" },
  friendship: "none",
  blocked: false,
  flights: null,
  achievements: { showcase: [{ key: "globe", name: "Globe", icon: "public" }] },
};

const ready = (p) => until(p, () => !!window.__profileView, undefined, "the view to load");
const calls = async (p, cmd) => (await p.calls()).filter((c) => c.cmd === cmd).map((c) => c.args);
const shown = (p, id) => p.evaluate((id) => document.getElementById(id).textContent, id);
const settled = (p) => until(p, () => document.getElementById("profile-status").hidden, undefined, "the profile");

describe("the Profile view", () => {
  test("shows the pilot's own profile with the site's markup as text and its flights on the map", async () => {
    await page("profile-view.html", { answers: { profile: { ok: MINE } } }, async (p) => {
      await ready(p);
      await p.evaluate(() => window.__profileView.view.open(null));
      await settled(p);
      assert.deepEqual(await calls(p, "profile"), [{}]);
      assert.equal(await p.evaluate(() => window.__profileView.view.showing()), null);
      assert.equal(await shown(p, "profile-name"), "Kea <b>Bold</b>");
      assert.equal(await shown(p, "profile-handle"), "@kea");
      assert.equal(await shown(p, "profile-bio"), "Flies <img src=x onerror=alert(1)>");
      assert.equal(await p.locator("#profile-achievements .ach-name").textContent(), "<i>First</i> flight");
      assert.equal(await p.evaluate(() => document.querySelector("#profile-view b, #profile-view i, #profile-view img[src=x]")), null);
      assert.match(await shown(p, "profile-facts"), /Level 7/);
      assert.equal(await p.locator("#profile-actions button").count(), 4, "edit, pictures, devices and blocked");
      await p.evaluate(() => window.addEventListener("open-tip", (e) => (window.__tips ||= []).push(e.detail)));
      await p.locator(".ach-card").click();
      assert.deepEqual(await p.evaluate(() => window.__tips), ["first-flight"], "the pilot's own card opens its tip");
      await p.mouse.move(0, 0);
      await p.evaluate(() => window.__profileView.view.openAchievementsAt("first-flight"));
      assert.equal(await p.evaluate(() => document.activeElement.closest(".ach-item")?.dataset.key), "first-flight");
      const card = await p.locator(".ach-card").boundingBox();
      await p.mouse.move(card.x + card.width * 0.75, card.y + card.height * 0.25);
      await until(p, () => document.querySelector(".ach-card").classList.contains("is-tilted"), undefined, "the card tilted");

      const onMap = (await p.evaluate(() => window.__profileView.calls)).filter((c) => c[0] === "profileFlights");
      assert.equal(onMap.at(-1)[1].length, 2);

      await p.evaluate(() => window.__profileView.view.select("20240102-120000"));
      assert.equal(await p.locator(".profile-flight.is-selected").getAttribute("data-id"), "20240102-120000");
      const lit = (await p.evaluate(() => window.__profileView.calls)).filter((c) => c[0] !== "profileFlights");
      assert.deepEqual(lit, [
        ["lightProfile", "20240102-120000"],
        ["pickProfile", "20240102-120000"],
      ]);
    });
  });

  test("another's profile: friendship, block and taking the moderator type away send exact arguments", async () => {
    const answers = {
      profile: { ok: THEIRS },
      befriend: { ok: { friendship: "asked" } },
      block: { ok: null },
      set_tester: { ok: { handle: "Kiwi", name: "Kiwi", type: null } },
    };
    await page("profile-view.html", { answers }, async (p) => {
      await ready(p);
      await p.evaluate(() => window.__profileView.view.open("Kiwi"));
      await settled(p);
      assert.deepEqual(await calls(p, "profile"), [{ handle: "Kiwi" }]);
      assert.equal(await shown(p, "profile-title"), "@Kiwi");
      assert.equal(await shown(p, "profile-flights"), "Kept to friends");
      assert.equal(await p.locator("#profile-type").isVisible(), true);

      await p.locator("#profile-friendship").click();
      await until(p, () => document.getElementById("profile-friendship").textContent.includes("Take back"), undefined, "the new friendship");
      await p.locator("#profile-friendship").click();
      await p.locator("#profile-block").click();
      await until(p, () => document.getElementById("profile-block").textContent.includes("Unblock"), undefined, "the block");
      await p.locator("#profile-block").click();
      await p.locator("#profile-tester").click();
      await until(p, () => document.getElementById("profile-type").hidden, undefined, "the type taken away");

      assert.deepEqual(await calls(p, "befriend"), [
        { handle: "Kiwi", askThem: true },
        { handle: "Kiwi", askThem: false },
      ]);
      assert.deepEqual(await calls(p, "block"), [
        { handle: "Kiwi", on: true },
        { handle: "Kiwi", on: false },
      ]);
      assert.deepEqual(await calls(p, "set_tester"), [{ handle: "Kiwi", on: false }]);
      assert.equal(await p.locator("#profile-achievements .ach-card").count(), 1);
      assert.equal(await p.locator("#profile-achievements button").count(), 0, "another's cards open nothing");
      assert.equal(await p.locator("#profile-tester").count(), 0);

      await p.locator("#profile-back").click();
      assert.deepEqual(await p.evaluate(() => window.__profileView.backs()), [["Kiwi", "profile"]]);
    });
  });

  test("the editor sends only the changes and marks the fields a refusal names", async () => {
    const refusal = { errors: { handle: "That handle's <b>taken</b>" } };
    await page("profile-view.html", { answers: { profile: { ok: MINE }, edit_profile: { error: refusal } } }, async (p) => {
      await ready(p);
      await p.evaluate(() => window.__profileView.view.open(null));
      await settled(p);
      await p.evaluate(() => window.__profileView.view.editMine());
      await p.locator(".profile-editor input[name=handle]").fill("kiwi");
      await p.locator(".profile-editor input[name=pronouns]").fill("they/them");
      await p.locator(".profile-editor button[type=submit]").click();
      await until(p, () => !document.querySelector('[data-error-for="handle"]').hidden, undefined, "the marked field");
      assert.deepEqual(await calls(p, "edit_profile"), [{ changes: { handle: "kiwi", pronouns: "they/them" } }]);
      assert.equal(await p.locator(".profile-editor input[name=handle]").getAttribute("aria-invalid"), "true");
      assert.equal(await p.locator(".profile-editor input[name=name]").getAttribute("aria-invalid"), "false");
      assert.equal(await p.locator('[data-error-for="handle"]').textContent(), "That handle's <b>taken</b>");
      assert.equal(await p.evaluate(() => document.querySelector(".profile-editor b")), null);
      assert.equal(await p.locator(".profile-editor").isVisible(), true, "the editor stays open");
    });
  });

  test("a device is signed out from the list of devices", async () => {
    const sessions = [
      { id: "0123456789abcdef", kind: "app", device: "This <b>PC</b>", current: true, created: 1, used: 2 },
      { id: "fedcba9876543210", kind: "web", device: null, current: false, created: 1, used: 2 },
    ];
    const answers = { profile: { ok: MINE }, account_sessions: { ok: sessions }, sign_out_session: { ok: {} } };
    await page("profile-view.html", { answers }, async (p) => {
      await ready(p);
      await p.evaluate(() => window.__profileView.view.open(null));
      await settled(p);
      await p.evaluate(() => window.__profileView.view.showDevices());
      await until(p, () => document.querySelectorAll(".device-row").length === 2, undefined, "the devices");
      assert.match(await p.locator(".device-row").first().textContent(), /This <b>PC<\/b> · this one/);
      assert.equal(await p.locator(".device-row").first().locator("button").count(), 0, "not this one");
      await p.locator(".device-row button").click();
      await until(p, () => document.querySelectorAll(".device-row").length === 1, undefined, "the device gone");
      assert.deepEqual(await calls(p, "sign_out_session"), [{ id: "fedcba9876543210" }]);
    });
  });
});

// A 300 × 200 picture in three bands, red over green over blue, as a PNG.
const bands = (p) =>
  p.evaluate(() => {
    const c = document.createElement("canvas");
    c.width = 300;
    c.height = 200;
    const g = c.getContext("2d");
    ["#ff0000", "#00ff00", "#0000ff"].forEach((colour, i) => {
      g.fillStyle = colour;
      g.fillRect(0, (i * 200) / 3, 300, 200 / 3 + 1);
    });
    return c.toDataURL("image/png").split(",")[1];
  });

// What a sent picture is: its size and the colour at its middle.
const seen = (p, bytes) =>
  p.evaluate(async (bytes) => {
    const picture = await createImageBitmap(new Blob([Uint8Array.from(bytes)]));
    const c = new OffscreenCanvas(picture.width, picture.height);
    const g = c.getContext("2d");
    g.drawImage(picture, 0, 0);
    const [r, gr, b] = g.getImageData(picture.width / 2, picture.height / 2, 1, 1).data;
    return { width: picture.width, height: picture.height, middle: [r, gr, b].map((v) => (v > 128 ? 1 : 0)) };
  }, bytes);

// The picture check's model runs on the CPU here, as on a machine without WebGL: on WebGL its many
// small draws queue in the GPU process behind every other page's frames, which on a busy machine
// held a check back for minutes.
const withoutWebGL = (context) =>
  context.addInitScript(() => {
    for (const Canvas of [HTMLCanvasElement, OffscreenCanvas]) {
      const getContext = Canvas.prototype.getContext;
      Canvas.prototype.getContext = function (kind, ...rest) {
        return /webgl/.test(kind) ? null : getContext.call(this, kind, ...rest);
      };
    }
  });

describe("the profile's pictures", () => {
  test("a picture goes out as bytes with kind and picture-type, placed by the crop dialog and checked; taking one down sends none", async () => {
    const account = { handle: "kea", name: "Kea", avatar: "", private: false };
    const answers = { profile: { ok: MINE }, profile_picture: { ok: account } };
    await page("profile-view.html", { answers, prepare: withoutWebGL }, async (p) => {
      await ready(p);
      await p.evaluate(() => window.__profileView.view.open(null));
      await settled(p);
      await p.locator("#profile-pictures").click();
      const png = Buffer.from(await bands(p), "base64");
      await p.locator('.profile-pictures input[data-kind="banner"]').setInputFiles({ name: "bands.png", mimeType: "image/png", buffer: png });
      await until(p, () => !!document.querySelector(".crop-dialog[open] .crop-picture"), undefined, "the crop dialog");
      assert.equal(await p.locator(".crop-dialog h2").textContent(), "Your banner");
      // Centred, a 3:1 frame shows the green band; moved to the top, the red one.
      await p.locator(".crop-frame").focus();
      for (let i = 0; i < 12; i++) await p.keyboard.press("ArrowUp");
      await p.locator(".crop-dialog button[type=submit]").click();
      await until(p, () => window.__standin.calls.some((c) => c.cmd === "profile_picture"), undefined, "the picture sent");

      const [sent] = (await p.calls()).filter((c) => c.cmd === "profile_picture");
      assert.deepEqual(sent.headers, { kind: "banner", "picture-type": "image/jpeg" });
      assert.equal(sent.args, null, "bytes, not arguments");
      assert.deepEqual(sent.bytes.slice(0, 3), [0xff, 0xd8, 0xff]);
      assert.deepEqual(await seen(p, sent.bytes), { width: 1500, height: 500, middle: [1, 0, 0] });
      await until(p, () => document.getElementById("profile-status").hidden, undefined, "the status cleared");

      await p.locator("#profile-pictures").click();
      await p.locator('.profile-pictures button[data-kind="avatar"]', { hasText: "Take down" }).click();
      await until(p, () => window.__standin.calls.filter((c) => c.cmd === "profile_picture").length === 2, undefined, "the take-down");
      const down = (await p.calls()).filter((c) => c.cmd === "profile_picture")[1];
      assert.deepEqual([down.bytes, down.headers], [[], { kind: "avatar", "picture-type": "" }]);
      assert.deepEqual(await p.evaluate(() => window.__profileView.snacks), []);
      assert.equal(await p.evaluate(() => window._tfengine.backendName), "cpu");
    });
  });

  test("the crop keeps inside the picture, and the check keeps back what isn't for everyone", async () => {
    await page("profile-view.html", async (p) => {
      await ready(p);
      const got = await p.evaluate(async () => {
        const { coverCrop, moveCrop, zoomCrop } = await import("./crop.js");
        const { keptBack } = await import("./picture-check.js");
        const verdict = (probabilities) =>
          keptBack(Object.entries(probabilities).map(([className, probability]) => ({ className, probability })));
        const wide = coverCrop(300, 200, 3);
        return {
          wide,
          tall: coverCrop(100, 400, 1),
          pushedOut: moveCrop(wide, -500, 500, 300, 200),
          zoomed: zoomCrop(wide, 2, 300, 200, 3),
          zoomedPast: zoomCrop(wide, 9, 300, 200, 3),
          verdicts: [
            verdict({ Neutral: 0.9, Drawing: 0.1 }),
            verdict({ Porn: 0.3, Hentai: 0.25, Neutral: 0.45 }),
            verdict({ Sexy: 0.79, Neutral: 0.21 }),
            verdict({ Sexy: 0.8, Neutral: 0.2 }),
            verdict([]),
          ],
        };
      });
      assert.deepEqual(got.wide, { x: 0, y: 50, width: 300, height: 100 });
      assert.deepEqual(got.tall, { x: 0, y: 150, width: 100, height: 100 });
      assert.deepEqual(got.pushedOut, { x: 0, y: 100, width: 300, height: 100 });
      assert.deepEqual(got.zoomed, { x: 75, y: 75, width: 150, height: 50 });
      assert.deepEqual(got.zoomedPast, { x: 112.5, y: 87.5, width: 75, height: 25 }, "at most four times");
      assert.deepEqual(got.verdicts, [false, true, false, true, false]);
    });
  });
});

describe("the achievement's tip view", () => {
  test("shows the site's tip for the key as text, tells a refusal, and goes back with the key", async () => {
    const tips = { "first-flight": { name: "First <b>flight</b>", tip: "Land <i>anywhere</i>" } };
    await page("tip-view.html", { answers: { achievement_tips: { ok: tips } } }, async (p) => {
      await until(p, () => !!window.__tipView, undefined, "the view to load");
      await p.evaluate(() => window.__tipView.view.open("first-flight"));
      await until(p, () => document.getElementById("tip-status").hidden, undefined, "the tip");
      assert.equal(await shown(p, "tip-title"), "First <b>flight</b>");
      assert.equal(await shown(p, "tip-words"), "Land <i>anywhere</i>");
      assert.equal(await p.evaluate(() => document.querySelector("#tip-view b, #tip-view i")), null);
      await p.locator("#tip-back").click();
      assert.deepEqual(await p.evaluate(() => window.__tipView.backs), ["first-flight"]);
    });
    await page("tip-view.html", { answers: { achievement_tips: { error: "Not signed in" } } }, async (p) => {
      await until(p, () => !!window.__tipView, undefined, "the view to load");
      await p.evaluate(() => window.__tipView.view.open("first-flight"));
      await until(p, () => document.getElementById("tip-status").textContent.includes("Not signed in"), undefined, "the refusal");
      assert.equal(await shown(p, "tip-status"), "Couldn't find the tip: Not signed in");
    });
  });

  test("shades the places a tip counts on the map, frames them, and lights the one picked on either side", async () => {
    const tips = {
      states: {
        name: "Coast to coast",
        tip: "Land in every state",
        areas: "states",
        places: [
          { code: "US-CA", name: "California", done: true },
          { code: "US-NV", name: "<b>Nevada</b>", done: false, lat: 39.3, lon: -116.6 },
        ],
      },
      capitals: {
        name: "Capitals",
        tip: "Visit them",
        continent: "EU",
        places: [{ code: "EGLL", name: "London", done: true, lat: 51.47, lon: -0.46 }, { code: "XX" }],
      },
      words: "Just fly",
    };
    await page("tip-view.html", { answers: { achievement_tips: { ok: tips } } }, async (p) => {
      await until(p, () => !!window.__tipView, undefined, "the view to load");
      const mapCalls = () => p.evaluate(() => window.__tipView.calls.splice(0));
      const open = async (key) => {
        await p.evaluate((key) => window.__tipView.view.open(key), key);
        await until(p, () => document.getElementById("tip-status").hidden || document.getElementById("tip-status").textContent.startsWith("No tip"), undefined, "the tip");
      };

      await open("states");
      assert.deepEqual(await mapCalls(), [
        ["achievementTip", null],
        [
          "achievementTip",
          {
            areas: "states",
            level: { "US-CA": "on", "US-NV": "off" },
            names: { "US-CA": "California", "US-NV": "<b>Nevada</b>" },
            dots: [],
            spots: { "US-NV": { lat: 39.3, lon: -116.6 } },
            frame: [-125, 24, -66, 50],
          },
          "on",
        ],
      ]);
      assert.deepEqual(await p.locator(".tip-place").allTextContents(), ["California", "<b>Nevada</b>"]);
      assert.deepEqual(await p.locator(".tip-place.is-lit").allTextContents(), ["California"]);
      await p.locator(".tip-place", { hasText: "Nevada" }).click();
      await p.evaluate(() => window.__tipView.pick("US-CA"));
      assert.deepEqual(await mapCalls(), [
        ["tipFocus", "US-NV", true],
        ["tipFocus", "US-CA", false],
      ]);
      assert.deepEqual(await p.locator(".tip-place.is-picked").allTextContents(), ["California"]);

      await open("capitals");
      const [, [, capitals]] = await mapCalls();
      assert.deepEqual([capitals.areas, capitals.frame, capitals.dots], [
        null,
        [-25, 34, 45, 72],
        [{ code: "EGLL", lat: 51.47, lon: -0.46, level: "on", label: "London" }],
      ]);

      await open("words");
      assert.deepEqual(await mapCalls(), [["achievementTip", null], ["achievementTip", null]], "nothing to draw");
      assert.equal(await p.locator("#tip-places").isHidden(), true);
      await p.evaluate(() => window.__tipView.view.hidden());
      assert.deepEqual(await mapCalls(), [["achievementTip", null]]);
    });
  });
});
