// An answer's text. The Markdown renderer (with its code highlighter, most of the chat view's weight) is
// fetched right after the first screen is up rather than with it; until it arrives the answer shows as
// plain text, so nothing waits for it.
import { lazy, Suspense } from "react";

const loadMarkdown = () => import("./answer_markdown");
const AnswerMarkdown = lazy(() => loadMarkdown().then((m) => ({ default: m.AnswerMarkdown })));

// Fetch it once the window is idle after start-up, so the first answer rarely sees the plain form.
if (typeof window !== "undefined") {
  const idle = window.requestIdleCallback ?? ((fn: () => void) => window.setTimeout(fn, 200));
  idle(() => void loadMarkdown().catch(() => undefined));
}

export function AnswerText({ text }: { text: string }) {
  return (
    <Suspense fallback={<p className="whitespace-pre-wrap">{text}</p>}>
      <AnswerMarkdown text={text} />
    </Suspense>
  );
}
