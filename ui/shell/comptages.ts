// What the dashboard counts and how a secondary device's copy reads as the
// shell's own data: records per module (training records left out), the
// records the dashboard's figures read, and the signed-in team account as a
// shell account.

import type { Compte } from "../access/comptes";
import { MODULES } from "../modele/definitions";
import type { Valeurs } from "../modele/modele";
import type { TablesTableau } from "../modele/tableauDeBord";
import type { Magasin } from "../store/magasin";
import type { EtatSecondaire } from "../team/secondaire";
import type { CompteEquipe } from "../team/sessionEquipe";

/** What the dashboard shows of the data: counts per module and the records of its figures. */
export interface DonneesTableau {
  comptages: Record<string, number>;
  tables: TablesTableau;
}

/** The dashboard's data from tables of records, training records left out. */
function donnees(lire: (table: string) => readonly Valeurs[]): DonneesTableau {
  const comptages: Record<string, number> = {};
  const parTable: Record<string, readonly Valeurs[]> = {};
  for (const m of MODULES) {
    const lignes = lire(m.table).filter((l) => l.est_formation !== true);
    comptages[m.id] = lignes.length;
    parTable[m.table] = lignes;
  }
  const t = (nom: string) => parTable[nom] ?? [];
  return {
    comptages,
    tables: {
      contrats: t("contrats_nettoyage"),
      interventions: t("interventions_nettoyage"),
      stocks: t("stocks_nettoyage"),
      factures: t("factures_nettoyage"),
      caisse: t("caisse_nettoyage"),
    },
  };
}

/** Counts and records of the principal device's own tables. */
export async function lireDonneesTableau(magasin: Magasin): Promise<DonneesTableau> {
  const lues: Record<string, Valeurs[]> = {};
  for (const m of MODULES) lues[m.table] = await magasin.lireTable<Valeurs>(m.table);
  return donnees((table) => lues[table] ?? []);
}

/** The account of a secondary device as the shell reads it. */
export function compteDuSecondaire(c: CompteEquipe): Compte {
  return {
    id: typeof c.id === "string" ? c.id : c.identifiant,
    identifiant: c.identifiant,
    nom_affiche: typeof c.nom_affiche === "string" ? c.nom_affiche : c.identifiant,
    nom_complet: c.nom_complet || c.identifiant,
    role: typeof c.role === "string" ? c.role : "lecteur",
    sel_hex: "",
    pin_hash_hex: "",
    actif: true,
    cree_le: typeof c.cree_le === "string" ? c.cree_le : "",
  };
}

/** Counts and records of the data copy of a secondary device. */
export function donneesDesTables(tables: EtatSecondaire["tables"]): DonneesTableau {
  // The same copy (state updates that change no data) gives the same object, so
  // the dashboard's figures are not worked out again.
  if (tables && dernieresTables === tables && dernieresDonnees) return dernieresDonnees;
  dernieresTables = tables;
  dernieresDonnees = donnees((table) => (tables?.[table] ?? []) as readonly Valeurs[]);
  return dernieresDonnees;
}
let dernieresTables: EtatSecondaire["tables"] = null;
let dernieresDonnees: DonneesTableau | null = null;
