// The shell's global object, as every module reaches it. Outside the program (a page opened on its
// own) there is none: calls are refused and nothing is heard.
const shell = window.__TAILBEACON__ || null;

export const inProgram = !!shell;

// `args` may be bytes (an ArrayBuffer or a typed array): they go as the call's raw body, with
// `options.headers` as its request headers.
export function invoke(command, args, options) {
  if (!shell) return Promise.reject("This page runs inside Tailbeacon");
  return options === undefined ? shell.core.invoke(command, args) : shell.core.invoke(command, args, options);
}

// Listens to a native event; `fn` gets its payload. Answers the function that stops listening.
export function listen(event, fn) {
  if (!shell) return Promise.resolve(() => {});
  return shell.event.listen(event, (e) => fn(e.payload));
}

export function emit(event, payload) {
  if (!shell) return Promise.resolve();
  return shell.event.emit(event, payload);
}

export function emitTo(target, event, payload) {
  if (!shell) return Promise.reject("This page runs inside Tailbeacon");
  return shell.event.emitTo(target, event, payload);
}

// The flight monitor's page has no window of the program's.
export function currentWindow() {
  return shell && shell.window ? shell.window.getCurrentWindow() : null;
}

export function windowLabel() {
  return shell && shell.window ? shell.window.getCurrentWindow().label : "main";
}

export function appVersion() {
  return shell && shell.app ? shell.app.getVersion() : Promise.resolve("");
}

// What the page's global object says the pictures' base is (the flight monitor's page sets one).
export function shotsBase() {
  return shell && typeof shell.shots === "string" ? shell.shots : null;
}
