// The in-place editors laid over a slide's blocks. An editor never changes its block: it builds a new block
// and hands it to onPatch. Typing passes the name of the field typed into, so the store turns one burst of
// typing into one undo step; every discrete edit (a button, a key command, an upload) is one step.
import { CodeEditor, StatsEditor, TableEditor } from "./data_editors";
import type { EditorProps } from "./editor_frame";
import { ImageEditor } from "./image_editor";
import { ColumnsEditor, SpacerEditor } from "./layout_editors";
import {
  BulletsEditor,
  CalloutEditor,
  ParagraphEditor,
  QuoteEditor,
  SubtitleEditor,
  TitleEditor,
} from "./text_editors";

export function BlockEditor(props: EditorProps) {
  const { block } = props;
  switch (block.kind) {
    case "title":
      return <TitleEditor {...props} block={block} />;
    case "subtitle":
      return <SubtitleEditor {...props} block={block} />;
    case "paragraph":
      return <ParagraphEditor {...props} block={block} />;
    case "callout":
      return <CalloutEditor {...props} block={block} />;
    case "bullets":
      return <BulletsEditor {...props} block={block} />;
    case "columns":
      return <ColumnsEditor {...props} block={block} />;
    case "stats":
      return <StatsEditor {...props} block={block} />;
    case "quote":
      return <QuoteEditor {...props} block={block} />;
    case "table":
      return <TableEditor {...props} block={block} />;
    case "code":
      return <CodeEditor {...props} block={block} />;
    case "image":
      return <ImageEditor {...props} block={block} />;
    case "spacer":
      return <SpacerEditor {...props} block={block} />;
    default:
      return null;
  }
}
