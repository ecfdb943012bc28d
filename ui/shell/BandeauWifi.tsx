// The banner of a signed-in secondary device: online or offline, who is
// signed in, the changes waiting, "Synchroniser" and "Déconnexion", and the
// notice of kept changes the principal refused, until the user closes it.

import { Fragment } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";
import { libelleRole } from "../access/droits";
import { MESSAGE_FILE_NON_CONSERVEE, type CompteEquipe } from "../team/sessionEquipe";

interface Props {
  compte: CompteEquipe;
  enLigne: boolean;
  enAttente: number;
  /** False when the browser refuses to keep the queue. */
  fileConservee: boolean;
  /** Why changes wait while the network works (the principal failed to take them), or null. */
  alerteFile: string | null;
  /** Why the banner is offline while the network works (the principal failed a read), or null. */
  alerteLecture: string | null;
  /** The kept changes the principal refused when they were sent again, until closed; or null. */
  alerteRefus: string | null;
  fermerRefus(): void;
  synchroniser(): void;
  deconnecter(): void;
}

export function BandeauWifi(p: Props) {
  const bandeau = useRef<HTMLDivElement>(null);
  // The banner stays at the top of the window; the sticky header sits under it.
  useLayoutEffect(() => {
    const el = bandeau.current;
    const racine = document.documentElement.style;
    if (!el) return;
    const mesurer = () => racine.setProperty("--decalage-entete", `${el.offsetHeight}px`);
    mesurer();
    const observateur = typeof ResizeObserver === "function" ? new ResizeObserver(mesurer) : null;
    observateur?.observe(el);
    return () => {
      observateur?.disconnect();
      racine.removeProperty("--decalage-entete");
    };
  }, []);
  const alertes = [
    p.alerteLecture,
    p.alerteFile,
    p.fileConservee ? null : MESSAGE_FILE_NON_CONSERVEE,
  ].filter((a): a is string => a !== null);
  return (
    <div
      ref={bandeau}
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
        {alertes.map((a) => (
          <Fragment key={a}>
            {" "}
            <strong class="bandeau-wifi-alerte">· {a}</strong>
          </Fragment>
        ))}
      </span>
      <span class="bandeau-wifi-actions">
        <button type="button" class="bouton clair-sur-fonce" onClick={p.synchroniser}>
          Synchroniser
        </button>
        <button type="button" class="bouton clair-sur-fonce" onClick={p.deconnecter}>
          Déconnexion
        </button>
      </span>
      {p.alerteRefus && (
        <div class="bandeau-wifi-refus" role="alert">
          <span>{p.alerteRefus}</span>
          <button type="button" class="bouton danger" onClick={p.fermerRefus}>
            J'ai compris
          </button>
        </div>
      )}
    </div>
  );
}
