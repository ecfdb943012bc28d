import { describe, expect, it } from "vitest";
import { nouveauBanc } from "../store/essai";
import type { Valeurs } from "../modele/modele";
import {
  MESSAGE_CONFLIT,
  MESSAGE_HORS_LIGNE,
  MESSAGE_REFUS_MAITRE,
  MESSAGE_SUPPRESSION_REFUSEE,
  creerChemin,
  versionsVues,
  type Changement,
  type ResultatEnvoi,
} from "./chemin";

const MAINTENANT = "2026-11-29T18:04:05.123Z";

async function cheminEquipe(reponses: ResultatEnvoi[], formation = false) {
  const { magasin } = await nouveauBanc();
  const envoyes: Changement[] = [];
  let n = 0;
  const chemin = creerChemin({
    magasin,
    utilisateur: "awa",
    formation,
    envoyer: async (c) => {
      envoyes.push(c);
      return reponses.shift() ?? { statut: "ok" };
    },
    uuid: () => `uuid-${++n}`,
    maintenant: () => MAINTENANT,
  });
  return { chemin, envoyes, magasin };
}

describe("data path on the principal device", () => {
  // The form opened version 1; a phone's change was applied meanwhile (or not).
  it.each([
    ["unchanged since the form opened it", 1, true],
    ["changed by a phone meanwhile", 2, false],
  ])("a form's save over a record %s", async (_nom, versionStockee, enregistre) => {
    const { magasin } = await nouveauBanc();
    const chemin = creerChemin({
      magasin,
      utilisateur: "chef",
      formation: false,
      uuid: () => "x",
      maintenant: () => MAINTENANT,
    });
    await magasin.enregistrer("contrats_nettoyage", { id: "c1", client: "Ouvert" }, "chef");
    if (versionStockee > 1)
      await magasin.enregistrer("contrats_nettoyage", { id: "c1", client: "Du téléphone" }, "awa");
    const r = await chemin.enregistrer(
      "contrats_nettoyage",
      { id: "c1", client: "Du formulaire" },
      1,
    );
    const [ligne] = await magasin.lireTable<Valeurs>("contrats_nettoyage");
    if (enregistre) {
      expect(r).toMatchObject({
        ok: true,
        enregistrement: { client: "Du formulaire", version_enregistrement: 2 },
      });
      expect(ligne).toMatchObject({ client: "Du formulaire" });
    } else {
      expect(r).toEqual({
        ok: false,
        conflit: true,
        message: MESSAGE_CONFLIT,
        courant: expect.objectContaining({ client: "Du téléphone", version_enregistrement: 2 }),
      });
      // nothing written: the phone's change and its journal entry stand alone
      expect(ligne).toMatchObject({ client: "Du téléphone", version_enregistrement: 2 });
      expect((await magasin.lireJournal()).map((e) => e.utilisateur)).toEqual(["chef", "awa"]);
    }
  });

  it("saves through the record store with the user and the training flag", async () => {
    const { magasin } = await nouveauBanc();
    const chemin = creerChemin({
      magasin,
      utilisateur: "awa",
      formation: true,
      uuid: () => "x",
      maintenant: () => MAINTENANT,
    });
    expect(chemin.distant).toBe(false);
    const r = await chemin.enregistrer("factures_nettoyage", { numero_facture: "F1" }, null);
    expect(r.ok).toBe(true);
    const lignes = await magasin.lireTable<Valeurs>("factures_nettoyage");
    expect(lignes[0]).toMatchObject({ numero_facture: "F1", est_formation: true });
  });

  it("reports a store failure as a refused save, nothing written", async () => {
    const { magasin } = await nouveauBanc();
    const chemin = creerChemin({
      magasin,
      utilisateur: "awa",
      formation: false,
      uuid: () => "x",
      maintenant: () => MAINTENANT,
    });
    const r = await chemin.enregistrer("table_inconnue", { a: 1 }, null);
    expect(r).toEqual({
      ok: false,
      conflit: false,
      message:
        "Enregistrement non appliqué : Table inconnue : « table_inconnue » n'est pas une table de module.",
    });
    const s = await chemin.supprimer("table_inconnue", ["x"]);
    expect(s.ok).toBe(false);
    expect(s.message).toMatch(/^Suppression non appliquée : /);
  });

  it("deletes through the record store with one audit entry", async () => {
    const { magasin } = await nouveauBanc();
    const chemin = creerChemin({
      magasin,
      utilisateur: "awa",
      formation: false,
      uuid: () => "x",
      maintenant: () => MAINTENANT,
    });
    const r = await chemin.enregistrer("factures_nettoyage", { numero_facture: "F1" }, null);
    if (!r.ok) throw new Error("save failed");
    expect(await chemin.supprimer("factures_nettoyage", [String(r.enregistrement.id)])).toEqual({
      ok: true,
    });
    const journal = await magasin.lireJournal();
    expect(journal.map((e) => [e.action, e.details])).toContainEqual([
      "SUPPRESSION_GROUPEE",
      "nb=1",
    ]);
  });
});

describe("data path on a secondary device", () => {
  it("completes the record and sends an upsert with its base version", async () => {
    const { chemin, envoyes } = await cheminEquipe([{ statut: "ok" }]);
    expect(chemin.distant).toBe(true);
    const r = await chemin.enregistrer(
      "factures_nettoyage",
      { id: "f1", numero_facture: "F1", cree_le: "2026-01-01T00:00:00.000Z" },
      3,
    );
    expect(envoyes).toEqual([
      {
        type: "upsert",
        table: "factures_nettoyage",
        base_version: 3,
        record: {
          id: "f1",
          numero_facture: "F1",
          op_uuid: "uuid-1",
          version_enregistrement: 4,
          cree_le: "2026-01-01T00:00:00.000Z",
          modifie_le: MAINTENANT,
          est_formation: false,
        },
      },
    ]);
    expect(r).toEqual({ ok: true, enregistrement: (envoyes[0] as { record: Valeurs }).record });
  });

  it("maps the four results with their messages", async () => {
    const { chemin } = await cheminEquipe([
      { statut: "conflict" },
      { statut: "offline" },
      { statut: "ok", record: { id: "retour" } },
      { statut: "refuse" },
      { statut: "refuse", message: "Rôle insuffisant." },
    ]);
    const nouveau = () => chemin.enregistrer("factures_nettoyage", { numero_facture: "F" }, null);
    expect(await nouveau()).toEqual({ ok: false, conflit: true, message: MESSAGE_CONFLIT });
    const horsLigne = await nouveau();
    expect(horsLigne).toMatchObject({ ok: true, message: MESSAGE_HORS_LIGNE, enAttente: true });
    expect(horsLigne.ok && horsLigne.enregistrement.version_enregistrement).toBe(1);
    // taken by the principal: nothing waits
    expect(await nouveau()).toEqual({ ok: true, enregistrement: { id: "retour" } });
    expect(await nouveau()).toEqual({ ok: false, conflit: false, message: MESSAGE_REFUS_MAITRE });
    expect(await nouveau()).toEqual({ ok: false, conflit: false, message: "Rôle insuffisant." });
  });

  it("deletes id by id and stops at the first refusal", async () => {
    const { chemin, envoyes } = await cheminEquipe([
      { statut: "ok" },
      { statut: "offline" },
      { statut: "refuse" },
    ]);
    const r = await chemin.supprimer("factures_nettoyage", ["a", "b", "c", "d"]);
    expect(r).toEqual({ ok: false, message: MESSAGE_SUPPRESSION_REFUSEE });
    expect(envoyes.map((c) => (c.type === "delete" ? c.id : ""))).toEqual(["a", "b", "c"]);
  });

  it("a deletion carries the version the list showed, none when it showed none", async () => {
    const { chemin, envoyes } = await cheminEquipe([]);
    const vus = [
      { id: "a", version_enregistrement: 3 },
      { id: "b" },
      { id: "c", version_enregistrement: "7" },
      { id: "d", version_enregistrement: 1 },
    ];
    await chemin.supprimer(
      "factures_nettoyage",
      ["a", "b", "c"],
      versionsVues(vus, ["a", "b", "c"]),
    );
    expect(envoyes).toEqual([
      { type: "delete", table: "factures_nettoyage", id: "a", base_version: 3 },
      { type: "delete", table: "factures_nettoyage", id: "b", base_version: null },
      { type: "delete", table: "factures_nettoyage", id: "c", base_version: null },
    ]);
  });

  it("writes to the device's own store in training mode", async () => {
    const { chemin, envoyes, magasin } = await cheminEquipe([], true);
    expect(chemin.distant).toBe(false);
    await chemin.enregistrer("factures_nettoyage", { numero_facture: "F" }, null);
    expect(envoyes).toEqual([]);
    expect(await magasin.lireTable("factures_nettoyage")).toHaveLength(1);
  });
});
