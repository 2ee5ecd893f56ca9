// Setting paths: the nested patch of an edit and reading a value back.
import { describe, expect, it } from "vitest";
import { patchFromPath, valueAtPath } from "./settings_paths";

describe("patchFromPath and valueAtPath", () => {
  it.each([
    { path: "rag.top_k", value: 8, want: { rag: { top_k: 8 } } },
    { path: "providers.openai.chat_model", value: "m", want: { providers: { openai: { chat_model: "m" } } } },
    { path: "telemetry_enabled", value: true, want: { telemetry_enabled: true } },
    { path: "quick_ask_hotkey", value: "", want: { quick_ask_hotkey: "" } },
  ])("$path", ({ path, value, want }) => {
    expect(patchFromPath(path, value)).toEqual(want);
    expect(valueAtPath(want, path)).toEqual(value);
  });

  it("valueAtPath of a missing or non-object step is undefined", () => {
    expect(valueAtPath({ rag: 3 }, "rag.top_k")).toBeUndefined();
    expect(valueAtPath(null, "a")).toBeUndefined();
  });
});
