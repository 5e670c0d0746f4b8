// The Friends and Leaderboards views in sections of their own, as the popped-out panel has them:
// empty, for the modules to fill.
const friends = await import("./friends.js");
const leaderboards = await import("./leaderboards.js");
const { neighbour } = await import("./neighbours.js");
window.__social = { friends, leaderboards, provided: neighbour("friends") === friends };
