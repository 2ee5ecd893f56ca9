// The inspector's design tab: the deck's theme and aspect ratio, and the slide's background.
import { AlertTriangle, Loader2, Upload } from "lucide-react";
import { memo } from "react";
import type { AspectRatio, Background, Slide } from "../../../api/types";
import { Button } from "../../../components/button";
import { cn } from "../../../components/cn";
import { shownImageAddress, unshownBackgroundImage } from "../../../lib/slides/rich_text";
import { useImageUpload } from "./image_upload";
import { choice, Empty, InspectorSection, type SlideInspectorProps } from "./side_panel_parts";

const ASPECTS: [AspectRatio, string][] = [
  ["widescreen16x9", "16:9"],
  ["standard4x3", "4:3"],
  ["a4_portrait", "A4"],
];
const BG_KINDS: Background["kind"][] = ["solid", "gradient", "image", "pattern"];
const BG_PLACEHOLDER: Record<Exclude<Background["kind"], "image">, string> = {
  solid: "#0f172a or rgb(15 23 42)",
  gradient: "linear-gradient(135deg, #1e293b, #0ea5e9)",
  pattern: "stripes / dots / grid",
};

/** The value a background takes when its kind is chosen. An image takes only an uploaded picture, and the
 * other kinds never take one (a picture's data address is no colour, and a colour no picture); otherwise
 * the current value carries over, and a new solid background starts dark. */
export function valueForKind(kind: Background["kind"], current: string): string {
  const picture = shownImageAddress(current) !== null;
  if (kind === "image") return picture ? current : "";
  if (current !== "" && !picture) return current;
  return kind === "solid" ? "#0f172a" : "";
}

/** An image background is uploaded into the deck: the window shows no picture from elsewhere. */
function BackgroundImageField({ slide, bg, set }: { slide: Slide; bg: Background; set: (next: Background | null) => void }) {
  const { busy, error, choose, input } = useImageUpload(({ mime, base64 }) =>
    set({ ...bg, value: `data:${mime};base64,${base64}` }),
  );
  const shown = shownImageAddress(bg.value);
  return (
    <div className="flex flex-col gap-1 text-xs">
      <div className="flex items-center gap-2">
        {shown && <img src={shown} alt="" className="h-10 w-16 shrink-0 rounded border object-cover" data-testid="background-preview" />}
        <Button size="sm" variant="outline" disabled={busy} onClick={choose}>
          {busy ? <Loader2 className="animate-spin" /> : <Upload />} {shown ? "Replace image" : "Upload image"}
        </Button>
        {input("Background image file")}
        <Button size="sm" variant="ghost" onClick={() => set(null)}>
          Clear
        </Button>
      </div>
      <p className="text-muted-foreground" data-testid="background-upload-only">
        Only uploaded images are supported; web addresses can't be shown.
      </p>
      {unshownBackgroundImage(slide) && (
        <p className="flex items-start gap-1 text-amber-600" data-testid="background-unshown">
          <AlertTriangle className="mt-0.5 h-3 w-3 shrink-0" /> This background's address can't be shown. Upload the picture instead.
        </p>
      )}
      {error && (
        <p className="text-red-600" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

function BackgroundEditor({ slide, onPatchSlide }: { slide: Slide; onPatchSlide: SlideInspectorProps["onPatchSlide"] }) {
  const bg = slide.background ?? null;
  const kind = bg?.kind ?? "solid";
  const value = bg?.value ?? "";
  const alpha = bg?.overlay_alpha ?? 0;
  const set = (next: Background | null, typing?: string) =>
    onPatchSlide(
      slide.id,
      (s) => {
        s.background = next;
      },
      typing,
    );
  return (
    <div className="flex flex-col gap-2">
      <div className="grid grid-cols-4 gap-1">
        {BG_KINDS.map((k) => (
          <button
            key={k}
            type="button"
            className={choice(bg !== null && kind === k)}
            onClick={() => set({ kind: k, value: valueForKind(k, value), overlay_alpha: alpha })}
          >
            {k}
          </button>
        ))}
      </div>
      {bg && bg.kind === "image" && <BackgroundImageField slide={slide} bg={bg} set={set} />}
      {bg && bg.kind !== "image" && (
        <div className="flex gap-1">
          <input
            aria-label="Background value"
            className="min-w-0 flex-1 rounded-md border bg-background px-2 py-1 text-xs"
            placeholder={BG_PLACEHOLDER[bg.kind]}
            value={value}
            onChange={(e) => set({ ...bg, value: e.target.value }, "background")}
          />
          <Button size="sm" variant="ghost" onClick={() => set(null)}>
            Clear
          </Button>
        </div>
      )}
      {bg && (kind === "image" || kind === "gradient") && (
        <label className="flex flex-col gap-1 text-xs">
          Overlay alpha: {alpha.toFixed(2)}
          <input
            type="range"
            min={0}
            max={1}
            step={0.05}
            value={alpha}
            onChange={(e) => set({ ...bg, overlay_alpha: Number(e.target.value) })}
          />
        </label>
      )}
    </div>
  );
}

function DesignTab({ deck, themes, slide, onPatchDeck, onPatchSlide }: SlideInspectorProps) {
  return (
    <>
      <InspectorSection title="Theme">
        <div className="grid grid-cols-2 gap-1.5">
          {themes.map((t) => (
            <button
              key={t.id}
              type="button"
              className={cn(choice(deck.theme_id === t.id), "flex items-start gap-2")}
              onClick={() =>
                onPatchDeck((d) => {
                  d.theme_id = t.id;
                })
              }
            >
              <span
                className="shrink-0 rounded border"
                style={{
                  width: 36,
                  height: 28,
                  borderColor: t.palette?.muted,
                  background: `linear-gradient(135deg, ${t.palette?.bg} 0%, ${t.palette?.bg} 60%, ${t.palette?.bg_alt || t.palette?.primary} 60%, ${t.palette?.bg_alt || t.palette?.primary} 100%)`,
                }}
              />
              <span className="min-w-0">
                <span className="block truncate font-medium">{t.name}</span>
                <span className="line-clamp-2 text-[10px] text-muted-foreground">{t.description}</span>
              </span>
            </button>
          ))}
        </div>
      </InspectorSection>
      <InspectorSection title="Aspect ratio">
        <div className="grid grid-cols-3 gap-1">
          {ASPECTS.map(([value, label]) => (
            <button
              key={value}
              type="button"
              className={choice(deck.aspect_ratio === value)}
              onClick={() =>
                onPatchDeck((d) => {
                  d.aspect_ratio = value;
                })
              }
            >
              {label}
            </button>
          ))}
        </div>
      </InspectorSection>
      <InspectorSection title="Background (current slide)">
        {slide ? <BackgroundEditor slide={slide} onPatchSlide={onPatchSlide} /> : <Empty>Select a slide to edit its background.</Empty>}
      </InspectorSection>
    </>
  );
}

/** Whether the design tab draws the same: it reads the deck's theme and aspect ratio and the slide's
 * background only, so typing on the canvas leaves it alone. */
function sameDesign(a: SlideInspectorProps, b: SlideInspectorProps): boolean {
  return (
    a.themes === b.themes &&
    a.deck.theme_id === b.deck.theme_id &&
    a.deck.aspect_ratio === b.deck.aspect_ratio &&
    (a.slide === b.slide || (a.slide !== null && b.slide !== null && a.slide.id === b.slide.id && a.slide.background === b.slide.background)) &&
    a.onPatchDeck === b.onPatchDeck &&
    a.onPatchSlide === b.onPatchSlide
  );
}

export const DesignTabMemo = memo(DesignTab, sameDesign);
