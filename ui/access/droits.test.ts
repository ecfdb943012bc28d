import { describe, expect, it } from "vitest";
import { droitsDuRole, libelleRole, ROLES_PROPOSES } from "./droits";

describe("rights of a role", () => {
  it.each([
    ["proprietaire", [true, true, true, true, true], "Propriétaire"],
    ["gestionnaire", [true, true, false, false, true], "Gestionnaire"],
    ["operateur", [true, false, false, false, false], "Opérateur"],
    ["lecteur", [false, false, false, false, false], "Lecteur"],
    ["admin", [false, false, false, false, false], "Lecteur"],
    ["toString", [false, false, false, false, false], "Lecteur"],
    ["", [false, false, false, false, false], "Lecteur"],
    [null, [false, false, false, false, false], "Lecteur"],
    [undefined, [false, false, false, false, false], "Lecteur"],
  ])("%j", (role, attendus, libelle) => {
    const d = droitsDuRole(role);
    expect([
      d.peutEcrire,
      d.peutSupprimer,
      d.peutGererEquipe,
      d.peutGererParametres,
      d.peutVoirAudit,
    ]).toEqual(attendus);
    expect(libelleRole(role)).toBe(libelle);
  });
  it("a caller cannot change the rights of a role", () => {
    droitsDuRole("lecteur").peutEcrire = true;
    expect(droitsDuRole("lecteur").peutEcrire).toBe(false);
  });
  it("offers the three collaborator roles", () => {
    expect(ROLES_PROPOSES.map((r) => r.description)).toEqual([
      "Gestionnaire (écriture + suppression + audit)",
      "Opérateur (saisie, sans suppression)",
      "Lecteur (consultation seule)",
    ]);
  });
});
