import { describe, expect, it } from "vitest";
import {
  aujourdhui,
  casesVidesAvantMois,
  depuisAnneeMoisJour,
  lireDateEntiere,
  lireSaisieDate,
  masquerDate,
  segmentSousCurseur,
  verifierDate,
  verifierDateProgressive,
  verifierDateSortie,
} from "./dates";

const FORMAT = "Format attendu : JJ/MM/AAAA (ex. 20/11/2026).";
const MOIS = "Le mois doit être compris entre 01 et 12.";
const ANNEE = "L'année doit être comprise entre 1900 et 2100.";
const JOUR = "Le jour doit être compris entre 01 et 31.";
const OBLIGATOIRE = "La date est obligatoire (format JJ/MM/AAAA).";

describe("full check", () => {
  it.each([
    ["29/11/2026", "2026-11-29"],
    [" 29/02/2024 ", "2024-02-29"],
    ["01/01/1900", "1900-01-01"],
    ["31/12/2100", "2100-12-31"],
    ["29/02/2000", "2000-02-29"],
  ])("%j is valid as %s", (texte, iso) => {
    expect(verifierDate(texte)).toEqual({ valide: true, iso });
  });
  it.each([
    ["29/02/2025", "La date 29/02/2025 n'existe pas dans le calendrier."],
    ["29/02/1900", "La date 29/02/1900 n'existe pas dans le calendrier."],
    ["31/04/2026", "La date 31/04/2026 n'existe pas dans le calendrier."],
    ["00/05/2026", "La date 00/05/2026 n'existe pas dans le calendrier."],
    ["15/06/1899", ANNEE],
    ["15/06/2101", ANNEE],
    ["15/13/2026", MOIS],
    ["15/00/2026", MOIS],
    ["2026-11-29", FORMAT],
    ["1/1/2026", FORMAT],
    ["29/11/26", FORMAT],
    ["", FORMAT],
  ])("%j fails with %s", (texte, erreur) => {
    expect(verifierDate(texte)).toEqual({ valide: false, erreur });
  });
});

describe("conversions and today", () => {
  it.each([
    // a separator typed after a one-digit day or month pads it, so the next
    // digits go to the next part instead of completing this one
    ["15/1/2026", "15/01/2026"],
    ["5/11/2026", "05/11/2026"],
    ["5/1/2026", "05/01/2026"],
    ["15.1.2026", "15/01/2026"],
    ["15-1-26", "15/01/26"],
    ["15 1 2026", "15/01/2026"],
  ])("typing %j one character at a time shows %j", (saisie, attendu) => {
    let texte = "";
    for (const c of saisie) texte = masquerDate(texte + c);
    expect(texte).toBe(attendu);
  });
  it("retyping the month in place still shifts the digits, not pads them", () => {
    // "15/12/2026" with the month selected and "0" then "3" typed over it
    expect(masquerDate("15/0/2026")).toBe("15/02/026");
    expect(masquerDate("15/032/026")).toBe("15/03/2026");
    expect(masquerDate("1/")).toBe("01");
    expect(masquerDate("15/")).toBe("15");
  });
  it.each([
    ["2026-11-29", "29/11/2026"],
    [" 2026-11-29T10:00:00Z", "29/11/2026"],
    ["29/11/2026", "29/11/2026"],
    ["2026-1-29", "2026-1-29"],
  ])("from year-month-day %j gives %j", (texte, attendu) => {
    expect(depuisAnneeMoisJour(texte)).toBe(attendu);
  });
  it("today is the local date, padded", () => {
    expect(aujourdhui(new Date(2026, 0, 5, 23, 59))).toBe("05/01/2026");
  });
});

describe("mask while typing", () => {
  it("typing 29112026 one digit at a time", () => {
    const vus: string[] = [];
    let texte = "";
    for (const c of "29112026") {
      texte = masquerDate(texte + c);
      vus.push(texte);
    }
    expect(vus).toEqual([
      "2",
      "29",
      "29/1",
      "29/11",
      "29/11/2",
      "29/11/20",
      "29/11/202",
      "29/11/2026",
    ]);
  });
  it.each([
    ["2026-11-29", "29/11/2026"],
    ["29.11.2026", "29/11/2026"],
    ["291120261234", "29/11/2026"],
    ["ab", ""],
  ])("pasting %j shows %j", (texte, attendu) => {
    expect(masquerDate(texte)).toBe(attendu);
  });
});

describe("text arriving in one go (paste, autofill)", () => {
  const bon = { valide: true };
  const refus = (erreur: string) => ({ valide: false, erreur });
  it.each([
    ["15/1/2026", "15/01/2026", bon],
    ["5/1/2026", "05/01/2026", bon],
    ["15/01/2026", "15/01/2026", bon],
    ["15-01-2026", "15/01/2026", bon],
    ["15.1.2026", "15/01/2026", bon],
    ["15 1 2026", "15/01/2026", bon],
    [" 15 / 1 / 2026\n", "15/01/2026", bon],
    ["15\u00a001\u00a02026", "15/01/2026", bon],
    ["2026-01-15", "15/01/2026", bon],
    ["2026/1/5", "05/01/2026", bon],
    ["15012026", "15/01/2026", bon],
    ["1501", "1501", refus(FORMAT)],
    ["15/01", "15/01", refus(FORMAT)],
    ["31/2/2026", "31/02/2026", refus("La date 31/02/2026 n'existe pas dans le calendrier.")],
    ["15/13/2026", "15/13/2026", refus(MOIS)],
    ["15/1/1850", "15/01/1850", refus(ANNEE)],
    // Two-digit years are not a date of this field: kept as pasted, never guessed.
    ["15/01/26", "15/01/26", refus(FORMAT)],
    ["15/1/26", "15/1/26", refus(FORMAT)],
    ["1/12026", "1/12026", refus(FORMAT)],
    ["150120261", "150120261", refus(FORMAT)],
    ["le 15 janvier", "le 15 janvier", refus(FORMAT)],
    ["15/01/2026 10:30", "15/01/2026 10:30", refus(FORMAT)],
    ["abc", "abc", refus(FORMAT)],
    ["", "", refus(OBLIGATOIRE)],
  ] as const)("%j gives %j", (colle, attendu, verification) => {
    expect(lireDateEntiere(colle, true)).toEqual({ texte: attendu, verification });
  });

  it.each([
    // [before, after the input, at once, shown, message]
    ["15/0", "15/01", false, "15/01", null],
    ["15/01/202", "15/01/2026", false, "15/01/2026", null],
    ["15/1", "15/1/", false, "15/01", null],
    ["", "15/1/2026", true, "15/01/2026", null],
    // Text kept as pasted is mended as text: never shifted by the mask.
    ["15/1/26", "15/1/226", false, "15/1/226", FORMAT],
    ["15/1/226", "15/1/2026", false, "15/01/2026", null],
    ["abc", "ab", false, "ab", FORMAT],
    ["ab", "", false, "", OBLIGATOIRE],
    ["", "1", false, "1", null],
  ] as const)("%j then %j (at once: %j) shows %j", (avant, apres, enBloc, montre, message) => {
    const lu = lireSaisieDate(avant, apres, enBloc, true);
    expect(lu.texte).toBe(montre);
    expect(lu.verification).toEqual(
      message ? { valide: false, erreur: message } : { valide: true },
    );
  });

  it("an empty optional field is accepted", () => {
    expect(lireDateEntiere("  ", false)).toEqual({ texte: "", verification: { valide: true } });
  });
});

describe("progressive check", () => {
  it.each([
    ["32", true, { valide: false, erreur: JOUR }],
    ["31/13", true, { valide: false, erreur: MOIS }],
    ["00", true, { valide: false, erreur: JOUR }],
    ["00/05/2026", true, { valide: false, erreur: JOUR }],
    [
      "29/02/2025",
      true,
      { valide: false, erreur: "La date 29/02/2025 n'existe pas dans le calendrier." },
    ],
    ["29/11/20", true, { valide: true }],
    ["3", true, { valide: true }],
    ["", false, { valide: true }],
    ["  ", true, { valide: false, erreur: OBLIGATOIRE }],
  ])("%j (required %s)", (texte, obligatoire, attendu) => {
    expect(verifierDateProgressive(texte, obligatoire)).toEqual(attendu);
  });
  it("typing 3113 is refused on the month", () => {
    expect(verifierDateProgressive(masquerDate("3113"), true)).toEqual({
      valide: false,
      erreur: MOIS,
    });
  });
  it.each([
    ["", false, { valide: true }],
    ["", true, { valide: false, erreur: OBLIGATOIRE }],
    [
      "00/05/2026",
      false,
      { valide: false, erreur: "La date 00/05/2026 n'existe pas dans le calendrier." },
    ],
    ["29/11/2026", true, { valide: true }],
  ])("leaving %j (required %s)", (texte, obligatoire, attendu) => {
    expect(verifierDateSortie(texte, obligatoire)).toEqual(attendu);
  });
});

describe("calendar helpers", () => {
  it("November 2026 starts on a Sunday: six blank cells", () => {
    expect(casesVidesAvantMois(2026, 11)).toBe(6);
    expect(casesVidesAvantMois(2026, 6)).toBe(0);
  });
  it.each([
    [0, [0, 2]],
    [2, [0, 2]],
    [3, [3, 5]],
    [5, [3, 5]],
    [7, [6, 10]],
  ])("caret at %i selects %j", (position, attendu) => {
    expect(segmentSousCurseur(position)).toEqual(attendu);
  });
});
