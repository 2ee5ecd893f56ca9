// The turns of a conversation: questions as plain bubbles, answers as Markdown cards with their citations.
import { CircleStop, TriangleAlert } from "lucide-react";
import { memo } from "react";
import { cn } from "../../components/cn";
import type { ChatTurn, Citation } from "../../stores/chat";
import { AnswerText } from "./answer_text";
import { CitationList } from "./citation_list";

function Thinking() {
  return (
    <div className="flex items-center gap-2 text-sm text-muted-foreground">
      <span className="flex gap-1">
        <span className="tovik-dot" />
        <span className="tovik-dot" style={{ animationDelay: "200ms" }} />
        <span className="tovik-dot" style={{ animationDelay: "400ms" }} />
      </span>
      Retrieving and thinking…
    </div>
  );
}

// Both are memoised: a turn object is replaced only when that turn changes, so a streamed piece re-draws
// one card, not the whole conversation.
export const AnswerCard = memo(function AnswerCard({
  turn,
  onOpenCitation,
}: {
  turn: ChatTurn;
  onOpenCitation: (c: Citation) => void;
}) {
  const empty = turn.content === "";
  return (
    <div className="flex justify-start" data-testid="answer">
      <div className="w-full max-w-3xl">
        <div
          className={cn(
            "rounded-xl border bg-card px-4 py-3 text-sm text-card-foreground shadow-low",
            turn.error && "border-destructive/40 bg-destructive/5",
          )}
        >
          {empty && turn.streaming ? (
            <Thinking />
          ) : empty ? (
            <p className="text-muted-foreground">No response.</p>
          ) : (
            <div className={cn("tovik-md", turn.streaming && "tovik-streaming")} data-testid="answer-text">
              <AnswerText text={turn.content} />
            </div>
          )}
          {turn.stopped && !turn.error && (
            <div className="mt-2 flex items-center gap-1.5 text-xs text-muted-foreground" data-testid="answer-stopped">
              <CircleStop className="size-3.5 shrink-0" />
              <span>Stopped</span>
            </div>
          )}
          {turn.error && (
            <div className="mt-2 flex items-start gap-1.5 text-xs text-destructive" data-testid="answer-error">
              <TriangleAlert className="mt-px size-3.5 shrink-0" />
              <span>{turn.error}</span>
            </div>
          )}
        </div>
        {turn.citations && turn.citations.length > 0 && (
          <CitationList citations={turn.citations} onOpen={onOpenCitation} />
        )}
      </div>
    </div>
  );
});

export const QuestionBubble = memo(function QuestionBubble({ turn }: { turn: ChatTurn }) {
  return (
    <div className="flex justify-end" data-testid="question">
      <div className="max-w-[80%] whitespace-pre-wrap break-words rounded-2xl rounded-br-md bg-primary px-4 py-2 text-sm text-primary-foreground shadow-low">
        {turn.content}
      </div>
    </div>
  );
});
