// The on-screen A4 viewer: a modal dialog that draws a document description as
// A4 sheets at their true proportions, with zoom, pages, orientation, print,
// save, share and an optional external opening. The arithmetic lives in
// visionneuse.ts; this component only draws and forwards actions.

import { useModale } from "../contexte/modale";
import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { useCoque } from "../contexte/contexte";
import { MARGES_ECRAN } from "./alignement";
import type { DescriptionDocument, Triple } from "./description";
import {
  libelleCourt,
  libelleFormat,
  libelleLong,
  taillePapier,
  type Orientation,
} from "./formats";
import {
  fonctionSignataire,
  imageActive,
  ligneFaitA,
  lignesNonVides,
  nomSignataire,
} from "./miseEnPagePdf";
import { sourceImage } from "./pageImpression";
import { partagerFichier } from "./sorties";
import {
  nomPartageParDefaut,
  pageBornee,
  paginer,
  tailleCadre,
  tailleFeuille,
  texteStatut,
  texteZoom,
  zoomAjuste,
  zoomApresAjustement,
  zoomDoubleTouche,
  zoomPas,
  type ActionEnCours,
  type ModeZoom,
} from "./visionneuse";
import "./documents.css";

type Action = () => unknown;

export interface ProprietesVisionneuse {
  description: DescriptionDocument;
  /** The PDF of the document, as base64 (used to share it when no share action is given). */
  genererPdf?: () => Promise<string>;
  /** File name of the shared PDF. */
  nomFichierPdf?: string;
  changerOrientation?: (orientation: Orientation) => void;
  imprimer?: Action;
  /** Saves the PDF without opening it. */
  enregistrer?: Action;
  /** Saves the PDF and opens it in an external application. */
  externe?: Action;
  partager?: Action;
  fermer: () => void;
  /** The owner's latest status message. */
  message?: string;
}

const ORIENTATIONS: readonly Orientation[] = ["portrait", "landscape"];

function styleCellule(triple: Triple | undefined, h: string | undefined, densite: string) {
  const pad = (triple?.pad ?? densite) as keyof typeof MARGES_ECRAN;
  return {
    textAlign: triple?.h ?? h ?? "left",
    verticalAlign: triple?.v ?? "middle",
    padding: MARGES_ECRAN[pad] ?? MARGES_ECRAN.normal,
  };
}

export function VisionneuseA4(p: ProprietesVisionneuse) {
  const d = p.description;
  const orientation: Orientation = d.orientation ?? "portrait";
  const feuille = tailleFeuille(orientation);
  const pages = paginer(d.lignes, orientation);
  const [page, setPage] = useState(1);
  const [mode, setMode] = useState<ModeZoom>("width");
  const [zoom, setZoom] = useState(1);
  const [pleinEcran, setPleinEcran] = useState(false);
  const [action, setAction] = useState<ActionEnCours>(null);
  const [resultatPartage, setResultatPartage] = useState<string | null>(null);
  const [scene, setScene] = useState({ largeur: 0, hauteur: 0 });
  const [hauteurContenu, setHauteurContenu] = useState(0);
  const refScene = useRef<HTMLDivElement>(null);
  const refFeuille = useRef<HTMLDivElement>(null);
  const fermer = useRef(p.fermer);
  fermer.current = p.fermer;
  const coque = useCoque();

  const numero = pageBornee(page, pages.length);
  const derniere = numero === pages.length;
  const lignesPage = pages[numero - 1] ?? [];
  const premiereLigne = (numero - 1) * (pages[0]?.length ?? 0);

  // A modal dialog (Escape, Tab kept inside, the focus back to the opener);
  // the shell's back request closes it too.
  const refBoite = useRef<HTMLDivElement>(null);
  useModale(refBoite, () => fermer.current());
  useLayoutEffect(() => coque.empilerRetour(() => fermer.current()), [coque]);

  // A new orientation or title starts again at page 1, fitted to the width.
  useEffect(() => {
    setPage(1);
    setMode("width");
  }, [orientation, d.titre]);

  // The stage size, followed through resizes of the stage and of the window.
  useLayoutEffect(() => {
    const element = refScene.current;
    if (!element) return;
    const mesurer = () => setScene({ largeur: element.clientWidth, hauteur: element.clientHeight });
    mesurer();
    const observateur =
      typeof ResizeObserver === "function" ? new ResizeObserver(mesurer) : undefined;
    observateur?.observe(element);
    window.addEventListener("resize", mesurer);
    return () => {
      observateur?.disconnect();
      window.removeEventListener("resize", mesurer);
    };
  }, [pleinEcran]);

  useLayoutEffect(() => {
    setHauteurContenu(refFeuille.current?.scrollHeight ?? 0);
  });

  useLayoutEffect(() => {
    if (mode === "manual" || scene.largeur === 0) return;
    const ajuste = zoomAjuste(mode, scene, feuille, hauteurContenu);
    setZoom((actuel) => zoomApresAjustement(actuel, ajuste));
  }, [
    mode,
    scene.largeur,
    scene.hauteur,
    feuille.largeur,
    feuille.hauteur,
    hauteurContenu,
    numero,
  ]);

  async function lancer(type: Exclude<ActionEnCours, null>, faire: () => unknown) {
    setResultatPartage(null);
    setAction(type);
    try {
      await faire();
    } finally {
      setAction(null);
    }
  }

  async function partager() {
    setResultatPartage(null);
    if (p.partager) {
      await lancer("partage", p.partager);
      return;
    }
    if (!p.genererPdf) return;
    setAction("partage");
    let texte: string;
    try {
      const base64 = await p.genererPdf();
      const nom = p.nomFichierPdf || nomPartageParDefaut(orientation);
      texte = (await partagerFichier(nom, "application/pdf", base64, d.titre)).message;
    } catch {
      texte = "Partage PDF impossible.";
    }
    setAction(null);
    setResultatPartage(texte);
  }

  const court = libelleCourt(orientation);
  const statut = texteStatut(action, court, resultatPartage, p.message);
  const cadre = tailleCadre(
    { largeur: feuille.largeur, hauteur: Math.max(feuille.hauteur, hauteurContenu) },
    zoom,
  );
  const s = d.structure;
  const logo = sourceImage(imageActive(s.afficherLogo, s.logoDataUrl));
  const signature = sourceImage(imageActive(s.apposerSignature, s.signatureDataUrl));
  const cachet = sourceImage(imageActive(s.apposerCachet, s.cachetDataUrl));
  const densite = d.densiteTableau ?? "normal";
  const estFiche = d.typeDocument === "fiche";
  const format = libelleFormat(orientation);
  const nom = nomSignataire(d);

  return (
    <div class="doc-voile">
      <div
        ref={refBoite}
        class={`doc-visionneuse${pleinEcran ? " plein-ecran" : ""}`}
        role="dialog"
        aria-modal="true"
        aria-label={`Visualiseur PDF A4 : ${d.titre}`}
        data-testid="visualiseur-a4-interne"
        data-pdf-source="a4-proportionnel"
      >
        <div class="doc-barre doc-barre-haut">
          <button
            type="button"
            class="doc-bouton"
            aria-label="Retour à l'écran précédent"
            onClick={p.fermer}
          >
            Retour
          </button>
          <h2 class="doc-titre">{d.titre}</h2>
          <button
            type="button"
            class="doc-bouton"
            data-focus-initial
            aria-label="Fermer le visualiseur documentaire"
            onClick={p.fermer}
          >
            Fermer
          </button>
        </div>

        <div class="doc-barre doc-barre-zoom">
          <div class="doc-groupe" role="radiogroup" aria-label="Orientation A4">
            {ORIENTATIONS.map((o) => (
              <button
                key={o}
                type="button"
                role="radio"
                aria-checked={o === orientation}
                class={`doc-bouton${o === orientation ? " actif" : ""}`}
                disabled={!p.changerOrientation}
                onClick={() => o !== orientation && p.changerOrientation?.(o)}
              >
                {libelleCourt(o)}
              </button>
            ))}
          </div>
          <div class="doc-groupe">
            <button
              type="button"
              class="doc-bouton"
              aria-label="Zoom arrière"
              onClick={() => {
                setMode("manual");
                setZoom((z) => zoomPas(z, -1));
              }}
            >
              −
            </button>
            <span class="doc-zoom" data-testid="visualiseur-zoom">
              {texteZoom(zoom)}
            </span>
            <button
              type="button"
              class="doc-bouton"
              aria-label="Zoom avant"
              onClick={() => {
                setMode("manual");
                setZoom((z) => zoomPas(z, 1));
              }}
            >
              +
            </button>
            <button
              type="button"
              class={`doc-bouton${mode === "width" ? " actif" : ""}`}
              title="Ajuster à la largeur"
              onClick={() => setMode("width")}
            >
              Largeur
            </button>
            <button
              type="button"
              class={`doc-bouton${mode === "page" ? " actif" : ""}`}
              title="Ajuster à la page entière"
              onClick={() => setMode("page")}
            >
              Page
            </button>
            <button
              type="button"
              class="doc-bouton doc-plein-ecran"
              aria-pressed={pleinEcran}
              onClick={() => setPleinEcran((v) => !v)}
            >
              {pleinEcran ? "Réduire" : "Plein écran"}
            </button>
          </div>
          <div class="doc-groupe">
            <button
              type="button"
              class="doc-bouton"
              disabled={numero <= 1}
              onClick={() => setPage(numero - 1)}
            >
              Préc.
            </button>
            <span class="doc-page" data-testid="visualiseur-page">
              Page {numero} / {pages.length}
            </span>
            <button
              type="button"
              class="doc-bouton"
              disabled={derniere}
              onClick={() => setPage(numero + 1)}
            >
              Suiv.
            </button>
          </div>
        </div>

        <div
          class="doc-scene"
          ref={refScene}
          tabIndex={0}
          role="region"
          aria-label={`Page ${numero} sur ${pages.length}`}
          title="Double-touchez la page pour passer de la largeur à la taille réelle"
          onDblClick={() => {
            const suite = zoomDoubleTouche(mode, zoom);
            setMode(suite.mode);
            setZoom(suite.zoom);
          }}
        >
          <div
            class="doc-cadre"
            style={{ width: `${cadre.largeur}px`, height: `${cadre.hauteur}px` }}
          >
            <div
              class="doc-feuille"
              ref={refFeuille}
              style={{
                width: `${feuille.largeur}px`,
                minHeight: `${feuille.hauteur}px`,
                transform: `scale(${zoom})`,
              }}
            >
              <div class="doc-f-bandeau" />
              <div class="doc-f-entete">
                <div>
                  <div class="doc-f-organisme">{s.nomOrganisme}</div>
                  {(s.niveaux ?? []).map((n, i) => (
                    <div key={i} class="doc-f-niveau">
                      {n}
                    </div>
                  ))}
                </div>
                <div class="doc-f-logo">{logo && <img src={logo} alt="Logo entreprise" />}</div>
                <div class="doc-f-mentions">
                  {lignesNonVides(s.mentionsDroite).map((l, i) => (
                    <div key={i}>{l}</div>
                  ))}
                  {d.reference?.trim() && <div>Réf. : {d.reference.trim()}</div>}
                  <div>Date : {d.dateDocument}</div>
                  <div>Format : {format}</div>
                </div>
              </div>
              <div class={`doc-f-titre ${orientation}`}>{d.titre}</div>
              <div class="doc-f-sous-titre">
                Format {libelleLong(orientation)} ({taillePapier(orientation)})
                {d.entetes.length > 0 ? ` · ${d.entetes.length} colonnes` : ""}
              </div>
              {d.entetes.length > 0 && (
                <table class={`doc-f-table ${orientation}`}>
                  <thead>
                    <tr>
                      {d.entetes.map((t, j) => (
                        <th
                          key={j}
                          style={styleCellule(
                            d.alignementsEntetes?.[j],
                            d.alignements?.[j],
                            densite,
                          )}
                        >
                          {t}
                        </th>
                      ))}
                    </tr>
                  </thead>
                  <tbody>
                    {lignesPage.map((ligne, k) => {
                      const i = premiereLigne + k;
                      return (
                        <tr key={i} class={i % 2 === 1 ? "paire" : undefined}>
                          {d.entetes.map((_, j) => (
                            <td
                              key={j}
                              class={estFiche && (j === 0 || j === 2) ? "rubrique" : undefined}
                              style={styleCellule(
                                d.alignementsCellules?.[i]?.[j],
                                d.alignements?.[j],
                                densite,
                              )}
                            >
                              {ligne[j] ?? ""}
                            </td>
                          ))}
                        </tr>
                      );
                    })}
                    {derniere && d.ligneTotaux && (
                      <tr class="totaux">
                        {d.entetes.map((_, j) => (
                          <td
                            key={j}
                            style={{
                              textAlign: d.alignements?.[j] ?? (j === 0 ? "left" : "right"),
                              padding: MARGES_ECRAN[densite],
                            }}
                          >
                            {d.ligneTotaux?.[j] ?? ""}
                          </td>
                        ))}
                      </tr>
                    )}
                  </tbody>
                </table>
              )}
              {derniere && d.totaux && d.totaux.length > 0 && (
                <table class="doc-f-totaux" data-testid="visualiseur-totaux">
                  <tbody>
                    {d.totaux.map((t) => (
                      <tr key={t.libelle} class={t.fort ? "fort" : undefined}>
                        <td>{t.libelle}</td>
                        <td>{t.montant}</td>
                      </tr>
                    ))}
                  </tbody>
                </table>
              )}
              {derniere && d.montantEnLettres && <p class="doc-f-lettres">{d.montantEnLettres}</p>}
              {derniere && d.texteLettre && <p class="doc-f-lettre">{d.texteLettre}</p>}
              {derniere && d.signable && (
                <div class="doc-f-signature" data-testid="visualiseur-signature">
                  <div>{ligneFaitA(d)}</div>
                  <div class="fonction">{fonctionSignataire(d)}</div>
                  {signature || cachet ? (
                    <>
                      <div class="images">
                        {signature && <img class="sig" src={signature} alt="Signature" />}
                        {cachet && <img class="cachet" src={cachet} alt="Cachet" />}
                      </div>
                      <div class="importee">Signature importée</div>
                    </>
                  ) : (
                    <div class="place">Signature et cachet</div>
                  )}
                  {nom && <div class="nom">{nom}</div>}
                </div>
              )}
              {d.piedLegal && d.piedLegal.length > 0 && (
                <div class="doc-f-legal">
                  {d.piedLegal.map((l, i) => (
                    <div key={i}>{l}</div>
                  ))}
                </div>
              )}
              <div class="doc-f-pied">
                <span>{s.nomOrganisme}</span>
                <strong>
                  {format} · Page {numero} / {pages.length}
                </strong>
              </div>
            </div>
          </div>
        </div>

        <div class="doc-barre doc-barre-bas">
          <div class="doc-statut" role="status" aria-live="polite">
            {statut}
          </div>
          <div class="doc-groupe">
            <button
              type="button"
              class="doc-bouton"
              disabled={!p.imprimer || action !== null}
              onClick={() => p.imprimer && void lancer("impression", p.imprimer)}
            >
              Imprimer
            </button>
            <button
              type="button"
              class="doc-bouton primaire"
              disabled={!p.enregistrer || action !== null}
              onClick={() => p.enregistrer && void lancer("enregistrement", p.enregistrer)}
            >
              Enregistrer PDF
            </button>
            {(p.partager || p.genererPdf) && (
              <button
                type="button"
                class="doc-bouton"
                disabled={action !== null}
                onClick={() => void partager()}
              >
                Partager
              </button>
            )}
            {p.externe && (
              <button
                type="button"
                class="doc-bouton"
                title="Ouvrir dans une application PDF externe (facultatif)"
                disabled={action !== null}
                onClick={() => p.externe && void lancer("enregistrement", p.externe)}
              >
                Externe
              </button>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}
