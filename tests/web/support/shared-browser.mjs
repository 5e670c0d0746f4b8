// Runs the page tests with one browser for all their files: starts Chromium as a server, runs
// `node --test` with the given arguments and the server's address in TBN_BROWSER (pageTests()
// connects to it instead of starting a browser of its own), and closes the browser after. A file
// costs a browser's start less, which is much of what a small file costs.
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import path from "node:path";
import { LAUNCH } from "./browser.mjs";
import { APP } from "./server.mjs";

const require = createRequire(path.join(APP, "package.json"));
const { chromium } = require("playwright-core");

const server = await chromium.launchServer(LAUNCH);
const run = spawn(process.execPath, ["--test", ...process.argv.slice(2)], {
  stdio: "inherit",
  env: { ...process.env, TBN_BROWSER: server.wsEndpoint() },
});
const [code, signal] = await new Promise((resolve) => run.on("exit", (...end) => resolve(end)));
await server.close();
process.exitCode = code ?? (signal ? 1 : 0);
