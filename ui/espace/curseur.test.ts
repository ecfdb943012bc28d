import { describe, expect, it } from "vitest";
import { masquerDate } from "../modele/dates";
import { curseurApresReecriture, selectionApresReecriture } from "./curseur";

/** Types `touches` at the caret of `valeur` (| marks it, a selection is [..]) as the date field does. */
function taperDate(valeur: string, touches: string): string {
  let texte = valeur.replace(/[|[\]]/g, "");
  let debut = valeur.includes("|") ? valeur.indexOf("|") : valeur.indexOf("[");
  let fin = valeur.includes("|") ? debut : valeur.indexOf("]") - 1;
  for (const t of touches) {
    const brut = texte.slice(0, debut) + t + texte.slice(fin);
    texte = masquerDate(brut);
    debut = fin = curseurApresReecriture(brut, debut + 1, texte);
  }
  return texte.slice(0, debut) + "|" + texte.slice(debut);
}

describe("caret after a rewrite", () => {
  it.each([
    ["29/[11]/2026", "01", "29/01|/2026"],
    ["[29]/11/2026", "03", "03|/11/2026"],
    ["29/11/[2026]", "2025", "29/11/2025|"],
    ["|", "29112026", "29/11/2026|"],
    ["29/1|", "1", "29/11|"],
    ["|", "15/1/2026", "15/01/2026|"],
    ["|", "5/1/2026", "05/01/2026|"],
    ["[29/11/2026]", "01", "01|"],
  ])("%s typed %s gives %s", (avant, touches, apres) => {
    expect(taperDate(avant, touches)).toBe(apres);
  });

  it("follows the digits through a regrouping of an amount", () => {
    // "250 000" with the caret after "25", a 1 typed: "2510 000" regrouped "2 51|0 000".
    expect(curseurApresReecriture("2510 000", 3, "2 510 000")).toBe(4);
  });

  it("goes to the end when the value took another form", () => {
    expect(curseurApresReecriture("2026-11-29", 10, "29/11/2026")).toBe(10);
    expect(curseurApresReecriture("2026-11-29", 2, "29/11/2026")).toBe(10);
  });

  it("stays before the first digit when nothing was typed before the caret", () => {
    expect(curseurApresReecriture("/11/2026", 0, "11/2026")).toBe(0);
  });
});

describe("selection after a rewrite", () => {
  it.each([
    ["whole value stays whole", "250 000", 0, 7, "250000", [0, 6]],
    ["caret inside follows its digits", "250 000", 5, 5, "250000", [4, 4]],
    ["part selection follows both ends", "1 250 000", 2, 5, "1250000", [1, 4]],
    ["empty field", "", 0, 0, "", [0, 0]],
  ] as const)("%s", (_, brut, debut, fin, reecrit, attendu) => {
    expect(selectionApresReecriture(brut, debut, fin, reecrit)).toEqual(attendu);
  });
});
