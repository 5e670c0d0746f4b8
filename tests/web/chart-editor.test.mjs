// The moderators' chart editor in a host page with canned commands and a map double: a leg's type
// change, one save at a time, publishing after a save, a conflict settled either way, a quiet save
// behind a panel that went elsewhere, the first leg of a part, typed fixes, and texts kept as text.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pageTests } from "./support/browser.mjs";
import { keepToasts, until } from "./support/page-helpers.mjs";

const { page } = pageTests();

const KNOWN = { BIG: { ident: "BIG", kind: "vordme", lat: 51.331, lon: 0.035 }, DET: { ident: "DET", kind: "vor", lat: 51.304, lon: 0.597 }, "RW27L..PG": { kind: "runway", lat: 51.4775, lon: -0.4332, trueBearing: 269.7, lengthFt: 12799, elevFt: 83 } };
const CHART = {
  id: "egll-det2j",
  kind: "sid",
  ident: "DET2J",
  name: "Detling 2J",
  status: "draft",
  version: 3,
  source: "site",
  parts: [
    {
      role: "runway",
      name: "RW27L",
      legs: [
        { pt: "IF", seq: 10, fix: "BIG" },
        { pt: "CF", seq: 20, fix: "DET", course: 95, true: true, dist: 12, navaid: "DET", over: true, alt: { d: "+", a: 6000 } },
      ],
    },
  ],
  fixes: { BIG: KNOWN.BIG, DET: KNOWN.DET },
};
const SAVED = { status: 200, chart: { ...CHART, version: 4 } };

const ready = (p) => until(p, () => window.probeReady, undefined, "the probe");
// Its toasts kept: one of 2.2 s can come and go while a loaded machine holds its words' frame back.
const open = async (p, chart = CHART, known = KNOWN) => {
  await ready(p);
  await keepToasts(p);
  await p.evaluate(([c, k]) => window.probe.open(c, k), [chart, known]);
};
const callsOf = (p, cmd) => p.evaluate((c) => window.__standin.calls.filter((x) => x.cmd === c).map((x) => x.args), cmd);
const countIs = (p, cmd, n) => until(p, ([c, k]) => window.__standin.calls.filter((x) => x.cmd === c).length === k, [cmd, n], `${n} calls of ${cmd}`);
const settle = (p, cmd, result) => p.evaluate(([c, r]) => window.__standin.settle(c, r), [cmd, result]);
const textOf = (p, selector) => p.evaluate((s) => document.querySelector(s)?.textContent ?? null, selector);
const shows = (p, selector, text) => until(p, ([s, t]) => document.querySelector(s)?.textContent === t, [selector, text], `"${text}" in ${selector}`);
// The last dialog: one just answered may still be fading out.
const choose = (p, label) => p.locator("dialog.m3-dialog button", { hasText: label }).last().click();
const type = async (locator, text) => {
  await locator.fill(text);
  await locator.evaluate((n) => n.dispatchEvent(new Event("change")));
};
const legTypes = (p) => p.evaluate(() => [...document.querySelectorAll(".pe-leg")].map((leg) => leg.querySelector("select").value));
const changeSomething = (p) => type(p.locator(".pe-chart input").nth(1), "Detling Two J");

describe("the chart editor", () => {
  test("a CF leg made TF keeps true and drops its course, distance and navaid", () =>
    page("chart-editor.html", { answers: { save_procedure: { ok: SAVED } } }, async (p) => {
      await open(p);
      await shows(p, ".pe-status", "Draft · Departure (SID)");
      await p.locator(".pe-leg").nth(1).locator("select").first().selectOption("TF");
      await shows(p, ".pe-status", "Draft · Departure (SID) · Not saved");
      await p.locator(".pe-save").click();
      await countIs(p, "save_procedure", 1);
      const [sent] = await callsOf(p, "save_procedure");
      assert.deepEqual(sent.chart.parts[0].legs[1], { pt: "TF", seq: 20, fix: "DET", true: true, over: true, alt: { d: "+", a: 6000 } });
      assert.deepEqual(Object.keys(sent.chart), ["kind", "ident", "name", "parts", "fixes"]);
      assert.deepEqual([sent.code, sent.id, sent.version], ["EGLL", "egll-det2j", 3]);
      await shows(p, ".pe-status", "Draft · Departure (SID)");
      await shows(p, ".m3-toast-text", "Saved");
    }));

  test("one save at a time, and publishing stops when its save fails", () =>
    page("chart-editor.html", { answers: { save_procedure: { wait: true }, publish_procedure: { ok: { status: 200, chart: { status: "published", version: 5 } } } } }, async (p) => {
      await open(p);
      await changeSomething(p);
      await p.locator(".pe-save").click();
      await countIs(p, "save_procedure", 1);
      assert.equal(await p.locator(".pe-save").isDisabled(), true);
      await p.evaluate(() => document.querySelector(".pe-save").click());
      await p.locator(".pe-publish").click();
      await settle(p, "save_procedure", { error: "Can't reach the site: check your connection" });
      await shows(p, ".m3-snackbar-text", "Couldn't save it: Can't reach the site: check your connection");
      assert.equal((await callsOf(p, "save_procedure")).length, 1);
      assert.deepEqual(await callsOf(p, "publish_procedure"), []);
      await shows(p, ".pe-status", "Draft · Departure (SID) · Not saved");

      await p.locator(".pe-publish").click();
      await countIs(p, "save_procedure", 2);
      await settle(p, "save_procedure", { ok: SAVED });
      await countIs(p, "publish_procedure", 1);
      assert.deepEqual((await callsOf(p, "publish_procedure"))[0], { code: "EGLL", id: "egll-det2j", version: 4, on: true });
      await shows(p, ".m3-toast-text", "Published: everyone sees it now");
      await shows(p, ".pe-status", "Published · Departure (SID)");
      assert.equal(await textOf(p, ".pe-publish"), "publicUnpublish");
    }));

  test("a chart changed since: load theirs, or keep mine and save over it", () =>
    page("chart-editor.html", { answers: { save_procedure: { wait: true } } }, async (p) => {
      const theirs = { ...CHART, name: "Theirs <b>now</b>", version: 7, parts: [] };
      await open(p);
      await changeSomething(p);
      await p.locator(".pe-save").click();
      await countIs(p, "save_procedure", 1);
      await settle(p, "save_procedure", { ok: { status: 409, chart: theirs } });
      await choose(p, "Keep mine");
      await countIs(p, "save_procedure", 2);
      const again = (await callsOf(p, "save_procedure"))[1];
      assert.equal(again.version, 7);
      assert.equal(again.chart.name, "Detling Two J");
      await settle(p, "save_procedure", { ok: { status: 409, chart: theirs } });
      await choose(p, "Load theirs");
      await shows(p, ".pe-name", "Theirs <b>now</b>");
      await shows(p, ".pe-status", "Draft · Departure (SID)");
      assert.equal(await p.locator(".pe-name b").count(), 0);
      assert.equal(await p.locator(".pe-part").count(), 0);
    }));

  test("the site's refusals go into the problems card as text", () =>
    page("chart-editor.html", { answers: { save_procedure: { ok: { status: 400, errors: [{ at: "parts[0]", why: "<i>bad</i> leg" }] } } } }, async (p) => {
      await open(p);
      await p.locator(".pe-save").click();
      await shows(p, ".m3-snackbar-text", "It wasn't saved: see what's wrong below");
      await shows(p, ".pe-problem", "parts[0]: <i>bad</i> leg");
      assert.equal(await textOf(p, ".pe-problems-head"), "To see to before it's published");
      assert.equal(await p.locator(".pe-problem i").count(), 0);
    }));

  test("left for elsewhere: the map is given back at once, and a quiet save's conflict is told", () =>
    page("chart-editor.html", { answers: { save_procedure: { wait: true } } }, async (p) => {
      await open(p);
      await changeSomething(p);
      await p.evaluate(() => void window.probe.handle.leave());
      assert.equal(await p.locator(".pe").count(), 0);
      const calls = await p.evaluate(() => window.probe.mapCalls.map((c) => c.name + ":" + JSON.stringify(c.args[0] === null ? null : "charts")));
      assert.equal(calls.at(-1), "procedures:null");
      await countIs(p, "save_procedure", 1);
      assert.deepEqual(await p.evaluate(() => window.probe.dones), []);
      await settle(p, "save_procedure", { ok: { status: 409, chart: { ...CHART, version: 9 } } });
      await shows(p, ".m3-snackbar-text", "Detling Two J's changes weren't saved");
      await until(p, () => window.probe.dones.length === 1, undefined, "done");
      assert.equal(await p.evaluate(() => document.querySelectorAll("dialog.m3-dialog").length), 0);
      await p.evaluate(() => void window.probe.handle.leave());
      assert.equal(await p.evaluate(() => window.probe.dones.length), 1);
    }));

  test("new legs and parts follow the rules", () =>
    page("chart-editor.html", async (p) => {
      await open(p, { id: "egll-lam1a", kind: "star", ident: "LAM1A", version: 1, parts: [{ role: "enroute", legs: [] }] });
      assert.equal(await textOf(p, ".pe-problems-head"), "To see to before it's published");
      await p.locator(".pe-part button", { hasText: "Add a leg" }).click();
      assert.deepEqual(await legTypes(p), ["IF"]);
      const offered = await p.evaluate(() => [...document.querySelector(".pe-leg select").options].map((o) => o.value));
      assert.deepEqual(offered, ["IF"]);
      await p.locator(".pe-part button", { hasText: "Add a leg" }).click();
      assert.deepEqual(await legTypes(p), ["IF", "TF"]);

      await p.locator(".pe-chart select").first().selectOption("sid");
      for (let i = 0; i < 3; i++) await p.locator(".pe-add-part").click();
      const roles = await p.evaluate(() => [...document.querySelectorAll(".pe-part-head select")].map((s) => s.value));
      assert.deepEqual(roles, ["enroute", "runway", "common", "runway"], "the enroute part is one a departure has too");
    }));

  test("typed fixes: a place past 85° places nothing, the chart's or the airport's fix is taken", () =>
    page("chart-editor.html", { answers: { save_procedure: { ok: SAVED } } }, async (p) => {
      await open(p, { ...CHART, fixes: {}, parts: [{ role: "common", legs: [{ pt: "IF", seq: 10 }, { pt: "TF", seq: 20 }, { pt: "TF", seq: 30 }, { pt: "TF", seq: 40 }] }] });
      const fixBox = (i) => p.locator(".pe-leg").nth(i).locator("input").first();
      await type(fixBox(0), "det 90 1.5");
      await type(fixBox(1), "ZZZ, 90, 1");
      await type(fixBox(2), "new 51.25 -1.5");
      await type(fixBox(3), "toolong");
      await p.locator(".pe-save").click();
      await countIs(p, "save_procedure", 1);
      const [sent] = await callsOf(p, "save_procedure");
      assert.deepEqual(sent.chart.parts[0].legs.map((l) => l.fix), ["DET", "ZZZ.U", "NEW.U", undefined]);
      assert.deepEqual(sent.chart.fixes, { DET: KNOWN.DET, "NEW.U": { ident: "NEW", kind: "waypoint", lat: 51.25, lon: -1.5 } });
    }));

  test("a fix placed on the map, and a runway part that starts off its runway end", () =>
    page("chart-editor.html", { answers: { save_procedure: { ok: SAVED } } }, async (p) => {
      await open(p, { ...CHART, fixes: {}, parts: [{ role: "runway", name: "RW27B", legs: [{ pt: "VA", seq: 10, course: 270, alt: { d: "+", a: 1000 } }, { pt: "DF", seq: 20 }] }] });
      const box = p.locator(".pe-leg").nth(1).locator("input").first();
      await box.fill("a b");
      await p.locator(".pe-leg").nth(1).locator(".pe-place").click();
      await until(p, () => window.probe.waitingPicks() === 1, undefined, "the pick");
      await p.evaluate(() => window.probe.pick([-0.12345678, 51.5]));
      await until(p, () => document.querySelectorAll(".pe-place")[0]?.title === "51.5000, -0.1235: click to place it again", undefined, "the placed tip");
      await p.locator(".pe-save").click();
      await countIs(p, "save_procedure", 1);
      const [sent] = await callsOf(p, "save_procedure");
      assert.deepEqual(sent.chart.fixes["WPT2.U"], { ident: "WPT2", kind: "waypoint", lat: 51.5, lon: -0.123457 });
      assert.deepEqual(sent.chart.parts[0].start, ["RW27L..PG"]);
      const drawn = await p.evaluate(() => window.probe.mapCalls.filter((c) => c.name === "procedures").map((c) => c.args[1]?.fit));
      assert.deepEqual(drawn.filter(Boolean), [true], "fitted once, when a leg's fix was first placed");
      assert.equal(sent.chart.parts[0].legs[1].fix, "WPT2.U");
    }));

  test("the new-chart dialog", () =>
    page("chart-editor.html", async (p) => {
      await ready(p);
      const asked = p.evaluate(() => window.probe.editor.ask());
      await p.locator("dialog.m3-dialog select").selectOption("approach");
      await p.locator("dialog.m3-dialog input").first().fill("  r27 ");
      await p.locator("dialog.m3-dialog input").nth(1).fill(" RNAV 27 ");
      await choose(p, "Make it");
      assert.deepEqual(await asked, { kind: "approach", ident: "R27", name: "RNAV 27" });
    }));
});
