// Whether the page is in sight: a hidden or minimised window is not.
export function outOfSight() {
  return document.visibilityState === "hidden";
}
