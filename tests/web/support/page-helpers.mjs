// Small helpers for tests that drive the kit inside a page.
import { CLOCK_PAUSED, HUNG_MS } from "./browser.mjs";

// Puts markup into the kit page's stage and waits a frame so that the kit has enhanced it, then
// starts recording the named events of the document (their type, target id and detail).
export async function stage(page, html, events = []) {
  await page.evaluate(
    async ([markup, types]) => {
      window.events = [];
      for (const type of types) {
        document.addEventListener(type, (e) => {
          const t = e.composedPath()[0];
          window.events.push({ type, id: t.id || null, detail: e.detail ?? null });
        });
      }
      document.getElementById("stage").innerHTML = markup;
      await new Promise((resolve) => requestAnimationFrame(() => resolve()));
    },
    [html, events],
  );
}

export const takeEvents = (page) =>
  page.evaluate(() => {
    const list = window.events;
    window.events = [];
    return list;
  });

// A toast or a snackbar goes by itself after some seconds of real time, and writes its words on a
// frame that a loaded machine can hold back: here it stays, and its words are noted as given (in
// window.toasts, window.snackbars). Kinder than a stopped clock, which would also stop whatever
// the page still had under way.
const keepShown = (p, kind) =>
  p.evaluate((kind) => {
    const show = window.M3[kind];
    const given = (window[kind + "s"] = []);
    window.M3[kind] = (text, options) => {
      given.push(text);
      return show(text, { ...options, timeout: 0 });
    };
  }, kind);
export const keepToasts = (p) => keepShown(p, "toast");
export const keepSnackbars = (p) => keepShown(p, "snackbar");

// Waits until fn(arg) is true in the page, tried there every 20 ms on the browser's own timers (the
// page's may be stopped by the fake clock). Tried from here instead, each try is a round trip to
// the page: over a wait of seconds that costs more CPU than the case.
export async function until(page, fn, arg, what = "the condition") {
  try {
    await page.waitForFunction(fn, arg, { polling: 20, timeout: HUNG_MS });
  } catch (error) {
    if (error.name !== "TimeoutError") throw error;
    throw new Error(`timed out waiting for ${what}`);
  }
}

// Opens a kit menu from its anchor. Playwright scrolls an anchor into view just before it clicks,
// so the scroll event can come after the click and close the menu that just opened (menus close
// when what lies under them scrolls): the anchor is brought into view first, and the click waits
// for the frame that delivers that scroll.
export async function openMenuFrom(anchor) {
  await anchor.scrollIntoViewIfNeeded();
  await anchor.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await anchor.click();
}

// Moves the page's paused fake clock on until fn() is true in it.
export async function runUntil(p, fn, what) {
  const deadline = Date.now() + HUNG_MS;
  while (!(await p.evaluate(fn))) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await p.clock.runFor(100);
  }
}

// Stops the fake clock of a page opened with `clock` at CLOCK_PAUSED (call it before starting the
// timers under test: the ones already set go off there, once), so that tests move it by hand.
export const pauseClock = (page) => page.clock.pauseAt(CLOCK_PAUSED);

// Resets every preference from Settings, Advanced, and waits until the page has set them all.
export async function resetSettings(p) {
  await p.evaluate(() => {
    window.resets = 0;
    window.addEventListener("preferences-reset", () => window.resets++);
  });
  await p.evaluate(() => window.dispatchEvent(new CustomEvent("open-settings", { detail: "advanced#reset-settings" })));
  await p.locator("#reset-settings").click();
  await p.locator(".m3-dialog-actions button", { hasText: "Reset to default" }).click();
  await until(p, () => window.resets === 1, undefined, "the reset");
}
