// The bench of an end-to-end file: the real host in browser mode and Chromium,
// started once for the file, and a fresh profile per test with the owner
// account created and the given records written into its database; and the
// read of one table of a page's database, shared by the tests and the benches.
// The host can be restarted on its port with its profile (its database and the
// team server's state stay), or replaced by a fresh one for a test that needs
// a team server of its own; phones get a touch context of their own.
import { afterAll, beforeAll } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { TELEPHONE, demarrerHote, lancerChromium, type HoteLance } from "../support/hote";
import { premierDemarrage } from "./outils";
import { semerEnregistrements, type LigneSemee } from "./espace-outils";

export { lireTablePage } from "./espace-outils";

export interface Banc {
  readonly hote: HoteLance;
  /** A new profile at that size on the first-start screen; file choosers intercepted from the start. */
  profil(viewport: { width: number; height: number }): Promise<Page>;
  /** A new profile with the owner account and `tables` written into its database. */
  session(
    viewport: { width: number; height: number },
    tables?: Record<string, LigneSemee[]>,
  ): Promise<Page>;
  /** A blank page of a new profile at that size, nothing loaded (a clock can be installed first). */
  vierge(viewport: { width: number; height: number }): Promise<Page>;
  /** A blank page of a new phone profile (390 × 844, touch), nothing loaded. */
  telephone(): Promise<Page>;
  /**
   * Stops the host as a user quitting would (or kills it, `tuer`), then starts
   * it again on its port with its profile.
   */
  redemarrer(options?: { tuer?: boolean }): Promise<void>;
  /** Closes every page, stops the host and removes its profile, then starts a fresh host. */
  neuf(): Promise<void>;
}

export interface OptionsBanc {
  /** More Chromium arguments (a name for the team server's address, say). */
  chromium?: string[];
  /** `false`: a download the page starts is refused (files must go through the host). */
  telechargements?: boolean;
}

export function bancE2e(options: OptionsBanc = {}): Banc {
  let hote: HoteLance | undefined;
  let navigateur: Browser | undefined;
  const contextes: BrowserContext[] = [];
  beforeAll(async () => {
    hote = await demarrerHote();
    navigateur = await lancerChromium(options.chromium);
  });
  afterAll(async () => {
    for (const c of contextes) await c.close();
    await navigateur?.close();
    await hote?.arreter();
  });
  const contexte = async (viewport: { width: number; height: number }, tactile = false) => {
    const c = await navigateur!.newContext({
      viewport,
      isMobile: tactile,
      hasTouch: tactile,
      acceptDownloads: options.telechargements ?? true,
    });
    contextes.push(c);
    return c;
  };
  const banc: Banc = {
    get hote() {
      return hote!;
    },
    async vierge(viewport) {
      return (await contexte(viewport)).newPage();
    },
    async profil(viewport) {
      const page = await banc.vierge(viewport);
      page.on("filechooser", () => undefined);
      await page.goto(hote!.adresse);
      return page;
    },
    async session(viewport, tables = {}) {
      const page = await banc.profil(viewport);
      await premierDemarrage(page);
      for (const [table, lignes] of Object.entries(tables)) {
        await semerEnregistrements(page, table, lignes);
      }
      return page;
    },
    async telephone() {
      return (await contexte(TELEPHONE, true)).newPage();
    },
    async redemarrer({ tuer = false } = {}) {
      const { port, profil } = hote!;
      await (tuer ? hote!.tuer() : hote!.fermer());
      hote = await demarrerHote({ port, profil });
    },
    async neuf() {
      for (const c of contextes.splice(0)) await c.close();
      await hote!.arreter();
      hote = await demarrerHote();
    },
  };
  return banc;
}

/** One contract and one unpaid invoice of it, as a test writes them. */
export const CONTRAT_SEME = {
  code_contrat: "CTR-LUS-001",
  site_client: "Agence Bancaire Centrale",
  type_local: "Banque & Agence financière",
  frequence_creneau: "3 passages / semaine",
  surface_m2: 300,
  cout_revient: 150000,
  prix_unitaire: 380000,
  statut: "Contrat actif",
};

export const FACTURE_SEMEE = {
  numero_facture: "FAC-2026-0001",
  date_facture: "02/11/2026",
  code_contrat: "CTR-LUS-001",
  nom_client: "Banque Centrale",
  quantite: 1,
  prix_unitaire: 380000,
  montant_total: 380000,
  montant_verse: 0,
  reste_a_payer: 380000,
  mode_paiement: "Chèque",
  statut: "Facturée / En attente",
};

export const TAILLES = [
  ["bureau", { width: 1280, height: 800 }],
  ["téléphone", { width: 390, height: 844 }],
] as const;
