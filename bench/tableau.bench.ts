// The dashboard's figures over 20,000 records in each of the five modules,
// against one pass over the same 100,000 records measured in the same run
// (each record's date read as a day and one amount read as a number). Target:
// at most 100 ms, and a ratio at or under 2.
import { it } from "vitest";
import { lireNombre, type Valeurs } from "../ui/modele/modele";
import { chiffresTableau, jourDe, type TablesTableau } from "../ui/modele/tableauDeBord";
import { meilleurTemps, ms, rapporter } from "./mesure";

const N = 20_000;
const deux = (n: number) => String(n).padStart(2, "0");
const date = (i: number) => `${deux(1 + (i % 28))}/${deux(1 + ((i >> 5) % 12))}/${2025 + (i % 3)}`;
const MODES = [
  "Virement bancaire",
  "Espèces",
  "MTN Mobile Money",
  "Airtel Money",
  "Orange Money",
  "Wave",
];
const CONTROLES = ["Contrôlée & Conforme", "Planifiée", "En cours sur site", "Reprise demandée"];

function tables(): TablesTableau {
  const liste = (f: (i: number) => Valeurs) => Array.from({ length: N }, (_, i) => f(i));
  return {
    contrats: liste((i) => ({
      code_contrat: `CON-${i}`,
      site_client: `Site ${i}`,
      cout_revient: 100_000 + (i % 997) * 311,
      prix_unitaire: 150_000 + (i % 991) * 173,
      statut: i % 5 === 0 ? "Suspendu" : "Contrat actif",
    })),
    interventions: liste((i) => ({
      date_intervention: date(i),
      statut: CONTROLES[i % CONTROLES.length],
    })),
    stocks: liste((i) => ({
      code_stock: `STO-${i}`,
      designation: `Article ${i}`,
      quantite_stock: i % 40,
      seuil_alerte: 10,
      statut: "Disponible",
    })),
    factures: liste((i) => ({
      numero_facture: `FAC-${i}`,
      date_facture: date(i),
      nom_client: `Client ${i % 300}`,
      quantite: 1 + (i % 3),
      prix_unitaire: 100_000 + (i % 50) * 5_000,
      montant_verse: (i % 4) * 60_000,
      taux_tva: 18,
      statut: "Facturée / En attente",
    })),
    caisse: liste((i) => ({
      date_operation: date(i),
      type_operation: i % 2 ? "Encaissement contrat client" : "Salaires & Primes nuit équipes",
      mode_paiement: MODES[i % MODES.length],
      montant_entree: i % 2 ? 50_000 + (i % 17) * 1_000 : 0,
      montant_sortie: i % 2 ? 0 : 30_000,
      statut: i % 7 ? "Validé" : "En attente",
    })),
  };
}

it("dashboard figures over 5 × 20,000 records", async () => {
  const t = tables();
  const regles = { assujetti: true, delaiPaiementJours: 30 };
  const tout = [t.contrats, t.interventions, t.stocks, t.factures, t.caisse];
  const cles = [
    ["date_maj", "prix_unitaire"],
    ["date_intervention", "nb_agents"],
    ["date_maj", "quantite_stock"],
    ["date_facture", "montant_verse"],
    ["date_operation", "montant_entree"],
  ] as const;
  let garde = 0;
  const plancher = await meilleurTemps(() => {
    let s = 0;
    tout.forEach((lignes, k) => {
      const [d, m] = cles[k]!;
      for (const v of lignes) s += (jourDe(v[d]) ?? 0) + lireNombre(v[m]);
    });
    garde += s;
  }, 5);
  let resultat = chiffresTableau(t, regles, "31/12/2027", false);
  const figures = await meilleurTemps(() => {
    resultat = chiffresTableau(t, regles, "31/12/2027", false);
  }, 5);
  const rapport = await meilleurTemps(() => {
    resultat = chiffresTableau(t, regles, "31/12/2027");
  }, 5);
  rapporter("Dashboard figures, 100,000 records (best of 5)", [
    ["one pass over the records", ms(plancher)],
    ["dashboard figures (chiffresTableau)", ms(figures)],
    ["ratio", `${(figures / plancher).toFixed(2)} ×`],
    ["with the report's lists", ms(rapport)],
    ["ratio", `${(rapport / plancher).toFixed(2)} ×`],
    ["(check)", `${resultat.retards.length} late, ${resultat.marges.length} margins, ${garde > 0}`],
  ]);
});
