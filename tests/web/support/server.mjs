// Serves the pages as the program does: the files of app/src (of app/src/vendor only the folders
// app/vendor.json calls our own) and the npm files that app/vendor.json maps to keys, with the
// same fix-up of extensionless relative imports that the build's asset tool makes. Test pages from
// tests/web/pages are served beside them at the top, under names app/src doesn't use. Under a
// secret, as the flight monitor serves them, the same files. With `bundle` (a folder
// tools/bundle/bundle.mjs wrote), its files stand in for app/src's, as in the program's table.
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
export const APP = path.join(REPO, "app");
const TEST_PAGES = path.join(REPO, "tests/web/pages");

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".webp": "image/webp",
  ".jpg": "image/jpeg",
  ".woff2": "font/woff2",
  ".ttf": "font/ttf",
  ".txt": "text/plain; charset=utf-8",
  ".bin": "application/octet-stream",
};

// The program's policy less the outside hosts: no page may run inline or foreign code.
const POLICY = [
  "default-src 'self'",
  "script-src 'self' 'wasm-unsafe-eval'",
  "style-src 'self' 'unsafe-inline'",
  "font-src 'self' data:",
  "img-src 'self' data: blob:",
  "connect-src 'self'",
  "worker-src 'self' blob:",
  "object-src 'none'",
  "base-uri 'self'",
  "form-action 'none'",
].join("; ");

// A map's context names its tile fixtures in a cookie rather than by routes, which would take
// every request of the context through the test and turn off its cache: its page lets the
// fixtures' origin in, and map-hosts.json names them, as the build writes it beside the pages.
export const MAP_HOSTS_COOKIE = "tbn-map-hosts";
function mapHostsOf(req) {
  const pair = (req.headers.cookie || "").split(/;\s*/).find((c) => c.startsWith(MAP_HOSTS_COOKIE + "="));
  if (!pair) return null;
  try {
    return JSON.parse(decodeURIComponent(pair.slice(MAP_HOSTS_COOKIE.length + 1)));
  } catch {
    return null;
  }
}
const policyLetting = (origin) =>
  POLICY.replace("connect-src 'self'", `connect-src 'self' ${origin}`).replace("img-src 'self'", `img-src 'self' ${origin}`);

const extension = (key) => {
  const base = key.slice(key.lastIndexOf("/") + 1);
  const dot = base.lastIndexOf(".");
  return dot > 0 ? base.slice(dot).toLowerCase() : "";
};

// Where each key's bytes come from, as the asset tool builds its table.
export function loadTable({ src = path.join(APP, "src"), modules = path.join(APP, "node_modules"), manifest } = {}) {
  const m = JSON.parse(fs.readFileSync(manifest || path.join(APP, "vendor.json"), "utf8"));
  const files = new Map();
  for (const [key, from] of Object.entries(m.files || {})) files.set(key, path.join(modules, from));
  const folders = (m.folders || []).map((f) => ({
    key: f.key,
    root: path.join(modules, f.from),
    extensions: f.extensions || [],
    skip: f.skip || [],
  }));
  return { src, own: m.own || [], files, folders };
}

// The file behind a key ("vendor/m3e/m3.js"), or null. Keys never climb out of their folder.
export function resolveKey(table, key) {
  const parts = key.split("/");
  if (!key || parts.some((p) => p === "" || p === "." || p === "..")) return null;
  const own = (k) => table.own.some((folder) => k === folder || k.startsWith(folder + "/"));
  if (key.startsWith("vendor/") && !own(key)) {
    if (table.files.has(key)) return table.files.get(key);
    for (const f of table.folders) {
      if (!key.startsWith(f.key + "/")) continue;
      const rel = key.slice(f.key.length + 1);
      if (f.skip.includes(rel)) return null;
      if (f.extensions.length && !f.extensions.includes(extension(rel))) return null;
      return path.join(f.root, rel);
    }
    return null;
  }
  const file = path.join(table.src, key);
  if (fs.existsSync(file) && fs.statSync(file).isFile()) return file;
  return null;
}

// A relative import without an extension gets ".js" when that names a file beside it.
export function completeImportExtensions(text, folder) {
  return text.replace(
    /(\bfrom\s*|\bimport\s*\(?\s*)(["'])(\.{1,2}\/[^"'\n]*)\2/g,
    (whole, lead, quote, spec) => {
      if (extension(spec) || !fs.existsSync(path.join(folder, spec + ".js"))) return whole;
      return `${lead}${quote}${spec}.js${quote}`;
    },
  );
}

// `cached`: the browser may keep the files (the page tests load their pages again and again while
// the files stay as they are); else it fetches them every time, as benchmarks of a page's load want.
// `canned(key)`: a test's own answer for an address, { type, body } or null for the files. Served
// here rather than by a route in the browser: a context with a route takes every request through
// the test, and Chromium keeps none of them in its cache.
export function startServer({ pages = TEST_PAGES, bundle = null, cached = false, canned = null } = {}) {
  const table = loadTable();
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    let key = decodeURIComponent(url.pathname).replace(/^\/+/, "") || "index.html";
    // The flight monitor serves its page and its files under a secret of 32 hexadecimal digits.
    const secret = /^[0-9a-f]{32}\//.exec(key);
    if (secret) key = key.slice(secret[0].length) || "monitor.html";
    if (key === "favicon.ico") {
      res.writeHead(204).end();
      return;
    }
    const own = canned && canned(key);
    if (own) {
      res.writeHead(200, { "content-type": own.type, "cache-control": "no-store" }).end(own.body);
      return;
    }
    const mapped = mapHostsOf(req);
    if (mapped && key === "map-hosts.json") {
      res.writeHead(200, { "content-type": TYPES[".json"], "cache-control": "no-store" }).end(JSON.stringify(mapped.hosts));
      return;
    }
    const bundled = bundle && !key.includes("/") && !key.includes("..") ? path.join(bundle, key) : null;
    const fromBundle = bundled !== null && fs.existsSync(bundled);
    let file = fromBundle ? bundled : resolveKey(table, key);
    const vendor = !fromBundle && file && !file.startsWith(table.src + path.sep);
    if (!file && !key.includes("/") && !key.includes("..")) {
      const page = path.join(pages, key);
      if (fs.existsSync(page)) file = page;
    }
    if (!file || !fs.existsSync(file)) {
      res.writeHead(404, { "content-type": "text/plain", "cache-control": "no-store" }).end("no " + key);
      return;
    }
    let body = fs.readFileSync(file);
    if (vendor && extension(key) === ".js") {
      body = Buffer.from(completeImportExtensions(body.toString("utf8"), path.dirname(file)));
    }
    const headers = {
      "content-type": TYPES[extension(key)] || "application/octet-stream",
      "cache-control": cached ? "max-age=86400" : "no-store",
    };
    if (extension(key) === ".html") {
      headers["content-security-policy"] = mapped && key === mapped.page ? policyLetting(new URL(mapped.hosts.vectorTiles).origin) : POLICY;
    }
    res.writeHead(200, headers).end(body);
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      resolve({ url: `http://127.0.0.1:${port}/`, close: () => new Promise((r) => server.close(r)) });
    });
  });
}
