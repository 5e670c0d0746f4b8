// The achievement's tip view on its own, noting where Back goes.
const tip = await import("./achievement-tip.js");
const backs = [];
tip.onBack((key) => backs.push(key));
window.__tipView = { view: tip, backs };
