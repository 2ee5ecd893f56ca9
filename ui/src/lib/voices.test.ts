import { describe, expect, it } from "vitest";
import { chooseVoices, nameWords, NO_VOICES, type VoiceLike } from "./voices";

const v = (name: string, lang = "en-US"): VoiceLike => ({ name, lang });

describe("chooseVoices", () => {
  it.each([
    { name: "no voices", voices: [], host: null, expert: null },
    { name: "one voice serves both", voices: [v("Alex")], host: "Alex", expert: "Alex" },
    { name: "Zira then David", voices: [v("Microsoft Zira"), v("Microsoft David")], host: "Microsoft Zira", expert: "Microsoft David" },
    { name: "David then Zira", voices: [v("Microsoft David"), v("Microsoft Zira")], host: "Microsoft Zira", expert: "Microsoft David" },
    {
      name: "English before others, in platform order within each group",
      voices: [v("Anna", "de-DE"), v("Thomas", "fr-FR"), v("Karen", "en-AU"), v("Moira", "EN-ie")],
      host: "Karen",
      expert: "Moira",
    },
    {
      name: "an underscore language tag counts as English",
      voices: [v("Anna", "de_DE"), v("Daniel", "en_GB")],
      host: "Daniel",
      expert: "Anna",
    },
    {
      name: "a keyword voice in another language comes after English ones",
      voices: [v("Paulina Female", "es-MX"), v("Fred", "en-US"), v("Tessa", "en-ZA")],
      host: "Paulina Female",
      expert: "Fred",
    },
    {
      name: "UK English Female is never the expert while another voice is there",
      voices: [v("Samantha"), v("Google UK English Female", "en-GB"), v("Alex")],
      host: "Samantha",
      expert: "Alex",
    },
    {
      name: "a male keyword wins over plain voices",
      voices: [v("Google UK English Female", "en-GB"), v("Google US English"), v("Google UK English Male", "en-GB")],
      host: "Google UK English Female",
      expert: "Google UK English Male",
    },
    {
      name: "German is not a male match",
      voices: [v("Microsoft Zira"), v("Microsoft Hedda - German (Germany)", "de-DE"), v("Karen", "en-AU")],
      host: "Microsoft Zira",
      expert: "Karen",
    },
    {
      name: "a woman's voice is not a male match",
      voices: [v("Hazel"), v("Woman voice two"), v("Reed")],
      host: "Hazel",
      expert: "Reed",
    },
    {
      name: "only voices with host words: the first other one",
      voices: [v("Samantha"), v("Google UK English Female", "en-GB")],
      host: "Samantha",
      expert: "Google UK English Female",
    },
    {
      name: "no keywords at all (the Flite voices): two distinct voices",
      voices: [v("awb", "en-US"), v("kal", "en-US"), v("kal16", "en-US"), v("rms", "en-US"), v("slt", "en-US")],
      host: "awb",
      expert: "kal",
    },
    {
      name: "camel-case names are split into words",
      voices: [v("en-US-GuyNeural"), v("en-US-JennyNeural")],
      host: "en-US-JennyNeural",
      expert: "en-US-GuyNeural",
    },
  ])("$name", ({ voices, host, expert }) => {
    const pair = chooseVoices(voices);
    expect(pair.host.voice?.name ?? null).toBe(host);
    expect(pair.expert.voice?.name ?? null).toBe(expert);
    if (voices.length === 0) {
      expect(pair).toEqual(NO_VOICES);
      expect(pair).toEqual({ host: { voice: null, rate: 1, pitch: 1.05 }, expert: { voice: null, rate: 1, pitch: 0.95 } });
    } else {
      expect([pair.host.rate, pair.host.pitch, pair.expert.rate, pair.expert.pitch]).toEqual([1.02, 1.08, 0.98, 0.92]);
    }
  });

  it("hands back the platform's own voice objects", () => {
    const zira = { name: "Zira", lang: "en-US", voiceURI: "urn:zira" };
    expect(chooseVoices([zira]).host.voice).toBe(zira);
  });
});

describe("nameWords", () => {
  it.each([
    ["Google UK English Female", ["google", "uk", "english", "female"]],
    ["Microsoft Hedda - German (Germany)", ["microsoft", "hedda", "german", "germany"]],
    ["en-US-JennyNeural", ["en", "us", "jenny", "neural"]],
    ["", []],
  ])("%s", (name, words) => expect(nameWords(name)).toEqual(words));
});
