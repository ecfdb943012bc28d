// An invoice with VAT, as a real PDF read back with Poppler, beside the same
// invoice of an organisation not subject to VAT.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MODULE_CONTRATS, MODULE_FACTURES_COMPLET } from "../modele/definitions";
import { valeursCalculees, type Valeurs } from "../modele/modele";
import { moduleSelonTva, regimeTva } from "../modele/tva";
import { appliquerPays, identiteParDefaut, type Identite } from "../store/identite";
import { composerFiche, composerFicheVierge, composerListe } from "./description";
import { definirLecteurPolices, genererPdfBase64 } from "./moteurPdf";
import { pageImpression } from "./pageImpression";

const RACINE = fileURLToPath(new URL("../..", import.meta.url));
const POLICES = join(RACINE, "assets/public/polices");
// Set KORVEL_ECRANS to a folder to keep the PDFs there (to render and look at them).
const ECRANS = process.env.KORVEL_ECRANS;

let dossier = "";
beforeAll(() => {
  dossier = mkdtempSync(join(tmpdir(), "korvel-pdf-tva-"));
  if (ECRANS) mkdirSync(ECRANS, { recursive: true });
  definirLecteurPolices(async (nom) => new Uint8Array(readFileSync(join(POLICES, nom))));
});
afterAll(() => rmSync(dossier, { recursive: true, force: true }));

async function texteDuPdf(nom: string, d: Parameters<typeof genererPdfBase64>[0]) {
  const chemin = join(dossier, nom);
  const octets = Buffer.from(await genererPdfBase64(d), "base64");
  writeFileSync(chemin, octets);
  if (ECRANS) writeFileSync(join(ECRANS, nom), octets);
  return execFileSync("pdftotext", ["-layout", chemin, "-"], { encoding: "utf8" }).replace(
    /\u00a0/g,
    " ",
  );
}

const ivoirienne: Identite = {
  ...appliquerPays(identiteParDefaut(), "CI"),
  nomOrganisme: "Éclat Pro Abidjan",
  villeSignature: "Abidjan",
  assujettiTva: true,
  rccm: "CI-ABJ-2021-B-12345",
  identifiantFiscal: "2104567 K",
  regimeFiscal: "Réel normal",
  centreImpots: "CME Plateau",
  coordonneesBancaires: "SGCI Plateau\nIBAN CI93 CI00 8010 1234 5678 9012",
};

const saisie: Valeurs = {
  id: "f1",
  numero_facture: "FAC-2026-0001",
  date_facture: "01/12/2026",
  code_contrat: "CTR-LUS-001",
  nom_client: "Banque Atlantique Plateau",
  quantite: 1,
  prix_unitaire: 1_000_000,
  montant_verse: 500_000,
  mode_paiement: "Virement bancaire",
  statut: "Acompte reçu",
  identifiant_fiscal_client: "1900321 B",
  reference_certification: "FNE-2026-000123",
};

describe("an invoice's PDF", () => {
  it("subject to VAT: totals, the amount with tax in words, the identifiers at the foot", async () => {
    const vue = moduleSelonTva(MODULE_FACTURES_COMPLET, regimeTva(ivoirienne));
    const facture = valeursCalculees(vue, { ...saisie, taux_tva: 18 });
    const d = composerFiche(vue, facture, { identite: ivoirienne, orientation: "portrait" });
    const texte = await texteDuPdf("facture-tva.pdf", d);
    for (const [libelle, montant] of [
      ["Total HT", "1 000 000 FCFA"],
      ["TVA 18 %", "180 000 FCFA"],
      ["Total TTC", "1 180 000 FCFA"],
      ["Déjà encaissé", "500 000 FCFA"],
      ["Net à payer", "680 000 FCFA"],
    ]) {
      expect(texte).toMatch(new RegExp(`${libelle}\\s+${montant}`));
    }
    expect(texte.replace(/\s+/g, " ")).toContain(
      "Arrêtée la présente facture à la somme de un million cent quatre-vingt mille (1 180 000) francs CFA TTC.",
    );
    expect(texte).toContain(
      "Éclat Pro Abidjan — RCCM CI-ABJ-2021-B-12345 — NCC 2104567 K — Régime : Réel normal — CME Plateau",
    );
    expect(texte).toContain("SGCI Plateau · IBAN CI93 CI00 8010 1234 5678 9012");
    expect(texte).toContain(
      "N° contribuable client : 1900321 B — Référence de certification : FNE-2026-000123",
    );
    expect(texte).toContain("A4 Portrait · Page 1 sur 1");
  }, 30_000);

  it("not subject: no VAT anywhere, the amount in words without TTC, no footer when nothing is filled", async () => {
    const identite = { ...identiteParDefaut(), nomOrganisme: "Lustrado Services" };
    const vue = moduleSelonTva(MODULE_FACTURES_COMPLET, regimeTva(identite));
    const facture = valeursCalculees(vue, { ...saisie, prix_unitaire: 380_000 });
    const d = composerFiche(vue, facture, { identite, orientation: "portrait" });
    expect(d.totaux).toBeUndefined();
    expect(d.piedLegal).toBeUndefined();
    const texte = await texteDuPdf("facture-sans-tva.pdf", d);
    expect(texte).not.toMatch(/TVA|TTC|Total HT|contribuable|certification/);
    expect(texte.replace(/\s+/g, " ")).toContain(
      "Arrêtée la présente facture à la somme de trois cent quatre-vingt mille (380 000) francs CFA.",
    );
  }, 30_000);

  it("the Congolese franc is written out; a list and a blank form carry the legal footer, no amount in words", () => {
    const congo = { ...appliquerPays(identiteParDefaut(), "CD"), rccm: "CD/KIN/RCCM/22-B-0042" };
    const vue = moduleSelonTva(MODULE_FACTURES_COMPLET, regimeTva(congo));
    const d = composerFiche(vue, valeursCalculees(vue, saisie), {
      identite: congo,
      orientation: "landscape",
    });
    expect(d.montantEnLettres).toBe(
      "Arrêtée la présente facture à la somme de un million (1\u00a0000\u00a0000) francs congolais.",
    );
    const liste = composerListe(MODULE_CONTRATS, [{ id: "a" }], {
      identite: congo,
      orientation: "portrait",
      titre: "Contrats",
    });
    expect(liste.piedLegal).toEqual(["Mon Entreprise — RCCM CD/KIN/RCCM/22-B-0042"]);
    expect(liste.montantEnLettres).toBeUndefined();
    expect(
      composerFicheVierge(vue, { identite: congo, orientation: "portrait" }).piedLegal,
    ).toHaveLength(1);
  });

  it("the print page carries the same totals, words and footer, escaped", () => {
    const identite = { ...ivoirienne, centreImpots: "CME <Plateau>" };
    const vue = moduleSelonTva(MODULE_FACTURES_COMPLET, regimeTva(identite));
    const d = composerFiche(vue, valeursCalculees(vue, { ...saisie, taux_tva: 19.25 }), {
      identite,
      orientation: "portrait",
    });
    const html = pageImpression(d);
    expect(html).toContain("<td>TVA 19,25 %</td><td>192\u00a0500 FCFA</td>");
    expect(html).toContain('<tr class="fort"><td>Net à payer</td><td>692\u00a0500 FCFA</td></tr>');
    expect(html).toContain(
      "un million cent quatre-vingt-douze mille cinq cents (1\u00a0192\u00a0500)",
    );
    expect(html).toContain("CME &lt;Plateau&gt;");
  });
});
