// A keystroke in a search field with typing in shapes on, in the page harness: the script time of
// one input event (the edit's diff, the layer's update and the letter's pop started), median and
// slowest tenth over 200 keystrokes, typed twenty to a search and then cleared. The figures are
// also kept in build/web-artifacts/typing_keystroke.txt.
import fs from "node:fs";
import { artifactPath } from "../tests/web/support/browser.mjs";
import { standinScript } from "../tests/web/support/standin.mjs";
import { launch, quantile } from "./support/main-page.mjs";

const KEYSTROKES = 200;
const PER_SEARCH = 20;

const { server, browser, close } = await launch();
try {
  const page = await browser.newPage({ viewport: { width: 900, height: 700 }, reducedMotion: "no-preference" });
  await page.addInitScript(standinScript({}));
  await page.addInitScript(() => localStorage.setItem("tbn.exp.typing", "1"));
  await page.goto(server.url + "expressive.html");
  await page.waitForFunction(() => window.M3Shapes && window.M3Shapes.loaded);
  const ms = await page.evaluate(
    async ([count, perSearch]) => {
      await document.fonts.ready;
      document.getElementById("stage").innerHTML = `<label class="m3-search"><input id="q" type="search" /></label>`;
      await import("./shapetyping.js");
      const typing = await import("./expressive/typing.js");
      const field = document.getElementById("q");
      field.focus();
      typing.install();
      await new Promise((resolve) => requestAnimationFrame(resolve));
      const native = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
      const letters = "aerodrome approach";
      const times = [];
      for (let i = 0; i < count; i++) {
        if (i % perSearch === 0) field.value = "";
        const text = field.value + letters[i % letters.length];
        native.call(field, text);
        field.setSelectionRange(text.length, text.length);
        const t0 = performance.now();
        field.dispatchEvent(new InputEvent("input", { inputType: "insertText", data: text.at(-1) }));
        times.push(performance.now() - t0);
        if (i % 10 === 9) await new Promise((resolve) => requestAnimationFrame(resolve));
      }
      return times;
    },
    [KEYSTROKES, PER_SEARCH],
  );
  const line = `typing in shapes: ${ms.length} keystrokes, median ${quantile(ms, 0.5).toFixed(3)} ms, 90th ${quantile(ms, 0.9).toFixed(3)} ms of script time`;
  console.log(line);
  fs.writeFileSync(artifactPath("typing_keystroke.txt"), line + "\n");
} finally {
  await close();
}
