// The backup modal, in export or restore mode. While the key derivation and
// the encryption run it says so, and its field and main button are inactive, so
// one press gives one file or one restore. During a restore "Annuler" stays
// active and stops it: nothing is written.

import { useModale } from "../contexte/modale";
import { useRef, useState } from "preact/hooks";
import { enregistrerFichierEnMorceaux } from "../documents/sorties";
import { identiteSurDefauts, type Identite } from "../store/identite";
import type { Magasin } from "../store/magasin";
import {
  exporterSauvegarde,
  longueurSuffisante,
  MESSAGE_ECHEC_SAUVEGARDE,
  MESSAGE_PHRASE_COURTE,
  MESSAGE_RESTAURATION_ANNULEE,
  MESSAGE_RESTAURATION_IMPOSSIBLE,
  messageRestauration,
  restaurerSauvegarde,
} from "./sauvegarde";

export type ModeSauvegarde = "export" | "restauration";

export interface PropsModaleSauvegarde {
  mode: ModeSauvegarde;
  /** The chosen file, in restore mode. */
  fichier?: Blob;
  magasin: Magasin;
  identite: Identite;
  /** The open account's `identifiant`. */
  utilisateur: string;
  fermer(): void;
  /** The modal closed after its work; `identite` is given when a restore brought one back. */
  termine(message: string, identite?: Identite): void;
  /** Reports whether work is running, so a back request does not close the modal under it. */
  signalerTravail?(enCours: boolean): void;
}

export const TEXTE_SAUVEGARDE =
  "Chiffrement local AES-256-GCM (PBKDF2 600 000 itérations). Conservez soigneusement cette phrase secrète.";

export function ModaleSauvegarde(p: PropsModaleSauvegarde) {
  const [phrase, setPhrase] = useState("");
  const [erreur, setErreur] = useState("");
  const [enCours, setEnCours] = useState(false);
  const champ = useRef<HTMLInputElement>(null);
  const travail = useRef(false);
  const arret = useRef<AbortController | null>(null);
  const exporter = p.mode === "export";

  const boite = useRef<HTMLFormElement>(null);
  useModale(boite, () => annuler());

  const occuper = (b: boolean) => {
    travail.current = b;
    setEnCours(b);
    p.signalerTravail?.(b);
  };

  async function soumettre(e: Event) {
    e.preventDefault();
    if (travail.current) return;
    if (!longueurSuffisante(phrase)) {
      setErreur(MESSAGE_PHRASE_COURTE);
      return;
    }
    setErreur("");
    occuper(true);
    if (exporter) {
      try {
        const r = await exporterSauvegarde(p.magasin, {
          phrase,
          identite: p.identite,
          enregistrerMorceaux: (nom, type, morceaux) =>
            enregistrerFichierEnMorceaux(nom, type, morceaux),
        });
        occuper(false);
        p.termine(r.message);
      } catch (err) {
        occuper(false);
        setErreur((err instanceof Error && err.message) || MESSAGE_ECHEC_SAUVEGARDE);
      }
      return;
    }
    const controleur = new AbortController();
    arret.current = controleur;
    try {
      const r = await restaurerSauvegarde(
        p.magasin,
        p.fichier ?? "",
        phrase,
        p.utilisateur || "proprietaire",
        undefined,
        controleur.signal,
      );
      occuper(false);
      // Even when "Annuler" came too late (the tables were already written),
      // the screen hears what happened.
      p.termine(
        messageRestauration(r.tables, r.lignes),
        r.structure ? identiteSurDefauts(r.structure) : undefined,
      );
    } catch {
      if (controleur.signal.aborted) return;
      occuper(false);
      setErreur(MESSAGE_RESTAURATION_IMPOSSIBLE);
    } finally {
      if (arret.current === controleur) arret.current = null;
    }
  }

  const annuler = () => {
    if (!travail.current) {
      p.fermer();
      return;
    }
    // Only a restore can be stopped; an export ends on its own.
    if (!arret.current) return;
    arret.current.abort();
    occuper(false);
    p.termine(MESSAGE_RESTAURATION_ANNULEE);
  };

  return (
    <div class="voile" onMouseDown={(e) => e.target === e.currentTarget && annuler()}>
      <form
        ref={boite}
        class="modale modale-sauvegarde"
        role="dialog"
        aria-modal="true"
        aria-label="Sauvegarde chiffrée AES-256-GCM"
        aria-busy={enCours}
        onSubmit={soumettre}
      >
        <h2>
          {exporter ? "Exporter une sauvegarde chiffrée" : "Restaurer une sauvegarde chiffrée"}
        </h2>
        <p>{TEXTE_SAUVEGARDE}</p>
        <label class="champ">
          <span>Phrase secrète *</span>
          <input
            ref={champ}
            data-focus-initial
            type="password"
            autocomplete={exporter ? "new-password" : "current-password"}
            placeholder="6 caractères minimum"
            value={phrase}
            readOnly={enCours}
            onInput={(e) => {
              setPhrase((e.currentTarget as HTMLInputElement).value);
              setErreur("");
            }}
          />
        </label>
        <p class="ligne-erreur" role="alert">
          {erreur}
        </p>
        {enCours && (
          <p class="travail-en-cours" role="status">
            <span class="roue" aria-hidden="true" />
            {exporter
              ? "Chiffrement en cours… (dérivation de la clé puis AES-256-GCM)"
              : "Déchiffrement et restauration en cours…"}
          </p>
        )}
        <div class="actions-modale">
          <button
            type="button"
            class="bouton secondaire"
            disabled={enCours && exporter}
            onClick={annuler}
          >
            Annuler
          </button>
          <button type="submit" class="bouton primaire" disabled={enCours}>
            {exporter ? "Chiffrer et enregistrer" : "Déchiffrer et restaurer"}
          </button>
        </div>
      </form>
    </div>
  );
}
