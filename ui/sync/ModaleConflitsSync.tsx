// The sync conflict dialog: shown over any screen while the root's queue holds
// a conflict; it always shows the first one and lets the user keep one side.

import { useEffect, useRef, useState } from "preact/hooks";
import { useModale } from "../contexte/modale";
import { moduleParTable } from "../modele/definitions";
import { serviceCrypto } from "../platform/crypto";
import { horlogeSysteme } from "../platform/horloge";
import type { Magasin } from "../store/magasin";
import {
  BADGE_SOURCE,
  lignesComparaison,
  ligneModule,
  resoudreConflit,
  titreConflits,
  versionDe,
  type ChoixConflit,
  type Conflit,
  type OutilsResolution,
  type ResolveurWifi,
} from "./conflits";
import "./sync.css";

export interface PropsModaleConflits {
  conflits: readonly Conflit[];
  magasin: Magasin;
  /** The open account's identifiant. */
  utilisateur: string;
  /** Supplied by the secondary client while its Wi-Fi session is open. */
  resolveurWifi?: ResolveurWifi | null;
  /** The first conflict was settled: the root drops it, shows the message and refreshes counts. */
  surResolu(message: string | null): void;
  /** "Reporter": the whole queue is dropped. */
  reporter(): void;
  outils?: OutilsResolution;
}

const OUTILS_SYSTEME: OutilsResolution = {
  horloge: horlogeSysteme,
  uuid: () => serviceCrypto.uuidAleatoire(),
};

function IconeBouton({ nom }: { nom: string }) {
  const image = `url("./icones/${nom}.svg")`;
  return (
    <span
      class="sync-icone"
      aria-hidden="true"
      style={{ maskImage: image, WebkitMaskImage: image }}
    />
  );
}

export function ModaleConflitsSync(p: PropsModaleConflits) {
  const [occupe, setOccupe] = useState(false);
  const [erreur, setErreur] = useState("");
  const garder = useRef<HTMLButtonElement>(null);
  const boite = useRef<HTMLDivElement>(null);
  const conflit = p.conflits[0];
  // Escape postpones, like "Reporter", unless a resolution is being written.
  useModale(boite, () => {
    if (!occupe) p.reporter();
  });
  useEffect(() => {
    setErreur("");
    garder.current?.focus();
  }, [conflit]);
  if (!conflit) return null;

  const module = moduleParTable(conflit.table);
  const lignes = lignesComparaison(conflit, module);

  async function choisir(choix: ChoixConflit) {
    if (occupe || !conflit) return;
    setOccupe(true);
    setErreur("");
    try {
      const message = await resoudreConflit({
        conflit,
        choix,
        magasin: p.magasin,
        utilisateur: p.utilisateur,
        outils: p.outils ?? OUTILS_SYSTEME,
        resolveurWifi: p.resolveurWifi,
      });
      p.surResolu(message);
    } catch (e) {
      setErreur(
        `Impossible de résoudre ce conflit : ${e instanceof Error ? e.message : String(e)}`,
      );
    } finally {
      setOccupe(false);
    }
  }

  return (
    <div class="voile sync-voile">
      <div
        ref={boite}
        class="modale sync-modale"
        role="dialog"
        aria-modal="true"
        aria-label="Résolution de conflit de synchronisation"
      >
        <div class="sync-tete">
          <div>
            <h2>{titreConflits(p.conflits.length)}</h2>
            <p class="sync-module">
              {ligneModule(conflit, module)}{" "}
              <span class="sync-badge">{BADGE_SOURCE[conflit.source]}</span>
            </p>
          </div>
          <button type="button" class="bouton secondaire" disabled={occupe} onClick={p.reporter}>
            <IconeBouton nom="fermer" /> Reporter
          </button>
        </div>
        <p>
          Cette fiche a été modifiée en parallèle sur deux appareils. Comparez les champs ci-dessous
          et choisissez la version à conserver : aucune donnée n'est écrasée silencieusement.
        </p>
        <div class="sync-tableau">
          <table>
            <thead>
              <tr>
                <th>Champ</th>
                <th>Ma version locale (v{versionDe(conflit.local)})</th>
                <th>Version distante / Maître (v{versionDe(conflit.distant)})</th>
              </tr>
            </thead>
            <tbody>
              {lignes.map((l) => (
                <tr key={l.cle} class={l.differe ? "sync-differe" : undefined}>
                  <td>{l.libelle}</td>
                  <td>{l.local}</td>
                  <td>{l.distant}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
        {erreur && (
          <p class="sync-erreur" role="alert">
            {erreur}
          </p>
        )}
        <div class="actions-modale">
          <button
            type="button"
            class="bouton secondaire"
            disabled={occupe}
            onClick={() => void choisir("distant")}
          >
            <IconeBouton nom="importer" /> Prendre la version distante
          </button>
          <button
            type="button"
            class="bouton primaire"
            ref={garder}
            disabled={occupe}
            onClick={() => void choisir("local")}
          >
            <IconeBouton nom="check" /> Garder ma version locale
          </button>
        </div>
      </div>
    </div>
  );
}
