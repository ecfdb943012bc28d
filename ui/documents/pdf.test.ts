// Real PDFs, generated as the application does and read back with Poppler.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MODULE_CONTRATS, MODULE_FACTURES, MODULE_STOCKS } from "../modele/definitions";
import type { Valeurs } from "../modele/modele";
import { identiteParDefaut, type Identite } from "../store/identite";
import {
  composerFiche,
  composerFicheVierge,
  composerListe,
  titreEtat,
  type DescriptionDocument,
} from "./description";
import { definirLecteurPolices, genererPdfBase64 } from "./moteurPdf";

const RACINE = fileURLToPath(new URL("../..", import.meta.url));
const POLICES = join(RACINE, "assets/public/polices");
const LOGO = join(RACINE, "assets/public/medias/logos/logo-lustrado-256.png");
// Set KORVEL_ECRANS to a folder to keep the PDFs there (to render and look at them).
const ECRANS = process.env.KORVEL_ECRANS;

let dossier = "";
beforeAll(() => {
  dossier = mkdtempSync(join(tmpdir(), "korvel-pdf-"));
  if (ECRANS) mkdirSync(ECRANS, { recursive: true });
  definirLecteurPolices(async (nom) => new Uint8Array(readFileSync(join(POLICES, nom))));
});
afterAll(() => rmSync(dossier, { recursive: true, force: true }));

async function ecrirePdf(nom: string, d: DescriptionDocument): Promise<string> {
  const chemin = join(dossier, nom);
  const octets = Buffer.from(await genererPdfBase64(d), "base64");
  writeFileSync(chemin, octets);
  if (ECRANS) writeFileSync(join(ECRANS, nom), octets);
  return chemin;
}

const outil = (commande: string, ...args: string[]) =>
  execFileSync(commande, args, { encoding: "utf8" });

function infos(chemin: string) {
  const texte = outil("pdfinfo", chemin);
  const pages = Number(/^Pages:\s+(\d+)/m.exec(texte)?.[1]);
  const taille = /^Page size:\s+([\d.]+) x ([\d.]+) pts/m.exec(texte);
  return { pages, largeur: Number(taille?.[1]), hauteur: Number(taille?.[2]) };
}

const textePages = (chemin: string) =>
  outil("pdftotext", "-layout", chemin, "-")
    .split("\f")
    .filter((p) => p.trim() !== "");

const identite: Identite = {
  ...identiteParDefaut(),
  nomOrganisme: "Lustrado Services Propreté",
  villeSignature: "Pointe-Noire",
  signataireTitre: "M.",
  signataireNom: "Arsène Makaya",
};

const facture = (n: number): Valeurs => ({
  id: `f${String(n).padStart(7, "0")}-0000-4000-8000-000000000000`,
  numero_facture: `FAC-2026-${String(n).padStart(4, "0")}`,
  date_facture: "01/12/2026",
  code_contrat: `CTR-LUS-${String(n % 7).padStart(3, "0")}`,
  nom_client: `Banque Atlantique agence ${n}`,
  quantite: 1,
  prix_unitaire: 125000,
  montant_total: 125000,
  montant_verse: n % 2 ? 125000 : 0,
  reste_a_payer: n % 2 ? 0 : 125000,
  mode_paiement: "Virement bancaire",
  statut: "Payée",
});

describe("PDF documents read back with Poppler", () => {
  it("a 60-record portrait list: A4, three pages, heading row on each, one totals row", async () => {
    const lignes = Array.from({ length: 60 }, (_, i) => facture(i + 1));
    const d = composerListe(MODULE_FACTURES, lignes, {
      identite,
      orientation: "portrait",
      titre: titreEtat(MODULE_FACTURES),
    });
    const chemin = await ecrirePdf("liste-60-portrait.pdf", d);
    const { pages, largeur, hauteur } = infos(chemin);
    expect(largeur).toBeCloseTo(595.28, 1);
    expect(hauteur).toBeCloseTo(841.89, 1);
    expect(pages).toBe(3);

    const parPage = textePages(chemin);
    expect(parPage).toHaveLength(3);
    for (const [i, page] of parPage.entries()) {
      expect(page).toMatch(/N° facture \/ devis/);
      expect(page).toMatch(/Total facturé/);
      expect(page).toContain(`A4 Portrait · Page ${i + 1} sur 3`);
    }
    expect(parPage[0]).toContain("ÉTAT — FACTURATION MENSUELLE, DEVIS ET ENCAISSEMENTS CLIENTS");
    const tout = parPage.join("\n");
    expect(tout.match(/TOTAL \(60\)/g)).toHaveLength(1);
    expect(tout.match(/7\u00a0500\u00a0000 FCFA|7 500 000 FCFA/g)).toHaveLength(1);
    expect(tout).toContain("Page 3 sur 3");
    // every record is there once: no row was lost or split across pages
    for (let n = 1; n <= 60; n++) {
      expect(tout.split(`FAC-2026-${String(n).padStart(4, "0")}`)).toHaveLength(2);
    }
    expect(parPage[2]).toContain("Fait à Pointe-Noire, le");
    expect(parPage[2]).toContain("Signature et cachet");
    expect(parPage[2]).toContain("M. Arsène Makaya");

    const polices = outil("pdffonts", chemin);
    expect(polices).toMatch(/Roboto-Regular\s+CID TrueType\s+Identity-H\s+yes/);
    expect(polices).toMatch(/Roboto-Medium\s+CID TrueType\s+Identity-H\s+yes/);
  }, 30_000);

  it("a landscape list is A4 landscape with the landscape footer", async () => {
    const d = composerListe(
      MODULE_CONTRATS,
      MODULE_CONTRATS.exemples.map((e, i) => ({ ...e, id: `c${i}` })),
      { identite, orientation: "landscape", titre: titreEtat(MODULE_CONTRATS) },
    );
    const chemin = await ecrirePdf("liste-contrats-paysage.pdf", d);
    const { pages, largeur, hauteur } = infos(chemin);
    expect([largeur, hauteur, pages]).toEqual([841.89, 595.28, 1]);
    const texte = textePages(chemin).join("\n");
    expect(texte).toContain("A4 Paysage · Page 1 sur 1");
    expect(texte).toContain("TOTAL (3)");
    expect(texte).toContain("Fréquence & horaire");
  });

  it("a record sheet with logo, signature and stamp renders them", async () => {
    const image = `data:image/png;base64,${readFileSync(LOGO).toString("base64")}`;
    const avecImages: Identite = {
      ...identite,
      afficherLogo: true,
      logoDataUrl: image,
      apposerSignature: true,
      signatureDataUrl: image,
      apposerCachet: true,
      cachetDataUrl: image,
    };
    const d = composerFiche(
      MODULE_CONTRATS,
      { ...MODULE_CONTRATS.exemples[0], id: "x1", marge_unitaire: 165000 },
      { identite: avecImages, orientation: "portrait" },
    );
    const chemin = await ecrirePdf("fiche-images-portrait.pdf", d);
    expect(infos(chemin).pages).toBe(1);
    const texte = textePages(chemin).join("\n");
    expect(texte).toContain("CONTRAT / SITE PRO");
    expect(texte).toContain("Réf. : CTR-LUS-001");
    expect(texte).toContain("Signature importée");
    expect(texte).not.toContain("Signature et cachet");
    const images = outil("pdfimages", "-list", chemin).trim().split("\n").slice(2);
    expect(images.length).toBeGreaterThanOrEqual(3);
    expect(outil("pdffonts", chemin)).toMatch(/Roboto-Italic\s+CID TrueType/);
  });

  it("a landscape record sheet and a blank form render on one page each", async () => {
    const fiche = composerFiche(
      MODULE_STOCKS,
      { ...MODULE_STOCKS.exemples[0], id: "s1" },
      { identite: { ...identite, villeSignature: "" }, orientation: "landscape" },
    );
    const cheminFiche = await ecrirePdf("fiche-stock-paysage.pdf", fiche);
    expect(infos(cheminFiche).pages).toBe(1);
    expect(textePages(cheminFiche)[0]).toContain("Fait à ________, le");

    const vierge = composerFicheVierge(MODULE_FACTURES, { identite, orientation: "landscape" });
    const cheminVierge = await ecrirePdf("fiche-vierge-paysage.pdf", vierge);
    const texte = textePages(cheminVierge)[0]!;
    expect(infos(cheminVierge).pages).toBe(1);
    expect(texte).toContain("Repère");
    expect(texte).toContain("Réf. app");
    expect(texte).not.toContain("Signature et cachet");
    expect(texte).toMatch(/\b10\b/);
  });

  it("an image that cannot be decoded fails with an error instead of hanging", async () => {
    const d = composerFiche(
      MODULE_CONTRATS,
      { id: "x" },
      {
        identite: { ...identite, afficherLogo: true, logoDataUrl: "data:image/png;base64,AAAA" },
        orientation: "portrait",
      },
    );
    await expect(genererPdfBase64(d)).rejects.toBeInstanceOf(Error);
  });
});
