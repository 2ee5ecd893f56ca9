// The two families the stylesheet and every slide theme name, bundled so the window, the slides and the
// raster exports draw with them whatever the system has. Each face is split by script; the browser fetches
// only the subsets a page uses.
import "@fontsource/inter/400.css";
import "@fontsource/inter/500.css";
import "@fontsource/inter/600.css";
import "@fontsource/inter/700.css";
import "@fontsource/inter/800.css";
import "@fontsource/jetbrains-mono/400.css";
import "@fontsource/jetbrains-mono/600.css";
