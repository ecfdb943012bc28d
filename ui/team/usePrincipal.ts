// The principal device's team state as the application root holds it: the
// server status, the invitation list and the one on display, the team message
// bar, and the pull cycle every two seconds while the server runs.

import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { lireInvitations, type Invitation } from "../access/invitations";
import { hote } from "../platform/host";
import type { Identite } from "../store/identite";
import type { Magasin } from "../store/magasin";
import type { Conflit } from "../sync/conflits";
import type { Coordinateur } from "./principal";
import {
  operationsHote,
  PERIODE_TIRAGE_MS,
  statutParDefaut,
  type OperationsServeur,
  type StatutServeur,
} from "./serveurEquipe";

/** The coordinator's code, read once by a principal (a phone never needs it). */
let coordination: Promise<typeof import("./principal")> | null = null;
const chargerCoordination = () => (coordination ??= import("./principal"));

export interface OptionsPrincipal {
  magasin: Magasin | null;
  /** False on a secondary device: nothing here runs there. */
  principal: boolean;
  identite: Identite;
  /** Changes from phones were applied to these tables: counts and open lists are refreshed. */
  surDonnees(tables: ReadonlySet<string>): void;
  /** Accounts were written from the server: the list is read again. */
  surComptes(): void;
  /** Received changes wait on the user's choice (at start, the ones kept from before). */
  surConflits(liste: Conflit[]): void;
  /** Replaced in tests. */
  operations?: OperationsServeur;
}

export interface EquipePrincipal {
  operations: OperationsServeur;
  coordinateur: Coordinateur | null;
  statut: StatutServeur;
  changerStatut(s: StatutServeur | ((s: StatutServeur) => StatutServeur)): void;
  invitations: Invitation[];
  changerInvitations(l: Invitation[]): void;
  invitationAffichee: Invitation | null;
  afficherInvitation(i: Invitation | null): void;
  message: string;
  afficherMessage(m: string): void;
  /** Publishes at once while the server runs (failures are silent: the next cycle retries). */
  publier(): Promise<void>;
  /** Publishes, then runs one pull cycle. */
  publierPuisTirer(): Promise<void>;
  /**
   * Something in the snapshot changed outside the journal (import, local
   * edit): a cycle follows; `remplacer` when records were written without
   * audit entries, so that it publishes everything.
   */
  signalerModification(remplacer?: boolean): void;
}

export function usePrincipal(o: OptionsPrincipal): EquipePrincipal {
  const operations = useMemo(
    () =>
      o.operations ??
      operationsHote(hote(), typeof window === "undefined" ? "" : window.location.origin),
    [],
  );
  const [statut, changerStatut] = useState<StatutServeur>(statutParDefaut);
  const [invitations, changerInvitations] = useState<Invitation[]>([]);
  const [invitationAffichee, afficherInvitation] = useState<Invitation | null>(null);
  const [message, afficherMessage] = useState("");
  const memoire = useRef({ identite: o.identite, invitations: [] as readonly Invitation[] });
  memoire.current = { identite: o.identite, invitations };
  const rappels = useRef(o);
  rappels.current = o;

  // Created once its code is read; a change signalled before waits for it.
  const [coordinateur, changerCoordinateur] = useState<Coordinateur | null>(null);
  const signalEnAttente = useRef<boolean | null>(null);
  useEffect(() => {
    changerCoordinateur(null);
    if (!o.magasin || !o.principal) return;
    const magasin = o.magasin;
    let vivant = true;
    void chargerCoordination().then(({ creerCoordinateur, lireConflitsRecus }) => {
      if (!vivant) return;
      const c = creerCoordinateur({
        magasin,
        operations,
        memoire: () => memoire.current,
        evenements: {
          donneesAppliquees: (tables) => rappels.current.surDonnees(tables),
          comptesModifies: () => rappels.current.surComptes(),
          invitationsModifiees: changerInvitations,
          ecartees: afficherMessage,
          enAttente: afficherMessage,
          conflits: (l) => rappels.current.surConflits(l),
          statut: (maj) =>
            changerStatut((s) => ({
              ...s,
              sessions: maj.sessions ?? s.sessions,
              revision: maj.revision ?? s.revision,
            })),
        },
      });
      changerCoordinateur(c);
      // At start: the stored invitations, and the server status asked once.
      lireInvitations(magasin).then(
        (l) => l && changerInvitations(l),
        () => undefined,
      );
      lireConflitsRecus(magasin).then(
        (l) => l.length > 0 && rappels.current.surConflits(l),
        () => undefined,
      );
      const remplacer = signalEnAttente.current;
      signalEnAttente.current = null;
      if (remplacer !== null) c.signalerModification(remplacer);
      if (operations.natif) {
        // what the server accepted in an earlier run (sharing started or not)
        // is taken now, after what was pulled before the window last closed
        void c.cycle();
        void operations.etat().then(changerStatut);
      } else void c.appliquerEnAttente();
    });
    return () => {
      vivant = false;
    };
  }, [o.magasin, o.principal]);

  // The pull cycle, while the server runs.
  useEffect(() => {
    if (!coordinateur || !statut.actif || !operations.natif) return;
    // every 2 s from the previous start; a cycle that ran longer is followed at once
    let arrete = false;
    let minuterie: ReturnType<typeof setTimeout>;
    const tour = async () => {
      const debut = Date.now();
      await coordinateur.cycle();
      if (!arrete)
        minuterie = setTimeout(tour, Math.max(0, PERIODE_TIRAGE_MS - (Date.now() - debut)));
    };
    minuterie = setTimeout(tour, PERIODE_TIRAGE_MS);
    return () => {
      arrete = true;
      clearTimeout(minuterie);
    };
  }, [coordinateur, statut.actif]);

  const actif = statut.actif && operations.natif;
  async function publier() {
    if (!actif || !coordinateur) return;
    await coordinateur.publier(true).catch(() => undefined);
  }

  return {
    operations,
    coordinateur,
    statut,
    changerStatut,
    invitations,
    changerInvitations,
    invitationAffichee,
    afficherInvitation,
    message,
    afficherMessage,
    publier,
    async publierPuisTirer() {
      await publier();
      if (actif && coordinateur) await coordinateur.cycle();
    },
    signalerModification(remplacer = false) {
      if (!coordinateur) {
        if (o.magasin && o.principal)
          signalEnAttente.current = remplacer || !!signalEnAttente.current;
        return;
      }
      coordinateur.signalerModification(remplacer);
      if (actif) void coordinateur.cycle();
    },
  };
}
