// ThemeGallery and ThemeSwatch: the theme picker of the generator form and the swatch of a deck item.
// Palette values come from theme files, so they reach the page only as style values.
import type { CSSProperties } from "react";
import type { Theme } from "../../api/types";
import { Badge } from "../../components/badge";
import { cn } from "../../components/cn";

export function ThemeSwatch({ theme, size = "gallery" }: { theme: Theme; size?: "gallery" | "deck" }) {
  const p = theme.palette ?? ({} as Theme["palette"]);
  const split = size === "gallery" ? 50 : 60;
  const second = p.bg_alt || p.primary;
  const box: CSSProperties = {
    position: "relative",
    flexShrink: 0,
    width: size === "gallery" ? 48 : 64,
    height: 48,
    borderRadius: 6,
    border: "1px solid",
    borderColor: p.muted,
    backgroundImage: `linear-gradient(135deg, ${safeColour(p.bg)} 0%, ${safeColour(p.bg)} ${split}%, ${safeColour(second)} ${split}%, ${safeColour(second)} 100%)`,
    overflow: "hidden",
  };
  if (size === "gallery") {
    return (
      <div data-swatch={theme.id} style={box}>
        <div style={{ position: "absolute", left: 0, top: 18, width: 24, height: 8, borderRadius: "0 4px 4px 0", background: p.accent }} />
      </div>
    );
  }
  return (
    <div data-swatch={theme.id} style={box}>
      <div style={{ position: "absolute", left: 4, top: 4, display: "flex", gap: 2 }}>
        <div style={{ width: 28, height: 4, borderRadius: 2, background: p.accent }} />
        <div style={{ width: 20, height: 4, borderRadius: 2, background: p.muted }} />
      </div>
    </div>
  );
}

/** A colour for use inside a gradient: anything but a plain colour word, hex or function becomes transparent. */
function safeColour(value: string | null | undefined): string {
  return value && /^(#[0-9a-fA-F]{3,8}|[a-zA-Z]+|(rgb|rgba|hsl|hsla)\([0-9.,%\s/]+\))$/.test(value) ? value : "transparent";
}

export interface ThemeGalleryProps {
  themes: Theme[] | null;
  value: string;
  onPick: (id: string) => void;
  disabled?: boolean;
}

export function ThemeGallery({ themes, value, onPick, disabled }: ThemeGalleryProps) {
  if (themes === null) return <p className="text-xs text-muted-foreground">Loading themes…</p>;
  if (themes.length === 0) return <p className="text-xs text-muted-foreground">No themes available.</p>;
  return (
    <div className="grid grid-cols-2 gap-2">
      {themes.map((t) => (
        <button
          key={t.id}
          type="button"
          disabled={disabled}
          aria-pressed={t.id === value}
          onClick={() => onPick(t.id)}
          className={cn(
            "flex items-start gap-2 rounded-md border p-2 text-left transition-colors hover:bg-accent/50 disabled:opacity-50",
            t.id === value && "border-primary ring-1 ring-primary",
          )}
        >
          <ThemeSwatch theme={t} />
          <div className="min-w-0">
            <div className="flex items-center gap-1">
              <span className="truncate text-xs font-medium">{t.name}</span>
              {!t.built_in && <Badge variant="secondary">Custom</Badge>}
            </div>
            <p className="line-clamp-2 text-[11px] text-muted-foreground">{t.description}</p>
          </div>
        </button>
      ))}
    </div>
  );
}
