// Whether the panel is popped out into a window of its own just now.
let out = false;

export function popped() {
  return out;
}

export function setPopped(on) {
  out = !!on;
}
