// The image block: an uploaded picture, a suggestion of one, or what stands in for a picture the window
// does not show.
import type { CSSProperties } from "react";
import type { BlockOf } from "../../../api/types";
import { imageSourceUrl, shownImageUrl } from "../../../lib/slides/rich_text";

export function ImageBlock({ block, editing }: { block: BlockOf<"image">; editing: boolean }) {
  const panel: CSSProperties = {
    display: "flex",
    flexDirection: "column",
    alignItems: "center",
    justifyContent: "center",
    height: "100%",
    background: "var(--slide-bg-alt)",
    borderRadius: "var(--slide-radius)",
    color: "var(--slide-muted)",
    textAlign: "center",
  };
  if (block.src?.type === "ai_suggestion") {
    return (
      <div data-block="image" data-image-source="ai_suggestion" style={{ ...panel, padding: 16, gap: 8 }}>
        <div style={{ fontSize: 11, textTransform: "uppercase", letterSpacing: "0.08em" }}>Suggested image</div>
        <div style={{ fontSize: 18, fontWeight: 600, color: "var(--slide-fg)" }}>“{block.src.query}”</div>
        {editing && <div style={{ fontSize: 12 }}>Select the image and upload a picture for it.</div>}
      </div>
    );
  }
  const url = shownImageUrl(block.src);
  if (!url) {
    // A web address or a workspace path: the window shows only pictures held in the deck.
    const unshown = editing && imageSourceUrl(block.src) !== null;
    return (
      <div data-block="image" data-image-unshown={unshown ? "" : undefined} style={{ ...panel, fontSize: 13, padding: 16, gap: 6 }}>
        {unshown ? (
          <>
            <div style={{ fontWeight: 600, color: "var(--slide-fg)" }}>This image address can't be shown</div>
            <div style={{ fontSize: 12 }}>Only uploaded images are supported. Select the image and upload the picture.</div>
          </>
        ) : (
          "Missing image"
        )}
      </div>
    );
  }
  return (
    <figure data-block="image" style={{ margin: 0, height: "100%", display: "flex", flexDirection: "column" }}>
      <img
        src={url}
        alt={block.alt ?? ""}
        style={{ flex: 1, minHeight: 0, width: "100%", objectFit: "cover", borderRadius: "var(--slide-radius)" }}
      />
      {block.caption && (
        <figcaption style={{ marginTop: 6, fontSize: 12, color: "var(--slide-muted)", fontStyle: "italic" }}>
          {block.caption}
        </figcaption>
      )}
    </figure>
  );
}
