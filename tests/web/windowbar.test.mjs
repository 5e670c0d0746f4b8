// The main window's bar: the native maximise button is placed over the page's own, and the
// pointer's hover over the native one shows on the page's.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { answers, drawn, MAIN } from "./support/main-page.mjs";
import { until } from "./support/page-helpers.mjs";

const { page } = pageTests();

const placements = async (p) => (await p.calls()).filter((c) => c.cmd === "place_max_button").map((c) => c.args);
const look = (p) =>
  p.evaluate(() => {
    const button = document.getElementById("win-max");
    return { hovered: button.classList.contains("hovered"), background: getComputedStyle(button).backgroundColor };
  });

describe("window bar", () => {
  test("places the native button at the page's maximise button and again when the window's width changes", () =>
    page("index.html", { ...MAIN, answers: answers() }, async (p) => {
      await drawn(p);
      // The last placement is the button's rectangle as laid out now.
      const placedOver = () =>
        until(
          p,
          () => {
            const r = document.getElementById("win-max").getBoundingClientRect();
            const last = window.__standin.calls.filter((c) => c.cmd === "place_max_button").at(-1);
            return !!last && last.args.x === r.left && last.args.y === r.top && last.args.width === r.width && last.args.height === r.height;
          },
          undefined,
          "a placement over the button",
        );
      await placedOver();
      const before = (await placements(p)).at(-1);
      assert.ok(before.width > 0 && before.height > 0, JSON.stringify(before));

      await p.setViewportSize({ width: 1100, height: 820 });
      await placedOver();
      assert.equal((await placements(p)).at(-1).x, before.x - 180);
    }));

  test("shows the button hovered while the native one says the pointer is on it, and plain again after", () =>
    page("index.html", { ...MAIN, answers: answers() }, async (p) => {
      await drawn(p);
      const plain = await look(p);
      assert.equal(plain.hovered, false);

      await p.fire("max-hover", true);
      const hovered = await look(p);
      assert.equal(hovered.hovered, true);
      assert.notEqual(hovered.background, plain.background);

      await p.fire("max-hover", false);
      assert.deepEqual(await look(p), plain);
    }));
});
