// A stand-in for the global object the shell puts into every page, window.__TAILBEACON__:
//   core.invoke(cmd, args, options) -> Promise, answered from canned answers ({ok: value} or
//   {error: text}); a raw call (args as bytes) is logged as {cmd, args: null, bytes: [...],
//   headers: options.headers};
//   event.listen(name, handler) -> Promise of unlisten, the handler getting {event, payload};
//   event.emit / emitTo, and window.getCurrentWindow() whose label comes from the page's address
//   (?label=panel; "main" without one). Every call is logged in window.__standin.calls, listening
//   and invoking in order in window.__standin.order, and window.__standin.fire(name, payload)
//   delivers an event as the native side would. A canned answer {wait: true} holds the call until
//   window.__standin.settle(cmd, {ok} or {error}); one set from the page through
//   window.__standin.answer may be a function of the call's args that gives one. `shots`, when
//   given, is the base address of the screenshots' pictures the shell names; `version`, when
//   given, is what app.getVersion() answers.

// Runs in the page, before its own scripts, with the test's canned answers.
function install(answers, shots, version) {
  const label = new URLSearchParams(location.search).get("label") || "main";
  const calls = [];
  const order = [];
  const listeners = new Map();
  const held = [];
  let nextId = 1;

  const outcome = (canned) => {
    if (canned && Object.prototype.hasOwnProperty.call(canned, "error")) return Promise.reject(canned.error);
    return Promise.resolve(canned && canned.ok !== undefined ? structuredClone(canned.ok) : null);
  };

  const isBytes = (value) => value instanceof ArrayBuffer || ArrayBuffer.isView(value);

  function answer(cmd, args, options) {
    if (isBytes(args)) {
      const view = args instanceof ArrayBuffer ? new Uint8Array(args) : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      calls.push({ cmd, args: null, bytes: Array.from(view), headers: { ...((options && options.headers) || {}) } });
    } else {
      calls.push({ cmd, args: args === undefined ? null : JSON.parse(JSON.stringify(args)) });
    }
    order.push("invoke " + cmd);
    const canned = Object.prototype.hasOwnProperty.call(answers, cmd) ? answers[cmd] : undefined;
    if (canned === undefined) return Promise.reject(`no answer for ${cmd}`);
    if (canned && canned.wait) return new Promise((resolve) => held.push({ cmd, resolve }));
    return outcome(typeof canned === "function" ? canned(args) : canned);
  }

  function deliver(name, payload) {
    for (const handler of [...(listeners.get(name) || new Map()).values()]) {
      handler({ event: name, id: nextId++, payload: structuredClone(payload) });
    }
  }

  const currentWindow = new Proxy(
    { label },
    {
      get(target, prop) {
        if (prop in target) return target[prop];
        if (typeof prop !== "string" || prop === "then") return undefined;
        return (...args) => answer("window:" + prop, args);
      },
    },
  );

  window.__TAILBEACON__ = Object.freeze({
    core: Object.freeze({ invoke: (cmd, args, options) => answer(cmd, args, options) }),
    event: Object.freeze({
      listen(name, handler) {
        order.push("listen " + name);
        if (!listeners.has(name)) listeners.set(name, new Map());
        const id = nextId++;
        listeners.get(name).set(id, handler);
        return Promise.resolve(() => listeners.get(name).delete(id));
      },
      emit(name, payload) {
        calls.push({ cmd: "event:emit", args: { name, payload } });
        deliver(name, payload);
        return Promise.resolve();
      },
      emitTo(target, name, payload) {
        calls.push({ cmd: "event:emitTo", args: { target, name, payload } });
        if (target === label) deliver(name, payload);
        return Promise.resolve();
      },
    }),
    window: Object.freeze({ getCurrentWindow: () => currentWindow }),
    ...(shots ? { shots } : {}),
    ...(version ? { app: Object.freeze({ getVersion: () => Promise.resolve(version) }) } : {}),
  });

  window.__standin = {
    calls,
    order,
    fire: deliver,
    settle(cmd, result) {
      const at = held.findIndex((h) => h.cmd === cmd);
      if (at < 0) throw new Error(`no held call of ${cmd}`);
      const [h] = held.splice(at, 1);
      h.resolve(outcome(result));
    },
    answer(cmd, result) {
      answers[cmd] = result;
    },
    listening: (name) => (listeners.get(name) || new Map()).size,
  };
}

export function standinScript(answers = {}, shots = null, version = null) {
  return `(${install.toString()})(${JSON.stringify(answers)}, ${JSON.stringify(shots)}, ${JSON.stringify(version)});`;
}
