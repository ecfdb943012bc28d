// The application's own identity, shown by the screens.
import { NOM_APPLICATION } from "../modele/editeur";

export { MOT_EDITEUR, NOM_APPLICATION, VERSION_APPLICATION } from "../modele/editeur";
export const PHRASE_APPLICATION =
  "Pilotez hors ligne votre société de nettoyage professionnel : contrats bureaux, banques et commerces, planning d'équipes soir/nuit, stocks produits et matériel, facturation mensuelle et caisse salaires.";
export const TEXTE_CHARGEMENT = `Chargement de ${NOM_APPLICATION}...`;
