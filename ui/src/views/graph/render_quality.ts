// How finely the graph scene is drawn. A software rasteriser (SwiftShader, llvmpipe: headless browsers,
// virtual displays, machines without a usable GPU) pays for every sample, so there the scene drops
// multisampling and draws at one device pixel; on a real GPU it keeps both. Page thread only.

export interface RenderQuality {
  antialias: boolean;
  /** Device-pixel-ratio range handed to the canvas. */
  dpr: [number, number];
}

const SOFTWARE_NAMES = /swiftshader|llvmpipe|lavapipe|softpipe|software rasterizer/i;

export function isSoftwareRenderer(name: string): boolean {
  return SOFTWARE_NAMES.test(name);
}

export function renderQualityFor(software: boolean): RenderQuality {
  return software ? { antialias: false, dpr: [1, 1] } : { antialias: true, dpr: [1, 2] };
}

let cached: RenderQuality | null = null;

/** Asks WebGL once which renderer draws the page (a throw-away context, released at once). */
export function renderQuality(): RenderQuality {
  if (cached) return cached;
  let name = "";
  if (typeof WebGLRenderingContext === "undefined") return renderQualityFor(false); // no WebGL at all
  try {
    const canvas = document.createElement("canvas");
    const gl = canvas.getContext("webgl2") ?? canvas.getContext("webgl");
    if (gl) {
      const info = gl.getExtension("WEBGL_debug_renderer_info");
      name = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER) ?? "");
      gl.getExtension("WEBGL_lose_context")?.loseContext();
    }
  } catch {
    // No WebGL here: the canvas will say so itself; keep the full quality.
  }
  cached = renderQualityFor(isSoftwareRenderer(name));
  return cached;
}
