// Billing a month of 500 contracts (the plan worked out inside one
// transaction, 500 invoices with their audit entries) against the record
// store's own floor for 500 writes (`creerLot` of the same 500 invoices), and
// the aged balance over 20,000 invoices, whose one synchronous pass is the
// longest block the page's thread sees. Targets: ratio at or under 2, block
// under 100 ms.
import "fake-indexeddb/auto";
import { IDBFactory } from "fake-indexeddb";
import { expect, it } from "vitest";
import { balanceAgee } from "../ui/modele/balanceAgee";
import { MODULE_FACTURES_SUIVI } from "../ui/modele/definitions";
import { moduleDeLOrganisme } from "../ui/modele/echeances";
import { planFacturationMois } from "../ui/modele/facturationMois";
import type { Valeurs } from "../ui/modele/modele";
import { NON_ASSUJETTI } from "../ui/modele/tva";
import { ouvrirBase } from "../ui/store/base";
import { facturerMois, TABLE_CONTRATS, TABLE_FACTURES } from "../ui/store/facturation";
import { creerMagasin } from "../ui/store/magasin";
import { meilleurTemps, ms, rapporter } from "./mesure";

const CONTRATS = 500;
const FACTURES = 20_000;
const module = moduleDeLOrganisme(MODULE_FACTURES_SUIVI, { suiviEcheances: true });

const contrats: Valeurs[] = Array.from({ length: CONTRATS }, (_, i) => ({
  code_contrat: `CON-2026-${String(i + 1).padStart(4, "0")}`,
  site_client: `Site ${i + 1}`,
  prix_unitaire: 100000 + i,
  statut: "Contrat actif",
}));

async function magasinNeuf() {
  globalThis.indexedDB = new IDBFactory();
  const base = await ouvrirBase();
  const magasin = creerMagasin(base);
  await magasin.creerLot(TABLE_CONTRATS, contrats, "banc");
  return { base, magasin };
}

it("billing 500 contracts against 500 writes, and the aged balance of 20,000 invoices", async () => {
  const demande = {
    module,
    regime: NON_ASSUJETTI,
    mois: 1,
    annee: 2027,
    dateEmission: "04/01/2027",
  };
  const lignes = planFacturationMois({ ...demande, contrats, factures: [] }).lignes.map(
    (l) => l.facture,
  );
  let creees = 0;
  const tFacturer = await meilleurTemps(async () => {
    const { base, magasin } = await magasinNeuf();
    creees = (await facturerMois(magasin, demande, "banc")).creees;
    base.close();
  });
  const tPlancher = await meilleurTemps(async () => {
    const { base, magasin } = await magasinNeuf();
    await magasin.creerLot(TABLE_FACTURES, lignes, "banc");
    base.close();
  });
  const tPreparation = await meilleurTemps(async () => {
    const { base } = await magasinNeuf();
    base.close();
  });
  expect(creees).toBe(CONTRATS);

  const factures: Valeurs[] = Array.from({ length: FACTURES }, (_, i) => ({
    nom_client: `Client ${i % 400}`,
    date_facture: "01/01/2026",
    date_echeance: `${String((i % 28) + 1).padStart(2, "0")}/${String((i % 12) + 1).padStart(2, "0")}/2026`,
    quantite: 1,
    prix_unitaire: 100000,
    montant_verse: i % 3 === 0 ? 100000 : i % 3 === 1 ? 40000 : 0,
  }));
  let clients = 0;
  const tBalance = await meilleurTemps(() => {
    clients = balanceAgee(factures, new Date(2027, 0, 4), 30).lignes.length;
  });
  expect(clients).toBe(400);

  const facturer = tFacturer - tPreparation;
  const plancher = tPlancher - tPreparation;
  rapporter(
    `Billing a month of ${CONTRATS} contracts (best of 3, set-up of ${ms(tPreparation)} left out)`,
    [
      ["floor: creerLot of the same 500 invoices", ms(plancher)],
      ["measured: facturerMois (plan in the transaction + 500 writes)", ms(facturer)],
      ["ratio (target <= 2)", (facturer / plancher).toFixed(2)],
      [
        `aged balance of ${FACTURES} invoices, one synchronous pass (target < 100 ms)`,
        ms(tBalance),
      ],
    ],
  );
});
