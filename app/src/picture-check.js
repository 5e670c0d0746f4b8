// The picture check: a picked picture is looked at by the page's own picture filter (NSFWJS with its
// MobileNetV2 model, carried among the assets and loaded the first time a picture is checked), then
// cut to the crop and the size it goes up at and encoded. Nothing leaves the page here.

const TYPE = "image/jpeg";
const QUALITY = 0.9;
// The filter looks at a copy this big at most; it scales what it's given to 224 px anyway.
const LOOK_PX = 448;

// The filter's scripts, in the order they must run: the model and its weights register themselves
// as globals that the library then takes.
const SCRIPTS = [
  new URL("./vendor/nsfwjs/mobilenet_v2/model.min.js", import.meta.url),
  new URL("./vendor/nsfwjs/mobilenet_v2/group1-shard1of1.min.js", import.meta.url),
  new URL("./vendor/nsfwjs/nsfwjs.min.js", import.meta.url),
];

export const NOT_A_PICTURE = "That file isn't a picture this can read";
export const NOT_FOR_EVERYONE = "That picture can't go up: it doesn't look right for everyone";
export const NO_FILTER = "The picture couldn't be checked: try again";
export const NOT_MADE = "The picture couldn't be made ready to go up";

// Whether the filter's verdict keeps a picture back: pornographic (photo or drawing) on balance,
// or very probably sexual.
export function keptBack(predictions) {
  const p = (name) => predictions.find((c) => c && c.className === name)?.probability || 0;
  return p("Porn") + p("Hentai") >= 0.5 || p("Sexy") >= 0.8;
}

function script(address) {
  return new Promise((resolve, reject) => {
    const tag = document.createElement("script");
    tag.src = address.href;
    tag.async = false;
    tag.onload = resolve;
    tag.onerror = () => reject(new Error(`${address.pathname} didn't load`));
    document.head.append(tag);
  });
}

let filter = null;

// The loaded model, asked for once; a failure is forgotten so the next picture tries again.
function model() {
  if (!filter) {
    filter = (async () => {
      for (const address of SCRIPTS) await script(address);
      return window.nsfwjs.load("MobileNetV2");
    })();
    filter.catch((error) => {
      filter = null;
      console.warn("picture check: the filter didn't load:", error && error.message ? error.message : String(error));
    });
  }
  return filter;
}

function canvas(width, height) {
  const c = document.createElement("canvas");
  c.width = Math.max(1, Math.round(width));
  c.height = Math.max(1, Math.round(height));
  return c;
}

function cut(bitmap, crop, width, height) {
  const out = canvas(width, height);
  const g = out.getContext("2d");
  g.imageSmoothingQuality = "high";
  g.drawImage(bitmap, crop.x, crop.y, crop.width, crop.height, 0, 0, out.width, out.height);
  return out;
}

// Checks `file` (a Blob) and answers it cut to `crop` (picture pixels; the whole picture when
// absent) at `width` × `height`, as {bytes, type}. Fails with a sentence.
export async function picture(file, { width, height, crop }) {
  let bitmap;
  try {
    bitmap = await createImageBitmap(file);
  } catch {
    throw NOT_A_PICTURE;
  }
  try {
    const part = crop || { x: 0, y: 0, width: bitmap.width, height: bitmap.height };
    const look = Math.min(1, LOOK_PX / Math.max(part.width, part.height));
    let predictions;
    try {
      predictions = await (await model()).classify(cut(bitmap, part, part.width * look, part.height * look));
    } catch {
      throw NO_FILTER;
    }
    if (keptBack(predictions)) throw NOT_FOR_EVERYONE;
    const blob = await new Promise((resolve) => cut(bitmap, part, width, height).toBlob(resolve, TYPE, QUALITY));
    if (!blob) throw NOT_MADE;
    return { bytes: new Uint8Array(await blob.arrayBuffer()), type: blob.type || TYPE };
  } finally {
    bitmap.close();
  }
}
