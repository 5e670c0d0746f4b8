// A stand-in for an experimental feature's module: it marks the root while started.
export function start() {
  document.documentElement.classList.add("probe-started");
}

export function stop() {
  document.documentElement.classList.remove("probe-started");
}
