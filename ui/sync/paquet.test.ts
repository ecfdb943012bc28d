import { afterEach, describe, expect, it } from "vitest";
import type { Valeurs } from "../modele/modele";
import { DEBUT, nouveauBanc, type Banc } from "../store/essai";
import {
  construirePaquet,
  ErreurImport,
  fusionnerTable,
  importerPaquet,
  messageExport,
  messageImport,
  nomFichierPaquet,
  texteDuPaquet,
} from "./paquet";

const T = "contrats_nettoyage";
let banc: Banc;
afterEach(() => banc?.base.close());

const L: Valeurs = {
  id: "a",
  version_enregistrement: 2,
  client: "X",
  modifie_le: "t1",
  op_uuid: "o1",
};

describe("merge rule", () => {
  it.each<[string, Valeurs[], Valeurs, "ajoute" | "remplace" | "conflit" | "ignore"]>([
    ["added", [], { ...L }, "ajoute"],
    ["newer", [L], { ...L, version_enregistrement: 3, client: "Y" }, "remplace"],
    ["older", [L], { ...L, version_enregistrement: 1, client: "Y" }, "ignore"],
    ["equal", [L], { ...L }, "ignore"],
    ["equal but different", [L], { ...L, client: "Y" }, "conflit"],
    ["modifie_le and op_uuid only", [L], { ...L, modifie_le: "t2", op_uuid: "o2" }, "ignore"],
    ["field on the remote side only", [L], { ...L, note: "n" }, "conflit"],
    ["field on the local side only", [{ ...L, note: "n" }], { ...L }, "conflit"],
    ["field present but undefined on one side", [{ ...L, note: undefined }], { ...L }, "conflit"],
    ["equal objects inside", [{ ...L, o: { a: 1 } }], { ...L, o: { a: 1 } }, "ignore"],
  ])("%s", (_n, locaux, entrant, attendu) => {
    const r = fusionnerTable(locaux, [entrant], T);
    const genre = r.ajoutes.length
      ? "ajoute"
      : r.remplaces.length
        ? "remplace"
        : r.conflits.length
          ? "conflit"
          : "ignore";
    expect(genre).toBe(attendu);
    if (genre === "conflit")
      expect(r.conflits[0]).toEqual({
        table: T,
        id: "a",
        local: locaux[0],
        distant: entrant,
        source: "paquet",
      });
  });

  it("never touches local records absent from the package", () => {
    expect(fusionnerTable([L, { ...L, id: "b" }], [], T)).toEqual({
      ajoutes: [],
      remplaces: [],
      conflits: [],
    });
  });
});

describe("package export and import", () => {
  it("exports operational records and markers, pretty-printed, training records left out", async () => {
    banc = await nouveauBanc();
    await banc.magasin.enregistrer(T, { id: "op", client: "Vrai", est_exemple: true }, "chef");
    await banc.magasin.enregistrer(T, { id: "fo", client: "Exercice" }, "chef", true);
    await banc.magasin.supprimer(T, ["gone"], "chef");
    const p = await construirePaquet(banc.magasin, "LUS-ABCDEF12", DEBUT);
    expect(Object.keys(p)).toEqual([
      "version_format",
      "appareil_emetteur",
      "genere_le",
      "tables",
      "tombstones",
    ]);
    expect(Object.keys(p.tables)).toEqual([
      "contrats_nettoyage",
      "interventions_nettoyage",
      "stocks_nettoyage",
      "factures_nettoyage",
      "caisse_nettoyage",
    ]);
    expect(p.tables[T]!.map((r) => r.id)).toEqual(["op"]);
    expect(p.tombstones).toHaveLength(1);
    expect(texteDuPaquet(p).split("\n")[1]).toBe('  "version_format": 1,');
    expect(nomFichierPaquet(DEBUT)).toBe(`sync-lus-${DEBUT}.json`);
    expect(messageExport(1, "Fichier enregistré dans : x")).toBe(
      "Paquet de synchronisation exporté (incluant 1 suppression(s)). Fichier enregistré dans : x",
    );
  });

  it("imports a package of the same device as 0 everywhere", async () => {
    banc = await nouveauBanc();
    await banc.magasin.enregistrer(T, { id: "a", client: "X" }, "chef");
    const texte = texteDuPaquet(await construirePaquet(banc.magasin, "LUS-1", DEBUT));
    const b = await importerPaquet(banc.magasin, texte, "chef");
    expect(messageImport(b)).toBe(
      "Synchronisation : 0 ajouté(s), 0 mis à jour, 0 supprimé(s), 0 conflit(s) à arbitrer.",
    );
  });

  it("adds, replaces as received, deletes by marker first and raises conflicts", async () => {
    banc = await nouveauBanc();
    const m = banc.magasin;
    await m.enregistrer(T, { id: "plus-vieux", client: "v1" }, "chef");
    await m.enregistrer(T, { id: "conflit", client: "local" }, "chef");
    await m.enregistrer(T, { id: "supprime", client: "z" }, "chef");
    const avant = (await m.lireJournal()).length;
    const paquet = {
      version_format: 1,
      appareil_emetteur: "LUS-2",
      genere_le: "x",
      tables: {
        [T]: [
          {
            id: "nouveau",
            version_enregistrement: 4,
            client: "N",
            op_uuid: "on",
            modifie_le: "mn",
          },
          {
            id: "plus-vieux",
            version_enregistrement: 2,
            client: "v2",
            op_uuid: "ov",
            modifie_le: "mv",
          },
          { id: "conflit", version_enregistrement: 1, client: "distant" },
          { id: "formation", version_enregistrement: 1, est_formation: true },
        ],
        stocks_nettoyage: "pas une liste",
      },
      tombstones: [
        { table: T, id: "supprime", deleted_at: "d", deleted_by: "autre" },
        { table: T, id: "inexistant", deleted_at: "d", deleted_by: "autre" },
      ],
    };
    const b = await importerPaquet(m, JSON.stringify(paquet), "chef");
    expect([b.ajoutes, b.remplaces, b.supprimes, b.conflits.length]).toEqual([1, 1, 1, 1]);
    const lignes = Object.fromEntries((await m.lireTable(T)).map((r) => [r.id, r]));
    expect(Object.keys(lignes).sort()).toEqual(["conflit", "nouveau", "plus-vieux"]);
    expect(lignes["plus-vieux"]).toEqual(paquet.tables[T]![1]);
    expect(lignes["nouveau"]).toEqual(paquet.tables[T]![0]);
    expect((await m.lireMarqueurs()).map((x) => x.id)).toEqual(["supprime", "inexistant"]);
    const j = (await m.lireJournal()).slice(avant);
    // One entry per record written or deleted, each naming its record.
    expect(j.map((e) => [e.action, e.cible, e.details])).toEqual([
      ["SYNC_TOMBSTONES", `${T}:supprime`, "supprimé par autre le d"],
      ["CREATION", `${T}:nouveau`, "version=4 (paquet de synchronisation)"],
      ["MODIFICATION", `${T}:plus-vieux`, "version=2 (paquet de synchronisation)"],
    ]);
    expect(b.conflits[0]).toMatchObject({
      id: "conflit",
      local: { client: "local" },
      distant: { client: "distant" },
    });
  });

  it("reports a file that is not JSON as invalid and keeps what an earlier table wrote", async () => {
    banc = await nouveauBanc();
    await expect(importerPaquet(banc.magasin, "{pas du json", "chef")).rejects.toThrow(
      "Fichier de synchronisation invalide.",
    );
    const texte = JSON.stringify({
      tables: { [T]: [{ id: "ok", version_enregistrement: 1 }], stocks_nettoyage: [7] },
    });
    const erreur = await importerPaquet(banc.magasin, texte, "chef").catch((e) => e);
    expect(erreur).toBeInstanceOf(ErreurImport);
    expect((erreur as ErreurImport).bilan.ajoutes).toBe(1);
    expect(await banc.magasin.lireTable(T)).toHaveLength(1);
  });
});
