// The pause card's page: it asks for the card once, shows it as plain text, resumes the simulator
// or puts itself away, and closes itself when the app's pause is already over.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { until } from "./support/page-helpers.mjs";

const { page } = pageTests();

const card = {
  tod: true,
  ident: null,
  at: 1781524800,
  active: true,
  seen: false,
  title: "Paused at <b>top</b> of descent",
  context: "FL300 · 120 nm to EGLL",
};
const size = { width: 584, height: 84 };
const commands = async (p) => (await p.calls()).map((c) => c.cmd);

describe("pause card", () => {
  test("fills the window with the card as text; a failed Resume says why; Escape and close hide it", () =>
    page(
      "pause.html?label=pause",
      {
        viewport: size,
        answers: { pause_card: { ok: card }, resume_sim: { error: "There's no sim to resume" }, hide_pause_card: { ok: null } },
      },
      async (p) => {
        await until(p, () => !document.getElementById("pause-card").hidden, null, "the card");
        const shown = await p.evaluate(() => {
          const box = document.getElementById("pause-card");
          const r = box.getBoundingClientRect();
          return {
            title: document.getElementById("pause-title").textContent,
            context: document.getElementById("pause-context").textContent,
            markup: box.querySelectorAll("b").length,
            box: [r.left, r.top, r.width, r.height],
            rounded: parseFloat(getComputedStyle(box).borderTopLeftRadius) > 0,
            around: getComputedStyle(document.body).backgroundColor,
          };
        });
        assert.deepEqual(shown, {
          title: card.title,
          context: card.context,
          markup: 0,
          box: [0, 0, 584, 84],
          rounded: true,
          around: "rgba(0, 0, 0, 0)",
        });

        await p.click("#pause-resume");
        await until(p, () => !document.getElementById("pause-error").hidden, null, "the refusal");
        assert.equal(await p.textContent("#pause-error"), "Couldn't resume: There's no sim to resume");
        assert.equal(await p.isEnabled("#pause-resume"), true, "Resume can be tried again");

        await p.keyboard.press("Escape");
        await p.click("#pause-close");
        await until(p, () => window.__standin.calls.filter((c) => c.cmd === "hide_pause_card").length === 2);
        assert.deepEqual(await commands(p), ["pause_card", "resume_sim", "hide_pause_card", "hide_pause_card"]);
      },
    ));

  test("with the pause over it shows nothing and closes itself", () =>
    page("pause.html?label=pause", { viewport: size, answers: { pause_card: { ok: null }, hide_pause_card: { ok: null } } }, async (p) => {
      await until(p, () => window.__standin.calls.some((c) => c.cmd === "hide_pause_card"), null, "the close");
      assert.equal(await p.isHidden("#pause-card"), true);
      assert.deepEqual(await commands(p), ["pause_card", "hide_pause_card"]);
    }));
});
