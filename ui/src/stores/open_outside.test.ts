// Which addresses leave the window, and that a refusal stays quiet.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridgeForTests } from "../api/bridge";
import { FakeBridge } from "../testing/fake_bridge";
import { openOutside } from "./open_outside";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge();
  setBridgeForTests(bridge);
});
afterEach(() => setBridgeForTests(null));

describe("openOutside", () => {
  it.each([
    { address: "https://example.org/keys", opens: true },
    { address: "HTTP://example.org", opens: true },
    { address: "mailto:someone@example.org", opens: true },
    { address: "tel:+123", opens: true },
    { address: "javascript:alert(1)", opens: false },
    { address: "file:///etc/passwd", opens: false },
    { address: "/relative/path", opens: false },
    { address: "", opens: false },
    { address: undefined, opens: false },
  ])("$address opens: $opens", ({ address, opens }) => {
    openOutside(address);
    expect(bridge.invocations).toEqual(opens ? [{ cmd: "plugin:shell|open", payload: { path: address } }] : []);
  });

  it("a refused address leaves no rejection behind", async () => {
    const unhandled: unknown[] = [];
    const onUnhandled = (reason: unknown) => unhandled.push(reason);
    process.on("unhandledRejection", onUnhandled);
    try {
      bridge.answer = () => Promise.reject({ kind: "other", message: "refused" });
      openOutside("https://example.org");
      await new Promise((ok) => setTimeout(ok, 10));
      expect(unhandled).toEqual([]);
    } finally {
      process.off("unhandledRejection", onUnhandled);
    }
  });
});
