// Time from a keystroke in the list's search box to the updated list on screen,
// with 20,000 invoices against the same with 1,000 invoices, in one run, in the
// real application (host in browser mode, Debian's Chromium). Run the build first:
//   npm run build && cmake --build build -j2
//   scripts/loopback-only.sh npx vitest run --config bench/vitest.bench.config.ts bench/espace
import { it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { BUREAU, demarrerHote, lancerChromium } from "../../tests/support/hote";
import { premierDemarrage } from "../../tests/e2e/outils";
import { ouvrirModule, semerEnregistrements } from "../../tests/e2e/espace-outils";
import { ms, rapporter } from "../mesure";

const FACTURES = "Facturation mensuelle, devis et encaissements clients";
const CLIENTS = ["Banque Atlantique", "Clinique du Fleuve", "Showroom Étoile", "Siège Logistique"];
const STATUTS = ["Payée", "Facturée / En attente", "Acompte reçu", "Relance échéance"];

const facture = (n: number) => ({
  numero_facture: `FAC-2026-${String(n).padStart(5, "0")}`,
  date_facture: `${String((n % 28) + 1).padStart(2, "0")}/${String((n % 12) + 1).padStart(2, "0")}/2026`,
  code_contrat: `CTR-LUS-${String(n % 40).padStart(3, "0")}`,
  nom_client: `${CLIENTS[n % 4]} agence ${n}`,
  quantite: (n % 12) + 1,
  prix_unitaire: 125000 + n,
  montant_total: (125000 + n) * ((n % 12) + 1),
  montant_verse: n % 3 ? 125000 : 0,
  reste_a_payer: 0,
  mode_paiement: "Virement bancaire",
  statut: STATUTS[n % 4],
  observations: `Prestation mensuelle ${n}`,
});

/**
 * One keystroke: milliseconds from the input event until the list is rendered
 * (a task queued after the render) and until the second frame after it (painted).
 */
async function frappe(page: Page, texte: string): Promise<[number, number]> {
  return page.evaluate(
    (t) =>
      new Promise<[number, number]>((ok) => {
        const champ = document.querySelector<HTMLInputElement>(".esp-recherche")!;
        const debut = performance.now();
        champ.value = t;
        champ.dispatchEvent(new InputEvent("input", { bubbles: true }));
        setTimeout(() => {
          const rendu = performance.now() - debut;
          requestAnimationFrame(() =>
            requestAnimationFrame(() => ok([rendu, performance.now() - debut])),
          );
        }, 0);
      }),
    texte,
  );
}

const mediane = (t: number[]) => [...t].sort((a, b) => a - b)[Math.floor(t.length / 2)]!;

/** Medians over several typed queries, one keystroke at a time: [rendered, painted]. */
async function mesurer(page: Page): Promise<[number, number]> {
  const temps: [number, number][] = [];
  for (const requete of ["clinique", "agence 12", "fac-2026-0", "relance", "etoile"]) {
    for (let i = 1; i <= requete.length; i++) temps.push(await frappe(page, requete.slice(0, i)));
    temps.push(await frappe(page, ""));
  }
  return [mediane(temps.map((t) => t[0])), mediane(temps.map((t) => t[1]))];
}

async function preparer(navigateur: Browser, adresse: string, nombre: number) {
  const contexte = await navigateur.newContext({ viewport: BUREAU });
  const page = await contexte.newPage();
  await page.goto(adresse);
  await premierDemarrage(page);
  for (let debut = 0; debut < nombre; debut += 5000) {
    const lot = Array.from({ length: Math.min(5000, nombre - debut) }, (_, i) =>
      facture(debut + i),
    );
    await semerEnregistrements(page, "factures_nettoyage", lot);
  }
  await ouvrirModule(page, FACTURES);
  await page.locator(".esp-table tbody tr").nth(2).waitFor();
  await mesurer(page); // warm-up
  return page;
}

it("search keystroke to updated list: 20,000 against 1,000 records", async () => {
  const hote = await demarrerHote();
  const navigateur = await lancerChromium();
  try {
    const petite = await preparer(navigateur, hote.adresse, 1000);
    const grande = await preparer(navigateur, hote.adresse, 20000);
    const [r1000, p1000] = await mesurer(petite);
    const [r20000, p20000] = await mesurer(grande);
    const lignes = await grande.locator(".esp-table tbody tr:not([aria-hidden])").count();
    rapporter("Module workspace — search keystroke to updated list (medians)", [
      ["rendered, 1,000 records", ms(r1000)],
      ["rendered, 20,000 records", ms(r20000)],
      ["ratio rendered 20,000 / 1,000", `${(r20000 / r1000).toFixed(2)} (target ≤ 1.5)`],
      ["painted, 1,000 records", ms(p1000)],
      ["painted, 20,000 records", ms(p20000)],
      ["ratio painted 20,000 / 1,000", (p20000 / p1000).toFixed(2)],
      ["rows drawn with 20,000", String(lignes)],
    ]);
  } finally {
    await navigateur.close();
    await hote.arreter();
  }
});
