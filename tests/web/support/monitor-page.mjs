// The flight monitor's page under test, as a tablet reaches it: under a secret, its event stream
// scripted from the test (a stand-in EventSource) and its asks to the relay answered from canned
// answers by a route, each ask recorded with its arguments.
import { until } from "./page-helpers.mjs";

export const SECRET = "0123456789abcdef0123456789abcdef";
export const TABLET = { viewport: { width: 1180, height: 820 }, colorScheme: "dark", reducedMotion: "reduce" };
export const PORTRAIT = { ...TABLET, viewport: { width: 820, height: 1180 } };

// Runs in the page before its scripts: every EventSource it opens is one the test drives.
function scripted() {
  const opened = [];
  class ScriptedSource extends EventTarget {
    constructor(url) {
      super();
      this.url = new URL(url, document.baseURI).href;
      this.readyState = 1;
      opened.push(this);
    }
    close() {
      this.readyState = 2;
    }
  }
  window.EventSource = ScriptedSource;
  const open = () => opened.findLast((s) => s.readyState !== 2);
  window.__stream = {
    opened: () => opened.map((s) => ({ url: s.url, closed: s.readyState === 2 })),
    send(data) {
      open().dispatchEvent(new MessageEvent("message", { data: typeof data === "string" ? data : JSON.stringify(data) }));
    },
    alive() {
      open().dispatchEvent(new MessageEvent("alive", { data: "1" }));
    },
  };
}

// A context whose pages' asks to the relay are answered from `asks` (name -> {status, body} or the
// JSON of a 200 answer); `context.asked` lists every ask that came, {name, args}. The server gives
// the files under the secret.
export async function monitorContext(newContext, options, asks = {}) {
  const context = await newContext(options);
  context.asked = [];
  await context.addInitScript(scripted);
  await context.route(`**/${SECRET}/ask/**`, async (route) => {
    const url = new URL(route.request().url());
    const name = url.pathname.slice(url.pathname.indexOf("/ask/") + 5);
    const args = url.searchParams.get("args");
    context.asked.push({ name, args: args === null ? null : JSON.parse(args) });
    const canned = Object.prototype.hasOwnProperty.call(asks, name) ? asks[name] : { status: 404, body: "" };
    const given = canned && typeof canned.status === "number" ? canned : { status: 200, body: canned };
    const body = typeof given.body === "string" ? given.body : JSON.stringify(given.body);
    await route.fulfill({ status: given.status, contentType: "application/json", body }).catch(() => {});
  });
  return context;
}

export const MONITOR = `${SECRET}/`;

// The page has built its panel from the main page's markup and opened its stream.
export const built = (p) =>
  until(p, () => !!document.querySelector(".rail-item.is-active") && window.__stream.opened().length > 0, undefined, "the monitor page to start");

export const send = (p, s) => p.evaluate((x) => window.__stream.send(x), s);
