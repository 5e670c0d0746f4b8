// Signing out and deleting the account, and what is to be done with an account that is set to be
// deleted: the main page asks once each time it loads, and Settings offers the same three answers.
import { invoke } from "./bridge.js";
import { couldnt, dialogsShut, localDate, toastInTurn } from "./shared.js";

let asked = false;

export function day(t) {
  return localDate(t, { day: "numeric", month: "long", year: "numeric" });
}

export async function signOut() {
  try {
    await invoke("sign_out");
  } catch (error) {
    couldnt("sign out", error);
  }
}

async function confirmed(headline, body, label) {
  const answer = await window.M3.dialog({
    headline,
    symbol: "delete_forever",
    body,
    actions: [
      { label: "Cancel", value: false, autofocus: true },
      { label, value: true, variant: "" },
    ],
  });
  if (answer !== true) return false;
  await dialogsShut();
  return true;
}

async function remove(now) {
  try {
    const purge = await invoke("delete_account", { now });
    toastInTurn(Number.isFinite(purge) ? `Your account goes on ${day(purge)}` : "Your account's deleted");
  } catch (error) {
    couldnt("delete it", error);
  }
}

export async function deleteAccount(handle) {
  const who = handle ? "@" + handle : "your account";
  const sure = await confirmed(
    `Delete ${who}?`,
    "It's hidden at once and deleted for good after 30 days; signing in again before then keeps it. Every computer is signed out. Your flights stay in this PC's logbook.",
    "Delete",
  );
  if (sure) await remove(false);
}

export async function deleteNow(pending) {
  const who = pending && pending.handle ? "@" + pending.handle : "the account";
  const sure = await confirmed(
    `Delete ${who} now?`,
    "It goes for good at once, with everything the site keeps of it. This can't be undone.",
    "Delete now",
  );
  if (sure) await remove(true);
}

export async function keep() {
  try {
    await invoke("restore_account");
    toastInTurn("Your account stays");
  } catch (error) {
    couldnt("call it off", error);
  }
}

async function ask(pending) {
  const answer = await window.M3.dialog({
    headline: `@${pending.handle} is set to be deleted`,
    symbol: "auto_delete",
    body: `It's hidden till ${day(pending.purge)}, then deleted for good. Keep it, delete it now, or sign out and leave it to go then.`,
    actions: [
      { label: "Sign out", value: "out" },
      { label: "Delete now", value: "now" },
      { label: "Cancel deletion", value: "keep", variant: "", autofocus: true },
    ],
  });
  if (!answer) return;
  await dialogsShut();
  if (answer === "keep") await keep();
  else if (answer === "now") await deleteNow(pending);
  else await signOut();
}

export function render(state) {
  const pending = state && state.account ? state.account.pendingDeletion : null;
  if (!pending || asked) return;
  asked = true;
  ask(pending);
}
