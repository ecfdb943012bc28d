import { describe, expect, it } from "vitest";
import { MODULES } from "../modele/definitions";
import type { Champ, DefinitionModule } from "../modele/modele";
import { aideModule, champsAides, joindreMorceaux, PRISE_EN_MAIN, texteEtape } from "./aide";

const base = MODULES[0]!;
const champ = (cle: string, libelle: string, obligatoire = false): Champ => ({
  cle,
  libelle,
  type: "texte",
  obligatoire,
});
const essai = (s: Partial<DefinitionModule>): DefinitionModule => ({
  ...base,
  nom: "Essai",
  objetCentral: "Objet d'essai",
  ...s,
});

describe("module help from its definition", () => {
  it("writes the four steps of a module with required fields", () => {
    const aide = aideModule(base);
    expect(aide.titre).toBe(`Module : ${base.nom}`);
    expect(aide.objet).toBe(
      `Objet géré : Contrat / Site pro · Document associé : ${base.documents[0]!.nom}.`,
    );
    expect(aide.etapes.map(texteEtape)).toEqual([
      "Touchez le bouton carré « + » en haut à droite de la liste pour ouvrir le formulaire de création.",
      `Renseignez les champs obligatoires : ${base.champs
        .filter((c) => c.obligatoire)
        .map((c) => c.libelle)
        .join(", ")}.`,
      "Cliquez sur Ouvrir sur n'importe quelle ligne pour consulter la fiche complète, modifier, partager sur WhatsApp, afficher l'Aperçu A4, Imprimer ou Exporter en PDF.",
      "Utilisez Fiche vierge pour imprimer un relevé papier à remplir sur le terrain puis reporter sans doublon, ou CSV pour exporter / importer vos tableaux.",
    ]);
    expect(aide.bouton).toBe(`Ouvrir ${base.nom}`);
    expect(aide.etapes[2]!.filter((m) => m.gras).map((m) => m.texte)).toEqual([
      "Ouvrir",
      "Aperçu A4",
      "Imprimer",
      "Exporter en PDF",
    ]);
  });

  it("lists the first four field labels when no field is required", () => {
    const m = essai({
      champs: ["A", "B", "C", "D", "E"].map((l) => champ(l.toLowerCase(), `Champ ${l}`)),
    });
    expect(champsAides(m)).toEqual(["Champ A", "Champ B", "Champ C", "Champ D"]);
    expect(texteEtape(aideModule(m).etapes[1]!)).toBe(
      "Renseignez les champs obligatoires : Champ A, Champ B, Champ C, Champ D.",
    );
  });

  it("names 'Document A4' for a module without documents", () => {
    expect(aideModule(essai({ documents: [] })).objet).toBe(
      "Objet géré : Objet d'essai · Document associé : Document A4.",
    );
  });

  it("keeps bold pieces bold once joined", () => {
    const joints = joindreMorceaux(aideModule(base).etapes[0]!);
    expect(joints[1]).toEqual({ texte: " « + »", gras: true });
  });

  it("has the two getting-started cards", () => {
    expect(PRISE_EN_MAIN.map((c) => c.titre)).toEqual([
      "Travail 100 % hors ligne et données locales",
      "Sauvegardes chiffrées et sécurité",
    ]);
    expect(texteEtape(PRISE_EN_MAIN[1]!.corps)).toMatch(
      /^Dans Paramètres, exportez régulièrement une sauvegarde chiffrée AES-256-GCM/,
    );
  });
});
