// Runs before each browser test file. Every file launches a browser of its own, and an address of the
// host lets in one browser only, so each file gets a fresh address under the same name, "hostUrl".
import { inject } from "vitest";
import { newOpenUrl } from "./host_output";

const url = await newOpenUrl(inject("hostUrl"), inject("hostSession"));
// inject() reads the worker's provided context; vitest (pinned) keeps it on this global.
const state = (globalThis as { __vitest_worker__?: { providedContext?: Record<string, unknown> } }).__vitest_worker__;
if (!state?.providedContext) throw new Error("vitest's provided context moved: update open_url_per_file.ts");
state.providedContext.hostUrl = url;
