// The document side of a module workspace: the list and record-sheet
// orientations (stored as preferences), the document actions behind the
// workspace's buttons, and the A4 viewer they open. Everything a module shows
// comes from its definition.

import { useMemo, useState } from "preact/hooks";
import type { DefinitionModule, Valeurs } from "../modele/modele";
import { stockageLocal, type Stockage } from "../platform/stockage";
import {
  envoyerRecapitulatif,
  exporterDocument,
  exporterFicheVierge,
  imprimerDocument,
} from "./actions";
import { lirePreferences } from "./alignement";
import {
  composerFiche,
  composerListe,
  nomFichierDocument,
  nomFichierVisionneuse,
  sourceAlignement,
  titreEtat,
  titreSelection,
  type DescriptionDocument,
  type IdentiteDocument,
} from "./description";
import type { Orientation } from "./formats";
import { genererPdfBase64 } from "./moteurPdf";
import { choisirOrientation, lireOrientations } from "./orientation";
import { SelecteurOrientation } from "./SelecteurOrientation";
import { VisionneuseA4 } from "./VisionneuseA4";

/** The document operations behind the workspace's buttons. */
export interface ActionsDocumentsModule {
  apercuListe(enregistrements: readonly Valeurs[]): void;
  exporterSelection(enregistrements: readonly Valeurs[]): void;
  ficheVierge(): void;
  apercuFiche(enregistrement: Valeurs): void;
  imprimerFiche(enregistrement: Valeurs): void;
  exporterFiche(enregistrement: Valeurs): void;
  whatsapp(enregistrement: Valeurs): void;
  /** A document of its own (a statement, the aged balance, a letter) in the A4 viewer. */
  apercuDocument(composer: (identite: IdentiteDocument) => DescriptionDocument): void;
}

export interface OptionsDocumentsModule {
  module: DefinitionModule;
  /** The organisation identity in force, read at each request. */
  identite: () => Promise<IdentiteDocument>;
  /** Shows a message in the workspace's message bar. */
  signaler: (message: string) => void;
  stockage?: Stockage;
}

type Contenu =
  | { type: "liste"; enregistrements: readonly Valeurs[]; titre: string }
  | { type: "fiche"; enregistrement: Valeurs }
  | { type: "document"; composer: (identite: IdentiteDocument) => DescriptionDocument };

interface Ouvert {
  contenu: Contenu;
  identite: IdentiteDocument;
}

export function useDocumentsModule(o: OptionsDocumentsModule) {
  const { module } = o;
  const stockage = o.stockage ?? stockageLocal;
  const initiales = useMemo(() => lireOrientations(stockage), [module.id, stockage]);
  const [orientationListe, setOrientationListe] = useState<Orientation>(initiales.liste);
  const [orientationFiche, setOrientationFiche] = useState<Orientation>(initiales.fiche);
  const [listeChoisie, setListeChoisie] = useState(false);
  const [ouvertEtat, setOuvertEtat] = useState<Ouvert | null>(null);
  const [message, setMessage] = useState<string | undefined>(undefined);
  const ouvert = ouvertEtat;
  // Each opening of the viewer starts with an empty message line.
  const setOuvert = (o: Ouvert | null) => {
    setMessage(undefined);
    setOuvertEtat(o);
  };

  const signaler = (texte: string) => {
    setMessage(texte);
    o.signaler(texte);
  };

  const choisirListe = (orientation: Orientation) => {
    choisirOrientation("liste", orientation, stockage);
    setOrientationListe(orientation);
    setListeChoisie(true);
  };
  const choisirFiche = (orientation: Orientation) => {
    choisirOrientation("fiche", orientation, stockage);
    setOrientationFiche(orientation);
  };

  const decrire = (contenu: Contenu, identite: IdentiteDocument): DescriptionDocument =>
    contenu.type === "document"
      ? contenu.composer(identite)
      : contenu.type === "fiche"
        ? composerFiche(module, contenu.enregistrement, { identite, orientation: orientationFiche })
        : composerListe(module, contenu.enregistrements, {
            identite,
            orientation: orientationListe,
            titre: contenu.titre,
            alignement: sourceAlignement(lirePreferences(stockage, module.id)),
          });

  async function avecIdentite(faire: (identite: IdentiteDocument) => unknown) {
    try {
      await faire(await o.identite());
    } catch (erreur) {
      signaler(`Erreur export PDF : ${erreur instanceof Error ? erreur.message : String(erreur)}`);
    }
  }

  const exporter = (d: DescriptionDocument, ouvrirApres: boolean) =>
    exporterDocument(d, nomFichierDocument(module, d.orientation ?? "portrait"), ouvrirApres).then(
      (r) => signaler(r.message),
    );

  const actions: ActionsDocumentsModule = {
    apercuListe: (enregistrements) =>
      void avecIdentite((identite) =>
        setOuvert({
          contenu: {
            type: "liste",
            enregistrements: [...enregistrements],
            titre: titreEtat(module),
          },
          identite,
        }),
      ),
    exporterSelection: (enregistrements) =>
      void avecIdentite((identite) =>
        exporter(
          decrire(
            { type: "liste", enregistrements: [...enregistrements], titre: titreSelection(module) },
            identite,
          ),
          false,
        ),
      ),
    ficheVierge: () =>
      void avecIdentite(async (identite) => {
        const orientation = listeChoisie ? orientationListe : lireOrientations(stockage).vierge;
        signaler((await exporterFicheVierge(module, identite, orientation)).message);
      }),
    apercuFiche: (enregistrement) =>
      void avecIdentite((identite) =>
        setOuvert({ contenu: { type: "fiche", enregistrement }, identite }),
      ),
    imprimerFiche: (enregistrement) =>
      void avecIdentite((identite) =>
        signaler(imprimerDocument(decrire({ type: "fiche", enregistrement }, identite)).message),
      ),
    exporterFiche: (enregistrement) =>
      void avecIdentite((identite) =>
        exporter(decrire({ type: "fiche", enregistrement }, identite), false),
      ),
    apercuDocument: (composer) =>
      void avecIdentite((identite) =>
        setOuvert({ contenu: { type: "document", composer }, identite }),
      ),
    whatsapp: (enregistrement) =>
      void avecIdentite(async (identite) =>
        signaler((await envoyerRecapitulatif(module, enregistrement, identite)).message),
      ),
  };

  let visionneuse = null;
  if (ouvert) {
    const d = decrire(ouvert.contenu, ouvert.identite);
    const contenu = ouvert.contenu;
    const seul =
      contenu.type === "document"
        ? undefined
        : contenu.type === "fiche"
          ? contenu.enregistrement
          : contenu.enregistrements.length === 1
            ? contenu.enregistrements[0]
            : undefined;
    const orientation = d.orientation ?? "portrait";
    visionneuse = (
      <VisionneuseA4
        description={d}
        genererPdf={() => genererPdfBase64(d)}
        nomFichierPdf={nomFichierVisionneuse(module, orientation)}
        {...(contenu.type === "document"
          ? {}
          : { changerOrientation: contenu.type === "fiche" ? choisirFiche : choisirListe })}
        imprimer={() => signaler(imprimerDocument(d).message)}
        enregistrer={() => exporter(d, false)}
        externe={() => exporter(d, true)}
        partager={
          seul
            ? () =>
                envoyerRecapitulatif(module, seul, ouvert.identite).then((r) => signaler(r.message))
            : undefined
        }
        fermer={() => setOuvert(null)}
        message={message}
      />
    );
  }

  return {
    actions,
    visionneuse,
    orientationListe,
    orientationFiche,
    selecteurListe: (
      <SelecteurOrientation
        type="liste"
        valeur={orientationListe}
        choisir={choisirListe}
        prefixe="orientation-liste"
        compact
      />
    ),
    selecteurFiche: (
      <SelecteurOrientation
        type="fiche"
        valeur={orientationFiche}
        choisir={choisirFiche}
        prefixe="orientation-fiche"
        compact
      />
    ),
  };
}
