// Screens, the navigation history and the order in which a back request is
// handled. Plain functions: the application root holds the state.

import type { Droits } from "../access/droits";

export type Ecran =
  "accueil" | "module" | "parametres" | "equipe" | "journal" | "formation" | "aide" | "apropos";

export interface EntreeRegistre {
  ecran: Ecran;
  role: "racine" | "module_principal" | "secondaire";
  titreDefaut: string;
  estSecondaire: boolean;
  pointsEntree: readonly string[];
  destinationsSortie: readonly string[];
  comportementRetour: string;
  comportementFermer: string;
  protectionSaisie: boolean;
  barresRequises: readonly string[];
  afficherBarreContextuelle: boolean;
  afficherBarreInferieure: boolean;
  afficherBoutonAccueil: boolean;
}

const RETOUR_SIMPLE = "Dépile l'historique réel";
const FERMER_SIMPLE = "Revient à l'écran précédent";

function secondaire(
  ecran: Ecran,
  titreDefaut: string,
  pointsEntree: readonly string[],
  destinationsSortie: readonly string[] = ["precedent", "accueil"],
  comportementRetour = RETOUR_SIMPLE,
): EntreeRegistre {
  return {
    ecran,
    role: "secondaire",
    titreDefaut,
    estSecondaire: true,
    pointsEntree,
    destinationsSortie,
    comportementRetour,
    comportementFermer: FERMER_SIMPLE,
    protectionSaisie: false,
    barresRequises: ["superieure", "contextuelle"],
    afficherBarreContextuelle: true,
    afficherBarreInferieure: false,
    afficherBoutonAccueil: true,
  };
}

const MENUS = ["menu_modules", "menu_plus"] as const;

export const REGISTRE_ECRANS: Readonly<Record<Ecran, EntreeRegistre>> = {
  accueil: {
    ecran: "accueil",
    role: "racine",
    titreDefaut: "Tableau de bord",
    estSecondaire: false,
    pointsEntree: ["demarrage", ...MENUS, "bouton_accueil"],
    destinationsSortie: [
      "module",
      "parametres",
      "equipe",
      "journal",
      "formation",
      "aide",
      "apropos",
    ],
    comportementRetour: "Aucun bouton Retour fictif à la racine",
    comportementFermer: "N/A (racine)",
    protectionSaisie: false,
    barresRequises: ["superieure", "inferieure"],
    afficherBarreContextuelle: false,
    afficherBarreInferieure: true,
    afficherBoutonAccueil: false,
  },
  module: {
    ecran: "module",
    role: "module_principal",
    titreDefaut: "Module métier",
    estSecondaire: false,
    pointsEntree: ["barre_inferieure", ...MENUS, "accueil"],
    destinationsSortie: ["formulaire", "fiche", "apercu_pdf", "accueil", "precedent"],
    comportementRetour:
      "Dépile l'historique réel ou ferme la sous-vue (formulaire/fiche/PDF) avec conservation du contexte",
    comportementFermer: "Ferme la sous-vue active sans perte silencieuse",
    protectionSaisie: true,
    barresRequises: ["superieure", "inferieure"],
    afficherBarreContextuelle: false,
    afficherBarreInferieure: true,
    afficherBoutonAccueil: true,
  },
  parametres: secondaire(
    "parametres",
    "Paramètres",
    [...MENUS, "barre_superieure"],
    undefined,
    "Dépile l'historique réel sans perte de contexte",
  ),
  equipe: secondaire("equipe", "Équipe & Wi-Fi local", MENUS),
  journal: secondaire("journal", "Journal d'audit SHA-256", MENUS),
  formation: secondaire(
    "formation",
    "Formation hors ligne",
    [...MENUS, "module"],
    ["precedent", "accueil", "apercu_pdf"],
  ),
  aide: secondaire("aide", "Aide interactive", [...MENUS, "accueil"]),
  apropos: secondaire("apropos", "À propos", MENUS),
};

export interface EntreeNavigation {
  ecran: Ecran;
  moduleId?: string;
}

export const MAX_HISTORIQUE = 40;

export const memeEntree = (a: EntreeNavigation, b: EntreeNavigation) =>
  a.ecran === b.ecran && (a.moduleId ?? "") === (b.moduleId ?? "");

/** Push: unchanged when the destination is the current entry; at most 40 kept. */
export function empiler(
  historique: readonly EntreeNavigation[],
  courant: EntreeNavigation,
  destination: EntreeNavigation,
): EntreeNavigation[] {
  if (memeEntree(courant, destination)) return [...historique];
  return [...historique, { ...courant }].slice(-MAX_HISTORIQUE);
}

/** Pop: the last entry, else the dashboard when elsewhere, else nothing. */
export function depiler(
  historique: readonly EntreeNavigation[],
  courant: EntreeNavigation,
): { historique: EntreeNavigation[]; precedent: EntreeNavigation | null } {
  if (historique.length > 0) {
    return { historique: historique.slice(0, -1), precedent: historique[historique.length - 1]! };
  }
  if (courant.ecran !== "accueil") return { historique: [], precedent: { ecran: "accueil" } };
  return { historique: [], precedent: null };
}

/** Screens refused silently without their right, and always on a secondary device. */
export function ecranAutorise(ecran: Ecran, droits: Droits, appareilSecondaire: boolean): boolean {
  if (ecran === "equipe") return !appareilSecondaire && droits.peutGererEquipe;
  if (ecran === "journal") return !appareilSecondaire && droits.peutVoirAudit;
  if (ecran === "parametres") return !appareilSecondaire && droits.peutGererParametres;
  return true;
}

export interface EtatRetour {
  calendrierOuvert: boolean;
  navigationEnAttente: boolean;
  sauvegardeOuverte: boolean;
  conflitsEnAttente: boolean;
  menuOuvert: boolean;
}

export type EtapeRetour =
  | "fermer_calendrier"
  | "abandonner_attente"
  | "fermer_sauvegarde"
  | "abandonner_conflits"
  | "fermer_menus"
  | "module_puis_historique";

/**
 * The first layer a back request closes. Last comes `module_puis_historique`: the
 * most recent layer on the back stack (a workspace sub-view or dialog, the A4
 * viewer…) closes, and only with an empty stack does the history go back.
 */
export function etapeRetour(etat: EtatRetour): EtapeRetour {
  if (etat.calendrierOuvert) return "fermer_calendrier";
  if (etat.navigationEnAttente) return "abandonner_attente";
  if (etat.sauvegardeOuverte) return "fermer_sauvegarde";
  if (etat.conflitsEnAttente) return "abandonner_conflits";
  if (etat.menuOuvert) return "fermer_menus";
  return "module_puis_historique";
}
