// The in-place editor of an image block.
import { Loader2, Upload } from "lucide-react";
import type { BlockOf } from "../../../api/types";
import { imageSourceUrl, shownImageUrl } from "../../../lib/slides/rich_text";
import { EditorFrame, type EditorProps, fieldStyle, ToolButton } from "./editor_frame";
import { useImageUpload } from "./image_upload";

export function ImageEditor({ block, selected, onPatch, onSelect }: EditorProps<BlockOf<"image">>) {
  const { busy, error, upload, choose, input } = useImageUpload(({ mime, base64 }) =>
    onPatch({ ...block, src: { type: "data_url", mime, base64 } }),
  );
  // The window shows only pictures held in the deck; a web address or a workspace path shows nothing.
  const address = shownImageUrl(block.src);
  const unshown = !address && imageSourceUrl(block.src) !== null;

  return (
    <EditorFrame selected={selected} onSelect={onSelect}>
      <div
        className="relative flex h-full w-full flex-col"
        onDragOver={(e) => e.preventDefault()}
        onDrop={(e) => {
          e.preventDefault();
          const file = e.dataTransfer.files?.[0];
          if (file) void upload(file);
        }}
      >
        <div className="min-h-0 flex-1 overflow-hidden rounded-md">
          {block.src?.type === "ai_suggestion" ? (
            <div className="flex h-full flex-col items-center justify-center gap-2 rounded-md border-2 border-dashed border-[var(--slide-muted)] p-4 text-center" style={{ ...fieldStyle, fontSize: 18 }}>
              <span className="font-semibold">AI suggestion</span>
              <span style={{ color: "var(--slide-muted)" }}>“{block.src.query}”</span>
              <span style={{ color: "var(--slide-muted)", fontSize: 14 }}>Drop or upload an image file.</span>
            </div>
          ) : address ? (
            <img src={address} alt={block.alt} className="h-full w-full object-cover" />
          ) : (
            <div className="flex h-full items-center justify-center rounded-md border-2 border-dashed border-[var(--slide-muted)] p-4 text-center" style={fieldStyle}>
              {unshown ? "This image address can't be shown. Only uploaded images are supported." : "No image source"}
            </div>
          )}
        </div>
        {selected && (
          <div
            className="editor-ui absolute right-0 top-full z-10 mt-1 flex w-72 flex-col gap-1 rounded-md border bg-popover p-2 text-popover-foreground shadow"
            style={{ fontFamily: "Inter, system-ui, sans-serif", fontSize: 13 }}
            onPointerDown={(e) => e.stopPropagation()}
          >
            <div className="flex gap-1">
              <ToolButton disabled={busy} onClick={choose}>
                {busy ? <Loader2 className="h-3.5 w-3.5 animate-spin" /> : <Upload className="h-3.5 w-3.5" />} Upload
              </ToolButton>
              {input("Image file")}
            </div>
            <p className="text-muted-foreground" data-testid="image-upload-only">
              Only uploaded images are supported; web addresses can't be shown.
            </p>
            <input
              className="rounded border bg-background px-2 py-0.5"
              placeholder="Alt text (required for accessibility)"
              aria-label="Alt text"
              value={block.alt}
              onChange={(e) => onPatch({ ...block, alt: e.target.value }, "alt")}
            />
            <input
              className="rounded border bg-background px-2 py-0.5"
              placeholder="Caption (optional)"
              aria-label="Caption"
              value={block.caption ?? ""}
              onChange={(e) => onPatch({ ...block, caption: e.target.value === "" ? null : e.target.value }, "caption")}
            />
            {error && <p className="text-red-600" role="alert">{error}</p>}
            {block.alt.trim() === "" && (
              <p className="text-amber-600">Add alt text before saving so screen readers can describe this image.</p>
            )}
          </div>
        )}
      </div>
    </EditorFrame>
  );
}
