// Saving the whole board a short moment after the last change, one save at a time: changes made
// while a save is out wait as one, and only the board as it is then goes, so that a pen stroke
// never becomes a train of writes of the whole board.
export const SAVE_AFTER_MS = 400;

// `send(items)` answers a promise; `board()` is the list as it stands; `failed(error)` is told.
export function saver(send, board, failed, after = SAVE_AFTER_MS) {
  let timer = 0;
  let dirty = false;
  let flying = null;

  function go() {
    clearTimeout(timer);
    timer = 0;
    if (flying || !dirty) return flying || Promise.resolve();
    dirty = false;
    flying = Promise.resolve()
      .then(() => send(board()))
      .catch(failed)
      .finally(() => {
        flying = null;
        if (dirty && !timer) go();
      });
    return flying;
  }

  return {
    changed() {
      dirty = true;
      clearTimeout(timer);
      timer = setTimeout(go, after);
    },
    // Whatever is pending saved now; resolves once nothing is left to save.
    async flush() {
      while (dirty || flying) {
        if (flying) await flying;
        else await go();
      }
    },
    pending: () => dirty || !!flying,
  };
}
