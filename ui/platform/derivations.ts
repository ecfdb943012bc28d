// How far the key derivations under way have gone, for a progress bar: each
// PBKDF2 says how many of its iterations it has done; those that run at the
// same time (the four of a first access) count as one batch, and a batch
// begins when one starts while none runs.

export interface Avancement {
  faites: number;
  total: number;
}

type Ecouteur = (a: Avancement) => void;

const ecouteurs = new Set<Ecouteur>();
let lot: Avancement = { faites: 0, total: 0 };
let actives = 0;

function annoncer() {
  const a = { ...lot };
  for (const e of ecouteurs) e(a);
}

/** Hears every change of the current batch (it is told the batch as it stands first); returns the end of it. */
export function suivreDerivations(e: Ecouteur): () => void {
  ecouteurs.add(e);
  e({ ...lot });
  return () => void ecouteurs.delete(e);
}

/** One derivation of `total` iterations: its progress, then its end (success or not). */
export function commencerDerivation(total: number) {
  if (actives === 0) lot = { faites: 0, total: 0 };
  actives++;
  lot.total += total;
  let faites = 0;
  let finie = false;
  const avancer = (n: number) => {
    if (finie) return;
    const suivant = Math.min(total, Math.max(faites, n));
    lot.faites += suivant - faites;
    faites = suivant;
    annoncer();
  };
  return {
    avancer,
    finir() {
      if (finie) return;
      avancer(total);
      finie = true;
      actives--;
      annoncer();
    },
  };
}

/** Whether a batch is still under way. */
export const derivationsEnCours = () => actives > 0;
