// The backup's worker: runs the heavy steps of one export or restore away
// from the page, so the screen keeps drawing and "Annuler" answers at once.
// Each request names a step and gets one answer; a restore's tables travel
// back first, a page per message.

import {
  creerTravailSauvegarde,
  FICHES_PAR_MESSAGE,
  type PageFiches,
  type TravailSauvegarde,
} from "./travailSauvegarde";
import { sansPause } from "./lectureSauvegarde";
import { serviceCrypto } from "../platform/crypto";

export interface RequeteTravailleur {
  numero: number;
  etape: keyof Omit<TravailSauvegarde, "fermer"> | "pret";
  args: unknown[];
}

export type ReponseTravailleur =
  | { numero: number; page: PageFiches }
  | { numero: number; ok: true; resultat: unknown }
  | { numero: number; ok: false; erreur: string };

const portee = self as unknown as {
  onmessage: ((e: MessageEvent<RequeteTravailleur>) => void) | null;
  postMessage(message: ReponseTravailleur, transfert?: Transferable[]): void;
};

const travail = creerTravailSauvegarde(serviceCrypto, sansPause, FICHES_PAR_MESSAGE);

async function executer(r: RequeteTravailleur): Promise<unknown> {
  const a = r.args;
  switch (r.etape) {
    case "pret":
      // Which cryptography this worker has: the page keeps the work when it has better.
      return serviceCrypto.mode;
    case "commencer":
      return travail.commencer(a[0] as string, a[1] as number | undefined);
    case "membre":
      return travail.membre(a[0] as string, a[1]);
    case "tableau":
      return travail.tableau(a[0] as string);
    case "fiches":
      return travail.fiches(a[0] as unknown[]);
    case "chiffrer":
      return travail.chiffrer();
    case "morceau":
      return travail.morceau();
    case "ouvrir":
      return travail.ouvrir(a[0] as Blob | string, a[1] as string, (page) =>
        portee.postMessage({ numero: r.numero, page }),
      );
  }
}

// Requests run one after another, in the order they came.
let file: Promise<unknown> = Promise.resolve();
portee.onmessage = (e) => {
  const r = e.data;
  file = file.then(() =>
    executer(r).then(
      // A piece of the file is handed over, not copied.
      (resultat) =>
        portee.postMessage(
          { numero: r.numero, ok: true, resultat },
          resultat instanceof Uint8Array ? [resultat.buffer] : [],
        ),
      (erreur: unknown) =>
        portee.postMessage({
          numero: r.numero,
          ok: false,
          erreur: erreur instanceof Error ? erreur.message : String(erreur),
        }),
    ),
  );
};
