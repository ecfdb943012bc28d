import { afterEach, describe, expect, it } from "vitest";
import { MODULE_FACTURES_SUIVI } from "../modele/definitions";
import { moduleDeLOrganisme } from "../modele/echeances";
import {
  libelleCreer,
  messageFacturesCreees,
  planFacturationMois,
  type DemandePlan,
} from "../modele/facturationMois";
import type { Valeurs } from "../modele/modele";
import { NON_ASSUJETTI, regimeTva } from "../modele/tva";
import { nouveauBanc, type Banc } from "./essai";
import { facturerMois, TABLE_CONTRATS, TABLE_FACTURES } from "./facturation";

const contrat = (code: string, statut: string, prix: number, site = `Site ${code}`): Valeurs => ({
  code_contrat: code,
  site_client: site,
  prix_unitaire: prix,
  statut,
});

const CONTRATS = [
  contrat("CON-2026-0010", "Contrat actif", 300000),
  contrat("CON-2026-0002", "Contrat actif", 150000, "Banque du Plateau"),
  contrat("CON-2026-0003", "Suspendu", 90000),
  contrat("CON-2026-0001", "Contrat actif", 220000),
  { ...contrat("CTR-LUS-001", "Contrat actif", 1), est_exemple: true },
];

const module = moduleDeLOrganisme(MODULE_FACTURES_SUIVI, {
  suiviEcheances: true,
  delaiPaiementJours: 30,
});
const demande = (autres: Partial<DemandePlan> = {}): DemandePlan => ({
  module,
  regime: NON_ASSUJETTI,
  contrats: CONTRATS,
  factures: [],
  mois: 1,
  annee: 2027,
  dateEmission: "04/01/2027",
  ...autres,
});

describe("which contracts a month still owes", () => {
  it.each([
    [
      "nothing billed yet: every active contract, by code",
      [],
      [],
      ["CON-2026-0001", "CON-2026-0002", "CON-2026-0010"],
    ],
    [
      "one billed for that month, one for the month before",
      [
        { code_contrat: "CON-2026-0002", periode: "01/2027", numero_facture: "FAC-2027-0001" },
        { code_contrat: "CON-2026-0001", periode: "12/2026", numero_facture: "FAC-2026-0040" },
      ],
      [],
      ["CON-2026-0001", "CON-2026-0010"],
    ],
    [
      "an example invoice for the month does not count",
      [{ code_contrat: "CON-2026-0001", periode: "01/2027", est_exemple: true }],
      [],
      ["CON-2026-0001", "CON-2026-0002", "CON-2026-0010"],
    ],
    [
      "all billed",
      ["CON-2026-0001", "CON-2026-0002", "CON-2026-0010"].map((c) => ({
        code_contrat: c,
        periode: "01/2027",
      })),
      [],
      [],
    ],
  ])("%s", (_cas, factures, retires, codes) => {
    const plan = planFacturationMois(demande({ factures, retires }));
    expect(plan.lignes.map((l) => l.code_contrat)).toEqual(codes);
  });

  it("numbers in code order after the stored and deleted numbers, every field as billed", () => {
    const plan = planFacturationMois(
      demande({
        factures: [
          {
            code_contrat: "CON-2026-0002",
            nom_client: "Banque Atlantique — Plateau",
            date_facture: "04/12/2026",
            periode: "12/2026",
            numero_facture: "FAC-2026-0007",
          },
          { code_contrat: "CON-2026-0002", nom_client: "Ancien nom", date_facture: "04/11/2026" },
          { numero_facture: "FAC-2027-0001" },
        ],
        retires: ["FAC-2027-0002"],
      }),
    );
    expect(plan.lignes.map((l) => l.facture.numero_facture)).toEqual([
      "FAC-2027-0003",
      "FAC-2027-0004",
      "FAC-2027-0005",
    ]);
    expect(plan.lignes[1]!.facture).toMatchObject({
      date_facture: "04/01/2027",
      periode: "01/2027",
      date_echeance: "03/02/2027",
      code_contrat: "CON-2026-0002",
      nom_client: "Banque Atlantique — Plateau",
      quantite: 1,
      prix_unitaire: 150000,
      montant_total: 150000,
      montant_verse: 0,
      reste_a_payer: 150000,
      statut: "Facturée / En attente",
      observations: "Prestation d'entretien janvier 2027",
      est_exemple: false,
    });
    // No invoice of its own yet: the site's name.
    expect(plan.lignes[0]!.facture.nom_client).toBe("Site CON-2026-0001");
    expect([plan.totalHt, plan.totalTva, plan.totalTtc]).toEqual([670000, 0, 670000]);
    expect(plan.lignes[0]!.facture).not.toHaveProperty("taux_tva");
  });

  it("under VAT each line carries the rate, the tax and the amount with tax", () => {
    const identite = {
      suiviEcheances: true,
      assujettiTva: true,
      tauxTva: 18,
      delaiPaiementJours: 45,
    };
    const plan = planFacturationMois(
      demande({
        module: moduleDeLOrganisme(MODULE_FACTURES_SUIVI, identite),
        regime: regimeTva(identite),
      }),
    );
    expect(plan.lignes.map((l) => [l.ht, l.tva, l.ttc])).toEqual([
      [220000, 39600, 259600],
      [150000, 27000, 177000],
      [300000, 54000, 354000],
    ]);
    expect(plan.lignes[0]!.facture).toMatchObject({
      taux_tva: 18,
      montant_tva: 39600,
      montant_ttc: 259600,
      reste_a_payer: 259600,
      date_echeance: "18/02/2027",
    });
    expect(plan.totalTtc).toBe(790600);
  });

  it.each([
    [3, 1, 2027, "3 factures créées pour janvier 2027.", "Créer 3 factures"],
    [1, 8, 2026, "1 facture créée pour août 2026.", "Créer 1 facture"],
  ])("%i invoices for %i/%i: %j", (n, mois, annee, message, bouton) => {
    expect(messageFacturesCreees(n, mois, annee)).toBe(message);
    expect(libelleCreer(n)).toBe(bouton);
  });
});

describe("billing a month in the store", () => {
  let banc: Banc;
  afterEach(() => banc?.base.close());

  it("one transaction, one creation entry each; again: nothing; two at once: one set", async () => {
    banc = await nouveauBanc();
    await banc.magasin.creerLot(TABLE_CONTRATS, CONTRATS, "proprietaire");
    const { module: _m, regime, mois, annee, dateEmission } = demande();
    const d = { module, regime, mois, annee, dateEmission };
    const avant = (await banc.magasin.lireJournal()).length;
    expect(await facturerMois(banc.magasin, d, "proprietaire")).toEqual({
      creees: 3,
      message: "3 factures créées pour janvier 2027.",
    });
    const journal = (await banc.magasin.lireJournal()).slice(avant);
    expect(journal.map((e) => e.action)).toEqual(["CREATION", "CREATION", "CREATION"]);
    expect(await banc.magasin.verifierJournal()).toMatchObject({ intact: true });
    expect(await facturerMois(banc.magasin, d, "proprietaire")).toEqual({
      creees: 0,
      message: "Toutes les factures de janvier 2027 existent déjà.",
    });
    const [a, b] = await Promise.all([
      facturerMois(banc.magasin, { ...d, mois: 2 }, "proprietaire"),
      facturerMois(banc.magasin, { ...d, mois: 2 }, "proprietaire"),
    ]);
    expect([a.creees, b.creees].sort()).toEqual([0, 3]);
    const factures = await banc.magasin.lireTable<Valeurs>(TABLE_FACTURES);
    expect(factures).toHaveLength(6);
    expect(new Set(factures.map((f) => f.numero_facture)).size).toBe(6);
  });

  it("training invoices and real ones are counted apart", async () => {
    banc = await nouveauBanc();
    await banc.magasin.creerLot(TABLE_CONTRATS, CONTRATS, "proprietaire", true);
    const { regime, mois, annee, dateEmission } = demande();
    const d = { module, regime, mois, annee, dateEmission };
    expect((await facturerMois(banc.magasin, d, "p")).creees).toBe(0);
    expect((await facturerMois(banc.magasin, d, "p", true)).creees).toBe(3);
    const stockees = await banc.magasin.lireTable<Valeurs>(TABLE_FACTURES);
    expect(stockees.every((f) => f.est_formation === true)).toBe(true);
  });
});
