// The front end in Chromium against the real back end: calls, refusals, and the content security policy.
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { chromium, type Browser, type Page } from "playwright-core";
import { BYTES_NOT_STREAMED } from "../src/api/slides";

const url = inject("hostUrl");
let browser: Browser;
let page: Page;

type Ipc = { invoke(cmd: string, payload?: unknown): Promise<unknown> };

beforeAll(async () => {
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(url);
  await page.waitForSelector('nav[aria-label="Main"]');
});

afterAll(async () => {
  await page?.screenshot({ path: process.env.TOVIK_SCREENSHOT ?? "/tmp/veldaquist-e2e.png" });
  await browser?.close();
});

describe("the bridge over loopback HTTP", () => {
  it("shows the shell", async () => {
    expect(await page.title()).toBe("Veldaquist");
    expect(await page.locator("aside").getByText("Veldaquist", { exact: true }).count()).toBe(1);
  });

  it("resolves a call with the command's result", async () => {
    const result = await page.evaluate(() =>
      (window as unknown as { __TOVIK_IPC__: Ipc }).__TOVIK_IPC__.invoke("telemetry_summary"),
    );
    expect(result).toEqual({ enabled: false, count: 0 });
  });

  it("refuses an export's Uint8Array unsent (it has no byte stream); the list of numbers reaches the command", async () => {
    // No save dialog granted the path, so the command refuses it; a list that reached it as anything
    // else would be refused by the argument reader first.
    const [asBytes, asList] = await page.evaluate(async () => {
      const ipc = (window as unknown as { __TOVIK_IPC__: Ipc }).__TOVIK_IPC__;
      const outcome = (bytes: unknown) =>
        ipc.invoke("slides_export_write", { args: { path: "/nowhere-granted/deck.md", bytes } }).then(
          () => "resolved",
          (err: unknown) => err,
        );
      return [await outcome(new Uint8Array([35, 32, 0, 255])), await outcome([35, 32, 0, 255])];
    });
    expect(asBytes).toBe(BYTES_NOT_STREAMED);
    expect(asList).toMatchObject({ kind: "invalid_path" });
  });

  it("rejects an unknown command with the plain string", async () => {
    const error = await page.evaluate(() =>
      (window as unknown as { __TOVIK_IPC__: Ipc }).__TOVIK_IPC__.invoke("Ask").then(
        () => "resolved",
        (err: unknown) => err,
      ),
    );
    expect(error).toBe("Command Ask not found");
  });

  it("refuses calls that do not carry the invoke key", async () => {
    const reply = await page.evaluate(async () => {
      const r = await fetch("/__tovik/invoke", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Tovik-Invoke-Key": "guess" },
        body: JSON.stringify({ cmd: "telemetry_summary", payload: {} }),
      });
      return r.json();
    });
    expect(reply).toEqual({ ok: false, error: "invalid invoke key" });
  });

  it("refuses host facilities the window does not grant", async () => {
    const error = await page.evaluate(() =>
      (window as unknown as { __TOVIK_IPC__: Ipc }).__TOVIK_IPC__.invoke("plugin:window|set_title", { value: "x" }).then(
        () => "resolved",
        (err: unknown) => err,
      ),
    );
    expect(typeof error).toBe("string");
    expect(error).toContain("not allowed");
  });
});

describe("the content security policy", () => {
  it("blocks an inline script", async () => {
    const outcome = await page.evaluate(
      () =>
        new Promise<string>((done) => {
          document.addEventListener("securitypolicyviolation", (e) => done("blocked:" + e.violatedDirective), {
            once: true,
          });
          const s = document.createElement("script");
          s.textContent = "window.__inlineRan = true;";
          document.body.appendChild(s);
          setTimeout(() => done((window as unknown as { __inlineRan?: boolean }).__inlineRan ? "ran" : "silent"), 2000);
        }),
    );
    expect(outcome).toMatch(/^blocked:script-src/);
  });

  it("makes a fetch to another origin fail", async () => {
    const outcome = await page.evaluate(() =>
      fetch("http://127.0.0.2:9/").then(
        () => "fetched",
        (err: unknown) => "failed: " + String(err),
      ),
    );
    expect(outcome).toMatch(/^failed/);
  });
});
