import { describe, expect, it } from "vitest";
import { plural } from "./plural";

describe("plural", () => {
  it.each([
    { n: 1, one: "mention", many: "mentions", want: "1 mention" },
    { n: 0, one: "mention", many: "mentions", want: "0 mentions" },
    { n: 2, one: "mention", many: "mentions", want: "2 mentions" },
    { n: 1, one: "entity", many: "entities", want: "1 entity" },
    { n: 12, one: "entity", many: "entities", want: "12 entities" },
    { n: -1, one: "file", many: undefined, want: "-1 files" },
    { n: 1, one: "file change", many: undefined, want: "1 file change" },
    { n: 0, one: "file", many: undefined, want: "0 files" },
    { n: 3, one: "warning", many: undefined, want: "3 warnings" },
  ])("$n $one → $want", ({ n, one, many, want }) => expect(plural(n, one, many)).toBe(want));
});
