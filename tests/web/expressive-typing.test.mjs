// Typing in shapes: letters typed together pop one after another, a deleted one leaves a ghost, a
// value the page sets is drawn plainly, scripts that join or run right to left are left to the
// field, a password's characters never reach the page, and the switch going off elsewhere gives
// the field its own letters back.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { until } from "./support/page-helpers.mjs";

const { page, newContext } = pageTests();

const PAGE = "expressive.html";
const ON = { storage: { "tbn.exp.typing": "1" } };
const FIELDS = `
  <label class="m3-search"><input id="q" placeholder="Search" /></label>
  <input type="search" id="rtl" dir="rtl" />
  <input type="password" id="pw" data-x-typing />`;

async function typingPage(p) {
  await p.evaluate(async (markup) => {
    await document.fonts.ready;
    document.getElementById("stage").innerHTML = markup;
    // Shapes and ghosts leave within a few hundred milliseconds of real time: note each as it
    // starts, so that a slow look still sees it.
    const started = (window.typingStarted = { delays: [], ghosts: [] });
    const animate = Element.prototype.animate;
    Element.prototype.animate = function (keyframes, options) {
      if (this.classList.contains("x-typing-shape") && !this.typingNoted) {
        this.typingNoted = true;
        started.delays.push(options?.delay ?? 0);
      }
      if (this.classList.contains("x-typing-ghost")) started.ghosts.push(this.textContent);
      return animate.call(this, keyframes, options);
    };
    await import("./shapetyping.js");
    await import("./expressive/typing.js");
  }, FIELDS);
}

const layerOf = (p, id) =>
  p.evaluate((fieldId) => {
    const field = document.getElementById(fieldId);
    const layer = field.nextElementSibling && field.nextElementSibling.classList.contains("x-typing-layer") ? field.nextElementSibling : null;
    return {
      on: field.classList.contains("x-typing-on"),
      shown: !!layer && !layer.hidden,
      chars: layer ? [...layer.querySelectorAll(".x-typing-char")].map((c) => c.textContent).join("") : null,
      // Those started since the last look.
      ghosts: window.typingStarted.ghosts.splice(0),
      delays: window.typingStarted.delays.splice(0),
      html: layer ? layer.outerHTML : "",
    };
  }, id);

describe("typing in shapes", () => {
  test("letters typed together pop 28 ms apart up to 420 ms; a deleted one leaves a ghost; the page's own value draws plainly", () =>
    page(PAGE, ON, async (p) => {
      await typingPage(p);
      await p.locator("#q").focus();
      await p.keyboard.insertText("ab");
      assert.deepEqual(await layerOf(p, "q").then((l) => [l.on, l.chars, l.delays]), [true, "ab", [0, 28]]);

      await p.evaluate(() => (document.getElementById("q").value = ""));
      await p.keyboard.insertText("abcdefghijklmnopqrstuvwxyz0123");
      const pasted = await layerOf(p, "q");
      assert.equal(pasted.chars.length, 30);
      assert.deepEqual(pasted.delays, Array.from({ length: 30 }, (_, k) => Math.min(k * 28, 420)));

      await p.evaluate(() => {
        const q = document.getElementById("q");
        q.value = "abc";
        q.setSelectionRange(2, 2);
      });
      const plain = await layerOf(p, "q");
      assert.deepEqual([plain.chars, plain.delays.length], ["abc", 0], "set by the page: no shapes");
      await p.keyboard.press("Backspace");
      const deleted = await layerOf(p, "q");
      assert.deepEqual([deleted.chars, deleted.ghosts], ["ac", ["b"]]);
      await until(p, () => !document.querySelector(".x-typing-ghost"), undefined, "the ghost to go");
    }));

  test("markup typed stays text; Hebrew, Thai and a right-to-left field stay plain; a password shows only dots", () =>
    page(PAGE, ON, async (p) => {
      await typingPage(p);
      await p.locator("#q").focus();
      const markup = "<img src=x onerror=alert(1)>";
      await p.keyboard.insertText(markup);
      assert.equal((await layerOf(p, "q")).chars, markup);
      assert.equal(await p.locator(".x-typing-layer img").count(), 0);
      for (const text of ["שלום", "สวัสดี"]) {
        await p.evaluate(() => (document.getElementById("q").value = ""));
        await p.keyboard.insertText(text);
        const l = await layerOf(p, "q");
        assert.deepEqual([l.on, l.shown, l.chars], [false, false, ""], text);
      }
      await p.evaluate(() => (document.getElementById("q").value = ""));
      await p.keyboard.insertText("back to latin");
      assert.equal((await layerOf(p, "q")).chars, "back to latin");

      await p.locator("#rtl").focus();
      await p.keyboard.insertText("abc");
      const rtl = await layerOf(p, "rtl");
      assert.deepEqual([rtl.on, rtl.shown], [false, false]);

      await p.locator("#pw").focus();
      await p.keyboard.insertText("hunter2");
      await p.keyboard.press("Backspace");
      const pw = await layerOf(p, "pw");
      assert.equal(pw.chars, "••••••");
      assert.deepEqual(pw.ghosts, ["•"]);
      assert.ok(!/[hunter2]/.test(pw.html.replace(/<[^>]*>/g, "")), "no character of the password in the layer's text");
      const attributes = await p.evaluate(() =>
        [...document.querySelectorAll("#stage *")].flatMap((el) => [...el.attributes].map((a) => a.value)).join(" "),
      );
      assert.ok(!attributes.includes("hunter"), "nor in any attribute");
    }));

  test("typing turned off in another window gives the field its own letters back", async () => {
    const context = await newContext();
    try {
      await page(PAGE, { ...ON, context }, async (p) => {
        await typingPage(p);
        await p.locator("#q").focus();
        await p.keyboard.insertText("kiwi");
        assert.equal((await layerOf(p, "q")).on, true);
        const other = await context.newPage();
        await other.goto(p.url());
        await other.evaluate(async () => (await import("./experimental.js")).setExperimental("typing", false));
        await until(p, () => !document.querySelector(".x-typing-layer"), undefined, "the layer to go");
        const field = await p.evaluate(() => {
          const q = document.getElementById("q");
          return { value: q.value, class: q.getAttribute("class"), color: getComputedStyle(q).color !== "rgba(0, 0, 0, 0)" };
        });
        assert.deepEqual(field, { value: "kiwi", class: null, color: true });
        await other.close();
      });
    } finally {
      await context.close();
    }
  });

  test("a restyle asked for just before the switch goes off doesn't mark the field again", () =>
    page(PAGE, ON, async (p) => {
      await typingPage(p);
      await p.locator("#q").focus();
      await p.keyboard.insertText("kiwi");
      const marks = await p.evaluate(async () => {
        const typing = await import("./expressive/typing.js");
        const q = document.getElementById("q");
        // The theme changing: its observer asks for a restyle at the next frame.
        document.documentElement.setAttribute("data-accent", "teal");
        await Promise.resolve();
        typing.uninstall();
        await new Promise((frame) => requestAnimationFrame(() => requestAnimationFrame(frame)));
        return q.getAttribute("class");
      });
      assert.equal(marks, null);
    }));
});
