// Icons the map colours by their layer: a shape drawn white on a square canvas turned into the
// signed distance field MapLibre expects of an image added with `sdf: true`.

const FAR = 1e20;
export const SDF_REACH_PX = 8;
const CUTOFF = 0.25;

// Felzenszwalb and Huttenlocher's one-dimensional squared distance transform, in place over
// `n` values of `grid` from `offset` by `stride`.
function edt1d(grid, offset, stride, n, f, v, z) {
  for (let q = 0; q < n; q++) f[q] = grid[offset + q * stride];
  v[0] = 0;
  z[0] = -Infinity;
  z[1] = Infinity;
  let k = 0;
  for (let q = 1; q < n; q++) {
    let s;
    do {
      const r = v[k];
      s = (f[q] - f[r] + q * q - r * r) / (q - r) / 2;
    } while (s <= z[k] && --k > -1);
    k++;
    v[k] = q;
    z[k] = s;
    z[k + 1] = Infinity;
  }
  for (let q = 0, j = 0; q < n; q++) {
    while (z[j + 1] < q) j++;
    const r = v[j];
    grid[offset + q * stride] = f[r] + (q - r) * (q - r);
  }
}

function edt(grid, size) {
  const f = new Float64Array(size);
  const v = new Uint16Array(size);
  const z = new Float64Array(size + 1);
  for (let x = 0; x < size; x++) edt1d(grid, x, size, size, f, v, z);
  for (let y = 0; y < size; y++) edt1d(grid, y * size, 1, size, f, v, z);
}

// The field of what was drawn on `g` (a 2D context of a `size` square canvas), as ImageData.
export function sdf(g, size) {
  const image = g.getImageData(0, 0, size, size);
  const outside = new Float64Array(size * size);
  const inside = new Float64Array(size * size);
  for (let i = 0; i < size * size; i++) {
    const a = image.data[i * 4 + 3] / 255;
    const d = 0.5 - a;
    outside[i] = a === 0 ? FAR : d > 0 ? d * d : 0;
    inside[i] = a === 1 ? FAR : d < 0 ? d * d : 0;
  }
  edt(outside, size);
  edt(inside, size);
  for (let i = 0; i < size * size; i++) {
    const distance = Math.sqrt(outside[i]) - Math.sqrt(inside[i]);
    image.data[i * 4] = image.data[i * 4 + 1] = image.data[i * 4 + 2] = 255;
    image.data[i * 4 + 3] = Math.max(0, Math.min(255, Math.round(255 - 255 * (distance / SDF_REACH_PX + CUTOFF))));
  }
  return image;
}
