// Mounts the front end into #root, replacing the first-paint placeholder.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { FirstScreen } from "./views/first_screen";
import "./styles.css";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <FirstScreen />
  </StrictMode>,
);
requestAnimationFrame(() => console.info("veldaquist: first paint"));
