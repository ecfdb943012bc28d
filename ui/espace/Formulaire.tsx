// The record form: new or edit, live computed values, the draft of a new record,
// the contract rate rule, validation, the unsaved-changes dialog and quick
// creation of a referenced record.

import type { MutableRef } from "preact/hooks";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { REFUS_CREATION_RAPIDE, REFUS_ENREGISTREMENT, type Droits } from "../access/droits";
import type { Stockage } from "../platform/stockage";
import {
  libelleEnregistrement,
  nouvellesValeurs,
  valeursCalculees,
  valeursDeduites,
  type Champ,
  type DefinitionModule,
  type Valeurs,
} from "../modele/modele";
import { champDejaChoisi } from "../contexte/modale";
import { Champs } from "./Champs";
import { ecrireEdition } from "./reprise";
import { Dialogue, useEcritureUnique } from "./commun";
import {
  MESSAGE_CREATION_RAPIDE_REFUSEE,
  appliquerTarifReference,
  champsChoisis,
  champsCreationRapide,
  ecrireBrouillon,
  enregistrementDuFormulaire,
  moduleReference,
  validerCreationRapide,
  validerFormulaire,
} from "./formulaire";

/** What the workspace asks of an open form when the person leaves the view. */
export interface CouchesFormulaire {
  /** Leaves the form, asking first when it holds unsaved changes. */
  demanderSortie(): void;
}

export type ResultatCreation =
  { ok: true; enregistrement: Valeurs; message?: string } | { ok: false; message?: string };

interface Props {
  module: DefinitionModule;
  modules: readonly DefinitionModule[];
  valeursInitiales: Valeurs;
  cible: string | null;
  baseVersion: number | null;
  /** The values differ from the record already (an edit brought back after a reload). */
  modifieInitial?: boolean;
  droits: Droits;
  devise: string;
  formation: boolean;
  largeur: number;
  references: Record<string, Valeurs[]>;
  /** The stored records of the module's table (a code may not repeat theirs). */
  existants: readonly Valeurs[];
  stockage: Stockage;
  couches: MutableRef<CouchesFormulaire | null>;
  signalerModifie(modifie: boolean): void;
  afficherMessage(message: string): void;
  /** Saves through the data path; true when saved (the workspace then leaves the form). */
  enregistrer(record: Valeurs, cible: string | null, baseVersion: number | null): Promise<boolean>;
  creerReference(module: DefinitionModule, valeurs: Valeurs): Promise<ResultatCreation>;
  quitter(): void;
  offrirFormation?: () => void;
}

interface CreationRapide {
  champ: Champ;
  module: DefinitionModule;
  valeurs: Valeurs;
  erreur: string | null;
}

export function Formulaire(p: Props) {
  const { module } = p;
  const [valeurs, setValeurs] = useState<Valeurs>(p.valeursInitiales);
  // Deduced fields (an invoice's payment state) follow the other values until picked.
  const [choisis] = useState(() => champsChoisis(module, p.valeursInitiales, p.cible !== null));
  const [erreurs, setErreurs] = useState<Record<string, string>>({});
  const [modifie, setModifie] = useState(p.modifieInitial === true);
  // The same, known at once: a Back or Forward pressed right after a keystroke
  // comes before the next render.
  const modifieMaintenant = useRef(modifie);
  modifieMaintenant.current = modifie;
  const [dialogueSortie, setDialogueSortie] = useState(false);
  const [rapide, setRapide] = useState<CreationRapide | null>(null);
  // Saving (form or unsaved-changes dialog) and quick creation each write once at a time.
  const sauvegarde = useEcritureUnique();
  const creation = useEcritureUnique();
  const calculees = valeursCalculees(module, valeurs);
  const edition = p.cible !== null;

  useEffect(() => p.signalerModifie(modifie), [modifie]);

  // The form opens with the focus in its first field, before it is first
  // painted, and never takes the focus from a field already chosen: a person
  // who taps a field the moment the form shows types where they tapped.
  const formulaire = useRef<HTMLFormElement>(null);
  useLayoutEffect(() => {
    const f = formulaire.current;
    if (!f || champDejaChoisi(f)) return;
    f.querySelector<HTMLElement>(
      ".esp-champs input:not([readonly]), .esp-champs select, .esp-champs textarea",
    )?.focus();
  }, []);

  const changer = (cle: string, valeur: unknown, references?: Valeurs[]) => {
    setValeurs((avant) => {
      let suivantes: Valeurs = { ...avant, [cle]: valeur };
      const champ = module.champs.find((c) => c.cle === cle);
      if (champ?.deduit) choisis.add(cle);
      if (champ?.type === "reference" && champ.reference) {
        suivantes = appliquerTarifReference(
          module,
          suivantes,
          champ,
          references ?? p.references[champ.reference] ?? [],
          moduleReference(p.modules, champ),
        );
      }
      suivantes = valeursDeduites(module, suivantes, choisis);
      if (!edition) ecrireBrouillon(p.stockage, module.id, p.formation, suivantes);
      else {
        ecrireEdition(p.stockage, module.id, p.formation, {
          cible: p.cible!,
          baseVersion: p.baseVersion ?? 1,
          valeurs: suivantes,
        });
      }
      return suivantes;
    });
    setModifie(true);
    if (!modifieMaintenant.current) {
      modifieMaintenant.current = true;
      p.signalerModifie(true);
    }
    // A field being corrected loses the refusal of the last save.
    setErreurs((e) => {
      if (!(cle in e)) return e;
      const { [cle]: _corrige, ...reste } = e;
      return reste;
    });
  };

  const enregistrer = () => sauvegarde.lancer(enregistrerUneFois);
  const enregistrerUneFois = async () => {
    if (!p.droits.peutEcrire) {
      p.afficherMessage(REFUS_ENREGISTREMENT);
      return;
    }
    const trouvees = validerFormulaire(module, calculees, p.existants, p.cible);
    setErreurs(trouvees);
    if (Object.keys(trouvees).length > 0) {
      setDialogueSortie(false);
      return;
    }
    const ok = await p.enregistrer(
      enregistrementDuFormulaire(module, valeurs, p.cible),
      p.cible,
      p.baseVersion,
    );
    if (!ok) setDialogueSortie(false);
  };

  const demanderSortie = () => {
    if (modifieMaintenant.current) setDialogueSortie(true);
    else p.quitter();
  };

  p.couches.current = { demanderSortie };

  const ouvrirRapide = (champ: Champ) => {
    const cibleModule = moduleReference(p.modules, champ);
    if (!cibleModule || !p.droits.peutEcrire) return;
    setRapide({
      champ,
      module: cibleModule,
      valeurs: nouvellesValeurs(cibleModule, new Date(), p.references[cibleModule.table] ?? []),
      erreur: null,
    });
  };

  const creerRapide = () => creation.lancer(creerRapideUneFois);
  const creerRapideUneFois = async () => {
    if (!rapide) return;
    if (!p.droits.peutEcrire) {
      setRapide({ ...rapide, erreur: REFUS_CREATION_RAPIDE });
      return;
    }
    const erreur = validerCreationRapide(
      rapide.module,
      rapide.valeurs,
      p.references[rapide.module.table] ?? [],
    );
    if (erreur) {
      setRapide({ ...rapide, erreur });
      return;
    }
    const r = await p.creerReference(rapide.module, rapide.valeurs);
    if (!r.ok) {
      setRapide({ ...rapide, erreur: r.message ?? MESSAGE_CREATION_RAPIDE_REFUSEE });
      return;
    }
    const libelle = libelleEnregistrement(rapide.module, r.enregistrement);
    const table = rapide.champ.reference ?? "";
    changer(rapide.champ.cle, libelle, [...(p.references[table] ?? []), r.enregistrement]);
    setRapide(null);
    p.afficherMessage(
      r.message ?? `${rapide.module.objetCentral} « ${libelle} » créé et sélectionné.`,
    );
  };

  const suggestions: Record<string, string[]> = {};
  for (const champ of module.champs) {
    if (champ.type !== "reference" || !champ.reference) continue;
    const cibleModule = moduleReference(p.modules, champ);
    suggestions[champ.cle] = (p.references[champ.reference] ?? []).map((r) =>
      cibleModule ? libelleEnregistrement(cibleModule, r) : String(r.id ?? ""),
    );
  }

  const champsRapides = rapide ? champsCreationRapide(rapide.module) : [];

  return (
    <>
      <form
        ref={formulaire}
        class="esp-formulaire"
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void enregistrer();
        }}
      >
        <h2 class="esp-titre-formulaire">
          {edition ? "Modifier" : "Enregistrer"} — {module.objetCentral}
        </h2>
        {!edition && !p.formation && p.offrirFormation && (
          <button type="button" class="esp-bouton discret" onClick={p.offrirFormation}>
            S'entraîner sur ce formulaire
          </button>
        )}
        <Champs
          champs={module.champs}
          valeurs={valeurs}
          calculees={calculees}
          erreurs={erreurs}
          devise={p.devise}
          largeur={p.largeur}
          changer={(cle, v) => changer(cle, v)}
          suggestions={suggestions}
          creationRapide={(champ) => {
            const cibleModule = moduleReference(p.modules, champ);
            if (!cibleModule || !p.droits.peutEcrire) return null;
            return {
              titre: `Créer rapidement : ${cibleModule.objetCentral}`,
              ouvrir: () => ouvrirRapide(champ),
            };
          }}
          idPrefixe="formulaire"
        />
        <div class="esp-actions-formulaire">
          <button type="button" class="esp-bouton" onClick={demanderSortie}>
            Annuler
          </button>
          <button type="submit" class="esp-bouton primaire" disabled={sauvegarde.enCours}>
            {edition ? "Mettre à jour" : "Enregistrer"}
          </button>
        </div>
      </form>

      {dialogueSortie && (
        <Dialogue
          titre="Modifications non enregistrées"
          fermer={() => setDialogueSortie(false)}
          actions={
            <>
              <button
                type="button"
                class="esp-bouton"
                data-focus-initial
                onClick={() => setDialogueSortie(false)}
              >
                Continuer la saisie
              </button>
              <button
                type="button"
                class="esp-bouton danger"
                onClick={() => {
                  setDialogueSortie(false);
                  p.quitter();
                }}
              >
                Abandonner
              </button>
              <button
                type="button"
                class="esp-bouton primaire"
                disabled={sauvegarde.enCours}
                onClick={() => void enregistrer()}
              >
                Enregistrer
              </button>
            </>
          }
        >
          <p>
            Vous avez commencé à renseigner ce formulaire. Souhaitez-vous enregistrer avant de
            quitter ou abandonner vos modifications ?
          </p>
        </Dialogue>
      )}

      {rapide && (
        <Dialogue
          titre={`Création rapide — ${rapide.module.objetCentral}`}
          fermer={() => setRapide(null)}
          boutonFermer
          classe="large"
          actions={
            <>
              <button type="button" class="esp-bouton" onClick={() => setRapide(null)}>
                Annuler
              </button>
              <button
                type="button"
                class="esp-bouton primaire"
                disabled={creation.enCours}
                onClick={() => void creerRapide()}
              >
                Créer et sélectionner
              </button>
            </>
          }
        >
          <Champs
            champs={champsRapides}
            valeurs={rapide.valeurs}
            calculees={valeursCalculees(rapide.module, rapide.valeurs)}
            erreurs={{}}
            devise={p.devise}
            largeur={p.largeur}
            sansChoixVide
            changer={(cle, v) =>
              setRapide((r) => (r ? { ...r, valeurs: { ...r.valeurs, [cle]: v } } : r))
            }
            idPrefixe="rapide"
          />
          {rapide.erreur && (
            <p class="esp-erreur-ligne" role="alert">
              {rapide.erreur}
            </p>
          )}
        </Dialogue>
      )}
    </>
  );
}
