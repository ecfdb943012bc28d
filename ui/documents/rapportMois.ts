// "Rapport du mois": the A4 document an owner sends the bank or the
// accountant. The organisation's header, then the six dashboard figures as
// charts and tables, the month's invoices, the overdue list and the cash-book
// totals by mode. The charts are SVG text drawn in print colours, placed as
// they are in the PDF and in the print page.

import { echelle, montantCourt } from "../modele/echelles";
import { formatMontant } from "../modele/modele";
import { aDesDonnees, libelleMois, type ChiffresTableau } from "../modele/tableauDeBord";
import {
  SANS_DONNEES,
  tableauxDesChiffres,
  texteEntier,
  TITRES_GRAPHIQUES,
  type CleGraphique,
  type TableauChiffres,
} from "../modele/tableauxTableau";
import type { IdentiteDocument } from "./description";
import { FORMATS } from "./formats";
import { BLEU, definitionPdf, ENCRE, OR, type DefinitionPdf, type Noeud } from "./miseEnPagePdf";
import { TYPE_PDF } from "./actions";
import { genererPdfDefinitionBase64 } from "./moteurPdf";
import { echapper } from "./pageImpression";
import {
  enregistrerFichier,
  environnementPage,
  imprimerPage,
  partagerFichier,
  type EnvironnementSorties,
  type ResultatSortie,
} from "./sorties";

const VERT = "#15803D";
const ORANGE = "#B45309";
const ROUGE = "#DC2626";
const GRILLE = "#CBD5E1";
const DOUX = "#5A6070";

export const titreRapport = (mois: string) => `Rapport du mois — ${libelleMois(mois)}`;
export const nomFichierRapport = (mois: string) => `Rapport_du_mois_${mois}.pdf`;

/** One part of the report: a heading, maybe a chart, and a table (or words when empty). */
export interface SectionRapport {
  titre: string;
  svg: string | null;
  vide: string | null;
  tableau: TableauChiffres;
}

// ---------------------------------------------------------------- charts as SVG text

const LARGEUR = 520;

function svgVertical(
  categories: string[],
  series: { couleurs: string[]; valeurs: number[] }[],
  axe: (n: number) => string,
  maximum?: number,
): string {
  const hauteur = 150;
  const [gauche, droite, haut, bas] = [46, 4, 6, 18];
  const tout = series.flatMap((s) => s.valeurs);
  const e = maximum ? echelle(0, maximum) : echelle(Math.min(0, ...tout), Math.max(0, ...tout));
  const h = hauteur - haut - bas;
  const y = (v: number) => haut + ((e.max - v) / (e.max - e.min)) * h;
  const pas = (LARGEUR - gauche - droite) / categories.length;
  const groupe = pas * 0.72;
  const barre = groupe / series.length;
  const parties: string[] = [];
  for (const g of e.graduations) {
    parties.push(
      `<line x1="${gauche}" x2="${LARGEUR - droite}" y1="${y(g)}" y2="${y(g)}" stroke="${GRILLE}" stroke-width="0.6"/>`,
      texteSvg(gauche - 3, y(g) + 3, axe(g), "end", DOUX),
    );
  }
  categories.forEach((cat, i) => {
    const x0 = gauche + i * pas + (pas - groupe) / 2;
    series.forEach((s, k) => {
      const v = s.valeurs[i] ?? 0;
      if (v === 0) return;
      const y1 = y(Math.max(0, v));
      const y2 = y(Math.min(0, v));
      parties.push(
        `<rect x="${x0 + k * barre}" y="${y1}" width="${Math.max(1, barre - 1)}" height="${Math.max(1, y2 - y1)}" fill="${s.couleurs[i] ?? s.couleurs[0]}"/>`,
      );
    });
    parties.push(texteSvg(gauche + (i + 0.5) * pas, hauteur - 5, cat, "middle", ENCRE));
  });
  return enveloppe(hauteur, parties);
}

function svgHorizontal(
  lignes: { libelle: string; valeur: number; couleur: string; repere?: number }[],
  axe: (n: number) => string,
): string {
  const rang = 16;
  const [gauche, droite, haut, bas] = [130, 60, 2, 14];
  const hauteur = haut + lignes.length * rang + bas;
  const tout = lignes.flatMap((l) => (l.repere === undefined ? [l.valeur] : [l.valeur, l.repere]));
  const e = echelle(Math.min(0, ...tout), Math.max(0, ...tout), 4);
  const x = (v: number) => gauche + ((v - e.min) / (e.max - e.min)) * (LARGEUR - gauche - droite);
  const parties: string[] = [];
  for (const g of e.graduations) {
    parties.push(
      `<line x1="${x(g)}" x2="${x(g)}" y1="${haut}" y2="${hauteur - bas}" stroke="${GRILLE}" stroke-width="0.6"/>`,
      texteSvg(x(g), hauteur - 3, axe(g), "middle", DOUX),
    );
  }
  lignes.forEach((l, i) => {
    const y0 = haut + i * rang;
    const a = x(Math.min(0, l.valeur));
    const b = x(Math.max(0, l.valeur));
    const libelle = l.libelle.length > 24 ? `${l.libelle.slice(0, 23)}…` : l.libelle;
    parties.push(texteSvg(gauche - 4, y0 + rang / 2 + 3, libelle, "end", ENCRE));
    if (l.valeur !== 0) {
      parties.push(
        `<rect x="${a}" y="${y0 + 3}" width="${Math.max(1, b - a)}" height="${rang - 6}" fill="${l.couleur}"/>`,
      );
    }
    if (l.repere !== undefined) {
      parties.push(
        `<line x1="${x(l.repere)}" x2="${x(l.repere)}" y1="${y0 + 1}" y2="${y0 + rang - 1}" stroke="${ENCRE}" stroke-width="1.5"/>`,
      );
    }
    parties.push(texteSvg(LARGEUR - 2, y0 + rang / 2 + 3, axe(l.valeur), "end", ENCRE));
  });
  return enveloppe(hauteur, parties);
}

function texteSvg(x: number, y: number, t: string, ancre: string, couleur: string): string {
  return `<text x="${x}" y="${y}" font-family="Roboto" font-size="7.5" text-anchor="${ancre}" fill="${couleur}">${echapper(t)}</text>`;
}

const enveloppe = (hauteur: number, parties: string[]) =>
  `<svg xmlns="http://www.w3.org/2000/svg" width="${LARGEUR}" height="${hauteur}" viewBox="0 0 ${LARGEUR} ${hauteur}">${parties.join("")}</svg>`;

/** The chart of each figure, in print colours (null when there is nothing to draw). */
export function svgGraphiques(c: ChiffresTableau): Record<CleGraphique, string | null> {
  const mois = c.factureEncaisse.map((m) => m.libelle.split(" ")[0]!);
  const entier = (n: number) => texteEntier(n);
  const si = (cle: CleGraphique, svg: () => string) => (aDesDonnees[cle](c) ? svg() : null);
  return {
    factureEncaisse: si("factureEncaisse", () =>
      svgVertical(
        mois,
        [
          { couleurs: [BLEU], valeurs: c.factureEncaisse.map((m) => m.facture) },
          { couleurs: [OR], valeurs: c.factureEncaisse.map((m) => m.encaisse) },
        ],
        montantCourt,
      ),
    ),
    impayes: si("impayes", () =>
      svgVertical(
        c.impayes.map((t) => t.tranche),
        [{ couleurs: [BLEU, OR, ORANGE, ROUGE, ROUGE], valeurs: c.impayes.map((t) => t.montant) }],
        montantCourt,
      ),
    ),
    marges: si("marges", () =>
      svgHorizontal(
        c.marges.map((m) => ({
          libelle: m.code,
          valeur: m.marge,
          couleur: m.marge < 0 ? ROUGE : VERT,
        })),
        montantCourt,
      ),
    ),
    tresorerie: si("tresorerie", () =>
      svgHorizontal(
        c.tresorerie.map((t) => ({
          libelle: t.mode,
          valeur: t.solde,
          couleur: t.solde < 0 ? ROUGE : BLEU,
        })),
        montantCourt,
      ),
    ),
    conformite: si("conformite", () =>
      svgVertical(
        mois,
        [{ couleurs: [VERT], valeurs: c.conformite.map((m) => m.part ?? 0) }],
        (n) => `${n} %`,
        100,
      ),
    ),
    stock: si("stock", () =>
      svgHorizontal(
        c.stock.premiers.map((a) => ({
          libelle: a.code,
          valeur: a.quantite,
          repere: a.seuil,
          couleur: a.quantite <= 0 ? ROUGE : ORANGE,
        })),
        entier,
      ),
    ),
  };
}

// ---------------------------------------------------------------- the sections

/** Every section of the report, in order. */
export function sectionsRapport(c: ChiffresTableau, devise: string): SectionRapport[] {
  const tableaux = tableauxDesChiffres(c, devise);
  const svgs = svgGraphiques(c);
  const montant = (n: number) => formatMontant(n, devise);
  const cles = Object.keys(TITRES_GRAPHIQUES) as CleGraphique[];
  const graphiques = cles.map((cle) => ({
    titre: TITRES_GRAPHIQUES[cle],
    svg: svgs[cle],
    vide: svgs[cle] === null ? SANS_DONNEES[cle] : null,
    tableau: tableaux[cle],
  }));
  const f = c.facturesDuMois;
  const somme = (cle: "facture" | "encaisse" | "reste") => f.reduce((s, x) => s + x[cle], 0);
  const mois = libelleMois(c.mois);
  return [
    {
      titre: `Factures du mois (${mois})`,
      svg: null,
      vide: f.length === 0 ? "Aucune facture émise ce mois-ci." : null,
      tableau: {
        entetes: ["N° facture", "Date", "Client", "Facturé", "Encaissé", "Reste dû"],
        lignes: [
          ...f.map((x) => [
            x.numero,
            x.date,
            x.client,
            montant(x.facture),
            montant(x.encaisse),
            montant(x.reste),
          ]),
          [
            "Total",
            "",
            "",
            montant(somme("facture")),
            montant(somme("encaisse")),
            montant(somme("reste")),
          ],
        ],
        droite: [3, 4, 5],
      },
    },
    {
      titre: `Encaissé dans le mois : ${montant(c.encaisseDuMois)}`,
      svg: null,
      vide: null,
      tableau: { entetes: [], lignes: [], droite: [] },
    },
    {
      titre: `Factures en retard au ${c.jour}`,
      svg: null,
      vide: c.retards.length === 0 ? "Aucune facture en retard." : null,
      tableau: {
        entetes: ["N° facture", "Client", "Échéance", "Jours de retard", "Reste dû"],
        lignes: [
          ...c.retards.map((r) => [
            r.numero,
            r.client,
            r.echeance,
            texteEntier(r.joursRetard),
            montant(r.reste),
          ]),
          ["Total", "", "", "", montant(c.retards.reduce((s, r) => s + r.reste, 0))],
        ],
        droite: [3, 4],
      },
    },
    ...graphiques,
  ];
}

// ---------------------------------------------------------------- PDF

function tableauPdf(t: TableauChiffres): Noeud {
  const n = t.entetes.length;
  const aligne = (i: number) => (t.droite.includes(i) ? "right" : "left");
  return {
    table: {
      headerRows: 1,
      dontBreakRows: true,
      widths: t.entetes.map((_, i) => (t.droite.includes(i) ? "auto" : "*")),
      body: [
        t.entetes.map((e, i) => ({
          text: e,
          bold: true,
          color: "#FFFFFF",
          fillColor: BLEU,
          alignment: aligne(i),
        })),
        ...t.lignes.map((l, j) =>
          l.map((cellule, i) => ({
            text: cellule,
            alignment: aligne(i),
            bold: l[0] === "Total" && j === t.lignes.length - 1,
          })),
        ),
      ],
    },
    layout: {
      hLineColor: () => GRILLE,
      vLineColor: () => GRILLE,
      paddingLeft: () => 4,
      paddingRight: () => 4,
      paddingTop: () => 2.5,
      paddingBottom: () => 2.5,
    },
    fontSize: n >= 6 ? 7.5 : 8,
    margin: [0, 0, 0, 10],
  };
}

/** The report's PDF layout on the organisation's header. */
export function definitionRapport(
  c: ChiffresTableau,
  identite: IdentiteDocument,
  dateDocument: string,
): DefinitionPdf {
  const base = definitionPdf({
    titre: titreRapport(c.mois),
    reference: `Situation au ${c.jour}`,
    dateDocument,
    structure: identite,
    entetes: [],
    lignes: [],
    signable: true,
    orientation: "portrait",
  });
  const largeur = FORMATS.portrait.largeurUtile;
  const parties: Noeud[] = [];
  for (const s of sectionsRapport(c, identite.devise)) {
    const bloc: Noeud[] = [
      { text: s.titre, fontSize: 10.5, bold: true, color: BLEU, margin: [0, 4, 0, 4] },
    ];
    if (s.svg) bloc.push({ svg: s.svg, width: largeur, margin: [0, 0, 0, 4] });
    if (s.vide) bloc.push({ text: s.vide, italics: true, color: DOUX, margin: [0, 0, 0, 8] });
    else if (s.tableau.entetes.length > 0) bloc.push(tableauPdf(s.tableau));
    // A heading never stays alone at the foot of a page.
    parties.push({ stack: bloc, unbreakable: s.tableau.lignes.length <= 14 });
  }
  // Title first, the sections, then the signature block the base put last.
  base.content.splice(4, 0, ...parties);
  return base;
}

// ---------------------------------------------------------------- print page

/** The print page of the report: the same sections, one self-contained HTML document. */
export function pageRapport(c: ChiffresTableau, identite: IdentiteDocument, dateDocument: string) {
  const titre = titreRapport(c.mois);
  const droite = (t: TableauChiffres, i: number) => (t.droite.includes(i) ? ' class="d"' : "");
  const sections = sectionsRapport(c, identite.devise)
    .map((s) => {
      const t = s.tableau;
      const table =
        s.vide !== null
          ? `<p class="vide">${echapper(s.vide)}</p>`
          : t.entetes.length === 0
            ? ""
            : `<table><thead><tr>${t.entetes.map((e, i) => `<th${droite(t, i)}>${echapper(e)}</th>`).join("")}</tr></thead><tbody>${t.lignes
                .map(
                  (l) =>
                    `<tr>${l.map((x, i) => `<td${droite(t, i)}>${echapper(x)}</td>`).join("")}</tr>`,
                )
                .join("")}</tbody></table>`;
      return `<section><h2>${echapper(s.titre)}</h2>${s.svg ?? ""}${table}</section>`;
    })
    .join("");
  const mentions = (identite.mentionsDroite ?? "")
    .split("\n")
    .filter((l) => l.trim() !== "")
    .map((l) => `<div>${echapper(l)}</div>`)
    .join("");
  return `<!doctype html><html lang="fr"><head><meta charset="utf-8"><title>${echapper(titre)}</title><style>
@page { size: A4 portrait; margin: 12mm; }
body { font-family: Roboto, Arial, sans-serif; color: #111318; font-size: 10pt; }
header { display: flex; justify-content: space-between; border-top: 5px solid ${BLEU}; padding-top: 8px; }
header .nom { color: ${BLEU}; font-weight: bold; }
header .droite { text-align: right; font-size: 9pt; color: #334155; }
h1 { text-align: center; font-size: 13pt; text-transform: uppercase; }
h2 { color: ${BLEU}; font-size: 11pt; margin: 12px 0 4px; }
section { break-inside: avoid; }
svg { width: 100%; height: auto; }
table { width: 100%; border-collapse: collapse; font-size: 9pt; }
th { background: ${BLEU}; color: #fff; text-align: left; }
th, td { border: 1px solid ${GRILLE}; padding: 3px 5px; }
.d { text-align: right; white-space: nowrap; }
thead { display: table-header-group; }
tr { break-inside: avoid; }
.vide { font-style: italic; color: ${DOUX}; }
</style></head><body><header><div class="nom">${echapper(identite.nomOrganisme)}</div><div class="droite">${mentions}<div>Situation au ${echapper(c.jour)}</div><div>Date : ${echapper(dateDocument)}</div></div></header><h1>${echapper(titre)}</h1>${sections}</body></html>`;
}

// ---------------------------------------------------------------- outputs

const erreur = (prefixe: string, e: unknown): ResultatSortie => ({
  ok: false,
  message: `${prefixe} : ${e instanceof Error ? e.message : String(e)}`,
});

/** Saves the report's PDF (opened afterwards when asked). */
export async function exporterRapport(
  c: ChiffresTableau,
  identite: IdentiteDocument,
  dateDocument: string,
  ouvrirApres = false,
  env: EnvironnementSorties = environnementPage,
): Promise<ResultatSortie> {
  try {
    const base64 = await genererPdfDefinitionBase64(definitionRapport(c, identite, dateDocument));
    return await enregistrerFichier(nomFichierRapport(c.mois), TYPE_PDF, base64, ouvrirApres, env);
  } catch (e) {
    return erreur("Erreur export PDF", e);
  }
}

/** Hands the report's PDF to sharing. */
export async function partagerRapport(
  c: ChiffresTableau,
  identite: IdentiteDocument,
  dateDocument: string,
  env: EnvironnementSorties = environnementPage,
): Promise<ResultatSortie> {
  try {
    const base64 = await genererPdfDefinitionBase64(definitionRapport(c, identite, dateDocument));
    return await partagerFichier(
      nomFichierRapport(c.mois),
      TYPE_PDF,
      base64,
      titreRapport(c.mois),
      env,
    );
  } catch (e) {
    return erreur("Erreur partage", e);
  }
}

/** Sends the report's print page to the print dialog. */
export function imprimerRapport(
  c: ChiffresTableau,
  identite: IdentiteDocument,
  dateDocument: string,
): ResultatSortie {
  try {
    return imprimerPage(pageRapport(c, identite, dateDocument), titreRapport(c.mois), "portrait");
  } catch (e) {
    return erreur("Erreur impression", e);
  }
}
