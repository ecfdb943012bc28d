// The fields of a record form laid out for the window: percentages of a row on
// wide screens, one per line on medium ones, pairs on phones. Also used by the
// quick-creation dialog.

import { useRef, useState } from "preact/hooks";
import {
  afficherNombreSaisi,
  erreurNombre,
  formatMontant,
  formatTaux,
  lireNombreSaisi,
  lireTauxSaisi,
  presentationChamp,
  type Champ,
  type Valeurs,
} from "../modele/modele";
import {
  JOURS_PASSAGE,
  ecrireJours,
  joursDeLaFrequence,
  lireJours,
  type Jour,
} from "../modele/planning";
import { ChampDate } from "./ChampDate";
import { texteValeur } from "./commun";
import {
  classeEcranFormulaire,
  dispositionLarge,
  dispositionTelephone,
  type PlaceChamp,
} from "./disposition";

export interface PropsChamps {
  champs: readonly Champ[];
  valeurs: Valeurs;
  calculees: Valeurs;
  erreurs: Record<string, string>;
  devise: string;
  largeur: number;
  changer(cle: string, valeur: unknown): void;
  /** Labels offered by a reference field, per field key. */
  suggestions?: Record<string, string[]>;
  /** The "+" quick-creation button of a reference field, when offered. */
  creationRapide?: (champ: Champ) => { titre: string; ouvrir(): void } | null;
  /** Drop-downs without the empty entry (quick creation). */
  sansChoixVide?: boolean;
  idPrefixe: string;
  /** The organisation's working days: a contract's days follow its frequency over them. */
  joursOuvres?: readonly Jour[];
}

export function Champs(p: PropsChamps) {
  const ecran = classeEcranFormulaire(p.largeur);
  const places = new Map<string, PlaceChamp>(dispositionLarge(p.champs).map((x) => [x.cle, x]));
  const telephone = dispositionTelephone(p.champs, p.devise);
  const [focus, setFocus] = useState<{ cle: string; texte: string } | null>(null);
  // The number field that just took the focus: the pointer release that gave
  // it must not undo its whole selection.
  const selectionEntiere = useRef<string | null>(null);

  const lignes: Champ[][] = [];
  for (const champ of p.champs) {
    const ligne = ecran === "large" ? places.get(champ.cle)!.ligne : lignes.length;
    (lignes[ligne] ??= []).push(champ);
  }

  const rendre = (champ: Champ) => {
    const place = places.get(champ.cle)!;
    const style: Record<string, string> =
      ecran === "large"
        ? { flex: `0 0 ${place.pourcentage}%`, maxWidth: `${place.pourcentage}%` }
        : {};
    const classe = [
      `largeur-${place.classe}`,
      ecran === "telephone" ? `tel-${telephone.get(champ.cle)}` : "",
    ].join(" ");
    const erreur = p.erreurs[champ.cle] ?? erreurNombre(champ, p.valeurs[champ.cle]) ?? undefined;
    if (champ.type === "date") {
      return (
        <ChampDate
          key={champ.cle}
          champ={champ}
          valeur={texteValeur(p.valeurs[champ.cle])}
          erreurExterne={erreur}
          devise={p.devise}
          changer={(t) => p.changer(champ.cle, t)}
          classe={classe}
          style={style}
          idPrefixe={p.idPrefixe}
        />
      );
    }
    const pres = presentationChamp(champ, p.devise);
    const id = `${p.idPrefixe}-${champ.cle}`;
    const valeur = p.valeurs[champ.cle];
    let controle;
    if (champ.type === "select" || champ.type === "statut") {
      controle = (
        <select
          id={id}
          name={champ.cle}
          value={texteValeur(valeur)}
          class={erreur ? "invalide" : undefined}
          onChange={(e) => p.changer(champ.cle, (e.currentTarget as HTMLSelectElement).value)}
        >
          {!p.sansChoixVide && <option value="">Sélectionner...</option>}
          {(champ.options ?? []).map((o) => (
            <option key={o} value={o}>
              {o}
            </option>
          ))}
        </select>
      );
    } else if (champ.type === "jours") {
      const propres = lireJours(valeur);
      const jours = new Set<string>(
        propres ??
          joursDeLaFrequence(
            p.valeurs.frequence_creneau,
            p.joursOuvres ?? JOURS_PASSAGE.slice(0, 5),
          ),
      );
      controle = (
        <div
          id={id}
          role="group"
          aria-label={pres.libelle}
          class={`esp-jours${propres ? "" : " par-defaut"}`}
        >
          {JOURS_PASSAGE.map((j) => (
            <button
              key={j}
              type="button"
              class={`esp-jour${jours.has(j) ? " actif" : ""}`}
              aria-pressed={jours.has(j)}
              onClick={() => {
                const suivants = new Set(jours);
                if (suivants.has(j)) suivants.delete(j);
                else suivants.add(j);
                p.changer(champ.cle, ecrireJours(suivants));
              }}
            >
              {j}
            </button>
          ))}
          {propres ? (
            <button
              type="button"
              class="esp-bouton discret"
              onClick={() => p.changer(champ.cle, "")}
            >
              Selon la fréquence
            </button>
          ) : (
            <span class="esp-jours-note">Selon la fréquence</span>
          )}
        </div>
      );
    } else if (champ.type === "textarea") {
      controle = (
        <textarea
          id={id}
          name={champ.cle}
          rows={3}
          placeholder={pres.exemple}
          value={texteValeur(valeur)}
          onInput={(e) => p.changer(champ.cle, (e.currentTarget as HTMLTextAreaElement).value)}
        />
      );
    } else if (champ.type === "calcule") {
      const v = p.calculees[champ.cle];
      controle = (
        <input
          id={id}
          name={champ.cle}
          class="esp-calcule"
          readOnly
          tabIndex={-1}
          value={typeof v === "number" ? formatMontant(v, p.devise) : texteValeur(v)}
        />
      );
    } else if (champ.type === "entier" || champ.type === "montant" || champ.type === "taux") {
      const actif = focus?.cle === champ.cle;
      const taux = champ.type === "taux";
      controle = (
        <input
          id={id}
          name={champ.cle}
          type="text"
          inputMode={taux ? "decimal" : "numeric"}
          autoComplete="off"
          placeholder={pres.exemple}
          class={[erreur ? "invalide" : "", place.classe === "compact" ? "centre" : ""].join(" ")}
          value={
            actif
              ? focus!.texte
              : taux && typeof valeur === "number"
                ? formatTaux(valeur)
                : afficherNombreSaisi(valeur)
          }
          aria-invalid={erreur ? true : undefined}
          aria-describedby={erreur ? `${id}-erreur` : undefined}
          onFocus={(e) => {
            // The grouping goes while the field has the focus, and the whole
            // value is selected however the focus came (Tab, click, tap), so
            // typing replaces it instead of gluing to it.
            const el = e.currentTarget as HTMLInputElement;
            const texte =
              taux && typeof valeur === "number" ? formatTaux(valeur) : texteValeur(valeur);
            if (el.value !== texte) el.value = texte;
            el.setSelectionRange(0, texte.length);
            selectionEntiere.current = champ.cle;
            setFocus({ cle: champ.cle, texte });
          }}
          onMouseUp={(e) => {
            if (selectionEntiere.current !== champ.cle) return;
            selectionEntiere.current = null;
            const el = e.currentTarget as HTMLInputElement;
            if (el.selectionStart === el.selectionEnd) {
              e.preventDefault();
              el.setSelectionRange(0, el.value.length);
            }
          }}
          onBlur={() => {
            selectionEntiere.current = null;
            setFocus(null);
          }}
          onInput={(e) => {
            const texte = (e.currentTarget as HTMLInputElement).value;
            selectionEntiere.current = null;
            setFocus({ cle: champ.cle, texte });
            // Refused text stays as typed, with its message, until corrected.
            const lu = (taux ? lireTauxSaisi : lireNombreSaisi)(texte, champ.libelle);
            p.changer(champ.cle, "valeur" in lu ? lu.valeur : texte);
          }}
        />
      );
    } else {
      const liste = champ.type === "reference" ? `${id}-suggestions` : undefined;
      const rapide = champ.type === "reference" ? p.creationRapide?.(champ) : null;
      controle = (
        <div class="esp-ligne-reference">
          <input
            id={id}
            name={champ.cle}
            type="text"
            autoComplete="off"
            list={liste}
            placeholder={pres.exemple}
            class={erreur ? "invalide" : undefined}
            value={texteValeur(valeur)}
            onInput={(e) => p.changer(champ.cle, (e.currentTarget as HTMLInputElement).value)}
          />
          {liste && (
            <datalist id={liste}>
              {(p.suggestions?.[champ.cle] ?? []).map((s) => (
                <option key={s} value={s} />
              ))}
            </datalist>
          )}
          {rapide && (
            <button
              type="button"
              class="esp-bouton icone"
              title={rapide.titre}
              aria-label={rapide.titre}
              onClick={rapide.ouvrir}
            >
              +
            </button>
          )}
        </div>
      );
    }
    return (
      <div key={champ.cle} class={`esp-champ ${classe}`} style={style}>
        <label for={id} title={pres.infobulle}>
          {pres.libelleAffiche}
          <span class="esp-aide-marque" title={pres.aide} aria-hidden="true">
            ?
          </span>
        </label>
        {controle}
        <p class="esp-aide">{pres.aide}</p>
        {erreur && (
          <p class="esp-erreur-champ" id={`${id}-erreur`}>
            {erreur}
          </p>
        )}
      </div>
    );
  };

  return (
    <div class={`esp-champs ecran-${ecran}`}>
      {ecran === "large"
        ? lignes.map((ligne, i) => (
            <div key={i} class="esp-rangee">
              {ligne.map(rendre)}
            </div>
          ))
        : p.champs.map(rendre)}
    </div>
  );
}
