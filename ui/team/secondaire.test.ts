import { describe, expect, it } from "vitest";
import { stockageMemoire } from "../platform/stockage";
import type { Conflit } from "../sync/conflits";
import {
  appliquerFile,
  ClientSecondaire,
  CLE_FILE,
  CLE_JETON,
  deciderDemarrage,
  libelleAppareil,
  lireFile,
  MESSAGE_DECONNECTE,
  MESSAGE_SESSION_EXPIREE,
  type Mutation,
  type Recuperer,
} from "./secondaire";

describe("device label", () => {
  it.each([
    ["Mozilla/5.0 (Linux; Android 14; SM-A146P)", "Téléphone / Tablette Android"],
    ["Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)", "iPhone / iPad"],
    ["Mozilla/5.0 (iPad; CPU OS 16_0 like Mac OS X)", "iPhone / iPad"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "Ordinateur Windows"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "Ordinateur Mac"],
    ["Mozilla/5.0 (X11; Linux x86_64)", "Navigateur collaborateur"],
    ["ANDROID in capitals", "Téléphone / Tablette Android"],
  ])("%s", (ua, attendu) => expect(libelleAppareil(ua)).toBe(attendu));
});

describe("queued changes over the published tables", () => {
  it("replaces, puts new records first and deletes, in queue order", () => {
    const tables = {
      t: [
        { id: "a", n: 1 },
        { id: "b", n: 1 },
      ],
    };
    const file: Mutation[] = [
      { op_uuid: "1", type: "upsert", table: "t", record: { id: "b", n: 2 }, cree_le: "" },
      { op_uuid: "2", type: "upsert", table: "t", record: { id: "c", n: 1 }, cree_le: "" },
      { op_uuid: "3", type: "delete", table: "t", id: "a", cree_le: "" },
      { op_uuid: "4", type: "upsert", table: "u", record: { id: "x" }, cree_le: "" },
    ];
    expect(appliquerFile(tables, file)).toEqual({
      t: [
        { id: "c", n: 1 },
        { id: "b", n: 2 },
      ],
      u: [{ id: "x" }],
    });
    expect(tables.t).toHaveLength(2); // the published copy is untouched
  });
  it("reads a missing or unreadable queue as empty", () => {
    expect(lireFile(stockageMemoire())).toEqual([]);
    expect(lireFile(stockageMemoire({ [CLE_FILE]: "{pas du json" }))).toEqual([]);
    expect(lireFile(stockageMemoire({ [CLE_FILE]: '{"a":1}' }))).toEqual([]);
  });
});

// ------------------------------------------------------------------ start-up

const json = (corps: unknown, statut = 200, type = "application/json; charset=utf-8") =>
  new Response(JSON.stringify(corps), { status: statut, headers: { "content-type": type } });

describe("start-up decision", () => {
  const info = { mode_principal: true, app_nom: "KORVEL Lustrado", structure_nom: "Net Pro" };
  const repond =
    (r: () => Promise<Response>): Recuperer =>
    () =>
      r();
  const jamais: Recuperer = () => {
    throw new Error("no request expected");
  };
  it.each([
    // address, marker, native, server answer, secondary?
    ["http://x/", false, false, null, false],
    ["http://x/?invite=123456", true, true, null, "ask"],
    ["http://x/", true, true, null, false],
    ["http://x/", true, false, "info", true],
    ["http://x/", true, false, "network", false],
    ["http://x/rejoindre-equipe", false, false, "network", true],
    ["http://x/?invite=123456", false, false, "500", true],
    ["http://x/?invite=123456", true, false, "html", false],
    ["http://x/", true, false, "not-principal", false],
  ] as const)(
    "%s marker=%s native=%s server=%s",
    async (adresse, marqueur, natif, serveur, attendu) => {
      let recuperer: Recuperer = jamais;
      if (serveur === "info" || attendu === "ask") recuperer = repond(async () => json(info));
      if (serveur === "network") recuperer = repond(() => Promise.reject(new TypeError("reseau")));
      if (serveur === "500") recuperer = repond(async () => json({}, 500));
      if (serveur === "html")
        recuperer = repond(
          async () => new Response("<html>", { headers: { "content-type": "text/html" } }),
        );
      if (serveur === "not-principal") recuperer = repond(async () => json({ ok: true }));
      const d = await deciderDemarrage({ adresse, marqueur, natif }, recuperer);
      expect(d.secondaire).toBe(attendu === "ask" ? true : attendu);
      if (serveur === "info") expect(d.info?.structure_nom).toBe("Net Pro");
    },
  );
  it("keeps the first six digits of the invitation", async () => {
    const d = await deciderDemarrage(
      { adresse: "http://x/rejoindre-equipe?invite=%20123456789", marqueur: true, natif: false },
      async () => json(info),
    );
    expect(d).toMatchObject({ secondaire: true, invite: "123456" });
  });
});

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
  let prochaine: ((a: Appel) => Reponse | undefined) | null = null;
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
      if (!appliques.has(op)) {
        appliques.add(op);
        const t = (tables[String(c.table)] ??= []);
        if (c.type === "upsert") {
          const r = c.record as Record<string, unknown>;
          const i = t.findIndex((x) => x.id === r.id);
          if (i >= 0) t[i] = r;
          else t.push(r);
        } else tables[String(c.table)] = t.filter((x) => x.id !== c.id);
      }
      return json({ ok: true, record: c.record ?? null });
    }
    if (u.pathname === "/api/wifi/logout") return json({ ok: true });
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
    mutations: () => appels.filter((a) => a.chemin === "/api/wifi/mutate").map((a) => a.corps!),
  };
}

function client(s = serveur(), jeton: string | null = "jeton") {
  const session = stockageMemoire(jeton ? { [CLE_JETON]: jeton } : {});
  const local = stockageMemoire();
  const conflits: Conflit[] = [];
  const fins: string[] = [];
  let n = 0;
  const c = new ClientSecondaire({
    recuperer: s.recuperer,
    origine: "http://equipe.test:47820",
    session,
    local,
    horloge: () => Date.UTC(2026, 11, 13, 8, 0, 0),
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

  it("a queue of three whose second meets no network keeps the second and the third", async () => {
    const { c, s, local } = client();
    await c.reprendre();
    local.ecrire(
      CLE_FILE,
      JSON.stringify(
        ["1", "2", "3"].map((id) => ({
          op_uuid: `q${id}`,
          type: "upsert",
          table: "t",
          record: { id },
          cree_le: "",
        })),
      ),
    );
    s.scripter((a) => (a.corps?.op_uuid === "q2" ? "reseau" : undefined));
    await c.rejouer();
    expect(lireFile(local).map((m) => m.op_uuid)).toEqual(["q2", "q3"]);
    expect(c.lireEtat()).toMatchObject({ enAttente: 2, enLigne: false });
    s.scripter(null);
    await c.synchroniser();
    expect(lireFile(local)).toEqual([]);
    expect(s.tables.t!.map((l) => l.id)).toEqual(["1", "2", "3"]);
  });

  it("a change made while a replay is in flight survives and is sent once, after the older ones", async () => {
    const { c, s, local } = client();
    await c.reprendre();
    local.ecrire(
      CLE_FILE,
      JSON.stringify([
        { op_uuid: "vieux", type: "upsert", table: "t", record: { id: "v" }, cree_le: "" },
      ]),
    );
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
    const { c, s, local, conflits } = client();
    await c.reprendre();
    const courant = { id: "a", nom: "maître", version_enregistrement: 4 };
    // Offline, the record was edited twice (versions 4 then 5) and another one once.
    local.ecrire(
      CLE_FILE,
      JSON.stringify([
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
      ]),
    );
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
    const { c, s, local, session, fins } = client();
    await c.reprendre();
    local.ecrire(
      CLE_FILE,
      JSON.stringify([{ op_uuid: "vieux", type: "delete", table: "t", id: "z", cree_le: "" }]),
    );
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

  it("keeping the local version forces it over the distant version; the queued change goes", async () => {
    const { c, s, local } = client();
    await c.reprendre();
    local.ecrire(
      CLE_FILE,
      JSON.stringify([
        { op_uuid: "q1", type: "upsert", table: "t", record: { id: "a" }, cree_le: "" },
        { op_uuid: "q2", type: "upsert", table: "t", record: { id: "b" }, cree_le: "" },
      ]),
    );
    const conflit: Conflit = {
      table: "t",
      id: "a",
      local: { id: "a", nom: "local" },
      distant: { id: "a", version_enregistrement: 7 },
      source: "wifi",
    };
    await c.resoudre(conflit, "local");
    expect(s.mutations()).toEqual([
      expect.objectContaining({ record: { id: "a", nom: "local" }, base_version: 7, force: true }),
    ]);
    expect(lireFile(local).map((m) => m.op_uuid)).toEqual(["q2"]);
    await c.resoudre({ ...conflit, id: "b" }, "distant");
    expect(s.mutations()).toHaveLength(1);
    expect(lireFile(local)).toEqual([]);
  });

  it("a kept local version without network waits in the queue, still forced", async () => {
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
    expect(lireFile(local)).toEqual([expect.objectContaining({ force: true, base_version: 2 })]);
    s.scripter(null);
    await c.rejouer();
    expect(s.mutations().at(-1)).toMatchObject({ force: true, record: { nom: "local" } });
  });

  it("signing out posts the logout, forgets the token and keeps the queue", async () => {
    const { c, s, local, session, fins } = client();
    await c.reprendre();
    local.ecrire(
      CLE_FILE,
      JSON.stringify([{ op_uuid: "q", type: "delete", table: "t", id: "x", cree_le: "" }]),
    );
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
  it("sends only hashes; a first access draws a new salt for the new PIN and password", async () => {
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
    expect(s.appels[0]!.corps).toEqual({
      identifiant: "awa.k",
      pin_hash_hex: "h(111111,sel)",
      mot_de_passe_hash_hex: "h(initial,sel)",
      code_invite: "123456",
      nouveau_sel_hex: "sel-neuf",
      nouveau_pin_hash_hex: "h(222222,sel-neuf)",
      nouveau_mdp_hash_hex: "h(secret-perso,sel-neuf)",
      device_label: "iPhone / iPad",
    });
    expect(avancement).toEqual(["0/4", "1/4", "2/4", "3/4", "4/4"]);
  });

  it("without a new PIN the new members are empty, and a PIN alone is one hash", async () => {
    const { c, s } = client(serveur(), null);
    await c.connecter({
      identifiant: "awa",
      sel: "sel",
      pin: "111111",
      motDePasse: "",
      codeInvite: "",
      nouveauPin: "",
      nouveauMotDePasse: "",
      libelleAppareil: "x",
    });
    expect(s.appels[0]!.corps).toMatchObject({
      mot_de_passe_hash_hex: "",
      nouveau_sel_hex: "",
      nouveau_pin_hash_hex: "",
      nouveau_mdp_hash_hex: "",
    });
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
