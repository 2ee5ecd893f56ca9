// Which platform voice speaks for the host and which for the expert of an episode, and at what rate and
// pitch. Names are matched word by word: as plain substrings "male" sits inside "female" and "man" inside
// "woman" and "German", which would hand the expert a woman's or a German voice.

/** What the choice reads of a platform voice. */
export interface VoiceLike {
  name: string;
  lang: string;
}

/** How one speaker sounds: a voice (null = the platform's default voice), a rate and a pitch. */
export interface VoiceProfile<V extends VoiceLike = VoiceLike> {
  voice: V | null;
  rate: number;
  pitch: number;
}

export interface VoicePair<V extends VoiceLike = VoiceLike> {
  host: VoiceProfile<V>;
  expert: VoiceProfile<V>;
}

export const HOST_WORDS: readonly string[] = [
  "female",
  "samantha",
  "zira",
  "aria",
  "jenny",
  "hazel",
  "sara",
  "natasha",
  "emma",
  "joanna",
  "woman",
  "linda",
];
export const EXPERT_WORDS: readonly string[] = ["male", "david", "mark", "guy", "brian", "matthew", "james", "ryan", "man"];

/** The profiles used before the voices are known: no chosen voice, each speaker's own rate and pitch. */
export const PENDING_VOICES: VoicePair<never> = {
  host: { voice: null, rate: 1.02, pitch: 1.08 },
  expert: { voice: null, rate: 0.98, pitch: 0.92 },
};

/** The profiles when the platform has no voices at all. */
export const NO_VOICES: VoicePair<never> = {
  host: { voice: null, rate: 1, pitch: 1.05 },
  expert: { voice: null, rate: 1, pitch: 0.95 },
};

/** The lower-case words of a voice name, camel-case humps split ("JennyNeural" gives jenny, neural). */
export function nameWords(name: string): string[] {
  return name
    .replace(/(\p{Ll})(\p{Lu})/gu, "$1 $2")
    .toLowerCase()
    .split(/[^\p{L}\p{N}]+/u)
    .filter((w) => w !== "");
}

function hasWord(name: string, words: readonly string[]): boolean {
  return nameWords(name).some((w) => words.includes(w));
}

/** True for a language tag "en" or "en-…" (also "en_…", as some engines write it), in any case. */
export function isEnglish(lang: string): boolean {
  const l = (lang ?? "").toLowerCase();
  return l === "en" || l.startsWith("en-") || l.startsWith("en_");
}

export function chooseVoices<V extends VoiceLike>(voices: readonly V[]): VoicePair<V> {
  if (voices.length === 0) return NO_VOICES;
  // A stable sort: English voices first, each group in the platform's order.
  const ordered = [...voices.filter((v) => isEnglish(v.lang)), ...voices.filter((v) => !isEnglish(v.lang))];
  const host = ordered.find((v) => hasWord(v.name, HOST_WORDS)) ?? ordered[0];
  const others = ordered.filter((v) => v.name !== host.name);
  const expert =
    others.find((v) => hasWord(v.name, EXPERT_WORDS) && !hasWord(v.name, HOST_WORDS)) ??
    others.find((v) => !hasWord(v.name, HOST_WORDS)) ??
    others[0] ??
    host;
  return {
    host: { voice: host, rate: 1.02, pitch: 1.08 },
    expert: { voice: expert, rate: 0.98, pitch: 0.92 },
  };
}
