// The worker's steps called directly, as the worker calls them: the file they
// write is read back by Node's own crypto (OpenSSL), and a file is opened back
// into the same content, its tables handed over a page at a time.
import { describe, expect, it } from "vitest";
import { dechiffrerAvecNode } from "./essaiSauvegarde";
import { sansPause } from "./lectureSauvegarde";
import {
  creerTravailSauvegarde,
  envoyerParPages,
  reassembler,
  type PageFiches,
} from "./travailSauvegarde";

const PHRASE = "phrase du travailleur";

const fiches = (n: number, prefixe: string) =>
  Array.from({ length: n }, (_, i) => ({ id: `${prefixe}${i}`, nom: `Site é ${i}`, n: i }));

const CONTENU = {
  application: "com.korvel.lustrado",
  exporte_le: "2026-12-14T08:00:00.000Z",
  structure: { nomOrganisme: "Éclat & Cie" },
  contrats_nettoyage: fiches(7, "c"),
  caisse_nettoyage: [],
  stocks_nettoyage: fiches(2, "s"),
};

/** Every step of an export, pages of `parPage` records, then the file text. */
async function exporter(parPage: number): Promise<string> {
  const t = creerTravailSauvegarde(undefined, sansPause);
  await t.commencer(PHRASE, 1000);
  for (const [cle, valeur] of Object.entries(CONTENU)) {
    if (!Array.isArray(valeur)) {
      await t.membre(cle, valeur);
      continue;
    }
    await t.tableau(cle);
    for (let i = 0; i < valeur.length; i += parPage) await t.fiches(valeur.slice(i, i + parPage));
  }
  await t.chiffrer();
  const morceaux: Uint8Array[] = [];
  for (let m = await t.morceau(); m !== null; m = await t.morceau()) morceaux.push(m);
  return Buffer.from(Buffer.concat(morceaux).toString("latin1"), "base64").toString("latin1");
}

describe("the worker's export steps", () => {
  it.each([1, 3, 1000])(
    "records in pages of %i give a file OpenSSL decrypts to the content",
    async (parPage) => {
      const texte = await exporter(parPage);
      expect(JSON.parse(dechiffrerAvecNode(JSON.parse(texte), PHRASE))).toEqual(CONTENU);
    },
  );

  it("refuses a short passphrase before anything else", async () => {
    const t = creerTravailSauvegarde(undefined, sansPause);
    await expect(t.commencer("12345", 1000)).rejects.toThrow("au moins 6 caractères");
    await expect(t.fiches([{ id: "x" }])).rejects.toThrow();
  });
});

describe("the worker's restore step", () => {
  it.each([
    ["a text", (t: string) => t],
    ["a file", (t: string) => new Blob([t])],
  ])("opens %s back into the content, tables a page at a time", async (_c, source) => {
    const texte = await exporter(1000);
    const t = creerTravailSauvegarde(undefined, sansPause, 3);
    const pages: PageFiches[] = [];
    const reste = await t.ouvrir(source(texte), PHRASE, (p) => pages.push(p));
    expect(pages.map((p) => [p.cle, p.lignes.length])).toEqual([
      ["contrats_nettoyage", 3],
      ["contrats_nettoyage", 3],
      ["contrats_nettoyage", 1],
      ["caisse_nettoyage", 0],
      ["stocks_nettoyage", 2],
    ]);
    expect(reassembler(pages, reste)).toEqual(CONTENU);
  });

  it("a wrong passphrase fails and hands over nothing", async () => {
    const texte = await exporter(1000);
    const pages: PageFiches[] = [];
    await expect(
      creerTravailSauvegarde(undefined, sansPause, 3).ouvrir(texte, "autre phrase", (p) =>
        pages.push(p),
      ),
    ).rejects.toThrow();
    expect(pages).toEqual([]);
  });
});

describe("tables in pages", () => {
  it.each([
    ["an object with tables", { a: 1, t: fiches(5, "t"), u: [], v: { w: [1] } }],
    ["an array", [1, 2]],
    ["a number", 3],
    ["null", null],
  ])("%s comes back whole", (_c, contenu) => {
    const attendu = structuredClone(contenu);
    const pages: PageFiches[] = [];
    const reste = envoyerParPages(contenu, (p) => pages.push(p), 2);
    expect(reassembler(pages, reste)).toEqual(attendu);
  });
});
