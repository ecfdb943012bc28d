import { describe, expect, it } from "vitest";
import { stockageMemoire, type Stockage } from "../platform/stockage";
import type { Conflit } from "../sync/conflits";
import type { RefusRejeu } from "./refusRejeu";
import {
  CLE_CONFLITS,
  CLE_FILE,
  CLE_REFUS,
  conflitsDuCompte,
  conserverListes,
  fileDuCompte,
  lireFile,
  refusDuCompte,
  type Mutation,
} from "./fileAttente";

const mutation = (op_uuid: string, compte?: string): Mutation => ({
  op_uuid,
  type: "upsert",
  table: "t",
  record: { id: op_uuid },
  cree_le: "",
  ...(compte === undefined ? {} : { compte }),
});
const conflit = (id: string): Conflit => ({
  table: "t",
  id,
  local: { id },
  distant: { id },
  source: "wifi",
});
const refus = (op_uuid: string): RefusRejeu => ({ op_uuid, changement: "c", raison: "r" });

describe("the stored queue", () => {
  it("reads a missing or unreadable queue as empty", () => {
    expect(lireFile(stockageMemoire())).toEqual([]);
    expect(lireFile(stockageMemoire({ [CLE_FILE]: "{pas du json" }))).toEqual([]);
    expect(lireFile(stockageMemoire({ [CLE_FILE]: '{"a":1}' }))).toEqual([]);
  });

  it("gives each account its own lists and drops entries it cannot read", () => {
    const stockage = stockageMemoire({
      [CLE_FILE]: JSON.stringify([mutation("a1", "awa"), mutation("b1", "bob"), mutation("x")]),
      [CLE_CONFLITS]: JSON.stringify([
        { ...conflit("c1"), compte: "awa" },
        { ...conflit("c2"), compte: "bob" },
        { table: "t", id: "c3", local: { id: "c3" }, compte: "awa" }, // no distant side
      ]),
      [CLE_REFUS]: "{pas du json",
    });
    expect(fileDuCompte(stockage, "awa").map((m) => m.op_uuid)).toEqual(["a1"]);
    expect(fileDuCompte(stockage, "bob").map((m) => m.op_uuid)).toEqual(["b1"]);
    expect(conflitsDuCompte(stockage, "awa")).toEqual([conflit("c1")]);
    expect(refusDuCompte(stockage, "awa")).toEqual([]);
  });

  it("writes the accounts it holds from memory and keeps the others as stored", () => {
    const stockage = stockageMemoire({
      [CLE_FILE]: JSON.stringify([
        mutation("a-vieux", "awa"),
        mutation("b1", "bob"),
        mutation("x"),
      ]),
      [CLE_CONFLITS]: JSON.stringify([{ ...conflit("c-vieux"), compte: "awa" }]),
      [CLE_REFUS]: JSON.stringify([{ ...refus("r-bob"), compte: "bob" }]),
    });
    const garde = conserverListes(stockage, {
      files: new Map([["awa", [mutation("a2", "awa")]]]),
      conflits: new Map([["awa", [conflit("c2")]]]),
      refus: new Map([["awa", [refus("r-awa")]]]),
    });
    expect(garde).toBe(true);
    expect(lireFile(stockage).map((m) => [m.op_uuid, m.compte])).toEqual([
      ["b1", "bob"],
      ["x", undefined],
      ["a2", "awa"],
    ]);
    expect(JSON.parse(stockage.lire(CLE_CONFLITS)!)).toEqual([{ ...conflit("c2"), compte: "awa" }]);
    expect(refusDuCompte(stockage, "awa")).toEqual([refus("r-awa")]);
    expect(refusDuCompte(stockage, "bob")).toEqual([refus("r-bob")]);
  });

  it.each([CLE_FILE, CLE_CONFLITS, CLE_REFUS])(
    "says the lists are not kept when the storage drops %s",
    (refusee) => {
      const valeurs = new Map<string, string>();
      const stockage: Stockage = {
        lire: (cle) => valeurs.get(cle) ?? null,
        ecrire: (cle, valeur) => void (cle === refusee || valeurs.set(cle, valeur)),
        effacer: (cle) => void valeurs.delete(cle),
      };
      const memoire = {
        files: new Map([["awa", [mutation("a1", "awa")]]]),
        conflits: new Map([["awa", [conflit("c1")]]]),
        refus: new Map([["awa", [refus("r1")]]]),
      };
      expect(conserverListes(stockage, memoire)).toBe(false);
      expect(conserverListes(stockageMemoire(), memoire)).toBe(true);
    },
  );
});
