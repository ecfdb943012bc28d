// The list tools "CSV" and "Importer CSV": the displayed records leave as a
// CSV file through the save routine, and each data row of a chosen file becomes
// a new record through the workspace's data path (the record store here, the
// team client's change entry point on a secondary device).

import { texteEnBase64 } from "../documents/base64";
import { enregistrerFichier } from "../documents/sorties";
import {
  ecrireCsv,
  lireCsvParTranches,
  type LectureCsv,
  MESSAGE_CSV_ILLISIBLE,
  MESSAGE_CSV_REFUSE,
  messageExportCsv,
  messageImportCsv,
  nomFichierCsv,
  TYPE_MEDIA_CSV,
} from "../modele/csv";
import type { DefinitionModule, Valeurs } from "../modele/modele";
import type { CheminDonnees } from "./chemin";

/**
 * Rows written per batch, and how often the import reports its progress: on
 * this device each batch is one transaction (every row still its own audit
 * entry); on a secondary device each row is its own change.
 */
const PAS_PROGRESSION = 50;

export const messageProgressionImport = (fait: number, total: number) =>
  `Import CSV en cours : ${fait} / ${total} ligne(s)…`;
export const messageImportInterrompu = (raison: string, importees: number) =>
  `Échec de l'enregistrement pendant l'import CSV : ${raison} ` +
  `${importees} ligne(s) importée(s) avant l'échec reste(nt) enregistrée(s).`;
export const messageLignesRefusees = (n: number, premiere: string) =>
  `${n} ligne(s) refusée(s) : ${premiere}`;

export interface OptionsCsvListe {
  module: DefinitionModule;
  chemin: Pick<CheminDonnees, "creerLot">;
  peutEcrire: boolean;
  signaler(message: string): void;
  /** The stored records of the module's table, so each row without a code gets a free one. */
  lireExistants?(): Promise<readonly Valeurs[]>;
  /** After an import: the list is read again and the shell told that data changed. */
  apresImport?(): void | Promise<void>;
  maintenant?: () => Date;
  /** A turn given to the page between slices of a long file's rows. */
  pause?: () => Promise<void>;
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

const ponctuee = (texte: string) => (/[.!?…]$/.test(texte) ? texte : `${texte}.`);

export function actionsCsv(o: OptionsCsvListe): ActionsCsv {
  const maintenant = o.maintenant ?? (() => new Date());
  const enregistrer = o.enregistrer ?? enregistrerFichier;
  const pause = o.pause ?? (() => new Promise<void>((ok) => setTimeout(ok, 0)));

  /** The rows of the file, or the message that refuses it. */
  async function lire(fichier: Blob): Promise<LectureCsv> {
    try {
      const texte = await lireTexteUtf8(fichier);
      const existants = (await o.lireExistants?.()) ?? [];
      return await lireCsvParTranches(o.module, texte, maintenant(), existants, pause);
    } catch {
      return { ok: false, message: MESSAGE_CSV_ILLISIBLE };
    }
  }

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
      const lecture = await lire(fichier);
      if (!lecture.ok) {
        o.signaler(lecture.message);
        return;
      }
      const total = lecture.lignes.length;
      let importees = 0;
      const refus: string[] = [];
      for (let debut = 0; debut < total; debut += PAS_PROGRESSION) {
        const fin = Math.min(total, debut + PAS_PROGRESSION);
        const r = await o.chemin.creerLot(o.module.table, lecture.lignes.slice(debut, fin));
        importees += r.crees;
        refus.push(...r.refus);
        if (r.echec !== undefined) {
          // What was saved before stays saved; the user is told the failure and the count.
          await o.apresImport?.();
          o.signaler(messageImportInterrompu(ponctuee(r.echec), importees));
          return;
        }
        if (fin < total) o.signaler(messageProgressionImport(fin, total));
      }
      await o.apresImport?.();
      const bilan = messageImportCsv(importees);
      o.signaler(
        refus.length === 0 ? bilan : `${bilan} ${messageLignesRefusees(refus.length, refus[0]!)}`,
      );
    },
  };
}
