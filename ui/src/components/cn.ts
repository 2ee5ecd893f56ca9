// Joins class names, skipping empty and false values. A later class of the same kind (padding, width,
// display, ...) replaces an earlier one, so a caller's className overrides a component's default.
export type ClassValue = string | false | null | undefined;

const DISPLAY = new Set(["block", "inline-block", "inline", "flex", "inline-flex", "grid", "inline-grid", "hidden", "contents"]);
const TEXT_SIZES = new Set(["xs", "sm", "base", "lg", "xl", "2xl", "3xl", "4xl", "5xl"]);
const SIDES = ["p", "m"];
// Utility prefixes whose later value replaces an earlier one (longest first so "max-w" wins over "m").
const PREFIXES = [
  "min-w", "min-h", "max-w", "max-h", "gap-x", "gap-y", "gap", "rounded", "overflow-x", "overflow-y", "overflow",
  "shadow", "justify-items", "justify-self", "justify", "items", "px", "py", "pt", "pb", "pl", "pr", "mx", "my", "mt", "mb", "ml", "mr", "p", "m", "w", "h", "z",
];

// The kind of a class with its variants ("sm:max-w-lg" → "sm:max-w"), or null when it is not merged.
function kindOf(cls: string): string | null {
  const at = cls.lastIndexOf(":");
  const variants = at >= 0 ? cls.slice(0, at + 1) : "";
  let base = at >= 0 ? cls.slice(at + 1) : cls;
  if (base.startsWith("!")) base = base.slice(1);
  if (base.endsWith("!")) base = base.slice(0, -1);
  if (DISPLAY.has(base)) return variants + "display";
  if (base.startsWith("text-") && TEXT_SIZES.has(base.slice(5))) return variants + "text-size";
  // Corner and side radii ("rounded-t-lg") are their own kinds, apart from the all-corner one.
  const side = /^rounded-(t|b|l|r|s|e|tl|tr|bl|br|ss|se|es|ee)(-|$)/.exec(base);
  if (side) return variants + "rounded-" + side[1];
  for (const prefix of PREFIXES) {
    if (base.startsWith(prefix + "-")) return variants + prefix;
  }
  return null;
}

export function cn(...parts: ClassValue[]): string {
  const classes = parts.filter(Boolean).join(" ").split(/\s+/).filter(Boolean);
  const kept: (string | null)[] = [];
  const lastOfKind = new Map<string, number>();
  for (const cls of classes) {
    const kind = kindOf(cls);
    if (kind !== null) {
      const earlier = lastOfKind.get(kind);
      if (earlier !== undefined) kept[earlier] = null;
      // An all-sides padding or margin also replaces the earlier single-side ones.
      const side = kind.slice(kind.lastIndexOf(":") + 1);
      if (SIDES.includes(side)) {
        const variants = kind.slice(0, kind.length - side.length);
        for (const axis of ["x", "y", "t", "b", "l", "r"]) {
          const sub = lastOfKind.get(variants + side + axis);
          if (sub !== undefined) kept[sub] = null;
        }
      }
      lastOfKind.set(kind, kept.length);
    }
    kept.push(cls);
  }
  return kept.filter((c): c is string => c !== null).join(" ");
}
