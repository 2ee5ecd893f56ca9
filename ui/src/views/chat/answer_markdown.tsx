// An answer's Markdown: GitHub-flavoured, code blocks highlighted only when they name their language, no
// raw HTML, and links opened outside the window by the system.
import { memo, type MouseEvent } from "react";
import ReactMarkdown, { type Components } from "react-markdown";
import rehypeHighlight from "rehype-highlight";
import remarkGfm from "remark-gfm";
import { openOutside } from "../../stores/open_outside";
import "./markdown.css";

function openLink(event: MouseEvent<HTMLAnchorElement>, href: string | undefined) {
  event.preventDefault();
  openOutside(href);
}

const components: Components = {
  a: ({ href, children }) => (
    <a href={href} title={href} rel="noreferrer noopener" onClick={(e) => openLink(e, href)}>
      {children}
    </a>
  ),
  // Images from the model are not fetched: the address is shown as a link instead.
  img: ({ src, alt }) => {
    const href = typeof src === "string" ? src : undefined;
    return (
      <a href={href} title={href} rel="noreferrer noopener" onClick={(e) => openLink(e, href)}>
        {alt || href}
      </a>
    );
  },
};

export const AnswerMarkdown = memo(function AnswerMarkdown({ text }: { text: string }) {
  return (
    <ReactMarkdown
      remarkPlugins={[remarkGfm]}
      rehypePlugins={[[rehypeHighlight, { detect: false }]]}
      components={components}
    >
      {text}
    </ReactMarkdown>
  );
});
