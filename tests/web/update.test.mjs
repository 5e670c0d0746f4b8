// The update the launch check found, the build badge and this version's news, in the main page
// against canned answers: the bell's update row (held in flight or not), the offer with its notes
// and the download's progress, the badge for dev and early builds, and the news rows.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { answers, drawn, MAIN } from "./support/main-page.mjs";
import { SMALL_MAP } from "./support/map-page.mjs";
import { until } from "./support/page-helpers.mjs";
import { flight, state } from "./support/states.mjs";

const { page } = pageTests();

// Nothing here hangs on the window's size: the map behind is drawn small.
const WINDOW = { ...MAIN, viewport: SMALL_MAP };

const UPDATE = { version: "0.5.2", current: "0.5.1", notes: "<b>Faster</b> maps", progress: null, error: null };
const RELEASE = { version: "0.5.1", channel: "release" };

const offerDialog = (p) => p.locator("dialog.m3-dialog", { has: p.locator(".update-notes") });
const bellRows = (p) => p.locator(".bell-row").evaluateAll((rows) => rows.map((r) => r.innerText.replace(/\s+/g, " ").trim()));

describe("update", () => {
  // One page for the two cases of the update the launch check found: the first puts back the ground
  // and shuts its dialog, so the second starts from the update as the start showed it.
  test("one page: the update in the bell, and installing it", (t) =>
    page(
      "index.html",
      { ...WINDOW, answers: answers({ get_state: { ok: state({ update: UPDATE }) }, install_update: { wait: true } }) },
      async (p) => {
        await drawn(p);
        await t.test("the bell lists the update with Update on the ground and What's new while it's held in flight", async () => {
          await until(p, () => document.getElementById("bell-badge").textContent === "1", undefined, "the count");
          await p.locator("#top-bell").click();
          const row = p.locator(".bell-row", { hasText: "Version 0.5.2 is out" });
          assert.match(await row.innerText(), /It closes while it installs, then opens again/);
          assert.equal(await row.locator("button").innerText(), "Update");
          await p.locator("#top-bell").click();
          await p.fire("state", state({ update: UPDATE, logbook: { flight: flight({ stage: "air" }) } }));
          await p.locator("#top-bell").click();
          assert.match(await row.innerText(), /It waits till you've landed and parked: the app closes while it installs/);
          await row.locator("button", { hasText: "What's new" }).click();
          const dialog = offerDialog(p);
          assert.equal(await dialog.locator(".update-notes").textContent(), "<b>Faster</b> maps", "notes are text");
          assert.deepEqual(await dialog.locator(".m3-dialog-actions button").allInnerTexts(), ["Close"]);
        });
        // Back on the ground, with the notes shut.
        await offerDialog(p).locator(".m3-dialog-actions button", { hasText: "Close" }).click();
        await until(p, () => !document.querySelector("dialog.m3-dialog[open]"), undefined, "the notes to close");
        await p.fire("state", state({ update: UPDATE }));
        assert.equal(await p.locator("#bell-menu").isHidden(), true);
        await t.test("Update installs with the download's progress; a failure is told and the update offered again", async () => {
          await p.locator("#top-bell").click();
          await p.locator(".bell-row", { hasText: "Version 0.5.2 is out" }).locator("button", { hasText: "Update" }).click();
          const dialog = offerDialog(p);
          assert.equal(await dialog.locator(".m3-dialog-headline").textContent(), "Version 0.5.2 is out");
          await dialog.locator("button", { hasText: "Update" }).click();
          await until(p, () => window.__standin.calls.some((c) => c.cmd === "install_update"), undefined, "the install");

          await p.locator("#top-bell").click();
          await p.fire("state", state({ update: { ...UPDATE, progress: 0.42 } }));
          assert.equal(await p.locator(".bell-row", { hasText: "is out" }).count(), 0, "no offer while it downloads");
          assert.equal(await p.locator("#bell-badge").isHidden(), true);
          await p.locator("#top-bell").click();

          await p.fire("state", state({ update: { ...UPDATE, progress: null, error: "the download was answered 404 Not Found" } }));
          await p.evaluate(() => window.__standin.settle("install_update", { error: "the download was answered 404 Not Found" }));
          await until(p, () => !!document.querySelector(".m3-snackbar-text"), undefined, "the snackbar");
          assert.equal(await p.locator(".m3-snackbar-text").textContent(), "Couldn't update: the download was answered 404 Not Found");
          await p.locator("#top-bell").click();
          await p.locator(".bell-row", { hasText: "Version 0.5.2 is out" }).locator("button", { hasText: "Update" }).click();
          const again = offerDialog(p).locator(".update-status");
          assert.equal(await again.textContent(), "Couldn't update: the download was answered 404 Not Found");
          await p.fire("state", state({ update: { ...UPDATE, progress: 0.42 } }));
          assert.equal(await again.textContent(), "Downloading… 42%");
          assert.equal(await offerDialog(p).locator("progress").evaluate((b) => [b.hidden, b.value]).then(String), "false,0.42");
          await p.fire("state", state({ update: { ...UPDATE, progress: 1 } }));
          assert.equal(await again.textContent(), "Downloaded: Tailbeacon closes and opens again");
        });
      },
    ));

  // A release's badge, or none, is looked at on the news case's page: both have a release's build_info.
  test("the badge says DEV for a development build, early for a pre-release and nothing for a release", async (t) => {
    for (const [info, seen] of [
      [{ version: "0.5.1", channel: "dev" }, ["DEV", "dev"]],
      [{ version: "0.5.2-beta.1", channel: "release" }, ["early", "early"]],
    ]) {
      await page("index.html", { ...WINDOW, answers: answers({ build_info: { ok: info } }) }, async (p) => {
        await drawn(p);
        await until(p, () => window.__standin.calls.some((c) => c.cmd === "build_info"), undefined, "build_info");
        const build = p.locator("#top-build");
        await until(p, () => !document.getElementById("top-build").hidden, undefined, "the badge");
        assert.deepEqual([await build.textContent(), await build.getAttribute("data-channel")], seen);
        await build.click();
        assert.deepEqual(await p.locator("dialog.m3-dialog .build-value").allTextContents(), [info.version, info.channel === "dev" ? "Development" : "Early release"]);
      });
    }
    await page("index.html", { ...WINDOW, answers: answers({ build_info: { ok: RELEASE } }) }, async (p) => {
      await drawn(p);
      await until(p, () => window.__standin.calls.some((c) => c.cmd === "build_info"), undefined, "build_info");
      assert.equal(await p.locator("#top-build").isHidden(), true);

      await t.test("this version's news shows in the bell once, goes where its rows say and ends with Dismiss", async () => {
        await p.fire("state", state());
        await until(p, () => document.getElementById("bell-badge").textContent === "1", undefined, "the news counted");
        await p.locator("#top-bell").click();
        assert.equal(await p.locator(".bell-section", { hasText: "New in 0.5.1" }).count(), 1);
        assert.deepEqual((await bellRows(p)).slice(0, 1), ["menu_book Your logbook Every flight kept, with its landing and route chevron_right"]);
        await p.locator(".bell-row", { hasText: "Your logbook" }).click();
        await until(p, () => !document.getElementById("view-logbook").hidden, undefined, "the logbook view");
        await p.locator("#top-bell").click();
        await p.locator(".bell-section", { hasText: "New in 0.5.1" }).locator("button", { hasText: "Dismiss" }).click();
        assert.equal(await p.locator(".bell-section", { hasText: "New in 0.5.1" }).count(), 0);
        await p.reload();
        await drawn(p);
        await p.locator("#top-bell").click();
        assert.equal(await p.locator(".bell-nothing").count(), 1);
      });
    });
  });
});
