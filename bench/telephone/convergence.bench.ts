// Convergence soak. The principal is the real application: its page in Chromium
// on the host in browser mode, the owner signed in, the sharing started from the
// team screen, its own pull cycle every 2 seconds applying the phones' changes
// through its record store. Five phones (the secondary client of
// ui/team/secondaire.ts in Node, speaking the real protocol to the real team
// server) make 1,000 random changes on shared records while their network is
// cut at random, before a request leaves or after the server answered. While
// they work, the owner's side is interrupted in every way it can be, one after
// the other:
//   - the sharing stopped from the team screen and started again 3 s later
//     (twice);
//   - a collaborator revoked from the team screen while its phone is out of
//     reach, until the host has been restarted; later another, while its phone
//     works;
//   - the host killed with SIGKILL, as a crash or a power cut would, then
//     started again on the same profile, the owner signing in and starting the
//     sharing (twice);
//   - the principal's page closed and opened again at the worst moment: a
//     pull's answer carrying changes never reaches the closing page;
//   - the owner editing, through the module's form, the records the phones
//     edit (each save appending its own tag), and deleting two of them; the
//     conflict dialog, whenever the principal shows it, is answered (one side
//     then the other).
//
// Every accepted edit appends its own tag to the record's `observations`, built
// on the version the server checked; the principal's final records therefore
// hold the whole chain of accepted edits, and its journal one entry per
// application. After quiescence it prints what was accepted, applied once, lost
// or duplicated, the conflicts, the phones whose copy differs from the
// principal's, and what the revoked phones got: no change accepted after the
// revocation, each refused with the revocation's words, and the accounts still
// revoked on the principal and refused by the server after every restart.
// Loopback only:
//   npm run build && cmake --build build -j2
//   scripts/loopback-only.sh npx vitest run --config bench/vitest.bench.config.ts bench/telephone/convergence.bench.ts
import { randomUUID } from "node:crypto";
import { expect, it } from "vitest";
import type { Page, Route } from "playwright-core";
import { MESSAGE_SANS_SESSION, type Recuperer } from "../../ui/team/sessionEquipe";
import type { ResultatEnvoi } from "../../ui/espace/chemin";
import type { Valeurs } from "../../ui/modele/modele";
import { BUREAU, demarrerHote, lancerChromium, type HoteLance } from "../../tests/support/hote";
import {
  allerEquipe,
  deverrouiller,
  PIN_PROPRIETAIRE,
  premierDemarrage,
  semerComptes,
} from "../../tests/e2e/outils";
import { champ, lireBase, ouvrirModule, semerEnregistrements } from "../../tests/e2e/espace-outils";
import { MESSAGE_MODIFIE } from "../../ui/espace/formulaire";
import { CONTRAT_SEME, lireTablePage } from "../../tests/e2e/banc";
import { clientNode, connexionPin } from "../../tests/e2e/telephone";
import { rapporter } from "../mesure";

const OPERATIONS = Number(process.env.OPERATIONS ?? 1000);
const TELEPHONES = 5;
/**
 * The phones whose collaborators the owner revokes during the run: the first
 * while its phone is out of reach (until the host has been restarted), the
 * second while it works.
 */
const ISOLE = TELEPHONES - 1;
const EN_LIGNE = TELEPHONES - 2;
const PORT = 47820;
const TABLE = "contrats_nettoyage";
const PIN = "111111";
const CONTRATS = "Contrats, sites pros et barèmes d'entretien";
/** When the owner edits (e) or deletes (s) a seeded record, as a share of the run. */
const PROPRIETAIRE: [number, "e" | "s"][] = [
  [0.05, "e"],
  [0.1, "e"],
  [0.2, "e"],
  [0.25, "e"],
  [0.35, "e"],
  [0.45, "s"],
  [0.55, "e"],
  [0.65, "e"],
  [0.75, "e"],
  [0.85, "e"],
  [0.9, "s"],
  [0.95, "e"],
];
/** What a revoked collaborator's phone may be told when it sends. */
const MOTS_REVOCATION = new Set([
  "Session révoquée par le Propriétaire.",
  "Ce compte a été révoqué par le Propriétaire.",
  "Ce compte collaborateur a été révoqué par le Propriétaire.",
  MESSAGE_SANS_SESSION,
]);

/** A pseudo-random sequence that a seed repeats. */
function aleatoire(graine: number) {
  let x = graine >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    return (x >>> 0) / 4294967296;
  };
}

const attendre = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

interface Envoi {
  type: string;
  id: string;
  tag: string;
}

interface CompteLu {
  identifiant: string;
  sel_hex: string;
  actif?: boolean;
}

it("five phones, 1,000 changes, network cuts, sharing stopped, the host killed, revocations, the page restarted: nothing lost or doubled", async () => {
  const hasard = aleatoire(Number(process.env.GRAINE ?? 20261213));
  let hote: HoteLance = await demarrerHote();
  const navigateur = await lancerChromium();
  const contexte = await navigateur.newContext({ viewport: BUREAU });
  try {
    // -------------------------------------------------------------- the principal
    let page: Page = await contexte.newPage();
    await page.goto(hote.adresse);
    await premierDemarrage(page, { identifiant: "chef", structure: "Convergence" });
    await semerComptes(
      page,
      Array.from({ length: TELEPHONES }, (_, i) => ({
        identifiant: `tel${i}`,
        nom_complet: `Téléphone ${i}`,
        role: "gestionnaire",
        pin: PIN,
      })),
    );
    await semerEnregistrements(
      page,
      TABLE,
      Array.from({ length: 10 }, (_, i) => ({
        ...CONTRAT_SEME,
        id: `r${i}`,
        code_contrat: `CTR-${i}`,
        site_client: `Site ${i}`,
        observations: "",
      })),
    );
    const comptes = await lireTablePage<CompteLu>(page, "comptes");
    // the team screen lists the accounts written behind the page once it reads them again
    await page.reload();
    await page.locator("[data-ecran]").waitFor();
    const badge = () => page.locator(".eq-badge").first().textContent();
    const ACTIF = `Actif · http://127.0.0.1:${PORT}`;
    async function demarrerPartage() {
      await allerEquipe(page);
      await page.getByRole("button", { name: "Activer le partage Wi-Fi local" }).click();
      await expect.poll(badge, { timeout: 20_000 }).toBe(ACTIF);
    }
    await allerEquipe(page);
    await demarrerPartage();

    // -------------------------------------------------------------- the phones
    const coupe = new Array<boolean>(TELEPHONES).fill(false);
    const envois = new Map<string, Envoi>(); // op_uuid → what was sent
    const acceptes = new Set<string>(); // answered 200 by the server
    const supprimes = new Map<string, string>(); // accepted deletions: op_uuid → record id
    const en409 = new Set<string>();
    let surfaces = 0;
    let reponsesPerdues = 0;
    /** When the revocation was on the server (ms); null before. */
    /** When each revocation was on the server (ms), by phone. */
    const revoqueLe = new Map<number, number>();
    /** The first revoked phone is out of reach from its revocation until the host has been restarted. */
    let isole = false;
    let accepteesApresRevocation = 0;
    const suivis: Record<string, string[]> = {};
    const telephones = await Promise.all(
      Array.from({ length: TELEPHONES }, async (_, i) => {
        const recuperer: Recuperer = async (url, init) => {
          const parti = Date.now();
          // a cut before the request leaves, or after the server answered
          const avant = hasard() < 0.5;
          if ((coupe[i] && avant) || (i === ISOLE && isole)) throw new TypeError("Failed to fetch");
          const r = await fetch(url, init);
          const corps = url.endsWith("/api/wifi/mutate")
            ? (JSON.parse(String(init?.body)) as Valeurs)
            : null;
          const mutation = corps ? String(corps.op_uuid) : "";
          // accepted once the server queued it, whether or not the answer comes back
          if (mutation && r.status === 200) {
            acceptes.add(mutation);
            if (parti > (revoqueLe.get(i) ?? Infinity)) accepteesApresRevocation++;
            if (process.env.DETAIL) {
              const rid = String(
                corps!.type === "delete" ? corps!.id : (corps!.record as Valeurs).id,
              );
              const rep = (await r.clone().json()) as { record?: Valeurs; revision?: number };
              (suivis[rid] ??= []).push(
                `${Date.now() % 1000000} tel${i} ${String(corps!.type)} base=${String(corps!.base_version)} -> v${String(rep.record?.version_enregistrement)} rev=${rep.revision}`,
              );
            }
            if (corps!.type === "delete") supprimes.set(mutation, String(corps!.id));
          }
          if (coupe[i]) {
            reponsesPerdues++;
            throw new TypeError("Failed to fetch");
          }
          // a conflict the phone heard of (it sends the change again otherwise)
          if (mutation && r.status === 409) en409.add(mutation);
          return r;
        };
        const sel = comptes.find((c) => c.identifiant === `tel${i}`)!.sel_hex;
        const client = clientNode(sel, recuperer, (l) => (surfaces += l.length));
        const r = await client.connecter(connexionPin(`tel${i}`, sel, PIN));
        expect(r.ok).toBe(true);
        await client.rafraichir();
        return client;
      }),
    );

    // -------------------------------------------------------------- the interruptions
    // The page restart is armed by its step: the next pull that carries changes
    // runs on the host, and its answer is dropped while the page closes.
    let arme = false;
    let redemarrage: (() => void) | null = null;
    let perduesAuRedemarrage = 0;
    async function ouvrirPrincipal() {
      page = await contexte.newPage();
      await page.route("**/__hote/invoquer", surInvocation);
      await page.goto(hote.adresse);
      await deverrouiller(page, PIN_PROPRIETAIRE, "chef");
      await page.locator("[data-ecran]").waitFor();
    }
    const surInvocation = async (route: Route) => {
      const demande = route.request().postDataJSON() as { commande?: string } | null;
      if (!arme || demande?.commande !== "tirer_mutations_wifi") return route.continue();
      const reponse = await route.fetch();
      const corps = (await reponse.json()) as { resultat?: string };
      const tirage = JSON.parse(corps.resultat ?? "{}") as { mutations?: unknown[] };
      if (!arme || !tirage.mutations?.length) return route.fulfill({ response: reponse });
      arme = false;
      perduesAuRedemarrage = tirage.mutations.length;
      await route.abort("connectionclosed");
      if (process.env.DETAIL) console.log("restart at", Date.now() % 1000000);
      await page.close();
      await attendre(3000); // the phones keep working while the principal is away
      await ouvrirPrincipal();
      redemarrage?.();
    };
    await page.route("**/__hote/invoquer", surInvocation);

    const revocationsVerifiees: string[] = [];
    /** Each revoked collaborator, as the principal stores it and as the server answers a sign-in. */
    async function verifierRevocation(moment: string) {
      const stockes = await lireTablePage<CompteLu>(page, "comptes");
      for (const i of revoqueLe.keys()) {
        const stocke = stockes.find((c) => c.identifiant === `tel${i}`);
        const sel = comptes.find((c) => c.identifiant === `tel${i}`)!.sel_hex;
        const essai = await clientNode(sel).connecter(connexionPin(`tel${i}`, sel, PIN));
        revocationsVerifiees.push(
          `tel${i} ${moment}: ${stocke?.actif === false ? "révoqué" : "ACTIF"} / ${essai.ok ? "CONNECTÉ" : essai.erreur}`,
        );
      }
    }
    /** The owner revokes a collaborator from the team screen. */
    async function revoquer(i: number) {
      await allerEquipe(page);
      if (i === ISOLE) isole = true;
      const ligne = page.locator(`tr[data-identifiant="tel${i}"]`);
      await ligne.getByRole("button", { name: "Révoquer", exact: true }).click();
      await page.getByText(`Accès de tel${i} révoqué immédiatement.`).waitFor();
      revoqueLe.set(i, Date.now());
      await verifierRevocation("après sa révocation");
    }

    let sigkills = 0;
    let arretsPartage = 0;
    /** At each interruption: changes the server accepted that the principal had not applied yet. */
    const enSuspens: string[] = [];
    async function noterEnSuspens(moment: string) {
      const journal = await lireTablePage<{ utilisateur: string }>(page, "journal");
      const appliques = journal.filter((e) => /^tel\d$/.test(e.utilisateur)).length;
      enSuspens.push(`${moment} ${acceptes.size - appliques}`);
    }
    /** The sharing stopped from the team screen, phones finding no server for 3 s, then started again. */
    async function couperPartage() {
      await allerEquipe(page);
      await noterEnSuspens("arrêt du partage");
      await page.getByRole("button", { name: /Arrêter le partage Wi-Fi/ }).click();
      await expect.poll(badge, { timeout: 20_000 }).toBe("Serveur Wi-Fi arrêté");
      arretsPartage++;
      await attendre(3000);
      await demarrerPartage();
    }
    // ------------------------------------------------------------ the owner
    /** The owner's saves that went through: record id → the tags they appended. */
    const sauvesProprietaire = new Map<string, string[]>();
    const supprimesProprietaire = new Set<string>();
    let sauvegardesProprietaire = 0;
    /** Owner's saves the form turned into a conflict (the record changed while it was open). */
    let saisiesEnConflit = 0;
    let actionsInterrompues = 0;
    /** Records the principal's conflict dialog showed (first 12 characters of the id), and the choices made. */
    const montres = new Set<string>();
    let choixFaits = 0;
    let surveiller = true;
    const dialogue = () =>
      page.getByRole("dialog", { name: "Résolution de conflit de synchronisation" });
    /** Answers the principal's conflict dialog whenever it shows, one side then the other. */
    const surveillant = (async () => {
      while (surveiller) {
        try {
          const d = dialogue();
          if (await d.isVisible()) {
            const fiche = /Fiche (\S+)/.exec((await d.locator(".sync-module").textContent()) ?? "");
            if (fiche) montres.add(fiche[1]!);
            await d
              .locator(".actions-modale button")
              .nth(choixFaits % 2)
              .click({ timeout: 2000 });
            choixFaits++;
          }
        } catch {
          // the page closed or the dialog moved: looked at again
        }
        await attendre(250);
      }
    })();
    let tagProprietaire = 0;
    /** The owner opens a seeded record's sheet through the list's search. */
    async function ficheDe(id: string) {
      const code = `CTR-${id.slice(1)}`;
      await ouvrirModule(page, CONTRATS);
      await page.locator('input[aria-label="Rechercher"]').fill(code);
      await page.getByRole("button", { name: "Ouvrir", exact: true }).first().click();
      await page.locator(".esp-espace[data-vue=fiche]").waitFor();
    }
    async function proprietaire(action: "e" | "s") {
      const stockes = await lireTablePage<Valeurs>(page, TABLE);
      const candidats = stockes.filter(
        (r) => /^r\d$/.test(String(r.id)) && !supprimesProprietaire.has(String(r.id)),
      );
      const cible = candidats[Math.floor(hasard() * candidats.length)];
      if (!cible) return;
      const id = String(cible.id);
      try {
        await ficheDe(id);
        if (action === "s") {
          await page
            .locator(".esp-fiche-actions")
            .getByRole("button", { name: "Supprimer" })
            .click();
          await page.getByRole("button", { name: "Confirmer la suppression" }).click();
          await page.getByText("élément(s) supprimé(s) définitivement").waitFor();
          supprimesProprietaire.add(id);
          return;
        }
        await page.getByRole("button", { name: "Modifier", exact: true }).click();
        const observations = champ(page, "observations");
        const tag = `p${++tagProprietaire}`;
        await observations.fill(`${await observations.inputValue()} ${tag}`.trim());
        await page.locator(".esp-formulaire button[type=submit]").click();
        // the first of three outcomes; the others' waits are dropped quietly
        const jamais = () => new Promise<never>(() => undefined);
        const issue = await Promise.race([
          page
            .getByText(MESSAGE_MODIFIE)
            .waitFor()
            .then(() => "ok" as const, jamais),
          page
            .locator(".sync-badge", { hasText: "Fiche modifiée pendant votre saisie" })
            .waitFor()
            .then(() => "conflit" as const, jamais),
          page
            .locator(".esp-formulaire [id$=-erreur]")
            .first()
            .waitFor()
            .then(
              async () =>
                `formulaire refusé : ${(await page.locator(".esp-formulaire [id$=-erreur]").allTextContents()).join(" | ")}`,
              jamais,
            ),
          attendre(30_000).then(() => "pas de réponse du formulaire"),
        ]);
        if (issue !== "ok" && issue !== "conflit") throw new Error(issue);
        if (issue === "ok") {
          sauvegardesProprietaire++;
          sauvesProprietaire.set(id, [...(sauvesProprietaire.get(id) ?? []), tag]);
        } else saisiesEnConflit++;
      } catch (e) {
        // a conflict dialog over the form, or the page restarted: the action did not go through
        actionsInterrompues++;
        console.log("owner action interrupted:", String(e).slice(0, 300));
      } finally {
        await versEquipe();
      }
    }
    /** Back to the team screen, leaving a form the action left open without saving it. */
    async function versEquipe() {
      const quitter = page.getByRole("button", { name: "Quitter sans enregistrer" });
      const question = quitter
        .waitFor({ timeout: 5000 })
        .then(() => quitter.click())
        .catch(() => undefined);
      await allerEquipe(page).catch(() => undefined);
      await question;
    }

    const etapes: [number, () => Promise<void>][] = [
      [0.15, couperPartage],
      [0.3, () => revoquer(ISOLE)],
      [0.4, () => tuerHote("premier arrêt brutal")],
      [
        0.5,
        () =>
          new Promise<void>((fin) => {
            redemarrage = fin;
            arme = true;
          }),
      ],
      [0.6, couperPartage],
      [0.7, () => revoquer(EN_LIGNE)],
      [0.8, () => tuerHote("second arrêt brutal")],
      ...PROPRIETAIRE.map(([quand, action]): [number, () => Promise<void>] => [
        quand,
        () => proprietaire(action),
      ]),
    ];
    etapes.sort((a, b) => a[0] - b[0]);
    /** The host killed mid-run: the owner starts it again on the same profile and port. */
    async function tuerHote(moment: string) {
      const { profil, port } = hote;
      await noterEnSuspens("SIGKILL");
      await hote.tuer();
      sigkills++;
      await page.close();
      await attendre(2000); // phones find no server
      hote = await demarrerHote({ profil, port });
      await ouvrirPrincipal();
      await demarrerPartage();
      isole = false;
      await verifierRevocation(`après le ${moment}`);
    }

    // -------------------------------------------------------------- 1,000 changes
    const enVol: Promise<unknown>[] = [];
    const apresRevocation: Promise<ResultatEnvoi>[] = [];
    let etape: Promise<void> = Promise.resolve();
    let prochaine = 0;
    for (let n = 0; n < OPERATIONS; n++) {
      // one interruption at a time, each while changes flow
      if (prochaine < etapes.length && n === Math.floor(OPERATIONS * etapes[prochaine]![0])) {
        await etape;
        etape = etapes[prochaine++]![1]();
      }
      const i = Math.floor(hasard() * TELEPHONES);
      const client = telephones[i]!;
      if (hasard() < 0.05) coupe[i] = !coupe[i];
      const lignes = client.lireEtat().tables?.[TABLE] ?? [];
      const tirage = hasard();
      const tag = `t${n}`;
      let envoi: Promise<ResultatEnvoi>;
      let op = "";
      if (tirage < 0.1 || lignes.length === 0) {
        const id = randomUUID();
        op = randomUUID();
        envois.set(op, { type: "upsert", id, tag });
        envoi = client.envoyer({
          type: "upsert",
          table: TABLE,
          record: {
            id,
            op_uuid: op,
            version_enregistrement: 1,
            code_contrat: `NV-${n}`,
            site_client: `Nouveau ${n}`,
            observations: tag,
          },
          base_version: null,
        });
      } else if (tirage < 0.15) {
        const cible = lignes[Math.floor(hasard() * lignes.length)]!;
        envoi = client.envoyer({
          type: "delete",
          table: TABLE,
          id: String(cible.id),
          base_version: Number(cible.version_enregistrement ?? 1),
        });
      } else {
        const cible = lignes[Math.floor(hasard() * lignes.length)]!;
        const base = Number(cible.version_enregistrement ?? 1);
        op = randomUUID();
        envois.set(op, { type: "upsert", id: String(cible.id), tag });
        envoi = client.envoyer({
          type: "upsert",
          table: TABLE,
          record: {
            ...cible,
            op_uuid: op,
            version_enregistrement: base + 1,
            site_client: `Modif ${n}`,
            observations: `${String(cible.observations ?? "")} ${tag}`.trim(),
          },
          base_version: base,
        });
      }
      enVol.push(envoi);
      if (revoqueLe.has(i)) apresRevocation.push(envoi);
      if (hasard() < 0.3) await envoi;
      if (hasard() < 0.1) void client.synchroniser();
    }
    await etape;
    await Promise.all(enVol);

    // -------------------------------------------------------------- quiescence
    coupe.fill(false);
    const actifs = telephones.filter((_, i) => !revoqueLe.has(i));
    const boitePrincipal = async () => (await lireTablePage(page, "mutations_recues")).length;
    /** Received conflicts the principal keeps until the owner chooses (the watcher answers them). */
    const conflitsGardes = async () => {
      const meta = await lireTablePage<{ cle: string; valeur: unknown }>(page, "meta");
      const v = meta.find((m) => m.cle === "conflits_recus")?.valeur;
      return Array.isArray(v) ? v.length : 0;
    };
    let calme = 0;
    for (let tour = 0; tour < 40 && calme < 3; tour++) {
      await Promise.all(actifs.map((t) => t.synchroniser()));
      const restants = actifs.reduce((s, t) => s + t.lireEtat().enAttente, 0);
      await attendre(2000); // one pull cycle of the principal
      const ouvert = await dialogue().isVisible();
      calme =
        restants === 0 &&
        !ouvert &&
        (await boitePrincipal()) === 0 &&
        (await conflitsGardes()) === 0
          ? calme + 1
          : 0;
    }
    surveiller = false;
    await surveillant;
    await Promise.all(actifs.map((t) => t.rafraichir()));
    await verifierRevocation("à la fin");

    // -------------------------------------------------------------- the count
    const { lignes, journal } = (await lireBase(page, TABLE)) as {
      lignes: Valeurs[];
      journal: { utilisateur: string; action: string; cible: string; details?: string }[];
    };
    const principal = new Map(lignes.map((l) => [String(l.id), l]));
    const parTelephone = journal.filter((e) => /^tel\d$/.test(e.utilisateur));
    const idDe = (e: { cible: string }) => e.cible.slice(TABLE.length + 1);
    // a phone's change the principal kept as a conflict (the owner had saved
    // the record since) is accounted for: the owner chose in the dialog
    const recus = parTelephone.filter((e) => e.action === "CONFLIT_MODIFICATION_RECUE");
    const suppressionRecue = (e: { details?: string }) =>
      (e.details ?? "").startsWith("suppression");
    const entrees = new Map<string, number>(); // record id → applications
    for (const e of parTelephone) {
      const edition =
        e.action === "CREATION" ||
        e.action === "MODIFICATION" ||
        (e.action === "CONFLIT_MODIFICATION_RECUE" && !suppressionRecue(e));
      if (edition) entrees.set(idDe(e), (entrees.get(idDe(e)) ?? 0) + 1);
    }
    const suppressionsAppliquees =
      parTelephone.filter((e) => e.action === "SUPPRESSION_GROUPEE").length +
      recus.filter(suppressionRecue).length;
    // records the principal's dialog settled: their content is the owner's choice
    const choisis = new Set(
      journal.filter((e) => e.action.startsWith("CONFLIT_RESOLU_")).map(idDe),
    );
    const nonMontres = [...new Set(recus.map(idDe))].filter(
      (id) => !montres.has(id.slice(0, 12)),
    ).length;
    // an owner's deletion undone: the record is back with no choice of the owner's
    const suppressionsDefaites = [...supprimesProprietaire].filter(
      (id) => principal.has(id) && !choisis.has(id),
    ).length;
    const acceptesParId = new Map<string, string[]>();
    for (const op of acceptes) {
      const e = envois.get(op);
      if (e) acceptesParId.set(e.id, [...(acceptesParId.get(e.id) ?? []), e.tag]);
    }
    const effaces = new Set([...supprimes.values(), ...supprimesProprietaire]);
    // Applications: one audit entry per accepted change, per record.
    let perdus = 0;
    let doubles = 0;
    for (const [id, tags] of acceptesParId) {
      const fois = entrees.get(id) ?? 0;
      perdus += Math.max(0, tags.length - fois);
      doubles += Math.max(0, fois - tags.length);
      if (process.env.DETAIL && fois > tags.length)
        console.log("applied more than accepted:", id, tags.join(" "), "|", fois, "entries");
    }
    if (process.env.DETAIL)
      console.log("deletions accepted / applied:", supprimes.size, suppressionsAppliquees);
    perdus += Math.max(0, supprimes.size - suppressionsAppliquees);
    doubles += Math.max(0, suppressionsAppliquees - supprimes.size);
    // Content: a record never deleted holds the chain of its accepted edits,
    // each once. (A deleted record made again — an edit kept over the
    // deletion in a conflict — starts its chain over; deleted records are
    // left out.)
    let ecrases = 0;
    for (const [id, tags] of sauvesProprietaire)
      acceptesParId.set(id, [...(acceptesParId.get(id) ?? []), ...tags]);
    for (const [id, tags] of acceptesParId) {
      const l = principal.get(id);
      if (!l || effaces.has(id) || choisis.has(id)) continue;
      const chaine = String(l.observations ?? "").split(" ");
      const absents = tags.filter((t) => !chaine.includes(t));
      ecrases += absents.length;
      doubles += chaine.length - new Set(chaine).size;
      if (process.env.DETAIL && absents.length > 0)
        console.log(id, tags.join(" "), "|", chaine.join(" "), "| absents :", absents.join(" "));
    }

    const texte = (t: Valeurs[] | undefined) =>
      JSON.stringify(
        (t ?? [])
          .filter((r) => r.est_formation !== true)
          .map((r) => [r.id, r.site_client, r.observations, r.version_enregistrement])
          .sort((a, b) => String(a[0]).localeCompare(String(b[0]))),
      );
    const attendu = texte(lignes);
    const differents = actifs.filter((t) => texte(t.lireEtat().tables?.[TABLE]) !== attendu).length;
    if (process.env.DETAIL) {
      // what differs on each phone: records missing, extra, or held otherwise
      const champs = (r: Valeurs) =>
        JSON.stringify([r.site_client, r.observations, r.version_enregistrement]);
      const attendus = new Map(
        lignes.filter((r) => r.est_formation !== true).map((r) => [String(r.id), r]),
      );
      actifs.forEach((t, i) => {
        const copie = new Map(
          (t.lireEtat().tables?.[TABLE] ?? [])
            .filter((r) => r.est_formation !== true)
            .map((r) => [String(r.id), r]),
        );
        for (const [id, r] of attendus) {
          const c = copie.get(id);
          if (!c) console.log(`tel${i}`, id, "missing; principal", champs(r));
          else if (champs(c) !== champs(r)) {
            console.log(`tel${i}`, id, "phone", champs(c), "| principal", champs(r));
            if (i === 0) console.log((suivis[id] ?? []).join("\n"));
          }
        }
        for (const [id, c] of copie)
          if (!attendus.has(id)) console.log(`tel${i}`, id, "extra", champs(c));
      });
    }
    const restants = actifs.reduce((s, t) => s + t.lireEtat().enAttente, 0);
    // one conflict per change refused (its later queued changes of the record wait on it)
    const nonSurfaces = en409.size - surfaces;
    // what the revoked phones were told for each change made after their revocation
    const reponsesRevoque = await Promise.all(apresRevocation);
    const refusRevocation = reponsesRevoque.filter(
      (r) => r.statut === "refus" && MOTS_REVOCATION.has(r.message ?? ""),
    ).length;
    const horsLigne = reponsesRevoque.filter((r) => r.statut === "offline").length;
    const autres = reponsesRevoque.filter(
      (r) =>
        r.statut !== "offline" && !(r.statut === "refus" && MOTS_REVOCATION.has(r.message ?? "")),
    );
    const autresReponses = autres.length;
    if (autres.length > 0) console.log("revoked phones, other answers:", JSON.stringify(autres));
    const revocationPerdue = revocationsVerifiees.filter(
      (v) => v.includes("ACTIF") || v.includes("CONNECTÉ"),
    ).length;

    rapporter(
      `Convergence soak: ${TELEPHONES} phones, ${OPERATIONS} operations, random network cuts, sharing stopped ${arretsPartage}×, the host killed ${sigkills}×, two collaborators revoked, the principal's page restarted once (real application in Chromium)`,
      [
        ["changes accepted by the server (200)", String(acceptes.size)],
        ["applied on the principal exactly once", String(acceptes.size - perdus - doubles)],
        ["accepted changes lost", String(perdus)],
        ["changes applied more than once", String(doubles)],
        ["accepted edits overwritten without a conflict", String(ecrases)],
        ["accepted deletions", String(supprimes.size)],
        [
          "owner: saves through the form / deletions / saves turned into a conflict / actions interrupted",
          `${sauvegardesProprietaire} / ${supprimesProprietaire.size} / ${saisiesEnConflit} / ${actionsInterrompues}`,
        ],
        [
          "principal: phones' changes kept as conflicts / records shown in its dialog / choices made",
          `${recus.length} / ${montres.size} / ${choixFaits}`,
        ],
        ["principal: received conflicts never shown", String(nonMontres)],
        ["owner's deletions undone without the owner's choice", String(suppressionsDefaites)],
        ["conflicts raised (409) / surfaced to the conflict queue", `${en409.size} / ${surfaces}`],
        ["conflicts raised and not surfaced", String(nonSurfaces)],
        ["answers lost on the phones' network", String(reponsesPerdues)],
        ["changes in the pull the closing page never received", String(perduesAuRedemarrage)],
        ["changes still queued on the active phones", String(restants)],
        ["active phones whose data differs from the principal's", String(differents)],
        ["records on the principal", String(lignes.length)],
        ["accepted, not yet applied on the principal, at each interruption", enSuspens.join(", ")],
        [
          "revoked phones: changes after the revocation refused with its words / offline / other",
          `${refusRevocation} / ${horsLigne} / ${autresReponses}`,
        ],
        ["revoked phones: changes accepted after the revocation", String(accepteesApresRevocation)],
        [
          "revocation checks (principal's account / server sign-in)",
          revocationsVerifiees.join(" ; "),
        ],
      ],
    );
    expect(perduesAuRedemarrage).toBeGreaterThan(0);
    expect(sigkills).toBe(2);
    expect(arretsPartage).toBe(2);
    expect(perdus).toBe(0);
    expect(doubles).toBe(0);
    expect(ecrases).toBe(0);
    expect(nonSurfaces).toBe(0);
    expect(nonMontres).toBe(0);
    expect(suppressionsDefaites).toBe(0);
    expect(sauvegardesProprietaire).toBeGreaterThan(0);
    expect(restants).toBe(0);
    expect(differents).toBe(0);
    expect(reponsesRevoque.length).toBeGreaterThan(0);
    expect(autresReponses).toBe(0);
    expect(accepteesApresRevocation).toBe(0);
    // every revoked collaborator after each revocation, each restart and at the end
    expect(revocationsVerifiees).toHaveLength(8);
    expect(revoqueLe.size).toBe(2);
    expect(revocationPerdue).toBe(0);
  } finally {
    await contexte.close();
    await navigateur.close();
    await hote.arreter();
  }
});
