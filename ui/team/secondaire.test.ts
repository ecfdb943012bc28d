import { describe, expect, it } from "vitest";
import { hmacSha256Hex } from "../platform/crypto";
import { stockageGarde, stockageMemoire, type Stockage } from "../platform/stockage";
import type { ChoixConflit, Conflit } from "../sync/conflits";
import { ClientSecondaire, CLE_JETON, type DemandeConnexion } from "./secondaire";
import { CLE_FILE, lireFile } from "./fileAttente";
import {
  MESSAGE_DECONNECTE,
  MESSAGE_RESEAU_INACCESSIBLE,
  MESSAGE_SESSION_EXPIREE,
  type Recuperer,
} from "./sessionEquipe";
import {
  MESSAGE_ENVOI_DIFFERE,
  MESSAGE_FILE_BLOQUEE,
  MESSAGE_FILE_RETENUE,
  MESSAGE_LECTURE_RETENUE,
} from "./reponses";

const json = (corps: unknown, statut = 200, type = "application/json; charset=utf-8") =>
  new Response(JSON.stringify(corps), { status: statut, headers: { "content-type": type } });

// ------------------------------------------------------------------ a scripted team server

type Reponse = Response | "reseau" | Promise<Response | "reseau">;

interface Appel {
  chemin: string;
  corps: Record<string, unknown> | null;
  autorisation: string | null;
}

/** A team server in memory: records upserts, answers snapshots, scripted failures. */
function serveur() {
  const appels: Appel[] = [];
  const tables: Record<string, Record<string, unknown>[]> = { t: [] };
  const appliques = new Set<string>();
  let defis = 0;
  let prochaine: ((a: Appel) => Reponse | undefined) | null = null;
  // Applied as usual, then the answer replaced: a change whose answer was lost.
  let perdue: ((a: Appel) => Response | undefined) | null = null;
  const recuperer: Recuperer = async (url, init) => {
    const u = new URL(url);
    const entetes = (init?.headers ?? {}) as Record<string, string>;
    const a: Appel = {
      chemin: u.pathname + u.search,
      corps: init?.body ? (JSON.parse(String(init.body)) as Record<string, unknown>) : null,
      autorisation: entetes.authorization ?? null,
    };
    appels.push(a);
    const force = prochaine?.(a);
    if (force !== undefined) {
      const r = await force;
      if (r === "reseau") throw new TypeError("Failed to fetch");
      return r;
    }
    if (u.pathname === "/api/wifi/snapshot") {
      return json({
        ok: true,
        compte: { identifiant: "awa", role: "operateur" },
        structure: {},
        tables,
      });
    }
    if (u.pathname === "/api/wifi/mutate") {
      const c = a.corps!;
      const op = String(c.op_uuid);
      const deja = appliques.has(op);
      if (!deja) {
        appliques.add(op);
        const t = (tables[String(c.table)] ??= []);
        if (c.type === "upsert") {
          const r = c.record as Record<string, unknown>;
          const i = t.findIndex((x) => x.id === r.id);
          if (i >= 0) t[i] = r;
          else t.push(r);
        } else tables[String(c.table)] = t.filter((x) => x.id !== c.id);
      }
      return (
        perdue?.(a) ??
        json(deja ? { ok: true, idempotent: true } : { ok: true, record: c.record ?? null })
      );
    }
    if (u.pathname === "/api/wifi/logout") return json({ ok: true });
    if (u.pathname === "/api/wifi/salt") {
      defis += 1;
      return json({ ok: true, sel_hex: "sel", premier_acces: false, defi: `defi-${defis}` });
    }
    if (u.pathname === "/api/wifi/login") {
      return json({ ok: true, token: "jeton-neuf", compte: { identifiant: "awa" }, structure: {} });
    }
    return json({ ok: false, erreur: "inconnu" }, 404);
  };
  return {
    appels,
    tables,
    recuperer,
    scripter(f: ((a: Appel) => Reponse | undefined) | null) {
      prochaine = f;
    },
    perdre(f: ((a: Appel) => Response | undefined) | null) {
      perdue = f;
    },
    mutations: () => appels.filter((a) => a.chemin === "/api/wifi/mutate").map((a) => a.corps!),
  };
}

/**
 * A client over a fresh page; `laissee` is the queue an earlier page left in
 * storage, each change made by awa unless it names its account.
 */
function client(
  s = serveur(),
  jeton: string | null = "jeton",
  laissee: object[] = [],
  local: Stockage = stockageMemoire(
    laissee.length > 0
      ? { [CLE_FILE]: JSON.stringify(laissee.map((m) => ({ compte: "awa", ...m }))) }
      : {},
  ),
  horloge: () => number = () => Date.UTC(2026, 11, 13, 8, 0, 0),
) {
  const session = stockageMemoire(jeton ? { [CLE_JETON]: jeton } : {});
  const conflits: Conflit[] = [];
  const fins: string[] = [];
  let n = 0;
  const c = new ClientSecondaire({
    recuperer: s.recuperer,
    origine: "http://equipe.test:47820",
    session,
    local,
    horloge,
    uuid: () => `op-${++n}`,
    hacher: async (secret, sel) => `h(${secret},${sel})`,
    creerSel: () => "sel-neuf",
    surEtat: () => undefined,
    surConflits: (l) => conflits.push(...l),
    surFinSession: (m) => fins.push(m),
  });
  return { c, s, session, local, conflits, fins };
}

const upsert = (id: string, base: number | null = null) =>
  ({ type: "upsert", table: "t", record: { id, nom: id }, base_version: base }) as const;

/** A sign-in with a PIN alone: no password, no first access. */
const PIN_SEUL: DemandeConnexion = {
  identifiant: "awa",
  sel: "sel",
  pin: "111111",
  motDePasse: "",
  codeInvite: "",
  nouveauPin: "",
  nouveauMotDePasse: "",
  libelleAppareil: "x",
};

/** A promise the test settles by hand. */
function suspendu<T>() {
  let liberer!: (v: T) => void;
  const promesse = new Promise<T>((ok) => (liberer = ok));
  return { promesse, liberer };
}

describe("sending changes", () => {
  it("sends with the bearer token and force false, and reports the stored record", async () => {
    const { c, s, local } = client();
    await c.reprendre();
    const r = await c.envoyer(upsert("a", 2));
    expect(r).toMatchObject({ statut: "ok", record: { id: "a" } });
    const [m] = s.mutations();
    expect(m).toMatchObject({ type: "upsert", table: "t", base_version: 2, force: false });
    expect(m!.cree_le).toBe("2026-12-13T08:00:00.000Z");
    expect(s.appels.find((a) => a.chemin === "/api/wifi/mutate")!.autorisation).toBe(
      "Bearer jeton",
    );
    expect(lireFile(local)).toEqual([]);
  });

  it("without network queues the change, shows it and reports it offline", async () => {
    const { c, s, local } = client();
    await c.reprendre();
    s.scripter((a) => (a.chemin === "/api/wifi/mutate" ? "reseau" : undefined));
    const r = await c.envoyer(upsert("a"));
    expect(r.statut).toBe("offline");
    expect(r.message).toBe(
      "Hors ligne : opération mise en brouillon local et sera synchronisée au retour du Wi-Fi.",
    );
    expect(lireFile(local).map((m) => m.record?.id)).toEqual(["a"]);
    expect(c.lireEtat()).toMatchObject({ enLigne: false, enAttente: 1 });
    expect(c.lireEtat().tables!.t!.map((l) => l.id)).toEqual(["a"]);
  });

  it.each([
    // what the second change meets, whether the banner then says offline
    ["no network", (): Reponse => "reseau", false],
    ["a 502 from a proxy", (): Reponse => new Response("<html>", { status: 502 }), true],
  ] as const)(
    "a queue of three whose second meets %s keeps the second and the third, in order, until the next cycle",
    async (_nom, reponse, enLigne) => {
      const { c, s, local } = client(
        serveur(),
        "jeton",
        ["1", "2", "3"].map((id) => ({
          op_uuid: `q${id}`,
          type: "upsert",
          table: "t",
          record: { id },
          cree_le: "",
        })),
      );
      await c.reprendre();
      s.scripter((a) => (a.corps?.op_uuid === "q2" ? reponse() : undefined));
      await c.rejouer();
      expect(s.mutations().map((m) => m.op_uuid)).toEqual(["q1", "q2"]);
      expect(lireFile(local).map((m) => m.op_uuid)).toEqual(["q2", "q3"]);
      expect(c.lireEtat()).toMatchObject({ enAttente: 2, enLigne });
      s.scripter(null);
      await c.synchroniser();
      expect(lireFile(local)).toEqual([]);
      expect(s.tables.t!.map((l) => l.id)).toEqual(["1", "2", "3"]);
    },
  );

  it("a change made while a replay is in flight survives and is sent once, after the older ones", async () => {
    const { c, s, local } = client(serveur(), "jeton", [
      { op_uuid: "vieux", type: "upsert", table: "t", record: { id: "v" }, cree_le: "" },
    ]);
    await c.reprendre();
    const retenue = suspendu<Response>();
    s.scripter((a) => (a.corps?.op_uuid === "vieux" ? retenue.promesse : undefined));
    const rejeu = c.rejouer();
    const minuterie = c.synchroniser(); // the 4-second timer fires meanwhile
    const envoi = c.envoyer(upsert("n")); // and the user saves a record
    await Promise.resolve();
    expect(lireFile(local).map((m) => m.op_uuid)).toEqual(["vieux", "op-1"]);
    retenue.liberer(json({ ok: true, record: { id: "v" } }));
    await Promise.all([rejeu, minuterie]);
    expect(await envoi).toMatchObject({ statut: "ok" });
    expect(lireFile(local)).toEqual([]);
    expect(s.mutations().map((m) => m.op_uuid)).toEqual(["vieux", "op-1"]);
    expect(s.tables.t!.map((l) => l.id)).toEqual(["n"]); // "vieux" answered by the test
  });

  it("a change made while the replay reads its closing snapshot is sent too", async () => {
    const { c, s, local } = client();
    await c.reprendre();
    const lecture = suspendu<Response>();
    let retenir = true;
    s.scripter((a) => {
      if (a.chemin === "/api/wifi/snapshot" && retenir) {
        retenir = false;
        return lecture.promesse;
      }
      return undefined;
    });
    const premier = c.envoyer(upsert("a"));
    await expect.poll(() => s.appels.some((x) => x.chemin === "/api/wifi/snapshot")).toBe(true);
    const second = c.envoyer(upsert("b"));
    lecture.liberer(json({ ok: true, compte: { identifiant: "awa" }, tables: { t: [] } }));
    expect((await premier).statut).toBe("ok");
    expect((await second).statut).toBe("ok");
    expect(lireFile(local)).toEqual([]);
    expect(s.mutations().map((m) => (m.record as { id: string }).id)).toEqual(["a", "b"]);
  });

  it.each([
    [
      403,
      { ok: false, erreur: "Rôle Lecteur : accès strictement en lecture seule." },
      "Rôle Lecteur : accès strictement en lecture seule.",
    ],
    [403, {}, "Action refusée pour votre rôle."],
    [409, { ok: false, erreur: "x" }, "x"],
    [409, {}, "Conflit de version."],
    [400, { ok: false }, "Action refusée par l'appareil maître."],
  ])("status %i %j is refused and not kept", async (statut, corps, message) => {
    const { c, s, local } = client();
    await c.reprendre();
    s.scripter((a) => (a.chemin === "/api/wifi/mutate" ? json(corps, statut) : undefined));
    expect(await c.envoyer(upsert("a"))).toEqual({ statut: "refus", message });
    expect(lireFile(local)).toEqual([]);
  });

  it("a 409 with the current record becomes a wifi conflict and leaves the queue", async () => {
    const { c, s, local, conflits } = client();
    await c.reprendre();
    const courant = { id: "a", nom: "maître", version_enregistrement: 5 };
    s.scripter((a) =>
      a.chemin === "/api/wifi/mutate"
        ? json({ ok: false, conflit: true, current: courant }, 409)
        : undefined,
    );
    const r = await c.envoyer(upsert("a", 3));
    expect(r).toEqual({
      statut: "conflict",
      message: "Conflit de version détecté (HTTP 409) : choisissez la version à conserver.",
    });
    expect(conflits).toEqual([
      { table: "t", id: "a", local: { id: "a", nom: "a" }, distant: courant, source: "wifi" },
    ]);
    expect(lireFile(local)).toEqual([]);
  });

  it("a record's later queued changes wait on its conflict instead of passing the version check", async () => {
    const courant = { id: "a", nom: "maître", version_enregistrement: 4 };
    // Offline, the record was edited twice (versions 4 then 5), another one
    // once, and the first one then deleted.
    const { c, s, local, conflits } = client(serveur(), "jeton", [
      {
        op_uuid: "q1",
        type: "upsert",
        table: "t",
        record: { id: "a", nom: "un" },
        base_version: 3,
        cree_le: "",
      },
      {
        op_uuid: "q2",
        type: "upsert",
        table: "t",
        record: { id: "b", nom: "b" },
        base_version: 1,
        cree_le: "",
      },
      {
        op_uuid: "q3",
        type: "upsert",
        table: "t",
        record: { id: "a", nom: "deux" },
        base_version: 4,
        cree_le: "",
      },
      { op_uuid: "q4", type: "delete", table: "t", id: "a", cree_le: "" },
    ]);
    await c.reprendre();
    // Meanwhile the principal's side moved the record to version 4.
    s.scripter((a) =>
      a.chemin === "/api/wifi/mutate" && a.corps?.op_uuid === "q1"
        ? json({ ok: false, conflit: true, current: courant }, 409)
        : undefined,
    );
    await c.rejouer();
    expect(s.mutations().map((m) => m.op_uuid)).toEqual(["q1", "q2"]);
    expect(conflits).toEqual([
      { table: "t", id: "a", local: { id: "a", nom: "deux" }, distant: courant, source: "wifi" },
    ]);
    expect(lireFile(local)).toEqual([]);
  });

  it("a 401 ends the session with the server's words; changes queued before stay", async () => {
    const { c, s, local, session, fins } = client(serveur(), "jeton", [
      { op_uuid: "vieux", type: "delete", table: "t", id: "z", cree_le: "" },
    ]);
    await c.reprendre();
    s.scripter((a) =>
      a.chemin === "/api/wifi/mutate"
        ? json({ ok: false, erreur: "Session révoquée." }, 401)
        : undefined,
    );
    const r = await c.envoyer(upsert("a"));
    expect(r).toEqual({ statut: "refus", message: "Session révoquée." });
    expect(fins).toEqual(["Session révoquée."]);
    expect(session.lire(CLE_JETON)).toBeNull();
    expect(lireFile(local).map((m) => m.op_uuid)).toEqual(["vieux"]);
    expect(c.lireEtat()).toMatchObject({ compte: null, tables: null });
  });
});

describe("answers the principal did not decide on", () => {
  /** Lets the replay that answered a change finish, as it has by the next 4-second cycle. */
  const finDuPassage = () => new Promise((ok) => setTimeout(ok, 0));
  const page = (statut: number, entetes: Record<string, string> = {}) =>
    new Response("<html><body>Bad Gateway</body></html>", {
      status: statut,
      headers: { "content-type": "text/html", ...entetes },
    });
  const q = (id: string) => ({
    op_uuid: `q${id}`,
    type: "upsert",
    table: "t",
    record: { id },
    cree_le: "",
  });

  it.each([
    // status, answer, kept?, the refusal's message when dropped
    ["500 with the server's JSON", () => json({ ok: false, erreur: "panne" }, 500), true],
    ["502 from a proxy", () => page(502), true],
    [
      "503 with Retry-After",
      () => json({ ok: false, erreur: "occupé" }, 503, "application/json"),
      true,
    ],
    ["504 from a proxy", () => page(504), true],
    ["429", () => json({ ok: false, erreur: "trop" }, 429), true],
    ["200 that is a portal's page", () => page(200), true],
    ["409 that is not the server's JSON", () => page(409), true],
    ["400 refused", () => json({ ok: false, erreur: "Enregistrement manquant." }, 400), false],
    ["403 refused", () => json({ ok: false, erreur: "Rôle Lecteur." }, 403), false],
    ["413 refused", () => json({ ok: false, erreur: "Requête trop volumineuse." }, 413), false],
  ] as const)("%s: kept=%s", async (_nom, reponse, garde) => {
    const { c, s, local } = client();
    await c.reprendre();
    s.scripter((a) => (a.chemin === "/api/wifi/mutate" ? reponse() : undefined));
    const r = await c.envoyer(upsert("a"));
    await finDuPassage();
    if (!garde) {
      expect(r.statut).toBe("refus");
      expect(lireFile(local)).toEqual([]);
      expect(c.lireEtat()).toMatchObject({ enAttente: 0, alerteFile: null });
      return;
    }
    expect(r).toEqual({
      statut: "offline",
      message: MESSAGE_ENVOI_DIFFERE,
      record: expect.objectContaining({ id: "a" }),
    });
    expect(lireFile(local).map((m) => m.record?.id)).toEqual(["a"]);
    // The network works: the banner says why the change waits, not "offline".
    expect(c.lireEtat()).toMatchObject({
      enLigne: true,
      enAttente: 1,
      alerteFile: MESSAGE_FILE_RETENUE,
    });
    expect(c.lireEtat().tables!.t!.map((l) => l.id)).toEqual(["a"]);
    s.scripter(null);
    await c.synchroniser();
    expect(lireFile(local)).toEqual([]);
    expect(s.tables.t!.map((l) => l.id)).toEqual(["a"]);
    expect(c.lireEtat()).toMatchObject({ enAttente: 0, alerteFile: null });
  });

  it("a change applied whose answer was lost is sent again and applied once", async () => {
    const { c, s, local } = client();
    await c.reprendre();
    let pertes = 1;
    s.perdre(() => (pertes-- > 0 ? page(502) : undefined));
    expect((await c.envoyer(upsert("a"))).statut).toBe("offline");
    await finDuPassage();
    await c.synchroniser();
    const envois = s.mutations().map((m) => m.op_uuid);
    expect(envois).toEqual(["op-1", "op-1"]);
    expect(s.tables.t).toEqual([{ id: "a", nom: "a" }]);
    expect(lireFile(local)).toEqual([]);
    expect(c.lireEtat().tables!.t!.map((l) => l.id)).toEqual(["a"]);
  });

  it.each([
    // Retry-After, a cycle sent nothing before (ms), sent again from (ms)
    ["30", 29_000, 30_000],
    ["3600", 59_000, 60_000],
    ["Sun, 13 Dec 2026 08:00:20 GMT", 19_000, 20_000],
    ["bientôt", null, 0],
    // the clock set back an hour meanwhile: the wait never grows past a minute
    ["30", 29_000, -3_600_000],
  ] as const)(
    "Retry-After %s delays the next sending, at most a minute",
    async (entete, avant, apres) => {
      let maintenant = Date.UTC(2026, 11, 13, 8, 0, 0);
      const depart = maintenant;
      const { c, s, local } = client(serveur(), "jeton", [], undefined, () => maintenant);
      await c.reprendre();
      let occupe = true;
      s.scripter((a) =>
        a.chemin === "/api/wifi/mutate" && occupe
          ? new Response(JSON.stringify({ ok: false, erreur: "occupé" }), {
              status: 503,
              headers: { "content-type": "application/json", "retry-after": entete },
            })
          : undefined,
      );
      const envois = () => s.mutations().length;
      expect((await c.envoyer(upsert("a"))).statut).toBe("offline");
      await finDuPassage();
      occupe = false;
      if (avant !== null) {
        maintenant = depart + avant;
        await c.synchroniser();
        // a change made meanwhile waits behind it, unsent
        expect(await c.envoyer(upsert("b"))).toMatchObject({
          statut: "offline",
          message: MESSAGE_ENVOI_DIFFERE,
        });
        await finDuPassage();
        expect(envois()).toBe(1);
      }
      maintenant = depart + apres;
      await c.synchroniser();
      expect(lireFile(local)).toEqual([]);
      expect(envois()).toBe(avant === null ? 2 : 3);
    },
  );

  it("a change failing at every sending stays queued and the banner asks to warn the owner", async () => {
    const { c, s, local } = client(serveur(), "jeton", ["1", "2"].map(q));
    await c.reprendre();
    s.scripter((a) => (a.corps?.op_uuid === "q1" ? json({ ok: false }, 500) : undefined));
    await c.synchroniser();
    await c.synchroniser();
    expect(c.lireEtat().alerteFile).toBe(MESSAGE_FILE_RETENUE);
    await c.synchroniser();
    expect(c.lireEtat()).toMatchObject({ enAttente: 2, alerteFile: MESSAGE_FILE_BLOQUEE });
    expect(lireFile(local).map((m) => m.op_uuid)).toEqual(["q1", "q2"]);
    expect(s.mutations().map((m) => m.op_uuid)).toEqual(["q1", "q1", "q1"]);
    s.scripter(null);
    await c.synchroniser();
    expect(c.lireEtat()).toMatchObject({ enAttente: 0, alerteFile: null });
    expect(s.tables.t!.map((l) => l.id)).toEqual(["1", "2"]);
  });
});

describe("kept changes the principal refuses when they are sent again", () => {
  const CONTRATS = "contrats_nettoyage";
  const contrat = (n: string, base?: number) => ({
    op_uuid: `q${n}`,
    type: "upsert",
    table: CONTRATS,
    record: { id: `c${n}`, code_contrat: `CON-2026-000${n}` },
    ...(base === undefined ? {} : { base_version: base }),
    cree_le: "",
  });
  const refuseLe =
    (op: string, reponse: () => Response) => (a: { corps: Record<string, unknown> | null }) =>
      a.corps?.op_uuid === op ? reponse() : undefined;

  it("a queue of three whose second is refused: the others are applied, the second leaves and the banner names it until closed", async () => {
    const { c, s, local } = client(serveur(), "jeton", [
      contrat("1", 1),
      contrat("2", 4),
      contrat("3"),
    ]);
    await c.reprendre();
    s.scripter(
      refuseLe("q2", () =>
        json({ ok: false, erreur: "Rôle Lecteur : modification interdite." }, 403),
      ),
    );
    await c.rejouer();
    expect(s.mutations().map((m) => m.op_uuid)).toEqual(["q1", "q2", "q3"]);
    expect(s.tables[CONTRATS]!.map((l) => l.id)).toEqual(["c1", "c3"]);
    expect(lireFile(local)).toEqual([]);
    const attendu =
      "Opération refusée par l'appareil maître, non enregistrée — Modification de « CON-2026-0002 » (Contrats & Tarifs) : Rôle Lecteur : modification interdite.";
    expect(c.lireEtat()).toMatchObject({ enAttente: 0, alerteRefus: attendu });
    // It stands through later cycles, until the user closes it.
    s.scripter(null);
    await c.synchroniser();
    expect(c.lireEtat().alerteRefus).toBe(attendu);
    c.fermerRefus();
    expect(c.lireEtat().alerteRefus).toBeNull();
  });

  it("the notice outlives a reload of the page until the user closes it", async () => {
    const { c, s, local } = client(serveur(), "jeton", [contrat("1", 1)]);
    await c.reprendre();
    s.scripter((a) => (a.chemin === "/api/wifi/mutate" ? json({ ok: false }, 403) : undefined));
    await c.rejouer();
    const attendu = c.lireEtat().alerteRefus;
    expect(attendu).toContain("« CON-2026-0001 »");
    s.scripter(null);
    const page = () => client(s, "jeton", [], local).c;
    const rechargee = page();
    await rechargee.reprendre();
    expect(rechargee.lireEtat().alerteRefus).toBe(attendu);
    rechargee.fermerRefus();
    const encore = page();
    await encore.reprendre();
    expect(encore.lireEtat().alerteRefus).toBeNull();
  });

  it.each([
    // answer, the reason the notice gives
    [
      "403 with its words",
      () => json({ ok: false, erreur: "Rôle Lecteur." }, 403),
      "Rôle Lecteur.",
    ],
    ["403 without words", () => json({ ok: false }, 403), "Action refusée pour votre rôle."],
    [
      "400",
      () => json({ ok: false, erreur: "Enregistrement manquant." }, 400),
      "Enregistrement manquant.",
    ],
    ["400 without words", () => json({ ok: false }, 400), "Action refusée par l'appareil maître."],
    [
      "413",
      () => json({ ok: false, erreur: "Requête trop volumineuse." }, 413),
      "Requête trop volumineuse.",
    ],
    ["409 without the current record", () => json({ ok: false }, 409), "Conflit de version."],
    ["200 not ok", () => json({ ok: false, erreur: "Table inconnue." }), "Table inconnue."],
  ] as const)(
    "kept after a 503, then %s: the notice gives the reason",
    async (_nom, reponse, raison) => {
      const { c, s, local } = client();
      await c.reprendre();
      s.scripter((a) => (a.chemin === "/api/wifi/mutate" ? json({ ok: false }, 503) : undefined));
      const r = await c.envoyer({
        type: "upsert",
        table: CONTRATS,
        record: { id: "c7", code_contrat: "CON-2026-0007" },
        base_version: null,
      });
      expect(r).toMatchObject({ statut: "offline", message: MESSAGE_ENVOI_DIFFERE });
      expect(c.lireEtat().alerteRefus).toBeNull();
      // the replay that kept it ends, as it has by the next 4-second cycle
      await new Promise((ok) => setTimeout(ok, 0));
      s.scripter((a) => (a.chemin === "/api/wifi/mutate" ? reponse() : undefined));
      await c.synchroniser();
      expect(lireFile(local)).toEqual([]);
      expect(c.lireEtat()).toMatchObject({
        enAttente: 0,
        alerteRefus: `Opération refusée par l'appareil maître, non enregistrée — Création de « CON-2026-0007 » (Contrats & Tarifs) : ${raison}`,
      });
    },
  );

  it("several refusals are counted and the first ones named; a deletion is named as the device showed it", async () => {
    const { c, s } = client(serveur(), "jeton", [
      contrat("1", 1),
      { op_uuid: "qd", type: "delete", table: CONTRATS, id: "c9", base_version: 2, cree_le: "" },
      contrat("3", 1),
      { op_uuid: "qx", type: "upsert", table: "t", record: { id: "x" }, cree_le: "" },
    ]);
    s.tables[CONTRATS] = [{ id: "c9", code_contrat: "CON-2026-0009", version_enregistrement: 2 }];
    await c.reprendre();
    s.scripter((a) => (a.chemin === "/api/wifi/mutate" ? json({ ok: false }, 403) : undefined));
    await c.rejouer();
    const role = "Action refusée pour votre rôle.";
    expect(c.lireEtat().alerteRefus).toBe(
      `4 opérations refusées par l'appareil maître, non enregistrées — Modification de « CON-2026-0001 » (Contrats & Tarifs) : ${role} ; Suppression de « CON-2026-0009 » (Contrats & Tarifs) : ${role} ; Modification de « CON-2026-0003 » (Contrats & Tarifs) : ${role} ; et 1 autre(s).`,
    );
  });

  it("a change the user waits on shows its refusal on the form, not in the banner; another account never sees it", async () => {
    const { c, s } = client(serveur(), "jeton", [contrat("1", 1)]);
    await c.reprendre();
    s.scripter((a) =>
      a.chemin === "/api/wifi/mutate" ? json({ ok: false, erreur: "Non." }, 403) : undefined,
    );
    const r = await c.envoyer(upsert("a"));
    expect(r).toEqual({ statut: "refus", message: "Non." });
    expect(c.lireEtat().alerteRefus).toBe(
      "Opération refusée par l'appareil maître, non enregistrée — Modification de « CON-2026-0001 » (Contrats & Tarifs) : Non.",
    );
    await c.deconnecter();
    expect(c.lireEtat().alerteRefus).toBeNull();
    s.scripter((a) =>
      a.chemin === "/api/wifi/login"
        ? json({ ok: true, token: "jeton-b", compte: { identifiant: "binta" }, structure: {} })
        : undefined,
    );
    await c.connecter({ ...PIN_SEUL, identifiant: "binta" });
    expect(c.lireEtat().alerteRefus).toBeNull();
  });
});

describe("refresh, resolution and sign-out", () => {
  it("a refresh answered 401 or 403 ends the session", async () => {
    for (const [statut, corps, message] of [
      [401, {}, MESSAGE_SESSION_EXPIREE],
      [403, { erreur: "Compte révoqué." }, "Compte révoqué."],
    ] as const) {
      const { c, s, fins } = client();
      await c.reprendre();
      s.scripter(() => json(corps, statut));
      await c.synchroniser();
      expect(fins).toEqual([message]);
      expect(c.connecte).toBe(false);
    }
  });

  it.each<[string, () => Reponse]>([
    ["503", () => new Response("", { status: 503, headers: { "retry-after": "5" } })],
    ["500 in JSON", () => json({ ok: false, erreur: "Erreur interne." }, 500)],
    [
      "a proxy's page",
      () => new Response("<html>Portail</html>", { headers: { "content-type": "text/html" } }),
    ],
    ["a JSON that is not ok", () => json({ ok: false })],
  ])(
    "a refresh answered with %s: offline, and the banner says the principal failed, not the network",
    async (_cas, reponse) => {
      const { c, s } = client();
      await c.reprendre();
      s.scripter(reponse);
      await c.synchroniser();
      expect(c.lireEtat()).toMatchObject({
        enLigne: false,
        alerteLecture: MESSAGE_LECTURE_RETENUE,
      });
      expect(c.connecte).toBe(true);
      // the network itself lost: the offline words are right again
      s.scripter(() => "reseau");
      await c.synchroniser();
      expect(c.lireEtat()).toMatchObject({ enLigne: false, alerteLecture: null });
      s.scripter(reponse);
      await c.synchroniser();
      expect(c.lireEtat().alerteLecture).toBe(MESSAGE_LECTURE_RETENUE);
      // the principal sound again
      s.scripter(null);
      await c.synchroniser();
      expect(c.lireEtat()).toMatchObject({ enLigne: true, alerteLecture: null });
    },
  );

  it("a stored token the server refuses, or no network, gives the join screen's message", async () => {
    const a = client();
    a.s.scripter(() => json({}, 401));
    expect(await a.c.reprendre()).toEqual({ ok: false, message: MESSAGE_SESSION_EXPIREE });
    expect(a.session.lire(CLE_JETON)).toBeNull();
    const b = client();
    b.s.scripter(() => "reseau");
    expect(await b.c.reprendre()).toEqual({
      ok: false,
      message: "Réseau Wi-Fi temporairement inaccessible.",
    });
  });

  it.each<[string, () => Reponse, boolean, string]>([
    // what the snapshot answers at start-up, whether the session is over, the join screen's message
    ["no network", () => "reseau", false, MESSAGE_RESEAU_INACCESSIBLE],
    [
      "500 in JSON",
      () => json({ ok: false, erreur: "Erreur interne." }, 500),
      false,
      MESSAGE_RESEAU_INACCESSIBLE,
    ],
    [
      "503 with Retry-After",
      () => new Response("", { status: 503, headers: { "retry-after": "5" } }),
      false,
      MESSAGE_RESEAU_INACCESSIBLE,
    ],
    [
      "429",
      () => json({ ok: false, erreur: "Trop de requêtes." }, 429),
      false,
      MESSAGE_RESEAU_INACCESSIBLE,
    ],
    ["408", () => json({}, 408), false, MESSAGE_RESEAU_INACCESSIBLE],
    [
      "a proxy's page",
      () => new Response("<html>Portail</html>", { headers: { "content-type": "text/html" } }),
      false,
      MESSAGE_RESEAU_INACCESSIBLE,
    ],
    ["ok without an account", () => json({ ok: true }), false, MESSAGE_RESEAU_INACCESSIBLE],
    ["401", () => json({}, 401), true, MESSAGE_SESSION_EXPIREE],
    ["401 as a page", () => new Response("<html>", { status: 401 }), true, MESSAGE_SESSION_EXPIREE],
    [
      "403 in the server's words",
      () => json({ ok: false, erreur: "Compte désactivé." }, 403),
      true,
      "Compte désactivé.",
    ],
    [
      "a refusal in the server's words",
      () => json({ ok: false, erreur: "Session inconnue." }, 400),
      true,
      "Session inconnue.",
    ],
  ])(
    "at start-up, %s: the token is forgotten only when the server ended the session",
    async (_cas, reponse, finie, message) => {
      const { c, s, session } = client();
      s.scripter(reponse);
      expect(await c.reprendre()).toEqual({ ok: false, message });
      expect(session.lire(CLE_JETON)).toBe(finie ? null : "jeton");
      expect(c.jetonStocke).toBe(finie ? null : "jeton");
      // tried again once the server is sound: signed in at once with the same token
      s.scripter(null);
      const apres = s.appels.length;
      const encore = await c.reprendre();
      expect(encore).toEqual(finie ? { ok: false, message: "" } : { ok: true });
      expect(c.connecte).toBe(!finie);
      expect(s.appels.slice(apres).map((a) => a.autorisation)).toEqual(
        finie ? [] : ["Bearer jeton"],
      );
    },
  );

  it("a start-up read answered after a new sign-in leaves the new session alone", async () => {
    const { c, s, session } = client();
    const lent = suspendu<Response>();
    s.scripter((a) => (a.chemin === "/api/wifi/snapshot" ? lent.promesse : undefined));
    const reprise = c.reprendre();
    s.scripter(null);
    await c.connecter(PIN_SEUL);
    lent.liberer(json({}, 401));
    expect(await reprise).toEqual({ ok: false, message: "" });
    expect(session.lire(CLE_JETON)).toBe("jeton-neuf");
    expect(c.connecte).toBe(true);
  });

  it("keeping the local version sends it over the distant version seen, never forced; the queued change goes", async () => {
    const { c, s, local } = client(serveur(), "jeton", [
      { op_uuid: "q1", type: "upsert", table: "t", record: { id: "a" }, cree_le: "" },
      { op_uuid: "q2", type: "upsert", table: "t", record: { id: "b" }, cree_le: "" },
    ]);
    await c.reprendre();
    const conflit: Conflit = {
      table: "t",
      id: "a",
      local: { id: "a", nom: "local" },
      distant: { id: "a", version_enregistrement: 7 },
      source: "wifi",
    };
    await c.resoudre(conflit, "local");
    // sent after the change queued before it, like any change
    expect(s.mutations()).toEqual([
      expect.objectContaining({ op_uuid: "q2" }),
      expect.objectContaining({ record: { id: "a", nom: "local" }, base_version: 7, force: false }),
    ]);
    expect(lireFile(local)).toEqual([]);
  });

  it("a kept local version without network waits in the queue over the version seen", async () => {
    const { c, s, local } = client();
    await c.reprendre();
    s.scripter((a) => (a.chemin === "/api/wifi/mutate" ? "reseau" : undefined));
    const conflit: Conflit = {
      table: "t",
      id: "a",
      local: { id: "a", nom: "local" },
      distant: { id: "a", version_enregistrement: 2 },
      source: "wifi",
    };
    await c.resoudre(conflit, "local");
    expect(lireFile(local)).toEqual([
      expect.objectContaining({
        compte: "awa",
        base_version: 2,
        record: { id: "a", nom: "local" },
      }),
    ]);
    expect(lireFile(local)[0]!.force).toBeUndefined();
    s.scripter(null);
    await c.rejouer();
    expect(s.mutations().at(-1)).toMatchObject({
      force: false,
      base_version: 2,
      record: { nom: "local" },
    });
  });

  it("signing out posts the logout, forgets the token and keeps the queue", async () => {
    const { c, s, local, session, fins } = client(serveur(), "jeton", [
      { op_uuid: "q", type: "delete", table: "t", id: "x", cree_le: "" },
    ]);
    await c.reprendre();
    await c.deconnecter();
    expect(fins).toEqual([MESSAGE_DECONNECTE]);
    expect(session.lire(CLE_JETON)).toBeNull();
    expect(s.appels.at(-1)).toMatchObject({
      chemin: "/api/wifi/logout",
      autorisation: "Bearer jeton",
    });
    expect(lireFile(local)).toHaveLength(1);
  });
});

describe("signing in", () => {
  const corpsConnexion = (s: ReturnType<typeof serveur>) =>
    s.appels.find((a) => a.chemin === "/api/wifi/login")!.corps;

  it("proves the hashes over a fresh challenge without sending them; a first access draws a new salt", async () => {
    const { c, s, session } = client(serveur(), null);
    const avancement: string[] = [];
    const r = await c.connecter(
      {
        identifiant: "  Awa.K ",
        sel: "sel",
        pin: "111111",
        motDePasse: "initial",
        codeInvite: "123456",
        nouveauPin: "222222",
        nouveauMotDePasse: "secret-perso",
        libelleAppareil: "iPhone / iPad",
      },
      (f, t) => avancement.push(`${f}/${t}`),
    );
    expect(r.ok).toBe(true);
    expect(session.lire(CLE_JETON)).toBe("jeton-neuf");
    // The challenge is asked for once the hashes are done, right before signing in.
    expect(s.appels.map((a) => a.chemin)).toEqual([
      "/api/wifi/salt?identifiant=awa.k",
      "/api/wifi/login",
    ]);
    const corps = corpsConnexion(s);
    expect(corps).toEqual({
      identifiant: "awa.k",
      defi: "defi-1",
      preuve_pin: hmacSha256Hex("h(111111,sel)", "pin\ndefi-1\nawa.k"),
      preuve_mot_de_passe: hmacSha256Hex("h(initial,sel)", "mot_de_passe\ndefi-1\nawa.k"),
      code_invite: "123456",
      nouveau_sel_hex: "sel-neuf",
      nouveau_pin_hash_hex: "h(222222,sel-neuf)",
      nouveau_mdp_hash_hex: "h(secret-perso,sel-neuf)",
      device_label: "iPhone / iPad",
      appareil_id: expect.any(String),
    });
    expect(JSON.stringify(corps)).not.toContain("h(111111,sel)");
    expect(JSON.stringify(corps)).not.toContain("h(initial,sel)");
    expect(avancement).toEqual(["0/4", "1/4", "2/4", "3/4", "4/4"]);
    // A second sign-in answers a challenge of its own, under the same device id.
    await c.connecter(PIN_SEUL);
    const second = s.appels.filter((a) => a.chemin === "/api/wifi/login")[1]!.corps!;
    expect(second).toMatchObject({ defi: "defi-2", appareil_id: corps!.appareil_id });
    expect(String(second.appareil_id)).not.toBe("");
  });

  it("without a new PIN the new members are empty, and a PIN alone is one hash", async () => {
    const { c, s } = client(serveur(), null);
    await c.connecter(PIN_SEUL);
    expect(corpsConnexion(s)).toMatchObject({
      preuve_mot_de_passe: "",
      nouveau_sel_hex: "",
      nouveau_pin_hash_hex: "",
      nouveau_mdp_hash_hex: "",
    });
  });

  it("a challenge refused or out of reach signs nobody in and says why", async () => {
    for (const [reponse, attendu] of [
      [
        json({ ok: false, erreur: "Ce compte a été révoqué par le Propriétaire." }, 403),
        {
          ok: false,
          erreur: "Ce compte a été révoqué par le Propriétaire.",
        },
      ],
      ["reseau", { ok: false, reseau: true }],
      [
        json({ ok: true, sel_hex: "sel" }),
        { ok: false, erreur: "Défi de connexion refusé par l'appareil maître." },
      ],
    ] as const) {
      const { c, s, session } = client(serveur(), null);
      s.scripter((a) => (a.chemin.startsWith("/api/wifi/salt") ? reponse : undefined));
      expect(await c.connecter(PIN_SEUL)).toEqual(attendu);
      expect(s.appels.some((a) => a.chemin === "/api/wifi/login")).toBe(false);
      expect(session.lire(CLE_JETON)).toBeNull();
    }
  });

  it("the salt lookup sends the identifier trimmed, lower-cased and encoded", async () => {
    const { c, s } = client(serveur(), null);
    s.scripter(() => json({ ok: true, sel_hex: "ab", a_mot_de_passe: true, premier_acces: false }));
    expect(await c.sel(" Awa K&x ")).toEqual({
      ok: true,
      sel_hex: "ab",
      a_mot_de_passe: true,
      premier_acces: false,
    });
    expect(s.appels[0]!.chemin).toBe("/api/wifi/salt?identifiant=awa%20k%26x");
  });
});

describe("the queue and the view the page keeps", () => {
  /** A browser storage that refuses every write (private mode, full quota). */
  const refusant = () =>
    stockageGarde(
      () =>
        ({
          getItem: () => null,
          setItem: () => {
            throw new DOMException("plein", "QuotaExceededError");
          },
          removeItem: () => undefined,
        }) as unknown as Storage,
    );

  it("a storage that refuses writes still sends, loses nothing offline, and says the queue is not kept", async () => {
    const { c, s } = client(serveur(), "jeton", [], refusant());
    await c.reprendre();
    s.scripter((a) => (a.chemin === "/api/wifi/mutate" ? "reseau" : undefined));
    expect(await c.envoyer(upsert("a"))).toMatchObject({ statut: "offline" });
    expect(c.lireEtat()).toMatchObject({ enAttente: 1, fileConservee: false });
    expect(c.lireEtat().tables!.t!.map((l) => l.id)).toEqual(["a"]);
    s.scripter(null);
    await new Promise((fin) => setTimeout(fin, 0)); // the failed replay has ended
    await c.synchroniser();
    // once refused by the network, then delivered
    expect(s.mutations().map((m) => m.op_uuid)).toEqual(["op-1", "op-1"]);
    expect(s.tables.t).toEqual([{ id: "a", nom: "a" }]);
    expect(c.lireEtat().enAttente).toBe(0);
    expect(await c.envoyer(upsert("b"))).toMatchObject({ statut: "ok" });
  });

  it("another account's queued changes are never sent, nor shown, under the one signed in", async () => {
    const { c, s, local } = client(serveur(), "jeton", [
      {
        op_uuid: "de-kofi",
        type: "upsert",
        table: "t",
        record: { id: "k" },
        cree_le: "",
        compte: "kofi",
      },
      {
        op_uuid: "sans-compte",
        type: "upsert",
        table: "t",
        record: { id: "x" },
        cree_le: "",
        compte: undefined,
      },
      { op_uuid: "d-awa", type: "upsert", table: "t", record: { id: "w" }, cree_le: "" },
    ]);
    await c.reprendre();
    expect(c.lireEtat().tables!.t!.map((l) => l.id)).toEqual(["w"]);
    await c.synchroniser();
    expect(s.mutations().map((m) => m.op_uuid)).toEqual(["d-awa"]);
    expect(lireFile(local).map((m) => [m.op_uuid, m.compte])).toEqual([
      ["de-kofi", "kofi"],
      ["sans-compte", undefined],
    ]);
  });

  it("an accepted change stays in the view until a snapshot holds it, and a re-edit goes over it", async () => {
    const { c, s } = client();
    await c.reprendre();
    // the server accepts but its published snapshot is still the old one,
    // and a read was already on its way
    const lecture = suspendu<Response>();
    const ancien = json({
      ok: true,
      compte: { identifiant: "awa" },
      structure: {},
      tables: { t: [] },
    });
    s.scripter((a) => {
      if (a.chemin === "/api/wifi/snapshot") return lecture.promesse;
      if (a.chemin === "/api/wifi/mutate")
        return json({
          ok: true,
          record: { ...(a.corps!.record as object), version_enregistrement: 3 },
        });
      return undefined;
    });
    const enVol = c.rafraichir();
    expect(await c.envoyer(upsert("a", 2))).toMatchObject({ statut: "ok" });
    lecture.liberer(ancien);
    await enVol;
    expect(c.lireEtat().tables!.t).toEqual([{ id: "a", nom: "a", version_enregistrement: 3 }]);
    // a snapshot read after it: the server's own record shows
    s.scripter(null);
    s.tables.t = [{ id: "a", nom: "publié", version_enregistrement: 3 }];
    await c.rafraichir();
    expect(c.lireEtat().tables!.t).toEqual([{ id: "a", nom: "publié", version_enregistrement: 3 }]);
  });

  it("an accepted change leaves the view once a snapshot read after it arrives, whatever that snapshot holds", async () => {
    // Each case: the record as published, the change this phone made, what a
    // later read shows (another phone changed the record meanwhile).
    const cas = [
      {
        quoi: "deleted here, made again by another phone",
        avant: [{ id: "a", nom: "a", version_enregistrement: 4 }],
        changement: { type: "delete", table: "t", id: "a" } as const,
        ensuite: [{ id: "a", nom: "refaite", version_enregistrement: 1 }],
      },
      {
        quoi: "saved here, deleted then made again at a lower version",
        avant: [{ id: "a", nom: "a", version_enregistrement: 4 }],
        changement: {
          type: "upsert",
          table: "t",
          record: { id: "a", nom: "ici", version_enregistrement: 5 },
          base_version: 4,
        } as const,
        ensuite: [{ id: "a", nom: "refaite", version_enregistrement: 2 }],
      },
    ];
    for (const k of cas) {
      const { c, s } = client();
      s.tables.t = [...k.avant];
      await c.reprendre();
      // the other phone's change lands right after this one, before any read
      s.scripter((a) => {
        if (a.chemin !== "/api/wifi/mutate") return undefined;
        s.tables.t = [...k.ensuite];
        const record = a.corps!.record as Record<string, unknown> | undefined;
        return json({ ok: true, record: record ?? null });
      });
      expect(await c.envoyer(k.changement), k.quoi).toMatchObject({ statut: "ok" });
      s.scripter(null);
      await c.rafraichir();
      expect(c.lireEtat().tables!.t, k.quoi).toEqual(k.ensuite);
    }
  });

  it("a conflict stays until the user settles it, across a reload of the page", async () => {
    const courant = { id: "a", nom: "maître", version_enregistrement: 4 };
    const s = serveur();
    const premier = client(s, "jeton", [
      {
        op_uuid: "q1",
        type: "upsert",
        table: "t",
        record: { id: "a", nom: "moi" },
        base_version: 3,
        cree_le: "",
      },
    ]);
    await premier.c.reprendre();
    s.scripter((a) =>
      a.chemin === "/api/wifi/mutate"
        ? json({ ok: false, conflit: true, current: courant }, 409)
        : undefined,
    );
    await premier.c.synchroniser();
    expect(premier.conflits).toHaveLength(1);
    // "Reporter", then the page reloads
    s.scripter(null);
    const apres = client(s, "jeton", [], premier.local);
    await apres.c.reprendre();
    expect(apres.conflits).toEqual([
      { table: "t", id: "a", local: { id: "a", nom: "moi" }, distant: courant, source: "wifi" },
    ]);
    await apres.c.resoudre(apres.conflits[0]!, "distant");
    const encore = client(s, "jeton", [], premier.local);
    await encore.c.reprendre();
    expect(encore.conflits).toEqual([]);
  });
});

describe("a deletion", () => {
  const courant = { id: "a", nom: "maître", version_enregistrement: 4 };
  const supprimer = (base: number | null) =>
    ({ type: "delete", table: "t", id: "a", base_version: base }) as const;

  it("carries the version the user saw, and none from an older page", async () => {
    const { c, s } = client();
    await c.reprendre();
    await c.envoyer(supprimer(3));
    await c.envoyer(supprimer(null));
    expect(s.mutations().map((m) => m.base_version)).toEqual([3, undefined]);
  });

  it.each<[ChoixConflit, Record<string, unknown> | null]>([
    ["local", { type: "delete", id: "a", base_version: 4 }],
    ["distant", null],
  ])("refused because the record changed since: a conflict; choosing %s", async (choix, renvoi) => {
    const { c, s, local, conflits } = client();
    await c.reprendre();
    s.scripter((a) =>
      a.chemin === "/api/wifi/mutate" && a.corps?.type === "delete" && a.corps.base_version === 3
        ? json({ ok: false, conflit: true, current: courant }, 409)
        : undefined,
    );
    const r = await c.envoyer(supprimer(3));
    expect(r.statut).toBe("conflict");
    expect(conflits).toEqual([
      {
        table: "t",
        id: "a",
        local: { id: "a", version_enregistrement: 3 },
        distant: courant,
        source: "wifi",
        supprime: "local",
      },
    ]);
    // kept for the next sign-in or reload until settled
    expect(JSON.parse(local.lire("korvel-wifi-conflicts")!)).toMatchObject([
      { id: "a", supprime: "local", compte: "awa" },
    ]);
    await c.resoudre(conflits[0]!, choix);
    const apres = s.mutations().slice(1);
    expect(apres).toEqual(renvoi === null ? [] : [expect.objectContaining(renvoi)]);
    expect(lireFile(local)).toEqual([]);
    expect(JSON.parse(local.lire("korvel-wifi-conflicts")!)).toEqual([]);
  });
});

describe("an edit of a record deleted since", () => {
  it.each<[ChoixConflit, boolean]>([
    ["local", true],
    ["distant", false],
  ])("is a conflict; choosing %s makes it again: %s", async (choix, refaite) => {
    const { c, s, local, conflits } = client();
    await c.reprendre();
    s.scripter((a) =>
      a.chemin === "/api/wifi/mutate" && a.corps?.base_version === 3
        ? json({ ok: false, conflit: true, supprime: true, erreur: "supprimée" }, 409)
        : undefined,
    );
    const r = await c.envoyer(upsert("a", 3));
    expect(r.statut).toBe("conflict");
    expect(conflits).toEqual([
      {
        table: "t",
        id: "a",
        local: { id: "a", nom: "a" },
        distant: { id: "a", version_enregistrement: 3 },
        source: "wifi",
        supprime: "distant",
      },
    ]);
    await c.resoudre(conflits[0]!, choix);
    const apres = s.mutations().slice(1);
    expect(apres.map((m) => [m.type, m.record, m.base_version])).toEqual(
      refaite ? [["upsert", { id: "a", nom: "a" }, undefined]] : [],
    );
    expect(lireFile(local)).toEqual([]);
  });
});

describe("numbers of deleted invoices on a phone", () => {
  const F = "factures_nettoyage";
  it("an invoice deleted here, queued then accepted, keeps its number taken through every read", async () => {
    const { c, s } = client(serveur());
    s.tables[F] = [
      { id: "a", numero_facture: "FAC-2026-0001", version_enregistrement: 1 },
      { id: "b", numero_facture: "FAC-2026-0002", version_enregistrement: 1 },
    ];
    await c.reprendre();
    expect(c.lireEtat().codesRetires).toEqual({});
    s.scripter((a) => (a.chemin === "/api/wifi/mutate" ? "reseau" : undefined));
    const r = await c.envoyer({ type: "delete", table: F, id: "b", base_version: 1 });
    expect(r.statut).toBe("offline");
    expect(c.lireEtat().tables?.[F]?.map((l) => l.id)).toEqual(["a"]);
    expect(c.lireEtat().codesRetires).toEqual({ [F]: ["FAC-2026-0002"] });
    s.scripter(null);
    await c.synchroniser();
    await c.rafraichir();
    expect(s.tables[F]!.map((l) => l.id)).toEqual(["a"]);
    expect(c.lireEtat().codesRetires).toEqual({ [F]: ["FAC-2026-0002"] });
  });
});
