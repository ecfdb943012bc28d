// Number entries an invoice form refuses, with the message shown under the
// field: the cases the form's rules and the end-to-end tests both check.

export const SAISIES_REFUSEES: readonly (readonly [cle: string, texte: string, message: string])[] =
  [
    [
      "quantite",
      "1,5",
      "Le champ « Mois / Passages » attend un nombre entier, sans virgule ni point (« 1,5 » refusé).",
    ],
    [
      "prix_unitaire",
      "38O 000",
      "Le champ « Tarif unitaire » n'accepte que des chiffres : « 38O 000 » contient « O ».",
    ],
    [
      "montant_verse",
      "9007199254740993",
      "Le champ « Encaissé » ne peut pas dépasser 999\u00a0999\u00a0999\u00a0999.",
    ],
  ];
