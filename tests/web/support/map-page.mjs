// The main window's map under test: a browser context whose policy and tile hosts point at the
// loopback tile fixtures, and waits for the map to load and to be idle.
import { HUNG_MS } from "./browser.mjs";

// WebGL under SwiftShader is slow, the more so on a busy machine: this bound only catches a hang.
export const WEBGL = { timeout: 15 * 60_000 };

// The program's policy names the outside hosts it was built with; here those are the fakes.
// `pageName` is the page whose policy lets them in.
export async function mapContextFor(newContext, options, hosts, pageName = "index.html") {
  const context = await newContext(options);
  // Chromium asks before a page reaches the loopback address; the program's web view doesn't.
  await context.grantPermissions(["local-network-access"]);
  const origin = new URL(hosts.vectorTiles).origin;
  await context.route(`**/${pageName}`, async (route) => {
    const response = await route.fetch();
    const headers = response.headers();
    headers["content-security-policy"] = headers["content-security-policy"]
      .replace("connect-src 'self'", `connect-src 'self' ${origin}`)
      .replace("img-src 'self'", `img-src 'self' ${origin}`);
    await route.fulfill({ response, headers });
  });
  // The build writes the tile hosts beside the pages; here they are the fixture server's.
  await context.route("**/map-hosts.json", (route) =>
    route.fulfill({ contentType: "application/json", body: JSON.stringify(hosts) }),
  );
  return context;
}

// An event the page waits for, given up as hung after HUNG_MS.
export function heard(what, waiting) {
  let timer;
  const hung = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), HUNG_MS);
  });
  return Promise.race([waiting, hung]).finally(() => clearTimeout(timer));
}

// The page's map as window.gl, once its "load" has run.
export const loadMap = (p) =>
  heard(
    "the map to load",
    p.evaluate(async () => {
      window.tbnMap = await import("/map.js");
      window.gl = await window.tbnMap.ready();
    }),
  );

// Resolves once the map has drawn everything it asked for.
export const idle = (p) =>
  heard(
    "the map to be idle",
    p.evaluate(
      () =>
        new Promise((resolve) => {
          const map = window.gl;
          if (map.loaded() && map.areTilesLoaded() && !map.isMoving()) resolve();
          else map.once("idle", () => resolve());
          map.triggerRepaint();
        }),
    ),
  );
