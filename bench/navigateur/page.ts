// Runs inside Chromium: the journal Verify benchmark on the browser's real
// IndexedDB, and PBKDF2 through WebCrypto and the fallback.
import { creerServiceCrypto, sha256HexImmediat, type SourceCrypto } from "../../ui/platform/crypto";
import { remplirJournal } from "../journal-banc";
import { meilleurTemps } from "../mesure";
import { ouvrirBase } from "../../ui/store/base";
import { lireJournal, texteHache, verifierJournal } from "../../ui/store/journal";

const TAILLE = 100_000;

async function journal() {
  const base = await ouvrirBase(`banc_${Date.now()}`);
  const entrees = await remplirJournal(base, TAILLE);
  const textes = entrees.map(texteHache);
  let intact = false;
  const verification = await meilleurTemps(async () => {
    intact = (await verifierJournal(base)).intact;
  });
  const reference = await meilleurTemps(() => {
    for (const t of textes) sha256HexImmediat(t);
  });
  const lecture = await meilleurTemps(() => lireJournal(base));
  const encodeur = new TextEncoder();
  const referenceWebCrypto = await meilleurTemps(async () => {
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
  const webcrypto = await meilleurTemps(() => natif.pbkdf2Sha256("482916", sel));
  const fallback = await meilleurTemps(() => secours.pbkdf2Sha256("482916", sel));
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
