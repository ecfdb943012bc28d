import { describe, expect, it } from "vitest";
import { MODULES } from "../modele/definitions";
import {
  classeLargeur,
  dispositionLarge,
  dispositionTelephone,
  largeurEstimee,
  pourcentages,
} from "./disposition";

// The expected form of each module: rows of "key class percentage", then the phone pairs.
const ATTENDU: Record<string, { lignes: string[][]; paires: string[][] }> = {
  module1: {
    lignes: [
      ["code_contrat modere 25", "site_client genereux 38", "type_local genereux 37"],
      [
        "frequence_creneau genereux 34",
        "surface_m2 modere 22",
        "cout_revient modere 22",
        "prix_unitaire modere 22",
      ],
      [
        "marge_unitaire modere 20",
        "statut modere 20",
        "equipe_habituelle genereux 30",
        "jours_passage genereux 30",
      ],
      ["observations pleine_largeur 100"],
    ],
    paires: [["marge_unitaire", "statut"]],
  },
  module2: {
    lignes: [
      [
        "numero_passage modere 22",
        "date_intervention modere 22",
        "code_contrat modere 22",
        "equipe_affectee genereux 34",
      ],
      ["creneau_horaire genereux 60", "nb_agents compact 20", "duree_heures compact 20"],
      ["statut modere 67", "note_controle compact 33"],
      ["observations pleine_largeur 100"],
    ],
    paires: [["duree_heures", "statut"]],
  },
  module3: {
    lignes: [
      ["code_stock modere 22", "designation etendu 45", "famille genereux 33"],
      [
        "unite modere 33",
        "quantite_stock compact 17",
        "seuil_alerte compact 17",
        "prix_unitaire modere 33",
      ],
      ["valeur_stock modere 34", "date_maj modere 33", "statut modere 33"],
      ["observations pleine_largeur 100"],
    ],
    paires: [
      ["unite", "quantite_stock"],
      ["valeur_stock", "date_maj"],
    ],
  },
  module4: {
    lignes: [
      [
        "numero_facture modere 20",
        "date_facture modere 20",
        "code_contrat modere 20",
        "nom_client etendu 40",
      ],
      [
        "quantite compact 14",
        "prix_unitaire modere 29",
        "montant_total modere 29",
        "montant_verse modere 28",
      ],
      ["reste_a_payer modere 34", "mode_paiement modere 33", "statut modere 33"],
      ["observations pleine_largeur 100"],
    ],
    paires: [["reste_a_payer", "mode_paiement"]],
  },
  module5: {
    lignes: [
      ["numero_piece modere 29", "date_operation modere 28", "type_operation genereux 43"],
      ["libelle_operation etendu 50", "mode_paiement modere 25", "montant_entree modere 25"],
      ["montant_sortie modere 50", "statut modere 50"],
      ["observations pleine_largeur 100"],
    ],
    paires: [["numero_piece", "date_operation"]],
  },
};

describe("form layout of the five modules", () => {
  it.each(MODULES.map((m) => [m.id, m] as const))("%s on wide screens", (id, module) => {
    const places = dispositionLarge(module.champs);
    const lignes: string[][] = [];
    for (const p of places) (lignes[p.ligne] ??= []).push(`${p.cle} ${p.classe} ${p.pourcentage}`);
    expect(lignes).toEqual(ATTENDU[id]!.lignes);
    for (const ligne of lignes) {
      const somme = ligne.reduce((s, t) => s + Number(t.split(" ")[2]), 0);
      expect(somme).toBe(100);
    }
  });

  it.each(MODULES.map((m) => [m.id, m] as const))("%s on phones", (id, module) => {
    const colonnes = dispositionTelephone(module.champs);
    const demis = module.champs.map((c) => c.cle).filter((cle) => colonnes.get(cle) === "half");
    const paires: string[][] = [];
    for (let i = 0; i < demis.length; i += 2) paires.push([demis[i]!, demis[i + 1]!]);
    expect(paires).toEqual(ATTENDU[id]!.paires);
    expect(colonnes.size).toBe(module.champs.length);
  });
});

describe("width classes", () => {
  it.each([
    [{ cle: "notes", libelle: "Notes", type: "textarea" }, "pleine_largeur"],
    [{ cle: "nb_agents", libelle: "x", type: "texte" }, "compact"],
    [{ cle: "surface_m2", libelle: "x", type: "entier" }, "modere"],
    [{ cle: "duree", libelle: "x", type: "entier" }, "compact"],
    [{ cle: "code_x", libelle: "x", type: "texte" }, "modere"],
    [{ cle: "ref", libelle: "x", type: "reference" }, "modere"],
    [{ cle: "choix", libelle: "x", type: "select", options: ["a".repeat(25)] }, "genereux"],
    [{ cle: "choix", libelle: "x", type: "select", options: ["a".repeat(24)] }, "modere"],
    [{ cle: "designation", libelle: "x", type: "texte" }, "etendu"],
    [{ cle: "libre", libelle: "x", type: "texte", court: true }, "modere"],
    [{ cle: "libre", libelle: "x", type: "texte" }, "genereux"],
  ] as const)("%j is %s", (champ, classe) => {
    expect(
      classeLargeur({ ...champ, options: "options" in champ ? champ.options : undefined }),
    ).toBe(classe);
  });
});

describe("percentages", () => {
  it.each([
    [[40], [100]],
    [
      [20, 40, 40],
      [20, 40, 40],
    ],
    [
      [20, 30, 30],
      [25, 38, 37],
    ],
    [
      [10, 20, 20, 20],
      [14, 29, 29, 28],
    ],
    [
      [20, 20, 20],
      [34, 33, 33],
    ],
    // A tiny weight is lifted to 10; points come back from the others for at most
    // four rounds of steps, fields at 10 being skipped.
    [
      [1, 99, 1],
      [10, 94, 10],
    ],
    [
      [5, 50, 40],
      [10, 50, 40],
    ],
  ])("%j gives %j", (poids, attendu) => {
    expect(pourcentages(poids)).toEqual(attendu);
  });
});

describe("label width estimate", () => {
  it.each([
    ["Mm", 1.7],
    ["Ab", 1.24],
    ["il ()", 1.6],
    ["fr-/", 1.68],
    ["Règlement *", 5.88],
  ])("%s is %d", (texte, largeur) => {
    expect(largeurEstimee(texte)).toBe(largeur);
  });
});
