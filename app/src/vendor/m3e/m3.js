// The component kit: Material 3 Expressive controls for every page. One classic script in three
// sections, each an immediately run block on the global object: the core (colour, motion, the
// shared spin, geometry and the m3-shape element), the components (controls, menus, messages and
// dialogs) and the shaped elements. Load vendor/m3e/m3-shapes.js before it.
//
// Text that comes from the native side or the site is always set as text, never as markup.

/* ---------------------------------------------------------------- core */
(function (global) {
  "use strict";
  const M3 = global.M3 || (global.M3 = {});
  M3.version = "1.0.0";
  const hasDocument = typeof document !== "undefined";

  /* ---- util */
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
  const lerp = (a, b, t) => a + (b - a) * t;
  const now =
    global.performance && typeof global.performance.now === "function"
      ? () => global.performance.now()
      : () => Date.now();
  const raf =
    typeof global.requestAnimationFrame === "function"
      ? (fn) => global.requestAnimationFrame(fn)
      : (fn) => setTimeout(() => fn(now()), 16);
  const caf =
    typeof global.cancelAnimationFrame === "function"
      ? (id) => global.cancelAnimationFrame(id)
      : (id) => clearTimeout(id);

  function onReady(fn) {
    if (hasDocument && document.readyState === "loading") {
      document.addEventListener("DOMContentLoaded", () => fn(), { once: true });
    } else {
      fn();
    }
  }

  // One observer for the whole document runs every enhancer on the elements added later.
  const enhancers = [];
  let enhanceObserver = null;

  function runEnhancer(enhancer, el) {
    if (enhancer.done.has(el)) return;
    enhancer.done.add(el);
    try {
      enhancer.fn(el);
    } catch (error) {
      console.error("m3: enhancing", enhancer.selector, error);
    }
  }

  function enhanceTree(node, list) {
    if (node.nodeType !== 1) return;
    for (const enhancer of list) {
      if (node.matches(enhancer.selector)) runEnhancer(enhancer, node);
      for (const el of node.querySelectorAll(enhancer.selector)) runEnhancer(enhancer, el);
    }
  }

  function enhance(selector, fn) {
    if (!hasDocument) return;
    const enhancer = { selector, fn, done: new WeakSet() };
    enhancers.push(enhancer);
    for (const el of document.querySelectorAll(selector)) runEnhancer(enhancer, el);
    if (!enhanceObserver && typeof MutationObserver === "function") {
      enhanceObserver = new MutationObserver((records) => {
        for (const record of records) {
          for (const node of record.addedNodes) enhanceTree(node, enhancers);
        }
      });
      enhanceObserver.observe(document, { childList: true, subtree: true });
    }
  }

  // One intersection observer tells every watcher whether its element is in the viewport.
  let visibleObserver = null;
  const visibleWatchers = new Map();

  function observeVisible(el, cb) {
    if (typeof IntersectionObserver !== "function") {
      cb(true);
      return () => {};
    }
    if (!visibleObserver) {
      visibleObserver = new IntersectionObserver((entries) => {
        for (const entry of entries) {
          for (const fn of visibleWatchers.get(entry.target) || []) fn(entry.isIntersecting);
        }
      });
    }
    let set = visibleWatchers.get(el);
    if (!set) {
      set = new Set();
      visibleWatchers.set(el, set);
      visibleObserver.observe(el);
    }
    set.add(cb);
    return () => {
      set.delete(cb);
      if (set.size === 0 && visibleWatchers.get(el) === set) {
        visibleWatchers.delete(el);
        visibleObserver.unobserve(el);
      }
    };
  }

  function hash(text) {
    let h = 2166136261;
    for (let i = 0; i < text.length; i++) {
      h ^= text.charCodeAt(i);
      h = Math.imul(h, 16777619);
    }
    return h >>> 0;
  }

  function rng(seed) {
    let state = seed >>> 0;
    return () => {
      state = (state + 0x6d2b79f5) | 0;
      let t = Math.imul(state ^ (state >>> 15), 1 | state);
      t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }

  const SVG_NS = "http://www.w3.org/2000/svg";
  function svg(tag, attrs = {}) {
    const el = document.createElementNS(SVG_NS, tag);
    for (const [name, value] of Object.entries(attrs)) {
      if (value !== undefined && value !== null) el.setAttribute(name, String(value));
    }
    return el;
  }

  M3.util = { clamp, lerp, now, raf, caf, onReady, enhance, observeVisible, hash, rng, svg };

  /* ---- color */
  const ROLES = [
    "background", "onBackground", "surface", "surfaceDim", "surfaceBright",
    "surfaceContainerLowest", "surfaceContainerLow", "surfaceContainer", "surfaceContainerHigh",
    "surfaceContainerHighest", "onSurface", "surfaceVariant", "onSurfaceVariant", "inverseSurface",
    "inverseOnSurface", "outline", "outlineVariant", "shadow", "scrim", "surfaceTint", "primary",
    "onPrimary", "primaryContainer", "onPrimaryContainer", "inversePrimary", "secondary",
    "onSecondary", "secondaryContainer", "onSecondaryContainer", "tertiary", "onTertiary",
    "tertiaryContainer", "onTertiaryContainer", "error", "onError", "errorContainer",
    "onErrorContainer", "primaryFixed", "primaryFixedDim", "onPrimaryFixed", "onPrimaryFixedVariant",
    "secondaryFixed", "secondaryFixedDim", "onSecondaryFixed", "onSecondaryFixedVariant",
    "tertiaryFixed", "tertiaryFixedDim", "onTertiaryFixed", "onTertiaryFixedVariant",
  ];

  // [role, x, y, amount]: mix(x, y, amount); [role, x] copies; [role, x, null, alpha] sets alpha.
  const DERIVED = [
    ["subtext", "outline"],
    ["layer0", "background"],
    ["onLayer0", "onBackground"],
    ["layer0Hover", "background", "onBackground", 0.9],
    ["layer0Active", "background", "onBackground", 0.8],
    ["layer0Border", "outlineVariant", "background", 0.4],
    ["layer1", "surfaceContainerLow"],
    ["onLayer1", "onSurfaceVariant"],
    ["onLayer1Inactive", "onSurfaceVariant", "surfaceContainerLow", 0.45],
    ["layer1Hover", "surfaceContainerLow", "onSurfaceVariant", 0.92],
    ["layer1Active", "surfaceContainerLow", "onSurfaceVariant", 0.85],
    ["layer2", "surfaceContainer"],
    ["onLayer2", "onSurface"],
    ["layer2Hover", "surfaceContainer", "onSurface", 0.9],
    ["layer2Active", "surfaceContainer", "onSurface", 0.8],
    ["layer2Disabled", "surfaceContainer", "background", 0.8],
    ["onLayer2Disabled", "onSurface", "background", 0.4],
    ["layer3", "surfaceContainerHigh"],
    ["onLayer3", "onSurface"],
    ["layer3Hover", "surfaceContainerHigh", "onSurface", 0.9],
    ["layer3Active", "surfaceContainerHigh", "onSurface", 0.8],
    ["layer4", "surfaceContainerHighest"],
    ["onLayer4", "onSurface"],
    ["layer4Hover", "surfaceContainerHighest", "onSurface", 0.9],
    ["layer4Active", "surfaceContainerHighest", "onSurface", 0.8],
    ["primaryHover", "primary", "layer1Hover", 0.87],
    ["primaryActive", "primary", "layer1Active", 0.7],
    ["primaryContainerHover", "primaryContainer", "onPrimaryContainer", 0.9],
    ["primaryContainerActive", "primaryContainer", "onPrimaryContainer", 0.8],
    ["secondaryHover", "secondary", "layer1Hover", 0.85],
    ["secondaryActive", "secondary", "layer1Active", 0.4],
    ["secondaryContainerHover", "secondaryContainer", "onSecondaryContainer", 0.9],
    ["secondaryContainerActive", "secondaryContainer", "onSecondaryContainer", 0.54],
    ["tertiaryHover", "tertiary", "layer1Hover", 0.85],
    ["tertiaryActive", "tertiary", "layer1Active", 0.4],
    ["tertiaryContainerHover", "tertiaryContainer", "onTertiaryContainer", 0.9],
    ["tertiaryContainerActive", "tertiaryContainer", "layer1Active", 0.54],
    ["surfaceContainerHighestHover", "surfaceContainerHighest", "onSurface", 0.95],
    ["surfaceContainerHighestActive", "surfaceContainerHighest", "onSurface", 0.85],
    ["errorHover", "error", "layer1Hover", 0.85],
    ["errorActive", "error", "layer1Active", 0.7],
    ["errorContainerHover", "errorContainer", "onErrorContainer", 0.9],
    ["errorContainerActive", "errorContainer", "onErrorContainer", 0.7],
    ["tooltip", "inverseSurface"],
    ["onTooltip", "inverseOnSurface"],
    ["scrimOverlay", "scrim", null, 0.5],
    ["shadowColor", "shadow", null, 0.3],
  ];
  const DERIVED_ROLES = DERIVED.map((d) => d[0]);

  const SCHEMES = {
    tonalSpot: "SchemeTonalSpot",
    content: "SchemeContent",
    fidelity: "SchemeFidelity",
    expressive: "SchemeExpressive",
    vibrant: "SchemeVibrant",
    neutral: "SchemeNeutral",
    monochrome: "SchemeMonochrome",
    rainbow: "SchemeRainbow",
    fruitSalad: "SchemeFruitSalad",
  };
  const VARIANTS = Object.keys(SCHEMES);

  // Hex in any of its lengths, or the functional form that css() writes for translucent colours.
  function parse(value) {
    if (value && typeof value === "object") return value;
    if (typeof value !== "string") return null;
    const fn = value.trim().match(/^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)\s*(?:[/,]\s*([\d.]+)\s*)?\)$/i);
    if (fn) {
      const [r, g, b] = [fn[1], fn[2], fn[3]].map((v) => Number(v) / 255);
      return { r, g, b, a: fn[4] === undefined ? 1 : Number(fn[4]) };
    }
    let hex = value.trim().replace(/^#/, "");
    if (!/^[0-9a-f]+$/i.test(hex) || ![3, 4, 6, 8].includes(hex.length)) return null;
    if (hex.length <= 4) hex = [...hex].map((c) => c + c).join("");
    const channel = (i) => parseInt(hex.slice(i, i + 2), 16) / 255;
    return { r: channel(0), g: channel(2), b: channel(4), a: hex.length === 8 ? channel(6) : 1 };
  }

  function css(value) {
    const c = parse(value);
    if (!c) return "";
    const byte = (v) => Math.round(clamp(v, 0, 1) * 255);
    const a = clamp(c.a === undefined ? 1 : c.a, 0, 1);
    if (a >= 0.999) {
      return "#" + [c.r, c.g, c.b].map((v) => byte(v).toString(16).padStart(2, "0")).join("");
    }
    return `rgb(${byte(c.r)} ${byte(c.g)} ${byte(c.b)} / ${Math.round(a * 1000) / 1000})`;
  }

  function mix(a, b, amount) {
    const x = parse(a);
    const y = parse(b);
    const t = clamp(amount, 0, 1);
    const ch = (k, fallback) => {
      const u = x[k] === undefined ? fallback : x[k];
      const v = y[k] === undefined ? fallback : y[k];
      return u * t + v * (1 - t);
    };
    return { r: ch("r", 0), g: ch("g", 0), b: ch("b", 0), a: ch("a", 1) };
  }

  const withAlpha = (c, alpha) => Object.assign({}, parse(c), { a: alpha });

  function derive(roles) {
    const parsed = {};
    const out = {};
    for (const role of ROLES) {
      const c = parse(roles[role]);
      if (!c) continue;
      parsed[role] = c;
      out[role] = css(c);
    }
    for (const [role, x, y, amount] of DERIVED) {
      if (!parsed[x] || (y && !parsed[y])) continue;
      let c;
      if (y) c = mix(parsed[x], parsed[y], amount);
      else if (amount !== undefined) c = withAlpha(parsed[x], amount);
      else c = parsed[x];
      parsed[role] = c;
      out[role] = css(c);
    }
    return out;
  }

  const propertyName = (role) => "--m3-" + role.replace(/[A-Z]/g, (m) => "-" + m.toLowerCase());

  function variables(colors) {
    const out = {};
    for (const [role, value] of Object.entries(colors)) out[propertyName(role)] = css(value);
    return out;
  }

  function isDark(colors) {
    const c = parse(colors && colors.background);
    if (!c) return false;
    return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b < 0.5;
  }

  let utilities = null;
  function loadColorUtilities() {
    if (!utilities) {
      utilities = import("../mcu/material-color-utilities.js").catch((error) => {
        utilities = null;
        throw error;
      });
    }
    return utilities;
  }

  function schemeFrom(u, options = {}) {
    const { seed = "#6750a4", dark = false, variant = "tonalSpot", contrast = 0 } = options;
    const Scheme = u[SCHEMES[variant] || SCHEMES.tonalSpot];
    const scheme = new Scheme(u.Hct.fromInt(u.argbFromHex(css(seed))), !!dark, contrast);
    const roles = {};
    for (const role of ROLES) roles[role] = u.hexFromArgb(scheme[role]);
    return derive(roles);
  }

  const scheme = (options = {}) => loadColorUtilities().then((u) => schemeFrom(u, options));

  function apply(colors, target) {
    const el = target || document.documentElement;
    for (const [name, value] of Object.entries(variables(colors))) el.style.setProperty(name, value);
    el.style.colorScheme = isDark(colors) ? "dark" : "light";
    el.dispatchEvent(new CustomEvent("m3-themechange", { bubbles: true, detail: { colors } }));
  }

  const setTheme = (options = {}) =>
    scheme(options).then((colors) => {
      apply(colors, options.target);
      return colors;
    });

  async function seedFromImage(image) {
    let img = image;
    if (typeof image === "string") {
      img = new Image();
      img.crossOrigin = "anonymous";
      const loaded = new Promise((resolve, reject) => {
        img.onload = resolve;
        img.onerror = () => reject(new Error("m3: could not load " + image));
      });
      img.src = image;
      await loaded;
    }
    if (typeof img.decode === "function") await img.decode();
    const u = await loadColorUtilities();
    return u.hexFromArgb(await u.sourceColorFromImage(img));
  }

  M3.color = {
    ROLES,
    DERIVED_ROLES,
    VARIANTS,
    parse,
    css,
    mix,
    withAlpha,
    derive,
    variables,
    isDark,
    loadColorUtilities,
    schemeFrom,
    scheme,
    apply,
    setTheme,
    seedFromImage,
  };

  /* ---- motion */
  const root = () => (hasDocument ? document.documentElement : null);
  const reduceQuery =
    typeof global.matchMedia === "function" ? global.matchMedia("(prefers-reduced-motion: reduce)") : null;

  const reducedMotion = () =>
    !!((reduceQuery && reduceQuery.matches) || (root() && root().hasAttribute("data-m3-reduce-motion")));
  const noMotion = () => !!(root() && root().hasAttribute("data-m3-no-motion"));

  // Everything that loops asks again whenever either setting may have changed.
  const motionWatchers = new Set();
  let motionWatching = false;
  function watchMotion(fn) {
    motionWatchers.add(fn);
    if (!motionWatching && hasDocument) {
      motionWatching = true;
      const notify = () => {
        for (const watcher of [...motionWatchers]) {
          try {
            watcher();
          } catch (error) {
            console.error("m3: motion watcher", error);
          }
        }
      };
      if (reduceQuery && reduceQuery.addEventListener) reduceQuery.addEventListener("change", notify);
      if (typeof MutationObserver === "function") {
        new MutationObserver(notify).observe(document.documentElement, {
          attributes: true,
          attributeFilter: ["data-m3-reduce-motion", "data-m3-no-motion"],
        });
      }
    }
    return () => motionWatchers.delete(fn);
  }

  const curves = {
    expressiveFastSpatial: [0.42, 1.67, 0.21, 0.9, 1, 1],
    expressiveDefaultSpatial: [0.38, 1.21, 0.22, 1.0, 1, 1],
    expressiveSlowSpatial: [0.39, 1.29, 0.35, 0.98, 1, 1],
    expressiveEffects: [0.34, 0.8, 0.34, 1.0, 1, 1],
    emphasized: [0.05, 0, 2 / 15, 0.06, 1 / 6, 0.4, 5 / 24, 0.82, 0.25, 1, 1, 1],
    emphasizedAccel: [0.3, 0, 0.8, 0.15, 1, 1],
    emphasizedDecel: [0.05, 0.7, 0.1, 1, 1, 1],
    standard: [0.2, 0, 0, 1, 1, 1],
    standardAccel: [0.3, 0, 1, 1, 1, 1],
    standardDecel: [0, 0, 0, 1, 1, 1],
  };

  function bezierSpline(points) {
    const segments = [];
    let x0 = 0;
    let y0 = 0;
    for (let i = 0; i + 5 < points.length; i += 6) {
      const [x1, y1, x2, y2, x3, y3] = points.slice(i, i + 6);
      segments.push({ x0, y0, x1, y1, x2, y2, x3, y3 });
      x0 = x3;
      y0 = y3;
    }
    const cubic = (a, b, c, d, t) => {
      const u = 1 - t;
      return u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d;
    };
    return (x) => {
      if (x < 0) return 0;
      if (x >= 1) return 1;
      const s = segments.find((seg) => seg.x3 >= x) || segments[segments.length - 1];
      let lo = 0;
      let hi = 1;
      for (let i = 0; i < 32; i++) {
        const mid = (lo + hi) / 2;
        if (cubic(s.x0, s.x1, s.x2, s.x3, mid) < x) lo = mid;
        else hi = mid;
      }
      return cubic(s.y0, s.y1, s.y2, s.y3, (lo + hi) / 2);
    };
  }

  const ease = {
    linear: (t) => t,
    inCubic: (t) => t * t * t,
    outCubic: (t) => 1 - Math.pow(1 - t, 3),
    inOutCubic: (t) => (t < 0.5 ? 4 * t * t * t : 1 - Math.pow(-2 * t + 2, 3) / 2),
    inSine: (t) => 1 - Math.cos((t * Math.PI) / 2),
    outSine: (t) => Math.sin((t * Math.PI) / 2),
    inOutSine: (t) => -(Math.cos(Math.PI * t) - 1) / 2,
  };
  for (const [name, points] of Object.entries(curves)) ease[name] = bezierSpline(points);

  const backCache = new Map();
  function outBack(overshoot = 1.70158) {
    let fn = backCache.get(overshoot);
    if (!fn) {
      fn = (t) => {
        const u = t - 1;
        return u * u * ((overshoot + 1) * u + overshoot) + 1;
      };
      backCache.set(overshoot, fn);
    }
    return fn;
  }

  const round4 = (v) => Math.round(v * 10000) / 10000;

  function linearEasing(fn, samples = 48) {
    const values = [];
    for (let i = 0; i <= samples; i++) values.push(round4(fn(i / samples)));
    return `linear(${values.join(", ")})`;
  }

  const linearCache = new Map();
  function cachedLinear(fn) {
    let text = linearCache.get(fn);
    if (!text) {
      text = linearEasing(fn);
      linearCache.set(fn, text);
    }
    return text;
  }

  function cssEasing(value) {
    if (typeof value === "function") return cachedLinear(value);
    if (typeof value !== "string") return "linear";
    const points = curves[value];
    if (points && points.length === 6) return `cubic-bezier(${points.slice(0, 4).join(", ")})`;
    if (ease[value]) return cachedLinear(ease[value]);
    return value;
  }

  const easeFn = (value) => (typeof value === "function" ? value : ease[value] || ease.linear);

  const presets = {
    elementMove: { duration: 500, ease: "expressiveDefaultSpatial" },
    elementMoveEnter: { duration: 400, ease: "emphasizedDecel" },
    elementMoveExit: { duration: 200, ease: "emphasizedAccel" },
    elementMoveFast: { duration: 200, ease: "expressiveEffects" },
    elementMoveSmall: { duration: 350, ease: "expressiveFastSpatial" },
    elementResize: { duration: 300, ease: "emphasized" },
    clickBounce: { duration: 400, ease: "expressiveDefaultSpatial" },
    hoverFade: { duration: 350, ease: "standard" },
    sidebarSlideEnter: { duration: 300, ease: "standardDecel" },
    sidebarSlideExit: { duration: 250, ease: "standardAccel" },
  };

  const springs = {
    bounce: { spring: 7, damping: 0.24 },
    morph: { spring: 3.5, damping: 0.3 },
    flight: { spring: 3.4, damping: 0.27 },
    kick: { spring: 3, damping: 0.3, epsilon: 0.05 },
    tilt: { spring: 4, damping: 0.3, epsilon: 0.01 },
  };
  const SPRING_DEFAULTS = { spring: 7, damping: 0.24, mass: 1, epsilon: 0.002 };
  const STEP_MS = 16;

  const springParams = (params) => Object.assign({}, SPRING_DEFAULTS, params || {});

  function springStep(p, state, target) {
    state.v += (p.spring * (target - state.x) - p.damping * state.v) / p.mass;
    state.x += (state.v * STEP_MS) / 1000;
    return Math.abs(state.v) < p.epsilon && Math.abs(target - state.x) < p.epsilon;
  }

  // Fixed 16 ms steps whatever the display's rate; the value shown is interpolated between steps.
  class Spring {
    constructor(value = 0, params = springs.bounce, onUpdate) {
      this.params = springParams(params);
      this.onUpdate = onUpdate;
      this.value = value;
      this.target = value;
      this.velocity = 0;
      this._x = value;
      this._prev = value;
      this._carry = 0;
      this._last = 0;
      this._frame = 0;
      this._tick = this._tick.bind(this);
    }

    get running() {
      return this._frame !== 0;
    }

    to(target) {
      if (noMotion()) return this.jump(target);
      this.target = target;
      if (this._frame) return;
      if (target === this.value && this.velocity === 0) return;
      this._x = this.value;
      this._prev = this.value;
      this._carry = 0;
      this._last = now();
      this._frame = raf(this._tick);
    }

    jump(value) {
      this.stop();
      this.value = value;
      this.target = value;
      this.velocity = 0;
      this._x = value;
      this._prev = value;
      if (this.onUpdate) this.onUpdate(value);
    }

    stop() {
      if (this._frame) caf(this._frame);
      this._frame = 0;
    }

    _tick() {
      const t = now();
      let budget = clamp(t - this._last, 0, 100) + this._carry;
      this._last = t;
      const state = { x: this._x, v: this.velocity };
      while (budget >= STEP_MS) {
        budget -= STEP_MS;
        this._prev = state.x;
        if (springStep(this.params, state, this.target)) {
          this._frame = 0;
          this.value = this.target;
          this.velocity = 0;
          this._x = this.target;
          this._prev = this.target;
          this._carry = 0;
          if (this.onUpdate) this.onUpdate(this.value);
          return;
        }
      }
      this._x = state.x;
      this.velocity = state.v;
      this._carry = budget;
      this.value = this._prev + (this._x - this._prev) * (budget / STEP_MS);
      this._frame = raf(this._tick);
      if (this.onUpdate) this.onUpdate(this.value);
    }
  }

  function springEasing(params) {
    const p = springParams(params);
    const state = { x: 0, v: 0 };
    const samples = [0];
    let steps = 0;
    while (steps < 1000) {
      steps++;
      const settled = springStep(p, state, 1);
      samples.push(state.x);
      if (settled) break;
    }
    samples[samples.length - 1] = 1;
    const intervals = Math.min(64, samples.length - 1);
    const values = [];
    for (let i = 0; i <= intervals; i++) {
      const at = (i / intervals) * (samples.length - 1);
      const lo = Math.floor(at);
      const hi = Math.min(samples.length - 1, lo + 1);
      values.push(round4(lerp(samples[lo], samples[hi], at - lo)));
    }
    return { duration: steps * STEP_MS, easing: `linear(${values.join(", ")})` };
  }

  function tween(options = {}) {
    const { from = 0, to = 1, duration = 300, onUpdate, onDone } = options;
    const fn = easeFn(options.ease || "linear");
    const handle = { running: false, stop() {} };
    if (!(duration > 0) || noMotion()) {
      if (onUpdate) onUpdate(to);
      if (onDone) onDone();
      return handle;
    }
    const start = now();
    let frame = 0;
    const tick = () => {
      const t = clamp((now() - start) / duration, 0, 1);
      if (onUpdate) onUpdate(lerp(from, to, fn(t)));
      if (t >= 1) {
        frame = 0;
        handle.running = false;
        if (onDone) onDone();
      } else {
        frame = raf(tick);
      }
    };
    handle.running = true;
    handle.stop = () => {
      if (frame) caf(frame);
      frame = 0;
      handle.running = false;
    };
    frame = raf(tick);
    return handle;
  }

  class Tweened {
    constructor(value = 0, options = {}, onUpdate) {
      this.value = value;
      this.target = value;
      this.duration = options.duration === undefined ? 200 : options.duration;
      this.ease = options.ease || "linear";
      this.onUpdate = onUpdate;
      this._tween = null;
    }

    get running() {
      return !!(this._tween && this._tween.running);
    }

    to(target) {
      if (target === this.target) return;
      this.target = target;
      if (this._tween) this._tween.stop();
      this._tween = tween({
        from: this.value,
        to: target,
        duration: this.duration,
        ease: this.ease,
        onUpdate: (v) => {
          this.value = v;
          if (this.onUpdate) this.onUpdate(v);
        },
      });
    }

    jump(value) {
      if (this._tween) this._tween.stop();
      this._tween = null;
      this.value = value;
      this.target = value;
      if (this.onUpdate) this.onUpdate(value);
    }
  }

  // A phase that gathers and loses speed instead of starting and stopping dead.
  class Drift {
    constructor(options = {}) {
      this.speed = options.speed === undefined ? 1 : options.speed;
      this.period = options.period === undefined ? Math.PI * 2 : options.period;
      this.onUpdate = options.onUpdate;
      this.phase = 0;
      this.rate = 0;
      this._active = false;
      this._rateTween = null;
      this._frame = 0;
      this._last = 0;
      this._tick = this._tick.bind(this);
    }

    get active() {
      return this._active;
    }

    set active(on) {
      this._active = !!on;
      const target = on && !reducedMotion() && !noMotion() ? this.speed : 0;
      if (this._rateTween) this._rateTween.stop();
      this._rateTween = tween({
        from: this.rate,
        to: target,
        duration: 650,
        ease: "inOutSine",
        onUpdate: (v) => {
          this.rate = v;
        },
      });
      this._run();
    }

    _run() {
      const moving = this.rate > 0.0001 || (this._rateTween && this._rateTween.running);
      if (moving && !this._frame) {
        this._last = now();
        this._frame = raf(this._tick);
      }
    }

    _tick() {
      this._frame = 0;
      const t = now();
      const dt = clamp((t - this._last) / 1000, 0, 0.1);
      this._last = t;
      if (this.rate !== 0) {
        this.phase = (this.phase + this.rate * dt) % this.period;
        if (this.onUpdate) this.onUpdate(this.phase);
      }
      if (this.rate > 0.0001 || (this._rateTween && this._rateTween.running)) {
        this._frame = raf(this._tick);
      }
    }

    stop() {
      if (this._rateTween) this._rateTween.stop();
      if (this._frame) caf(this._frame);
      this._frame = 0;
      this._rateTween = null;
      this.rate = 0;
      this._active = false;
    }
  }

  function animate(el, keyframes, options = {}) {
    if (!el || typeof el.animate !== "function") return null;
    const still = noMotion();
    const timing = {
      duration: still ? 0 : options.duration === undefined ? 300 : options.duration,
      delay: still ? 0 : options.delay || 0,
      easing: cssEasing(options.ease || "linear"),
      fill: options.fill || "none",
    };
    if (options.composite) timing.composite = options.composite;
    if (options.pseudoElement) timing.pseudoElement = options.pseudoElement;
    return el.animate(keyframes, timing);
  }

  M3.motion = {
    reducedMotion,
    noMotion,
    watch: watchMotion,
    curves,
    ease,
    outBack,
    bezierSpline,
    cssEasing,
    linearEasing,
    presets,
    springs,
    Spring,
    springEasing,
    tween,
    Tweened,
    Drift,
    animate,
  };

  /* ---- shared spin: one turn that every spinning thing follows */
  const spin = {
    value: 0,
    speed: 0,
    _owners: new Set(),
    _listeners: new Set(),
    _from: 0,
    _to: 0,
    _start: 0,
    _easing: false,
    _frame: 0,
    _last: 0,
  };

  function spinTarget() {
    return spin._owners.size > 0 && !reducedMotion() ? 0.9 : 0;
  }

  function spinRetarget() {
    const target = spinTarget();
    if (target === spin._to && (spin._easing || spin.speed === target)) return;
    spin._from = spin.speed;
    spin._to = target;
    if (noMotion()) {
      spin.speed = target;
      spin._easing = false;
    } else {
      spin._start = now();
      spin._easing = true;
    }
    spinRun();
  }

  function spinRun() {
    if (!spin._frame && (spin.speed > 0.00001 || spin._easing)) {
      spin._last = now();
      spin._frame = raf(spinTick);
    }
  }

  function spinTick() {
    spin._frame = 0;
    const t = now();
    const dt = clamp((t - spin._last) / 1000, 0, 0.1);
    spin._last = t;
    if (spin._easing) {
      const k = clamp((t - spin._start) / 900, 0, 1);
      spin.speed = lerp(spin._from, spin._to, ease.inOutSine(k));
      if (k >= 1) spin._easing = false;
    }
    spin.value += spin.speed * dt;
    for (const fn of [...spin._listeners]) {
      try {
        fn(spin.value);
      } catch (error) {
        console.error("m3: spin listener", error);
      }
    }
    spinRun();
  }

  M3.spin = {
    get value() {
      return spin.value;
    },
    get speed() {
      return spin.speed;
    },
    hold(owner, on) {
      if (on) spin._owners.add(owner);
      else spin._owners.delete(owner);
      spinRetarget();
    },
    subscribe(fn) {
      spin._listeners.add(fn);
      return () => spin._listeners.delete(fn);
    },
  };
  watchMotion(spinRetarget);

  /* ---- geometry */
  const num = (v) => String(Math.round(v * 100) / 100);
  const pointsPath = (points, close) => {
    if (points.length === 0) return "";
    let d = "M" + num(points[0][0]) + " " + num(points[0][1]);
    for (let i = 1; i < points.length; i++) d += "L" + num(points[i][0]) + " " + num(points[i][1]);
    return close ? d + "Z" : d;
  };

  let warnedShapes = false;
  const shapesLibrary = () => global.M3Shapes;

  function shapePath(from, to = "", progress = 0, size = 100) {
    const lib = shapesLibrary();
    if (!lib) {
      if (!warnedShapes) console.warn("m3: load m3-shapes.js before m3.js to draw shapes");
      warnedShapes = true;
      return "";
    }
    if (lib.loaded === false) return "";
    try {
      if (!to || to === from || progress === 0) return lib.path(from, size);
      if (progress === 1) return lib.path(to, size);
      return lib.morphPath(from, to, progress, size);
    } catch (error) {
      console.warn("m3: no shape", from, to, error);
      return lib.path("circle", size);
    }
  }

  // Resolves once the shapes library can draw (at once when it already can).
  const shapesReady = () => {
    const lib = shapesLibrary();
    if (!lib || lib.loaded !== false || !lib.ready) return Promise.resolve();
    return lib.ready.then(() => {});
  };

  // A rounded box's outline walked clockwise from the top middle: [x, y, normal x, normal y].
  function roundedOutline(cx, cy, hx, hy, r) {
    const sx = hx - r;
    const sy = hy - r;
    const corner = (ox, oy, start) => ({
      length: (Math.PI / 2) * r,
      at: (u) => {
        const a = start + u * (Math.PI / 2);
        return [cx + ox + r * Math.cos(a), cy + oy + r * Math.sin(a), Math.cos(a), Math.sin(a)];
      },
    });
    const line = (x0, y0, x1, y1, nx, ny) => ({
      length: Math.hypot(x1 - x0, y1 - y0),
      at: (u) => [cx + lerp(x0, x1, u), cy + lerp(y0, y1, u), nx, ny],
    });
    return [
      line(0, -hy, sx, -hy, 0, -1),
      corner(sx, -sy, -Math.PI / 2),
      line(hx, -sy, hx, sy, 1, 0),
      corner(sx, sy, 0),
      line(sx, hy, -sx, hy, 0, 1),
      corner(-sx, sy, Math.PI / 2),
      line(-hx, sy, -hx, -sy, -1, 0),
      corner(-sx, -sy, Math.PI),
      line(-sx, -hy, 0, -hy, 0, -1),
    ];
  }

  const outlineLength = (segments) => segments.reduce((sum, s) => sum + s.length, 0);

  function wavyRoundedRect(w, h, options = {}) {
    const { amplitude = 2.2, wavelength = 15, phase = 0, radius = Infinity } = options;
    const box = (inset) => {
      const hx = Math.max(0, w / 2 - inset);
      const hy = Math.max(0, h / 2 - inset);
      const r = Math.max(0, Math.min(hx, hy, radius - inset));
      return roundedOutline(w / 2, h / 2, hx, hy, r);
    };
    const outline = box(amplitude + 0.75);
    const perimeter = outlineLength(outline);
    if (!(perimeter > 0)) return "";
    const full = outlineLength(box(0.75));
    const scallops = Math.max(1, Math.round(full / Math.max(wavelength, 1)));
    const count = clamp(Math.max(Math.ceil(perimeter / 1.5), 12 * scallops), 48, 2000);
    const points = [];
    let segment = 0;
    let segmentStart = 0;
    for (let i = 0; i < count; i++) {
      const s = (i * perimeter) / count;
      while (segment < outline.length - 1 && s > segmentStart + outline[segment].length) {
        segmentStart += outline[segment].length;
        segment++;
      }
      const seg = outline[segment];
      const u = seg.length > 0 ? clamp((s - segmentStart) / seg.length, 0, 1) : 0;
      const [x, y, nx, ny] = seg.at(u);
      const push = amplitude * (0.5 + 0.5 * Math.cos((2 * Math.PI * scallops * s) / perimeter - phase));
      points.push([x + nx * push, y + ny * push]);
    }
    return pointsPath(points, true);
  }

  function sineLine(x0, x1, y, options = {}) {
    const { amplitude = 2, wavelength = 16, phase = 0, step = 1.5 } = options;
    if (!(x1 > x0)) return "";
    const n = Math.max(1, Math.ceil((x1 - x0) / Math.min(step, 1.5)));
    const points = [];
    for (let i = 0; i <= n; i++) {
      const x = x0 + ((x1 - x0) * i) / n;
      points.push([x, y + amplitude * Math.sin((2 * Math.PI * x) / wavelength + phase)]);
    }
    return pointsPath(points, false);
  }

  function wavyRing(cx, cy, radius, options = {}) {
    const { amplitude = 2, waves = 12, phase = 0, from = 0, to = Math.PI * 2 } = options;
    const span = to - from;
    if (!(span > 0)) return "";
    const count = Math.max(
      24,
      Math.ceil((span * (radius + amplitude)) / 1.5),
      Math.ceil((waves * 16 * span) / (Math.PI * 2)),
    );
    const full = span >= Math.PI * 2 - 0.000001;
    const points = [];
    for (let i = 0; i <= (full ? count - 1 : count); i++) {
      const t = from + (span * i) / count;
      const r = radius + amplitude * Math.sin(waves * t - phase);
      points.push([cx + r * Math.sin(t), cy - r * Math.cos(t)]);
    }
    return pointsPath(points, full);
  }

  M3.geometry = { shapePath, shapesReady, wavyRoundedRect, sineLine, wavyRing };

  /* ---- m3-shape */
  if (typeof customElements === "undefined" || typeof HTMLElement === "undefined") return;

  // A property set before the element was defined shadows the class's accessor: take it over.
  M3.util.upgradeProperties = (el, names) => {
    for (const name of names) {
      if (Object.prototype.hasOwnProperty.call(el, name)) {
        const value = el[name];
        delete el[name];
        el[name] = value;
      }
    }
  };

  const SHAPE_CSS = `:host{display:inline-block;width:40px;height:40px;color:var(--m3-primary);
vertical-align:middle;flex:none}svg{display:block;width:100%;height:100%;overflow:visible}
path{fill:currentColor;transform-box:view-box;transform-origin:50% 50%}`;

  class M3Shape extends HTMLElement {
    static get observedAttributes() {
      return ["shape", "morph-to", "morph", "angle", "extent"];
    }

    constructor() {
      super();
      const rootNode = this.attachShadow({ mode: "open" });
      const style = document.createElement("style");
      style.textContent = SHAPE_CSS;
      this._svg = svg("svg", { viewBox: "0 0 100 100", "aria-hidden": "true" });
      this._path = svg("path");
      this._svg.append(this._path);
      rootNode.append(style, this._svg);
      this._change = null;
    }

    connectedCallback() {
      M3.util.upgradeProperties(this, ["shape", "morphTo", "morph", "angle", "extent"]);
      this._draw();
      this._transform();
      if (!this._path.getAttribute("d")) shapesReady().then(() => this._draw());
    }

    disconnectedCallback() {
      this.stop();
    }

    attributeChangedCallback(name) {
      if (name === "angle" || name === "extent") this._transform();
      else this._draw();
    }

    get shape() {
      return this.getAttribute("shape") || "circle";
    }
    set shape(v) {
      this.setAttribute("shape", v);
    }
    get morphTo() {
      return this.getAttribute("morph-to") || "";
    }
    set morphTo(v) {
      if (v) this.setAttribute("morph-to", v);
      else this.removeAttribute("morph-to");
    }
    get morph() {
      const v = parseFloat(this.getAttribute("morph"));
      return Number.isFinite(v) ? v : 0;
    }
    set morph(v) {
      this.setAttribute("morph", String(v));
    }
    get angle() {
      const v = parseFloat(this.getAttribute("angle"));
      return Number.isFinite(v) ? v : 0;
    }
    set angle(v) {
      this.setAttribute("angle", String(v));
    }
    get extent() {
      const v = parseFloat(this.getAttribute("extent"));
      return Number.isFinite(v) ? v : 1;
    }
    set extent(v) {
      this.setAttribute("extent", String(v));
    }

    get showing() {
      return this.morphTo && this.morph >= 0.5 ? this.morphTo : this.shape;
    }

    transitionTo(name, options = {}) {
      this.stop();
      const start = this.showing;
      this.shape = start;
      this.morphTo = "";
      this.morph = 0;
      if (!name || name === start) return;
      this.morphTo = name;
      const finish = () => {
        this._change = null;
        this.shape = name;
        this.morphTo = "";
        this.morph = 0;
      };
      if (options.spring) {
        const params = options.spring === true ? springs.morph : options.spring;
        const s = new Spring(0, params, (v) => {
          if (!s.running && v === 1) finish();
          else this.morph = v;
        });
        this._change = s;
        s.to(1);
      } else {
        this._change = tween({
          from: 0,
          to: 1,
          duration: options.duration === undefined ? 460 : options.duration,
          ease: options.ease || outBack(2.2),
          onUpdate: (v) => {
            this.morph = v;
          },
          onDone: finish,
        });
      }
    }

    stop() {
      if (this._change) this._change.stop();
      this._change = null;
    }

    _draw() {
      this._path.setAttribute("d", shapePath(this.shape, this.morphTo, this.morph, 100));
    }

    _transform() {
      const parts = [];
      if (this.angle) parts.push(`rotate(${this.angle}deg)`);
      if (this.extent !== 1) parts.push(`scale(${this.extent})`);
      this._path.style.transform = parts.join(" ");
    }
  }

  if (!customElements.get("m3-shape")) customElements.define("m3-shape", M3Shape);
})(typeof window !== "undefined" ? window : globalThis);

/* ---------------------------------------------------------------- components */
(function (global) {
  "use strict";
  const M3 = global.M3;
  if (!M3 || !M3.util || !M3.motion || !M3.color) {
    console.error("m3: components.js needs core.js loaded before it");
    return;
  }
  if (typeof document === "undefined" || typeof customElements === "undefined") return;

  const { clamp, enhance, raf } = M3.util;
  const { animate, outBack, Drift, noMotion } = M3.motion;

  // Controls that place their parts from their boxes do it at the next frame: reading a box has the
  // engine lay the page out then and there, and a page setting its controls as it is built would
  // have it do so at each. fn(jump) runs once however often it was asked for meanwhile; a jump
  // asked for once stays asked for. A control `el` not on show then (in a pane or view not shown)
  // is left to its ResizeObserver, which places it as it comes into view: measured hidden, it
  // would only have the engine lay the page out for boxes of nothing.
  const onShow = (el) => typeof el.checkVisibility !== "function" || el.checkVisibility();

  function atNextFrame(fn, el = null) {
    let pending = 0;
    let jumping = false;
    return (jump = false) => {
      jumping = jumping || jump;
      if (pending) return;
      pending = raf(() => {
        pending = 0;
        const jumped = jumping;
        jumping = false;
        if (el && !onShow(el)) return;
        fn(jumped);
      });
    };
  }

  const isDisabled = (el) =>
    !!el && ((el.matches && el.matches(":disabled")) || el.getAttribute("aria-disabled") === "true");
  const isRtl = (el) => getComputedStyle(el).direction === "rtl";
  const icon = (name, className) => {
    const span = document.createElement("span");
    span.className = "m3-icon" + (className ? " " + className : "");
    span.setAttribute("aria-hidden", "true");
    span.textContent = name || "";
    return span;
  };
  M3.util.icon = icon;

  // The open modal dialog an overlay must go into (outside it everything is inert), else the body.
  // A dialog fading out after its answer is no host: what went into it would go with it.
  function overlayHost(near) {
    const hosts = (d) => d.open && d.matches(":modal") && !d.classList.contains("is-closing");
    const inside = near && near.closest ? near.closest("dialog") : null;
    if (inside && hosts(inside)) return inside;
    const open = [...document.querySelectorAll("dialog[open]")].filter(hosts);
    return open.length ? open[open.length - 1] : document.body;
  }
  M3.util.overlayHost = overlayHost;

  /* ---- which input was used last: menus focus their first item only after keys */
  const input = { keyboard: false };
  document.addEventListener(
    "keydown",
    (e) => {
      if (!e.ctrlKey && !e.metaKey && !e.altKey) input.keyboard = true;
    },
    true,
  );
  document.addEventListener(
    "pointerdown",
    () => {
      input.keyboard = false;
    },
    true,
  );
  M3.input = {
    get keyboard() {
      return input.keyboard;
    },
  };

  /* ---- ripple and squish */
  const RIPPLE_HOSTS = ".m3-btn:not(.wavy), .m3-icon-btn:not(.has-shape), .m3-menu-item, [data-m3-ripple]";
  const SQUISH_HOSTS = ".m3-btn, .m3-icon-btn, [data-m3-bounce]";
  const CONTROLS =
    RIPPLE_HOSTS + ", .m3-segment, button, a, input, select, textarea, label, [role='button']";
  const segmentTints = new WeakMap();
  const waves = new Map();

  function squish(host) {
    // The laid-out width: the on-screen one still shrinks while the last press's squish eases back.
    const width = host.offsetWidth || 1;
    host.style.setProperty("--m3-press-scale", (1 - Math.min(0.1, 5 / width)).toFixed(4));
  }

  function rippleHostFor(target) {
    const control = target.closest ? target.closest(CONTROLS) : null;
    if (!control || isDisabled(control)) return null;
    if (control.matches(".m3-segment")) return segmentTints.get(control) || null;
    return control.matches(RIPPLE_HOSTS) ? control : null;
  }

  function startWave(host, clientX, clientY, owner) {
    let layer = host.firstElementChild;
    if (!layer || !layer.classList.contains("m3-ripple")) {
      layer = document.createElement("span");
      layer.className = "m3-ripple";
      layer.setAttribute("aria-hidden", "true");
      host.prepend(layer);
    }
    const rect = host.getBoundingClientRect();
    const w = host.offsetWidth || rect.width;
    const h = host.offsetHeight || rect.height;
    const sx = rect.width / (w || 1) || 1;
    const sy = rect.height / (h || 1) || 1;
    const x = clientX === undefined ? w / 2 : (clientX - rect.left) / sx;
    const y = clientY === undefined ? h / 2 : (clientY - rect.top) / sy;
    const radius = Math.max(Math.hypot(x, y), Math.hypot(w - x, y), Math.hypot(x, h - y), Math.hypot(w - x, h - y));
    const wave = document.createElement("span");
    wave.className = "m3-ripple-wave";
    Object.assign(wave.style, {
      left: x - radius + "px",
      top: y - radius + "px",
      width: radius * 2 + "px",
      height: radius * 2 + "px",
    });
    layer.append(wave);
    animate(wave, [{ transform: "scale(0)" }, { transform: "scale(1)" }], {
      duration: 1200,
      ease: "standardDecel",
      fill: "forwards",
    });
    if (!waves.has(owner)) waves.set(owner, []);
    waves.get(owner).push(wave);
  }

  function releaseWaves(owner) {
    const list = waves.get(owner);
    if (!list) return;
    waves.delete(owner);
    for (const wave of list) {
      const fade = animate(wave, [{ opacity: 1 }, { opacity: 0 }], {
        duration: 700,
        ease: "standardDecel",
        fill: "forwards",
      });
      if (fade) fade.finished.then(() => wave.remove(), () => wave.remove());
      else wave.remove();
    }
  }

  document.addEventListener(
    "pointerdown",
    (e) => {
      if (e.button !== 0) return;
      const target = e.target;
      if (!(target instanceof Element)) return;
      const squishHost = target.closest(SQUISH_HOSTS);
      if (squishHost) squish(squishHost);
      const host = rippleHostFor(target);
      if (host) startWave(host, e.clientX, e.clientY, "pointer" + e.pointerId);
    },
    true,
  );
  const releasePointer = (e) => releaseWaves("pointer" + e.pointerId);
  document.addEventListener("pointerup", releasePointer, true);
  document.addEventListener("pointercancel", releasePointer, true);
  global.addEventListener("blur", () => {
    for (const owner of [...waves.keys()]) releaseWaves(owner);
  });
  document.addEventListener(
    "keydown",
    (e) => {
      if ((e.key !== "Enter" && e.key !== " ") || e.repeat) return;
      const target = e.target;
      if (!(target instanceof Element)) return;
      if (target.matches(SQUISH_HOSTS)) squish(target);
      const host = rippleHostFor(target);
      if (host && (host === target || segmentTints.get(target) === host)) startWave(host, undefined, undefined, "key");
    },
    true,
  );
  document.addEventListener(
    "keyup",
    (e) => {
      if (e.key === "Enter" || e.key === " ") releaseWaves("key");
    },
    true,
  );
  document.addEventListener("focusout", () => releaseWaves("key"), true);

  /* ---- tooltips */
  let tipEl = null;
  let tipCount = 0;
  const tip = { owner: null, hover: false, showTimer: 0, hideTimer: 0, muted: null, hoverOwner: null, shown: false };
  let tipAnims = [];

  function tooltipElement() {
    if (!tipEl) {
      tipEl = document.createElement("div");
      tipEl.className = "m3-tooltip";
      tipEl.setAttribute("role", "tooltip");
      tipEl.id = "m3-tooltip-" + ++tipCount + "-" + Math.random().toString(36).slice(2, 8);
      tipEl.hidden = true;
    }
    return tipEl;
  }

  function placeTip(owner) {
    const el = tooltipElement();
    const r = owner.getBoundingClientRect();
    const vw = document.documentElement.clientWidth;
    const vh = document.documentElement.clientHeight;
    const w = el.offsetWidth;
    const h = el.offsetHeight;
    const cx = r.left + r.width / 2;
    const x = clamp(cx - w / 2, 6, Math.max(6, vw - 6 - w));
    let y = r.top - 8 - h;
    const below = y < 6;
    if (below) y = r.bottom + 8;
    y = clamp(y, 6, Math.max(6, vh - 6 - h));
    el.classList.toggle("is-below", below);
    el.style.left = Math.round(x) + "px";
    el.style.top = Math.round(y) + "px";
    el.style.transformOrigin = `${Math.round(cx - x)}px ${below ? "0" : "100%"}`;
  }

  function describe(owner, on) {
    const ids = (owner.getAttribute("aria-describedby") || "").split(/\s+/).filter(Boolean);
    const id = tooltipElement().id;
    const next = on ? (ids.includes(id) ? ids : ids.concat(id)) : ids.filter((x) => x !== id);
    if (next.length) owner.setAttribute("aria-describedby", next.join(" "));
    else owner.removeAttribute("aria-describedby");
  }

  function showTip(owner, text, hover) {
    const words = text !== undefined ? String(text) : owner.getAttribute("data-tooltip") || "";
    clearTimeout(tip.showTimer);
    clearTimeout(tip.hideTimer);
    if (!words) return hideTip();
    if (tip.owner && tip.owner !== owner) describe(tip.owner, false);
    const el = tooltipElement();
    el.textContent = words;
    const host = overlayHost(owner);
    if (el.parentNode !== host) host.append(el);
    el.hidden = false;
    placeTip(owner);
    tip.owner = owner;
    tip.hover = !!hover;
    const label = owner.getAttribute("aria-label");
    const already = owner.getAttribute("aria-description") === words;
    describe(owner, words !== label && !already);
    for (const a of tipAnims) a.cancel();
    const from = tip.shown ? parseFloat(getComputedStyle(el).opacity) || 0 : 0;
    tipAnims = [
      animate(el, [{ opacity: from }, { opacity: 1 }], { duration: 150, ease: "outCubic", fill: "forwards" }),
      animate(el, [{ scale: 0.6 }, { scale: 1 }], { duration: 380, ease: outBack(2.2), fill: "forwards" }),
    ].filter(Boolean);
    tip.shown = true;
    tip.hideTimer = setTimeout(hideTip, Math.min(15000, 6000 + 50 * words.length));
  }

  function hideTip() {
    clearTimeout(tip.showTimer);
    clearTimeout(tip.hideTimer);
    if (!tip.shown || !tipEl) return;
    tip.shown = false;
    if (tip.owner) describe(tip.owner, false);
    tip.owner = null;
    tip.hover = false;
    const el = tipEl;
    const style = getComputedStyle(el);
    const opacity = parseFloat(style.opacity);
    const scale = parseFloat(style.scale);
    for (const a of tipAnims) a.cancel();
    const fade = animate(el, [{ opacity: Number.isFinite(opacity) ? opacity : 1 }, { opacity: 0 }], {
      duration: 120,
      fill: "forwards",
    });
    const shrink = animate(el, [{ scale: Number.isFinite(scale) ? scale : 1 }, { scale: 0.8 }], {
      duration: 120,
      ease: "inCubic",
      fill: "forwards",
    });
    tipAnims = [fade, shrink].filter(Boolean);
    const done = () => {
      if (!tip.shown) el.hidden = true;
    };
    if (fade) fade.finished.then(done, () => {});
    else done();
  }

  const tipOwner = (target) => (target instanceof Element ? target.closest("[data-tooltip]") : null);

  document.addEventListener("pointerover", (e) => {
    if (e.pointerType === "touch") return;
    const owner = tipOwner(e.target);
    if (tip.muted && (!owner || owner !== tip.muted)) tip.muted = null;
    if (owner === tip.hoverOwner) return;
    tip.hoverOwner = owner;
    clearTimeout(tip.showTimer);
    if (tip.shown && tip.hover) hideTip();
    if (!owner || owner === tip.muted) return;
    const delay = parseInt(owner.getAttribute("data-tooltip-delay"), 10);
    tip.showTimer = setTimeout(() => showTip(owner, undefined, true), Number.isFinite(delay) ? delay : 600);
  });
  document.documentElement.addEventListener("pointerleave", () => {
    tip.hoverOwner = null;
    clearTimeout(tip.showTimer);
    if (tip.hover) hideTip();
  });
  document.addEventListener(
    "pointerdown",
    (e) => {
      const owner = tipOwner(e.target);
      clearTimeout(tip.showTimer);
      if (tip.shown) hideTip();
      if (owner) tip.muted = owner;
    },
    true,
  );
  document.addEventListener("focusin", (e) => {
    const owner = tipOwner(e.target);
    if (!owner) return;
    let visible;
    try {
      visible = e.target.matches(":focus-visible");
    } catch {
      visible = input.keyboard;
    }
    if (visible) showTip(owner, undefined, false);
  });
  document.addEventListener("focusout", (e) => {
    if (tip.shown && !tip.hover && tip.owner && tip.owner.contains(e.target)) {
      if (!tip.owner.contains(e.relatedTarget)) hideTip();
    }
  });
  document.addEventListener("keydown", (e) => {
    if (e.key === "Escape" && tip.shown) hideTip();
  });
  global.addEventListener("blur", () => hideTip());
  document.addEventListener(
    "scroll",
    () => {
      if (!tip.shown) return;
      if (!tip.hover && tip.owner) placeTip(tip.owner);
      else hideTip();
    },
    true,
  );

  // Every tooltip owner also carries its words as a description (for a label, on its control).
  function syncDescription(el) {
    const target = el.tagName === "LABEL" && el.control ? el.control : el;
    const text = el.getAttribute("data-tooltip");
    if (text && text !== target.getAttribute("aria-label")) target.setAttribute("aria-description", text);
    else if (target.hasAttribute("aria-description") && target.dataset.m3Described === "1") {
      target.removeAttribute("aria-description");
    }
    if (text) target.dataset.m3Described = "1";
  }
  enhance("[data-tooltip]", syncDescription);
  new MutationObserver((records) => {
    for (const r of records) {
      if (r.target instanceof Element && r.target.hasAttribute("data-tooltip")) syncDescription(r.target);
      if (r.target === tip.owner && r.attributeName === "data-tooltip" && tip.shown && tipEl) {
        tipEl.textContent = r.target.getAttribute("data-tooltip") || "";
      }
    }
  }).observe(document.documentElement, {
    attributes: true,
    subtree: true,
    attributeFilter: ["data-tooltip", "aria-label"],
  });

  M3.tooltip = {
    show: (el, text) => showTip(el, el.getAttribute("data-tooltip") || text, false),
    hide: () => hideTip(),
  };

  /* ---- toggles */
  enhance("[data-toggle]", (el) => {
    if (!el.hasAttribute("aria-pressed")) el.setAttribute("aria-pressed", "false");
  });
  document.addEventListener("click", (e) => {
    if (e.defaultPrevented || !(e.target instanceof Element)) return;
    const toggle = e.target.closest("[data-toggle]");
    if (!toggle || isDisabled(toggle)) return;
    const pressed = toggle.getAttribute("aria-pressed") !== "true";
    toggle.setAttribute("aria-pressed", String(pressed));
    toggle.dispatchEvent(new CustomEvent("change", { bubbles: true, detail: { pressed } }));
  });

  /* ---- click effects, on the element's own transform */
  const EFFECTS = {
    toolbar: {
      "nudge-left": { out: "translateX(-6px)", outMs: 90, backMs: 420, back: outBack(2.4) },
      "nudge-right": { out: "translateX(6px)", outMs: 90, backMs: 420, back: outBack(2.4) },
      pop: { out: "scale(1.22)", outMs: 100, backMs: 420, back: outBack(2.6) },
      spin: { spin: true },
    },
    transport: {
      "nudge-left": { out: "translateX(-4px)", outMs: 90, backMs: 350, back: "expressiveFastSpatial" },
      "nudge-right": { out: "translateX(4px)", outMs: 90, backMs: 350, back: "expressiveFastSpatial" },
      bounce: { out: "scale(1.15)", outMs: 110, backMs: 400, back: "expressiveDefaultSpatial" },
    },
  };
  const effectAnims = new WeakMap();

  function runEffect(el, effect) {
    if (!effect) return;
    const current = getComputedStyle(el).transform;
    const from = current && current !== "none" ? current : "none";
    const last = effectAnims.get(el);
    if (last) last.cancel();
    let anim;
    if (effect.spin) {
      anim = animate(el, [{ transform: "rotate(0deg)" }, { transform: "rotate(180deg)" }], {
        duration: 520,
        ease: outBack(1.6),
        fill: "forwards",
      });
    } else {
      const total = effect.outMs + effect.backMs;
      const back = M3.motion.cssEasing(effect.back);
      anim =
        typeof el.animate === "function"
          ? el.animate(
              [
                { transform: from, offset: 0, easing: M3.motion.cssEasing("outCubic") },
                { transform: effect.out, offset: effect.outMs / total, easing: back },
                { transform: "none", offset: 1 },
              ],
              { duration: noMotion() ? 0 : total },
            )
          : null;
    }
    if (anim) effectAnims.set(el, anim);
  }

  document.addEventListener("click", (e) => {
    if (!(e.target instanceof Element)) return;
    const toolbar = e.target.closest(".m3-toolbar-btn");
    if (toolbar && !isDisabled(toolbar)) {
      runEffect(toolbar, EFFECTS.toolbar[toolbar.getAttribute("data-effect") || "pop"]);
      return;
    }
    const transport = e.target.closest(".m3-icon-btn[data-effect]");
    if (transport && !isDisabled(transport)) {
      runEffect(transport, EFFECTS.transport[transport.getAttribute("data-effect")]);
    }
  });

  /* ---- toolbar buttons: a shape behind that turns while hovered */
  enhance(".m3-toolbar-btn", (btn) => {
    const backing = document.createElement("m3-shape");
    backing.className = "m3-toolbar-backing";
    backing.setAttribute("aria-hidden", "true");
    backing.shape = btn.getAttribute("data-shape") || "cookie9";
    const base = () => parseFloat(btn.getAttribute("data-shape-angle")) || 0;
    backing.angle = base();
    btn.prepend(backing);
    const drift = new Drift({
      speed: 40,
      period: 360,
      onUpdate: (phase) => {
        backing.angle = base() + phase;
      },
    });
    btn.addEventListener("pointerenter", () => {
      if (!isDisabled(btn) && !btn.hasAttribute("data-shape-still")) drift.active = true;
    });
    btn.addEventListener("pointerleave", () => {
      drift.active = false;
    });
  });

  /* ---- transport buttons: a shape that shows while hovered or toggled */
  enhance(".m3-icon-btn[data-toggled-shape], .m3-icon-btn[data-hover-shape]", (btn) => {
    const shape = document.createElement("m3-shape");
    shape.className = "m3-transport-shape";
    shape.setAttribute("aria-hidden", "true");
    shape.extent = 0.9;
    btn.prepend(shape);
    btn.classList.add("has-shape");
    let hovered = false;
    const update = () => {
      const toggled = btn.getAttribute("data-toggled-shape");
      const hover = btn.getAttribute("data-hover-shape");
      const pressed = btn.getAttribute("aria-pressed") === "true";
      const name = pressed && toggled ? toggled : hover || "circle";
      const angle = pressed && toggled ? 0 : parseFloat(btn.getAttribute("data-hover-angle")) || 0;
      if (shape.showing !== name) {
        if (shape.isConnected && shape._drawnOnce) shape.transitionTo(name);
        else shape.shape = name;
      }
      shape._drawnOnce = true;
      shape.angle = angle;
      const shown = (pressed && !!toggled) || (hovered && !isDisabled(btn) && !!(toggled || hover));
      shape.classList.toggle("is-shown", shown);
    };
    btn.addEventListener("pointerenter", () => {
      hovered = true;
      update();
    });
    btn.addEventListener("pointerleave", () => {
      hovered = false;
      update();
    });
    new MutationObserver(update).observe(btn, {
      attributes: true,
      attributeFilter: ["aria-pressed", "disabled", "aria-disabled", "data-toggled-shape", "data-hover-shape"],
    });
    update();
  });

  /* ---- sliders */
  const SLIDER_CSS = `:host{display:inline-block;position:relative;width:200px;height:30px;
touch-action:pan-y;outline:none;-webkit-tap-highlight-color:transparent;cursor:pointer;vertical-align:middle}
:host([orientation="vertical"]){width:30px;height:200px;touch-action:pan-x}
:host([disabled]){opacity:.38;pointer-events:none}
.part{position:absolute;background:var(--m3-secondary-container);border-radius:8px}
.active{background:var(--m3-primary)}
.handle{position:absolute;background:var(--m3-primary);border-radius:2px;transition:width .12s,height .12s}
:host(:focus-visible) .handle,.handle:focus-visible{outline:2px solid var(--m3-secondary);outline-offset:2px}
.handle.clicked:focus-visible{outline:none}
.stop{position:absolute;width:4px;height:4px;border-radius:2px;background:var(--m3-primary)}
.tip{position:fixed;max-width:280px;padding:6px 10px;border-radius:8px;box-sizing:border-box;
background:var(--m3-tooltip,#322f35);color:var(--m3-on-tooltip,#f5eff7);font:500 12px/16px var(--m3-font,sans-serif);
pointer-events:none;white-space:nowrap;overflow:hidden;text-overflow:ellipsis;z-index:1000;left:0;top:0}
[hidden]{display:none!important}`;

  const TRACK = 16;
  const HANDLE_LENGTH = 30;
  const GAP = 4;
  const GRIP = 12;

  function decimals(n) {
    if (!Number.isFinite(n)) return 0;
    const text = String(n);
    const e = text.match(/e-(\d+)$/);
    if (e) return parseInt(e[1], 10) + ((text.split("e")[0].split(".")[1] || "").length);
    return (text.split(".")[1] || "").length;
  }

  function snap(v, min, max, step) {
    let x = clamp(v, min, max);
    if (step > 0) {
      x = min + Math.round((x - min) / step) * step;
      if (x > max + 1e-9) x -= step;
      const places = Math.min(12, Math.max(decimals(step), decimals(min)));
      return Number(x.toFixed(places));
    }
    return Number(x.toFixed(10));
  }

  const numberAttr = (el, name, fallback) => {
    const v = parseFloat(el.getAttribute(name));
    return Number.isFinite(v) ? v : fallback;
  };

  // The value tip of a pressed slider: a tooltip that springs in and out.
  function tipIn(el) {
    el.hidden = false;
    return [
      animate(el, [{ opacity: 0 }, { opacity: 1 }], { duration: 150, ease: "outCubic", fill: "forwards" }),
      animate(el, [{ scale: 0.6 }, { scale: 1 }], { duration: 380, ease: outBack(2.2), fill: "forwards" }),
    ];
  }
  function tipOut(el, anims) {
    for (const a of anims) if (a) a.cancel();
    const fade = animate(el, [{ opacity: 1 }, { opacity: 0 }], { duration: 120, fill: "forwards" });
    animate(el, [{ scale: 1 }, { scale: 0.8 }], { duration: 120, ease: "inCubic", fill: "forwards" });
    if (fade) fade.finished.then(() => (el.hidden = el._keep ? el.hidden : true), () => {});
    else el.hidden = true;
  }

  class SliderBase extends HTMLElement {
    constructor() {
      super();
      this.attachShadow({ mode: "open" });
      const style = document.createElement("style");
      style.textContent = SLIDER_CSS;
      this.shadowRoot.append(style);
      this._ownTabindex = null;
      this._pageTabindex = null;
      // A value set in a pane not on show, or as the page is built, moves the parts at the next frame.
      this._layoutSoon = atNextFrame(() => this._layout(), this);
    }

    get min() {
      return numberAttr(this, "min", 0);
    }
    set min(v) {
      this.setAttribute("min", String(v));
    }
    get max() {
      return Math.max(this.min, numberAttr(this, "max", 1));
    }
    set max(v) {
      this.setAttribute("max", String(v));
    }
    get step() {
      return Math.max(0, numberAttr(this, "step", 0));
    }
    set step(v) {
      this.setAttribute("step", String(v));
    }
    get disabled() {
      return this.hasAttribute("disabled");
    }
    set disabled(v) {
      this.toggleAttribute("disabled", !!v);
    }
    get label() {
      return this.getAttribute("label") || "";
    }
    set label(v) {
      this.setAttribute("label", v);
    }

    _snap(v) {
      return snap(v, this.min, this.max, this.step);
    }

    _position(v) {
      const range = this.max - this.min;
      return range > 0 ? (v - this.min) / range : 0;
    }

    _tabOrder(focusable) {
      if (this._ownTabindex === null) this._ownTabindex = !this.hasAttribute("tabindex");
      if (this._ownTabindex) {
        if (focusable) this.setAttribute("tabindex", "0");
        else this.removeAttribute("tabindex");
      } else if (!focusable) {
        if (this._pageTabindex === null) this._pageTabindex = this.getAttribute("tabindex");
        this.setAttribute("tabindex", "-1");
      } else if (this._pageTabindex !== null) {
        this.setAttribute("tabindex", this._pageTabindex);
        this._pageTabindex = null;
      }
    }

    _fire(type) {
      this.dispatchEvent(new Event(type, { bubbles: true, composed: type === "input" }));
    }
  }

  class M3Slider extends SliderBase {
    static get observedAttributes() {
      return ["value", "min", "max", "step", "orientation", "disabled", "label", "show-stop", "value-tip"];
    }

    constructor() {
      super();
      const part = (cls) => {
        const d = document.createElement("div");
        d.className = cls;
        this.shadowRoot.append(d);
        return d;
      };
      this._active = part("part active");
      this._inactive = part("part inactive");
      this._stop = part("stop");
      this._handle = part("handle");
      this._tip = part("tip");
      this._tip.hidden = true;
      this._tipAnims = [];
      this._pressed = false;
      this._press = null;
      this._format = null;
      this.addEventListener("pointerdown", (e) => this._down(e));
      this.addEventListener("pointermove", (e) => this._move(e));
      this.addEventListener("pointerup", (e) => this._up(e, false));
      this.addEventListener("pointercancel", (e) => this._up(e, true));
      this.addEventListener("keydown", (e) => this._key(e));
      this.addEventListener("keyup", () => this._setPressed(false));
      this.addEventListener("blur", () => this._setPressed(false));
    }

    connectedCallback() {
      M3.util.upgradeProperties(this, ["value", "min", "max", "step", "disabled", "label", "format", "orientation"]);
      this.setAttribute("role", "slider");
      this._tabOrder(!this.disabled);
      if (!this._resize && typeof ResizeObserver === "function") {
        this._resize = new ResizeObserver(() => this._layout());
      }
      if (this._resize) this._resize.observe(this);
      this._update();
    }

    disconnectedCallback() {
      if (this._resize) this._resize.disconnect();
    }

    attributeChangedCallback(name) {
      if (name === "disabled" && this.isConnected) {
        this._tabOrder(!this.disabled);
        if (this.disabled) this._release();
      }
      this._update();
    }

    get value() {
      return this._snap(numberAttr(this, "value", this.min));
    }
    set value(v) {
      this.setAttribute("value", String(v));
    }
    get orientation() {
      return this.getAttribute("orientation") === "vertical" ? "vertical" : "horizontal";
    }
    set orientation(v) {
      this.setAttribute("orientation", v);
    }
    get format() {
      return this._format;
    }
    set format(fn) {
      this._format = typeof fn === "function" ? fn : null;
      this._update();
    }

    _text(v) {
      const p = this._position(v);
      if (this._format) return String(this._format(v, p));
      return Math.round(p * 100) + "%";
    }

    _update() {
      const v = this.value;
      if (this.label) this.setAttribute("aria-label", this.label);
      this.setAttribute("aria-valuemin", String(this.min));
      this.setAttribute("aria-valuemax", String(this.max));
      this.setAttribute("aria-valuenow", String(v));
      this.setAttribute("aria-valuetext", this._text(v));
      this.setAttribute("aria-orientation", this.orientation);
      if (this.disabled) this.setAttribute("aria-disabled", "true");
      else this.removeAttribute("aria-disabled");
      this._layoutSoon();
    }

    _vertical() {
      return this.orientation === "vertical";
    }

    _length() {
      return this._vertical() ? this.clientHeight : this.clientWidth;
    }

    _handleThickness() {
      return this._pressed ? 2 : 4;
    }

    // The handle's centre along the track, from the start.
    _centre(v) {
      const hw = this._handleThickness();
      return hw / 2 + this._position(v) * Math.max(0, this._length() - hw);
    }

    _layout() {
      const L = this._length();
      const cross = this._vertical() ? this.clientWidth : this.clientHeight;
      const hw = this._handleThickness();
      const c = this._centre(this.value);
      const activeEnd = c - hw / 2 - GAP;
      const inactiveStart = c + hw / 2 + GAP;
      const rtl = !this._vertical() && isRtl(this);
      const place = (el, start, length, across, thick) => {
        el.hidden = length < 0.5;
        if (this._vertical()) {
          Object.assign(el.style, {
            left: across + "px",
            width: thick + "px",
            top: L - start - length + "px",
            height: length + "px",
          });
        } else {
          Object.assign(el.style, {
            left: (rtl ? L - start - length : start) + "px",
            width: length + "px",
            top: across + "px",
            height: thick + "px",
          });
        }
      };
      const trackAcross = (cross - TRACK) / 2;
      place(this._active, 0, Math.max(0, activeEnd), trackAcross, TRACK);
      place(this._inactive, inactiveStart, Math.max(0, L - inactiveStart), trackAcross, TRACK);
      const radii = (startRound) => (startRound ? "8px 2px 2px 8px" : "2px 8px 8px 2px");
      const flip = this._vertical() || rtl;
      this._active.style.borderRadius = this._vertical() ? "2px 2px 8px 8px" : radii(!flip);
      this._inactive.style.borderRadius = this._vertical() ? "8px 8px 2px 2px" : radii(flip);
      place(this._handle, c - hw / 2, hw, (cross - HANDLE_LENGTH) / 2, HANDLE_LENGTH);
      const showStop = this.hasAttribute("show-stop") && L - inactiveStart > 12;
      this._stop.hidden = !showStop;
      if (showStop) place(this._stop, L - 6 - 4, 4, (cross - 4) / 2, 4);
      if (!this._tip.hidden) this._placeTip();
    }

    _placeTip() {
      this._tip.textContent = this._text(this.value);
      const h = this._handle.getBoundingClientRect();
      const vw = document.documentElement.clientWidth;
      const w = this._tip.offsetWidth;
      const th = this._tip.offsetHeight;
      const x = clamp(h.left + h.width / 2 - w / 2, 6, Math.max(6, vw - 6 - w));
      const y = Math.max(6, h.top - 8 - th);
      this._tip.style.left = Math.round(x) + "px";
      this._tip.style.top = Math.round(y) + "px";
      this._tip.style.transformOrigin = `${Math.round(h.left + h.width / 2 - x)}px 100%`;
    }

    _setPressed(on) {
      if (this._pressed === on) return;
      this._pressed = on;
      if (this.hasAttribute("value-tip")) {
        if (on) {
          this._tip.hidden = false;
          this._placeTip();
          this._tipAnims = tipIn(this._tip);
        } else {
          tipOut(this._tip, this._tipAnims);
        }
      }
      this._layout();
    }

    _pointerPos(e) {
      const r = this.getBoundingClientRect();
      if (this._vertical()) return r.bottom - e.clientY;
      return isRtl(this) ? r.right - e.clientX : e.clientX - r.left;
    }

    _valueAt(pos) {
      const hw = this._handleThickness();
      const span = Math.max(1, this._length() - hw);
      const p = clamp((pos - hw / 2) / span, 0, 1);
      return this._snap(this.min + p * (this.max - this.min));
    }

    _set(v) {
      const next = this._snap(v);
      if (next === this.value) return false;
      this.setAttribute("value", String(next));
      this._fire("input");
      return true;
    }

    _down(e) {
      if (e.button !== 0 || this.disabled) return;
      const pos = this._pointerPos(e);
      const c = this._centre(this.value);
      const grip = Math.abs(pos - c) <= GRIP;
      this._press = {
        id: e.pointerId,
        start: this.value,
        startPos: pos,
        startX: e.clientX,
        startY: e.clientY,
        offset: grip ? c - pos : 0,
        touch: e.pointerType === "touch",
        moving: e.pointerType !== "touch",
      };
      try {
        this.setPointerCapture(e.pointerId);
      } catch {}
      if (!this._press.touch) {
        this._setPressed(true);
        if (!grip) this._set(this._valueAt(pos));
        e.preventDefault();
        this.focus({ preventScroll: true });
      }
    }

    _move(e) {
      const p = this._press;
      if (!p || p.id !== e.pointerId) return;
      const pos = this._pointerPos(e);
      if (!p.moving) {
        const along = this._vertical() ? Math.abs(e.clientY - p.startY) : Math.abs(e.clientX - p.startX);
        if (along < 4) return;
        p.moving = true;
        this._setPressed(true);
      }
      this._set(this._valueAt(pos + p.offset));
    }

    _up(e, cancelled) {
      const p = this._press;
      if (!p || p.id !== e.pointerId) return;
      if (p.touch && !p.moving && !cancelled) this._set(this._valueAt(this._pointerPos(e)));
      this._release();
    }

    _release() {
      const p = this._press;
      this._press = null;
      this._setPressed(false);
      if (p && this.value !== p.start) this._fire("change");
    }

    _key(e) {
      if (e.altKey || e.ctrlKey || e.metaKey || this.disabled) return;
      const range = this.max - this.min;
      const step = this.step > 0 ? this.step : range / 100;
      const big = Math.max(this.step, range / 10);
      const rtl = !this._vertical() && isRtl(this);
      const v = this.value;
      let next;
      switch (e.key) {
        case "ArrowRight":
          next = v + (rtl ? -step : step);
          break;
        case "ArrowLeft":
          next = v + (rtl ? step : -step);
          break;
        case "ArrowUp":
          next = v + step;
          break;
        case "ArrowDown":
          next = v - step;
          break;
        case "PageUp":
          next = v + big;
          break;
        case "PageDown":
          next = v - big;
          break;
        case "Home":
          next = this.min;
          break;
        case "End":
          next = this.max;
          break;
        default:
          return;
      }
      e.preventDefault();
      this._setPressed(true);
      if (this._set(next)) this._fire("change");
    }
  }

  class M3RangeSlider extends SliderBase {
    static get observedAttributes() {
      return ["low", "high", "min", "max", "step", "disabled", "label", "low-label", "high-label"];
    }

    constructor() {
      super();
      const part = (cls) => {
        const d = document.createElement("div");
        d.className = cls;
        this.shadowRoot.append(d);
        return d;
      };
      this._parts = [part("part"), part("part active"), part("part")];
      this._handles = { low: part("handle"), high: part("handle") };
      for (const which of ["low", "high"]) {
        const h = this._handles[which];
        h.setAttribute("role", "slider");
        h.tabIndex = 0;
        h.addEventListener("keydown", (e) => this._key(e, which));
        h.addEventListener("keyup", () => this._keyUp(which));
        h.addEventListener("blur", () => {
          h.classList.remove("clicked");
          this._thin(which, false);
        });
      }
      this._drag = null;
      this._keyStart = null;
      this._format = null;
      this._thinned = { low: false, high: false };
      this.addEventListener("pointerdown", (e) => this._down(e));
      this.addEventListener("pointermove", (e) => this._move(e));
      this.addEventListener("pointerup", (e) => this._up(e, false));
      this.addEventListener("pointercancel", (e) => this._up(e, true));
    }

    connectedCallback() {
      M3.util.upgradeProperties(this, ["low", "high", "min", "max", "step", "disabled", "label", "format"]);
      this.setAttribute("role", "group");
      if (!this._resize && typeof ResizeObserver === "function") {
        this._resize = new ResizeObserver(() => this._layout());
      }
      if (this._resize) this._resize.observe(this);
      this._update();
    }

    disconnectedCallback() {
      if (this._resize) this._resize.disconnect();
    }

    attributeChangedCallback(name) {
      if (name === "disabled" && this.disabled) this._drag = null;
      this._update();
    }

    get high() {
      return this._snap(numberAttr(this, "high", this.max));
    }
    set high(v) {
      this.setAttribute("high", String(v));
    }
    get low() {
      return Math.min(this._snap(numberAttr(this, "low", this.min)), this.high);
    }
    set low(v) {
      this.setAttribute("low", String(v));
    }
    get format() {
      return this._format;
    }
    set format(fn) {
      this._format = typeof fn === "function" ? fn : null;
      this._update();
    }

    _update() {
      if (this.label) this.setAttribute("aria-label", this.label);
      const low = this.low;
      const high = this.high;
      const text = (v, which) => (this._format ? String(this._format(v, which)) : String(v));
      const aria = (h, label, now, min, max, which) => {
        h.setAttribute("aria-label", label);
        h.setAttribute("aria-valuemin", String(min));
        h.setAttribute("aria-valuemax", String(max));
        h.setAttribute("aria-valuenow", String(now));
        h.setAttribute("aria-valuetext", text(now, which));
        h.setAttribute("aria-orientation", "horizontal");
        h.tabIndex = this.disabled ? -1 : 0;
        if (this.disabled) h.setAttribute("aria-disabled", "true");
        else h.removeAttribute("aria-disabled");
      };
      aria(this._handles.low, this.getAttribute("low-label") || "Minimum", low, this.min, high, "low");
      aria(this._handles.high, this.getAttribute("high-label") || "Maximum", high, low, this.max, "high");
      this._layoutSoon();
    }

    _thickness(which) {
      return this._thinned[which] ? 2 : 4;
    }

    _thin(which, on) {
      this._thinned[which] = on;
      this._layout();
    }

    _centre(v) {
      return 2 + this._position(v) * Math.max(0, this.clientWidth - 4);
    }

    _layout() {
      const L = this.clientWidth;
      const cross = this.clientHeight;
      const cl = this._centre(this.low);
      const ch = this._centre(this.high);
      const hl = this._thickness("low");
      const hh = this._thickness("high");
      const rtl = isRtl(this);
      const across = (cross - TRACK) / 2;
      const place = (el, start, length) => {
        el.hidden = length < 0.5;
        Object.assign(el.style, {
          left: (rtl ? L - start - length : start) + "px",
          width: Math.max(0, length) + "px",
          top: across + "px",
          height: TRACK + "px",
        });
      };
      const a = cl - hl / 2 - GAP;
      const b = cl + hl / 2 + GAP;
      const c = ch - hh / 2 - GAP;
      const d = ch + hh / 2 + GAP;
      place(this._parts[0], 0, a);
      place(this._parts[1], b, c - b);
      place(this._parts[2], d, L - d);
      this._parts[0].style.borderRadius = rtl ? "2px 8px 8px 2px" : "8px 2px 2px 8px";
      this._parts[1].style.borderRadius = "2px";
      this._parts[2].style.borderRadius = rtl ? "8px 2px 2px 8px" : "2px 8px 8px 2px";
      for (const [which, centre, w] of [["low", cl, hl], ["high", ch, hh]]) {
        Object.assign(this._handles[which].style, {
          left: (rtl ? L - centre - w / 2 : centre - w / 2) + "px",
          width: w + "px",
          top: (cross - HANDLE_LENGTH) / 2 + "px",
          height: HANDLE_LENGTH + "px",
        });
      }
    }

    _pointerPos(e) {
      const r = this.getBoundingClientRect();
      return isRtl(this) ? r.right - e.clientX : e.clientX - r.left;
    }

    _valueAt(pos) {
      const p = clamp((pos - 2) / Math.max(1, this.clientWidth - 4), 0, 1);
      return this._snap(this.min + p * (this.max - this.min));
    }

    // Sets one end, stopped at the other; fires input when it moved.
    _setEnd(which, v) {
      let next = this._snap(v);
      if (which === "low") next = Math.min(next, this.high);
      else next = Math.max(next, this.low);
      if (next === this[which]) return false;
      this.setAttribute(which, String(next));
      this._fire("input");
      return true;
    }

    _take(which, pos) {
      const d = this._drag;
      d.which = which;
      const c = this._centre(this[which]);
      d.offset = Math.abs(pos - c) <= GRIP ? c - pos : 0;
      const h = this._handles[which];
      h.classList.add("clicked");
      h.focus({ preventScroll: true });
      this._thin(which, true);
    }

    _down(e) {
      if (e.button !== 0 || this.disabled) return;
      e.preventDefault();
      const pos = this._pointerPos(e);
      const cl = this._centre(this.low);
      const ch = this._centre(this.high);
      this._drag = {
        id: e.pointerId,
        which: null,
        offset: 0,
        startX: e.clientX,
        startPos: pos,
        start: { low: this.low, high: this.high },
        moved: false,
        together: Math.abs(ch - cl) < 1,
      };
      try {
        this.setPointerCapture(e.pointerId);
      } catch {}
      const d = this._drag;
      if (d.together) {
        const onThem = Math.abs(pos - cl) <= 2 + GAP;
        if (!onThem) this._take(pos < cl ? "low" : "high", pos);
        else d.pending = true;
      } else {
        this._take(Math.abs(pos - cl) <= Math.abs(pos - ch) ? "low" : "high", pos);
      }
      if (d.which && d.offset === 0 && e.pointerType !== "touch") this._setEnd(d.which, this._valueAt(pos));
    }

    _move(e) {
      const d = this._drag;
      if (!d || d.id !== e.pointerId) return;
      const pos = this._pointerPos(e);
      if (Math.abs(e.clientX - d.startX) >= 2) d.moved = true;
      if (!d.which) {
        if (Math.abs(pos - d.startPos) < 2) return;
        this._take(pos < d.startPos ? "low" : "high", d.startPos);
      }
      this._setEnd(d.which, this._valueAt(pos + d.offset));
    }

    _up(e, cancelled) {
      const d = this._drag;
      if (!d || d.id !== e.pointerId) return;
      this._drag = null;
      if (!d.moved && !cancelled) {
        if (d.pending) {
          const focused = this.shadowRoot.activeElement;
          const which = focused === this._handles.high ? "high" : "low";
          this._handles[which].classList.add("clicked");
          this._handles[which].focus({ preventScroll: true });
        } else if (d.which) {
          this._setEnd(d.which, this._valueAt(this._pointerPos(e)));
        }
      }
      if (d.which) this._thin(d.which, false);
      if (this.low !== d.start.low || this.high !== d.start.high) this._fire("change");
    }

    _key(e, which) {
      if (e.altKey || e.ctrlKey || e.metaKey || this.disabled) return;
      const range = this.max - this.min;
      const step = this.step > 0 ? this.step : range / 100;
      const rtl = isRtl(this);
      const v = this[which];
      const moves = {
        ArrowRight: rtl ? -step : step,
        ArrowLeft: rtl ? step : -step,
        ArrowUp: step,
        ArrowDown: -step,
        PageUp: 4 * step,
        PageDown: -4 * step,
      };
      let next;
      if (e.key in moves) next = v + moves[e.key];
      else if (e.key === "Home") next = this.min;
      else if (e.key === "End") next = this.max;
      else return;
      e.preventDefault();
      this._handles[which].classList.remove("clicked");
      if (!this._keyStart) this._keyStart = { low: this.low, high: this.high };
      this._thin(which, true);
      this._setEnd(which, next);
    }

    _keyUp(which) {
      this._thin(which, false);
      const start = this._keyStart;
      this._keyStart = null;
      if (start && (start.low !== this.low || start.high !== this.high)) this._fire("change");
    }
  }

  if (!customElements.get("m3-slider")) customElements.define("m3-slider", M3Slider);
  if (!customElements.get("m3-range-slider")) customElements.define("m3-range-slider", M3RangeSlider);

  /* ---- segmented buttons */
  const fontsReady = () =>
    document.fonts && document.fonts.ready ? document.fonts.ready.catch(() => {}) : Promise.resolve();

  // Moves an indicator without its transition, for the first placement and jumps.
  function jumpStyle(el, styles) {
    el.style.transition = "none";
    Object.assign(el.style, styles);
    void el.offsetWidth;
    el.style.transition = "";
  }

  enhance(".m3-segmented", (group) => {
    group.setAttribute("role", "radiogroup");
    const indicator = document.createElement("span");
    indicator.className = "m3-segmented-indicator";
    indicator.setAttribute("aria-hidden", "true");
    let tints = [];
    let placedOn = null;
    const segments = () => [...group.children].filter((c) => c.classList.contains("m3-segment"));
    const checked = () => segments().find((s) => s.getAttribute("aria-checked") === "true") || null;

    function build() {
      for (const t of tints) t.remove();
      tints = [];
      const list = segments();
      for (const seg of list) {
        seg.setAttribute("role", "radio");
        if (!seg.hasAttribute("aria-checked")) seg.setAttribute("aria-checked", "false");
        if (seg.tagName === "BUTTON") seg.type = "button";
        const symbol = seg.getAttribute("data-symbol");
        if (symbol && !seg.querySelector(":scope > .m3-segment-symbol")) {
          seg.prepend(icon(symbol, "m3-segment-symbol"));
        }
        const tint = document.createElement("span");
        tint.className = "m3-segmented-tint";
        tint.setAttribute("aria-hidden", "true");
        segmentTints.set(seg, tint);
        tints.push(tint);
      }
      group.prepend(...tints, indicator);
      placeSoon(true);
    }

    // The tab stop and whether the indicator shows, which read no boxes.
    function mark() {
      const list = segments();
      const on = checked();
      const enabled = list.filter((s) => !isDisabled(s));
      const stop = on && !isDisabled(on) ? on : enabled[0];
      for (const seg of list) seg.tabIndex = seg === stop ? 0 : -1;
      indicator.hidden = !on;
      return on;
    }

    function place(jump) {
      segments().forEach((seg, i) => {
        Object.assign(tints[i].style, {
          left: seg.offsetLeft + "px",
          top: seg.offsetTop + "px",
          width: seg.offsetWidth + "px",
          height: seg.offsetHeight + "px",
        });
      });
      const on = mark();
      if (!on) {
        placedOn = null;
        return;
      }
      const styles = { left: on.offsetLeft + "px", width: on.offsetWidth + "px" };
      if (jump || !placedOn || !group.classList.contains("is-ready")) jumpStyle(indicator, styles);
      else Object.assign(indicator.style, styles);
      placedOn = on;
    }

    const placeLater = atNextFrame(place, group);
    function placeSoon(jump) {
      mark();
      placeLater(jump);
    }

    function check(seg) {
      for (const s of segments()) s.setAttribute("aria-checked", String(s === seg));
      placeSoon(false);
    }

    function choose(seg) {
      const list = segments();
      const index = list.indexOf(seg);
      if (!group.hasAttribute("data-manual")) check(seg);
      group.dispatchEvent(
        new CustomEvent("change", { bubbles: true, detail: { index, value: seg.getAttribute("value") } }),
      );
    }

    group.m3Select = (index) => {
      const seg = segments()[index] || null;
      check(seg);
    };

    group.addEventListener("click", (e) => {
      const seg = e.target instanceof Element ? e.target.closest(".m3-segment") : null;
      if (!seg || seg.parentElement !== group || isDisabled(seg)) return;
      choose(seg);
    });
    group.addEventListener("keydown", (e) => {
      const seg = e.target instanceof Element ? e.target.closest(".m3-segment") : null;
      if (!seg || seg.parentElement !== group) return;
      const enabled = segments().filter((s) => !isDisabled(s));
      if (!enabled.length) return;
      const rtl = isRtl(group);
      const i = enabled.indexOf(seg);
      let next;
      if (e.key === "ArrowRight") next = i + (rtl ? -1 : 1);
      else if (e.key === "ArrowLeft") next = i + (rtl ? 1 : -1);
      else if (e.key === "ArrowDown") next = i + 1;
      else if (e.key === "ArrowUp") next = i - 1;
      else if (e.key === "Home") next = 0;
      else if (e.key === "End") next = enabled.length - 1;
      else return;
      e.preventDefault();
      const target = enabled[(next + enabled.length) % enabled.length];
      target.focus();
      choose(target);
    });
    group.addEventListener("pointerover", (e) => {
      for (const [i, seg] of segments().entries()) tints[i].classList.toggle("is-hovered", seg.contains(e.target));
    });
    group.addEventListener("pointerleave", () => {
      for (const t of tints) t.classList.remove("is-hovered");
    });

    new MutationObserver((records) => {
      let rebuild = false;
      let newest = null;
      for (const r of records) {
        if (r.type === "childList") {
          const changed = [...r.addedNodes, ...r.removedNodes].some(
            (n) => n.nodeType === 1 && n.classList.contains("m3-segment"),
          );
          if (changed) rebuild = true;
        } else if (r.target.getAttribute("aria-checked") === "true") {
          newest = r.target;
        }
      }
      if (rebuild) build();
      if (newest) {
        for (const s of segments()) {
          if (s !== newest && s.getAttribute("aria-checked") === "true") s.setAttribute("aria-checked", "false");
        }
      }
      if (rebuild || records.some((r) => r.type === "attributes")) placeSoon(false);
    }).observe(group, { childList: true, subtree: true, attributes: true, attributeFilter: ["aria-checked"] });

    if (typeof ResizeObserver === "function") new ResizeObserver(() => place(true)).observe(group);
    build();
    fontsReady().then(() =>
      raf(() => {
        if (!onShow(group)) return;
        place(true);
        if (group.offsetWidth > 0) group.classList.add("is-ready");
      }),
    );
  });

  /* ---- search field */
  enhance(".m3-search", (field) => {
    const inputEl = field.querySelector("input");
    if (!inputEl) return;
    // The field is often a label itself, around an icon and the input: that names nothing.
    const labelled =
      inputEl.hasAttribute("aria-label") ||
      inputEl.hasAttribute("aria-labelledby") ||
      [...(inputEl.labels || [])].some((l) => l !== field && l.textContent.trim() !== "");
    if (!labelled) inputEl.setAttribute("aria-label", inputEl.getAttribute("placeholder") || "Search");
    const sync = () => field.classList.toggle("has-text", inputEl.value !== "");
    inputEl.addEventListener("input", sync);
    sync();
    const clear = field.querySelector(".m3-search-clear");
    if (clear) {
      if (clear.tagName === "BUTTON") clear.type = "button";
      clear.addEventListener("click", () => {
        inputEl.value = "";
        inputEl.dispatchEvent(new Event("input", { bubbles: true }));
        inputEl.focus();
      });
    }
    inputEl.addEventListener("keydown", (e) => {
      if (e.key !== "Escape") return;
      if (inputEl.value !== "") {
        e.preventDefault();
        e.stopPropagation();
        inputEl.value = "";
        inputEl.dispatchEvent(new Event("input", { bubbles: true }));
        return;
      }
      const dialog = field.closest("dialog");
      if (dialog && dialog.open) return;
      inputEl.blur();
    });
  });

  /* ---- tabs */
  const tabRows = new WeakMap();

  enhance(".m3-tabs", (row) => {
    row.setAttribute("role", "tablist");
    const indicator = document.createElement("span");
    indicator.className = "m3-tabs-indicator";
    indicator.setAttribute("aria-hidden", "true");
    row.append(indicator);
    let placed = false;
    const tabs = () => [...row.querySelectorAll(".m3-tab")];

    function place(jump) {
      const on = tabs().find((t) => t.getAttribute("aria-selected") === "true");
      if (!on) return;
      const label = on.querySelector(".m3-tab-label") || on;
      const rowRect = row.getBoundingClientRect();
      const r = label.getBoundingClientRect();
      const styles = { left: r.left - rowRect.left + row.scrollLeft + "px", width: r.width + "px" };
      if (jump || !placed) jumpStyle(indicator, styles);
      else Object.assign(indicator.style, styles);
      placed = true;
    }

    const placeSoon = atNextFrame(place, row);

    function select(tab, jump) {
      for (const t of tabs()) {
        const on = t === tab;
        t.setAttribute("aria-selected", String(on));
        t.tabIndex = on ? 0 : -1;
        const panelId = t.getAttribute("aria-controls");
        const panel = panelId ? document.getElementById(panelId) : null;
        if (panel) panel.hidden = !on;
      }
      placeSoon(jump);
    }

    function choose(tab) {
      if (tab.getAttribute("aria-selected") === "true") return;
      select(tab, false);
      const list = tabs();
      row.dispatchEvent(
        new CustomEvent("change", {
          bubbles: true,
          detail: { index: list.indexOf(tab), value: tab.getAttribute("value") },
        }),
      );
    }

    for (const t of tabs()) {
      t.setAttribute("role", "tab");
      if (t.tagName === "BUTTON") t.type = "button";
    }
    const list = tabs();
    select(list.find((t) => t.getAttribute("aria-selected") === "true") || list[0], true);
    tabRows.set(row, { select: (tab) => select(tab, false) });

    row.addEventListener("click", (e) => {
      const tab = e.target instanceof Element ? e.target.closest(".m3-tab") : null;
      if (tab && row.contains(tab) && !isDisabled(tab)) choose(tab);
    });
    row.addEventListener("keydown", (e) => {
      const tab = e.target instanceof Element ? e.target.closest(".m3-tab") : null;
      if (!tab) return;
      const all = tabs().filter((t) => !isDisabled(t));
      const i = all.indexOf(tab);
      const rtl = isRtl(row);
      let next;
      if (e.key === "ArrowRight") next = i + (rtl ? -1 : 1);
      else if (e.key === "ArrowLeft") next = i + (rtl ? 1 : -1);
      else if (e.key === "Home") next = 0;
      else if (e.key === "End") next = all.length - 1;
      else return;
      e.preventDefault();
      const target = all[(next + all.length) % all.length];
      target.focus();
      choose(target);
    });
    if (typeof ResizeObserver === "function") new ResizeObserver(() => place(true)).observe(row);
    fontsReady().then(() => placeSoon(true));
  });

  M3.tabs = {
    select(tab) {
      const row = tab && tab.closest(".m3-tabs");
      const state = row && tabRows.get(row);
      if (state) {
        state.select(tab);
      } else if (row) {
        for (const t of row.querySelectorAll(".m3-tab")) t.setAttribute("aria-selected", String(t === tab));
      }
    },
  };

  M3.util.fontsReady = fontsReady;

  /* ---- menu */
  let openMenu = null;

  function menuItemsOf(menu) {
    return [...menu.querySelectorAll(".m3-menu-item")].filter((b) => !b.disabled);
  }

  function anchorRect(anchor) {
    if (anchor instanceof Element) {
      const r = anchor.getBoundingClientRect();
      // A press squishes its control about its middle for a moment: the menu goes by it at rest.
      const scale = parseFloat(getComputedStyle(anchor).scale);
      if (!(scale > 0) || scale === 1) return r;
      const x = (r.left + r.right) / 2;
      const y = (r.top + r.bottom) / 2;
      const w = r.width / scale;
      const h = r.height / scale;
      return { left: x - w / 2, right: x + w / 2, top: y - h / 2, bottom: y + h / 2, width: w, height: h };
    }
    const x = anchor.clientX !== undefined ? anchor.clientX : anchor.x;
    const y = anchor.clientY !== undefined ? anchor.clientY : anchor.y;
    return { left: x, right: x, top: y, bottom: y, width: 0, height: 0 };
  }

  function buildMenuItem(item) {
    if (item.separator) {
      const sep = document.createElement("div");
      sep.className = "m3-menu-separator";
      sep.setAttribute("role", "separator");
      const line = document.createElement("m3-wavy-line");
      line.setAttribute("amplitude", "1.4");
      line.setAttribute("wavelength", "12");
      sep.append(line);
      return sep;
    }
    if (item.info) {
      const info = document.createElement("div");
      info.className = "m3-menu-info";
      if (item.symbol) info.append(icon(item.symbol));
      const label = document.createElement("span");
      label.className = "m3-menu-label";
      label.textContent = item.label || "";
      info.append(label);
      return info;
    }
    const button = document.createElement("button");
    button.type = "button";
    button.className = "m3-menu-item" + (item.destructive ? " is-destructive" : "");
    button.tabIndex = -1;
    const check = typeof item.checked === "boolean";
    button.setAttribute("role", check ? "menuitemcheckbox" : "menuitem");
    if (check) button.setAttribute("aria-checked", String(item.checked));
    if (item.disabled) button.disabled = true;
    if (check && !item.symbol) {
      button.append(item.checked ? icon("check", "m3-menu-tick") : icon("", "m3-menu-slot"));
    } else if (item.symbol) {
      button.append(icon(item.symbol, check && item.checked ? "filled" : ""));
    }
    const label = document.createElement("span");
    label.className = "m3-menu-label";
    label.textContent = item.label || "";
    button.append(label);
    if (check && item.symbol && item.checked) button.append(icon("check", "m3-menu-tick m3-menu-trailing"));
    return button;
  }

  function menu(anchor, items, options = {}) {
    if (openMenu && anchor instanceof Element && openMenu.anchor === anchor) {
      const handle = openMenu.handle;
      handle.close();
      return handle;
    }
    if (openMenu) openMenu.close(false);
    const placement = options.placement || "bottom-start";
    const isElement = anchor instanceof Element;
    const previous = document.activeElement;
    const el = document.createElement("div");
    el.className = "m3-menu";
    el.setAttribute("role", "menu");
    el.tabIndex = -1;
    if (isElement && anchor.id) el.setAttribute("aria-labelledby", anchor.id);
    const buttons = new Map();
    for (const item of items || []) {
      const node = buildMenuItem(item);
      if (node.tagName === "BUTTON") buttons.set(node, item);
      el.append(node);
    }
    overlayHost(isElement ? anchor : document.activeElement).append(el);

    const vw = document.documentElement.clientWidth;
    const vh = document.documentElement.clientHeight;
    const r = anchorRect(anchor);
    const w = el.offsetWidth;
    const h = el.offsetHeight;
    const rtl = isElement ? isRtl(anchor) : isRtl(document.documentElement);
    const alignEnd = (placement === "bottom-end") !== rtl;
    let left = alignEnd ? r.right - w : r.left;
    let top = r.bottom + 4;
    if (top + h > vh - 8 && r.top - 4 - h >= 8) top = r.top - 4 - h;
    left = clamp(left, 8, Math.max(8, vw - 8 - w));
    top = clamp(top, 8, Math.max(8, vh - 8 - h));
    el.style.left = Math.round(left) + "px";
    el.style.top = Math.round(top) + "px";
    const appear = animate(el, [{ opacity: 0 }, { opacity: 1 }], { duration: 150, ease: "outCubic" });

    if (isElement) anchor.setAttribute("aria-expanded", "true");
    const enabled = menuItemsOf(el);
    if (input.keyboard && enabled.length) enabled[0].focus();
    else el.focus({ preventScroll: true });

    let typed = "";
    let typedAt = 0;
    let closed = false;

    function close(returnFocus = true) {
      if (closed) return;
      closed = true;
      if (openMenu && openMenu.element === el) openMenu = null;
      document.removeEventListener("pointerdown", outside, true);
      document.removeEventListener("scroll", scrolled, true);
      global.removeEventListener("resize", resized);
      if (isElement) anchor.setAttribute("aria-expanded", "false");
      if (returnFocus && el.contains(document.activeElement)) {
        if (isElement) anchor.focus({ preventScroll: true });
        if (!isElement || document.activeElement !== anchor) {
          if (previous && previous.focus) previous.focus({ preventScroll: true });
        }
      }
      el.inert = true;
      if (appear) appear.cancel();
      const from = parseFloat(getComputedStyle(el).opacity);
      const fade = animate(el, [{ opacity: Number.isFinite(from) ? from : 1 }, { opacity: 0 }], {
        duration: 100,
        fill: "forwards",
      });
      if (fade) fade.finished.then(() => el.remove(), () => el.remove());
      else el.remove();
    }

    function outside(e) {
      if (el.contains(e.target) || (isElement && anchor.contains(e.target))) return;
      close(false);
    }
    function scrolled(e) {
      if (e.target instanceof Node && el.contains(e.target)) return;
      close(false);
    }
    function resized() {
      close(false);
    }
    document.addEventListener("pointerdown", outside, true);
    document.addEventListener("scroll", scrolled, true);
    global.addEventListener("resize", resized);

    el.addEventListener("keydown", (e) => {
      const list = menuItemsOf(el);
      const current = list.indexOf(document.activeElement);
      const focusAt = (i) => {
        if (list.length) list[(i + list.length) % list.length].focus();
      };
      switch (e.key) {
        case "ArrowDown":
          e.preventDefault();
          focusAt(current < 0 ? 0 : current + 1);
          return;
        case "ArrowUp":
          e.preventDefault();
          focusAt(current < 0 ? list.length - 1 : current - 1);
          return;
        case "Home":
        case "PageUp":
          e.preventDefault();
          focusAt(0);
          return;
        case "End":
        case "PageDown":
          e.preventDefault();
          focusAt(list.length - 1);
          return;
        case "Escape":
          e.preventDefault();
          e.stopPropagation();
          close(true);
          return;
        case "Tab":
          if (isElement) anchor.focus({ preventScroll: true });
          close(false);
          return;
        default:
      }
      if (e.key.length !== 1 || e.ctrlKey || e.metaKey || e.altKey || (e.key === " " && !typed)) return;
      e.preventDefault();
      const t = M3.util.now();
      typed = t - typedAt < 600 ? typed + e.key : e.key;
      typedAt = t;
      const wanted = typed.toLowerCase();
      const from = typed.length === 1 ? current + 1 : Math.max(0, current);
      for (let k = 0; k < list.length; k++) {
        const item = list[(from + k) % list.length];
        const label = item.querySelector(".m3-menu-label");
        if (label && label.textContent.toLowerCase().startsWith(wanted)) {
          item.focus();
          break;
        }
      }
    });
    el.addEventListener("pointermove", (e) => {
      const item = e.target instanceof Element ? e.target.closest(".m3-menu-item") : null;
      if (item && !item.disabled && document.activeElement !== item) item.focus({ preventScroll: true });
    });
    el.addEventListener("click", (e) => {
      const item = e.target instanceof Element ? e.target.closest(".m3-menu-item") : null;
      if (!item || item.disabled) return;
      const spec = buttons.get(item);
      close(true);
      if (spec && typeof spec.onSelect === "function") spec.onSelect(spec);
    });

    const handle = { close: () => close(true), element: el };
    openMenu = { anchor, element: el, handle, close };
    return handle;
  }
  M3.menu = menu;

  /* ---- toaster: the strip at the bottom that holds the snackbar and the toast */
  let toaster = null;
  function toasterIn() {
    if (!toaster) {
      toaster = document.createElement("div");
      toaster.className = "m3-toaster";
    }
    const host = overlayHost(document.activeElement);
    if (toaster.parentNode !== host) host.append(toaster);
    return toaster;
  }

  // A countdown that pauses while the pointer is over its element or focus is inside it.
  function countdown(el, ms, done) {
    const state = { left: ms, started: 0, timer: 0, hovered: false, focused: false };
    const forever = !(ms > 0) || ms === Infinity;
    const run = () => {
      clearTimeout(state.timer);
      state.timer = 0;
      if (forever || state.hovered || state.focused) return;
      state.started = M3.util.now();
      state.timer = setTimeout(done, state.left);
    };
    const pause = () => {
      if (state.timer) {
        clearTimeout(state.timer);
        state.timer = 0;
        state.left = Math.max(0, state.left - (M3.util.now() - state.started));
      }
    };
    const on = (type, fn) => el.addEventListener(type, fn);
    const listeners = [
      ["pointerenter", () => ((state.hovered = true), pause())],
      ["pointerleave", () => ((state.hovered = false), run())],
      ["focusin", () => ((state.focused = true), pause())],
      ["focusout", (e) => {
        if (!el.contains(e.relatedTarget)) {
          state.focused = false;
          run();
        }
      }],
    ];
    for (const [type, fn] of listeners) on(type, fn);
    run();
    return {
      stop() {
        clearTimeout(state.timer);
        for (const [type, fn] of listeners) el.removeEventListener(type, fn);
      },
    };
  }

  function shapeIcon(shape, symbol, size, iconSize) {
    const badge = document.createElement("m3-shape-icon");
    badge.setAttribute("shape", shape);
    badge.setAttribute("symbol", symbol || "");
    badge.setAttribute("size", String(size));
    badge.setAttribute("icon-size", String(iconSize));
    badge.setAttribute("aria-hidden", "true");
    return badge;
  }

  /* ---- snackbar: one at a time, for failures */
  let snack = null;

  function closeSnackbar() {
    if (!snack) return;
    const s = snack;
    snack = null;
    s.timer.stop();
    const el = s.element;
    el.style.pointerEvents = "none";
    for (const a of s.anims) if (a) a.cancel();
    const style = getComputedStyle(el);
    const opacity = parseFloat(style.opacity);
    const scale = parseFloat(style.scale);
    const fade = animate(el, [{ opacity: Number.isFinite(opacity) ? opacity : 1 }, { opacity: 0 }], {
      duration: 150,
      fill: "forwards",
    });
    animate(el, [{ scale: Number.isFinite(scale) ? scale : 1 }, { scale: 0.94 }], {
      duration: 350,
      ease: "expressiveFastSpatial",
      fill: "forwards",
    });
    if (fade) fade.finished.then(() => el.remove(), () => el.remove());
    else el.remove();
  }

  function snackbar(message, options = {}) {
    const { timeout = 8000, action = null, symbol = "warning" } = options;
    if (!snack) {
      const el = document.createElement("div");
      el.className = "m3-snackbar";
      el.setAttribute("role", "alert");
      const badge = shapeIcon("softBoom", symbol, 32, 18);
      const text = document.createElement("span");
      text.className = "m3-snackbar-text";
      const dismiss = document.createElement("button");
      dismiss.type = "button";
      dismiss.className = "m3-icon-btn small m3-snackbar-close";
      dismiss.setAttribute("aria-label", "Dismiss");
      dismiss.append(icon("close"));
      dismiss.addEventListener("click", () => closeSnackbar());
      el.append(badge, text, dismiss);
      toasterIn().append(el);
      snack = {
        element: el,
        badge,
        text,
        dismiss,
        action: null,
        serial: 0,
        timer: { stop() {} },
        anims: [
          animate(el, [{ opacity: 0 }, { opacity: 1 }], { duration: 200 }),
          animate(el, [{ scale: 0.94 }, { scale: 1 }], { duration: 350, ease: "expressiveFastSpatial" }),
        ],
      };
    }
    const s = snack;
    const serial = ++s.serial;
    s.text.textContent = String(message);
    s.badge.setAttribute("symbol", symbol || "");
    if (s.action) s.action.remove();
    s.action = null;
    if (action && action.label) {
      const button = document.createElement("button");
      button.type = "button";
      button.className = "m3-btn text";
      button.textContent = action.label;
      button.addEventListener("click", () => {
        if (typeof action.onClick === "function") action.onClick();
        closeSnackbar();
      });
      s.element.insertBefore(button, s.dismiss);
      s.action = button;
    }
    s.timer.stop();
    s.timer = countdown(s.element, timeout, closeSnackbar);
    return {
      close() {
        if (snack === s && s.serial === serial) closeSnackbar();
      },
    };
  }
  M3.snackbar = snackbar;

  /* ---- toast: one at a time, for passing news */
  let toastState = null;

  function closeToast() {
    if (!toastState) return;
    const t = toastState;
    toastState = null;
    clearTimeout(t.timer);
    for (const a of t.anims) if (a) a.cancel();
    const el = t.element;
    const fade = animate(el, [{ opacity: 1 }, { opacity: 0 }], { duration: 250, ease: "outCubic", fill: "forwards" });
    animate(el, [{ scale: 1 }, { scale: 0.9 }], { duration: 350, ease: "expressiveFastSpatial", fill: "forwards" });
    if (fade) fade.finished.then(() => el.remove(), () => el.remove());
    else el.remove();
  }

  function toast(text, options = {}) {
    const { symbol = "auto_awesome", shape = "softBurst", timeout = 2200 } = options;
    const words = String(text);
    if (!toastState) {
      const el = document.createElement("div");
      el.className = "m3-toast";
      el.setAttribute("role", "status");
      const badge = shapeIcon(shape, symbol, 30, 17);
      const span = document.createElement("span");
      span.className = "m3-toast-text";
      el.append(badge, span);
      toasterIn().append(el);
      toastState = {
        element: el,
        badge,
        text: span,
        words: "",
        timer: 0,
        anims: [
          animate(el, [{ opacity: 0 }, { opacity: 1 }], { duration: 250, ease: "outCubic" }),
          animate(el, [{ scale: 0.9 }, { scale: 1 }], { duration: 350, ease: "expressiveFastSpatial" }),
        ],
      };
      raf(() => {
        if (toastState && toastState.element === el) span.textContent = toastState.words;
      });
    } else {
      toastState.text.textContent = words;
    }
    const t = toastState;
    t.words = words;
    t.badge.setAttribute("shape", shape);
    t.badge.setAttribute("symbol", symbol || "");
    clearTimeout(t.timer);
    if (timeout > 0 && timeout !== Infinity) t.timer = setTimeout(closeToast, timeout);
    return {
      close() {
        if (toastState === t && t.words === words) closeToast();
      },
    };
  }
  M3.toast = toast;

  /* ---- dialog */
  let dialogCount = 0;

  function dialog(options = {}) {
    const { headline, symbol, iconShape = "cookie9", body, content, actions = [] } = options;
    const id = "m3-dialog-" + ++dialogCount;
    const el = document.createElement("dialog");
    el.className = "m3-dialog";
    if (headline) {
      const header = document.createElement("header");
      header.className = "m3-dialog-header";
      if (symbol) header.append(shapeIcon(iconShape, symbol, 40, 21));
      const h2 = document.createElement("h2");
      h2.className = "m3-title m3-dialog-headline";
      h2.id = id + "-headline";
      h2.textContent = headline;
      header.append(h2);
      el.append(header);
      el.setAttribute("aria-labelledby", h2.id);
    }
    if (body) {
      const p = document.createElement("p");
      p.className = "m3-dialog-body";
      p.id = id + "-body";
      p.textContent = body;
      el.append(p);
      el.setAttribute("aria-describedby", p.id);
    }
    if (content) {
      const holder = document.createElement("div");
      holder.className = "m3-dialog-content";
      holder.append(...(Array.isArray(content) ? content : [content]));
      el.append(holder);
    }

    let settle;
    const result = new Promise((resolve) => {
      settle = resolve;
    });
    let settled = false;
    let closing = false;

    const finish = (value) => {
      if (!settled) {
        settled = true;
        settle(value);
      }
    };

    function dismiss(value) {
      if (closing) return;
      closing = true;
      el.classList.add("is-closing");
      finish(value);
      const fade = animate(el, [{ opacity: 1 }, { opacity: 0 }], { duration: 120, fill: "forwards" });
      try {
        animate(el, [{ opacity: 1 }, { opacity: 0 }], { duration: 120, fill: "forwards", pseudoElement: "::backdrop" });
      } catch {}
      const end = () => {
        if (el.open) el.close();
        el.remove();
      };
      if (fade) fade.finished.then(end, end);
      else end();
    }

    if (actions.length) {
      const row = document.createElement("div");
      row.className = "m3-dialog-actions";
      for (const action of actions) {
        const button = document.createElement("button");
        button.type = "button";
        const variant = action.variant === undefined ? "text" : action.variant;
        button.className = "m3-btn" + (variant ? " " + variant : "");
        if (action.symbol) button.append(icon(action.symbol));
        button.append(document.createTextNode(action.label || ""));
        if (action.autofocus) button.autofocus = true;
        button.addEventListener("click", () => dismiss(action.value !== undefined ? action.value : action.label));
        row.append(button);
      }
      el.append(row);
    }

    el.addEventListener("cancel", (e) => {
      e.preventDefault();
      dismiss(null);
    });
    el.addEventListener("close", () => {
      finish(null);
      if (!closing) el.remove();
    });

    overlayHost(document.activeElement).append(el);
    el.showModal();
    animate(el, [{ opacity: 0 }, { opacity: 1 }], { duration: 150 });
    animate(el, [{ scale: 0.9 }, { scale: 1 }], { duration: 350, ease: "expressiveFastSpatial" });
    try {
      animate(el, [{ opacity: 0 }, { opacity: 1 }], { duration: 150, pseudoElement: "::backdrop" });
    } catch {}
    return result;
  }
  M3.dialog = dialog;

  /* ---- rolling text */
  const rolling = new WeakMap();

  function rollText(el, text, options = {}) {
    const { dx = 0, dy = 6 } = options;
    const words = String(text);
    const state = rolling.get(el);
    if (state) {
      state.pending = words;
      return state.promise;
    }
    if (el.textContent === words) return Promise.resolve();
    if (typeof el.animate !== "function") {
      el.textContent = words;
      return Promise.resolve();
    }
    const s = { pending: words, promise: null };
    rolling.set(el, s);
    s.promise = (async () => {
      const inline = getComputedStyle(el).display === "inline";
      if (inline) el.style.display = "inline-block";
      try {
        while (el.textContent !== s.pending) {
          const out = animate(
            el,
            [
              { transform: "translate(0, 0)", opacity: 1 },
              { transform: `translate(${-dx}px, ${-dy}px)`, opacity: 0 },
            ],
            { duration: 150, ease: "inSine" },
          );
          if (out) await out.finished.catch(() => {});
          el.textContent = s.pending;
          const back = animate(
            el,
            [
              { transform: `translate(${dx}px, ${dy}px)`, opacity: 0 },
              { transform: "translate(0, 0)", opacity: 1 },
            ],
            { duration: 150, ease: "outSine" },
          );
          if (back) await back.finished.catch(() => {});
        }
      } finally {
        if (inline) el.style.display = "";
        rolling.delete(el);
      }
    })();
    return s.promise;
  }
  M3.rollText = rollText;
})(typeof window !== "undefined" ? window : globalThis);

/* ---------------------------------------------------------------- shaped elements */
(function (global) {
  "use strict";
  const M3 = global.M3;
  if (!M3 || !M3.util || !M3.motion || !M3.geometry || !M3.spin) return;
  if (typeof document === "undefined" || typeof customElements === "undefined") return;

  const { clamp, lerp, raf, svg, enhance, observeVisible, hash, rng, now } = M3.util;
  const { animate, outBack, Spring, springs, Tweened, Drift, tween, reducedMotion, noMotion } = M3.motion;
  const { shapePath, shapesReady, wavyRoundedRect, sineLine, wavyRing } = M3.geometry;
  const icon = M3.util.icon;

  /* ---- shared plumbing */
  const constructable = (() => {
    try {
      new CSSStyleSheet().replaceSync("a{}");
      return "adoptedStyleSheets" in Document.prototype;
    } catch {
      return false;
    }
  })();
  const sharedSheets = new Map();

  // The kind's shared sheet and one of the element's own (sizes) after it.
  function styleRoot(el, kind, css) {
    const rootNode = el.attachShadow({ mode: "open" });
    let own;
    if (constructable) {
      let shared = sharedSheets.get(kind);
      if (!shared) {
        shared = new CSSStyleSheet();
        shared.replaceSync(css);
        sharedSheets.set(kind, shared);
      }
      const sheet = new CSSStyleSheet();
      rootNode.adoptedStyleSheets = [shared, sheet];
      own = { set: (text) => sheet.replaceSync(text) };
    } else {
      const a = document.createElement("style");
      a.textContent = css;
      const b = document.createElement("style");
      rootNode.append(a, b);
      own = { set: (text) => (b.textContent = text) };
    }
    return { root: rootNode, own };
  }

  // At most one draw per element per frame.
  const dirty = new Set();
  let drawFrame = 0;
  function scheduleDraw(el) {
    dirty.add(el);
    if (!drawFrame) {
      drawFrame = raf(() => {
        drawFrame = 0;
        const list = [...dirty];
        dirty.clear();
        for (const item of list) {
          try {
            item._draw();
          } catch (error) {
            console.error("m3:", error);
          }
        }
      });
    }
  }

  const sizeWatchers = new WeakMap();
  const resizer =
    typeof ResizeObserver === "function"
      ? new ResizeObserver((entries) => {
          for (const entry of entries) {
            const fn = sizeWatchers.get(entry.target);
            if (!fn) continue;
            const box = entry.borderBoxSize && entry.borderBoxSize[0];
            if (box) fn(box.inlineSize, box.blockSize);
            else fn(entry.target.offsetWidth, entry.target.offsetHeight);
          }
        })
      : null;
  function watchSize(el, fn) {
    sizeWatchers.set(el, fn);
    if (resizer) resizer.observe(el, { box: "border-box" });
    else fn(el.offsetWidth, el.offsetHeight);
  }
  function unwatchSize(el) {
    sizeWatchers.delete(el);
    if (resizer) resizer.unobserve(el);
  }

  const inControl = (el) => !!(el.parentElement && el.parentElement.closest("button, a, [role='button']"));
  const numberAttr = (el, name, fallback) => {
    const v = parseFloat(el.getAttribute(name));
    return Number.isFinite(v) ? v : fallback;
  };

  // An element that moves only while connected, in view and allowed to.
  class LiveElement extends HTMLElement {
    connectedCallback() {
      this._visible = false;
      this._stopVisible = observeVisible(this, (on) => {
        this._visible = on;
        this._liveChanged();
      });
      this._stopMotion = M3.motion.watch(() => this._liveChanged());
      this._liveChanged();
    }
    disconnectedCallback() {
      if (this._stopVisible) this._stopVisible();
      if (this._stopMotion) this._stopMotion();
      this._visible = false;
      this._liveChanged();
    }
    get _live() {
      return this.isConnected && this._visible;
    }
    _liveChanged() {}
  }

  const SYMBOL_CSS = `.sym{font-family:var(--m3-font-icon,'Material Symbols Rounded');font-weight:400;
font-style:normal;line-height:1;letter-spacing:normal;text-transform:none;white-space:nowrap;direction:ltr;
font-feature-settings:'liga';-webkit-font-smoothing:antialiased;user-select:none;
font-variation-settings:'FILL' var(--_fill,1),'GRAD' 0,'wght' 400,'opsz' var(--_opsz,24)}`;

  /* ---- m3-shape-icon */
  const SHAPE_ICON_CSS = `:host{display:inline-grid;place-items:center;position:relative;width:40px;height:40px;
flex:none;vertical-align:middle;color:var(--m3-shape-icon-on-color,var(--m3-on-secondary-container))}
svg{position:absolute;inset:0;width:100%;height:100%;overflow:visible}
path{fill:var(--m3-shape-icon-color,var(--m3-secondary-container));transition:fill .2s;
transform-box:view-box;transform-origin:50% 50%}
.sym{position:relative;transition:color .2s;color:inherit}${SYMBOL_CSS}`;

  class M3ShapeIcon extends HTMLElement {
    static get observedAttributes() {
      return ["shape", "hover-shape", "symbol", "size", "icon-size", "fill", "hovered"];
    }
    constructor() {
      super();
      const { root, own } = styleRoot(this, "shape-icon", SHAPE_ICON_CSS);
      this._own = own;
      this._svg = svg("svg", { viewBox: "0 0 100 100", "aria-hidden": "true" });
      this._path = svg("path");
      this._svg.append(this._path);
      this._sym = document.createElement("span");
      this._sym.className = "sym";
      this._sym.setAttribute("aria-hidden", "true");
      root.append(this._svg, this._sym);
      this._from = "";
      this._to = "";
      this._progress = 0;
      this._morph = null;
      this._grace = true;
      this._pointerIn = false;
      this._turn = new Spring(0, springs.bounce, () => this._transform());
      this._lean = new Spring(0, springs.bounce, () => this._transform());
      this._enter = () => {
        this._pointerIn = true;
        this._target();
      };
      this._leave = () => {
        this._pointerIn = false;
        this._target();
      };
    }
    connectedCallback() {
      this._hoverRoot = this.closest("[data-m3-hover-root]") || this;
      this._hoverRoot.addEventListener("pointerenter", this._enter);
      this._hoverRoot.addEventListener("pointerleave", this._leave);
      this._grace = true;
      raf(() => {
        this._grace = false;
      });
      this._sizes();
      this._target();
      this._draw();
      shapesReady().then(() => this._draw());
    }
    disconnectedCallback() {
      if (this._hoverRoot) {
        this._hoverRoot.removeEventListener("pointerenter", this._enter);
        this._hoverRoot.removeEventListener("pointerleave", this._leave);
      }
      if (this._morph) this._morph.stop();
      this._turn.stop();
      this._lean.stop();
    }
    attributeChangedCallback(name) {
      if (name === "symbol") this._sym.textContent = this.getAttribute("symbol") || "";
      else if (name === "size" || name === "icon-size" || name === "fill") this._sizes();
      else this._target();
    }
    get _hovered() {
      return this._pointerIn || this.hasAttribute("hovered");
    }
    _sizes() {
      const size = numberAttr(this, "size", 40);
      const iconSize = numberAttr(this, "icon-size", Math.round(size / 2));
      const fill = numberAttr(this, "fill", 1);
      this._own.set(
        `:host{width:${size}px;height:${size}px}.sym{font-size:${iconSize}px;` +
          `--_opsz:${clamp(iconSize, 20, 48)};--_fill:${fill}}`,
      );
    }
    _target() {
      const hover = this.getAttribute("hover-shape");
      const base = this.getAttribute("shape") || "cookie9";
      const wanted = this._hovered && hover ? hover : base;
      const showing = this._to && this._progress >= 0.5 ? this._to : this._from;
      if (this._grace || !this.isConnected || !showing) {
        if (this._morph) this._morph.stop();
        this._from = wanted;
        this._to = "";
        this._progress = 0;
        scheduleDraw(this);
      } else if (wanted !== (this._to || this._from)) {
        if (this._morph) this._morph.stop();
        this._from = showing;
        this._to = wanted;
        this._progress = 0;
        this._morph = tween({
          duration: 460,
          ease: outBack(2.2),
          onUpdate: (v) => {
            this._progress = v;
            scheduleDraw(this);
          },
          onDone: () => {
            this._from = wanted;
            this._to = "";
            this._progress = 0;
            scheduleDraw(this);
          },
        });
      }
      const hovered = this._hovered;
      this._turn.to(hovered ? 24 : 0);
      this._lean.to(hovered ? -10 : 0);
    }
    _transform() {
      this._path.style.transform = `rotate(${this._turn.value}deg) scale(0.92)`;
      this._sym.style.transform = this._lean.value ? `rotate(${this._lean.value}deg)` : "";
    }
    _draw() {
      this._path.setAttribute("d", shapePath(this._from, this._to, this._progress, 100));
      this._transform();
    }
  }

  /* ---- m3-loading */
  const LOADING_SEQUENCE = ["softBurst", "heart", "cookie9", "ghostish", "flower", "bun", "sunny", "clover4", "pixelCircle"];
  const LOADING_CSS = `:host{display:inline-grid;place-items:center;width:40px;height:40px;flex:none;
vertical-align:middle;position:relative}
.box{position:relative;width:100%;height:100%;border-radius:50%}
:host([contained]) .box{background:var(--m3-loading-container,var(--m3-primary-container))}
svg{position:absolute;inset:7%;width:86%;height:86%;overflow:visible}
:host([contained]) svg{inset:19%;width:62%;height:62%}
path{fill:var(--m3-loading-color,var(--m3-primary));transform-box:view-box;transform-origin:50% 50%}
:host([contained]) path{fill:var(--m3-loading-color,var(--m3-on-primary-container))}`;

  class M3Loading extends LiveElement {
    static get observedAttributes() {
      return ["size"];
    }
    constructor() {
      super();
      const { root, own } = styleRoot(this, "loading", LOADING_CSS);
      this._own = own;
      this._box = document.createElement("div");
      this._box.className = "box";
      this._svg = svg("svg", { viewBox: "0 0 100 100", "aria-hidden": "true" });
      this._path = svg("path");
      this._svg.append(this._path);
      this._box.append(this._svg);
      root.append(this._box);
      this._kick = new Spring(0, springs.kick);
      this._step = 0;
      this._start = 0;
      this._frame = 0;
      this._check = 0;
      this._breath = null;
      this._tick = this._tick.bind(this);
    }
    connectedCallback() {
      const size = this.getAttribute("size");
      if (size) this._own.set(`:host{width:${parseFloat(size)}px;height:${parseFloat(size)}px}`);
      if (inControl(this)) {
        this.setAttribute("aria-hidden", "true");
        this.removeAttribute("role");
      } else {
        this.removeAttribute("aria-hidden");
        this.setAttribute("role", "progressbar");
        if (!this.hasAttribute("aria-label") && !this.hasAttribute("aria-labelledby")) {
          this.setAttribute("aria-label", "Loading");
        }
      }
      this._draw();
      shapesReady().then(() => this._draw());
      super.connectedCallback();
    }
    disconnectedCallback() {
      super.disconnectedCallback();
      clearTimeout(this._check);
    }
    attributeChangedCallback(name, old, value) {
      if (name === "size") this._own.set(value ? `:host{width:${parseFloat(value)}px;height:${parseFloat(value)}px}` : "");
    }
    _reallyVisible() {
      if (typeof this.checkVisibility === "function") {
        return this.checkVisibility({ opacityProperty: true, visibilityProperty: true });
      }
      const style = getComputedStyle(this);
      return style.visibility !== "hidden" && parseFloat(style.opacity) > 0 && this.offsetParent !== null;
    }
    _liveChanged() {
      const live = this._live;
      const still = noMotion();
      const reduced = reducedMotion();
      const spinning = live && !still && !reduced;
      if (!spinning) {
        if (this._frame) cancelAnimationFrame(this._frame);
        this._frame = 0;
        clearTimeout(this._check);
        this._check = 0;
      }
      const breathe = live && reduced && !still;
      if (breathe && !this._breath) {
        this._breath = animate(this._svg, [{ opacity: 1 }, { opacity: 0.35 }], {
          duration: 700,
          ease: "inOutSine",
        });
        if (this._breath) {
          this._breath.effect.updateTiming({ iterations: Infinity, direction: "alternate" });
        }
      } else if (!breathe && this._breath) {
        this._breath.cancel();
        this._breath = null;
      }
      if (!spinning) {
        this._step = 0;
        this._draw();
        return;
      }
      if (!this._frame && !this._check) {
        this._start = now() - this._step * 650;
        this._frame = raf(this._tick);
        this._scheduleCheck(500);
      }
    }
    _scheduleCheck(ms) {
      clearTimeout(this._check);
      this._check = setTimeout(() => {
        this._check = 0;
        if (!this._live || noMotion() || reducedMotion()) return;
        if (this._reallyVisible()) {
          if (!this._frame) {
            this._start = now() - this._step * 650;
            this._frame = raf(this._tick);
          }
          this._scheduleCheck(500);
        } else {
          if (this._frame) cancelAnimationFrame(this._frame);
          this._frame = 0;
          this._scheduleCheck(400);
        }
      }, ms);
    }
    _tick() {
      // The next frame is asked for first: a drawing with no frame to follow is the one at rest.
      this._frame = this._live ? raf(this._tick) : 0;
      const t = now() - this._start;
      const step = Math.floor(t / 650);
      if (step !== this._step) {
        this._step = step;
        this._kick.to(this._kick.target + 90);
      }
      this._progress = outBack(2)((t % 650) / 650);
      this._turn = (360 * t) / 4800;
      this._draw();
    }
    _draw() {
      const n = LOADING_SEQUENCE.length;
      const moving = this._frame !== 0;
      const from = LOADING_SEQUENCE[this._step % n];
      const to = LOADING_SEQUENCE[(this._step + 1) % n];
      this._path.setAttribute("d", moving ? shapePath(from, to, this._progress || 0, 100) : shapePath(from, "", 0, 100));
      const angle = moving ? (this._turn || 0) + this._kick.value : 0;
      this._path.style.transform = angle ? `rotate(${angle % 360}deg)` : "";
    }
  }

  /* ---- m3-squiggle */
  const SQUIGGLE_CSS = `:host{display:inline-block;width:48px;height:48px;flex:none;vertical-align:middle;
color:var(--m3-squiggle-color,var(--m3-primary))}
svg{display:block;width:100%;height:100%;overflow:visible}
path{fill:none;stroke:currentColor;stroke-linecap:round}
.track{stroke:color-mix(in srgb,currentColor 24%,transparent)}`;

  class M3Squiggle extends LiveElement {
    static get observedAttributes() {
      return ["progress", "thickness", "amplitude", "wavelength", "speed", "playing", "free"];
    }
    constructor() {
      super();
      const { root } = styleRoot(this, "squiggle", SQUIGGLE_CSS);
      this._svg = svg("svg", { "aria-hidden": "true" });
      this._track = svg("path", { class: "track" });
      this._wave = svg("path", { class: "wave" });
      this._svg.append(this._track, this._wave);
      root.append(this._svg);
      this._w = 48;
      this._h = 48;
      this._own = 0;
      this._ownFrame = 0;
      this._unsub = null;
    }
    connectedCallback() {
      watchSize(this, (w, h) => {
        this._w = w;
        this._h = h;
        scheduleDraw(this);
      });
      super.connectedCallback();
      this._aria();
      scheduleDraw(this);
    }
    disconnectedCallback() {
      super.disconnectedCallback();
      unwatchSize(this);
    }
    attributeChangedCallback() {
      this._aria();
      this._liveChanged();
      scheduleDraw(this);
    }
    get progress() {
      return clamp(numberAttr(this, "progress", 1), 0, 1);
    }
    set progress(v) {
      this.setAttribute("progress", String(v));
    }
    _aria() {
      if (!this.isConnected) return;
      if (this._pageRole === undefined) this._pageRole = this.hasAttribute("role");
      if (this._pageRole || inControl(this)) return;
      const free = this.hasAttribute("free");
      if (this.progress < 0.999 || free) {
        this.setAttribute("role", "progressbar");
        if (free) {
          for (const a of ["aria-valuemin", "aria-valuemax", "aria-valuenow"]) this.removeAttribute(a);
        } else {
          this.setAttribute("aria-valuemin", "0");
          this.setAttribute("aria-valuemax", "100");
          this.setAttribute("aria-valuenow", String(Math.round(this.progress * 100)));
        }
      } else {
        for (const a of ["role", "aria-valuemin", "aria-valuemax", "aria-valuenow"]) this.removeAttribute(a);
      }
    }
    _liveChanged() {
      const live = !!this._live;
      const playing = live && this.hasAttribute("playing");
      M3.spin.hold(this, playing);
      const follow = live && !this.hasAttribute("free");
      if (follow && !this._unsub) this._unsub = M3.spin.subscribe(() => scheduleDraw(this));
      if (!follow && this._unsub) {
        this._unsub();
        this._unsub = null;
      }
      const turning = live && this.hasAttribute("free") && !reducedMotion() && !noMotion();
      if (turning && !this._ownFrame) {
        let last = now();
        const tick = () => {
          const t = now();
          this._own += 0.9 * clamp((t - last) / 1000, 0, 0.1);
          last = t;
          scheduleDraw(this);
          this._ownFrame = raf(tick);
        };
        this._ownFrame = raf(tick);
      } else if (!turning && this._ownFrame) {
        cancelAnimationFrame(this._ownFrame);
        this._ownFrame = 0;
      }
    }
    _draw() {
      const thickness = numberAttr(this, "thickness", 2.5);
      const amplitude = numberAttr(this, "amplitude", 2);
      const wavelength = numberAttr(this, "wavelength", 16);
      const speed = numberAttr(this, "speed", 0.35);
      const w = this._w;
      const h = this._h;
      this._svg.setAttribute("viewBox", `0 0 ${w} ${h}`);
      const radius = Math.max(1, Math.min(w, h) / 2 - amplitude - thickness / 2 - 0.5);
      const waves = Math.max(5, Math.round((2 * Math.PI * radius) / wavelength));
      const clock = this.hasAttribute("free") ? this._own : M3.spin.value;
      const phase = (waves * speed * clock) % (2 * Math.PI);
      const p = this.progress;
      const cx = w / 2;
      const cy = h / 2;
      this._wave.setAttribute("stroke-width", String(thickness));
      this._track.setAttribute("stroke-width", String(0.8 * thickness));
      if (p >= 0.999) {
        this._wave.setAttribute("d", wavyRing(cx, cy, radius, { amplitude, waves, phase }));
        this._track.setAttribute("d", "");
        return;
      }
      const end = 2 * Math.PI * p;
      this._wave.setAttribute("d", p > 0 ? wavyRing(cx, cy, radius, { amplitude, waves, phase, from: 0, to: end }) : "");
      const gap = (1.5 * thickness + amplitude) / radius;
      const from = p > 0 ? end + gap : 0;
      const to = p > 0 ? 2 * Math.PI - gap : 2 * Math.PI;
      this._track.setAttribute("d", to > from ? wavyRing(cx, cy, radius, { amplitude: 0, from, to }) : "");
    }
  }

  /* ---- m3-wavy-line */
  const WAVY_LINE_CSS = `:host{display:block;height:8px;min-width:8px;color:var(--m3-wavy-line-color,var(--m3-outline-variant))}
svg{display:block;width:100%;height:100%;overflow:visible}
path{fill:none;stroke:currentColor;stroke-linecap:round}`;

  class M3WavyLine extends HTMLElement {
    static get observedAttributes() {
      return ["amplitude", "wavelength", "thickness", "phase"];
    }
    constructor() {
      super();
      const { root } = styleRoot(this, "wavy-line", WAVY_LINE_CSS);
      this._svg = svg("svg", { "aria-hidden": "true" });
      this._path = svg("path");
      this._svg.append(this._path);
      root.append(this._svg);
      this._w = 0;
      this._h = 8;
    }
    connectedCallback() {
      if (!this.hasAttribute("role")) this.setAttribute("aria-hidden", "true");
      watchSize(this, (w, h) => {
        this._w = w;
        this._h = h;
        scheduleDraw(this);
      });
    }
    disconnectedCallback() {
      unwatchSize(this);
    }
    attributeChangedCallback() {
      scheduleDraw(this);
    }
    _draw() {
      const thickness = numberAttr(this, "thickness", 2);
      const w = this._w;
      const h = this._h || 8;
      this._svg.setAttribute("viewBox", `0 0 ${w || 1} ${h}`);
      this._path.setAttribute("stroke-width", String(thickness));
      this._path.setAttribute(
        "d",
        sineLine(thickness / 2, w - thickness / 2, h / 2, {
          amplitude: numberAttr(this, "amplitude", 2),
          wavelength: numberAttr(this, "wavelength", 16),
          phase: numberAttr(this, "phase", 0),
        }),
      );
    }
  }

  /* ---- m3-wavy-progress */
  const WAVY_PROGRESS_CSS = `:host{display:block;position:relative;height:24px;min-width:40px;outline:none;
color:var(--m3-primary);touch-action:pan-y}
:host([interactive]:not([disabled])){cursor:pointer}
:host([disabled]){opacity:.38;pointer-events:none}
:host(:focus-visible){outline:2px solid var(--m3-secondary);outline-offset:2px;border-radius:4px}
svg{display:block;width:100%;height:100%;overflow:visible}
path{fill:none;stroke-linecap:round}
.played{stroke:currentColor}.rest{stroke:var(--m3-secondary-container)}
.handle{fill:currentColor}`;

  class M3WavyProgress extends LiveElement {
    static get observedAttributes() {
      return ["value", "playing", "interactive", "disabled"];
    }
    constructor() {
      super();
      const { root } = styleRoot(this, "wavy-progress", WAVY_PROGRESS_CSS);
      this._svg = svg("svg", { "aria-hidden": "true" });
      this._rest = svg("path", { class: "rest" });
      this._played = svg("path", { class: "played" });
      this._handle = svg("rect", { class: "handle" });
      this._svg.append(this._rest, this._played, this._handle);
      root.append(this._svg);
      this._w = 0;
      this._h = 24;
      this._dragValue = null;
      this._drag = null;
      this._hover = false;
      this._keys = false;
      this._first = true;
      this._amp = new Tweened(0, { duration: 400, ease: "outCubic" }, () => scheduleDraw(this));
      this._thick = new Tweened(4, { duration: 200, ease: "expressiveEffects" }, () => scheduleDraw(this));
      this._grow = new Tweened(0, { duration: 200, ease: "expressiveEffects" }, () => scheduleDraw(this));
      this._unsub = null;
      this.addEventListener("pointerenter", () => {
        this._hover = true;
        this._state();
      });
      this.addEventListener("pointerleave", () => {
        this._hover = false;
        this._state();
      });
      this.addEventListener("pointerdown", (e) => this._down(e));
      this.addEventListener("pointermove", (e) => this._move(e));
      this.addEventListener("pointerup", (e) => this._up(e, false));
      this.addEventListener("pointercancel", (e) => this._up(e, true));
      this.addEventListener("keydown", (e) => this._key(e));
      this.addEventListener("blur", () => {
        this._keys = false;
        this._state();
      });
    }
    connectedCallback() {
      M3.util.upgradeProperties(this, ["value"]);
      if (this._ownTab === undefined) this._ownTab = !this.hasAttribute("tabindex");
      watchSize(this, (w, h) => {
        this._w = w;
        this._h = h;
        scheduleDraw(this);
      });
      super.connectedCallback();
      this._attrs();
    }
    disconnectedCallback() {
      super.disconnectedCallback();
      unwatchSize(this);
    }
    attributeChangedCallback() {
      this._attrs();
    }
    get value() {
      if (this._dragValue !== null) return this._dragValue;
      return clamp(numberAttr(this, "value", 0), 0, 1);
    }
    set value(v) {
      this.setAttribute("value", String(Math.round(clamp(Number(v) || 0, 0, 1) * 100000) / 100000));
    }
    get _interactive() {
      return this.hasAttribute("interactive") && !this.hasAttribute("disabled");
    }
    _attrs() {
      if (this._ownTab) {
        if (this._interactive) this.setAttribute("tabindex", "0");
        else this.removeAttribute("tabindex");
      }
      this.setAttribute("role", this.hasAttribute("interactive") ? "slider" : "progressbar");
      this.setAttribute("aria-valuemin", "0");
      this.setAttribute("aria-valuemax", "100");
      this.setAttribute("aria-valuenow", String(Math.round(this.value * 100)));
      if (this.hasAttribute("disabled")) this.setAttribute("aria-disabled", "true");
      else this.removeAttribute("aria-disabled");
      this._state();
      this._liveChanged();
    }
    _state() {
      const expanded = this._interactive && (this._hover || !!this._drag || this._keys);
      const playing = this.hasAttribute("playing") && !reducedMotion();
      const amp = playing ? (expanded ? 2.4 : 1.6) : 0;
      if (this._first) {
        this._first = false;
        this._amp.jump(amp);
        this._thick.jump(expanded ? 6 : 4);
        this._grow.jump(expanded ? 1 : 0);
      } else {
        this._amp.to(amp);
        this._thick.to(expanded ? 6 : 4);
        this._grow.to(expanded ? 1 : 0);
      }
      scheduleDraw(this);
    }
    _liveChanged() {
      const playing = this.isConnected && this.hasAttribute("playing");
      M3.spin.hold(this, playing);
      const follow = this._live && playing && !reducedMotion();
      if (follow && !this._unsub) this._unsub = M3.spin.subscribe(() => scheduleDraw(this));
      if (!follow && this._unsub) {
        this._unsub();
        this._unsub = null;
      }
      if (this.isConnected && this._first === false) this._state();
    }
    _x(v) {
      const t = this._thick.value;
      return t / 2 + v * Math.max(0, this._w - t);
    }
    _valueAt(e) {
      const r = this.getBoundingClientRect();
      const t = this._thick.value;
      return clamp((e.clientX - r.left - t / 2) / Math.max(1, r.width - t), 0, 1);
    }
    _fire(type) {
      this.dispatchEvent(new Event(type, { bubbles: true, composed: type === "input" }));
    }
    _down(e) {
      if (!this._interactive || e.button !== 0) return;
      e.preventDefault();
      try {
        this.setPointerCapture(e.pointerId);
      } catch {}
      this._drag = { id: e.pointerId, start: this.value };
      this._dragValue = this._valueAt(e);
      this._fire("input");
      this._state();
      this.focus({ preventScroll: true });
    }
    _move(e) {
      if (!this._drag || this._drag.id !== e.pointerId) return;
      this._dragValue = this._valueAt(e);
      this._fire("input");
      scheduleDraw(this);
    }
    _up(e, cancelled) {
      if (!this._drag || this._drag.id !== e.pointerId) return;
      const value = this._dragValue;
      this._drag = null;
      this._dragValue = null;
      if (!cancelled) {
        this.value = value;
        this._fire("change");
      } else {
        this._attrs();
      }
      this._state();
    }
    _key(e) {
      if (!this._interactive || e.altKey || e.ctrlKey || e.metaKey) return;
      const moves = { ArrowRight: 0.01, ArrowUp: 0.01, ArrowLeft: -0.01, ArrowDown: -0.01, PageUp: 0.1, PageDown: -0.1 };
      let next;
      if (e.key in moves) next = this.value + moves[e.key];
      else if (e.key === "Home") next = 0;
      else if (e.key === "End") next = 1;
      else return;
      e.preventDefault();
      this._keys = true;
      this.value = Math.round(clamp(next, 0, 1) * 10000) / 10000;
      this._fire("input");
      this._fire("change");
      this._state();
    }
    _draw() {
      const w = this._w;
      const h = this._h || 24;
      const t = this._thick.value;
      const g = this._grow.value;
      const y = h / 2;
      this._svg.setAttribute("viewBox", `0 0 ${w || 1} ${h}`);
      const x = this._x(this.value);
      const handleShows = g > 0.01;
      const hw = 4;
      const space = handleShows ? 4 + hw / 2 : 0;
      const playedEnd = x - space;
      const restStart = x + (handleShows ? space : 4);
      for (const p of [this._played, this._rest]) p.setAttribute("stroke-width", String(t));
      const amp = this._amp.value;
      const phase = -((M3.spin.value * 4.36) % (2 * Math.PI));
      let played = "";
      if (playedEnd > t / 2) {
        played =
          amp > 0.01
            ? sineLine(t / 2, playedEnd, y, { amplitude: amp, wavelength: 34, phase })
            : `M${t / 2} ${y}L${playedEnd} ${y}`;
      }
      this._played.setAttribute("d", played);
      const restEnd = w - t / 2;
      this._rest.setAttribute("d", restEnd > restStart ? `M${restStart} ${y}L${restEnd} ${y}` : "");
      const hh = 18 * g;
      this._handle.setAttribute("x", String(x - hw / 2));
      this._handle.setAttribute("y", String(y - hh / 2));
      this._handle.setAttribute("width", String(handleShows ? hw : 0));
      this._handle.setAttribute("height", String(hh));
      this._handle.setAttribute("rx", "2");
    }
  }

  /* ---- m3-play-button */
  const PLAY_CSS = `:host{display:inline-grid;place-items:center;position:relative;width:56px;height:56px;
flex:none;cursor:pointer;outline:none;-webkit-tap-highlight-color:transparent;border-radius:50%;
color:var(--m3-on-primary-container)}
:host([disabled]){opacity:.38;pointer-events:none}
:host(:focus-visible){outline:2px solid var(--m3-secondary);outline-offset:2px}
.body{position:absolute;inset:0}
svg{position:absolute;inset:-16%;width:132%;height:132%;overflow:visible}
path{fill:var(--m3-primary-container);transform-box:view-box;transform-origin:50% 50%}
.sym{position:relative;color:inherit}${SYMBOL_CSS}`;

  class M3PlayButton extends LiveElement {
    static get observedAttributes() {
      return ["playing", "size", "disabled"];
    }
    constructor() {
      super();
      const { root, own } = styleRoot(this, "play-button", PLAY_CSS);
      this._own = own;
      this._body = document.createElement("div");
      this._body.className = "body";
      this._svg = svg("svg", { viewBox: "-16 -16 132 132", "aria-hidden": "true" });
      this._path = svg("path");
      this._svg.append(this._path);
      this._body.append(this._svg);
      this._sym = document.createElement("span");
      this._sym.className = "sym";
      this._sym.setAttribute("aria-hidden", "true");
      root.append(this._body, this._sym);
      this._morph = new Spring(0, springs.morph, () => scheduleDraw(this));
      this._squish = new Spring(1, springs.bounce, () => scheduleDraw(this));
      this._first = true;
      this._unsub = null;
      const press = () => this._squish.to(0.88);
      const release = () => this._squish.to(1);
      this.addEventListener("pointerdown", (e) => {
        if (e.button === 0) press();
      });
      for (const type of ["pointerup", "pointerleave", "pointercancel", "blur"]) this.addEventListener(type, release);
      this.addEventListener("keydown", (e) => {
        if ((e.key === " " || e.key === "Enter") && !e.repeat) {
          e.preventDefault();
          press();
          if (e.key === "Enter") this.click();
        }
      });
      this.addEventListener("keyup", (e) => {
        if (e.key === " " || e.key === "Enter") {
          release();
          if (e.key === " ") this.click();
        }
      });
      this.addEventListener("click", () => {
        if (this.hasAttribute("disabled")) return;
        this.playing = !this.playing;
        this.dispatchEvent(new CustomEvent("toggle", { bubbles: true, detail: { playing: this.playing } }));
        if (this.playing && !this.hasAttribute("no-burst")) M3.burst(this, "play");
      });
    }
    get playing() {
      return this.hasAttribute("playing");
    }
    set playing(v) {
      this.toggleAttribute("playing", !!v);
    }
    connectedCallback() {
      M3.util.upgradeProperties(this, ["playing"]);
      if (!this.hasAttribute("role")) this.setAttribute("role", "button");
      if (this._ownTooltip === undefined) this._ownTooltip = !this.hasAttribute("data-tooltip");
      this._attrs();
      super.connectedCallback();
      shapesReady().then(() => scheduleDraw(this));
    }
    attributeChangedCallback(name) {
      if (this.isConnected) this._attrs(name);
    }
    _attrs(changed) {
      const size = numberAttr(this, "size", 56);
      this._own.set(`:host{width:${size}px;height:${size}px}.sym{font-size:${Math.round(size * 0.52)}px;--_opsz:48}`);
      const playing = this.playing;
      const label = playing ? "Pause" : "Play";
      this.setAttribute("aria-pressed", String(playing));
      this.setAttribute("aria-label", label);
      if (this._ownTooltip) this.setAttribute("data-tooltip", label);
      if (this.hasAttribute("disabled")) {
        this.removeAttribute("tabindex");
        this.setAttribute("aria-disabled", "true");
      } else {
        this.setAttribute("tabindex", "0");
        this.removeAttribute("aria-disabled");
      }
      const symbol = playing ? "pause" : "play_arrow";
      if (this._sym.textContent !== symbol) {
        this._sym.textContent = symbol;
        if (!this._first) {
          animate(this._sym, [{ scale: 0.55 }, { scale: 1 }], { duration: 480, ease: outBack(2.6) });
        }
      }
      if (this._first) this._morph.jump(playing ? 1 : 0);
      else if (changed === "playing") this._morph.to(playing ? 1 : 0);
      this._first = false;
      this._liveChanged();
      scheduleDraw(this);
    }
    _liveChanged() {
      M3.spin.hold(this, this.isConnected && this.playing);
      const follow = !!this._live;
      if (follow && !this._unsub) this._unsub = M3.spin.subscribe(() => scheduleDraw(this));
      if (!follow && this._unsub) {
        this._unsub();
        this._unsub = null;
      }
    }
    _draw() {
      this._path.setAttribute("d", shapePath("softCookie", "cookie9", this._morph.value, 100));
      const angle = this._live ? (M3.spin.value * 25) % 360 : 0;
      this._path.style.transform = `rotate(${angle}deg)`;
      const s = this._squish.value;
      this._body.style.transform = s !== 1 ? `scale(${s})` : "";
    }
  }

  const define = (name, cls) => {
    if (!customElements.get(name)) customElements.define(name, cls);
  };
  define("m3-shape-icon", M3ShapeIcon);
  define("m3-loading", M3Loading);
  define("m3-squiggle", M3Squiggle);
  define("m3-wavy-line", M3WavyLine);
  define("m3-wavy-progress", M3WavyProgress);
  define("m3-play-button", M3PlayButton);

  /* ---- wavy buttons: a scalloped outline whose depth springs with hover and press */
  enhance(".m3-btn.wavy", (btn) => {
    const bg = svg("svg", { class: "m3-wavy-bg", "aria-hidden": "true" });
    const path = svg("path");
    bg.append(path);
    btn.prepend(bg);
    let w = 0;
    let h = 0;
    let hovered = false;
    let pressed = false;
    const draw = () => {
      bg.setAttribute("viewBox", `0 0 ${w || 1} ${h || 1}`);
      path.setAttribute(
        "d",
        wavyRoundedRect(w, h, {
          amplitude: depth.value,
          wavelength: 15,
          phase: drift.phase,
          radius: Math.min(w, h) / 2,
        }),
      );
    };
    const item = { _draw: draw };
    const depth = new Spring(2.2, springs.bounce, () => scheduleDraw(item));
    const drift = new Drift({ speed: (2 * Math.PI) / 1.6, onUpdate: () => scheduleDraw(item) });
    const update = () => {
      depth.to(pressed ? 4 : hovered ? 3.2 : 2.2);
      drift.active = hovered;
      btn.classList.toggle("is-pressed", pressed);
    };
    watchSize(btn, (width, height) => {
      w = width;
      h = height;
      scheduleDraw(item);
    });
    btn.addEventListener("pointerenter", () => {
      hovered = true;
      update();
    });
    btn.addEventListener("pointerleave", () => {
      hovered = false;
      update();
    });
    btn.addEventListener("pointerdown", (e) => {
      if (e.button !== 0) return;
      pressed = true;
      update();
      const up = () => {
        pressed = false;
        update();
        document.removeEventListener("pointerup", up, true);
        document.removeEventListener("pointercancel", up, true);
      };
      document.addEventListener("pointerup", up, true);
      document.addEventListener("pointercancel", up, true);
    });
    btn.addEventListener("keydown", (e) => {
      if ((e.key === " " || e.key === "Enter") && !e.repeat) {
        pressed = true;
        update();
      }
    });
    const keyUp = () => {
      if (!pressed) return;
      pressed = false;
      update();
    };
    btn.addEventListener("keyup", (e) => {
      if (e.key === " " || e.key === "Enter") keyUp();
    });
    btn.addEventListener("blur", keyUp);
  });

  /* ---- bursts */
  const BURST_SHAPES = {
    hearts: ["heart"],
    play: ["cookie9", "sunny", "cookie6", "softBurst"],
    pin: ["clover4", "clover8"],
    playlist: ["flower", "puffy", "cookie7"],
  };

  function burst(target, kind = "play", options = {}) {
    if (noMotion() || !target || !target.getBoundingClientRect) return;
    const r = target.getBoundingClientRect();
    if (!(r.width > 0 && r.height > 0)) return;
    const count = Math.max(1, Math.round(options.count === undefined ? 10 : options.count));
    const shapes = BURST_SHAPES[kind] || BURST_SHAPES.play;
    const style = getComputedStyle(target);
    const colour = (role) => style.getPropertyValue("--m3-" + role).trim() || `var(--m3-${role})`;
    const colours = [colour("primary"), colour("tertiary"), colour(kind === "hearts" ? "error" : "secondary")];
    const layer = document.createElement("div");
    layer.className = "m3-burst";
    layer.setAttribute("aria-hidden", "true");
    Object.assign(layer.style, {
      position: "fixed",
      left: r.left + r.width / 2 + "px",
      top: r.top + r.height / 2 + "px",
      right: "auto",
      bottom: "auto",
      width: "0",
      height: "0",
      margin: "0",
      padding: "0",
      border: "0",
      background: "transparent",
      overflow: "visible",
      pointerEvents: "none",
      zIndex: "1100",
    });
    const pieces = [];
    for (let i = 0; i < count; i++) {
      const piece = document.createElement("m3-shape");
      const size = 9 + 10 * Math.random();
      const angle = (2 * Math.PI * (i + 0.6 * Math.random())) / count - Math.PI / 2;
      piece.shape = shapes[i % shapes.length];
      Object.assign(piece.style, {
        position: "absolute",
        left: -size / 2 + "px",
        top: -size / 2 + "px",
        width: size + "px",
        height: size + "px",
        color: colours[i % colours.length],
      });
      pieces.push({
        el: piece,
        dx: Math.cos(angle),
        dy: Math.sin(angle),
        reach: 34 + 46 * Math.random(),
        turn: (120 + 260 * Math.random()) * (Math.random() < 0.5 ? -1 : 1),
      });
      layer.append(piece);
    }
    const host = M3.util.overlayHost ? M3.util.overlayHost(target) : document.body;
    host.append(layer);
    if (typeof layer.showPopover === "function") {
      layer.setAttribute("popover", "manual");
      try {
        layer.showPopover();
      } catch {}
    }
    const start = now();
    const frame = () => {
      const t = clamp((now() - start) / 720, 0, 1);
      const travel = 1 - Math.pow(1 - t, 3);
      const scale = t < 0.18 ? lerp(0.3, 1, t / 0.18) : lerp(1, 0.55, (t - 0.18) / 0.82);
      const opacity = t < 0.55 ? 1 : 1 - (t - 0.55) / 0.45;
      for (const p of pieces) {
        const x = p.dx * p.reach * travel;
        const y = p.dy * p.reach * travel + 46 * t * t;
        p.el.style.transform = `translate(${x}px, ${y}px) rotate(${p.turn * t}deg) scale(${scale})`;
        p.el.style.opacity = String(opacity);
      }
      if (t < 1) raf(frame);
      else layer.remove();
    };
    frame();
  }
  M3.burst = burst;

  document.addEventListener("click", (e) => {
    const el = e.target instanceof Element ? e.target.closest("[data-burst]") : null;
    if (!el || el.matches(":disabled") || el.getAttribute("aria-disabled") === "true") return;
    const kind = el.getAttribute("data-burst") || "play";
    setTimeout(() => {
      if (el.hasAttribute("aria-pressed") && el.getAttribute("aria-pressed") !== "true") return;
      burst(el, kind);
    }, 0);
  });

  /* ---- stickers: big faint shapes behind a container, laid out from a key */
  const STICKER_SHAPES = [
    "heart", "ghostish", "bun", "flower", "sunny", "cookie9", "clover4", "softBoom", "puffy", "pixelCircle",
    "softBurst", "clamShell", "arch", "fan", "gem", "cookie6", "clover8", "verySunny", "puffyDiamond", "burst",
  ];
  const STICKER_TONES = ["primary-container", "tertiary-container", "secondary-container"];
  const DEFAULT_STICKER_KEY = "m3-stickers";
  const stickerLayers = new Set();

  function stickerLayout(key, count, min, max) {
    const r = rng(hash(String(key)));
    const out = [];
    for (let i = 0; i < count; i++) {
      const x = (i + 0.15 + 0.7 * r()) / count;
      const y = -0.15 + 1.25 * r();
      const size = min + (max - min) * r();
      const shape = STICKER_SHAPES[Math.min(19, Math.floor(r() * 20))];
      const tone = Math.min(2, Math.floor(3 * r()));
      const angle = 360 * r();
      const sign = r() < 0.5 ? -1 : 1;
      const pace = sign * (12 + 26 * r());
      out.push({ x, y, size, shape, tone, angle, pace });
    }
    return out;
  }
  M3.util.stickerLayout = stickerLayout;

  function darkAt(el) {
    const bg = getComputedStyle(el).getPropertyValue("--m3-background").trim();
    if (/^#[0-9a-f]{3,8}$/i.test(bg)) return M3.color.isDark({ background: bg });
    const scheme = getComputedStyle(el).colorScheme || "";
    if (scheme.includes("dark") && !scheme.includes("light")) return true;
    if (scheme.includes("light") && !scheme.includes("dark")) return false;
    return typeof matchMedia === "function" && matchMedia("(prefers-color-scheme: dark)").matches;
  }

  let retoneQueued = false;
  function retoneAll() {
    if (retoneQueued) return;
    retoneQueued = true;
    queueMicrotask(() => {
      retoneQueued = false;
      for (const layer of stickerLayers) layer.tone();
    });
  }
  if (typeof matchMedia === "function") {
    const q = matchMedia("(prefers-color-scheme: dark)");
    if (q.addEventListener) q.addEventListener("change", retoneAll);
  }
  document.addEventListener("m3-themechange", retoneAll);
  new MutationObserver(retoneAll).observe(document.documentElement, {
    attributes: true,
    attributeFilter: ["data-m3-theme"],
  });

  function stickers(container, options = {}) {
    const key = options.key === undefined || options.key === "" ? DEFAULT_STICKER_KEY : options.key;
    const count = Math.max(0, Math.round(options.count === undefined ? 4 : options.count));
    const min = options.min === undefined ? 70 : options.min;
    const max = options.max === undefined ? 200 : options.max;
    const strength = options.strength === undefined ? 1 : options.strength;
    const clipRadius = options.clipRadius === undefined ? -1 : options.clipRadius;
    const style = getComputedStyle(container);
    if (style.position === "static") container.style.position = "relative";
    if (style.isolation !== "isolate") container.style.isolation = "isolate";
    const layer = document.createElement("div");
    layer.className = "m3-stickers";
    layer.setAttribute("aria-hidden", "true");
    if (clipRadius >= 0) layer.style.clipPath = `inset(0 round ${clipRadius}px)`;
    const items = stickerLayout(key, count, min, max).map((s) => {
      const el = document.createElement("m3-shape");
      el.shape = s.shape;
      el.angle = s.angle;
      Object.assign(el.style, {
        position: "absolute",
        left: `calc(${(s.x * 100).toFixed(3)}% - ${s.size / 2}px)`,
        top: `calc(${(s.y * 100).toFixed(3)}% - ${s.size / 2}px)`,
        width: s.size + "px",
        height: s.size + "px",
      });
      layer.append(el);
      return { el, s };
    });
    container.prepend(layer);
    const handle = {
      element: layer,
      tone() {
        const alpha = clamp((darkAt(container) ? 0.32 : 0.5) * strength, 0, 1);
        for (const { el, s } of items) {
          el.style.color = `color-mix(in srgb, var(--m3-${STICKER_TONES[s.tone]}) ${Math.round(alpha * 1000) / 10}%, transparent)`;
        }
      },
      destroy() {
        stopVisible();
        if (unsub) unsub();
        unsub = null;
        stickerLayers.delete(handle);
        layer.remove();
      },
    };
    handle.tone();
    stickerLayers.add(handle);
    let unsub = null;
    const turn = () => {
      if (reducedMotion()) return;
      const v = M3.spin.value;
      for (const { el, s } of items) el.angle = Math.round((s.angle + s.pace * v) * 100) / 100;
    };
    const stopVisible = observeVisible(layer, (on) => {
      if (on && !unsub) unsub = M3.spin.subscribe(turn);
      if (!on && unsub) {
        unsub();
        unsub = null;
      }
    });
    return handle;
  }
  M3.stickers = stickers;

  enhance("[data-m3-stickers]", (el) => {
    const num = (name, fallback) => numberAttr(el, "data-" + name, fallback);
    stickers(el, {
      key: el.getAttribute("data-m3-stickers"),
      count: num("count", 4),
      min: num("min", 70),
      max: num("max", 200),
      strength: num("strength", 1),
      clipRadius: num("clip-radius", -1),
    });
  });

  /* ---- empty states */
  const EMPTY_SHAPES = {
    search_off: "ghostish",
    music_note: "heart",
    lyrics: "bun",
    queue_music: "clamShell",
    push_pin: "clover4",
    album: "sunny",
    star: "heart",
    cloud_off: "pixelCircle",
    wifi_off: "pixelCircle",
  };

  enhance(".m3-empty", (el) => {
    const symbol = el.getAttribute("data-symbol") || "music_note";
    const title = el.getAttribute("data-title") || "";
    const description = el.getAttribute("data-description") || "";
    const shapeName = el.getAttribute("data-shape") || EMPTY_SHAPES[symbol] || "cookie9";
    const badge = document.createElement("div");
    badge.className = "m3-empty-badge";
    badge.setAttribute("aria-hidden", "true");
    const scatter = document.createElement("div");
    scatter.className = "m3-empty-scatter";
    const shape = document.createElement("m3-shape");
    shape.className = "m3-empty-shape";
    shape.shape = shapeName;
    badge.append(scatter, shape, icon(symbol, "m3-empty-symbol"));
    const heading = document.createElement("div");
    heading.className = "m3-title m3-empty-title";
    heading.textContent = title;
    heading.hidden = !title;
    const text = document.createElement("p");
    text.className = "m3-empty-description";
    text.textContent = description;
    text.hidden = !description;
    el.prepend(badge, heading, text);
    stickers(scatter, { key: title, count: 3, min: 16, max: 30, strength: 1.8 });
    observeVisible(el, (on) => {
      if (!on) return;
      animate(shape, [{ scale: 0.4 }, { scale: 1 }], { duration: 700, ease: outBack(2.2) });
      animate(shape, [{ rotate: "-60deg" }, { rotate: "0deg" }], { duration: 900, ease: outBack(1.4) });
    });
  });

  /* ---- media cards */
  function artValue(art) {
    if (/^\s*(url|image|image-set|cross-fade|element|(repeating-)?(linear|radial|conic)-gradient)\(/i.test(art)) {
      return art;
    }
    return `url("${art.replace(/["\\\n\r]/g, (c) => "\\" + c.charCodeAt(0).toString(16) + " ")}")`;
  }

  enhance(".m3-media-card", (card) => {
    const art = document.createElement("div");
    art.className = "m3-media-art";
    if (card.hasAttribute("data-circular")) art.classList.add("is-circular");
    const source = card.getAttribute("data-art");
    if (source) art.style.backgroundImage = artValue(source);
    else art.append(icon(card.getAttribute("data-symbol") || "music_note", "m3-media-placeholder"));
    const badge = document.createElement("div");
    badge.className = "m3-media-badge";
    badge.setAttribute("aria-hidden", "true");
    const badgeShape = document.createElement("m3-shape");
    badgeShape.shape = "cookie9";
    badge.append(badgeShape, icon("arrow_outward"));
    art.append(badge);
    const title = document.createElement("div");
    title.className = "m3-media-title";
    title.textContent = card.getAttribute("data-title") || "";
    title.hidden = !title.textContent;
    const subtitle = document.createElement("div");
    subtitle.className = "m3-media-subtitle";
    subtitle.textContent = card.getAttribute("data-subtitle") || "";
    subtitle.hidden = !subtitle.textContent;
    card.prepend(art, title, subtitle);

    let hovered = false;
    const square = !card.hasAttribute("data-circular");
    const apply = () => {
      const rx = tiltX.value;
      const ry = tiltY.value;
      const resting = !hovered && !tiltX.running && !tiltY.running && !depth.running && Math.abs(depth.value) < 0.01;
      if (resting) {
        card.style.transform = "";
        art.style.clipPath = "";
        return;
      }
      card.style.transform = `perspective(700px) rotateX(${rx}deg) rotateY(${ry}deg)`;
      if (square) {
        const w = art.offsetWidth;
        const h = art.offsetHeight;
        const radius = parseFloat(getComputedStyle(card).getPropertyValue("--m3-artwork-radius")) || 12;
        art.style.clipPath = `path("${wavyRoundedRect(w, h, {
          amplitude: depth.value,
          wavelength: 22,
          phase: drift.phase,
          radius,
        })}")`;
      }
    };
    const item = { _draw: apply };
    const tiltX = new Spring(0, springs.tilt, () => scheduleDraw(item));
    const tiltY = new Spring(0, springs.tilt, () => scheduleDraw(item));
    const depth = new Spring(0, springs.bounce, () => scheduleDraw(item));
    const drift = new Drift({ speed: (2 * Math.PI) / 2.4, onUpdate: () => scheduleDraw(item) });
    card.addEventListener("pointermove", (e) => {
      if (e.pointerType === "touch") return;
      hovered = true;
      const r = art.getBoundingClientRect();
      const px = clamp((e.clientX - r.left) / (r.width || 1), 0, 1) - 0.5;
      const py = clamp((e.clientY - r.top) / (r.height || 1), 0, 1) - 0.5;
      tiltY.to(px * 12);
      tiltX.to(-py * 10);
      if (square) {
        depth.to(3.5);
        drift.active = true;
      }
    });
    card.addEventListener("pointerleave", () => {
      hovered = false;
      tiltX.to(0);
      tiltY.to(0);
      depth.to(0);
      drift.active = false;
      scheduleDraw(item);
    });
  });
})(typeof window !== "undefined" ? window : globalThis);
