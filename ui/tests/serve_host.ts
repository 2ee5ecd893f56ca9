// Starts veldaquist-host --serve on a free loopback port with a throw-away configuration folder, and
// stops it after the browser tests by closing its standard input. The host lets in only browsers that
// open an address it issued, each address once: this setup takes the first one itself (keeping the
// session cookie for the test workers, see open_url_per_file.ts) and hands out fresh ones.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { TestProject } from "vitest/node";
import { firstOutputLine, newOpenUrl, sessionCookie } from "./support/host_output";

let host: ChildProcess | undefined;
let home = "";

export default async function setup(project: TestProject) {
  const bin = process.env.TOVIK_HOST_BIN ?? resolve(__dirname, "../../build/veldaquist-host");
  home = mkdtempSync(join(tmpdir(), "tovik-e2e-"));
  host = spawn(bin, ["--serve", "127.0.0.1:0"], {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, ".config") },
    stdio: ["pipe", "pipe", "pipe"],
  });
  const first = await firstOutputLine(host);
  const session = await sessionCookie(first);
  const url = await newOpenUrl(first, session);
  project.provide("hostUrl", url);
  project.provide("hostSession", session);
  project.provide("hostConfigDir", join(home, ".config", "tovik"));
  return async () => {
    host?.stdin?.end();
    await new Promise((done) => host?.on("exit", done));
    rmSync(home, { recursive: true, force: true });
  };
}

declare module "vitest" {
  export interface ProvidedContext {
    /** An address that lets one browser into the host (and lands on a path appended to it). */
    hostUrl: string;
    /** The setup's own session cookie, with which each test file gets an address of its own. */
    hostSession: string;
    /** The host's configuration folder, for tests that put a file there as a user would. */
    hostConfigDir: string;
  }
}
