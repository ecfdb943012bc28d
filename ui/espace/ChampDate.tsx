// The date entry control: a masked "JJ/MM/AAAA" input checked while typing and
// on leaving, segment selection on double click or double tap, and a calendar
// with month, year and decade navigation and access to the system picker.

import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { useCoque } from "../contexte/contexte";
import {
  JOURS_SEMAINE,
  NOMS_MOIS,
  aujourdhui,
  depuisAnneeMoisJour,
  lireSaisieDate,
  segmentSousCurseur,
  verifierDate,
  verifierDateSortie,
} from "../modele/dates";
import { presentationChamp, type Champ } from "../modele/modele";
import {
  ANNEES_CALENDRIER,
  DELAI_DOUBLE_TAPE_MS,
  dateDuJour,
  decaler,
  grilleMois,
  jourSelectionne,
  moisInitial,
  type MoisAffiche,
} from "./calendrier";
import { Icone } from "./commun";
import { curseurApresReecriture } from "./curseur";

/**
 * Text that came in one go rather than key by key: a paste, a drop, a
 * browser's autofill (which may fire a plain event), or several characters
 * inserted at once.
 */
function arriveEnBloc(e: Event): boolean {
  // A composition (an Android keyboard's word) arrives as its committed text.
  if (typeof CompositionEvent !== "undefined" && e instanceof CompositionEvent) {
    return (e.data?.length ?? 0) > 1;
  }
  if (typeof InputEvent === "undefined" || !(e instanceof InputEvent)) return true;
  if (e.inputType.startsWith("insertFrom") || e.inputType === "insertReplacementText") return true;
  return e.inputType === "insertText" && (e.data?.length ?? 0) > 1;
}

interface Props {
  champ: Champ;
  valeur: string;
  erreurExterne?: string;
  devise: string;
  changer(texte: string): void;
  classe?: string;
  style?: Record<string, string>;
  idPrefixe?: string;
}

export function ChampDate(p: Props) {
  const coque = useCoque();
  const [erreur, setErreur] = useState<string | null>(null);
  const [ouvert, setOuvert] = useState(false);
  const [affiche, setAffiche] = useState<MoisAffiche>(() => moisInitial(p.valeur));
  const zone = useRef<HTMLDivElement>(null);
  const saisie = useRef<HTMLInputElement>(null);
  const systeme = useRef<HTMLInputElement>(null);
  const dernierToucher = useRef(0);
  const presentation = presentationChamp({ ...p.champ, type: "date" }, p.devise);
  const obligatoire = p.champ.obligatoire === true;
  const id = `${p.idPrefixe ?? "champ"}-${p.champ.cle}`;

  // A press outside the field that closed the panel: the click it ends is still
  // the calendar's, so a "Retour" pressed over an open calendar only closes it.
  const [fermeParPression, setFermeParPression] = useState(false);

  // A back request of the shell closes an open calendar before anything else,
  // from the moment the calendar is on screen.
  useLayoutEffect(() => {
    if (!ouvert && !fermeParPression) return;
    return coque.surCalendrier(() => {
      setOuvert(false);
      setFermeParPression(false);
    });
  }, [ouvert, fermeParPression, coque]);

  // Escape closes the panel and goes no further, wherever the focus is: a click
  // on a part of the panel that takes no focus leaves it on the page body.
  // Wired before the panel is painted, so an Escape the moment it shows counts.
  useLayoutEffect(() => {
    if (!ouvert) return;
    const touche = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.stopPropagation();
      e.preventDefault();
      setOuvert(false);
      saisie.current?.focus();
    };
    document.addEventListener("keydown", touche, true);
    return () => document.removeEventListener("keydown", touche, true);
  }, [ouvert]);

  // A press outside the field closes the panel.
  useEffect(() => {
    if (!ouvert) return;
    const pression = (e: MouseEvent) => {
      if (zone.current && !zone.current.contains(e.target as Node)) {
        setOuvert(false);
        setFermeParPression(true);
      }
    };
    document.addEventListener("mousedown", pression);
    return () => document.removeEventListener("mousedown", pression);
  }, [ouvert]);

  useEffect(() => {
    if (!fermeParPression) return;
    const fin = () => setTimeout(() => setFermeParPression(false), 0);
    window.addEventListener("click", fin);
    window.addEventListener("mouseup", fin);
    return () => {
      window.removeEventListener("click", fin);
      window.removeEventListener("mouseup", fin);
    };
  }, [fermeParPression]);

  const versSysteme = (texte: string) => {
    const v = verifierDate(texte);
    if (v.valide && systeme.current) systeme.current.value = v.iso;
  };

  const saisir = (el: HTMLInputElement, e: Event) => {
    const texte = el.value;
    // While a keyboard composes, the field is left as the keyboard writes it:
    // rewriting it then would break the composition. The mask applies once
    // the composition is committed.
    if (typeof InputEvent !== "undefined" && e instanceof InputEvent && e.isComposing) {
      p.changer(texte);
      return;
    }
    const lu = lireSaisieDate(p.valeur, texte, arriveEnBloc(e), obligatoire);
    if (lu.texte !== texte) {
      // The mask adds or moves slashes: the caret stays after the digits typed
      // before it, so retyping the month replaces the month. Text read whole
      // and rewritten leaves the caret at its end.
      const curseur = lu.masque
        ? curseurApresReecriture(texte, el.selectionStart ?? texte.length, lu.texte)
        : lu.texte.length;
      el.value = lu.texte;
      if (document.activeElement === el) el.setSelectionRange(curseur, curseur);
    }
    p.changer(lu.texte);
    setErreur(lu.verification.valide ? null : lu.verification.erreur);
  };

  const quitter = () => {
    const v = verifierDateSortie(p.valeur, obligatoire);
    setErreur(v.valide ? null : v.erreur);
  };

  const selectionnerSegment = () => {
    const el = saisie.current;
    if (!el) return;
    const [debut, fin] = segmentSousCurseur(el.selectionStart ?? 0);
    el.setSelectionRange(debut, fin);
  };

  const basculer = () => {
    if (ouvert) {
      setOuvert(false);
      return;
    }
    versSysteme(p.valeur);
    setAffiche(moisInitial(p.valeur));
    setOuvert(true);
  };

  const choisir = (texte: string, verifier: boolean) => {
    const v = verifierDate(texte);
    setErreur(verifier && !v.valide ? v.erreur : null);
    p.changer(texte);
    versSysteme(texte);
    setOuvert(false);
  };

  const erreurAffichee = erreur ?? p.erreurExterne ?? null;
  const valeurJour = jourSelectionne(p.valeur, affiche);

  return (
    <div ref={zone} class={`esp-champ esp-champ-date ${p.classe ?? ""}`} style={p.style}>
      <label for={id} title={presentation.infobulle}>
        {presentation.libelle}
        {obligatoire ? " *" : ""}
      </label>
      <div class="esp-date-ligne">
        <input
          ref={saisie}
          id={id}
          name={p.champ.cle}
          type="text"
          inputMode="numeric"
          autoComplete="off"
          placeholder="JJ/MM/AAAA"
          value={p.valeur}
          aria-invalid={erreurAffichee ? "true" : undefined}
          class={erreurAffichee ? "invalide" : undefined}
          onInput={(e) => saisir(e.currentTarget as HTMLInputElement, e)}
          onCompositionEnd={(e) => saisir(e.currentTarget as HTMLInputElement, e)}
          onBlur={quitter}
          onDblClick={selectionnerSegment}
          onTouchEnd={() => {
            const t = Date.now();
            if (t - dernierToucher.current < DELAI_DOUBLE_TAPE_MS) {
              // Let the caret settle where the finger landed, then select around it.
              setTimeout(selectionnerSegment, 0);
            }
            dernierToucher.current = t;
          }}
        />
        <button
          type="button"
          class="esp-bouton icone"
          title="Choisir dans le calendrier (sélection directe année / décennie)"
          aria-label="Choisir dans le calendrier (sélection directe année / décennie)"
          aria-expanded={ouvert}
          onClick={basculer}
        >
          <Icone nom="calendrier" />
        </button>
        <input
          ref={systeme}
          type="date"
          class="esp-date-systeme"
          tabIndex={-1}
          aria-hidden="true"
          onChange={(e) => {
            const brut = (e.currentTarget as HTMLInputElement).value;
            if (brut) choisir(depuisAnneeMoisJour(brut), true);
          }}
        />
      </div>
      {ouvert && (
        <div class="esp-calendrier" role="dialog" aria-label={`Calendrier ${p.champ.libelle}`}>
          <div class="esp-cal-nav">
            <button
              type="button"
              class="esp-bouton"
              title="Reculer de 10 ans"
              onClick={() => setAffiche(decaler(affiche, -10))}
            >
              -10a
            </button>
            <select
              aria-label="Mois"
              value={String(affiche.mois)}
              onChange={(e) =>
                setAffiche({
                  ...affiche,
                  mois: Number((e.currentTarget as HTMLSelectElement).value),
                })
              }
            >
              {NOMS_MOIS.map((nom, i) => (
                <option key={nom} value={String(i + 1)}>
                  {nom}
                </option>
              ))}
            </select>
            <select
              aria-label="Année"
              value={String(affiche.annee)}
              onChange={(e) =>
                setAffiche({
                  ...affiche,
                  annee: Number((e.currentTarget as HTMLSelectElement).value),
                })
              }
            >
              {!ANNEES_CALENDRIER.includes(affiche.annee) && (
                <option value={String(affiche.annee)}>{affiche.annee}</option>
              )}
              {ANNEES_CALENDRIER.map((a) => (
                <option key={a} value={String(a)}>
                  {a}
                </option>
              ))}
            </select>
            <button
              type="button"
              class="esp-bouton"
              title="Avancer de 10 ans"
              onClick={() => setAffiche(decaler(affiche, 10))}
            >
              +10a
            </button>
          </div>
          <div class="esp-cal-grille" role="group" aria-label="Jours du mois">
            {JOURS_SEMAINE.map((j) => (
              <span key={j} class="esp-cal-entete" aria-hidden="true">
                {j}
              </span>
            ))}
            {grilleMois(affiche).map((jour, i) =>
              jour === null ? (
                <span key={`v${i}`} class="esp-cal-vide" />
              ) : (
                <button
                  key={`j${jour}`}
                  type="button"
                  class={`esp-cal-jour${jour === valeurJour ? " choisi" : ""}`}
                  aria-pressed={jour === valeurJour}
                  onClick={() => choisir(dateDuJour(jour, affiche), true)}
                >
                  {jour}
                </button>
              ),
            )}
          </div>
          <div class="esp-cal-pied">
            <button type="button" class="esp-bouton" onClick={() => choisir(aujourdhui(), false)}>
              Aujourd'hui
            </button>
            <button
              type="button"
              class="esp-bouton"
              title="Sélecteur système"
              onClick={() => {
                const el = systeme.current as
                  (HTMLInputElement & { showPicker?: () => void }) | null;
                if (!el) return;
                try {
                  if (el.showPicker) el.showPicker();
                  else el.click();
                } catch {
                  el.click();
                }
              }}
            >
              Système
            </button>
            <button type="button" class="esp-bouton" onClick={() => setOuvert(false)}>
              Fermer
            </button>
          </div>
        </div>
      )}
      {erreurAffichee && <p class="esp-erreur-champ">{erreurAffichee}</p>}
    </div>
  );
}
