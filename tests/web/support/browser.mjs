// Page tests: one page server per test file, and headless Chromium: the one shared-browser.mjs runs
// for every file (TBN_BROWSER), or the file's own when it runs alone. Each test opens its pages
// through `page()`, which fails the test on any console error or uncaught exception in them.
import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { after, before } from "node:test";
import vm from "node:vm";
import { keepCompiledCode } from "./compile-cache.mjs";
import { APP, MAP_HOSTS_COOKIE, REPO, startServer } from "./server.mjs";
import { standinScript } from "./standin.mjs";

keepCompiledCode(path.join(REPO, "build/web-cache"));
const require = createRequire(path.join(APP, "package.json"));
const { chromium } = require("playwright-core");

export const ARTIFACTS = path.join(REPO, "build/web-artifacts");

// How long any one wait may last before the test counts as hung. Only a guard against hangs: on a
// busy machine a page can take many seconds over what takes it a moment on an idle one.
export const HUNG_MS = 180_000;

// Where a test's fake clock starts, and where pauseClock stops it: an hour on, past any start-up
// (each of its waits ends within HUNG_MS), so that it stops at the same time however busy the
// machine and is never asked to go back.
const CLOCK_START = Date.parse("2025-06-01T12:00:00Z");
export const CLOCK_PAUSED = CLOCK_START + 3_600_000;

const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
  "--disable-quic",
  // WebGL on Mesa's llvmpipe (ANGLE over EGL), the software GL the program's own windows get on a
  // machine without a GPU. It draws the maps in about half the CPU time of Chromium's SwiftShader,
  // which is most of what the page tests cost on two cores. Chromium leaves a software GL out
  // unless told not to.
  "--use-gl=angle",
  "--use-angle=gl-egl",
  "--ignore-gpu-blocklist",
  // Pages are composited and rastered in software, so that the one GPU process runs only the
  // pages' WebGL: composited there too, every page's frames queued behind the maps' draws.
  "--disable-gpu-compositing",
  // V8 without its optimising compiler: a case's page lives for seconds, too short to win back what
  // TurboFan's compiles cost on the renderers' background threads. The program's own pages run in
  // WebKit, so which of V8's tiers runs them changes nothing the tests check.
  "--js-flags=--no-opt",
];

// How the browser starts, for a file or for every file. Chromium's old headless shell: the same
// engine without the full browser behind each page, which takes about a sixth less CPU over the
// page tests than the full browser's headless mode.
export const LAUNCH = { executablePath: process.env.TBN_CHROMIUM || "/usr/lib/chromium/chromium-headless-shell", headless: true, args: CHROMIUM_ARGS };

const CONTEXT_DEFAULTS = { viewport: { width: 900, height: 700 }, colorScheme: "light", reducedMotion: "no-preference" };

// What a case may have added to its page as listeners; taken off before the next case.
const PAGE_EVENTS = ["console", "pageerror", "request", "response", "requestfinished", "requestfailed", "dialog", "popup", "download", "filechooser", "frameattached", "framenavigated", "load", "domcontentloaded", "worker", "websocket"];

// Playwright's fake clock as its own pages get it, kept to one page and one case. Playwright keeps
// its clock's scripts in the context for good, so a page that has had it can't be reused. The same
// script, read from Playwright's bundle, and the same log of steps that a document loaded later
// replays, but each an init script of the page, taken off with the case's others.
let clockSource = null;
function clockScript() {
  if (!clockSource) {
    const bundle = fs.readFileSync(require.resolve("playwright-core/lib/coreBundle"), "utf8");
    const found = bundle.match(/generated\/clockSource\.ts"\(\) \{\s*"use strict";\s*source = ('(?:[^'\\]|\\.)*');/);
    if (!found) throw new Error("Playwright's clock script wasn't found in its bundle");
    clockSource = `(() => {
      const module = {};
      ${vm.runInNewContext(found[1])}
      if (!globalThis.__pwClock) globalThis.__pwClock = (module.exports.inject())(globalThis, "chromium");
    })();`;
  }
  return clockSource;
}

const msOf = (value) => {
  const ms = value instanceof Date ? value.getTime() : value;
  if (!Number.isFinite(ms)) throw new Error(`the page clock takes times and ticks in milliseconds, not ${value}`);
  return ms;
};

class PageClock {
  constructor(page, added) {
    this.page = page;
    this.added = added;
    this.installed = false;
  }
  // The main frame and every frame in it; a frame still loading is left to the init scripts.
  async #inFrames(script) {
    const main = this.page.mainFrame();
    const frames = [main];
    for (let i = 0; i < frames.length; i++) frames.push(...frames[i].childFrames());
    for (const frame of frames) {
      try {
        await frame.evaluate(script);
      } catch (error) {
        if (frame === main) throw error;
      }
    }
  }
  // A step of the clock: taken in the documents there are, and logged for those loaded later in the
  // case to replay.
  async #step(kind, value) {
    const ms = value === undefined ? undefined : msOf(value);
    if (!this.installed) {
      this.installed = true;
      this.added.push(await this.page.addInitScript(clockScript()));
      await this.#inFrames(clockScript());
    }
    this.added.push(await this.page.addInitScript(`globalThis.__pwClock.controller.log("${kind}", ${Date.now()}, ${ms})`));
    await this.#inFrames(`globalThis.__pwClock.controller.${kind}(${ms ?? ""})`);
  }
  install({ time = Date.now() } = {}) {
    return this.#step("install", time);
  }
  pauseAt(time) {
    return this.#step("pauseAt", time);
  }
  setFixedTime(time) {
    return this.#step("setFixedTime", time);
  }
  setSystemTime(time) {
    return this.#step("setSystemTime", time);
  }
  runFor(ticks) {
    return this.#step("runFor", ticks);
  }
  fastForward(ticks) {
    return this.#step("fastForward", ticks);
  }
  resume() {
    return this.#step("resume");
  }
}

// Starts the browser and the server for the file's tests and stops them after. `serving`: the
// server's options.
export function pageTests(serving = {}) {
  const env = { browser: null, server: null };
  // The page that cases without a context of their own are opened in, one for each time zone and
  // `prepare`: each case loads its address in it afresh (a new document, its web storage
  // cleared), which costs far less than a new context and page, the more so as the files come from
  // the browser's cache.
  const reused = new Map();
  before(async () => {
    // A page loaded again takes the files, and their compiled scripts, from the browser's cache.
    env.server = await startServer({ ...serving, cached: true });
    env.browser = process.env.TBN_BROWSER
      ? await chromium.connect(process.env.TBN_BROWSER)
      : await chromium.launch(LAUNCH);
  });
  after(async () => {
    if (env.browser) await env.browser.close();
    if (env.server) await env.server.close();
  });

  // Opens `address` (relative to the server) in a page, runs `body(page)`, then checks that nothing
  // went wrong in the page. Options: answers (canned command answers), colorScheme, reducedMotion,
  // viewport, timezoneId, clock (install Playwright's fake clock at CLOCK_START before loading: the
  // context's own in a case's `context`, else the reused page's, which goes with the case), storage
  // (web-storage keys put in before every load), context (open in this context, kept after),
  // standin (false: the page brings its own global object), version (what the shell says the
  // program's version is), failedAnswers (HTTP statuses the test answers on purpose, whose load
  // failures the browser logs as errors), prepare (an async function that sets up the page's
  // context, run once for the context: the same function, the same context).
  async function page(address, options, body) {
    if (typeof options === "function") [options, body] = [{}, options];
    const p = options.context ? await options.context.newPage() : await reusedPage(options);
    const problems = [];
    const added = [];
    const expected = (text) =>
      (options.failedAnswers || []).some((status) => text.includes(`responded with a status of ${status} `));
    const onConsole = (msg) => {
      if (msg.type() === "error" && !expected(msg.text())) problems.push(`console error: ${msg.text()}`);
    };
    const onError = (error) => problems.push(`uncaught: ${error.message}`);
    try {
      if (!options.context) p.clock = new PageClock(p, added);
      if (options.clock) await p.clock.install({ time: CLOCK_START });
      if (options.standin !== false) added.push(await p.addInitScript(standinScript(options.answers || {}, options.shots, options.version)));
      if (options.storage) {
        added.push(
          await p.addInitScript((entries) => {
            for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
          }, options.storage),
        );
      }
      p.on("console", onConsole);
      p.on("pageerror", onError);
      await p.goto(env.server.url + address);
      if (options.ready !== false) await p.waitForFunction(() => !window.M3Shapes || window.M3Shapes.loaded);
      p.calls = () => p.evaluate(() => window.__standin.calls);
      p.fire = (name, payload) => p.evaluate(([n, v]) => window.__standin.fire(n, v), [name, payload]);
      await body(p);
      assert.deepEqual(problems, [], "the page logged errors");
    } finally {
      if (!options.context) {
        p.clock = p.context().clock;
        await putAway(p, added);
      }
    }
  }

  // The reused page for the case's time zone and preparation, set to its viewport and media.
  async function reusedPage(options) {
    const zone = options.timezoneId || "";
    if (!reused.has(options.prepare)) reused.set(options.prepare, new Map());
    const pages = reused.get(options.prepare);
    let p = pages.get(zone);
    if (!p || p.isClosed()) {
      const context = await newContext({ timezoneId: options.timezoneId });
      if (options.prepare) await options.prepare(context);
      p = await context.newPage();
      pages.set(zone, p);
    }
    await p.setViewportSize(options.viewport || CONTEXT_DEFAULTS.viewport);
    await p.emulateMedia({
      colorScheme: options.colorScheme || CONTEXT_DEFAULTS.colorScheme,
      reducedMotion: options.reducedMotion || CONTEXT_DEFAULTS.reducedMotion,
    });
    return p;
  }

  // Leaves the reused page as a new one would be: the case's document gone (its timers and frames
  // with it), its scripts, listeners, routes and other windows taken off, web storage empty, the
  // pointer outside. A page that can't be brought back is closed, and the next case gets a new one.
  async function putAway(p, added) {
    for (const event of PAGE_EVENTS) p.removeAllListeners(event);
    try {
      for (const script of added) await script.dispose();
      await p.unrouteAll({ behavior: "ignoreErrors" });
      for (const other of p.context().pages()) if (other !== p) await other.close();
      await p.goto(env.server.url + "blank.html");
      await p.evaluate(() => {
        localStorage.clear();
        sessionStorage.clear();
      });
      // A map's context keeps the cookie that names its tile fixtures: it is the context's own set-up.
      const kept = (await p.context().cookies()).filter((c) => c.name === MAP_HOSTS_COOKIE);
      await p.context().clearCookies();
      if (kept.length) await p.context().addCookies(kept);
      await p.mouse.move(-1, -1);
    } catch {
      await p.context().close().catch(() => {});
    }
  }

  // A browser context of its own (web storage shared by its pages), for tests with two windows.
  async function newContext(options = {}) {
    const context = await env.browser.newContext({
      viewport: options.viewport || CONTEXT_DEFAULTS.viewport,
      colorScheme: options.colorScheme || CONTEXT_DEFAULTS.colorScheme,
      reducedMotion: options.reducedMotion || CONTEXT_DEFAULTS.reducedMotion,
      timezoneId: options.timezoneId,
      deviceScaleFactor: 1,
    });
    context.setDefaultTimeout(HUNG_MS);
    return context;
  }

  return { page, env, newContext };
}

export function artifactPath(name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  return path.join(ARTIFACTS, name);
}
