// The list view of the workspace: its tools (CSV in and out, alignment, A4
// views), indicators, search and status filter, the selection bar, the
// alignment bar, the empty states and the table (desktop or phone).

import type { ComponentChildren, RefObject } from "preact";
import type { ActionsDocuments } from "./EspaceModule";
import { aDesEcheances, FILTRE_IMPAYEES_ECHUES } from "../modele/echeances";
import { ChoixFichier } from "../contexte/ChoixFichier";
import { champStatut, type DefinitionModule, type Valeurs } from "../modele/modele";
import { BarreAlignement } from "./BarreAlignement";
import { Icone } from "./commun";
import {
  FILTRE_TOUS,
  basculerSelection,
  basculerToutSelectionner,
  basculerTri,
  toutEstSelectionne,
  type EtatListe,
} from "./liste";
import { TableBureau, TableTelephone } from "./Tableaux";
import type { AlignementListe } from "./useAlignementListe";

const PLUS_TARD = "Disponible dans une prochaine version";

export interface PropsOutilsListe {
  peutEcrire: boolean;
  affiches: readonly Valeurs[];
  documents: ActionsDocuments;
  alignement: AlignementListe;
  /** The orientation selector of the list's A4 documents. */
  selecteur: ComponentChildren;
  /** The phone's tools drawer closes once a tool is chosen. */
  fermer(): void;
  /** The planning module's own tools, first. */
  planning?: ComponentChildren;
  /** Tools of this module's own (billing a month, the aged balance), first. */
  propres?: ComponentChildren;
}

/** The list's tool buttons: in the header on a desktop, in a drawer on a phone. */
export function OutilsListe(p: PropsOutilsListe) {
  return (
    <>
      {p.planning}
      {p.propres}
      {p.peutEcrire && (
        <ChoixFichier
          classe="esp-bouton"
          accept=".csv,text/csv"
          desactive={!p.documents?.importerCsv}
          titre={p.documents?.importerCsv ? undefined : PLUS_TARD}
          choisir={(champ) => {
            const f = champ.files?.[0];
            champ.value = "";
            p.fermer();
            if (f) void p.documents?.importerCsv?.(f);
          }}
        >
          <Icone nom="importer" taille={18} /> Importer CSV
        </ChoixFichier>
      )}
      <button
        type="button"
        class="esp-bouton"
        disabled={p.affiches.length === 0 || !p.documents?.exporterCsv}
        title={p.documents?.exporterCsv ? undefined : PLUS_TARD}
        onClick={() => {
          p.fermer();
          p.documents?.exporterCsv?.(p.affiches);
        }}
      >
        <Icone nom="exporter" taille={18} /> CSV
      </button>
      <button
        type="button"
        class={`esp-bouton${p.alignement.actif ? " actif" : ""}`}
        aria-pressed={p.alignement.actif}
        title="Ajuster l'alignement horizontal, vertical et les marges de chaque cellule du tableau"
        onClick={() => {
          p.fermer();
          p.alignement.basculer(p.affiches);
        }}
      >
        {p.alignement.ajustements > 0 ? `Alignement (${p.alignement.ajustements})` : "Alignement"}
      </button>
      {p.selecteur}
      <button
        type="button"
        class="esp-bouton"
        disabled={p.affiches.length === 0 || !p.documents?.apercuListe}
        title={p.documents?.apercuListe ? undefined : PLUS_TARD}
        onClick={() => {
          p.fermer();
          p.documents?.apercuListe?.(p.affiches);
        }}
      >
        <Icone nom="apercu" taille={18} /> Aperçu
      </button>
      <button
        type="button"
        class="esp-bouton"
        disabled={!p.documents?.ficheVierge}
        title={p.documents?.ficheVierge ? undefined : PLUS_TARD}
        onClick={() => {
          p.fermer();
          p.documents?.ficheVierge?.();
        }}
      >
        <Icone nom="document" taille={18} /> Fiche vierge
      </button>
    </>
  );
}

export interface PropsVueListe {
  module: DefinitionModule;
  devise: string;
  telephone: boolean;
  peutEcrire: boolean;
  peutSupprimer: boolean;
  /** null while the records are being read. */
  enregistrements: readonly Valeurs[] | null;
  affiches: readonly Valeurs[];
  indicateurs: readonly { libelle: string; texte: string }[];
  etat: EtatListe;
  changerEtat(partiel: Partial<EtatListe>): void;
  selection: ReadonlySet<string>;
  changerSelection(f: (s: ReadonlySet<string>) => Set<string>): void;
  conteneur: RefObject<HTMLDivElement>;
  alignement: AlignementListe;
  /** The phone's tools drawer when it is open. */
  tiroirOutils: ComponentChildren | null;
  exporterSelection?: (enregistrements: readonly Valeurs[]) => void;
  ouvrirNouveau(): void;
  ouvrir(e: Valeurs): void;
  modifier(e: Valeurs): void;
  /** A phone row's action sheet. */
  actions(e: Valeurs): void;
  demanderSuppression(ids: string[], texte: string): void;
}

export function VueListe(p: PropsVueListe) {
  const statut = champStatut(p.module);
  const aucun = p.enregistrements !== null && p.enregistrements.length === 0;
  const rien = p.enregistrements !== null && !aucun && p.affiches.length === 0;
  const table = {
    module: p.module,
    affiches: p.affiches,
    selection: p.selection,
    toutSelectionne: toutEstSelectionne(p.selection, p.affiches),
    basculer: (id: string) => p.changerSelection((s) => basculerSelection(s, id)),
    basculerTout: () => p.changerSelection((s) => basculerToutSelectionner(s, p.affiches)),
    etat: p.etat,
    devise: p.devise,
    conteneur: p.conteneur,
    trier: (cle: string) => p.changerEtat(basculerTri(p.etat, cle)),
    ouvrir: p.ouvrir,
  };
  return (
    <>
      {p.tiroirOutils && <div class="esp-tiroir-outils">{p.tiroirOutils}</div>}
      {p.indicateurs.length > 0 && (
        <div class="esp-indicateurs">
          {p.indicateurs.map((i) => (
            <div key={i.libelle} class="esp-indicateur">
              <span class="esp-indicateur-libelle">{i.libelle}</span>
              <strong class="esp-indicateur-valeur">{i.texte}</strong>
            </div>
          ))}
        </div>
      )}
      <div class="esp-barre-liste">
        <input
          type="search"
          class="esp-recherche"
          placeholder="Rechercher…"
          aria-label="Rechercher"
          value={p.etat.recherche}
          onInput={(e) => p.changerEtat({ recherche: (e.currentTarget as HTMLInputElement).value })}
        />
        {statut && (statut.options?.length ?? 0) > 0 && (
          <select
            class="esp-filtre"
            aria-label="Filtrer par statut"
            value={p.etat.filtreStatut}
            onChange={(e) =>
              p.changerEtat({ filtreStatut: (e.currentTarget as HTMLSelectElement).value })
            }
          >
            <option value={FILTRE_TOUS}>Tous</option>
            {statut.options!.map((o) => (
              <option key={o} value={o}>
                {o}
              </option>
            ))}
            {aDesEcheances(p.module) && (
              <option value={FILTRE_IMPAYEES_ECHUES}>{FILTRE_IMPAYEES_ECHUES}</option>
            )}
          </select>
        )}
        {p.peutEcrire && (
          <button
            type="button"
            class="esp-bouton primaire esp-plus"
            title={`Nouveau — ${p.module.objetCentral}`}
            aria-label={`Nouveau — ${p.module.objetCentral}`}
            onClick={p.ouvrirNouveau}
          >
            +
          </button>
        )}
      </div>
      {p.selection.size > 0 && (
        <div class="esp-barre-selection">
          <span>
            {p.selection.size} sélectionné{p.selection.size > 1 ? "s" : ""}
          </span>
          {p.peutSupprimer && (
            <button
              type="button"
              class="esp-bouton danger"
              onClick={() =>
                p.demanderSuppression(
                  [...p.selection],
                  `${p.selection.size} élément(s) sélectionné(s)`,
                )
              }
            >
              Supprimer ({p.selection.size})
            </button>
          )}
          <button
            type="button"
            class="esp-bouton"
            disabled={!p.exporterSelection}
            title={p.exporterSelection ? undefined : PLUS_TARD}
            onClick={() =>
              p.exporterSelection?.(p.affiches.filter((e) => p.selection.has(String(e.id))))
            }
          >
            Exporter PDF sélection
          </button>
        </div>
      )}
      {p.alignement.actif && (
        <BarreAlignement
          module={p.module}
          prefs={p.alignement.prefs}
          cible={p.alignement.cible}
          portee={p.alignement.portee}
          affiches={p.affiches}
          changerPortee={p.alignement.changerPortee}
          appliquer={p.alignement.appliquer}
          reinitialiser={p.alignement.reinitialiser}
        />
      )}
      {p.enregistrements === null && (
        <p class="esp-vide" role="status">
          Chargement des données locales...
        </p>
      )}
      {aucun && (
        <div class="esp-vide">
          <p>Aucun élément enregistré dans {p.module.nom}.</p>
          {p.peutEcrire && (
            <button type="button" class="esp-bouton primaire" onClick={p.ouvrirNouveau}>
              Créer le premier élément
            </button>
          )}
        </div>
      )}
      {rien && (
        <div class="esp-vide">
          <p>Aucun résultat ne correspond à votre recherche ou à vos filtres.</p>
          <button
            type="button"
            class="esp-bouton"
            onClick={() => p.changerEtat({ recherche: "", filtreStatut: FILTRE_TOUS })}
          >
            Effacer les filtres
          </button>
        </div>
      )}
      {p.affiches.length > 0 &&
        (p.telephone && !p.alignement.actif ? (
          <TableTelephone {...table} actions={p.actions} />
        ) : (
          <TableBureau
            {...table}
            peutEcrire={p.peutEcrire}
            restaurerTri={(tri) => p.changerEtat(tri)}
            modifier={p.modifier}
            prefs={p.alignement.prefs}
            modeAlignement={p.alignement.actif}
            cible={p.alignement.cible}
            choisirCible={p.alignement.choisirCible}
          />
        ))}
    </>
  );
}
