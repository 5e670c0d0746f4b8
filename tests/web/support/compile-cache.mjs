// Each page test file is a Node process of its own that loads Playwright, whose one 3.5 MB bundle
// V8 compiles afresh each time: over the suite, seconds of CPU on a two-core machine. The bundle's
// compiled code is kept on disk and handed back to V8, which checks it against the source and its
// own version and compiles as before when it doesn't fit.
import crypto from "node:crypto";
import fs from "node:fs";
import Module from "node:module";
import path from "node:path";
import vm from "node:vm";

export function keepCompiledCode(dir, wanted = (file) => file.includes(`${path.sep}playwright-core${path.sep}`)) {
  const compile = Module.prototype._compile;
  Module.prototype._compile = function (content, filename) {
    if (!wanted(filename)) return compile.call(this, content, filename);
    const hash = crypto.createHash("sha256").update(`${process.version}\0${filename}\0`).update(content).digest("hex");
    const kept = path.join(dir, hash.slice(0, 32));
    let cachedData;
    try {
      cachedData = fs.readFileSync(kept);
    } catch {
      // Not kept yet: compiled as usual, and kept below.
    }
    const script = new vm.Script(Module.wrap(content), { filename, cachedData, importModuleDynamically: vm.constants.USE_MAIN_CONTEXT_DEFAULT_LOADER });
    const wrapper = script.runInThisContext({ displayErrors: true });
    if (!cachedData || script.cachedDataRejected) keep(kept, script);
    const require = Module.createRequire(filename);
    return wrapper.call(this.exports, this.exports, require, this, filename, path.dirname(filename));
  };
}

// Written once the bundle has run, so that the functions it ran are kept compiled too; through a
// file of this process's own, renamed into place, as other files' processes may keep it at once.
function keep(file, script) {
  process.once("exit", () => {
    try {
      fs.mkdirSync(path.dirname(file), { recursive: true });
      const part = `${file}.${process.pid}`;
      fs.writeFileSync(part, script.createCachedData());
      fs.renameSync(part, file);
    } catch {
      // Compiled afresh next time.
    }
  });
}
