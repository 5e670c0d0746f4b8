// The 3D plane in Chromium (SwiftShader WebGL): the script time of one frame of its layer (the
// fade, the matrices and the draw issued) on a stand-in map, and the first model of the 777-300ER
// with its maps, each in a fresh page. Reported, not judged: the aims are under 0.5 ms a frame
// (median) and under 150 ms for the first model with its maps.
import { HUNG_MS } from "../tests/web/support/browser.mjs";
import { launch, quantile } from "./support/main-page.mjs";

const FRAMES = 300;
const WARM = 30;
const FIRSTS = 8;

const { server, browser, close } = await launch();
try {
  const firsts = [];
  for (let i = 0; i < FIRSTS; i++) {
    const page = await browser.newPage();
    page.setDefaultTimeout(HUNG_MS);
    await page.goto(server.url + "wxplanes.html");
    // The modules fetched first, so that only the making is timed.
    firsts.push(
      await page.evaluate(async () => {
        const [M, P] = await Promise.all([import("/plane3d/model.js"), import("/plane3d/paint.js")]);
        const t0 = performance.now();
        const model = M.modelFor("b77w");
        const T = M.figuresFor("b77w");
        P.detailMap(T);
        P.cockpitMap(T);
        P.shadowMap(model);
        return performance.now() - t0;
      }),
    );
    await page.close();
  }

  const page = await browser.newPage({ viewport: { width: 1280, height: 820 } });
  page.setDefaultTimeout(HUNG_MS);
  await page.goto(server.url + "wxplanes.html");
  const ms = await page.evaluate(
    async ([frames, warm]) => {
      const { plane3d } = await import("/plane3d/layer.js");
      const canvas = document.createElement("canvas");
      canvas.width = 1280;
      canvas.height = 820;
      document.body.append(canvas);
      const gl = canvas.getContext("webgl2", { premultipliedAlpha: true });
      const at = [174.79, -37.01];
      const s = 2;
      const cos = Math.cos((at[1] * Math.PI) / 180);
      const k = 1 / (40075016.686 * cos);
      let requested = 0;
      // Straight down on the place, `s` px a metre; model metres east, up and south.
      const map = {
        transform: {
          worldSize: 40075016.686 * s,
          getMatrixForModel: () => new Float64Array([k, 0, 0, 0, 0, k, 0, 0, 0, 0, k, 0, 0, 0, 0, 1]),
        },
        project: ([lon, lat]) => ({ x: 640 + (lon - at[0]) * 111320 * cos * s, y: 410 - (lat - at[1]) * 110540 * s }),
        getCanvas: () => canvas,
        getPixelRatio: () => 1,
        triggerRepaint: () => requested++,
      };
      const l = plane3d({ sun: () => [0, 10] });
      l.layer.onAdd(map, gl);
      const marker = document.createElement("div");
      marker.append(document.createElement("span"));
      l.set({ at, heading: 30, code: "B77W", kind: "wide", callsign: "ANZ1", onGround: true, marker });
      await new Promise((resolve) => {
        const check = () => (l.state().type ? resolve() : setTimeout(check, 20));
        check();
      });
      const proj = new Float64Array([0.002 * 40075016.686 * cos, 0, 0, 0, 0, 0, -0.01, 0, 0, -0.002 * 40075016.686 * cos, 0, 0, 0, 0, 0.5, 1]);
      const args = { defaultProjectionData: { mainMatrix: proj } };
      const out = [];
      for (let i = 0; i < warm + frames; i++) {
        l.place([at[0] + i * 1e-7, at[1]], 30 + (i % 2) * 0.1, marker);
        const t0 = performance.now();
        l.layer.render(gl, args);
        if (i >= warm) out.push(performance.now() - t0);
      }
      gl.finish();
      if (l.state().broken) throw new Error("the layer broke");
      return out;
    },
    [FRAMES, WARM],
  );
  console.log(`3D plane frame (${FRAMES} frames, script time, aim under 0.5 ms): median ${quantile(ms, 0.5).toFixed(3)} ms, 90th ${quantile(ms, 0.9).toFixed(3)} ms`);
  console.log(`777-300ER first model with its maps (${FIRSTS} fresh pages, aim under 150 ms): median ${quantile(firsts, 0.5).toFixed(1)} ms, 90th ${quantile(firsts, 0.9).toFixed(1)} ms`);
} finally {
  await close();
}
