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
  pbkdf2_debut(
    longueurSecret: number,
    longueurSel: number,
    iterations: number,
    longueur: number,
  ): number;
  pbkdf2_tour(pas: number): number;
  pbkdf2_bloc(): number;
  pbkdf2_faites(): number;
}

/** Iterations per round: a few tens of milliseconds on a slow phone. */
export const ITERATIONS_PAR_TOUR = 20_000;

export interface Tours {
  /** The iterations done so far, after each round. */
  surTour?(faites: number): void;
  /** Awaited between rounds (the page's own thread gives the event loop back). */
  pause?(): Promise<void>;
  /** Iterations per round (the default above). */
  pas?: number;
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

// The module holds one hash in progress: calls in the same thread wait their
// turn, so that the rounds of two hashes never mix.
let tour: Promise<unknown> = Promise.resolve();

/** One PBKDF2-HMAC-SHA-256 in the module, in rounds; `tours.surTour` hears the iterations done. */
export function pbkdf2Wasm(
  secret: Uint8Array,
  sel: Uint8Array,
  iterations: number,
  longueur: number,
  tours: Tours = {},
): Promise<Uint8Array> {
  const suite = tour.then(() => calculer(secret, sel, iterations, longueur, tours));
  tour = suite.catch(() => undefined);
  return suite;
}

async function calculer(
  secret: Uint8Array,
  sel: Uint8Array,
  iterations: number,
  longueur: number,
  tours: Tours,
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
  if (e.pbkdf2_debut(secret.length, sel.length, iterations >>> 0, longueur) !== 0) {
    throw new Error("Calcul PBKDF2 refusé.");
  }
  const pas = Math.max(1, Math.floor(tours.pas ?? ITERATIONS_PAR_TOUR));
  const blocs = Math.ceil(longueur / 32);
  while (e.pbkdf2_tour(pas) !== 0) {
    tours.surTour?.((e.pbkdf2_bloc() - 1) * iterations + e.pbkdf2_faites());
    if (tours.pause) await tours.pause();
  }
  tours.surTour?.(iterations * blocs);
  const cle = new Uint8Array(longueur);
  cle.set(new Uint8Array(e.memory.buffer, debut, longueur));
  // The secret stays in the module's memory otherwise: wipe the exchange buffer.
  new Uint8Array(e.memory.buffer, debut, Math.max(secret.length + sel.length, longueur)).fill(0);
  return cle;
}
