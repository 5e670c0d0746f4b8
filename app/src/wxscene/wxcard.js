// The airport card's side of the weather scene: the options worked out from the airport, its report
// and the route table's answer, and one live scene at a time in the card's picture, fed frames only
// while it is on show. The scene's module is loaded by dynamic import the first time it is needed.
import { UNPAVED, surfaceWords } from "../airport-words.js";

const finite = (n) => typeof n === "number" && Number.isFinite(n);
// The drawn picture's cloud words as the scene's weathers.
const WEATHER = { few: "little", partly: "little", "wind-few": "wind-little", "wind-partly": "wind-little", "wind-fog": "fog" };

export function sceneSize(airport, answer) {
  const runways = Array.isArray(airport?.runways) ? airport.runways : [];
  if (runways.length && runways.every((r) => UNPAVED.has(surfaceWords(r?.surface)))) return "grass";
  if (airport?.size === "large") return answer?.hub === true || runways.length >= 4 ? "huge" : "large";
  return airport?.size === "medium" ? "medium" : "small";
}

// 1 when the runway end in use (departures first, then arrivals, then any active end), or without
// one the wind's direction, points into the eastern half; -1 into the western; 1 with neither.
export function sceneFlow(airport, windFrom) {
  const ends = (Array.isArray(airport?.runways) ? airport.runways : []).flatMap((r) => r?.ends || []);
  const end = ends.find((e) => e.departures) || ends.find((e) => e.arrivals) || ends.find((e) => e.active);
  const heading = end && finite(end.heading) ? end.heading : finite(windFrom) ? windFrom : null;
  if (heading === null) return 1;
  return ((heading % 360) + 360) % 360 < 180 ? 1 : -1;
}

export function sceneWind(w) {
  if (!w || (!finite(w.windKt) && !finite(w.gustKt))) return undefined;
  return Math.min(1, Math.max(finite(w.windKt) ? w.windKt : 0, finite(w.gustKt) ? 0.8 * w.gustKt : 0) / 30);
}

export const sceneWeather = (art) => WEATHER[art] || art;

// Everything the scene is made with, from the card's inputs.
export function sceneOptions({ airport, art, time, answer, wind, still }) {
  const opts = {
    weather: sceneWeather(art), time, size: sceneSize(airport, answer), seed: airport.code, flow: sceneFlow(airport, wind?.windFrom),
    elevationFt: finite(airport.elevationFt) ? airport.elevationFt : 0,
    airlines: Array.isArray(answer?.airlines) && answer.airlines.length ? answer.airlines : null, still: !!still,
  };
  const w = sceneWind(wind);
  if (w !== undefined) opts.wind = w;
  return opts;
}

// One scene at a time. `fallback(code)` is told when an airport's scene can't be made or its
// context is lost, so the card shows the drawn picture for it from then on.
export function createCard({ load = () => import("./weatherscene.js"), fallback = () => {} } = {}) {
  let module = null;
  let loading = null;
  let live = null;
  const drawn = new Set();
  let inView = false;
  let raf = 0;
  let last = 0;

  const seen = typeof IntersectionObserver === "function" ? new IntersectionObserver((entries) => {
    for (const e of entries) inView = e.isIntersecting;
    wake();
  }) : null;

  const showing = () => !!live && !live.opts.still && live.canvas.isConnected && inView && document.visibilityState === "visible";

  function tick(t) {
    raf = 0;
    if (!showing()) return;
    live.scene.frame(last ? t - last : 33);
    last = t;
    raf = requestAnimationFrame(tick);
  }
  function wake() {
    if (raf || !showing()) return;
    last = 0;
    raf = requestAnimationFrame(tick);
  }
  document.addEventListener("visibilitychange", wake);

  function end() {
    if (!live) return;
    const { scene, canvas, onLost } = live;
    // Our own destroy loses the context too: stop listening first, so it isn't taken for a failure.
    canvas.removeEventListener("webglcontextlost", onLost);
    seen?.unobserve(canvas);
    scene.destroy();
    canvas.remove();
    live = null;
    if (raf) cancelAnimationFrame(raf);
    raf = 0;
  }

  function make(box, opts) {
    const canvas = document.createElement("canvas");
    canvas.className = "ap-scene";
    box.prepend(canvas);
    const scene = module.createScene(canvas, opts);
    if (!scene) {
      canvas.remove();
      drawn.add(opts.seed);
      fallback(opts.seed);
      return null;
    }
    const code = opts.seed;
    const onLost = () => {
      if (live?.canvas !== canvas) return;
      end();
      drawn.add(code);
      fallback(code);
    };
    canvas.addEventListener("webglcontextlost", onLost);
    live = { scene, canvas, opts: { ...opts }, onLost };
    inView = !seen;
    seen?.observe(canvas);
    wake();
    return canvas;
  }

  // Puts the scene into the card's picture box; answers its canvas, or null while the module loads
  // or when this airport has the drawn picture. `ready` is called once a first load finishes.
  function show(box, opts, ready = () => {}) {
    if (drawn.has(opts.seed)) return end(), null;
    if (!module) {
      loading ||= load().then((m) => { module = m; });
      loading.then(ready, (error) => console.warn(`wxscene: ${error.message}`));
      return null;
    }
    if (live && live.opts.seed === opts.seed) {
      if (live.canvas.parentNode !== box) box.prepend(live.canvas);
      const changed = {};
      for (const [key, value] of Object.entries(opts)) if (live.opts[key] !== value) changed[key] = value;
      if (Object.keys(changed).length) {
        live.scene.set(changed);
        Object.assign(live.opts, changed);
        wake();
      }
      return live.canvas;
    }
    end();
    return make(box, opts);
  }

  // Motion turned down or up for the whole page.
  function still(on) {
    if (!live || live.opts.still === on) return;
    live.opts.still = on;
    live.scene.set({ still: on });
    wake();
  }

  // The panel closed: the drawn pictures chosen after a loss are forgotten too.
  function close() {
    end();
    drawn.clear();
  }

  return { show, still, end, close, get scene() { return live?.scene || null; } };
}
