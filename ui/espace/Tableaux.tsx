// The two tables of the list: the desktop table (six columns, row actions,
// alignment editing) and the phone table (three short columns, total line, row
// action button). Both draw only the rows in view.

import type { RefObject } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import {
  LIGNE_EN_TETE,
  MARGES_ECRAN,
  alignementEffectif,
  type Densite,
  type PreferencesAlignement,
} from "../documents/alignement";
import {
  formatMontant,
  texteChamp,
  libelleEnregistrement,
  regleMontantAffichage,
  type Champ,
  type DefinitionModule,
  type Valeurs,
} from "../modele/modele";
import { Badge, BadgeRetard, colonneRetard, Icone, texteValeur } from "./commun";
import { trancheVisible } from "./fenetrage";
import {
  champDe,
  colonnesBureau,
  colonnesTelephone,
  ligneTotalTelephone,
  type EtatListe,
} from "./liste";

export interface CibleAlignement {
  ligne: string;
  cle: string;
}

const MARGE_VERTICALE: Record<Densite, number> = { compact: 6, normal: 10, confort: 14 };

/** Row height that fits the largest vertical padding in use. */
function hauteurLigne(prefs: PreferencesAlignement): number {
  const pads: Densite[] = [prefs.densiteGlobale];
  for (const t of Object.values(prefs.colonnes)) if (t.pad) pads.push(t.pad);
  for (const t of Object.values(prefs.cellules)) if (t.pad) pads.push(t.pad);
  return 22 + 2 * Math.max(...pads.map((d) => MARGE_VERTICALE[d]));
}

/** Scroll position and height of the list's own scrolled area. */
function useDefilement(conteneur: RefObject<HTMLDivElement>) {
  const [etat, setEtat] = useState({ haut: 0, hauteur: 600 });
  useEffect(() => {
    const el = conteneur.current;
    if (!el) return;
    const maj = () => setEtat({ haut: el.scrollTop, hauteur: el.clientHeight || 600 });
    maj();
    el.addEventListener("scroll", maj, { passive: true });
    window.addEventListener("resize", maj);
    return () => {
      el.removeEventListener("scroll", maj);
      window.removeEventListener("resize", maj);
    };
  }, [conteneur.current]);
  return etat;
}

interface PropsCommunes {
  module: DefinitionModule;
  affiches: readonly Valeurs[];
  selection: ReadonlySet<string>;
  toutSelectionne: boolean;
  basculer(id: string): void;
  basculerTout(): void;
  etat: EtatListe;
  devise: string;
  conteneur: RefObject<HTMLDivElement>;
}

interface PropsBureau extends PropsCommunes {
  peutEcrire: boolean;
  trier(cle: string): void;
  /** The two clicks of a double click sorted twice: the sort from before them comes back. */
  restaurerTri(tri: Pick<EtatListe, "triColonne" | "triSens">): void;
  ouvrir(e: Valeurs): void;
  modifier(e: Valeurs): void;
  prefs: PreferencesAlignement;
  modeAlignement: boolean;
  cible: CibleAlignement | null;
  choisirCible(cible: CibleAlignement, portee: "cellule" | "colonne", activer: boolean): void;
}

const idDe = (e: Valeurs) => texteValeur(e.id);

function CaseLigne(p: {
  id: string;
  libelle: string;
  choisie: boolean;
  basculer(id: string): void;
}) {
  return (
    <td class="esp-col-case">
      {/* The label is the touch target, larger than the box it holds. */}
      <label class="esp-case-cible">
        <input
          type="checkbox"
          aria-label={`Sélectionner ${p.libelle}`}
          checked={p.choisie}
          onChange={() => p.basculer(p.id)}
        />
      </label>
    </td>
  );
}

/** The blank height standing for the rows not drawn. */
function Espaceur({ hauteur }: { hauteur: number }) {
  return hauteur > 0 ? <tr aria-hidden="true" style={{ height: `${hauteur}px` }} /> : null;
}

/** Narrow columns for numbers, dates, codes and statuses; text shares what is left. */
function largeurColonne(champ: Champ | undefined): Record<string, string> {
  if (!champ) return {};
  if (champ.type === "entier") return { width: "9%" };
  if (champ.type === "date") return { width: "11%" };
  if (champ.type === "statut") return { width: "14%" };
  if (champ.type === "montant" || champ.type === "calcule") return { width: "13%" };
  if (/^(code|numero|reference)/.test(champ.cle)) return { width: "13%" };
  return {};
}

export function TableBureau(p: PropsBureau) {
  const colonnes = colonnesBureau(p.module);
  const hauteur = hauteurLigne(p.prefs);
  const { haut, hauteur: vue } = useDefilement(p.conteneur);
  const tranche = trancheVisible(p.affiches.length, hauteur, haut - 44, vue);
  const dernierClic = useRef<{ t: number; tri: Pick<EtatListe, "triColonne" | "triSens"> }>({
    t: 0,
    tri: p.etat,
  });

  const style = (ligne: string, cle: string) => {
    const champ = champDe(p.module, cle);
    const t = alignementEffectif(p.prefs, ligne, cle, champ?.type ?? "texte");
    return { textAlign: t.h, verticalAlign: t.v, padding: MARGES_ECRAN[t.pad] };
  };
  const classeCible = (ligne: string, cle: string) =>
    [
      p.modeAlignement ? "alignable" : "",
      p.cible?.ligne === ligne && p.cible.cle === cle ? "cible" : "",
    ].join(" ");

  /**
   * The whole text of a cell, its tooltip when the column cuts it short. Every
   * text cell carries it: cheaper than measuring each drawn cell for a cut.
   */
  const texteCellule = (e: Valeurs, cle: string) => {
    const champ = champDe(p.module, cle);
    return champ && regleMontantAffichage(champ)
      ? formatMontant(e[cle], p.devise)
      : champ?.type === "taux"
        ? texteChamp(champ, e[cle])
        : texteValeur(e[cle]);
  };

  const cellule = (e: Valeurs, cle: string, premiere: boolean) => {
    const champ = champDe(p.module, cle);
    const v = e[cle];
    if (champ?.type === "statut") return <Badge statut={v} />;
    if (champ && regleMontantAffichage(champ)) return texteCellule(e, cle);
    return (
      <>
        {champ?.type === "taux" ? texteChamp(champ, v) : texteValeur(v)}
        {premiere && e.est_exemple === true && <span class="esp-badge gris petit">EXEMPLE</span>}
        {colonneRetard(p.module, cle) && <BadgeRetard module={p.module} e={e} />}
      </>
    );
  };

  return (
    <div
      ref={p.conteneur}
      class={`esp-defilement${p.modeAlignement ? " mode-alignement" : ""}`}
      style={{ "--esp-marge": MARGES_ECRAN[p.prefs.densiteGlobale] }}
    >
      <table class="esp-table">
        <colgroup>
          <col class="esp-col-case" />
          {colonnes.map((cle) => (
            <col key={cle} style={largeurColonne(champDe(p.module, cle))} />
          ))}
          <col class="esp-col-actions" />
        </colgroup>
        <thead>
          <tr>
            <th class="esp-col-case">
              <input
                type="checkbox"
                aria-label="Tout sélectionner"
                title="Tout sélectionner"
                checked={p.toutSelectionne}
                onChange={p.basculerTout}
              />
            </th>
            {colonnes.map((cle) => {
              // A label its column cuts short reads whole in the tooltip.
              const libelle = champDe(p.module, cle)?.libelle ?? cle;
              const tri =
                p.etat.triColonne === cle ? (p.etat.triSens === "asc" ? " [A-Z]" : " [Z-A]") : "";
              return (
                <th
                  key={cle}
                  class={classeCible(LIGNE_EN_TETE, cle)}
                  style={style(LIGNE_EN_TETE, cle)}
                  title={`${libelle} — ${
                    p.modeAlignement
                      ? "Cliquer pour aligner cette colonne"
                      : "Cliquer pour trier (double-clic pour aligner)"
                  }`}
                  aria-sort={
                    p.etat.triColonne === cle
                      ? p.etat.triSens === "asc"
                        ? "ascending"
                        : "descending"
                      : undefined
                  }
                  onClick={() => {
                    if (p.modeAlignement) {
                      p.choisirCible({ ligne: LIGNE_EN_TETE, cle }, "colonne", false);
                      return;
                    }
                    const maintenant = Date.now();
                    if (maintenant - dernierClic.current.t > 500) {
                      dernierClic.current = {
                        t: maintenant,
                        tri: { triColonne: p.etat.triColonne, triSens: p.etat.triSens },
                      };
                    }
                    p.trier(cle);
                  }}
                  onDblClick={() => {
                    if (!p.modeAlignement) p.restaurerTri(dernierClic.current.tri);
                    p.choisirCible({ ligne: LIGNE_EN_TETE, cle }, "colonne", true);
                  }}
                >
                  {libelle + tri}
                </th>
              );
            })}
            <th class="esp-col-actions">Actions</th>
          </tr>
        </thead>
        <tbody>
          <Espaceur hauteur={tranche.avant} />
          {p.affiches.slice(tranche.debut, tranche.fin).map((e) => {
            const id = idDe(e);
            return (
              <tr
                key={id}
                style={{ height: `${hauteur}px` }}
                class={p.selection.has(id) ? "choisie" : ""}
              >
                <CaseLigne
                  id={id}
                  libelle={libelleEnregistrement(p.module, e)}
                  choisie={p.selection.has(id)}
                  basculer={p.basculer}
                />
                {colonnes.map((cle, i) => (
                  <td
                    key={cle}
                    class={classeCible(id, cle)}
                    style={style(id, cle)}
                    onClick={() =>
                      p.modeAlignement && p.choisirCible({ ligne: id, cle }, "cellule", false)
                    }
                    onDblClick={() => p.choisirCible({ ligne: id, cle }, "cellule", true)}
                  >
                    <div class="esp-cellule" title={texteCellule(e, cle) || undefined}>
                      {cellule(e, cle, i === 0)}
                    </div>
                  </td>
                ))}
                <td class="esp-col-actions">
                  <button type="button" class="esp-bouton petit" onClick={() => p.ouvrir(e)}>
                    Ouvrir
                  </button>
                  {p.peutEcrire && (
                    <button
                      type="button"
                      class="esp-bouton petit icone"
                      title="Modifier"
                      aria-label="Modifier"
                      onClick={() => p.modifier(e)}
                    >
                      <Icone nom="crayon" taille={16} />
                    </button>
                  )}
                </td>
              </tr>
            );
          })}
          <Espaceur hauteur={tranche.apres} />
        </tbody>
      </table>
    </div>
  );
}

interface PropsTelephone extends PropsCommunes {
  trier(cle: string): void;
  ouvrir(e: Valeurs): void;
  actions(e: Valeurs): void;
}

const HAUTEUR_TELEPHONE = 52;

export function TableTelephone(p: PropsTelephone) {
  const colonnes = colonnesTelephone(p.module);
  const total = ligneTotalTelephone(colonnes, p.affiches, p.devise);
  const { haut, hauteur: vue } = useDefilement(p.conteneur);
  const tranche = trancheVisible(p.affiches.length, HAUTEUR_TELEPHONE, haut - 44, vue);

  const cellule = (e: Valeurs, i: number) => {
    const c = colonnes[i]!;
    const champ = champDe(p.module, c.cle);
    const v = e[c.cle];
    if (champ?.type === "statut") return <Badge statut={v} />;
    if (c.estMontant) return <span class="esp-montant">{formatMontant(v, p.devise)}</span>;
    return (
      <>
        {texteValeur(v)}
        {i === 0 && e.est_exemple === true && <span class="esp-badge gris petit">EX</span>}
        {colonneRetard(p.module, c.cle) && <BadgeRetard module={p.module} e={e} />}
      </>
    );
  };

  return (
    <div ref={p.conteneur} class="esp-defilement telephone">
      <table class="esp-table esp-table-telephone">
        <thead>
          <tr>
            <th class="esp-col-case">
              <input
                type="checkbox"
                aria-label="Tout sélectionner"
                checked={p.toutSelectionne}
                onChange={p.basculerTout}
              />
            </th>
            {colonnes.map((c) => (
              <th key={c.cle} style={{ textAlign: c.alignement }} onClick={() => p.trier(c.cle)}>
                {c.titre}
                {p.etat.triColonne === c.cle ? (p.etat.triSens === "asc" ? " ▲" : " ▼") : ""}
              </th>
            ))}
            <th class="esp-col-menu">⋮</th>
          </tr>
        </thead>
        <tbody>
          <Espaceur hauteur={tranche.avant} />
          {p.affiches.slice(tranche.debut, tranche.fin).map((e) => {
            const id = idDe(e);
            return (
              <tr
                key={id}
                style={{ height: `${HAUTEUR_TELEPHONE}px` }}
                class={p.selection.has(id) ? "choisie" : ""}
              >
                <CaseLigne
                  id={id}
                  libelle={libelleEnregistrement(p.module, e)}
                  choisie={p.selection.has(id)}
                  basculer={p.basculer}
                />
                {colonnes.map((c, i) => (
                  <td key={c.cle} style={{ textAlign: c.alignement }} onClick={() => p.ouvrir(e)}>
                    <div class="esp-cellule">{cellule(e, i)}</div>
                  </td>
                ))}
                <td class="esp-col-menu">
                  <button
                    type="button"
                    class="esp-bouton petit discret"
                    aria-label="Actions de la ligne"
                    onClick={() => p.actions(e)}
                  >
                    ⋮
                  </button>
                </td>
              </tr>
            );
          })}
          <Espaceur hauteur={tranche.apres} />
        </tbody>
        {total && (
          <tfoot>
            <tr>
              <td />
              {total.map((t, i) => (
                <td key={i} style={{ textAlign: colonnes[i]!.alignement }}>
                  <span class="esp-montant">{t}</span>
                </td>
              ))}
              <td />
            </tr>
          </tfoot>
        )}
      </table>
    </div>
  );
}
