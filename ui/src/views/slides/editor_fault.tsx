// Fault boundaries of the slide editor page. A fault while drawing the slide list, the canvas or the
// inspector shows a message in their place while the page, its toolbar and the open deck in the slides
// store stay as they are, so unsaved edits survive and can be saved or undone; a fault in the presenter
// leaves a message over the window with the way out of the presenter.
import type { ReactNode } from "react";
import type { SlideDeck } from "../../api/types";
import { Button } from "../../components/button";
import { ErrorBoundary, FaultNotice } from "../../components/error_boundary";
import { useSlidesStore } from "../../stores/slides";

/** Around the editor's panels; any change of the deck (an undo, a layout chosen again) draws them again. */
export function EditorFaultBoundary({ deck, children }: { deck: SlideDeck; children: ReactNode }) {
  return (
    <ErrorBoundary
      resetKeys={[deck]}
      fallback={(error, reset) => (
        <FaultNotice title="The editor could not draw this deck. Your unsaved edits are kept." error={error}>
          <UndoButton onDone={reset} />
          <Button size="sm" variant="outline" onClick={reset}>
            Try again
          </Button>
        </FaultNotice>
      )}
    >
      {children}
    </ErrorBoundary>
  );
}

function UndoButton({ onDone }: { onDone: () => void }) {
  const canUndo = useSlidesStore((s) => s.undoStack.length > 0);
  return (
    <Button
      size="sm"
      disabled={!canUndo}
      onClick={() => {
        useSlidesStore.getState().undo();
        onDone();
      }}
    >
      Undo last change
    </Button>
  );
}

/** Around the presenter: its message covers the window as the presenter did, with the way back to the editor. */
export function PresenterFaultBoundary({ onClose, children }: { onClose: () => void; children: ReactNode }) {
  return (
    <ErrorBoundary
      fallback={(error) => (
        <div data-testid="presenter-fault" style={{ position: "fixed", inset: 0, zIndex: 200, background: "black" }}>
          <FaultNotice title="The presenter could not show this deck." error={error}>
            <Button size="sm" onClick={onClose}>
              Back to the editor
            </Button>
          </FaultNotice>
        </div>
      )}
    >
      {children}
    </ErrorBoundary>
  );
}
