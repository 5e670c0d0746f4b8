// The weather in words that the waypoint cards and the airport panel share, and a METAR as a card's
// HTML.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pageTests } from "./support/browser.mjs";

const { page } = pageTests();

describe("the weather in words", () => {
  test("wind, gusts, visibility, pressure, weather groups and the report's age", () =>
    page("kit.html", async (p) => {
      const got = await p.evaluate(async () => {
        const w = await import("./weather-words.js");
        const now = Date.UTC(2026, 11, 15, 10, 0);
        return {
          wind: [
            w.wind({ windFrom: 240, windKt: 12, gustKt: 25 }),
            w.wind({ windFrom: 240, windKt: 12, gustKt: 21 }),
            w.wind({ windFrom: 0, windKt: 8 }),
            w.wind({ windFrom: 5, windKt: 8 }),
            w.wind({ windFrom: null, windKt: 4 }),
            w.wind({ windFrom: 270, windKt: 0.4 }),
            w.wind({ windFrom: 270, windKt: null }),
          ],
          gust: [w.gustOf({ windKt: 10, gustKt: 20 }), w.gustOf({ windKt: 10, gustKt: 19 }), w.gustOf({ windKt: 10 })],
          visibility: [
            w.visibility({ visibilitySm: 10, visibilityMore: true, raw: "KJFK 101051Z 27010KT 10SM FEW250 A2992" }),
            w.visibility({ visibilitySm: 1.5, raw: "KBOS 101054Z 1 1/2SM BR" }),
            w.visibility({ visibilitySm: 0.25, raw: "KSFO 101056Z M1/4SM FG" }),
            w.visibility({ visibilitySm: 6, visibilityMore: true, raw: "EGLL 101020Z 9999" }),
            w.visibility({ visibilitySm: 3.73, raw: "LFPG 101030Z 6000" }),
            w.visibility({ visibilitySm: 0.5, raw: "EGLL 101020Z 0800 FG" }),
            w.visibility({ visibilitySm: null }),
          ],
          pressure: [
            w.pressure({ raw: "KJFK 101051Z 27010KT 10SM A2992", qnhHpa: 1013.2 }),
            w.pressure({ raw: "EGLL 101020Z Q1021", qnhHpa: 1021 }),
            w.pressure({ raw: "EGLL" }),
          ],
          words: [
            w.weatherWords("-SHRA BR"),
            w.weatherWords("+TSRA"),
            w.weatherWords("VCSH"),
            w.weatherWords("FZFG"),
            w.weatherWords("-RASN"),
            w.weatherWords("RERA"),
            w.weatherWords("  "),
          ],
          sky: [w.SKY.CLR, w.SKY.NSC, w.SKY.FEW],
          reported: [w.reported(now / 1000 - 300, now), w.reported(now / 1000 - 7800, now), w.reported(now / 1000 - 7200, now), w.reported(null, now)],
        };
      });
      assert.deepEqual(got.wind, ["240° 12–25 kt", "240° 12 kt", "360° 8 kt", "005° 8 kt", "Variable, 4 kt", "Calm", null]);
      assert.deepEqual(got.gust, [20, null, null]);
      assert.deepEqual(got.visibility, ["10+ mi", "1.5 mi", "0.25 mi", "10+ km", "6 km", "800 m", null]);
      assert.deepEqual(got.pressure, ["29.92 inHg", "1,021 hPa", null]);
      assert.deepEqual(got.words, ["Light rain showers, mist", "Heavy thunderstorm with rain", "Showers nearby", "Freezing fog", "Light rain and snow", "RERA", null]);
      assert.deepEqual(got.sky, ["Clear", "No significant cloud", undefined]);
      assert.deepEqual(got.reported, ["Reported 5 min ago", "Reported 2 h 10 min ago", "Reported 2 h ago", null]);
    }));

  test("a METAR's card escapes what the service sent", () =>
    page("kit.html", async (p) => {
      const got = await p.evaluate(async () => {
        const { metarHtml } = await import("./metar.js");
        const box = document.createElement("div");
        box.innerHTML = metarHtml({
          station: "LFPG",
          observed: null,
          raw: 'LFPG <img src=x onerror="window.hit=1"> 101030Z',
          category: "<b>VFR</b>",
          weather: "<i>RA</i>",
          clouds: [{ cover: "<u>BKN</u>", baseFt: 1500 }],
        });
        return { elements: box.querySelectorAll("img, b, i, u").length, text: box.textContent, chip: box.querySelector(".wx-cat").className };
      });
      assert.equal(got.elements, 0);
      assert.equal(got.chip, "wx-cat");
      assert.ok(got.text.includes('LFPG <img src=x onerror="window.hit=1"> 101030Z'), got.text);
      assert.ok(got.text.includes("<b>VFR</b>") && got.text.includes("<i>RA</i>") && got.text.includes("<u>BKN</u> 1,500 ft"), got.text);
    }));
});
