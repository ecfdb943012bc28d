import { afterEach, describe, expect, it } from "vitest";
import { MODULES } from "../modele/definitions";
import type { Champ, DefinitionModule } from "../modele/modele";
import { DEBUT, nouveauBanc, type Banc } from "../store/essai";
import {
  badgeModule,
  diplomeDebloque,
  evaluer,
  fichesFormation,
  idProgression,
  lireProgressions,
  ligneModule,
  ligneProgression,
  MESSAGE_REPONSES_MANQUANTES,
  modulesReussis,
  noter,
  questionsDuModule,
  referenceCertificat,
  referenceDiplome,
  type Progression,
  type Question,
  type Reponses,
} from "./formation";

const [CONTRATS] = MODULES;
const contrats = CONTRATS!;
const champ = (cle: string, libelle: string, obligatoire = false): Champ => ({
  cle,
  libelle,
  type: "texte",
  obligatoire,
});
const moduleEssai = (surcharge: Partial<DefinitionModule>): DefinitionModule => ({
  ...contrats,
  id: "module9",
  nom: "Essai",
  ...surcharge,
});

/** Answers with the first `n` questions right and the others wrong. */
function reponses(questions: readonly Question[], n: number): Reponses {
  return Object.fromEntries(questions.map((q, i) => [q.id, i < n ? q.bonne : (q.bonne + 1) % 3]));
}

const JOUR_1 = Date.UTC(2026, 10, 29, 10, 0, 0, 4321); // 29/11/2026
const JOUR_2 = Date.UTC(2026, 11, 3, 10, 0, 0, 9876); // 03/12/2026

describe("questions computed from a module definition", () => {
  it.each(MODULES.map((m) => [m.id, m] as const))(
    "%s: five questions, one right answer each",
    (_id, m) => {
      const qs = questionsDuModule(m);
      expect(qs.map((q) => q.id)).toEqual(["q1", "q2", "q3", "q4", "q5"]);
      expect(qs[0]!.enonce).toBe(`Quel objet métier principal gère le module « ${m.nom} » ?`);
      expect(qs[0]!.reponses[qs[0]!.bonne]).toBe(m.objetCentral);
      const premierRequis = m.champs.find((c) => c.obligatoire)!;
      expect(qs[1]!.reponses[qs[1]!.bonne]).toBe(premierRequis.libelle);
      expect(qs[2]!.reponses[qs[2]!.bonne]).toBe(m.documents[0]!.nom);
      expect(qs.map((q) => q.bonne)).toEqual([0, 1, 1, 0, 1]);
      for (const q of qs) expect(q.reponses).toHaveLength(3);
    },
  );

  it.each([
    ["first required field", [champ("a", "Alpha"), champ("b", "Bêta", true)], "Bêta"],
    ["first field when none is required", [champ("a", "Alpha"), champ("b", "Bêta")], "Alpha"],
    ["'Référence' when there is no field", [], "Référence"],
  ])("q2 names the %s", (_cas, champs, attendu) => {
    const q2 = questionsDuModule(moduleEssai({ champs }))[1]!;
    expect(q2.reponses).toEqual(["Clé API distante", attendu, "Mot de passe serveur"]);
  });

  it("q3 falls back to 'Document {name} A4' for a module without documents", () => {
    const q3 = questionsDuModule(moduleEssai({ documents: [] }))[2]!;
    expect(q3.reponses[1]).toBe("Document Essai A4");
  });
});

describe("marking an evaluation", () => {
  const qs = questionsDuModule(contrats);
  const cas: [number, number, string, boolean][] = [
    [0, 0, "À reprendre", false],
    [3, 12, "À reprendre", false],
    [4, 16, "Réussi", true],
    [5, 20, "Réussi", true],
  ];
  it.each(cas)("%i right answers → %i/20, %s", (n, note, badge, reussi) => {
    const r = noter(contrats, qs, reponses(qs, n), undefined, "Awa Ngoma", JOUR_1);
    if (!r.ok) throw new Error(r.message);
    expect(r.note).toBe(note);
    expect(r.bonnes).toBe(n);
    expect(r.progression).toMatchObject({
      id: "Awa Ngoma::module1",
      apprenant_id: "Awa Ngoma",
      module_id: "module1",
      etat: reussi ? "reussi" : "en_cours",
      note,
      reference: "CERT-LUS-MODULE1-4321",
    });
    expect(badgeModule(r.progression).texte).toBe(badge);
    expect(r.progression.date_reussite).toBe(reussi ? "29/11/2026" : undefined);
    expect(r.progression.date_delivrance).toBe(reussi ? "29/11/2026" : undefined);
    expect(r.message).toBe(
      reussi
        ? `Évaluation réussie pour « ${contrats.nom} » : ${note}/20 (${n}/5 bonnes réponses). Certificat officiel débloqué !`
        : `Note obtenue : ${note}/20 (${n}/5). Le seuil requis est de 14/20 — relisez le guide et réessayez.`,
    );
  });

  it("blocks an evaluation with an unanswered question", () => {
    const incompletes = { ...reponses(qs, 5), q3: undefined };
    expect(noter(contrats, qs, incompletes, undefined, "A", JOUR_1)).toEqual({
      ok: false,
      message: MESSAGE_REPONSES_MANQUANTES,
    });
  });

  it("keeps the best score, the first pass date and the reference after a worse try", () => {
    const premier = noter(contrats, qs, reponses(qs, 5), undefined, "A", JOUR_1);
    if (!premier.ok) throw new Error();
    const second = noter(contrats, qs, reponses(qs, 2), premier.progression, "A", JOUR_2);
    if (!second.ok) throw new Error();
    expect(second.note).toBe(8);
    expect(second.message).toContain("Note obtenue : 8/20 (2/5)");
    expect(second.progression).toMatchObject({
      note: 20,
      etat: "reussi",
      date_reussite: "29/11/2026",
      date_delivrance: "29/11/2026",
      reference: "CERT-LUS-MODULE1-4321",
    });
  });

  it("a failed first evaluation fixes the reference the later certificate bears", () => {
    const echec = noter(contrats, qs, reponses(qs, 1), undefined, "A", JOUR_1);
    if (!echec.ok) throw new Error();
    expect(echec.progression.reference).toBe("CERT-LUS-MODULE1-4321");
    const reussite = noter(contrats, qs, reponses(qs, 4), echec.progression, "A", JOUR_2);
    if (!reussite.ok) throw new Error();
    expect(reussite.progression).toMatchObject({
      note: 16,
      reference: "CERT-LUS-MODULE1-4321",
      date_reussite: "03/12/2026",
      date_delivrance: "03/12/2026",
    });
  });
});

describe("references", () => {
  it.each([
    [() => referenceCertificat("module3", 1764410645123), "CERT-LUS-MODULE3-5123"],
    [() => referenceCertificat("module1", 7), "CERT-LUS-MODULE1-0007"],
    [() => referenceDiplome(1764410649876), "DIPL-LUS-9876"],
  ])("%#: %s", (faire, attendu) => expect(faire()).toBe(attendu));

  it("two diplomas opened on different days bear different references", () => {
    expect(referenceDiplome(JOUR_1)).not.toBe(referenceDiplome(JOUR_2));
  });
});

describe("progress and lines", () => {
  const reussi = (id: string, note: number): [string, Progression] => [
    id,
    { id, apprenant_id: "A", module_id: id, etat: "en_cours", note, reference: "R" },
  ];
  it("counts passed modules and unlocks the diploma only when all pass", () => {
    const quatre = new Map(MODULES.slice(0, 4).map((m) => reussi(m.id, 16)));
    expect(modulesReussis(MODULES, quatre)).toBe(4);
    expect(diplomeDebloque(MODULES, quatre)).toBe(false);
    const cinq = new Map([...quatre, reussi(MODULES[4]!.id, 14)]);
    expect(diplomeDebloque(MODULES, cinq)).toBe(true);
    expect(diplomeDebloque([], new Map())).toBe(false);
  });

  it("writes the lines of the screen", () => {
    expect(ligneProgression("Awa Ngoma", 2, 5)).toBe(
      "Apprenant : Awa Ngoma · Progression : 2 module(s) réussi(s) sur 5 (seuil de réussite : 14/20).",
    );
    expect(ligneModule(contrats, 3, undefined)).toBe(
      "Exercice guidé sur « Contrat / Site pro » · Fiches d'entraînement créées : 3 · Note : À évaluer",
    );
    expect(ligneModule(contrats, 0, reussi("module1", 12)[1])).toContain("Note : 12/20");
    expect(badgeModule(undefined)).toEqual({ texte: "À commencer", ton: "orange" });
    expect(badgeModule(reussi("m", 14)[1])).toEqual({ texte: "Réussi", ton: "vert" });
  });

  it("counts only training records", () => {
    expect(
      fichesFormation([
        { est_formation: true },
        { est_formation: false },
        {},
        { est_formation: true },
      ]),
    ).toBe(2);
  });
});

describe("progress in the database", () => {
  let banc: Banc;
  afterEach(() => banc?.base.close());

  it("keeps the best score across evaluations, shared by one full name", async () => {
    banc = await nouveauBanc();
    const qs = questionsDuModule(contrats);
    const a = await evaluer(banc.base, contrats, qs, reponses(qs, 5), "Awa Ngoma", DEBUT);
    expect(a.ok).toBe(true);
    const b = await evaluer(banc.base, contrats, qs, reponses(qs, 0), "Awa Ngoma", JOUR_2);
    expect(b.ok && b.note).toBe(0);
    const lues = await lireProgressions(banc.base, "Awa Ngoma");
    expect(lues.get("module1")).toMatchObject({ note: 20, date_reussite: "29/11/2026" });
    expect(await banc.base.get("formation", idProgression("Awa Ngoma", "module1"))).toBeTruthy();
    expect((await lireProgressions(banc.base, "Autre")).size).toBe(0);
    // marking writes no audit entry
    expect(await banc.base.count("journal")).toBe(0);
  });

  it("writes nothing when an answer is missing", async () => {
    banc = await nouveauBanc();
    const qs = questionsDuModule(contrats);
    const r = await evaluer(banc.base, contrats, qs, {}, "A", DEBUT);
    expect(r).toEqual({ ok: false, message: MESSAGE_REPONSES_MANQUANTES });
    expect(await banc.base.count("formation")).toBe(0);
  });
});
