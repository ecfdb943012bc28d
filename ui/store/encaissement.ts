// A payment written in one transaction: the invoice (checked against its
// stored version and what it still owes) and its cash-book record, each with
// its audit entry. Any refusal writes nothing.

import { encaissement } from "../modele/encaissement";
import { apresRelance } from "../modele/relances";
import type { DefinitionModule, Valeurs } from "../modele/modele";
import { enIso } from "../platform/horloge";
import { serviceCrypto } from "../platform/crypto";
import type { Magasin } from "./magasin";

export const TABLE_CAISSE = "caisse_nettoyage";
export const MESSAGE_FACTURE_CHANGEE =
  "La facture a été modifiée entre-temps : rouvrez-la avant d'encaisser.";

export async function encaisserFacture(
  magasin: Magasin,
  d: {
    factures: DefinitionModule;
    caisse: DefinitionModule;
    facture: Valeurs;
    montant: number;
    date: string;
    mode: string;
    devise?: string;
  },
  utilisateur: string,
  formation = false,
): Promise<Valeurs> {
  const retires = formation ? [] : await magasin.lireCodesRetires(TABLE_CAISSE).catch(() => []);
  const id = String(d.facture.id);
  const idCaisse = serviceCrypto.uuidAleatoire();
  return magasin.enregistrer(d.factures.table, { id }, utilisateur, formation, {
    tables: [TABLE_CAISSE],
    async ecrire(tx, journaliser) {
      const stockee = (await tx.objectStore(d.factures.table).get(id)) as Valeurs | undefined;
      if (!stockee || stockee.version_enregistrement !== d.facture.version_enregistrement) {
        throw new Error(MESSAGE_FACTURE_CHANGEE);
      }
      const caisse = ((await tx.objectStore(TABLE_CAISSE).getAll()) as Valeurs[]).filter(
        (e) => (e.est_formation === true) === formation,
      );
      const r = encaissement(
        d.factures,
        d.caisse,
        stockee,
        { montant: d.montant, date: d.date, mode: d.mode },
        caisse,
        retires,
        d.devise,
      );
      if ("erreur" in r) throw new Error(r.erreur);
      const maintenant = enIso(Date.now());
      await tx.objectStore(TABLE_CAISSE).add({
        ...r.ecriture,
        id: idCaisse,
        op_uuid: serviceCrypto.uuidAleatoire(),
        version_enregistrement: 1,
        cree_le: maintenant,
        modifie_le: maintenant,
        est_exemple: false,
        est_formation: formation,
      });
      if (!formation) {
        await journaliser(utilisateur, "CREATION", `${TABLE_CAISSE}:${idCaisse}`, "version=1");
      }
      const { id: _id, op_uuid: _op, version_enregistrement: _v, ...facture } = r.facture;
      return facture;
    },
  });
}

/**
 * A reminder noted on the invoice (state, count, date) with its own audit
 * entry, in one transaction; refused when the invoice changed meanwhile.
 */
export async function noterRelance(
  magasin: Magasin,
  factures: DefinitionModule,
  facture: Valeurs,
  maintenant: Date,
  utilisateur: string,
  formation = false,
): Promise<Valeurs> {
  const id = String(facture.id);
  return magasin.enregistrer(factures.table, { id }, utilisateur, formation, {
    tables: [],
    async ecrire(tx, journaliser) {
      const stockee = (await tx.objectStore(factures.table).get(id)) as Valeurs | undefined;
      if (!stockee || stockee.version_enregistrement !== facture.version_enregistrement) {
        throw new Error(MESSAGE_FACTURE_CHANGEE);
      }
      const apres = apresRelance(stockee, maintenant);
      if (!formation) {
        await journaliser(
          utilisateur,
          "RELANCE_FACTURE",
          `${factures.table}:${id}`,
          `n=${String(apres.nombre_relances)}`,
        );
      }
      return apres;
    },
  });
}
