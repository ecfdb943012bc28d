// The Wi-Fi sharing's cost on the principal: a keystroke in a module's search
// with 20,000 records, sharing off (reference) against sharing on with the pull
// cycle running, idle and while a phone sends a change every 300 ms; and the
// time from a phone's accepted change to its audit entry on the principal.
// Browser mode carries host commands in HTTP requests of at most 4 MiB, so the
// published snapshot (about 435 bytes a record) holds 8,000 records here; the
// desktop window's command channel has no such limit.
// Run the build first, then inside the loopback-only namespace:
//   npm run build && cmake --build build -j2
//   scripts/loopback-only.sh npx vitest run --config bench/vitest.bench.config.ts bench/equipe
import { randomUUID } from "node:crypto";
import { it } from "vitest";
import type { Page } from "playwright-core";
import { BUREAU, demarrerHote, lancerChromium } from "../../tests/support/hote";
import { premierDemarrage } from "../../tests/e2e/outils";
import { lireBase, ouvrirModule, semerEnregistrements } from "../../tests/e2e/espace-outils";
import { frappeRecherche, ms, rapporter } from "../mesure";
import {
  appelEquipe,
  rejoindreEtConnecter,
  SERVEUR_EQUIPE as SERVEUR,
} from "../../tests/e2e/telephone";

const FACTURES = "Facturation mensuelle, devis et encaissements clients";
const CONTRATS = "contrats_nettoyage";
const NOMBRE = 8000;

const facture = (n: number) => ({
  numero_facture: `FAC-2026-${String(n).padStart(5, "0")}`,
  nom_client: `${["Banque Atlantique", "Clinique du Fleuve", "Showroom Étoile"][n % 3]} agence ${n}`,
  quantite: (n % 12) + 1,
  prix_unitaire: 125000 + n,
  montant_total: (125000 + n) * ((n % 12) + 1),
  statut: ["Payée", "Facturée / En attente", "Relance échéance"][n % 3],
  observations: `Prestation mensuelle ${n}`,
});

const centile = (t: number[], c: number) =>
  [...t].sort((a, b) => a - b)[Math.min(t.length - 1, Math.floor((t.length * c) / 100))]!;

/** Keystrokes over several queries for about `dureeMs`: every painted time. */
async function mesurer(page: Page, dureeMs: number): Promise<number[]> {
  const temps: number[] = [];
  const fin = Date.now() + dureeMs;
  while (Date.now() < fin) {
    for (const requete of ["clinique", "agence 12", "fac-2026-0", "relance"]) {
      for (let i = 1; i <= requete.length; i++)
        temps.push(await frappeRecherche(page, requete.slice(0, i)));
      temps.push(await frappeRecherche(page, ""));
      await page.waitForTimeout(60);
    }
  }
  return temps;
}

it("keystroke with the sharing on against off, and a phone's change to its audit entry", async () => {
  const hote = await demarrerHote();
  const navigateur = await lancerChromium();
  try {
    const page = await (await navigateur.newContext({ viewport: BUREAU })).newPage();
    await page.goto(hote.adresse);
    await premierDemarrage(page, { identifiant: "chef" });
    for (let d = 0; d < NOMBRE; d += 4000)
      await semerEnregistrements(
        page,
        "factures_nettoyage",
        Array.from({ length: 4000 }, (_, i) => facture(d + i)),
      );

    // the collaborator and the sharing, set up from the screen
    const equipe = page
      .getByRole("navigation", { name: "Navigation principale" })
      .getByRole("button", { name: "Équipe", exact: true });
    await equipe.click();
    await page.getByLabel("Nom complet *").fill("Paul Mavoungou");
    await page.getByLabel("Identifiant *").fill("paul");
    await page.getByLabel("Mot de passe *").fill("motdepasse");
    await page.getByLabel("PIN (6 chiffres) *").fill("111111");
    await page.getByRole("button", { name: "Créer collaborateur & invitation 15 min" }).click();
    await page.getByText(/^Lien exact/).waitFor();

    await ouvrirModule(page, FACTURES);
    await page.locator(".esp-table tbody tr").nth(2).waitFor();
    await mesurer(page, 3000); // warm-up
    const arret = await mesurer(page, 12000);

    await equipe.click();
    await page.getByRole("button", { name: "Activer le partage Wi-Fi local" }).click();
    await page.getByText(`Actif · ${SERVEUR}`).waitFor();
    const code = /invite=(\d{6})/.exec((await page.getByText(/^Lien exact/).textContent())!)![1]!;
    const { jeton } = await rejoindreEtConnecter({
      code,
      identifiant: "paul",
      pin: "111111",
      motDePasse: "motdepasse",
      appareil: "Banc",
    });
    await ouvrirModule(page, FACTURES);
    await page.locator(".esp-table tbody tr").nth(2).waitFor();
    await mesurer(page, 3000);
    const marcheRepos = await mesurer(page, 12000);

    // a phone sending a change every 300 ms while the keystrokes are measured
    const acceptes = new Map<string, number>();
    let envoyer = true;
    const telephone = (async () => {
      let n = 0;
      while (envoyer) {
        const id = `bench-${n++}`;
        const { corps: r } = await appelEquipe(
          "/api/wifi/mutate",
          {
            op_uuid: randomUUID(),
            type: "upsert",
            table: CONTRATS,
            record: { id, code_contrat: `CTR-B-${n}`, site_client: `Site ${n}` },
          },
          jeton,
        );
        const rec = r.record as { modifie_le?: string } | undefined;
        if (r.ok === true && rec?.modifie_le)
          acceptes.set(`${CONTRATS}:${id}`, Date.parse(rec.modifie_le));
        await new Promise((f) => setTimeout(f, 300));
      }
    })();
    const marcheActif = await mesurer(page, 15000);
    envoyer = false;
    await telephone;
    await page.waitForTimeout(4500); // the last changes come in
    const { journal } = await lireBase(page, CONTRATS);
    const delais: number[] = [];
    for (const e of journal as { cible: string; horodatage: string; action: string }[]) {
      const accepte = acceptes.get(e.cible);
      if (accepte !== undefined && e.action === "CREATION")
        delais.push(Date.parse(e.horodatage) - accepte);
    }
    const m = (t: number[]) => centile(t, 50);
    rapporter(`Team sharing — search keystroke painted, ${NOMBRE} invoices (medians, p95)`, [
      [
        "sharing off (reference)",
        `${ms(m(arret))}  p95 ${ms(centile(arret, 95))}  n=${arret.length}`,
      ],
      [
        "sharing on, idle pull cycles",
        `${ms(m(marcheRepos))}  p95 ${ms(centile(marcheRepos, 95))}  n=${marcheRepos.length}`,
      ],
      [
        "sharing on, phone change every 300 ms",
        `${ms(m(marcheActif))}  p95 ${ms(centile(marcheActif, 95))}  n=${marcheActif.length}`,
      ],
      ["ratio on (idle) / off", `${(m(marcheRepos) / m(arret)).toFixed(2)} (target ≤ 1.2)`],
      ["ratio on (phone active) / off", `${(m(marcheActif) / m(arret)).toFixed(2)} (target ≤ 1.2)`],
    ]);
    rapporter("Team sharing — phone's accepted change to its audit entry on the principal", [
      ["changes measured", `${delais.length} of ${acceptes.size}`],
      ["p50", ms(centile(delais, 50))],
      ["p99", ms(centile(delais, 99))],
    ]);
  } finally {
    await navigateur.close();
    await hote.arreter();
  }
});
