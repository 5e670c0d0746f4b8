// The level-up over the whole window: shown once each time the signed-in account's level rises while
// the page is open. The first level a page sees for an account is where it starts, not a rise.
import { levelBadgeElement } from "./levels.js";
import { soundOn } from "./levelup-sound.js";
import { still } from "./perf.js";

// The bands of the badge, one a tier of levels.js: tint, glow, deep, rim, the number's shade.
const BANDS = [
  ["#5b8def", "#9fc0ff", "#1d3f8f", "#c9dcff", "#0f2559"],
  ["#3fb37f", "#8fe0b8", "#15603d", "#c4f2da", "#0b3a24"],
  ["#e0a030", "#ffd27a", "#8a5a0c", "#ffe8b8", "#4f3306"],
  ["#d0567a", "#ff9fbb", "#7d1f3b", "#ffd0de", "#4a0f22"],
  ["#8a5cf0", "#c6a8ff", "#43229a", "#e2d6ff", "#25125a"],
];
const TIERS = [10, 25, 50, 100];
const SHOWN_MS = 3200;
const STILL_MS = 4000;

let account = null;
let level = null;
let showing = null;

function band(n) {
  return BANDS[TIERS.filter((t) => n >= t).length];
}

function chime() {
  if (!soundOn()) return;
  try {
    const audio = new AudioContext();
    const start = audio.currentTime;
    [523.25, 659.25, 783.99, 1046.5].forEach((hz, i) => {
      const tone = audio.createOscillator();
      const gain = audio.createGain();
      tone.type = "triangle";
      tone.frequency.value = hz;
      const at = start + i * 0.09;
      gain.gain.setValueAtTime(0, at);
      gain.gain.linearRampToValueAtTime(0.12, at + 0.02);
      gain.gain.exponentialRampToValueAtTime(0.0001, at + 0.6);
      tone.connect(gain).connect(audio.destination);
      tone.start(at);
      tone.stop(at + 0.65);
    });
    setTimeout(() => audio.close(), 1200);
  } catch {
    // No sound to be had: the level-up shows all the same.
  }
}

function dismiss(overlay) {
  if (showing !== overlay) return;
  showing = null;
  overlay.remove();
}

function choreograph(overlay) {
  const badge = overlay.querySelector(".lu-badge");
  const words = overlay.querySelector(".lu-words");
  const fading = overlay.animate([{ opacity: 0 }, { opacity: 1, offset: 0.12 }, { opacity: 1, offset: 0.85 }, { opacity: 0 }], {
    duration: SHOWN_MS,
    easing: "ease-out",
  });
  badge.animate(
    [
      { transform: "scale(0.2) rotate(-25deg)", opacity: 0 },
      { transform: "scale(1.18) rotate(6deg)", opacity: 1, offset: 0.45 },
      { transform: "scale(1) rotate(0)", opacity: 1 },
    ],
    { duration: 900, easing: "cubic-bezier(0.2, 0.9, 0.3, 1.2)", fill: "backwards" },
  );
  words.animate(
    [
      { transform: "translateY(16px)", opacity: 0 },
      { transform: "translateY(0)", opacity: 1 },
    ],
    { duration: 500, delay: 450, easing: "ease-out", fill: "backwards" },
  );
  fading.finished.then(
    () => dismiss(overlay),
    () => {},
  );
}

function show(n) {
  if (showing) dismiss(showing);
  const [tint, glow, deep, rim, numDeep] = band(n);
  const overlay = document.createElement("div");
  overlay.className = "lu is-arming";
  overlay.setAttribute("role", "status");
  overlay.setAttribute("aria-live", "polite");
  for (const [name, value] of [
    ["--lu-tint", tint],
    ["--lu-glow", glow],
    ["--lu-deep", deep],
    ["--lu-rim", rim],
    ["--lu-num-deep", numDeep],
    ["--lu-cy", "42%"],
  ]) {
    overlay.style.setProperty(name, value);
  }
  const quiet = still("motion").matches;
  overlay.classList.toggle("is-still", quiet);
  const part = (tag, className, ...children) => {
    const node = document.createElement(tag);
    node.className = className;
    node.append(...children);
    return node;
  };
  overlay.append(
    part("div", "lu-rays"),
    part("div", "lu-badge", levelBadgeElement(n, "lu-level")),
    part("p", "lu-words", `Level ${n}`),
  );
  overlay.addEventListener("click", () => dismiss(overlay));
  document.body.append(overlay);
  showing = overlay;
  requestAnimationFrame(() => overlay.classList.remove("is-arming"));
  if (quiet) setTimeout(() => dismiss(overlay), STILL_MS);
  else choreograph(overlay);
  chime();
}

export function render(state) {
  const now = state?.account?.account;
  const n = Number(now?.level);
  if (!now || !Number.isInteger(n) || n < 1) {
    if (!now) [account, level] = [null, null];
    return;
  }
  if (now.handle !== account) {
    [account, level] = [now.handle, n];
    return;
  }
  if (n > level) show(n);
  level = n;
}
