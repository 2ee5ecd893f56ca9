// How a picture fills its region as the slides draw it (CSS object-fit: cover, centred): the part of the
// picture that shows, for the exports that must draw that crop themselves. And the pixel size of a picture
// held as a data URL, read from its header, for where no browser decodes it.

export interface Size {
  w: number;
  h: number;
}

/** The part of a picture of `picture` size that covers a box of `box` size, centred, in the picture's own
 * pixels; the whole picture when either size is not known. */
export function coverCrop(picture: Size, box: Size): { sx: number; sy: number; sw: number; sh: number } {
  if (!(picture.w > 0 && picture.h > 0 && box.w > 0 && box.h > 0)) return { sx: 0, sy: 0, sw: picture.w, sh: picture.h };
  const scale = Math.max(box.w / picture.w, box.h / picture.h);
  const sw = Math.min(picture.w, box.w / scale);
  const sh = Math.min(picture.h, box.h / scale);
  return { sx: (picture.w - sw) / 2, sy: (picture.h - sh) / 2, sw, sh };
}

function base64Head(base64: string, bytes: number): Uint8Array | null {
  // Enough characters for `bytes` bytes; a header never needs the whole picture decoded.
  const chars = Math.ceil(bytes / 3) * 4;
  const clean = base64.slice(0, chars + 256).replace(/[^A-Za-z0-9+/=]/g, "");
  const usable = clean.slice(0, Math.floor(Math.min(clean.length, chars) / 4) * 4);
  try {
    const text = atob(usable);
    const out = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) out[i] = text.charCodeAt(i);
    return out;
  } catch {
    return null;
  }
}

const be16 = (b: Uint8Array, i: number) => (b[i] << 8) | b[i + 1];
const be32 = (b: Uint8Array, i: number) => ((b[i] << 24) >>> 0) + (b[i + 1] << 16) + (b[i + 2] << 8) + b[i + 3];
const le16 = (b: Uint8Array, i: number) => b[i] | (b[i + 1] << 8);
const le24 = (b: Uint8Array, i: number) => b[i] | (b[i + 1] << 8) | (b[i + 2] << 16);

/** The JPEG frame size: the first start-of-frame marker's height and width. */
function jpegSize(b: Uint8Array): Size | null {
  let i = 2;
  while (i + 9 < b.length) {
    if (b[i] !== 0xff) return null;
    const marker = b[i + 1];
    if (marker === 0xff) {
      i += 1;
      continue;
    }
    const length = be16(b, i + 2);
    // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      return { w: be16(b, i + 7), h: be16(b, i + 5) };
    }
    i += 2 + length;
  }
  return null;
}

/** The pixel size of a PNG, JPEG, GIF or WebP picture from the start of its bytes; null for anything else
 * or a header that does not read. Rotation marks of a photo's EXIF data are not applied. */
export function pictureSizeFromBytes(b: Uint8Array): Size | null {
  if (b.length >= 24 && be32(b, 0) === 0x89504e47 && be32(b, 12) === 0x49484452) return { w: be32(b, 16), h: be32(b, 20) };
  if (b.length >= 4 && b[0] === 0xff && b[1] === 0xd8) return jpegSize(b);
  if (b.length >= 10 && String.fromCharCode(...b.subarray(0, 4)) === "GIF8") return { w: le16(b, 6), h: le16(b, 8) };
  if (b.length >= 30 && String.fromCharCode(...b.subarray(0, 4)) === "RIFF" && String.fromCharCode(...b.subarray(8, 12)) === "WEBP") {
    const chunk = String.fromCharCode(...b.subarray(12, 16));
    if (chunk === "VP8X") return { w: le24(b, 24) + 1, h: le24(b, 27) + 1 };
    if (chunk === "VP8 ") return { w: le16(b, 26) & 0x3fff, h: le16(b, 28) & 0x3fff };
    if (chunk === "VP8L") {
      const bits = b[21] | (b[22] << 8) | (b[23] << 16) | (b[24] << 24);
      return { w: (bits & 0x3fff) + 1, h: ((bits >>> 14) & 0x3fff) + 1 };
    }
  }
  return null;
}

/** How many bytes of a JPEG are read for its size: its header blocks (EXIF, colour profile) come first. */
const HEAD_BYTES = 256 * 1024;

/** The pixel size of a base64 data URL's picture, from its header; null when it cannot be read. */
export function pictureSizeFromDataUrl(url: string): Size | null {
  const comma = url.indexOf(",");
  if (!url.startsWith("data:") || comma < 0 || !/;base64$/i.test(url.slice(0, comma))) return null;
  const head = base64Head(url.slice(comma + 1), HEAD_BYTES);
  const size = head ? pictureSizeFromBytes(head) : null;
  return size && size.w > 0 && size.h > 0 ? size : null;
}
