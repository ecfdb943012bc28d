// "Rapport du mois" as a real PDF read back with Poppler: the header, the
// month's invoices, the overdue list with days late, the cash-book totals by
// mode, every chart's table; and the print page with the same figures.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { chiffresTableau, TABLES_VIDES, type TablesTableau } from "../modele/tableauDeBord";
import { identiteParDefaut } from "../store/identite";
import { genererPdfDefinitionBase64, definirLecteurPolices } from "./moteurPdf";
import { definitionRapport, nomFichierRapport, pageRapport, sectionsRapport } from "./rapportMois";

const RACINE = fileURLToPath(new URL("../..", import.meta.url));
const POLICES = join(RACINE, "assets/public/polices");
// Set KORVEL_ECRANS to a folder to keep the PDF and its pages as PNG there.
const ECRANS = process.env.KORVEL_ECRANS;

let dossier = "";
beforeAll(() => {
  dossier = mkdtempSync(join(tmpdir(), "korvel-rapport-"));
  if (ECRANS) mkdirSync(ECRANS, { recursive: true });
  definirLecteurPolices(async (nom) => new Uint8Array(readFileSync(join(POLICES, nom))));
});
afterAll(() => rmSync(dossier, { recursive: true, force: true }));

const identite = { ...identiteParDefaut(), nomOrganisme: "Éclat Pro Brazzaville" };
const sp = (t: string) => t.replace(/[\u00a0\u202f]/g, " ");

const tables: TablesTableau = {
  ...TABLES_VIDES,
  contrats: [
    {
      code_contrat: "CON-A",
      site_client: "Banque",
      prix_unitaire: 300_000,
      cout_revient: 180_000,
      statut: "Contrat actif",
    },
    {
      code_contrat: "CON-B",
      site_client: "Bureau",
      prix_unitaire: 200_000,
      cout_revient: 230_000,
      statut: "Contrat actif",
    },
  ],
  factures: [
    {
      numero_facture: "FAC-1",
      date_facture: "05/01/2027",
      nom_client: "Banque",
      quantite: 1,
      prix_unitaire: 300_000,
      montant_verse: 100_000,
    },
    {
      numero_facture: "FAC-0",
      date_facture: "02/11/2026",
      nom_client: "Bureau",
      quantite: 2,
      prix_unitaire: 100_000,
      montant_verse: 50_000,
    },
  ],
  caisse: [
    {
      date_operation: "06/01/2027",
      type_operation: "Encaissement contrat client",
      mode_paiement: "Espèces",
      montant_entree: 100_000,
      montant_sortie: 0,
      statut: "Validé",
    },
    {
      date_operation: "07/01/2027",
      type_operation: "Salaires & Primes nuit équipes",
      mode_paiement: "MTN Mobile Money",
      montant_entree: 0,
      montant_sortie: 40_000,
      statut: "Validé",
    },
  ],
  interventions: [{ date_intervention: "04/01/2027", statut: "Contrôlée & Conforme" }],
  stocks: [
    {
      code_stock: "STO-1",
      designation: "Sacs 100 L",
      quantite_stock: 2,
      seuil_alerte: 6,
      statut: "Disponible",
    },
  ],
};

describe("Rapport du mois", () => {
  const c = chiffresTableau(tables, { assujetti: false, delaiPaiementJours: 30 }, "31/01/2027");

  it("reads back with every figure", async () => {
    const chemin = join(dossier, nomFichierRapport(c.mois));
    const octets = Buffer.from(
      await genererPdfDefinitionBase64(definitionRapport(c, identite, "31/01/2027")),
      "base64",
    );
    writeFileSync(chemin, octets);
    if (ECRANS) {
      writeFileSync(join(ECRANS, "rapport-du-mois.pdf"), octets);
      execFileSync("pdftoppm", ["-png", "-r", "70", chemin, join(ECRANS, "rapport-du-mois")]);
    }
    const texte = sp(execFileSync("pdftotext", ["-layout", chemin, "-"], { encoding: "utf8" }));
    expect(texte).toContain("Éclat Pro Brazzaville");
    expect(texte).toContain("RAPPORT DU MOIS — JANV. 2027");
    expect(texte).toMatch(
      /FAC-1\s+05\/01\/2027\s+Banque\s+300 000 FCFA\s+100 000 FCFA\s+200 000 FCFA/,
    );
    // FAC-0 fell due on 02/12/2026: 60 days late on 31/01/2027.
    expect(texte).toMatch(/FAC-0\s+Bureau\s+02\/12\/2026\s+60\s+150 000 FCFA/);
    expect(texte).toContain("Encaissé dans le mois : 100 000 FCFA");
    expect(texte).toMatch(/Espèces\s+100 000 FCFA\s+0 FCFA\s+100 000 FCFA/);
    expect(texte).toMatch(/MTN Mobile Money\s+0 FCFA\s+40 000 FCFA\s+-40 000 FCFA/);
    expect(texte).toMatch(/CON-B\s+Bureau\s+-30 000 FCFA/);
    expect(texte).toMatch(/janv\. 2027\s+1\s+1\s+100 %/);
    expect(texte).toMatch(/STO-1\s+Sacs 100 L\s+2\s+6/);
    for (const titre of [
      "Facturé et encaissé par mois",
      "Impayés par ancienneté",
      "Marge mensuelle par contrat",
      "Trésorerie par mode de paiement",
      "Conformité des passages",
      "Stock sous le seuil",
    ]) {
      expect(texte).toContain(titre);
    }
  });

  it("says in words what has no data", () => {
    const vide = chiffresTableau(
      TABLES_VIDES,
      { assujetti: false, delaiPaiementJours: 30 },
      "31/01/2027",
    );
    const sections = sectionsRapport(vide, "FCFA");
    expect(sections.filter((s) => s.svg !== null)).toEqual([]);
    expect(sections.map((s) => s.vide).filter(Boolean)).toContain("Aucune facture en retard.");
  });

  it("prints the same figures, every text escaped", () => {
    const page = sp(
      pageRapport(
        chiffresTableau(
          { ...tables, factures: [{ ...tables.factures[0]!, nom_client: "<b>Banque</b>" }] },
          { assujetti: false, delaiPaiementJours: 30 },
          "31/01/2027",
        ),
        identite,
        "31/01/2027",
      ),
    );
    expect(page).toContain("&lt;b&gt;Banque&lt;/b&gt;");
    expect(page).not.toContain("<b>Banque");
    expect(page).toContain("<svg");
    expect(page).toContain("200 000 FCFA");
  });
});
