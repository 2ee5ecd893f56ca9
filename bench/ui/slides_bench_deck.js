// The deck both slide benchmarks store: a title-only slide, a 12 × 6 table, a cached diagram of twelve
// labelled steps, another title-only slide, then a rotation of bullets, columns, stats and a quote up to
// `count` slides. A classic script defining one function, so Node (bench/ui/slides_render.mjs) and the
// window's page (bench/window_slides_bench.cpp) load the same text.
function benchSlidesDeck(workspaceId, id, count) {
  const svg =
    '<svg xmlns="http://www.w3.org/2000/svg" width="520" height="220" viewBox="0 0 520 220">' +
    Array.from({ length: 12 }, (_, i) =>
      `<rect x="${10 + (i % 4) * 128}" y="${10 + Math.floor(i / 4) * 70}" width="110" height="50" rx="8" fill="#dbeafe" stroke="#1d4ed8"/>` +
      `<foreignObject x="${10 + (i % 4) * 128}" y="${24 + Math.floor(i / 4) * 70}" width="110" height="24"><div xmlns="http://www.w3.org/1999/xhtml" style="text-align:center">Step ${i + 1}</div></foreignObject>`,
    ).join("") +
    "</svg>";

  function slide(id, layout, blocks, extra = {}) {
    return { id, index: 0, layout, blocks, speaker_notes: "", diagram: null, background: null, citations: [], status: { status: "ok" }, ...extra };
  }
  const title = (text) => ({ kind: "title", text, level: 1 });
  const ROTATION = [
    (i) => slide(`t${i}`, "title_and_content", [title(`Point ${i}`), { kind: "bullets", style: "disc", items: [1, 2, 3, 4].map((n) => ({ text: `Item ${n} of slide ${i}`, depth: n % 3, icon: null })) }]),
    (i) => slide(`c${i}`, "two_column", [title(`Columns ${i}`), { kind: "columns", columns: [1, 2].map((n) => ({ heading: `Side ${n}`, blocks: [{ kind: "paragraph", text: "Some <b>text</b> here.", emphasis: "normal" }] })) }]),
    (i) => slide(`s${i}`, "stats_highlight", [title(`Stats ${i}`), { kind: "stats", items: [1, 2, 3].map((n) => ({ value: `${n * 10}%`, label: "share", trend: "up" })) }]),
    (i) => slide(`q${i}`, "quote_slide", [{ kind: "quote", text: "A harbour is a promise that the sea keeps.", attribution: "Saying" }]),
  ];

  function deck() {
    const slides = [
      slide("light", "title_slide", [title("Opening"), { kind: "subtitle", text: "A title-only slide" }]),
      slide("table", "comparison_table", [
        title("Twelve by six"),
        { kind: "table", headers: ["A", "B", "C", "D", "E", "F"], rows: Array.from({ length: 12 }, (_, r) => Array.from({ length: 6 }, (_, c) => `row ${r + 1} col ${c + 1}`)) },
      ]),
      slide("diagram", "diagram_focus", [title("Twelve steps")], { diagram: { kind: "flowchart", mermaid_source: "graph LR; A-->B", cached_svg: svg } }),
      slide("light2", "section_header", [title("Section"), { kind: "subtitle", text: "Title only" }]),
    ];
    for (let i = 0; slides.length < count; i++) slides.push(ROTATION[i % ROTATION.length](i));
    const now = Date.now();
    return {
      id, workspace_id: workspaceId, title: `Bench ${count}`, subtitle: null, description: "", theme_id: "minimal-light",
      aspect_ratio: "widescreen16x9", language: "auto", audience: "general audience",
      slides: slides.slice(0, count).map((s, i) => ({ ...s, index: i })), citations: [], user_prompt: "",
      generation_options: { focus: "", target_slides: null, tone: "t", audience: "a", language: "auto", theme_id: "minimal-light", aspect_ratio: "widescreen16x9", include_diagrams: true, include_image_suggestions: true, density: "balanced" },
      draft: false, version: 1, created_at: now, updated_at: now,
    };
  }
  return deck();
}
