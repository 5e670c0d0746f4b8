// The State as a page keeps it. Its three large parts (the other pilots' planes, the plan and the
// pending plan) travel only when they change, so the page keeps the last of each; a part from a
// "state" event always wins over one from a get_state answer, which may be older.
export function stateKeeper() {
  const parts = { planes: [], plan: null, pending: null };
  const heard = new Set();
  let last = null;
  // Takes a State from an event or from get_state; answers the State to draw, parts put back.
  return function take(s, fromEvent) {
    if (!s || typeof s !== "object") return null;
    const carried = s.parts && typeof s.parts === "object" ? s.parts : {};
    for (const name of Object.keys(parts)) {
      if (!(name in carried)) continue;
      if (fromEvent) {
        parts[name] = carried[name];
        heard.add(name);
      } else if (!heard.has(name)) {
        parts[name] = carried[name];
      }
    }
    const rest = { ...s };
    delete rest.parts;
    if (fromEvent || !last) last = rest;
    return {
      ...last,
      pilots: { ...(last.pilots || {}), planes: parts.planes },
      plan: { ...(last.plan || {}), plan: parts.plan, pending: parts.pending },
    };
  };
}
