// The main window's map before its module has come (mapref.js's lazyMap): what the page and its
// views ask meanwhile reaches the module in order, before the map is made, and nothing but make
// or ready brings the module.
import assert from "node:assert/strict";
import { test } from "node:test";
import { lazyMap } from "../../app/src/mapref.js";

// A stand-in for map.js that logs each call, its load held until `come`.
function held() {
  const log = [];
  const module = {
    init: (on) => log.push(["init", Object.keys(on)]),
    show: (view) => log.push(["show", view]),
    airport: async (code) => (log.push(["airport", code]), { made: log.some(([n]) => n === "make") }),
    logState: () => ({ flights: log.filter(([n]) => n === "show").length }),
    make: () => (log.push(["make"]), Promise.resolve("the map")),
    ready: () => module.make(),
    made: () => Promise.resolve("the map"),
  };
  let come;
  let loads = 0;
  const load = () => {
    loads += 1;
    return new Promise((resolve, reject) => (come = (fail) => (fail ? reject(new Error("gone")) : resolve(module))));
  };
  return { log, load, loads: () => loads, come: (fail) => come(fail) };
}

const CALLS = ["init", "show", "airport", "logState"];
const turn = () => new Promise((resolve) => setImmediate(resolve));

test("calls before the module wait for it in order and find the map not made yet; made() doesn't bring it", async () => {
  const m = held();
  const map = lazyMap(m.load, CALLS, { chartIsOn: () => true });
  map.init({ select() {}, airport() {} });
  map.show("flight");
  const placing = map.airport("NZWN");
  let madeWith = null;
  map.made().then((gl) => (madeWith = gl));
  await turn();
  assert.deepEqual([m.loads(), m.log, map.chartIsOn(), map.then], [0, [], true, undefined]);
  // What copies it, as a page test's recorder does, gets every name.
  assert.deepEqual(Object.keys({ ...map }).sort(), [...CALLS, "chartIsOn", "make", "made", "ready"].sort());

  const making = map.make();
  map.show("logbook");
  m.come();
  assert.equal(await making, "the map");
  assert.deepEqual(await placing, { made: false });
  assert.equal(madeWith, "the map");
  assert.deepEqual(m.log, [["init", ["select", "airport"]], ["show", "flight"], ["airport", "NZWN"], ["show", "logbook"], ["make"]]);
  // Once it is there, the module answers for itself.
  assert.deepEqual(map.logState(), { flights: 2 });
  assert.equal(m.loads(), 1);
});

test("a module that can't load leaves the map unmade and answers every call, none kept waiting", async () => {
  const m = held();
  const warned = [];
  const warn = console.warn;
  console.warn = (...args) => warned.push(args.map(String).join(" "));
  try {
    const map = lazyMap(m.load, CALLS);
    const before = map.airport("NZWN");
    const made = map.made();
    const making = map.ready();
    m.come(true);
    assert.deepEqual([await making, await made, await before, await map.show("flight")], [null, null, undefined, undefined]);
    assert.equal(await map.make(), null);
    assert.deepEqual([m.loads(), m.log], [1, []]);
    assert.equal(warned.length, 1);
    assert.match(warned[0], /the map's module couldn't load: Error: gone/);
  } finally {
    console.warn = warn;
  }
});
