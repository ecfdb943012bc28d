import { describe, expect, it } from "vitest";
import {
  MODULE_CONTRATS,
  MODULE_FACTURES,
  MODULE_INTERVENTIONS,
  MODULE_STOCKS,
} from "../modele/definitions";
import { stockageMemoire, stockageGarde } from "../platform/stockage";
import { SAISIES_REFUSEES } from "./saisiesRefusees";
import { valeursCalculees } from "../modele/modele";
import {
  appliquerTarifReference,
  champsChoisis,
  champsCreationRapide,
  cleBrouillon,
  ecrireBrouillon,
  effacerBrouillon,
  enregistrementDuFormulaire,
  lireBrouillon,
  validerCreationRapide,
  validerFormulaire,
  valeursEdition,
  valeursNouveauFormulaire,
} from "./formulaire";

const maintenant = new Date(2026, 10, 29, 10, 0, 0, 1234);

describe("drafts", () => {
  it("are kept per module and data space", () => {
    expect(cleBrouillon("module1", false)).toBe("korvel-draft-module1-op");
    expect(cleBrouillon("module1", true)).toBe("korvel-draft-module1-form");
    const stockage = stockageMemoire();
    ecrireBrouillon(stockage, "module1", false, { site_client: "Banque" });
    expect(lireBrouillon(stockage, "module1", false)).toEqual({ site_client: "Banque" });
    expect(lireBrouillon(stockage, "module1", true)).toBeNull();
    effacerBrouillon(stockage, "module1", false);
    expect(lireBrouillon(stockage, "module1", false)).toBeNull();
  });

  it("unreadable JSON or storage counts as nothing", () => {
    expect(
      lireBrouillon(stockageMemoire({ "korvel-draft-module1-op": "{x" }), "module1", false),
    ).toBeNull();
    expect(
      lireBrouillon(stockageMemoire({ "korvel-draft-module1-op": "[]" }), "module1", false),
    ).toBeNull();
    const casse = stockageGarde(() => {
      throw new Error("refusé");
    });
    expect(lireBrouillon(casse, "module1", false)).toBeNull();
    expect(() => ecrireBrouillon(casse, "module1", false, {})).not.toThrow();
  });

  it("a new form takes the draft, and new-record values where it is empty", () => {
    const v = valeursNouveauFormulaire(
      MODULE_CONTRATS,
      { site_client: "Banque", code_contrat: "CON-2026-0001", statut: "" },
      maintenant,
    );
    expect(v.site_client).toBe("Banque");
    expect(v.code_contrat).toBe("CON-2026-0001");
    expect(v.statut).toBe("Contrat actif");
    expect(
      valeursNouveauFormulaire(MODULE_CONTRATS, null, maintenant, [
        { code_contrat: "CON-2026-0041" },
      ]).code_contrat,
    ).toBe("CON-2026-0042");
  });

  it.each([
    // the draft's code was taken meanwhile (quick creation, an import, a sync)
    [[{ id: "a", code_contrat: "CON-2026-0001" }], "CON-2026-0002"],
    [[{ id: "a", code_contrat: " con-2026-0001 " }], "CON-2026-0002"],
    // still free: the draft keeps it
    [[{ id: "a", code_contrat: "CON-2026-0007" }], "CON-2026-0001"],
  ])("a draft's code against the stored %j becomes %s", (existants, code) => {
    const v = valeursNouveauFormulaire(
      MODULE_CONTRATS,
      { site_client: "Pharmacie du Port", code_contrat: "CON-2026-0001" },
      maintenant,
      existants,
    );
    expect(v.code_contrat).toBe(code);
    expect(v.site_client).toBe("Pharmacie du Port");
  });

  it("an edit form takes each field and the id", () => {
    const v = valeursEdition(MODULE_STOCKS, {
      id: "x",
      designation: "Seau",
      quantite_stock: 4,
      autre: 1,
    });
    expect(v.id).toBe("x");
    expect(v.designation).toBe("Seau");
    expect(v.code_stock).toBe("");
    expect("autre" in v).toBe(false);
  });
});

describe("contract rate copied into an invoice", () => {
  const contrats = MODULE_CONTRATS.exemples.map((e, i) => ({ ...e, id: `c${i}` }));
  const champ = MODULE_FACTURES.champs.find((c) => c.cle === "code_contrat")!;

  it("copies the rate of the named contract", () => {
    const v = appliquerTarifReference(
      MODULE_FACTURES,
      { code_contrat: " CTR-LUS-002 ", prix_unitaire: "", quantite: 2 },
      champ,
      contrats,
      MODULE_CONTRATS,
    );
    expect(v.prix_unitaire).toBe(275000);
    expect(valeursCalculees(MODULE_FACTURES, v).montant_total).toBe(550000);
  });

  it("leaves the rate alone for an unknown code, an empty rate, or a module without rate", () => {
    const v = { code_contrat: "CTR-XXX", prix_unitaire: 5 };
    expect(appliquerTarifReference(MODULE_FACTURES, v, champ, contrats, MODULE_CONTRATS)).toBe(v);
    const sansTarif = [{ id: "z", code_contrat: "CTR-Z", prix_unitaire: "" }];
    const w = { code_contrat: "CTR-Z", prix_unitaire: 5 };
    expect(appliquerTarifReference(MODULE_FACTURES, w, champ, sansTarif, MODULE_CONTRATS)).toBe(w);
    const champ2 = MODULE_INTERVENTIONS.champs.find((c) => c.cle === "code_contrat")!;
    const x = { code_contrat: "CTR-LUS-001" };
    expect(
      appliquerTarifReference(MODULE_INTERVENTIONS, x, champ2, contrats, MODULE_CONTRATS),
    ).toEqual(x);
  });
});

describe("validation", () => {
  it("refuses an empty required field with its label", () => {
    const v = valeursCalculees(MODULE_INTERVENTIONS, {
      ...valeursNouveauFormulaire(MODULE_INTERVENTIONS, null, maintenant),
      code_contrat: "  ",
    });
    const erreurs = validerFormulaire(MODULE_INTERVENTIONS, v);
    expect(erreurs.code_contrat).toBe("Le champ « Site client » est obligatoire.");
  });

  it("refuses a negative amount and an impossible date", () => {
    const base = { ...MODULE_STOCKS.exemples[0], prix_unitaire: -300, date_maj: "31/02/2026" };
    const erreurs = validerFormulaire(MODULE_STOCKS, valeursCalculees(MODULE_STOCKS, base));
    expect(erreurs).toEqual({
      prix_unitaire: "Le champ « Coût unitaire » ne peut pas être négatif.",
      date_maj: "La date 31/02/2026 n'existe pas dans le calendrier.",
    });
  });

  it("refuses a code another record already carries, naming the field", () => {
    const stockes = [{ id: "f1", numero_facture: "FAC-2026-0004" }];
    const v = valeursCalculees(MODULE_FACTURES, {
      ...MODULE_FACTURES.exemples[1],
      numero_facture: " FAC-2026-0004",
    });
    expect(validerFormulaire(MODULE_FACTURES, v, stockes, null)).toEqual({
      numero_facture:
        "Le champ « N° facture / devis » doit être unique : « FAC-2026-0004 » est déjà utilisé par une autre fiche.",
    });
    expect(validerFormulaire(MODULE_FACTURES, v, stockes, "f1")).toEqual({});
  });

  it.each<readonly [string, string | number, string]>([
    ...SAISIES_REFUSEES,
    // a number already read, past the ceiling
    [
      "montant_verse",
      5e15,
      "Le champ « Encaissé » ne peut pas dépasser 999\u00a0999\u00a0999\u00a0999.",
    ],
  ])("refuses %s holding %j, in the form and in quick creation", (cle, valeur, message) => {
    const v = valeursCalculees(MODULE_FACTURES, { ...MODULE_FACTURES.exemples[1], [cle]: valeur });
    expect(validerFormulaire(MODULE_FACTURES, v)).toEqual({ [cle]: message });
    expect(validerCreationRapide(MODULE_FACTURES, v)).toBe(message);
  });

  it("accepts a complete record", () => {
    const v = valeursCalculees(MODULE_FACTURES, { ...MODULE_FACTURES.exemples[1] });
    expect(validerFormulaire(MODULE_FACTURES, v)).toEqual({});
  });

  it("the saved record is computed, never an example, with the id only when editing", () => {
    const r = enregistrementDuFormulaire(
      MODULE_FACTURES,
      { id: "f1", quantite: 2, prix_unitaire: 10, montant_verse: 5 },
      "f1",
    );
    expect(r).toMatchObject({ id: "f1", montant_total: 20, reste_a_payer: 15, est_exemple: false });
    expect("id" in enregistrementDuFormulaire(MODULE_FACTURES, { quantite: 1 }, null)).toBe(false);
  });
});

describe("deduced payment state", () => {
  const neuve = () => valeursNouveauFormulaire(MODULE_FACTURES, null, maintenant);
  it.each([
    ["a new form", neuve(), false, []],
    ["an edit", { ...neuve(), statut: "Payée" }, true, ["statut"]],
    ["a draft whose state follows its amounts", { ...neuve(), montant_verse: 0 }, false, []],
    [
      "a draft holding a picked state",
      { ...neuve(), statut: "Relance échéance" },
      false,
      ["statut"],
    ],
  ])("%s counts as picked: %j", (_cas, valeurs, edition, attendus) => {
    expect([...champsChoisis(MODULE_FACTURES, valeurs, edition)]).toEqual(attendus);
  });
});

describe("quick creation", () => {
  it("shows the first six fields, then every other required field", () => {
    expect(champsCreationRapide(MODULE_CONTRATS).map((c) => c.cle)).toEqual([
      "code_contrat",
      "site_client",
      "type_local",
      "frequence_creneau",
      "surface_m2",
      "cout_revient",
      "prix_unitaire",
      "statut",
    ]);
  });

  it("reports only the first error, dates prefixed by their label", () => {
    const v = valeursNouveauFormulaire(MODULE_CONTRATS, null, maintenant);
    expect(validerCreationRapide(MODULE_CONTRATS, v)).toBe(
      "Le champ « Site client (Banque / Bureau / Commerce) » est obligatoire.",
    );
    const w = {
      ...valeursNouveauFormulaire(MODULE_STOCKS, null, maintenant),
      designation: "Seau",
      quantite_stock: 1,
      seuil_alerte: 1,
      prix_unitaire: -3,
      date_maj: "32/01/2026",
    };
    expect(validerCreationRapide(MODULE_STOCKS, w)).toBe(
      "Date inventaire : La date 32/01/2026 n'existe pas dans le calendrier.",
    );
    const stockes = [{ id: "c", code_contrat: "CON-2026-0001" }];
    const x = { ...v, site_client: "Banque", code_contrat: "CON-2026-0001" };
    expect(validerCreationRapide(MODULE_CONTRATS, x, stockes)).toBe(
      "Le champ « Code contrat » doit être unique : « CON-2026-0001 » est déjà utilisé par une autre fiche.",
    );
    expect(validerCreationRapide(MODULE_CONTRATS, x)).toBe(
      "Le champ « Surface (m²) » est obligatoire.",
    );
  });
});
