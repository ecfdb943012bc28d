import { describe, expect, it } from "vitest";
import {
  MODULES,
  MODULE_CONTRATS,
  MODULE_FACTURES,
  MODULE_INTERVENTIONS,
} from "../modele/definitions";
import { libelleEnregistrement, valeursCalculees, type Valeurs } from "../modele/modele";
import {
  MemoireListes,
  basculerToutSelectionner,
  basculerTri,
  colonnesTelephone,
  dansEspaceDonnees,
  enregistrementsAffiches,
  etatListeInitial,
  indicateursListe,
  ligneCompte,
  lignesDeTable,
  ligneTotalTelephone,
  normaliser,
  parModificationDecroissante,
  preparerRecherche,
  repondA,
  texteRecherche,
  titreCourt,
  titresVue,
  toutEstSelectionne,
  trier,
} from "./liste";

const factures = MODULE_FACTURES.exemples.map((e, i) => ({
  ...valeursCalculees(MODULE_FACTURES, e),
  id: `f${i + 1}`,
  cree_le: `2026-11-29T10:0${i}:00.000Z`,
  modifie_le: `2026-11-29T10:0${i}:00.000Z`,
  est_exemple: true,
}));

const etat = (partiel: Partial<ReturnType<typeof etatListeInitial>> = {}) => ({
  ...etatListeInitial(MODULE_FACTURES),
  triColonne: null,
  ...partiel,
});

describe("phone columns and short headings", () => {
  const ATTENDU: Record<string, string[]> = {
    module1: [
      "code_contrat Code contrat left",
      "site_client Site client left",
      "cout_revient Coût right $",
    ],
    module2: [
      "numero_passage Réf. left",
      "date_intervention Date center",
      "equipe_affectee Équipe left",
    ],
    module3: [
      "code_stock Code stock left",
      "designation Produit left",
      "prix_unitaire Coût unitaire right $",
    ],
    module4: [
      "numero_facture Réf. left",
      "date_facture Date center",
      "montant_total Total facturé right $",
    ],
    module5: [
      "numero_piece Réf. left",
      "date_operation Date center",
      "montant_entree Entrée caisse right $",
    ],
  };
  it.each(MODULES.map((m) => [m.id, m] as const))("%s", (id, module) => {
    const colonnes = colonnesTelephone(module).map(
      (c) => `${c.cle} ${c.titre} ${c.alignement}${c.estMontant ? " $" : ""}`,
    );
    expect(colonnes).toEqual(ATTENDU[id]);
  });

  it("puts the status last and keeps room for it", () => {
    const module = {
      ...MODULE_CONTRATS,
      colonnes: ["statut", "code_contrat", "site_client", "type_local", "prix_unitaire"],
    };
    expect(colonnesTelephone(module).map((c) => c.cle)).toEqual([
      "code_contrat",
      "prix_unitaire",
      "statut",
    ]);
  });

  it.each([
    ["Numéro de pièce", "Réf."],
    ["Référence n° client", "Réf."],
    ["Date passage", "Date"],
    ["Surface (m²)", "Surface"],
    ["Commentaire très long du chef", "Commentaire"],
    ["Extraordinairement long titre", "Extraordinai"],
  ])("%s gives %s", (libelle, titre) => {
    expect(titreCourt(libelle)).toBe(titre);
  });
});

describe("search, filter and sort", () => {
  it("searches without accents or case, over system fields too", () => {
    const affiches = enregistrementsAffiches(
      MODULE_FACTURES,
      factures,
      etat({ recherche: " REGLEMENT " }),
    );
    expect(affiches).toEqual([]);
    const avec = [...factures, { ...factures[0]!, id: "f9", observations: "Règlement reçu" }];
    expect(
      enregistrementsAffiches(MODULE_FACTURES, avec, etat({ recherche: "reglement" })).map(
        (e) => e.id,
      ),
    ).toEqual(["f9"]);
    expect(
      enregistrementsAffiches(MODULE_FACTURES, avec, etat({ recherche: "f2" })).map((e) => e.id),
    ).toEqual(["f2"]);
    expect(
      enregistrementsAffiches(MODULE_FACTURES, avec, etat({ recherche: "2026-11-29T10:02" })).map(
        (e) => e.id,
      ),
    ).toEqual(["f3"]);
    expect(normaliser("  Été À Noël ")).toBe("ete a noel");
  });

  it.each([
    ["words in any order", "centrale agence", true],
    ["hyphens and punctuation ignored", "ctr lus 001", true],
    ["the code as written", "CTR-LUS-001", true],
    ["a hyphen typed for a space", "agence-bancaire", true],
    ["an amount as shown", "260 000", true],
    ["an amount with no-break spaces", "260\u202f000", true],
    ["an amount as stored", "260000", true],
    ["accents and case", "CENTRALE Élysée", false],
    ["a word that is not there", "agence zzz", false],
    ["another amount", "260 001", false],
    ["words of a term kept together", "bancaire-agence", false],
  ])("%s: %j found %s", (_cas, recherche, trouve) => {
    const contrat: Valeurs = {
      id: "c1",
      code_contrat: "CTR-LUS-001",
      site_client: "Agence Bancaire Centrale",
      prix_unitaire: 260000,
    };
    expect(repondA(contrat, recherche)).toBe(trouve);
  });

  it("finds everything the plain text search found", () => {
    for (const e of factures) {
      const tout = texteRecherche(e);
      for (let i = 0; i + 5 <= tout.length; i += 7) {
        expect(repondA(e, tout.slice(i, i + 5))).toBe(true);
      }
    }
  });

  it("filters on the status text, TOUS keeps all", () => {
    expect(
      enregistrementsAffiches(MODULE_FACTURES, factures, etat({ filtreStatut: "Payée" })).map(
        (e) => e.id,
      ),
    ).toEqual(["f1", "f3"]);
    expect(enregistrementsAffiches(MODULE_FACTURES, factures, etat()).length).toBe(3);
    expect(
      enregistrementsAffiches(
        MODULE_FACTURES,
        factures,
        etat({ filtreStatut: "Payée", recherche: "zzz" }),
      ),
    ).toEqual([]);
  });

  it("sorts dates by year-month-day", () => {
    const lignes = [
      { id: "a", date_intervention: "05/01/2026" },
      { id: "b", date_intervention: "20/11/2025" },
      { id: "c", date_intervention: "" },
    ];
    const asc = enregistrementsAffiches(MODULE_INTERVENTIONS, lignes, {
      ...etatListeInitial(MODULE_INTERVENTIONS),
      triSens: "asc",
    });
    expect(asc.map((e) => e.id)).toEqual(["c", "b", "a"]);
  });

  it("sorts amounts and integers as numbers, empty as 0", () => {
    const lignes = [
      { id: "a", montant_total: 1000, quantite: "12" },
      { id: "b", montant_total: 200, quantite: 3 },
      { id: "c", montant_total: "", quantite: "" },
    ];
    expect(
      enregistrementsAffiches(
        MODULE_FACTURES,
        lignes,
        etat({ triColonne: "montant_total", triSens: "asc" }),
      ).map((e) => e.id),
    ).toEqual(["c", "b", "a"]);
    expect(
      enregistrementsAffiches(
        MODULE_FACTURES,
        lignes,
        etat({ triColonne: "quantite", triSens: "desc" }),
      ).map((e) => e.id),
    ).toEqual(["a", "b", "c"]);
  });

  it("sorts text with French collation and keeps equal records in loaded order", () => {
    const lignes = [
      { id: "1", nom_client: "Zèbre" },
      { id: "2", nom_client: "école" },
      { id: "3", nom_client: "Ecole" },
      { id: "4", nom_client: "Banque" },
      { id: "5", nom_client: "école" },
    ];
    const tri = enregistrementsAffiches(
      MODULE_FACTURES,
      lignes,
      etat({ triColonne: "nom_client", triSens: "asc" }),
    );
    expect(tri.map((e) => e.id)).toEqual(["4", "3", "2", "5", "1"]);
    const inverse = enregistrementsAffiches(
      MODULE_FACTURES,
      lignes,
      etat({ triColonne: "nom_client", triSens: "desc" }),
    );
    expect(inverse.map((e) => e.id)).toEqual(["1", "2", "5", "3", "4"]);
  });

  it("heading clicks switch direction or start ascending", () => {
    expect(basculerTri({ triColonne: "a", triSens: "asc" }, "a")).toEqual({
      triColonne: "a",
      triSens: "desc",
    });
    expect(basculerTri({ triColonne: "a", triSens: "desc" }, "b")).toEqual({
      triColonne: "b",
      triSens: "asc",
    });
  });

  it("orders loaded records newest change first and keeps the data space", () => {
    const lignes = [
      { id: "a", modifie_le: "2026-01-01T00:00:00.000Z" },
      { id: "b", modifie_le: "2026-03-01T00:00:00.000Z", est_formation: true },
      { id: "c", modifie_le: "2026-02-01T00:00:00.000Z" },
    ];
    expect(parModificationDecroissante(lignes).map((e) => e.id)).toEqual(["b", "c", "a"]);
    expect(dansEspaceDonnees(lignes, false).map((e) => e.id)).toEqual(["a", "c"]);
    expect(dansEspaceDonnees(lignes, true).map((e) => e.id)).toEqual(["b"]);
  });
});

describe("count line, indicators, selection, total line", () => {
  it("counts, marks examples and read-only", () => {
    expect(ligneCompte([], true)).toBe("0 élément");
    expect(ligneCompte(factures.slice(0, 1), true)).toBe("1 élément (exemples)");
    expect(ligneCompte([...factures, { id: "x" }], false)).toBe("4 éléments · Lecture seule");
  });

  it("computes indicators on real records when there are any", () => {
    const texte = (l: Valeurs[]) =>
      indicateursListe(MODULE_FACTURES, l, "FCFA").map((i) => i.texte);
    expect(texte(factures)).toEqual(["875\u00a0000 FCFA", "125\u00a0000 FCFA", "2", "3"]);
    const reel = {
      ...valeursCalculees(MODULE_FACTURES, { quantite: 2, prix_unitaire: 1000, statut: "Payée" }),
      id: "r",
    };
    expect(texte([...factures, reel])).toEqual(["2\u00a0000 FCFA", "2\u00a0000 FCFA", "1", "1"]);
  });

  it("select all follows the displayed records; the selection keeps hidden ids", () => {
    const tous = basculerToutSelectionner(new Set(), factures);
    expect([...tous]).toEqual(["f1", "f2", "f3"]);
    expect(toutEstSelectionne(tous, factures)).toBe(true);
    expect(basculerToutSelectionner(tous, factures).size).toBe(0);
    const filtres = factures.slice(0, 2);
    expect(toutEstSelectionne(tous, filtres)).toBe(false);
    expect([...basculerToutSelectionner(tous, filtres)]).toEqual(["f1", "f2"]);
    expect(toutEstSelectionne(new Set(), [])).toBe(false);
  });

  it("sums finite amounts in the phone total line", () => {
    const colonnes = colonnesTelephone(MODULE_FACTURES);
    expect(ligneTotalTelephone(colonnes, factures, "FCFA")).toEqual([
      "Total (3)",
      "",
      "875\u00a0000 FCFA",
    ]);
    expect(
      ligneTotalTelephone(colonnes, [{ montant_total: "abc" }, { montant_total: 10.004 }], "FCFA"),
    ).toEqual(["Total (2)", "", "10 FCFA"]);
    expect(ligneTotalTelephone(colonnes, [], "FCFA")).toBeNull();
    expect(
      ligneTotalTelephone(colonnesTelephone(MODULE_INTERVENTIONS), factures, "FCFA"),
    ).toBeNull();
  });

  it("remembers the list state per module", () => {
    const memoire = new MemoireListes();
    expect(memoire.lire(MODULE_FACTURES)).toEqual({
      recherche: "",
      filtreStatut: "TOUS",
      triColonne: "date_facture",
      triSens: "desc",
      scrollY: 0,
    });
    memoire.ecrire("module4", { ...memoire.lire(MODULE_FACTURES), recherche: "fac", scrollY: 120 });
    expect(memoire.lire(MODULE_FACTURES).recherche).toBe("fac");
    expect(memoire.lire(MODULE_CONTRATS).recherche).toBe("");
  });
});

describe("view titles", () => {
  it.each([
    [
      "liste",
      false,
      "Contrats, sites pros et barèmes d'entretien",
      "Contrats, sites pros et barèmes d'entretien",
    ],
    ["fiche", false, "Fiche — Contrat / Site pro", "Fiche · Contrat / Site pro"],
    ["formulaire", false, "Nouveau — Contrat / Site pro", "Nouveau · Contrat / Site pro"],
    ["formulaire", true, "Modifier — Contrat / Site pro", "Modifier · Contrat / Site pro"],
  ] as const)("%s (edit %s)", (vue, edition, coque, barre) => {
    expect(titresVue(MODULE_CONTRATS, vue, edition)).toEqual({ coque, barre });
  });
});

describe("a stored value of the wrong shape", () => {
  it.each(MODULES.map((m) => [m.table, m] as const))(
    "never breaks the list of %s, and the rest of the record stays",
    (_table, module) => {
      const bizarre: Valeurs = { id: "b", modifie_le: "2026-01-02T00:00:00.000Z", note: "gardée" };
      for (const c of module.champs) bizarre[c.cle] = { toString: "x" };
      bizarre.liste = ["=1"];
      const sain = { ...module.exemples[0], id: "s", modifie_le: "2026-01-01T00:00:00.000Z" };
      const lignes = lignesDeTable([bizarre, sain], false);
      expect(lignes[1]).toBe(sain);
      expect(lignes[0]).toMatchObject({ id: "b", note: "gardée", liste: "" });
      for (const colonne of module.colonnes) {
        expect(trier(module, lignes, colonne, "asc").map((e) => e.id)).toHaveLength(2);
      }
      expect(enregistrementsAffiches(module, lignes, etatListeInitial(module))).toHaveLength(2);
      expect(lignes.filter((e) => repondA(e, "gardée")).map((e) => e.id)).toEqual(["b"]);
      // Every indicator is worked out; one shown only while it holds counts as the records say.
      const attendus = module.indicateurs.filter((i) => !i.visible || i.visible(lignes));
      expect(indicateursListe(module, lignes, "FCFA").length).toBe(attendus.length);
      expect(libelleEnregistrement(module, lignes[0]!)).toEqual(expect.any(String));
    },
  );
});

describe("search words worked out ahead", () => {
  it("are built a slice at a time, kept per record, and stop when told", async () => {
    // a record is never changed in place: a changed one that still answers its
    // old words shows those words were kept
    const lignes = [1, 2, 3].map((n) => ({ id: `r${n}`, site_client: `Agence Plateau ${n}` }));
    let pauses = 0;
    await preparerRecherche(
      lignes,
      () => pauses > 2,
      async () => void pauses++,
      0,
    );
    expect(pauses).toBe(3); // one record a slice with no time to spare, the third never reached
    for (const l of lignes) l.site_client = "Siège Poto-Poto";
    expect(lignes.map((l) => repondA(l, "plateau agence"))).toEqual([true, true, false]);
    expect(repondA(lignes[2]!, "poto siege")).toBe(true);
    const toutes = [{ id: "a", nom: "Clinique du Fleuve" }];
    let n = 0;
    await preparerRecherche(
      toutes,
      () => false,
      async () => void n++,
    );
    expect(n).toBe(1);
  });
});
