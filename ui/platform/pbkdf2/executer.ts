// Runs the wasm32 PBKDF2-HMAC-SHA-256 (pbkdf2.c): the whole iteration loop is
// one call into the module, so a 600 000-iteration hash costs no crossing
// between script and WebAssembly per iteration. Used in a worker when the page
// has workers, in the calling thread otherwise.

import { PBKDF2_WASM } from "./module";

interface Exports {
  memory: WebAssembly.Memory;
  tampon(): number;
  taille_tampon(): number;
  pbkdf2_sha256(
    longueurSecret: number,
    longueurSel: number,
    iterations: number,
    longueur: number,
  ): number;
}

function octetsDuModule(): Uint8Array<ArrayBuffer> {
  const binaire = atob(PBKDF2_WASM);
  const octets = new Uint8Array(binaire.length);
  for (let i = 0; i < binaire.length; i++) octets[i] = binaire.charCodeAt(i);
  return octets;
}

let instance: Promise<Exports> | null = null;

function exports(): Promise<Exports> {
  instance ??= WebAssembly.instantiate(octetsDuModule()).then(
    (r) => r.instance.exports as unknown as Exports,
  );
  return instance;
}

export async function pbkdf2Wasm(
  secret: Uint8Array,
  sel: Uint8Array,
  iterations: number,
  longueur: number,
): Promise<Uint8Array> {
  const e = await exports();
  const taille = e.taille_tampon();
  if (secret.length + sel.length > taille || longueur > taille) {
    throw new Error("Données trop longues pour le calcul PBKDF2.");
  }
  // The memory may grow between calls: take a fresh view each time.
  const debut = e.tampon();
  new Uint8Array(e.memory.buffer, debut, secret.length).set(secret);
  new Uint8Array(e.memory.buffer, debut + secret.length, sel.length).set(sel);
  // Iterations are an unsigned 32-bit count on the other side.
  if (e.pbkdf2_sha256(secret.length, sel.length, iterations >>> 0, longueur) !== 0) {
    throw new Error("Calcul PBKDF2 refusé.");
  }
  const cle = new Uint8Array(longueur);
  cle.set(new Uint8Array(e.memory.buffer, debut, longueur));
  // The secret stays in the module's memory otherwise: wipe the exchange buffer.
  new Uint8Array(e.memory.buffer, debut, Math.max(secret.length + sel.length, longueur)).fill(0);
  return cle;
}
