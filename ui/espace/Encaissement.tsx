// The "Encaisser" dialog of an invoice sheet: amount (what is left by
// default), date (today) and mode; one transaction writes the invoice and its
// cash-book record.

import { useRef, useState } from "preact/hooks";
import { aujourdhui } from "../modele/dates";
import {
  BOUTON_ENCAISSER,
  LIBELLE_DATE_ENCAISSEMENT,
  LIBELLE_MODE_ENCAISSEMENT,
  LIBELLE_MONTANT_ENCAISSE,
  lireMontantEncaisse,
  messageEncaisse,
} from "../modele/encaissement";
import { verifierDate } from "../modele/dates";
import {
  afficherNombreSaisi,
  formatMontant,
  type DefinitionModule,
  type Valeurs,
} from "../modele/modele";
import { resteDe } from "../modele/tva";
import { encaisserFacture } from "../store/encaissement";
import type { Magasin } from "../store/magasin";
import { ChampSaisie, Dialogue } from "./commun";

interface Props {
  module: DefinitionModule;
  caisse: DefinitionModule;
  facture: Valeurs;
  magasin: Magasin;
  utilisateur: string;
  formation: boolean;
  devise: string;
  fermer(): void;
  termine(message: string): void;
}

export function DialogueEncaissement(p: Props) {
  const reste = resteDe(p.facture);
  const modes = p.module.champs.find((c) => c.cle === "mode_paiement")?.options ?? [];
  const [montant, setMontant] = useState(afficherNombreSaisi(reste));
  const [date, setDate] = useState(aujourdhui(new Date()));
  const [mode, setMode] = useState(
    modes.includes(String(p.facture.mode_paiement))
      ? String(p.facture.mode_paiement)
      : (modes[0] ?? ""),
  );
  const [erreur, setErreur] = useState("");
  const [enCours, setEnCours] = useState(false);
  const enCoursRef = useRef(false);

  const valider = async () => {
    if (enCoursRef.current) return;
    const lu = lireMontantEncaisse(montant, reste, p.devise);
    if ("erreur" in lu) return setErreur(lu.erreur);
    const d = verifierDate(date);
    if (!d.valide) return setErreur(`${LIBELLE_DATE_ENCAISSEMENT} : ${d.erreur}`);
    enCoursRef.current = true;
    setEnCours(true);
    try {
      await encaisserFacture(
        p.magasin,
        {
          factures: p.module,
          caisse: p.caisse,
          facture: p.facture,
          montant: lu.montant,
          date,
          mode,
          devise: p.devise,
        },
        p.utilisateur,
        p.formation,
      );
      p.termine(messageEncaisse(lu.montant, String(p.facture.numero_facture ?? ""), p.devise));
    } catch (e) {
      setErreur((e as Error).message);
    } finally {
      enCoursRef.current = false;
      setEnCours(false);
    }
  };

  return (
    <Dialogue
      titre={`${BOUTON_ENCAISSER} — ${String(p.facture.numero_facture ?? "")}`}
      fermer={p.fermer}
      actions={
        <>
          <button type="button" class="esp-bouton" onClick={p.fermer}>
            Annuler
          </button>
          <button
            type="button"
            class="esp-bouton primaire"
            disabled={enCours}
            onClick={() => void valider()}
          >
            {BOUTON_ENCAISSER}
          </button>
        </>
      }
    >
      <p class="esp-doux">Reste dû : {formatMontant(reste, p.devise)}</p>
      <div class="esp-facturation-choix">
        <ChampSaisie
          libelle={LIBELLE_MONTANT_ENCAISSE}
          valeur={montant}
          numerique
          changer={(v) => {
            setErreur("");
            setMontant(v);
          }}
        />
        <ChampSaisie
          libelle={LIBELLE_DATE_ENCAISSEMENT}
          valeur={date}
          date
          changer={(v) => {
            setErreur("");
            setDate(v);
          }}
        />
        <label class="esp-champ">
          <span>{LIBELLE_MODE_ENCAISSEMENT}</span>
          <select
            value={mode}
            onChange={(e) => setMode((e.currentTarget as HTMLSelectElement).value)}
          >
            {modes.map((m) => (
              <option key={m} value={m}>
                {m}
              </option>
            ))}
          </select>
        </label>
      </div>
      {erreur && (
        <p class="esp-erreur-champ" role="alert">
          {erreur}
        </p>
      )}
    </Dialogue>
  );
}
