// The print page of a document description: one self-contained French HTML
// document handed to the system print dialog. Every text that comes from the
// description is escaped; the heading row repeats on every printed page and no
// row is broken across pages.

import { MARGES_ECRAN } from "./alignement";
import {
  descriptionDeSection,
  type DescriptionDocument,
  type Horizontal,
  type Triple,
} from "./description";
import { FORMATS, libelleFormat } from "./formats";
import {
  fonctionSignataire,
  imageActive,
  ligneFaitA,
  lignesEnteteDroite,
  nomSignataire,
} from "./miseEnPagePdf";

/** `&`, `<`, `>` and `"` become character references. */
export function echapper(texte: unknown): string {
  return String(texte ?? "")
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;");
}

const DATA_URL_IMAGE = /^data:image\/[a-z0-9.+-]+;base64,[a-z0-9+/=\s]*$/i;

/**
 * An image source for the page: only a base64 image data URL is used, so an
 * identity received from elsewhere can never put markup or an outside address
 * into the page.
 */
export function sourceImage(dataUrl: string | undefined): string | undefined {
  return dataUrl !== undefined && DATA_URL_IMAGE.test(dataUrl) ? dataUrl : undefined;
}

function styleCellule(
  triple: Triple | undefined,
  colonne: Horizontal | undefined,
  densite: keyof typeof MARGES_ECRAN,
): string {
  const h = triple?.h ?? colonne ?? "left";
  const v = triple?.v ?? "middle";
  const pad = MARGES_ECRAN[triple?.pad ?? densite];
  return `text-align:${h};vertical-align:${v};padding:${pad}`;
}

const lignesHtml = (lignes: readonly string[]) =>
  lignes.map((l) => `<div>${echapper(l)}</div>`).join("");

function tableHtml(d: DescriptionDocument): string {
  if (d.entetes.length === 0) return "";
  const densite = d.densiteTableau ?? "normal";
  const colonne = (j: number) => d.alignements?.[j];
  const entetes = d.entetes
    .map(
      (t, j) =>
        `<th style="${styleCellule(d.alignementsEntetes?.[j], colonne(j), densite)}">${echapper(t)}</th>`,
    )
    .join("");
  const corps = d.lignes
    .map(
      (ligne, i) =>
        `<tr>${d.entetes
          .map(
            (_, j) =>
              `<td style="${styleCellule(d.alignementsCellules?.[i]?.[j], colonne(j), densite)}">${echapper(ligne[j] ?? "")}</td>`,
          )
          .join("")}</tr>`,
    )
    .join("");
  const totaux = d.ligneTotaux
    ? `<tr class="totaux">${d.entetes
        .map(
          (_, j) =>
            `<td style="${styleCellule(undefined, colonne(j), densite)}">${echapper(d.ligneTotaux?.[j] ?? "")}</td>`,
        )
        .join("")}</tr>`
    : "";
  return `<table><thead><tr>${entetes}</tr></thead><tbody>${corps}${totaux}</tbody></table>`;
}

function signatureHtml(d: DescriptionDocument): string {
  const s = d.structure;
  const signature = sourceImage(imageActive(s.apposerSignature, s.signatureDataUrl));
  const cachet = sourceImage(imageActive(s.apposerCachet, s.cachetDataUrl));
  const images =
    signature || cachet
      ? `<div class="images">${signature ? `<img class="sig" src="${signature}" alt="Signature">` : ""}${
          cachet ? `<img class="cachet" src="${cachet}" alt="Cachet">` : ""
        }</div><div class="importee">Signature importée</div>`
      : `<div class="place">Signature et cachet</div>`;
  const nom = nomSignataire(d);
  return `<div class="signature"><div>${echapper(ligneFaitA(d))}</div><div class="fonction">${echapper(
    fonctionSignataire(d),
  )}</div>${images}${nom ? `<div class="nom">${echapper(nom)}</div>` : ""}</div>`;
}

/** An invoice's totals and its amount in words. */
function totauxHtml(d: DescriptionDocument): string {
  const lignes = (d.totaux ?? [])
    .map(
      (t) =>
        `<tr${t.fort ? ' class="fort"' : ""}><td>${echapper(t.libelle)}</td><td>${echapper(t.montant)}</td></tr>`,
    )
    .join("");
  const totaux = lignes ? `<table class="totaux-facture"><tbody>${lignes}</tbody></table>` : "";
  const lettres = d.montantEnLettres
    ? `<p class="lettres">${echapper(d.montantEnLettres)}</p>`
    : "";
  const lettre = d.texteLettre ? `<p class="lettre">${echapper(d.texteLettre)}</p>` : "";
  return totaux + lettres + lettre;
}

/** The complete print page of a description. */
export function pageImpression(d: DescriptionDocument): string {
  const orientation = d.orientation ?? "portrait";
  const s = d.structure;
  const logo = sourceImage(imageActive(s.afficherLogo, s.logoDataUrl));
  const gauche = [s.nomOrganisme ?? "", ...(s.niveaux ?? [])].filter((l) => l.trim() !== "");
  const taille = orientation === "landscape" ? 11 : 12;
  const style = `
@page{size:A4 ${orientation};margin:${FORMATS[orientation].margeImpression}}
*{box-sizing:border-box;-webkit-print-color-adjust:exact;print-color-adjust:exact}
body{background:#fff;color:#111318;font-family:Inter,Arial,sans-serif;margin:0}
.bandeau{display:flex;height:5px;margin-bottom:10px}
.bandeau span:first-child{width:74%;background:#1D3F91}.bandeau span:last-child{flex:1;background:#E8A808}
.entete{display:grid;grid-template-columns:1fr auto 1fr;gap:14px;border-bottom:2px solid #1D3F91;padding-bottom:12px;margin-bottom:16px;align-items:start}
.organisme div:first-child{font-weight:800;color:#1D3F91;font-size:15px}
.organisme div+div{font-size:11.5px;color:#475569}
.logo img{max-height:54px;max-width:110px;display:block}
.droite{text-align:right;font-size:11.5px;color:#334155}
h1{text-align:center;font-size:16px;text-transform:uppercase;margin:0 0 12px}
h2{font-size:13px;color:#1D3F91;margin:14px 0 6px;break-after:avoid;page-break-after:avoid}
table{width:100%;border-collapse:collapse;border:1pt solid #64748B;font-size:${taille}px}
thead{display:table-header-group}
tr{break-inside:avoid;page-break-inside:avoid}
th,td{overflow-wrap:anywhere;word-break:break-word}
th{background:#1D3F91;color:#fff;border:0.75pt solid #93A8D8}
td{border:0.75pt solid #94A3B8}
tbody tr:nth-child(even) td{background:#F8FAFC}
tbody tr.totaux td{background:#E4E7EC;font-weight:bold}
.signature{margin:24px 0 0 auto;width:270px;text-align:center;font-size:12px;break-inside:avoid;page-break-inside:avoid}
.fonction{font-weight:bold;margin-top:4px}
.images{display:flex;justify-content:center;align-items:center;gap:12px;margin-top:6px}
.images .sig{max-height:66px;max-width:130px}.images .cachet{max-height:76px;max-width:76px}
.importee{font-size:10px;font-style:italic;color:#64748B}
.place{font-size:11px;color:#64748B;margin:26px 0 34px}
.nom{font-weight:800;color:#1D3F91}
.totaux-facture{margin:14px 0 0 auto;width:300px;border:1pt solid #94A3B8}
.totaux-facture td{border:0.75pt solid #94A3B8;padding:5px 8px}
.totaux-facture td+td{text-align:right;white-space:nowrap}
.totaux-facture tr.fort td{font-weight:bold;background:#E4E7EC}
.lettres{margin:12px 0 0;font-size:12px}
.lettre{margin:16px 0 0;font-size:13px;line-height:1.45}
.legal{margin-top:20px;font-size:10px;color:#334155;text-align:center}
.pied{margin-top:20px;border-top:1px solid #CBD5E1;padding-top:4px;font-size:10.5px;color:#5A6070;text-align:right}`;
  return `<!doctype html><html lang="fr"><head><meta charset="utf-8"><title>${echapper(
    d.titre,
  )}</title><style>${style}</style></head><body><div class="bandeau"><span></span><span></span></div><div class="entete"><div class="organisme">${lignesHtml(
    gauche,
  )}</div><div class="logo">${
    logo ? `<img src="${logo}" alt="Logo">` : ""
  }</div><div class="droite">${lignesHtml(lignesEnteteDroite(d))}</div></div><h1>${echapper(
    d.titre,
  )}</h1>${tableHtml(d)}${(d.sections ?? [])
    .map(
      (section) =>
        `<h2>${echapper(section.titre)}</h2>${tableHtml(descriptionDeSection(d, section))}`,
    )
    .join("")}${totauxHtml(d)}${d.signable ? signatureHtml(d) : ""}${
    d.piedLegal && d.piedLegal.length > 0
      ? `<div class="legal">${lignesHtml(d.piedLegal)}</div>`
      : ""
  }<div class="pied">${echapper(libelleFormat(orientation))} · Page 1 / 1</div></body></html>`;
}
