// Runs in the head: listens to "state" and asks for the State while the page's modules still load,
// so that the answer is in hand once they have run and the first State is drawn in the same task,
// before the page's first full frame, not after a round trip behind it. Until app.js takes them,
// what comes is kept in order.
(() => {
  const shell = window.__TAILBEACON__;
  const kept = [];
  let taker = null;
  const give = (s, fromEvent) => (taker ? taker(s, fromEvent) : kept.push([s, fromEvent]));
  const listening = shell ? shell.event.listen("state", (e) => give(e.payload, true)) : Promise.resolve();
  const asked = shell ? shell.core.invoke("get_state").then((s) => give(s, false), () => {}) : Promise.resolve();
  window.__tbnFirstState = {
    listening,
    asked,
    take(fn) {
      taker = fn;
      for (const [s, fromEvent] of kept.splice(0)) fn(s, fromEvent);
    },
  };
})();
