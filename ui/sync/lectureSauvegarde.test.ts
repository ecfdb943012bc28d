import { describe, expect, it } from "vitest";
import {
  jsonEnOctets,
  lireFichierSauvegarde,
  sansPause as sansTour,
  texteUtf8,
} from "./lectureSauvegarde";

const sansPause = () => Promise.resolve();

/** Byte arrays back to plain lists, to compare with JSON.parse. */
const enListes = (v: unknown): unknown =>
  v instanceof Uint8Array
    ? Array.from(v)
    : typeof v === "object" && v !== null && !Array.isArray(v)
      ? Object.fromEntries(Object.entries(v).map(([k, x]) => [k, enListes(x)]))
      : v;

describe("reading a backup file in slices", () => {
  it.each([
    ["the written layout", JSON.stringify({ version: 1, sel: [0, 255, 7], donnees: [] }, null, 2)],
    ["compact", '{"iterations":600000,"iv":[1,2,3],"kdf":"PBKDF2-SHA-256"}'],
    ["an empty object", " { } "],
    ["odd spacing", '{\r\n\t"a" :[ 1 ,\n2 ] , "b":true,"c":null ,"d":-1.5e3}'],
    ["a number above a byte", '{"x":[1,300,2]}'],
    ["strings with escapes", '{"k\\"}":"a\\\\\\"}, [","s":[9]}'],
    ["a repeated member (the last wins)", '{"a":[1],"a":[2,3]}'],
    ["numbers JSON writes otherwise", '{"sel":[1.0,1e2,0]}'],
    ["a nested value", '{"structure":{"a":[1]},"sel":[[1]]}'],
    ["Unicode", '{"nom":"Éclat — \\u00e9","v":[]}'],
    ["not an object", "[1,2]"],
  ])("reads %s as JSON.parse does", async (_cas, texte) => {
    expect(enListes(await lireFichierSauvegarde(texte, sansPause))).toEqual(JSON.parse(texte));
  });

  it.each([
    ["a leading zero", '{"sel":[01]}'],
    ["a missing bracket", '{"sel":[1,2}'],
    ["a trailing comma", '{"sel":[1,2,]}'],
    ["text after the object", '{"sel":[1]} x'],
    ["a cut text", '{"sel":[1,2'],
    ["an unterminated string", '{"a":"b}'],
    ["nothing", ""],
  ])("refuses %s as JSON.parse does", async (_cas, texte) => {
    expect(() => JSON.parse(texte) as unknown).toThrow();
    await expect(lireFichierSauvegarde(texte, sansPause)).rejects.toThrow();
  });

  it("gives the page turns while it reads a long array", async () => {
    const octets = Array.from({ length: 600_000 }, (_, i) => (i * 31) % 256);
    const texte = JSON.stringify({ version: 1, donnees: octets }, null, 2);
    let pauses = 0;
    const lu = (await lireFichierSauvegarde(texte, async () => void pauses++)) as {
      donnees: Uint8Array;
    };
    expect(lu.donnees).toBeInstanceOf(Uint8Array);
    expect(Array.from(lu.donnees)).toEqual(octets);
    expect(pauses).toBeGreaterThanOrEqual(Math.floor(texte.length / 500_000));
    expect(pauses).toBeGreaterThan(0);
  });
});

describe("writing the plain content in slices", () => {
  it.each([
    ["an empty object", {}],
    [
      "members of every kind, undefined ones left out",
      { a: 1, b: undefined, c: "é\u2028\ud83d\ude00", d: { x: [1, undefined] }, e: null, f: [] },
    ],
    [
      "tables longer than a slice",
      {
        application: "x",
        t: Array.from({ length: 2_345 }, (_, i) => ({ id: `r${i}`, n: i, vide: undefined })),
        u: [undefined, 1],
      },
    ],
  ])("gives the bytes of JSON.stringify for %s", async (_cas, contenu) => {
    let pauses = 0;
    const octets = await jsonEnOctets(contenu, async () => void pauses++);
    expect(new TextDecoder().decode(octets)).toBe(JSON.stringify(contenu));
    expect(octets).toEqual(new TextEncoder().encode(JSON.stringify(contenu)));
  });
});

describe("decoding the plain content in slices", () => {
  it("gives the text whole, a character cut between slices included", async () => {
    const texte = "é€😀a".repeat(400_000);
    let pauses = 0;
    expect(await texteUtf8(new TextEncoder().encode(texte), async () => void pauses++)).toBe(texte);
    expect(pauses).toBeGreaterThan(1);
  });

  it.each([
    ["a bad byte", [0x61, 0xff]],
    ["a sequence cut at the end", [0x61, 0xe2, 0x82]],
  ])("refuses %s, in slices and in one call", async (_cas, octets) => {
    await expect(texteUtf8(Uint8Array.from(octets), sansPause)).rejects.toThrow();
    await expect(texteUtf8(Uint8Array.from(octets), sansTour)).rejects.toThrow();
  });

  it("in the worker (no turn to give) decodes in one call, the same text", async () => {
    const texte = "é€😀a".repeat(400_000);
    expect(await texteUtf8(new TextEncoder().encode(texte), sansTour)).toBe(texte);
  });
});
