// Software rasterisers are recognised by the renderer name WebGL reports, and only they lose
// multisampling and the high pixel ratio.
import { describe, expect, it } from "vitest";
import { isSoftwareRenderer, renderQualityFor } from "./render_quality";

describe("render quality", () => {
  it.each([
    { name: "ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero) (0x0000C0DE)), SwiftShader driver)", soft: true },
    { name: "llvmpipe (LLVM 15.0.6, 256 bits)", soft: true },
    { name: "Google SwiftShader", soft: true },
    { name: "ANGLE (Intel, Mesa Intel(R) UHD Graphics 620 (KBL GT2), OpenGL 4.6)", soft: false },
    { name: "ANGLE (NVIDIA, NVIDIA GeForce RTX 3060 Direct3D11 vs_5_0 ps_5_0, D3D11)", soft: false },
    { name: "", soft: false },
  ])("$name", ({ name, soft }) => {
    expect(isSoftwareRenderer(name)).toBe(soft);
  });

  it("a GPU keeps antialiasing and pixel ratios up to 2; software draws plain at one pixel", () => {
    expect(renderQualityFor(false)).toEqual({ antialias: true, dpr: [1, 2] });
    expect(renderQualityFor(true)).toEqual({ antialias: false, dpr: [1, 1] });
  });
});
