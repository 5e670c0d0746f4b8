// What the weather scene's sprite sheet holds at an airport and at what detail: only the types it
// can show, at the detail its nearest stand needs on the widest card, rare types a little smaller.
import { AC, typesOf } from "./wxplanes.js";
import { LIVERIES } from "./wxliveries.js";
import { AIRLINER, CIRCUIT_TYPES, FAR_TYPES, TRAFFIC } from "./wxfleet.js";
import { paintAtlas } from "./wxpaint.js";

const CIRCUITS = new Set(Object.keys(TRAFFIC).filter((size) => TRAFFIC[size].ops.circuit));
const RARE = 0.03;

// A parked aircraft at a stand or on the far concourse of an airliner class flies for the airlines.
export const airlinesFly = (p, mix) => !!mix && AIRLINER.includes(p.type) && (p.gate || p.far);

export function typesHere(size, parked = [], mix = null) {
  const names = [];
  const generic = (list) => names.push(...list.filter((n) => !(mix && AIRLINER.includes(n))));
  generic(Object.keys((TRAFFIC[size] || TRAFFIC.medium).types));
  if (mix) names.push(...mix.entries.map((e) => e.type));
  for (const p of parked) if (!airlinesFly(p, mix)) names.push(p.type);
  if (size === "huge") generic(Object.keys(FAR_TYPES));
  if (CIRCUITS.has(size)) generic(Object.keys(CIRCUIT_TYPES));
  return [...new Set(names.flatMap(typesOf).filter((t) => AC[t]))].sort();
}

// Everything the sheet is painted from, and the key that says whether an old sheet will do.
export function atlasPlan({ layout, parked = [], mix = null, maxTexture = null }) {
  const near = Math.min(layout.twy || layout.rwy, ...parked.filter((p) => !p.far).map((p) => p.d));
  const k = Math.ceil(layout.sAt(near) * ((640 * 1.5) / 360) * 1.1 * 4) / 4;
  const liveries = [...new Set((mix?.entries || []).flatMap((e) => e.real.map((r) => r.real)))].sort();
  const liveryTypes = Object.fromEntries(liveries.map((key) => [key, LIVERIES[key].type]));
  const up = Math.round(Math.min(1, Math.max(0.65, near / layout.rwy)) * 100) / 100;
  const typeScale = {};
  if (mix) for (const [type, w] of Object.entries(mix.byType)) if (w < RARE * mix.total) typeScale[type] = 0.8;
  const maxSize = maxTexture || 2048;
  const types = typesHere(layout.size, parked, mix);
  const key = JSON.stringify([types, liveries, k, maxSize, up, Object.keys(typeScale).sort()]);
  return { types, liveries, liveryTypes, views: { up, end: 0.65 }, typeScale, k, maxSize, key };
}

// Where each rectangle lies on the sheet, and where a side or end view reads a paint map.
export function sheetUVs(sheet) {
  const { w: W, h: H } = sheet;
  for (const rect of Object.values(sheet.rects)) {
    const [x, y, w, h] = rect.r;
    rect.uv = [x / W, y / H, (x + w) / W, (y + h) / H];
    if (rect.half) {
      rect.side = [x / W, y / H, w / W, rect.half / H];
      const col = (f) => (x + rect.ox + (rect.L / 2 - f * rect.L) * rect.k) / W;
      rect.a9nose = [col(0.05), col(0.9)];
      rect.a9tail = [col(0.97), col(0.9)];
    }
  }
  return sheet;
}

// The sheet for an airport: the old one when its key is unchanged, else a freshly painted one,
// which may take over the old one's canvases (the old sheet is done with once replaced).
export function buildAtlas(input, old = null, bytes = 44000000) {
  const plan = atlasPlan(input);
  if (old && old.key === plan.key) return old;
  const t0 = performance.now();
  const sheet = sheetUVs(paintAtlas({ ...plan, bytes }, old));
  sheet.key = plan.key;
  sheet.ms = performance.now() - t0;
  sheet.types = plan.types.length;
  sheet.summary = `${sheet.w}×${sheet.h} px, ${sheet.k.toFixed(2)} px/m, ${(sheet.bytes / 1e6).toFixed(1)} MB, ${sheet.types} types`;
  return sheet;
}
