// The "Balance âgée" dialog: what each client owes by how late it is, on
// screen, and as an A4 landscape document.

import { useMemo, useState } from "preact/hooks";
import { composerBalanceAgee, nomFichierBalance } from "../documents/balance";
import type { IdentiteDocument } from "../documents/description";
import { ActionsDocument, type Composer } from "./ActionsDocument";
import {
  balanceAgee,
  cellulesBalance,
  COLONNES_BALANCE,
  MESSAGE_BALANCE_VIDE,
  TITRE_BALANCE,
} from "../modele/balanceAgee";
import { delaiDuModule } from "../modele/echeances";
import type { DefinitionModule, Valeurs } from "../modele/modele";
import { Dialogue } from "./commun";

interface Props {
  module: DefinitionModule;
  factures: readonly Valeurs[];
  devise: string;
  identite(): Promise<IdentiteDocument>;
  fermer(): void;
  /** Opens the document in the A4 viewer (save, print, share). */
  apercu?(composer: Composer): void;
  /** Opens a client's statement from its row. */
  ouvrirReleve?(client: string): void;
}

export function DialogueBalance(p: Props) {
  const maintenant = useMemo(() => new Date(), []);
  const balance = useMemo(
    () => balanceAgee(p.factures, maintenant, delaiDuModule(p.module)),
    [p.factures],
  );
  const [message, setMessage] = useState("");
  return (
    <Dialogue
      titre={TITRE_BALANCE}
      classe="large esp-facturation"
      fermer={p.fermer}
      boutonFermer
      actions={
        balance.lignes.length > 0 && (
          <ActionsDocument
            composer={(identite) => composerBalanceAgee(balance, identite, maintenant)}
            nomFichier={() => nomFichierBalance()}
            identite={p.identite}
            {...(p.apercu ? { apercu: p.apercu } : {})}
            fermer={p.fermer}
            signaler={setMessage}
          />
        )
      }
    >
      {message && <p role="status">{message}</p>}
      {balance.lignes.length === 0 ? (
        <p>{MESSAGE_BALANCE_VIDE}</p>
      ) : (
        <div class="esp-facturation-defilement">
          <table class="esp-facturation-table esp-balance">
            <thead>
              <tr>
                {COLONNES_BALANCE.map((c, i) => (
                  <th key={c} class={i > 0 ? "nombre" : undefined}>
                    {c}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {balance.lignes.map((l) => (
                <tr key={l.client}>
                  {cellulesBalance(l, p.devise).map((c, i) => (
                    <td key={i} class={i > 0 ? "nombre" : undefined}>
                      {i === 0 && p.ouvrirReleve ? (
                        <button
                          type="button"
                          class="bouton-texte esp-lien-releve"
                          title={`Relevé client — ${c}`}
                          onClick={() => p.ouvrirReleve!(l.client)}
                        >
                          {c}
                        </button>
                      ) : (
                        c
                      )}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
            <tfoot>
              <tr>
                {cellulesBalance(balance.totaux, p.devise).map((c, i) => (
                  <td key={i} class={i > 0 ? "nombre" : undefined}>
                    {c}
                  </td>
                ))}
              </tr>
            </tfoot>
          </table>
        </div>
      )}
    </Dialogue>
  );
}
