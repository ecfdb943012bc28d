import {
  IMAGES_EDITEUR,
  SIGNATAIRE_NOM_EDITEUR,
  SIGNATAIRE_TITRE_EDITEUR,
  SLOGAN_EDITEUR,
  WHATSAPP_EDITEUR,
} from "../modele/editeur";
import { hote } from "../platform/host";
import { Marques } from "./Icone";
import {
  MOT_EDITEUR,
  NOM_APPLICATION,
  PHRASE_APPLICATION,
  VERSION_APPLICATION,
} from "./identiteApplication";

const LIBELLES_HOTE = {
  fenetre: "Application de bureau",
  navigateur: "Mode navigateur (cet ordinateur)",
  aucun: "Navigateur",
} as const;

export function APropos() {
  const genre = hote().genre;
  return (
    <section class="ecran a-propos">
      <div class="carte">
        <Marques taille={72} />
        <h1 class="titre-ecran">À propos — {NOM_APPLICATION}</h1>
        <p class="version">Version publique {VERSION_APPLICATION}</p>
        <p>{PHRASE_APPLICATION}</p>
        <dl class="details">
          <dt>Éditeur</dt>
          <dd>
            {MOT_EDITEUR} — {SLOGAN_EDITEUR}
          </dd>
          <dt>WhatsApp officiel</dt>
          <dd>{WHATSAPP_EDITEUR}</dd>
          <dt>Signataire</dt>
          <dd>
            {SIGNATAIRE_TITRE_EDITEUR} : {SIGNATAIRE_NOM_EDITEUR}
          </dd>
          <dt>Fonctionnement</dt>
          <dd>100 % hors ligne : vos données restent sur cet appareil.</dd>
          <dt>Environnement</dt>
          <dd>{LIBELLES_HOTE[genre]}</dd>
        </dl>
        <img
          class="cachet-a-propos"
          src={`./${IMAGES_EDITEUR.cachet.fichier}`}
          alt={`Cachet officiel ${MOT_EDITEUR}`}
          width={96}
          height={96}
        />
      </div>
    </section>
  );
}
