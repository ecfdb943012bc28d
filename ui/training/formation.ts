// The training course: the five questions of a module computed from its
// definition, the marking of an evaluation against the stored progress, the
// certificate and diploma references, and the reading and writing of the
// learner's progress in the `formation` table. A learner is known by the full
// name of the account, so two accounts with one name share their progress.

import { aujourdhui } from "../modele/dates";
import type { DefinitionModule } from "../modele/modele";
import { dansTransaction, type Base } from "../store/base";

/** A module is passed at 14/20 or more. */
export const SEUIL_REUSSITE = 14;
export const NOMBRE_QUESTIONS = 5;
export const POINTS_PAR_QUESTION = 4;
export const CODE_PRODUIT = "LUS";
export const TABLE_FORMATION = "formation";

export const MESSAGE_REPONSES_MANQUANTES =
  "Répondez à l'ensemble des 5 questions avant de valider votre évaluation.";

export interface Question {
  id: string;
  enonce: string;
  reponses: readonly [string, string, string];
  /** Index of the right answer in `reponses`. */
  bonne: number;
}

export type EtatProgression = "reussi" | "en_cours";

/** One record per learner and module. */
export interface Progression {
  id: string;
  apprenant_id: string;
  module_id: string;
  etat: EtatProgression;
  /** Best score, 0 … 20 in steps of 4. */
  note: number;
  date_reussite?: string;
  date_delivrance?: string;
  reference: string;
}

/** The record key: the learner, "::", the module id. */
export const idProgression = (apprenant: string, moduleId: string) => `${apprenant}::${moduleId}`;

// ---------------------------------------------------------------- questions

/** The label of the first required field, else of the first field, else "Référence". */
function champRepere(module: DefinitionModule): string {
  const requis = module.champs.find((c) => c.obligatoire === true);
  return (requis ?? module.champs[0])?.libelle ?? "Référence";
}

/** The name of the module's first document, else "Document {module name} A4". */
export function nomDocument(module: DefinitionModule, defaut = `Document ${module.nom} A4`) {
  return module.documents[0]?.nom ?? defaut;
}

/** The five questions of a module, computed from its definition each time. */
export function questionsDuModule(module: DefinitionModule): Question[] {
  return [
    {
      id: "q1",
      enonce: `Quel objet métier principal gère le module « ${module.nom} » ?`,
      reponses: [module.objetCentral, "Un compte cloud distant", "Un réglage d'imprimante système"],
      bonne: 0,
    },
    {
      id: "q2",
      enonce: `Lequel de ces champs appartient au formulaire du module « ${module.nom} » ?`,
      reponses: ["Clé API distante", champRepere(module), "Mot de passe serveur"],
      bonne: 1,
    },
    {
      id: "q3",
      enonce: "Quel document officiel ce module permet-il d'éditer ?",
      reponses: ["Aucun document", nomDocument(module), "Une page web externe"],
      bonne: 1,
    },
    {
      id: "q4",
      enonce: "Où sont enregistrées vos données saisies en mode formation ?",
      reponses: [
        "Dans un espace d'entraînement isolé qui ne modifie jamais les données réelles",
        "Elles remplacent définitivement les données réelles de l'entreprise",
        "Sur un serveur externe sur Internet",
      ],
      bonne: 0,
    },
    {
      id: "q5",
      enonce:
        "Comment utiliser l'application sur le terrain en cas de coupure ou de saisie papier ?",
      reponses: [
        "Attendre une connexion Internet obligatoire",
        "Imprimer une Fiche vierge depuis la liste puis reporter sans doublon dans l'application",
        "Supprimer la base locale avant chaque saisie",
      ],
      bonne: 1,
    },
  ];
}

// ---------------------------------------------------------------- references

const quatreDerniersChiffres = (ms: number) => String(Math.trunc(ms)).slice(-4).padStart(4, "0");

/** "CERT-LUS-MODULE1-1234": the last 4 digits of the time in milliseconds. */
export const referenceCertificat = (moduleId: string, ms: number) =>
  `CERT-${CODE_PRODUIT}-${moduleId.toUpperCase()}-${quatreDerniersChiffres(ms)}`;

/** "DIPL-LUS-1234". */
export const referenceDiplome = (ms: number) =>
  `DIPL-${CODE_PRODUIT}-${quatreDerniersChiffres(ms)}`;

// ---------------------------------------------------------------- marking

/** The chosen answer index per question id. */
export type Reponses = Readonly<Record<string, number | undefined>>;

export type ResultatNotation =
  | { ok: false; message: string }
  | { ok: true; progression: Progression; note: number; bonnes: number; message: string };

/**
 * Marks an evaluation: every question answered, 4 points per right answer, the
 * best score kept, the reference fixed at the first evaluation, the pass and
 * issue dates set at the first pass and kept after.
 */
export function noter(
  module: DefinitionModule,
  questions: readonly Question[],
  reponses: Reponses,
  stockee: Progression | undefined,
  apprenant: string,
  maintenantMs: number,
): ResultatNotation {
  if (questions.some((q) => reponses[q.id] === undefined)) {
    return { ok: false, message: MESSAGE_REPONSES_MANQUANTES };
  }
  const bonnes = questions.filter((q) => reponses[q.id] === q.bonne).length;
  const note = bonnes * POINTS_PAR_QUESTION;
  const meilleure = Math.max(stockee?.note ?? 0, note);
  const reference = stockee?.reference || referenceCertificat(module.id, maintenantMs);
  const progression: Progression = {
    id: idProgression(apprenant, module.id),
    apprenant_id: apprenant,
    module_id: module.id,
    etat: meilleure >= SEUIL_REUSSITE ? "reussi" : "en_cours",
    note: meilleure,
    reference,
  };
  const jour = aujourdhui(new Date(maintenantMs));
  const dateReussite =
    meilleure >= SEUIL_REUSSITE ? (stockee?.date_reussite ?? jour) : stockee?.date_reussite;
  const dateDelivrance =
    meilleure >= SEUIL_REUSSITE ? (stockee?.date_delivrance ?? jour) : stockee?.date_delivrance;
  if (dateReussite !== undefined) progression.date_reussite = dateReussite;
  if (dateDelivrance !== undefined) progression.date_delivrance = dateDelivrance;
  const message =
    note >= SEUIL_REUSSITE
      ? `Évaluation réussie pour « ${module.nom} » : ${note}/20 (${bonnes}/5 bonnes réponses). Certificat officiel débloqué !`
      : `Note obtenue : ${note}/20 (${bonnes}/5). Le seuil requis est de ${SEUIL_REUSSITE}/20 — relisez le guide et réessayez.`;
  return { ok: true, progression, note, bonnes, message };
}

// ---------------------------------------------------------------- progress

export const estReussi = (p: Progression | undefined) =>
  p !== undefined && p.note >= SEUIL_REUSSITE;

/** The number of modules whose best score reaches the threshold. */
export function modulesReussis(
  modules: readonly DefinitionModule[],
  progressions: ReadonlyMap<string, Progression>,
): number {
  return modules.filter((m) => estReussi(progressions.get(m.id))).length;
}

/** All modules passed (and at least one module exists): the diploma is unlocked. */
export const diplomeDebloque = (
  modules: readonly DefinitionModule[],
  progressions: ReadonlyMap<string, Progression>,
) => modules.length > 0 && modulesReussis(modules, progressions) === modules.length;

export interface Badge {
  texte: "À commencer" | "Réussi" | "À reprendre";
  ton: "vert" | "orange";
}

export function badgeModule(p: Progression | undefined): Badge {
  if (p === undefined) return { texte: "À commencer", ton: "orange" };
  return estReussi(p) ? { texte: "Réussi", ton: "vert" } : { texte: "À reprendre", ton: "orange" };
}

/** "Exercice guidé sur « … » · Fiches d'entraînement créées : n · Note : 16/20". */
export function ligneModule(
  module: DefinitionModule,
  fiches: number,
  p: Progression | undefined,
): string {
  const note = p === undefined ? "À évaluer" : `${p.note}/20`;
  return `Exercice guidé sur « ${module.objetCentral} » · Fiches d'entraînement créées : ${fiches} · Note : ${note}`;
}

export function ligneProgression(apprenant: string, reussis: number, total: number): string {
  return `Apprenant : ${apprenant} · Progression : ${reussis} module(s) réussi(s) sur ${total} (seuil de réussite : ${SEUIL_REUSSITE}/20).`;
}

/** The training records of a table, whoever created them. */
export const fichesFormation = (enregistrements: readonly { est_formation?: unknown }[]) =>
  enregistrements.filter((e) => e.est_formation === true).length;

const estProgression = (v: unknown): v is Progression => {
  const p = v as Partial<Progression> | null;
  return (
    typeof p === "object" &&
    p !== null &&
    typeof p.module_id === "string" &&
    typeof p.note === "number" &&
    Number.isFinite(p.note)
  );
};

/** The learner's progress, by module id. */
export async function lireProgressions(
  base: Base,
  apprenant: string,
): Promise<Map<string, Progression>> {
  const lignes = await base.getAllFromIndex(TABLE_FORMATION, "apprenant_id", apprenant);
  const parModule = new Map<string, Progression>();
  for (const l of lignes) if (estProgression(l)) parModule.set(l.module_id, l);
  return parModule;
}

/**
 * Marks an evaluation against the progress as stored now, and writes the new
 * progress, in one transaction: two marks at once never lose a best score.
 */
export async function evaluer(
  base: Base,
  module: DefinitionModule,
  questions: readonly Question[],
  reponses: Reponses,
  apprenant: string,
  maintenantMs: number,
): Promise<ResultatNotation> {
  return dansTransaction(base, [TABLE_FORMATION], async (tx) => {
    const table = tx.objectStore(TABLE_FORMATION);
    const lu: unknown = await table.get(idProgression(apprenant, module.id));
    const r = noter(
      module,
      questions,
      reponses,
      estProgression(lu) ? lu : undefined,
      apprenant,
      maintenantMs,
    );
    if (r.ok) await table.put(r.progression);
    return r;
  });
}
