// How solid the popped-out panel's background is, in percent: set on the panel's own bar, kept in
// web storage so that it lasts and the reset finds it.
import { kept } from "./shared.js";

export const POP_OPACITY = "tbn.pop-opacity";
export const POP_OPACITY_DEFAULT = 94;

export function popOpacity() {
  const text = kept(POP_OPACITY);
  const n = Number(text);
  return text !== null && Number.isFinite(n) && n >= 20 && n <= 100 ? n : POP_OPACITY_DEFAULT;
}
