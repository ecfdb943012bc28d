// Runs inside Chromium on its real IndexedDB and WebCrypto: the encrypted
// backup of 20,000 records (export, then restore) and the CSV export and
// import of 5,000 rows, each beside a floor measured in the same run: the
// unavoidable part of the same work done the plainest way (key derivation,
// AES-GCM of the bytes, one pass of JSON, the records and journal entries
// written in one transaction). While each runs, a 16 ms ticker records the
// longest time the page's event thread was held and samples the JS heap.
import { base64EnOctets, texteEnBase64 } from "../../ui/documents/base64";
import {
  enregistrerFichierEnMorceaux,
  nomDossierApplication,
  type EnvironnementSorties,
} from "../../ui/documents/sorties";
import { creerChemin } from "../../ui/espace/chemin";
import { actionsCsv } from "../../ui/espace/csvListe";
import { ecrireCsv } from "../../ui/modele/csv";
import { MODULES, MODULE_CONTRATS } from "../../ui/modele/definitions";
import { valeursCalculees, type Valeurs } from "../../ui/modele/modele";
import { ouvrirBase } from "../../ui/store/base";
import { identiteParDefaut } from "../../ui/store/identite";
import { creerMagasin, type Magasin } from "../../ui/store/magasin";
import { serviceCrypto } from "../../ui/platform/crypto";
import { creerPont, TexteEnOctets } from "../../ui/platform/host";
import { stockageMemoire } from "../../ui/platform/stockage";
import { exporterSauvegarde, restaurerSauvegarde } from "../../ui/sync/sauvegarde";

const FICHES = 20_000;
const LIGNES_CSV = 5_000;

interface Mesure {
  ms: number;
  blocageMaxMs: number;
  tasMaxMo: number;
}

const tas = () =>
  ((performance as unknown as { memory?: { usedJSHeapSize: number } }).memory?.usedJSHeapSize ??
    0) /
  (1024 * 1024);

/** A full collection when the page was started with --js-flags=--expose-gc. */
const ramasser = () => (globalThis as unknown as { gc?: () => void }).gc?.();

/**
 * `tasMaxMo`: the page's heap peak above what it held, collected, just before
 * the work. A named measure is also announced on the console, so the runner
 * samples the memory of the page's processes (its workers included) meanwhile.
 */
async function mesurer(action: () => Promise<unknown>, phase?: string): Promise<Mesure> {
  ramasser();
  if (phase) {
    console.log(`__phase ${phase} debut`);
    await new Promise((ok) => setTimeout(ok, 200));
  }
  const tasDebut = tas();
  let dernier = performance.now();
  let blocage = 0;
  let tasMax = tasDebut;
  const minuterie = setInterval(() => {
    const t = performance.now();
    blocage = Math.max(blocage, t - dernier);
    dernier = t;
    tasMax = Math.max(tasMax, tas());
  }, 16);
  const debut = performance.now();
  await action();
  const fin = performance.now();
  blocage = Math.max(blocage, fin - dernier);
  clearInterval(minuterie);
  if (phase) console.log(`__phase ${phase} fin`);
  return { ms: fin - debut, blocageMaxMs: blocage, tasMaxMo: Math.max(tasMax, tas()) - tasDebut };
}

function fiche(m: (typeof MODULES)[number], i: number): Valeurs {
  const quand = new Date(Date.UTC(2026, 0, 1) + i * 60_000).toISOString();
  const valeurs: Valeurs = {};
  for (const c of m.champs) {
    if (c.type === "entier" || c.type === "montant") valeurs[c.cle] = 1000 + (i % 997);
    else if (c.type === "date") valeurs[c.cle] = "15/11/2026";
    else if (c.options?.length) valeurs[c.cle] = c.options[i % c.options.length];
    else if (c.type !== "calcule") valeurs[c.cle] = `${c.libelle} n° ${i} — Brazzaville ; Plateau`;
  }
  return {
    ...valeursCalculees(m, valeurs),
    id: `${m.id}-${i}-${crypto.randomUUID()}`,
    op_uuid: crypto.randomUUID(),
    version_enregistrement: 1,
    cree_le: quand,
    modifie_le: quand,
    est_exemple: false,
    est_formation: false,
  };
}

async function remplir(magasin: Magasin, parTable: number) {
  for (const m of MODULES) {
    const tx = magasin.base.transaction(m.table, "readwrite");
    for (let i = 0; i < parTable; i++) void tx.store.put(fiche(m, i));
    await tx.done;
  }
}

/** The page's bridge to the runner's stand-in host (browser mode: fetch with the secret). */
const pont = creerPont({
  fragment: location.hash,
  origine: location.origin,
  lireSession: () => null,
  ecrireSession: () => undefined,
  effacerFragment: () => undefined,
  fetch: fetch.bind(window),
});
const versHote: EnvironnementSorties = {
  pont: () => pont,
  telecharger: () => {
    throw new Error("pas de téléchargement dans le banc");
  },
  ouvrirFenetre: () => undefined,
  stockage: stockageMemoire(),
};

/**
 * `longueur` characters of base64 sent through the host's file-in-pieces
 * commands, in pieces of the export's size, none of them written first: the
 * cost of handing the file over, which no export can avoid.
 */
async function envoyerAuHote(longueur: number, taille: number) {
  const piece = new Uint8Array(taille).fill(65);
  const jeton = await pont.invoquer<string>("commencer_fichier_local", {
    dossierApp: nomDossierApplication(),
    nomFichier: "plancher.json",
  });
  for (let reste = longueur; reste > 0; reste -= taille) {
    await pont.invoquer("ajouter_fichier_local", {
      jeton,
      contenuBase64: new TexteEnOctets(reste >= taille ? piece : piece.subarray(0, reste)),
    });
  }
  await pont.invoquer("terminer_fichier_local", { jeton, ouvrirApres: false });
}

async function sauvegarde() {
  const magasin = creerMagasin(await ouvrirBase(`banc_sauvegarde_${Date.now()}`));
  await remplir(magasin, FICHES / MODULES.length);
  let octets = 0;
  const exporter = await mesurer(async () => {
    await exporterSauvegarde(magasin, {
      phrase: "phrase du banc d'essai",
      identite: identiteParDefaut(),
      enregistrerMorceaux: async (_nom, _type, morceaux) => {
        for await (const m of morceaux) octets += m.length;
        return { ok: true, message: "" };
      },
    });
  }, "export");
  // The file for the restore, taken outside the measures, as a chosen file is.
  const parties: Uint8Array[] = [];
  await exporterSauvegarde(magasin, {
    phrase: "phrase du banc d'essai",
    identite: identiteParDefaut(),
    enregistrerMorceaux: async (_nom, _type, morceaux) => {
      const decodeur = new TextDecoder();
      for await (const m of morceaux) parties.push(base64EnOctets(decodeur.decode(m)));
      return { ok: true, message: "" };
    },
  });
  const fichier = new Blob(parties as BlobPart[], { type: "application/json" });
  parties.length = 0;
  const PHRASE = "phrase du banc d'essai";
  const sel = crypto.getRandomValues(new Uint8Array(16));
  const iv = crypto.getRandomValues(new Uint8Array(12));
  // Floor of the export: read the tables, one JSON pass, derive the key, AES-GCM.
  let chiffre: Uint8Array = new Uint8Array(0);
  let clairOctets = 0;
  const plancherExport = await mesurer(async () => {
    const contenu: Record<string, unknown> = {};
    for (const m of MODULES) contenu[m.table] = await magasin.lireTable(m.table);
    const clair = new TextEncoder().encode(JSON.stringify(contenu));
    clairOctets = clair.length;
    const cle = await serviceCrypto.pbkdf2Sha256(PHRASE, sel, 600_000, 32);
    chiffre = await serviceCrypto.chiffrerAesGcm(cle, iv, clair);
  }, "plancher-export");
  const restaurer = await mesurer(
    () => restaurerSauvegarde(magasin, fichier, PHRASE, "banc"),
    "restauration",
  );
  // Floor of the restore: derive the key, AES-GCM, one JSON pass, the records
  // put back in one transaction.
  const plancherRestauration = await mesurer(async () => {
    const cle = await serviceCrypto.pbkdf2Sha256(PHRASE, sel, 600_000, 32);
    const clair = await serviceCrypto.dechiffrerAesGcm(cle, iv, chiffre);
    const contenu = JSON.parse(new TextDecoder().decode(clair)) as Record<string, Valeurs[]>;
    const tx = magasin.base.transaction(
      MODULES.map((m) => m.table),
      "readwrite",
    );
    for (const m of MODULES) {
      const store = tx.objectStore(m.table);
      void store.clear();
      for (const l of contenu[m.table]!) void store.put(l);
    }
    await tx.done;
  }, "plancher-restauration");
  // The same export handed to the host as the settings screen does, after the
  // restore so that the restore runs on the page as it did before these.
  let tailleMorceau = 0;
  const exporterHote = await mesurer(async () => {
    const r = await exporterSauvegarde(magasin, {
      phrase: "phrase du banc d'essai",
      identite: identiteParDefaut(),
      enregistrerMorceaux: (nom, type, morceaux) =>
        enregistrerFichierEnMorceaux(
          nom,
          type,
          (async function* () {
            for await (const m of morceaux) {
              tailleMorceau ||= m.length;
              yield m;
            }
          })(),
          false,
          versHote,
        ),
    });
    if (!r.ok) throw new Error(r.message);
  }, "export-hote");
  const plancherEnvoi = await mesurer(() => envoyerAuHote(octets, tailleMorceau), "envoi");
  magasin.base.close();
  return {
    exporter,
    exporterHote,
    plancherEnvoi,
    plancherExport,
    restaurer,
    plancherRestauration,
    clairMo: clairOctets / (1024 * 1024),
    fichierMo: fichier.size / (1024 * 1024),
    fichierOctets: fichier.size,
    base64Mo: octets / (1024 * 1024),
  };
}

async function csv() {
  const magasin = creerMagasin(await ouvrirBase(`banc_csv_${Date.now()}`));
  const lignes = Array.from({ length: LIGNES_CSV }, (_, i) => fiche(MODULE_CONTRATS, i));
  let texte = "";
  const exporter = await mesurer(async () => {
    texte = ecrireCsv(MODULE_CONTRATS, lignes);
    void texteEnBase64(texte);
  });
  const referenceExport = await mesurer(async () => {
    void texteEnBase64(JSON.stringify(lignes));
  });
  const chemin = creerChemin({
    magasin,
    utilisateur: "banc",
    formation: false,
    uuid: () => crypto.randomUUID(),
    maintenant: () => new Date().toISOString(),
  });
  let message = "";
  let progressions = 0;
  const outilsSuivis = actionsCsv({
    module: MODULE_CONTRATS,
    chemin,
    peutEcrire: true,
    signaler: (m) => {
      message = m;
      if (m.startsWith("Import CSV en cours")) progressions++;
    },
  });
  const importer = await mesurer(() => outilsSuivis.importerCsv(new Blob([texte])));
  // Floor: the same records written with their journal entries in one transaction.
  const sansIds = lignes.map(({ id: _i, op_uuid: _o, ...valeurs }) => valeurs);
  const plancherImport = await mesurer(() =>
    magasin.creerLot(MODULE_CONTRATS.table, sansIds, "banc"),
  );
  magasin.base.close();
  return { exporter, referenceExport, importer, plancherImport, message, progressions };
}

declare global {
  interface Window {
    __resultat?: unknown;
  }
}

(async () => {
  try {
    window.__resultat = { sauvegarde: await sauvegarde(), csv: await csv() };
  } catch (e) {
    window.__resultat = { erreur: String((e as Error)?.stack ?? e) };
  }
})();
