// Uploading a picture into the deck, as the image block's editor and the slide's background do it: the
// file is read into a data-URL source (the window shows no picture from elsewhere), within a 4 MB cap.
import { useRef, useState } from "react";

export const IMAGE_CAP_BYTES = 4 * 1024 * 1024;

/** Reads an image file into a data-URL source; refuses files over the 4 MB cap. */
export async function readImageFile(file: File): Promise<{ mime: string; base64: string }> {
  if (file.size > IMAGE_CAP_BYTES) throw new Error(`${file.name} exceeds the 4 MB cap. Use a smaller image.`);
  const url = await new Promise<string>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result ?? ""));
    reader.onerror = () => reject(reader.error ?? new Error("read failed"));
    reader.readAsDataURL(file);
  });
  const comma = url.indexOf(",");
  const head = comma >= 0 ? url.slice(0, comma) : url;
  return { mime: head.replace(/^data:/, "").replace(/;base64$/, ""), base64: comma >= 0 ? url.slice(comma + 1) : "" };
}

/**
 * One picture upload: `input` is the hidden file input (labelled for assistive technology), `choose`
 * opens it, `upload` takes a dropped file; `busy` while a file is read, `error` the last refusal.
 * `onPicture` gets each picture that was read.
 */
export function useImageUpload(onPicture: (picture: { mime: string; base64: string }) => void) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const picker = useRef<HTMLInputElement>(null);
  const upload = async (file: File) => {
    setBusy(true);
    setError(null);
    try {
      onPicture(await readImageFile(file));
    } catch (err) {
      setError(err instanceof Error ? err.message : String(err));
    } finally {
      setBusy(false);
    }
  };
  const input = (label: string) => (
    <input
      ref={picker}
      type="file"
      accept="image/*"
      hidden
      aria-label={label}
      onChange={(e) => {
        const file = e.target.files?.[0];
        e.target.value = "";
        if (file) void upload(file);
      }}
    />
  );
  return { busy, error, upload, choose: () => picker.current?.click(), input };
}
