// The shared page helpers and the small modules under every page: how numbers, times and fuel are
// written in the "en-NZ" locale, the geometry, the toasts' turns, the reset's registry, the
// experiments' switches, the springs and the panel's folds.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { pauseClock, until } from "./support/page-helpers.mjs";

const { page, newContext } = pageTests();

describe("shared page helpers", () => {
  test("numbers, levels, headings, durations, landings and weights read as the examples say", () =>
    page("kit.html", async (p) => {
      const got = await p.evaluate(async () => {
        const s = await import("./shared.js");
        const out = {
          num: [s.num(1234.4), s.num(-0.4), s.plural(1, "flight"), s.plural(1234, "flight")],
          level: [s.level(17999), s.level(18000), s.level(36990), s.level(6480), s.level(null), s.level(NaN, "n/a")],
          heading: [s.heading(0), s.heading(359.6), s.heading(4.6), s.heading(-90)],
          time: [s.airTime(2 + 50 / 60 + 40 / 3600), s.duration(2 + 50 / 60 + 40 / 3600), s.duration(0), s.duration(0.005)],
          more: [s.duration(0.75), s.duration(1 + 9 / 60), s.duration(5), s.durationParts(1 + 9 / 60), s.durationParts(0.001)],
          verdict: [60, 61, 180, 300, 301, 601, null].map((fpm) => s.verdict(fpm)),
          esc: s.esc(`<a href="x">Tom & Jerry's</a>`),
          who: [s.whoName({ name: "Aroha", handle: "aroha" }), s.whoName({ handle: "kiwi" })],
          kg: [s.weight(9999), s.weight(10000), s.weight(500, 12000)],
        };
        s.setFuelUnits("lb");
        out.lb = [s.weight(1000), s.inFuelUnits(1000, "kg").unit, s.inFuelUnits(100, "lb").value, s.inFuelUnits(5, "gal").unit];
        s.setFuelUnits("plan");
        s.notePlanUnits("lb");
        out.plan = [s.fuelUnits(), s.fuelChosen()];
        s.tellFuelUnits("kg");
        out.told = s.fuelUnits();
        out.colours = [s.rgb("#abc"), s.rgba("#6750a4", 0.5), s.hex(s.mix("#000000", "#ffffff", 0.5))];
        return out;
      });
      assert.deepEqual(got.num, ["1,234", "0", "1 flight", "1,234 flights"]);
      assert.deepEqual(got.level, ["18,000 ft", "FL180", "FL370", "6,500 ft", "—", "n/a"]);
      assert.deepEqual(got.heading, ["360°", "360°", "005°", "270°"]);
      assert.deepEqual(got.time, ["2 h 50 min", "2 h 51 min", "0 min", "under a minute"]);
      assert.deepEqual(got.more, ["45 min", "1 h 9 min", "5 h", [[1, "h"], [9, "min"]], null]);
      assert.deepEqual(
        got.verdict.map((v) => v && v.word),
        ["Feather", "Smooth", "Smooth", "Firm", "Hard", "Very hard", null],
      );
      assert.deepEqual(got.verdict[0].tone, "tertiary");
      assert.equal(got.esc, "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s&lt;/a&gt;");
      assert.deepEqual(got.who, ["Aroha", "@kiwi"]);
      assert.deepEqual(got.kg, [
        { value: "9,999", unit: "kg" },
        { value: "10.0", unit: "t" },
        { value: "0.5", unit: "t" },
      ]);
      assert.deepEqual(got.lb, [{ value: "2,205", unit: "lb" }, "lb", 100, "lb"]);
      assert.deepEqual(got.plan, ["lb", null]);
      assert.equal(got.told, "kg");
      assert.deepEqual(got.colours, [[170, 187, 204], "rgba(103, 80, 164, 0.5)", "#808080"]);
    }));

  test("times and dates: 12- or 24-hour as the State says, a flight dated on its own offset, and how long ago", () =>
    page("kit.html", { timezoneId: "Europe/Paris" }, async (p) => {
      const got = await p.evaluate(async () => {
        const s = await import("./shared.js");
        const redrawn = [];
        s.onFormats(() => redrawn.push(s.hourCycle()));
        const t = Date.UTC(2026, 9, 29, 6, 18) / 1000;
        const out = { twelve: s.localTime(t), clock: s.clock(t) };
        s.setClock24(true);
        s.setClock24(true);
        s.setClock24("yes");
        out.twentyFour = s.localTime(t);
        out.redrawn = redrawn;
        // 23:30 at UTC+12 is 11:30 UTC, 12:30 in Paris; the flight keeps its own day and time.
        const flown = Date.UTC(2026, 0, 14, 11, 30) / 1000;
        out.own = [s.localDay(flown, 720), s.localTime(flown, 720), s.localDate(flown, { day: "numeric", month: "short" }, 720)];
        out.here = [s.localDay(flown), s.localTime(flown)];
        const now = Date.UTC(2026, 9, 29, 12, 0) / 1000;
        out.ago = [30, 4 * 60, 2 * 3600 + 59, 25 * 3600, (6 * 24 + 23) * 3600, 7 * 86400].map((d) => s.ago(now - d, now));
        out.offsets = [
          s.flightOffset({ utcOffsetMin: -300 }),
          s.flightOffset({ imported: { from: "csv" }, started: 86400 * 20000, takeoff: null, touchdown: null }),
          s.flightOffset({ started: 86400 * 20000 + 5 }),
        ];
        out.air = [s.airSeconds({ airS: 600, takeoff: 1, touchdown: 2 }), s.airSeconds({ takeoff: 100, touchdown: 700 }), s.airSeconds({})];
        return out;
      });
      assert.equal(got.twelve, "7:18 am");
      assert.equal(got.clock, "06:18");
      assert.equal(got.twentyFour, "07:18");
      assert.deepEqual(got.redrawn, ["h23"]);
      assert.deepEqual(got.own, ["2026-01-14", "23:30", "14 Jan"]);
      assert.deepEqual(got.here, ["2026-01-14", "12:30"]);
      assert.deepEqual(got.ago, ["under a minute ago", "4 min ago", "2 h ago", "yesterday", "6 days ago", "22 Oct 2026"]);
      assert.deepEqual(got.offsets, [-300, 0, undefined]);
      assert.deepEqual(got.air, [600, 600, 0]);
    }));

  test("the date in the month's example and the hour on a 12-hour clock", () =>
    page("kit.html", { timezoneId: "Pacific/Auckland" }, async (p) => {
      const got = await p.evaluate(async () => {
        const s = await import("./shared.js");
        const t = Date.UTC(2026, 9, 29, 6, 18) / 1000;
        return [s.localDate(t, { day: "numeric", month: "short", year: "numeric" }), s.localTime(t)];
      });
      assert.deepEqual(got, ["29 Oct 2026", "7:18 pm"]);
    }));

  test("geometry: great-circle distance, a path across the date line, and the point a bearing reaches", () =>
    page("kit.html", async (p) => {
      const got = await p.evaluate(async () => {
        const s = await import("./shared.js");
        const wellington = { latitude: -41.3272, longitude: 174.8053 };
        const auckland = { latitude: -37.0082, longitude: 174.785 };
        const arc = s.greatCircle(wellington, { latitude: 21.3187, longitude: -157.9225 }, 4);
        return {
          nm: Math.round(s.distanceNm(wellington, auckland)),
          same: s.greatCircle(wellington, wellington),
          arc: [arc.length, arc[0].lat.toFixed(4), arc[4].lon.toFixed(4)],
          unwrapped: s.unwrap([170, 179, -179, -170]),
          near: s.near(-170, 175),
          north: s.destination(0, 0, 0, 60).map((v) => +v.toFixed(4)),
        };
      });
      assert.equal(got.nm, 259);
      assert.equal(got.same, null);
      assert.deepEqual(got.arc, [5, "-41.3272", "-157.9225"]);
      assert.deepEqual(got.unwrapped, [170, 179, 181, 190]);
      assert.equal(got.near, 190);
      assert.deepEqual(got.north, [0, 0.9993]);
    }));

  test("toasts wait their turn, each shown for its time and 300 ms more", () =>
    page("kit.html", { clock: true }, async (p) => {
      await pauseClock(p);
      await p.evaluate(async () => {
        const shown = (window.shown = []);
        const toast = window.M3.toast;
        window.M3.toast = (text, options) => {
          shown.push([text, performance.now()]);
          return toast(text, options);
        };
        const s = await import("./shared.js");
        s.toastInTurn("Link copied");
        s.toastInTurn("Code copied", { timeout: 1000 });
      });
      const shown = () => p.evaluate(() => window.shown.map(([text, at]) => [text, at - window.shown[0][1]]));
      await p.clock.runFor(100);
      assert.equal(await p.locator(".m3-toast-text").textContent(), "Link copied");
      await p.clock.runFor(2399);
      assert.deepEqual(await shown(), [["Link copied", 0]]);
      await p.clock.runFor(1);
      assert.deepEqual(await shown(), [
        ["Link copied", 0],
        ["Code copied", 2500],
      ]);
      await p.clock.runFor(100);
      await until(p, () => document.querySelector(".m3-toast:last-child .m3-toast-text")?.textContent === "Code copied");
    }));
});

describe("reset registry", () => {
  test("reset sets every known preference to its default, names those that fail, and undo gives the keys back to the letter", () =>
    page("kit.html", async (p) => {
      const got = await p.evaluate(async () => {
        const { preference, preferences, resetAll } = await import("./reset.js");
        localStorage.setItem("t.colour", "red");
        localStorage.removeItem("t.size");
        let size = 3;
        preference({
          name: "Colour",
          get: () => localStorage.getItem("t.colour") || "blue",
          set: (v) => localStorage.setItem("t.colour", v),
          fallback: "blue",
          keys: ["t.colour"],
        });
        preference({
          name: "Size",
          get: async () => size,
          set: async (v) => {
            size = v;
            localStorage.setItem("t.size", String(v));
          },
          fallback: 1,
          keys: ["t.size"],
        });
        preference({ name: "Unknown yet", get: () => null, set: () => { throw new Error("never set"); }, fallback: 0 });
        preference({ name: "Stubborn", get: () => 5, set: (v) => { if (v !== 5) throw new Error("no"); }, fallback: 0 });
        const names = preferences().map((x) => x.name);
        const { failed, undo } = await resetAll();
        const after = [localStorage.getItem("t.colour"), localStorage.getItem("t.size"), size];
        const notBack = await undo();
        return { names, failed, after, back: [localStorage.getItem("t.colour"), localStorage.getItem("t.size"), size], notBack };
      });
      assert.deepEqual(got.names.slice(-4), ["Colour", "Size", "Unknown yet", "Stubborn"]);
      assert.deepEqual(got.failed, ["Stubborn"]);
      assert.deepEqual(got.after, ["blue", "1", 1]);
      assert.deepEqual(got.back, ["red", null, 3]);
      assert.deepEqual(got.notBack, []);
    }));
});

describe("experiments", () => {
  test("a switch turned in one window reaches the other; loading reports nothing; clearing storage turns all off", async () => {
    const context = await newContext();
    try {
      await page("kit.html", { context }, async (first) => {
        await first.evaluate(() => localStorage.setItem("tbn.exp.typing", "1"));
        await page("kit.html", { context }, async (second) => {
          const load = () =>
            second.evaluate(async () => {
              const exp = await import("./experimental.js");
              window.heard = [];
              exp.onExperimental((name, on) => window.heard.push([name, on]));
              return [exp.experimental("typing"), exp.experimental("toString"), exp.keyOf("glass")];
            });
          assert.deepEqual(await load(), [true, false, "tbn.exp.glass"]);
          assert.equal(await second.evaluate(() => document.documentElement.classList.contains("exp-typing")), true);
          await first.evaluate(async () => {
            const exp = await import("./experimental.js");
            exp.setExperimental("glass", true);
            exp.setExperimental("nonsense", true);
            localStorage.setItem("tbn.exp.expressive", "true");
          });
          await until(second, () => window.heard.length >= 1, undefined, "the other window to hear");
          assert.equal(await first.evaluate(() => document.documentElement.classList.contains("exp-glass")), true);
          await first.evaluate(() => localStorage.clear());
          await until(second, () => window.heard.length >= 3, undefined, "the clear");
          assert.deepEqual(await second.evaluate(() => window.heard), [
            ["glass", true],
            ["glass", false],
            ["typing", false],
          ]);
          assert.equal(await first.evaluate(() => localStorage.getItem("tbn.exp.nonsense")), null);
        });
      });
    } finally {
      await context.close();
    }
  });

  test("a feature's module is loaded when its switch is first on, started, and stopped undoing what it did", () =>
    page("kit.html", async (p) => {
      const started = () => p.evaluate(() => document.documentElement.classList.contains("probe-started"));
      const first = await p.evaluate(async () => {
        const exp = await import("./experimental.js");
        window.loads = 0;
        window.exp = exp;
        const on = exp.switched("wxscene", () => {
          window.loads++;
          return import("./feature-probe.js");
        });
        return [on, window.loads];
      });
      assert.deepEqual(first, [false, 0]);
      await p.evaluate(() => window.exp.setExperimental("wxscene", true));
      await until(p, () => document.documentElement.classList.contains("probe-started"), undefined, "the start");
      await p.evaluate(() => window.exp.setExperimental("wxscene", false));
      assert.equal(await started(), false);
      await p.evaluate(() => window.exp.setExperimental("wxscene", true));
      await until(p, () => document.documentElement.classList.contains("probe-started"), undefined, "the second start");
      assert.equal(await p.evaluate(() => window.loads), 1);
    }));
});

describe("springs and panel behaviours", () => {
  test("the springs' CSS tokens and how running springs land", () =>
    page("kit.html", async (p) => {
      const got = await p.evaluate(async () => {
        const sp = await import("./expressive/springs.js");
        const tokens = sp.cssTokens();
        const fade = [];
        const s = new sp.Spring("fastEffects", { onUpdate: (v) => fade.push(v) });
        await new Promise((resolve) => {
          s.onRest = resolve;
          s.to(1);
        });
        return {
          count: tokens.length,
          first: tokens[0],
          durations: tokens.filter((t) => t.includes("-ms:")).map((t) => t.split(": ")[1].replace(";", "")),
          fadeMost: Math.max(...fade),
          landed: s.value,
        };
      });
      assert.equal(got.count, 24);
      assert.ok(got.first.startsWith("--x-spring-fast-spatial: linear(0, 0.0361, 0.1275, 0.252, 0.3915, 0.5321, "), got.first);
      assert.deepEqual(got.durations, [
        "483ms", "487ms", "654ms", "183ms", "267ms", "367ms",
        "271ms", "362ms", "496ms", "183ms", "267ms", "367ms",
      ]);
      assert.ok(got.fadeMost <= 1, String(got.fadeMost));
      assert.equal(got.landed, 1);
    }));

  test("with reduced motion a spring lands at once and a one-off animation only holds its end state", () =>
    page("kit.html", { reducedMotion: "reduce" }, async (p) => {
      const got = await p.evaluate(async () => {
        const sp = await import("./expressive/springs.js");
        const calls = [];
        const s = new sp.Spring("defaultSpatial", { onUpdate: (v) => calls.push(["update", v]), onRest: (v) => calls.push(["rest", v]) });
        s.to(40);
        const el = document.getElementById("stage");
        const running = sp.animate(el, [{ opacity: 1 }, { opacity: 0.5 }], "fastEffects", { fill: "forwards" });
        return { calls, resting: s.resting, running, opacity: el.style.opacity };
      });
      assert.deepEqual(got, { calls: [["update", 40], ["rest", 40]], resting: true, running: null, opacity: "0.5" });
    }));

  test("a fold that starts shut stays shut until first opened, then as it was left; a double click toggles once", () =>
    page("kit.html", async (p) => {
      const markup = `
        <section data-fold="a" data-fold-first="shut"><button data-fold-toggle aria-label="x">t</button><div class="fold-body"><div class="fold-inner">A</div></div></section>
        <section data-fold="b"><button data-fold-toggle>t</button><div class="fold-body"><div class="fold-inner">B</div></div></section>`;
      const set = () =>
        p.evaluate(async (html) => {
          document.getElementById("stage").innerHTML = html;
          const { setUpFolds } = await import("./fold.js");
          setUpFolds(document.getElementById("stage"));
          return [...document.querySelectorAll("[data-fold]")].map((s) => s.classList.contains("is-folded"));
        }, markup);
      assert.deepEqual(await set(), [true, false]);
      await p.locator('[data-fold="a"] [data-fold-toggle]').click();
      await p.locator('[data-fold="b"] [data-fold-toggle]').dblclick();
      assert.equal(await p.locator('[data-fold="a"] [data-fold-toggle]').getAttribute("aria-label"), "Fold away");
      assert.deepEqual(await set(), [false, true]);
      assert.deepEqual(
        await p.evaluate(() => [localStorage.getItem("tbn.opened"), localStorage.getItem("tbn.folded")]),
        ['["a"]', '["b"]'],
      );
    }));

  test("December's snow: only in December 2026 and while chosen; the first check in 2027 forgets the choice", () =>
    page("kit.html", async (p) => {
      const got = await p.evaluate(async () => {
        const snow = await import("./panel-snow.js");
        const root = document.documentElement;
        const seen = [snow.check(new Date(2026, 11, 31, 23, 59)), root.classList.contains("snow")];
        localStorage.setItem("tbn.panel-snow", "0");
        seen.push(snow.check(new Date(2026, 11, 5)), snow.chosen());
        seen.push(snow.check(new Date(2027, 0, 1)), localStorage.getItem("tbn.panel-snow"), snow.check(new Date(2025, 11, 5)));
        return seen;
      });
      assert.deepEqual(got, [true, true, false, false, false, null, false]);
    }));

  test("the panel eases to a new height on a spring and lets go at rest; under performance mode's motion option it jumps", () =>
    page("kit.html", async (p) => {
      const grow = async (motionOff) => {
        const during = await p.evaluate(async (off) => {
          document.documentElement.classList.toggle("perf-motion", off);
          localStorage.setItem("tbn.perf", off ? '["motion"]' : "[]");
          document.getElementById("stage").innerHTML =
            '<aside class="panel" style="width:300px"><section class="view"><div style="height:100px"></div></section></aside>';
          const panel = document.querySelector(".panel");
          const view = panel.querySelector(".view");
          const { easeSize } = await import("./panelsize.js");
          easeSize(panel);
          // Observers hear of a size in the order they were made: this one hears each size of the
          // view just after the panel's own, and notes how the panel took it before a frame moves it.
          const told = [];
          let hear = () => {};
          new ResizeObserver(() => {
            told.push([panel.classList.contains("is-sizing"), panel.getAttribute("data-ease-tallest"), parseFloat(panel.style.height) < 400]);
            hear();
          }).observe(view);
          const heard = (n) =>
            new Promise((resolve) => {
              hear = () => told.length >= n && resolve();
              hear();
            });
          await heard(1);
          // Grown a task later, out of the round of resize observers that told of the first size.
          await new Promise((resolve) => setTimeout(resolve));
          view.append(Object.assign(document.createElement("div"), { style: "height:300px" }));
          await heard(2);
          return told[1];
        }, motionOff);
        await until(p, () => !document.querySelector(".panel").classList.contains("is-sizing"), undefined, "the panel at rest");
        const after = await p.evaluate(() => {
          const panel = document.querySelector(".panel");
          return [panel.style.height, panel.hasAttribute("data-ease-tallest"), panel.getBoundingClientRect().height];
        });
        return [...during, ...after];
      };
      assert.deepEqual(await grow(false), [true, "418", true, "", false, 400]);
      assert.deepEqual(await grow(true), [false, null, false, "", false, 400]);
    }));

  test("an own scrollbar shows only when the box overflows, and its thumb is at least 36 px", () =>
    page("kit.html", async (p) => {
      const got = await p.evaluate(async () => {
        const { ownScrollbar } = await import("./scrollbar.js");
        document.getElementById("stage").innerHTML =
          '<div id="box" style="height:200px;overflow:auto;padding:0 12px"><div id="content" style="height:199.5px"></div></div>';
        const box = document.getElementById("box");
        ownScrollbar(box);
        const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        await frame();
        const rail = box.querySelector(".own-scroll");
        const fits = rail.hidden;
        document.getElementById("content").style.height = "4000px";
        await frame();
        const thumb = rail.querySelector(".own-scroll-thumb");
        return [fits, box.classList.contains("has-own-scroll"), rail.hidden, parseFloat(thumb.style.height), rail.style.getPropertyValue("--own-scroll-out")];
      });
      assert.deepEqual(got, [true, true, false, 36, "-9px"]);
    }));

  test("a card under the pointer tilts toward it and settles when the pointer moves to another, never with reduced motion", async () => {
    let seen;
    const tilted = async (reducedMotion) => {
      await page("kit.html", { reducedMotion }, async (p) => {
        await p.evaluate(async () => {
          document.getElementById("stage").innerHTML =
            '<div id="list"><div class="hg-card" id="a" style="width:200px;height:100px"></div><div class="hg-card" id="b" style="width:200px;height:100px"></div></div>';
          const { tilt } = await import("./tilt.js");
          tilt(document.getElementById("list"), ".hg-card");
        });
        const box = await p.locator("#a").boundingBox();
        await p.mouse.move(box.x + 150, box.y + 25);
        await p.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        const first = await p.evaluate(() => {
          const a = document.getElementById("a");
          return [a.classList.contains("is-tilted"), a.style.getPropertyValue("--ry"), a.style.getPropertyValue("--rx")];
        });
        await p.mouse.move(box.x + 50, box.y + 150);
        const settled = await p.evaluate(() => document.getElementById("a").classList.contains("is-tilted"));
        seen = [first, settled];
      });
      return seen;
    };
    assert.deepEqual(await tilted("no-preference"), [[true, "3.00deg", "3.00deg"], false]);
    assert.deepEqual(await tilted("reduce"), [[false, "", ""], false]);
  });
});
