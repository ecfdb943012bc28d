import { afterEach, describe, expect, it } from "vitest";
import { base64EnOctets } from "../documents/base64";
import { MESSAGE_CSV_ILLISIBLE, MESSAGE_CSV_REFUSE, MESSAGE_CSV_VIDE } from "../modele/csv";
import { MODULE_CONTRATS } from "../modele/definitions";
import { nouveauBanc, type Banc } from "../store/essai";
import type { Magasin } from "../store/magasin";
import { creerChemin, type Changement, type ResultatEnvoi } from "./chemin";
import { actionsCsv } from "./csvListe";

let banc: Banc;
afterEach(() => banc?.base.close());

const MAINTENANT = new Date(2026, 10, 29, 9);
let compteur = 0;
const uuid = () => `u-${++compteur}`;

function outils(options: {
  envoyer?: (c: Changement) => Promise<ResultatEnvoi>;
  lecteur?: boolean;
  magasin?: Magasin;
}) {
  const messages: string[] = [];
  const fichiers: { nom: string; type: string; texte: string; ouvrir: boolean }[] = [];
  let rechargements = 0;
  const chemin = creerChemin({
    magasin: options.magasin ?? banc.magasin,
    utilisateur: "chef",
    formation: false,
    ...(options.envoyer ? { envoyer: options.envoyer } : {}),
    uuid,
    maintenant: () => MAINTENANT.toISOString(),
  });
  const csv = actionsCsv({
    module: MODULE_CONTRATS,
    chemin,
    peutEcrire: !options.lecteur,
    signaler: (m) => messages.push(m),
    lireExistants: () => banc.magasin.lireTable("contrats_nettoyage"),
    apresImport: () => void rechargements++,
    maintenant: () => MAINTENANT,
    enregistrer: async (nom, type, b64, ouvrir) => {
      fichiers.push({
        nom,
        type,
        texte: new TextDecoder("utf-8", { ignoreBOM: true }).decode(base64EnOctets(b64)),
        ouvrir,
      });
      return { ok: true, message: `Fichier enregistré dans : /docs/${nom}` };
    },
  });
  return { csv, messages, fichiers, rechargements: () => rechargements };
}

const fichier = (texte: string | Uint8Array) => new Blob([texte as BlobPart]);

describe("CSV list tools", () => {
  it("exports the displayed records and imports them back as new records", async () => {
    banc = await nouveauBanc();
    const o = outils({});
    const a = await banc.magasin.enregistrer(
      "contrats_nettoyage",
      { code_contrat: "C-1", site_client: "Banque ; Port", observations: "l1\nl2", surface_m2: 12 },
      "chef",
    );
    await o.csv.exporterCsv([a]);
    expect(o.messages.at(-1)).toBe(
      "1 ligne(s) CSV exportée(s). Fichier enregistré dans : /docs/module1-29-11-2026.csv",
    );
    expect(o.fichiers[0]).toMatchObject({
      nom: "module1-29-11-2026.csv",
      type: "text/csv;charset=utf-8",
      ouvrir: false,
    });
    expect(o.fichiers[0]!.texte.startsWith("\ufeffCode contrat;")).toBe(true);

    await o.csv.importerCsv(fichier(o.fichiers[0]!.texte));
    expect(o.messages.at(-1)).toBe("1 ligne(s) importée(s) depuis le fichier CSV.");
    expect(o.rechargements()).toBe(1);
    const lignes = await banc.magasin.lireTable("contrats_nettoyage");
    expect(lignes).toHaveLength(2);
    const nouveau = lignes.find((l) => l.id !== a.id)!;
    expect(nouveau).toMatchObject({
      code_contrat: "C-1",
      site_client: "Banque ; Port",
      observations: "l1\nl2",
      surface_m2: 12,
      version_enregistrement: 1,
      est_exemple: false,
    });
  });

  it("on a secondary device sends each row through the change entry point, queued ones counted", async () => {
    banc = await nouveauBanc();
    const envoyes: Changement[] = [];
    const o = outils({
      envoyer: async (c) => {
        envoyes.push(c);
        const n = envoyes.length;
        if (n === 3) return { statut: "erreur", message: "Refusé" };
        return { statut: n > 5 ? "offline" : "ok" };
      },
    });
    const lignes = Array.from({ length: 10 }, (_, i) => `C-${i};Site ${i}`).join("\r\n");
    await o.csv.importerCsv(fichier(`code_contrat;site_client\r\n${lignes}`));
    expect(envoyes).toHaveLength(10);
    expect(envoyes[0]).toMatchObject({
      type: "upsert",
      table: "contrats_nettoyage",
      base_version: null,
      record: { code_contrat: "C-0", site_client: "Site 0", version_enregistrement: 1 },
    });
    expect(o.messages.at(-1)).toBe(
      "9 ligne(s) importée(s) depuis le fichier CSV. 1 ligne(s) refusée(s) : Refusé",
    );
    expect(await banc.magasin.lireTable("contrats_nettoyage")).toHaveLength(0);
  });

  it.each([
    ["a reader", { lecteur: true }, "a;b\n1;2", MESSAGE_CSV_REFUSE],
    ["no data row", {}, "code_contrat\n", MESSAGE_CSV_VIDE],
    [
      "text that is not UTF-8",
      {},
      new Uint8Array([0x63, 0x3b, 0x0a, 0xe9, 0xe8]),
      MESSAGE_CSV_ILLISIBLE,
    ],
  ])("refuses %s and writes nothing", async (_cas, options, contenu, message) => {
    banc = await nouveauBanc();
    const o = outils(options);
    await o.csv.importerCsv(fichier(contenu));
    expect(o.messages).toEqual([message]);
    expect(await banc.magasin.lireTable("contrats_nettoyage")).toHaveLength(0);
  });

  it("shows its progress on a long import", async () => {
    banc = await nouveauBanc();
    const o = outils({});
    const lignes = Array.from({ length: 120 }, (_, i) => `Site ${i}`).join("\n");
    await o.csv.importerCsv(fichier(`site_client\n${lignes}`));
    expect(o.messages).toEqual([
      "Import CSV en cours : 50 / 120 ligne(s)…",
      "Import CSV en cours : 100 / 120 ligne(s)…",
      "120 ligne(s) importée(s) depuis le fichier CSV.",
    ]);
  }, 30_000);

  it("gives each row without a code its own number, after the stored ones", async () => {
    banc = await nouveauBanc();
    await banc.magasin.enregistrer("contrats_nettoyage", { code_contrat: "CON-2026-0041" }, "chef");
    const o = outils({});
    const texte = "code_contrat;site_client\n;A\nCON-2026-0050;B\n;C\n  ;D";
    await o.csv.importerCsv(fichier(texte));
    const lignes = await banc.magasin.lireTable("contrats_nettoyage");
    const parSite = Object.fromEntries(lignes.map((l) => [l.site_client, l.code_contrat]));
    expect(parSite).toEqual({
      undefined: "CON-2026-0041",
      A: "CON-2026-0051",
      B: "CON-2026-0050",
      C: "CON-2026-0052",
      D: "CON-2026-0053",
    });
  });

  it("a storage failure stops the import with its message; rows saved before stay", async () => {
    banc = await nouveauBanc();
    let lots = 0;
    const plein: Magasin = {
      ...banc.magasin,
      creerLot: (...a) => {
        if (++lots === 3) {
          return Promise.reject(new DOMException("Quota dépassé", "QuotaExceededError"));
        }
        return banc.magasin.creerLot(...a);
      },
    };
    const o = outils({ magasin: plein });
    const lignes = Array.from({ length: 130 }, (_, i) => `Site ${i}`).join("\n");
    await o.csv.importerCsv(fichier(`site_client\n${lignes}`));
    expect(o.messages.at(-1)).toBe(
      "Échec de l'enregistrement pendant l'import CSV : Quota dépassé. " +
        "100 ligne(s) importée(s) avant l'échec reste(nt) enregistrée(s).",
    );
    expect(o.rechargements()).toBe(1);
    expect(await banc.magasin.lireTable("contrats_nettoyage")).toHaveLength(100);
    expect(await banc.magasin.verifierJournal()).toEqual({ intact: true, total: 100 });
  });
});
