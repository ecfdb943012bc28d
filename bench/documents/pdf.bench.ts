// Time to generate the PDF of a 1,000-record landscape list: the first request
// of a run (generator and fonts loaded on the way) and a warm request, against
// a one-page list generated in the same run; then the size of the main bundle
// with and without the PDF generator's chunk (run `npm run build` first).
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";
import { it } from "vitest";
import { MODULE_FACTURES } from "../../ui/modele/definitions";
import type { Valeurs } from "../../ui/modele/modele";
import { identiteParDefaut } from "../../ui/store/identite";
import { composerListe, titreEtat } from "../../ui/documents/description";
import { definirLecteurPolices, genererPdfBase64 } from "../../ui/documents/moteurPdf";
import { chronometrer, meilleurTemps, ms, rapporter } from "../mesure";

const RACINE = fileURLToPath(new URL("../..", import.meta.url));
const POLICES = join(RACINE, "assets/public/polices");

const facture = (n: number): Valeurs => ({
  id: `id-${n}`,
  numero_facture: `FAC-2026-${String(n).padStart(4, "0")}`,
  date_facture: "01/12/2026",
  code_contrat: `CTR-LUS-${String(n % 40).padStart(3, "0")}`,
  nom_client: `Banque Atlantique agence ${n}`,
  quantite: (n % 12) + 1,
  prix_unitaire: 125000 + n,
  montant_total: 125000 * ((n % 12) + 1),
  montant_verse: n % 3 ? 125000 : 0,
  reste_a_payer: 0,
  mode_paiement: "Virement bancaire",
  statut: "Payée",
});

const liste = (n: number) =>
  composerListe(
    MODULE_FACTURES,
    Array.from({ length: n }, (_, i) => facture(i + 1)),
    { identite: identiteParDefaut(), orientation: "landscape", titre: titreEtat(MODULE_FACTURES) },
  );

const ko = (octets: number) => `${(octets / 1024).toFixed(1)} KiB`;

it("PDF of a 1,000-record landscape list", async () => {
  definirLecteurPolices(async (nom) => new Uint8Array(readFileSync(join(POLICES, nom))));
  const grande = liste(1000);
  const petite = liste(10);
  let taille = 0;
  const premiere = await chronometrer(async () => {
    taille = (await genererPdfBase64(grande)).length;
  });
  const chaude = await meilleurTemps(() => genererPdfBase64(grande), 3);
  const reference = await meilleurTemps(() => genererPdfBase64(petite), 5);
  rapporter("PDF generation (landscape list, Node)", [
    ["1,000 records, first request (loading included)", ms(premiere)],
    ["1,000 records, warm (best of 3)", ms(chaude)],
    ["10 records, warm (reference, best of 5)", ms(reference)],
    ["ratio 1,000 / 10 records (warm)", (chaude / reference).toFixed(1)],
    ["PDF size (1,000 records)", ko((taille * 3) / 4)],
  ]);

  const dossier = join(RACINE, "dist/assets");
  if (!existsSync(dossier)) {
    rapporter("Bundle sizes", [["dist/assets", "absent: run npm run build first"]]);
    return;
  }
  const fichiers = readdirSync(dossier).filter((f) => f.endsWith(".js"));
  const mesure = (f: string) => {
    const octets = readFileSync(join(dossier, f));
    return { brut: statSync(join(dossier, f)).size, gzip: gzipSync(octets).length };
  };
  const principal = fichiers.filter((f) => f.startsWith("index-")).map(mesure);
  const pdf = fichiers.filter((f) => f.startsWith("pdfmake-")).map(mesure);
  const somme = (l: { brut: number; gzip: number }[]) =>
    l.reduce((s, m) => ({ brut: s.brut + m.brut, gzip: s.gzip + m.gzip }), { brut: 0, gzip: 0 });
  const p = somme(principal);
  const g = somme(pdf);
  rapporter("Bundle sizes (dist/assets)", [
    ["main bundle (loaded at start-up)", `${ko(p.brut)} (gzip ${ko(p.gzip)})`],
    ["PDF generator chunk (loaded on first document)", `${ko(g.brut)} (gzip ${ko(g.gzip)})`],
    [
      "main bundle if the generator were in it",
      `${ko(p.brut + g.brut)} (gzip ${ko(p.gzip + g.gzip)})`,
    ],
    [
      "fonts read on first document (4 Roboto TTF)",
      ko(readdirSync(POLICES).reduce((s, f) => s + statSync(join(POLICES, f)).size, 0)),
    ],
  ]);
});
