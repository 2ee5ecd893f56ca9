// Encodes a slide's picture as JPEG away from the page, whose main thread meanwhile captures the next
// slides. One message a picture: { id, bitmap, quality } in, { id, bytes } or { id, error } back.
interface EncodeRequest {
  id: number;
  bitmap: ImageBitmap;
  quality: number;
}

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<EncodeRequest>) => void) | null;
  postMessage(message: unknown, transfer?: Transferable[]): void;
};

scope.onmessage = async ({ data: { id, bitmap, quality } }) => {
  try {
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const g = canvas.getContext("2d");
    if (!g) throw new Error("no 2-D drawing here");
    g.drawImage(bitmap, 0, 0);
    bitmap.close();
    const blob = await canvas.convertToBlob({ type: "image/jpeg", quality });
    // An engine without a JPEG encoder here hands back PNG: the page encodes that picture itself.
    if (blob.type !== "image/jpeg") throw new Error(`encoded as ${blob.type || "nothing"}`);
    const bytes = await blob.arrayBuffer();
    scope.postMessage({ id, bytes }, [bytes]);
  } catch (err) {
    scope.postMessage({ id, error: err instanceof Error ? err.message : String(err) });
  }
};
