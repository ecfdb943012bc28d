import { describe, expect, it } from "vitest";
import { stockageMemoire } from "../platform/stockage";
import { cheminInstantane, CopiePubliee, pointDeEtiquette } from "./copiePubliee";
import { ClientSecondaire, CLE_JETON, type EtatSecondaire } from "./secondaire";
import type { Recuperer } from "./sessionEquipe";

describe("checkpoint of an ETag", () => {
  it.each([
    ['"0123456789abcdef-42"', "0123456789abcdef-42"],
    ['W/"a-1"', "a-1"],
    [' "a-1" ', "a-1"],
    ['""', null],
    ["a-1", null],
    ['"a"b"', null],
    [null, null],
  ])("%s", (etiquette, point) => expect(pointDeEtiquette(etiquette)).toBe(point));
  it("asks for the changes since the checkpoint, encoded", () => {
    expect(cheminInstantane(null)).toBe("/api/wifi/snapshot");
    expect(cheminInstantane("a b&c")).toBe("/api/wifi/snapshot?depuis=a%20b%26c");
  });
});

describe("published copy", () => {
  const entier = {
    ok: true,
    tables: {
      t: [
        { id: "a", n: 1 },
        { id: "b", n: 1 },
      ],
      u: [{ id: "x" }],
    },
  };
  it("a delta replaces, appends and removes, and names only the tables it changed", () => {
    const copie = new CopiePubliee();
    expect(copie.appliquer(entier, "p-1")).toEqual(new Set(["t", "u"]));
    const avant = copie.tables();
    const changees = copie.appliquer(
      {
        ok: true,
        delta: true,
        tables: { t: [{ id: "b", n: 2 }, { id: "c" }] },
        supprimes: { t: ["a"], u: ["absent"], v: ["z"] },
      },
      "p-2",
    );
    expect(changees).toEqual(new Set(["t"]));
    const apres = copie.tables();
    expect(apres).toEqual({ t: [{ id: "b", n: 2 }, { id: "c" }], u: [{ id: "x" }] });
    expect(apres.u).toBe(avant.u); // an untouched table keeps its list: nothing to redraw
    expect(apres.t).not.toBe(avant.t);
    expect(copie.point).toBe("p-2");
  });
  it("an empty delta changes nothing; a whole answer replaces everything", () => {
    const copie = new CopiePubliee();
    copie.appliquer(entier, "p-1");
    const avant = copie.tables();
    expect(copie.appliquer({ ok: true, delta: true, tables: {}, supprimes: {} }, "p-2")?.size).toBe(
      0,
    );
    expect(copie.tables()).toEqual(avant);
    expect(copie.appliquer({ ok: true, tables: { v: [{ id: "y" }, { sans: 1 }] } }, null)).toEqual(
      new Set(["t", "u", "v"]),
    );
    expect(copie.tables()).toEqual({ v: [{ id: "y" }, { sans: 1 }] });
    expect(copie.point).toBeNull();
    expect(copie.appliquer({ ok: true }, "p-3")).toBeNull();
    expect(copie.point).toBeNull();
  });
});

// ------------------------------------------------------------------ the client's reads

const json = (corps: unknown, statut = 200, entetes: Record<string, string> = {}) =>
  new Response(statut === 304 ? null : JSON.stringify(corps), {
    status: statut,
    headers: { "content-type": "application/json; charset=utf-8", ...entetes },
  });

/** A team server that answers deltas and 304 like the principal's, or, `ancien`, only whole snapshots. */
function serveur(ancien = false) {
  const appels: { chemin: string; siAucun: string | null }[] = [];
  let revision = 1;
  let run = "0123456789abcdef";
  const tables: Record<string, Record<string, unknown>[]> = { t: [{ id: "a", n: 1 }] };
  const changes: { revision: number; id: string }[] = [];
  const recuperer: Recuperer = async (url, init) => {
    const u = new URL(url);
    const entetes = (init?.headers ?? {}) as Record<string, string>;
    appels.push({ chemin: u.pathname + u.search, siAucun: entetes["if-none-match"] ?? null });
    const compte = { identifiant: "awa", role: "operateur" };
    if (ancien) return json({ ok: true, compte, structure: {}, revision, tables });
    const etiquette = `"${run}-${revision}"`;
    if (entetes["if-none-match"] === etiquette) return json(null, 304, { etag: etiquette });
    const depuis = u.searchParams.get("depuis");
    const [r, n] = (depuis ?? "").split("-");
    if (depuis && r === run && Number(n) <= revision) {
      const ids = new Set(changes.filter((c) => c.revision > Number(n)).map((c) => c.id));
      return json(
        {
          compte,
          delta: true,
          ok: true,
          revision,
          supprimes: {},
          tables: { t: tables.t!.filter((x) => ids.has(String(x.id))) },
        },
        200,
        { etag: etiquette },
      );
    }
    return json({ compte, ok: true, revision, structure: {}, tables }, 200, { etag: etiquette });
  };
  return {
    appels,
    recuperer,
    modifier(id: string, n: number) {
      revision++;
      const i = tables.t!.findIndex((x) => x.id === id);
      if (i >= 0) tables.t![i] = { id, n };
      else tables.t!.push({ id, n });
      changes.push({ revision, id });
    },
    redemarrer() {
      run = "fedcba9876543210";
      changes.length = 0;
    },
  };
}

function client(s: ReturnType<typeof serveur>) {
  const etats: EtatSecondaire[] = [];
  const c = new ClientSecondaire({
    recuperer: s.recuperer,
    origine: "http://equipe.test:47820",
    session: stockageMemoire({ [CLE_JETON]: "jeton" }),
    local: stockageMemoire(),
    horloge: () => Date.UTC(2026, 11, 13, 8, 0, 0),
    uuid: () => "op",
    hacher: async () => "",
    creerSel: () => "",
    surEtat: (e) => etats.push(e),
    surConflits: () => undefined,
    surFinSession: () => undefined,
  });
  return { c, etats };
}

describe("the phone's reads of the published data", () => {
  it("an idle cycle asks with its checkpoint and redraws nothing on 304", async () => {
    const s = serveur();
    const { c, etats } = client(s);
    await c.rafraichir();
    const premiere = c.lireEtat().tables;
    expect(premiere).toEqual({ t: [{ id: "a", n: 1 }] });
    const avant = etats.length;
    await c.rafraichir();
    await c.rafraichir();
    expect(s.appels.slice(1)).toEqual([
      { chemin: "/api/wifi/snapshot?depuis=0123456789abcdef-1", siAucun: '"0123456789abcdef-1"' },
      { chemin: "/api/wifi/snapshot?depuis=0123456789abcdef-1", siAucun: '"0123456789abcdef-1"' },
    ]);
    expect(etats.length).toBe(avant);
    expect(c.lireEtat().tables).toBe(premiere);
  });
  it("a change elsewhere arrives as a delta; a restart of the server between two reads gives the whole copy", async () => {
    const s = serveur();
    const { c } = client(s);
    await c.rafraichir();
    s.modifier("b", 2);
    await c.rafraichir();
    expect(c.lireEtat().tables).toEqual({
      t: [
        { id: "a", n: 1 },
        { id: "b", n: 2 },
      ],
    });
    s.redemarrer();
    s.modifier("a", 5);
    await c.rafraichir();
    expect(s.appels.at(-1)?.chemin).toBe("/api/wifi/snapshot?depuis=0123456789abcdef-2");
    expect(c.lireEtat().tables).toEqual({
      t: [
        { id: "a", n: 5 },
        { id: "b", n: 2 },
      ],
    });
    s.modifier("c", 1);
    await c.rafraichir();
    expect(s.appels.at(-1)?.chemin).toBe("/api/wifi/snapshot?depuis=fedcba9876543210-3");
    expect(c.lireEtat().tables?.t).toHaveLength(3);
  });
  it("a server without checkpoints is read whole, as before", async () => {
    const s = serveur(true);
    const { c } = client(s);
    await c.rafraichir();
    await c.rafraichir();
    expect(s.appels.map((a) => a.chemin)).toEqual(["/api/wifi/snapshot", "/api/wifi/snapshot"]);
    expect(s.appels.every((a) => a.siAucun === null)).toBe(true);
    expect(c.lireEtat().tables).toEqual({ t: [{ id: "a", n: 1 }] });
  });
});

describe("codes of deleted records on a phone", () => {
  const F = "factures_nettoyage";
  it("a delta's removal keeps the number of the invoice it removed; a whole answer's markers bring theirs", () => {
    const copie = new CopiePubliee();
    copie.appliquer(
      {
        ok: true,
        tables: {
          [F]: [
            { id: "a", numero_facture: "FAC-2026-0001" },
            { id: "b", numero_facture: "FAC-2026-0002" },
          ],
          contrats_nettoyage: [{ id: "c", code_contrat: "CON-2026-0001" }],
        },
        tombstones: [
          { table: F, id: "z", code: "FAC-2026-0009" },
          { table: F, id: "y" },
        ],
      },
      "p-1",
    );
    expect(copie.codesRetires()).toEqual({ [F]: ["FAC-2026-0009"] });
    copie.appliquer(
      { ok: true, delta: true, tables: {}, supprimes: { [F]: ["b", "inconnu"] } },
      "p-2",
    );
    expect(copie.codesRetires()).toEqual({ [F]: ["FAC-2026-0009", "FAC-2026-0002"] });
    copie.appliquer({ ok: true, tables: { [F]: [] }, tombstones: [] }, "p-3");
    expect(copie.codesRetires()).toEqual({});
  });
});
