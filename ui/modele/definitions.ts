// The five modules of a cleaning company, in menu order: contracts, planning,
// stock, invoices, cash. Everything a screen shows of a module comes from here.

import {
  lireNombre,
  somme,
  type Champ,
  type DefinitionModule,
  type Indicateur,
  type TypeChamp,
  type Valeurs,
} from "./modele";
import { aujourdhui } from "./dates";
import { ajouterJours, DELAI_PAIEMENT_DEFAUT, sansEcheances } from "./echeances";
import { lirePeriode, MESSAGE_PERIODE } from "./facturationMois";
import { montantHt, resteDe, sansChampsAssujetti, ttcDe, tvaDe } from "./tva";
import { conformite, planningUtilise } from "./planning";

type Options = Omit<Champ, "cle" | "libelle" | "type">;

const champ = (cle: string, libelle: string, type: TypeChamp, options: Options = {}): Champ => ({
  cle,
  libelle,
  type,
  ...options,
});

const requis = { obligatoire: true } as const;
/** A required short date, today's by default (forms and the empty cells of an import). */
const dateDuJour = { obligatoire: true, court: true, auto: (m: Date) => aujourdhui(m) } as const;
const requisCourt = { obligatoire: true, court: true } as const;
const observations = (libelle: string) => champ("observations", libelle, "textarea");

/** A numbered code field: "{PREFIX}-{year}-{number}", the next free number (see codes.ts). */
const code = (cle: string, libelle: string, prefixe: string) =>
  champ(cle, libelle, "texte", { ...requisCourt, prefixeCode: prefixe });

const statut = (libelle: string, options: readonly string[]) =>
  champ("statut", libelle, "statut", { ...requisCourt, options });

const texteStatut = (e: Valeurs) =>
  e.statut === undefined || e.statut === null ? "" : String(e.statut);
const nonAnnule = (e: Valeurs) => texteStatut(e) !== "Annulée";

const sommeNonAnnules = (libelle: string, cle: string): Indicateur => ({
  libelle,
  estMontant: true,
  formule: (r) => somme(r.filter(nonAnnule), cle),
});
const compteStatut = (libelle: string, valeur: string): Indicateur => ({
  libelle,
  formule: (r) => r.filter((e) => texteStatut(e) === valeur).length,
});
const compteTotal = (libelle: string): Indicateur => ({ libelle, formule: (r) => r.length });

const document = (id: string, nom: string) => [{ id, nom, format: "A4", signable: true }] as const;

const produitPositif = (v: Valeurs, q: string, p: string) =>
  Math.max(0, lireNombre(v[q]) * lireNombre(v[p]));

const MODES_PAIEMENT = [
  "Virement bancaire",
  "Chèque",
  "MTN Mobile Money",
  "Airtel Money",
  "Orange Money",
  "Espèces",
  "Wave",
  "Moov Money",
  "M-Pesa",
] as const;

export const MODULE_CONTRATS: DefinitionModule = {
  id: "module1",
  nom: "Contrats, sites pros et barèmes d'entretien",
  nomCourt: "Contrats & Tarifs",
  icone: "inventaire",
  table: "contrats_nettoyage",
  objetCentral: "Contrat / Site pro",
  champs: [
    code("code_contrat", "Code contrat", "CON"),
    champ("site_client", "Site client (Banque / Bureau / Commerce)", "texte", requis),
    champ("type_local", "Type de local", "select", {
      ...requisCourt,
      options: [
        "Banque & Agence financière",
        "Bureaux & Siège entreprise",
        "Commerce & Showroom",
        "Clinique / Cabinet",
        "Entrepôt / Remise en état",
      ],
    }),
    champ("frequence_creneau", "Fréquence & horaire", "select", {
      ...requisCourt,
      options: [
        "Quotidien soir (18h\u201321h)",
        "Quotidien tôt matin (05h\u201307h30)",
        "3 passages / semaine",
        "Hebdomadaire & Week-end",
        "Intervention ponctuelle",
      ],
    }),
    champ("surface_m2", "Surface (m²)", "entier", requisCourt),
    champ("cout_revient", "Coût équipe & produits", "montant", requisCourt),
    champ("prix_unitaire", "Forfait mensuel HT", "montant", requisCourt),
    // Monthly margin: fee minus team and product cost; negative when the contract loses money.
    champ("marge_unitaire", "Marge mensuelle", "calcule", {
      court: true,
      calcule: (v) => lireNombre(v.prix_unitaire) - lireNombre(v.cout_revient),
    }),
    statut("État contrat", ["Contrat actif", "Devis envoyé", "À renouveler", "Suspendu"]),
    champ("equipe_habituelle", "Équipe habituelle", "texte"),
    // Empty until the person picks days: the passages then follow the frequency.
    champ("jours_passage", "Jours de passage", "jours"),
    observations("Cahier des charges & clés"),
  ],
  colonnes: [
    "code_contrat",
    "site_client",
    "type_local",
    "cout_revient",
    "prix_unitaire",
    "marge_unitaire",
  ],
  triDefaut: { colonne: "code_contrat", sens: "asc" },
  indicateurs: [
    sommeNonAnnules("Total coût équipe & produits", "cout_revient"),
    compteStatut("Contrats & Tarifs (Contrat actif)", "Contrat actif"),
    compteTotal("Total contrats & tarifs"),
  ],
  documents: document(
    "contrat-entretien-a4",
    "Contrat officiel d'entretien professionnel et barème A4",
  ),
  exemples: [
    {
      code_contrat: "CTR-LUS-001",
      site_client: "Agence Bancaire Centrale — Plateau (3 niveaux)",
      type_local: "Banque & Agence financière",
      frequence_creneau: "Quotidien soir (18h\u201321h)",
      surface_m2: 420,
      cout_revient: 215000,
      prix_unitaire: 380000,
      statut: "Contrat actif",
      observations:
        "Accès badge sécurisé remis au chef d'équipe à 18h15 ; vitrerie hall + guichets + sanitaires.",
    },
    {
      code_contrat: "CTR-LUS-002",
      site_client: "Siège Groupe Logistique Atlantique (14 bureaux)",
      type_local: "Bureaux & Siège entreprise",
      frequence_creneau: "Quotidien tôt matin (05h\u201307h30)",
      surface_m2: 310,
      cout_revient: 155000,
      prix_unitaire: 275000,
      statut: "Contrat actif",
      observations:
        "Aspiration moquettes, désinfection postes et salle de réunion avant l'arrivée du personnel.",
    },
    {
      code_contrat: "CTR-LUS-003",
      site_client: "Showroom Galerie Commerciale Étoile",
      type_local: "Commerce & Showroom",
      frequence_creneau: "Quotidien soir (18h\u201321h)",
      surface_m2: 260,
      cout_revient: 120000,
      prix_unitaire: 220000,
      statut: "Contrat actif",
      observations:
        "Lustrage carrelage brillant à la monobrosse et nettoyage vitrines extérieures.",
    },
  ],
};

export const MODULE_INTERVENTIONS: DefinitionModule = {
  id: "module2",
  nom: "Planning interventions, horaires soir/nuit et contrôle",
  nomCourt: "Planning & Contrôle",
  icone: "document",
  table: "interventions_nettoyage",
  objetCentral: "Intervention site",
  champs: [
    code("numero_passage", "N° fiche passage", "INT"),
    champ("date_intervention", "Date passage", "date", dateDuJour),
    champ("code_contrat", "Site client", "reference", {
      ...requisCourt,
      reference: "contrats_nettoyage",
    }),
    champ("equipe_affectee", "Équipe & Chef d'équipe", "texte", requis),
    champ("creneau_horaire", "Créneau", "select", {
      ...requisCourt,
      options: [
        "Soir après fermeture (18h\u201321h30)",
        "Nuit / Bancaire (20h\u201323h30)",
        "Tôt matin (05h\u201307h30)",
        "Week-end / Grand nettoyage",
      ],
    }),
    champ("nb_agents", "Agents présents", "entier", requisCourt),
    champ("duree_heures", "Durée (heures)", "entier", requisCourt),
    statut("Contrôle qualité", [
      "Contrôlée & Conforme",
      "Planifiée",
      "En cours sur site",
      "Reprise demandée",
    ]),
    champ("note_controle", "Note contrôle (sur 5)", "entier", { court: true, bornes: [1, 5] }),
    observations("Check-list & remise clés"),
  ],
  colonnes: [
    "numero_passage",
    "date_intervention",
    "equipe_affectee",
    "code_contrat",
    "creneau_horaire",
    "nb_agents",
  ],
  triDefaut: { colonne: "date_intervention", sens: "desc" },
  indicateurs: [
    compteStatut("Planning & Contrôle (Contrôlée & Conforme)", "Contrôlée & Conforme"),
    compteTotal("Total planning & contrôle"),
    // Shown once the organisation plans its weeks or marks its controls.
    {
      libelle: "Taux de conformité",
      unite: "%",
      formule: (r) => {
        const c = conformite(r);
        return c.taux === null ? Number.NaN : Math.round(c.taux * 100);
      },
      visible: planningUtilise,
    },
  ],
  documents: document(
    "feuille-passage-nettoyage-a4",
    "Feuille de passage équipe, pointage et contrôle qualité A4",
  ),
  exemples: [
    {
      numero_passage: "INT-LUS-101",
      date_intervention: "29/11/2026",
      code_contrat: "CTR-LUS-001",
      equipe_affectee: "Équipe A Banques — Chef Pascal M.",
      creneau_horaire: "Soir après fermeture (18h\u201321h30)",
      nb_agents: 4,
      duree_heures: 3,
      statut: "Contrôlée & Conforme",
      observations:
        "Hall, 6 guichets, vitrines et sanitaires contrôlés ; alarme réarmée et clés rendues au vigile.",
    },
    {
      numero_passage: "INT-LUS-102",
      date_intervention: "29/11/2026",
      code_contrat: "CTR-LUS-002",
      equipe_affectee: "Équipe B Bureaux — Chef Mireille N.",
      creneau_horaire: "Tôt matin (05h\u201307h30)",
      nb_agents: 3,
      duree_heures: 2,
      statut: "Contrôlée & Conforme",
      observations:
        "14 bureaux dépoussiérés, corbeilles vidées, consommables sanitaires rechargés.",
    },
    {
      numero_passage: "INT-LUS-103",
      date_intervention: "30/11/2026",
      code_contrat: "CTR-LUS-003",
      equipe_affectee: "Équipe C Commerces — Chef Rodrigue B.",
      creneau_horaire: "Week-end / Grand nettoyage",
      nb_agents: 3,
      duree_heures: 4,
      statut: "Planifiée",
      observations:
        "Décapage sols showroom + nettoyage vitrines haute portée avec raclette télescopique.",
    },
  ],
};

export const MODULE_STOCKS: DefinitionModule = {
  id: "module3",
  nom: "Stocks produits d'entretien, détergents et matériel",
  nomCourt: "Stocks Produits",
  icone: "document",
  table: "stocks_nettoyage",
  objetCentral: "Produit ou matériel",
  champs: [
    code("code_stock", "Code stock", "STO"),
    champ("designation", "Produit / Consommable / Machine", "texte", requis),
    champ("famille", "Famille", "select", {
      ...requisCourt,
      options: [
        "Détergents & Désinfectants sols",
        "Produits vitres & surfaces",
        "Sacs poubelle & Papier hygiène",
        "Franges, Raclettes & Chariots",
        "Aspirateurs, Monobrosses & EPI",
      ],
    }),
    champ("unite", "Unité", "select", {
      ...requisCourt,
      options: ["Bidons 5 L", "Cartons / Rouleaux", "Pièces / Lots", "Machines", "Kits EPI"],
    }),
    champ("quantite_stock", "Stock actuel", "entier", requisCourt),
    champ("seuil_alerte", "Seuil mini", "entier", requisCourt),
    champ("prix_unitaire", "Coût unitaire", "montant", requisCourt),
    champ("valeur_stock", "Valeur stock", "calcule", {
      court: true,
      calcule: (v) => produitPositif(v, "quantite_stock", "prix_unitaire"),
    }),
    champ("date_maj", "Date inventaire", "date", dateDuJour),
    statut("État stock", ["Disponible", "Stock bas", "Urgent à commander", "En maintenance"]),
    observations("Affectation équipe & sécurité"),
  ],
  colonnes: [
    "code_stock",
    "designation",
    "famille",
    "quantite_stock",
    "seuil_alerte",
    "prix_unitaire",
  ],
  triDefaut: { colonne: "quantite_stock", sens: "asc" },
  indicateurs: [
    sommeNonAnnules("Valeur totale du stock", "valeur_stock"),
    {
      libelle: "Articles en alerte stock",
      formule: (r) =>
        r.filter(
          (e) =>
            texteStatut(e) === "Stock bas" ||
            lireNombre(e.quantite_stock) <= lireNombre(e.seuil_alerte),
        ).length,
    },
    compteStatut("Stocks Produits (Disponible)", "Disponible"),
    compteTotal("Total stocks produits"),
  ],
  documents: document(
    "inventaire-produits-nettoyage-a4",
    "Inventaire valorisé produits d'entretien et parc machines A4",
  ),
  exemples: [
    {
      code_stock: "STK-LUS-001",
      designation: "Détergent Désinfectant Sols Parfum Pin Pro (Bidon 5 L)",
      famille: "Détergents & Désinfectants sols",
      unite: "Bidons 5 L",
      quantite_stock: 22,
      seuil_alerte: 10,
      prix_unitaire: 6500,
      date_maj: "29/11/2026",
      statut: "Disponible",
      observations: "Formule concentrée bactéricide pour agences bancaires et bureaux.",
    },
    {
      code_stock: "STK-LUS-002",
      designation: "Rouleaux Sacs Poubelle Renforcés 100 L (Carton x20)",
      famille: "Sacs poubelle & Papier hygiène",
      unite: "Cartons / Rouleaux",
      quantite_stock: 4,
      seuil_alerte: 6,
      prix_unitaire: 18000,
      date_maj: "29/11/2026",
      statut: "Stock bas",
      observations: "Commander 10 cartons lundi matin auprès du grossiste hygiène pro.",
    },
    {
      code_stock: "STK-LUS-003",
      designation: "Aspirateurs Eau & Poussière Inox 30 L Professionnels",
      famille: "Aspirateurs, Monobrosses & EPI",
      unite: "Machines",
      quantite_stock: 5,
      seuil_alerte: 3,
      prix_unitaire: 85000,
      date_maj: "29/11/2026",
      statut: "Disponible",
      observations: "3 affectés aux équipes soir/matin + 2 en réserve dépôt révisés.",
    },
  ],
};

/**
 * An invoice's payment state as its amounts tell it: all received, part of it,
 * nothing, against the amount with tax (the amount itself without VAT).
 */
function etatDesMontants(v: Valeurs): string {
  const total = ttcDe(v);
  const verse = lireNombre(v.montant_verse);
  if (verse <= 0) return "Facturée / En attente";
  return verse >= total ? "Payée" : "Acompte reçu";
}

/** Shown only to an organisation subject to VAT. */
const assujetti = { assujetti: true } as const;

/** Shown only in the organisation's own view, which follows due dates (see echeances.ts). */
const suivi = { suiviEcheances: true } as const;

/**
 * The invoices with every field, VAT and due dates included (see tva.ts and
 * echeances.ts for who sees which).
 */
export const MODULE_FACTURES_SUIVI: DefinitionModule = {
  id: "module4",
  nom: "Facturation mensuelle, devis et encaissements clients",
  nomCourt: "Factures Clients",
  icone: "paiement",
  table: "factures_nettoyage",
  objetCentral: "Facture / Encaissement",
  champs: [
    code("numero_facture", "N° facture / devis", "FAC"),
    champ("date_facture", "Date émission", "date", dateDuJour),
    champ("periode", "Période facturée", "texte", {
      ...suivi,
      court: true,
      verifier: (t) => (lirePeriode(t) ? null : MESSAGE_PERIODE),
    }),
    // Follows the emission date by the organisation's payment delay until the person picks one.
    champ("date_echeance", "Échéance", "date", {
      ...suivi,
      court: true,
      echeanceApres: "date_facture",
      deduit: (v) => ajouterJours(v.date_facture, DELAI_PAIEMENT_DEFAUT),
    }),
    champ("code_contrat", "Contrat associé", "reference", {
      ...requisCourt,
      reference: "contrats_nettoyage",
    }),
    champ("nom_client", "Société / Banque cliente", "texte", requis),
    champ("quantite", "Mois / Passages", "entier", requisCourt),
    champ("prix_unitaire", "Tarif unitaire", "montant", requisCourt),
    champ("montant_total", "Total facturé", "calcule", {
      court: true,
      calcule: (v) => montantHt(v),
    }),
    // The rate is the invoice's own: a later change of the organisation's rate leaves it.
    champ("taux_tva", "Taux TVA (%)", "taux", { ...assujetti, court: true, tauxOrganisme: true }),
    champ("montant_tva", "TVA", "calcule", { ...assujetti, court: true, calcule: tvaDe }),
    champ("montant_ttc", "Total TTC", "calcule", { ...assujetti, court: true, calcule: ttcDe }),
    champ("montant_verse", "Encaissé", "montant", requisCourt),
    // Recomputes the amounts rather than reading them, and is never negative.
    champ("reste_a_payer", "Reste dû", "calcule", { court: true, calcule: resteDe }),
    champ("mode_paiement", "Règlement", "select", { ...requisCourt, options: MODES_PAIEMENT }),
    {
      ...statut("État paiement", [
        "Payée",
        "Facturée / En attente",
        "Acompte reçu",
        "Relance échéance",
      ]),
      deduit: etatDesMontants,
    },
    champ("nombre_relances", "Relances envoyées", "entier", { ...suivi, court: true }),
    champ("date_derniere_relance", "Dernière relance", "date", {
      ...suivi,
      court: true,
      auto: () => "",
    }),
    champ("identifiant_fiscal_client", "N° contribuable client", "texte", assujetti),
    champ("reference_certification", "Référence de certification", "texte", assujetti),
    observations("Période & bon de commande"),
  ],
  colonnes: [
    "numero_facture",
    "date_facture",
    "code_contrat",
    "nom_client",
    "quantite",
    "montant_total",
  ],
  colonnesAssujetti: [
    "numero_facture",
    "date_facture",
    "nom_client",
    "montant_total",
    "montant_tva",
    "montant_ttc",
  ],
  totauxFacture: {
    ht: "montant_total",
    taux: "taux_tva",
    tva: "montant_tva",
    ttc: "montant_ttc",
    encaisse: "montant_verse",
    reste: "reste_a_payer",
    identifiantClient: "identifiant_fiscal_client",
    certification: "reference_certification",
  },
  triDefaut: { colonne: "date_facture", sens: "desc" },
  indicateurs: [
    sommeNonAnnules("Total total facturé", "montant_total"),
    sommeNonAnnules("Reste à recouvrer", "reste_a_payer"),
    compteStatut("Factures Clients (Payée)", "Payée"),
    compteTotal("Total factures clients"),
  ],
  documents: document(
    "facture-lustrado-a4",
    "Facture officielle mensuelle d'entretien professionnel A4",
  ),
  exemples: [
    {
      numero_facture: "FAC-LUS-201",
      date_facture: "29/11/2026",
      code_contrat: "CTR-LUS-001",
      nom_client: "Agence Bancaire Centrale — Plateau",
      quantite: 1,
      prix_unitaire: 380000,
      montant_verse: 380000,
      mode_paiement: "Virement bancaire",
      statut: "Payée",
      observations:
        "Prestation entretien quotidien soir novembre 2026 — Virement reçu réf. VIR-4482.",
    },
    {
      numero_facture: "FAC-LUS-202",
      date_facture: "29/11/2026",
      code_contrat: "CTR-LUS-002",
      nom_client: "Siège Groupe Logistique Atlantique",
      quantite: 1,
      prix_unitaire: 275000,
      montant_verse: 150000,
      mode_paiement: "Chèque",
      statut: "Acompte reçu",
      observations: "Reliquat de 125 000 FCFA attendu le 05 du mois prochain.",
    },
    {
      numero_facture: "FAC-LUS-203",
      date_facture: "29/11/2026",
      code_contrat: "CTR-LUS-003",
      nom_client: "Showroom Galerie Commerciale Étoile",
      quantite: 1,
      prix_unitaire: 220000,
      montant_verse: 220000,
      mode_paiement: "MTN Mobile Money",
      statut: "Payée",
      observations: "Contrat mensuel novembre réglé intégralement après validation du gérant.",
    },
  ],
};

/** The invoices with every field, VAT included, without due dates. */
export const MODULE_FACTURES_COMPLET = sansEcheances(MODULE_FACTURES_SUIVI);

/** The cash book with every field, the invoice a payment settles included. */
export const MODULE_CAISSE_SUIVI: DefinitionModule = {
  id: "module5",
  nom: "Caisse, salaires équipes et trésorerie société",
  nomCourt: "Caisse & Résultat",
  icone: "banque",
  table: "caisse_nettoyage",
  objetCentral: "Opération caisse",
  champs: [
    code("numero_piece", "N° pièce", "CAI"),
    champ("date_operation", "Date opération", "date", dateDuJour),
    champ("type_operation", "Type opération", "select", {
      ...requisCourt,
      options: [
        "Encaissement contrat client",
        "Salaires & Primes nuit équipes",
        "Transport équipes soir/matin",
        "Achat détergents, sacs & EPI",
        "Entretien machines & Loyer dépôt",
        "Épargne / Réserve société",
      ],
    }),
    champ("libelle_operation", "Motif opération", "texte", requis),
    champ("mode_paiement", "Mode paiement", "select", {
      ...requisCourt,
      options: [
        "Virement bancaire",
        "Espèces",
        "MTN Mobile Money",
        "Airtel Money",
        "Orange Money",
        "Wave",
        "Chèque",
        "Moov Money",
        "M-Pesa",
      ],
    }),
    champ("montant_entree", "Entrée caisse", "montant", requisCourt),
    champ("montant_sortie", "Sortie caisse", "montant", requisCourt),
    statut("Validation", ["Validé", "En attente", "Justificatif manquant"]),
    // The invoice a payment settles, written by "Encaisser".
    champ("piece_liee", "Pièce liée", "texte", { ...suivi, court: true }),
    observations("Notes de clôture"),
  ],
  colonnes: [
    "numero_piece",
    "date_operation",
    "type_operation",
    "libelle_operation",
    "mode_paiement",
    "montant_entree",
  ],
  triDefaut: { colonne: "date_operation", sens: "desc" },
  indicateurs: [
    sommeNonAnnules("Total entrée caisse", "montant_entree"),
    compteStatut("Caisse & Résultat (Validé)", "Validé"),
    compteTotal("Total caisse & résultat"),
  ],
  documents: document(
    "journal-tresorerie-nettoyage-a4",
    "Journal de caisse, paie équipes et bilan société nettoyage A4",
  ),
  exemples: [
    {
      numero_piece: "CAI-LUS-301",
      date_operation: "29/11/2026",
      type_operation: "Encaissement contrat client",
      libelle_operation: "Règlements contrats mensuels Agence Bancaire + Showroom Étoile",
      mode_paiement: "Virement bancaire",
      montant_entree: 600000,
      montant_sortie: 0,
      statut: "Validé",
      observations: "Virements et Mobile Money pointés sur les factures FAC-LUS-201 et 203.",
    },
    {
      numero_piece: "CAI-LUS-302",
      date_operation: "29/11/2026",
      type_operation: "Salaires & Primes nuit équipes",
      libelle_operation: "Acomptes salaires & primes horaires soir/matin (10 agents)",
      mode_paiement: "MTN Mobile Money",
      montant_entree: 0,
      montant_sortie: 240000,
      statut: "Validé",
      observations: "Bordereaux d'émargement signés par les 3 chefs d'équipe.",
    },
    {
      numero_piece: "CAI-LUS-303",
      date_operation: "29/11/2026",
      type_operation: "Transport équipes soir/matin",
      libelle_operation: "Indemnités taxis retour soir après 21h + réassort produits vitres",
      mode_paiement: "Espèces",
      montant_entree: 0,
      montant_sortie: 38500,
      statut: "Validé",
      observations: "Justificatifs remis à la comptabilité locale.",
    },
  ],
};

/** The cash book as every view showed it before payments were linked to invoices. */
export const MODULE_CAISSE = sansEcheances(MODULE_CAISSE_SUIVI);

/** The module list, in menu order; the first module opens when none was chosen yet. */
/** The invoices as an organisation not subject to VAT sees them. */
export const MODULE_FACTURES = sansChampsAssujetti(MODULE_FACTURES_COMPLET);

/** The five modules as an organisation not subject to VAT sees them (`moduleSelonTva`). */
export const MODULES: readonly DefinitionModule[] = [
  MODULE_CONTRATS,
  MODULE_INTERVENTIONS,
  MODULE_STOCKS,
  MODULE_FACTURES,
  MODULE_CAISSE,
];

/** Every module with every field, due dates included: the organisation's views start here. */
export const MODULES_SUIVI: readonly DefinitionModule[] = [
  MODULE_CONTRATS,
  MODULE_INTERVENTIONS,
  MODULE_STOCKS,
  MODULE_FACTURES_SUIVI,
  MODULE_CAISSE_SUIVI,
];

/** Every module with every field, whoever sees which. */
export const MODULES_COMPLETS: readonly DefinitionModule[] = [
  MODULE_CONTRATS,
  MODULE_INTERVENTIONS,
  MODULE_STOCKS,
  MODULE_FACTURES_COMPLET,
  MODULE_CAISSE,
];

export const TABLES_MODULES: readonly string[] = MODULES.map((m) => m.table);

export function moduleParId(id: string): DefinitionModule | undefined {
  return MODULES.find((m) => m.id === id);
}

export function moduleParTable(table: string): DefinitionModule | undefined {
  return MODULES.find((m) => m.table === table);
}
