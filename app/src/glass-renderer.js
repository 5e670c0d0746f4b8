// What every glass of the page shares: the shader pieces (the measured-outline distance, the lens,
// the rim and the glow), the two backdrop passes (half-size downsampling and a separable Gaussian),
// compiling and linking, and the page's budget of WebGL contexts.

// A full-screen triangle from the vertex index alone: passes draw 3 vertices with an empty array.
export const VERTEX = `#version 300 es
void main() {
  vec2 p = vec2(float((gl_VertexID * 2) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}`;

// A morphing outline as radii round the box's centre, one row of uShapes per outline. The
// including shader defines outlineRadius(a) from whichever rows it shows.
export const GLSL_OUTLINE = `
uniform highp sampler2D uShapes;
uniform float uAngles;
vec2 radiusAt(float row, float a) {
  float k = floor(a);
  int n = int(uAngles + 0.5);
  int i0 = int(k);
  if (i0 >= n) i0 -= n;
  int i1 = i0 + 1;
  if (i1 >= n) i1 = 0;
  int r = int(row + 0.5);
  float r0 = texelFetch(uShapes, ivec2(i0, r), 0).r;
  float r1 = texelFetch(uShapes, ivec2(i1, r), 0).r;
  return vec2(r0 + (r1 - r0) * (a - k), r1 - r0);
}
vec2 outlineRadius(float a);
// The first-order distance to the outline in boxHalf's units, and the outward unit normal.
vec3 polarSDF(vec2 v, vec2 boxHalf) {
  float rho = length(v);
  vec2 u = rho <= 1e-6 ? vec2(1.0, 0.0) : v / rho;
  float ang = atan(u.y, u.x);
  if (ang < 0.0) ang += 6.28318531;
  vec2 rs = outlineRadius(ang * uAngles / 6.28318531);
  float r = rs.x;
  float r1 = rs.y * uAngles / 6.28318531;
  vec2 t = vec2(-u.y, u.x);
  vec2 N = r * u - r1 * t;
  float len = max(length(N), 1e-6);
  vec2 g = (N / len) / boxHalf;
  float gl = max(length(g), 1e-6);
  return vec3((rho - r) * r / len / gl, g / gl);
}
`;

// The rim curves down over its outer bevel px: light through the slope bends inward.
export const GLSL_LENS = `
vec2 lensOffset(float d, vec2 n, float bevel, float disp) {
  float depth = max(-d, 0.0);
  float x = 1.0 - clamp(depth / max(bevel, 1.0), 0.0, 1.0);
  float slope = 1.0 - sqrt(max(1.0 - x * x, 0.0));
  return -n * slope * disp;
}
`;

export const GLSL_RIM = `
vec3 rimLight(vec3 g, float depth, vec2 n, float rim, float dpr) {
  float hair = exp(-depth / (0.9 * dpr));
  float horiz = n.y * n.y;
  float vert = n.x * n.x;
  g += rim * 1.1 * hair * horiz;
  g *= 1.0 - 0.5 * hair * vert * vert;
  g += rim * 0.14 * exp(-depth / (7.0 * dpr)) * max(-n.y, 0.0);
  return g;
}
vec3 glowAt(vec3 g, vec2 p, vec3 glow, float radius) {
  vec2 d = p - glow.xy;
  return g + glow.z * 0.2 * exp(-dot(d, d) / (2.0 * radius * radius));
}
`;

// Each destination texel sits on the shared corner of a 2 x 2 source block: one bilinear tap is
// their mean.
export const DOWNSAMPLE = `#version 300 es
precision highp float;
uniform sampler2D uSrc;
uniform vec2 uDst;
out vec4 o;
void main() {
  o = texture(uSrc, gl_FragCoord.xy / uDst);
}`;

export const GAUSSIAN = `#version 300 es
precision highp float;
uniform sampler2D uSrc;
uniform vec2 uDst;
uniform vec2 uDir;
uniform float uSigma;
out vec4 o;
void main() {
  vec2 uv = gl_FragCoord.xy / uDst;
  vec2 stepUv = uDir / uDst;
  vec4 sum = texture(uSrc, uv);
  float total = 1.0;
  for (int i = 1; i < 64; i++) {
    float fi = float(i);
    if (fi > 3.0 * uSigma) break;
    float w = exp(-0.5 * fi * fi / (uSigma * uSigma));
    sum += w * (texture(uSrc, uv + stepUv * fi) + texture(uSrc, uv - stepUv * fi));
    total += 2.0 * w;
  }
  o = sum / total;
}`;

// A lost context fails every compile; that is no error of the shader's.
export function compile(gl, type, src) {
  const shader = gl.createShader(type);
  gl.shaderSource(shader, src);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS) && !gl.isContextLost()) {
    const log = gl.getShaderInfoLog(shader);
    gl.deleteShader(shader);
    throw new Error(log || "the shader did not compile");
  }
  return shader;
}

export function program(gl, fragment) {
  const p = gl.createProgram();
  const vs = compile(gl, gl.VERTEX_SHADER, VERTEX);
  const fs = compile(gl, gl.FRAGMENT_SHADER, fragment);
  gl.attachShader(p, vs);
  gl.attachShader(p, fs);
  gl.linkProgram(p);
  if (!gl.getProgramParameter(p, gl.LINK_STATUS) && !gl.isContextLost()) {
    const log = gl.getProgramInfoLog(p);
    gl.deleteProgram(p);
    throw new Error(log || "the program did not link");
  }
  const places = new Map();
  const loc = (name) => {
    if (!places.has(name)) places.set(name, gl.getUniformLocation(p, name));
    return places.get(name);
  };
  return { p, loc };
}

// Browsers keep about 16 contexts a page and drop the oldest past that: ours stay under 10 by
// giving back the least recently seen off-screen holder's.
const holders = new Set();
export const contexts = {
  budget: 10,
  holders,
  others() {
    return document.querySelectorAll(".maplibregl-canvas, .glass-canvas").length;
  },
  claim(holder) {
    holders.delete(holder);
    while (holders.size + 1 + this.others() > this.budget) {
      let oldest = null;
      for (const h of holders) if (!h.onScreen() && (!oldest || h.seen < oldest.seen)) oldest = h;
      if (!oldest) break;
      holders.delete(oldest);
      oldest.release();
    }
    holders.add(holder);
  },
  drop(holder) {
    holders.delete(holder);
  },
};
