// "Planning de la semaine": the week shown, one table per team (its sites and
// slots down, the seven days across), A4 landscape under the organisation's
// header; and the same week as a WhatsApp message for the team leaders.

import { aujourdhui } from "../modele/dates";
import type { Valeurs } from "../modele/modele";
import {
  EQUIPE_A_AFFECTER,
  JOURS_PASSAGE,
  joursDeLaSemaine,
  type GrilleSemaine,
  type LigneSemaine,
} from "../modele/planning";
import type { DescriptionDocument, IdentiteDocument, SectionDocument } from "./description";

export const titrePlanning = (lundi: string) => `Planning de la semaine du ${lundi}`;
export const nomFichierPlanning = (lundi: string) =>
  `planning-semaine-${lundi.split("/").reverse().join("-")}.pdf`;
export const MESSAGE_PLANNING_WHATSAPP = "WhatsApp ouvert avec le planning de la semaine.";

const texte = (v: unknown) => (v === undefined || v === null ? "" : String(v).trim());

/** "Lun 11/01" for each day of the week. */
export const entetesJours = (lundi: string) =>
  joursDeLaSemaine(lundi).map((d, i) => `${JOURS_PASSAGE[i]} ${d.slice(0, 5)}`);

const ETAT_COURT: Record<string, string> = {
  Planifiée: "Planifiée",
  "En cours sur site": "En cours",
  "Contrôlée & Conforme": "Conforme",
  "Reprise demandée": "Reprise",
};
const etatCourt = (p: Valeurs) => ETAT_COURT[texte(p.statut)] ?? (texte(p.statut) || "Planifiée");

/** One team's table: a line per site and slot, each day the state of its passage there. */
function section(
  titre: string,
  jours: readonly Valeurs[][],
  lundi: string,
  site: (p: Valeurs) => string,
): SectionDocument {
  const lignes = new Map<string, string[]>();
  jours.forEach((passages, i) => {
    for (const p of passages) {
      const cle = `${site(p)}\u0000${texte(p.creneau_horaire)}`;
      let ligne = lignes.get(cle);
      if (!ligne) {
        ligne = [site(p), texte(p.creneau_horaire), ...Array<string>(7).fill("")];
        lignes.set(cle, ligne);
      }
      const agents = texte(p.nb_agents);
      const case_ = `${etatCourt(p)}${agents ? ` · ${agents} ag.` : ""}`;
      ligne[2 + i] = ligne[2 + i] ? `${ligne[2 + i]} / ${case_}` : case_;
    }
  });
  return {
    titre,
    entetes: ["Site", "Créneau", ...entetesJours(lundi)],
    lignes: [...lignes.values()].sort(
      (a, b) => a[0]!.localeCompare(b[0]!, "fr") || a[1]!.localeCompare(b[1]!, "fr"),
    ),
    largeursColonnes: ["17%", "15%", ...Array<string>(7).fill("9.7%")],
  };
}

/** The week by team, the passages still without a team last. */
export function composerPlanningSemaine(
  lundi: string,
  grille: GrilleSemaine,
  site: (p: Valeurs) => string,
  identite: IdentiteDocument,
  maintenant: Date = new Date(),
): DescriptionDocument {
  const sections = grille.lignes.map((l: LigneSemaine) => section(l.libelle, l.jours, lundi, site));
  if (grille.aAffecter.some((j) => j.length > 0))
    sections.push(section(EQUIPE_A_AFFECTER, grille.aAffecter, lundi, site));
  return {
    titre: titrePlanning(lundi),
    dateDocument: aujourdhui(maintenant),
    structure: identite,
    entetes: [],
    lignes: [],
    signable: true,
    orientation: "landscape",
    sections,
  };
}

/** The week as a message: each team, then each day its sites and slots. */
export function messagePlanningSemaine(
  lundi: string,
  grille: GrilleSemaine,
  site: (p: Valeurs) => string,
  nomOrganisme: string,
): string {
  const lignes = [`*${nomOrganisme} — ${titrePlanning(lundi)}*`];
  const jours = entetesJours(lundi);
  const equipe = (titre: string, cases: readonly Valeurs[][]) => {
    if (!cases.some((c) => c.length > 0)) return;
    lignes.push("", `*${titre}*`);
    cases.forEach((passages, i) => {
      if (passages.length === 0) return;
      const sites = passages.map((p) => `${site(p)} (${texte(p.creneau_horaire)})`);
      lignes.push(`- ${jours[i]} : ${sites.join(" ; ")}`);
    });
  };
  for (const l of grille.lignes) equipe(l.libelle, l.jours);
  equipe(EQUIPE_A_AFFECTER, grille.aAffecter);
  return lignes.join("\n");
}
