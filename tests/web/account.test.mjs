// The pilot's picture and level badge in Settings' Account pane: the cookie shape, the picture's
// address kept an attribute whatever it holds, the first letter without one, the badge above level 0.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { artifactPath, pageTests } from "./support/browser.mjs";
import { answers, drawn, MAIN } from "./support/main-page.mjs";
import { until } from "./support/page-helpers.mjs";
import { PILOT, state } from "./support/states.mjs";

const { page } = pageTests();

const openAccount = async (p) => {
  await p.locator('.rail .rail-item[data-view="settings"]').click();
  await until(p, () => document.getElementById("settings").open, undefined, "the dialog");
  await p.locator("#tab-set-account").click();
  await until(p, () => !document.getElementById("account-in").hidden, undefined, "the signed-in account");
};

const picture = (p) =>
  p.evaluate(() => {
    const holder = document.getElementById("account-avatar");
    const level = document.getElementById("account-level");
    return {
      images: [...holder.querySelectorAll("img")].map((img) => img.getAttribute("src")),
      elements: holder.querySelectorAll("*").length,
      letter: holder.querySelector(".avatar--letter")?.textContent ?? null,
      level: level.hidden ? null : [level.textContent, level.querySelector(".level-badge").getAttribute("aria-label")],
    };
  });

describe("account pane", () => {
  test("the picture in the cookie shape and the level badge; a picture's address with quotes and markup stays its src", () => {
    // A picture the page's policy lets load, with quotes and markup after it.
    const hostile =
      "data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1 1'%3E%3Crect width='1' height='1' fill='teal'/%3E%3C/svg%3E" +
      `#"><img src=x onerror="window.hit=1"><script>window.hit=2</script>'`;
    return page(
      "index.html",
      { ...MAIN, answers: answers({ get_state: { ok: state({ account: { account: { ...PILOT, avatar: hostile, level: 7 } } }) } }) },
      async (p) => {
        await drawn(p);
        await openAccount(p);
        assert.deepEqual(await picture(p), { images: [hostile], elements: 2, letter: null, level: ["7", "Level 7"] });
        assert.equal(await p.evaluate(() => window.hit), undefined);
        await until(p, () => "avatarCookie" in document.documentElement.dataset, undefined, "the cookie shape");
        const mask = await p.locator("#account-avatar .avatar").evaluate((el) => getComputedStyle(el).maskImage || getComputedStyle(el).webkitMaskImage);
        assert.match(mask, /^url\("data:image\/svg\+xml,/);
        await p.locator("#set-account").screenshot({ path: artifactPath("account-pane.png") });

        await p.fire("state", state({ account: { account: { ...PILOT, name: "élan", avatar: null, level: 0 } } }));
        await until(p, () => document.getElementById("account-level").hidden, undefined, "the badge to go");
        assert.deepEqual(await picture(p), { images: [], elements: 1, letter: "É", level: null });

        await p.fire("state", state({ account: { account: { ...PILOT, avatar: "", level: 30 } } }));
        await until(p, () => !document.getElementById("account-level").hidden, undefined, "the badge");
        assert.deepEqual((await picture(p)).level, ["30", "Level 30"]);
        assert.equal(await p.locator("#account-level .level-badge").getAttribute("data-tier"), "2");
      },
    );
  });

  test("the page modules are provided to the bell and the search", () =>
    page("index.html", { ...MAIN, answers: answers() }, async (p) => {
      await drawn(p);
      const made = await p.evaluate(async () => {
        const { neighbour } = await import("./neighbours.js");
        const parsed = (html) => {
          const body = new DOMParser().parseFromString(html, "text/html").body;
          return [...body.querySelectorAll("*")].map((el) => [el.tagName, el.className, el.getAttribute("src"), el.textContent]);
        };
        return [
          parsed(neighbour("avatar").avatar({ handle: "tui", avatar: 'a"b<c>' }, "bell-avatar")),
          parsed(neighbour("levels").levelBadge(12, "bell-level")),
          neighbour("levels").levelBadge(0, "bell-level"),
          neighbour("levels").levelBadge("7; x", "bell-level"),
        ];
      });
      assert.deepEqual(made[0], [
        ["SPAN", "avatar bell-avatar", null, ""],
        ["IMG", "", 'a"b<c>', ""],
      ]);
      assert.deepEqual(made[1], [["SPAN", "level-badge bell-level", null, "12"]]);
      assert.deepEqual(made.slice(2), ["", ""]);
    }));
});
