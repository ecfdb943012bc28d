import { afterEach, describe, expect, it } from "vitest";
import { MODULES } from "../modele/definitions";
import { DEBUT, nouveauBanc, type Banc } from "./essai";
import { chargerExemples, effacerExemples, idExemple } from "./exemples";
import type { Enregistrement } from "./magasin";

let banc: Banc;
afterEach(() => banc?.base.close());

const FACTURES = "factures_nettoyage";

async function tous(): Promise<Enregistrement[]> {
  const lignes: Enregistrement[] = [];
  for (const m of MODULES) lignes.push(...(await banc.magasin.lireTable(m.table)));
  return lignes;
}

const entrees = async (action: string) =>
  (await banc.magasin.lireJournal()).filter((e) => e.action === action);

describe("example data", () => {
  it("loads 15 records with their ids, system fields and computed values, and one entry", async () => {
    banc = await nouveauBanc();
    expect(await chargerExemples(banc.magasin, "chef", () => DEBUT)).toBe(15);
    const lignes = await tous();
    expect(lignes.map((l) => l.id).sort()).toEqual(
      MODULES.flatMap((m) => [1, 2, 3].map((k) => idExemple(m.id, k))).sort(),
    );
    const une = lignes.find((l) => l.id === "ex-module4-2")!;
    expect(une).toMatchObject({
      op_uuid: "op-ex-module4-2",
      version_enregistrement: 1,
      cree_le: new Date(DEBUT).toISOString(),
      modifie_le: new Date(DEBUT).toISOString(),
      est_exemple: true,
      est_formation: false,
    });
    const stocks = await banc.magasin.lireTable("stocks_nettoyage");
    expect(stocks.map((s) => s.valeur_stock).sort()).toEqual([143000, 425000, 72000]);
    const factures = (await banc.magasin.lireTable(FACTURES)).sort((a, b) =>
      a.id.localeCompare(b.id),
    );
    expect(factures.map((f) => f.montant_total)).toEqual([380000, 275000, 220000]);
    expect(factures.map((f) => f.reste_a_payer)).toEqual([0, 125000, 0]);
    const [entree] = await entrees("GENERATION_EXEMPLES");
    expect(entree).toMatchObject({ cible: "tous_modules", details: "nb=15", utilisateur: "chef" });
    expect(await banc.magasin.lireMarqueurs()).toEqual([]);
  });

  it("loading again creates nothing and still writes an entry", async () => {
    banc = await nouveauBanc();
    await chargerExemples(banc.magasin, "chef");
    expect(await chargerExemples(banc.magasin, "chef")).toBe(0);
    expect((await entrees("GENERATION_EXEMPLES")).map((e) => e.details)).toEqual(["nb=15", "nb=0"]);
  });

  it("erases examples only: an edited example and real records survive, no markers", async () => {
    banc = await nouveauBanc();
    await chargerExemples(banc.magasin, "chef");
    const edite = (await banc.magasin.lireTable(FACTURES)).find((f) => f.id === "ex-module4-2")!;
    await banc.magasin.enregistrer(
      FACTURES,
      { ...edite, op_uuid: "", client: "Client réel", est_exemple: false },
      "chef",
    );
    const reel = await banc.magasin.enregistrer("contrats_nettoyage", { site_client: "X" }, "chef");
    // A record from elsewhere whose flag is absent.
    await banc.base.put("caisse_nettoyage", { id: "sans-drapeau", libelle: "y" });

    expect(await effacerExemples(banc.magasin, "chef")).toBe(14);
    const restants = (await tous()).map((l) => l.id).sort();
    expect(restants).toEqual(["ex-module4-2", reel.id, "sans-drapeau"].sort());
    expect(await banc.magasin.lireMarqueurs()).toEqual([]);
    const [entree] = await entrees("EFFACEMENT_EXEMPLES");
    expect(entree).toMatchObject({ cible: "tous_modules", details: "nb=14" });

    expect(await chargerExemples(banc.magasin, "chef")).toBe(14);
    const garde = (await banc.magasin.lireTable(FACTURES)).find((f) => f.id === "ex-module4-2")!;
    expect(garde).toMatchObject({ client: "Client réel", est_exemple: false });
    expect(garde.version_enregistrement).toBe(2);
  });

  it("erasing with no example writes an entry with nb=0", async () => {
    banc = await nouveauBanc();
    expect(await effacerExemples(banc.magasin, "chef")).toBe(0);
    expect((await entrees("EFFACEMENT_EXEMPLES"))[0]!.details).toBe("nb=0");
  });
});
