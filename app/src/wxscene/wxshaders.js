// The weather scene's GLSL ES 3.00 programs: the shared hash and lighting, the sky and clouds, the
// lit airport, the sprites with their liveries, the lights, and the glass (drop map, mist, blurs
// and the final pass). Positions are in the frame's units (360 × 190, y down); `uFit` is the crop.

const HEAD = `#version 300 es
precision highp float;
precision highp int;
`;

// Reversed edges are allowed (GLSL's smoothstep leaves them undefined).
const COMMON = `
float sst(float a, float b, float x) { float t = clamp((x - a) / (b - a), 0.0, 1.0); return t * t * (3.0 - 2.0 * t); }
uint lowbias(uint x) { x ^= x >> 16; x *= 0x7feb352du; x ^= x >> 15; x *= 0x846ca68bu; x ^= x >> 16; return x; }
vec3 cellHash(vec2 c) {
  ivec2 i = ivec2(floor(c)) + ivec2(1048576);
  uint h = lowbias(uint(i.x) ^ lowbias(uint(i.y) + 0x9e3779b9u));
  return vec3(float(h & 1023u), float((h >> 10) & 1023u), float((h >> 20) & 1023u)) / 1023.0;
}
float lum(vec3 c) { return dot(c, vec3(0.3, 0.55, 0.15)); }
vec2 unitsAt(vec2 uv, vec4 fit) { return vec2(fit.x + uv.x * fit.z, fit.y + (1.0 - uv.y) * fit.w); }
vec2 uvAt(vec2 u, vec4 fit) { return vec2((u.x - fit.x) / fit.z, 1.0 - (u.y - fit.y) / fit.w); }
// A quad's corner q (-1..1) placed at a centre, half size and turn, in units.
vec2 placed(vec2 q, vec2 centre, vec2 halfSize, float turn) {
  vec2 l = q * halfSize;
  float c = cos(turn), s = sin(turn);
  return centre + vec2(l.x * c - l.y * s, l.x * s + l.y * c);
}
vec4 clipAt(vec2 u, vec4 fit, float z) { return vec4((u.x - fit.x) / fit.z * 2.0 - 1.0, 1.0 - (u.y - fit.y) / fit.w * 2.0, z, 1.0); }
`;

const LIGHTING = `
uniform vec3 uAmb;
uniform vec3 uSunCol;
uniform vec2 uSunAim;
uniform vec3 uHazeCol;
uniform float uHazeK;
uniform vec3 uFogCol;
uniform float uFogK;
uniform vec2 uFogOff;
uniform float uFlashG;
uniform sampler2D uNoise;
vec3 shade(vec3 albedo, float up, float sun) {
  return albedo * (uAmb * (0.62 + 0.38 * up) + uSunCol * mix(uSunAim.y, uSunAim.x, up) * sun + uFlashG * vec3(0.62, 0.68, 0.9) * (0.35 + 0.65 * up));
}
float fogT(float m, vec2 p) {
  if (uFogK <= 0.0) return 1.0;
  float bank = texture(uNoise, p * vec2(0.0032, 0.011) + uFogOff).g;
  return exp(-uFogK * m * 0.01 * (0.45 + 1.1 * bank));
}
vec3 air(vec3 c, float m, vec2 p) {
  c = mix(c, uHazeCol, 1.0 - exp(-uHazeK * m * 0.001));
  return mix(c, uFogCol, 1.0 - fogT(m, p));
}
float metres(float depth) { return 600.0 * depth / max(1.0 - depth, 0.002); }
`;

export const FULL_VS = `${HEAD}
layout(location = 0) in vec2 aPos;
out vec2 vUv;
void main() { vUv = aPos * 0.5 + 0.5; gl_Position = vec4(aPos, 0.0, 1.0); }
`;

export const SKY_FS = `${HEAD}${COMMON}
in vec2 vUv;
out vec4 outColor;
uniform vec4 uFit;
uniform float uHy;
uniform float uPxH;
uniform vec3 uZen, uHor, uGlowCol, uSunCol;
uniform vec4 uSun;
uniform vec4 uCloud, uCloud2, uCloud3;
uniform vec3 uCLit, uCShade;
uniform float uCloudK;
uniform vec4 uMapA, uMapB;
uniform vec2 uGrad;
uniform vec4 uOct;
uniform vec2 uWarp, uWisp;
uniform vec3 uSunL;
uniform vec3 uTown;
uniform vec4 uRim;
uniform vec2 uRimAt;
uniform vec3 uTorn;
uniform vec4 uStars, uMoon, uFlash, uFogSky;
uniform vec3 uShafts;
uniform sampler2D uNoise, uShape, uBillow;
void main() {
  vec2 u = unitsAt(vUv, uFit);
  float v = (uHy - u.y) / uHy;
  float vv = max(v, 0.0);
  float dsun = length((u - uSun.xy) * vec2(1.0, 1.35));
  vec3 col = mix(uHor, uZen, smoothstep(0.0, 1.0, pow(vv, 0.65)));
  col += uGlowCol * (0.55 * exp(-dsun / 60.0) + 0.45 * exp(-dsun / 190.0)) * (0.35 + 0.65 * exp(-2.0 * vv));
  if (uStars.x > 0.0) {
    vec2 cell = floor(u / 2.6);
    vec3 h = cellHash(cell);
    if (h.x < 0.16) {
      float d = length(u - (cell + 0.2 + 0.6 * h.yz) * 2.6);
      float tw = texture(uNoise, 7.0 * h.yz + uStars.yz).b;
      col += vec3(1.0, 0.96, 0.88) * (0.25 + 0.75 * h.z * h.z) * (0.55 + 0.9 * tw) * uStars.x * exp(-3.5 * d * d) * smoothstep(0.0, 0.25, vv);
    }
  }
  float dmoon = length((u - uMoon.xy) * vec2(1.0, 1.35));
  if (uStars.w > 0.0) {
    vec2 m = (u - uMoon.xy) / uMoon.z;
    float r = length(m);
    float disc = sst(1.0, 0.9, r);
    float lit = smoothstep(-0.12, 0.12, length(m - vec2(uMoon.w * 1.6, -0.2)) - 1.0);
    vec3 mc = vec3(1.0, 0.97, 0.9) * (0.75 + 0.35 * texture(uNoise, m * 0.18 + 0.3).a);
    vec3 inside = mix(col * 0.9 + 0.04 * mc, mc, lit);
    col = mix(col, inside, disc * uStars.w);
    col += vec3(0.8, 0.85, 1.0) * uStars.w * 0.18 * exp(-0.9 * r) * (1.0 - disc);
  }
  col += uSunCol * uSun.w * (2.2 * sst(uSun.z, 0.82 * uSun.z, dsun) + 0.35 * exp(-dsun / 10.0));

  float across = (u.x - 180.0) / 180.0 * 0.9;
  float climb = 0.1 + 0.37 * vv;
  vec2 ray = vec2(across, 1.0) / climb;
  float spacing = uPxH * 0.37 / (uHy * climb * climb);
  float lod = clamp(log2(max(spacing * 256.0 * 0.5, 1.0)), 0.0, 7.0);

  if (uCloud2.w > 0.0 && v > 0.0) {
    float climbH = 0.28 + 0.5 * vv;
    vec2 rh = vec2(across, 1.0) / climbH;
    float patches = texture(uShape, rh * vec2(0.07, 0.1) + uWisp).a;
    vec2 turned = mat2(0.94, 0.342, -0.342, 0.94) * rh * vec2(0.12, 0.3) + 0.3 * patches + uWarp;
    float fibres = texture(uBillow, turned).a;
    float lumpsH = texture(uBillow, turned * 8.0).r;
    float cirrus = smoothstep(0.45, 0.72, patches) * smoothstep(0.45, 0.95, fibres) * (0.4 + 0.75 * smoothstep(0.25, 0.75, lumpsH));
    float alto = smoothstep(0.42, 0.6, patches) * smoothstep(0.3, 0.75, lumpsH) * 0.9;
    float rip = uCloud3.w;
    float amount = min(2.0 * uCloud2.w, 1.0) * (rip < 0.5 ? cirrus : alto) * abs(rip - 0.5) * 2.0 * smoothstep(0.02, 0.3, vv);
    vec3 hc = mix(uCLit, uCShade, 0.3 * alto) * 0.97 + uSunCol * uSun.w * (0.12 + 0.5 * exp(-dsun / 60.0))
      + vec3(0.5, 0.58, 0.78) * uStars.w * 0.25 * exp(-dmoon / 40.0) + 0.5 * uRim.rgb;
    hc = mix(hc, uHor, 0.5 * exp(-4.0 * vv));
    col = mix(col, hc, 0.75 * amount);
  }

  float density = 0.0;
  float edge = uCloud.x;
  if (edge < 1.5 && v > -0.03) {
    float soft = max(uCloud.y, 0.01);
    float rag = uCloud.w;
    float thick = uCloud3.x;
    mat2 MA = mat2(uMapA.xy, uMapA.zw);
    mat2 MB = mat2(uMapB.xy, uMapB.zw);
    vec2 rl = ray * (1.0 + 0.4 * thick);
    float lumps = textureLod(uBillow, MB * rl + uOct.zw, lod).r;
    float fibre = texture(uBillow, rl * 0.1 + uTorn.xy).a;
    float gain = (1.0 + 1.3 * rag * (lumps - 0.55)) * 0.7;
    float nibble = 0.22 * rag * (lumps - 0.5) - edge;
    if (uTorn.z > 0.0) {
      nibble += uTorn.z * 0.34 * (fibre - 0.66);
      gain *= 1.0 - uTorn.z * 0.4 * (1.0 - fibre);
    }
    float baseRag = rag * (0.34 * (lumps - 0.5) + 0.24 * (fibre - 0.5));
    float softH = 1.2 * soft + 1.5 * spacing + 1.2 * 1.5 * spacing / climb;
    float model = clamp(uCloudK / 7.0, 0.0, 1.0);
    float heavyMax = 0.0, under = 0.0, facing = 0.0, ys = 0.0, first = 0.0;
    for (int i = 0; i < 9; i++) {
      float y = float(i) * 0.125;
      vec2 g = ray * (1.0 + thick * y) + vec2(uCloud3.z * y, 0.0);
      vec4 f = textureLod(uShape, MA * g + uOct.xy, lod);
      if (i == 0) first = f.r;
      float over = f.r + nibble;
      float bot = uCloud3.y * (1.0 - smoothstep(0.3, 0.75, f.r + baseRag));
      float above = (y - bot) * 30.0;
      float top = (gain * (over > 0.0 ? 1.0 - exp(-7.0 * over) : 7.0 * over) - y) / softH + 0.5;
      float inside = clamp(min(top, above), 0.0, 1.0);
      if (inside > density) {
        vec2 slope = (f.gb - 0.5) * uGrad.x;
        vec3 nrm = above < top ? vec3(0.0, -1.0, 0.0) : normalize(vec3(-slope.x, 1.0, -slope.y));
        facing = smoothstep(-0.3, 0.7, dot(nrm, uSunL));
        under = clamp(1.0 - above, 0.0, 1.0) * step(above, top);
        heavyMax = smoothstep(0.25, 0.8, over + edge) * clamp(8.0 * over, 0.0, 1.0);
        ys = y;
        density = inside;
      }
      if (density > 0.98) break;
    }
    if (density > 0.0) {
      float lowLit = uRim.a * (0.2 + 0.8 * exp(-abs(u.x - uRimAt.x) / 150.0)) * (0.45 + 0.55 * exp(-2.2 * vv));
      float through = mix(0.12 + 0.3 * ys + 0.5 * lowLit, max(0.5 * exp(-6.0 * heavyMax), lowLit), under);
      float lit = mix(through, 1.0, facing * (1.0 - under)) * model + (1.0 - heavyMax) * (1.0 - model) * 0.7;
      float dark = uCloud2.x;
      vec3 cc = mix(uCShade * (1.0 - dark * heavyMax) * (1.0 - 0.2 * under * model), uCLit, clamp(lit, 0.0, 1.0)) + uTown * (0.3 + 0.7 * under) * exp(-3.2 * vv);
      float baseY = uCloud2.y + 10.0 * (texture(uShape, ray * 0.05 + uWisp).a - 0.5) + 22.0 * (first - 0.5);
      density *= mix(1.0, sst(baseY + 9.0 + 26.0 * smoothstep(0.17, 0.22, soft), baseY - 4.0, u.y), uCloud2.z);
      cc *= 1.0 - 0.32 * smoothstep(0.55, 0.75, dark) * exp(-abs(u.y - baseY + 5.0) / 9.0);
      density *= smoothstep(-0.02, 0.05, v);
      cc = mix(cc, 0.92 * uHor + 0.08 * uCShade, 0.55 * exp(-5.0 * vv));
      float thin = 1.0 - density;
      float rim = (1.0 - smoothstep(0.0, 0.2, (density - 0.5) * soft)) * (0.3 + 0.7 * smoothstep(0.0, 0.45, ys) * (1.0 - under));
      cc += uSunCol * uSun.w * (exp(-dsun / 42.0) * max(thin, 0.4 * rim) * 2.4 + exp(-dsun / 120.0) * 0.18);
      cc += vec3(0.5, 0.58, 0.78) * uStars.w * exp(-dmoon / 28.0) * thin * 0.6;
      cc += uRim.rgb * rim * (0.3 + 0.7 * exp(-length((u - uRimAt) * vec2(1.0, 1.35)) / 110.0));
      float flashed = uFlash.z * exp(-length((u - uFlash.xy) * vec2(1.0, 1.4)) / uFlash.w);
      cc += vec3(0.78, 0.82, 1.0) * flashed * (0.25 + 1.2 * density) * (0.35 + 1.3 * (1.0 - smoothstep(0.3, 0.7, first)));
      col = mix(col, cc, density);
      col += uSunCol * uSun.w * exp(-dsun / 24.0) * 0.45 * (1.0 - density) * density;
    }
  }
  if (uShafts.x > 0.0) {
    float s = texture(uNoise, vec2(0.011 * (u.x + (u.y - uHy) * uShafts.z) + uShafts.y, 0.0015 * u.y + 0.5)).g;
    float a = uShafts.x * smoothstep(0.48, 0.7, s) * smoothstep(uCloud2.y - 6.0, uCloud2.y + 8.0, u.y) * sst(uHy + 2.0, uHy - 6.0, u.y);
    col = mix(col, 0.8 * uCShade, 0.55 * a);
  }
  col += vec3(0.5, 0.55, 0.7) * uFlash.z * 0.05;
  col = mix(col, uFogSky.rgb + uSunCol * uSun.w * 0.25 * exp(-dsun / 70.0), uFogSky.a);
  outColor = vec4(col, density);
}
`;

export const SCENE_FS = `${HEAD}${COMMON}${LIGHTING}
in vec2 vUv;
out vec4 outColor;
uniform vec4 uFit;
uniform float uHy, uLights, uWet, uSnow;
uniform vec4 uShadow, uWater;
uniform sampler2D uSky, uAlb, uMat, uGlow;
void main() {
  vec2 u = unitsAt(vUv, uFit);
  vec2 t = u / vec2(360.0, 190.0);
  vec4 sky = texture(uSky, vUv);
  vec4 a = texture(uAlb, t);
  if (a.a < 0.004) { outColor = vec4(sky.rgb, 1.0); return; }
  vec3 m = texture(uMat, t).rgb;
  float depth = m.r, shine = m.g, up = m.b;
  float M = metres(depth);
  float sea = shine >= 0.97 ? up : 0.0;
  float sn = sea > 0.0 ? 0.0 : uSnow * smoothstep(0.35, 0.85, up) * (1.0 - 0.6 * smoothstep(0.55, 0.9, shine));
  vec3 c = mix(a.rgb, vec3(0.88, 0.9, 0.94), sn);
  float wet = sea > 0.0 ? 0.0 : uWet * shine * (1.0 - sn);
  c *= 1.0 - 0.5 * wet * up;
  float sun = 1.0;
  if (uShadow.z > 0.0) {
    vec2 gp = vec2((u.x - 180.0) * M / 435.0, M) * 0.0016;
    float cs = 0.7 * texture(uNoise, gp + uShadow.xy).r + 0.3 * texture(uNoise, 2.1 * gp + 1.3 * uShadow.xy).g;
    sun = 1.0 - uShadow.z * 0.8 * smoothstep(0.58 - 0.25 * uShadow.w, 0.74 - 0.25 * uShadow.w, cs);
  }
  c = shade(c, up, sun);
  vec2 mu = vec2(u.x, 2.0 * uHy - u.y);
  if (sea > 0.0) mu += (texture(uNoise, vec2(0.03 * u.x, 0.5 * u.y) / 64.0 + uWater.xy).rg - 0.5) * vec2(0.012, 0.03) * 190.0;
  else mu += (texture(uNoise, u / 64.0).r - 0.5) * 0.006 * 190.0;
  vec3 mirrored = texture(uSky, clamp(uvAt(mu, uFit), 0.0, 1.0)).rgb;
  c = mix(c, mirrored, clamp(up * (wet * (0.3 + 0.55 * depth) + 0.8 * sea) + (1.0 - up) * shine * 0.3, 0.0, 0.9));
  c += uSunCol * uWater.z * sea * smoothstep(0.72, 0.9, texture(uNoise, vec2(0.21 * u.x, 2.7 * u.y) / 64.0 + 3.0 * uWater.xy).b) * exp(-abs(u.x - uWater.w) / 40.0) * 2.0;
  c += texture(uGlow, t).rgb * uLights * (1.0 + 1.3 * wet * up);
  c = air(c, M, u);
  outColor = vec4(mix(sky.rgb, c, a.a), 1.0);
}
`;

const INSTANCED = (n, prefix, from = 1) =>
  Array.from({ length: n }, (_, i) => `layout(location = ${from + i}) in vec4 ${prefix}${i};`).join("\n");

export const SPRITE_VS = `${HEAD}${COMMON}
layout(location = 0) in vec2 aPos;
${INSTANCED(10, "a")}
uniform vec4 uFit;
out vec2 vSt;
out vec2 vQ;
out vec2 vU;
flat out float vMir;
flat out vec4 v1, v2, v3, v4, v5, v6, v7, v8, v9;
void main() {
  vec2 p = placed(aPos, a0.xy, a0.zw, a1.x);
  vSt = vec2(mix(a2.x, a2.z, aPos.x * 0.5 + 0.5), mix(a2.y, a2.w, aPos.y * 0.5 + 0.5));
  vQ = aPos;
  vU = p;
  vMir = a0.z < 0.0 ? 1.0 : 0.0;
  v1 = a1; v2 = a2; v3 = a3; v4 = a4; v5 = a5; v6 = a6; v7 = a7; v8 = a8; v9 = a9;
  gl_Position = clipAt(p, uFit, 0.0);
}
`;

export const SPRITE_FS = `${HEAD}${COMMON}${LIGHTING}
in vec2 vSt;
in vec2 vQ;
in vec2 vU;
flat in float vMir;
flat in vec4 v1, v2, v3, v4, v5, v6, v7, v8, v9;
out vec4 outColor;
uniform vec4 uFit;
uniform float uWet, uFlood;
uniform sampler2D uMat, uGlow, uSheet1, uSheet2, uSky;
float cover(float f) { float s = max(fwidth(f), 1e-4); return clamp(0.5 + f / s, 0.0, 1.0); }
vec3 livery(float u, float v, vec3 base, vec3 tail, vec3 acc, float belly, vec4 des) {
  vec3 under = belly > 1.5 ? tail : vec3(0.6, 0.62, 0.65);
  float lowK = belly > 0.5 ? cover(-0.4 - v) : 0.0;
  vec3 c = mix(base, under, lowK);
  int d = int(des.x + 0.5);
  float p1 = des.y, p2 = des.z;
  if (d == 1) {
    float t = (1.0 - v) / 2.0;
    float f = u - (p1 - p2 * t * (0.5 + 0.5 * t));
    c = mix(c, acc, cover(f + 0.024) * (1.0 - cover(f + 0.013)));
    c = mix(c, tail, cover(f));
  } else if (d == 2) {
    float sw = smoothstep(0.42, 1.0, u);
    float f = p1 + 3.4 * p2 * sw * sw - v;
    c = mix(c, acc, cover(f + 0.22) * (1.0 - cover(f + 0.12)));
    c = mix(c, tail, cover(f));
  } else if (d == 3) {
    c = mix(c, acc, cover(0.045 - abs(v - p1 + p2 + 0.15)));
    c = mix(c, tail, cover(p2 - abs(v - p1)));
  } else if (d == 4) {
    c = tail;
    if (p2 > 0.001) c = mix(c, acc, cover(p1 - v));
  } else if (d == 5) {
    c = mix(c, tail, cover(p2 - abs(u - p1 + 0.025 * v)));
  }
  return c;
}
vec3 finPaint(float u, float w, vec3 base, vec3 tail, vec3 acc, float kind) {
  float f = w + 2.4 * (u - 0.9);
  int k = int(kind + 0.5);
  if (k == 1) return mix(tail, acc, cover(0.1 - abs(f - 0.5)));
  if (k == 2) return mix(tail, acc, cover(f - 0.64));
  if (k == 3) return mix(tail, acc, smoothstep(0.1, 0.95, w));
  if (k == 4) return mix(mix(base, tail, cover(0.42 - f)), tail, cover(0.075 - abs(f - 0.6)));
  return tail;
}
void main() {
  float kind = v1.w;
  vec2 t = vU / vec2(360.0, 190.0);
  if (v1.z - texture(uMat, t).r > 0.022) discard;
  float refl = v7.x;
  vec3 col;
  float alpha = 1.0;
  if (kind > 3.5 || kind < 0.5) {
    float bias = refl > 0.5 ? 1.5 : 0.0;
    vec4 s1 = texture(uSheet1, vSt, bias);
    vec4 s2 = texture(uSheet2, vSt, bias);
    alpha = s1.a;
    if (alpha < 0.004) discard;
    vec3 a = s1.rgb / alpha;
    vec3 b = s2.rgb / max(s2.a, 0.004);
    float light = a.r;
    if (kind < 0.5) {
      vec3 base = v3.rgb;
      float bk = v5.w;
      vec3 belly = bk > 1.5 ? v4.rgb : bk > 0.5 ? vec3(0.6, 0.62, 0.65) : base;
      vec3 c = mix(base, belly, b.b);
      c = mix(c, v4.rgb, a.g);
      c = mix(c, v5.rgb, a.b);
      c = mix(c, v6.rgb, b.g);
      col = shade(c * light, clamp(1.35 * light - 0.3, 0.0, 1.0), 1.0);
      col += b.r * v3.w * vec3(1.0, 0.8, 0.52) * 0.85 + a.g * v4.w * v4.rgb * 0.55;
    } else {
      bool endOn = abs(v8.y) < 1e-6;
      float u = v8.x + vQ.x * v8.y;
      float v = v8.z + vQ.y * v8.w;
      float finH = max(v8.z - v8.w - 1.0, 0.1);
      float w = clamp((v - 1.0) / finH, 0.0, 1.0);
      vec3 skin, fin, tips;
      if (kind > 4.5) {
        float col0 = endOn ? (a.b > 0.5 ? v9.z : v9.x) : v9.x + (vQ.x * 0.5 + 0.5) * v9.z;
        skin = texture(uSheet1, vec2(col0, v9.y + (vQ.y * 0.5 + 0.5 + vMir) * v9.w)).rgb;
        fin = skin;
        tips = v5.rgb;
      } else {
        skin = livery(u, v, v3.rgb, v4.rgb, v5.rgb, v5.w, v9);
        fin = finPaint(endOn ? 0.9 : u, w, v3.rgb, v4.rgb, v5.rgb, mod(v9.w, 8.0));
        float tk = floor(v9.w / 8.0);
        tips = tk < 0.5 ? v3.rgb : tk < 1.5 ? v4.rgb : v5.rgb;
      }
      vec3 c = mix(vec3(0.8, 0.82, 0.84), skin, a.g);
      c = mix(c, fin, a.b);
      c = mix(c, tips, b.b);
      c = mix(c, kind > 4.5 ? skin : v6.rgb, b.g);
      col = shade(c * light, clamp(1.35 * light - 0.3, 0.0, 1.0), 1.0);
      col += b.r * v3.w * vec3(1.0, 0.8, 0.52) * 0.85;
      col += a.b * step(0.71, u) * v4.w * fin * 0.6 * exp(-4.0 * (w - 0.3) * (w - 0.3));
    }
    if (v7.z > 0.5) col += col * texture(uGlow, vec2(t.x, v7.w / 190.0)).rgb * uFlood * 2.2;
  } else if (kind < 1.5) {
    float r = length(vQ);
    alpha = 1.0 - smoothstep(0.15, 1.0, r);
    col = vec3(0.0);
    alpha *= fogT(metres(v1.z), vU);
  } else if (kind < 2.5) {
    float r = length(vQ) + (texture(uNoise, vQ * 0.23 + v8.xy).r - 0.5) * 0.7;
    alpha = 1.0 - smoothstep(0.25, 1.0, r);
    col = shade(v3.rgb, 0.7, 1.0);
  } else {
    col = shade(v3.rgb, 0.5, 1.0);
  }
  if (kind > 1.5 || kind < 0.5) col = air(col, metres(v1.z), vU);
  float dens = texture(uSky, uvAt(vU, uFit)).a;
  alpha *= 1.0 - smoothstep(0.15, 0.75, dens) * v6.w;
  if (refl > 0.5) alpha *= uWet * 0.42 * exp(-max(vU.y - v7.w, 0.0) / max(v7.y, 0.3)) * texture(uMat, t).g;
  alpha *= v1.y;
  outColor = vec4(col * alpha, alpha);
}
`;

export const GLOW_VS = `${HEAD}${COMMON}
layout(location = 0) in vec2 aPos;
${INSTANCED(3, "a")}
uniform vec4 uFit;
uniform sampler2D uMat;
out vec2 vQ;
flat out vec4 vCol;
flat out vec4 vPar;
void main() {
  vec2 p = placed(aPos, a0.xy, a0.zw, a2.x);
  vec4 col = a1;
  if (a2.w > 0.0) {
    float m = textureLod(uMat, a0.xy / vec2(360.0, 190.0), 0.0).r;
    if (a2.w - m > 0.022) col.rgb = vec3(0.0);
  }
  vQ = aPos;
  vCol = col;
  vPar = a2;
  gl_Position = clipAt(p, uFit, 0.0);
}
`;

export const GLOW_FS = `${HEAD}${COMMON}
in vec2 vQ;
flat in vec4 vCol;
flat in vec4 vPar;
out vec4 outColor;
uniform sampler2D uNoise;
uniform vec2 uRipple;
void main() {
  vec2 q = vQ;
  float r = length(q);
  int k = int(vCol.w + 0.5);
  float p1 = vPar.y, p2 = vPar.z;
  float g;
  if (k == 0) g = (exp(-r * r * p1) + p2 * exp(-4.5 * r)) * sst(1.0, 0.8, r);
  else if (k == 1) {
    float ripple = texture(uNoise, vec2(0.05 * q.x + p2, 0.4 * q.y) + uRipple).r;
    g = exp(-5.0 * q.x * q.x) * smoothstep(-1.0, -0.3, q.y) * sst(1.0, -0.5, q.y) * (0.45 + 0.9 * ripple);
  } else if (k == 2) {
    float t = 0.5 * q.x + 0.5;
    g = pow(1.0 - t, 1.6) * exp(-q.y * q.y / (0.004 + t * t * p1)) * smoothstep(0.0, 0.06, t);
  } else if (k == 3) g = sst(1.0, 0.86, r) * (0.7 + 0.45 * smoothstep(0.5, 0.95, r));
  else if (k == 4) g = exp(-7.0 * q.y * q.y) * sst(1.0, 0.9, abs(q.x)) + 0.25 * exp(-1.2 * q.y * q.y) * sst(1.0, 0.6, abs(q.x));
  else g = 1.5 * exp(-40.0 * r * r) + 0.35 * (exp(-30.0 * abs(q.y)) * exp(-2.5 * abs(q.x)) + exp(-30.0 * abs(q.x)) * exp(-2.5 * abs(q.y))) + 0.12 * exp(-3.0 * r);
  outColor = vec4(vCol.rgb * g, 0.0);
}
`;

export const DROP_VS = `${HEAD}${COMMON}
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec4 d0;
layout(location = 2) in vec4 d1;
uniform vec4 uFit;
out vec2 vQ;
flat out vec4 vD0;
flat out vec4 vD1;
void main() {
  vec2 p = placed(aPos, d0.xy, d0.zw, d1.z);
  vQ = aPos;
  vD0 = d0;
  vD1 = d1;
  gl_Position = clipAt(p, uFit, 0.0);
}
`;

export const DROP_FS = `${HEAD}${COMMON}
in vec2 vQ;
flat in vec4 vD0;
flat in vec4 vD1;
out vec4 outColor;
uniform float uPx;
uniform float uWipe;
void main() {
  vec2 q = vQ;
  float kind = vD1.x;
  if (uWipe > 0.5) {
    float r = length(q);
    if (r > 1.0) discard;
    outColor = vec4(sst(1.0, 0.35, r), 0.0, 0.0, 0.0);
    gl_FragDepth = 0.5;
    return;
  }
  if (kind > 0.5 && kind < 1.5) q.x /= mix(1.0, 0.55, sst(0.1, -1.0, q.y));
  float d2 = dot(q, q);
  if (kind > 1.5 && kind < 2.5) {
    float arms = 0.62 + 0.38 * abs(cos(3.0 * atan(q.y, q.x) + 7.0 * vD1.z));
    d2 /= arms * arms;
  }
  if (d2 > 1.0) discard;
  float h = sqrt(1.0 - d2);
  if (kind > 1.5 && kind < 2.5) {
    outColor = vec4(0.5, 0.5, 1.0 / 255.0, vD1.y * sst(1.0, 0.45, sqrt(d2)));
    gl_FragDepth = 0.98 - 0.05 * h;
    return;
  }
  float rpx = min(vD0.z, vD0.w) * uPx;
  outColor = vec4(0.5 + 0.5 * q.x, 0.5 - 0.5 * q.y, max(rpx / 64.0, 1.0 / 255.0), 0.0);
  gl_FragDepth = 1.0 - h * (0.25 + 0.7 * vD1.w);
}
`;

export const MISTFADE_FS = `${HEAD}
out vec4 outColor;
uniform float uAmount;
void main() { outColor = vec4(uAmount, 0.0, 0.0, 0.0); }
`;

export const DOWN_FS = `${HEAD}
in vec2 vUv;
out vec4 outColor;
uniform sampler2D uSrc;
void main() { outColor = texture(uSrc, vUv); }
`;

export const BLUR_FS = `${HEAD}
in vec2 vUv;
out vec4 outColor;
uniform sampler2D uSrc;
uniform vec2 uDir;
uniform float uSigma;
void main() {
  float s2 = 2.0 * uSigma * uSigma;
  vec4 sum = texture(uSrc, vUv);
  float total = 1.0;
  for (int i = 0; i < 8; i++) {
    float a = float(2 * i + 1);
    if (a > 3.0 * uSigma) break;
    float b = a + 1.0;
    float wa = exp(-a * a / s2), wb = exp(-b * b / s2);
    float w = wa + wb;
    float at = (a * wa + b * wb) / w;
    sum += (texture(uSrc, vUv + uDir * at) + texture(uSrc, vUv - uDir * at)) * w;
    total += 2.0 * w;
  }
  outColor = sum / total;
}
`;

export const GLASS_FS = `${HEAD}${COMMON}
in vec2 vUv;
out vec4 outColor;
uniform vec4 uFit;
uniform vec2 uSize;
uniform float uBlur;
uniform sampler2D uScene, uHalf, uQuarter, uDrops, uMist, uNoise, uLightsT;
uniform vec4 uGlass;
uniform vec3 uMistCol, uPrecCol, uSkyLight;
uniform vec2 uMistDrift;
uniform vec4 uRain;
uniform vec3 uRainFall;
uniform vec4 uSnow;
uniform vec3 uSnowFall;
uniform float uFlash;
float rainLayer(vec2 u, vec2 cell, float len, float width, float slant, float density, float fall) {
  vec2 p = vec2(u.x - u.y * slant, u.y) / cell;
  p.y -= fall;
  vec2 c = floor(p);
  float fallen = floor(fall);
  vec2 id = vec2(c.x, mod(c.y + fallen, 16777216.0));
  vec3 h = cellHash(id);
  if (h.x > density) return 0.0;
  vec2 f = (p - c) * cell;
  float dx = f.x - (0.15 + 0.7 * h.y) * cell.x;
  float t = (f.y - h.z * (cell.y - len)) / len;
  if (t < 0.0 || t > 1.0) return 0.0;
  return exp(-dx * dx / (width * width)) * smoothstep(0.0, 0.35, t) * sst(1.0, 0.7, t) * (0.5 + 0.5 * h.z);
}
float snowLayer(vec2 u, float cell, float rad, float slant, float sway, float density, float fall) {
  vec2 p = vec2(u.x - u.y * slant, u.y) / cell;
  p.y -= fall;
  vec2 c = floor(p);
  vec3 h = cellHash(vec2(c.x, mod(c.y + floor(fall), 16777216.0)));
  if (h.x > density) return 0.0;
  vec2 at = vec2(0.3 + 0.4 * h.y + 0.16 * sin(sway * (0.6 + h.z) + 50.0 * h.x), 0.25 + 0.5 * h.z);
  float d = length((p - c - at) * cell);
  return sst(rad, rad * 0.25, d) * (0.6 + 0.4 * h.y);
}
void main() {
  vec2 uv = vUv;
  vec2 ud = vec2(uv.x, 1.0 - uv.y);
  vec2 u = unitsAt(uv, uFit);
  float focus = uGlass.x;
  float mistAmt = uGlass.y;
  float mist = 0.0;
  if (mistAmt > 0.0) {
    vec2 e = abs(ud - 0.5) * 2.0;
    float edge = pow(max(0.8 * e.x, 0.6 * e.y), 2.2);
    float blot = texture(uNoise, ud * vec2(1.1, 0.6) + uMistDrift).g;
    mist = mistAmt * clamp(0.45 + 1.4 * edge + 0.7 * (blot - 0.5), 0.0, 1.0) * (1.0 - texture(uMist, uv).r);
  }
  float frost = max(focus, mist);
  vec3 sharp = texture(uScene, uv).rgb;
  vec3 col = sharp;
  if (uBlur > 0.5 && frost >= 0.001) {
    vec3 h = texture(uHalf, uv).rgb;
    vec3 q = texture(uQuarter, uv).rgb;
    col = frost <= 0.5 ? mix(sharp, h, 2.0 * frost) : mix(h, q, 2.0 * frost - 1.0);
  }
  vec3 lights = texture(uLightsT, uv).rgb;
  if (mist > 0.02) {
    vec2 o = mist * 6.0 / uSize;
    lights = 0.4 * lights + 0.15 * (texture(uLightsT, uv + o).rgb + texture(uLightsT, uv - o).rgb + texture(uLightsT, uv + vec2(o.x, -o.y)).rgb + texture(uLightsT, uv + vec2(-o.x, o.y)).rgb);
  }
  col += lights;
  if (uRain.x > 0.0) {
    float s = uRain.y * 0.8 * rainLayer(u, vec2(8.0, 44.0), 18.0, 0.26, uRain.z * 1.15, 0.45 * uRain.x, uRainFall.x)
      + 0.7 * rainLayer(u, vec2(4.0, 22.0), 10.0, 0.18, uRain.z, 0.6 * uRain.x, uRainFall.y)
      + 0.5 * rainLayer(u, vec2(2.5, 12.0), 6.0, 0.13, uRain.z * 0.85, 0.7 * uRain.x, uRainFall.z);
    col = mix(col, uPrecCol + 0.9 * col + 0.04, clamp(s * 0.24 * (0.55 + 0.6 * (1.0 - lum(col))), 0.0, 0.85));
  }
  if (uSnow.x > 0.0) {
    float s = snowLayer(u, 14.0, 1.8, uSnow.z * 1.3, uSnow.w * 1.2, 0.5 * uSnow.x, uSnowFall.x)
      + 0.85 * snowLayer(u, 8.0, 0.95, uSnow.z, uSnow.w, 0.6 * uSnow.x, uSnowFall.y)
      + 0.6 * snowLayer(u, 4.5, 0.5, uSnow.z * 0.8, uSnow.w * 0.8, 0.7 * uSnow.x, uSnowFall.z);
    col = mix(col, uPrecCol * 1.15 + 0.25 * col, clamp(s, 0.0, 0.92));
  }
  col = mix(col, uMistCol + 0.35 * col, mist * 0.75);
  vec4 d = texture(uDrops, uv);
  float radius = d.b * 64.0;
  if (radius > 0.6 && d.a < 0.004) {
    vec2 lp = d.rg * 2.0 - 1.0;
    float l = min(length(lp), 1.0);
    vec2 n = l > 1e-4 ? lp / l : vec2(0.0);
    float slope = 1.0 - sqrt(max(1.0 - l * l, 0.0));
    vec2 off = (-lp * radius * 1.35 - n * slope * 0.9 * radius) / uSize * vec2(1.0, -1.0);
    vec3 through = vec3(texture(uScene, uv + off * 1.06).r, texture(uScene, uv + off).g, texture(uScene, uv + off * 0.94).b);
    through += 1.3 * texture(uLightsT, uv + off).rgb;
    float dp = (1.0 - l) * radius;
    float hair = exp(-dp / 0.9);
    float bright = 0.35 + (uSkyLight.r + uSkyLight.g + uSkyLight.b) / 3.0;
    through *= mix(1.0, 0.55, smoothstep(0.6, 1.0, l));
    through += 0.55 * 0.9 * hair * n.y * n.y * bright;
    through *= 1.0 - 0.5 * hair * pow(n.x, 4.0);
    through += 0.55 * 0.16 * exp(-dp / (0.25 * radius + 0.5)) * max(n.y, 0.0) * bright;
    vec2 g = lp - vec2(-0.32, 0.42);
    float glint = exp(-22.0 * dot(g, g));
    through += (0.9 * uSkyLight + 0.15) * glint * 0.55 * 0.8;
    through += vec3(0.85, 0.9, 1.0) * uFlash * (0.5 * glint + 0.3 * hair + 0.12);
    col = mix(col, through, clamp(1.2 * dp, 0.0, 1.0) * (1.0 - 0.4 * mist));
  }
  if (d.a > 0.004) col = mix(col, uPrecCol * 1.25 + 0.06, d.a * 0.9);
  vec3 over = max(col - 0.78, 0.0);
  col = mix(col, 0.78 + 0.22 * (1.0 - exp(-over / 0.22)), step(0.78, col));
  col += (cellHash(gl_FragCoord.xy).x - 0.5) / 255.0;
  outColor = vec4(col, 1.0);
}
`;

export const PROGRAMS = {
  sky: [FULL_VS, SKY_FS],
  scene: [FULL_VS, SCENE_FS],
  sprite: [SPRITE_VS, SPRITE_FS],
  glow: [GLOW_VS, GLOW_FS],
  drop: [DROP_VS, DROP_FS],
  mistFade: [FULL_VS, MISTFADE_FS],
  down: [FULL_VS, DOWN_FS],
  blur: [FULL_VS, BLUR_FS],
  glass: [FULL_VS, GLASS_FS],
};
