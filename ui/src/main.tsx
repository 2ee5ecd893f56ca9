// Mounts the front end into #root, replacing the first-paint placeholder: the toast provider around the
// router around the shell (the shell's frame sets the tooltips' shared delay).
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BrowserRouter } from "react-router";
import { ToastProvider } from "./components/toast";
import { AppShellView } from "./shell/app_shell_view";
import { applyThemeClass } from "./shell/theme";
import "./fonts";
import "./styles.css";

// Follow the system's light or dark preference until the settings say otherwise.
applyThemeClass("system");

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ToastProvider>
      <BrowserRouter>
        <AppShellView />
      </BrowserRouter>
    </ToastProvider>
  </StrictMode>,
);
requestAnimationFrame(() => console.info("veldaquist: shell painted"));
