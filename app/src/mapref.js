// The map the views draw on: in the main window its own map, in the popped-out panel the main
// window's reached through messages. Each page sets it before its views start; views call
// `map.airport(...)` and the like through this live binding.
export let map = null;

export function useMap(m) {
  map = m;
}

// The main window's map before its module has come: the page loads it after its first paint, as
// nothing on that paint needs it. Each of `calls` made before waits for the module, in order, and
// is answered (through a promise) by what the module answers then, before anything makes the map,
// so it finds the map as it would have before it is made; `now` answers at once what needs no
// module. `make`, `ready` and `made` mean what they do in map.js; `made` doesn't bring it sooner.
export function lazyMap(load, calls, now = {}) {
  let module = null;
  let loading = null;
  let failed = false;
  const asked = [];
  let arrive;
  const arrived = new Promise((resolve) => (arrive = resolve));
  const come = () =>
    (loading ||= load().then(
      (m) => {
        module = m;
        for (const [name, args, answer] of asked.splice(0)) {
          try {
            answer(m[name](...args));
          } catch (error) {
            answer(Promise.reject(error));
          }
        }
        arrive(m);
        return m;
      },
      (error) => {
        console.warn("the map's module couldn't load:", error);
        failed = true;
        for (const [, , answer] of asked.splice(0)) answer(undefined);
        arrive(null);
        return null;
      },
    ));
  const front = { ...now };
  for (const name of calls) {
    front[name] = (...args) =>
      module ? module[name](...args) : new Promise((answer) => (failed ? answer(undefined) : asked.push([name, args, answer])));
  }
  front.make = () => come().then((m) => m && m.make());
  front.ready = () => come().then((m) => m && m.ready());
  front.made = () => arrived.then((m) => m && m.made());
  return front;
}
