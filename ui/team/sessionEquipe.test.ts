import { describe, expect, it } from "vitest";
import { libelleAppareil } from "./sessionEquipe";

describe("device label", () => {
  it.each([
    ["Mozilla/5.0 (Linux; Android 14; SM-A146P)", "Téléphone / Tablette Android"],
    ["Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)", "iPhone / iPad"],
    ["Mozilla/5.0 (iPad; CPU OS 16_0 like Mac OS X)", "iPhone / iPad"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "Ordinateur Windows"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "Ordinateur Mac"],
    ["Mozilla/5.0 (X11; Linux x86_64)", "Navigateur collaborateur"],
    ["ANDROID in capitals", "Téléphone / Tablette Android"],
  ])("%s", (ua, attendu) => expect(libelleAppareil(ua)).toBe(attendu));
});
