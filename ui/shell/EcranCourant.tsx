// The screen the shell shows in its content area: one component per screen,
// each given what it needs from the root.

import type { ComponentProps } from "preact";
import type { TablesTableau } from "../modele/tableauDeBord";
import type { Compte } from "../access/comptes";
import type { Droits } from "../access/droits";
import type { FormulaireOuvert } from "../espace/reprise";
import { MODULES, MODULES_SUIVI } from "../modele/definitions";
import { moduleDeLOrganisme } from "../modele/echeances";
import type { Identite } from "../store/identite";
import type { Magasin } from "../store/magasin";
import type { Conflit } from "../sync/conflits";
import type { ClientSecondaire, EtatSecondaire } from "../team/secondaire";
import type { usePrincipal } from "../team/usePrincipal";
import type { Ecran } from "./navigation";
import { TableauDeBord } from "./TableauDeBord";
import { chargeable } from "../contexte/chargeable";

// Every screen but the dashboard comes in a chunk of its own, read when first shown.
const EspaceModule = chargeable(() => import("../espace/EspaceModule").then((m) => m.EspaceModule));
const EcranFormation = chargeable(() =>
  import("../training/EcranFormation").then((m) => m.EcranFormation),
);
const EcranAide = chargeable(() =>
  Promise.all([
    import("../training/EcranAide"),
    import("../documents/sorties"),
    import("../modele/editeur"),
  ]).then(([{ EcranAide }, { numeroContactWhatsApp }, { numeroAffiche, WHATSAPP_EDITEUR }]) => {
    // the support number as the settings left it, read with the screen
    const AideAvecNumero = (p: Omit<ComponentProps<typeof EcranAide>, "numeroAssistance">) => (
      <EcranAide
        {...p}
        numeroAssistance={numeroAffiche(numeroContactWhatsApp()) || WHATSAPP_EDITEUR}
      />
    );
    return AideAvecNumero;
  }),
);
const Journal = chargeable(() => import("./Journal").then((m) => m.Journal));
const APropos = chargeable(() => import("./APropos").then((m) => m.APropos));
const EcranEquipe = chargeable(() => import("../team/EcranEquipe").then((m) => m.EcranEquipe));
const Parametres = chargeable(() => import("./Parametres").then((m) => m.Parametres));

export interface PropsEcranCourant {
  ecran: Ecran;
  moduleId: string;
  /** The shell's navigation count: a form interrupted by a reload reopens on its own visit only. */
  visite: number;
  magasin: Magasin;
  compte: Compte;
  comptes: Compte[];
  droits: Droits;
  identite: Identite;
  changerIdentite(i: Identite): void;
  telephone: boolean;
  comptages: Record<string, number>;
  tablesTableau: TablesTableau;
  idCourt: string;
  secondaire: ClientSecondaire | null;
  etatWifi: EtatSecondaire | null;
  principal: ReturnType<typeof usePrincipal>;
  modeFormation: boolean;
  creationFormation: boolean;
  reprise: { f: FormulaireOuvert; visite: number } | null;
  revisionsTables: Record<string, number>;
  chargerExemples?: (magasin: Magasin, utilisateur: string) => Promise<number>;
  rafraichirComptages(): Promise<void>;
  rechargerComptes(): Promise<void>;
  signalerConflits(l: readonly Conflit[]): void;
  ouvrirModule(id: string): void;
  allerA(ecran: Ecran): void;
  pratiquer(id: string): void;
  offrirFormation(): void;
}

export function EcranCourant(p: PropsEcranCourant) {
  const { magasin, compte } = p;
  const appareilSecondaire = p.secondaire !== null;
  // The module as the organisation's VAT regime and payment delay show it.
  const module = moduleDeLOrganisme(
    MODULES_SUIVI.find((m) => m.id === p.moduleId) ?? MODULES_SUIVI[0]!,
    p.identite,
  );
  switch (p.ecran) {
    case "accueil":
      return (
        <TableauDeBord
          identite={p.identite}
          compte={compte}
          telephone={p.telephone}
          modules={MODULES}
          comptages={p.comptages}
          tablesTableau={p.tablesTableau}
          appareilSecondaire={appareilSecondaire}
          enLigne={p.etatWifi?.enLigne ?? false}
          idCourt={p.idCourt}
          chargerExemples={
            p.chargerExemples && p.droits.peutEcrire && !appareilSecondaire
              ? async () => {
                  await p.chargerExemples!(magasin, compte.identifiant);
                  await p.rafraichirComptages();
                }
              : undefined
          }
          ouvrirModule={p.ouvrirModule}
          ouvrirAide={() => p.allerA("aide")}
        />
      );
    case "module":
      return (
        <EspaceModule
          module={module}
          magasin={magasin}
          utilisateur={compte.identifiant}
          role={compte.role}
          devise={p.identite.devise}
          {...(p.identite.joursOuvres ? { joursOuvres: p.identite.joursOuvres } : {})}
          formation={p.modeFormation}
          revisionDonnees={
            (p.revisionsTables[module.table] ?? 0) +
            module.champs.reduce(
              (n, c) => n + (c.reference ? (p.revisionsTables[c.reference] ?? 0) : 0),
              0,
            )
          }
          offrirFormation={p.offrirFormation}
          commencerParCreation={p.creationFormation}
          {...(p.reprise && p.reprise.visite === p.visite && !p.modeFormation
            ? { reprendre: { cible: p.reprise.f.cible } }
            : {})}
          {...(p.secondaire && p.etatWifi?.tables
            ? {
                equipe: {
                  tables: p.etatWifi.tables,
                  envoyer: p.secondaire.envoyer,
                  enAttente: p.etatWifi.enAttente,
                  ...(p.etatWifi.codesRetires ? { codesRetires: p.etatWifi.codesRetires } : {}),
                },
              }
            : {})}
        />
      );
    case "formation":
      return (
        <EcranFormation
          modules={MODULES}
          magasin={magasin}
          apprenant={compte.nom_complet}
          pratiquer={p.pratiquer}
        />
      );
    case "aide":
      return (
        <EcranAide
          modules={MODULES}
          ouvrirModule={p.ouvrirModule}
          ouvrirFormation={() => p.allerA("formation")}
        />
      );
    case "journal":
      return <Journal magasin={magasin} />;
    case "apropos":
      return <APropos />;
    case "equipe":
      return (
        <EcranEquipe
          equipe={p.principal}
          magasin={magasin}
          compte={compte}
          comptes={p.comptes}
          identite={p.identite}
          idCourt={p.idCourt}
          rechargerComptes={p.rechargerComptes}
          signalerConflits={p.signalerConflits}
          rafraichirComptages={() => void p.rafraichirComptages()}
        />
      );
    case "parametres":
      return (
        <Parametres
          magasin={magasin}
          compte={compte}
          identite={p.identite}
          changerIdentite={p.changerIdentite}
          telephone={p.telephone}
          rafraichirComptages={() => p.rafraichirComptages()}
        />
      );
  }
}
