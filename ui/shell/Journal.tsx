import { useEffect, useState } from "preact/hooks";
import { horodatageAffiche, messageVerification, type EntreeJournal } from "../store/journal";
import type { Magasin } from "../store/magasin";
import { Icone } from "./Icone";

export const ENTREES_JOURNAL = 80;

export function Journal({ magasin }: { magasin: Magasin }) {
  const [entrees, setEntrees] = useState<EntreeJournal[] | null>(null);
  const [resultat, setResultat] = useState<{ texte: string; intact: boolean } | null>(null);
  const [erreur, setErreur] = useState("");
  const [verification, setVerification] = useState(false);

  useEffect(() => {
    magasin
      .dernieresEntrees(ENTREES_JOURNAL)
      .then(setEntrees)
      .catch((e: Error) => setErreur(`Lecture du journal impossible : ${e.message}`));
  }, [magasin]);

  async function verifier() {
    setVerification(true);
    setErreur("");
    try {
      const r = await magasin.verifierJournal();
      setResultat({ texte: messageVerification(r), intact: r.intact });
    } catch (e) {
      setErreur(`Vérification impossible : ${(e as Error).message}`);
    } finally {
      setVerification(false);
    }
  }

  return (
    <section class="ecran journal">
      <h1 class="titre-ecran">Journal d'audit chaîné (SHA-256)</h1>
      <div class="actions-ecran">
        <button type="button" class="bouton primaire" onClick={verifier} disabled={verification}>
          <Icone nom="check" /> Vérifier l'intégrité SHA-256
        </button>
      </div>
      {resultat && (
        <p class={`boite-info ${resultat.intact ? "succes" : "alerte"}`} role="status">
          {resultat.texte}
        </p>
      )}
      {erreur && (
        <p class="ligne-erreur" role="alert">
          {erreur}
        </p>
      )}
      <div class="table-defilante" tabIndex={0} aria-label="Dernières entrées du journal">
        <table class="table-journal">
          <thead>
            <tr>
              <th scope="col">Horodatage UTC</th>
              <th scope="col">Utilisateur</th>
              <th scope="col">Action</th>
              <th scope="col">Cible</th>
              <th scope="col">Empreinte</th>
            </tr>
          </thead>
          <tbody>
            {(entrees ?? []).map((e) => (
              <tr key={e.id}>
                <td class="nowrap">{horodatageAffiche(e.horodatage)}</td>
                <td>{e.utilisateur}</td>
                <td>{e.action}</td>
                <td>{e.cible}</td>
                <td class="chasse-fixe">{e.hash_courant.slice(0, 12)}</td>
              </tr>
            ))}
          </tbody>
        </table>
        {entrees && entrees.length === 0 && <p class="vide">Aucune entrée dans le journal.</p>}
      </div>
    </section>
  );
}
