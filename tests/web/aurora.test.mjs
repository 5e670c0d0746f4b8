// The map's aurora forecast: the grid from the program's answer, the feed's asking rules on the
// page's fake clock, and the shader code compiled and drawn in WebGL2.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { pauseClock } from "./support/page-helpers.mjs";

const { page } = pageTests();

describe("the aurora forecast", () => {
  test("gridOf decodes a whole grid and refuses a short one", () =>
    page("kit.html", async (p) => {
      const got = await p.evaluate(async () => {
        const a = await import("./aurora.js");
        const bytes = new Uint8Array(a.WIDE * a.HIGH);
        bytes[32750] = 43;
        bytes[65159] = 100;
        const base64 = (b) => btoa(String.fromCharCode(...b.subarray(0, 30000))) + btoa(String.fromCharCode(...b.subarray(30000, 60000))) + btoa(String.fromCharCode(...b.subarray(60000)));
        const grid = a.gridOf({ observed: "", forecast: "2024-06-10T13:05:00Z", grid: base64(bytes) });
        return {
          size: [a.WIDE, a.HIGH, a.STALE_MS],
          length: grid.length,
          values: [grid[32750], grid[65159], grid[0]],
          short: a.gridOf({ grid: btoa("\u0001".repeat(65159)) }),
          broken: a.gridOf({ grid: "not base64!" }),
          none: [a.gridOf(null), a.gridOf({})],
        };
      });
      assert.deepEqual(got.size, [360, 181, 10_800_000]);
      assert.equal(got.length, 65160);
      assert.deepEqual(got.values, [43, 100, 0]);
      assert.equal(got.short, null);
      assert.equal(got.broken, null);
      assert.deepEqual(got.none, [null, null]);
    }));

  test("the feed asks once for two refreshes at once, then waits 30 minutes, or 5 after a failure", () =>
    page("kit.html", { clock: true }, async (p) => {
      await pauseClock(p);
      await p.evaluate(async () => {
        const a = await import("./aurora.js");
        const good = { observed: "", forecast: "f", grid: btoa("\u0000".repeat(a.WIDE * a.HIGH)) };
        window.feedLog = { asked: 0, got: [], warned: [] };
        window.answers = [];
        const warn = console.warn;
        console.warn = (...args) => {
          window.feedLog.warned.push(args.join(" "));
          warn(...args);
        };
        window.wanted = true;
        window.feed = a.auroraFeed({
          ask: () => {
            window.feedLog.asked++;
            const next = window.answers.shift() || good;
            return next instanceof Error ? Promise.reject(next) : Promise.resolve(next);
          },
          wanted: () => window.wanted,
          got: (forecast) => window.feedLog.got.push({ length: forecast.grid.length, forecast: forecast.forecast, at: forecast.at }),
        });
      });
      const refresh = () => p.evaluate(() => window.feed.refresh());
      const log = () => p.evaluate(() => window.feedLog);

      await p.evaluate(() => Promise.all([window.feed.refresh(), window.feed.refresh()]));
      let got = await log();
      assert.equal(got.asked, 1);
      assert.equal(got.got.length, 1);
      assert.equal(got.got[0].length, 65160);
      assert.equal(got.got[0].at, await p.evaluate(() => Date.now()));

      await p.clock.runFor(30 * 60_000 - 1);
      await refresh();
      assert.equal((await log()).asked, 1);
      await p.evaluate(() => {
        window.wanted = false;
      });
      await p.clock.runFor(1);
      await refresh();
      assert.equal((await log()).asked, 1);

      await p.evaluate(() => {
        window.wanted = true;
        window.answers.push(new Error("NOAA said 503 Service Unavailable"), { grid: "AAAA" });
      });
      await refresh();
      got = await log();
      assert.equal(got.asked, 2);
      assert.deepEqual(got.warned, ["map: no aurora forecast: NOAA said 503 Service Unavailable"]);
      await p.clock.runFor(5 * 60_000 - 1);
      await refresh();
      assert.equal((await log()).asked, 2);
      await p.clock.runFor(1);
      await refresh();
      got = await log();
      assert.equal(got.asked, 3);
      assert.equal(got.warned[1], "map: no aurora forecast: the grid isn't 360 × 181 values");
      assert.equal(got.got.length, 1);
    }));

  test("the shader code compiles in WebGL2 and lights a 50 % cell only well after sunset", () =>
    page("kit.html", async (p) => {
      const got = await p.evaluate(async () => {
        const a = await import("./aurora.js");
        const canvas = document.createElement("canvas");
        canvas.width = 1;
        canvas.height = 1;
        const gl = canvas.getContext("webgl2");
        const shader = (type, source) => {
          const s = gl.createShader(type);
          gl.shaderSource(s, source);
          gl.compileShader(s);
          if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s));
          return s;
        };
        const program = gl.createProgram();
        gl.attachShader(program, shader(gl.VERTEX_SHADER, `#version 300 es
in vec2 a_at;
void main() { gl_Position = vec4(a_at, 0.0, 1.0); }`));
        gl.attachShader(program, shader(gl.FRAGMENT_SHADER, `#version 300 es
precision highp float;
${a.AURORA}
uniform float u_sun;
uniform float u_edge;
out vec4 colour;
void main() {
  vec3 v = normalize(vec3(0.3, -0.2, 0.93));
  vec3 light = u_edge > 0.5 ? auroraEdge(v * 1.03, vec3(1.0, 0.0, 0.0), 0.03, u_sun) : auroraFace(v, u_sun, 1.0);
  colour = vec4(light, 1.0);
}`));
        gl.linkProgram(program);
        if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(program));
        gl.useProgram(program);
        const buffer = gl.createBuffer();
        gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
        gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
        const at = gl.getAttribLocation(program, "a_at");
        gl.enableVertexAttribArray(at);
        gl.vertexAttribPointer(at, 2, gl.FLOAT, false, 0, 0);
        const texture = gl.createTexture();
        gl.bindTexture(gl.TEXTURE_2D, texture);
        gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.R8, a.WIDE, a.HIGH, 0, gl.RED, gl.UNSIGNED_BYTE, new Uint8Array(a.WIDE * a.HIGH).fill(50));
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.REPEAT);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
        gl.uniform1i(gl.getUniformLocation(program, "u_aurora"), 0);
        const { P, A, B } = a.magneticAxes();
        gl.uniform3fv(gl.getUniformLocation(program, "u_magP"), P);
        gl.uniform3fv(gl.getUniformLocation(program, "u_magA"), A);
        gl.uniform3fv(gl.getUniformLocation(program, "u_magB"), B);
        const draw = (sun, edge) => {
          gl.uniform1f(gl.getUniformLocation(program, "u_sun"), sun);
          gl.uniform1f(gl.getUniformLocation(program, "u_edge"), edge ? 1 : 0);
          gl.drawArrays(gl.TRIANGLES, 0, 3);
          const pixel = new Uint8Array(4);
          gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
          return pixel[0] + pixel[1] + pixel[2];
        };
        const dot = (u, w) => u[0] * w[0] + u[1] * w[1] + u[2] * w[2];
        return {
          face: [draw(-3, false), draw(-15, false)],
          edge: [draw(-3, true), draw(-15, true)],
          axes: [Math.hypot(...P), Math.hypot(...A), Math.hypot(...B), dot(P, A), dot(P, B), dot(A, B)],
          pole: Math.asin(P[2]) * (180 / Math.PI),
        };
      });
      assert.equal(got.face[0], 0);
      assert.ok(got.face[1] > 0, `no light at 15° below: ${got.face[1]}`);
      assert.equal(got.edge[0], 0);
      assert.ok(got.edge[1] > 0, `no curtain at 15° below: ${got.edge[1]}`);
      const near = [1, 1, 1, 0, 0, 0];
      got.axes.forEach((value, i) => assert.ok(Math.abs(value - near[i]) < 1e-9, `axes ${i}: ${value}`));
      assert.ok(Math.abs(got.pole - 80.8) < 1e-9);
    }));
});
