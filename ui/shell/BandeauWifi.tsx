// The banner of a signed-in secondary device: online or offline, who is
// signed in, the changes waiting, "Synchroniser" and "Déconnexion".

import { libelleRole } from "../access/droits";
import type { CompteEquipe } from "../team/secondaire";

interface Props {
  compte: CompteEquipe;
  enLigne: boolean;
  enAttente: number;
  synchroniser(): void;
  deconnecter(): void;
}

export function BandeauWifi(p: Props) {
  return (
    <div
      class={`bandeau-wifi non-imprimable${p.enLigne ? "" : " hors-ligne"}`}
      role="status"
      data-en-ligne={p.enLigne}
    >
      <span>
        {p.enLigne ? "Connecté au Wi-Fi équipe" : "Hors ligne (brouillons locaux actifs)"} ·{" "}
        {p.compte.nom_complet || p.compte.identifiant} ({libelleRole(p.compte.role)})
        {p.enAttente > 0 && (
          <>
            {" "}
            <strong>· {p.enAttente} opération(s) en attente</strong>
          </>
        )}
      </span>
      <span class="bandeau-wifi-actions">
        <button type="button" class="bouton clair-sur-fonce" onClick={p.synchroniser}>
          Synchroniser
        </button>
        <button type="button" class="bouton clair-sur-fonce" onClick={p.deconnecter}>
          Déconnexion
        </button>
      </span>
    </div>
  );
}
