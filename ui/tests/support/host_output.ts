// What veldaquist-host --serve tells its starter: the first line of its standard output is the one-time
// address that lets one browser in; a browser that is in can ask for another address for the next one.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

/** Resolves with the host's first output line (the address to open); the rest of its output is drained. */
export function firstOutputLine(child: ChildProcess): Promise<string> {
  return new Promise<string>((ok, fail) => {
    let out = "";
    let err = "";
    let done = false;
    child.stderr?.on("data", (chunk: Buffer) => {
      err += chunk.toString();
    });
    child.stdout!.on("data", (chunk: Buffer) => {
      if (done) return;
      out += chunk.toString();
      const end = out.indexOf("\n");
      if (end < 0) return;
      done = true;
      ok(out.slice(0, end));
    });
    child.once("exit", (code) => {
      if (!done) fail(new Error(`veldaquist-host exited early (${code}): ${err}`));
    });
  });
}

/** Opens `url` as a browser would and returns the session cookie it was given ("name=value"). */
export async function sessionCookie(url: string): Promise<string> {
  const res = await fetch(url, { redirect: "manual" });
  const cookie = res.headers.get("set-cookie");
  if (res.status !== 303 || !cookie) throw new Error(`the host did not let us in: ${res.status}`);
  return cookie.split(";")[0];
}

/** A new one-time address of the host at `url`, asked for with the session cookie `session`. */
export async function newOpenUrl(url: string, session: string): Promise<string> {
  const origin = new URL(url).origin;
  const res = await fetch(origin + "/__tovik/open", { method: "POST", headers: { Cookie: session, Origin: origin } });
  if (!res.ok) throw new Error(`the host gave no new address: ${res.status} ${await res.text()}`);
  return ((await res.json()) as { url: string }).url;
}

/** A host of a test's own, beside the shared one: for command-line options such as --save-answer. */
export interface OwnHost {
  /** The one-time address that lets one browser in. */
  url: string;
  stop(): Promise<void>;
}

/** Starts veldaquist-host --serve with `args` and a throw-away home of its own. */
export async function startOwnHost(args: string[]): Promise<OwnHost> {
  const bin = process.env.TOVIK_HOST_BIN ?? resolve(__dirname, "../../../build/veldaquist-host");
  const home = mkdtempSync(join(tmpdir(), "tovik-e2e-own-"));
  const host = spawn(bin, ["--serve", "127.0.0.1:0", ...args], {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, ".config") },
    stdio: ["pipe", "pipe", "pipe"],
  });
  const exited = new Promise((done) => host.once("exit", done));
  try {
    const url = await firstOutputLine(host);
    return {
      url,
      stop: async () => {
        host.stdin?.end();
        await exited;
        rmSync(home, { recursive: true, force: true });
      },
    };
  } catch (err) {
    rmSync(home, { recursive: true, force: true });
    throw err;
  }
}
