// The sources group: opening a source and reading a PDF's bytes for the preview.
import { invokeCommand } from "./bridge";

export const sourcesApi = {
  open: (path: string, page?: number | null) =>
    invokeCommand<void>("open_source", { args: { path, page: page ?? null } }),
  // The bridge may already deliver the bytes as a Uint8Array; a plain list of numbers is converted.
  readPdfBytes: async (path: string) =>
    toBytes(await invokeCommand<number[] | Uint8Array>("read_pdf_bytes", { args: { path } })),
};

export function toBytes(value: number[] | Uint8Array): Uint8Array {
  return value instanceof Uint8Array ? value : Uint8Array.from(value);
}
