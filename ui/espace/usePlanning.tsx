// The planning module's own part of the workspace: the "Semaine" view beside
// the list, "Générer le planning" (the week's passages shown, then created in
// one go) and the printed "Planning de la semaine".

import { useMemo, useState } from "preact/hooks";
import { exporterDocument, imprimerDocument } from "../documents/actions";
import type { DescriptionDocument, IdentiteDocument } from "../documents/description";
import {
  MESSAGE_PLANNING_WHATSAPP,
  composerPlanningSemaine,
  messagePlanningSemaine,
  nomFichierPlanning,
  titrePlanning,
} from "../documents/planningSemaine";
import { ouvrirWhatsApp } from "../documents/sorties";
import { aujourdhui } from "../modele/dates";
import { libelleEnregistrement, type Valeurs } from "../modele/modele";
import { MODULE_CONTRATS, MODULE_INTERVENTIONS } from "../modele/definitions";
import {
  decalerJours,
  grilleDeLaSemaine,
  jourNumero,
  joursOuvres,
  libelleBoutonPlanifier,
  lundiDe,
  messageSemaineComplete,
  type PassagePrevu,
  type Regroupement,
} from "../modele/planning";
import type { Magasin } from "../store/magasin";
import {
  TABLE_CONTRATS,
  TABLE_PASSAGES,
  apercuSemaine,
  planifierSemaine,
} from "../store/planification";
import { serviceCrypto } from "../platform/crypto";
import type { CheminDonnees } from "./chemin";
import { Bascule, Dialogue, Icone, useEcritureUnique } from "./commun";
import { valeursEdition } from "./formulaire";
import { VueSemaine } from "./VueSemaine";

export type ModeListe = "liste" | "semaine";

export interface OptionsPlanning {
  actif: boolean;
  magasin: Magasin;
  chemin: CheminDonnees;
  utilisateur: string;
  formation: boolean;
  peutEcrire: boolean;
  telephone: boolean;
  joursOuvres?: string;
  passages: readonly Valeurs[] | null;
  references: Record<string, Valeurs[]>;
  identite(): Promise<IdentiteDocument>;
  signaler(message: string): void;
  /** After the planning or a card wrote: read again and tell the shell. */
  apresEcriture(): Promise<void>;
  ouvrir(p: Valeurs): void;
  /** Closes the phone's tools drawer once a tool is chosen. */
  fermerOutils(): void;
  /** A card's state change that met a newer version: the conflict dialog takes it. */
  conflit(local: Valeurs, distant: Valeurs): void;
}

const texte = (v: unknown) => (v === undefined || v === null ? "" : String(v).trim());

export function usePlanning(o: OptionsPlanning) {
  const [mode, setMode] = useState<ModeListe>("liste");
  const [lundi, setLundi] = useState(() => lundiDe(new Date()));
  const [regroupement, setRegroupement] = useState<Regroupement>("equipe");
  const [generation, setGeneration] = useState<{ lundi: string; prevus: PassagePrevu[] } | null>(
    null,
  );
  const [document, setDocument] = useState<{
    d: DescriptionDocument;
    message: string;
    /** What the last output said, shown in the dialog too. */
    compteRendu?: string;
  } | null>(null);
  const rendreCompte = (texte: string) => {
    setDocument((d) => (d ? { ...d, compteRendu: texte } : d));
    o.signaler(texte);
  };
  const ecriture = useEcritureUnique();
  const contrats = o.references[TABLE_CONTRATS] ?? [];
  const passages = o.passages ?? [];

  const sites = useMemo(() => {
    const m = new Map<string, string>();
    for (const c of contrats)
      m.set(libelleEnregistrement(MODULE_CONTRATS, c).toUpperCase(), texte(c.site_client));
    return m;
  }, [contrats]);
  const site = useMemo(
    () => (p: Valeurs) => sites.get(texte(p.code_contrat).toUpperCase()) || texte(p.code_contrat),
    [sites],
  );
  const ouvres = joursOuvres({ joursOuvres: o.joursOuvres });

  if (!o.actif) return null;

  // shown day by day, then by site
  const apercu = (l: string) =>
    setGeneration({
      lundi: l,
      prevus: apercuSemaine(l, contrats, passages, ouvres).sort(
        (a, b) =>
          (jourNumero(a.date_intervention) ?? 0) - (jourNumero(b.date_intervention) ?? 0) ||
          site(a).localeCompare(site(b), "fr"),
      ),
    });

  const planifier = () =>
    ecriture.lancer(async () => {
      if (!generation) return;
      try {
        const r = await planifierSemaine(o.magasin, {
          lundi: generation.lundi,
          ouvres,
          utilisateur: o.utilisateur,
          formation: o.formation,
          maintenant: new Date(),
          uuid: () => serviceCrypto.uuidAleatoire(),
        });
        setGeneration(null);
        setLundi(generation.lundi);
        o.signaler(r.message);
        await o.apresEcriture();
      } catch (e) {
        o.signaler(`Planning non appliqué : ${e instanceof Error ? e.message : String(e)}`);
      }
    });

  const changerEtat = async (p: Valeurs, statut: string) => {
    const version = Number(p.version_enregistrement);
    const base = Number.isFinite(version) && version > 0 ? version : 1;
    const r = await o.chemin.enregistrer(
      TABLE_PASSAGES,
      // what a form editing it would save: its fields, its creation time, a new operation
      { ...valeursEdition(MODULE_INTERVENTIONS, p), statut, cree_le: p.cree_le },
      base,
    );
    if (!r.ok) {
      o.signaler(r.message ?? "Modification non appliquée.");
      if (r.courant) o.conflit({ ...p, statut }, r.courant);
    } else if (r.message) o.signaler(r.message);
    else o.signaler(`${site(p)} : ${statut}.`);
    await o.apresEcriture();
  };

  const ouvrirDocument = async () => {
    try {
      const identite = await o.identite();
      const grille = grilleDeLaSemaine(lundi, passages, "equipe", site);
      setDocument({
        d: composerPlanningSemaine(lundi, grille, site, identite),
        message: messagePlanningSemaine(lundi, grille, site, identite.nomOrganisme),
      });
    } catch (e) {
      o.signaler(`Erreur export PDF : ${e instanceof Error ? e.message : String(e)}`);
    }
  };

  // Planning writes the principal's own store: a phone's changes go one by one.
  const peutGenerer = o.peutEcrire && !o.chemin.distant;

  const outils = (
    <>
      {peutGenerer && (
        <button
          type="button"
          class="esp-bouton"
          onClick={() => {
            o.fermerOutils();
            apercu(decalerJours(lundiDe(new Date()), 7));
          }}
        >
          <Icone nom="calendrier" taille={18} /> Générer le planning
        </button>
      )}
      {mode === "semaine" && (
        <button
          type="button"
          class="esp-bouton"
          onClick={() => {
            o.fermerOutils();
            void ouvrirDocument();
          }}
        >
          <Icone nom="document" taille={18} /> Planning de la semaine
        </button>
      )}
    </>
  );

  const bascule = (
    <Bascule<ModeListe>
      libelle="Vue du planning"
      classe="sem-modes"
      choix={[
        ["liste", "Liste"],
        ["semaine", "Semaine"],
      ]}
      valeur={mode}
      changer={setMode}
    />
  );

  const semaine = (
    <VueSemaine
      lundi={lundi}
      changerLundi={setLundi}
      aujourdhui={aujourdhui(new Date())}
      regroupement={regroupement}
      changerRegroupement={setRegroupement}
      passages={passages}
      site={site}
      telephone={o.telephone}
      peutEcrire={o.peutEcrire}
      ouvrir={o.ouvrir}
      changerEtat={(p, s) => void changerEtat(p, s)}
    />
  );

  const dialogues = (
    <>
      {generation && (
        <Dialogue
          titre="Générer le planning"
          fermer={() => setGeneration(null)}
          actions={
            <>
              <button
                type="button"
                class="esp-bouton"
                data-focus-initial
                onClick={() => setGeneration(null)}
              >
                Annuler
              </button>
              {generation.prevus.length > 0 && (
                <button
                  type="button"
                  class="esp-bouton primaire"
                  disabled={ecriture.enCours}
                  onClick={() => void planifier()}
                >
                  {libelleBoutonPlanifier(generation.prevus.length)}
                </button>
              )}
            </>
          }
        >
          <div class="sem-navigation">
            <button
              type="button"
              class="esp-bouton"
              aria-label="Semaine précédente"
              onClick={() => apercu(decalerJours(generation.lundi, -7))}
            >
              ‹
            </button>
            <strong class="sem-generation-semaine">Semaine du {generation.lundi}</strong>
            <button
              type="button"
              class="esp-bouton"
              aria-label="Semaine suivante"
              onClick={() => apercu(decalerJours(generation.lundi, 7))}
            >
              ›
            </button>
          </div>
          {generation.prevus.length === 0 ? (
            <p class="sem-generation-vide">{messageSemaineComplete(generation.lundi)}</p>
          ) : (
            <div class="sem-generation-liste">
              <table>
                <thead>
                  <tr>
                    <th>Date</th>
                    <th>Site</th>
                    <th>Créneau</th>
                    <th>Équipe</th>
                  </tr>
                </thead>
                <tbody>
                  {generation.prevus.map((x) => (
                    <tr key={`${x.contratId}-${x.date_intervention}`}>
                      <td>{x.date_intervention}</td>
                      <td>{site(x)}</td>
                      <td>{x.creneau_horaire}</td>
                      <td>{x.equipe_affectee}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          )}
        </Dialogue>
      )}
      {document && (
        <Dialogue
          titre={titrePlanning(lundi)}
          fermer={() => setDocument(null)}
          boutonFermer
          actions={
            <>
              <button
                type="button"
                class="esp-bouton"
                onClick={() =>
                  void exporterDocument(document.d, nomFichierPlanning(lundi)).then((r) =>
                    rendreCompte(r.message),
                  )
                }
              >
                <Icone nom="exporter" taille={18} /> Enregistrer PDF
              </button>
              <button
                type="button"
                class="esp-bouton"
                onClick={() => rendreCompte(imprimerDocument(document.d).message)}
              >
                Imprimer
              </button>
              <button
                type="button"
                class="esp-bouton"
                onClick={() =>
                  void ouvrirWhatsApp(document.message).then((r) =>
                    rendreCompte(r.ok ? MESSAGE_PLANNING_WHATSAPP : r.message),
                  )
                }
              >
                WhatsApp
              </button>
            </>
          }
        >
          <p>A4 paysage · une table par équipe :</p>
          <ul class="sem-document-equipes">
            {(document.d.sections ?? []).map((s) => (
              <li key={s.titre}>
                <strong>{s.titre}</strong> — {s.lignes.length} site(s) et créneau(x)
              </li>
            ))}
          </ul>
          {document.compteRendu && <p role="status">{document.compteRendu}</p>}
        </Dialogue>
      )}
    </>
  );

  return { mode, outils, bascule, semaine, dialogues };
}
