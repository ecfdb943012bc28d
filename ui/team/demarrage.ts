// The start-up decision: whether this page runs as a secondary device (an
// invitation link, the join path, the team server's marker in the entry
// document) and what the principal says about itself.

import { estObjet } from "../outils/json";
import type { Recuperer } from "./sessionEquipe";

export const CHEMIN_REJOINDRE = "/rejoindre-equipe";

export interface InfoPrincipal {
  app_nom?: string;
  app_version?: string;
  structure_nom?: string;
  revision?: number;
}

export interface EntreeDemarrage {
  /** The page address. */
  adresse: string;
  /** Whether the entry document carries the `korvel-wifi-host` marker. */
  marqueur: boolean;
  /** Whether the page runs inside the desktop application. */
  natif: boolean;
}

export interface DecisionDemarrage {
  secondaire: boolean;
  /** The first six digits of the `invite` parameter, when there is one. */
  invite: string;
  info: InfoPrincipal | null;
}

/** Whether this page runs as a secondary device, asking the team server when in doubt. */
export async function deciderDemarrage(
  entree: EntreeDemarrage,
  recuperer: Recuperer,
): Promise<DecisionDemarrage> {
  const url = new URL(entree.adresse);
  const inviteBrut = (url.searchParams.get("invite") ?? "").trim();
  const invite = inviteBrut.replace(/\D/g, "").slice(0, 6);
  const cheminRejoindre = url.pathname.includes(CHEMIN_REJOINDRE);
  const indice = cheminRejoindre || inviteBrut !== "";
  const base: DecisionDemarrage = { secondaire: false, invite, info: null };
  if (entree.natif && !indice) return base;
  if (!entree.marqueur && !indice) return base;
  let reponse: Response;
  try {
    reponse = await recuperer(new URL("/api/wifi/info", url).toString(), { cache: "no-store" });
  } catch {
    return { ...base, secondaire: indice };
  }
  if (!reponse.ok) return { ...base, secondaire: indice };
  if (!(reponse.headers.get("content-type") ?? "").includes("json")) return base;
  let corps: unknown;
  try {
    corps = await reponse.json();
  } catch {
    return { ...base, secondaire: indice };
  }
  if (estObjet(corps) && corps.mode_principal === true) {
    const info: InfoPrincipal = {};
    if (typeof corps.app_nom === "string") info.app_nom = corps.app_nom;
    if (typeof corps.app_version === "string") info.app_version = corps.app_version;
    if (typeof corps.structure_nom === "string") info.structure_nom = corps.structure_nom;
    if (typeof corps.revision === "number") info.revision = corps.revision;
    return { secondaire: true, invite, info };
  }
  return { ...base, secondaire: indice };
}
