import { describe, expect, it } from "vitest";
import { champCode, codeEnDouble, prochainsCodes } from "./codes";
import { MODULES, MODULE_CAISSE, MODULE_FACTURES } from "./definitions";

describe("next free codes", () => {
  it.each([
    ["nothing stored", [], 1, ["FAC-2026-0001"]],
    [
      "after the highest of the year",
      ["FAC-2026-0003", "FAC-2026-0012", "FAC-2026-0007"],
      1,
      ["FAC-2026-0013"],
    ],
    [
      "other years and prefixes ignored",
      ["FAC-2025-0400", "CAI-2026-0090", "FAC-2027-0001"],
      1,
      ["FAC-2026-0001"],
    ],
    [
      "clock-made codes count like any number",
      ["FAC-2026-8544", "FAC-2026-0616"],
      2,
      ["FAC-2026-8545", "FAC-2026-8546"],
    ],
    [
      "typed text, case and spaces",
      [" fac-2026-0009 ", "FAC-2026-12a", "", null, 42],
      1,
      ["FAC-2026-0010"],
    ],
    [
      "past four digits the number grows",
      ["FAC-2026-9999"],
      2,
      ["FAC-2026-10000", "FAC-2026-10001"],
    ],
    ["several at once, in order", [], 3, ["FAC-2026-0001", "FAC-2026-0002", "FAC-2026-0003"]],
  ] as const)("%s", (_cas, pris, n, attendus) => {
    expect(prochainsCodes("FAC", 2026, pris, n)).toEqual(attendus);
  });

  it("every module names its code field with its prefix", () => {
    expect(MODULES.map((m) => `${champCode(m)?.cle}:${champCode(m)?.prefixeCode}`)).toEqual([
      "code_contrat:CON",
      "numero_passage:INT",
      "code_stock:STO",
      "numero_facture:FAC",
      "numero_piece:CAI",
    ]);
  });
});

describe("a code typed twice", () => {
  const champ = champCode(MODULE_FACTURES)!;
  const stockes = [
    { id: "a", numero_facture: "FAC-2026-0001" },
    { id: "b", numero_facture: "FAC-2026-0002" },
    { id: "c", numero_facture: "FAC-2026-0002" },
  ];
  it.each([
    ["a new record repeating a stored code", "fac-2026-0001 ", null, true],
    ["a new record with a free code", "FAC-2026-0003", null, false],
    ["an edit keeping its own code", "FAC-2026-0001", "a", false],
    ["an edit keeping a code it already shared", "FAC-2026-0002", "b", false],
    ["an edit taking another record's code", "FAC-2026-0001", "b", true],
    ["an empty code (left to the required rule)", "  ", null, false],
  ] as const)("%s", (_cas, code, cible, attendu) => {
    expect(codeEnDouble(champ, { numero_facture: code }, stockes, cible)).toBe(attendu);
  });

  it("a module without stored records never refuses", () => {
    expect(
      codeEnDouble(champCode(MODULE_CAISSE)!, { numero_piece: "CAI-2026-0001" }, [], null),
    ).toBe(false);
  });
});
