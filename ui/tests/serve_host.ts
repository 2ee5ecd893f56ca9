// Starts veldaquist-host --serve on a free loopback port with a throw-away configuration folder, and
// stops it after the browser tests by closing its standard input.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { TestProject } from "vitest/node";

let host: ChildProcess | undefined;
let home = "";

export default async function setup(project: TestProject) {
  const bin = process.env.TOVIK_HOST_BIN ?? resolve(__dirname, "../../build/veldaquist-host");
  home = mkdtempSync(join(tmpdir(), "tovik-e2e-"));
  host = spawn(bin, ["--serve", "127.0.0.1:0"], {
    env: { ...process.env, HOME: home, XDG_CONFIG_HOME: join(home, ".config") },
    stdio: ["pipe", "ignore", "pipe"],
  });
  const url = await new Promise<string>((ok, fail) => {
    let seen = "";
    host!.stderr!.on("data", (chunk: Buffer) => {
      seen += chunk.toString();
      const m = /serving (http:\/\/127\.0\.0\.1:\d+\/)/.exec(seen);
      if (m) ok(m[1]);
    });
    host!.on("exit", (code) => fail(new Error(`veldaquist-host exited early (${code}): ${seen}`)));
  });
  project.provide("hostUrl", url);
  return async () => {
    host?.stdin?.end();
    await new Promise((done) => host?.on("exit", done));
    rmSync(home, { recursive: true, force: true });
  };
}

declare module "vitest" {
  export interface ProvidedContext {
    hostUrl: string;
  }
}
