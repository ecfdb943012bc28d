import { afterEach, describe, expect, it } from "vitest";
import { MODULES } from "../modele/definitions";
import { NOM_BASE, tablesDuSchema } from "./base";
import { DEBUT, nouveauBanc, type Banc } from "./essai";
import {
  CLE_MARQUEURS,
  MAX_MARQUEURS,
  messageLigneSansId,
  messageTableInconnue,
  type Marqueur,
} from "./magasin";

const CONTRATS = "contrats_nettoyage";
const STOCKS = "stocks_nettoyage";
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

let banc: Banc;
afterEach(() => banc?.base.close());

const iso = (ms: number) => new Date(ms).toISOString();
const marqueur = (table: string, id: string, n = 0): Marqueur => ({
  table,
  id,
  deleted_at: iso(DEBUT + n),
  deleted_by: "x",
});

describe("database schema", () => {
  it("has the name, every table and the declared indexes", async () => {
    banc = await nouveauBanc();
    expect(NOM_BASE).toBe("korvel_com_korvel_lustrado");
    expect(banc.base.name).toBe(NOM_BASE);
    expect(banc.base.version).toBe(2);
    expect([...banc.base.objectStoreNames].sort()).toEqual(
      [
        "comptes",
        "parametres",
        "journal",
        "meta",
        "formation",
        "mutations_recues",
        ...MODULES.map((m) => m.table),
      ].sort(),
    );
    const tx = banc.base.transaction([...banc.base.objectStoreNames]);
    for (const t of tablesDuSchema()) {
      const store = tx.objectStore(t.nom);
      expect(store.keyPath).toBe(t.cle);
      expect([...store.indexNames].sort()).toEqual([...t.index].sort());
    }
    const interventions = tablesDuSchema().find((t) => t.nom === "interventions_nettoyage")!;
    expect(interventions.index).toEqual([
      "cree_le",
      "est_exemple",
      "est_formation",
      "numero_passage",
      "date_intervention",
      "equipe_affectee",
      "code_contrat",
    ]);
  });
});

describe("save record", () => {
  it("creates with a new UUID, version 1, equal times and a CREATION entry", async () => {
    banc = await nouveauBanc();
    const r = await banc.magasin.enregistrer(
      CONTRATS,
      { code_contrat: "C1", version_enregistrement: 9, cree_le: "1999" },
      "marie",
    );
    expect(r.id).toMatch(UUID);
    expect(r.op_uuid).toMatch(UUID);
    expect(r).toMatchObject({
      code_contrat: "C1",
      version_enregistrement: 1,
      cree_le: iso(DEBUT),
      modifie_le: iso(DEBUT),
      est_exemple: false,
      est_formation: false,
    });
    expect(await banc.base.get(CONTRATS, r.id)).toEqual(r);
    const [entree] = await banc.magasin.lireJournal();
    expect(entree).toMatchObject({
      utilisateur: "marie",
      action: "CREATION",
      cible: `${CONTRATS}:${r.id}`,
      details: "version=1",
    });
  });

  it("a replayed op_uuid is harmless: one version, one entry, stored record returned", async () => {
    banc = await nouveauBanc();
    const valeurs = { id: "r1", op_uuid: "op-1", code_contrat: "C1" };
    const premier = await banc.magasin.enregistrer(CONTRATS, valeurs, "u");
    banc.horloge.ms += 5000;
    const second = await banc.magasin.enregistrer(
      CONTRATS,
      { ...valeurs, code_contrat: "autre" },
      "u",
    );
    expect(second).toEqual(premier);
    expect(await banc.base.get(CONTRATS, "r1")).toEqual(premier);
    expect(await banc.magasin.lireJournal()).toHaveLength(1);
  });

  it("a later save keeps absent fields, cree_le, and counts versions up", async () => {
    banc = await nouveauBanc();
    await banc.magasin.enregistrer(
      CONTRATS,
      { id: "r1", code_contrat: "C1", surface_m2: 420 },
      "u",
    );
    banc.horloge.ms += 60_000;
    const r = await banc.magasin.enregistrer(CONTRATS, { id: "r1", surface_m2: 500 }, "v");
    expect(r).toMatchObject({
      code_contrat: "C1",
      surface_m2: 500,
      version_enregistrement: 2,
      cree_le: iso(DEBUT),
      modifie_le: iso(DEBUT + 60_000),
    });
    const journal = await banc.magasin.lireJournal();
    expect(journal.map((e) => [e.action, e.details, e.utilisateur])).toEqual([
      ["CREATION", "version=1", "u"],
      ["MODIFICATION", "version=2", "v"],
    ]);
  });

  it("a training save writes no entry, touches no marker and is flagged", async () => {
    banc = await nouveauBanc();
    await banc.magasin.supprimer(CONTRATS, ["r1"], "u");
    const avant = await banc.magasin.lireMarqueurs();
    const r = await banc.magasin.enregistrer(CONTRATS, { id: "r1", code_contrat: "F" }, "u", true);
    expect(r.est_formation).toBe(true);
    expect(await banc.magasin.lireMarqueurs()).toEqual(avant);
    expect((await banc.magasin.lireJournal()).map((e) => e.action)).toEqual([
      "SUPPRESSION_GROUPEE",
    ]);
    const ordinaire = await banc.magasin.enregistrer(CONTRATS, { id: "r1" }, "u");
    expect(ordinaire.est_formation).toBe(false);
  });

  it("saving a deleted id again removes its marker", async () => {
    banc = await nouveauBanc();
    await banc.magasin.supprimer(CONTRATS, ["r1", "r2"], "u");
    await banc.magasin.enregistrer(CONTRATS, { id: "r1" }, "u");
    expect((await banc.magasin.lireMarqueurs()).map((m) => m.id)).toEqual(["r2"]);
  });

  it.each([
    ["journal", messageTableInconnue("journal")],
    ["comptes", messageTableInconnue("comptes")],
  ])("refuses the non-module table %s", async (table, message) => {
    banc = await nouveauBanc();
    await expect(banc.magasin.enregistrer(table, { id: "x" }, "u")).rejects.toThrow(message);
    await expect(banc.magasin.supprimer(table, ["x"], "u")).rejects.toThrow(message);
  });

  it("a failure inside the save leaves neither record, marker change nor entry", async () => {
    let panne = false;
    banc = await nouveauBanc({
      uuid: () => {
        if (panne) throw new Error("panne injectée");
        return crypto.randomUUID();
      },
    });
    await banc.magasin.supprimer(CONTRATS, ["r1"], "u");
    const marqueursAvant = await banc.magasin.lireMarqueurs();
    const journalAvant = await banc.magasin.lireJournal();
    panne = true;
    await expect(
      banc.magasin.enregistrer(CONTRATS, { id: "r1", op_uuid: "op" }, "u"),
    ).rejects.toThrow("panne injectée");
    await expect(banc.magasin.supprimer(STOCKS, ["s1"], "u")).rejects.toThrow("panne injectée");
    expect(await banc.base.get(CONTRATS, "r1")).toBeUndefined();
    expect(await banc.magasin.lireMarqueurs()).toEqual(marqueursAvant);
    expect(await banc.magasin.lireJournal()).toEqual(journalAvant);
    panne = false;
    await banc.magasin.enregistrer(STOCKS, { id: "s1", op_uuid: "o" }, "u");
    panne = true;
    await expect(banc.magasin.supprimer(STOCKS, ["s1"], "u")).rejects.toThrow();
    expect(await banc.base.get(STOCKS, "s1")).toBeDefined();
  });
});

describe("create a batch", () => {
  it("writes every record as a creation with its own chained entry, in row order", async () => {
    banc = await nouveauBanc();
    await banc.magasin.enregistrer(STOCKS, { designation: "avant" }, "u");
    const lignes = [{ code_contrat: "A" }, { code_contrat: "B", est_exemple: true }, {}];
    const crees = await banc.magasin.creerLot(CONTRATS, lignes, "marie");
    expect(crees.map((c) => [c.code_contrat, c.version_enregistrement, c.est_exemple])).toEqual([
      ["A", 1, false],
      ["B", 1, true],
      [undefined, 1, false],
    ]);
    for (const c of crees) {
      expect(c.id).toMatch(UUID);
      expect(await banc.base.get(CONTRATS, c.id)).toEqual(c);
    }
    const journal = await banc.magasin.lireJournal();
    expect(journal.slice(1).map((e) => [e.action, e.cible, e.details, e.utilisateur])).toEqual(
      crees.map((c) => ["CREATION", `${CONTRATS}:${c.id}`, "version=1", "marie"]),
    );
    expect(new Set(journal.map((e) => e.horodatage)).size).toBe(4);
    expect(await banc.magasin.verifierJournal()).toEqual({ intact: true, total: 4 });
  });

  it("training rows carry the flag and no entry", async () => {
    banc = await nouveauBanc();
    const [c] = await banc.magasin.creerLot(CONTRATS, [{ code_contrat: "F" }], "u", true);
    expect(c!.est_formation).toBe(true);
    expect(await banc.magasin.lireJournal()).toEqual([]);
  });

  it("all or nothing: a row whose id is already stored writes none of the batch", async () => {
    banc = await nouveauBanc();
    const existant = await banc.magasin.enregistrer(CONTRATS, { code_contrat: "X" }, "u");
    await expect(
      banc.magasin.creerLot(CONTRATS, [{ code_contrat: "Y" }, { id: existant.id }], "u"),
    ).rejects.toThrow();
    expect(await banc.magasin.lireTable(CONTRATS)).toEqual([existant]);
    expect(await banc.magasin.lireJournal()).toHaveLength(1);
    await expect(banc.magasin.creerLot("journal", [{}], "u")).rejects.toThrow(
      messageTableInconnue("journal"),
    );
  });
});

describe("delete records and markers", () => {
  it("three ids, one missing: two removed, three markers, one entry nb=3, returns 3", async () => {
    banc = await nouveauBanc();
    await banc.magasin.enregistrer(CONTRATS, { id: "a" }, "u");
    await banc.magasin.enregistrer(CONTRATS, { id: "b" }, "u");
    await banc.magasin.enregistrer(CONTRATS, { id: "garde" }, "u");
    banc.horloge.ms += 1000;
    expect(await banc.magasin.supprimer(CONTRATS, ["a", "b", "absent"], "chef")).toBe(3);
    expect((await banc.magasin.lireTable(CONTRATS)).map((r) => r.id)).toEqual(["garde"]);
    expect(await banc.magasin.lireMarqueurs()).toEqual(
      ["a", "b", "absent"].map((id) => ({
        table: CONTRATS,
        id,
        deleted_at: iso(DEBUT + 1000),
        deleted_by: "chef",
      })),
    );
    const derniere = (await banc.magasin.dernieresEntrees(1))[0];
    expect(derniere).toMatchObject({
      action: "SUPPRESSION_GROUPEE",
      cible: CONTRATS,
      details: "nb=3",
    });
  });

  it("an empty list does nothing", async () => {
    banc = await nouveauBanc();
    expect(await banc.magasin.supprimer(CONTRATS, [], "u")).toBe(0);
    expect(await banc.magasin.lireJournal()).toEqual([]);
    expect(await banc.magasin.lireMeta(CLE_MARQUEURS)).toBeUndefined();
  });

  it("replaces a marker in place and keeps only the last 2000", async () => {
    banc = await nouveauBanc();
    const pleins = Array.from({ length: MAX_MARQUEURS }, (_, i) => marqueur(CONTRATS, `m${i}`));
    await banc.base.put("meta", { cle: CLE_MARQUEURS, valeur: pleins });
    banc.horloge.ms += 10;
    await banc.magasin.supprimer(CONTRATS, ["m5"], "v");
    let liste = await banc.magasin.lireMarqueurs();
    expect(liste).toHaveLength(MAX_MARQUEURS);
    expect(liste[5]).toEqual({
      table: CONTRATS,
      id: "m5",
      deleted_at: iso(DEBUT + 10),
      deleted_by: "v",
    });
    await banc.magasin.supprimer(CONTRATS, ["nouveau"], "v");
    liste = await banc.magasin.lireMarqueurs();
    expect(liste).toHaveLength(MAX_MARQUEURS);
    expect(liste[0]!.id).toBe("m1");
    expect(liste.at(-1)!.id).toBe("nouveau");
  });

  it("reading markers gives an empty list when the entry is not a list", async () => {
    banc = await nouveauBanc();
    await banc.base.put("meta", { cle: CLE_MARQUEURS, valeur: "abîmé" });
    expect(await banc.magasin.lireMarqueurs()).toEqual([]);
  });

  it("merge lays given markers over the stored ones", async () => {
    banc = await nouveauBanc();
    await banc.magasin.fusionnerMarqueurs([marqueur(CONTRATS, "a"), marqueur(STOCKS, "a")]);
    const resultat = await banc.magasin.fusionnerMarqueurs([
      marqueur(CONTRATS, "b"),
      marqueur(CONTRATS, "a", 7),
    ]);
    expect(resultat.map((m) => [m.table, m.id, m.deleted_at])).toEqual([
      [CONTRATS, "a", iso(DEBUT + 7)],
      [STOCKS, "a", iso(DEBUT)],
      [CONTRATS, "b", iso(DEBUT)],
    ]);
    expect(await banc.magasin.lireMarqueurs()).toEqual(resultat);
  });
});

describe("apply markers", () => {
  it("deletes existing records only, keeps every marker, journals the count", async () => {
    banc = await nouveauBanc();
    await banc.magasin.enregistrer(CONTRATS, { id: "a" }, "u");
    await banc.magasin.enregistrer(STOCKS, { id: "s" }, "u");
    const liste = [
      marqueur(CONTRATS, "a"),
      marqueur(STOCKS, "s"),
      marqueur(CONTRATS, "absent"),
      marqueur("comptes", "a"),
      marqueur(CONTRATS, ""),
    ];
    expect(await banc.magasin.appliquerMarqueurs(liste, "sync")).toBe(2);
    expect(await banc.magasin.lireTable(CONTRATS)).toEqual([]);
    expect(await banc.magasin.lireTable(STOCKS)).toEqual([]);
    expect(await banc.magasin.lireMarqueurs()).toEqual(liste);
    // One entry per record deleted, naming it.
    expect(
      (await banc.magasin.dernieresEntrees(2)).map((e) => [e.utilisateur, e.action, e.cible]),
    ).toEqual(
      expect.arrayContaining([
        ["sync", "SYNC_TOMBSTONES", `${CONTRATS}:a`],
        ["sync", "SYNC_TOMBSTONES", `${STOCKS}:s`],
      ]),
    );
    expect(
      (await banc.magasin.lireJournal()).filter((e) => e.action === "SYNC_TOMBSTONES"),
    ).toHaveLength(2);
  });

  it("markers of absent records delete nothing and write no entry, but are merged", async () => {
    banc = await nouveauBanc();
    expect(await banc.magasin.appliquerMarqueurs([marqueur(CONTRATS, "x")], "u")).toBe(0);
    expect(await banc.magasin.lireJournal()).toEqual([]);
    expect(await banc.magasin.lireMarqueurs()).toEqual([marqueur(CONTRATS, "x")]);
    expect(await banc.magasin.appliquerMarqueurs([], "u")).toBe(0);
  });
});

describe("restore tables", () => {
  it("replaces the two given tables exactly as they are and leaves the others", async () => {
    banc = await nouveauBanc();
    await banc.magasin.enregistrer(CONTRATS, { id: "ancien" }, "u");
    await banc.magasin.enregistrer(STOCKS, { id: "ancien" }, "u");
    await banc.magasin.enregistrer("caisse_nettoyage", { id: "reste" }, "u");
    const contrats = [
      { id: "c1", version_enregistrement: 7, op_uuid: "o", modifie_le: "2020-01-01T00:00:00.000Z" },
      { id: "c2", version_enregistrement: 1 },
    ];
    const structure = { nomOrganisme: "Net Pro" };
    const resultat = await banc.magasin.restaurerTables(
      {
        contrats_nettoyage: contrats,
        stocks_nettoyage: [{ id: "s1" }],
        factures_nettoyage: "non",
        structure,
      },
      "proprietaire",
    );
    expect(resultat).toEqual({ tables: 2, lignes: 3, structure });
    expect(await banc.magasin.lireTable(CONTRATS)).toEqual(contrats);
    expect(await banc.magasin.lireTable(STOCKS)).toEqual([{ id: "s1" }]);
    expect((await banc.magasin.lireTable("caisse_nettoyage")).map((r) => r.id)).toEqual(["reste"]);
    expect(await banc.magasin.lireParametre("structure")).toEqual(structure);
    expect((await banc.magasin.dernieresEntrees(1))[0]).toMatchObject({
      action: "RESTAURATION_SAUVEGARDE",
      cible: "base_locale",
      details: "tables=2;lignes=3",
    });
  });

  it("a line without id refuses the whole restore before anything is written", async () => {
    banc = await nouveauBanc();
    await banc.magasin.enregistrer(CONTRATS, { id: "garde" }, "u");
    await expect(
      banc.magasin.restaurerTables({ contrats_nettoyage: [{ id: "ok" }, { nom: "x" }] }, "u"),
    ).rejects.toThrow(messageLigneSansId(CONTRATS, 2));
    expect((await banc.magasin.lireTable(CONTRATS)).map((r) => r.id)).toEqual(["garde"]);
    await expect(banc.magasin.restaurerTables(null, "u")).rejects.toThrow(/invalide/);
  });
});

describe("database upgrade and joint writes", () => {
  it("upgrades a version 1 database without losing its data", async () => {
    const { IDBFactory } = await import("fake-indexeddb");
    const { openDB } = await import("idb");
    const { ouvrirBase } = await import("./base");
    globalThis.indexedDB = new IDBFactory();
    const ancienne = await openDB(NOM_BASE, 1, {
      upgrade(b) {
        for (const t of tablesDuSchema().filter((t) => t.nom !== "mutations_recues"))
          b.createObjectStore(t.nom, { keyPath: t.cle });
      },
    });
    await ancienne.put(CONTRATS, { id: "c1", client: "Banque" });
    await ancienne.put("comptes", { id: "u1", identifiant: "chef" });
    ancienne.close();
    const base = await ouvrirBase();
    try {
      expect(base.version).toBe(2);
      expect(await base.get(CONTRATS, "c1")).toEqual({ id: "c1", client: "Banque" });
      expect(await base.get("comptes", "u1")).toEqual({ id: "u1", identifiant: "chef" });
      expect(await base.add("mutations_recues", { x: 1 })).toBe(1);
      expect(await base.add("mutations_recues", { x: 2 })).toBe(2);
    } finally {
      base.close();
    }
  });

  it("commits a joint write with the record and its entry, and aborts all three together", async () => {
    banc = await nouveauBanc();
    const m = banc.magasin;
    const rang = await banc.base.add("mutations_recues", { op: "a" });
    const jointe = {
      tables: ["mutations_recues"],
      ecrire: async (tx: import("./base").TransactionEcriture) =>
        void (await tx.objectStore("mutations_recues").delete(rang)),
    };
    await m.enregistrer(CONTRATS, { id: "r1", op_uuid: "o1", client: "A" }, "marie", false, jointe);
    expect(await banc.base.count("mutations_recues")).toBe(0);
    // a replayed op_uuid leaves the record alone but still runs the joint write
    const rang2 = await banc.base.add("mutations_recues", { op: "b" });
    await m.enregistrer(CONTRATS, { id: "r1", op_uuid: "o1", client: "B" }, "marie", false, {
      tables: ["mutations_recues"],
      ecrire: async (tx) => void (await tx.objectStore("mutations_recues").delete(rang2)),
    });
    expect(await banc.base.count("mutations_recues")).toBe(0);
    expect((await m.lireTable(CONTRATS))[0]).toMatchObject({
      client: "A",
      version_enregistrement: 1,
    });
    // a failing joint write leaves neither the deletion nor its entry
    const avant = (await m.lireJournal()).length;
    await expect(
      m.supprimer(CONTRATS, ["r1"], "marie", {
        tables: ["mutations_recues"],
        ecrire: async () => {
          throw new Error("panne");
        },
      }),
    ).rejects.toThrow("panne");
    expect(await m.lireTable(CONTRATS)).toHaveLength(1);
    expect(await m.lireJournal()).toHaveLength(avant);
  });
});
