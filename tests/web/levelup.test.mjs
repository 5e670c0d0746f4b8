// The level-up over the main window: once for each rise of the signed-in account's level, never for
// the level a page starts with or another account's; still, with its rays at rest, under reduced
// motion.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { answers, drawn, MAIN } from "./support/main-page.mjs";
import { until } from "./support/page-helpers.mjs";
import { PILOT, state } from "./support/states.mjs";

const { page } = pageTests();

const signedIn = (level, handle = PILOT.handle) => state({ account: { account: { ...PILOT, handle, level } } });

// Every level-up put over the window from here on, as it was when it came.
const watchLevelUps = (p) =>
  p.evaluate(() => {
    window.levelUps = [];
    new MutationObserver((changes) => {
      for (const change of changes) {
        for (const node of change.addedNodes) {
          if (!(node instanceof HTMLElement) || !node.classList.contains("lu")) continue;
          const look = getComputedStyle(node);
          window.levelUps.push({
            classes: [...node.classList],
            words: node.querySelector(".lu-words")?.textContent,
            badge: node.querySelector(".level-badge")?.textContent,
            props: ["--lu-tint", "--lu-glow", "--lu-deep", "--lu-rim", "--lu-num-deep", "--lu-cy"].map((name) =>
              look.getPropertyValue(name).trim(),
            ),
            rays: getComputedStyle(node.querySelector(".lu-rays")).animationName,
            moving: node.getAnimations({ subtree: true }).length,
          });
        }
      }
    }).observe(document.body, { childList: true });
  });
const levelUps = (p) => p.evaluate(() => window.levelUps);
const shownAfter = async (p, s) => {
  await p.fire("state", s);
  await p.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  return (await levelUps(p)).length;
};

describe("level-up", () => {
  test("a rise of the level shows it once; the start, a repeat and another account show nothing", () =>
    page(
      "index.html",
      { ...MAIN, reducedMotion: "no-preference", answers: answers({ get_state: { ok: signedIn(7) } }) },
      async (p) => {
        await drawn(p);
        await watchLevelUps(p);
        assert.equal(await shownAfter(p, signedIn(7)), 0);
        assert.equal(await shownAfter(p, signedIn(8)), 1);
        assert.equal(await shownAfter(p, signedIn(8)), 1);
        const [shown] = await levelUps(p);
        assert.deepEqual([shown.words, shown.badge], ["Level 8", "8"]);
        assert.ok(shown.classes.includes("is-arming"), "armed for its first frame");
        assert.ok(!shown.classes.includes("is-still"));
        assert.notEqual(shown.rays, "none");
        assert.ok(shown.moving > 1, "the rays turn and the badge and words come in");
        assert.ok(shown.props.every((value) => value !== ""), `custom properties: ${shown.props}`);
        await until(p, () => !document.querySelector(".lu.is-arming"), undefined, "the first frame to pass");

        assert.equal(await shownAfter(p, signedIn(12, "tui")), 1, "another account's level is its start");
        assert.equal(await shownAfter(p, state()), 1);
        assert.equal(await shownAfter(p, signedIn(9)), 1, "a new sign-in's level is its start");
        assert.equal(await shownAfter(p, signedIn(10)), 2);
        const tints = (await levelUps(p)).map((shown) => shown.props[0]);
        assert.notEqual(tints[0], tints[1], "level 10 is on the next band");
      },
    ));

  test("under reduced motion the level-up still shows once, held still", () =>
    page("index.html", { ...MAIN, answers: answers({ get_state: { ok: signedIn(2) } }) }, async (p) => {
      await drawn(p);
      await watchLevelUps(p);
      assert.equal(await shownAfter(p, signedIn(3)), 1);
      assert.equal(await shownAfter(p, signedIn(3)), 1);
      const [shown] = await levelUps(p);
      assert.ok(shown.classes.includes("is-still"));
      assert.deepEqual([shown.rays, shown.moving], ["none", 0]);
      await p.screenshot({ path: artifactPath("levelup-still.png") });
      await until(p, () => !document.querySelector(".lu"), undefined, "the level-up to go by itself");
    }));
});
