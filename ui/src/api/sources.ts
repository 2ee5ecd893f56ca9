// The sources group: opening a source and reading a PDF for the preview, whole or a range at a time.
import { invokeCommand } from "./bridge";

export const sourcesApi = {
  open: (path: string, page?: number | null) =>
    invokeCommand<void>("open_source", { args: { path, page: page ?? null } }),
  // The bridge may already deliver the bytes as a Uint8Array; a plain list of numbers is converted.
  readPdfBytes: async (path: string) =>
    toBytes(await invokeCommand<number[] | Uint8Array>("read_pdf_bytes", { args: { path } })),
  readPdfSize: (path: string) => invokeCommand<number>("read_pdf_size", { args: { path } }),
  // Up to `length` bytes from `offset` (fewer at the file's end).
  readPdfRange: async (path: string, offset: number, length: number) =>
    toBytes(await invokeCommand<number[] | Uint8Array>("read_pdf_range", { args: { path, offset, length } })),
};

export function toBytes(value: number[] | Uint8Array): Uint8Array {
  return value instanceof Uint8Array ? value : Uint8Array.from(value);
}
