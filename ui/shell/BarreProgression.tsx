// A wait the user sees moving: a status line and a progress bar, for the key
// derivations of a sign-in (told round by round) and for the records stored
// after a first sign-in.

import { useEffect, useState } from "preact/hooks";
import { derivationsEnCours, suivreDerivations, type Avancement } from "../platform/derivations";

export const TEXTE_VERIFICATION = "Vérification du code…";

export function BarreProgression(p: { texte: string; faites: number; total: number }) {
  return (
    <div class="barre-progression" role="status">
      <span>{p.texte}</span>
      <progress max={p.total} value={Math.min(p.faites, p.total)} aria-label={p.texte} />
    </div>
  );
}

/** While `actif`: the derivations started since, as a bar (nothing before the first). */
export function ProgressionVerification({ actif }: { actif: boolean }) {
  const [a, setA] = useState<Avancement | null>(null);
  useEffect(() => {
    setA(null);
    if (!actif) return;
    // a batch finished before this wait began is not this wait's
    let vu = false;
    return suivreDerivations((x) => {
      vu ||= derivationsEnCours();
      if (vu) setA(x);
    });
  }, [actif]);
  if (!actif || !a || a.total === 0) return null;
  return <BarreProgression texte={TEXTE_VERIFICATION} faites={a.faites} total={a.total} />;
}
