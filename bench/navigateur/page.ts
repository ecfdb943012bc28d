// Runs inside Chromium: the journal Verify benchmark on the browser's real
// IndexedDB, and PBKDF2 through WebCrypto and the fallback.
import { creerServiceCrypto, sha256HexImmediat, type SourceCrypto } from "../../ui/platform/crypto";
import { ouvrirBase } from "../../ui/store/base";
import {
  GENESE,
  lireJournal,
  texteHache,
  verifierJournal,
  type EntreeJournal,
} from "../../ui/store/journal";

const TAILLE = 100_000;

async function meilleur(action: () => unknown, essais = 3): Promise<number> {
  await action();
  let m = Number.POSITIVE_INFINITY;
  for (let i = 0; i < essais; i++) {
    const d = performance.now();
    await action();
    m = Math.min(m, performance.now() - d);
  }
  return m;
}

async function journal() {
  const base = await ouvrirBase(`banc_${Date.now()}`);
  const entrees: EntreeJournal[] = [];
  let precedent = GENESE;
  const debut = Date.UTC(2026, 0, 1);
  for (let i = 0; i < TAILLE; i++) {
    const e = {
      id: crypto.randomUUID(),
      horodatage: new Date(debut + i).toISOString(),
      utilisateur: "gerant",
      action: i % 2 ? "MODIFICATION" : "CREATION",
      cible: `factures_nettoyage:${crypto.randomUUID()}`,
      details: `version=${(i % 9) + 1}`,
      hash_precedent: precedent,
    };
    precedent = sha256HexImmediat(texteHache(e));
    entrees.push({ ...e, hash_courant: precedent });
  }
  const tx = base.transaction("journal", "readwrite");
  for (const e of entrees) void tx.store.add(e);
  await tx.done;
  const textes = entrees.map(texteHache);
  let intact = false;
  const verification = await meilleur(async () => {
    intact = (await verifierJournal(base)).intact;
  });
  const reference = await meilleur(() => {
    for (const t of textes) sha256HexImmediat(t);
  });
  const lecture = await meilleur(() => lireJournal(base));
  const encodeur = new TextEncoder();
  const referenceWebCrypto = await meilleur(async () => {
    for (const t of textes) await crypto.subtle.digest("SHA-256", encodeur.encode(t));
  }, 1);
  base.close();
  return { intact, verification, reference, referenceWebCrypto, lecture };
}

async function pbkdf2() {
  const natif = creerServiceCrypto(crypto as unknown as SourceCrypto);
  const secours = creerServiceCrypto({
    getRandomValues: (t) => crypto.getRandomValues(t as never) as never,
  });
  const sel = natif.octetsAleatoires(16);
  const webcrypto = await meilleur(() => natif.pbkdf2Sha256("482916", sel));
  const fallback = await meilleur(() => secours.pbkdf2Sha256("482916", sel));
  return { webcrypto, fallback };
}

(async () => {
  try {
    const resultat = { journal: await journal(), pbkdf2: await pbkdf2() };
    (window as unknown as { __resultat: unknown }).__resultat = resultat;
  } catch (e) {
    (window as unknown as { __resultat: unknown }).__resultat = { erreur: String(e) };
  }
})();
