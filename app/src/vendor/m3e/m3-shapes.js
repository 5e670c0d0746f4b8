// The shapes API the component kit draws with (M3Shapes.path and M3Shapes.morphPath), over the
// shape-morph library. This is a classic script so that it can come before the kit; the library is
// a module and arrives a moment later: until then `loaded` is false and the paths are empty, then
// `ready` resolves and "m3-shapes-ready" fires on the document so that drawn shapes draw again.
(function (global) {
  "use strict";

  // Our names to the library's; softCookie is ours (a rounder cookie for the play button's rest).
  const NAMES = {
    circle: "Circle",
    square: "Square",
    slanted: "Slanted",
    arch: "Arch",
    fan: "Fan",
    arrow: "Arrow",
    semiCircle: "SemiCircle",
    oval: "Oval",
    pill: "Pill",
    triangle: "Triangle",
    diamond: "Diamond",
    clamShell: "ClamShell",
    pentagon: "Pentagon",
    gem: "Gem",
    sunny: "Sunny",
    verySunny: "VerySunny",
    cookie4: "Cookie4Sided",
    cookie6: "Cookie6Sided",
    cookie7: "Cookie7Sided",
    cookie9: "Cookie9Sided",
    cookie12: "Cookie12Sided",
    ghostish: "Ghostish",
    clover4: "Clover4Leaf",
    clover8: "Clover8Leaf",
    burst: "Burst",
    softBurst: "SoftBurst",
    boom: "Boom",
    softBoom: "SoftBoom",
    flower: "Flower",
    puffy: "Puffy",
    puffyDiamond: "PuffyDiamond",
    pixelCircle: "PixelCircle",
    pixelTriangle: "PixelTriangle",
    bun: "Bun",
    heart: "Heart",
  };

  let lib = null;
  const polygons = new Map();
  const morphs = new Map();
  const paths = new Map();

  function polygon(name) {
    let shape = polygons.get(name);
    if (shape) return shape;
    if (name === "softCookie") {
      shape = lib.createStar(12, 1, 0.88, lib.cornerRounding(0.5)).normalized();
    } else if (Object.prototype.hasOwnProperty.call(NAMES, name)) {
      shape = lib.getShape(NAMES[name]);
    } else {
      throw new Error("no shape called " + name);
    }
    polygons.set(name, shape);
    return shape;
  }

  // SVG path data of a named shape filling a size-by-size box.
  function path(name, size = 100) {
    if (!lib) return "";
    const key = name + "@" + size;
    let d = paths.get(key);
    if (d === undefined) {
      d = lib.toSvgPath(polygon(name), size);
      paths.set(key, d);
    }
    return d;
  }

  // The morph between two shapes at a progress (beyond 0..1 it overshoots, as springs need).
  function morphPath(from, to, progress, size = 100) {
    if (!lib) return "";
    const key = from + ">" + to;
    let morph = morphs.get(key);
    if (!morph) {
      morph = new lib.Morph(polygon(from), polygon(to));
      morphs.set(key, morph);
    }
    return lib.toPathD(morph.asCubics(progress), size);
  }

  const api = {
    loaded: false,
    names: Object.keys(NAMES).concat("softCookie"),
    path,
    morphPath,
    has: (name) => name === "softCookie" || Object.prototype.hasOwnProperty.call(NAMES, name),
  };
  api.ready = import("../shape-morph/shape-morph.js").then(
    (module) => {
      lib = module;
      api.loaded = true;
      if (typeof document !== "undefined") document.dispatchEvent(new Event("m3-shapes-ready"));
      return api;
    },
    (error) => {
      console.warn("m3: the shapes library did not load", error);
      return api;
    },
  );
  global.M3Shapes = api;
})(typeof window !== "undefined" ? window : globalThis);
