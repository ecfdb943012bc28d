// The backup file is read here by Node's own crypto module, not by the code
// that wrote it: PBKDF2 and AES-256-GCM from OpenSSL.
import { afterEach, describe, expect, it } from "vitest";
import { base64EnOctets } from "../documents/base64";
import { MODULES } from "../modele/definitions";
import { identiteParDefaut, lireIdentite } from "../store/identite";
import { chargerExemples } from "../store/exemples";
import { DEBUT, nouveauBanc, type Banc } from "../store/essai";
import { dechiffrerAvecNode } from "./essaiSauvegarde";
import { serviceCrypto, type ServiceCrypto } from "../platform/crypto";
import {
  chiffrerContenu,
  dechiffrerSauvegarde,
  exporterSauvegarde,
  ITERATIONS_MAX_SAUVEGARDE,
  MESSAGE_PHRASE_COURTE_CHIFFREMENT,
  RestaurationAnnulee,
  nomFichierSauvegarde,
  restaurerSauvegarde,
  sauvegardeEnBase64,
  serialiserSauvegarde,
  type FichierSauvegarde,
} from "./sauvegarde";

let banc: Banc;
afterEach(() => banc?.base.close());

const PHRASE = "phrase très secrète";
const ITERATIONS = 1000;

/** Everything the restore may change: the five tables and the identity. */
async function photo(b: Banc) {
  const tables: Record<string, unknown> = {};
  for (const m of MODULES) tables[m.table] = await b.magasin.lireTable(m.table);
  return { tables, structure: await b.magasin.lireParametre("structure") };
}

async function exporter(b: Banc, phrase = PHRASE, iterations = ITERATIONS) {
  const enregistres: { nom: string; type: string; texte: string }[] = [];
  const r = await exporterSauvegarde(b.magasin, {
    phrase,
    identite: { ...identiteParDefaut(), nomOrganisme: "Lustrage Écla & Cie" },
    horloge: () => DEBUT,
    iterations,
    enregistrer: async (nom, type, b64) => {
      enregistres.push({ nom, type, texte: new TextDecoder().decode(base64EnOctets(b64)) });
      return { ok: true, message: `Fichier enregistré dans : /docs/${nom}` };
    },
  });
  return { r, fichier: enregistres[0]! };
}

describe("backup file", () => {
  it("is read by an independent implementation: layout, member order, content", async () => {
    banc = await nouveauBanc();
    await chargerExemples(banc.magasin, "chef");
    await banc.magasin.enregistrer(
      "caisse_nettoyage",
      { libelle: "Formation", montant: 1 },
      "chef",
      true,
    );
    const { r, fichier } = await exporter(banc, PHRASE, 600_000);
    expect(r).toEqual({
      ok: true,
      message: `Sauvegarde chiffrée AES-256-GCM créée. Fichier enregistré dans : /docs/${nomFichierSauvegarde(DEBUT)}`,
      nomFichier: `lus-sauvegarde-${DEBUT}.korvel.json`,
    });
    expect(fichier.type).toBe("application/json");

    const objet = JSON.parse(fichier.texte) as FichierSauvegarde;
    expect(Object.keys(objet)).toEqual([
      "version",
      "algorithme",
      "kdf",
      "iterations",
      "sel",
      "iv",
      "donnees",
    ]);
    expect(fichier.texte).toBe(JSON.stringify(objet, null, 2));
    expect(objet).toMatchObject({
      version: 1,
      algorithme: "AES-256-GCM",
      kdf: "PBKDF2-SHA-256",
      iterations: 600000,
    });
    expect(objet.sel).toHaveLength(16);
    expect(objet.iv).toHaveLength(12);

    const clair = dechiffrerAvecNode(objet, PHRASE);
    expect(objet.donnees.length).toBe(Buffer.byteLength(clair, "utf8") + 16);
    const contenu = JSON.parse(clair) as Record<string, unknown>;
    expect(clair).toBe(JSON.stringify(contenu));
    expect(Object.keys(contenu)).toEqual([
      "application",
      "exporte_le",
      "structure",
      ...MODULES.map((m) => m.table),
    ]);
    expect(contenu.application).toBe("com.korvel.lustrado");
    expect(contenu.exporte_le).toBe(new Date(DEBUT).toISOString());
    expect((contenu.structure as { nomOrganisme: string }).nomOrganisme).toBe(
      "Lustrage Écla & Cie",
    );
    expect(contenu.caisse_nettoyage as unknown[]).toHaveLength(4);
    expect(contenu.contrats_nettoyage).toEqual(await banc.magasin.lireTable("contrats_nettoyage"));
  }, 60_000);

  it("two exports of the same data differ in salt, IV and data", async () => {
    const a = await chiffrerContenu({ x: 1 }, PHRASE, ITERATIONS);
    const b = await chiffrerContenu({ x: 1 }, PHRASE, ITERATIONS);
    expect(a.sel).not.toEqual(b.sel);
    expect(a.iv).not.toEqual(b.iv);
    expect(a.donnees).not.toEqual(b.donnees);
  });

  it("refuses a passphrase of five characters", async () => {
    await expect(chiffrerContenu({}, "12345", ITERATIONS)).rejects.toThrow(
      MESSAGE_PHRASE_COURTE_CHIFFREMENT,
    );
  });

  it("lays out empty arrays and small ones as JSON.stringify does", () => {
    const f: FichierSauvegarde = {
      version: 1,
      algorithme: "AES-256-GCM",
      kdf: "PBKDF2-SHA-256",
      iterations: 5,
      sel: [],
      iv: [0, 255],
      donnees: [7],
    };
    expect(serialiserSauvegarde(f)).toBe(JSON.stringify(f, null, 2));
  });

  it("writes a large file piece by piece as the same text", async () => {
    const donnees = Array.from({ length: 300_001 }, (_, i) => (i * 7919) % 256);
    const f: FichierSauvegarde = {
      version: 1,
      algorithme: "AES-256-GCM",
      kdf: "PBKDF2-SHA-256",
      iterations: 600000,
      sel: donnees.slice(0, 16),
      iv: donnees.slice(16, 28),
      donnees,
    };
    const attendu = JSON.stringify(f, null, 2);
    expect(serialiserSauvegarde(f)).toBe(attendu);
    const b64 = await sauvegardeEnBase64({ ...f, donnees: Uint8Array.from(donnees) });
    expect(Buffer.from(b64, "base64").toString("utf8")).toBe(attendu);
  });

  it("decrypts with 600 000 iterations when the member is missing or zero", async () => {
    const f = await chiffrerContenu({ ok: true }, PHRASE);
    for (const iterations of [undefined, 0]) {
      const copie: Record<string, unknown> = { ...f, iterations };
      expect(await dechiffrerSauvegarde(copie, PHRASE)).toEqual({ ok: true });
    }
  }, 60_000);
});

describe("restore", () => {
  it("brings back every record and the identity with one audit entry", async () => {
    const source = await nouveauBanc();
    await chargerExemples(source.magasin, "chef");
    await source.magasin.enregistrer("stocks_nettoyage", { designation: "Seau" }, "chef", true);
    const { fichier } = await exporter(source);
    const attendu = await photo(source);
    source.base.close();

    banc = await nouveauBanc();
    await banc.magasin.enregistrer("contrats_nettoyage", { site_client: "Perdu" }, "moi");
    const avant = (await banc.magasin.lireJournal()).length;
    const r = await restaurerSauvegarde(banc.magasin, fichier.texte, PHRASE, "moi");
    expect(r.tables).toBe(5);
    expect(r.lignes).toBe(16);
    const apres = await photo(banc);
    expect(apres.tables).toEqual(attendu.tables);
    expect((await lireIdentite(banc.magasin)).nomOrganisme).toBe("Lustrage Écla & Cie");
    const journal = await banc.magasin.lireJournal();
    expect(journal).toHaveLength(avant + 1);
    expect(journal.at(-1)).toMatchObject({
      action: "RESTAURATION_SAUVEGARDE",
      cible: "base_locale",
      details: "tables=5;lignes=16",
      utilisateur: "moi",
    });
  });

  it("carries tables longer than one page of reading and one slice of writing", async () => {
    const source = await nouveauBanc();
    const tx = source.base.transaction("contrats_nettoyage", "readwrite");
    for (let i = 0; i < 2_345; i++) {
      void tx.store.put({ id: `c${String(i).padStart(5, "0")}`, site_client: `Site ${i}` });
    }
    await tx.done;
    const { fichier } = await exporter(source);
    const attendu = await photo(source);
    source.base.close();
    banc = await nouveauBanc();
    const r = await restaurerSauvegarde(banc.magasin, fichier.texte, PHRASE, "moi");
    expect(r.lignes).toBe(2_345);
    expect((await photo(banc)).tables).toEqual(attendu.tables);
  });

  it.each([
    ["a wrong passphrase", (t: string) => t, "mauvaise phrase"],
    [
      "one changed byte in donnees",
      (t: string) => {
        const f = JSON.parse(t) as FichierSauvegarde;
        f.donnees[3] = (f.donnees[3]! + 1) % 256;
        return JSON.stringify(f, null, 2);
      },
      PHRASE,
    ],
    ["a text that is not JSON", (t: string) => t.slice(0, 40), PHRASE],
  ])("fails with %s and leaves the database as it was", async (_cas, alterer, phrase) => {
    const source = await nouveauBanc();
    await chargerExemples(source.magasin, "chef");
    const { fichier } = await exporter(source);
    source.base.close();

    banc = await nouveauBanc();
    await banc.magasin.enregistrer("contrats_nettoyage", { site_client: "Reste" }, "moi");
    const avant = await photo(banc);
    const journal = (await banc.magasin.lireJournal()).length;
    await expect(
      restaurerSauvegarde(banc.magasin, alterer(fichier.texte), phrase, "moi"),
    ).rejects.toThrow();
    expect(await photo(banc)).toEqual(avant);
    expect(await banc.magasin.lireJournal()).toHaveLength(journal);
  });

  it("a content lacking a table leaves it as it was; a bad row changes nothing", async () => {
    banc = await nouveauBanc();
    await banc.magasin.enregistrer("caisse_nettoyage", { libelle: "Garde" }, "moi");
    const partiel = await chiffrerContenu(
      { contrats_nettoyage: [{ id: "c1", site_client: "A" }] },
      PHRASE,
      ITERATIONS,
    );
    const r = await restaurerSauvegarde(banc.magasin, serialiserSauvegarde(partiel), PHRASE, "moi");
    expect(r).toMatchObject({ tables: 1, lignes: 1 });
    expect(await banc.magasin.lireTable("caisse_nettoyage")).toHaveLength(1);

    const avant = await photo(banc);
    const abime = await chiffrerContenu(
      { contrats_nettoyage: [{ id: "c2" }], caisse_nettoyage: [{ pas: "d'id" }] },
      PHRASE,
      ITERATIONS,
    );
    await expect(
      restaurerSauvegarde(banc.magasin, serialiserSauvegarde(abime), PHRASE, "moi"),
    ).rejects.toThrow();
    expect(await photo(banc)).toEqual(avant);
  });

  it.each([
    ["one above the ceiling", ITERATIONS_MAX_SAUVEGARDE + 1],
    ["a thousand million", 1e9],
  ])("refuses %s iterations before deriving anything", async (_cas, iterations) => {
    banc = await nouveauBanc();
    await banc.magasin.enregistrer("contrats_nettoyage", { site_client: "Reste" }, "moi");
    const avant = await photo(banc);
    let derivations = 0;
    const espion: ServiceCrypto = {
      ...serviceCrypto,
      pbkdf2Sha256: (...a) => {
        derivations++;
        return serviceCrypto.pbkdf2Sha256(...a);
      },
    };
    const f = await chiffrerContenu({ contrats_nettoyage: [] }, PHRASE, ITERATIONS);
    const texte = serialiserSauvegarde({ ...f, iterations });
    await expect(restaurerSauvegarde(banc.magasin, texte, PHRASE, "moi", espion)).rejects.toThrow(
      "itérations",
    );
    expect(derivations).toBe(0);
    expect(await photo(banc)).toEqual(avant);
  });

  it("accepts a file at the ceiling", async () => {
    const f = await chiffrerContenu({ ok: 1 }, PHRASE, ITERATIONS);
    const vus: number[] = [];
    const espion: ServiceCrypto = {
      ...serviceCrypto,
      pbkdf2Sha256: (secret, sel, iterations, longueur) => {
        vus.push(iterations ?? 0);
        return serviceCrypto.pbkdf2Sha256(secret, sel, ITERATIONS, longueur);
      },
    };
    const auPlafond = { ...f, iterations: ITERATIONS_MAX_SAUVEGARDE };
    expect(await dechiffrerSauvegarde(auPlafond, PHRASE, espion)).toEqual({ ok: 1 });
    expect(vus).toEqual([ITERATIONS_MAX_SAUVEGARDE]);
  });

  it("a cancel while the key is derived stops at once and changes nothing", async () => {
    banc = await nouveauBanc();
    await banc.magasin.enregistrer("contrats_nettoyage", { site_client: "Reste" }, "moi");
    const avant = await photo(banc);
    const f = await chiffrerContenu({ contrats_nettoyage: [{ id: "n" }] }, PHRASE, ITERATIONS);
    let commencee!: () => void;
    const derivationCommencee = new Promise<void>((ok) => (commencee = ok));
    const sansFin: ServiceCrypto = {
      ...serviceCrypto,
      pbkdf2Sha256: () => {
        commencee();
        return new Promise<Uint8Array>(() => undefined);
      },
    };
    const arret = new AbortController();
    const restauration = restaurerSauvegarde(
      banc.magasin,
      serialiserSauvegarde(f),
      PHRASE,
      "moi",
      sansFin,
      arret.signal,
    );
    await derivationCommencee;
    arret.abort();
    await expect(restauration).rejects.toBeInstanceOf(RestaurationAnnulee);
    expect(await photo(banc)).toEqual(avant);
  });

  it("a cancel during the write aborts it whole", async () => {
    banc = await nouveauBanc();
    await banc.magasin.enregistrer("contrats_nettoyage", { site_client: "Reste" }, "moi");
    const avant = await photo(banc);
    const journal = (await banc.magasin.lireJournal()).length;
    const arret = new AbortController();
    const lignes = Array.from({ length: 1200 }, (_, i) => ({ id: `c${i}` }));
    let ecrites = 0;
    const contenu = {
      contrats_nettoyage: lignes.map((l) =>
        Object.defineProperty({ ...l }, "site_client", {
          enumerable: true,
          get() {
            if (++ecrites === 20) arret.abort();
            return "nouveau";
          },
        }),
      ),
    };
    await expect(banc.magasin.restaurerTables(contenu, "moi", arret.signal)).rejects.toThrow();
    expect(ecrites).toBeGreaterThanOrEqual(20);
    expect(await photo(banc)).toEqual(avant);
    expect(await banc.magasin.lireJournal()).toHaveLength(journal);
  });
});
