// Page tests: one headless Chromium and one page server per test file. Each test opens its pages
// through `page()`, which fails the test on any console error or uncaught exception in them.
import assert from "node:assert/strict";
import fs from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { after, before } from "node:test";
import { APP, REPO, startServer } from "./server.mjs";
import { standinScript } from "./standin.mjs";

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
  "--use-angle=swiftshader",
  "--enable-unsafe-swiftshader",
];

// Starts the browser and the server for the file's tests and stops them after. `serving`: the
// server's options.
export function pageTests(serving = {}) {
  const env = { browser: null, server: null };
  before(async () => {
    env.server = await startServer(serving);
    env.browser = await chromium.launch({
      executablePath: process.env.TBN_CHROMIUM || "/usr/bin/chromium",
      headless: true,
      args: CHROMIUM_ARGS,
    });
  });
  after(async () => {
    if (env.browser) await env.browser.close();
    if (env.server) await env.server.close();
  });

  // Opens `address` (relative to the server) in a fresh context, runs `body(page)`, then checks that
  // nothing went wrong in the page. Options: answers (canned command answers), colorScheme,
  // reducedMotion, viewport, timezoneId, clock (install Playwright's fake clock at CLOCK_START
  // before loading), storage (web-storage keys put in before every load), context (open in this
  // context, kept after), standin (false: the page brings its own global object), failedAnswers
  // (HTTP statuses the test answers on purpose, whose load failures the browser logs as errors).
  async function page(address, options, body) {
    if (typeof options === "function") [options, body] = [{}, options];
    const context = options.context || (await newContext(options));
    const problems = [];
    try {
      const p = await context.newPage();
      if (options.standin !== false) await p.addInitScript(standinScript(options.answers || {}, options.shots));
      if (options.storage) {
        await p.addInitScript((entries) => {
          for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
        }, options.storage);
      }
      const expected = (text) =>
        (options.failedAnswers || []).some((status) => text.includes(`responded with a status of ${status} `));
      p.on("console", (msg) => {
        if (msg.type() === "error" && !expected(msg.text())) problems.push(`console error: ${msg.text()}`);
      });
      p.on("pageerror", (error) => problems.push(`uncaught: ${error.message}`));
      if (options.clock) await p.clock.install({ time: CLOCK_START });
      await p.goto(env.server.url + address);
      if (options.ready !== false) await p.waitForFunction(() => !window.M3Shapes || window.M3Shapes.loaded);
      p.calls = () => p.evaluate(() => window.__standin.calls);
      p.fire = (name, payload) => p.evaluate(([n, v]) => window.__standin.fire(n, v), [name, payload]);
      await body(p);
      assert.deepEqual(problems, [], "the page logged errors");
    } finally {
      if (!options.context) await context.close();
    }
  }

  // A browser context of its own (web storage shared by its pages), for tests with two windows.
  async function newContext(options = {}) {
    const context = await env.browser.newContext({
      viewport: options.viewport || { width: 900, height: 700 },
      colorScheme: options.colorScheme || "light",
      reducedMotion: options.reducedMotion || "no-preference",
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
