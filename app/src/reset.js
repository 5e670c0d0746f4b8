// Every preference of the program, registered once by the module that keeps it, so that Settings
// can put them all back to how they came and undo that for a while after.
const registry = [];

// entry: {name, get, set, fallback, keys}. `get` may answer null (not known yet); `get` and `set`
// may be asynchronous; `keys` are the web-storage keys the preference is kept under.
export function preference(entry) {
  registry.push(entry);
}

export function preferences() {
  return registry.map(({ name, fallback, keys }) => ({ name, fallback, keys: keys || [] }));
}

function storedNow(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return undefined;
  }
}

function putBack(key, value) {
  if (value === undefined) return;
  try {
    if (value === null) localStorage.removeItem(key);
    else localStorage.setItem(key, value);
  } catch {
    // Storage that refuses leaves the key as it is.
  }
}

const copy = (value) => (value === undefined ? value : structuredClone(value));

export async function resetAll() {
  const kept = [];
  for (const p of registry) {
    let value;
    try {
      value = await p.get();
    } catch {
      value = null;
    }
    if (value === null || value === undefined) continue;
    kept.push({ p, value: copy(value), keys: (p.keys || []).map((key) => [key, storedNow(key)]) });
  }
  const failed = [];
  for (const { p } of kept) {
    try {
      await p.set(copy(p.fallback));
    } catch {
      failed.push(p.name);
    }
  }
  const undo = async () => {
    const notBack = [];
    for (const { p, value, keys } of kept) {
      try {
        await p.set(copy(value));
      } catch {
        notBack.push(p.name);
      }
      for (const [key, was] of keys) putBack(key, was);
    }
    return notBack;
  };
  return { failed, undo };
}
