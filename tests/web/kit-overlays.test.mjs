// The kit's overlays: menus, the snackbar, the toast, dialogs and rolling text.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { pauseClock, stage, until } from "./support/page-helpers.mjs";

const { page } = pageTests();

const MENU_PAGE = `<button id="anchor" class="m3-btn">Flight</button>`;

// Opens a menu from the anchor's click, as a menu button does, recording what gets chosen.
async function menuButton(p, items) {
  await stage(p, MENU_PAGE);
  await p.evaluate((list) => {
    window.chosen = [];
    const items = list.map((item) => ({ ...item, onSelect: (it) => window.chosen.push(it.label) }));
    document.getElementById("anchor").addEventListener("click", (e) => window.M3.menu(e.currentTarget, items));
  }, items);
}

const focused = (p) =>
  p.evaluate(() => {
    const el = document.activeElement;
    return el.classList.contains("m3-menu") ? "menu" : el.id || el.textContent.trim();
  });
const menuGone = (p) => until(p, () => !document.querySelector(".m3-menu"), undefined, "the menu to close");

describe("menu", () => {
  test("opened from the keyboard: first item focused, type-ahead, Escape back to the anchor", () =>
    page("kit.html", { clock: true }, async (p) => {
      await menuButton(p, [{ label: "Save" }, { label: "Settings" }, { label: "Export", disabled: true }, { label: "Share" }]);
      await pauseClock(p);
      await p.focus("#anchor");
      await p.keyboard.press("Enter");
      assert.equal(await p.getAttribute("#anchor", "aria-expanded"), "true");
      assert.equal(await focused(p), "Save");
      await p.keyboard.press("s");
      assert.equal(await focused(p), "Settings", "s moves on to the next item beginning with s");
      await p.keyboard.press("e");
      assert.equal(await focused(p), "Settings", "se still names Settings");
      await p.clock.runFor(700);
      await p.keyboard.press("s");
      assert.equal(await focused(p), "Share", "after a pause s starts afresh, skipping the disabled item");
      await p.keyboard.press("ArrowDown");
      assert.equal(await focused(p), "Save", "arrows wrap");
      await p.keyboard.press("End");
      assert.equal(await focused(p), "Share");
      await p.keyboard.press("Escape");
      assert.equal(await p.getAttribute("#anchor", "aria-expanded"), "false");
      assert.equal(await focused(p), "anchor");
      await menuGone(p);
      assert.deepEqual(await p.evaluate(() => window.chosen), []);
    }));

  test("opened by a click: the menu itself has focus, an item's click closes it and then selects", () =>
    page("kit.html", async (p) => {
      await menuButton(p, [{ label: "<img src=x>", symbol: "bolt" }, { label: "Terrain", checked: true }, { separator: true }]);
      await p.click("#anchor");
      assert.equal(await focused(p), "menu");
      const shape = await p.evaluate(() => {
        const menu = document.querySelector(".m3-menu");
        return {
          role: menu.getAttribute("role"),
          labelledBy: menu.getAttribute("aria-labelledby"),
          images: menu.querySelectorAll("img").length,
          labels: [...menu.querySelectorAll(".m3-menu-label")].map((l) => l.textContent),
          check: menu.querySelectorAll(".m3-menu-item")[1].getAttribute("role"),
          ticked: menu.querySelectorAll(".m3-menu-item")[1].getAttribute("aria-checked"),
          separator: !!menu.querySelector(".m3-menu-separator m3-wavy-line"),
        };
      });
      assert.deepEqual(shape, {
        role: "menu",
        labelledBy: "anchor",
        images: 0,
        labels: ["<img src=x>", "Terrain"],
        check: "menuitemcheckbox",
        ticked: "true",
        separator: true,
      });
      await p.click(".m3-menu-item >> nth=1");
      assert.deepEqual(await p.evaluate(() => window.chosen), ["Terrain"]);
      assert.equal(await p.getAttribute("#anchor", "aria-expanded"), "false");
      await menuGone(p);

      await p.click("#anchor");
      await p.click("#anchor");
      await menuGone(p);
      assert.deepEqual(await p.evaluate(() => window.chosen), ["Terrain"], "a second click on the anchor only closes");
    }));

  test("opens above an anchor at the bottom of the window, and a press outside closes it", () =>
    page("kit.html", async (p) => {
      await menuButton(p, [{ label: "One" }, { label: "Two" }, { label: "Three" }]);
      await p.evaluate(() => Object.assign(document.getElementById("anchor").style, { position: "fixed", bottom: "10px", left: "20px" }));
      // The anchor is held down for a while first: the squish of a long press doesn't move the menu.
      const box = await p.locator("#anchor").boundingBox();
      await p.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await p.mouse.down();
      await p.evaluate(() => Promise.allSettled(document.getElementById("anchor").getAnimations().map((a) => a.finished)));
      await p.mouse.up();
      const [menu, anchor] = await p.evaluate(async () => {
        await Promise.allSettled(document.getElementById("anchor").getAnimations().map((a) => a.finished));
        return [".m3-menu", "#anchor"].map((s) => {
          const r = document.querySelector(s).getBoundingClientRect();
          return { top: r.top, bottom: r.bottom, left: r.left };
        });
      });
      assert.ok(menu.bottom <= anchor.top - 3.5, `menu ${JSON.stringify(menu)} above anchor ${JSON.stringify(anchor)}`);
      assert.equal(menu.left, anchor.left);
      await p.mouse.click(600, 100);
      await menuGone(p);
      assert.notEqual(await focused(p), "anchor");
    }));
});

describe("snackbar and toast", () => {
  const snackText = (p) => p.evaluate(() => [...document.querySelectorAll(".m3-snackbar-text")].map((t) => t.textContent));

  test("a second snackbar replaces the first; the first handle can no longer close it", () =>
    page("kit.html", { clock: true }, async (p) => {
      // A snackbar goes by itself after a while: the clock stands still while this one is tried.
      await pauseClock(p);
      await p.evaluate(() => {
        window.first = window.M3.snackbar("Couldn't save: <b>disk</b> full");
        window.second = window.M3.snackbar("Couldn't link: offline", { symbol: "wifi_off" });
      });
      assert.deepEqual(await snackText(p), ["Couldn't link: offline"]);
      assert.equal(await p.evaluate(() => document.querySelector(".m3-snackbar").getAttribute("role")), "alert");
      await p.evaluate(() => window.first.close());
      assert.deepEqual(await snackText(p), ["Couldn't link: offline"]);
      await p.evaluate(() => window.second.close());
      await until(p, () => !document.querySelector(".m3-snackbar"), undefined, "the snackbar to go");

      await p.evaluate(() => {
        window.clicked = 0;
        window.M3.snackbar("Couldn't save: <b>disk</b> full", { action: { label: "Retry", onClick: () => window.clicked++ } });
      });
      assert.equal(await p.evaluate(() => document.querySelectorAll(".m3-snackbar b").length), 0, "text, not markup");
      await p.click(".m3-snackbar .m3-btn.text");
      assert.equal(await p.evaluate(() => window.clicked), 1);
      await until(p, () => !document.querySelector(".m3-snackbar"), undefined, "the snackbar to go after its action");
    }));

  test("a snackbar under the pointer waits, then closes after the time it had left", () =>
    page("kit.html", { clock: true }, async (p) => {
      await pauseClock(p);
      await p.evaluate(() => window.M3.snackbar("Couldn't reach the site", { timeout: 1000 }));
      await p.clock.runFor(400);
      await p.hover(".m3-snackbar-text");
      await p.clock.runFor(5000);
      assert.deepEqual(await snackText(p), ["Couldn't reach the site"]);
      await p.mouse.move(5, 5);
      await p.clock.runFor(599);
      assert.equal(await p.locator(".m3-snackbar").count(), 1);
      await p.clock.runFor(1);
      await until(p, () => !document.querySelector(".m3-snackbar"), undefined, "the snackbar to time out");
    }));

  test("a toast writes its words a frame after it appears, is replaced in place, and times out", () =>
    page("kit.html", { clock: true }, async (p) => {
      await pauseClock(p);
      await p.evaluate(() => {
        window.first = window.M3.toast("Flight saved");
      });
      const words = () => p.evaluate(() => [...document.querySelectorAll(".m3-toast-text")].map((t) => t.textContent));
      assert.deepEqual(await words(), [""]);
      await p.clock.runFor(20);
      assert.deepEqual(await words(), ["Flight saved"]);
      await p.evaluate(() => window.M3.toast("Copied the link", { symbol: "link" }));
      assert.deepEqual(await words(), ["Copied the link"]);
      await p.evaluate(() => window.first.close());
      assert.deepEqual(await words(), ["Copied the link"]);
      await p.clock.runFor(2199);
      assert.equal(await p.locator(".m3-toast").count(), 1);
      await p.clock.runFor(1);
      await until(p, () => !document.querySelector(".m3-toast"), undefined, "the toast to go");
    }));
});

describe("dialog", () => {
  const open = (p, options) =>
    p.evaluate((o) => {
      window.answer = undefined;
      window.M3.dialog(o).then((v) => (window.answer = v));
    }, options);
  const ACTIONS = [
    { label: "Cancel", value: false },
    { label: "Delete", variant: "", autofocus: true },
  ];

  test("Escape resolves null and the dialog still fades out", () =>
    page("kit.html", async (p) => {
      await open(p, { headline: "Delete <i>flight</i>?", symbol: "delete", body: "It can't be undone.", actions: ACTIONS });
      const dialog = await p.evaluate(() => {
        const d = document.querySelector("dialog.m3-dialog");
        return {
          modal: d.matches(":modal"),
          headline: d.querySelector("h2").textContent,
          italics: d.querySelectorAll("i").length,
          labelled: document.getElementById(d.getAttribute("aria-labelledby")).tagName,
          described: document.getElementById(d.getAttribute("aria-describedby")).textContent,
          focused: document.activeElement.textContent,
          buttons: [...d.querySelectorAll(".m3-dialog-actions button")].map((b) => b.className),
        };
      });
      assert.deepEqual(dialog, {
        modal: true,
        headline: "Delete <i>flight</i>?",
        italics: 0,
        labelled: "H2",
        described: "It can't be undone.",
        focused: "Delete",
        buttons: ["m3-btn text", "m3-btn"],
      });
      await p.keyboard.press("Escape");
      await until(p, () => window.answer === null, undefined, "the dialog to resolve null");
      await until(p, () => !document.querySelector("dialog"), undefined, "the dialog to fade and go");
    }));

  test("a button resolves its value, else its label; overlays open inside the dialog", () =>
    page("kit.html", async (p) => {
      await open(p, { headline: "Delete?", actions: ACTIONS });
      await p.evaluate(() => window.M3.snackbar("Couldn't delete: busy"));
      assert.equal(await p.evaluate(() => document.querySelector(".m3-toaster").parentElement.tagName), "DIALOG");
      await p.click("dialog .m3-dialog-actions button:text-is('Delete')");
      await until(p, () => window.answer === "Delete", undefined, "the label as the answer");
      await until(p, () => !document.querySelector("dialog"), undefined, "the first dialog to go");
      await open(p, { body: "Sure?", actions: ACTIONS });
      await p.click("dialog .m3-dialog-actions button:text-is('Cancel')");
      await until(p, () => window.answer === false, undefined, "the value as the answer");
    }));

  test("a dialog closed by a script resolves null once", () =>
    page("kit.html", async (p) => {
      await open(p, { headline: "Wait", actions: ACTIONS });
      await p.evaluate(() => document.querySelector("dialog").close());
      await until(p, () => window.answer === null, undefined, "null");
      assert.equal(await p.locator("dialog").count(), 0);
    }));
});

describe("rolling text", () => {
  test("the newest text wins and both callers get the same settling", () =>
    page("kit.html", async (p) => {
      await stage(p, '<span id="r">Cruise</span>');
      const result = await p.evaluate(async () => {
        const el = document.getElementById("r");
        const a = window.M3.rollText(el, "Climb");
        const b = window.M3.rollText(el, "Descend");
        await Promise.all([a, b]);
        const same = window.M3.rollText(el, "Descend");
        return { same: a === b, text: el.textContent, display: el.style.display, settled: await same };
      });
      assert.deepEqual(result, { same: true, text: "Descend", display: "", settled: undefined });
    }));
});
