// A worker that computes one PBKDF2 at a time, so the page never freezes
// while a credential is hashed.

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
  pbkdf2Wasm(d.secret, d.sel, d.iterations, d.longueur).then(
    (cle) => portee.postMessage({ numero: d.numero, cle }),
    (erreur: unknown) =>
      portee.postMessage({
        numero: d.numero,
        erreur: erreur instanceof Error ? erreur.message : String(erreur),
      }),
  );
};
