import { afterEach, describe, expect, it } from "vitest";
import { moduleParTable } from "../modele/definitions";
import { DEBUT, nouveauBanc, type Banc } from "../store/essai";
import {
  ajouterConflits,
  BADGE_SOURCE,
  CLE_CONFLITS_RECUS,
  ConflitDepasse,
  enteteCote,
  libellesChoix,
  lignesComparaison,
  ligneModule,
  resoudreConflit,
  titreConflits,
  versionDe,
  type ChoixConflit,
  type Conflit,
  type ResolveurWifi,
} from "./conflits";

const T = "contrats_nettoyage";
let banc: Banc;
afterEach(() => banc?.base.close());

const conflit = (over: Partial<Conflit> = {}): Conflit => ({
  table: T,
  id: "abcdef0123456789-rest",
  local: {
    id: "abcdef0123456789-rest",
    version_enregistrement: 3,
    client: "Banque A",
    op_uuid: "l",
  },
  distant: {
    id: "abcdef0123456789-rest",
    version_enregistrement: 3,
    client: "Banque B",
    op_uuid: "d",
  },
  source: "paquet",
  ...over,
});

describe("conflict queue and display", () => {
  it.each([
    [1, "Conflit de synchronisation (1 restant)"],
    [2, "Conflit de synchronisation (2 restants)"],
    [3, "Conflit de synchronisation (3 restants)"],
  ])("titles %i waiting conflicts", (n, titre) => expect(titreConflits(n)).toBe(titre));

  it("appends new conflicts at the end and keeps the same list when none come", () => {
    const a = conflit({ id: "a" });
    const b = conflit({ id: "b" });
    const file = [a];
    expect(ajouterConflits(file, [])).toBe(file);
    expect(ajouterConflits(file, [b]).map((c) => c.id)).toEqual(["a", "b"]);
  });

  it("replaces in place a received conflict on a record already waiting, and only that kind", () => {
    const recu = (id: string, client: string) =>
      conflit({ id, source: "recu", distant: { id, client } });
    const file = [recu("a", "v2"), conflit({ id: "b" }), recu("c", "v2")];
    const suite = ajouterConflits(file, [recu("a", "v3"), conflit({ id: "b" })]);
    expect(suite.map((c) => [c.id, c.source, c.distant.client])).toEqual([
      ["a", "recu", "v3"],
      ["b", "paquet", "Banque B"],
      ["c", "recu", "v2"],
      ["b", "paquet", "Banque B"],
    ]);
  });

  it("names the module, the first 12 characters of the id and the source badge", () => {
    expect(ligneModule(conflit(), moduleParTable(T))).toBe(
      `Module : ${moduleParTable(T)!.nom} · Fiche abcdef012345`,
    );
    expect(ligneModule({ table: "inconnue", id: "x" })).toBe("Module : inconnue · Fiche x");
    expect(BADGE_SOURCE.wifi).toBe("Conflit Wi-Fi (HTTP 409)");
    expect(BADGE_SOURCE.paquet).toBe("Conflit paquet local (.json)");
  });

  it.each([
    [{ version_enregistrement: 4 }, 4],
    [{ version_enregistrement: "7" }, 7],
    [{}, 1],
    [{ version_enregistrement: null }, 1],
    [{ version_enregistrement: "x" }, 1],
  ])("reads the version of %j as %i", (r, v) => expect(versionDe(r)).toBe(v));

  it("compares every field of both sides, local order first, technical fields left out", () => {
    const module = moduleParTable(T)!;
    const champ = module.champs[0]!;
    const lignes = lignesComparaison(
      {
        local: { id: "x", [champ.cle]: "A", seul_local: null, modifie_le: "t1", note: 5 },
        distant: { id: "x", note: 5, [champ.cle]: "B", seul_distant: { a: 1 }, op_uuid: "o" },
      },
      module,
    );
    expect(lignes).toEqual([
      { cle: champ.cle, libelle: champ.libelle, local: "A", distant: "B", differe: true },
      { cle: "seul_local", libelle: "seul_local", local: "—", distant: "—", differe: false },
      { cle: "note", libelle: "note", local: "5", distant: "5", differe: false },
      {
        cle: "seul_distant",
        libelle: "seul_distant",
        local: "—",
        distant: '{"a":1}',
        differe: true,
      },
    ]);
  });
});

describe("resolving a conflict", () => {
  it.each<[ChoixConflit, string, string]>([
    ["local", "Banque A", "CONFLIT_RESOLU_LOCAL"],
    ["distant", "Banque B", "CONFLIT_RESOLU_DISTANT"],
  ])(
    "keeps the %s side above both versions with its audit entry",
    async (choix, client, action) => {
      banc = await nouveauBanc();
      const c = conflit({ distant: { ...conflit().distant, version_enregistrement: 5 } });
      // the package met this device's record as the conflict shows it
      await banc.base.put(T, c.local);
      const message = await resoudreConflit({
        conflit: c,
        choix,
        magasin: banc.magasin,
        utilisateur: "chef",
        outils: { horloge: () => DEBUT + 10, uuid: () => "nouvel-op" },
      });
      expect(message).toBe(
        `Conflit résolu sur abcdef0123 (${choix === "local" ? "version locale conservée" : "version distante appliquée"}).`,
      );
      const [ecrit] = await banc.magasin.lireTable(T);
      expect(ecrit).toMatchObject({
        id: c.id,
        client,
        version_enregistrement: 6,
        op_uuid: "nouvel-op",
        modifie_le: new Date(DEBUT + 10).toISOString(),
      });
      const journal = await banc.magasin.lireJournal();
      expect(journal.map((e) => [e.utilisateur, e.action, e.cible, e.details])).toEqual([
        ["chef", action, `${T}:${c.id}`, "version=6"],
      ]);
    },
  );

  it("hands a wifi conflict to the secondary client when it has one, settles it here otherwise", async () => {
    banc = await nouveauBanc();
    const recus: [string, ChoixConflit][] = [];
    const resolveurWifi: ResolveurWifi = {
      async resoudre(c, choix) {
        recus.push([c.id, choix]);
      },
    };
    const outils = { horloge: () => DEBUT, uuid: () => "u" };
    const wifi = conflit({ source: "wifi" });
    await banc.base.put(T, wifi.local);
    const base = { magasin: banc.magasin, utilisateur: "", outils };
    expect(await resoudreConflit({ ...base, conflit: wifi, choix: "local", resolveurWifi })).toBe(
      null,
    );
    expect(recus).toEqual([[wifi.id, "local"]]);
    expect(await banc.magasin.lireTable(T)).toEqual([wifi.local]);
    // a package conflict never goes to the team server
    await resoudreConflit({ ...base, conflit: conflit(), choix: "distant", resolveurWifi });
    expect(recus).toHaveLength(1);
    // without a session the wifi conflict is settled locally, author "proprietaire"
    await resoudreConflit({ ...base, conflit: wifi, choix: "local" });
    const journal = await banc.magasin.lireJournal();
    expect(journal.map((e) => e.utilisateur)).toEqual(["proprietaire", "proprietaire"]);
  });
});

describe("a deletion in a conflict", () => {
  const id = "abcdef0123456789-rest";
  /** The owner's record (v3) against a phone's deletion decided on v2. */
  const recuSuppression = (): Conflit =>
    conflit({
      source: "recu",
      distant: { id, version_enregistrement: 3 },
      supprime: "distant",
    });

  it("shows the deleted side as such, and its choice as deleting", () => {
    const c = recuSuppression();
    expect(lignesComparaison(c).find((l) => l.cle === "client")).toEqual({
      cle: "client",
      libelle: "client",
      local: "Banque A",
      distant: "(fiche supprimée)",
      differe: true,
    });
    expect(enteteCote(c, "local")).toBe("Ma version locale (v3)");
    expect(enteteCote(c, "distant")).toBe("Version distante / Maître (suppression)");
    expect(libellesChoix(c)).toEqual({
      local: "Garder ma version locale",
      distant: "Supprimer la fiche",
    });
    expect(libellesChoix(conflit())).toEqual({
      local: "Garder ma version locale",
      distant: "Prendre la version distante",
    });
  });

  it.each<[ChoixConflit, boolean, string[]]>([
    ["distant", false, ["CONFLIT_RESOLU_DISTANT", "SUPPRESSION_GROUPEE"]],
    ["local", true, ["CONFLIT_RESOLU_LOCAL"]],
  ])(
    "choosing %s: record kept %s, the kept list emptied, in one write",
    async (choix, garde, actions) => {
      banc = await nouveauBanc();
      const c = recuSuppression();
      await banc.base.put(T, c.local);
      await banc.base.put("meta", { cle: CLE_CONFLITS_RECUS, valeur: [c] });
      await resoudreConflit({
        conflit: c,
        choix,
        magasin: banc.magasin,
        utilisateur: "chef",
        outils: { horloge: () => DEBUT, uuid: () => "op-choix" },
      });
      const table = await banc.magasin.lireTable(T);
      expect(table.map((r) => [r.client, r.version_enregistrement])).toEqual(
        garde ? [["Banque A", 4]] : [],
      );
      const marqueurs = await banc.magasin.lireMarqueurs();
      expect(marqueurs.map((m) => m.id)).toEqual(garde ? [] : [id]);
      expect(await banc.magasin.lireMeta(CLE_CONFLITS_RECUS)).toEqual([]);
      expect((await banc.magasin.lireJournal()).map((e) => e.action)).toEqual(actions);
    },
  );
});

describe("a record changed after its conflict was found", () => {
  const id = "abcdef0123456789-rest";
  const ownerSave = { id, version_enregistrement: 4, client: "Propriétaire", op_uuid: "o4" };

  it.each<[string, Conflit, ChoixConflit, Record<string, unknown> | null, Partial<Conflit>]>([
    [
      "received, saved again by the owner",
      conflit({ source: "recu" }),
      "distant",
      ownerSave,
      { local: ownerSave, distant: conflit().distant },
    ],
    [
      "received, deleted by the owner",
      conflit({ source: "recu" }),
      "distant",
      null,
      { local: { id, version_enregistrement: 3 }, supprime: "local" },
    ],
    [
      "a form's save, the record saved again",
      conflit({ source: "saisie" }),
      "local",
      ownerSave,
      { local: conflit().local, distant: ownerSave },
    ],
    [
      "a phone's deletion, the record saved again",
      conflit({ source: "recu", distant: { id, version_enregistrement: 3 }, supprime: "distant" }),
      "distant",
      ownerSave,
      { local: ownerSave, supprime: "distant" },
    ],
  ])(
    "%s: nothing written, the conflict shown again as it stands",
    async (_, c, choix, maintenant, attendu) => {
      banc = await nouveauBanc();
      const stocke = c.source === "saisie" ? c.distant : c.local;
      await banc.base.put("meta", {
        cle: CLE_CONFLITS_RECUS,
        valeur: c.source === "recu" ? [c] : [],
      });
      if (maintenant) await banc.base.put(T, maintenant);
      else await banc.base.delete(T, String(stocke.id));
      const outils = { horloge: () => DEBUT, uuid: () => "op-choix" };
      const resoudre = (x: Conflit, ch: ChoixConflit) =>
        resoudreConflit({
          conflit: x,
          choix: ch,
          magasin: banc.magasin,
          utilisateur: "chef",
          outils,
        });
      const erreur = await resoudre(c, choix).catch((e: unknown) => e);
      expect(erreur).toBeInstanceOf(ConflitDepasse);
      const actuel = (erreur as ConflitDepasse).conflit;
      expect(actuel).toEqual({ ...c, supprime: undefined, ...attendu });
      expect(await banc.magasin.lireTable(T)).toEqual(maintenant ? [maintenant] : []);
      expect(await banc.magasin.lireJournal()).toEqual([]);
      // a received conflict is kept as it now stands, for "Reporter" and a reload
      if (c.source === "recu")
        expect(await banc.magasin.lireMeta(CLE_CONFLITS_RECUS)).toEqual([actuel]);
      // chosen again on what is shown now, it is settled
      await resoudre(actuel, choix);
      expect(await banc.magasin.lireMeta(CLE_CONFLITS_RECUS)).toEqual([]);
      expect((await banc.magasin.lireJournal()).map((e) => e.action)[0]).toMatch(
        /^CONFLIT_RESOLU_/,
      );
    },
  );
});
