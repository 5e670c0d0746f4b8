// Chromium on the flight monitor's link, for monitor_page_test.cpp, which runs the program: one
// JSON line on standard output for each thing seen ({"busy": true} every 5 s meanwhile), and a
// line on standard input to go on after the test has made a new link.
//   node monitor_page.mjs <monitor link>
//   out: {"flight": {...}}, {"logbook": [...]}, {"sharing": {...}}, {"errors": [...], "failed": [...]},
//        {"waiting": "new link"}, {"oldLink": {...}}
import { createRequire } from "node:module";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";

const APP = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../app");
const { chromium } = createRequire(path.join(APP, "package.json"))("playwright-core");
// Only a guard against a hang: a browser on a busy machine can take many times its usual while.
const HUNG_MS = 480_000;
const link = process.argv[2];
const say = (what) => process.stdout.write(JSON.stringify(what) + "\n");
// A line now and then while the browser works, so that the test knows this is still going.
const busy = setInterval(() => say({ busy: true }), 5000);

const lines = readline.createInterface({ input: process.stdin });
const nextLine = () => new Promise((resolve) => lines.once("line", resolve));

// The page counts its streams' ends: an EventSource reports one as an error.
function countEnds() {
  const Source = window.EventSource;
  window.streamEnds = 0;
  window.EventSource = class extends Source {
    constructor(...args) {
      super(...args);
      this.addEventListener("error", () => window.streamEnds++);
    }
  };
}

const browser = await chromium.launch({
  executablePath: process.env.TBN_CHROMIUM || "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-background-networking", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"],
});
const errors = [];
const failed = new Set();
try {
  const context = await browser.newContext({ viewport: { width: 1180, height: 820 } });
  context.setDefaultTimeout(HUNG_MS);
  const page = await context.newPage();
  await page.addInitScript(countEnds);
  const asked = [];
  page.on("request", (r) => {
    const at = r.url().indexOf("/ask/");
    if (at >= 0) asked.push(r.url().slice(at + 5).split("?")[0]);
  });
  // The browser logs each failed load as an error too: those are listed apart, by their address.
  page.on("console", (m) => m.type() === "error" && !m.text().startsWith("Failed to load resource") && errors.push(m.text()));
  page.on("pageerror", (e) => errors.push(e.message));
  // With why, so that a failure the test meets on a busy machine says what it was.
  page.on("response", (r) => r.status() >= 400 && failed.add(`${r.url()} ${r.status()}`));
  // A load the page gave up on is no failure: a grid of a month the simulator has since left is
  // let go of, and the browser cancels its fetch.
  page.on("requestfailed", (r) => r.failure()?.errorText !== "net::ERR_ABORTED" && failed.add(`${r.url()} ${r.failure()?.errorText}`));
  await page.goto(link);

  await page.waitForFunction(() => {
    const stage = document.querySelector("#stage .stage-text");
    return stage && !["No flight", "In the sim's menu"].includes(stage.textContent);
  });
  say({
    flight: await page.evaluate(() => ({
      stage: document.querySelector("#stage .stage-text").textContent,
      aircraft: document.getElementById("aircraft").textContent,
    })),
  });

  await page.locator('.rail-item[data-view="logbook"]').click();
  await page.waitForFunction(() => document.querySelectorAll("#view-logbook .log-item").length > 0);
  say({
    logbook: await page.evaluate(() => [...document.querySelectorAll("#view-logbook .log-item .log-route")].map((n) => n.textContent)),
    asked: [...new Set(asked)],
  });

  const refusal = await page.evaluate(() =>
    window.__TAILBEACON__.core.invoke("set_sharing", { on: false }).then(
      () => null,
      (error) => error,
    ),
  );
  await page.locator('.rail-item[data-view="flight"]').click();
  await page.locator("#sharing").click();
  await page.waitForFunction(() => /That's only in the app, on your PC/.test(document.querySelector(".m3-snackbar-text")?.textContent || ""));
  say({ sharing: { refusal, snackbar: await page.locator(".m3-snackbar-text").textContent(), asked: asked.filter((n) => n === "set_sharing").length } });

  // Failed loads of the old link after this are the point, not faults.
  say({ errors: [...errors], failed: [...failed].filter((u) => u.startsWith(link)).map((u) => u.slice(link.length)) });
  say({ waiting: "new link" });
  await nextLine();
  await page.waitForFunction(() => window.streamEnds > 0);
  const status = (url) => page.evaluate((u) => fetch(u).then((r) => r.status), url);
  say({ oldLink: { page: await status(link), stream: await status(link + "stream"), ask: await status(link + "ask/aurora") } });
} finally {
  clearInterval(busy);
  await browser.close();
  lines.close();
}
