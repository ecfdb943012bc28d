import { afterEach, describe, expect, it } from "vitest";
import { existantsPourNumeros, codesLesPlusHauts } from "../modele/codes";
import { MODULE_FACTURES } from "../modele/definitions";
import { nouvellesValeurs } from "../modele/modele";
import { nouveauBanc, type Banc } from "./essai";
import { MAX_MARQUEURS } from "./magasin";

const FACTURES = "factures_nettoyage";
const MAINTENANT = new Date(2026, 10, 29);

let banc: Banc;
afterEach(() => banc?.base.close());

/** The number the next new invoice is offered, as the workspace works it out. */
async function prochain(): Promise<unknown> {
  const existants = await banc.magasin.lireTable(FACTURES);
  const retires = await banc.magasin.lireCodesRetires(FACTURES);
  return nouvellesValeurs(
    MODULE_FACTURES,
    MAINTENANT,
    existantsPourNumeros(MODULE_FACTURES, existants, retires),
  ).numero_facture;
}

async function facture(id: string, numero: string, formation = false) {
  await banc.magasin.enregistrer(FACTURES, { id, numero_facture: numero }, "u", formation);
}

describe("an invoice number is never given twice", () => {
  it.each([
    // stored, deleted → next number
    [["FAC-2026-0001", "FAC-2026-0002", "FAC-2026-0003"], ["3"], "FAC-2026-0004"],
    [["FAC-2026-0001", "FAC-2026-0002"], ["1", "2"], "FAC-2026-0003"],
    [["FAC-2026-0001", "FAC-2026-0002", "FAC-2026-0003"], ["2"], "FAC-2026-0004"],
    [["FAC-2026-0007"], ["1"], "FAC-2026-0008"],
    [["FAC-2025-0009", "FAC-2026-0001"], ["1", "2"], "FAC-2026-0002"],
    [["FAC-2026-0001"], [], "FAC-2026-0002"],
  ])("stored %j, deleted %j: next %s", async (numeros, supprimes, attendu) => {
    banc = await nouveauBanc();
    for (const [i, n] of numeros.entries()) await facture(String(i + 1), n);
    if (supprimes.length) await banc.magasin.supprimer(FACTURES, supprimes, "chef");
    expect(await prochain()).toBe(attendu);
  });

  it("the deletion's marker and journal entry say which number went", async () => {
    banc = await nouveauBanc();
    await facture("a", "FAC-2026-0005");
    await banc.magasin.supprimer(FACTURES, ["a"], "chef");
    expect(await banc.magasin.lireMarqueurs()).toMatchObject([
      { table: FACTURES, id: "a", deleted_by: "chef", code: "FAC-2026-0005" },
    ]);
    expect((await banc.magasin.dernieresEntrees(1))[0]).toMatchObject({
      action: "SUPPRESSION_GROUPEE",
      cible: FACTURES,
    });
  });

  it("stays taken after the markers of thousands of later deletions pushed it out", async () => {
    banc = await nouveauBanc();
    await facture("a", "FAC-2026-0042");
    await banc.magasin.supprimer(FACTURES, ["a"], "chef");
    const autres = Array.from({ length: MAX_MARQUEURS }, (_, i) => `autre-${i}`);
    await banc.magasin.supprimer("contrats_nettoyage", autres, "chef");
    expect((await banc.magasin.lireMarqueurs()).some((m) => m.id === "a")).toBe(false);
    expect(await prochain()).toBe("FAC-2026-0043");
  });

  it("a deletion received in a sync package keeps the number taken too", async () => {
    banc = await nouveauBanc();
    await facture("a", "FAC-2026-0003");
    await banc.magasin.appliquerMarqueurs(
      [{ table: FACTURES, id: "a", deleted_at: "2026-11-29T10:00:00.000Z", deleted_by: "autre" }],
      "u",
    );
    expect(await prochain()).toBe("FAC-2026-0004");
  });

  it("a training invoice deleted leaves the real numbering alone", async () => {
    banc = await nouveauBanc();
    await facture("vrai", "FAC-2026-0001");
    await facture("essai", "FAC-2026-0002", true);
    await banc.magasin.supprimer(FACTURES, ["essai"], "u");
    expect(await banc.magasin.lireCodesRetires(FACTURES)).toEqual([]);
  });
});

describe("highest code of each shape", () => {
  it.each([
    [["FAC-2026-0003", "FAC-2026-0010", "fac-2026-0002"], ["FAC-2026-0010"]],
    [
      ["FAC-2025-0009", "FAC-2026-0001"],
      ["FAC-2025-0009", "FAC-2026-0001"],
    ],
    [["", null, "sans numéro", 12], ["12"]],
  ])("%j keeps %j", (codes, gardes) => {
    expect(codesLesPlusHauts(codes)).toEqual(gardes);
  });
});
