// The slide editor page mounted on its route for unit tests, with the deck list route it leaves to.
import { render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router";
import { ToastProvider } from "../components/toast";
import { SlideEditorView } from "../views/slides/slide_editor_view";

/** Draws the editor on /slides/{deckId}. */
export function renderSlideEditor(deckId = "d1"): void {
  render(
    <ToastProvider>
      <MemoryRouter initialEntries={[`/slides/${deckId}`]}>
        <Routes>
          <Route path="/slides" element={<div>deck list</div>} />
          <Route path="/slides/:id" element={<SlideEditorView />} />
        </Routes>
      </MemoryRouter>
    </ToastProvider>,
  );
}

/** Draws the editor on /slides/{deckId} and waits until its toolbar shows. */
export async function mountSlideEditor(deckId = "d1"): Promise<void> {
  renderSlideEditor(deckId);
  await screen.findByTitle("Undo (Ctrl+Z)");
}
