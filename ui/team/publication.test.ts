import { describe, expect, it } from "vitest";
import { MODULES } from "../modele/definitions";
import { identiteParDefaut } from "../store/identite";
import { nouveauBanc } from "../store/essai";
import { creerCoordinateur, type OperationsServeur, statutParDefaut } from "./principal";
import { changementsDepuis, comptesPublies, lireMembres, suiviActuel } from "./publication";

const T = MODULES[0]!.table;
const U = MODULES[1]!.table;
const memoire = { identite: identiteParDefaut(), invitations: [] };

async function bancAvecFiches() {
  const banc = await nouveauBanc();
  for (const id of ["a", "b", "c"])
    await banc.magasin.enregistrer(T, { id, nom: id }, "proprietaire");
  banc.horloge.ms += 1000;
  return banc;
}

describe("what changed since the last publication", () => {
  it("names the saved and deleted records, and nothing when nothing moved", async () => {
    const banc = await bancAvecFiches();
    const suivi = await suiviActuel(banc.magasin, memoire);
    const rien = await changementsDepuis(banc.magasin, memoire, suivi);
    expect(rien).toMatchObject({ genre: "changements", texte: null });

    await banc.magasin.enregistrer(T, { id: "b", nom: "b2" }, "proprietaire");
    banc.horloge.ms += 1;
    await banc.magasin.supprimer(T, ["c"], "proprietaire");
    banc.horloge.ms += 1;
    await banc.magasin.enregistrer(U, { id: "n", nom: "n" }, "proprietaire");
    banc.horloge.ms += 1;
    await banc.magasin.enregistrer(T, { id: "f", nom: "f" }, "proprietaire", true); // training: never published
    const c = await changementsDepuis(banc.magasin, memoire, suivi);
    if (c.genre !== "changements" || c.texte === null) throw new Error("changements attendus");
    const doc = JSON.parse(c.texte) as Record<string, Record<string, unknown[]>>;
    expect(doc.tables![T]!.map((r) => (r as { nom: string }).nom)).toEqual(["b2"]);
    expect(doc.tables![U]!.map((r) => (r as { id: string }).id)).toEqual(["n"]);
    expect(doc.supprimes).toEqual({ [T]: ["c"] });
    expect(doc.tombstones).toHaveLength(1); // the markers list changed
    expect(doc.structure).toBeUndefined();
    // From where that publication stands, nothing more.
    expect(await changementsDepuis(banc.magasin, memoire, c.suivi)).toMatchObject({ texte: null });
  });

  it("a restore or example data asks for a whole publication", async () => {
    const banc = await bancAvecFiches();
    const suivi = await suiviActuel(banc.magasin, memoire);
    await banc.magasin.restaurerTables({ [T]: [{ id: "z" }] }, "proprietaire");
    expect(await changementsDepuis(banc.magasin, memoire, suivi)).toEqual({ genre: "entiere" });
  });

  it("the coordinator publishes whole first, then the changes, then whole after an import", async () => {
    const banc = await bancAvecFiches();
    const appels: { genre: string; texte: string }[] = [];
    const operations: OperationsServeur = {
      natif: true,
      demarrer: async () => statutParDefaut(),
      arreter: async () => undefined,
      etat: async () => statutParDefaut(),
      publier: async (texte) => (
        appels.push({ genre: "entiere", texte }),
        { ok: true, revision: 1 }
      ),
      publierChanges: async (texte) => {
        appels.push({ genre: "changements", texte });
        return { ok: true, revision: 2 };
      },
      tirer: async () => ({ mutations: [], comptes_maj: null, invitations_maj: null }),
      revoquer: async () => undefined,
    };
    const k = creerCoordinateur({
      magasin: banc.magasin,
      operations,
      memoire: () => memoire,
      pause: async () => undefined,
    });
    await k.publier(true);
    await banc.magasin.enregistrer(T, { id: "a", nom: "a2" }, "proprietaire");
    await k.publier();
    await k.publier(); // nothing moved: nothing sent
    k.signalerModification(true);
    await k.publier();
    expect(appels.map((a) => a.genre)).toEqual(["entiere", "changements", "entiere"]);
    expect(JSON.parse(appels[1]!.texte)).toEqual({
      tables: { [T]: [expect.objectContaining({ id: "a", nom: "a2" })] },
    });
  });
});

describe("the accounts published", () => {
  it("leave out the owner until it has a password", async () => {
    const banc = await nouveauBanc();
    const comptes = [
      { id: "p", identifiant: "chef", role: "proprietaire", pin_hash_hex: "x" },
      { id: "m", identifiant: "marie", role: "operateur", pin_hash_hex: "y" },
    ];
    for (const c of comptes) await banc.base.put("comptes", c);
    const ids = async () =>
      (JSON.parse((await lireMembres(banc.magasin, memoire)).comptes) as { id: string }[]).map(
        (c) => c.id,
      );
    expect(await ids()).toEqual(["m"]);
    await banc.base.put("comptes", { ...comptes[0], mot_de_passe_hash_hex: "z" });
    expect((await ids()).sort()).toEqual(["m", "p"]);
    expect(comptesPublies([{ role: "proprietaire", mot_de_passe_hash_hex: "" }])).toEqual([]);
  });
});
