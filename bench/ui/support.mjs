// Shared pieces of the front-end benchmarks: Playwright's Chromium, the loopback host started with a
// throw-away home, and word-hash embeddings under which passages sharing words land near each other.
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, "../../ui/package.json"));
export const { chromium } = require("playwright-core");

/** A unit vector of `dims` counts of the text's hashed words. */
export function embedWords(text, dims) {
  const v = new Array(dims).fill(0);
  for (const w of text.toLowerCase().match(/[a-z0-9]+/g) ?? []) {
    let h = 2166136261;
    for (let i = 0; i < w.length; i++) h = Math.imul(h ^ w.charCodeAt(i), 16777619) >>> 0;
    v[h % dims] += 1;
  }
  const n = Math.hypot(...v) || 1;
  return v.map((x) => x / n);
}

/**
 * Starts `veldaquist-host --serve` on a free loopback port with `home` as its home; resolves {host, url}.
 * The host lets in only a browser that opened the one-time address on the first line of its standard
 * output; this opens it here and keeps the session cookie, which `admit` gives each browser context.
 */
export function startHost(home) {
  const bin = process.env.TOVIK_HOST_BIN ?? resolve(here, "../../build/veldaquist-host");
  const host = spawn(bin, ["--serve", "127.0.0.1:0"], {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, ".config") },
    stdio: ["pipe", "pipe", "pipe"],
  });
  return new Promise((ok, fail) => {
    let out = "";
    let err = "";
    let done = false;
    host.stderr.on("data", (c) => (err += c.toString()));
    host.stdout.on("data", async (c) => {
      if (done) return;
      out += c.toString();
      const end = out.indexOf("\n");
      if (end < 0) return;
      done = true;
      try {
        const open = out.slice(0, end);
        const res = await fetch(open, { redirect: "manual" });
        const cookie = res.headers.get("set-cookie");
        if (res.status !== 303 || !cookie) throw new Error(`the host did not let us in: ${res.status}`);
        const [name, ...value] = cookie.split(";")[0].split("=");
        session = { name, value: value.join("=") };
        ok({ host, url: new URL(open).origin + "/" });
      } catch (e) {
        fail(e);
      }
    });
    host.on("exit", (code) => done || fail(new Error(`host exited (${code}): ${err}`)));
  });
}

let session = null;

/** Gives a browser context the session cookie of the host started by `startHost` at `url`. */
export async function admit(context, url) {
  if (session) await context.addCookies([{ ...session, url }]);
}

/** Opens the app at `url` and points the OpenAI-compatible provider at the fake model on `port`. */
export async function openConfigured(page, url, port, extraPatch = {}) {
  await admit(page.context(), url);
  await page.goto(url);
  await page.waitForFunction(() => "__TOVIK_IPC__" in window);
  const invoke = (cmd, payload = {}) => page.evaluate(([c, p]) => window.__TOVIK_IPC__.invoke(c, p), [cmd, payload]);
  const base = `http://127.0.0.1:${port}/v1`;
  await invoke("update_settings", {
    args: {
      patch: {
        providers: { openai_compat: { base_url: base, chat_model: "bench-chat", embed_model: "bench-embed" } },
        active_chat_provider: "openai_compat",
        active_embed_provider: "openai_compat",
        ...extraPatch,
      },
    },
  });
  return invoke;
}

/** Keydown time stamp → first task after the next frame, for every key typed from now on (window.__lat). */
export async function installKeyProbe(page) {
  await page.evaluate(() => {
    window.__lat = [];
    window.addEventListener(
      "keydown",
      (e) => {
        const t0 = e.timeStamp;
        requestAnimationFrame(() => {
          const ch = new MessageChannel();
          ch.port1.onmessage = () => window.__lat.push(performance.now() - t0);
          ch.port2.postMessage(0);
        });
      },
      true,
    );
  });
}

/** Types `count` keys of `letters` one at a time, each after the last one's frame; the probe's figures. */
export async function typeMeasured(page, count, letters) {
  await page.evaluate(() => (window.__lat = []));
  for (let i = 0; i < count; i++) {
    const ch = letters[i % letters.length];
    await page.keyboard.press(ch === " " ? "Space" : ch);
    await page.waitForFunction((n) => window.__lat.length >= n, i + 1);
    await page.waitForTimeout(15);
  }
  return page.evaluate(() => window.__lat);
}
