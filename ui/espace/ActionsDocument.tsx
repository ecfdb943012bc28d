// The buttons of a dialog that makes a document of its own: "Exporter PDF"
// (saved as the other documents are) and "Aperçu" (the A4 viewer, to print,
// save or share).

import { useState } from "preact/hooks";
import { exporterDocument } from "../documents/actions";
import type { DescriptionDocument, IdentiteDocument } from "../documents/description";

export type Composer = (identite: IdentiteDocument) => DescriptionDocument;

interface Props {
  /** The document from the identity in force; null while there is nothing to show. */
  composer: Composer | null;
  nomFichier(): string;
  identite(): Promise<IdentiteDocument>;
  apercu?(composer: Composer): void;
  fermer(): void;
  signaler(message: string): void;
}

export function ActionsDocument(p: Props) {
  const [enCours, setEnCours] = useState(false);
  const exporter = async () => {
    if (!p.composer) return;
    setEnCours(true);
    try {
      const r = await exporterDocument(p.composer(await p.identite()), p.nomFichier(), false);
      p.signaler(r.message);
    } catch (e) {
      p.signaler(`Erreur export PDF : ${(e as Error).message}`);
    } finally {
      setEnCours(false);
    }
  };
  return (
    <>
      <button
        type="button"
        class="esp-bouton primaire"
        disabled={enCours || !p.composer}
        onClick={() => void exporter()}
      >
        Exporter PDF
      </button>
      {p.apercu && (
        <button
          type="button"
          class="esp-bouton"
          disabled={!p.composer}
          onClick={() => {
            if (!p.composer) return;
            p.apercu!(p.composer);
            p.fermer();
          }}
        >
          Aperçu
        </button>
      )}
    </>
  );
}
