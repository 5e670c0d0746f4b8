// The popped-out panel's page and its bar: the views fill the window under the bar, Put back,
// Pin and Fold call their commands and show what the native side says, and the opacity slider
// sets the background and keeps the pilot's choice.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { answers, MAIN } from "./support/main-page.mjs";
import { keepSnackbars, until } from "./support/page-helpers.mjs";

const { page } = pageTests();

const PANEL = { ...MAIN, viewport: { width: 470, height: 800 } };
const panelAnswers = (extra = {}) => ({ ...answers(), "window:show": { ok: null }, ...extra });
const shownWindow = (p) => until(p, () => window.__standin.calls.some((c) => c.cmd === "window:show"), undefined, "the window shown");

const box = (p, selector) =>
  p.evaluate((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return [r.left, r.top, r.width, r.height].map(Math.round);
  }, selector);

const buttons = (p) =>
  p.evaluate(() =>
    ["panel-pin", "panel-fold"].map((id) => {
      const b = document.getElementById(id);
      return [b.getAttribute("aria-pressed"), b.getAttribute("data-tooltip"), b.querySelector(".m3-icon").textContent];
    }),
  );
const commandArgs = async (p, cmd) => (await p.calls()).filter((c) => c.cmd === cmd).map((c) => c.args);

describe("popped-out panel's bar", () => {
  test("the views fill the window under the bar, Put back takes a click, and the slider sets the background and keeps it", () =>
    page("panel.html?label=panel", { ...PANEL, storage: { "tbn.pop-opacity": "40" }, answers: panelAnswers({ put_panel_back: { ok: null } }) }, async (p) => {
      await shownWindow(p);
      assert.deepEqual(await box(p, ".panel-bar"), [0, 0, 470, 44]);
      assert.deepEqual(await box(p, "#panel"), [0, 44, 470, 756]);
      // Nothing lies over the bar's buttons: each is what a click at its middle reaches.
      const reached = await p.evaluate(() =>
        ["panel-opacity", "panel-pin", "panel-fold", "panel-back"].filter((id) => {
          const r = document.getElementById(id).getBoundingClientRect();
          return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest("#" + id);
        }),
      );
      assert.deepEqual(reached, ["panel-opacity", "panel-pin", "panel-fold", "panel-back"]);
      await p.screenshot({ path: artifactPath("panel-window.png") });
      await p.locator("#panel-back").click();
      assert.deepEqual(await commandArgs(p, "put_panel_back"), [null]);

      const looks = () =>
        p.evaluate(() => ({
          slider: document.getElementById("panel-opacity").value,
          opacity: document.documentElement.style.getPropertyValue("--pop-opacity"),
          background: (() => {
            // The background's alpha as drawn, whatever the syntax its colour is written in.
            const c = new OffscreenCanvas(1, 1).getContext("2d");
            c.fillStyle = getComputedStyle(document.querySelector(".panel-window")).backgroundColor;
            c.fillRect(0, 0, 1, 1);
            return Math.round((c.getImageData(0, 0, 1, 1).data[3] / 255) * 100) / 100;
          })(),
          kept: localStorage.getItem("tbn.pop-opacity"),
        }));
      assert.deepEqual(await looks(), { slider: 40, opacity: "0.4", background: 0.4, kept: "40" });
      const slider = p.locator("#panel-opacity");
      await slider.focus();
      await p.keyboard.press("End");
      assert.deepEqual(await looks(), { slider: 100, opacity: "1", background: 1, kept: "100" });
      // A click near the track's start: the lightest it goes.
      const [left, top, , height] = await box(p, "#panel-opacity");
      await p.mouse.click(left + 1, top + height / 2);
      assert.deepEqual(await looks(), { slider: 20, opacity: "0.2", background: 0.2, kept: "20" });

      // Another window changed it (Settings' reset takes it away): the panel follows.
      for (const [value, slider] of [["70", 70], [null, 94], ["500", 94]]) {
        await p.evaluate((v) => {
          if (v === null) localStorage.removeItem("tbn.pop-opacity");
          else localStorage.setItem("tbn.pop-opacity", v);
          window.dispatchEvent(new StorageEvent("storage", { key: "tbn.pop-opacity" }));
        }, value);
        assert.equal((await looks()).slider, slider, String(value));
        assert.equal((await looks()).opacity, String(slider / 100), String(value));
      }
    }));

  test("Pin and Fold show panel_status at load and when the panel pops out, call their commands, and go back when refused", () =>
    page(
      "panel.html?label=panel",
      {
        ...PANEL,
        answers: panelAnswers({
          panel_status: { ok: { out: true, pinned: true, folded: false } },
          set_panel_pinned: { ok: null },
          set_panel_folded: { error: "the window can't be resized" },
        }),
      },
      async (p) => {
        await shownWindow(p);
        await keepSnackbars(p);
        await until(p, () => document.getElementById("panel-pin").getAttribute("aria-pressed") === "true", undefined, "pinned");
        assert.deepEqual(await buttons(p), [
          ["true", "Stop keeping the panel on top", "keep"],
          ["false", "Fold the panel to its bar", "unfold_less"],
        ]);

        await p.evaluate(() => window.__standin.answer("panel_status", { ok: { out: true, pinned: false, folded: true } }));
        await p.fire("panel-out", true);
        await until(p, () => document.getElementById("panel-fold").getAttribute("aria-pressed") === "true", undefined, "folded");
        assert.deepEqual(await buttons(p), [
          ["false", "Keep the panel on top", "keep"],
          ["true", "Unfold the panel", "unfold_more"],
        ]);
        assert.equal(await p.evaluate(() => document.querySelector(".panel-window").classList.contains("is-folded")), true);
        assert.equal(await p.locator("#panel").isVisible(), false);
        await p.setViewportSize({ width: 470, height: 44 });
        await p.screenshot({ path: artifactPath("panel-window-folded.png") });
        await p.setViewportSize(PANEL.viewport);
        const asked = (await commandArgs(p, "panel_status")).length;
        await p.fire("panel-out", false);
        assert.equal((await commandArgs(p, "panel_status")).length, asked, "a panel going back asks nothing");

        await p.locator("#panel-pin").click();
        assert.deepEqual(await commandArgs(p, "set_panel_pinned"), [{ on: true }]);
        await until(p, () => !document.getElementById("panel-pin").disabled, undefined, "the answer");
        assert.equal(await p.locator("#panel-pin").getAttribute("aria-pressed"), "true");

        await p.locator("#panel-fold").click();
        assert.deepEqual(await commandArgs(p, "set_panel_folded"), [{ on: false }]);
        await until(p, () => window.snackbars.length > 0, undefined, "the snackbar");
        assert.deepEqual(await p.evaluate(() => window.snackbars), ["Couldn't unfold the panel: the window can't be resized"]);
        assert.equal(await p.locator("#panel-fold").getAttribute("aria-pressed"), "true");
        assert.equal(await p.evaluate(() => document.querySelector(".panel-window").classList.contains("is-folded")), true);

        // A status asked before a press comes too late to undo it.
        await p.evaluate(() => window.__standin.answer("panel_status", { wait: true }));
        await p.fire("panel-out", true);
        await until(p, () => window.__standin.calls.filter((c) => c.cmd === "panel_status").length === 3, undefined, "the ask");
        await p.locator("#panel-pin").click();
        await p.evaluate(() => window.__standin.settle("panel_status", { ok: { out: true, pinned: true, folded: false } }));
        await until(p, () => !document.getElementById("panel-pin").disabled, undefined, "the answer");
        assert.deepEqual(await commandArgs(p, "set_panel_pinned"), [{ on: true }, { on: false }]);
        assert.deepEqual((await buttons(p)).map((b) => b[0]), ["false", "true"]);
      },
    ));
});
