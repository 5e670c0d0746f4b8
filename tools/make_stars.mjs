// Makes app/src/stars.bin from the Yale Bright Star Catalogue (5th edition) in its JSON conversion:
// every star to visual magnitude 6.5, brightest first. Run by hand; the output is committed.
//   node tools/make_stars.mjs [catalogue.json] [out.bin]
// (the catalogue by default beside the repository, in ../shared/data/bsc5-yale-bright-stars/)
// The file: "TBNS", a 32-bit count, then per star columns of right ascension (u16, /65536 × 360),
// declination (i16, /32767 × 90), magnitude (u8, /20 − 2) and B−V (u8, /80 − 0.5; 255 for none).
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const HERE = path.dirname(fileURLToPath(import.meta.url));
const FAINTEST = 6.5;

// "00h 05m 09.9s" → degrees.
export function hours(text) {
  const m = /^(\d+)h\s+(\d+)m\s+([\d.]+)s$/.exec(String(text).trim());
  if (!m) return NaN;
  return (Number(m[1]) + Number(m[2]) / 60 + Number(m[3]) / 3600) * 15;
}

// "+45° 13′ 45″" → degrees.
export function degrees(text) {
  const m = /^([+-])(\d+)°\s+(\d+)′\s+([\d.]+)″$/.exec(String(text).trim());
  if (!m) return NaN;
  const value = Number(m[2]) + Number(m[3]) / 60 + Number(m[4]) / 3600;
  return m[1] === "-" ? -value : value;
}

// The catalogue gives a colour temperature made from B−V by Ballesteros's formula,
// T = 4600 (1 / (0.92 c + 1.7) + 1 / (0.92 c + 0.62)); this solves it back for c.
export function colourIndex(kelvin) {
  const k = Number(kelvin) / 4600;
  if (!Number.isFinite(k) || k <= 0) return null;
  // k a² + (2.32 k − 2) a + (1.054 k − 2.32) = 0, with a = 0.92 c.
  const b = 2.32 * k - 2;
  const c = 1.054 * k - 2.32;
  const root = b * b - 4 * k * c;
  if (root < 0) return null;
  return (-b + Math.sqrt(root)) / (2 * k) / 0.92;
}

const byte = (v) => Math.min(255, Math.max(0, Math.round(v)));

// The catalogue's entries → the file's bytes.
export function starsFile(entries) {
  const stars = [];
  for (const e of entries) {
    const ra = hours(e.RA);
    const dec = degrees(e.Dec);
    const mag = Number(e.V);
    if (!Number.isFinite(ra) || !Number.isFinite(dec) || e.V === undefined || !Number.isFinite(mag)) continue;
    if (mag > FAINTEST) continue;
    const ci = e.K === undefined ? null : colourIndex(e.K);
    stars.push({ ra, dec, mag, ci });
  }
  stars.sort((a, b) => a.mag - b.mag);
  const n = stars.length;
  const out = Buffer.alloc(8 + 6 * n);
  out.write("TBNS", 0, "ascii");
  out.writeUInt32LE(n, 4);
  stars.forEach((s, i) => {
    out.writeUInt16LE(Math.round((s.ra / 360) * 65536) % 65536, 8 + 2 * i);
    out.writeInt16LE(Math.round((s.dec / 90) * 32767), 8 + 2 * n + 2 * i);
    out[8 + 4 * n + i] = byte((s.mag + 2) * 20);
    out[8 + 5 * n + i] = s.ci === null ? 255 : Math.min(254, byte((s.ci + 0.5) * 80));
  });
  return out;
}

if (process.argv[1] && fileURLToPath(import.meta.url) === path.resolve(process.argv[1])) {
  const from = process.argv[2] || path.join(HERE, "../../shared/data/bsc5-yale-bright-stars/bsc5-short.json");
  const to = process.argv[3] || path.join(HERE, "../app/src/stars.bin");
  const bytes = starsFile(JSON.parse(fs.readFileSync(from, "utf8")));
  fs.writeFileSync(to, bytes);
  console.log(`${to}: ${bytes.readUInt32LE(4)} stars, ${bytes.length} bytes`);
}
