// The blocks of figures and data: stats, table and code.
import { ArrowDownRight, ArrowUpRight, Minus, type LucideIcon } from "lucide-react";
import type { BlockOf } from "../../../api/types";
import { BODY, HEADING, MONO } from "./rich";

const TREND: Record<string, LucideIcon> = { up: ArrowUpRight, down: ArrowDownRight, flat: Minus };

export function StatsBlock({ block }: { block: BlockOf<"stats"> }) {
  const items = block.items ?? [];
  return (
    <div
      data-block="stats"
      style={{ display: "grid", gridTemplateColumns: `repeat(${items.length || 1}, 1fr)`, gap: 16, height: "100%" }}
    >
      {items.map((item, i) => {
        const Icon = item.trend ? TREND[item.trend] : undefined;
        return (
          <div
            key={i}
            style={{
              display: "flex",
              flexDirection: "column",
              justifyContent: "center",
              alignItems: "flex-start",
              padding: 12,
              background: "var(--slide-bg-alt)",
              borderRadius: "var(--slide-radius)",
            }}
          >
            <div
              style={{
                display: "flex",
                alignItems: "center",
                gap: 6,
                fontFamily: HEADING,
                fontWeight: 800,
                fontSize: 56,
                lineHeight: 1.1,
                color: "var(--slide-accent)",
              }}
            >
              {item.value}
              {Icon && <Icon size={28} />}
            </div>
            <div style={{ marginTop: 6, fontSize: 14, color: "var(--slide-muted)" }}>{item.label}</div>
          </div>
        );
      })}
    </div>
  );
}

export function TableBlock({ block }: { block: BlockOf<"table"> }) {
  return (
    <div data-block="table" style={{ overflow: "auto", height: "100%" }}>
      <table style={{ width: "100%", borderCollapse: "collapse", fontSize: 14, fontFamily: BODY, color: "var(--slide-fg)" }}>
        <thead>
          <tr>
            {(block.headers ?? []).map((h, i) => (
              <th
                key={i}
                style={{
                  textAlign: "left",
                  padding: "8px 10px",
                  borderBottom: "2px solid var(--slide-accent)",
                  fontWeight: 700,
                  background: "var(--slide-bg-alt)",
                }}
              >
                {h}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {(block.rows ?? []).map((row, r) => (
            <tr key={r}>
              {row.map((cell, c) => (
                <td
                  key={c}
                  style={{
                    padding: "6px 10px",
                    borderBottom: "1px solid color-mix(in srgb, var(--slide-muted) 20%, transparent)",
                    verticalAlign: "top",
                  }}
                >
                  {cell}
                </td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

export function CodeBlock({ block }: { block: BlockOf<"code"> }) {
  return (
    <pre
      data-block="code"
      data-language={block.language}
      style={{
        margin: 0,
        padding: 12,
        background: "var(--slide-bg-alt)",
        borderRadius: "var(--slide-radius)",
        fontFamily: MONO,
        fontSize: 13,
        lineHeight: 1.5,
        height: "100%",
        overflow: "auto",
        boxSizing: "border-box",
      }}
    >
      {block.source}
    </pre>
  );
}
