// The shell's navigation state and its moves: which screen and module are
// shown, the 40-entry history, the menus, the navigation held back by unsaved
// changes, and the back request in its fixed order. The browser's Back (and a
// phone's back gesture) is tied to the same request through historique.ts.

import { useEffect, useRef, useState } from "preact/hooks";
import type { Droits } from "../access/droits";
import type { VueModule } from "../contexte/contexte";
import { creerPileRetour } from "../contexte/pileRetour";
import { MODULES } from "../modele/definitions";
import { relierHistorique, type LienHistorique } from "./historique";
import {
  depiler,
  ecranAutorise,
  empiler,
  etapeRetour,
  type Ecran,
  type EntreeNavigation,
} from "./navigation";

export interface EtatCoque {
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

export const COQUE_INITIALE: EtatCoque = {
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

export const entreeCourante = (c: EtatCoque): EntreeNavigation =>
  c.ecran === "module" ? { ecran: "module", moduleId: c.moduleId } : { ecran: c.ecran };

export interface EntreesNavigation {
  /** Whether a session is open: the browser's history is tied only then. */
  ouvert: boolean;
  droits: Droits;
  appareilSecondaire: boolean;
  conflitsEnAttente: boolean;
  abandonnerConflits(): void;
  /** The dashboard shows counts read again each time it opens. */
  surAccueil(): void;
}

export function useNavigation(e: EntreesNavigation) {
  const [coque, setCoque] = useState<EtatCoque>(COQUE_INITIALE);
  const [navigationEnAttente, setNavigationEnAttente] = useState<(() => void) | null>(null);
  // Layers open over the current screen, most recent on top; the open date picker.
  const pileRetour = useRef(creerPileRetour());
  const calendriers = useRef(creerPileRetour());
  // The screens a Back left, most recent last: Forward opens them again. Any
  // other move to a screen forgets them, as a browser does.
  const suivants = useRef<EntreeNavigation[]>([]);

  // A form's unsaved changes as last reported, read at once: a Back or Forward
  // pressed right after a keystroke comes before the next render.
  const modifsSignalees = useRef(false);
  modifsSignalees.current = coque.modifsNonEnregistrees;
  const signalerModifications = (b: boolean) => {
    modifsSignalees.current = b;
    setCoque((k) => (k.modifsNonEnregistrees === b ? k : { ...k, modifsNonEnregistrees: b }));
  };

  const fermerMenus = () => setCoque((k) => ({ ...k, tiroirOuvert: false, plusOuvert: false }));

  /** Every navigation by menu, bar or button: held back while a module form has unsaved changes. */
  function proteger(action: () => void) {
    if (coque.ecran === "module" && modifsSignalees.current) {
      fermerMenus();
      setNavigationEnAttente(() => action);
    } else action();
  }

  const hautDePage = () => window.scrollTo?.({ top: 0 });

  function ouvrirModule(id: string) {
    proteger(() => {
      suivants.current = [];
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
    if (!ecranAutorise(ecran, e.droits, e.appareilSecondaire)) return;
    proteger(() => {
      suivants.current = [];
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
      if (ecran === "accueil") e.surAccueil();
    });
  }

  /** One back request; false when there was nothing left to go back to. */
  function demanderRetour(): boolean {
    const etape = etapeRetour({
      calendrierOuvert: calendriers.current.taille() > 0,
      navigationEnAttente: navigationEnAttente !== null,
      sauvegardeOuverte: false,
      conflitsEnAttente: e.conflitsEnAttente,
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
        e.abandonnerConflits();
        return true;
      case "fermer_menus":
        fermerMenus();
        return true;
      case "module_puis_historique": {
        if (pileRetour.current.traiter()) return true;
        const { historique, precedent } = depiler(coque.historique, entreeCourante(coque));
        if (!precedent) return false;
        suivants.current = [...suivants.current, entreeCourante(coque)];
        setCoque((k) => ({
          ...k,
          historique,
          ecran: precedent.ecran,
          moduleId: precedent.moduleId ?? k.moduleId,
          vueModule: "liste",
          modifsNonEnregistrees: false,
          visite: k.visite + 1,
        }));
        if (precedent.ecran === "accueil") e.surAccueil();
        return true;
      }
    }
  }

  /**
   * One forward request: the screen the last Back left opens again, asking
   * first when a form holds unsaved changes; false when there is none.
   */
  function demanderAvance(): boolean {
    const cible = suivants.current[suivants.current.length - 1];
    if (!cible || !ecranAutorise(cible.ecran, e.droits, e.appareilSecondaire)) return false;
    proteger(() => {
      suivants.current = suivants.current.slice(0, -1);
      setCoque((k) => ({
        ...k,
        historique: empiler(k.historique, entreeCourante(k), cible),
        ecran: cible.ecran,
        moduleId: cible.moduleId ?? k.moduleId,
        vueModule: "liste",
        modifsNonEnregistrees: false,
        tiroirOuvert: false,
        plusOuvert: false,
        visite: k.visite + 1,
      }));
      hautDePage();
      if (cible.ecran === "accueil") e.surAccueil();
    });
    return true;
  }

  // The browser's Back and Forward (and a phone's back gesture) go through the same requests.
  const courants = useRef({ demanderRetour, demanderAvance });
  courants.current = { demanderRetour, demanderAvance };
  const lienHistorique = useRef<LienHistorique | null>(null);
  useEffect(() => {
    if (!e.ouvert) return;
    suivants.current = [];
    const lien = relierHistorique(window.history, window, {
      retour: () => courants.current.demanderRetour(),
      avancer: () => courants.current.demanderAvance(),
      peutAvancer: () => suivants.current.length > 0,
    });
    lienHistorique.current = lien;
    return () => {
      lien.delier();
      lienHistorique.current = null;
    };
  }, [e.ouvert]);
  useEffect(
    () => lienHistorique.current?.rearmer(),
    [coque.visite, coque.ecran, coque.vueModule, coque.tiroirOuvert, coque.plusOuvert],
  );

  return {
    coque,
    setCoque,
    signalerModifications,
    navigationEnAttente,
    setNavigationEnAttente,
    fermerMenus,
    proteger,
    ouvrirModule,
    allerA,
    demanderRetour,
    demanderAvance,
    /** A layer opening over the screen: Back must be captured again. */
    rearmerHistorique: () => lienHistorique.current?.rearmer(),
    pileRetour,
    calendriers,
  };
}
