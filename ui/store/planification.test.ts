import { describe, expect, it } from "vitest";
import { joursOuvres, messagePlanifies, messageSemaineComplete } from "../modele/planning";
import { nouveauBanc } from "./essai";
import {
  ACTION_PLANIFICATION,
  TABLE_CONTRATS,
  TABLE_PASSAGES,
  planifierSemaine,
  type OptionsPlanification,
} from "./planification";

const LUNDI = "11/01/2027";
let compteur = 0;
const options = (o: Partial<OptionsPlanification> = {}): OptionsPlanification => ({
  lundi: LUNDI,
  ouvres: joursOuvres({}),
  utilisateur: "marie",
  maintenant: new Date(2027, 0, 6, 10, 0),
  uuid: () => `u${++compteur}`,
  ...o,
});

async function banc() {
  const b = await nouveauBanc();
  const contrat = (code: string, frequence: string, statut = "Contrat actif", formation = false) =>
    b.magasin.enregistrer(
      TABLE_CONTRATS,
      {
        code_contrat: code,
        frequence_creneau: frequence,
        statut,
        type_local: "Commerce & Showroom",
      },
      "marie",
      formation,
    );
  await contrat("CON-A", "Quotidien soir (18h\u201321h)");
  await contrat("CON-B", "3 passages / semaine");
  await contrat("CON-C", "Quotidien soir (18h\u201321h)", "Suspendu");
  await contrat("CON-F", "Quotidien soir (18h\u201321h)", "Contrat actif", true);
  await b.magasin.enregistrer(
    TABLE_PASSAGES,
    {
      numero_passage: "INT-2027-0041",
      code_contrat: "CON-B",
      date_intervention: "02/01/2027",
      equipe_affectee: "Équipe Sud",
      nb_agents: 2,
      duree_heures: 3,
    },
    "marie",
  );
  return b;
}

describe("planning a week", () => {
  it("creates the missing passages once, numbered and journaled, in one go", async () => {
    const b = await banc();
    const avant = (await b.magasin.lireJournal()).length;
    const r = await planifierSemaine(b.magasin, options());
    expect(r).toEqual({ crees: 8, message: messagePlanifies(8, LUNDI) });
    expect(r.message).toBe("8 passages planifiés pour la semaine du 11/01/2027.");
    const passages = (await b.magasin.lireTable(TABLE_PASSAGES)).filter((p) =>
      String(p.id).startsWith("plan-"),
    );
    expect(passages).toHaveLength(8);
    expect(passages.map((p) => p.numero_passage).sort()).toEqual(
      Array.from({ length: 8 }, (_, i) => `INT-2027-${String(42 + i).padStart(4, "0")}`),
    );
    const b3 = passages.filter((p) => p.code_contrat === "CON-B");
    expect(b3.map((p) => p.date_intervention).sort()).toEqual([
      "11/01/2027",
      "13/01/2027",
      "15/01/2027",
    ]);
    expect(b3[0]).toMatchObject({
      equipe_affectee: "Équipe Sud",
      nb_agents: 2,
      duree_heures: 3,
      statut: "Planifiée",
      est_formation: false,
    });
    const a = passages.find((p) => p.code_contrat === "CON-A")!;
    expect(a).toMatchObject({
      equipe_affectee: "À affecter",
      nb_agents: 1,
      duree_heures: 3,
      note_controle: "",
      observations: "",
    });

    const journal = await b.magasin.lireJournal();
    const nouveaux = journal.slice(avant);
    expect(nouveaux.map((e) => e.action)).toEqual([
      ACTION_PLANIFICATION,
      ...Array(8).fill("CREATION"),
    ]);
    expect(nouveaux[0]!.details).toBe("semaine du 11/01/2027 : 8 passages");
    expect((await b.magasin.verifierJournal()).intact).toBe(true);

    const encore = await planifierSemaine(b.magasin, options());
    expect(encore).toEqual({ crees: 0, message: messageSemaineComplete(LUNDI) });
    expect(encore.message).toBe("Le planning de la semaine du 11/01/2027 est déjà complet.");
    expect((await b.magasin.lireJournal()).length).toBe(journal.length);
  });

  it("two runs started together create each passage once", async () => {
    const b = await banc();
    const [x, y] = await Promise.all([
      planifierSemaine(b.magasin, options()),
      planifierSemaine(b.magasin, options()),
    ]);
    expect(x.crees + y.crees).toBe(8);
    expect(Math.min(x.crees, y.crees)).toBe(0);
    expect((await b.magasin.lireTable(TABLE_PASSAGES)).length).toBe(9);
  });

  it("only the missing ones after a passage was typed by hand or deleted", async () => {
    const b = await banc();
    await b.magasin.enregistrer(
      TABLE_PASSAGES,
      { code_contrat: "CON-A", date_intervention: "12/01/2027", equipe_affectee: "Équipe Nord" },
      "marie",
    );
    expect((await planifierSemaine(b.magasin, options())).crees).toBe(7);
    const un = (await b.magasin.lireTable(TABLE_PASSAGES)).find(
      (p) => p.code_contrat === "CON-B" && p.date_intervention === "15/01/2027",
    )!;
    await b.magasin.supprimer(TABLE_PASSAGES, [String(un.id)], "marie");
    const r = await planifierSemaine(b.magasin, options());
    expect(r.message).toBe("1 passages planifiés pour la semaine du 11/01/2027.");
  });

  it("the training space plans its own contracts, unjournaled", async () => {
    const b = await banc();
    const avant = (await b.magasin.lireJournal()).length;
    const r = await planifierSemaine(b.magasin, options({ formation: true }));
    expect(r.crees).toBe(5);
    const f = (await b.magasin.lireTable(TABLE_PASSAGES)).filter((p) => p.est_formation === true);
    expect(new Set(f.map((p) => p.code_contrat))).toEqual(new Set(["CON-F"]));
    expect((await b.magasin.lireJournal()).length).toBe(avant);
  });
});
