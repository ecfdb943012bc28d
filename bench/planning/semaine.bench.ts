// The week's planning in the real application (host in browser mode, Debian's
// Chromium), each figure against a floor measured in the same run:
// - generating a week for 300 active contracts (press on "Planifier {n}
//   passages" until its message shows) against writing as many records and as
//   many journal lines with plain IndexedDB in one transaction;
// - the week view painted with 2,000 passages in the week ("Semaine suivante"
//   until the second frame after it) against the same number of cards written
//   as one HTML string into the page and painted.
// Each line gives the longest time the page's thread was held meanwhile (a 16 ms ticker).
// Run the build first:
//   npm run build && cmake --build build -j2
//   scripts/loopback-only.sh npx vitest run --config bench/vitest.bench.config.ts bench/planning
import { it } from "vitest";
import type { Page } from "playwright-core";
import { BUREAU, demarrerHote, lancerChromium } from "../../tests/support/hote";
import { premierDemarrage } from "../../tests/e2e/outils";
import { ouvrirModule, semerEnregistrements } from "../../tests/e2e/espace-outils";
import { decalerJours, joursDeLaSemaine, lundiDe } from "../../ui/modele/planning";
import { ms, rapporter } from "../mesure";

const PLANNING = "Planning interventions, horaires soir/nuit et contrôle";
const FREQUENCES = [
  "Quotidien soir (18h\u201321h)",
  "Quotidien tôt matin (05h\u201307h30)",
  "3 passages / semaine",
  "Hebdomadaire & Week-end",
];
const TYPES = ["Banque & Agence financière", "Bureaux & Siège entreprise", "Commerce & Showroom"];
const ETATS = ["Planifiée", "En cours sur site", "Contrôlée & Conforme", "Reprise demandée"];

const contrat = (n: number) => ({
  code_contrat: `CON-2027-${String(n + 1).padStart(4, "0")}`,
  site_client: `Site client ${n + 1}`,
  type_local: TYPES[n % TYPES.length],
  frequence_creneau: FREQUENCES[n % FREQUENCES.length],
  equipe_habituelle: n % 5 === 0 ? "" : `Équipe ${(n % 24) + 1}`,
  surface_m2: 200,
  cout_revient: 100000,
  prix_unitaire: 200000,
  statut: "Contrat actif",
});

/**
 * Starts a 16 ms ticker on the page: the longest gap between two of its ticks
 * is the longest time the page's thread was held; `plusLongueTache` reads it.
 */
const suivreTaches = (page: Page) =>
  page.evaluate(() => {
    const w = window as unknown as { __plusLongue: number; __tic?: number; __dernier: number };
    clearInterval(w.__tic);
    w.__plusLongue = 0;
    w.__dernier = performance.now();
    w.__tic = window.setInterval(() => {
      const t = performance.now();
      w.__plusLongue = Math.max(w.__plusLongue, t - w.__dernier);
      w.__dernier = t;
    }, 16);
  });
const plusLongueTache = (page: Page) =>
  page.evaluate(() => {
    const w = window as unknown as { __plusLongue: number; __tic?: number; __dernier: number };
    clearInterval(w.__tic);
    return Math.max(w.__plusLongue, performance.now() - w.__dernier);
  });

/** Milliseconds from a click until the second frame after `pret` holds. */
async function cliquerJusqua(page: Page, selecteur: string, pret: string): Promise<number> {
  return page.evaluate(
    ({ selecteur, pret }) =>
      new Promise<number>((ok) => {
        const debut = performance.now();
        (document.querySelector(selecteur) as HTMLElement).click();
        const attendre = () => {
          if (new Function(`return ${pret}`)())
            requestAnimationFrame(() => requestAnimationFrame(() => ok(performance.now() - debut)));
          else setTimeout(attendre, 1);
        };
        attendre();
      }),
    { selecteur, pret },
  );
}

/** Floor of the generation: n records and n journal lines put in one plain transaction. */
const plancherEcriture = (page: Page, n: number) =>
  page.evaluate(async (n) => {
    const base = await new Promise<IDBDatabase>((ok, ko) => {
      const r = indexedDB.open("korvel_com_korvel_lustrado");
      r.onsuccess = () => ok(r.result);
      r.onerror = () => ko(r.error);
    });
    const debut = performance.now();
    await new Promise<void>((ok, ko) => {
      const tx = base.transaction(["stocks_nettoyage", "meta"], "readwrite");
      for (let i = 0; i < n; i++) {
        tx.objectStore("stocks_nettoyage").put({
          id: `plancher-${i}`,
          numero_passage: `INT-2027-${i}`,
          date_intervention: "11/01/2027",
          code_contrat: `CON-${i}`,
          equipe_affectee: "Équipe",
          creneau_horaire: "Soir après fermeture (18h\u201321h30)",
          nb_agents: 1,
          duree_heures: 3,
          statut: "Planifiée",
        });
        tx.objectStore("meta").put({ cle: `plancher-${i}`, valeur: "CREATION version=1" });
      }
      tx.oncomplete = () => ok();
      tx.onerror = () => ko(tx.error);
    });
    const duree = performance.now() - debut;
    await new Promise<void>((ok) => {
      const tx = base.transaction(["stocks_nettoyage", "meta"], "readwrite");
      for (let i = 0; i < n; i++) {
        tx.objectStore("stocks_nettoyage").delete(`plancher-${i}`);
        tx.objectStore("meta").delete(`plancher-${i}`);
      }
      tx.oncomplete = () => ok();
    });
    base.close();
    return duree;
  }, n);

/** Floor of the week view: the same number of cards as one HTML string, painted. */
const plancherPeinture = (page: Page, n: number) =>
  page.evaluate(
    (n) =>
      new Promise<number>((ok) => {
        const hote = document.createElement("div");
        hote.className = "sem-vue";
        document.querySelector(".esp-espace")!.append(hote);
        const debut = performance.now();
        let html = '<div class="sem-tableau">';
        for (let r = 0; r < 40; r++) {
          html += `<div class="sem-rangee"><div class="sem-libelle">Équipe ${r}</div>`;
          for (let j = 0; j < 7; j++) {
            html += '<div class="sem-case">';
            for (let k = 0; k < Math.round(n / 280); k++)
              html += `<div class="sem-carte etat-planifiee"><button class="sem-carte-ouvrir"><span class="sem-carte-titre">Site ${r}-${j}-${k}</span><span class="sem-carte-creneau">18h–21h30</span><span class="esp-badge orange">Planifiée</span></button><button class="sem-carte-etat">▾</button></div>`;
            html += "</div>";
          }
          html += "</div>";
        }
        hote.innerHTML = `${html}</div>`;
        void hote.offsetHeight;
        requestAnimationFrame(() =>
          requestAnimationFrame(() => {
            const duree = performance.now() - debut;
            hote.remove();
            ok(duree);
          }),
        );
      }),
    n,
  );

it("planning: a week for 300 contracts, and the week view with 2,000 passages", async () => {
  const hote = await demarrerHote();
  const navigateur = await lancerChromium();
  try {
    const page = await (await navigateur.newContext({ viewport: BUREAU })).newPage();
    await page.goto(hote.adresse);
    await premierDemarrage(page);
    await semerEnregistrements(
      page,
      "contrats_nettoyage",
      Array.from({ length: 300 }, (_, i) => contrat(i)),
    );
    const maintenant = new Date(await page.evaluate(() => Date.now()));
    // the week viewed lies three weeks ahead, apart from the one generated
    const lundiVue = decalerJours(lundiDe(maintenant), 21);
    const jours = joursDeLaSemaine(lundiVue);
    await semerEnregistrements(
      page,
      "interventions_nettoyage",
      Array.from({ length: 2000 }, (_, i) => ({
        numero_passage: `INT-2026-${String(i + 1).padStart(5, "0")}`,
        date_intervention: jours[i % 7],
        code_contrat: `CON-2027-${String((i % 300) + 1).padStart(4, "0")}`,
        equipe_affectee: i % 23 === 0 ? "À affecter" : `Équipe ${(i % 40) + 1}`,
        creneau_horaire: "Soir après fermeture (18h\u201321h30)",
        nb_agents: 2,
        duree_heures: 3,
        statut: ETATS[i % 4],
      })),
    );
    await ouvrirModule(page, PLANNING);

    // Generation of next week.
    await page.getByRole("button", { name: "Générer le planning" }).click();
    const bouton = page.getByRole("button", { name: /^Planifier \d+ passages$/ });
    await bouton.waitFor();
    const n = Number(/(\d+)/.exec((await bouton.textContent())!)![1]);
    await suivreTaches(page);
    const generation = await page.evaluate(
      () =>
        new Promise<number>((ok) => {
          const b = [...document.querySelectorAll<HTMLButtonElement>(".esp-modale button")].find(
            (x) => /^Planifier/.test(x.textContent ?? ""),
          )!;
          const debut = performance.now();
          b.click();
          const attendre = () => {
            if (
              /passages planifiés/.test(document.querySelector(".esp-message")?.textContent ?? "")
            )
              ok(performance.now() - debut);
            else setTimeout(attendre, 1);
          };
          attendre();
        }),
    );
    const blocGeneration = await plusLongueTache(page);
    await suivreTaches(page);
    const plancherGen = Math.min(await plancherEcriture(page, n), await plancherEcriture(page, n));
    const blocPlancherGen = await plusLongueTache(page);

    // The week view, opened on the generated week, moved on to the one with 2,000 passages.
    await page.getByRole("button", { name: "Semaine", exact: true }).click();
    await page.locator(".sem-vue").waitFor();
    const mesures: number[] = [];
    let blocVue = 0;
    for (let essai = 0; essai < 3; essai++) {
      // from two weeks ahead to three weeks ahead
      await page.evaluate(() => undefined);
      const lundiAvant = decalerJours(lundiVue, -7);
      while ((await page.locator(".sem-vue").getAttribute("data-lundi")) !== lundiAvant) {
        const courant = (await page.locator(".sem-vue").getAttribute("data-lundi"))!;
        const avant =
          courant.split("/").reverse().join("") < lundiAvant.split("/").reverse().join("");
        await page
          .getByRole("button", { name: avant ? "Semaine suivante" : "Semaine précédente" })
          .click();
      }
      await suivreTaches(page);
      const suivante = await page.evaluate(() =>
        [...document.querySelectorAll(".sem-navigation button")].findIndex(
          (b) => b.textContent === "Semaine suivante",
        ),
      );
      mesures.push(
        await cliquerJusqua(
          page,
          `.sem-navigation button:nth-child(${suivante + 1})`,
          `document.querySelector('.sem-vue')?.dataset.lundi === '${lundiVue}' && document.querySelectorAll('.sem-carte').length === 2000`,
        ),
      );
      blocVue = Math.max(blocVue, await plusLongueTache(page));
    }
    const cartes = await page.locator(".sem-carte").count();
    const vue = Math.min(...mesures);
    await suivreTaches(page);
    const plancherVue = Math.min(
      await plancherPeinture(page, 2000),
      await plancherPeinture(page, 2000),
      await plancherPeinture(page, 2000),
    );
    const blocPlancherVue = await plusLongueTache(page);

    rapporter(
      "Planning — a week generated for 300 contracts, and the week view with 2,000 passages",
      [
        [`generation: ${n} passages, press to message`, ms(generation)],
        [`floor: ${n} records + ${n} lines in one plain transaction`, ms(plancherGen)],
        ["ratio generation / floor", (generation / plancherGen).toFixed(2)],
        [
          "longest hold during generation (floor)",
          `${ms(blocGeneration)} (${ms(blocPlancherGen)})`,
        ],
        [`week view: ${cartes} cards, click to painted (best of 3)`, ms(vue)],
        ["floor: 2,000 cards as one HTML string, painted", ms(plancherVue)],
        ["ratio week view / floor", (vue / plancherVue).toFixed(2)],
        ["longest hold during the week view (floor)", `${ms(blocVue)} (${ms(blocPlancherVue)})`],
      ],
    );
  } finally {
    await navigateur.close();
    await hote.arreter();
  }
});
