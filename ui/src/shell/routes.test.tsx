// @vitest-environment jsdom
// A view that fails while drawing shows a message with a way back in the main area, never an empty window.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AppRoutes } from "./routes";

const broken = vi.hoisted(() => ({ settings: true }));
vi.mock("../views/settings/settings_view", () => ({
  SettingsView: () => {
    if (broken.settings) throw new Error("settings view broke");
    return <p>settings shown</p>;
  },
}));
vi.mock("../views/chat/chat_view", () => ({ ChatView: () => <p>chat shown</p> }));

afterEach(cleanup);

describe("AppRoutes", () => {
  it("shows a failing view's fault with Try again and a way to another view", async () => {
    const quiet = vi.spyOn(console, "error").mockImplementation(() => undefined);
    broken.settings = true;
    render(
      <MemoryRouter initialEntries={["/settings"]}>
        <AppRoutes />
      </MemoryRouter>,
    );
    const notice = await screen.findByTestId("fault-notice");
    expect(notice.textContent).toContain("This view ran into a problem");
    expect(notice.textContent).toContain("settings view broke");

    broken.settings = false;
    fireEvent.click(screen.getByText("Try again"));
    expect(await screen.findByText("settings shown")).toBeTruthy();

    broken.settings = true;
    cleanup();
    render(
      <MemoryRouter initialEntries={["/settings"]}>
        <AppRoutes />
      </MemoryRouter>,
    );
    fireEvent.click(await screen.findByText("Go to chat"));
    expect(await screen.findByText("chat shown")).toBeTruthy();
    expect(screen.queryByTestId("fault-notice")).toBeNull();
    quiet.mockRestore();
  });
});
