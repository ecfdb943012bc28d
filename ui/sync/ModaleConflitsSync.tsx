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
  ConflitDepasse,
  enteteCote,
  libellesChoix,
  lignesComparaison,
  ligneModule,
  resoudreConflit,
  texteConflit,
  titreConflits,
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
  /** The record changed since the first conflict was found: it stands in its place as it is now. */
  surActualise(conflit: Conflit): void;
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
  // the conflict shown again after the record changed: its message stays
  const actualise = useRef<Conflit | null>(null);
  const conflit = p.conflits[0];
  // Escape postpones, like "Reporter", unless a resolution is being written.
  useModale(boite, () => {
    if (!occupe) p.reporter();
  });
  useEffect(() => {
    if (conflit !== actualise.current) setErreur("");
    garder.current?.focus();
  }, [conflit]);
  if (!conflit) return null;

  const module = moduleParTable(conflit.table);
  const lignes = lignesComparaison(conflit, module);
  const libelles = libellesChoix(conflit);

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
      if (e instanceof ConflitDepasse) {
        actualise.current = e.conflit;
        p.surActualise(e.conflit);
        setErreur(e.message);
        return;
      }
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
        <p>{texteConflit(conflit)}</p>
        <div class="sync-tableau">
          <table>
            <thead>
              <tr>
                <th>Champ</th>
                <th>{enteteCote(conflit, "local")}</th>
                <th>{enteteCote(conflit, "distant")}</th>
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
            <IconeBouton nom={conflit.supprime === "distant" ? "corbeille" : "importer"} />{" "}
            {libelles.distant}
          </button>
          <button
            type="button"
            class="bouton primaire"
            ref={garder}
            disabled={occupe}
            onClick={() => void choisir("local")}
          >
            <IconeBouton nom="check" /> {libelles.local}
          </button>
        </div>
      </div>
    </div>
  );
}
