// The magnetic variation module against NOAA's published WMM2025 test values, run in Node with the
// page's vendor folder resolved as the page server resolves it.
import assert from "node:assert/strict";
import fs from "node:fs";
import { register } from "node:module";
import path from "node:path";
import { describe, test } from "node:test";
import { pathToFileURL } from "node:url";
import { APP, loadTable, resolveKey } from "./support/server.mjs";

const DATA = "/work/shared/data/wmm2025";
const SRC = path.join(APP, "src");

// "vendor/..." keys of app/src come from node_modules, as the page server serves them.
const vendor = {};
const table = loadTable();
for (const [key, file] of table.files) vendor[pathToFileURL(path.join(SRC, key)).href] = pathToFileURL(file).href;
const hooks = `const map = ${JSON.stringify(vendor)};
export async function resolve(specifier, context, next) {
  const found = await next(specifier, context).catch((error) => {
    const url = new URL(specifier, context.parentURL).href;
    if (map[url]) return { url: map[url], shortCircuit: true, importAttributes: context.importAttributes };
    throw error;
  });
  return map[found.url] ? { ...found, url: map[found.url] } : found;
}`;
register("data:text/javascript," + encodeURIComponent(hooks));
const { declination, decimalYear, magneticCourse, trueCourse } = await import(pathToFileURL(path.join(SRC, "map-magvar.js")).href);

const FT_PER_KM = 1 / 0.0003048;

function testRows() {
  return fs
    .readFileSync(path.join(DATA, "WMM2025_FINAL_TEST_VALUES_HIGHPREC.txt"), "utf8")
    .split("\n")
    .filter((line) => line.trim() && !line.startsWith("#"))
    .map((line) => line.trim().split(/\s+/).map(Number));
}

describe("magnetic variation (WMM2025)", () => {
  test("the embedded coefficients are WMM.COF's, row for row", () => {
    const wmm = JSON.parse(fs.readFileSync(resolveKey(table, "vendor/geomagnetism/wmm-2025.json"), "utf8"));
    const rows = fs
      .readFileSync(path.join(DATA, "WMM.COF"), "utf8")
      .split("\n")
      .slice(1)
      .map((line) => line.trim().split(/\s+/).map(Number))
      .filter((r) => r.length === 6);
    assert.equal(rows.length, 90);
    for (const [n, m, g, h, gd, hd] of rows) {
      const k = (n * (n + 1)) / 2 + m;
      const got = [wmm.main_field_coeff_g[k], wmm.main_field_coeff_h[k], wmm.secular_var_coeff_g[k], wmm.secular_var_coeff_h[k]];
      assert.ok(got.every((v, i) => v === [g, h, gd, hd][i]), `n ${n} m ${m}: ${got}`);
    }
  });

  test("declination at every NOAA test point is within 0.01 degrees", () => {
    const rows = testRows();
    assert.equal(rows.length, 100);
    let worst = 0;
    for (const [year, km, lat, lon, , , , x, y] of rows) {
      const expected = (Math.atan2(y, x) * 180) / Math.PI;
      const got = declination(lat, lon, km * FT_PER_KM, year);
      const off = Math.abs(got - expected);
      worst = Math.max(worst, off);
      assert.ok(off <= 0.01, `${year} ${km} km ${lat} ${lon}: ${got} against ${expected}`);
    }
    console.log(`magvar: worst of 100 NOAA points off by ${worst.toExponential(2)} degrees`);
  });

  test("time is held within 2020 to 2035, the poles a hair off, odd heights are sea level", () => {
    assert.equal(declination(40, -100, 0, 2040), declination(40, -100, 0, 2035));
    assert.equal(declination(40, -100, 0, 2010), declination(40, -100, 0, 2020));
    assert.equal(declination(90, 20, 0, 2026), declination(89.9999, 20, 0, 2026));
    assert.equal(declination(51, 0, "high", 2026), declination(51, 0, 0, 2026));
    assert.equal(declination(51, 0, undefined, 2026), declination(51, 0, 0, 2026));
    assert.ok(Math.abs(decimalYear(new Date(Date.UTC(2026, 6, 2, 12))) - 2026.5) < 0.001);
    assert.equal(declination(51, 0, 0, new Date(Date.UTC(2026, 0, 1))), declination(51, 0, 0, 2026));
  });

  test("courses: true great-circle course, less east declination, wrapped into 0..360", () => {
    assert.equal(trueCourse(0, 0, 10, 0), 0);
    assert.ok(Math.abs(trueCourse(0, 0, 0, 10) - 90) < 1e-9);
    assert.ok(Math.abs(trueCourse(0, 0, -10, 0) - 180) < 1e-9);
    // Find places of about 10 degrees east and west to check the sign and the wrap.
    const when = 2026;
    for (const [lat, lon] of [
      [47, 10],
      [40, -100],
      [-33, 151],
    ]) {
      const d = declination(lat, lon, 0, when);
      const north = magneticCourse(lat, lon, lat + 1, lon, 0, when);
      assert.ok(Math.abs(north - ((360 - d) % 360)) < 1e-9, `${lat} ${lon}`);
      assert.ok(north >= 0 && north < 360);
    }
    const west = declination(45, -70, 0, when);
    assert.ok(west < -10 && west > -20, `Maine is west: ${west}`);
    const c = magneticCourse(45, -70, 45.1, -70.0124, 0, when);
    const t = trueCourse(45, -70, 45.1, -70.0124);
    assert.ok(t > 354 && t < 356 && c > 5 && c < 15, `a true course near north wraps past 360: ${t} → ${c}`);
  });
});
