// The week's planning: which days a contract is cleaned, the slot and team its
// passages take, what a week still lacks, and the conformity rate of the
// passages controlled. Dates are "JJ/MM/AAAA" texts; weeks start on Monday.

import { libelleEnregistrement, lireNombre, type DefinitionModule, type Valeurs } from "./modele";

export const JOURS_PASSAGE = ["Lun", "Mar", "Mer", "Jeu", "Ven", "Sam", "Dim"] as const;
export type Jour = (typeof JOURS_PASSAGE)[number];

export const JOURS_OUVRES_LUN_VEN = "Lun\u2013Ven";
export const JOURS_OUVRES_LUN_SAM = "Lun\u2013Sam";
export const CHOIX_JOURS_OUVRES = [JOURS_OUVRES_LUN_VEN, JOURS_OUVRES_LUN_SAM] as const;

export const EQUIPE_A_AFFECTER = "À affecter";
export const STATUT_PLANIFIEE = "Planifiée";
export const STATUT_EN_COURS = "En cours sur site";
export const STATUT_CONFORME = "Contrôlée & Conforme";
export const STATUT_REPRISE = "Reprise demandée";
/** The states a passage moves on to from its card in the week view. */
export const ETATS_SUIVANTS = [STATUT_EN_COURS, STATUT_CONFORME, STATUT_REPRISE] as const;

export const CRENEAU_SOIR = "Soir après fermeture (18h\u201321h30)";
export const CRENEAU_NUIT = "Nuit / Bancaire (20h\u201323h30)";
export const CRENEAU_MATIN = "Tôt matin (05h\u201307h30)";
export const CRENEAU_WEEKEND = "Week-end / Grand nettoyage";
const TYPE_BANQUE = "Banque & Agence financière";
export const CONTRAT_ACTIF = "Contrat actif";

/** Prefix of the identifier of a passage the planning made. */
export const PREFIXE_PASSAGE_PLANIFIE = "plan-";

const texte = (v: unknown) => (v === undefined || v === null ? "" : String(v).trim());

// ---------------------------------------------------------------- days

/** The working days of the organisation: Monday to Friday unless Saturday is chosen. */
export function joursOuvres(identite: { joursOuvres?: unknown } | null | undefined): Jour[] {
  const n = identite?.joursOuvres === JOURS_OUVRES_LUN_SAM ? 6 : 5;
  return JOURS_PASSAGE.slice(0, n);
}

/** The days a frequency gives when the contract has none of its own. */
export function joursDeLaFrequence(frequence: unknown, ouvres: readonly Jour[]): Jour[] {
  const f = texte(frequence);
  if (f.startsWith("Quotidien")) return [...ouvres];
  if (f.startsWith("3 passages")) return ["Lun", "Mer", "Ven"];
  if (f.startsWith("Hebdomadaire")) return ["Sam"];
  return [];
}

/** Days read from stored text ("Lun, Mer, Ven"), in week order; null when none is set. */
export function lireJours(valeur: unknown): Jour[] | null {
  const morceaux = new Set(
    texte(valeur)
      .split(/[\s,;]+/)
      .map((m) => m.toLowerCase()),
  );
  const jours = JOURS_PASSAGE.filter((j) => morceaux.has(j.toLowerCase()));
  return jours.length > 0 ? jours : null;
}

/** Days as stored: week order, joined by ", ". */
export function ecrireJours(jours: Iterable<string>): string {
  const voulus = new Set(jours);
  return JOURS_PASSAGE.filter((j) => voulus.has(j)).join(", ");
}

/** A contract's days: its own when set, otherwise those of its frequency. */
export function joursDuContrat(contrat: Valeurs, ouvres: readonly Jour[]): Jour[] {
  return lireJours(contrat.jours_passage) ?? joursDeLaFrequence(contrat.frequence_creneau, ouvres);
}

// ---------------------------------------------------------------- slots

/** The passage slot of a contract, from its frequency and its type of premises. */
export function creneauDuContrat(contrat: Valeurs): string {
  const f = texte(contrat.frequence_creneau);
  if (f.startsWith("Quotidien tôt matin")) return CRENEAU_MATIN;
  if (f.startsWith("Hebdomadaire")) return CRENEAU_WEEKEND;
  if (f.startsWith("Quotidien soir") && texte(contrat.type_local) === TYPE_BANQUE)
    return CRENEAU_NUIT;
  return CRENEAU_SOIR;
}

/** A slot's length in whole hours: "18h–21h30" lasts 3; the weekend slot 4. */
export function dureeDuCreneau(creneau: string): number {
  const m = /(\d{1,2})h(\d{2})?\u2013(\d{1,2})h(\d{2})?/.exec(creneau);
  if (!m) return 4;
  const debut = Number(m[1]) * 60 + Number(m[2] ?? 0);
  let fin = Number(m[3]) * 60 + Number(m[4] ?? 0);
  if (fin <= debut) fin += 24 * 60;
  return Math.max(1, Math.floor((fin - debut) / 60));
}

// ---------------------------------------------------------------- dates

const deux = (n: number) => String(n).padStart(2, "0");

/** "JJ/MM/AAAA" read as a day count since 1970 (UTC), or null. */
export function jourNumero(date: unknown): number | null {
  const m = /^(\d{2})\/(\d{2})\/(\d{4})$/.exec(texte(date));
  if (!m) return null;
  const t = Date.UTC(Number(m[3]), Number(m[2]) - 1, Number(m[1]));
  const d = new Date(t);
  if (d.getUTCDate() !== Number(m[1]) || d.getUTCMonth() !== Number(m[2]) - 1) return null;
  return Math.round(t / 86_400_000);
}

export function dateDuNumero(n: number): string {
  const d = new Date(n * 86_400_000);
  return `${deux(d.getUTCDate())}/${deux(d.getUTCMonth() + 1)}/${d.getUTCFullYear()}`;
}

/** Monday = 0 … Sunday = 6. */
const rangDansSemaine = (numero: number) => (((numero + 3) % 7) + 7) % 7;

/** The Monday of the week holding a local time. */
export function lundiDe(maintenant: Date): string {
  const n = Math.round(
    Date.UTC(maintenant.getFullYear(), maintenant.getMonth(), maintenant.getDate()) / 86_400_000,
  );
  return dateDuNumero(n - rangDansSemaine(n));
}

/** The Monday of a date's week (the date given as "JJ/MM/AAAA"), or null. */
export function lundiDeLaDate(date: string): string | null {
  const n = jourNumero(date);
  return n === null ? null : dateDuNumero(n - rangDansSemaine(n));
}

export function decalerJours(date: string, jours: number): string {
  const n = jourNumero(date);
  return n === null ? date : dateDuNumero(n + jours);
}

/** The seven dates of the week starting on `lundi`. */
export function joursDeLaSemaine(lundi: string): string[] {
  const n = jourNumero(lundi) ?? 0;
  return Array.from({ length: 7 }, (_, i) => dateDuNumero(n + i));
}

/** The week's index of a date (0 to 6), or -1 when it is outside the week. */
export function rangDansLaSemaine(lundi: string, date: unknown): number {
  const l = jourNumero(lundi);
  const d = jourNumero(date);
  if (l === null || d === null) return -1;
  const i = d - l;
  return i >= 0 && i < 7 ? i : -1;
}

// ---------------------------------------------------------------- what a week lacks

/** The values of a passage the planning would create. */
export type PassagePrevu = {
  contratId: string;
  code_contrat: string;
  date_intervention: string;
  equipe_affectee: string;
  creneau_horaire: string;
  nb_agents: number;
  duree_heures: number;
  statut: string;
};

const cleContrat = (code: unknown) => texte(code).toUpperCase();

/** For each contract code, its most recent passage (latest date, then latest change). */
function derniersPassages(passages: readonly Valeurs[]): Map<string, Valeurs> {
  const derniers = new Map<string, { p: Valeurs; jour: number; modifie: string }>();
  for (const p of passages) {
    const cle = cleContrat(p.code_contrat);
    if (cle === "") continue;
    const jour = jourNumero(p.date_intervention) ?? -Infinity;
    const modifie = texte(p.modifie_le);
    const avant = derniers.get(cle);
    if (!avant || jour > avant.jour || (jour === avant.jour && modifie > avant.modifie))
      derniers.set(cle, { p, jour, modifie });
  }
  return new Map([...derniers].map(([k, v]) => [k, v.p]));
}

const entierPositif = (v: unknown): number | null => {
  const n = Math.trunc(lireNombre(v));
  return n > 0 ? n : null;
};

/**
 * The passages the week starting on `lundi` still needs: for each active
 * contract and each of its days, one planned passage unless the contract
 * already has one that day. In contract order, then by day.
 */
export function besoinsDeLaSemaine(
  moduleContrats: DefinitionModule,
  lundi: string,
  contrats: readonly Valeurs[],
  passages: readonly Valeurs[],
  ouvres: readonly Jour[],
): PassagePrevu[] {
  const semaine = joursDeLaSemaine(lundi);
  const pris = new Set<string>();
  for (const p of passages)
    pris.add(`${cleContrat(p.code_contrat)}\u0000${texte(p.date_intervention)}`);
  const derniers = derniersPassages(passages);
  const prevus: PassagePrevu[] = [];
  for (const contrat of contrats) {
    if (texte(contrat.statut) !== CONTRAT_ACTIF) continue;
    const code = libelleEnregistrement(moduleContrats, contrat);
    const cle = cleContrat(code);
    const jours = new Set<string>(joursDuContrat(contrat, ouvres));
    const dernier = derniers.get(cle);
    const creneau = creneauDuContrat(contrat);
    const equipe =
      texte(contrat.equipe_habituelle) || texte(dernier?.equipe_affectee) || EQUIPE_A_AFFECTER;
    const nbAgents = entierPositif(dernier?.nb_agents) ?? 1;
    const duree = entierPositif(dernier?.duree_heures) ?? dureeDuCreneau(creneau);
    semaine.forEach((date, i) => {
      if (!jours.has(JOURS_PASSAGE[i]!)) return;
      const cleJour = `${cle}\u0000${date}`;
      if (pris.has(cleJour)) return;
      pris.add(cleJour);
      prevus.push({
        contratId: texte(contrat.id),
        code_contrat: code,
        date_intervention: date,
        equipe_affectee: equipe,
        creneau_horaire: creneau,
        nb_agents: nbAgents,
        duree_heures: duree,
        statut: STATUT_PLANIFIEE,
      });
    });
  }
  return prevus;
}

export const messagePlanifies = (n: number, lundi: string) =>
  `${n} passages planifiés pour la semaine du ${lundi}.`;
export const messageSemaineComplete = (lundi: string) =>
  `Le planning de la semaine du ${lundi} est déjà complet.`;
export const libelleBoutonPlanifier = (n: number) => `Planifier ${n} passages`;

// ---------------------------------------------------------------- conformity

export interface Conformite {
  conformes: number;
  reprises: number;
  /** Conforming ÷ (conforming + rework), 0 to 1; null when none was controlled. */
  taux: number | null;
}

export function conformite(passages: Iterable<Valeurs>): Conformite {
  let conformes = 0;
  let reprises = 0;
  for (const p of passages) {
    const s = texte(p.statut);
    if (s === STATUT_CONFORME) conformes++;
    else if (s === STATUT_REPRISE) reprises++;
  }
  const total = conformes + reprises;
  return { conformes, reprises, taux: total === 0 ? null : conformes / total };
}

/** "83 %" (rounded, halves up), or "—" when nothing was controlled. */
export function texteTaux(c: Conformite): string {
  return c.taux === null ? "\u2014" : `${Math.round(c.taux * 100)}\u00a0%`;
}

/** The conformity of each group (team or site), groups in French order. */
export function conformiteParGroupe(
  passages: readonly Valeurs[],
  groupe: (p: Valeurs) => string,
): { groupe: string; conformite: Conformite }[] {
  const groupes = new Map<string, Valeurs[]>();
  for (const p of passages) {
    const g = groupe(p);
    const liste = groupes.get(g);
    if (liste) liste.push(p);
    else groupes.set(g, [p]);
  }
  return [...groupes]
    .sort(([a], [b]) => a.localeCompare(b, "fr"))
    .map(([g, liste]) => ({ groupe: g, conformite: conformite(liste) }));
}

/** Whether a passage list holds any sign of the planning (a planned passage or a control mark). */
export function planningUtilise(passages: readonly Valeurs[]): boolean {
  return passages.some(
    (p) => texte(p.id).startsWith(PREFIXE_PASSAGE_PLANIFIE) || texte(p.note_controle) !== "",
  );
}

// ---------------------------------------------------------------- the week's grid

export type Regroupement = "equipe" | "site";

export interface LigneSemaine {
  cle: string;
  libelle: string;
  /** Seven cells, Monday first: the passages of that row and day. */
  jours: Valeurs[][];
}

export interface GrilleSemaine {
  lignes: LigneSemaine[];
  /** Passages without a team yet, by day. */
  aAffecter: Valeurs[][];
  /** Every passage of the week. */
  passages: Valeurs[];
}

const ORDRE_CRENEAUX = [CRENEAU_MATIN, CRENEAU_SOIR, CRENEAU_NUIT, CRENEAU_WEEKEND];
const rangCreneau = (p: Valeurs) => {
  const i = ORDRE_CRENEAUX.indexOf(texte(p.creneau_horaire));
  return i < 0 ? ORDRE_CRENEAUX.length : i;
};

export const estAAffecter = (p: Valeurs) => {
  const e = texte(p.equipe_affectee);
  return e === "" || e === EQUIPE_A_AFFECTER;
};

/**
 * The week's passages laid out in rows of teams or sites, each row with its
 * seven days; `site` names a passage's site (the contract's, else its code).
 */
export function grilleDeLaSemaine(
  lundi: string,
  passages: readonly Valeurs[],
  regroupement: Regroupement,
  site: (p: Valeurs) => string,
): GrilleSemaine {
  const lignes = new Map<string, LigneSemaine>();
  const aAffecter: Valeurs[][] = Array.from({ length: 7 }, () => []);
  const semaine: Valeurs[] = [];
  for (const p of passages) {
    const i = rangDansLaSemaine(lundi, p.date_intervention);
    if (i < 0) continue;
    semaine.push(p);
    if (estAAffecter(p)) {
      aAffecter[i]!.push(p);
      continue;
    }
    const libelle = regroupement === "equipe" ? texte(p.equipe_affectee) : site(p);
    let ligne = lignes.get(libelle);
    if (!ligne) {
      ligne = { cle: libelle, libelle, jours: Array.from({ length: 7 }, () => []) };
      lignes.set(libelle, ligne);
    }
    ligne.jours[i]!.push(p);
  }
  const parCreneau = (a: Valeurs, b: Valeurs) =>
    rangCreneau(a) - rangCreneau(b) || texte(a.code_contrat).localeCompare(texte(b.code_contrat));
  const triees = [...lignes.values()].sort((a, b) => a.libelle.localeCompare(b.libelle, "fr"));
  for (const l of triees) for (const j of l.jours) j.sort(parCreneau);
  for (const j of aAffecter) j.sort(parCreneau);
  return { lignes: triees, aAffecter, passages: semaine };
}

const CARTES_PAR_TRANCHE = 150;

/**
 * How a busy week is drawn in slices: the number of rows shown after each
 * slice, rows added until a slice holds enough cards (the last one takes the rest).
 */
export function tranchesDeLignes(lignes: readonly { jours: readonly unknown[][] }[]): number[] {
  const fins: number[] = [];
  let cartes = 0;
  lignes.forEach((l, i) => {
    cartes += l.jours.reduce((n, j) => n + j.length, 0);
    if (cartes >= CARTES_PAR_TRANCHE) {
      fins.push(i + 1);
      cartes = 0;
    }
  });
  if (fins.at(-1) !== lignes.length) fins.push(lignes.length);
  return fins;
}
