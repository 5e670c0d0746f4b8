// The airport card's side of the weather scene on a page that plays the card: the options worked
// out from the airport and its report, one scene kept and eased with only what changed, the drawn
// picture after a real loss (never after its own destroy), and frames only while on show.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { until } from "./support/page-helpers.mjs";

const { page } = pageTests();
const open = (body) => page("wxcard.html", { ready: false, viewport: { width: 800, height: 600 } }, async (p) => {
  await p.waitForFunction(() => window.cardReady);
  await body(p);
});

const rw = (surface, ...headings) => ({ surface, ends: headings.map((h) => (typeof h === "object" ? h : { heading: h })) });

describe("the options", () => {
  test("size from the runways and the route table's answer", () =>
    open(async (p) => {
      const cases = [
        [{ size: "large", runways: [rw("Grass", 90), rw("GRS", 180)] }, null, "grass"],
        [{ size: "small", runways: [rw("Water", 90)] }, null, "grass"],
        [{ size: "small", runways: [rw("Grass", 90), rw("ASPH", 180)] }, null, "small"],
        [{ size: "large", runways: [rw("ASPH", 90)] }, { hub: true }, "huge"],
        [{ size: "large", runways: [1, 2, 3, 4].map(() => rw("CON", 90)) }, { hub: false }, "huge"],
        [{ size: "large", runways: [rw("ASPH", 90)] }, { hub: false }, "large"],
        [{ size: "large", runways: [rw("ASPH", 90)] }, null, "large"],
        [{ size: "medium", runways: [rw("ASPH", 90)] }, null, "medium"],
        [{ size: null, runways: [] }, null, "small"],
      ];
      const got = await p.evaluate((cases) => cases.map(([a, answer]) => window.card.sceneSize(a, answer)), cases);
      assert.deepEqual(got, cases.map((c) => c[2]));
    }));

  test("flow from the runway end in use, else the wind; wind from the stronger of wind and gust", () =>
    open(async (p) => {
      const flows = [
        [[rw("ASPH", { heading: 250, arrivals: true }, { heading: 70, departures: true })], 300, 1],
        [[rw("ASPH", { heading: 250, arrivals: true }, { heading: 70 })], 90, -1],
        [[rw("ASPH", { heading: 10 }, { heading: 190, active: true })], 10, -1],
        [[rw("ASPH", 10, 190)], 540, -1],
        [[rw("ASPH", 10, 190)], -90, -1],
        [[rw("ASPH", 10, 190)], 179, 1],
        [[], null, 1],
      ];
      const winds = [[{ windKt: 15 }, 0.5], [{ windKt: 10, gustKt: 30 }, 0.8], [{ windKt: 45 }, 1], [{ windKt: 0 }, 0], [{}, undefined], [null, undefined]];
      const got = await p.evaluate(([flows, winds]) => ({
        flows: flows.map(([runways, from]) => window.card.sceneFlow({ runways }, from)),
        winds: winds.map(([w]) => window.card.sceneWind(w) ?? "none"),
      }), [flows, winds]);
      assert.deepEqual(got.flows, flows.map((f) => f[2]));
      assert.deepEqual(got.winds, winds.map((w) => w[1] ?? "none"));
    }));
});

describe("one scene in the card", () => {
  const show = (p, over = {}) =>
    p.evaluate((over) => {
      window.airlines ||= [{ code: "SWR", w: 3, families: { A320: 1 } }];
      const opts = { weather: "rain", time: "day", size: "medium", seed: "LSZH", flow: 1, elevationFt: 1416, airlines: window.airlines, still: false, ...over };
      if (over.airlines === "new") opts.airlines = [...window.airlines];
      return !!window.live.show(document.getElementById("box"), opts, () => (window.loaded = true));
    }, over);

  test("unchanged options set nothing; a change sets only itself; the same airlines list is no change", () =>
    open(async (p) => {
      await p.evaluate(() => (window.live = window.card.createCard({ load: window.fakeLoad })));
      assert.equal(await show(p), false, "the module is still loading");
      await p.waitForFunction(() => window.loaded);
      assert.equal(await show(p), true);
      await show(p);
      await show(p, { weather: "snow", time: "dusk" });
      await show(p, { weather: "snow", time: "dusk", airlines: "new" });
      const got = await p.evaluate(() => window.made.map((m) => ({ sets: m.sets.map((s) => Object.keys(s)), destroyed: m.destroyed })));
      assert.deepEqual(got, [{ sets: [["weather", "time"], ["airlines"]], destroyed: false }]);
      await show(p, { seed: "LFSB" });
      const after = await p.evaluate(() => window.made.map((m) => m.destroyed));
      assert.deepEqual(after, [true, false], "another airport ends the first scene");
    }));

  test("its own destroy keeps the scene for the next airport; a real loss shows the drawn picture", () =>
    open(async (p) => {
      await p.evaluate(() => {
        window.fell = [];
        window.live = window.card.createCard({ load: window.fakeLoad, fallback: (code) => window.fell.push(code) });
      });
      await show(p);
      await p.waitForFunction(() => window.loaded);
      await show(p);
      await show(p, { seed: "LFSB" });
      await p.evaluate(() => new Promise((done) => setTimeout(done, 100)));
      assert.deepEqual(await p.evaluate(() => window.fell), []);
      assert.equal(await show(p, { seed: "LFSB" }), true);
      await p.evaluate(() => document.querySelector(".ap-scene").getContext("webgl2").getExtension("WEBGL_lose_context").loseContext());
      await until(p, () => window.fell.length === 1);
      assert.deepEqual(await p.evaluate(() => [window.fell, document.querySelectorAll(".ap-scene").length, window.made.at(-1).destroyed]), [["LFSB"], 0, true]);
      assert.equal(await show(p, { seed: "LFSB" }), false, "the drawn picture stays for that airport");
      assert.equal(await show(p, { seed: "LSZH" }), true);
    }));

  test("frames only while on show: a still scene asks none; scrolled away or on a hidden page, a moving one stops", () =>
    open(async (p) => {
      await p.evaluate(() => (window.live = window.card.createCard({ load: window.fakeLoad })));
      await show(p, { still: true });
      await p.waitForFunction(() => window.loaded);
      await show(p, { still: true });
      const frames = () => p.evaluate(() => window.made.at(-1).frames);
      const settle = () => p.evaluate(() => new Promise((done) => setTimeout(done, 300)));
      await settle();
      assert.equal(await frames(), 0);
      await show(p, { still: false });
      await until(p, () => window.made.at(-1).frames > 3);
      // The card hears of the scroll from its observer, at a later frame: once an observer made
      // after it has heard, so has the card's.
      await p.evaluate(() => {
        window.scrollTo(0, 2000);
        return new Promise((done) => {
          const seen = new IntersectionObserver((entries) => entries.at(-1).isIntersecting || (seen.disconnect(), done()));
          seen.observe(document.querySelector(".ap-scene"));
        });
      });
      const away = await frames();
      await settle();
      assert.equal(await frames(), away, "scrolled out of view");
      await p.evaluate(() => window.scrollTo(0, 0));
      await until(p, (n) => window.made.at(-1).frames > n + 3, away);
      await p.evaluate(() => {
        Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
        document.dispatchEvent(new Event("visibilitychange"));
      });
      await settle();
      const hidden = await frames();
      await settle();
      assert.equal(await frames(), hidden, "hidden page");
      await p.evaluate(() => {
        Object.defineProperty(document, "visibilityState", { value: "visible", configurable: true });
        document.dispatchEvent(new Event("visibilitychange"));
      });
      await until(p, (n) => window.made.at(-1).frames > n, hidden);
      await p.evaluate(() => window.live.still(true));
      await settle();
      const still = await frames();
      await settle();
      assert.equal(await frames(), still, "turned still");
    }));

  // Task time is wall time, which a busy machine stretches: it is reported, and what is asked for
  // (no frame) is what the test holds.
  test("a still scene at rest asks for no frame in 10 s", (t) =>
    open(async (p) => {
      await p.evaluate(() => (window.live = window.card.createCard()));
      await show(p, { still: true, size: "small" });
      await p.waitForFunction(() => window.loaded);
      assert.equal(await show(p, { still: true, size: "small" }), true);
      // A second, then two frames: on a busy machine a frame asked for before the second can
      // still be to come after it.
      await p.evaluate(() => new Promise((done) => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(done)), 1000)));
      const cdp = await p.context().newCDPSession(p);
      await cdp.send("Performance.enable");
      const task = async () => (await cdp.send("Performance.getMetrics")).metrics.find((m) => m.name === "TaskDuration").value * 1000;
      const t0 = await task();
      const frames = await p.evaluate(
        () =>
          new Promise((done) => {
            const ask = window.requestAnimationFrame;
            let asked = 0;
            window.requestAnimationFrame = (fn) => {
              asked++;
              return ask.call(window, fn);
            };
            setTimeout(() => {
              window.requestAnimationFrame = ask;
              done(asked);
            }, 10_000);
          }),
      );
      t.diagnostic(`${((await task()) - t0).toFixed(1)} ms of tasks at rest`);
      assert.equal(frames, 0);
    }));
});
