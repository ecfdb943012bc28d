import { describe, expect, it } from "vitest";
import {
  analyserLigne,
  BOM,
  celluleCsv,
  decouperLignes,
  ecrireCsv,
  lireCsv,
  lireCsvParTranches,
  lireNombreCsv,
  MESSAGE_CSV_VIDE,
  nomFichierCsv,
  retirerProtection,
  valeurCellule,
} from "./csv";
import { MODULE_CONTRATS, MODULE_FACTURES } from "./definitions";
import { valeursCalculees, type Valeurs } from "./modele";

const MAINTENANT = new Date(2026, 10, 29, 10, 30);
const exemplesContrats = MODULE_CONTRATS.exemples.map((e) => valeursCalculees(MODULE_CONTRATS, e));

function lire(texte: string, module = MODULE_CONTRATS): Valeurs[] {
  const r = lireCsv(module, texte, MAINTENANT);
  if (!r.ok) throw new Error(r.message);
  return r.lignes;
}

describe("writing", () => {
  it("writes the BOM, the labels and the example contracts, quoting what needs it", () => {
    const texte = ecrireCsv(MODULE_CONTRATS, exemplesContrats);
    expect(texte.startsWith(BOM)).toBe(true);
    const lignes = texte.slice(1).split("\r\n");
    expect(lignes[0]).toBe(
      "Code contrat;Site client (Banque / Bureau / Commerce);Type de local;Fréquence & horaire;" +
        "Surface (m²);Coût équipe & produits;Forfait mensuel HT;Marge mensuelle;État contrat;" +
        "Équipe habituelle;Jours de passage;Cahier des charges & clés",
    );
    expect(lignes).toHaveLength(4);
    expect(lignes[1]).toContain(';420;215000;380000;165000;Contrat actif;;;"Accès badge');
    expect(texte.endsWith("\r\n")).toBe(false);
  });

  it.each([
    ["plain text", "Bureaux", "Bureaux"],
    ["a separator", "a;b", '"a;b"'],
    ["a double quote", 'dit "oui"', '"dit ""oui"""'],
    ["a line break", "l1\nl2", '"l1\nl2"'],
    ["CR LF", "l1\r\nl2", '"l1\r\nl2"'],
    ["a number", 12.5, "12.5"],
    ["a negative number is never marked", -4, "-4"],
    ["nothing", undefined, ""],
    ["null", null, ""],
    ["a formula", "=SOMME(A1:A9)", "'=SOMME(A1:A9)"],
    ["a plus", "+242 06 000", "'+242 06 000"],
    ["a minus", "-5", "'-5"],
    ["an at sign", "@cmd", "'@cmd"],
    ["a tab", "\tx", "'\tx"],
    ["a carriage return", "\rx", '"\'\rx"'],
    ["a leading apostrophe, kept through the way back", "'ok", "''ok"],
    ["a formula after a separator", "=1;2", '"\'=1;2"'],
    [
      "a list holding a formula",
      ['=HYPERLINK("http://x";"y")'],
      '"\'=HYPERLINK(""http://x"";""y"")"',
    ],
    ["a list holding a minus", ["-1", "2"], "'-1,2"],
    ["an object that reads as a formula", { toString: () => "@SUM(A1)" }, "'@SUM(A1)"],
    ["an object that cannot be read as text", { toString: "x" }, '"{""toString"":""x""}"'],
    ["a yes/no", true, "true"],
  ])("cell with %s", (_cas, valeur, attendu) => {
    expect(celluleCsv(valeur)).toBe(attendu);
  });

  it("names the file after the module and today's date", () => {
    expect(nomFichierCsv(MODULE_CONTRATS, MAINTENANT)).toBe("module1-29-11-2026.csv");
  });
});

describe("reading", () => {
  it.each([
    ["plain", "a;b;c", ";", ["a", "b", "c"]],
    ["quoted separator", '"a;b";c', ";", ["a;b", "c"]],
    ["doubled quotes", '"dit ""oui""";x', ";", ['dit "oui"', "x"]],
    ["quote in the middle opens a stretch", 'ab"c;d"e;f', ";", ["abc;de", "f"]],
    ["trimmed cells", "  a ; b  ", ";", ["a", "b"]],
    ["comma separator", "a,b", ",", ["a", "b"]],
    ["empty last cell", "a;", ";", ["a", ""]],
  ])("cells: %s", (_cas, ligne, sep, attendu) => {
    expect(analyserLigne(ligne, sep)).toEqual(attendu);
  });

  it("splits rows at line breaks outside quotes and drops blank rows", () => {
    expect(decouperLignes('a;b\r\n"l1\r\nl2";c\n\n   \r\nd;e')).toEqual([
      "a;b",
      '"l1\r\nl2";c',
      "d;e",
    ]);
  });

  it.each([
    ["1 250", 1250],
    ["12,5", 12.5],
    ["12.5", 12.5],
    ["", 0],
    ["abc", 0],
    ["-300", -300],
    ["1\u00a0250", 1250],
    ["1.250", 1.25],
  ])("number %j", (cellule, attendu) => {
    expect(lireNombreCsv(cellule)).toBe(attendu);
  });

  it.each([
    ["'=x", "=x"],
    ["''ok", "'ok"],
    ["'abc", "'abc"],
    ["'", "'"],
    ["'-5", "-5"],
    ["plain", "plain"],
  ])("apostrophe %j", (cellule, attendu) => {
    expect(retirerProtection(cellule)).toBe(attendu);
  });

  it.each([
    ["a protected tab", "'\t", ""],
    ["a protected tab before text", "'\tTab ", "Tab"],
    ["an apostrophe after a space stays", " '=x", "'=x"],
    ["a space after the protection", "'= x ", "= x"],
    ["a lone apostrophe", " ' ", "'"],
  ])("cell value: %s", (_cas, brute, attendu) => {
    expect(valeurCellule(brute)).toBe(attendu);
  });

  it("reads back what was written: values, quotes, line breaks and formula texts", () => {
    const planning = (equipe_habituelle: string, jours_passage: string) => ({
      equipe_habituelle,
      jours_passage,
    });
    const originaux: Valeurs[] = [
      {
        ...exemplesContrats[0]!,
        ...planning("Équipe A ; Banques", "Lun, Mer, Ven"),
        observations: 'ligne 1\nligne 2 ; « guillemets » "x"',
      },
      {
        ...exemplesContrats[1]!,
        ...planning("", "Sam"),
        site_client: '=HYPERLINK("http://x")',
        observations: "'a",
      },
      {
        ...exemplesContrats[2]!,
        ...planning("Équipe C", ""),
        site_client: "-Plateau",
        observations: "\tTab\t",
      },
    ];
    const relus = lire(ecrireCsv(MODULE_CONTRATS, originaux));
    expect(relus).toHaveLength(3);
    relus.forEach((r, i) => {
      for (const c of MODULE_CONTRATS.champs) {
        const v = originaux[i]![c.cle];
        expect(r[c.cle], c.cle).toEqual(typeof v === "string" ? v.trim() : v);
      }
      expect(r.est_exemple).toBe(false);
      expect(r.id).toBeUndefined();
    });
  });

  it("maps a comma header by key or full label, case ignored", () => {
    const [r] = lire("CODE CONTRAT,site_client\nC-1,Banque du Port");
    expect(r).toMatchObject({ code_contrat: "C-1", site_client: "Banque du Port" });
  });

  it("ignores short labels: the field stays absent and takes no automatic value", () => {
    const [r] = lire("Surface;Code contrat\n120;C-9");
    expect(r!.surface_m2).toBeUndefined();
    expect(r!.code_contrat).toBe("C-9");
  });

  it("leaves fields of a short row absent; automatic fields get their value", () => {
    const [r] = lire("site_client;surface_m2;code_contrat\nSite A");
    expect(r!.site_client).toBe("Site A");
    expect(r!.surface_m2).toBeUndefined();
    expect(r!.code_contrat).toMatch(/^CON-2026-\d{4}$/);
  });

  it("computes the invoice total from quantity and a spaced price", () => {
    const [r] = lire("quantite;prix_unitaire\n2;275 000", MODULE_FACTURES);
    expect(r!.montant_total).toBe(550000);
  });

  it("with no matching column still makes one record per row", () => {
    const lignes = lire("x;y\n1;2\n3;4");
    expect(lignes).toHaveLength(2);
    expect(lignes[0]!.code_contrat).toMatch(/^CON-/);
    expect(lignes[0]!.marge_unitaire).toBe(0);
  });

  it.each([
    ["only a header", "a;b"],
    ["nothing", ""],
    ["blank lines", "\r\n  \r\n"],
    ["BOM", BOM],
  ])("refuses %s", (_cas, texte) => {
    expect(lireCsv(MODULE_CONTRATS, texte, MAINTENANT)).toEqual({
      ok: false,
      message: MESSAGE_CSV_VIDE,
    });
  });

  it("drops the BOM before reading the header", () => {
    const [r] = lire(`${BOM}code_contrat;surface_m2\nC-2;12,5`);
    expect(r).toMatchObject({ code_contrat: "C-2", surface_m2: 12.5 });
  });
});

/** A small seeded generator, so a failing text can be found again. */
function aleatoire(graine: number): () => number {
  let etat = graine >>> 0;
  return () => {
    etat = (etat + 0x6d2b79f5) >>> 0;
    let t = etat;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const MORCEAUX = [
  ..."=+-@'\";,  aZ1é«",
  "\t",
  "\r",
  "\n",
  "\r\n",
  "\u00a0",
  "\u202f",
  "''",
  '""',
] as const;

function texteAuHasard(tirer: () => number): string {
  const longueur = Math.floor(tirer() * 9);
  let texte = "";
  for (let i = 0; i < longueur; i++) texte += MORCEAUX[Math.floor(tirer() * MORCEAUX.length)];
  return texte;
}

describe("export then import", () => {
  it("gives back every text value, trimmed, over generated texts", () => {
    const tirer = aleatoire(20261129);
    const champs = ["site_client", "frequence_creneau", "observations"] as const;
    for (let tour = 0; tour < 40; tour++) {
      const originaux: Valeurs[] = Array.from({ length: 25 }, (_, i) => {
        const v: Valeurs = { code_contrat: `C-${tour}-${i}` };
        for (const c of champs) v[c] = texteAuHasard(tirer);
        return v;
      });
      const relus = lire(ecrireCsv(MODULE_CONTRATS, originaux));
      expect(relus).toHaveLength(originaux.length);
      relus.forEach((r, i) => {
        for (const c of champs) {
          expect(r[c], JSON.stringify(originaux[i]![c])).toBe(String(originaux[i]![c]).trim());
        }
      });
    }
  });
});

describe("reading a long file in slices", () => {
  it.each([
    // rows, turns given to the page
    [0, 0],
    [1, 0],
    [500, 0],
    [501, 1],
    [1200, 2],
  ])("%i rows: the same records as one reading, after %i turns", async (n, tours) => {
    const texte =
      "code_contrat;site_client;surface_m2\n" +
      Array.from({ length: n }, (_, i) => `${i % 3 === 0 ? "" : `C-${i}`};Site ${i};${i}`).join(
        "\n",
      );
    const existants = [{ code_contrat: "CON-2026-0007" }];
    let pauses = 0;
    const r = await lireCsvParTranches(MODULE_CONTRATS, texte, MAINTENANT, existants, async () => {
      pauses++;
    });
    expect(r).toEqual(lireCsv(MODULE_CONTRATS, texte, MAINTENANT, existants));
    expect(r.ok ? r.lignes.length : r.message).toBe(n === 0 ? MESSAGE_CSV_VIDE : n);
    expect(pauses).toBe(tours);
  });
});
