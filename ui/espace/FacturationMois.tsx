// The "Facturation du mois" dialog: the month, the emission date and one
// ticked line per active contract still to bill, then one transaction.

import { useMemo, useRef, useState } from "preact/hooks";
import { aujourdhui, verifierDate } from "../modele/dates";
import {
  libelleCreer,
  messageToutFacture,
  moisEnLettres,
  planFacturationMois,
  regimeDuModule,
  TITRE_FACTURATION,
} from "../modele/facturationMois";
import { formatMontant, type DefinitionModule, type Valeurs } from "../modele/modele";
import type { Magasin } from "../store/magasin";
import { facturerMois } from "../store/facturation";
import { ChampSaisie, Dialogue } from "./commun";

interface Props {
  module: DefinitionModule;
  magasin: Magasin;
  utilisateur: string;
  formation: boolean;
  devise: string;
  contrats: readonly Valeurs[];
  factures: readonly Valeurs[];
  retires: readonly string[];
  fermer(): void;
  /** After the write: the message, and the list read again. */
  termine(message: string): void;
}

const deux = (n: number) => String(n).padStart(2, "0");

export function DialogueFacturation(p: Props) {
  const maintenant = new Date();
  const [mois, setMois] = useState(
    `${maintenant.getFullYear()}-${deux(maintenant.getMonth() + 1)}`,
  );
  const [emission, setEmission] = useState(aujourdhui(maintenant));
  const [decoches, setDecoches] = useState<ReadonlySet<string>>(new Set());
  const [erreur, setErreur] = useState("");
  const [enCours, setEnCours] = useState(false);
  const enCoursRef = useRef(false);
  const regime = regimeDuModule(p.module);
  const [annee, numeroMois] = mois.split("-").map(Number) as [number, number];
  const moisValide = Number.isInteger(annee) && numeroMois >= 1 && numeroMois <= 12;
  const dateValide = verifierDate(emission).valide;
  const plan = useMemo(
    () =>
      moisValide
        ? planFacturationMois({
            module: p.module,
            regime,
            contrats: p.contrats,
            factures: p.factures,
            retires: p.retires,
            mois: numeroMois,
            annee,
            dateEmission: dateValide ? emission : aujourdhui(maintenant),
          })
        : null,
    [mois, emission, p.contrats, p.factures],
  );
  const coches = plan ? plan.lignes.filter((l) => !decoches.has(l.code_contrat)) : [];
  const total = (cle: "ht" | "tva" | "ttc") => coches.reduce((s, l) => s + l[cle], 0);
  const montant = (v: number) => formatMontant(v, p.devise);

  const creer = async () => {
    if (enCoursRef.current || !plan) return;
    if (!dateValide) {
      setErreur(`Date émission : ${(verifierDate(emission) as { erreur: string }).erreur}`);
      return;
    }
    enCoursRef.current = true;
    setEnCours(true);
    try {
      const { message } = await facturerMois(
        p.magasin,
        {
          module: p.module,
          regime,
          mois: numeroMois,
          annee,
          dateEmission: emission,
          seulement: coches.map((l) => l.code_contrat),
        },
        p.utilisateur,
        p.formation,
      );
      p.termine(message);
    } catch (e) {
      setErreur(`Facturation impossible : ${(e as Error).message}`);
    } finally {
      enCoursRef.current = false;
      setEnCours(false);
    }
  };

  return (
    <Dialogue
      titre={TITRE_FACTURATION}
      classe="large esp-facturation"
      fermer={p.fermer}
      actions={
        <>
          <button type="button" class="esp-bouton" onClick={p.fermer}>
            Annuler
          </button>
          {coches.length > 0 && (
            <button
              type="button"
              class="esp-bouton primaire"
              disabled={enCours}
              onClick={() => void creer()}
            >
              {libelleCreer(coches.length)}
            </button>
          )}
        </>
      }
    >
      <div class="esp-facturation-choix">
        <label class="esp-champ">
          <span>Mois facturé</span>
          <input
            type="month"
            value={mois}
            onInput={(e) => setMois((e.currentTarget as HTMLInputElement).value)}
          />
        </label>
        <ChampSaisie
          libelle="Date émission"
          valeur={emission}
          date
          changer={(v) => {
            setErreur("");
            setEmission(v);
          }}
        />
      </div>
      {erreur && (
        <p class="esp-erreur-champ" role="alert">
          {erreur}
        </p>
      )}
      {plan && plan.lignes.length === 0 && (
        <p role="status">{messageToutFacture(plan.mois, plan.annee)}</p>
      )}
      {plan && plan.lignes.length > 0 && (
        <div class="esp-facturation-defilement">
          <p class="esp-doux">
            Contrats actifs sans facture pour {moisEnLettres(plan.mois)} {plan.annee}
          </p>
          <table class="esp-facturation-table">
            <thead>
              <tr>
                <th />
                <th>Code</th>
                <th>Site</th>
                <th class="nombre">Forfait mensuel HT</th>
                {regime.assujetti && <th class="nombre">TVA</th>}
                {regime.assujetti && <th class="nombre">TTC</th>}
              </tr>
            </thead>
            <tbody>
              {plan.lignes.map((l) => (
                <tr key={l.code_contrat}>
                  <td>
                    <input
                      type="checkbox"
                      aria-label={`Facturer ${l.code_contrat}`}
                      checked={!decoches.has(l.code_contrat)}
                      onChange={() => {
                        const suivant = new Set(decoches);
                        if (suivant.has(l.code_contrat)) suivant.delete(l.code_contrat);
                        else suivant.add(l.code_contrat);
                        setDecoches(suivant);
                      }}
                    />
                  </td>
                  <td>{l.code_contrat}</td>
                  <td>{l.site}</td>
                  <td class="nombre">{montant(l.ht)}</td>
                  {regime.assujetti && <td class="nombre">{montant(l.tva)}</td>}
                  {regime.assujetti && <td class="nombre">{montant(l.ttc)}</td>}
                </tr>
              ))}
            </tbody>
            <tfoot>
              <tr>
                <td />
                <td colSpan={2}>Total</td>
                <td class="nombre">{montant(total("ht"))}</td>
                {regime.assujetti && <td class="nombre">{montant(total("tva"))}</td>}
                {regime.assujetti && <td class="nombre">{montant(total("ttc"))}</td>}
              </tr>
            </tfoot>
          </table>
        </div>
      )}
    </Dialogue>
  );
}
