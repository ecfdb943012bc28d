// The application's own identity, shown by the screens.
export const NOM_APPLICATION = "KORVEL Lustrado";
export const VERSION_APPLICATION = "1.0.1";
export const MOT_EDITEUR = "KORVEL";
export const PHRASE_APPLICATION =
  "Pilotez hors ligne votre société de nettoyage professionnel : contrats bureaux, banques et commerces, planning d'équipes soir/nuit, stocks produits et matériel, facturation mensuelle et caisse salaires.";
export const TEXTE_CHARGEMENT = `Chargement de ${NOM_APPLICATION}...`;
