// Every way a person or a keyboard enters a value keeps it in the field meant,
// from the moment a new form opens: key by key, one insertion after a focus
// given by a script, a paste, an Android keyboard's composition, and a choice
// in a list. Each case is checked by the value stored once the form is saved.
import { describe, expect, it } from "vitest";
import type { CDPSession, Page } from "playwright-core";
import { CONTRAT_SEME, TAILLES, bancE2e, lireTablePage } from "./banc";
import { champ, ouvrirModule } from "./espace-outils";
import { PIN_PROPRIETAIRE, deverrouiller, verrouiller } from "./outils";

const banc = bancE2e();
const FACTURES = "Facturation mensuelle, devis et encaissements clients";

type Methode = "touches" | "insertion" | "collage" | "composition" | "liste" | "clavier-liste";

interface Cas {
  /** The kind of field, as a person would name it. */
  genre: string;
  cle: string;
  saisie: string;
  /** What the record holds once saved. */
  stocke: unknown;
  methodes: readonly Methode[];
}

const TEXTE: readonly Methode[] = ["touches", "insertion", "collage", "composition"];

const CAS: readonly Cas[] = [
  {
    genre: "texte",
    cle: "nom_client",
    saisie: "Société Étoile & Fils",
    stocke: "Société Étoile & Fils",
    methodes: TEXTE,
  },
  { genre: "montant", cle: "montant_verse", saisie: "150000", stocke: 150000, methodes: TEXTE },
  { genre: "nombre entier", cle: "quantite", saisie: "12", stocke: 12, methodes: TEXTE },
  {
    genre: "date",
    cle: "date_facture",
    saisie: "15/01/2026",
    stocke: "15/01/2026",
    methodes: TEXTE,
  },
  {
    genre: "texte long",
    cle: "observations",
    saisie: "Période janvier — BC 42",
    stocke: "Période janvier — BC 42",
    methodes: TEXTE,
  },
  {
    genre: "liste",
    cle: "mode_paiement",
    saisie: "Espèces",
    stocke: "Espèces",
    methodes: ["liste", "clavier-liste"],
  },
];

/** What the rest of the form needs to be saved, each field filled only when it is not the one tried. */
const AUTRES: Record<string, string> = {
  code_contrat: CONTRAT_SEME.code_contrat,
  nom_client: "Banque du Port",
  quantite: "1",
  montant_verse: "0",
};

/**
 * Before the form is opened, the page is told to focus the field meant the
 * moment it appears, and to select what it holds: a script, a screen reader or
 * a person's tap all do that as soon as a field is there.
 */
async function focaliserDesSonApparition(page: Page, id: string) {
  await page.evaluate((id) => {
    const prendre = () => {
      const el = document.getElementById(id) as HTMLInputElement | HTMLTextAreaElement | null;
      if (!el) return false;
      el.focus();
      el.select();
      return true;
    };
    const observateur = new MutationObserver(() => {
      if (prendre()) observateur.disconnect();
    });
    observateur.observe(document.body, { childList: true, subtree: true });
  }, id);
}

/** Two frames of the page: what the form does after it shows has then been done. */
const deuxImages = (page: Page) =>
  page.evaluate(
    () => new Promise<void>((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok()))),
  );

async function saisir(
  page: Page,
  cdp: CDPSession,
  methode: Methode,
  c: Pick<Cas, "cle" | "saisie">,
) {
  const el = champ(page, c.cle);
  switch (methode) {
    case "touches":
      await el.click();
      await page.keyboard.press("ControlOrMeta+A");
      await page.keyboard.type(c.saisie);
      return;
    case "insertion":
      // The focus was given by the page itself as the form appeared.
      await deuxImages(page);
      await cdp.send("Input.insertText", { text: c.saisie });
      return;
    case "collage":
      await page.evaluate((t) => navigator.clipboard.writeText(t), c.saisie);
      await el.click();
      await page.keyboard.press("ControlOrMeta+A");
      await page.keyboard.press("ControlOrMeta+V");
      return;
    case "composition": {
      // As Android keyboards send it: the word being typed is composed, letter
      // by letter, then committed whole.
      await el.click();
      await page.keyboard.press("ControlOrMeta+A");
      const mots = c.saisie.split(/(?<= )/);
      for (const mot of mots) {
        for (let n = 1; n <= mot.length; n++) {
          const partiel = mot.slice(0, n);
          await cdp.send("Input.imeSetComposition", {
            text: partiel,
            selectionStart: partiel.length,
            selectionEnd: partiel.length,
          });
        }
        await cdp.send("Input.insertText", { text: mot });
      }
      return;
    }
    case "liste":
      await el.selectOption(c.saisie);
      return;
    case "clavier-liste":
      await el.focus();
      await page.keyboard.type(c.saisie.slice(0, 3));
      return;
  }
}

describe.each(TAILLES)("input methods at %s size", (_taille, viewport) => {
  it.each(["touches", "insertion", "collage", "composition", "liste", "clavier-liste"] as const)(
    "%s: the value lands in the field meant and is stored as entered",
    async (methode) => {
      const page = await banc.session(viewport, { contrats_nettoyage: [CONTRAT_SEME] });
      await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
      const cdp = await page.context().newCDPSession(page);
      await ouvrirModule(page, FACTURES);
      const message = page.locator(".esp-message span");
      for (const c of CAS.filter((x) => x.methodes.includes(methode))) {
        const avant = new Set(
          (await lireTablePage(page, "factures_nettoyage")).map((l) => String(l.id)),
        );
        if (methode === "insertion") await focaliserDesSonApparition(page, `formulaire-${c.cle}`);
        await page.getByRole("button", { name: "Nouveau — Facture / Encaissement" }).click();
        await champ(page, c.cle).waitFor();
        await saisir(page, cdp, methode, c);
        expect(await champ(page, "numero_facture").inputValue(), c.genre).toMatch(
          /^FAC-\d{4}-\d{4}$/,
        );
        for (const [cle, valeur] of Object.entries(AUTRES)) {
          if (cle !== c.cle) await champ(page, cle).fill(valeur);
        }
        await page.locator(".esp-formulaire button[type=submit]").click();
        await expect.poll(() => message.textContent()).toBe("Enregistrement créé avec succès.");
        const nouvelles = (await lireTablePage(page, "factures_nettoyage")).filter(
          (l) => !avant.has(String(l.id)),
        );
        expect(nouvelles, c.genre).toHaveLength(1);
        expect(nouvelles[0]![c.cle], `${c.genre} (${methode})`).toEqual(c.stocke);
        await page.locator(".esp-espace[data-vue=liste]").waitFor();
      }
    },
  );
});

describe.each(TAILLES)("through the layers over a form at %s size", (_taille, viewport) => {
  it("what each method entered stays through the calendar, quick creation, the unsaved-changes dialog, a lock and a reload", async () => {
    const page = await banc.session(viewport, { contrats_nettoyage: [CONTRAT_SEME] });
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    const cdp = await page.context().newCDPSession(page);
    await ouvrirModule(page, FACTURES);
    const titre = page.getByRole("heading", { name: "Enregistrer — Facture / Encaissement" });
    await page.getByRole("button", { name: "Nouveau — Facture / Encaissement" }).click();
    await titre.waitFor();
    const numero = await champ(page, "numero_facture").inputValue();
    await saisir(page, cdp, "touches", { cle: "nom_client", saisie: "Clinique du Fleuve" });

    // The calendar, opened and closed by Escape.
    await page.getByRole("button", { name: /Choisir dans le calendrier/ }).click();
    const calendrier = page.getByRole("dialog", { name: "Calendrier Date émission" });
    await calendrier.waitFor();
    await page.keyboard.press("Escape");
    await calendrier.waitFor({ state: "detached" });
    await saisir(page, cdp, "collage", { cle: "date_facture", saisie: "15/01/2026" });

    // Quick creation, opened and closed by Escape.
    await page.getByRole("button", { name: "Créer rapidement : Contrat / Site pro" }).click();
    const rapide = page.getByRole("dialog", { name: /Création rapide/ });
    await rapide.waitFor();
    await page.keyboard.press("Escape");
    await rapide.waitFor({ state: "detached" });
    await saisir(page, cdp, "composition", { cle: "observations", saisie: "Période de janvier" });

    // The unsaved-changes dialog, left by "Continuer la saisie".
    await page.locator(".esp-formulaire").getByRole("button", { name: "Annuler" }).click();
    const sortie = page.getByRole("dialog", { name: "Modifications non enregistrées" });
    await sortie.getByRole("button", { name: "Continuer la saisie" }).click();
    await sortie.waitFor({ state: "detached" });
    await champ(page, "quantite").evaluate((el: HTMLInputElement) => {
      el.focus();
      el.select();
    });
    await saisir(page, cdp, "insertion", { cle: "quantite", saisie: "2" });

    // A lock: unlocked, the form is back as typed.
    await verrouiller(page);
    await deverrouiller(page, PIN_PROPRIETAIRE);
    await titre.waitFor();
    await saisir(page, cdp, "touches", { cle: "montant_verse", saisie: "50000" });

    // A reload: the form is back as typed.
    await page.reload();
    await titre.waitFor();
    await saisir(page, cdp, "liste", { cle: "mode_paiement", saisie: "Espèces" });
    await champ(page, "code_contrat").fill(CONTRAT_SEME.code_contrat);

    await page.locator(".esp-formulaire button[type=submit]").click();
    await page.locator(".esp-espace[data-vue=liste]").waitFor();
    const lignes = await lireTablePage(page, "factures_nettoyage");
    expect(lignes).toHaveLength(1);
    expect(lignes[0]).toMatchObject({
      numero_facture: numero,
      nom_client: "Clinique du Fleuve",
      date_facture: "15/01/2026",
      observations: "Période de janvier",
      quantite: 2,
      montant_verse: 50000,
      mode_paiement: "Espèces",
      code_contrat: CONTRAT_SEME.code_contrat,
    });
  });
});
