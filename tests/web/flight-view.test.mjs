// The Flight view with fixture States: the card by stage, what the map is told with every State, the
// path it keeps, the linking code's letters on a fake clock, the commands it calls and how it says a
// refusal, texts from outside set as text, the aircraft's photo, and the same view in the popped-out
// panel.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { answers, drawn, emitted, MAIN } from "./support/main-page.mjs";
import { SMALL_MAP } from "./support/map-page.mjs";
import { pauseClock, until } from "./support/page-helpers.mjs";
import { FLYING, NZAA, NZWN, PLAN, flight, state } from "./support/states.mjs";

const { page } = pageTests();

const MOVING = { ...MAIN, reducedMotion: "no-preference" };
// The code's and the photo's cases read only the card: their map is drawn small.
const SMALL = { ...MAIN, viewport: SMALL_MAP };

// The map's calls from the page, recorded in place of the map: each live call's place, version,
// path length, touchdown and whether its path is the array of the call before.
function stubMap(p) {
  return p.evaluate(async () => {
    const ref = await import("/mapref.js");
    window.mapCalls = [];
    window.realMap ||= ref.map;
    let track = null;
    ref.useMap({
      ...ref.map,
      live: (a) => {
        window.mapCalls.push({
          name: "live",
          at: a.at,
          trackVersion: a.trackVersion,
          points: a.track.length,
          sameTrack: a.track === track,
          touchdown: a.touchdown,
          args: structuredClone({ ...a, track: undefined }),
        });
        track = a.track;
      },
      pilots: (x) => window.mapCalls.push({ name: "pilots", planes: x && x.planes }),
      recentre: () => window.mapCalls.push({ name: "recentre" }),
    });
  });
}

const lastLive = (p) => p.evaluate(() => window.mapCalls.filter((c) => c.name === "live").at(-1));

async function card(p) {
  return p.evaluate(() => {
    const t = (id) => document.getElementById(id).textContent;
    const route = document.getElementById("route");
    return {
      stage: document.querySelector("#stage .stage-text").textContent,
      callsign: t("callsign"),
      aircraft: t("aircraft"),
      route: [route.querySelector(".route-from").textContent, route.querySelector(".route-to").textContent],
      fill: document.getElementById("route-fill").style.width,
      left: t("route-left"),
      note: t("route-note"),
    };
  });
}

const air = (changes) => ({ ...FLYING, logbook: { flight: flight(changes) } });
const planned = (view = {}) => ({ parts: { plan: PLAN }, plan: { toGoNm: 142, progress: 0.46, ...view } });

// Puts the view back as a later case on the same page starts from it: the real map in the
// recorder's place, no dialog or status editor open, the rest folded on its first tab, the calls so
// far forgotten. Every State is told whole, so nothing else a case leaves counts for the next.
async function putBack(p) {
  if (await p.evaluate(() => !!document.querySelector("dialog[open]"))) {
    await p.keyboard.press("Escape");
    await until(p, () => !document.querySelector("dialog[open]"), undefined, "the dialog to close");
  }
  if (await p.locator("#note-editor").isVisible()) await p.locator("#note-cancel").click();
  if (await p.evaluate(() => !document.getElementById("flight-rest").hidden)) {
    await p.locator("#tab-plan").click();
    await p.locator("#show-more").click();
    await until(p, () => document.getElementById("flight-rest").hidden, undefined, "the rest to fold");
  }
  await p.evaluate(async () => {
    if (window.realMap) (await import("/mapref.js")).useMap(window.realMap);
    window.__standin.calls.length = 0;
  });
}

describe("Flight view", () => {
  // One page for the cases that tell it States and read what the view makes of each: the path's and
  // the Statistics' first, as each needs a flight new to the page, which then asks for its recorded
  // path (answered for each in turn). A later case starts from the view put back as it was.
  test("one page: the path, Statistics, the card and the map, the code, the controls, the status line, texts as text", (t) => {
    const refused = (cmd) => ({ [cmd]: { error: `no ${cmd} now` } });
    const all = ["edit_plan", "set_flight_note", "resume_sim", "set_descent_reminder", "set_descent_pause", "pause_flight"];
    all.push("end_flight", "start_flight", "new_code", "set_sharing", "open_page");
    const first = {
      flight_track: { ok: [{ t: 1, lat: -37, lon: 174.8, alt: 0, gnd: 0, gs: 0 }, { t: 2, lat: -37.5, lon: 174.9, alt: 9000, gnd: 0, gs: 300 }] },
      landing_report: { ok: { score: 91, measured: 1, lat: -41.33, lon: 174.81, rateFpm: -55, factors: [] } },
    };
    return page("index.html", { ...MAIN, answers: answers(Object.assign(first, ...all.map(refused))) }, async (p) => {
      const track = (ok) => p.evaluate((v) => window.__standin.answer("flight_track", { ok: v }), ok);
      await drawn(p);
      await t.test("the path grows by time or movement, its version rises only then, and a new flight seeds a new one from the logbook", async () => {
        const grown = await p.evaluate(async () => {
          const { addToTrack } = await import("/flightinfo.js");
          const track = [];
          const at = (lat, lon) => ({ latitude: lat, longitude: lon, altitudeFt: 5000 });
          return [
            addToTrack(track, at(-41, 174), 100),
            addToTrack(track, at(-41.001, 174), 110),
            addToTrack(track, at(-41.001, 174), 130),
            addToTrack(track, at(-41.01, 174), 135),
            addToTrack(track, null, 500),
            track.length,
          ];
        });
        assert.deepEqual(grown, [true, false, true, true, false, 3], "the first point, 10 s and 0.06 nm, 30 s, 0.54 nm, no aircraft");

        await stubMap(p);
        const at = (i) => ({ ...FLYING.aircraft, latitude: -41.2 - i * 0.01 });
        await p.fire("state", state({ ...air(), aircraft: at(0) }));
        await until(p, () => window.mapCalls.filter((c) => c.name === "live").at(-1).points >= 3, undefined, "the recorded path");
        const seeded = await lastLive(p);
        assert.equal(seeded.points, 3, "the logbook's two points and the reading taken meanwhile");
        await p.fire("state", state({ ...air(), aircraft: at(0) }));
        const still = await lastLive(p);
        assert.deepEqual([still.trackVersion, still.points, still.sameTrack], [seeded.trackVersion, 3, true]);
        await p.fire("state", state({ ...air(), aircraft: at(1) }));
        const moved = await lastLive(p);
        assert.deepEqual([moved.trackVersion, moved.points, moved.sameTrack], [seeded.trackVersion + 1, 4, true]);

        await p.fire("state", state({ ...air({ id: "2025-06-01-1500" }), aircraft: at(2) }));
        const next = await p.evaluate(() => window.mapCalls.filter((c) => c.name === "live").at(-2 + 1));
        assert.equal(next.sameTrack, false, "a new flight, a new array");
        assert.ok(next.trackVersion > moved.trackVersion);
        assert.equal((await p.calls()).filter((c) => c.cmd === "flight_track").length, 2);
      });
      await putBack(p);

      await track([{ t: 0, lat: -37, lon: 174.8, alt: 0 }, { t: 600, lat: -38, lon: 175, alt: 30000 }, { t: 1200, lat: -39, lon: 175, alt: 33000 }]);
      await t.test("Statistics: the readings, the altitude profile, the landing report of the flight just logged, planned and flown, and XP", async () => {
        const aircraft = { ...FLYING.aircraft, verticalSpeedFpm: -1200, fuelKg: 4321, windHeading: 300, windSpeedKt: 25 };
        await p.fire("state", state({ ...air(), aircraft }));
        assert.equal(await p.locator("#flight-rest").isVisible(), false);
        await p.locator("#show-more").click();
        assert.deepEqual([await p.locator("#show-more [data-text]").textContent(), await p.locator("#pane-plan").isVisible()], ["Show less", true]);
        await p.locator("#tab-stats").click();
        const readings = await p.evaluate(() => Object.fromEntries([...document.querySelectorAll("[data-v]")].map((n) => [n.dataset.v, n.textContent])));
        assert.deepEqual(readings, { altitude: "12,000", speed: "250", heading: "210°", vs: "-1,200", fuel: "4,321", wind: "300° 25 kt" });
        await until(p, () => !!document.querySelector("#profile svg path"), undefined, "the profile");
        assert.equal(await p.locator("#profile .profile-top").textContent(), "FL330");
        assert.equal(await p.locator("#landing-card").isVisible(), false);

        const last = {
          id: "2025-06-01-1130",
          landed: true,
          againstPlan: { units: "kg", enrouteS: 3600, airS: 3900, fuelPlanned: 2000, fuelLeft: 1800 },
          xp: { xp: 240, parts: [{ label: "Smooth landing", xp: 40 }], levelUp: 8 },
        };
        await p.fire("state", state({ ...FLYING, logbook: { flight: null, last } }));
        await until(p, () => !document.getElementById("landing-card").hidden, undefined, "the landing report");
        const cards = await p.evaluate(() => ({
          landing: [document.getElementById("landing-status").textContent, document.getElementById("landing").textContent],
          vsplan: [...document.querySelectorAll("#vsplan .vsplan-row")].map((r) => r.textContent),
          xp: [document.getElementById("xp-status").textContent, document.getElementById("xp").textContent],
        }));
        assert.deepEqual(cards, {
          landing: ["Feather", "Score91/100Rate-55 fpm"],
          vsplan: ["PlannedFlown", "In the air1 h1 h 5 min", "Fuel left2,000 kg1,800 kg"],
          xp: ["+240 XP", "Smooth landing+40Level 8 reached"],
        });
        assert.deepEqual((await p.calls()).filter((c) => c.cmd === "landing_report").map((c) => c.args), [{ id: "2025-06-01-1130" }]);
      });
      await putBack(p);
      await track([]);

      await t.test("a table of States gives the stage, the callsign's fallbacks, the route and its fill, and the touchdown", async () => {
        await stubMap(p);
        const landing = { score: 87, measured: 1, lat: -41.329, lon: 174.806, rateFpm: -142, factors: [] };
        const cases = [
          ["sim closed", {}, { stage: "No flight", callsign: "Waiting for the sim", aircraft: "Start your sim: it connects by itself", route: ["—", "—"], fill: "0%", left: "", note: "" }, null],
          [
            "on the sim's menu",
            { sim: "menu", simName: "X-Plane 12" },
            { stage: "In the sim's menu", callsign: "Waiting for a flight", aircraft: "X-Plane 12 is on its menu: load a flight", route: ["—", "—"], fill: "0%", left: "", note: "" },
            null,
          ],
          [
            "taxiing with a plan: the plan's callsign and route",
            { ...air({ stage: "taxi", progress: 0 }), ...planned({ toGoNm: 262 }), aircraft: { ...FLYING.aircraft, title: "Airbus A320neo", registration: "ZK-NHA", onGround: true } },
            { stage: "Taxiing", callsign: "ANZ123", aircraft: "Airbus A320neo · ZK-NHA", route: ["NZAA", "NZWN"], fill: "0%", left: "262 nm to go", note: "" },
            null,
          ],
          [
            "in the air following Volanta: its callsign and airports",
            { ...FLYING, volanta: { enabled: true, connected: true, flight: { callsign: "JST245", origin: { iata: "AKL", icao: "NZAA" }, arrival: { iata: "CHC", icao: "NZCH" } } } },
            { stage: "Not recording", callsign: "JST245", aircraft: "Aircraft", route: ["NZAA", "NZCH"], fill: "0%", left: "", note: "" },
            null,
          ],
          [
            "in the air with only the aircraft's airline and flight number",
            { ...air({ progress: 0.456 }), aircraft: { ...FLYING.aircraft, airline: "Air New Zealand", flightNumber: "123", registration: "ZK-OKA", title: "Boeing 787-9" } },
            { stage: "In the air", callsign: "Air New Zealand 123", aircraft: "Boeing 787-9 · ZK-OKA", route: ["NZAA", "NZWN"], fill: "45.6%", left: "120 nm flown", note: "" },
            null,
          ],
          [
            "in the air with only a registration",
            { ...air(), aircraftKind: "single", aircraft: { ...FLYING.aircraft, registration: "ZK-FAB" } },
            { stage: "In the air", callsign: "ZK-FAB", aircraft: "Light aircraft", route: ["NZAA", "NZWN"], fill: "46%", left: "120 nm flown", note: "" },
            null,
          ],
          [
            "landed: the whole way, and the touchdown with its score and word",
            { ...air({ stage: "landed", progress: 1, landing }), ...planned({ toGoNm: 0 }) },
            { stage: "Landed", callsign: "ANZ123", aircraft: "Aircraft", route: ["NZAA", "NZWN"], fill: "100%", left: "", note: "" },
            { lat: -41.329, lon: 174.806, score: 87, word: "Smooth", tone: "tertiary" },
          ],
          [
            "past the route's end",
            { ...air({ progress: 0.98 }), ...planned({ toGoNm: 0, progress: 1, pastNm: 12.4 }) },
            { stage: "In the air", callsign: "ANZ123", aircraft: "Aircraft", route: ["NZAA", "NZWN"], fill: "100%", left: "", note: "12 nm past the route's end" },
            null,
          ],
        ];
        for (const [what, changes, expected, touchdown] of cases) {
          await p.fire("state", state(changes));
          assert.deepEqual(await card(p), expected, what);
          assert.deepEqual((await lastLive(p)).touchdown, touchdown, what);
        }
        await p.screenshot({ path: artifactPath("flight-view.png") });
      });

      await t.test("the map is told the place, kind and attitude, the plan by its key, and the great circle only without a plan between different ends", async () => {
        await stubMap(p);
        const aircraft = { ...FLYING.aircraft, pitch: 2.5, bank: -10, gearDown: false, altitudeAglFt: 11800, airline: "ANZ", flightNumber: "123", registration: "ZK-NZE" };
        await p.fire("state", state({ ...air(), aircraft, aircraftKind: "jet", aircraftCode: "A320" }));
        const noPlan = (await lastLive(p)).args;
        assert.deepEqual(
          { at: noPlan.at, heading: noPlan.heading, kind: noPlan.kind, attitude: noPlan.attitude, code: noPlan.code, callsign: noPlan.callsign, plan: noPlan.plan },
          { at: [174.8, -41.2], heading: 210, kind: "jet", attitude: { pitch: 2.5, bank: -10, onGround: false, gearDown: false, aglFt: 11800 }, code: "A320", callsign: "ANZ 123", plan: null },
        );
        assert.equal(noPlan.planned.length, 65);
        assert.deepEqual(noPlan.planned[0], [NZAA.longitude, NZAA.latitude]);
        assert.deepEqual(noPlan.planned.at(-1).map((n) => Math.round(n * 1e4) / 1e4), [NZWN.longitude, NZWN.latitude]);

        await p.fire("state", state({ ...air({ to: NZAA }), aircraft }));
        assert.equal((await lastLive(p)).args.planned, null, "a flight back where it began has no great circle");

        await p.fire("state", state({ ...air(), aircraft, ...planned({ leg: 1 }), descent: { on: true, nm: 30 } }));
        const withPlan = (await lastLive(p)).args;
        assert.equal(withPlan.planned, null);
        assert.deepEqual(
          {
            key: withPlan.plan.key,
            fixes: withPlan.plan.fixes.length,
            leg: withPlan.plan.leg,
            toGoNm: withPlan.plan.toGoNm,
            tod: withPlan.plan.topOfDescent.toGoNm,
            reminder: withPlan.plan.descent.on,
          },
          { key: "plan-7~3", fixes: 3, leg: 1, toGoNm: 142, tod: 100, reminder: true },
        );
        assert.equal(withPlan.callsign, "ANZ123");

        await p.fire("state", state({ ...air(), sim: "menu", aircraft }));
        const menu = (await lastLive(p)).args;
        assert.deepEqual([menu.at, menu.heading, menu.attitude], [null, null, null]);
        assert.deepEqual((await p.evaluate(() => window.mapCalls.at(-1))).name, "pilots");
      });
      await putBack(p);

      await t.test("with reduced motion the letters simply show; in streamer mode the code is hidden, stays so after, and Copy still copies the link", async () => {
        await p.evaluate(() => {
          Object.defineProperty(navigator, "clipboard", { value: { writeText: async (t) => (window.copied = t) } });
        });
        const url = "https://tailbeacon.test/code/QUOKKA";
        await p.fire("state", state({ code: "QUOKKA", url }));
        await p.locator("#reveal").click();
        assert.equal(await p.locator("#code").textContent(), "QUOKKA");
        assert.equal(await p.locator("#code .code-letter.is-waiting, #code .code-pop").count(), 0);

        await p.fire("state", state({ code: "QUOKKA", url, streamer: { on: true } }));
        const shown = async () => ({
          code: await p.locator("#code").isVisible(),
          reveal: await p.locator("#reveal").isVisible(),
          streaming: await p.locator("#code-streaming").textContent(),
          streamingShown: await p.locator("#code-streaming").isVisible(),
        });
        assert.deepEqual(await shown(), { code: false, reveal: false, streaming: "Hidden for streaming", streamingShown: true });
        await p.locator("#copy").click();
        await until(p, () => window.copied !== undefined, undefined, "the copy");
        assert.equal(await p.evaluate(() => window.copied), url);
        await p.locator(".m3-toast-text", { hasText: "Link copied" }).waitFor();
        await p.fire("state", state({ code: "QUOKKA", url }));
        assert.deepEqual([await p.locator("#code").isVisible(), await p.locator("#reveal").isVisible()], [false, true], "streamer mode going off shows no code by itself");

        await p.fire("state", state({ code: null, url: null }));
        assert.deepEqual(
          [await p.locator("#code-hint").textContent(), await p.locator("#copy").isDisabled(), await p.locator("#reveal").isVisible()],
          ["Getting a code…", true, false],
        );
      });

      await t.test("showing the view recentres the map", async () => {
        await stubMap(p);
        await p.locator('.rail-item[data-view="logbook"]').click();
        await p.locator(".rail-flight").click();
        assert.deepEqual(await p.evaluate(() => window.mapCalls.filter((c) => c.name === "recentre").length), 1);
      });
      await putBack(p);

      await t.test("each control calls its command with its arguments, and a refusal is the kit's snackbar with the sentence", async () => {
        const url = "https://tailbeacon.test/code/QUOKKA";
        const going = state({
          ...air({ heldSince: null }),
          ...planned(),
          code: "QUOKKA",
          url,
          descent: { on: true, pauseOn: false, nm: 30, paused: { tod: true, active: true, title: "Paused at the top of descent" } },
          logbook: { flight: flight(), noteFor: "2025-06-01-1130", note: { text: "Scenic", friends: false } },
        });
        await p.fire("state", going);
        await p.locator("#show-more").click();
        const cases = [
          ["set_flight_note", async () => {
            await p.locator("#note-state").click();
            await p.locator("#note-input").fill("  Over the Strait  ");
            await p.locator('#note-who [value="friends"]').click();
            await p.locator('#note-editor [type="submit"]').click();
          }, { text: "Over the Strait", friends: true }, "Couldn't set your status: no set_flight_note now"],
          ["resume_sim", () => p.locator("#paused-resume").click(), null, "Couldn't resume the sim: no resume_sim now"],
          ["set_descent_reminder", () => p.locator("#descent-switch").click(), { on: false }, "Couldn't change the reminder: no set_descent_reminder now"],
          ["set_descent_pause", () => p.locator("#descent-pause-flight").click(), { on: true }, "Couldn't change the pause: no set_descent_pause now"],
          ["pause_flight", () => p.locator("#flight-pause").click(), { on: true }, "Couldn't pause the clock: no pause_flight now"],
          ["end_flight", () => p.locator("#flight-action").click(), { id: "2025-06-01-1130", keep: true }, "Couldn't end the flight: no end_flight now"],
          ["new_code", () => p.locator("#renew").click(), null, "Couldn't get a new code: no new_code now"],
          ["set_sharing", () => p.locator("#sharing").click(), { on: false }, "Couldn't turn sharing off: no set_sharing now"],
          ["open_page", () => p.locator("#open").click(), null, "Couldn't open the flight's page: no open_page now"],
          ["start_flight", async () => {
            await p.fire("state", state({ ...FLYING, ...planned(), code: "QUOKKA", url }));
            await p.locator("#flight-action").click();
          }, null, "Couldn't start the flight: no start_flight now"],
          ["edit_plan", async () => {
            await p.locator("#flight-edit").click();
            await p.locator('.flight-dialog input[name="callsign"]').fill("ANZ9");
            await p.locator('.flight-dialog input[name="airline"]').fill("");
            await p.locator('.flight-dialog [type="submit"]').click();
          }, { changes: { airline: "", flightNumber: "123", callsign: "ANZ9" } }, "Couldn't change the flight: no edit_plan now"],
        ];
        for (const [cmd, act, args, said] of cases) {
          await act();
          await until(p, (c) => window.__standin.calls.some((x) => x.cmd === c), cmd, cmd);
          const call = (await p.calls()).find((c) => c.cmd === cmd);
          assert.deepEqual(call.args, args, cmd);
          await until(p, (t) => document.querySelector(".m3-snackbar-text")?.textContent === t, said, said);
        }
        assert.equal(await p.evaluate(() => document.getElementById("note-editor").hidden), false, "a refused status keeps the editor open");
        assert.deepEqual(
          [await p.locator("#descent-switch").isChecked(), await p.locator("#descent-pause-flight").isChecked(), await p.locator("#sharing").isChecked()],
          [true, false, true],
          "refused switches go back",
        );
        assert.equal(await p.locator("#flight-action [data-text]").textContent(), "Start flight");
      });
      await putBack(p);
      await p.evaluate(() => window.__standin.answer("set_flight_note", { ok: null }));

      await t.test("the status line counts, clears and cancels, and says what the site made of it", async () => {
        const withNote = (note, noteHeard) => state({ ...air(), logbook: { flight: flight(), noteFor: "2025-06-01-1130", note }, noteHeard });
        await p.fire("state", withNote({ text: "Scenic", friends: true }, "refused"));
        assert.deepEqual(
          [await p.locator("#note-state .note-state-text").textContent(), await p.locator("#note-hint").textContent()],
          ["Scenic", "The site won't show this status"],
        );
        await p.locator("#note-state").click();
        assert.equal(await p.locator('#note-who [value="friends"]').getAttribute("aria-checked"), "true");
        await p.locator("#note-input").fill("x".repeat(81));
        assert.deepEqual([await p.locator("#note-count").textContent(), await p.locator("#note-count").getAttribute("class")], ["81/80", "note-count is-over"]);
        await p.locator("#note-clear").click();
        assert.deepEqual([await p.locator("#note-input").inputValue(), await p.locator("#note-count").textContent()], ["", "0/80"]);
        await p.locator("#note-cancel").click();
        assert.equal(await p.locator("#note-editor").isVisible(), false);
        assert.equal((await p.calls()).some((c) => c.cmd === "set_flight_note"), false, "Clear and Cancel send nothing");

        await p.locator("#note-state").click();
        await p.locator("#note-clear").click();
        await p.locator('#note-editor [type="submit"]').click();
        await until(p, () => window.__standin.calls.some((c) => c.cmd === "set_flight_note"), undefined, "the call");
        assert.deepEqual((await p.calls()).find((c) => c.cmd === "set_flight_note").args, { text: null, friends: true });
        await until(p, () => document.getElementById("note-editor").hidden, undefined, "the editor to close");

        const verdicts = [
          ["shown", "Shown on your flight's page"],
          ["slow", "Changed too often: the one before shows for now"],
          ["old", "The site doesn't show statuses"],
          ["unheard", ""],
        ];
        for (const [heard, words] of verdicts) {
          await p.fire("state", withNote({ text: "Scenic", friends: false }, heard));
          assert.equal(await p.locator("#note-hint").textContent(), words, heard);
        }
        await p.fire("state", withNote(null, "cleared"));
        assert.deepEqual(
          [await p.locator("#note-state .note-state-text").textContent(), await p.locator("#note-hint").textContent()],
          ["Set a status…", "A moderator took your status down"],
        );
      });

      await t.test("texts from the sim, the site and an imported flight are set as text, never as markup", async () => {
        const bad = (what) => `<img src=x onerror="window.ran='${what}'">${what}`;
        await p.fire(
          "state",
          state({
            ...air({ from: { ...NZAA, code: bad("from") } }),
            simName: bad("sim"),
            aircraft: { ...FLYING.aircraft, title: bad("title"), registration: bad("reg") },
            volanta: { flight: { callsign: bad("volanta"), arrival: { icao: bad("arrival") } } },
            logbook: { flight: flight({ from: { ...NZAA, code: bad("from") }, to: null }), noteFor: "x", note: { text: bad("note") } },
          }),
        );
        const sim = await p.evaluate(() => ["callsign", "aircraft"].map((id) => document.getElementById(id).textContent));
        await p.locator("#show-more").click();
        await p.locator("#tab-stats").click();
        await p.fire("state", state({ ...FLYING, logbook: { flight: null, last: { id: "x", landed: false, xp: { xp: 5, parts: [{ label: bad("xp"), xp: 5 }] } } } }));
        const seen = await p.evaluate((texts) => ({
          images: document.querySelectorAll("#view-flight img").length,
          texts: [...texts, document.getElementById("xp").textContent],
        }), sim);
        assert.deepEqual(seen, {
          images: 0,
          texts: [bad("volanta"), `${bad("title")} · ${bad("reg")}`, `${bad("xp")}+5`],
        });
        const imported = flight({ from: { ...NZAA, code: bad("from") } });
        await p.fire("state", state({ ...FLYING, logbook: { flight: imported, noteFor: "x", note: { text: bad("note") } } }));
        assert.deepEqual(
          [await p.locator("#route .route-from").textContent(), await p.locator("#note-state .note-state-text").textContent()],
          [bad("from"), bad("note")],
        );
        assert.equal(await p.evaluate(() => window.ran), undefined);
      });
    });
  });

  test("the code's letters pop 110 ms apart out of shapes never the same twice running, and Hide puts them away", () =>
    page("index.html", { ...MOVING, viewport: SMALL_MAP, clock: true, answers: answers() }, async (p) => {
      await drawn(p);
      await p.fire("state", state({ code: "QUOKKA", url: "https://tailbeacon.test/code/QUOKKA" }));
      const letters = () =>
        p.evaluate(() =>
          [...document.querySelectorAll("#code .code-letter")].map((l) => (l.classList.contains("is-waiting") ? "_" : l.textContent)).join(""),
        );
      const paths = () => p.evaluate(() => [...document.querySelectorAll("#code .code-pop path")].map((s) => s.getAttribute("d")));
      // The shapes come with the page; until they have, the letters pop out of a circle (or, on a
      // busy machine, out of nothing yet).
      const circle = (d) => !d || d.startsWith("M50 0C77.6 0 100 22.4");
      for (;;) {
        await p.locator("#reveal").click();
        const d = (await paths())[0];
        await p.locator("#hide-code").click();
        if (!circle(d)) break;
      }
      await pauseClock(p);
      await p.locator("#reveal").click();
      assert.equal(await p.locator("#code").isVisible(), true);
      assert.equal(await letters(), "______");
      const seen = [];
      for (let i = 0; i < 6; i++) {
        await p.clock.runFor(i === 0 ? 259 : 109);
        assert.equal(await letters(), "QUOKKA".slice(0, i).padEnd(6, "_"), `just before letter ${i + 1}`);
        if (i === 0) seen.push(...(await paths()));
        await p.clock.runFor(1);
        assert.equal(await letters(), "QUOKKA".slice(0, i + 1).padEnd(6, "_"), `letter ${i + 1}`);
      }
      await p.clock.runFor(1000);
      assert.deepEqual(await paths(), [], "the shapes go once they have shrunk");
      for (let round = 0; round < 3; round++) {
        await p.locator("#hide-code").click();
        await p.locator("#reveal").click();
        seen.push(...(await paths()));
      }
      const shapes = await p.evaluate(() => fetch("expressive/shapes.json").then((r) => r.json()));
      assert.equal(seen.length, 24);
      assert.ok(seen.every((d) => d !== shapes.burst && d !== shapes.boom), "never the burst or the boom");
      assert.ok(seen.every((d, i) => i === 0 || d !== seen[i - 1]), "never the same shape twice running");
      await p.locator("#hide-code").click();
      assert.deepEqual([await p.locator("#code").isVisible(), await p.locator("#reveal").isVisible(), await paths()], [false, true, []]);
    }));

  test("the card shows the aircraft's photo by its registration, tinted, its credit opening the photo's page; else the kind's drawing", () =>
    page(
      "index.html",
      {
        ...SMALL,
        clock: true,
        answers: answers({ flight_track: { ok: [] }, aircraft_photo: { wait: true }, photo_tint: { ok: "hsl(210 33% 17%)" }, open_photo_page: { ok: null } }),
      },
      async (p) => {
        await drawn(p);
        const look = () =>
          p.evaluate(() => {
            const card = document.querySelector("#view-flight .flight-card");
            const credit = document.querySelector("#aircraft-photo .photo-credit");
            return {
              photo: card.classList.contains("has-photo"),
              art: card.classList.contains("has-art"),
              drawing: !document.getElementById("aircraft-drawing").hidden,
              frame: !document.getElementById("aircraft-photo").hidden,
              src: document.querySelector("#aircraft-photo img")?.getAttribute("src") ?? null,
              credit: credit ? [credit.tagName, credit.textContent] : null,
              tint: card.style.getPropertyValue("--photo-tint"),
            };
          });
        const asked = async () => (await p.calls()).filter((c) => c.cmd === "aircraft_photo").map((c) => c.args.registration);
        const settle = (result) => p.evaluate((r) => window.__standin.settle("aircraft_photo", r), result);
        const photo = { url: "data:image/gif;base64,R0lGODlhAQABAAAAACw=", photographer: "<b>Ann</b>", provider: "Planespotters.net", link: "https://www.planespotters.net/photo/1" };
        const flying = (registration) => state({ ...air(), aircraftKind: "jet", aircraft: { ...FLYING.aircraft, registration } });
        const art = { photo: false, art: true, drawing: true, frame: false, src: null, credit: null, tint: "" };

        await p.fire("state", flying(" zk-nha "));
        assert.deepEqual(await asked(), ["ZK-NHA"]);
        assert.deepEqual(await look(), art, "the drawing while the photo is looked up");
        await settle({ ok: photo });
        await until(p, () => document.querySelector("#view-flight .flight-card").style.getPropertyValue("--photo-tint") !== "", undefined, "the tint");
        assert.deepEqual(await look(), { photo: true, art: false, drawing: false, frame: true, src: photo.url, credit: ["BUTTON", "© <b>Ann</b> · Planespotters.net"], tint: "hsl(210 33% 17%)" });
        assert.deepEqual((await p.calls()).filter((c) => c.cmd === "photo_tint").map((c) => c.args), [{ url: photo.url }]);
        await p.locator("#aircraft-photo .photo-credit").click();
        assert.deepEqual((await p.calls()).filter((c) => c.cmd === "open_photo_page").map((c) => c.args), [{ url: photo.link }]);

        await p.fire("state", flying("ZK-NHA"));
        assert.deepEqual(await asked(), ["ZK-NHA"], "the same aircraft isn't looked up again");

        await p.fire("state", flying("ZK-OKA"));
        assert.deepEqual(await look(), art, "another aircraft's photo goes at once");
        await settle({ ok: { ...photo, photographer: null, link: null } });
        await until(p, () => document.querySelector("#view-flight .flight-card").classList.contains("has-photo"), undefined, "the second photo");
        assert.deepEqual((await look()).credit, ["SPAN", "© Photographer · Planespotters.net"]);

        await p.fire("state", flying("ZK-FAB"));
        await settle({ ok: null });
        await p.fire("state", flying("ZK-FAB"));
        assert.deepEqual(await look(), art, "no photo");

        // A look-up that failed is asked again a minute later: the clock stands still meanwhile,
        // so that only the test's minute passes however slow the machine.
        await pauseClock(p);
        await p.fire("state", flying("ZK-MCJ"));
        await settle({ error: "Can't reach Planespotters: check your connection" });
        await p.fire("state", flying("ZK-MCJ"));
        await p.clock.runFor(59_000);
        await p.fire("state", flying("ZK-MCJ"));
        assert.deepEqual(await asked(), ["ZK-NHA", "ZK-OKA", "ZK-FAB", "ZK-MCJ"]);
        await p.clock.runFor(1_000);
        await p.fire("state", flying("ZK-MCJ"));
        assert.deepEqual(await asked(), ["ZK-NHA", "ZK-OKA", "ZK-FAB", "ZK-MCJ", "ZK-MCJ"]);
        assert.deepEqual(await look(), art);
      },
    ));
});

describe("Flight view in the popped-out panel", () => {
  test("draws the same, recentres the main window's map when shown, and tells it nothing of the live flight", () =>
    page(
      "panel.html?label=panel",
      {
        ...MAIN,
        answers: { ...answers({ flight_track: { ok: [] } }), "window:show": { ok: null }, get_state: { ok: state({ ...air(), ...planned(), code: "QUOKKA" }) } },
      },
      async (p) => {
        await until(p, () => document.getElementById("callsign").textContent === "ANZ123", undefined, "the flight");
        assert.deepEqual(await card(p), { stage: "In the air", callsign: "ANZ123", aircraft: "Aircraft", route: ["NZAA", "NZWN"], fill: "46%", left: "142 nm to go", note: "" });
        assert.equal(await p.locator("#reveal").isVisible(), true);
        await p.fire("panel:to-panel", { kind: "choose", name: "flight" });
        await p.fire("state", state({ ...air(), ...planned(), code: "QUOKKA", aircraft: { ...FLYING.aircraft, latitude: -41.3 } }));
        const names = emitted(await p.calls(), "main", "panel:to-main").filter((m) => m.kind === "map").map((m) => m.name);
        assert.ok(names.includes("recentre"), names.join(", "));
        assert.ok(!names.includes("live") && !names.includes("pilots"), names.join(", "));
      },
    ));
});
