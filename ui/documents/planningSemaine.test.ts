import { describe, expect, it } from "vitest";
import type { Valeurs } from "../modele/modele";
import { grilleDeLaSemaine } from "../modele/planning";
import { identiteParDefaut } from "../store/identite";
import { definitionPdf } from "./miseEnPagePdf";
import { pageImpression } from "./pageImpression";
import {
  composerPlanningSemaine,
  entetesJours,
  messagePlanningSemaine,
  nomFichierPlanning,
} from "./planningSemaine";

const LUNDI = "11/01/2027";
const p = (
  id: string,
  date: string,
  equipe: string,
  code: string,
  statut = "Planifiée",
): Valeurs => ({
  id,
  date_intervention: date,
  equipe_affectee: equipe,
  code_contrat: code,
  creneau_horaire: "Soir après fermeture (18h\u201321h30)",
  nb_agents: 2,
  statut,
});
const PASSAGES = [
  p("1", "11/01/2027", "Équipe B", "C1"),
  p("2", "13/01/2027", "Équipe B", "C1", "Contrôlée & Conforme"),
  p("3", "12/01/2027", "Équipe A", "C2", "Reprise demandée"),
  p("4", "14/01/2027", "À affecter", "C3"),
  p("5", "20/01/2027", "Équipe A", "C2"),
];
const site = (x: Valeurs) => `Site ${String(x.code_contrat)}`;
const grille = grilleDeLaSemaine(LUNDI, PASSAGES, "equipe", site);
const identite = { ...identiteParDefaut(), nomOrganisme: "Éclat Services" };

describe("the printed week", () => {
  const d = composerPlanningSemaine(LUNDI, grille, site, identite, new Date(2027, 0, 8));

  it("one table per team, unassigned last, days across, A4 landscape", () => {
    expect(d).toMatchObject({
      titre: "Planning de la semaine du 11/01/2027",
      orientation: "landscape",
      dateDocument: "08/01/2027",
      signable: true,
      entetes: [],
    });
    expect(d.sections!.map((s) => s.titre)).toEqual(["Équipe A", "Équipe B", "À affecter"]);
    expect(d.sections![0]!.entetes).toEqual(["Site", "Créneau", ...entetesJours(LUNDI)]);
    expect(entetesJours(LUNDI)[6]).toBe("Dim 17/01");
    expect(d.sections![1]!.lignes).toEqual([
      [
        "Site C1",
        "Soir après fermeture (18h\u201321h30)",
        "Planifiée · 2 ag.",
        "",
        "Conforme · 2 ag.",
        "",
        "",
        "",
        "",
      ],
    ]);
    expect(d.sections![0]!.lignes[0]![3]).toBe("Reprise · 2 ag.");
    expect(nomFichierPlanning(LUNDI)).toBe("planning-semaine-2027-01-11.pdf");
  });

  it("the PDF and the print page carry every team's table under the header", () => {
    const pdf = JSON.stringify(definitionPdf(d).content);
    for (const t of ["Équipe A", "Équipe B", "À affecter", "Site C3", "Lun 11/01"])
      expect(pdf).toContain(t);
    expect(definitionPdf(d).pageOrientation).toBe("landscape");
    const html = pageImpression(d);
    expect(html.match(/<h2>/g)).toHaveLength(3);
    expect(html.match(/<table>/g)).toHaveLength(3);
    expect(html).toContain("Éclat Services");
  });

  it("the WhatsApp text lists each team's days and sites", () => {
    expect(messagePlanningSemaine(LUNDI, grille, site, "Éclat Services")).toBe(
      [
        "*Éclat Services — Planning de la semaine du 11/01/2027*",
        "",
        "*Équipe A*",
        "- Mar 12/01 : Site C2 (Soir après fermeture (18h\u201321h30))",
        "",
        "*Équipe B*",
        "- Lun 11/01 : Site C1 (Soir après fermeture (18h\u201321h30))",
        "- Mer 13/01 : Site C1 (Soir après fermeture (18h\u201321h30))",
        "",
        "*À affecter*",
        "- Jeu 14/01 : Site C3 (Soir après fermeture (18h\u201321h30))",
      ].join("\n"),
    );
  });
});
