// Certificates and diplomas generated as the application does and read back
// with Poppler; their save goes through the output routine.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { definirLecteurPolices } from "../documents/moteurPdf";
import type { EnvironnementSorties } from "../documents/sorties";
import type { PontHote } from "../platform/host";
import {
  definirLecteurImages,
  enonceDialogue,
  enoncePdf,
  genererTitreBase64,
  nomFichierTitre,
  telechargerTitre,
  TITRE_CERTIFICAT,
  TITRE_DIPLOME,
  type DemandeTitre,
} from "./titres";

const RACINE = fileURLToPath(new URL("../..", import.meta.url));
const PUBLIC = join(RACINE, "assets/public");
// Set KORVEL_ECRANS to a folder to keep the PDFs and their renderings there.
const ECRANS = process.env.KORVEL_ECRANS;

// Generating a PDF takes seconds on a busy machine.
const LONG = 120_000;

const certificat: DemandeTitre = {
  typeTitre: "certificat",
  apprenant: "Awa Ngoma-Bissila",
  moduleNom: "Contrats, sites pros et barèmes d'entretien",
  note: 16,
  dateReussite: "29/11/2026",
  dateDelivrance: "29/11/2026",
  reference: "CERT-LUS-MODULE1-4321",
};
const diplome: DemandeTitre = {
  typeTitre: "diplome",
  apprenant: "Awa Ngoma-Bissila",
  dateReussite: "03/12/2026",
  dateDelivrance: "03/12/2026",
  reference: "DIPL-LUS-9876",
};

let dossier = "";
beforeAll(() => {
  dossier = mkdtempSync(join(tmpdir(), "korvel-titres-"));
  if (ECRANS) mkdirSync(ECRANS, { recursive: true });
  definirLecteurPolices(async (nom) => new Uint8Array(readFileSync(join(PUBLIC, "polices", nom))));
  definirLecteurImages(async (fichier) => new Uint8Array(readFileSync(join(PUBLIC, fichier))));
});
afterAll(() => rmSync(dossier, { recursive: true, force: true }));

const outil = (commande: string, ...args: string[]) =>
  execFileSync(commande, args, { encoding: "utf8" });

async function ecrire(d: DemandeTitre): Promise<string> {
  const chemin = join(dossier, nomFichierTitre(d));
  const octets = Buffer.from(await genererTitreBase64(d), "base64");
  writeFileSync(chemin, octets);
  if (ECRANS) {
    writeFileSync(join(ECRANS, nomFichierTitre(d)), octets);
    outil("pdftoppm", "-png", "-r", "80", chemin, join(ECRANS, d.typeTitre));
  }
  return chemin;
}

/** Lines of the text layer, spaces squeezed. */
const lignes = (chemin: string) =>
  outil("pdftotext", chemin, "-")
    .split("\n")
    .map((l) => l.replace(/\s+/g, " ").trim())
    .filter((l) => l !== "");

describe("titles read back with Poppler", () => {
  it.each([
    [certificat, TITRE_CERTIFICAT, "Module validé"],
    [diplome, TITRE_DIPLOME, "Parcours validé"],
  ])(
    "%#: one A4 page with the name, title, reference and three images",
    async (d, titre, rubrique) => {
      const chemin = await ecrire(d);
      const infos = outil("pdfinfo", chemin);
      expect(infos).toMatch(/^Pages:\s+1$/m);
      expect(infos).toMatch(/^Page size:\s+595\.2\d* x 841\.8\d* pts \(A4\)/m);

      const texte = lignes(chemin);
      const tout = texte.join(" ");
      expect(texte).toContain(titre);
      expect(texte).toContain("Décerné à");
      // the learner's name on its own line, and inside the statement
      expect(texte).toContain(d.apprenant);
      expect(tout).toContain(enoncePdf(d));
      expect(tout).toContain(`Réf. : ${d.reference}`);
      expect(tout).toContain(`Réf. ${d.reference} · Page 1 / 1`);
      expect(tout).toContain(`Réussite : ${d.dateReussite}`);
      expect(tout).toContain(`Délivré le : ${d.dateDelivrance}`);
      expect(tout).toContain(`Fait à Brazzaville, le ${d.dateDelivrance}`);
      expect(tout).toContain("POUR KORVEL");
      expect(tout).toContain(rubrique);
      expect(tout).toContain("WhatsApp officiel : +242 06 512 48 37");

      const images = outil("pdfimages", "-list", chemin)
        .split("\n")
        .slice(2)
        .filter((l) => /^\s*\d+\s+\d+\s+image\b/.test(l));
      expect(images.map((l) => l.trim().split(/\s+/).slice(3, 5).join("x")).sort()).toEqual(
        ["292x147", "440x442", "460x356"].sort(),
      );
    },
    LONG,
  );

  it(
    "prints the best score and the module on a certificate",
    async () => {
      const tout = lignes(await ecrire({ ...certificat, note: 20 })).join(" ");
      expect(tout).toContain(`${certificat.moduleNom} — Note 20/20`);
      expect(tout).toContain("avec la note vérifiée de 20/20 (seuil requis : 14/20)");
    },
    LONG,
  );
});

describe("statements", () => {
  it.each([
    [
      certificat,
      "KORVEL certifie que Awa Ngoma-Bissila a réussi le module « Contrats, sites pros et barèmes d'entretien » de KORVEL Lustrado avec la note vérifiée de 16/20.",
      "Certificat-KORVEL-CERT-LUS-MODULE1-4321.pdf",
    ],
    [
      diplome,
      "KORVEL certifie que Awa Ngoma-Bissila a réussi l'intégralité des 5 modules de formation à l'utilisation de KORVEL Lustrado.",
      "Diplome-KORVEL-DIPL-LUS-9876.pdf",
    ],
  ])("%#", (d, dialogue, fichier) => {
    expect(enonceDialogue(d)).toBe(dialogue);
    expect(nomFichierTitre(d)).toBe(fichier);
  });

  it("diploma statement names the version", () => {
    expect(enoncePdf(diplome)).toBe(
      "KORVEL certifie que Awa Ngoma-Bissila a complété et réussi avec succès l'ensemble des 5 modules de la formation officielle à l'utilisation de l'application métier KORVEL Lustrado (v1.0.1).",
    );
  });
});

describe("saving a title", () => {
  function environnement(pont: PontHote) {
    const telecharges: { nom: string; type: string; taille: number }[] = [];
    const env: EnvironnementSorties = {
      pont: () => pont,
      telecharger: (nom, type, octets) => telecharges.push({ nom, type, taille: octets.length }),
      ouvrirFenetre: () => undefined,
      stockage: { lire: () => null, ecrire: () => undefined, effacer: () => undefined },
    };
    return { env, telecharges };
  }

  it(
    "downloads the PDF under its name in a plain browser",
    async () => {
      const { env, telecharges } = environnement({
        genre: "aucun",
        invoquer: () => Promise.reject(new Error("aucun hôte")),
      } as unknown as PontHote);
      const r = await telechargerTitre(certificat, env);
      expect(r).toMatchObject({ ok: true, chemin: "Certificat-KORVEL-CERT-LUS-MODULE1-4321.pdf" });
      expect(telecharges).toEqual([
        expect.objectContaining({ nom: r.chemin, type: "application/pdf" }),
      ]);
    },
    LONG,
  );

  it(
    "asks the host to save without opening",
    async () => {
      const appels: Record<string, unknown>[] = [];
      const { env } = environnement({
        genre: "navigateur",
        invoquer: (commande: string, args: Record<string, unknown>) => {
          appels.push({ commande, ...args });
          return Promise.resolve(`/profil/Documents/KORVEL Lustrado/${String(args.nomFichier)}`);
        },
      } as unknown as PontHote);
      const r = await telechargerTitre(diplome, env);
      expect(r.message).toBe(
        "Fichier enregistré dans : /profil/Documents/KORVEL Lustrado/Diplome-KORVEL-DIPL-LUS-9876.pdf",
      );
      expect(appels[0]).toMatchObject({
        commande: "enregistrer_fichier_local",
        nomFichier: "Diplome-KORVEL-DIPL-LUS-9876.pdf",
        ouvrirApres: false,
      });
    },
    LONG,
  );

  it(
    "reports a missing image as a failure, and reads it again next time",
    async () => {
      const { env } = environnement({ genre: "aucun" } as unknown as PontHote);
      definirLecteurImages(() => Promise.reject(new Error("Image introuvable : x.png")));
      const r = await telechargerTitre(certificat, env);
      expect(r).toEqual({
        ok: false,
        message: "Échec de génération du titre PDF : Image introuvable : x.png",
      });
      definirLecteurImages(async (fichier) => new Uint8Array(readFileSync(join(PUBLIC, fichier))));
      expect((await telechargerTitre(certificat, env)).ok).toBe(true);
    },
    LONG,
  );
});
