// The page's side of the backup's worker: each step of an export or restore
// becomes a request to the worker, and its answer settles the step. Where no
// worker can start (a test in Node, a page that refuses it) the same work runs
// in the page, a slice at a time. A cancelled restore ends the worker itself:
// a key derivation cannot be stopped any other way.

import { serviceCrypto, type ModeCrypto, type ServiceCrypto } from "../platform/crypto";
import { RestaurationAnnulee } from "./fichierSauvegarde";
import { laisserRespirer } from "./lectureSauvegarde";
import {
  creerTravailSauvegarde,
  type PageFiches,
  type TravailSauvegarde,
} from "./travailSauvegarde";
import type { ReponseTravailleur, RequeteTravailleur } from "./travailleurSauvegarde";

interface Attente {
  ok(v: unknown): void;
  ko(e: Error): void;
  page?: (p: PageFiches) => void;
}

/** A worker that did not answer its first request in this time is taken as unable to start. */
const DELAI_DEMARRAGE_MS = 10_000;

function travailDansUnTravailleur(w: Worker): {
  travail: TravailSauvegarde;
  /** The worker's cryptography once it answers; null when it cannot start. */
  pret: Promise<ModeCrypto | null>;
} {
  const attentes = new Map<number, Attente>();
  let prochain = 1;
  let fin: Error | null = null;
  const terminer = (erreur: Error) => {
    if (fin) return;
    fin = erreur;
    w.terminate();
    for (const a of attentes.values()) a.ko(erreur);
    attentes.clear();
  };
  w.onmessage = (e: MessageEvent<ReponseTravailleur>) => {
    const r = e.data;
    const a = attentes.get(r.numero);
    if (!a) return;
    if ("page" in r) {
      a.page?.(r.page);
      return;
    }
    attentes.delete(r.numero);
    if (r.ok) a.ok(r.resultat);
    else a.ko(new Error(r.erreur));
  };
  w.onerror = (e) => {
    e.preventDefault();
    terminer(new Error("Le calcul de la sauvegarde s'est arrêté."));
  };
  const demander = <T>(
    etape: RequeteTravailleur["etape"],
    args: unknown[],
    page?: (p: PageFiches) => void,
  ): Promise<T> => {
    if (fin) return Promise.reject(fin);
    const numero = prochain++;
    return new Promise<T>((ok, ko) => {
      attentes.set(numero, { ok: ok as (v: unknown) => void, ko, ...(page ? { page } : {}) });
      w.postMessage({ numero, etape, args } satisfies RequeteTravailleur);
    });
  };
  const pret = new Promise<ModeCrypto | null>((ok) => {
    const minuterie = setTimeout(() => ok(null), DELAI_DEMARRAGE_MS);
    demander<ModeCrypto>("pret", []).then(
      (mode) => {
        clearTimeout(minuterie);
        ok(mode);
      },
      () => {
        clearTimeout(minuterie);
        ok(null);
      },
    );
  });
  const travail: TravailSauvegarde = {
    commencer: (phrase, iterations) => demander("commencer", [phrase, iterations]),
    membre: (cle, valeur) => demander("membre", [cle, valeur]),
    tableau: (cle) => demander("tableau", [cle]),
    fiches: (lignes) => demander("fiches", [lignes]),
    chiffrer: () => demander("chiffrer", []),
    morceau: () => demander("morceau", []),
    ouvrir(source, phrase, page, signal) {
      if (signal?.aborted) return Promise.reject(new RestaurationAnnulee());
      const arreter = () => terminer(new RestaurationAnnulee());
      signal?.addEventListener("abort", arreter, { once: true });
      return demander<Record<string, unknown>>("ouvrir", [source, phrase], page).finally(() =>
        signal?.removeEventListener("abort", arreter),
      );
    },
    fermer: () => terminer(new Error("Sauvegarde terminée.")),
  };
  return { travail, pret };
}

/**
 * The work of one export or restore: in a worker of its own when one starts
 * with the page's cryptography, otherwise in the page (and always in the page with an injected `crypto`,
 * which only the page has). `fermer()` when done.
 */
export async function ouvrirTravailSauvegarde(crypto?: ServiceCrypto): Promise<TravailSauvegarde> {
  if (!crypto && typeof Worker === "function") {
    try {
      const w = new Worker(new URL("./travailleurSauvegarde.ts", import.meta.url), {
        type: "module",
      });
      const { travail, pret } = travailDansUnTravailleur(w);
      // A worker without the page's WebCrypto (some web views) leaves the work to the page.
      if ((await pret) === serviceCrypto.mode) return travail;
      travail.fermer();
    } catch {
      // No worker here: the page does the work.
    }
  }
  return creerTravailSauvegarde(crypto, laisserRespirer);
}
