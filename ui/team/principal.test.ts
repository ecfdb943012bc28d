import { afterEach, describe, expect, it } from "vitest";
import { identiteParDefaut } from "../store/identite";
import { DEBUT, nouveauBanc, type Banc } from "../store/essai";
import type { Magasin } from "../store/magasin";
import { resoudreLocalement, type Conflit } from "../sync/conflits";
import {
  appliquerBoite,
  classerMutation,
  CLE_MUTATIONS_ECARTEES,
  construireInstantane,
  creerCoordinateur,
  delaiReprise,
  deposerTirage,
  lireConflitsRecus,
  lireRangRecu,
  lireStatut,
  messageEcartees,
  statutParDefaut,
  type OperationsServeur,
  type ResultatTirage,
} from "./principal";

const T = "contrats_nettoyage";
let banc: Banc;
afterEach(() => banc?.base.close());

const sansPause = async () => undefined;
const memoire = () => ({ identite: identiteParDefaut(), invitations: [] });
const upsert = (id: string, op: string, client: string, utilisateur = "marie") => ({
  op_uuid: op,
  type: "upsert",
  table: T,
  record: { id, op_uuid: op, client, version_enregistrement: 4 },
  utilisateur,
});
const premierAcces = {
  id: "c1",
  sel_avant: "s0",
  sel_hex: "s1",
  pin_hash_hex: "p1",
  mot_de_passe_hash_hex: "m1",
  premier_acces: false,
};
const tirage = (mutations: unknown[], plus: Partial<ResultatTirage> = {}): ResultatTirage => ({
  mutations,
  comptes_maj: null,
  invitations_maj: null,
  ...plus,
});

/** Marie, invited, before her first access (salt s0). */
const stockerMarie = (autres: Record<string, unknown> = {}) =>
  banc.base.put("comptes", {
    id: "c1",
    identifiant: "marie",
    sel_hex: "s0",
    premier_acces: true,
    actif: true,
    role: "operateur",
    ...autres,
  });
const ecrireInvitationsStockees = (liste: unknown[]) =>
  banc.base.put("meta", { cle: "invitations_equipe", valeur: liste });

/** A team server that hands out queued batches and records publications. */
function serveurFactice(lots: ResultatTirage[]) {
  const publies: string[] = [];
  let tirages = 0;
  const ops: OperationsServeur = {
    natif: true,
    demarrer: async () => ({ ...statutParDefaut(), actif: true }),
    arreter: async () => undefined,
    etat: async () => statutParDefaut(),
    publier: async (json) => {
      publies.push(json);
      return { ok: true, revision: publies.length };
    },
    tirer: async () => {
      tirages++;
      return lots.shift() ?? tirage([]);
    },
    revoquer: async () => undefined,
  };
  return { ops, publies, tirages: () => tirages };
}

/**
 * A team server that ranks what it receives and keeps what a pull handed out
 * until a pull acknowledges it, as the host's does; the next pull's answer can
 * be lost on its way (the window closing meanwhile).
 */
function serveurAcquittant() {
  let rang = 1000;
  let file: Record<string, unknown>[] = [];
  let livres: Record<string, unknown>[] = [];
  let perdre = false;
  const acquittements: (number | undefined)[] = [];
  const ops: OperationsServeur = {
    ...serveurFactice([]).ops,
    tirer: async (acquitte) => {
      acquittements.push(acquitte);
      const repris =
        acquitte === undefined ? [] : livres.filter((m) => (m.rang as number) > acquitte);
      const lot = [...repris, ...file];
      file = [];
      livres = acquitte === undefined ? [] : lot;
      if (perdre) {
        perdre = false;
        throw new Error("La fenêtre s'est fermée.");
      }
      return tirage(lot);
    },
  };
  return {
    ops,
    acquittements,
    recevoir: (m: Record<string, unknown>) => file.push({ ...m, rang: ++rang }),
    perdreLaProchaineReponse: () => (perdre = true),
  };
}

/** The coordinator over the test's record store, without pauses. */
const coordinateurDe = (operations: OperationsServeur) =>
  creerCoordinateur({ magasin: banc.magasin, operations, memoire, pause: sansPause });

/** The record store with a save that fails once, for the n-th call. */
function panneAuNieme(m: Magasin, n: number): Magasin {
  let appels = 0;
  return {
    ...m,
    async enregistrer(...args: Parameters<Magasin["enregistrer"]>) {
      appels++;
      if (appels === n) throw new Error("disque plein");
      return m.enregistrer(...args);
    },
  };
}

describe("pulled changes", () => {
  it.each([
    [upsert("a", "o1", "X"), "upsert"],
    [{ type: "delete", table: T, id: "a", utilisateur: "u" }, "delete"],
    [{ type: "delete", table: T, id: "" }, "invalide"],
    [{ type: "upsert", table: "comptes", record: { id: "x" } }, "invalide"],
    [{ type: "upsert", table: T, record: "texte" }, "invalide"],
    [{ type: "upsert", table: T, record: [1] }, "invalide"],
    [{ type: "upsert", table: T, record: { id: "x", statut: { toString: "x" } } }, "invalide"],
    [
      { type: "upsert", table: T, record: { id: "x", observations: "a".repeat(262144) } },
      "invalide",
    ],
    [{ type: "upsert", table: T, record: { id: "x", surface_m2: "beaucoup" } }, "invalide"],
    [{ type: "renommer", table: T, id: "a" }, "invalide"],
    [null, "invalide"],
  ])("classes %j as %s", (m, genre) => expect(classerMutation(m).genre).toBe(genre));

  it("sets aside a record whose values do not fit the module, saying why", async () => {
    banc = await nouveauBanc();
    await deposerTirage(
      banc.magasin,
      tirage([
        { ...upsert("a", "o1", "X"), record: { id: "a", statut: { toString: "x" } } },
        upsert("b", "o2", "Y"),
      ]),
      DEBUT,
    );
    const bilan = await appliquerBoite(banc.magasin);
    expect(bilan.ecartees).toEqual([
      { cible: `${T}:a`, raison: "Valeur refusée pour « État contrat » : un texte attendu." },
    ]);
    expect((await banc.magasin.lireTable(T)).map((r) => r.id)).toEqual(["b"]);
  });

  it("names collab_wifi when the change names no author", () => {
    const { utilisateur } = classerMutation({ type: "delete", table: T, id: "a" });
    expect(utilisateur).toBe("collab_wifi");
  });

  it("loses nothing and applies nothing twice when a save fails half-way through a batch", async () => {
    banc = await nouveauBanc();
    const lot = [1, 2, 3, 4, 5].map((i) => upsert(`r${i}`, `o${i}`, `C${i}`));
    const serveur = serveurFactice([tirage(lot)]);
    const enPanne = creerCoordinateur({
      magasin: panneAuNieme(banc.magasin, 3),
      operations: serveur.ops,
      memoire,
      pause: sansPause,
      horloge: () => banc.horloge.ms,
    });
    await enPanne.cycle();
    // two applied, the rest waits in the inbox: the server will never offer them again
    expect((await banc.magasin.lireTable(T)).map((r) => r.id).sort()).toEqual(["r1", "r2"]);
    expect(await banc.base.count("mutations_recues")).toBe(3);
    // once its delay has passed, the next cycle (even in a new run) applies the rest first, in order
    banc.horloge.ms += 2000;
    const suite = creerCoordinateur({
      magasin: banc.magasin,
      operations: serveur.ops,
      memoire,
      pause: sansPause,
      horloge: () => banc.horloge.ms,
    });
    await suite.cycle();
    const lignes = await banc.magasin.lireTable(T);
    expect(lignes.map((r) => [r.id, r.version_enregistrement, r.client]).sort()).toEqual(
      [1, 2, 3, 4, 5].map((i) => [`r${i}`, 1, `C${i}`]),
    );
    expect(await banc.base.count("mutations_recues")).toBe(0);
    const journal = await banc.magasin.lireJournal();
    expect(journal.map((e) => [e.utilisateur, e.action, e.cible])).toEqual(
      [1, 2, 3, 4, 5].map((i) => ["marie", "CREATION", `${T}:r${i}`]),
    );
  });

  it("a pull whose answer never arrived is offered again and applied once", async () => {
    banc = await nouveauBanc();
    const serveur = serveurAcquittant();
    const coordinateur = () => coordinateurDe(serveur.ops);
    serveur.recevoir(upsert("a", "o1", "A1"));
    serveur.recevoir(upsert("b", "o2", "B1"));
    serveur.perdreLaProchaineReponse();
    await coordinateur().cycle();
    expect(await banc.magasin.lireTable(T)).toEqual([]);
    // the window opens again; meanwhile another change arrived
    serveur.recevoir(upsert("a", "o3", "A2"));
    const c = coordinateur();
    await c.cycle();
    await c.cycle();
    await c.cycle();
    expect(serveur.acquittements).toEqual([0, 0, 1003, 1003]);
    const lignes = await banc.magasin.lireTable(T);
    expect(lignes.map((r) => [r.id, r.client, r.version_enregistrement]).sort()).toEqual([
      ["a", "A2", 2],
      ["b", "B1", 1],
    ]);
    expect((await banc.magasin.lireJournal()).map((e) => [e.action, e.cible])).toEqual([
      ["CREATION", `${T}:a`],
      ["CREATION", `${T}:b`],
      ["MODIFICATION", `${T}:a`],
    ]);
  });

  it("a batch kept before the window closed is acknowledged, not taken twice", async () => {
    banc = await nouveauBanc();
    const serveur = serveurAcquittant();
    serveur.recevoir(upsert("a", "o1", "A1"));
    expect(await lireRangRecu(banc.magasin)).toBe(0);
    // kept in the inbox, then the window closed before applying it
    await deposerTirage(banc.magasin, await serveur.ops.tirer(0), DEBUT);
    expect(await lireRangRecu(banc.magasin)).toBe(1001);
    const c = coordinateurDe(serveur.ops);
    await c.cycle();
    await c.cycle();
    expect(serveur.acquittements).toEqual([0, 1001, 1001]);
    expect((await banc.magasin.lireJournal()).map((e) => [e.action, e.cible])).toEqual([
      ["CREATION", `${T}:a`],
    ]);
    expect(await banc.base.count("mutations_recues")).toBe(0);
  });

  it("keeps a batch pulled just before the window closed and applies it at the next start", async () => {
    banc = await nouveauBanc();
    await deposerTirage(banc.magasin, tirage([upsert("a", "o1", "X")]), DEBUT);
    const serveur = serveurFactice([]);
    const c = coordinateurDe(serveur.ops);
    await c.cycle();
    expect((await banc.magasin.lireTable(T))[0]).toMatchObject({ id: "a", client: "X" });
  });

  it("applies at start what was pulled before the window closed, without pulling", async () => {
    banc = await nouveauBanc();
    await deposerTirage(banc.magasin, tirage([upsert("a", "o1", "X")]), DEBUT);
    const serveur = serveurFactice([]);
    const tables: string[] = [];
    const c = creerCoordinateur({
      magasin: banc.magasin,
      operations: serveur.ops,
      memoire,
      pause: sansPause,
      evenements: { donneesAppliquees: (t) => tables.push(...t) },
    });
    await c.appliquerEnAttente();
    expect(serveur.tirages()).toBe(0);
    expect(await banc.base.count("mutations_recues")).toBe(0);
    expect(tables).toEqual([T]);
  });

  it("applies the same change twice only once and deletes with a marker even an unknown record", async () => {
    banc = await nouveauBanc();
    const bilan = async (lot: unknown[]) => {
      await deposerTirage(banc.magasin, tirage(lot), DEBUT);
      return appliquerBoite(banc.magasin);
    };
    await bilan([upsert("a", "o1", "X"), upsert("a", "o1", "X")]);
    expect((await banc.magasin.lireTable(T))[0]!.version_enregistrement).toBe(1);
    await bilan([{ type: "delete", table: T, id: "inconnu", utilisateur: "paul" }]);
    expect(await banc.magasin.lireMarqueurs()).toMatchObject([
      { table: T, id: "inconnu", deleted_by: "paul" },
    ]);
    const actions = (await banc.magasin.lireJournal()).map((e) => [e.action, e.cible, e.details]);
    expect(actions).toEqual([
      ["CREATION", `${T}:a`, "version=1"],
      ["SUPPRESSION_GROUPEE", T, "nb=1"],
    ]);
  });

  it("keeps its own system fields over those a phone's record names", async () => {
    banc = await nouveauBanc();
    await banc.magasin.enregistrer(T, { id: "reel", client: "Réel" }, "marie");
    await banc.magasin.enregistrer(T, { id: "ex", client: "Exemple", est_exemple: true }, "marie");
    const creations = new Map((await banc.magasin.lireTable(T)).map((r) => [r.id, r.cree_le]));
    banc.horloge.ms += 60_000;
    const force = (id: string, op: string, exemple: boolean) => ({
      ...upsert(id, op, "Modifié"),
      record: {
        id,
        op_uuid: "op-du-telephone",
        client: "Modifié",
        version_enregistrement: 2,
        est_exemple: exemple,
        est_formation: true,
        cree_le: "1999-01-01T00:00:00.000Z",
      },
    });
    await deposerTirage(
      banc.magasin,
      tirage([force("reel", "o1", true), force("ex", "o2", false), force("neuf", "o3", true)]),
      DEBUT,
    );
    expect((await appliquerBoite(banc.magasin)).appliquees).toBe(3);
    const lus = new Map((await banc.magasin.lireTable(T)).map((r) => [r.id, r]));
    for (const [id, exemple, op] of [
      ["reel", false, "o1"],
      ["ex", true, "o2"],
      ["neuf", false, "o3"],
    ] as const) {
      const r = lus.get(id)!;
      expect(r, id).toMatchObject({ client: "Modifié", est_exemple: exemple, op_uuid: op });
      expect(r.est_formation, id).toBe(false);
      expect(r.cree_le, id).toBe(creations.get(id) ?? new Date(banc.horloge.ms).toISOString());
    }
  });

  it("sets aside a change that can never apply, reports it and goes on with the next", async () => {
    banc = await nouveauBanc();
    const signales: string[] = [];
    const serveur = serveurFactice([
      tirage([
        { type: "upsert", table: "inconnue", record: { id: "z" }, utilisateur: "paul" },
        upsert("b", "o2", "Y"),
      ]),
    ]);
    const c = creerCoordinateur({
      magasin: banc.magasin,
      operations: serveur.ops,
      memoire,
      pause: sansPause,
      evenements: { ecartees: (m) => signales.push(m) },
    });
    await c.cycle();
    expect((await banc.magasin.lireTable(T)).map((r) => r.id)).toEqual(["b"]);
    expect(await banc.base.count("mutations_recues")).toBe(0);
    expect(await banc.magasin.lireMeta(CLE_MUTATIONS_ECARTEES)).toMatchObject([
      { mutation: { table: "inconnue" }, raison: "table inconnue" },
    ]);
    const journal = await banc.magasin.lireJournal();
    expect(journal.map((e) => [e.utilisateur, e.action, e.cible])).toEqual([
      ["paul", "MUTATION_ECARTEE", "inconnue:z"],
      ["marie", "CREATION", `${T}:b`],
    ]);
    expect(signales).toHaveLength(1);
  });

  it("takes a first access and an invitation's use, field by field", async () => {
    banc = await nouveauBanc();
    await stockerMarie();
    await ecrireInvitationsStockees([{ code: "000123", statut: "active" }]);
    const evts: string[] = [];
    const serveur = serveurFactice([
      tirage([], {
        comptes_maj: [premierAcces],
        invitations_maj: [{ code: "000123", statut: "consommee" }],
        sessions: [],
        revision: 9,
      }),
    ]);
    const c = creerCoordinateur({
      magasin: banc.magasin,
      operations: serveur.ops,
      memoire,
      pause: sansPause,
      evenements: {
        comptesModifies: () => evts.push("comptes"),
        invitationsModifiees: (l) => evts.push(`invitations:${l[0]!.statut}`),
      },
    });
    await c.cycle();
    expect(await banc.base.get("comptes", "c1")).toEqual({
      id: "c1",
      identifiant: "marie",
      sel_hex: "s1",
      pin_hash_hex: "p1",
      mot_de_passe_hash_hex: "m1",
      premier_acces: false,
      actif: true,
      role: "operateur",
    });
    expect(await banc.magasin.lireMeta("invitations_equipe")).toEqual([
      { code: "000123", statut: "consommee" },
    ]);
    expect(evts).toEqual(["comptes", "invitations:consommee"]);
  });

  // What the owner did while the pull was on its way, then the same pull
  // offered three times (its answer lost twice): the owner's action stands.
  it.each<[string, Record<string, unknown>, Record<string, unknown>[], (b: Banc) => Promise<void>]>(
    [
      [
        "revocation",
        { actif: false },
        [],
        async (b) =>
          expect(await b.base.get("comptes", "c1")).toMatchObject({ actif: false, sel_hex: "s1" }),
      ],
      [
        "role lowered",
        { role: "lecteur" },
        [],
        async (b) =>
          expect(await b.base.get("comptes", "c1")).toMatchObject({
            role: "lecteur",
            sel_hex: "s1",
          }),
      ],
      [
        "new credentials from the owner",
        { sel_hex: "s9", pin_hash_hex: "p9", premier_acces: true },
        [],
        async (b) =>
          expect(await b.base.get("comptes", "c1")).toMatchObject({
            sel_hex: "s9",
            pin_hash_hex: "p9",
            premier_acces: true,
          }),
      ],
      [
        "new invitation",
        {},
        [{ code: "777777", statut: "active" }],
        async (b) =>
          expect(await b.magasin.lireMeta("invitations_equipe")).toEqual([
            { code: "777777", statut: "active" },
            { code: "000123", statut: "consommee" },
          ]),
      ],
      [
        "invitation cancelled",
        {},
        [{ code: "000123", statut: "annulee" }],
        async (b) =>
          expect(await b.magasin.lireMeta("invitations_equipe")).toEqual([
            { code: "000123", statut: "annulee" },
          ]),
      ],
    ],
  )("the owner's %s during a cycle stands", async (_nom, compte, invitations, verifier) => {
    banc = await nouveauBanc();
    await stockerMarie(compte);
    await ecrireInvitationsStockees([
      ...invitations,
      ...(invitations.some((i) => i.code === "000123")
        ? []
        : [{ code: "000123", statut: "active" }]),
    ]);
    const lot = () =>
      tirage([], {
        comptes_maj: [premierAcces],
        invitations_maj: [{ code: "000123", statut: "consommee" }],
      });
    const serveur = serveurFactice([lot(), lot(), lot()]);
    const c = coordinateurDe(serveur.ops);
    for (let i = 0; i < 3; i++) await c.cycle();
    await verifier(banc);
  });
});

describe("a received change the store refuses", () => {
  it("is tried again after growing delays, never set aside, and shown", async () => {
    banc = await nouveauBanc();
    let refus = 5;
    const capricieux: Magasin = {
      ...banc.magasin,
      async enregistrer(...args: Parameters<Magasin["enregistrer"]>) {
        if (refus-- > 0) throw new Error("disque plein");
        return banc.magasin.enregistrer(...args);
      },
    };
    const messages: string[] = [];
    const serveur = serveurFactice([tirage([upsert("a", "o1", "X"), upsert("b", "o2", "Y")])]);
    const c = creerCoordinateur({
      magasin: capricieux,
      operations: serveur.ops,
      memoire,
      pause: sansPause,
      horloge: () => banc.horloge.ms,
      evenements: { enAttente: (m) => messages.push(m), ecartees: (m) => messages.push(m) },
    });
    const essais: number[] = [];
    for (let t = 0; t <= 70; t++) {
      const avant = refus;
      await c.cycle();
      if (refus !== avant) essais.push(banc.horloge.ms - DEBUT);
      banc.horloge.ms += 1000;
    }
    // refused at 0 s, then tried again after 2, 4, 8, 16 and 32 s: the fifth retry passes
    expect(essais).toEqual([0, 2000, 6000, 14000, 30000, 62000]);
    expect((await banc.magasin.lireTable(T)).map((r) => r.id).sort()).toEqual(["a", "b"]);
    expect(await banc.magasin.lireMeta(CLE_MUTATIONS_ECARTEES)).toBeUndefined();
    expect(messages[0]).toBe(
      `Une modification reçue d'un appareil secondaire (${T}:a) attend d'être enregistrée : disque plein. Nouvel essai dans 2 s (essai 1).`,
    );
    expect(messages.every((m) => m.startsWith("Une modification reçue"))).toBe(true);
  });

  it.each([
    [
      1,
      "1 modification reçue d'un appareil secondaire n'a pu être appliquée : mise de côté et notée au journal.",
    ],
    [
      3,
      "3 modifications reçues d'un appareil secondaire n'ont pu être appliquées : mises de côté et notées au journal.",
    ],
  ])("names %i change(s) set aside in French", (n, texte) =>
    expect(messageEcartees(n)).toBe(texte),
  );

  it("delays double from 2 s up to 5 minutes", () => {
    expect([1, 2, 3, 4, 8, 9, 20].map(delaiReprise)).toEqual([
      2000, 4000, 8000, 16000, 256000, 300000, 300000,
    ]);
  });
});

describe("the last pull", () => {
  it("runs after the cycle in progress and takes what came meanwhile", async () => {
    banc = await nouveauBanc();
    const serveur = serveurAcquittant();
    const c = coordinateurDe(serveur.ops);
    serveur.recevoir(upsert("a", "o1", "A"));
    const enCours = c.cycle();
    serveur.recevoir(upsert("b", "o2", "B"));
    await c.dernierTirage();
    await enCours;
    expect((await banc.magasin.lireTable(T)).map((r) => r.id).sort()).toEqual(["a", "b"]);
  });

  it("rejects when the pull fails, so the caller knows", async () => {
    banc = await nouveauBanc();
    const serveur = serveurAcquittant();
    serveur.perdreLaProchaineReponse();
    await expect(coordinateurDe(serveur.ops).dernierTirage()).rejects.toThrow(
      "La fenêtre s'est fermée.",
    );
  });
});

describe("snapshot and publication", () => {
  it("holds every member in order and leaves training records out", async () => {
    banc = await nouveauBanc();
    await banc.magasin.enregistrer(T, { id: "op", client: "Vrai" }, "chef");
    await banc.magasin.enregistrer(T, { id: "fo", client: "Exercice" }, "chef", true);
    await banc.magasin.supprimer("stocks_nettoyage", ["s1"], "chef");
    const json = await construireInstantane(banc.magasin, memoire(), sansPause);
    const doc = JSON.parse(json);
    expect(Object.keys(doc)).toEqual([
      "app_nom",
      "app_version",
      "identifiant_paquet",
      "structure",
      "comptes",
      "invitations",
      "tables",
      "tombstones",
    ]);
    expect(doc.app_nom).toBe("KORVEL Lustrado");
    expect(doc.identifiant_paquet).toBe("com.korvel.lustrado");
    expect(doc.tables[T].map((r: { id: string }) => r.id)).toEqual(["op"]);
    expect(Object.keys(doc.tables)).toHaveLength(5);
    expect(doc.tombstones).toMatchObject([{ table: "stocks_nettoyage", id: "s1" }]);
    expect(doc.structure.nomOrganisme).toBe("Mon Entreprise");
  });

  it("reads large tables in slices and keeps every record", async () => {
    banc = await nouveauBanc();
    await banc.magasin.ecrireAvecJournal([T], async (tx) => {
      for (let i = 0; i < 1000; i++)
        await tx
          .objectStore(T)
          .put({ id: `r${String(i).padStart(4, "0")}`, est_formation: i % 100 === 0 });
    });
    let pauses = 0;
    const doc = JSON.parse(
      await construireInstantane(banc.magasin, memoire(), async () => void pauses++),
    );
    expect(doc.tables[T]).toHaveLength(990);
    expect(pauses).toBeGreaterThan(5);
  });

  it("publishes only when something that goes into the snapshot changed", async () => {
    banc = await nouveauBanc();
    const serveur = serveurFactice([]);
    const c = coordinateurDe(serveur.ops);
    await c.cycle();
    await c.cycle();
    expect(serveur.publies).toHaveLength(1);
    await banc.magasin.enregistrer(T, { id: "x", client: "local" }, "chef"); // a local save
    await c.cycle();
    expect(serveur.publies).toHaveLength(2);
    expect(JSON.parse(serveur.publies[1]!).tables[T]).toHaveLength(1);
    await c.cycle();
    c.signalerModification(); // e.g. a package import, which writes no audit entry
    await c.cycle();
    expect(serveur.publies).toHaveLength(3);
    expect(serveur.tirages()).toBe(5);
  });

  it("never runs two cycles at once", async () => {
    banc = await nouveauBanc();
    const serveur = serveurFactice([]);
    const c = coordinateurDe(serveur.ops);
    const [a, b] = await Promise.all([c.cycle(), c.cycle()]);
    expect([a, b]).toEqual([true, false]);
    expect(serveur.tirages()).toBe(1);
  });

  it("reads the server status with its defaults", () => {
    expect(lireStatut("{}")).toEqual(statutParDefaut());
    expect(
      lireStatut(
        '{"actif":true,"ip":"10.0.0.2","port":47821,"url_base":"http://10.0.0.2:47821","revision":3,"sessions":[{"token":"t","identifiant":"m"}]}',
      ),
    ).toMatchObject({
      actif: true,
      port: 47821,
      revision: 3,
      sessions: [{ token: "t", identifiant: "m", device_label: "" }],
    });
  });
});

/** Record a as published (v1), then as many saves of the owner on this device. */
async function publieePuisSauvee(sauvegardes: number) {
  banc = await nouveauBanc();
  await banc.base.put(T, {
    id: "a",
    op_uuid: "o0",
    client: "Publiée",
    version_enregistrement: 1,
  });
  for (let i = 1; i <= sauvegardes; i++)
    await banc.magasin.enregistrer(T, { id: "a", client: `Propriétaire ${i}` }, "chef");
}

describe("a received change made over the owner's newer save", () => {
  /** A phone's change of record a, numbered by the server over the version its copy held. */
  const recu = (op: string, client: string, version: number) => ({
    op_uuid: op,
    type: "upsert",
    table: T,
    record: { id: "a", op_uuid: op, client, version_enregistrement: version },
    utilisateur: "marie",
  });

  it.each<[string, number, ReturnType<typeof recu>[], string, number, string | null]>([
    [
      "no save since the publication: applied",
      0,
      [recu("p1", "Téléphone", 2)],
      "Téléphone",
      2,
      null,
    ],
    [
      "one save since: kept aside, the owner's stands",
      1,
      [recu("p1", "Téléphone", 2)],
      "Propriétaire 1",
      2,
      "Téléphone",
    ],
    [
      "a later change of the phone joins the waiting one",
      1,
      [recu("p1", "Téléphone", 2), recu("p2", "Téléphone bis", 3)],
      "Propriétaire 1",
      2,
      "Téléphone bis",
    ],
    [
      "two saves since, the phone's number below both",
      2,
      [recu("p1", "Téléphone", 2)],
      "Propriétaire 2",
      3,
      "Téléphone",
    ],
  ])("%s", async (_, sauvegardes, lot, client, version, distant) => {
    await publieePuisSauvee(sauvegardes);
    const signales: Conflit[] = [];
    const c = creerCoordinateur({
      magasin: banc.magasin,
      operations: serveurFactice([tirage(lot)]).ops,
      memoire,
      pause: sansPause,
      evenements: { conflits: (l) => signales.push(...l) },
    });
    await c.cycle();
    expect((await banc.magasin.lireTable(T))[0]).toMatchObject({
      client,
      version_enregistrement: version,
    });
    expect(await banc.base.count("mutations_recues")).toBe(0);
    const gardes = await lireConflitsRecus(banc.magasin);
    expect(gardes.map((g) => g.distant.client)).toEqual(distant === null ? [] : [distant]);
    expect(signales.map((g) => g.distant.client).slice(-1)).toEqual(
      distant === null ? [] : [distant],
    );
    if (distant === null) return;
    expect(gardes[0]).toMatchObject({ table: T, id: "a", source: "recu", local: { client } });
    const journal = (await banc.magasin.lireJournal()).filter((e) => e.utilisateur === "marie");
    expect(journal.map((e) => e.action)).toEqual(lot.map(() => "CONFLIT_MODIFICATION_RECUE"));
  });

  it("a replay of the change already stored is no conflict", async () => {
    await publieePuisSauvee(0);
    await deposerTirage(banc.magasin, tirage([recu("p1", "Téléphone", 2)]), DEBUT);
    await appliquerBoite(banc.magasin);
    await deposerTirage(banc.magasin, tirage([recu("p1", "Téléphone", 2)]), DEBUT);
    const bilan = await appliquerBoite(banc.magasin);
    expect(bilan.conflits).toEqual([]);
    expect(await lireConflitsRecus(banc.magasin)).toEqual([]);
    expect((await banc.magasin.lireTable(T))[0]).toMatchObject({ version_enregistrement: 2 });
  });

  it("waits until the user picks a version, then leaves the kept list; later changes apply", async () => {
    await publieePuisSauvee(1);
    await deposerTirage(banc.magasin, tirage([recu("p1", "Téléphone", 2)]), DEBUT);
    const [conflit] = (await appliquerBoite(banc.magasin)).conflits;
    // kept across a reload until settled
    expect(await lireConflitsRecus(banc.magasin)).toEqual([conflit]);
    await resoudreLocalement(banc.magasin, conflit!, "distant", "chef", {
      horloge: () => DEBUT,
      uuid: () => "r1",
    });
    expect(await lireConflitsRecus(banc.magasin)).toEqual([]);
    expect((await banc.magasin.lireTable(T))[0]).toMatchObject({
      client: "Téléphone",
      version_enregistrement: 3,
    });
    // the phone's next change, made over the settled version, applies
    await deposerTirage(banc.magasin, tirage([recu("p3", "Après", 4)]), DEBUT);
    expect((await appliquerBoite(banc.magasin)).conflits).toEqual([]);
    expect((await banc.magasin.lireTable(T))[0]).toMatchObject({ client: "Après" });
  });
});

describe("a received deletion", () => {
  /** A phone's deletion of record a, naming the version it saw (an older phone names none). */
  const suppression = (op: string, base?: number) => ({
    op_uuid: op,
    type: "delete",
    table: T,
    id: "a",
    utilisateur: "marie",
    ...(base === undefined ? {} : { base_version: base }),
  });

  it.each<[string, number, ReturnType<typeof suppression>, boolean]>([
    ["on the version the phone read: applied", 0, suppression("d1", 1), false],
    ["over an owner's save since: kept aside, the record stays", 1, suppression("d1", 1), true],
    ["from an older phone naming no version: applied as it comes", 1, suppression("d1"), false],
  ])("%s", async (_, sauvegardes, m, conflit) => {
    await publieePuisSauvee(sauvegardes);
    const signales: Conflit[] = [];
    const c = creerCoordinateur({
      magasin: banc.magasin,
      operations: serveurFactice([tirage([m])]).ops,
      memoire,
      pause: sansPause,
      evenements: { conflits: (l) => signales.push(...l) },
    });
    await c.cycle();
    expect(await banc.base.count("mutations_recues")).toBe(0);
    const table = await banc.magasin.lireTable(T);
    const journal = (await banc.magasin.lireJournal()).filter((e) => e.utilisateur === "marie");
    if (!conflit) {
      expect(table).toEqual([]);
      expect((await banc.magasin.lireMarqueurs()).map((x) => x.id)).toEqual(["a"]);
      expect(journal.map((e) => e.action)).toEqual(["SUPPRESSION_GROUPEE"]);
      expect(await lireConflitsRecus(banc.magasin)).toEqual([]);
      return;
    }
    expect(table).toMatchObject([{ client: "Propriétaire 1", version_enregistrement: 2 }]);
    expect(await banc.magasin.lireMarqueurs()).toEqual([]);
    expect(journal.map((e) => [e.action, e.details])).toEqual([
      ["CONFLIT_MODIFICATION_RECUE", "suppression sur version=1"],
    ]);
    const gardes = await lireConflitsRecus(banc.magasin);
    expect(gardes).toEqual(signales);
    expect(gardes).toMatchObject([
      {
        table: T,
        id: "a",
        source: "recu",
        supprime: "distant",
        local: { client: "Propriétaire 1" },
      },
    ]);
    // the owner chooses to delete it after all
    await resoudreLocalement(banc.magasin, gardes[0]!, "distant", "chef", {
      horloge: () => DEBUT,
      uuid: () => "r1",
    });
    expect(await banc.magasin.lireTable(T)).toEqual([]);
    expect(await lireConflitsRecus(banc.magasin)).toEqual([]);
  });

  it("a phone's edit then deletion of one record, both over an owner's save, wait as one conflict", async () => {
    await publieePuisSauvee(1);
    await deposerTirage(
      banc.magasin,
      tirage([
        {
          ...upsert("a", "p1", "Téléphone"),
          record: { id: "a", op_uuid: "p1", client: "Téléphone", version_enregistrement: 2 },
        },
        suppression("d1", 2),
      ]),
      DEBUT,
    );
    const bilan = await appliquerBoite(banc.magasin);
    expect(bilan.conflits.map((x) => x.supprime)).toEqual([undefined, "distant"]);
    expect(await lireConflitsRecus(banc.magasin)).toMatchObject([
      { id: "a", supprime: "distant", local: { client: "Propriétaire 1" } },
    ]);
    expect(await banc.magasin.lireTable(T)).toMatchObject([{ client: "Propriétaire 1" }]);
  });
});

describe("a phone's edit of a record deleted on this device", () => {
  /** Record a published at v1, then deleted by the owner here. */
  async function publieePuisSupprimee() {
    await publieePuisSauvee(0);
    await banc.magasin.supprimer(T, ["a"], "chef");
  }
  const edition = (op: string, version: number) => ({
    op_uuid: op,
    type: "upsert",
    table: T,
    record: { id: "a", op_uuid: op, client: "Téléphone", version_enregistrement: version },
    utilisateur: "marie",
  });

  it.each<[string, number, boolean]>([
    ["made over the version deleted: kept aside, the record stays deleted", 2, true],
    ["a record the server no longer held (numbered 1): made again, as before", 1, false],
  ])("%s", async (_, version, conflit) => {
    await publieePuisSupprimee();
    await deposerTirage(banc.magasin, tirage([edition("p1", version)]), DEBUT);
    const bilan = await appliquerBoite(banc.magasin);
    expect(await banc.base.count("mutations_recues")).toBe(0);
    const table = await banc.magasin.lireTable(T);
    if (!conflit) {
      expect(table).toMatchObject([{ client: "Téléphone" }]);
      expect(bilan.conflits).toEqual([]);
      return;
    }
    expect(table).toEqual([]);
    expect(bilan.conflits).toMatchObject([
      {
        id: "a",
        supprime: "local",
        local: { id: "a", version_enregistrement: 1 },
        distant: { client: "Téléphone" },
      },
    ]);
    // the owner takes the phone's version back: the record returns and is no longer marked deleted
    await resoudreLocalement(banc.magasin, bilan.conflits[0]!, "distant", "chef", {
      horloge: () => DEBUT,
      uuid: () => "r1",
    });
    expect(await banc.magasin.lireTable(T)).toMatchObject([{ client: "Téléphone" }]);
    expect(await banc.magasin.lireMarqueurs()).toEqual([]);
    expect(await lireConflitsRecus(banc.magasin)).toEqual([]);
  });
});
