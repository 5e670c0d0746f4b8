// Plays the airport card for the weather scene: the card module with either the real scene or a
// recording stand-in whose scenes hold a real WebGL2 context and lose it when destroyed.
import * as card from "./wxscene/wxcard.js";

window.card = card;
window.made = [];
window.fakeLoad = () =>
  Promise.resolve({
    createScene(canvas, opts) {
      const gl = canvas.getContext("webgl2");
      const rec = { opts, sets: [], frames: 0, destroyed: false };
      window.made.push(rec);
      return {
        set: (o) => rec.sets.push(o),
        frame: () => rec.frames++,
        destroy: () => {
          rec.destroyed = true;
          if (!gl.isContextLost()) gl.getExtension("WEBGL_lose_context").loseContext();
        },
      };
    },
  });
window.cardReady = true;
