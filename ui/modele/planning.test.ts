import { describe, expect, it } from "vitest";
import { MODULE_CONTRATS, MODULE_INTERVENTIONS } from "./definitions";
import { erreurNombre, evaluerIndicateurs, type Valeurs } from "./modele";
import {
  CRENEAU_MATIN,
  CRENEAU_NUIT,
  CRENEAU_SOIR,
  CRENEAU_WEEKEND,
  EQUIPE_A_AFFECTER,
  besoinsDeLaSemaine,
  conformite,
  conformiteParGroupe,
  creneauDuContrat,
  dureeDuCreneau,
  ecrireJours,
  grilleDeLaSemaine,
  joursDeLaSemaine,
  joursDuContrat,
  joursOuvres,
  lireJours,
  lundiDe,
  lundiDeLaDate,
  texteTaux,
  tranchesDeLignes,
} from "./planning";

const SOIR = "Quotidien soir (18h\u201321h)";
const MATIN = "Quotidien tôt matin (05h\u201307h30)";
const TROIS = "3 passages / semaine";
const HEBDO = "Hebdomadaire & Week-end";
const PONCTUEL = "Intervention ponctuelle";
const LUN_VEN = joursOuvres({});
const LUN_SAM = joursOuvres({ joursOuvres: "Lun\u2013Sam" });

describe("days of a contract", () => {
  it("working days are Monday to Friday unless Saturday is chosen", () => {
    expect(LUN_VEN).toEqual(["Lun", "Mar", "Mer", "Jeu", "Ven"]);
    expect(LUN_SAM).toEqual(["Lun", "Mar", "Mer", "Jeu", "Ven", "Sam"]);
    expect(joursOuvres({ joursOuvres: "n'importe" })).toEqual(LUN_VEN);
    expect(joursOuvres(null)).toEqual(LUN_VEN);
  });

  it.each([
    [SOIR, "", LUN_VEN, "Lun, Mar, Mer, Jeu, Ven"],
    [SOIR, "", LUN_SAM, "Lun, Mar, Mer, Jeu, Ven, Sam"],
    [MATIN, "", LUN_VEN, "Lun, Mar, Mer, Jeu, Ven"],
    [MATIN, "", LUN_SAM, "Lun, Mar, Mer, Jeu, Ven, Sam"],
    [TROIS, "", LUN_SAM, "Lun, Mer, Ven"],
    [HEBDO, "", LUN_VEN, "Sam"],
    [PONCTUEL, "", LUN_VEN, ""],
    ["", "", LUN_VEN, ""],
    // the contract's own days win over the frequency
    [SOIR, "Mar, Jeu", LUN_VEN, "Mar, Jeu"],
    [PONCTUEL, "dim lun", LUN_VEN, "Lun, Dim"],
    [HEBDO, "Sam;Dim", LUN_VEN, "Sam, Dim"],
    // text that names no day leaves the frequency in charge
    [TROIS, "xyz", LUN_VEN, "Lun, Mer, Ven"],
  ] as const)("%s with days %j over %j gives %j", (frequence, jours, ouvres, attendu) => {
    const c = { frequence_creneau: frequence, jours_passage: jours };
    expect(joursDuContrat(c, ouvres).join(", ")).toBe(attendu);
  });

  it("days are stored in week order and read back", () => {
    expect(ecrireJours(["Ven", "Lun", "Mer", "Lun", "Foo"])).toBe("Lun, Mer, Ven");
    expect(lireJours(ecrireJours(["Dim", "Sam"]))).toEqual(["Sam", "Dim"]);
    expect(lireJours("")).toBeNull();
    expect(lireJours(undefined)).toBeNull();
  });
});

describe("slot of a contract", () => {
  it.each([
    [SOIR, "Bureaux & Siège entreprise", CRENEAU_SOIR, 3],
    [SOIR, "Banque & Agence financière", CRENEAU_NUIT, 3],
    [MATIN, "Banque & Agence financière", CRENEAU_MATIN, 2],
    [MATIN, "Commerce & Showroom", CRENEAU_MATIN, 2],
    [HEBDO, "Banque & Agence financière", CRENEAU_WEEKEND, 4],
    [TROIS, "Banque & Agence financière", CRENEAU_SOIR, 3],
    [TROIS, "Clinique / Cabinet", CRENEAU_SOIR, 3],
  ] as const)("%s for %s: %s, %i h", (frequence, type, creneau, heures) => {
    const c = creneauDuContrat({ frequence_creneau: frequence, type_local: type });
    expect(c).toBe(creneau);
    expect(dureeDuCreneau(c)).toBe(heures);
  });

  it("every slot the planning gives is an option of the passage form", () => {
    const options = MODULE_INTERVENTIONS.champs.find((c) => c.cle === "creneau_horaire")!.options;
    for (const c of [CRENEAU_SOIR, CRENEAU_NUIT, CRENEAU_MATIN, CRENEAU_WEEKEND])
      expect(options).toContain(c);
  });
});

describe("weeks", () => {
  it.each([
    [new Date(2027, 0, 4, 3, 0), "04/01/2027"], // a Monday before dawn
    [new Date(2027, 0, 10, 23, 59), "04/01/2027"], // the Sunday night after
    [new Date(2027, 0, 1, 12, 0), "28/12/2026"], // across the new year
    [new Date(2024, 2, 1, 12, 0), "26/02/2024"], // across a leap day
  ])("the Monday of %s is %s", (d, lundi) => {
    expect(lundiDe(d)).toBe(lundi);
    expect(lundiDeLaDate(joursDeLaSemaine(lundi)[6]!)).toBe(lundi);
  });

  it("a week has seven dates from Monday", () => {
    expect(joursDeLaSemaine("28/12/2026")).toEqual([
      "28/12/2026",
      "29/12/2026",
      "30/12/2026",
      "31/12/2026",
      "01/01/2027",
      "02/01/2027",
      "03/01/2027",
    ]);
  });
});

const contrat = (id: string, v: Valeurs): Valeurs => ({
  id,
  code_contrat: id.toUpperCase(),
  site_client: `Site ${id}`,
  type_local: "Bureaux & Siège entreprise",
  statut: "Contrat actif",
  ...v,
});
const passage = (v: Valeurs): Valeurs => ({ statut: "Planifiée", ...v });

describe("what a week still needs", () => {
  const LUNDI = "11/01/2027";
  const besoins = (contrats: Valeurs[], passages: Valeurs[] = [], ouvres = LUN_VEN) =>
    besoinsDeLaSemaine(MODULE_CONTRATS, LUNDI, contrats, passages, ouvres);

  it.each([
    ["daily evening, nothing planned", [contrat("a", { frequence_creneau: SOIR })], [], 5],
    [
      "daily evening with Saturdays worked",
      [contrat("a", { frequence_creneau: SOIR })],
      [],
      6,
      LUN_SAM,
    ],
    [
      "two active and one suspended",
      [
        contrat("a", { frequence_creneau: SOIR }),
        contrat("b", { frequence_creneau: TROIS }),
        contrat("c", { frequence_creneau: SOIR, statut: "Suspendu" }),
      ],
      [],
      8,
    ],
    [
      "a quote is not planned",
      [contrat("a", { frequence_creneau: SOIR, statut: "Devis envoyé" })],
      [],
      0,
    ],
    ["a one-off intervention", [contrat("a", { frequence_creneau: PONCTUEL })], [], 0],
    [
      "a passage already there that day, typed by hand in lower case",
      [contrat("a", { frequence_creneau: TROIS })],
      [passage({ code_contrat: "a ", date_intervention: "13/01/2027" })],
      2,
    ],
    [
      "a passage of another week does not count",
      [contrat("a", { frequence_creneau: HEBDO })],
      [passage({ code_contrat: "A", date_intervention: "09/01/2027" })],
      1,
    ],
    [
      "the whole week already planned",
      [contrat("a", { frequence_creneau: TROIS })],
      ["11/01/2027", "13/01/2027", "15/01/2027"].map((d) =>
        passage({ code_contrat: "A", date_intervention: d }),
      ),
      0,
    ],
    [
      "two contracts carrying one code give one passage a day",
      [
        contrat("a", { frequence_creneau: HEBDO }),
        { ...contrat("b", { frequence_creneau: HEBDO }), code_contrat: "A" },
      ],
      [],
      1,
    ],
  ] as const)("%s: %i passages", (_nom, contrats, passages, n, ouvres = LUN_VEN) => {
    const r = besoins([...contrats], [...passages], ouvres);
    expect(r).toHaveLength(n);
    expect(besoins([...contrats], [...passages, ...r], ouvres)).toEqual([]);
  });

  it("team, agents and hours: the contract's team, else its last passage, else defaults", () => {
    const [a, b, c] = [
      contrat("a", { frequence_creneau: HEBDO, equipe_habituelle: " Équipe Nord " }),
      contrat("b", { frequence_creneau: HEBDO }),
      contrat("c", { frequence_creneau: SOIR, type_local: "Banque & Agence financière" }),
    ];
    const historique = [
      passage({
        code_contrat: "A",
        date_intervention: "01/01/2027",
        equipe_affectee: "Vieille",
        nb_agents: 5,
        duree_heures: 6,
      }),
      passage({
        code_contrat: "B",
        date_intervention: "20/12/2026",
        equipe_affectee: "Équipe Ancienne",
        nb_agents: 2,
        duree_heures: 2,
      }),
      passage({
        code_contrat: "B",
        date_intervention: "02/01/2027",
        equipe_affectee: "Équipe Sud",
        nb_agents: 3,
        duree_heures: 5,
      }),
    ];
    const r = besoins([a!, b!, c!], historique);
    const par = (code: string) => r.filter((x) => x.code_contrat === code);
    expect(par("A")[0]).toMatchObject({
      contratId: "a",
      date_intervention: "16/01/2027",
      equipe_affectee: "Équipe Nord",
      creneau_horaire: CRENEAU_WEEKEND,
      nb_agents: 5,
      duree_heures: 6,
      statut: "Planifiée",
    });
    expect(par("B")[0]).toMatchObject({
      equipe_affectee: "Équipe Sud",
      nb_agents: 3,
      duree_heures: 5,
    });
    expect(par("C")).toHaveLength(5);
    expect(par("C")[0]).toMatchObject({
      equipe_affectee: EQUIPE_A_AFFECTER,
      creneau_horaire: CRENEAU_NUIT,
      nb_agents: 1,
      duree_heures: 3,
    });
    expect(par("C").map((x) => x.date_intervention)).toEqual(joursDeLaSemaine(LUNDI).slice(0, 5));
  });
});

describe("conformity rate", () => {
  const p = (statut: string, equipe = "E1", code_contrat = "A") => ({
    statut,
    equipe_affectee: equipe,
    code_contrat,
  });
  it.each([
    [[], null, "\u2014"],
    [[p("Planifiée"), p("En cours sur site")], null, "\u2014"],
    [[p("Contrôlée & Conforme")], 1, "100\u00a0%"],
    [[p("Reprise demandée")], 0, "0\u00a0%"],
    [
      [p("Contrôlée & Conforme"), p("Contrôlée & Conforme"), p("Reprise demandée"), p("Planifiée")],
      2 / 3,
      "67\u00a0%",
    ],
    [[p("Contrôlée & Conforme"), p("Reprise demandée")], 0.5, "50\u00a0%"],
  ] as const)("%j: %s", (passages, taux, texte) => {
    const c = conformite(passages);
    expect(c.taux).toBe(taux);
    expect(texteTaux(c)).toBe(texte);
  });

  it("per team and per site", () => {
    const passages = [
      p("Contrôlée & Conforme", "Équipe B", "X"),
      p("Reprise demandée", "Équipe B", "Y"),
      p("Contrôlée & Conforme", "Équipe A", "Y"),
    ];
    const equipes = conformiteParGroupe(passages, (x) => String(x.equipe_affectee));
    expect(equipes.map((g) => [g.groupe, texteTaux(g.conformite)])).toEqual([
      ["Équipe A", "100\u00a0%"],
      ["Équipe B", "50\u00a0%"],
    ]);
    const sites = conformiteParGroupe(passages, (x) => String(x.code_contrat));
    expect(sites.map((g) => [g.groupe, g.conformite.conformes, g.conformite.reprises])).toEqual([
      ["X", 1, 0],
      ["Y", 1, 1],
    ]);
  });

  it("shows in the module's indicators only once passages are planned or marked", () => {
    const libelles = (r: Valeurs[]) =>
      evaluerIndicateurs(MODULE_INTERVENTIONS, r).map((i) => i.libelle);
    const tape = [p("Contrôlée & Conforme"), p("Reprise demandée")];
    expect(libelles(tape)).not.toContain("Taux de conformité");
    const planifies = [...tape, { ...p("Planifiée"), id: "plan-a-20270111" }];
    const taux = evaluerIndicateurs(MODULE_INTERVENTIONS, planifies).find(
      (i) => i.libelle === "Taux de conformité",
    );
    expect(taux?.texte).toBe("50\u00a0%");
    const note = evaluerIndicateurs(MODULE_INTERVENTIONS, [
      { ...p("Planifiée"), note_controle: 4 },
    ]);
    expect(note.find((i) => i.libelle === "Taux de conformité")?.texte).toBe("\u2014");
  });
});

describe("control mark", () => {
  const champ = MODULE_INTERVENTIONS.champs.find((c) => c.cle === "note_controle")!;
  it.each([
    ["", null],
    ["1", null],
    ["5", null],
    [3, null],
    ["0", "Le champ « Note contrôle (sur 5) » attend un nombre entier de 1 à 5."],
    ["6", "Le champ « Note contrôle (sur 5) » attend un nombre entier de 1 à 5."],
    [7, "Le champ « Note contrôle (sur 5) » attend un nombre entier de 1 à 5."],
    [2.5, "Le champ « Note contrôle (sur 5) » attend un nombre entier de 1 à 5."],
  ] as const)("%j: %j", (valeur, erreur) => {
    expect(erreurNombre(champ, valeur)).toBe(erreur);
  });
  it("a decimal typed is refused as in any whole-number field", () => {
    expect(erreurNombre(champ, "4,5")).toMatch(/sans virgule ni point/);
  });
});

describe("the week's grid", () => {
  const LUNDI = "11/01/2027";
  const passages: Valeurs[] = [
    {
      id: "1",
      date_intervention: "11/01/2027",
      equipe_affectee: "Équipe B",
      code_contrat: "A",
      creneau_horaire: CRENEAU_SOIR,
    },
    {
      id: "2",
      date_intervention: "11/01/2027",
      equipe_affectee: "Équipe B",
      code_contrat: "B",
      creneau_horaire: CRENEAU_MATIN,
    },
    {
      id: "3",
      date_intervention: "17/01/2027",
      equipe_affectee: "Équipe A",
      code_contrat: "A",
      creneau_horaire: CRENEAU_WEEKEND,
    },
    {
      id: "4",
      date_intervention: "12/01/2027",
      equipe_affectee: "À affecter",
      code_contrat: "B",
      creneau_horaire: CRENEAU_SOIR,
    },
    {
      id: "5",
      date_intervention: "18/01/2027",
      equipe_affectee: "Équipe A",
      code_contrat: "A",
      creneau_horaire: CRENEAU_SOIR,
    },
    {
      id: "6",
      date_intervention: "13/01/2027",
      equipe_affectee: "",
      code_contrat: "A",
      creneau_horaire: CRENEAU_SOIR,
    },
  ];
  const site = (p: Valeurs) => `Site ${String(p.code_contrat)}`;

  it("by team: rows in French order, slots in the day's order, unassigned apart", () => {
    const g = grilleDeLaSemaine(LUNDI, passages, "equipe", site);
    expect(g.lignes.map((l) => l.libelle)).toEqual(["Équipe A", "Équipe B"]);
    expect(g.lignes[1]!.jours[0]!.map((p) => p.id)).toEqual(["2", "1"]);
    expect(g.lignes[0]!.jours[6]!.map((p) => p.id)).toEqual(["3"]);
    expect(g.aAffecter.map((j) => j.map((p) => p.id))).toEqual([[], ["4"], ["6"], [], [], [], []]);
    expect(g.passages).toHaveLength(5);
  });

  it("by site", () => {
    const g = grilleDeLaSemaine(LUNDI, passages, "site", site);
    expect(g.lignes.map((l) => [l.libelle, l.jours.flat().length])).toEqual([
      ["Site A", 2],
      ["Site B", 1],
    ]);
  });
});

describe("slices of a busy week", () => {
  const ligne = (n: number) => ({ jours: [Array(n).fill(0), [], [], [], [], [], []] });
  it.each([
    [[], [0]],
    [[10, 10], [2]],
    [
      [250, 1],
      [1, 2],
    ],
    [
      [50, 50, 50, 50, 50, 50],
      [3, 6],
    ],
    [
      [300, 300, 10],
      [1, 2, 3],
    ],
  ])("rows of %j cards: %j", (cartes, attendu) => {
    expect(tranchesDeLignes(cartes.map(ligne))).toEqual(attendu);
  });
});
