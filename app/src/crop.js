// The crop dialog: the pilot places a picked picture in a frame of the size it will go up at, by
// dragging it and zooming in. Answers the part of the picture chosen, in the picture's own pixels,
// or null when the pilot cancels. The picture never leaves the page here.
import { formDialog, putText } from "./shared.js";

const MOST_ZOOM = 4;
const FRAME_MOST_PX = 480;
const KEY_STEP_PX = 10;

// The biggest part of a w × h picture with the frame's aspect, centred.
export function coverCrop(w, h, aspect) {
  const width = Math.min(w, h * aspect);
  const height = width / aspect;
  return { x: (w - width) / 2, y: (h - height) / 2, width, height };
}

// The crop moved by (dx, dy) picture pixels and kept inside the picture.
export function moveCrop(crop, dx, dy, w, h) {
  const x = Math.min(Math.max(crop.x + dx, 0), w - crop.width);
  const y = Math.min(Math.max(crop.y + dy, 0), h - crop.height);
  return { ...crop, x, y };
}

// The crop at `zoom` (1: the whole cover, up to MOST_ZOOM) about its present middle, kept inside.
export function zoomCrop(crop, zoom, w, h, aspect) {
  const cover = coverCrop(w, h, aspect);
  const z = Math.min(Math.max(zoom, 1), MOST_ZOOM);
  const width = cover.width / z;
  const height = width / aspect;
  const middle = { x: crop.x + crop.width / 2, y: crop.y + crop.height / 2 };
  return moveCrop({ x: middle.x - width / 2, y: middle.y - height / 2, width, height }, 0, 0, w, h);
}

function loaded(picture) {
  const address = URL.createObjectURL(picture);
  const image = new Image();
  image.decoding = "async";
  image.alt = "";
  image.src = address;
  return image.decode().then(
    () => ({ image, address }),
    () => {
      URL.revokeObjectURL(address);
      throw "That file isn't a picture this can show";
    },
  );
}

// Places `picture` (a Blob) in a `width` × `height` frame. `title` heads the dialog, `save` is the
// button that takes the crop.
export async function position(picture, { width, height, title = "Place the picture", save = "Save" }) {
  const { image, address } = await loaded(picture);
  const w = image.naturalWidth;
  const h = image.naturalHeight;
  const aspect = width / height;
  let crop = coverCrop(w, h, aspect);
  let zoom = 1;

  const { dialog, form, close, cancelled } = formDialog(
    "crop-dialog",
    "crop-title",
    `<form method="dialog"><h2 id="crop-title"></h2>` +
      `<div class="crop-frame" tabindex="0" aria-label="The picture: drag it, or move it with the arrow keys"></div>` +
      `<label class="crop-zoom"><span class="m3-icon" aria-hidden="true">zoom_in</span>` +
      `<input type="range" min="1" max="${MOST_ZOOM}" step="0.01" value="1" aria-label="Zoom" /></label>` +
      `<div class="m3-dialog-actions"><button class="m3-btn" type="button" data-cancel>Cancel</button>` +
      `<button class="m3-btn filled" type="submit"></button></div></form>`,
  );
  putText(form.querySelector("h2"), title);
  putText(form.querySelector("[type=submit]"), save);
  const frame = form.querySelector(".crop-frame");
  const slider = form.querySelector("input[type=range]");
  frame.style.aspectRatio = `${width} / ${height}`;
  frame.style.width = `min(${FRAME_MOST_PX}px, 100%)`;
  image.className = "crop-picture";
  image.draggable = false;
  frame.append(image);

  // Screen pixels to picture pixels at the present zoom.
  const perPixel = () => crop.width / (frame.clientWidth || 1);
  const place = () => {
    const scale = 1 / perPixel();
    image.style.width = `${w * scale}px`;
    image.style.height = `${h * scale}px`;
    image.style.transform = `translate(${-crop.x * scale}px, ${-crop.y * scale}px)`;
  };

  let drag = null;
  frame.addEventListener("pointerdown", (e) => {
    drag = { x: e.clientX, y: e.clientY };
    frame.setPointerCapture(e.pointerId);
  });
  frame.addEventListener("pointermove", (e) => {
    if (!drag) return;
    const k = perPixel();
    crop = moveCrop(crop, (drag.x - e.clientX) * k, (drag.y - e.clientY) * k, w, h);
    drag = { x: e.clientX, y: e.clientY };
    place();
  });
  const letGo = () => (drag = null);
  frame.addEventListener("pointerup", letGo);
  frame.addEventListener("pointercancel", letGo);
  frame.addEventListener("keydown", (e) => {
    const arrows = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    if (!arrows[e.key]) return;
    e.preventDefault();
    const k = perPixel() * KEY_STEP_PX;
    crop = moveCrop(crop, arrows[e.key][0] * k, arrows[e.key][1] * k, w, h);
    place();
  });
  const zoomTo = (z) => {
    zoom = Math.min(Math.max(z, 1), MOST_ZOOM);
    crop = zoomCrop(crop, zoom, w, h, aspect);
    slider.value = String(zoom);
    place();
  };
  slider.addEventListener("input", () => zoomTo(Number(slider.value)));
  frame.addEventListener(
    "wheel",
    (e) => {
      e.preventDefault();
      zoomTo(zoom * Math.exp(-e.deltaY / 500));
    },
    { passive: false },
  );
  const sized = new ResizeObserver(place);
  sized.observe(frame);

  const chosen = new Promise((resolve) => {
    form.addEventListener("submit", (e) => {
      e.preventDefault();
      close();
      resolve({ ...crop });
    });
    cancelled.then(() => resolve(null));
  });
  dialog.showModal();
  frame.focus();
  const answer = await chosen;
  sized.disconnect();
  URL.revokeObjectURL(address);
  return answer;
}
