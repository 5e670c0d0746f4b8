// Group flights as the pages act on them: answering an invite. The bell calls these; a refusal
// reaches the pilot as a snackbar with the native side's sentence.
import { invoke } from "./bridge.js";
import { couldnt } from "./shared.js";

export async function join(id) {
  try {
    await invoke("join_group", { id });
  } catch (error) {
    couldnt("join the group flight", error);
  }
}

export async function decline(id) {
  try {
    await invoke("decline_group", { id });
  } catch (error) {
    couldnt("decline the group flight", error);
  }
}
