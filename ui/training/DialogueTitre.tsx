// The certificate or diploma dialog: an on-screen rendition of the title and
// the button that saves its A4 PDF. It stays open after the download.

import { useEffect, useRef, useState } from "preact/hooks";
import { useCoucheRetour } from "../contexte/contexte";
import { useModale } from "../contexte/modale";
import {
  IMAGES_EDITEUR,
  MOT_EDITEUR,
  SIGNATAIRE_NOM_EDITEUR,
  SIGNATAIRE_TITRE_EDITEUR,
  SLOGAN_EDITEUR,
  WHATSAPP_EDITEUR,
} from "../modele/editeur";
import { enonceDialogue, faitA, titreDialogue, titreOfficiel, type DemandeTitre } from "./titres";

interface Props {
  demande: DemandeTitre;
  fermer(): void;
  /** Generates and saves the PDF; resolves once the message is shown. */
  telecharger(demande: DemandeTitre): Promise<void>;
}

export function DialogueTitre({ demande, fermer, telecharger }: Props) {
  const [enCours, setEnCours] = useState(false);
  const boite = useRef<HTMLDivElement>(null);
  useModale(boite, fermer);
  // A back request closes the dialog before it leaves the screen.
  useCoucheRetour(true, fermer);
  // The button is disabled while it works, which drops the focus to the page:
  // once it is done, the focus comes back to it.
  const bouton = useRef<HTMLButtonElement>(null);
  const focusPerdu = useRef(false);
  useEffect(() => {
    if (enCours) return;
    const actif = document.activeElement;
    if (focusPerdu.current && (!actif || actif === document.body)) bouton.current?.focus();
    focusPerdu.current = false;
  }, [enCours]);

  return (
    <div class="voile">
      <div
        ref={boite}
        class="modale dialogue-titre"
        role="dialog"
        aria-modal="true"
        aria-label="Titre officiel KORVEL"
      >
        <div class="entete-dialogue">
          <h2>{titreDialogue(demande)}</h2>
          <button type="button" class="bouton secondaire" data-focus-initial onClick={fermer}>
            Fermer
          </button>
        </div>
        <div class="carte-titre" data-testid="rendu-titre">
          <div class="bande-titre" aria-hidden="true" />
          <div class="entete-titre">
            <div class="editeur-titre">
              <strong class="mot-editeur">{MOT_EDITEUR}</strong>
              <em>{SLOGAN_EDITEUR}</em>
              <span>WhatsApp officiel : {WHATSAPP_EDITEUR}</span>
            </div>
            <img class="logo-titre" src={IMAGES_EDITEUR.logo.fichier} alt="Logo officiel KORVEL" />
            <div class="reference-titre">
              <span>
                <strong>Réf. :</strong> {demande.reference}
              </span>
              <span>Réussite : {demande.dateReussite}</span>
              <span>Délivré le : {demande.dateDelivrance}</span>
            </div>
          </div>
          <h3 class="titre-officiel">{titreOfficiel(demande)}</h3>
          <p class="apprenant-titre">{demande.apprenant}</p>
          <p class="enonce-titre">{enonceDialogue(demande)}</p>
          <div class="signature-titre">
            <span>{faitA(demande)}</span>
            <strong class="pour-editeur">POUR {MOT_EDITEUR}</strong>
            <strong>{SIGNATAIRE_TITRE_EDITEUR}</strong>
            <div class="images-signature">
              <img class="image-signature" src={IMAGES_EDITEUR.signature.fichier} alt="" />
              <img
                class="image-cachet"
                src={IMAGES_EDITEUR.cachet.fichier}
                alt="Cachet officiel KORVEL"
              />
            </div>
            <hr />
            <strong class="signataire">{SIGNATAIRE_NOM_EDITEUR}</strong>
          </div>
        </div>
        <div class="actions-modale">
          <button
            type="button"
            class="bouton primaire"
            ref={bouton}
            disabled={enCours}
            onClick={async () => {
              if (enCours) return;
              focusPerdu.current = true;
              setEnCours(true);
              try {
                await telecharger(demande);
              } finally {
                setEnCours(false);
              }
            }}
          >
            Télécharger en PDF officiel
          </button>
        </div>
      </div>
    </div>
  );
}
