// The encrypted backup: the five module tables and the identity in one JSON
// file, encrypted with AES-256-GCM under a key derived from a passphrase
// (PBKDF2-HMAC-SHA-256). Nothing in the file is readable without it.
//
// The page reads the tables and writes them back; the JSON, the key, the
// cipher and the file text are the backup's worker's (`travailHorsPage.ts`),
// so neither an export nor a restore holds the screen.

import { MODULES } from "../modele/definitions";
import { ITERATIONS_PBKDF2, type ServiceCrypto } from "../platform/crypto";
import { enIso } from "../platform/horloge";
import type { Identite } from "../store/identite";
import type { Magasin, ResultatRestauration } from "../store/magasin";
import {
  APPLICATION,
  messageSauvegardeCreee,
  nomFichierSauvegarde,
  RestaurationAnnulee,
  sousArret,
  TYPE_MEDIA_SAUVEGARDE,
} from "./fichierSauvegarde";
import { laisserRespirer } from "./lectureSauvegarde";
import { ouvrirTravailSauvegarde } from "./travailHorsPage";
import { libererOctets, reassembler, type PageFiches } from "./travailSauvegarde";

export * from "./fichierSauvegarde";

/** Records read per request: each page is its own turn of the page. */
const PAGE_LECTURE = 1_000;

/** A whole table in key order, handed over a page at a time. */
async function lireParPages(
  magasin: Magasin,
  table: string,
  recevoir: (page: unknown[]) => void,
): Promise<void> {
  let apres: IDBValidKey | null = null;
  for (;;) {
    const plage: IDBKeyRange | null = apres === null ? null : IDBKeyRange.lowerBound(apres, true);
    const tx = magasin.base.transaction(table, "readonly");
    const [page, cles]: [unknown[], IDBValidKey[]] = await Promise.all([
      tx.store.getAll(plage, PAGE_LECTURE),
      tx.store.getAllKeys(plage, PAGE_LECTURE),
    ]);
    recevoir(page);
    if (page.length < PAGE_LECTURE) return;
    apres = cles[cles.length - 1]!;
  }
}

/** The plain content: application, time, identity, then every module table whole. */
export async function contenuSauvegarde(
  magasin: Magasin,
  identite: Identite,
  ms: number,
): Promise<Record<string, unknown>> {
  const contenu: Record<string, unknown> = {
    application: APPLICATION,
    exporte_le: enIso(ms),
    structure: identite,
  };
  for (const m of MODULES) {
    const lignes: unknown[] = [];
    await lireParPages(magasin, m.table, (page) => {
      for (const l of page) lignes.push(l);
    });
    contenu[m.table] = lignes;
  }
  return contenu;
}

/**
 * Reads a backup file (or its text) and restores it; the database is
 * unchanged on any failure. A fired `signal` ("Annuler") stops it with
 * `RestaurationAnnulee` at once while the file is read, the key derived or
 * the data decrypted, and aborts the write of the tables if it has begun:
 * nothing is changed.
 */
export async function restaurerSauvegarde(
  magasin: Magasin,
  source: Blob | string,
  phrase: string,
  utilisateur: string,
  crypto?: ServiceCrypto,
  signal?: AbortSignal,
): Promise<ResultatRestauration> {
  const travail = await ouvrirTravailSauvegarde(crypto);
  try {
    const pages: PageFiches[] = [];
    const reste = await travail.ouvrir(source, phrase, (p) => pages.push(p), signal);
    travail.fermer();
    const contenu = reassembler(pages, reste);
    pages.length = 0;
    await sousArret(laisserRespirer(), signal);
    return await magasin.restaurerTables(contenu, utilisateur || "proprietaire", signal);
  } catch (e) {
    if (signal?.aborted) throw new RestaurationAnnulee();
    throw e;
  } finally {
    travail.fermer();
  }
}

export interface ResultatEnregistrement {
  ok: boolean;
  message: string;
}

export interface OptionsExport {
  phrase: string;
  identite: Identite;
  horloge?: () => number;
  iterations?: number;
  crypto?: ServiceCrypto;
  /**
   * The save routine taking the file's base64 in pieces, each its ASCII bytes
   * (joined, the base64 of the file).
   */
  enregistrerMorceaux?: (
    nomFichier: string,
    typeMedia: string,
    morceauxBase64: AsyncIterable<Uint8Array>,
  ) => Promise<ResultatEnregistrement>;
  /** Or the save routine taking it whole: file name, media type, base64 content. */
  enregistrer?: (
    nomFichier: string,
    typeMedia: string,
    contenuBase64: string,
  ) => Promise<ResultatEnregistrement>;
}

/**
 * Builds, encrypts and saves a backup. Throws (the modal stays open) when the
 * file cannot be built; otherwise the save routine's outcome decides the message.
 */
export async function exporterSauvegarde(
  magasin: Magasin,
  options: OptionsExport,
): Promise<{ ok: boolean; message: string; nomFichier: string }> {
  const ms = (options.horloge ?? Date.now)();
  const travail = await ouvrirTravailSauvegarde(options.crypto);
  try {
    await travail.commencer(options.phrase, options.iterations ?? ITERATIONS_PBKDF2);
    // The pages go to the worker as they are read; their answers are awaited together.
    const envois: Promise<void>[] = [];
    const envoyer = (p: Promise<void>) => {
      p.catch(() => undefined);
      envois.push(p);
    };
    envoyer(travail.membre("application", APPLICATION));
    envoyer(travail.membre("exporte_le", enIso(ms)));
    envoyer(travail.membre("structure", options.identite));
    for (const m of MODULES) {
      envoyer(travail.tableau(m.table));
      await lireParPages(magasin, m.table, (page) => envoyer(travail.fiches(page)));
    }
    await Promise.all(envois);
    await travail.chiffrer();
    // The worker writes the next piece while the current one is being saved.
    // A piece is only valid until the next one is asked for: its memory is
    // then given back at once, so the pieces of a large file do not pile up
    // waiting for a collection.
    async function* morceaux(): AsyncGenerator<Uint8Array> {
      let suivant = travail.morceau();
      for (;;) {
        const m = await suivant;
        if (m === null) return;
        suivant = travail.morceau();
        suivant.catch(() => undefined);
        yield m;
        libererOctets(m);
      }
    }
    const nomFichier = nomFichierSauvegarde(ms);
    let r: ResultatEnregistrement;
    if (options.enregistrerMorceaux) {
      r = await options.enregistrerMorceaux(nomFichier, TYPE_MEDIA_SAUVEGARDE, morceaux());
    } else if (options.enregistrer) {
      const decodeur = new TextDecoder();
      let tout = "";
      for await (const m of morceaux()) tout += decodeur.decode(m);
      r = await options.enregistrer(nomFichier, TYPE_MEDIA_SAUVEGARDE, tout);
    } else throw new Error("Aucune façon d'enregistrer la sauvegarde.");
    return {
      ok: r.ok,
      message: r.ok ? messageSauvegardeCreee(r.message) : r.message,
      nomFichier,
    };
  } finally {
    travail.fermer();
  }
}
