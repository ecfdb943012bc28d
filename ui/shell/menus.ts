// The entries of the modules drawer, the side bar and the "Plus" menu. Which
// tool screens appear follows the rights of the open account.

import type { Droits } from "../access/droits";
import { ecranAutorise, type Ecran } from "./navigation";

export interface EntreeOutil {
  ecran: Ecran;
  icone: string;
  libelle: string;
}

type Menu = "tiroir" | "laterale" | "plus";

// One row per tool screen: its icon and its label in each menu (absent: not offered there).
const OUTILS: readonly { ecran: Ecran; icone: string; libelles: Partial<Record<Menu, string>> }[] =
  [
    { ecran: "accueil", icone: "accueil", libelles: { plus: "Tableau de bord" } },
    {
      ecran: "parametres",
      icone: "parametres",
      libelles: { tiroir: "Paramètres", plus: "Paramètres" },
    },
    {
      ecran: "equipe",
      icone: "equipe",
      libelles: { tiroir: "Équipe & Wi-Fi", laterale: "Équipe", plus: "Équipe & Wi-Fi" },
    },
    {
      ecran: "journal",
      icone: "journal",
      libelles: { tiroir: "Journal SHA-256", laterale: "Audit", plus: "Audit SHA-256" },
    },
    {
      ecran: "formation",
      icone: "formation",
      libelles: { tiroir: "Formation", laterale: "Formation", plus: "Formation" },
    },
    {
      ecran: "aide",
      icone: "aide",
      libelles: { tiroir: "Aide interactive", laterale: "Aide", plus: "Aide" },
    },
    {
      ecran: "apropos",
      icone: "info",
      libelles: { tiroir: "À propos", laterale: "À propos", plus: "À propos" },
    },
  ];

/** The tool entries of one menu for the open account, in menu order. */
export function entreesOutils(
  menu: Menu,
  droits: Droits,
  appareilSecondaire: boolean,
): EntreeOutil[] {
  const entrees: EntreeOutil[] = [];
  for (const outil of OUTILS) {
    const libelle = outil.libelles[menu];
    if (libelle && ecranAutorise(outil.ecran, droits, appareilSecondaire)) {
      entrees.push({ ecran: outil.ecran, icone: outil.icone, libelle });
    }
  }
  return entrees;
}

/** The header's settings button: principal device, with the settings right. */
export const boutonParametresVisible = (droits: Droits, appareilSecondaire: boolean) =>
  ecranAutorise("parametres", droits, appareilSecondaire);

export const libelleVerrouillage = (appareilSecondaire: boolean, court: boolean) =>
  appareilSecondaire ? "Déconnexion Wi-Fi" : court ? "Verrouiller" : "Verrouiller la session";
