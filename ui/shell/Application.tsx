// The application root: it owns, for as long as the window is open, the open
// account and the lock, the identity in memory, the shell state with its
// history, the conflict queue and the team status. Screens get what they need
// as props or through the shell context.

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { creerSel, hacherSecret, lireComptes, type Compte } from "../access/comptes";
import { droitsDuRole } from "../access/droits";
import {
  creerSurveillance,
  ecrireMarqueurSession,
  effacerMarqueurSession,
  etatDeDemarrage,
  lireMarqueurSession,
  PERIODE_VERIFICATION_MS,
  RAISON_ARRIERE_PLAN,
  RAISON_INACTIVITE,
  RAISON_MANUELLE,
  type Surveillance,
} from "../access/verrou";
import {
  ClientSecondaire,
  deciderDemarrage,
  libelleAppareil,
  LIMITE_INACTIVITE_SECONDAIRE_MS,
  MESSAGE_ARRIERE_PLAN,
  MESSAGE_DECONNECTE,
  MESSAGE_INACTIVITE,
  PERIODE_SYNCHRONISATION_MS,
  type CompteEquipe,
  type EtatSecondaire,
  type ReponseConnexion,
} from "../team/secondaire";
import { serviceCrypto } from "../platform/crypto";
import { BandeauWifi } from "./BandeauWifi";
import { Rejoindre } from "./Rejoindre";
import { MODULES } from "../modele/definitions";
import { hote } from "../platform/host";
import { horlogeSysteme } from "../platform/horloge";
import { stockageLocal, stockageSession } from "../platform/stockage";
import { ouvrirBase } from "../store/base";
import {
  identiteParDefaut,
  identiteSurDefauts,
  lireIdentite,
  type Identite,
} from "../store/identite";
import { creerMagasin, type Magasin } from "../store/magasin";
import { identifiantCourtAppareil } from "../sync/appareil";
import { ajouterConflits, type Conflit, type ResolveurWifi } from "../sync/conflits";
import { ModaleConflitsSync } from "../sync/ModaleConflitsSync";
import { EcranEquipe } from "../team/EcranEquipe";
import { usePrincipal } from "../team/usePrincipal";
import {
  clavierVirtuelOuvert,
  estTelephonePaysage,
  formatDeFenetre,
  type Fenetre,
} from "../contexte/affichage";
import { APropos } from "./APropos";
import { Coque } from "./Coque";
import { ContexteCoque, type CanalCoque, type VueModule } from "../contexte/contexte";
import { creerPileRetour } from "../contexte/pileRetour";
import { relierHistorique, type LienHistorique } from "./historique";
import { lireFormulaireOuvert, type FormulaireOuvert } from "../espace/reprise";
import { Deverrouillage } from "./Deverrouillage";
import { EspaceModule } from "../espace/EspaceModule";
import { numeroContactWhatsApp } from "../documents/sorties";
import { numeroAffiche, WHATSAPP_EDITEUR } from "../modele/editeur";
import { EcranAide } from "../training/EcranAide";
import { EcranFormation } from "../training/EcranFormation";
import { TEXTE_CHARGEMENT } from "./identiteApplication";
import { Journal } from "./Journal";
import { ModaleModifications } from "./ModaleModifications";
import {
  depiler,
  ecranAutorise,
  empiler,
  etapeRetour,
  type Ecran,
  type EntreeNavigation,
} from "./navigation";
import { Parametres } from "./Parametres";
import {
  appliquerVariables,
  enregistrerPreferencesAffichage,
  lirePreferencesAffichage,
} from "./preferencesAffichage";
import { PremierDemarrage } from "./PremierDemarrage";
import { TableauDeBord } from "./TableauDeBord";
import { enregistrerTheme, themeAppareil, themeDuCompte, themeInverse, type Theme } from "./theme";

export { TEXTE_CHARGEMENT };

type Phase = "chargement" | "premier_demarrage" | "verrouille" | "rejoindre" | "ouvert";

interface EtatCoque {
  ecran: Ecran;
  moduleId: string;
  historique: EntreeNavigation[];
  vueModule: VueModule;
  /** The module view's title, as the workspace reports it. */
  titreVue: string;
  modifsNonEnregistrees: boolean;
  tiroirOuvert: boolean;
  plusOuvert: boolean;
  barreRepliee: boolean;
  /** Counts the navigations, so a screen opened again reloads its content. */
  visite: number;
}

const COQUE_INITIALE: EtatCoque = {
  ecran: "accueil",
  moduleId: MODULES[0]!.id,
  historique: [],
  vueModule: "liste",
  titreVue: "",
  modifsNonEnregistrees: false,
  tiroirOuvert: false,
  plusOuvert: false,
  barreRepliee: false,
  visite: 0,
};

const entreeCourante = (c: EtatCoque): EntreeNavigation =>
  c.ecran === "module" ? { ecran: "module", moduleId: c.moduleId } : { ecran: c.ecran };

function lireFenetre(): Fenetre {
  const w = typeof window === "undefined" ? undefined : window;
  return {
    largeur: w?.innerWidth || 1024,
    hauteur: w?.innerHeight || 800,
    pointeurGrossier: !!w?.matchMedia?.("(pointer: coarse)").matches,
  };
}

function lireClavier(largeur: number): boolean {
  const actif = document.activeElement as HTMLInputElement | null;
  const focus =
    actif && actif !== document.body ? { balise: actif.tagName, type: actif.type } : null;
  return clavierVirtuelOuvert({
    largeur,
    hauteurInterieure: window.innerHeight,
    hauteurVisuelle: window.visualViewport?.height ?? null,
    focus,
  });
}

/** Counts of records per module, training records left out. */
async function compterEnregistrements(magasin: Magasin): Promise<Record<string, number>> {
  const comptages: Record<string, number> = {};
  for (const m of MODULES) {
    const lignes = await magasin.lireTable<{ est_formation?: unknown }>(m.table);
    comptages[m.id] = lignes.filter((l) => l.est_formation !== true).length;
  }
  return comptages;
}

/** The account of a secondary device as the shell reads it. */
function compteDuSecondaire(c: CompteEquipe): Compte {
  return {
    id: typeof c.id === "string" ? c.id : c.identifiant,
    identifiant: c.identifiant,
    nom_affiche: typeof c.nom_affiche === "string" ? c.nom_affiche : c.identifiant,
    nom_complet: c.nom_complet || c.identifiant,
    role: typeof c.role === "string" ? c.role : "lecteur",
    sel_hex: "",
    pin_hash_hex: "",
    actif: true,
    cree_le: typeof c.cree_le === "string" ? c.cree_le : "",
  };
}

/** Counts of the data copy of a secondary device, per module. */
function comptagesDesTables(tables: EtatSecondaire["tables"]): Record<string, number> {
  const comptages: Record<string, number> = {};
  for (const m of MODULES) {
    comptages[m.id] = (tables?.[m.table] ?? []).filter((l) => l.est_formation !== true).length;
  }
  return comptages;
}

export interface PropsApplication {
  /** Example loading (dashboard button), supplied once the example data exists. */
  chargerExemples?: (magasin: Magasin, utilisateur: string) => Promise<number>;
  /** On a secondary device with an open Wi-Fi session: settles `wifi` conflicts with the team server. */
  resolveurWifi?: ResolveurWifi | null;
}

export function Application({ chargerExemples, resolveurWifi }: PropsApplication) {
  const [phase, setPhase] = useState<Phase>("chargement");
  const [erreurDemarrage, setErreurDemarrage] = useState("");
  const [magasin, setMagasin] = useState<Magasin | null>(null);
  const [comptes, setComptes] = useState<Compte[]>([]);
  const [compte, setCompte] = useState<Compte | null>(null);
  const [raison, setRaison] = useState("");
  const [identite, setIdentite] = useState<Identite>(identiteParDefaut);
  const [coque, setCoque] = useState<EtatCoque>(COQUE_INITIALE);
  const [comptages, setComptages] = useState<Record<string, number>>({});
  const [idCourt, setIdCourt] = useState("");
  const [theme, setTheme] = useState<Theme>(() => themeAppareil(stockageLocal));
  const [fenetre, setFenetre] = useState<Fenetre>(lireFenetre);
  const [clavier, setClavier] = useState(false);
  const [navigationEnAttente, setNavigationEnAttente] = useState<(() => void) | null>(null);
  const [modeFormation, setModeFormation] = useState(false);
  // Practice asked from a form: the training workspace opens on a new form, once.
  const [creationFormation, setCreationFormation] = useState(false);
  // The form a reload interrupted: the workspace opens it again, once.
  const [reprise, setReprise] = useState<{ f: FormulaireOuvert; visite: number } | null>(null);
  // The conflict queue: sync packages and refused Wi-Fi changes append to it.
  const [conflits, setConflits] = useState<Conflit[]>([]);
  const [revisionsTables, setRevisionsTables] = useState<Record<string, number>>({});
  // A secondary device: its client, its data copy and the join screen's inputs.
  const [secondaire, setSecondaire] = useState<ClientSecondaire | null>(null);
  const [etatWifi, setEtatWifi] = useState<EtatSecondaire | null>(null);
  const [rejoindre, setRejoindre] = useState({ invite: "", structureNom: "", message: "" });
  const equipe = {
    appareilSecondaire: secondaire !== null,
    enLigne: etatWifi?.enLigne ?? false,
  };

  /** Conflicts found by an import or refused by the team server wait in the queue. */
  const signalerConflits = (nouveaux: readonly Conflit[]) =>
    setConflits((file) => ajouterConflits(file, nouveaux));
  // The principal's team: server status, invitations, team message bar, pull cycle.
  const principal = usePrincipal({
    magasin,
    principal: !equipe.appareilSecondaire,
    identite,
    surConflits: (l) => signalerConflits(l),
    surDonnees: (tables) => {
      void rafraichirComptages();
      // an open module whose table changed reads its records again, keeping what is typed
      setRevisionsTables((r) => {
        const suite = { ...r };
        for (const t of tables) suite[t] = (suite[t] ?? 0) + 1;
        return suite;
      });
    },
    surComptes: () => void rechargerComptes(),
  });
  const signalerPrincipal = useRef(principal.signalerModification);
  signalerPrincipal.current = principal.signalerModification;

  const surveillance = useRef<Surveillance | null>(null);
  const secondaireCourant = useRef<ClientSecondaire | null>(null);
  secondaireCourant.current = secondaire;
  // Layers open over the current screen, most recent on top; the open date picker.
  const pileRetour = useRef(creerPileRetour());
  const calendriers = useRef(creerPileRetour());

  const droits = useMemo(() => droitsDuRole(compte?.role), [compte]);
  const format = formatDeFenetre(fenetre);
  const classeEcran = format === "telephone" ? "telephone" : "normal";

  // Input display preferences: read for the open account and the screen class, then stored.
  useEffect(() => {
    const id = compte?.id ?? null;
    const p = lirePreferencesAffichage(stockageLocal, classeEcran, id);
    appliquerVariables(enregistrerPreferencesAffichage(stockageLocal, classeEcran, id, p));
  }, [compte?.id, classeEcran]);

  // Start-up: accounts, then the screen, then identity, counts and device id.
  useEffect(() => {
    hote(); // the browser-mode secret leaves the address bar before anything shows
    (async () => {
      const m = creerMagasin(await ouvrirBase());
      if (await demarrerSecondaire(m)) return;
      const lus = await lireComptes(m.base);
      const depart = etatDeDemarrage(lus, lireMarqueurSession(stockageSession));
      setIdentite(await lireIdentite(m));
      setComptages(await compterEnregistrements(m));
      setIdCourt(await identifiantCourtAppareil(stockageLocal).catch(() => ""));
      setMagasin(m);
      setComptes(lus);
      if (depart.etat === "premier_demarrage") setPhase("premier_demarrage");
      else if (depart.etat === "ouvert") ouvrirSession(depart.compte, formulaireAReprendre());
      else {
        setCompte(depart.compte ?? null);
        setRaison(depart.raison);
        setPhase("verrouille");
      }
    })().catch((e: Error) =>
      setErreurDemarrage(`Impossible d'ouvrir les données locales : ${e.message}`),
    );
  }, []);

  /** Whether this page is a secondary device; if so it opens its session or the join screen. */
  async function demarrerSecondaire(m: Magasin): Promise<boolean> {
    const decision = await deciderDemarrage(
      {
        adresse: window.location.href,
        marqueur: document.querySelector('meta[name="korvel-wifi-host"]') !== null,
        natif: hote().genre === "fenetre",
      },
      (url, init) => fetch(url, init),
    );
    if (!decision.secondaire) return false;
    const client = new ClientSecondaire({
      recuperer: (url, init) => fetch(url, init),
      origine: window.location.origin,
      session: stockageSession,
      local: stockageLocal,
      horloge: horlogeSysteme,
      uuid: () => serviceCrypto.uuidAleatoire(),
      hacher: (secret, sel) => hacherSecret(secret, sel),
      creerSel: () => creerSel(),
      surEtat: (e) => {
        setEtatWifi(e);
        if (e.structure) setIdentite(identiteSurDefauts(e.structure));
        setComptages(comptagesDesTables(e.tables));
        if (e.compte) setCompte(compteDuSecondaire(e.compte));
      },
      surConflits: (l) => signalerConflits(l),
      surFinSession: (message) => {
        setRejoindre((r) => ({ ...r, message }));
        setNavigationEnAttente(null);
        setCoque((k) => ({ ...k, tiroirOuvert: false, plusOuvert: false }));
        setCompte(null);
        setPhase("rejoindre");
      },
    });
    setSecondaire(client);
    setMagasin(m);
    setRejoindre({
      invite: decision.invite,
      structureNom: decision.info?.structure_nom ?? "",
      message: "",
    });
    const reprise = await client.reprendre();
    if (reprise.ok) {
      const e = client.lireEtat();
      if (e.compte) ouvrirSession(compteDuSecondaire(e.compte));
    } else {
      setRejoindre((r) => ({ ...r, message: reprise.message }));
      setPhase("rejoindre");
    }
    return true;
  }

  function connecteAuWifi(r: ReponseConnexion) {
    if (!r.compte) return;
    setRejoindre((k) => ({ ...k, message: "" }));
    setIdentite(identiteSurDefauts(r.structure));
    ouvrirSession(compteDuSecondaire(r.compte));
    // the join form was scrolled down to its button: the home opens at its top
    window.scrollTo?.({ top: 0 });
    void secondaire?.rafraichir();
  }

  // A secondary device replays its queue or refreshes its copy every 4 seconds.
  useEffect(() => {
    if (phase !== "ouvert" || !secondaire) return;
    const minuterie = window.setInterval(
      () => void secondaire.synchroniser(),
      PERIODE_SYNCHRONISATION_MS,
    );
    return () => window.clearInterval(minuterie);
  }, [phase, secondaire]);

  useLayoutEffect(() => {
    document.documentElement.setAttribute("data-theme", theme);
  }, [theme]);

  // Window size, orientation and the virtual keyboard.
  useEffect(() => {
    const mesurer = () => {
      const f = lireFenetre();
      setFenetre(f);
      setClavier(lireClavier(f.largeur));
    };
    let minuterie = 0;
    const focusSorti = () => {
      window.clearTimeout(minuterie);
      minuterie = window.setTimeout(mesurer, 40);
    };
    window.addEventListener("resize", mesurer);
    window.addEventListener("orientationchange", mesurer);
    window.visualViewport?.addEventListener("resize", mesurer);
    document.addEventListener("focusin", mesurer);
    document.addEventListener("focusout", focusSorti);
    return () => {
      window.removeEventListener("resize", mesurer);
      window.removeEventListener("orientationchange", mesurer);
      window.visualViewport?.removeEventListener("resize", mesurer);
      document.removeEventListener("focusin", mesurer);
      document.removeEventListener("focusout", focusSorti);
      window.clearTimeout(minuterie);
    };
  }, []);

  // The automatic lock: listeners and timer exist only while a session is open.
  useEffect(() => {
    if (phase !== "ouvert") return;
    const s = secondaire
      ? creerSurveillance(
          horlogeSysteme,
          LIMITE_INACTIVITE_SECONDAIRE_MS,
          LIMITE_INACTIVITE_SECONDAIRE_MS,
        )
      : creerSurveillance(horlogeSysteme);
    surveillance.current = s;
    const activite = () => s.activite();
    const visibilite = () => {
      if (document.visibilityState === "hidden") s.masquer();
      else {
        const r = s.montrer();
        if (r) verrouiller(r);
      }
    };
    const minuterie = window.setInterval(() => {
      const r = s.verifier();
      if (r) verrouiller(r);
    }, PERIODE_VERIFICATION_MS);
    window.addEventListener("pointerdown", activite, true);
    window.addEventListener("keydown", activite, true);
    document.addEventListener("visibilitychange", visibilite);
    return () => {
      window.clearInterval(minuterie);
      window.removeEventListener("pointerdown", activite, true);
      window.removeEventListener("keydown", activite, true);
      document.removeEventListener("visibilitychange", visibilite);
      surveillance.current = null;
    };
  }, [phase, compte?.id, secondaire]);

  async function rafraichirComptages(m: Magasin | null = magasin) {
    if (!m) return;
    if (secondaireCourant.current) {
      setComptages(comptagesDesTables(secondaireCourant.current.lireEtat().tables));
      return;
    }
    try {
      setComptages(await compterEnregistrements(m));
    } catch {
      // the counts keep their last values
    }
  }

  async function rechargerComptes() {
    if (magasin) setComptes(await lireComptes(magasin.base).catch(() => comptes));
  }

  /** A form left open by a reload, in the operational space, of a module that exists. */
  function formulaireAReprendre(): FormulaireOuvert | null {
    const f = lireFormulaireOuvert(stockageSession);
    return f && !f.formation && MODULES.some((m) => m.id === f.moduleId) ? f : null;
  }

  function ouvrirSession(c: Compte, reprise: FormulaireOuvert | null = null) {
    if (!secondaireCourant.current) ecrireMarqueurSession(stockageSession, c.id);
    const t = themeDuCompte(stockageLocal, c.id);
    enregistrerTheme(stockageLocal, c.id, t);
    setTheme(t);
    setCompte(c);
    setRaison("");
    setNavigationEnAttente(null);
    setReprise(reprise ? { f: reprise, visite: coque.visite + 1 } : null);
    setCoque((k) => ({
      ...k,
      ecran: reprise ? "module" : "accueil",
      ...(reprise ? { moduleId: reprise.moduleId, historique: [] } : {}),
      vueModule: "liste",
      modifsNonEnregistrees: false,
      tiroirOuvert: false,
      plusOuvert: false,
      visite: k.visite + 1,
    }));
    setPhase("ouvert");
    void rafraichirComptages();
  }

  function verrouiller(motif: string) {
    const client = secondaireCourant.current;
    if (client) {
      // No lock screen on a secondary device: the Wi-Fi session ends instead.
      const message =
        motif === RAISON_INACTIVITE
          ? MESSAGE_INACTIVITE
          : motif === RAISON_ARRIERE_PLAN
            ? MESSAGE_ARRIERE_PLAN
            : MESSAGE_DECONNECTE;
      void client.deconnecter(message);
      return;
    }
    effacerMarqueurSession(stockageSession);
    setRaison(motif);
    setNavigationEnAttente(null);
    setCoque((k) => ({ ...k, tiroirOuvert: false, plusOuvert: false }));
    setPhase("verrouille");
    if (magasin) lireComptes(magasin.base).then(setComptes, () => undefined);
  }

  function changerTheme(t: Theme) {
    enregistrerTheme(stockageLocal, compte?.id ?? null, t);
    setTheme(t);
  }

  /** Every navigation by menu, bar or button: held back while a module form has unsaved changes. */
  function proteger(action: () => void) {
    if (coque.ecran === "module" && coque.modifsNonEnregistrees) {
      setCoque((k) => ({ ...k, tiroirOuvert: false, plusOuvert: false }));
      setNavigationEnAttente(() => action);
    } else action();
  }

  const hautDePage = () => window.scrollTo?.({ top: 0 });

  function ouvrirModule(id: string) {
    proteger(() => {
      setCoque((k) => ({
        ...k,
        historique: empiler(k.historique, entreeCourante(k), { ecran: "module", moduleId: id }),
        modifsNonEnregistrees: false,
        vueModule: "liste",
        moduleId: id,
        ecran: "module",
        tiroirOuvert: false,
        plusOuvert: false,
        visite: k.visite + 1,
      }));
      hautDePage();
    });
  }

  function allerA(ecran: Ecran, reinitialiser = false) {
    if (!ecranAutorise(ecran, droits, equipe.appareilSecondaire)) return;
    proteger(() => {
      setCoque((k) => ({
        ...k,
        historique:
          reinitialiser || ecran === "accueil"
            ? []
            : empiler(k.historique, entreeCourante(k), { ecran }),
        modifsNonEnregistrees: false,
        vueModule: "liste",
        ecran,
        tiroirOuvert: false,
        plusOuvert: false,
        visite: k.visite + 1,
      }));
      hautDePage();
      if (ecran === "accueil") void rafraichirComptages();
    });
  }

  /** Training mode on, then the module's workspace (from the training screen). */
  function pratiquer(id: string) {
    setModeFormation(true);
    ouvrirModule(id);
  }

  /** "S'entraîner sur ce formulaire": the current module starts again in training mode, on a new form. */
  function offrirFormation() {
    setModeFormation(true);
    setCreationFormation(true);
    setCoque((k) => ({ ...k, modifsNonEnregistrees: false, vueModule: "liste" }));
  }

  /** "Revenir au mode opérationnel": guarded like a navigation, the workspace starts on its list. */
  function quitterFormation() {
    proteger(() => {
      setModeFormation(false);
      setCoque((k) => ({ ...k, modifsNonEnregistrees: false, vueModule: "liste" }));
    });
  }
  // The training workspace has opened its form: later openings start on the list.
  useEffect(() => {
    if (creationFormation) setCreationFormation(false);
  }, [creationFormation]);

  /** One back request; false when there was nothing left to go back to. */
  function demanderRetour(): boolean {
    const etape = etapeRetour({
      calendrierOuvert: calendriers.current.taille() > 0,
      navigationEnAttente: navigationEnAttente !== null,
      sauvegardeOuverte: false,
      conflitsEnAttente: conflits.length > 0,
      menuOuvert: coque.tiroirOuvert || coque.plusOuvert,
    });
    switch (etape) {
      case "fermer_calendrier":
        calendriers.current.traiter();
        return true;
      case "abandonner_attente":
        setNavigationEnAttente(null);
        return true;
      case "fermer_sauvegarde":
        return true;
      case "abandonner_conflits":
        setConflits([]);
        return true;
      case "fermer_menus":
        setCoque((k) => ({ ...k, tiroirOuvert: false, plusOuvert: false }));
        return true;
      case "module_puis_historique": {
        if (pileRetour.current.traiter()) return true;
        const { historique, precedent } = depiler(coque.historique, entreeCourante(coque));
        if (!precedent) return false;
        setCoque((k) => ({
          ...k,
          historique,
          ecran: precedent.ecran,
          moduleId: precedent.moduleId ?? k.moduleId,
          vueModule: "liste",
          modifsNonEnregistrees: false,
          visite: k.visite + 1,
        }));
        if (precedent.ecran === "accueil") void rafraichirComptages();
        return true;
      }
    }
  }

  // The browser's Back (and a phone's back gesture) goes through the same request.
  const retourCourant = useRef(demanderRetour);
  retourCourant.current = demanderRetour;
  const lienHistorique = useRef<LienHistorique | null>(null);
  useEffect(() => {
    if (phase !== "ouvert") return;
    const lien = relierHistorique(window.history, window, () => retourCourant.current());
    lienHistorique.current = lien;
    return () => {
      lien.delier();
      lienHistorique.current = null;
    };
  }, [phase]);
  useEffect(
    () => lienHistorique.current?.rearmer(),
    [coque.visite, coque.ecran, coque.vueModule, coque.tiroirOuvert, coque.plusOuvert],
  );

  const canal: CanalCoque = useMemo(
    () => ({
      signalerModifications: (b) => setCoque((k) => ({ ...k, modifsNonEnregistrees: b })),
      signalerVue: (vue, titre) => setCoque((k) => ({ ...k, vueModule: vue, titreVue: titre })),
      signalerDonneesModifiees: () => {
        void rafraichirComptages();
        signalerPrincipal.current();
      },
      empilerRetour: (g) => {
        lienHistorique.current?.rearmer();
        return pileRetour.current.empiler(g);
      },
      surCalendrier: (fermer) => calendriers.current.empiler(fermer),
      signalerConflitSaisie: (c) => signalerConflits([{ ...c, source: "saisie" }]),
    }),
    [magasin],
  );

  if (phase === "chargement" || !magasin) {
    return (
      <div class="chargement" role="status" data-genre-hote={hote().genre}>
        {erreurDemarrage || TEXTE_CHARGEMENT}
      </div>
    );
  }
  if (phase === "rejoindre" && secondaire) {
    return (
      <div data-genre-hote={hote().genre}>
        <Rejoindre
          client={secondaire}
          libelleAppareil={libelleAppareil(navigator.userAgent)}
          inviteInitial={rejoindre.invite}
          structureNom={rejoindre.structureNom}
          message={rejoindre.message}
          surConnecte={connecteAuWifi}
        />
      </div>
    );
  }
  if (phase === "premier_demarrage") {
    return (
      <div data-genre-hote={hote().genre}>
        <PremierDemarrage
          magasin={magasin}
          surCree={(c, id) => {
            setComptes([c]);
            setIdentite(id);
            ouvrirSession(c);
          }}
        />
      </div>
    );
  }
  if (phase === "verrouille" || !compte) {
    return (
      <div data-genre-hote={hote().genre}>
        <Deverrouillage comptes={comptes} raison={raison} surOuvert={ouvrirSession} />
      </div>
    );
  }

  const module = MODULES.find((m) => m.id === coque.moduleId) ?? MODULES[0]!;
  let contenu;
  switch (coque.ecran) {
    case "accueil":
      contenu = (
        <TableauDeBord
          identite={identite}
          compte={compte}
          telephone={format === "telephone"}
          modules={MODULES}
          comptages={comptages}
          appareilSecondaire={equipe.appareilSecondaire}
          enLigne={equipe.enLigne}
          idCourt={idCourt}
          chargerExemples={
            chargerExemples && droits.peutEcrire && !equipe.appareilSecondaire
              ? async () => {
                  await chargerExemples(magasin, compte.identifiant);
                  await rafraichirComptages();
                }
              : undefined
          }
          ouvrirModule={ouvrirModule}
          ouvrirAide={() => allerA("aide")}
        />
      );
      break;
    case "module":
      contenu = (
        <EspaceModule
          module={module}
          magasin={magasin}
          utilisateur={compte.identifiant}
          role={compte.role}
          devise={identite.devise}
          formation={modeFormation}
          revisionDonnees={
            (revisionsTables[module.table] ?? 0) +
            module.champs.reduce(
              (n, c) => n + (c.reference ? (revisionsTables[c.reference] ?? 0) : 0),
              0,
            )
          }
          offrirFormation={offrirFormation}
          commencerParCreation={creationFormation}
          {...(reprise && reprise.visite === coque.visite && !modeFormation
            ? { reprendre: { cible: reprise.f.cible } }
            : {})}
          {...(secondaire && etatWifi?.tables
            ? { equipe: { tables: etatWifi.tables, envoyer: secondaire.envoyer } }
            : {})}
        />
      );
      break;
    case "formation":
      contenu = (
        <EcranFormation
          modules={MODULES}
          magasin={magasin}
          apprenant={compte.nom_complet}
          pratiquer={pratiquer}
        />
      );
      break;
    case "aide":
      contenu = (
        <EcranAide
          modules={MODULES}
          numeroAssistance={numeroAffiche(numeroContactWhatsApp()) || WHATSAPP_EDITEUR}
          ouvrirModule={ouvrirModule}
          ouvrirFormation={() => allerA("formation")}
        />
      );
      break;
    case "journal":
      contenu = <Journal magasin={magasin} />;
      break;
    case "apropos":
      contenu = <APropos />;
      break;
    case "equipe":
      contenu = (
        <EcranEquipe
          equipe={principal}
          magasin={magasin}
          compte={compte}
          comptes={comptes}
          identite={identite}
          idCourt={idCourt}
          rechargerComptes={rechargerComptes}
          signalerConflits={signalerConflits}
          rafraichirComptages={() => void rafraichirComptages()}
        />
      );
      break;
    case "parametres":
      contenu = (
        <Parametres
          magasin={magasin}
          compte={compte}
          identite={identite}
          changerIdentite={setIdentite}
          telephone={format === "telephone"}
          rafraichirComptages={() => rafraichirComptages()}
        />
      );
      break;
  }

  return (
    <ContexteCoque.Provider value={canal}>
      <div data-genre-hote={hote().genre} data-ecran={coque.ecran}>
        {secondaire && etatWifi?.compte && (
          <BandeauWifi
            compte={etatWifi.compte}
            enLigne={etatWifi.enLigne}
            enAttente={etatWifi.enAttente}
            fileConservee={etatWifi.fileConservee}
            synchroniser={() => void secondaire.synchroniser()}
            deconnecter={() => verrouiller(RAISON_MANUELLE)}
          />
        )}
        <Coque
          format={format}
          paysage={estTelephonePaysage(fenetre)}
          clavierOuvert={clavier}
          compte={compte}
          droits={droits}
          appareilSecondaire={equipe.appareilSecondaire}
          modules={MODULES}
          ecran={coque.ecran}
          moduleId={coque.moduleId}
          vueModuleListe={coque.vueModule === "liste"}
          titrePrincipal={coque.ecran === "module" ? coque.titreVue : undefined}
          tiroirOuvert={coque.tiroirOuvert}
          plusOuvert={coque.plusOuvert}
          barreRepliee={coque.barreRepliee}
          theme={theme}
          modeFormation={modeFormation}
          basculerTiroir={() =>
            setCoque((k) => ({ ...k, tiroirOuvert: !k.tiroirOuvert, plusOuvert: false }))
          }
          basculerPlus={() =>
            setCoque((k) => ({ ...k, plusOuvert: !k.plusOuvert, tiroirOuvert: false }))
          }
          basculerBarre={() => setCoque((k) => ({ ...k, barreRepliee: !k.barreRepliee }))}
          basculerTheme={(fermer) => {
            changerTheme(themeInverse(theme));
            if (fermer) setCoque((k) => ({ ...k, tiroirOuvert: false, plusOuvert: false }));
          }}
          quitterFormation={quitterFormation}
          allerA={allerA}
          ouvrirModule={ouvrirModule}
          retour={demanderRetour}
          verrouiller={() => verrouiller(RAISON_MANUELLE)}
        >
          <div key={coque.visite}>{contenu}</div>
        </Coque>
        {conflits.length > 0 && (
          <ModaleConflitsSync
            conflits={conflits}
            magasin={magasin}
            utilisateur={compte.identifiant}
            resolveurWifi={secondaire && etatWifi?.compte ? secondaire : resolveurWifi}
            surResolu={(message) => {
              setConflits((file) => file.slice(1));
              if (message) principal.afficherMessage(message);
              void rafraichirComptages();
            }}
            reporter={() => setConflits([])}
          />
        )}
        {navigationEnAttente && (
          <ModaleModifications
            continuer={() => setNavigationEnAttente(null)}
            quitter={() => {
              const action = navigationEnAttente;
              setNavigationEnAttente(null);
              setCoque((k) => ({ ...k, modifsNonEnregistrees: false }));
              action();
            }}
          />
        )}
      </div>
    </ContexteCoque.Provider>
  );
}
