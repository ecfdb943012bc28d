import { describe, expect, it } from "vitest";
import {
  MODULE_CONTRATS,
  MODULE_FACTURES,
  MODULE_INTERVENTIONS,
  MODULES,
} from "../modele/definitions";
import type { Champ, DefinitionModule, Valeurs } from "../modele/modele";
import { identiteParDefaut } from "../store/identite";
import { LIGNE_EN_TETE } from "./alignement";
import {
  avecExtensionPdf,
  colonnesListe,
  composerFiche,
  composerFicheVierge,
  composerListe,
  nomFichierDocument,
  nomFichierVierge,
  referenceEnregistrement,
  titreEtat,
  titreSelection,
  type SourceAlignement,
} from "./description";

const identite = identiteParDefaut();
const maintenant = new Date(2026, 11, 1, 10, 0, 0);
const NBSP = "\u00a0";

const contrat = (n: number, extra: Valeurs = {}): Valeurs => ({
  ...MODULE_CONTRATS.exemples[0],
  id: `00000000-aaaa-bbbb-cccc-00000000000${n}`,
  code_contrat: `CTR-${n}`,
  cout_revient: 100000 * n,
  prix_unitaire: 200000 * n,
  marge_unitaire: 100000 * n,
  ...extra,
});

const champ = (cle: string, type: Champ["type"] = "texte"): Champ => ({ cle, libelle: cle, type });

/** A module with more list columns than any page holds. */
const moduleLarge: DefinitionModule = {
  ...MODULE_CONTRATS,
  id: "module9",
  champs: [
    ...["a", "b", "c", "d", "e", "f", "g"].map((c) => champ(c)),
    champ("notes", "textarea"),
    champ("h"),
    champ("i"),
    champ("j"),
  ],
  colonnes: ["a", "b", "c", "d", "e", "f", "g"],
};

describe("record sheet", () => {
  it("portrait: one row per field with the two headings and widths", () => {
    const d = composerFiche(MODULE_CONTRATS, contrat(1), {
      identite,
      orientation: "portrait",
      maintenant,
    });
    expect(d.titre).toBe("Contrat / Site pro");
    expect(d.reference).toBe("CTR-1");
    expect(d.dateDocument).toBe("01/12/2026");
    expect(d.entetes).toEqual(["Rubrique", "Information enregistrée"]);
    expect(d.largeursColonnes).toEqual(["34%", "66%"]);
    expect(d.lignes).toHaveLength(MODULE_CONTRATS.champs.length);
    expect(d.lignes[0]).toEqual(["Code contrat", "CTR-1"]);
    expect(d.lignes[5]).toEqual(["Coût équipe & produits", `100${NBSP}000 FCFA`]);
    expect(d.signable).toBe(true);
    expect(d.densiteTableau).toBe("normal");
    expect(d.alignements).toEqual(["left", "left"]);
  });

  it("landscape: pairs side by side, the last row padded with an empty pair", () => {
    const module7 = { ...MODULE_CONTRATS, champs: MODULE_CONTRATS.champs.slice(0, 7) };
    const d = composerFiche(module7, contrat(2), { identite, orientation: "landscape" });
    expect(d.entetes).toEqual(["Rubrique", "Information", "Rubrique", "Information"]);
    expect(d.largeursColonnes).toEqual(["19%", "31%", "19%", "31%"]);
    expect(d.lignes).toHaveLength(4);
    expect(d.lignes[0]).toEqual(["Code contrat", "CTR-2", "Surface (m²)", "420"]);
    expect(d.lignes[3]!.slice(2)).toEqual(["", ""]);
    expect(d.lignes[3]![0]).toBe("Fréquence & horaire");
  });

  it("empty values show a dash, money values that are not numbers show zero", () => {
    const d = composerFiche(
      MODULE_CONTRATS,
      contrat(1, { site_client: "   ", prix_unitaire: "abc" }),
      { identite, orientation: "portrait" },
    );
    expect(d.lignes[1]).toEqual(["Site client (Banque / Bureau / Commerce)", "—"]);
    expect(d.lignes[6]![1]).toBe("0 FCFA");
  });
});

describe("reference", () => {
  it("is the first list column, else the first 8 characters of the id", () => {
    expect(referenceEnregistrement(MODULE_CONTRATS, contrat(3))).toBe("CTR-3");
    expect(referenceEnregistrement(MODULE_CONTRATS, contrat(3, { code_contrat: "" }))).toBe(
      "00000000",
    );
    expect(referenceEnregistrement(MODULE_CONTRATS, { id: "abcdef123456" })).toBe("abcdef12");
  });

  it("a one-record list has a reference and no totals; two records have totals", () => {
    const un = composerListe(MODULE_CONTRATS, [contrat(1)], {
      identite,
      orientation: "landscape",
      titre: "x",
    });
    expect(un.reference).toBe("CTR-1");
    expect(un.ligneTotaux).toBeUndefined();
    const deux = composerListe(MODULE_CONTRATS, [contrat(1), contrat(2)], {
      identite,
      orientation: "landscape",
      titre: "x",
    });
    expect(deux.reference).toBeUndefined();
    expect(deux.ligneTotaux).toBeDefined();
  });
});

describe("list", () => {
  it("portrait keeps the module's list columns, cut to 6", () => {
    expect(colonnesListe(MODULE_CONTRATS, "portrait")).toEqual([...MODULE_CONTRATS.colonnes]);
    expect(colonnesListe(moduleLarge, "portrait")).toEqual(["a", "b", "c", "d", "e", "f"]);
  });

  it("landscape adds further non-textarea fields up to 9", () => {
    expect(colonnesListe(MODULE_CONTRATS, "landscape")).toEqual([
      ...MODULE_CONTRATS.colonnes,
      "frequence_creneau",
      "surface_m2",
      "statut",
    ]);
    expect(colonnesListe(moduleLarge, "landscape")).toEqual([
      "a",
      "b",
      "c",
      "d",
      "e",
      "f",
      "g",
      "h",
      "i",
    ]);
    for (const module of MODULES) {
      const cles = colonnesListe(module, "landscape");
      expect(cles.length).toBeLessThanOrEqual(9);
      expect(new Set(cles).size).toBe(cles.length);
      expect(cles.some((c) => module.champs.find((f) => f.cle === c)?.type === "textarea")).toBe(
        false,
      );
    }
  });

  it("headings are field labels (the key when no field matches), cells are texts", () => {
    const module = { ...MODULE_CONTRATS, colonnes: ["code_contrat", "inconnu", "prix_unitaire"] };
    const d = composerListe(module, [contrat(1, { inconnu: undefined, surface_m2: 5 })], {
      identite,
      orientation: "portrait",
      titre: titreEtat(module),
    });
    expect(d.entetes).toEqual(["Code contrat", "inconnu", "Forfait mensuel HT"]);
    expect(d.lignes[0]).toEqual(["CTR-1", "", `200${NBSP}000 FCFA`]);
    expect(d.titre).toBe("État — Contrats, sites pros et barèmes d'entretien");
    expect(titreSelection(module)).toBe("Contrats, sites pros et barèmes d'entretien — Sélection");
  });

  it("totals count the records and sum the money columns; a margin is not a money column", () => {
    const d = composerListe(
      MODULE_CONTRATS,
      [contrat(1), contrat(2), contrat(3, { prix_unitaire: "n/a" })],
      { identite: { ...identite, devise: "CDF" }, orientation: "portrait", titre: "x" },
    );
    expect(d.ligneTotaux).toEqual([
      "TOTAL (3)",
      "",
      "",
      `600${NBSP}000 CDF`,
      `600${NBSP}000 CDF`,
      "",
    ]);
  });

  it("no money column: no totals row whatever the length", () => {
    const rows = Array.from({ length: 30 }, (_, i) => ({ id: `i${i}`, numero_passage: `P${i}` }));
    const d = composerListe(MODULE_INTERVENTIONS, rows, {
      identite,
      orientation: "landscape",
      titre: "x",
    });
    expect(d.ligneTotaux).toBeUndefined();
  });

  it("takes the tuned alignments: heading triples, cell triples, column list and density", () => {
    const vus: string[] = [];
    const alignement: SourceAlignement = {
      densite: "confort",
      effectif(idLigne, cle, type) {
        vus.push(`${idLigne}:${cle}:${type}`);
        if (idLigne === LIGNE_EN_TETE) return { h: type === "montant" ? "right" : "center" };
        return { h: "left", v: "top", pad: "compact" };
      },
    };
    const d = composerListe(MODULE_FACTURES, [{ id: "r1" }, { id: "r2" }], {
      identite,
      orientation: "portrait",
      titre: "x",
      alignement,
    });
    expect(d.densiteTableau).toBe("confort");
    expect(d.alignementsEntetes).toHaveLength(6);
    expect(d.alignements).toEqual(["center", "center", "center", "center", "center", "center"]);
    expect(d.alignementsCellules?.[1]?.[0]).toEqual({ h: "left", v: "top", pad: "compact" });
    expect(vus).toContain("__header__:montant_total:calcule");
    expect(vus).toContain("r2:quantite:entier");
  });

  it("without tuned alignments, amounts align right and codes centre", () => {
    const d = composerListe(MODULE_FACTURES, [{ id: "r1" }], {
      identite,
      orientation: "portrait",
      titre: "x",
    });
    expect(d.alignements).toEqual(["center", "center", "center", "left", "right", "right"]);
    expect(d.densiteTableau).toBe("normal");
  });
});

describe("blank form", () => {
  it("portrait: Repère, 5 non-computed fields, Reporté, Réf. app; 12 numbered rows", () => {
    const d = composerFicheVierge(MODULE_FACTURES, {
      identite,
      orientation: "portrait",
      maintenant,
    });
    expect(d.entetes).toEqual([
      "Repère",
      "N° facture / devis",
      "Date émission",
      "Contrat associé",
      "Société / Banque cliente",
      "Mois / Passages",
      "Reporté",
      "Réf. app",
    ]);
    expect(d.lignes).toHaveLength(12);
    expect(d.lignes[0]).toEqual(["1", "", "", "", "", "", "[ ]", ""]);
    expect(d.lignes[11]![0]).toBe("12");
    expect(d.titre).toBe(
      "Fiche de saisie vierge — Facturation mensuelle, devis et encaissements clients",
    );
    expect(d.reference).toBeUndefined();
    expect(d.signable).toBe(false);
    expect(d.dateDocument).toBe("01/12/2026");
  });

  it("landscape: 8 fields, computed ones skipped, 10 rows", () => {
    const d = composerFicheVierge(MODULE_FACTURES, { identite, orientation: "landscape" });
    expect(d.entetes).toHaveLength(11);
    expect(d.entetes).not.toContain("Total facturé");
    expect(d.entetes).not.toContain("Reste dû");
    expect(d.entetes.slice(6)).toEqual([
      "Tarif unitaire",
      "Encaissé",
      "Règlement",
      "Reporté",
      "Réf. app",
    ]);
    expect(d.lignes).toHaveLength(10);
  });
});

describe("file names", () => {
  it("are built from the module id, orientation and time", () => {
    expect(nomFichierDocument(MODULE_CONTRATS, "portrait", 1767225600000)).toBe(
      "module1-portrait-1767225600000.pdf",
    );
    expect(nomFichierVierge(MODULE_FACTURES, "landscape")).toBe(
      "fiche-vierge-module4-landscape.pdf",
    );
    expect(avecExtensionPdf("rapport")).toBe("rapport.pdf");
    expect(avecExtensionPdf("rapport.pdf")).toBe("rapport.pdf");
  });
});
