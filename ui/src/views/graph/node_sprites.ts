// The graph's nodes as one point cloud: each point sprite is shaded as a lit sphere (normal taken from
// the point's own coordinates), sized by distance like a real sphere. One draw call for every node;
// the edge material sits here too, so the scene and its shader warm-up build the very same programs.
import {
  BufferGeometry,
  Color,
  DynamicDrawUsage,
  Float32BufferAttribute,
  LineBasicMaterial,
  ShaderMaterial,
  SRGBColorSpace,
  UniformsLib,
  UniformsUtils,
  Vector3,
} from "three";
import {
  ACTIVE_GAIN,
  BASE_SCALE,
  LOOK_BASE,
  SELECTED_GAIN,
  SELECTED_SCALE,
  clusterColor,
  type SceneNode,
} from "./scene_math";

/** The scene's lights, as the sphere shading sees them. */
export const AMBIENT = { color: "#ffffff", intensity: 0.35 };
export const POINT_LIGHTS = [
  { position: [6, 6, 6] as const, color: "#a5b4fc", intensity: 0.8 },
  { position: [-6, -4, -4] as const, color: "#22d3ee", intensity: 0.4 },
];

// Physically based look: roughness 0.45, metalness 0.15, emissive 0.4 in the node's own colour. The
// light and view directions are taken as constant over one small sprite, so everything but the
// normal-dependent terms is worked out once per node in the vertex shader.
const VERTEX = /* glsl */ `
attribute vec3 nodeColor;
attribute float nodeLook;
uniform float uBaseScale;
uniform float uSelectedScale;
uniform float uActiveScale;
uniform float uSelectedGain;
uniform float uActiveGain;
uniform float uViewportHeight;
uniform vec3 uLightPos[2];
uniform vec3 uLightColor[2];
uniform vec3 uAmbient;
uniform float uEmissive;
varying vec3 vBase;     // ambient and emissive light, the same all over the sphere
varying vec3 vDiffuse0; // light colour x diffuse colour / pi, per light
varying vec3 vDiffuse1;
varying vec3 vSpecular0; // light colour x Fresnel x visibility, per light
varying vec3 vSpecular1;
varying vec3 vLight0;   // light and half-way directions in the sprite's frame (z towards the eye)
varying vec3 vLight1;
varying vec3 vHalf0;
varying vec3 vHalf1;
#include <fog_pars_vertex>

const float PI_INV = 0.3183098861837907;
const float METALNESS = 0.15;

vec3 toSprite(vec3 d, vec3 x, vec3 y, vec3 z) {
  return vec3(dot(d, x), dot(d, y), dot(d, z));
}

void main() {
  float firing = step(1.5, nodeLook);
  float chosen = step(0.5, nodeLook) * (1.0 - firing);
  float scale = mix(mix(uBaseScale, uSelectedScale, chosen), uActiveScale, firing);
  vec3 albedo = nodeColor * mix(mix(1.0, uSelectedGain, chosen), uActiveGain, firing);

  vec4 mvPosition = modelViewMatrix * vec4(position, 1.0);
  gl_Position = projectionMatrix * mvPosition;
  // The sphere's diameter in drawing-buffer pixels at this distance.
  gl_PointSize = max(1.0, scale * projectionMatrix[1][1] * uViewportHeight / gl_Position.w);

  vec3 z = normalize(-mvPosition.xyz);
  vec3 x = normalize(cross(vec3(0.0, 1.0, 0.0), z));
  vec3 y = cross(z, x);
  vLight0 = toSprite(normalize((viewMatrix * vec4(uLightPos[0], 1.0)).xyz - mvPosition.xyz), x, y, z);
  vLight1 = toSprite(normalize((viewMatrix * vec4(uLightPos[1], 1.0)).xyz - mvPosition.xyz), x, y, z);
  vHalf0 = normalize(vLight0 + vec3(0.0, 0.0, 1.0));
  vHalf1 = normalize(vLight1 + vec3(0.0, 0.0, 1.0));

  vec3 diffuse = albedo * (1.0 - METALNESS) * PI_INV;
  vec3 f0 = mix(vec3(0.04), albedo, METALNESS);
  // Schlick's Fresnel and a visibility term that depends on the half-way angle only.
  vec3 fresnel0 = f0 + (1.0 - f0) * pow(1.0 - vHalf0.z, 5.0);
  vec3 fresnel1 = f0 + (1.0 - f0) * pow(1.0 - vHalf1.z, 5.0);
  vSpecular0 = uLightColor[0] * fresnel0 * (0.25 / max(dot(vLight0, vHalf0) * dot(vLight0, vHalf0), 1e-3));
  vSpecular1 = uLightColor[1] * fresnel1 * (0.25 / max(dot(vLight1, vHalf1) * dot(vLight1, vHalf1), 1e-3));
  vDiffuse0 = uLightColor[0] * diffuse;
  vDiffuse1 = uLightColor[1] * diffuse;
  vBase = uAmbient * diffuse + albedo * uEmissive;
  #include <fog_vertex>
}
`;

const FRAGMENT = /* glsl */ `
varying vec3 vBase;
varying vec3 vDiffuse0;
varying vec3 vDiffuse1;
varying vec3 vSpecular0;
varying vec3 vSpecular1;
varying vec3 vLight0;
varying vec3 vLight1;
varying vec3 vHalf0;
varying vec3 vHalf1;
#include <fog_pars_fragment>

const float PI_INV = 0.3183098861837907;
const float A2 = 0.04100625; // (roughness 0.45 squared) squared

// One light on the sphere: Lambert diffuse plus a GGX highlight.
vec3 direct(vec3 n, vec3 l, vec3 h, vec3 diffuse, vec3 specular) {
  float nl = max(dot(n, l), 0.0);
  float nh = max(dot(n, h), 0.0);
  float d = nh * nh * (A2 - 1.0) + 1.0;
  return nl * (diffuse + specular * (PI_INV * A2 / (d * d)));
}

void main() {
  vec2 p = gl_PointCoord * 2.0 - 1.0;
  p.y = -p.y;
  float r2 = dot(p, p);
  if (r2 > 1.0) discard;
  vec3 n = vec3(p, sqrt(1.0 - r2));

  vec3 outgoing = vBase + direct(n, vLight0, vHalf0, vDiffuse0, vSpecular0);
  outgoing += direct(n, vLight1, vHalf1, vDiffuse1, vSpecular1);

  // A soft one-pixel rim so the sphere's outline is smooth.
  float r = sqrt(r2);
  float edge = max(fwidth(r), 1e-4);
  gl_FragColor = vec4(outgoing, 1.0 - smoothstep(1.0 - edge, 1.0, r));
  #include <fog_fragment>
  #include <colorspace_fragment>
}
`;

function linear(hex: string, intensity: number): Color {
  return new Color(hex).multiplyScalar(intensity);
}

/**
 * The sphere-sprite material; `uActiveScale` and `uViewportHeight` are set per frame by the scene.
 * With multisampling the soft rim becomes sample coverage; without, the rim is blended (the sprites are
 * then drawn first of the see-through objects, so lines in front still show).
 */
export function createNodeMaterial(multisampled: boolean): ShaderMaterial {
  return new ShaderMaterial({
    uniforms: UniformsUtils.merge([
      UniformsLib.fog,
      {
        uBaseScale: { value: BASE_SCALE },
        uSelectedScale: { value: SELECTED_SCALE },
        uActiveScale: { value: BASE_SCALE },
        uSelectedGain: { value: SELECTED_GAIN },
        uActiveGain: { value: ACTIVE_GAIN },
        uViewportHeight: { value: 1 },
        uLightPos: { value: POINT_LIGHTS.map((l) => new Vector3(...l.position)) },
        uLightColor: { value: POINT_LIGHTS.map((l) => linear(l.color, l.intensity)) },
        uAmbient: { value: linear(AMBIENT.color, AMBIENT.intensity) },
        uEmissive: { value: 0.4 },
      },
    ]),
    vertexShader: VERTEX,
    fragmentShader: FRAGMENT,
    fog: true,
    toneMapped: false,
    alphaToCoverage: multisampled,
    transparent: !multisampled,
  });
}

/**
 * Positions, base colours (linear, from the cluster palette) and looks of every node, in node order.
 * The look attribute is the only one that changes afterwards.
 */
export function createNodeGeometry(nodes: readonly SceneNode[]): BufferGeometry {
  const positions = new Float32Array(nodes.length * 3);
  const colors = new Float32Array(nodes.length * 3);
  const c = new Color();
  nodes.forEach((n, i) => {
    positions.set([n.x, n.y, n.z], 3 * i);
    const [r, g, b] = clusterColor(n.cluster);
    c.setRGB(r, g, b, SRGBColorSpace);
    colors.set([c.r, c.g, c.b], 3 * i);
  });
  const g = new BufferGeometry();
  g.setAttribute("position", new Float32BufferAttribute(positions, 3));
  g.setAttribute("nodeColor", new Float32BufferAttribute(colors, 3));
  const looks = new Float32BufferAttribute(new Float32Array(nodes.length).fill(LOOK_BASE), 1);
  looks.setUsage(DynamicDrawUsage);
  g.setAttribute("nodeLook", looks);
  return g;
}

/** The faint lines of every edge. */
export function createEdgeMaterial(): LineBasicMaterial {
  return new LineBasicMaterial({
    color: "#3b4d75",
    transparent: true,
    opacity: 0.18,
    depthWrite: false,
    toneMapped: false,
  });
}
