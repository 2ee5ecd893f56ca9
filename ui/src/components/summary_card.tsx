// A titled card listing label/value lines.
import type { SummaryLine } from "../lib/settings_summary";

export function SummaryCard(props: { title: string; lines: SummaryLine[] }) {
  return (
    <section className="card">
      <h2>{props.title}</h2>
      <dl>
        {props.lines.map((line) => (
          <div className="line" key={line.label}>
            <dt>{line.label}</dt>
            <dd>{line.value}</dd>
          </div>
        ))}
      </dl>
    </section>
  );
}
