// The group view: a finished group flight over the main window, as the `group` command answers it
// (a group that is over answers from its kept file, without asking the site): the route, the day,
// the winner and each pilot's figures, as a picture that the pilot saves (`save_group_picture`, the
// PNG with the group's id in "x-group") or copies. Every text from the site is set as text.
import { invoke } from "./bridge.js";
import { isOver, membersOf, nameOf, routeOf, winnerOf } from "./group.js";
import { canvasFor, paintBox, paintText, pngOf } from "./picture-paint.js";
import { airTime, copyPng, couldnt, el, localDate, localTime, num, sentence } from "./shared.js";

const finite = (v) => typeof v === "number" && Number.isFinite(v);

let dialog = null;
let shown = null; // the group on show
let asked = 0; // the showing under way; an older answer is dropped

const part = (selector) => dialog.querySelector(selector);

function make() {
  dialog = el("dialog", "m3-dialog group-view");
  dialog.setAttribute("aria-labelledby", "group-view-title");
  dialog.innerHTML = `
    <h2 id="group-view-title" class="m3-title m3-dialog-headline">Group flight</h2>
    <p class="gv-wait">Getting the results…</p>
    <div class="gv-picture" hidden>
      <div class="gv-head">
        <span class="gv-route" data-text></span>
        <span class="gv-date" data-text></span>
      </div>
      <p class="gv-winner" data-text></p>
      <ol class="gv-standings"></ol>
      <p class="gv-foot" data-text>Group flight on Tailbeacon</p>
    </div>
    <div class="m3-dialog-actions">
      <button class="m3-btn text" type="button" data-do="copy"><span class="m3-icon" aria-hidden="true">content_copy</span>Copy</button>
      <button class="m3-btn tonal" type="button" data-do="save"><span class="m3-icon" aria-hidden="true">download</span>Save</button>
      <button class="m3-btn filled" type="button" data-do="close">Close</button>
    </div>`;
  const close = () => {
    asked++;
    if (dialog.open) dialog.close();
  };
  dialog.addEventListener("cancel", (e) => {
    e.preventDefault();
    close();
  });
  part('[data-do="close"]').addEventListener("click", close);
  part('[data-do="save"]').addEventListener("click", (e) => save(e.currentTarget));
  part('[data-do="copy"]').addEventListener("click", copy);
  document.body.append(dialog);
}

// A pilot's race in words: the landing, the time in the air, when they landed, and what the race
// takes note of.
function raceOf(m) {
  const out = m.status === "left" ? ["Left"] : [];
  if (finite(m.score)) out.push(`${num(m.score)}/100`);
  if (finite(m.fpm)) out.push(`${num(-Math.abs(m.fpm))} fpm`);
  if (finite(m.takeoff) && finite(m.touchdown) && m.touchdown > m.takeoff) out.push(airTime((m.touchdown - m.takeoff) / 3600));
  if (finite(m.touchdown)) out.push(`landed ${localTime(m.touchdown)}`);
  if (m.spedUp === true) out.push("sped up");
  if (m.slewed === true) out.push("slewed");
  return out.join(" · ") || "—";
}

function standing(group, m) {
  const winner = isOver(group) && typeof group.winner === "string" && m.handle === group.winner;
  const row = el("li", "gv-row", [
    el("span", "gv-letter", typeof m.letter === "string" && m.letter ? m.letter : "·"),
    el("span", "gv-name", nameOf(m)),
    el("span", "gv-race", raceOf(m)),
  ]);
  for (const node of row.children) node.dataset.text = "";
  row.classList.toggle("is-winner", winner);
  row.classList.toggle("is-out", m.status === "left");
  row.classList.toggle("is-me", m.me === true);
  return row;
}

function draw(group) {
  shown = group;
  const when = finite(group.created) ? group.created : finite(group.final) ? group.final : null;
  part(".gv-route").textContent = routeOf(group) || "Group flight";
  part(".gv-date").textContent = when ? localDate(when, { day: "numeric", month: "long", year: "numeric" }) : "";
  const winner = isOver(group) ? winnerOf(group) : null;
  part(".gv-winner").textContent = winner ? `${nameOf(winner)} won` : isOver(group) ? "The results are in" : "Called off";
  part("#group-view-title").textContent = isOver(group) ? "Group flight results" : "Group flight";
  // Pilots who were only invited never flew in it.
  const flew = membersOf(group).filter((m) => m.status !== "invited");
  part(".gv-standings").replaceChildren(...flew.map((m) => standing(group, m)));
  part(".gv-wait").hidden = true;
  part(".gv-picture").hidden = false;
  for (const b of dialog.querySelectorAll("[data-do]")) b.disabled = false;
}

export async function show(id) {
  if (!dialog) make();
  const mine = ++asked;
  shown = null;
  part(".gv-wait").hidden = false;
  part(".gv-picture").hidden = true;
  for (const b of dialog.querySelectorAll('[data-do="save"], [data-do="copy"]')) b.disabled = true;
  if (!dialog.open) dialog.showModal();
  let group = null;
  try {
    group = await invoke("group", { id });
  } catch (error) {
    if (mine !== asked) return;
    dialog.close();
    couldnt("open the group flight", error);
    return;
  }
  if (mine !== asked) return;
  if (!group || typeof group !== "object") {
    dialog.close();
    couldnt("open the group flight", "the site doesn't know it");
    return;
  }
  draw(group);
}

// The results as the view shows them, in one PNG at the screen's pixel ratio.
export function picturePng() {
  const picture = part(".gv-picture");
  const { canvas, g, origin } = canvasFor(picture);
  paintBox(g, picture, origin);
  for (const row of picture.querySelectorAll(".gv-row, .gv-letter")) paintBox(g, row, origin);
  for (const node of picture.querySelectorAll("[data-text]")) paintText(g, node, origin);
  return pngOf(canvas);
}

async function save(button) {
  if (!shown) return;
  button.disabled = true;
  try {
    const png = await picturePng();
    const bytes = new Uint8Array(await png.arrayBuffer());
    const name = await invoke("save_group_picture", bytes, { headers: { "x-group": shown.id } });
    if (typeof name === "string" && name) window.M3.toast(`Saved as ${name}`, { symbol: "check", timeout: 6000 });
  } catch (error) {
    window.M3.snackbar(`Couldn't save the picture: ${sentence(error)}`);
  } finally {
    button.disabled = !shown;
  }
}

function copy() {
  if (!shown) return;
  copyPng(picturePng, "group").then(
    () => window.M3.toast("Copied", { symbol: "content_copy" }),
    (error) => window.M3.snackbar(`Couldn't copy the picture: ${sentence(error)}`),
  );
}
