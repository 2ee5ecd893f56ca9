// A slide theme as CSS custom properties. Theme files come from the user, so the page receives these
// values only as React style values (each one confined to its own property); the text form written into
// an exported page keeps only values that cannot end their declaration or rule.
import type { Theme } from "../../api/types";

export type ThemeVariables = Record<`--slide-${string}`, string>;

const str = (v: unknown): string => (v === null || v === undefined ? "" : String(v));

export function themeCssVariables(theme: Theme): ThemeVariables {
  const p = theme.palette ?? ({} as Theme["palette"]);
  const t = theme.typography ?? ({} as Theme["typography"]);
  const s = theme.spacing ?? ({} as Theme["spacing"]);
  const d = theme.decoration ?? ({} as Theme["decoration"]);
  return {
    "--slide-bg": str(p.bg),
    "--slide-bg-alt": str(p.bg_alt || p.bg),
    "--slide-fg": str(p.fg),
    "--slide-muted": str(p.muted),
    "--slide-primary": str(p.primary),
    "--slide-accent": str(p.accent),
    "--slide-success": str(p.success),
    "--slide-warn": str(p.warn),
    "--slide-error": str(p.error),
    "--slide-overlay": "rgba(0, 0, 0, 0.55)",
    "--slide-title-accent": str(p.accent),
    "--slide-font-heading": str(t.heading_font),
    "--slide-font-body": str(t.body_font),
    "--slide-font-mono": str(t.mono_font),
    "--slide-scale": str(t.scale),
    "--slide-heading-weight": str(t.heading_weight),
    "--slide-body-weight": str(t.body_weight),
    "--slide-padding-pct": str(s.slide_padding_pct) + "%",
    "--slide-block-gap-pct": str(s.block_gap_pct) + "%",
    "--slide-radius": str(s.radius_px) + "px",
    "--slide-footer-rule": d.footer_rule ? "1" : "0",
    "--slide-page-numbers": d.page_numbers ? "1" : "0",
    "--slide-title-accent-style": str(d.title_accent),
  };
}

/** Whether a value can stand as a declaration's value in a style sheet without ending it. */
export function isPlainCssValue(value: string): boolean {
  return !/[;{}<>\\\n\r]|\/\*/.test(value);
}

/** The theme variables as a `:root` rule; a value that could leave its declaration is left out. */
export function themeRootCss(theme: Theme): string {
  let out = ":root {\n";
  for (const [name, value] of Object.entries(themeCssVariables(theme))) {
    if (isPlainCssValue(value)) out += `  ${name}: ${value};\n`;
  }
  return out + "}\n";
}

/** The theme variables as a `:root` rule for a page of its own. A value that could end its declaration
 * or rule is left out; `<` and `>` are written as CSS escapes, so no value can close the style element
 * that holds the rule. */
export function themeStyleElementCss(theme: Theme): string {
  let out = ":root {\n";
  for (const [name, value] of Object.entries(themeCssVariables(theme))) {
    if (/[;{}\\\n\r\f]|\/\*/.test(value)) continue;
    out += `  ${name}: ${value.replace(/</g, "\\3c ").replace(/>/g, "\\3e ")};\n`;
  }
  return out + "}\n";
}
