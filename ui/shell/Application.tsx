// The application root: it owns, for as long as the window is open, the open
// account and the lock, the identity in memory, the shell state with its
// history, the conflict queue and the team status. Screens get what they need
// as props or through the shell context.

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { creerSel, hacherSecret, lireComptes, type Compte } from "../access/comptes";
import { droitsDuRole } from "../access/droits";
import {
  ecrireMarqueurSession,
  effacerMarqueurSession,
  etatDeDemarrage,
  lireMarqueurSession,
  RAISON_ARRIERE_PLAN,
  RAISON_INACTIVITE,
  RAISON_MANUELLE,
} from "../access/verrou";
import { ClientSecondaire, type EtatSecondaire, type ReponseConnexion } from "../team/secondaire";
import { deciderDemarrage } from "../team/demarrage";
import {
  libelleAppareil,
  MESSAGE_ARRIERE_PLAN,
  MESSAGE_DECONNECTE,
  MESSAGE_INACTIVITE,
  PERIODE_SYNCHRONISATION_MS,
} from "../team/sessionEquipe";
import { serviceCrypto } from "../platform/crypto";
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
import { usePrincipal } from "../team/usePrincipal";
import { estTelephonePaysage, formatDeFenetre } from "../contexte/affichage";
import { ContexteCoque, type CanalCoque } from "../contexte/contexte";
import { chargeable } from "../contexte/chargeable";
import { lireFormulaireOuvert, type FormulaireOuvert } from "../espace/reprise";
import { TEXTE_CHARGEMENT } from "./identiteApplication";
import {
  appliquerVariables,
  enregistrerPreferencesAffichage,
  lirePreferencesAffichage,
} from "./preferencesAffichage";
import { enregistrerTheme, themeAppareil, themeDuCompte, themeInverse, type Theme } from "./theme";
import {
  compteDuSecondaire,
  donneesDesTables,
  lireDonneesTableau,
  type DonneesTableau,
} from "./comptages";
import { TABLES_VIDES } from "../modele/tableauDeBord";
import { useFenetreApplication } from "./fenetreApplication";
import { useNavigation } from "./useNavigation";
import { useVerrouAutomatique } from "./verrouAutomatique";

export { TEXTE_CHARGEMENT };

// What comes after the join screen (or the lock screen) is read in chunks of
// its own, so that a phone loads only the join screen before showing it.
const Coque = chargeable(() => import("./Coque").then((m) => m.Coque));
const EcranCourant = chargeable(() => import("./EcranCourant").then((m) => m.EcranCourant));
const BandeauWifi = chargeable(() => import("./BandeauWifi").then((m) => m.BandeauWifi));
const PremierDemarrage = chargeable(() =>
  import("./PremierDemarrage").then((m) => m.PremierDemarrage),
);
const Deverrouillage = chargeable(() => import("./Deverrouillage").then((m) => m.Deverrouillage));
const ModaleConflitsSync = chargeable(() =>
  import("../sync/ModaleConflitsSync").then((m) => m.ModaleConflitsSync),
);
const ModaleModifications = chargeable(() =>
  import("./ModaleModifications").then((m) => m.ModaleModifications),
);
/** Read once the first screen is up, so that the workspace opens without a wait. */
const APRES_PREMIER_ECRAN = [Coque, EcranCourant, BandeauWifi];

type Phase = "chargement" | "premier_demarrage" | "verrouille" | "rejoindre" | "ouvert";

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
  const [donnees, setDonnees] = useState<DonneesTableau>({ comptages: {}, tables: TABLES_VIDES });
  const [idCourt, setIdCourt] = useState("");
  const [theme, setTheme] = useState<Theme>(() => themeAppareil(stockageLocal));
  const { fenetre, clavier } = useFenetreApplication();
  const [modeFormation, setModeFormation] = useState(false);
  // Practice asked from a form: the training workspace opens on a new form, once.
  const [creationFormation, setCreationFormation] = useState(false);
  // The form a reload interrupted: the workspace opens it again, once.
  const [reprise, setReprise] = useState<{ f: FormulaireOuvert; visite: number } | null>(null);
  // The form a lock interrupted: the same account unlocking finds it again.
  const formulaireVerrouille = useRef<{ f: FormulaireOuvert; compte: string } | null>(null);
  // The conflict queue: sync packages and refused Wi-Fi changes append to it.
  const [conflits, setConflits] = useState<Conflit[]>([]);
  const [revisionsTables, setRevisionsTables] = useState<Record<string, number>>({});
  // A secondary device: its client, its data copy and the join screen's inputs.
  const [secondaire, setSecondaire] = useState<ClientSecondaire | null>(null);
  const [etatWifi, setEtatWifi] = useState<EtatSecondaire | null>(null);
  const [rejoindre, setRejoindre] = useState({ invite: "", structureNom: "", message: "" });
  const equipe = { appareilSecondaire: secondaire !== null };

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

  const secondaireCourant = useRef<ClientSecondaire | null>(null);
  secondaireCourant.current = secondaire;
  const droits = useMemo(() => droitsDuRole(compte?.role), [compte]);
  const nav = useNavigation({
    ouvert: phase === "ouvert",
    droits,
    appareilSecondaire: equipe.appareilSecondaire,
    conflitsEnAttente: conflits.length > 0,
    abandonnerConflits: () => setConflits([]),
    surAccueil: () => void rafraichirComptages(),
  });
  const { coque, setCoque, navigationEnAttente, setNavigationEnAttente, proteger } = nav;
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
      setDonnees(await lireDonneesTableau(m));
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
        setDonnees(donneesDesTables(e.tables));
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
    if (!(await reprendreSession(client))) setPhase("rejoindre");
    return true;
  }

  /**
   * Tries the stored token: the session opens when the server still accepts
   * it; otherwise the join screen gets the message. Answers whether it opened.
   */
  async function reprendreSession(client: ClientSecondaire): Promise<boolean> {
    const reprise = await client.reprendre();
    if (reprise.ok) {
      const e = client.lireEtat();
      if (e.compte) {
        ouvrirSession(compteDuSecondaire(e.compte));
        return true;
      }
      return false;
    }
    if (reprise.message) setRejoindre((r) => ({ ...r, message: reprise.message }));
    return false;
  }

  // A token the server did not revoke (the principal out of reach or failing
  // at start-up) stays: the join screen tries it again every cycle, one try at
  // a time, until the session opens or the server ends it.
  const repriseEnCours = useRef(false);
  useEffect(() => {
    if (phase !== "rejoindre" || !secondaire) return;
    const minuterie = window.setInterval(() => {
      if (repriseEnCours.current || secondaire.jetonStocke === null || secondaire.connecte) return;
      repriseEnCours.current = true;
      void reprendreSession(secondaire).finally(() => (repriseEnCours.current = false));
    }, PERIODE_SYNCHRONISATION_MS);
    return () => window.clearInterval(minuterie);
  }, [phase, secondaire]);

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

  // The shell opens once its chunks are read, never as an empty frame.
  const [coquePrete, setCoquePrete] = useState(() =>
    APRES_PREMIER_ECRAN.every((c) => c.estCharge()),
  );
  const premierEcran = phase !== "chargement";
  useEffect(() => {
    if (!premierEcran) return;
    // a chunk that cannot be read now shows its message and "Réessayer" in the shell
    void Promise.allSettled(APRES_PREMIER_ECRAN.map((c) => c.precharger())).then(() =>
      setCoquePrete(true),
    );
  }, [premierEcran]);
  useVerrouAutomatique(phase === "ouvert", secondaire !== null, compte?.id, (r) => verrouiller(r));

  async function rafraichirComptages(m: Magasin | null = magasin) {
    if (!m) return;
    if (secondaireCourant.current) {
      setDonnees(donneesDesTables(secondaireCourant.current.lireEtat().tables));
      return;
    }
    try {
      setDonnees(await lireDonneesTableau(m));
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
    const f = formulaireAReprendre();
    formulaireVerrouille.current = f && compte ? { f, compte: compte.id } : null;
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

  /** Training mode on, then the module's workspace (from the training screen). */
  function pratiquer(id: string) {
    setModeFormation(true);
    nav.ouvrirModule(id);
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

  const canal: CanalCoque = useMemo(
    () => ({
      signalerModifications: nav.signalerModifications,
      signalerVue: (vue, titre) => setCoque((k) => ({ ...k, vueModule: vue, titreVue: titre })),
      signalerDonneesModifiees: () => {
        void rafraichirComptages();
        signalerPrincipal.current();
      },
      empilerRetour: (g) => {
        nav.rearmerHistorique();
        return nav.pileRetour.current.empiler(g);
      },
      surCalendrier: (fermer) => nav.calendriers.current.empiler(fermer),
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
        <Deverrouillage
          comptes={comptes}
          raison={raison}
          surOuvert={(c) => {
            const v = formulaireVerrouille.current;
            formulaireVerrouille.current = null;
            ouvrirSession(c, v && v.compte === c.id ? v.f : null);
          }}
        />
      </div>
    );
  }

  if (!coquePrete) {
    return (
      <div class="chargement" role="status" data-genre-hote={hote().genre}>
        {TEXTE_CHARGEMENT}
      </div>
    );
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
            alerteFile={etatWifi.alerteFile}
            alerteLecture={etatWifi.alerteLecture}
            alerteRefus={etatWifi.alerteRefus}
            fermerRefus={() => secondaire.fermerRefus()}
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
          allerA={nav.allerA}
          ouvrirModule={nav.ouvrirModule}
          retour={nav.demanderRetour}
          verrouiller={() => verrouiller(RAISON_MANUELLE)}
        >
          <div key={coque.visite}>
            <EcranCourant
              ecran={coque.ecran}
              moduleId={coque.moduleId}
              visite={coque.visite}
              magasin={magasin}
              compte={compte}
              comptes={comptes}
              droits={droits}
              identite={identite}
              changerIdentite={setIdentite}
              telephone={format === "telephone"}
              comptages={donnees.comptages}
              tablesTableau={donnees.tables}
              idCourt={idCourt}
              secondaire={secondaire}
              etatWifi={etatWifi}
              principal={principal}
              modeFormation={modeFormation}
              creationFormation={creationFormation}
              reprise={reprise}
              revisionsTables={revisionsTables}
              {...(chargerExemples ? { chargerExemples } : {})}
              rafraichirComptages={() => rafraichirComptages()}
              rechargerComptes={rechargerComptes}
              signalerConflits={signalerConflits}
              ouvrirModule={nav.ouvrirModule}
              allerA={nav.allerA}
              pratiquer={pratiquer}
              offrirFormation={offrirFormation}
            />
          </div>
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
            surActualise={(conflit) => setConflits((file) => [conflit, ...file.slice(1)])}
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
