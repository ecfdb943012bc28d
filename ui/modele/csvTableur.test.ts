// An independent reader of the CSV files: LibreOffice Calc (headless) opens an
// exported file, saves it as .xlsx, and writes that workbook back to CSV, which
// is then imported. Values, accents, line breaks and formula-like texts must
// come back as they left.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { ecrireCsv, lireCsv } from "./csv";
import { MODULE_CONTRATS } from "./definitions";
import { valeursCalculees, type Valeurs } from "./modele";

const SOFFICE = ["/usr/bin/soffice", "/usr/bin/libreoffice"].find((c) => existsSync(c));

/** Semicolon, double quote, UTF-8, from line 1, French locale. */
const FILTRE = "59,34,76,1,,1036";

describe.skipIf(!SOFFICE)("CSV through LibreOffice Calc", () => {
  it("comes back from .xlsx with the same values", () => {
    const dossier = mkdtempSync(join(tmpdir(), "csv-tableur-"));
    try {
      const enregistrements: Valeurs[] = MODULE_CONTRATS.exemples.map((e) =>
        valeursCalculees(MODULE_CONTRATS, e),
      );
      enregistrements.push(
        valeursCalculees(MODULE_CONTRATS, {
          code_contrat: "CTR-ÉTÉ-004",
          site_client: '=HYPERLINK("http://exemple.invalid";"clic")',
          type_local: "Clinique / Cabinet",
          frequence_creneau: "3 passages / semaine",
          surface_m2: 1250,
          cout_revient: 12.5,
          prix_unitaire: 300000,
          statut: "À renouveler",
          observations: 'Clés « bureau » ; code "1234"\nDeuxième ligne — accès côté cour\n-fin',
        }),
        valeursCalculees(MODULE_CONTRATS, {
          code_contrat: "+242 06",
          site_client: "@accueil",
          surface_m2: 0,
          cout_revient: 0,
          prix_unitaire: 0,
          observations: "'déjà une apostrophe",
        }),
      );
      const csv = join(dossier, "module1.csv");
      writeFileSync(csv, ecrireCsv(MODULE_CONTRATS, enregistrements), "utf8");
      const profil = `-env:UserInstallation=file://${join(dossier, "profil")}`;
      const lancer = (args: string[]) =>
        execFileSync(SOFFICE!, [profil, "--headless", ...args], {
          cwd: dossier,
          stdio: "pipe",
          timeout: 120_000,
          env: { ...process.env, HOME: dossier },
        });
      lancer([
        `--infilter=CSV:${FILTRE},true,false`,
        "--convert-to",
        "xlsx",
        "--outdir",
        join(dossier, "xlsx"),
        csv,
      ]);
      const classeur = join(dossier, "xlsx", "module1.xlsx");
      expect(readFileSync(classeur).subarray(0, 2).toString("latin1")).toBe("PK");
      lancer([
        "--convert-to",
        `csv:Text - txt - csv (StarCalc):${FILTRE},false,true`,
        "--outdir",
        join(dossier, "retour"),
        classeur,
      ]);
      const retour = readFileSync(join(dossier, "retour", "module1.csv"), "utf8");

      const lu = lireCsv(MODULE_CONTRATS, retour, new Date(2026, 10, 29));
      if (!lu.ok) throw new Error(lu.message);
      expect(lu.lignes).toHaveLength(enregistrements.length);
      lu.lignes.forEach((ligne, i) => {
        for (const champ of MODULE_CONTRATS.champs) {
          const attendu = enregistrements[i]![champ.cle];
          expect(ligne[champ.cle] ?? "", `${i} ${champ.cle}`).toEqual(attendu ?? "");
        }
      });
    } finally {
      rmSync(dossier, { recursive: true, force: true });
    }
  }, 240_000);
});
