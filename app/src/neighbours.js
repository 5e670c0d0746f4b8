// Page modules of other parts of the program that this window's own modules call on (the friends
// list, the update offer, avatars and level badges, the plan, the whiteboard and the like). Each
// is provided here once it is built (the whiteboard by the main page after its first paint); until
// then its users simply do without it.
import * as avatar from "./avatar.js";
import * as crop from "./crop.js";
import * as deleting from "./deleting.js";
import * as group from "./group.js";
import * as diagnostics from "./diagnostics.js";
import * as friends from "./friends.js";
import * as levels from "./levels.js";
import * as levelup from "./levelup.js";
import * as pictureCheck from "./picture-check.js";
import "./prerelease.js";
import * as update from "./update.js";
import * as welcome from "./welcome.js";

const provided = new Map();

export function provide(name, module) {
  provided.set(name, module);
}

export function neighbour(name) {
  return provided.get(name) || null;
}

provide("avatar", avatar);
provide("crop", crop);
provide("deleting", deleting);
provide("group", group);
provide("diagnostics", diagnostics);
provide("friends", friends);
provide("levels", levels);
provide("levelup", levelup);
provide("picture", pictureCheck);
provide("update", update);
provide("welcome", welcome);
