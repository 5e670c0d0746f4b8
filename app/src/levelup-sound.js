// Whether the level-up plays its sound: on unless the pilot turned it off.
import { preference } from "./reset.js";

const KEY = "tbn.levelSound";

export function soundOn() {
  try {
    return localStorage.getItem(KEY) !== "0";
  } catch {
    return true;
  }
}

export function setSoundOn(on) {
  try {
    localStorage.setItem(KEY, on ? "1" : "0");
  } catch {
    // Kept for no one: the next start plays it again.
  }
}

preference({ name: "Sound with the level-up", get: soundOn, set: setSoundOn, fallback: true, keys: [KEY] });
