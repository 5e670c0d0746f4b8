// The typing-in-shapes effect's loader: expressive/typing.js is loaded only once the switch is on
// in this window, and taken off every field again when it goes off in any window.
import { experimental, onExperimental } from "./experimental.js";

let effect = null;
let loading = null;

async function sync() {
  if (!experimental("typing")) {
    if (effect) effect.uninstall();
    return;
  }
  if (!effect) {
    loading = loading || import("./expressive/typing.js");
    try {
      effect = await loading;
    } catch (error) {
      loading = null;
      console.warn("typing: the effect couldn't load", error);
      return;
    }
  }
  if (experimental("typing")) effect.install();
  else effect.uninstall();
}

onExperimental((name) => name === "typing" && sync());
sync();
