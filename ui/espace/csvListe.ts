// The list tools "CSV" and "Importer CSV": the displayed records leave as a
// CSV file through the save routine, and each data row of a chosen file becomes
// a new record through the workspace's data path (the record store here, the
// team client's change entry point on a secondary device).

import { texteEnBase64 } from "../documents/base64";
import { enregistrerFichier } from "../documents/sorties";
import {
  ecrireCsv,
  lireCsv,
  MESSAGE_CSV_ILLISIBLE,
  MESSAGE_CSV_REFUSE,
  messageExportCsv,
  messageImportCsv,
  nomFichierCsv,
  TYPE_MEDIA_CSV,
} from "../modele/csv";
import type { DefinitionModule, Valeurs } from "../modele/modele";
import type { CheminDonnees } from "./chemin";

/** How often the import reports its progress, in rows. */
const PAS_PROGRESSION = 50;

export const messageProgressionImport = (fait: number, total: number) =>
  `Import CSV en cours : ${fait} / ${total} ligne(s)…`;

export interface OptionsCsvListe {
  module: DefinitionModule;
  chemin: Pick<CheminDonnees, "enregistrer">;
  peutEcrire: boolean;
  signaler(message: string): void;
  /** After an import: the list is read again and the shell told that data changed. */
  apresImport?(): void | Promise<void>;
  maintenant?: () => Date;
  enregistrer?: (
    nomFichier: string,
    typeMedia: string,
    contenuBase64: string,
    ouvrirApres: boolean,
  ) => Promise<{ ok: boolean; message: string }>;
}

export interface ActionsCsv {
  exporterCsv(enregistrements: readonly Valeurs[]): Promise<void>;
  importerCsv(fichier: Blob): Promise<void>;
}

async function lireTexteUtf8(fichier: Blob): Promise<string> {
  return new TextDecoder("utf-8", { fatal: true }).decode(await fichier.arrayBuffer());
}

export function actionsCsv(o: OptionsCsvListe): ActionsCsv {
  const maintenant = o.maintenant ?? (() => new Date());
  const enregistrer = o.enregistrer ?? enregistrerFichier;

  return {
    async exporterCsv(enregistrements) {
      const texte = ecrireCsv(o.module, enregistrements);
      const r = await enregistrer(
        nomFichierCsv(o.module, maintenant()),
        TYPE_MEDIA_CSV,
        texteEnBase64(texte),
        false,
      );
      o.signaler(r.ok ? messageExportCsv(enregistrements.length, r.message) : r.message);
    },

    async importerCsv(fichier) {
      if (!o.peutEcrire) {
        o.signaler(MESSAGE_CSV_REFUSE);
        return;
      }
      let importees = 0;
      try {
        const lecture = lireCsv(o.module, await lireTexteUtf8(fichier), maintenant());
        if (!lecture.ok) {
          o.signaler(lecture.message);
          return;
        }
        const total = lecture.lignes.length;
        for (const [i, valeurs] of lecture.lignes.entries()) {
          const r = await o.chemin.enregistrer(o.module.table, valeurs, null);
          if (r.ok) importees++;
          if ((i + 1) % PAS_PROGRESSION === 0 && i + 1 < total) {
            o.signaler(messageProgressionImport(i + 1, total));
          }
        }
      } catch {
        await o.apresImport?.();
        o.signaler(MESSAGE_CSV_ILLISIBLE);
        return;
      }
      await o.apresImport?.();
      o.signaler(messageImportCsv(importees));
    },
  };
}
