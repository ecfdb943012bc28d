// The journal both Verify benchmarks read: `taille` chained entries, one
// millisecond apart, written in one transaction.
import { sha256HexImmediat } from "../ui/platform/crypto";
import type { Base } from "../ui/store/base";
import { GENESE, texteHache, type EntreeJournal } from "../ui/store/journal";

export async function remplirJournal(base: Base, taille: number): Promise<EntreeJournal[]> {
  const debut = Date.UTC(2026, 0, 1);
  const entrees: EntreeJournal[] = [];
  let precedent = GENESE;
  for (let i = 0; i < taille; i++) {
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
  return entrees;
}
