// A fake OpenAI-compatible server on 127.0.0.1 (port 0) for browser tests: /v1/models, streamed or whole
// /v1/chat/completions with scriptable reply tokens and pacing, and /v1/embeddings with deterministic vectors.
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";

export type FakeChatRequest = { model: string; stream: boolean; messages: { role: string; content: string }[] };

export type FakeOpenAi = {
  /** Base URL ending in /v1, as the openai_compat provider expects it. */
  url: string;
  close(): Promise<void>;
  /** Tokens of the next chat replies (kept until changed). */
  setReplyTokens(tokens: string[]): void;
  /** Picks the reply tokens per request (it may wait); null or an answer of null falls back to the fixed tokens. */
  setReplyFor(choose: ((request: FakeChatRequest) => string[] | null | Promise<string[] | null>) | null): void;
  /** Milliseconds between streamed tokens (0 = as fast as possible). */
  setTokenDelay(ms: number): void;
  /** Stop streaming after `count` tokens until release() is called (or the client goes away); null = never. */
  holdAfter(count: number | null): void;
  /** Lets held streams go on. */
  release(): void;
  /** Resolves when a stream has reached its hold point. */
  whenHeld(): Promise<void>;
  /** Milliseconds each embeddings request waits before it answers (0 = at once). */
  setEmbeddingDelay(ms: number): void;
  /** Makes the next chat request fail with this HTTP status and message, answered once `after` resolves
   * when given; null = succeed. */
  failNextChat(status: number | null, message?: string, after?: Promise<void>): void;
  chatRequests: FakeChatRequest[];
  embeddingInputs: string[];
  /** Number of streams the client closed before their end. */
  abortedStreams(): number;
};

export const FAKE_CHAT_MODEL = "fake-chat";
export const FAKE_EMBED_MODEL = "fake-embed";
export const FAKE_EMBED_DIMS = 64;

/** A unit vector from the words of `text`: texts sharing words point the same way, so retrieval ranks sensibly. */
export function fakeEmbedding(text: string, dims = FAKE_EMBED_DIMS): number[] {
  const v = new Array<number>(dims).fill(0);
  const words = text.toLowerCase().match(/[\p{L}\p{N}]+/gu) ?? [];
  for (const w of words) {
    let h = 2166136261;
    for (let i = 0; i < w.length; i++) h = Math.imul(h ^ w.charCodeAt(i), 16777619) >>> 0;
    v[h % dims] += 1;
  }
  if (words.length === 0) v[0] = 1;
  const norm = Math.sqrt(v.reduce((s, x) => s + x * x, 0));
  return v.map((x) => x / norm);
}

async function readBody(req: IncomingMessage): Promise<unknown> {
  const chunks: Buffer[] = [];
  for await (const c of req) chunks.push(c as Buffer);
  const text = Buffer.concat(chunks).toString("utf8");
  return text ? JSON.parse(text) : {};
}

function sendJson(res: ServerResponse, status: number, body: unknown) {
  const text = JSON.stringify(body);
  res.writeHead(status, { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(text) });
  res.end(text);
}

export async function startFakeOpenAi(): Promise<FakeOpenAi> {
  let tokens = ["The answer ", "comes from ", "your documents."];
  let chooser: ((request: FakeChatRequest) => string[] | null | Promise<string[] | null>) | null = null;
  let delay = 0;
  let embedDelay = 0;
  let holdCount: number | null = null;
  let failure: { status: number; message: string; after?: Promise<void> } | null = null;
  let aborted = 0;
  let releaseWaiters: (() => void)[] = [];
  let heldWaiters: (() => void)[] = [];
  const chatRequests: FakeChatRequest[] = [];
  const embeddingInputs: string[] = [];

  const pause = (ms: number) => new Promise<void>((ok) => setTimeout(ok, ms));

  async function streamChat(res: ServerResponse, model: string, tokens: string[]) {
    res.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-cache", Connection: "keep-alive" });
    let closed = false;
    res.on("close", () => {
      if (!res.writableEnded) {
        closed = true;
        aborted++;
        releaseWaiters.forEach((f) => f());
      }
    });
    const chunk = (delta: Record<string, unknown>, finish: string | null) =>
      `data: ${JSON.stringify({
        id: "chatcmpl-fake",
        object: "chat.completion.chunk",
        created: Math.floor(Date.now() / 1000),
        model,
        choices: [{ index: 0, delta, finish_reason: finish }],
      })}\n\n`;
    res.write(chunk({ role: "assistant", content: "" }, null));
    const reply = [...tokens];
    const hold = holdCount;
    for (let i = 0; i < reply.length; i++) {
      if (closed) return;
      if (hold !== null && i === hold) {
        const released = new Promise<void>((ok) => releaseWaiters.push(ok));
        heldWaiters.forEach((f) => f());
        heldWaiters = [];
        await released;
        if (closed) return;
      }
      if (delay > 0) await pause(delay);
      if (closed) return;
      res.write(chunk({ content: reply[i] }, null));
    }
    if (closed) return;
    res.write(chunk({}, "stop"));
    res.end("data: [DONE]\n\n");
  }

  const server = createServer(async (req, res) => {
    try {
      const path = (req.url ?? "").split("?")[0];
      if (req.method === "GET" && path === "/v1/models") {
        sendJson(res, 200, {
          object: "list",
          data: [FAKE_CHAT_MODEL, FAKE_EMBED_MODEL].map((id) => ({ id, object: "model", owned_by: "fake" })),
        });
        return;
      }
      if (req.method === "POST" && path === "/v1/chat/completions") {
        const body = (await readBody(req)) as Partial<FakeChatRequest>;
        const request: FakeChatRequest = {
          model: String(body.model ?? ""),
          stream: body.stream === true,
          messages: Array.isArray(body.messages) ? body.messages : [],
        };
        chatRequests.push(request);
        if (failure) {
          const f = failure;
          failure = null;
          if (f.after) await f.after;
          sendJson(res, f.status, { error: { message: f.message, type: "fake_error" } });
          return;
        }
        const chosen = (chooser ? await chooser(request) : null) ?? tokens;
        if (request.stream) {
          await streamChat(res, request.model, chosen);
        } else {
          sendJson(res, 200, {
            id: "chatcmpl-fake",
            object: "chat.completion",
            created: Math.floor(Date.now() / 1000),
            model: request.model,
            choices: [{ index: 0, message: { role: "assistant", content: chosen.join("") }, finish_reason: "stop" }],
            usage: { prompt_tokens: 1, completion_tokens: chosen.length, total_tokens: 1 + chosen.length },
          });
        }
        return;
      }
      if (req.method === "POST" && path === "/v1/embeddings") {
        const body = (await readBody(req)) as { input?: unknown; model?: string };
        const inputs = Array.isArray(body.input) ? body.input.map(String) : [String(body.input ?? "")];
        embeddingInputs.push(...inputs);
        if (embedDelay > 0) await pause(embedDelay);
        sendJson(res, 200, {
          object: "list",
          model: body.model ?? FAKE_EMBED_MODEL,
          data: inputs.map((text, index) => ({ object: "embedding", index, embedding: fakeEmbedding(text) })),
          usage: { prompt_tokens: inputs.length, total_tokens: inputs.length },
        });
        return;
      }
      sendJson(res, 404, { error: { message: `no route ${req.method} ${path}`, type: "not_found" } });
    } catch (err) {
      if (!res.headersSent) sendJson(res, 400, { error: { message: String(err), type: "bad_request" } });
      else res.end();
    }
  });

  await new Promise<void>((ok) => server.listen(0, "127.0.0.1", ok));
  const port = (server.address() as AddressInfo).port;

  return {
    url: `http://127.0.0.1:${port}/v1`,
    close: () =>
      new Promise<void>((ok) => {
        releaseWaiters.forEach((f) => f());
        releaseWaiters = [];
        server.closeAllConnections();
        server.close(() => ok());
      }),
    setReplyTokens(next) {
      tokens = [...next];
    },
    setReplyFor(choose) {
      chooser = choose;
    },
    setTokenDelay(ms) {
      delay = ms;
    },
    holdAfter(count) {
      holdCount = count;
    },
    release() {
      const waiting = releaseWaiters;
      releaseWaiters = [];
      waiting.forEach((f) => f());
    },
    whenHeld: () => new Promise<void>((ok) => heldWaiters.push(ok)),
    setEmbeddingDelay(ms) {
      embedDelay = ms;
    },
    failNextChat(status, message = "fake failure", after) {
      failure = status === null ? null : { status, message, after };
    },
    chatRequests,
    embeddingInputs,
    abortedStreams: () => aborted,
  };
}
