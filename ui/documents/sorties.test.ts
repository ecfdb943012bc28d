import { readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { beforeAll, describe, expect, it } from "vitest";
import { MODULE_CONTRATS, MODULE_FACTURES } from "../modele/definitions";
import { TexteEnOctets, type PontHote } from "../platform/host";
import { stockageMemoire } from "../platform/stockage";
import { identiteParDefaut } from "../store/identite";
import {
  envoyerRecapitulatif,
  exporterDocument,
  exporterFicheVierge,
  MESSAGE_RECAPITULATIF,
  recapitulatifFiche,
} from "./actions";
import { base64EnOctets, texteEnBase64 } from "./base64";
import { composerFiche } from "./description";
import { definirLecteurPolices } from "./moteurPdf";
import {
  adresseWhatsApp,
  CLE_CONTACT_WHATSAPP,
  definirNumeroContactWhatsApp,
  enregistrerFichier,
  enregistrerFichierEnMorceaux,
  MESSAGE_WHATSAPP,
  nomDossierApplication,
  numeroContactWhatsApp,
  ouvrirWhatsApp,
  partagerFichier,
  type EnvironnementSorties,
} from "./sorties";

const POLICES = fileURLToPath(new URL("../../assets/public/polices", import.meta.url));
beforeAll(() =>
  definirLecteurPolices(async (nom) => new Uint8Array(readFileSync(join(POLICES, nom)))),
);

interface Appel {
  commande: string;
  args: Record<string, unknown>;
}

/** A recording environment: a host of the given kind, downloads and windows noted. */
function environnement(
  genre: PontHote["genre"],
  reponse: (a: Appel) => unknown = () => "C:\\Users\\a\\Documents\\KORVEL Lustrado\\x.pdf",
) {
  const appels: Appel[] = [];
  const telechargements: { nom: string; type: string; octets: Uint8Array }[] = [];
  const fenetres: string[] = [];
  const stockage = stockageMemoire();
  const env: EnvironnementSorties = {
    pont: () => ({
      genre,
      async invoquer<T>(commande: string, args: Record<string, unknown> = {}) {
        const appel = { commande, args };
        appels.push(appel);
        if (genre === "aucun") throw new Error("pas d'hôte");
        return reponse(appel) as T;
      },
    }),
    telecharger: (nom, type, octets) =>
      void telechargements.push({
        nom,
        type,
        octets: Array.isArray(octets) ? Buffer.concat(octets) : octets,
      }),
    ouvrirFenetre: (url) => void fenetres.push(url),
    stockage,
  };
  return { env, appels, telechargements, fenetres, stockage };
}

describe("application folder name", () => {
  it("drops accents and characters a folder should not carry", () => {
    expect(nomDossierApplication()).toBe("KORVEL Lustrado");
    expect(nomDossierApplication("  Société Élysée / 2026 ")).toBe("Societe Elysee  2026");
    expect(nomDossierApplication("éé///")).toBe("ee");
    expect(nomDossierApplication("///")).toBe("KORVEL");
  });
});

async function* depuis(morceaux: string[], echecApres = Number.POSITIVE_INFINITY) {
  for (const [i, m] of morceaux.entries()) {
    if (i >= echecApres) throw new Error("chiffrement impossible");
    yield new TextEncoder().encode(m);
  }
}

describe("save routine in pieces", () => {
  const PIECES = [texteEnBase64("abc"), texteEnBase64("def"), texteEnBase64("gé")];
  const enregistrer = (env: EnvironnementSorties, echecApres?: number) =>
    enregistrerFichierEnMorceaux(
      "s.json",
      "application/json",
      depuis(PIECES, echecApres),
      false,
      env,
    );

  it("host: begun, each piece appended in order, then finished; the path comes back", async () => {
    const { env, appels } = environnement("navigateur", (a) =>
      a.commande === "commencer_fichier_local"
        ? "j1"
        : a.commande === "terminer_fichier_local"
          ? "/d/KORVEL Lustrado/s.json"
          : null,
    );
    const r = await enregistrer(env);
    expect(appels).toEqual([
      {
        commande: "commencer_fichier_local",
        args: { dossierApp: "KORVEL Lustrado", nomFichier: "s.json" },
      },
      ...PIECES.map((piece) => ({
        commande: "ajouter_fichier_local",
        args: { jeton: "j1", contenuBase64: new TexteEnOctets(new TextEncoder().encode(piece)) },
      })),
      { commande: "terminer_fichier_local", args: { jeton: "j1", ouvrirApres: false } },
    ]);
    expect(r).toEqual({
      ok: true,
      chemin: "/d/KORVEL Lustrado/s.json",
      message: "Fichier enregistré dans : /d/KORVEL Lustrado/s.json",
    });
  });

  it.each([
    ["appending a piece", "ajouter_fichier_local"],
    ["finishing", "terminer_fichier_local"],
  ])("host failure while %s: the file is abandoned and the result is not ok", async (_c, refus) => {
    const { env, appels } = environnement("fenetre", (a) => {
      if (a.commande === refus) throw new Error("Disque plein");
      return a.commande === "commencer_fichier_local" ? "j2" : null;
    });
    const r = await enregistrer(env);
    expect(r).toEqual({ ok: false, message: "Échec d'enregistrement Windows : Disque plein" });
    expect(appels.at(-1)).toEqual({ commande: "abandonner_fichier_local", args: { jeton: "j2" } });
  });

  it("a failure of the pieces' source is thrown, after the host file is abandoned", async () => {
    const { env, appels } = environnement("fenetre", (a) =>
      a.commande === "commencer_fichier_local" ? "j3" : null,
    );
    await expect(enregistrer(env, 1)).rejects.toThrow("chiffrement impossible");
    expect(appels.map((a) => a.commande)).toEqual([
      "commencer_fichier_local",
      "ajouter_fichier_local",
      "abandonner_fichier_local",
    ]);
  });

  it("no host: one download of all the pieces' bytes", async () => {
    const { env, telechargements } = environnement("aucun");
    const r = await enregistrer(env);
    expect(r.ok).toBe(true);
    expect(telechargements).toHaveLength(1);
    expect(new TextDecoder().decode(telechargements[0]!.octets)).toBe("abcdefgé");
  });
});

describe("save routine", () => {
  it("desktop host: enregistrer_fichier_local with the folder, name, content and open flag", async () => {
    const { env, appels } = environnement(
      "fenetre",
      () => "/home/u/Documents/KORVEL Lustrado/a.pdf",
    );
    const r = await enregistrerFichier("a.pdf", "application/pdf", "QUJD", true, env);
    expect(appels).toEqual([
      {
        commande: "enregistrer_fichier_local",
        args: {
          dossierApp: "KORVEL Lustrado",
          nomFichier: "a.pdf",
          contenuBase64: "QUJD",
          ouvrirApres: true,
        },
      },
    ]);
    expect(r).toEqual({
      ok: true,
      chemin: "/home/u/Documents/KORVEL Lustrado/a.pdf",
      message: "Fichier enregistré dans : /home/u/Documents/KORVEL Lustrado/a.pdf",
    });
  });

  it("a host failure is a not-ok result with the host's text", async () => {
    const { env } = environnement("navigateur", () => {
      throw new Error("Caractère base64 invalide");
    });
    const r = await enregistrerFichier("a.pdf", "application/pdf", "-", false, env);
    expect(r).toEqual({
      ok: false,
      message: "Échec d'enregistrement Windows : Caractère base64 invalide",
    });
  });

  it("no host: a browser download of the decoded bytes", async () => {
    const { env, telechargements, appels } = environnement("aucun");
    const r = await enregistrerFichier("notes.csv", "text/csv", texteEnBase64("é;à\n"), false, env);
    expect(appels).toHaveLength(0);
    expect(r).toEqual({
      ok: true,
      chemin: "notes.csv",
      message: "Fichier « notes.csv » téléchargé.",
    });
    expect(telechargements[0]!.type).toBe("text/csv");
    expect(new TextDecoder().decode(telechargements[0]!.octets)).toBe("é;à\n");
  });

  it("a refused download reports the browser's error", async () => {
    const { env } = environnement("aucun");
    env.telecharger = () => {
      throw new Error("bloqué");
    };
    const r = await enregistrerFichier("x.pdf", "application/pdf", "QUJD", false, env);
    expect(r).toEqual({ ok: false, message: "Échec du téléchargement : bloqué" });
  });
});

describe("share routine", () => {
  it("saves without opening and reports the path, or the file name in a browser", async () => {
    const desktop = environnement("fenetre", () => "/D/KORVEL Lustrado/p.pdf");
    const r = await partagerFichier("p.pdf", "application/pdf", "QUJD", "P", desktop.env);
    expect(desktop.appels[0]!.args.ouvrirApres).toBe(false);
    expect(r.message).toBe("Fichier prêt à partager : /D/KORVEL Lustrado/p.pdf");
    const navigateur = environnement("aucun");
    const r2 = await partagerFichier("p.pdf", "application/pdf", "QUJD", "P", navigateur.env);
    expect(r2).toMatchObject({ ok: true, message: "Fichier prêt à partager : p.pdf" });
  });

  it("a failed save keeps the save routine's message", async () => {
    const { env } = environnement("fenetre", () => {
      throw new Error("disque plein");
    });
    const r = await partagerFichier("p.pdf", "application/pdf", "QUJD", "P", env);
    expect(r).toEqual({ ok: false, message: "Échec d'enregistrement Windows : disque plein" });
  });
});

describe("WhatsApp", () => {
  it("builds the click-to-chat address from the digits and the encoded message", () => {
    expect(adresseWhatsApp("Bonjour équipe & co", "+242 06 123-45-67", "")).toBe(
      "https://wa.me/242061234567?text=Bonjour%20%C3%A9quipe%20%26%20co",
    );
    expect(adresseWhatsApp("*gras*\n- a : b", undefined, "22500")).toBe(
      "https://wa.me/22500?text=*gras*%0A-%20a%20%3A%20b",
    );
  });

  it("a number made only of spaces and signs goes to the configured contact", () => {
    expect(adresseWhatsApp("x", " + - ( ) ", "242 05 000")).toBe("https://wa.me/24205000?text=x");
    expect(adresseWhatsApp("x", " + ", "")).toBe("https://wa.me/?text=x");
  });

  it("the contact number is a setting, empty by default", () => {
    const s = stockageMemoire();
    expect(numeroContactWhatsApp(s)).toBe("");
    definirNumeroContactWhatsApp("+242 06 000 00 01", s);
    expect(s.valeurs.get(CLE_CONTACT_WHATSAPP)).toBe("242060000001");
    expect(numeroContactWhatsApp(s)).toBe("242060000001");
    definirNumeroContactWhatsApp(" ", s);
    expect(numeroContactWhatsApp(s)).toBe("");
  });

  it("opens through the host; a refusal or no host falls back to a browser window", async () => {
    const desktop = environnement("fenetre", () => null);
    const r = await ouvrirWhatsApp("Salut", "0102", desktop.env);
    expect(desktop.appels).toEqual([
      { commande: "ouvrir_url_externe", args: { url: "https://wa.me/0102?text=Salut" } },
    ]);
    expect(desktop.fenetres).toEqual([]);
    expect(r).toEqual({
      ok: true,
      url: "https://wa.me/0102?text=Salut",
      message: MESSAGE_WHATSAPP,
    });

    const refus = environnement("fenetre", () => {
      throw new Error("refusé");
    });
    const r2 = await ouvrirWhatsApp("Salut", "0102", refus.env);
    expect(refus.fenetres).toEqual(["https://wa.me/0102?text=Salut"]);
    expect(r2.ok).toBe(true);

    const sans = environnement("aucun");
    await ouvrirWhatsApp("Salut", undefined, sans.env);
    expect(sans.appels).toEqual([]);
    expect(sans.fenetres).toEqual(["https://wa.me/?text=Salut"]);
  });
});

describe("record summary", () => {
  const identite = { ...identiteParDefaut(), nomOrganisme: "Lustrado SARL" };

  it("skips blank fields, writes amounts, ends with the last non-blank field", () => {
    const texte = recapitulatifFiche(
      MODULE_FACTURES,
      {
        numero_facture: "FAC-1",
        date_facture: " ",
        nom_client: "Banque du Plateau",
        quantite: 2,
        prix_unitaire: 150000,
        montant_total: 300000,
        montant_verse: "",
        statut: "Payée",
        observations: "",
      },
      identite,
    );
    expect(texte).toBe(
      [
        "*Lustrado SARL — Facture / Encaissement*",
        "- N° facture / devis : FAC-1",
        "- Société / Banque cliente : Banque du Plateau",
        "- Mois / Passages : 2",
        "- Tarif unitaire : 150\u00a0000 FCFA",
        "- Total facturé : 300\u00a0000 FCFA",
        "- État paiement : Payée",
      ].join("\n"),
    );
  });

  it("is sent to the configured contact with the workspace's message", async () => {
    const { env, fenetres, stockage } = environnement("aucun");
    stockage.ecrire(CLE_CONTACT_WHATSAPP, "24206");
    const r = await envoyerRecapitulatif(MODULE_CONTRATS, { code_contrat: "C1" }, identite, env);
    expect(r.message).toBe(MESSAGE_RECAPITULATIF);
    expect(fenetres[0]).toMatch(/^https:\/\/wa\.me\/24206\?text=\*Lustrado%20SARL/);
  });
});

describe("workspace export messages", () => {
  const identite = identiteParDefaut();

  it("a generated PDF is saved under a .pdf name with the orientation in the message", async () => {
    const { env, appels } = environnement("fenetre", (a) => `/D/${String(a.args.nomFichier)}`);
    const d = composerFiche(MODULE_CONTRATS, { id: "x" }, { identite, orientation: "portrait" });
    const r = await exporterDocument(d, "module1-portrait-1", false, env);
    expect(r.message).toBe(
      "Fichier enregistré dans : /D/module1-portrait-1.pdf (Portrait (A4 vertical))",
    );
    const octets = base64EnOctets(String(appels[0]!.args.contenuBase64));
    expect(new TextDecoder().decode(octets.subarray(0, 5))).toBe("%PDF-");
  });

  it("a generation error is reported and nothing is saved", async () => {
    const { env, appels } = environnement("fenetre");
    const d = composerFiche(
      MODULE_CONTRATS,
      { id: "x" },
      {
        identite: { ...identite, afficherLogo: true, logoDataUrl: "data:image/png;base64,AAAA" },
        orientation: "portrait",
      },
    );
    const r = await exporterDocument(d, "x.pdf", false, env);
    expect(r.ok).toBe(false);
    expect(r.message).toMatch(/^Erreur export PDF : ./);
    expect(appels).toHaveLength(0);
  });

  it("the blank form is exported at once under its own name", async () => {
    const { env, appels } = environnement("navigateur", (a) => `/D/${String(a.args.nomFichier)}`);
    const r = await exporterFicheVierge(MODULE_FACTURES, identite, "landscape", env);
    expect(appels[0]!.args).toMatchObject({
      nomFichier: "fiche-vierge-module4-landscape.pdf",
      ouvrirApres: false,
    });
    expect(r.message).toBe(
      "Fichier enregistré dans : /D/fiche-vierge-module4-landscape.pdf (Paysage (A4 horizontal))",
    );
  });
});
