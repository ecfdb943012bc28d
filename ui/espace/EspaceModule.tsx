// The module workspace: one screen for the five modules, with its list, record
// sheet and record form. Everything module-specific comes from the definition.

import { existantsPourNumeros } from "../modele/codes";
import { avecTvaCalculee } from "../modele/tva";
import "./espace.css";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import {
  REFUS_CREATION,
  REFUS_MODIFICATION,
  REFUS_SUPPRESSION,
  droitsDuRole,
} from "../access/droits";
import { useDocumentsModule } from "../documents/DocumentsModule";
import { serviceCrypto } from "../platform/crypto";
import { stockageLocal, stockageSession, type Stockage } from "../platform/stockage";
import { useCoque, useCoucheRetour } from "../contexte/contexte";
import { lireIdentite } from "../store/identite";
import type { Magasin } from "../store/magasin";
import { MODULES } from "../modele/definitions";
import {
  DEVISE_DEFAUT,
  libelleEnregistrement,
  valeursCalculees,
  type DefinitionModule,
  type Valeurs,
} from "../modele/modele";
import { creerChemin, versionsVues, type EnvoyerChangement } from "./chemin";
import { actionsCsv } from "./csvListe";
import { BarreMessage, Dialogue, Icone, useEcritureUnique, useFenetre } from "./commun";
import { BarreContexte, EnteteEspace } from "./EnteteEspace";
import { FeuilleLigne } from "./FeuilleLigne";
import { Fiche } from "./Fiche";
import {
  MESSAGE_CREE,
  MESSAGE_MODIFIE,
  MESSAGE_NON_APPLIQUE,
  effacerBrouillon,
  lireBrouillon,
  valeursEdition,
  valeursNouveauFormulaire,
} from "./formulaire";
import { Formulaire, type CouchesFormulaire, type ResultatCreation } from "./Formulaire";
import {
  lignesDeTable,
  filtrer,
  indicateursListe,
  ligneCompte,
  memoireListes,
  normaliser,
  preparerRecherche,
  parModificationDecroissante,
  titresVue,
  trier,
  type EtatListe,
  type MemoireListes,
} from "./liste";
import {
  ecrireFormulaireOuvert,
  effacerEdition,
  effacerFormulaireOuvert,
  lireEdition,
} from "./reprise";
import { useAlignementListe } from "./useAlignementListe";
import { OutilsListe, VueListe } from "./VueListe";
import { usePlanning } from "./usePlanning";
import { TABLE_PASSAGES } from "../store/planification";
import { joursOuvres } from "../modele/planning";
import { DialogueFacturation } from "./FacturationMois";
import { DialogueBalance } from "./BalanceAgee";
import { DialogueReleve } from "./Releve";
import { TITRE_BALANCE } from "../modele/balanceAgee";
import { DialogueEncaissement } from "./Encaissement";
import { MODULE_CAISSE_SUIVI } from "../modele/definitions";
import { resteDe } from "../modele/tva";
import { aDesEcheances, delaiDuModule, joursDeRetard } from "../modele/echeances";
import { messageRelance, texteRelance } from "../modele/relances";
import { noterRelance } from "../store/encaissement";
import { ouvrirWhatsApp } from "../documents/sorties";
import { exporterDocument } from "../documents/actions";
import { composerLettreRelance, nomFichierLettre } from "../documents/lettreRelance";
import { BOUTON_FACTURER } from "../modele/facturationMois";
import { apresFile, messageDeLaVue, type MessageVue, type Vue } from "./messageVue";

/** Document and CSV operations, supplied by the documents and CSV parts when present. */
export interface ActionsDocuments {
  apercuListe?(enregistrements: readonly Valeurs[]): void;
  exporterSelection?(enregistrements: readonly Valeurs[]): void;
  ficheVierge?(): void;
  apercuFiche?(enregistrement: Valeurs): void;
  imprimerFiche?(enregistrement: Valeurs): void;
  exporterFiche?(enregistrement: Valeurs): void;
  whatsapp?(enregistrement: Valeurs): void;
  exporterCsv?(enregistrements: readonly Valeurs[]): void | Promise<void>;
  importerCsv?(fichier: File): Promise<void>;
}

/** A secondary device's copy of the principal's tables and its way to send changes. */
export interface DonneesEquipe {
  tables: Record<string, readonly Valeurs[]>;
  envoyer: EnvoyerChangement;
  /** The changes waiting on this device to be sent. */
  enAttente: number;
  /** Per table, the codes of records deleted: never given again. */
  codesRetires?: Record<string, readonly string[]>;
}

export interface PropsEspace {
  module: DefinitionModule;
  magasin: Magasin;
  /** The open account's `identifiant`. */
  utilisateur: string;
  role: string;
  devise?: string;
  /** The organisation's working days ("Lun–Ven", "Lun–Sam"): contracts' days follow them. */
  joursOuvres?: string;
  formation?: boolean;
  modules?: readonly DefinitionModule[];
  equipe?: DonneesEquipe;
  documents?: ActionsDocuments;
  stockage?: Stockage;
  memoire?: MemoireListes;
  /** "S'entraîner sur ce formulaire": asks the shell for training mode on this module. */
  offrirFormation?: () => void;
  /** Raised when records changed behind the workspace (changes received from phones): read again. */
  revisionDonnees?: number;
  /** Opens on a new-record form (practice asked from the form). */
  commencerParCreation?: boolean;
  /** Opens again the form that was open before a reload: the record edited, null for a new one. */
  reprendre?: { cible: string | null };
  /** Where the open form is noted for the browsing session. */
  session?: Stockage;
}

interface EtatFormulaire {
  valeurs: Valeurs;
  cible: string | null;
  baseVersion: number | null;
  numero: number;
  /** Values brought back from an edit left in progress: they differ from the record. */
  modifie?: boolean;
}

/** Opening a module or switching training mode starts a fresh workspace. */
export function EspaceModule(p: PropsEspace) {
  // A change of VAT regime (another set of fields) starts afresh too.
  const champs = p.module.champs.length;
  return <Espace key={`${p.module.id}-${p.formation === true}-${champs}`} {...p} />;
}

function Espace(p: PropsEspace) {
  const { module, magasin } = p;
  const coque = useCoque();
  const fenetre = useFenetre();
  const modules = p.modules ?? MODULES;
  const devise = p.devise || DEVISE_DEFAUT;
  const formation = p.formation === true;
  const stockage = p.stockage ?? stockageLocal;
  const session = p.session ?? stockageSession;
  const memoire = p.memoire ?? memoireListes;
  const droits = droitsDuRole(p.role);
  const chemin = useMemo(
    () =>
      creerChemin({
        magasin,
        utilisateur: p.utilisateur,
        formation,
        envoyer: p.equipe?.envoyer,
        uuid: () => serviceCrypto.uuidAleatoire(),
        maintenant: () => new Date().toISOString(),
      }),
    [magasin, p.utilisateur, formation, p.equipe?.envoyer],
  );

  const [vue, setVue] = useState<Vue>("liste");
  const [enregistrements, setEnregistrements] = useState<Valeurs[] | null>(null);
  const [references, setReferences] = useState<Record<string, Valeurs[]>>({});
  /** Codes of the table's deleted records, read with the list. */
  const [retires, setRetires] = useState<readonly string[]>([]);
  const [etat, setEtat] = useState<EtatListe>(() => memoire.lire(module));
  const [selection, setSelection] = useState<Set<string>>(new Set());
  const [fiche, setFiche] = useState<Valeurs | null>(null);
  // The message bar belongs to the view that wrote it: another view never shows it.
  const [messageVue, setMessageVue] = useState<MessageVue | null>(null);
  const vueCourante = useRef(vue);
  vueCourante.current = vue;
  const setMessage = (texte: string | null, pour: Vue = vueCourante.current, enAttente = false) =>
    setMessageVue(texte === null ? null : { texte, vue: pour, enAttente });
  const message = messageDeLaVue(messageVue, vue);
  // A change kept on this device: its message goes once nothing waits any more.
  const enAttenteEquipe = p.equipe?.enAttente;
  useEffect(
    () => setMessageVue((m) => apresFile(m, enAttenteEquipe)),
    [enAttenteEquipe, messageVue],
  );
  // A4 documents: orientations, document actions and the A4 viewer.
  const docs = useDocumentsModule({
    module,
    identite: () => lireIdentite(magasin),
    signaler: (texte: string) => setMessage(texte),
    stockage,
  });
  const csv = actionsCsv({
    module,
    chemin,
    peutEcrire: droits.peutEcrire,
    signaler: (texte: string) => setMessage(texte),
    lireExistants: async () =>
      existantsPourNumeros(module, await lireTable(module.table), await lireRetires()),
    apresImport: async () => {
      await charger();
      coque.signalerDonneesModifiees();
    },
  });
  const documents: ActionsDocuments = { ...docs.actions, ...csv, ...p.documents };
  const [confirmation, setConfirmation] = useState<{ ids: string[]; texte: string } | null>(null);
  const [outils, setOutils] = useState(false);
  const [facturation, setFacturation] = useState(false);
  const [balance, setBalance] = useState(false);
  const [releve, setReleve] = useState<string | null>(null);
  const [encaissement, setEncaissement] = useState<Valeurs | null>(null);
  const [actionLigne, setActionLigne] = useState<Valeurs | null>(null);
  const [formulaire, setFormulaire] = useState<EtatFormulaire | null>(null);
  const alignement = useAlignementListe(stockage, module);
  const conteneur = useRef<HTMLDivElement>(null);
  const couches = useRef<CouchesFormulaire | null>(null);
  const defilementARestaurer = useRef<number | null>(etat.scrollY);

  // ------------------------------------------------------------ loading

  const distant = p.equipe !== undefined && !formation;
  const lireTable = async (table: string): Promise<Valeurs[]> => {
    if (distant) return lignesDeTable((p.equipe!.tables[table] ?? []) as Valeurs[], false);
    return lignesDeTable(await magasin.lireTable<Valeurs>(table), formation);
  };

  /** Codes of this table's deleted records (none in training: its numbers are its own). */
  const lireRetires = async (): Promise<readonly string[]> => {
    if (formation) return [];
    if (distant) return p.equipe!.codesRetires?.[module.table] ?? [];
    return magasin.lireCodesRetires(module.table).catch(() => []);
  };

  const charger = async () => {
    let lignes: Valeurs[];
    try {
      lignes = parModificationDecroissante(await lireTable(module.table)).map((l) =>
        avecTvaCalculee(module, l),
      );
    } catch (e) {
      setMessage(`Lecture des données impossible : ${(e as Error).message}`);
      lignes = [];
    }
    const refs: Record<string, Valeurs[]> = {};
    for (const champ of module.champs) {
      if (champ.type !== "reference" || !champ.reference || refs[champ.reference]) continue;
      try {
        refs[champ.reference] = await lireTable(champ.reference);
      } catch {
        refs[champ.reference] = [];
      }
    }
    setRetires(await lireRetires());
    setEnregistrements(lignes);
    setReferences(refs);
    setFiche((f) => (f ? (lignes.find((l) => l.id === f.id) ?? f) : f));
  };

  useEffect(() => {
    void charger();
  }, [p.equipe?.tables, p.revisionDonnees]);

  // ------------------------------------------------------------ displayed records

  const tries = useMemo(
    () => trier(module, enregistrements ?? [], etat.triColonne, etat.triSens),
    [enregistrements, etat.triColonne, etat.triSens],
  );
  // The search words of a long list are worked out in slices while nothing is typed.
  useEffect(() => {
    let arrete = false;
    void preparerRecherche(tries, () => arrete);
    return () => {
      arrete = true;
    };
  }, [tries]);
  // Typing forward narrows the last result instead of scanning every record again.
  const derniereRecherche = useRef<{
    source: Valeurs[];
    filtre: string;
    requete: string;
    resultat: Valeurs[];
  } | null>(null);
  const affiches = useMemo(() => {
    const requete = normaliser(etat.recherche);
    const avant = derniereRecherche.current;
    const base =
      avant &&
      avant.source === tries &&
      avant.filtre === etat.filtreStatut &&
      avant.requete !== "" &&
      requete.startsWith(avant.requete)
        ? avant.resultat
        : tries;
    const filtres = filtrer(module, base, etat.filtreStatut, requete);
    // Nothing dropped: the same list, so indicators and rows are not worked out again.
    const resultat = filtres.length === base.length ? base : filtres;
    derniereRecherche.current = { source: tries, filtre: etat.filtreStatut, requete, resultat };
    return resultat;
  }, [tries, etat.filtreStatut, etat.recherche]);
  const indicateurs = useMemo(() => indicateursListe(module, affiches, devise), [affiches, devise]);

  const defilement = () => conteneur.current?.scrollTop ?? etat.scrollY;
  const memoriser = (suivant: EtatListe = etat) =>
    memoire.ecrire(module.id, { ...suivant, scrollY: defilement() });
  const changerEtat = (partiel: Partial<EtatListe>) => {
    const suivant = { ...etat, ...partiel };
    setEtat(suivant);
    memoriser(suivant);
  };

  useLayoutEffect(() => {
    if (vue === "liste" && defilementARestaurer.current !== null && conteneur.current) {
      conteneur.current.scrollTop = defilementARestaurer.current;
      conteneur.current.dispatchEvent(new Event("scroll"));
      defilementARestaurer.current = null;
    }
  });

  // ------------------------------------------------------------ views

  const titres = titresVue(module, vue, formulaire?.cible != null);
  useEffect(() => coque.signalerVue(vue, titres.coque), [vue, titres.coque]);

  const quitterListe = () => {
    const y = defilement();
    memoire.ecrire(module.id, { ...etat, scrollY: y });
    setEtat((e) => ({ ...e, scrollY: y }));
  };

  const revenirListe = () => {
    effacerEdition(stockage, module.id, formation);
    coque.signalerModifications(false);
    setFormulaire(null);
    setVue("liste");
    defilementARestaurer.current = memoire.lire(module).scrollY;
  };

  const ouvrirFiche = (e: Valeurs) => {
    if (vue === "liste") quitterListe();
    setActionLigne(null);
    setFiche(e);
    setVue("fiche");
  };

  const ouvrirNouveau = () => {
    setOutils(false);
    if (!droits.peutEcrire) {
      setMessage(REFUS_CREATION);
      return;
    }
    if (vue === "liste") quitterListe();
    // The proposed code follows the stored ones: before the list has loaded
    // (a workspace opened straight on a new form) the table is read first.
    // A number whose record was deleted stays taken: the list's reading brought those codes.
    // A form opened while the table is read (a reload's form, then a tap on
    // "Nouveau") is the one kept: the earlier reading opens nothing over it.
    if (enregistrements === null) {
      const ouverture = ++ouvertures.current;
      void Promise.all([lireTable(module.table).catch(() => []), lireRetires()]).then(
        ([existants, codes]) => {
          if (ouverture !== ouvertures.current) return;
          ouvrirFormulaireNeuf(existantsPourNumeros(module, existants, codes));
        },
      );
    } else {
      ouvertures.current++;
      ouvrirFormulaireNeuf(existantsPourNumeros(module, enregistrements, retires));
    }
  };
  const ouvertures = useRef(0);

  const ouvrirFormulaireNeuf = (existants: readonly Valeurs[]) => {
    const brouillon = lireBrouillon(stockage, module.id, formation);
    setFormulaire({
      valeurs: valeursNouveauFormulaire(module, brouillon, new Date(), existants),
      cible: null,
      baseVersion: null,
      numero: Date.now(),
    });
    setVue("formulaire");
  };

  useEffect(() => {
    if (p.commencerParCreation) ouvrirNouveau();
  }, []);

  const ouvrirEdition = (e: Valeurs) => ouvrirFormulaireEdition(e, false);

  /**
   * An edit opens on the record as stored; only the form a reload interrupted
   * (`reprise`) comes back with what was typed. An edit left another way (a
   * lock, a move elsewhere) is forgotten so it never resurfaces later.
   */
  const ouvrirFormulaireEdition = (e: Valeurs, reprise: boolean) => {
    ouvertures.current++;
    setActionLigne(null);
    if (!droits.peutEcrire) {
      setMessage(REFUS_MODIFICATION);
      return;
    }
    if (vue === "liste") quitterListe();
    const version = Number(e.version_enregistrement);
    const baseVersion = Number.isFinite(version) && version > 0 ? version : 1;
    // An edit of this record left in progress by a reload comes back as it was typed.
    const enCours = reprise ? lireEdition(stockage, module.id, formation, String(e.id)) : null;
    if (!reprise) effacerEdition(stockage, module.id, formation);
    const repris = enCours !== null && enCours.baseVersion === baseVersion;
    setFormulaire({
      valeurs: repris ? { ...enCours.valeurs, id: e.id } : valeursEdition(module, e),
      cible: String(e.id),
      baseVersion,
      numero: Date.now(),
      modifie: repris,
    });
    setVue("formulaire");
  };

  // A view that opens never leaves the focus on the page: a form puts it in
  // its first field itself; a sheet or the list on its heading.
  const racine = useRef<HTMLElement>(null);
  const premiereVue = useRef(true);
  useEffect(() => {
    if (premiereVue.current) {
      premiereVue.current = false;
      return;
    }
    const actif = document.activeElement;
    if (vue === "formulaire" || (actif && actif !== document.body && actif.isConnected)) return;
    racine.current
      ?.querySelector<HTMLElement>(vue === "fiche" ? ".esp-fiche h2" : "h1")
      ?.focus({ preventScroll: true });
  }, [vue]);

  // The open form is noted so a reload comes back to it.
  useEffect(() => {
    if (vue !== "formulaire" || !formulaire) return;
    ecrireFormulaireOuvert(session, { moduleId: module.id, formation, cible: formulaire.cible });
    return () => effacerFormulaireOuvert(session);
  }, [vue, formulaire?.numero]);

  // After a reload: the new-record form at once, an edit once its record is read.
  const aReprendre = useRef(p.reprendre ?? null);
  useEffect(() => {
    const r = aReprendre.current;
    if (!r || (r.cible !== null && enregistrements === null)) return;
    aReprendre.current = null;
    if (r.cible === null) {
      ouvrirNouveau();
      return;
    }
    const e = enregistrements?.find((x) => String(x.id) === r.cible);
    if (e) ouvrirFormulaireEdition(e, true);
  }, [enregistrements]);

  // ------------------------------------------------------------ writes

  const enregistrerFormulaire = async (
    record: Valeurs,
    cibleId: string | null,
    baseVersion: number | null,
  ): Promise<boolean> => {
    // An edit keeps the record's creation time, which a change sent to the
    // principal device must carry.
    const origine = cibleId === null ? undefined : enregistrements?.find((e) => e.id === cibleId);
    const complet = origine?.cree_le ? { ...record, cree_le: origine.cree_le } : record;
    const r = await chemin.enregistrer(module.table, complet, baseVersion);
    if (!r.ok) {
      setMessage(r.message ?? MESSAGE_NON_APPLIQUE, r.conflit ? "liste" : "formulaire");
      // changed underneath since the form opened it: both versions go to the
      // conflict dialog, nothing is overwritten
      if (r.courant && cibleId !== null)
        coque.signalerConflitSaisie({
          table: module.table,
          id: cibleId,
          local: { ...complet, id: cibleId },
          distant: r.courant,
        });
      if (r.conflit) revenirListe();
      return false;
    }
    if (cibleId === null) effacerBrouillon(stockage, module.id, formation);
    setMessage(
      r.message ?? (cibleId === null ? MESSAGE_CREE : MESSAGE_MODIFIE),
      "liste",
      r.enAttente === true,
    );
    setFiche(r.enregistrement);
    await charger();
    coque.signalerDonneesModifiees();
    revenirListe();
    return true;
  };

  const creerReference = async (
    cibleModule: DefinitionModule,
    valeurs: Valeurs,
  ): Promise<ResultatCreation> => {
    const record = { ...valeursCalculees(cibleModule, valeurs), est_exemple: false };
    const r = await chemin.enregistrer(cibleModule.table, record, null);
    if (!r.ok) return r.message ? { ok: false, message: r.message } : { ok: false };
    await charger();
    coque.signalerDonneesModifiees();
    return r.message
      ? { ok: true, enregistrement: r.enregistrement, message: r.message }
      : { ok: true, enregistrement: r.enregistrement };
  };

  const demanderSuppression = (ids: string[], texte: string) => {
    setActionLigne(null);
    if (!droits.peutSupprimer) {
      setMessage(REFUS_SUPPRESSION);
      return;
    }
    setConfirmation({ ids, texte });
  };

  const suppression = useEcritureUnique();
  const confirmerSuppression = () => suppression.lancer(supprimerConfirmes);
  const supprimerConfirmes = async () => {
    if (!confirmation) return;
    const { ids } = confirmation;
    const r = await chemin.supprimer(module.table, ids, versionsVues(enregistrements ?? [], ids));
    setConfirmation(null);
    if (!r.ok) {
      setMessage(r.message ?? "Suppression non appliquée.");
      await charger();
      return;
    }
    setSelection((s) => {
      const reste = new Set(s);
      for (const id of ids) reste.delete(id);
      return reste;
    });
    if (fiche && ids.includes(String(fiche.id))) {
      setFiche(null);
      if (vue === "fiche") revenirListe();
    }
    await charger();
    coque.signalerDonneesModifiees();
    setMessage(`${ids.length} élément(s) supprimé(s) définitivement.`);
  };

  // ------------------------------------------------------------ the week's planning

  const planning = usePlanning({
    actif: module.table === TABLE_PASSAGES,
    magasin,
    chemin,
    utilisateur: p.utilisateur,
    formation,
    peutEcrire: droits.peutEcrire,
    telephone: fenetre.telephone,
    ...(p.joursOuvres ? { joursOuvres: p.joursOuvres } : {}),
    passages: enregistrements,
    references,
    identite: () => lireIdentite(magasin),
    signaler: (texte) => setMessage(texte, "liste"),
    apresEcriture: async () => {
      await charger();
      coque.signalerDonneesModifiees();
    },
    ouvrir: (e) => ouvrirFiche(e),
    fermerOutils: () => setOutils(false),
    conflit: (local, distant) =>
      coque.signalerConflitSaisie({
        table: module.table,
        id: String(local.id),
        local,
        distant,
      }),
  });
  const semaineOuverte = planning?.mode === "semaine";

  /** The reminder letter of an invoice, as an A4 PDF. */
  const lettreRelance = async (f: Valeurs) => {
    try {
      const identite = await lireIdentite(magasin);
      const d = composerLettreRelance(f, identite, delaiDuModule(module));
      const r = await exporterDocument(d, nomFichierLettre(String(f.numero_facture ?? "")));
      setMessage(r.message, "fiche");
    } catch (e) {
      setMessage(`Erreur export PDF : ${(e as Error).message}`, "fiche");
    }
  };

  /** Notes the reminder on the invoice, then opens WhatsApp with its words. */
  const relancer = async (f: Valeurs) => {
    try {
      const identite = await lireIdentite(magasin);
      const apres = await noterRelance(magasin, module, f, new Date(), p.utilisateur, formation);
      const n = Number(apres.nombre_relances);
      setMessage(messageRelance(String(f.numero_facture ?? ""), n), "fiche");
      await charger();
      coque.signalerDonneesModifiees();
      await ouvrirWhatsApp(
        texteRelance(apres, identite.nomOrganisme, devise, delaiDuModule(module)),
      );
    } catch (e) {
      setMessage((e as Error).message, "fiche");
    }
  };

  // ------------------------------------------------------------ back requests

  // Each layer stacks its back handler while open, so a back request closes the
  // most recent one: a dialog (see Dialogue), the tools drawer, the row action
  // sheet, the A4 viewer, and under them the sheet or the form, which asks first
  // when it holds unsaved changes. On the list the shell navigates.
  const quitterVue = () => {
    if (vue === "formulaire") couches.current?.demanderSortie();
    else revenirListe();
  };
  useCoucheRetour(vue !== "liste", quitterVue);
  useCoucheRetour(outils, () => setOutils(false));
  useCoucheRetour(actionLigne !== null, () => setActionLigne(null));

  // ------------------------------------------------------------ rendering

  const telephone = fenetre.telephone;

  const boutonsOutils = (
    <OutilsListe
      peutEcrire={droits.peutEcrire}
      affiches={affiches}
      documents={documents}
      alignement={alignement}
      selecteur={docs.selecteurListe}
      fermer={() => setOutils(false)}
      {...(planning ? { planning: planning.outils } : {})}
      propres={
        aDesEcheances(module) ? (
          <>
            {droits.peutEcrire && !distant && (
              <button
                type="button"
                class="esp-bouton"
                onClick={() => {
                  setOutils(false);
                  setFacturation(true);
                }}
              >
                <Icone nom="facture" taille={18} /> {BOUTON_FACTURER}
              </button>
            )}
            <button
              type="button"
              class="esp-bouton"
              onClick={() => {
                setOutils(false);
                setBalance(true);
              }}
            >
              <Icone nom="balance" taille={18} /> {TITRE_BALANCE}
            </button>
          </>
        ) : null
      }
    />
  );

  let contenu;
  if (vue === "formulaire" && formulaire) {
    contenu = (
      <Formulaire
        key={formulaire.numero}
        module={module}
        modules={modules}
        valeursInitiales={formulaire.valeurs}
        joursOuvres={joursOuvres({ joursOuvres: p.joursOuvres })}
        cible={formulaire.cible}
        baseVersion={formulaire.baseVersion}
        modifieInitial={formulaire.modifie === true}
        droits={droits}
        devise={devise}
        formation={formation}
        largeur={fenetre.largeur}
        references={references}
        existants={enregistrements ?? []}
        stockage={stockage}
        couches={couches}
        signalerModifie={(m) => coque.signalerModifications(m)}
        afficherMessage={setMessage}
        enregistrer={enregistrerFormulaire}
        creerReference={creerReference}
        quitter={revenirListe}
        offrirFormation={p.offrirFormation}
      />
    );
  } else if (vue === "fiche" && fiche) {
    contenu = (
      <>
        {docs.selecteurFiche}
        <Fiche
          module={module}
          enregistrement={fiche}
          devise={devise}
          peutEcrire={droits.peutEcrire}
          peutSupprimer={droits.peutSupprimer}
          telephone={telephone}
          documents={documents}
          supprimer={() =>
            demanderSuppression([String(fiche.id)], `cette fiche (${module.objetCentral})`)
          }
          modifier={() => ouvrirEdition(fiche)}
          {...(aDesEcheances(module) && droits.peutEcrire && !distant && resteDe(fiche) > 0
            ? { encaisser: () => setEncaissement(fiche) }
            : {})}
          {...(aDesEcheances(module) &&
          droits.peutEcrire &&
          !distant &&
          joursDeRetard(fiche, new Date(), delaiDuModule(module)) > 0
            ? { relancer: () => void relancer(fiche) }
            : {})}
          {...(aDesEcheances(module) && joursDeRetard(fiche, new Date(), delaiDuModule(module)) > 0
            ? { lettreRelance: () => void lettreRelance(fiche) }
            : {})}
          {...(aDesEcheances(module)
            ? { releve: () => setReleve(String(fiche.nom_client ?? "")) }
            : {})}
        />
      </>
    );
  } else if (planning && semaineOuverte) {
    contenu = (
      <>
        {planning.bascule}
        {telephone && outils && <div class="esp-tiroir-outils">{boutonsOutils}</div>}
        {planning.semaine}
      </>
    );
  } else {
    contenu = (
      <>
        {planning?.bascule}
        <VueListe
          module={module}
          devise={devise}
          telephone={telephone}
          peutEcrire={droits.peutEcrire}
          peutSupprimer={droits.peutSupprimer}
          enregistrements={enregistrements}
          affiches={affiches}
          indicateurs={indicateurs}
          etat={etat}
          changerEtat={changerEtat}
          selection={selection}
          changerSelection={setSelection}
          conteneur={conteneur}
          alignement={alignement}
          tiroirOutils={telephone && outils ? boutonsOutils : null}
          {...(documents.exporterSelection
            ? { exporterSelection: documents.exporterSelection }
            : {})}
          ouvrirNouveau={ouvrirNouveau}
          ouvrir={ouvrirFiche}
          modifier={ouvrirEdition}
          actions={setActionLigne}
          demanderSuppression={demanderSuppression}
        />
      </>
    );
  }

  return (
    <section
      ref={racine}
      class={`esp-espace${telephone ? " telephone" : ""}`}
      data-module={module.id}
      data-vue={vue}
    >
      {vue !== "liste" && telephone && (
        <BarreContexte
          titre={titres.barre}
          formulaire={vue === "formulaire"}
          quitter={quitterVue}
        />
      )}
      <EnteteEspace
        module={module}
        vue={vue}
        telephone={telephone}
        compte={ligneCompte(affiches, droits.peutEcrire)}
        outils={boutonsOutils}
        outilsOuverts={outils}
        basculerOutils={() => setOutils(!outils)}
        quitterVue={quitterVue}
      />
      <BarreMessage message={message} fermer={() => setMessage(null)} />
      {contenu}
      {docs.visionneuse}
      {planning?.dialogues}

      {confirmation && (
        <Dialogue
          titre="Confirmer la suppression"
          fermer={() => setConfirmation(null)}
          actions={
            <>
              <button
                type="button"
                class="esp-bouton"
                data-focus-initial
                onClick={() => setConfirmation(null)}
              >
                Annuler
              </button>
              <button
                type="button"
                class="esp-bouton danger"
                disabled={suppression.enCours}
                onClick={() => void confirmerSuppression()}
              >
                Confirmer la suppression
              </button>
            </>
          }
        >
          <p>
            Voulez-vous supprimer définitivement <strong>{confirmation.texte}</strong> ? Cette
            opération est enregistrée dans le journal d'audit SHA-256.
          </p>
        </Dialogue>
      )}

      {encaissement && (
        <DialogueEncaissement
          module={module}
          caisse={MODULE_CAISSE_SUIVI}
          facture={encaissement}
          magasin={magasin}
          utilisateur={p.utilisateur}
          formation={formation}
          devise={devise}
          fermer={() => setEncaissement(null)}
          termine={(texte) => {
            setEncaissement(null);
            setMessage(texte, "fiche");
            void charger().then(() => coque.signalerDonneesModifiees());
          }}
        />
      )}

      {balance && (
        <DialogueBalance
          module={module}
          factures={enregistrements ?? []}
          devise={devise}
          identite={() => lireIdentite(magasin)}
          fermer={() => setBalance(false)}
          apercu={docs.actions.apercuDocument}
          ouvrirReleve={(client) => {
            setBalance(false);
            setReleve(client);
          }}
        />
      )}

      {releve !== null && (
        <DialogueReleve
          client={releve}
          factures={enregistrements ?? []}
          lireCaisse={() => lireTable("caisse_nettoyage")}
          devise={devise}
          identite={() => lireIdentite(magasin)}
          fermer={() => setReleve(null)}
          apercu={docs.actions.apercuDocument}
        />
      )}

      {facturation && (
        <DialogueFacturation
          module={module}
          magasin={magasin}
          utilisateur={p.utilisateur}
          formation={formation}
          devise={devise}
          contrats={references["contrats_nettoyage"] ?? []}
          factures={enregistrements ?? []}
          retires={retires}
          fermer={() => setFacturation(false)}
          termine={(texte) => {
            setFacturation(false);
            setMessage(texte, "liste");
            void charger().then(() => coque.signalerDonneesModifiees());
          }}
        />
      )}

      {actionLigne && (
        <FeuilleLigne
          module={module}
          enregistrement={actionLigne}
          peutEcrire={droits.peutEcrire}
          peutSupprimer={droits.peutSupprimer}
          fermer={() => setActionLigne(null)}
          ouvrirFiche={ouvrirFiche}
          modifier={ouvrirEdition}
          {...(documents.apercuFiche ? { apercu: documents.apercuFiche } : {})}
          {...(documents.imprimerFiche ? { imprimer: documents.imprimerFiche } : {})}
          supprimer={(e) => demanderSuppression([String(e.id)], libelleEnregistrement(module, e))}
        />
      )}
    </section>
  );
}
