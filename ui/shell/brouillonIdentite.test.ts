import { describe, expect, it } from "vitest";
import { identiteParDefaut, type Identite } from "../store/identite";
import { brouillonApresEnregistrement, creerFileTravaux } from "./brouillonIdentite";

const base: Identite = { ...identiteParDefaut(), nomOrganisme: "Éclat", villeSignature: "Lomé" };

describe("the draft after a save", () => {
  it.each([
    [
      "nothing typed meanwhile: the saved identity",
      {},
      { nomOrganisme: "Éclat SARL" },
      { nomOrganisme: "Éclat SARL" },
    ],
    [
      "a field typed meanwhile keeps its new text",
      { villeSignature: "Kara" },
      { logoDataUrl: "data:image/png;base64,AA" },
      { villeSignature: "Kara", logoDataUrl: "data:image/png;base64,AA" },
    ],
    [
      "an image set meanwhile stays",
      { cachetDataUrl: "data:image/png;base64,BB", apposerCachet: true },
      { logoDataUrl: "data:image/png;base64,AA" },
      {
        cachetDataUrl: "data:image/png;base64,BB",
        apposerCachet: true,
        logoDataUrl: "data:image/png;base64,AA",
      },
    ],
    ["levels typed meanwhile (a list) stay", { niveaux: ["A", "B"] }, {}, { niveaux: ["A", "B"] }],
  ] as const)("%s", (_cas, tape, enregistre, attendu) => {
    const envoye = base;
    const courant = { ...base, ...tape } as Identite;
    const sauve = { ...base, ...enregistre } as Identite;
    expect(brouillonApresEnregistrement(envoye, sauve, courant)).toEqual({ ...base, ...attendu });
  });
});

describe("one piece of work after another", () => {
  it("runs in order, a piece added meanwhile waits, a failure does not stop the next", async () => {
    const file = creerFileTravaux();
    const journal: string[] = [];
    let liberer!: () => void;
    const premier = file.ajouter(async () => {
      journal.push("1 début");
      await new Promise<void>((ok) => (liberer = ok));
      journal.push("1 fin");
    });
    const second = file.ajouter(async () => {
      journal.push("2");
      throw new Error("image illisible");
    });
    const troisieme = file.ajouter(async () => void journal.push("3"));
    await Promise.resolve();
    expect(journal).toEqual(["1 début"]);
    liberer();
    await premier;
    await expect(second).rejects.toThrow("image illisible");
    await troisieme;
    expect(journal).toEqual(["1 début", "1 fin", "2", "3"]);
  });
});
