// Roles and the rights they give. The role alone decides what its holder may do;
// any unknown role, and no account at all, counts as a reader.

export type Role = "proprietaire" | "gestionnaire" | "operateur" | "lecteur";

export interface Droits {
  peutEcrire: boolean;
  peutSupprimer: boolean;
  peutGererEquipe: boolean;
  peutGererParametres: boolean;
  peutVoirAudit: boolean;
}

const DROITS: Record<Role, Droits> = {
  proprietaire: {
    peutEcrire: true,
    peutSupprimer: true,
    peutGererEquipe: true,
    peutGererParametres: true,
    peutVoirAudit: true,
  },
  gestionnaire: {
    peutEcrire: true,
    peutSupprimer: true,
    peutGererEquipe: false,
    peutGererParametres: false,
    peutVoirAudit: true,
  },
  operateur: {
    peutEcrire: true,
    peutSupprimer: false,
    peutGererEquipe: false,
    peutGererParametres: false,
    peutVoirAudit: false,
  },
  lecteur: {
    peutEcrire: false,
    peutSupprimer: false,
    peutGererEquipe: false,
    peutGererParametres: false,
    peutVoirAudit: false,
  },
};

const LIBELLES: Record<Role, string> = {
  proprietaire: "Propriétaire",
  gestionnaire: "Gestionnaire",
  operateur: "Opérateur",
  lecteur: "Lecteur",
};

/** Roles offered when a collaborator is created (the owner is made at first start only). */
export const ROLES_PROPOSES: readonly { role: Role; description: string }[] = [
  { role: "gestionnaire", description: "Gestionnaire (écriture + suppression + audit)" },
  { role: "operateur", description: "Opérateur (saisie, sans suppression)" },
  { role: "lecteur", description: "Lecteur (consultation seule)" },
];

/** The role as the rights see it: anything unknown or missing is a reader. */
export function roleEffectif(role: string | null | undefined): Role {
  return typeof role === "string" && Object.hasOwn(DROITS, role) ? (role as Role) : "lecteur";
}

export function droitsDuRole(role?: string | null): Droits {
  return { ...DROITS[roleEffectif(role)] };
}

export function libelleRole(role?: string | null): string {
  return LIBELLES[roleEffectif(role)];
}

// What a screen shows when an action is requested without its right.
export const REFUS_CREATION = "Rôle Lecteur : la création d'enregistrements n'est pas autorisée.";
export const REFUS_MODIFICATION = "Rôle Lecteur : la modification n'est pas autorisée.";
export const REFUS_ENREGISTREMENT = "Rôle Lecteur : enregistrement refusé (lecture seule).";
export const REFUS_CREATION_RAPIDE = "Rôle Lecteur : création refusée.";
export const REFUS_IMPORT_CSV = "Rôle Lecteur : import CSV refusé.";
export const REFUS_SUPPRESSION = "Votre rôle ne permet pas la suppression d'enregistrements.";
export const MENTION_LECTURE_SEULE = " · Lecture seule";
