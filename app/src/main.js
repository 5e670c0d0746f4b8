// The smallest main page: the simulator's status from the "state" events, and the whole state on
// demand through get_state. The shell puts its global object into the page before any script runs.
const shell = window.__TAILBEACON__;
const sim = document.getElementById("sim");
const problem = document.getElementById("problem");

function show(state) {
  if (state && typeof state.sim === "string") sim.value = state.sim;
}

function fail(error) {
  problem.hidden = false;
  problem.textContent = String(error);
}

function ask() {
  problem.hidden = true;
  return shell.core.invoke("get_state").then(show, fail);
}

if (shell) {
  shell.event.listen("state", (event) => show(event.payload));
  document.getElementById("ask").addEventListener("click", ask);
  ask();
} else {
  fail("This page runs inside Tailbeacon.");
}
