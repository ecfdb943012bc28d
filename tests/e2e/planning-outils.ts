// Contracts a planning test writes: a bank cleaned every evening by its usual
// team, offices three times a week, and a suspended showroom.

export const CONTRATS_PLANNING = [
  {
    code_contrat: "CON-2027-0001",
    site_client: "Agence Plateau",
    type_local: "Banque & Agence financière",
    frequence_creneau: "Quotidien soir (18h\u201321h)",
    equipe_habituelle: "Équipe A Banques",
    surface_m2: 300,
    cout_revient: 150000,
    prix_unitaire: 380000,
    statut: "Contrat actif",
  },
  {
    code_contrat: "CON-2027-0002",
    site_client: "Siège Atlantique",
    type_local: "Bureaux & Siège entreprise",
    frequence_creneau: "3 passages / semaine",
    surface_m2: 200,
    cout_revient: 90000,
    prix_unitaire: 200000,
    statut: "Contrat actif",
  },
  {
    code_contrat: "CON-2027-0003",
    site_client: "Showroom fermé",
    type_local: "Commerce & Showroom",
    frequence_creneau: "Quotidien soir (18h\u201321h)",
    surface_m2: 100,
    cout_revient: 50000,
    prix_unitaire: 100000,
    statut: "Suspendu",
  },
];
