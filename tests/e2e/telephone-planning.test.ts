// A team leader's phone on tonight's planning: the week view opens on today,
// one day at a time; the leader moves a passage on from its card, and the
// principal's week view shows the new state within a pull cycle, with the
// change journaled under the collaborator's name.
import { beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { BUREAU } from "../support/hote";
import { aujourdhui } from "../../ui/modele/dates";
import { capture, premierDemarrage } from "./outils";
import { lireBase, ouvrirModule, semerEnregistrements } from "./espace-outils";
import { CONTRATS_PLANNING } from "./planning-outils";
import { bancEquipe, inviterTelephone, messageEspace, partagerWifi } from "./telephone";

const PLANNING = "Planning interventions, horaires soir/nuit et contrôle";
const PASSAGES = "interventions_nettoyage";
const CYCLES = { timeout: 8000, intervals: [100, 250, 500] };

const banc = bancEquipe();
let principal: Page;
let telephone: Page;
let ce_soir = "";

beforeAll(async () => {
  principal = await banc.profil(BUREAU);
  telephone = await banc.telephone();
  await premierDemarrage(principal, { identifiant: "chef", structure: "Éclat Services" });
  ce_soir = aujourdhui(new Date(await principal.evaluate(() => Date.now())));
  await semerEnregistrements(principal, "contrats_nettoyage", CONTRATS_PLANNING);
  await semerEnregistrements(principal, PASSAGES, [
    {
      id: "plan-ce-soir",
      numero_passage: "INT-2027-0001",
      date_intervention: ce_soir,
      code_contrat: "CON-2027-0001",
      equipe_affectee: "Équipe A Banques",
      creneau_horaire: "Nuit / Bancaire (20h\u201323h30)",
      nb_agents: 3,
      duree_heures: 3,
      statut: "Planifiée",
    },
  ]);
  await partagerWifi(principal);
  await inviterTelephone(principal, telephone, {
    nom: "Awa Koumba",
    identifiant: "awa",
    motDePasse: "initial-awa",
    pin: "111111",
  });
}, 90_000);

describe("the week on a team leader's phone", () => {
  it("moves tonight's passage on from its card; the principal sees it within a cycle", async () => {
    await ouvrirModule(principal, PLANNING);
    await principal.getByRole("button", { name: "Semaine", exact: true }).click();
    const carteBureau = principal.locator(".sem-carte", { hasText: "Agence Plateau" });
    await carteBureau.getByText("Planifiée").waitFor();

    await ouvrirModule(telephone, PLANNING);
    await telephone.getByRole("button", { name: "Semaine", exact: true }).click();
    const [j] = ce_soir.split("/");
    await telephone
      .getByRole("heading", { level: 2, name: new RegExp(`^\\S+ ${Number(j)} `) })
      .waitFor();
    const carte = telephone.locator(".sem-carte", { hasText: "Agence Plateau" });
    await carte.getByText("20h\u201323h30").waitFor();
    await capture(telephone, "telephone-planning-jour");
    await carte.getByRole("button", { name: /^Changer l'état/ }).click();
    await telephone.getByRole("menuitem", { name: "En cours sur site" }).click();
    await expect
      .poll(() => messageEspace(telephone).textContent())
      .toBe("Agence Plateau : En cours sur site.");

    await carteBureau.getByText("En cours sur site").waitFor({ timeout: CYCLES.timeout });
    await capture(principal, "telephone-planning-principal");
    const { lignes, journal } = await lireBase(principal, PASSAGES);
    expect(lignes.find((l) => l.id === "plan-ce-soir")).toMatchObject({
      statut: "En cours sur site",
      version_enregistrement: 2,
      equipe_affectee: "Équipe A Banques",
    });
    const entrees = journal as { utilisateur: string; action: string; cible: string }[];
    expect(
      entrees.filter((e) => e.utilisateur === "awa" && e.cible === `${PASSAGES}:plan-ce-soir`),
    ).toHaveLength(1);
  }, 60_000);
});
