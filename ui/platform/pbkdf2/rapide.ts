// PBKDF2-HMAC-SHA-256 for pages without WebCrypto: the wasm module of
// pbkdf2.c in a small pool of workers (independent hashes run side by side,
// the page stays responsive), or in the calling thread where workers are
// missing (tests in Node). Falls back to nothing: the caller decides.

// The module itself (its base64 text) is only read where it runs: the workers
// carry their own copy, the page loads it the first time it computes here.
/** Whether this page can run the module at all. */
const wasmDisponible = () => typeof WebAssembly === "object" && typeof atob === "function";

interface Attente {
  ok(cle: Uint8Array): void;
  ko(e: Error): void;
  avancer?(faites: number): void;
}

interface Travailleur {
  w: Worker;
  occupe: boolean;
}

interface Tache {
  secret: Uint8Array;
  sel: Uint8Array;
  iterations: number;
  longueur: number;
  attente: Attente;
}

const TAILLE_POOL_MAX = 4;
let pool: Travailleur[] | null = null;
let travailleursIndisponibles = false;
const file: Tache[] = [];
const enCours = new Map<number, Attente>();
let prochainNumero = 1;

function creerPool(): Travailleur[] | null {
  if (travailleursIndisponibles || typeof Worker !== "function") return null;
  if (pool) return pool;
  const coeurs = (globalThis.navigator?.hardwareConcurrency ?? 2) || 2;
  const taille = Math.max(1, Math.min(TAILLE_POOL_MAX, coeurs));
  try {
    const liste: Travailleur[] = [];
    for (let i = 0; i < taille; i++) {
      const w = new Worker(new URL("./travailleur.ts", import.meta.url), { type: "module" });
      const t: Travailleur = { w, occupe: false };
      w.onmessage = (
        e: MessageEvent<{ numero: number; cle?: Uint8Array; erreur?: string; faites?: number }>,
      ) => {
        if (e.data.faites !== undefined && !e.data.cle && e.data.erreur === undefined) {
          enCours.get(e.data.numero)?.avancer?.(e.data.faites);
          return;
        }
        const a = enCours.get(e.data.numero);
        enCours.delete(e.data.numero);
        t.occupe = false;
        if (a) {
          if (e.data.cle) a.ok(e.data.cle);
          else a.ko(new Error(e.data.erreur ?? "Calcul PBKDF2 impossible."));
        }
        distribuer();
      };
      w.onerror = (e) => {
        e.preventDefault();
        // A worker that cannot start (blocked script): compute here instead.
        travailleursIndisponibles = true;
        for (const [numero, a] of enCours) {
          enCours.delete(numero);
          a.ko(new Error("travailleur"));
        }
        for (const tache of file.splice(0)) tache.attente.ko(new Error("travailleur"));
      };
      liste.push(t);
    }
    pool = liste;
    return pool;
  } catch {
    travailleursIndisponibles = true;
    return null;
  }
}

function distribuer() {
  if (!pool) return;
  for (const t of pool) {
    if (file.length === 0) return;
    if (t.occupe) continue;
    const tache = file.shift()!;
    const numero = prochainNumero++;
    t.occupe = true;
    enCours.set(numero, tache.attente);
    t.w.postMessage({
      numero,
      secret: tache.secret,
      sel: tache.sel,
      iterations: tache.iterations,
      longueur: tache.longueur,
    });
  }
}

export const pbkdf2RapideDisponible = wasmDisponible;

/** Gives the page's event loop back between two rounds computed here. */
const pause = () => new Promise<void>((fin) => setTimeout(fin, 0));

/**
 * One PBKDF2-HMAC-SHA-256, off the page's thread when it can be; `avancer`
 * hears the iterations done after each round.
 */
export async function pbkdf2Rapide(
  secret: Uint8Array,
  sel: Uint8Array,
  iterations: number,
  longueur: number,
  avancer?: (faites: number) => void,
): Promise<Uint8Array> {
  if (creerPool()) {
    try {
      return await new Promise<Uint8Array>((ok, ko) => {
        const attente: Attente = avancer ? { ok, ko, avancer } : { ok, ko };
        file.push({ secret, sel, iterations, longueur, attente });
        distribuer();
      });
    } catch (e) {
      if (!travailleursIndisponibles) throw e;
    }
  }
  const { pbkdf2Wasm } = await import("./executer");
  return pbkdf2Wasm(secret, sel, iterations, longueur, avancer ? { surTour: avancer, pause } : {});
}
