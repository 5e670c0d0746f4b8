// The global object window.__TAILBEACON__, which the shell puts into every page before the page's
// own scripts run. The shell calls this function with the window's own values, as JSON: {label}.
((values) => {
  "use strict";
  if (window.__TAILBEACON__) return;
  const { label } = values;
  const handler = window.webkit.messageHandlers.tailbeacon;
  const isBytes = (value) => value instanceof ArrayBuffer || ArrayBuffer.isView(value);

  // A call with a raw body, answered as a response.
  function post(command, init) {
    return fetch("ipc://localhost/" + encodeURIComponent(command), { method: "POST", ...init })
      .then((response) => response.text().then((text) => {
        if (response.ok) return JSON.parse(text);
        // A refusal that carries a value comes as JSON; a sentence comes as plain text.
        const type = response.headers.get("Content-Type") || "";
        throw type.startsWith("application/json") ? JSON.parse(text) : text;
      }));
  }

  function invoke(command, args, options) {
    command = String(command);
    if (isBytes(args)) return post(command, { body: args, headers: (options && options.headers) || {} });
    let text;
    try {
      text = JSON.stringify(args === undefined ? {} : args);
    } catch (error) {
      return Promise.reject(String(error));
    }
    return handler.postMessage([command, text]).then((reply) => {
      const mark = reply.charAt(0);
      if (mark === "1") return JSON.parse(reply.slice(1));
      // A long answer is held for the page to fetch.
      if (mark === "3") return post("plugin:reply|" + reply.slice(1));
      throw mark === "2" ? JSON.parse(reply.slice(1)) : reply.slice(1);
    });
  }

  // Handlers are kept here; the native side learns which events this page wants, and sends no other.
  const handlers = new Map();
  let nextId = 1;

  function listen(event, handler) {
    event = String(event);
    const id = nextId++;
    handlers.set(id, { event, handler });
    return invoke("plugin:event|listen", { event, eventId: id }).then(
      () => () => {
        if (handlers.delete(id)) invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
      },
      (error) => {
        handlers.delete(id);
        throw error;
      });
  }

  function once(event, handler) {
    let fired = false;
    let stop = () => {};
    return listen(event, (e) => {
      if (fired) return;
      fired = true;
      stop();
      handler(e);
    }).then((unlisten) => {
      stop = unlisten;
      if (fired) unlisten();
      return unlisten;
    });
  }

  function deliver(event, payload) {
    for (const [id, entry] of Array.from(handlers)) {
      if (entry.event !== event) continue;
      try {
        entry.handler({ event, id, payload });
      } catch (error) {
        (window.reportError || console.error)(error);
      }
    }
  }

  const nothing = () => {};
  const emit = (event, payload) =>
    invoke("plugin:event|emit", { event: String(event), payload: payload === undefined ? null : payload })
      .then(nothing);
  const emitTo = (target, event, payload) =>
    invoke("plugin:event|emit_to", {
      target: String(target), event: String(event), payload: payload === undefined ? null : payload,
    }).then(nothing);

  const current = { label };
  const windowCalls = {
    minimize: "minimize", toggleMaximize: "toggle_maximize", internalToggleMaximize: "internal_toggle_maximize",
    close: "close", show: "show", setFocus: "set_focus", startDragging: "start_dragging",
    isMaximized: "is_maximized", isMinimized: "is_minimized", isFocused: "is_focused", isVisible: "is_visible",
    isFullscreen: "is_fullscreen", isDecorated: "is_decorated", isResizable: "is_resizable",
    innerSize: "inner_size", outerSize: "outer_size", innerPosition: "inner_position",
    outerPosition: "outer_position", scaleFactor: "scale_factor", title: "title", theme: "theme",
  };
  for (const [method, name] of Object.entries(windowCalls)) {
    current[method] = () => invoke("plugin:window|" + name);
  }
  current.onResized = (handler) => listen("tailbeacon://resize", handler);
  Object.freeze(current);

  const api = {
    core: Object.freeze({ invoke }),
    event: Object.freeze({ listen, once, emit, emitTo }),
    window: Object.freeze({ getCurrentWindow: () => current }),
    app: Object.freeze({
      getName: () => invoke("plugin:app|name"),
      getVersion: () => invoke("plugin:app|version"),
      getIdentifier: () => invoke("plugin:app|identifier"),
    }),
  };
  Object.defineProperty(api, "__deliver", { value: deliver });
  Object.defineProperty(window, "__TAILBEACON__", { value: Object.freeze(api) });

  const dragRegion = "data-tailbeacon-drag-region";
  window.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute(dragRegion)) return;
    e.preventDefault();
    const name = e.detail === 2 ? "internal_toggle_maximize" : "start_dragging";
    invoke("plugin:window|" + name).catch(nothing);
  }, true);
})
