// Opens an exported standalone HTML deck offline in Debian's Chromium (headless, every request other
// than the file itself refused) and checks that the arrow keys, Home and End move through the slides.
// Usage (from ui/, for playwright-core): node ../scripts/slides_window/check_html_export.mjs DECK.html [SHOT.png]
import { createRequire } from "node:module";
import { pathToFileURL } from "node:url";

// playwright-core is the front end's own dependency: resolve it from the working folder (ui/).
const { chromium } = createRequire(`${process.cwd()}/`)("playwright-core");

const [file, shot] = process.argv.slice(2);
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
});
const failures = [];
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const url = pathToFileURL(file).href;
  const refused = [];
  await page.route("**/*", (route) => (route.request().url() === url ? route.continue() : (refused.push(route.request().url()), route.abort())));
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(url);
  const state = () =>
    page.evaluate(() => ({
      active: [...document.querySelectorAll("section.slide")].findIndex((s) => s.classList.contains("active")) + 1,
      shown: [...document.querySelectorAll("section.slide")].filter((s) => getComputedStyle(s).display !== "none").length,
      controls: document.getElementById("controls")?.textContent,
      total: document.querySelectorAll("section.slide").length,
    }));
  const expectAt = async (n, label) => {
    const s = await state();
    const ok = s.active === n && s.shown === 1 && s.controls === `${n} / ${s.total}`;
    console.log(`${ok ? "ok  " : "FAIL"} ${label}: slide ${s.active} shown, ${s.shown} visible, controls "${s.controls}"`);
    if (!ok) failures.push(label);
  };
  const total = (await state()).total;
  await expectAt(1, "opened");
  await page.keyboard.press("ArrowRight");
  await expectAt(2, "ArrowRight");
  await page.keyboard.press("ArrowRight");
  await expectAt(3, "ArrowRight again");
  await page.keyboard.press("ArrowLeft");
  await expectAt(2, "ArrowLeft");
  await page.keyboard.press("End");
  await expectAt(total, "End");
  await page.keyboard.press("ArrowRight");
  await expectAt(total, "ArrowRight on the last");
  await page.keyboard.press("Home");
  await page.keyboard.press("Space");
  await expectAt(2, "Home then Space");
  if (shot) {
    await page.keyboard.press("ArrowRight");
    await page.screenshot({ path: shot });
  }
  console.log(`requests refused: ${refused.length ? refused.join(", ") : "none"}; page errors: ${errors.length ? errors.join("; ") : "none"}`);
  if (errors.length) failures.push("page errors");
} finally {
  await browser.close();
}
if (failures.length) {
  console.log(`FAILED: ${failures.join(", ")}`);
  process.exit(1);
}
console.log("html export pages with the keys offline");
