// Convergence soak: five phones (the secondary client of ui/team/secondaire.ts,
// speaking the real protocol to the real team server of the host in browser
// mode) make 1,000 random changes on shared records while their network is cut
// and restored at random; the principal takes the changes every 2 seconds with
// `tirer_mutations_wifi`, applies them to its own copy as its record store does
// (version + 1, a replayed operation id left alone) and publishes the snapshot
// with `maj_snapshot_wifi`; once it has stopped and started again (its state
// reloaded from the server's file). After quiescence it prints what was
// accepted, applied once, lost or duplicated, the conflicts, and the phones
// whose copy differs from the principal's. Loopback only:
//   npm run build && cmake --build build -j2
//   scripts/loopback-only.sh npx vitest run --config bench/vitest.bench.config.ts bench/telephone/convergence.bench.ts
import { pbkdf2Sync, randomBytes, randomUUID } from "node:crypto";
import { expect, it } from "vitest";
import { stockageMemoire } from "../../ui/platform/stockage";
import { ClientSecondaire, type Recuperer } from "../../ui/team/secondaire";
import type { Valeurs } from "../../ui/modele/modele";
import { commandeHote, demarrerHote, type HoteLance } from "../../tests/support/hote";
import { rapporter } from "../mesure";

const OPERATIONS = Number(process.env.OPERATIONS ?? 1000);
const TELEPHONES = 5;
const PORT = 47820;
const TABLE = "contrats_nettoyage";

const hacher = (secret: string, sel: string) =>
  pbkdf2Sync(secret, Buffer.from(sel, "hex"), 600_000, 32, "sha256").toString("hex");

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

it("five phones, 1,000 changes, network cuts, one principal restart: nothing lost or doubled", async () => {
  const hasard = aleatoire(Number(process.env.GRAINE ?? 20261213));
  const hote: HoteLance = await demarrerHote();
  const commande = <T>(nom: string, args: Record<string, unknown> = {}) =>
    commandeHote<T>(hote, nom, args);

  // ---------------------------------------------------------------- the principal
  const sel = randomBytes(16).toString("hex");
  const pinHash = hacher("111111", sel);
  const comptes = Array.from({ length: TELEPHONES }, (_, i) => ({
    id: `c-${i}`,
    identifiant: `tel${i}`,
    nom_complet: `Téléphone ${i}`,
    role: "gestionnaire",
    sel_hex: sel,
    pin_hash_hex: pinHash,
    actif: true,
    premier_acces: false,
  }));
  const principal = new Map<string, Valeurs>();
  for (let i = 0; i < 10; i++) {
    principal.set(`r${i}`, {
      id: `r${i}`,
      op_uuid: randomUUID(),
      version_enregistrement: 1,
      site_client: `Site ${i}`,
      est_formation: false,
    });
  }
  const appliques = new Map<string, number>(); // op_uuid → times the principal applied it
  const instantane = () =>
    JSON.stringify({ comptes, structure: {}, tables: { [TABLE]: [...principal.values()] } });
  let cycleEnCours = false;
  let principalActif = true;
  const cycle = async () => {
    if (cycleEnCours || !principalActif) return;
    cycleEnCours = true;
    try {
      const pull = await commande<{ mutations: Valeurs[] }>("tirer_mutations_wifi");
      for (const m of pull.mutations) {
        const op = String(m.op_uuid);
        appliques.set(op, (appliques.get(op) ?? 0) + 1);
        if (m.type === "upsert") {
          const r = m.record as Valeurs;
          const local = principal.get(String(r.id));
          if (local && local.op_uuid === r.op_uuid) continue;
          const version = Number(local?.version_enregistrement ?? 0) + 1;
          principal.set(String(r.id), { ...local, ...r, version_enregistrement: version });
        } else {
          principal.delete(String(m.id));
        }
      }
      await commande("maj_snapshot_wifi", { snapshotJson: instantane() });
    } finally {
      cycleEnCours = false;
    }
  };
  await commande("demarrer_serveur_wifi", { port: PORT, snapshotJson: instantane() });
  const minuterie = setInterval(() => void cycle().catch(() => undefined), 2000);

  // ---------------------------------------------------------------- the phones
  const coupe = new Array<boolean>(TELEPHONES).fill(false);
  let conflitsSurfaces = 0;
  let conflitsSignales = 0;
  // Changes queued offline that met a newer version when replayed: handed to the user.
  const enConflit = new Set<string>();
  const telephones = await Promise.all(
    Array.from({ length: TELEPHONES }, async (_, i) => {
      const recuperer: Recuperer = async (url, init) => {
        if (coupe[i]) throw new TypeError("Failed to fetch");
        const r = await fetch(url, init);
        if (url.endsWith("/api/wifi/mutate") && r.status === 409) conflitsSignales++;
        return r;
      };
      const client = new ClientSecondaire({
        recuperer,
        origine: `http://127.0.0.1:${PORT}`,
        session: stockageMemoire(),
        local: stockageMemoire(),
        horloge: () => Date.now(),
        uuid: () => randomUUID(),
        hacher: async () => pinHash,
        creerSel: () => sel,
        surEtat: () => undefined,
        surConflits: (l) => {
          conflitsSurfaces += l.length;
          for (const c of l) enConflit.add(String(c.local.op_uuid));
        },
        surFinSession: () => undefined,
      });
      const r = await client.connecter({
        identifiant: `tel${i}`,
        sel,
        pin: "111111",
        motDePasse: "",
        codeInvite: "",
        nouveauPin: "",
        nouveauMotDePasse: "",
        libelleAppareil: "Navigateur collaborateur",
      });
      expect(r.ok).toBe(true);
      await client.rafraichir();
      return client;
    }),
  );

  // ---------------------------------------------------------------- 1,000 changes
  const acceptes = new Set<string>();
  const enVol: Promise<unknown>[] = [];
  let refus = 0;
  const motifs = new Map<string, number>();
  let redemarre = false;
  for (let n = 0; n < OPERATIONS; n++) {
    const i = Math.floor(hasard() * TELEPHONES);
    const client = telephones[i]!;
    if (hasard() < 0.05) coupe[i] = !coupe[i];
    if (n === OPERATIONS / 2 && !redemarre) {
      // The principal's page restarts: no pull for a while, then the server is
      // started again with a fresh snapshot and reloads its state file.
      redemarre = true;
      principalActif = false;
      while (cycleEnCours) await new Promise((ok) => setTimeout(ok, 20));
      await commande("demarrer_serveur_wifi", { port: PORT, snapshotJson: instantane() });
      principalActif = true;
    }
    const lignes = client.lireEtat().tables?.[TABLE] ?? [];
    const tirage = hasard();
    const op = randomUUID();
    let envoi;
    const suppression = !(tirage < 0.1 || lignes.length === 0) && tirage < 0.15;
    if (tirage < 0.1 || lignes.length === 0) {
      const id = randomUUID();
      envoi = client.envoyer({
        type: "upsert",
        table: TABLE,
        record: { id, op_uuid: op, version_enregistrement: 1, site_client: `Nouveau ${n}` },
        base_version: null,
      });
    } else if (tirage < 0.15) {
      const cible = lignes[Math.floor(hasard() * lignes.length)]!;
      envoi = client.envoyer({ type: "delete", table: TABLE, id: String(cible.id) });
    } else {
      const cible = lignes[Math.floor(hasard() * lignes.length)]!;
      const base = Number(cible.version_enregistrement ?? 1);
      envoi = client.envoyer({
        type: "upsert",
        table: TABLE,
        record: {
          ...cible,
          op_uuid: op,
          version_enregistrement: base + 1,
          site_client: `Modif ${n}`,
        },
        base_version: base,
      });
    }
    const suivi = envoi.then((r) => {
      // A delete's op_uuid is drawn by the client: only upserts are followed by id.
      if (r.statut === "ok" || r.statut === "offline") {
        if (!suppression) acceptes.add(op);
      } else if (r.statut !== "conflict") {
        refus++;
        motifs.set(r.message ?? "", (motifs.get(r.message ?? "") ?? 0) + 1);
      }
      return r;
    });
    enVol.push(suivi);
    if (hasard() < 0.3) await suivi;
    if (hasard() < 0.1) void client.synchroniser();
  }
  await Promise.all(enVol);

  // ---------------------------------------------------------------- quiescence
  coupe.fill(false);
  for (let tour = 0; tour < 20; tour++) {
    await Promise.all(telephones.map((t) => t.synchroniser()));
    await cycle();
    const restants = telephones.reduce((s, t) => s + t.lireEtat().enAttente, 0);
    if (restants === 0 && tour > 2) break;
  }
  clearInterval(minuterie);
  while (cycleEnCours) await new Promise((ok) => setTimeout(ok, 20));
  await cycle();
  await Promise.all(telephones.map((t) => t.rafraichir()));

  const operationsTirees = [...appliques.keys()];
  const acceptesUpserts = [...acceptes];
  const perdus = acceptesUpserts.filter((op) => !appliques.has(op) && !enConflit.has(op)).length;
  const offlineEnConflit = acceptesUpserts.filter((op) => enConflit.has(op)).length;
  const doubles = operationsTirees.filter((op) => appliques.get(op)! > 1).length;
  const texte = (t: Valeurs[] | undefined) =>
    JSON.stringify(
      (t ?? [])
        .map((r) => ({ id: r.id, site_client: r.site_client, version: r.version_enregistrement }))
        .sort((a, b) => String(a.id).localeCompare(String(b.id))),
    );
  const attendu = texte([...principal.values()]);
  const differents = telephones.filter(
    (t) => texte(t.lireEtat().tables?.[TABLE]) !== attendu,
  ).length;
  const restants = telephones.reduce((s, t) => s + t.lireEtat().enAttente, 0);
  await hote.arreter();

  rapporter(
    `Convergence soak: ${TELEPHONES} phones, ${OPERATIONS} operations, random network cuts, one principal restart`,
    [
      ["changes accepted (upserts, ok or queued offline)", String(acceptes.size)],
      [
        "operations applied on the principal exactly once",
        String(operationsTirees.length - doubles),
      ],
      ["accepted offline, then a conflict at replay (surfaced)", String(offlineEnConflit)],
      ["accepted changes lost", String(perdus)],
      ["operations applied more than once", String(doubles)],
      [
        "conflicts raised (409) / surfaced to the conflict queue",
        `${conflitsSignales} / ${conflitsSurfaces}`,
      ],
      ["changes refused by the server", `${refus} ${JSON.stringify([...motifs])}`],
      ["changes still queued on phones", String(restants)],
      ["phones whose data differs from the principal's", String(differents)],
    ],
  );
  expect(perdus).toBe(0);
  expect(doubles).toBe(0);
  expect(differents).toBe(0);
  expect(conflitsSurfaces).toBe(conflitsSignales);
});
