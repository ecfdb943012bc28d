// A worker that computes one PBKDF2 at a time, so the page never freezes
// while a credential is hashed; it tells the iterations done after each round.

import { pbkdf2Wasm } from "./executer";

interface Demande {
  numero: number;
  secret: Uint8Array;
  sel: Uint8Array;
  iterations: number;
  longueur: number;
}

const portee = self as unknown as {
  onmessage: ((e: MessageEvent<Demande>) => void) | null;
  postMessage(message: unknown): void;
};

portee.onmessage = (e) => {
  const d = e.data;
  // each round's count goes out at once: the page's progress bar moves while this runs
  pbkdf2Wasm(d.secret, d.sel, d.iterations, d.longueur, {
    surTour: (faites) => portee.postMessage({ numero: d.numero, faites }),
  }).then(
    (cle) => portee.postMessage({ numero: d.numero, cle }),
    (erreur: unknown) =>
      portee.postMessage({
        numero: d.numero,
        erreur: erreur instanceof Error ? erreur.message : String(erreur),
      }),
  );
};
