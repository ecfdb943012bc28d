// The dashboard's "Rapport du mois": choose a month of the last twelve, then
// save, print or share its A4 report.

import { useState } from "preact/hooks";
import type { IdentiteDocument } from "../documents/description";
import { exporterRapport, imprimerRapport, partagerRapport } from "../documents/rapportMois";
import type { ChiffresTableau } from "../modele/tableauDeBord";
import { Icone } from "./Icone";

interface Props {
  /** The months offered, "AAAA-MM" with their labels, the latest last. */
  mois: { mois: string; libelle: string }[];
  /** The figures of a month, worked out when the report is asked for. */
  chiffresDuMois(mois: string): ChiffresTableau;
  identite: IdentiteDocument;
  jour: string;
}

export function RapportDuMois(p: Props) {
  const [mois, setMois] = useState(p.mois[p.mois.length - 1]!.mois);
  const [occupe, setOccupe] = useState(false);
  const [message, setMessage] = useState("");
  const faire = async (
    action: (c: ChiffresTableau) => Promise<{ message: string }> | { message: string },
  ) => {
    setOccupe(true);
    setMessage("");
    try {
      setMessage((await action(p.chiffresDuMois(mois))).message);
    } catch (e) {
      setMessage(`Rapport impossible : ${e instanceof Error ? e.message : String(e)}`);
    } finally {
      setOccupe(false);
    }
  };
  return (
    <div class="rapport-mois" data-rapport-mois>
      <label class="champ-rapport">
        <span>Mois du rapport</span>
        <select value={mois} onChange={(e) => setMois((e.target as HTMLSelectElement).value)}>
          {p.mois.map((m) => (
            <option key={m.mois} value={m.mois}>
              {m.libelle}
            </option>
          ))}
        </select>
      </label>
      <button
        type="button"
        class="bouton primaire"
        disabled={occupe}
        onClick={() => faire((c) => exporterRapport(c, p.identite, p.jour))}
      >
        <Icone nom="document" /> Rapport du mois (PDF)
      </button>
      <button
        type="button"
        class="bouton secondaire"
        disabled={occupe}
        onClick={() => faire((c) => imprimerRapport(c, p.identite, p.jour))}
      >
        <Icone nom="imprimer" /> Imprimer
      </button>
      <button
        type="button"
        class="bouton secondaire"
        disabled={occupe}
        onClick={() => faire((c) => partagerRapport(c, p.identite, p.jour))}
      >
        <Icone nom="partage" /> Partager
      </button>
      <p class="message-rapport" role="status">
        {message}
      </p>
    </div>
  );
}
