// The "Relevé client" dialog: a client's invoices and payments over a period,
// the running balance and what is owed, on screen and as an A4 document.

import { useEffect, useMemo, useState } from "preact/hooks";
import { composerReleve, nomFichierReleve } from "../documents/balance";
import type { IdentiteDocument } from "../documents/description";
import { ActionsDocument, type Composer } from "./ActionsDocument";
import { aujourdhui, verifierDate } from "../modele/dates";
import { formatMontant, type Valeurs } from "../modele/modele";
import {
  COLONNES_RELEVE,
  LIBELLE_OUVERTURE,
  LIBELLE_SOLDE_DU,
  releveClient,
  TITRE_RELEVE,
} from "../modele/releve";
import { ChampSaisie, Dialogue } from "./commun";

interface Props {
  client: string;
  factures: readonly Valeurs[];
  lireCaisse(): Promise<Valeurs[]>;
  devise: string;
  identite(): Promise<IdentiteDocument>;
  fermer(): void;
  /** Opens the document in the A4 viewer (save, print, share). */
  apercu?(composer: Composer): void;
}

export function DialogueReleve(p: Props) {
  const maintenant = useMemo(() => new Date(), []);
  const [du, setDu] = useState(`01/01/${maintenant.getFullYear()}`);
  const [au, setAu] = useState(aujourdhui(maintenant));
  const [caisse, setCaisse] = useState<Valeurs[]>([]);
  const [message, setMessage] = useState("");
  useEffect(() => {
    void p.lireCaisse().then(setCaisse, () => setCaisse([]));
  }, []);
  const periodeValide = verifierDate(du).valide && verifierDate(au).valide;
  const releve = useMemo(
    () => (periodeValide ? releveClient(p.client, p.factures, caisse, du, au) : null),
    [du, au, caisse, p.factures],
  );
  const m = (v: number) => formatMontant(v, p.devise);

  return (
    <Dialogue
      titre={`${TITRE_RELEVE} — ${releve?.client ?? p.client}`}
      classe="large esp-facturation"
      fermer={p.fermer}
      boutonFermer
      actions={
        <ActionsDocument
          composer={releve ? (identite) => composerReleve(releve, identite, maintenant) : null}
          nomFichier={() => nomFichierReleve()}
          identite={p.identite}
          {...(p.apercu ? { apercu: p.apercu } : {})}
          fermer={p.fermer}
          signaler={setMessage}
        />
      }
    >
      <div class="esp-facturation-choix">
        <ChampSaisie libelle="Du" valeur={du} date changer={setDu} />
        <ChampSaisie libelle="Au" valeur={au} date changer={setAu} />
      </div>
      {!periodeValide && (
        <p class="esp-erreur-champ" role="alert">
          Période : format attendu JJ/MM/AAAA.
        </p>
      )}
      {message && <p role="status">{message}</p>}
      {releve && (
        <div class="esp-facturation-defilement">
          <table class="esp-facturation-table esp-releve">
            <thead>
              <tr>
                {COLONNES_RELEVE.map((c, i) => (
                  <th key={c} class={i > 2 ? "nombre" : undefined}>
                    {c}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              <tr>
                <td>{releve.du}</td>
                <td />
                <td>{LIBELLE_OUVERTURE}</td>
                <td />
                <td />
                <td class="nombre">{m(releve.ouverture)}</td>
              </tr>
              {releve.mouvements.map((l, i) => (
                <tr key={i}>
                  <td>{l.date}</td>
                  <td>{l.piece}</td>
                  <td>{l.libelle}</td>
                  <td class="nombre">{l.debit ? m(l.debit) : ""}</td>
                  <td class="nombre">{l.credit ? m(l.credit) : ""}</td>
                  <td class="nombre">{m(l.solde)}</td>
                </tr>
              ))}
            </tbody>
            <tfoot>
              <tr>
                <td />
                <td />
                <td>{LIBELLE_SOLDE_DU}</td>
                <td class="nombre">{m(releve.totalDebit)}</td>
                <td class="nombre">{m(releve.totalCredit)}</td>
                <td class="nombre">{m(releve.soldeDu)}</td>
              </tr>
            </tfoot>
          </table>
        </div>
      )}
    </Dialogue>
  );
}
