// The kit's script run without a browser: its core section (colours, easings, springs, geometry)
// works on plain values, and the sections that need a document step aside.
import fs from "node:fs";
import path from "node:path";
import vm from "node:vm";
import { APP } from "./server.mjs";

export const KIT = path.join(APP, "src/vendor/m3e");

export function loadKit() {
  // Frames come as fast as the test runs, each 16 ms of kit time later, so animations unfold the
  // same way however busy the machine is.
  let time = 0;
  const context = {
    console,
    setTimeout,
    clearTimeout,
    queueMicrotask,
    performance: { now: () => time },
    requestAnimationFrame: (fn) => setTimeout(() => fn((time += 16)), 0),
    cancelAnimationFrame: (id) => clearTimeout(id),
  };
  context.globalThis = context;
  vm.createContext(context);
  vm.runInContext(fs.readFileSync(path.join(KIT, "m3.js"), "utf8"), context, { filename: "m3.js" });
  return context.M3;
}

// The custom properties a style sheet sets in its first rule for `selector`.
export function declaredProperties(css, selector) {
  const start = css.indexOf(selector + " {");
  if (start < 0) throw new Error("no rule for " + selector);
  const body = css.slice(css.indexOf("{", start) + 1, css.indexOf("}", start));
  const out = {};
  for (const m of body.matchAll(/(--[\w-]+):\s*([^;]+);/g)) out[m[1]] = m[2].trim();
  return out;
}
