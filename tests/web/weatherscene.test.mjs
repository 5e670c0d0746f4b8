// The weather scene in Chromium's WebGL2 in software at 640 × 338, one device pixel a CSS pixel:
// its life, losses and restores, reproducible runs, and still frames kept as artefacts.
import assert from "node:assert/strict";
import fs from "node:fs";
import { describe, test } from "node:test";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { layoutFor } from "../../app/src/wxscene/wxpaint.js";

const { page } = pageTests();
const VIEW = { ready: false, viewport: { width: 640, height: 338 } };
const open = (body) => page("weatherscene.html", VIEW, async (p) => {
  await p.waitForFunction(() => window.wxReady);
  await body(p);
});

describe("the scene's life", () => {
  test("a still ENGM scene has its layout and a sky byte; after destroy a frame does nothing", () =>
    open(async (p) => {
      const got = await p.evaluate(() => {
        const c = document.getElementById("scene");
        const s = window.wx.createScene(c, { seed: "ENGM", size: "large", elevationFt: 6000, still: true, events: 3, preserve: true });
        const L = s.debug.layout;
        const out = { size: L.size, hy: L.hy, bg: L.bg, peaks: L.peaks, sock: L.windsock, w: c.width, h: c.height, sky: s.debug.skyPass(1) };
        s.destroy();
        let draws = 0;
        const gl = WebGL2RenderingContext.prototype;
        for (const name of ["drawArrays", "drawArraysInstanced"]) {
          const was = gl[name];
          gl[name] = function (...a) { draws++; return was.apply(this, a); };
        }
        s.frame(33);
        s.destroy();
        return { ...out, draws, after: s.debug.skyPass(1) };
      });
      const L = layoutFor("ENGM", "large", 6000);
      assert.deepEqual({ size: got.size, hy: got.hy, bg: got.bg, peaks: got.peaks, sock: got.sock }, { size: "large", hy: L.hy, bg: "mountains", peaks: L.peaks, sock: L.windsock });
      assert.deepEqual([got.w, got.h], [640, 338]);
      assert.ok(Number.isInteger(got.sky) && got.sky >= 0 && got.sky <= 255, `${got.sky}`);
      assert.equal(got.draws, 0);
      assert.equal(got.after, null);
    }));

  test("a frame after a long pause moves a moving world 0.1 s only", () =>
    open(async (p) => {
      const got = await p.evaluate(() => {
        const s = window.wx.createScene(document.getElementById("scene"), { seed: "EGKA", size: "small", events: 9 });
        s.debug.clear();
        s.debug.spawn("arr");
        const [a] = s.debug.planes.filter((x) => x.kind === "arr");
        s.frame(5000);
        const [b] = s.debug.planes.filter((x) => x.kind === "arr");
        s.destroy();
        return { moved: Math.abs(b.X - a.X), v: a.v };
      });
      assert.ok(Math.abs(got.moved - got.v * 0.1) < 0.02 * got.v * 0.1, JSON.stringify(got));
    }));

  test("no WebGL2, or a shader that won't build: null, with only a wxscene warning for the shader", () =>
    open(async (p) => {
      const heard = [];
      p.on("console", (m) => heard.push([m.type(), m.text()]));
      const got = await p.evaluate(() => {
        const flat = document.createElement("canvas");
        flat.getContext("2d");
        const none = window.wx.createScene(flat, {});
        const gl = WebGL2RenderingContext.prototype;
        const source = gl.shaderSource;
        gl.shaderSource = function (sh, src) { return source.call(this, sh, src.includes("uGlass") ? `${src}\nnot glsl` : src); };
        const broken = window.wx.createScene(document.createElement("canvas"), { size: "small" });
        gl.shaderSource = source;
        return { none, broken };
      });
      assert.deepEqual(got, { none: null, broken: null });
      assert.equal(heard.length, 1, JSON.stringify(heard));
      assert.equal(heard[0][0], "warning");
      assert.match(heard[0][1], /^wxscene: glass: /);
    }));

  // Chromium here refuses WEBGL_lose_context's restoreContext, so the restore is played by the
  // browser's two events on a live context; the real loss comes last.
  test("restored, the scene shows the same airport and sheet unpainted; a lost context draws nothing and is counted", () =>
    open(async (p) => {
      const got = await p.evaluate(async () => {
        let fills = 0;
        for (const proto of [CanvasRenderingContext2D.prototype, OffscreenCanvasRenderingContext2D.prototype]) {
          const was = proto.fill;
          proto.fill = function (...a) { fills++; return was.apply(this, a); };
        }
        let draws = 0;
        const gl = WebGL2RenderingContext.prototype;
        for (const name of ["drawArrays", "drawArraysInstanced"]) {
          const was = gl[name];
          gl[name] = function (...a) { draws++; return was.apply(this, a); };
        }
        const c = document.getElementById("scene");
        const s = window.wx.createScene(c, { seed: "LOWI", size: "small", weather: "rain", still: true, events: 4, preserve: true });
        const before = window.pixels(c);
        const painted = fills;
        const played = new Event("webglcontextlost", { cancelable: true });
        c.dispatchEvent(played);
        draws = 0;
        s.frame(33);
        const whilePlayed = { draws, prevented: played.defaultPrevented, losses: s.stats.losses };
        c.dispatchEvent(new Event("webglcontextrestored"));
        const after = window.pixels(c);
        const diff = before.data.reduce((sum, v, i) => sum + Math.abs(v - after.data[i]), 0) / before.data.length;
        const restored = { repainted: fills - painted, draws, diff };
        const lost = new Promise((done) => c.addEventListener("webglcontextlost", done, { once: true }));
        c.getContext("webgl2").getExtension("WEBGL_lose_context").loseContext();
        await lost;
        draws = 0;
        s.frame(33);
        const real = { draws, losses: s.stats.losses, sky: s.debug.skyPass(1) };
        s.destroy();
        return { whilePlayed, restored, real };
      });
      assert.deepEqual(got.whilePlayed, { draws: 0, prevented: true, losses: 1 });
      assert.equal(got.restored.repainted, 0);
      assert.ok(got.restored.draws > 0);
      assert.ok(got.restored.diff < 8, `the restored picture differs by ${got.restored.diff} a channel`);
      assert.deepEqual(got.real, { draws: 0, losses: 2, sky: null });
    }));

  test("equal options, events and frame times make the same movements, drops and flashes", () =>
    open(async (p) => {
      const runs = await p.evaluate(() => {
        const run = () => {
          const c = document.createElement("canvas");
          c.width = 320;
          c.height = 169;
          const s = window.wx.createScene(c, { seed: "KSFO", size: "small", weather: "storm", time: "dusk", events: 77, dpr: 1, observe: false });
          const trace = [];
          for (let i = 0; i < 150; i++) {
            s.frame(33 + (i % 7));
            if (i % 10 === 9) trace.push({ planes: s.debug.planes, drops: s.stats.drops, lights: s.stats.lights, sprites: s.stats.sprites });
          }
          s.destroy();
          return trace;
        };
        return [run(), run()];
      });
      assert.deepEqual(runs[0], runs[1]);
      assert.ok(runs[0].some((t) => t.drops > 0) && runs[0].some((t) => t.planes.length > 0));
    }));
});

const STILLS = [["clear", "day", "grass"], ["overcast", "night", "huge"], ["rain", "evening", "medium"], ["storm", "dusk", "large"], ["snow", "day", "small"], ["fog", "first", "medium"]];

describe("still frames", () => {
  test("each weather, time and size draws a picture, kept as an artefact; the sky is brighter by day", () =>
    open(async (p) => {
      const sky = {};
      for (const [weather, time, size] of STILLS) {
        const got = await p.evaluate(([weather, time, size]) => {
          const c = document.createElement("canvas");
          c.style.cssText = "width: 640px; height: 338px";
          document.getElementById("scene").replaceWith(c);
          c.id = "scene";
          const s = window.wx.createScene(c, { seed: "LSZH", size, weather, time, still: true, events: 5, preserve: true });
          const px = window.pixels(c);
          s.destroy();
          let sum = 0;
          let sq = 0;
          const n = px.data.length / 4;
          for (let i = 0; i < px.data.length; i += 4) {
            const l = 0.3 * px.data[i] + 0.55 * px.data[i + 1] + 0.15 * px.data[i + 2];
            sum += l;
            sq += l * l;
          }
          const at = (4 * (8 * px.w + px.w / 2));
          return { url: px.url, spread: Math.sqrt(sq / n - (sum / n) ** 2), sky: 0.3 * px.data[at] + 0.55 * px.data[at + 1] + 0.15 * px.data[at + 2] };
        }, [weather, time, size]);
        fs.writeFileSync(artifactPath(`weatherscene-${weather}-${time}-${size}.png`), Buffer.from(got.url.split(",")[1], "base64"));
        assert.ok(got.spread > 4, `${weather} ${time} ${size} is a flat fill: ${got.spread}`);
        sky[`${weather} ${time}`] = got.sky;
      }
      assert.ok(sky["clear day"] > sky["overcast night"] + 40 && sky["snow day"] > sky["overcast night"], JSON.stringify(sky));
    }));
});
