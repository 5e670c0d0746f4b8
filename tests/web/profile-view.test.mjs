// The Profile view with canned site answers: the pilot's own profile and another's, the friendship
// and block buttons' exact arguments, the editor sending only what changed and marking the fields a
// refusal names, a device signed out, and the site's markup shown as text; and an achievement's tip.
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
      assert.equal(await shown(p, "profile-achievements"), "<i>First</i> flight");
      assert.equal(await p.evaluate(() => document.querySelector("#profile-view b, #profile-view i, #profile-view img[src=x]")), null);
      assert.match(await shown(p, "profile-facts"), /Level 7/);
      assert.equal(await p.locator("#profile-actions button").count(), 3, "edit, devices and blocked");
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
});
