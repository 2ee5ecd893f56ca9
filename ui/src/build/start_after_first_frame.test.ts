// @vitest-environment jsdom
// The entry page starts the application after its first frame: the build turns the module script into a
// preload plus a classic start script, and that script adds the module once, after the frame or a short
// wait.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { startAppAfterFirstFrame } from "../../vite.config";

const builtPage = `<!doctype html>
<html lang="en">
  <head>
    <script type="module" crossorigin src="/assets/index-AB12.js"></script>
    <link rel="stylesheet" crossorigin href="/assets/index-CD34.css">
  </head>
  <body>
    <div id="root">Loading…</div>
  </body>
</html>`;

describe("the built entry page", () => {
  it("preloads the module instead of running it and ends with the start script", () => {
    const page = startAppAfterFirstFrame(builtPage, "/assets/start-EF56.js");
    expect(page).not.toContain('type="module"');
    expect(page).toContain('<link rel="modulepreload" crossorigin href="/assets/index-AB12.js" data-app-entry>');
    expect(page).toContain('<link rel="stylesheet" crossorigin href="/assets/index-CD34.css">');
    expect(page.indexOf('<script src="/assets/start-EF56.js"></script>')).toBeGreaterThan(page.indexOf("Loading…"));
    expect(page.trimEnd().endsWith("</body>\n</html>")).toBe(true);
  });

  it("refuses a page without an application module rather than building one that never starts", () => {
    expect(() => startAppAfterFirstFrame("<html><body></body></html>", "/assets/start.js")).toThrow(/no application module/);
  });
});

describe("the start script", () => {
  const source = readFileSync(join(__dirname, "..", "boot", "start_after_first_frame.js"), "utf8");
  let frames: FrameRequestCallback[] = [];
  let info: ReturnType<typeof vi.spyOn>;

  beforeEach(() => {
    vi.useFakeTimers();
    frames = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    info = vi.spyOn(console, "info").mockImplementation(() => {});
    document.head.innerHTML = '<link rel="modulepreload" crossorigin href="/assets/index-AB12.js" data-app-entry>';
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    info.mockRestore();
  });

  const run = () => new Function(source)();
  const moduleScripts = () => [...document.head.querySelectorAll("script")];

  it("adds the module after the first frame, once, and says the frame came", () => {
    run();
    expect(moduleScripts()).toHaveLength(0);
    frames.forEach((frame) => frame(0));
    vi.advanceTimersByTime(1000);
    const scripts = moduleScripts();
    expect(scripts).toHaveLength(1);
    expect(scripts[0].type).toBe("module");
    expect(scripts[0].getAttribute("src")).toBe("/assets/index-AB12.js");
    expect(scripts[0].crossOrigin).toBe("");
    expect(info).toHaveBeenCalledWith("veldaquist: first paint");
  });

  it("starts after a short wait when no frame comes, and a late frame adds nothing", () => {
    run();
    vi.advanceTimersByTime(199);
    expect(moduleScripts()).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(moduleScripts()).toHaveLength(1);
    frames.forEach((frame) => frame(0));
    expect(moduleScripts()).toHaveLength(1);
  });

  it.each([
    [true, true],
    [false, false],
  ])("a system preference for dark (%s) makes the first frame dark (%s)", (prefersDark, dark) => {
    vi.stubGlobal("matchMedia", (query: string) => ({ matches: query === "(prefers-color-scheme: dark)" && prefersDark }));
    document.documentElement.classList.remove("dark");
    run();
    expect(document.documentElement.classList.contains("dark")).toBe(dark);
  });

  it("does nothing on a page without the entry", () => {
    document.head.innerHTML = "";
    run();
    frames.forEach((frame) => frame(0));
    vi.advanceTimersByTime(1000);
    expect(moduleScripts()).toHaveLength(0);
  });
});
