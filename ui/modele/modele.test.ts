import { describe, expect, it } from "vitest";
import {
  MODULES,
  MODULE_CAISSE,
  MODULE_CONTRATS,
  MODULE_FACTURES,
  MODULE_INTERVENTIONS,
  MODULE_STOCKS,
  moduleParId,
} from "./definitions";
import {
  afficherNombreSaisi,
  erreurNombre,
  lireNombreSaisi,
  couleurStatut,
  formatMontant,
  libelleEnregistrement,
  nouvellesValeurs,
  presentationChamp,
  regleDeviseLibelle,
  regleMontantAffichage,
  regleMontantCompact,
  valeursCalculees,
  valeursDeduites,
  type DefinitionModule,
  type TypeChamp,
} from "./modele";

const NBSP = "\u00a0";
const NNBSP = "\u202f";

describe("amount format", () => {
  it.each([
    [0, "FCFA", "0 FCFA"],
    ["", "FCFA", "0 FCFA"],
    [-1500, "FCFA", `-1${NBSP}500 FCFA`],
    [999.5, "FCFA", `1${NBSP}000 FCFA`],
    [12.4, "FCFA", "12 FCFA"],
    [2.5, "FCFA", "3 FCFA"],
    [-2.5, "FCFA", "-2 FCFA"],
    [380000, "FCFA", `380${NBSP}000 FCFA`],
    [1234567, "CDF", `1${NBSP}234${NBSP}567 CDF`],
    ["275000", "FCFA", `275${NBSP}000 FCFA`],
    ["abc", "FCFA", "0 FCFA"],
    [null, "FCFA", "0 FCFA"],
    [Number.POSITIVE_INFINITY, "FCFA", "0 FCFA"],
    [-0.4, "FCFA", "0 FCFA"],
  ])("%j with %s gives %j", (valeur, devise, attendu) => {
    expect(formatMontant(valeur, devise)).toBe(attendu);
  });
  it("defaults to FCFA", () => expect(formatMontant(100)).toBe("100 FCFA"));
});

describe("number entry", () => {
  const LIB = "Tarif unitaire";
  it.each([
    ["1 250 000", 1250000],
    [`1${NBSP}250${NNBSP}000`, 1250000],
    ["", ""],
    ["  ", ""],
    ["-", ""],
    ["-300", -300],
    ["999 999 999 999", 999999999999],
    ["0", 0],
  ])("typed %j is stored as %j", (texte, attendu) => {
    expect(lireNombreSaisi(texte, LIB)).toEqual({ valeur: attendu });
  });
  it.each([
    [
      "12,5",
      "Le champ « Tarif unitaire » attend un nombre entier, sans virgule ni point (« 12,5 » refusé).",
    ],
    [
      "1.5",
      "Le champ « Tarif unitaire » attend un nombre entier, sans virgule ni point (« 1.5 » refusé).",
    ],
    [
      "25.000",
      "Le champ « Tarif unitaire » attend un nombre entier, sans virgule ni point (« 25.000 » refusé).",
    ],
    [
      "38O 000",
      "Le champ « Tarif unitaire » n'accepte que des chiffres : « 38O 000 » contient « O ».",
    ],
    ["abc", "Le champ « Tarif unitaire » n'accepte que des chiffres : « abc » contient « a »."],
    ["12-3", "Le champ « Tarif unitaire » n'accepte que des chiffres : « 12-3 » contient « - »."],
    [
      "4 agents",
      "Le champ « Tarif unitaire » n'accepte que des chiffres : « 4 agents » contient « a ».",
    ],
    [
      "1 000 000 000 000",
      `Le champ « Tarif unitaire » ne peut pas dépasser 999${NBSP}999${NBSP}999${NBSP}999.`,
    ],
    [
      "9007199254740993",
      `Le champ « Tarif unitaire » ne peut pas dépasser 999${NBSP}999${NBSP}999${NBSP}999.`,
    ],
  ])("typed %j is refused", (texte, message) => {
    expect(lireNombreSaisi(texte, LIB)).toEqual({ erreur: message });
  });
  it.each([
    ["1,5", "entier", true],
    [12, "entier", false],
    ["", "montant", false],
    ["38O", "montant", true],
    [1e13, "montant", true],
    ["1,5", "texte", false],
  ] as const)("stored %j in a %s field refused: %s", (valeur, type, refuse) => {
    expect(erreurNombre({ libelle: LIB, type }, valeur) !== null).toBe(refuse);
  });
  it.each([
    [1234567, `1${NNBSP}234${NNBSP}567`],
    ["", ""],
    [-1234.9, `-1${NNBSP}234`],
    ["12,7", "12,7"],
    ["1.200", "1.200"],
    ["25.000", "25.000"],
    ["1 250 000", `1${NNBSP}250${NNBSP}000`],
    ["n/a", "n/a"],
    [999, "999"],
  ])("unfocused %j shows %j", (valeur, attendu) => {
    expect(afficherNombreSaisi(valeur)).toBe(attendu);
  });
});

const champ = (libelle: string, type: TypeChamp, cle = "champ", obligatoire = false) => ({
  cle,
  libelle,
  type,
  obligatoire,
});

describe("form label, hint, placeholder and tooltip", () => {
  it.each([
    [champ("Surface (m²)", "entier"), "Surface", "M²"],
    [
      champ("Site client (Banque / Bureau / Commerce)", "texte"),
      "Site client",
      "Banque / Bureau / Commerce",
    ],
    [champ("Cahier des charges & clés", "textarea"), "Cahier des charges &", "Notes facultatives"],
    [champ("Période & bon de commande", "textarea"), "Période & bon", "Notes facultatives"],
    [
      champ("Forfait mensuel HT", "montant"),
      "Forfait mensuel HT (FCFA)",
      "Chiffres uniquement (espaces auto)",
    ],
    [
      champ("Produit / Consommable / Machine", "texte"),
      "Produit / Consommable",
      "Renseigner : produit / consommable",
    ],
    [
      champ("Équipe & Chef d'équipe", "texte"),
      "Équipe & Chef d'équipe",
      "Renseigner : équipe & chef d'équipe",
    ],
    [champ("Durée (heures)", "entier"), "Durée", "Heures"],
    [champ("Prix (FCFA)", "montant"), "Prix (FCFA)", "Chiffres uniquement (espaces auto)"],
    [champ("Code (auto)", "texte"), "Code", "Renseigner : code"],
    [champ("", "texte", "nom_client"), "Nom_client", "Renseigner : nom_client"],
    [champ("montant  net   payé", "texte"), "Montant net payé", "Renseigner : montant net payé"],
    [
      champ("Total facturé", "calcule", "montant_total"),
      "Total facturé (FCFA)",
      "Calcul automatique en temps réel",
    ],
    [
      champ("Marge mensuelle", "calcule", "marge_unitaire"),
      "Marge mensuelle",
      "Calcul automatique en temps réel",
    ],
    [
      champ("Marge en F CFA", "calcule", "marge"),
      "Marge en F CFA (FCFA)",
      "Calcul automatique en temps réel",
    ],
    [champ("État", "statut"), "État", "Choisir une option"],
    [
      champ("Répartition des frais pour", "texte"),
      "Répartition des frais",
      "Renseigner : répartition des frais",
    ],
    [
      champ("Abc defghijklmnopqrstuvwxyz", "texte"),
      "Abc defghijklmnopqrstuvwxyz",
      "Renseigner : abc defghijklmnopqrstuvwxyz",
    ],
  ])("%j", (c, libelle, aide) => {
    const p = presentationChamp(c, "FCFA");
    expect(p.libelle).toBe(libelle);
    expect(p.aide).toBe(aide);
    expect(p.infobulle).toBe(`${c.libelle.trim() || c.cle} — ${aide}`);
  });
  it("uses the organisation currency and marks required fields", () => {
    const p = presentationChamp(champ("Encaissé", "montant", "montant_verse", true), "CDF");
    expect(p.libelle).toBe("Encaissé (CDF)");
    expect(p.libelleAffiche).toBe("Encaissé (CDF) *");
  });
  it.each([
    ["montant", "Ex. 25 000"],
    ["entier", "Ex. 1"],
    ["textarea", "Précisions ou notes (facultatif)"],
    ["texte", "Saisir motif opération"],
  ] as const)("placeholder of a %s field", (type, attendu) => {
    expect(presentationChamp(champ("Motif opération", type)).exemple).toBe(attendu);
  });
  it("every form label of the five modules matches the published table", () => {
    const labels = Object.fromEntries(
      MODULES.map((m) => [m.id, m.champs.map((c) => presentationChamp(c).libelle)]),
    );
    expect(labels.module1).toEqual([
      "Code contrat",
      "Site client",
      "Type de local",
      "Fréquence & horaire",
      "Surface",
      "Coût équipe & produits (FCFA)",
      "Forfait mensuel HT (FCFA)",
      "Marge mensuelle",
      "État contrat",
      "Équipe habituelle",
      "Jours de passage",
      "Cahier des charges &",
    ]);
    expect(labels.module3![1]).toBe("Produit / Consommable");
    expect(labels.module3![6]).toBe("Coût unitaire (FCFA)");
    expect(labels.module3![7]).toBe("Valeur stock");
    expect(labels.module3![10]).toBe("Affectation équipe &");
    expect(labels.module2![6]).toBe("Durée");
    expect(labels.module2![8]).toBe("Note contrôle");
    expect(labels.module2![9]).toBe("Check-list & remise");
    expect(labels.module4).toEqual([
      "N° facture / devis",
      "Date émission",
      "Contrat associé",
      "Société / Banque",
      "Mois / Passages",
      "Tarif unitaire (FCFA)",
      "Total facturé (FCFA)",
      "Encaissé (FCFA)",
      "Reste dû (FCFA)",
      "Règlement",
      "État paiement",
      "Période & bon",
    ]);
    expect(labels.module5![5]).toBe("Entrée caisse (FCFA)");
    expect(labels.module5![8]).toBe("Notes de clôture");
  });
});

describe("amount rules of the computed fields", () => {
  const calcules = MODULES.flatMap((m) => m.champs.filter((c) => c.type === "calcule"));
  it.each([
    ["marge_unitaire", false, false, false],
    ["valeur_stock", true, false, false],
    ["montant_total", true, true, true],
    ["reste_a_payer", true, false, true],
  ])("%s", (cle, affichage, compact, devise) => {
    const c = calcules.find((x) => x.cle === cle)!;
    expect([regleMontantAffichage(c), regleMontantCompact(c), regleDeviseLibelle(c)]).toEqual([
      affichage,
      compact,
      devise,
    ]);
  });
  it("every montant field satisfies the three rules; no other type does", () => {
    for (const c of MODULES.flatMap((m) => m.champs)) {
      if (c.type === "calcule") continue;
      const attendu = c.type === "montant";
      expect([regleMontantAffichage(c), regleMontantCompact(c), regleDeviseLibelle(c)]).toEqual([
        attendu,
        attendu,
        attendu,
      ]);
    }
  });
  it.each([
    ["montant_moyenne", false],
    ["part_pct", false],
    ["solde_avance", true],
  ])("compact rule on key %s", (cle, attendu) => {
    expect(regleMontantCompact({ cle, type: "calcule" })).toBe(attendu);
  });
});

describe("new-record values", () => {
  const maintenant = new Date(2026, 10, 29, 18, 4, 5);
  it.each(MODULES.map((m) => [m.id, m] as const))("%s", (_id, module) => {
    const valeurs = nouvellesValeurs(module, maintenant);
    expect(Object.keys(valeurs)).toEqual(module.champs.map((c) => c.cle));
    for (const c of module.champs) {
      if (c.type === "date") expect(valeurs[c.cle]).toBe("29/11/2026");
      else if (c.deduit) expect(valeurs[c.cle]).toBe(c.deduit(valeursCalculees(module, valeurs)));
      else if (c.options) expect(valeurs[c.cle]).toBe(c.options[0]);
      else if (!c.auto && !c.prefixeCode) expect(valeurs[c.cle]).toBe("");
    }
  });
  it.each([
    [{}, "Facturée / En attente"],
    [{ quantite: 2, prix_unitaire: 100, montant_verse: 0 }, "Facturée / En attente"],
    [{ quantite: 2, prix_unitaire: 100, montant_verse: 50 }, "Acompte reçu"],
    [{ quantite: 2, prix_unitaire: 100, montant_verse: 200 }, "Payée"],
    [{ quantite: 2, prix_unitaire: 100, montant_verse: 300 }, "Payée"],
  ])("a new invoice with %j is %j until a state is picked", (montants, etat) => {
    const facture = moduleParId("module4")!;
    const valeurs = valeursDeduites(facture, {
      ...nouvellesValeurs(facture, maintenant),
      ...montants,
    });
    expect(valeurs.statut).toBe(etat);
    expect(valeursDeduites(facture, valeurs, new Set(["statut"])).statut).toBe(etat);
    const choisi = valeursDeduites(
      facture,
      { ...valeurs, statut: "Relance échéance" },
      new Set(["statut"]),
    );
    expect(choisi.statut).toBe("Relance échéance");
  });
  it("codes carry the prefix, the local year and the next free number", () => {
    const premiers = MODULES.map((m) => nouvellesValeurs(m, maintenant)[m.champs[0]!.cle]);
    expect(premiers).toEqual(["CON", "INT", "STO", "FAC", "CAI"].map((p) => `${p}-2026-0001`));
    const stockes = [{ numero_facture: "FAC-2026-0007" }, { numero_facture: "FAC-2025-0099" }];
    expect(nouvellesValeurs(MODULE_FACTURES, maintenant, stockes).numero_facture).toBe(
      "FAC-2026-0008",
    );
  });
});

describe("computed values", () => {
  it("a later formula sees an earlier result", () => {
    const module: DefinitionModule = {
      ...MODULE_CAISSE,
      champs: [
        { cle: "a", libelle: "A", type: "montant" },
        { cle: "double", libelle: "Double", type: "calcule", calcule: (v) => Number(v.a) * 2 },
        {
          cle: "plus_un",
          libelle: "Plus un",
          type: "calcule",
          calcule: (v) => Number(v.double) + 1,
        },
      ],
    };
    const entree = { a: 5, double: 0 };
    expect(valeursCalculees(module, entree)).toEqual({ a: 5, double: 10, plus_un: 11 });
    expect(entree).toEqual({ a: 5, double: 0 });
  });
  it.each([
    [{ prix_unitaire: 380000, cout_revient: 215000 }, 165000],
    [{ prix_unitaire: 100000, cout_revient: 150000 }, -50000],
    [{ prix_unitaire: "", cout_revient: 1000 }, -1000],
    [{ prix_unitaire: "x" }, 0],
  ])("contract margin of %j is %d", (valeurs, marge) => {
    expect(valeursCalculees(MODULE_CONTRATS, valeurs).marge_unitaire).toBe(marge);
  });
  it.each([
    // text the form refused counts as nothing, never as the decimal it looks like
    [{ quantite: 3, prix_unitaire: 380000, montant_verse: "500.000" }, 1140000, 1140000],
    [{ quantite: 3, prix_unitaire: "380.000", montant_verse: 0 }, 0, 0],
    [{ quantite: "1,5", prix_unitaire: 1000, montant_verse: 0 }, 0, 0],
    [{ quantite: 2, prix_unitaire: "1 000", montant_verse: "500" }, 2000, 1500],
  ])("an invoice typed as %j totals %d and leaves %d due", (saisie, total, reste) => {
    const facture = moduleParId("module4")!;
    const calculees = valeursCalculees(facture, saisie);
    expect(calculees.montant_total).toBe(total);
    expect(calculees.reste_a_payer).toBe(reste);
    expect(calculees.montant_verse).toBe(saisie.montant_verse);
  });
  it("an invoice's state follows what was read, not refused text", () => {
    const facture = moduleParId("module4")!;
    const valeurs = valeursDeduites(facture, {
      ...nouvellesValeurs(facture, new Date(2026, 10, 29)),
      quantite: 2,
      prix_unitaire: 1000,
      montant_verse: "500.000",
    });
    expect(valeurs.statut).toBe("Facturée / En attente");
  });
});

describe("record label", () => {
  it.each([
    [MODULE_STOCKS, { id: "i1", designation: "  ", code_stock: " STO-1 " }, "STO-1"],
    [MODULE_STOCKS, { id: "i1", designation: " Gants ", code_stock: "STO-1" }, "Gants"],
    [
      MODULE_INTERVENTIONS,
      { id: "i2", numero_passage: "", code_contrat: "CTR-LUS-001" },
      "CTR-LUS-001",
    ],
    [MODULE_CAISSE, { id: "i3", numero_piece: "" }, "i3"],
    [MODULE_CONTRATS, { id: "i4", code_contrat: "CTR-LUS-002", site_client: "x" }, "CTR-LUS-002"],
  ])("%#", (module, enregistrement, attendu) => {
    expect(libelleEnregistrement(module, enregistrement)).toBe(attendu);
  });
});

describe("status colour", () => {
  it.each([
    ["Payée", "vert"],
    ["Facturée / En attente", "orange"],
    ["Suspendu", "rouge"],
    ["Devis envoyé", "bleu"],
    ["Annulée", "rouge"],
    ["Archivé", "gris"],
    ["Contrat actif", "vert"],
    ["Stock bas", "orange"],
    ["Contrôlée & Conforme", "bleu"],
    ["Justificatif manquant", "bleu"],
    ["", "bleu"],
  ])("%s is %s", (statut, couleur) => {
    expect(couleurStatut(statut)).toBe(couleur);
  });
  it("every status option has the colour of the published table", () => {
    const vus = MODULES.map((m) =>
      m.champs.find((c) => c.type === "statut")!.options!.map((o) => couleurStatut(o)),
    );
    expect(vus).toEqual([
      ["vert", "bleu", "bleu", "rouge"],
      ["bleu", "orange", "orange", "bleu"],
      ["bleu", "orange", "bleu", "bleu"],
      ["vert", "orange", "bleu", "bleu"],
      ["vert", "orange", "bleu"],
    ]);
  });
});
