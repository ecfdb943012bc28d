// What the dashboard counts and how a secondary device's copy reads as the
// shell's own data: records per module (training records left out) and the
// signed-in team account as a shell account.

import type { Compte } from "../access/comptes";
import { MODULES } from "../modele/definitions";
import type { Magasin } from "../store/magasin";
import type { EtatSecondaire } from "../team/secondaire";
import type { CompteEquipe } from "../team/sessionEquipe";

/** Counts of records per module, training records left out. */
export async function compterEnregistrements(magasin: Magasin): Promise<Record<string, number>> {
  const comptages: Record<string, number> = {};
  for (const m of MODULES) {
    const lignes = await magasin.lireTable<{ est_formation?: unknown }>(m.table);
    comptages[m.id] = lignes.filter((l) => l.est_formation !== true).length;
  }
  return comptages;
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

/** Counts of the data copy of a secondary device, per module. */
export function comptagesDesTables(tables: EtatSecondaire["tables"]): Record<string, number> {
  const comptages: Record<string, number> = {};
  for (const m of MODULES) {
    comptages[m.id] = (tables?.[m.table] ?? []).filter((l) => l.est_formation !== true).length;
  }
  return comptages;
}
