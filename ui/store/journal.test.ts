import { createHash } from "node:crypto";
import { afterEach, describe, expect, it } from "vitest";
import { DEBUT, nouveauBanc, type Banc } from "./essai";
import {
  GENESE,
  horodatageAffiche,
  lireJournal,
  messageVerification,
  texteHache,
  verifierJournal,
  type EntreeJournal,
} from "./journal";

let banc: Banc;
afterEach(() => banc?.base.close());

const sha256 = (texte: string) => createHash("sha256").update(texte, "utf8").digest("hex");

async function remplir(n: number, pas = 1000): Promise<EntreeJournal[]> {
  for (let i = 0; i < n; i++) {
    await banc.magasin.journaliser(
      "gerant",
      "MODIFICATION",
      `contrats_nettoyage:r${i}`,
      `version=${i + 1}`,
    );
    banc.horloge.ms += pas;
  }
  return banc.magasin.lireJournal();
}

describe("append", () => {
  it("the first entry chains to the genesis value, hash computed independently", async () => {
    banc = await nouveauBanc();
    const e = await banc.magasin.journaliser(
      "marie",
      "INITIALISATION",
      "appareil_maitre",
      "Éclat Net — Brazzaville",
    );
    expect(e.hash_precedent).toBe(GENESE);
    expect(e.horodatage).toBe("2026-11-29T18:04:05.123Z");
    expect(e.hash_courant).toBe(
      sha256(
        `${"0".repeat(64)}|2026-11-29T18:04:05.123Z|marie|INITIALISATION|appareil_maitre|Éclat Net — Brazzaville`,
      ),
    );
    expect(e.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(await banc.magasin.lireJournal()).toEqual([e]);
  });

  it("12 entries in one millisecond get strictly increasing times and verify intact", async () => {
    banc = await nouveauBanc();
    const entrees = await remplir(12, 0);
    expect(entrees.map((e) => e.horodatage)).toEqual(
      Array.from({ length: 12 }, (_, i) => new Date(DEBUT + i).toISOString()),
    );
    for (let i = 1; i < 12; i++)
      expect(entrees[i]!.hash_precedent).toBe(entrees[i - 1]!.hash_courant);
    const resultat = await banc.magasin.verifierJournal();
    expect(resultat).toEqual({ intact: true, total: 12 });
    expect(messageVerification(resultat)).toBe("Chaîne SHA-256 intacte (12 entrées).");
  });

  it("a clock that steps back still chains after the last entry", async () => {
    banc = await nouveauBanc();
    await remplir(2);
    banc.horloge.ms = DEBUT - 3_600_000;
    const e = await banc.magasin.journaliser("u", "ARRET_WIFI_LOCAL", "serveur_lan", "arrete");
    expect(e.horodatage).toBe(new Date(DEBUT + 1001).toISOString());
    expect(await banc.magasin.verifierJournal()).toEqual({ intact: true, total: 3 });
  });

  it("appends from concurrent saves serialise into one chain", async () => {
    banc = await nouveauBanc();
    await Promise.all(
      Array.from({ length: 8 }, (_, i) =>
        banc.magasin.enregistrer("caisse_nettoyage", { id: `p${i}` }, "u"),
      ),
    );
    expect(await banc.magasin.verifierJournal()).toEqual({ intact: true, total: 8 });
  });
});

describe("verify", () => {
  it("an empty journal is intact with total 0", async () => {
    banc = await nouveauBanc();
    expect(await banc.magasin.verifierJournal()).toEqual({ intact: true, total: 0 });
  });

  it.each([
    ["details", (e: EntreeJournal) => ({ ...e, details: e.details + "x" })],
    ["utilisateur", (e: EntreeJournal) => ({ ...e, utilisateur: "intrus" })],
    ["hash_courant", (e: EntreeJournal) => ({ ...e, hash_courant: "f".repeat(64) })],
  ])("a changed %s is found at its own index", async (_champ, alterer) => {
    banc = await nouveauBanc();
    const entrees = await remplir(6);
    await banc.base.put("journal", alterer(entrees[3]!));
    const resultat = await banc.magasin.verifierJournal();
    expect(resultat).toEqual({ intact: false, total: 6, anomalieIndex: 3 });
    expect(messageVerification(resultat)).toBe("Anomalie détectée à l'index 3.");
  });

  it("a deleted middle entry is reported at the entry that followed it", async () => {
    banc = await nouveauBanc();
    const entrees = await remplir(6);
    await banc.base.delete("journal", entrees[2]!.id);
    expect(await banc.magasin.verifierJournal()).toEqual({
      intact: false,
      total: 5,
      anomalieIndex: 2,
    });
  });

  it("two entries swapped in time break the chain at the first moved one", async () => {
    banc = await nouveauBanc();
    const entrees = await remplir(4);
    await banc.base.put("journal", {
      ...entrees[1]!,
      horodatage: entrees[2]!.horodatage.replace("Z", "1Z"),
    });
    expect(await banc.magasin.verifierJournal()).toMatchObject({ intact: false, anomalieIndex: 1 });
  });
});

describe("entries sharing one time", () => {
  // A journal written elsewhere may hold entries sharing one time: chain order is then by id.
  async function journalAvecEgalites(): Promise<EntreeJournal[]> {
    const temps = [0, 1, 1, 1, 2, 3, 3, 4].map((d) => new Date(DEBUT + d).toISOString());
    const ids = ["m", "z", "b", "k", "a", "y", "c", "d"];
    const ordre = temps.map((horodatage, i) => ({ id: ids[i]!, horodatage }));
    ordre.sort((x, y) =>
      x.horodatage === y.horodatage ? (x.id < y.id ? -1 : 1) : x.horodatage < y.horodatage ? -1 : 1,
    );
    let precedent = GENESE;
    const chaine: EntreeJournal[] = [];
    for (const { id, horodatage } of ordre) {
      const e = {
        id,
        horodatage,
        utilisateur: "u",
        action: "A",
        cible: "c",
        details: id,
        hash_precedent: precedent,
      };
      precedent = sha256(texteHache(e));
      chaine.push({ ...e, hash_courant: precedent });
    }
    for (const e of [...chaine].reverse()) await banc.base.put("journal", e);
    return chaine;
  }

  it("are read in the order of the time index, and verify", async () => {
    banc = await nouveauBanc();
    const chaine = await journalAvecEgalites();
    const parIndex = await banc.base.getAllFromIndex("journal", "horodatage");
    expect((await lireJournal(banc.base)).map((e) => e.id)).toEqual(
      parIndex.map((e) => (e as EntreeJournal).id),
    );
    expect(await lireJournal(banc.base)).toEqual(chaine);
    expect(await verifierJournal(banc.base)).toEqual({ intact: true, total: 8 });
  });

  it("a new entry chains after the last of them", async () => {
    banc = await nouveauBanc();
    const chaine = await journalAvecEgalites();
    banc.horloge.ms = DEBUT + 4;
    const e = await banc.magasin.journaliser("u", "B", "c", "d");
    expect(e.hash_precedent).toBe(chaine.at(-1)!.hash_courant);
    expect(e.horodatage).toBe(new Date(DEBUT + 5).toISOString());
    expect(await verifierJournal(banc.base)).toEqual({ intact: true, total: 9 });
  });
});

describe("latest entries", () => {
  it("gives the n newest, newest first", async () => {
    banc = await nouveauBanc();
    const entrees = await remplir(5);
    const dernieres = await banc.magasin.dernieresEntrees(3);
    expect(dernieres.map((e) => e.id)).toEqual([entrees[4]!.id, entrees[3]!.id, entrees[2]!.id]);
    expect(await banc.magasin.dernieresEntrees(80)).toHaveLength(5);
    expect(await banc.magasin.dernieresEntrees(0)).toEqual([]);
  });
  it("shows the time as the journal screen does", () => {
    expect(horodatageAffiche("2026-11-29T18:04:05.123Z")).toBe("2026-11-29 18:04:05");
  });
});
