// The Debian package built by `make package`: its files checked by Debian's own
// validators, then installed, upgraded and removed in a throw-away dpkg root
// with a user's data beside it, and its installed executable started from
// there (browser mode on 127.0.0.1, and the window under a virtual X server).
import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { adresseAnnoncee, portLibre, RACINE } from "../support/hote";
import { attendre, demarrerXvfb } from "../support/x11";

const ID = "com.korvel.lustrado";
const DOSSIER_PAQUET = join(RACINE, "build", "paquet");
const travail = mkdtempSync(join(tmpdir(), "korvel-paquet-"));
const extrait = join(travail, "extrait");
const controle = join(travail, "controle");
const racine = join(travail, "racine");
const maison = join(racine, "home", "gerante");
let paquet = "";

function executer(
  commande: string,
  args: string[],
  options: { env?: NodeJS.ProcessEnv; cwd?: string } = {},
) {
  const r = spawnSync(commande, args, { encoding: "utf8", ...options });
  if (r.error) throw r.error;
  return { code: r.status, sortie: r.stdout, erreurs: r.stderr };
}

function reussir(
  commande: string,
  args: string[],
  options: { env?: NodeJS.ProcessEnv; cwd?: string } = {},
) {
  const r = executer(commande, args, options);
  if (r.code !== 0)
    throw new Error(`${commande} ${args.join(" ")} (code ${r.code}) :\n${r.sortie}${r.erreurs}`);
  return r.sortie;
}

/** Fields of a control or desktop file (single-line values). */
function champs(texte: string, separateur: string): Map<string, string> {
  const m = new Map<string, string>();
  for (const ligne of texte.split("\n")) {
    const i = ligne.indexOf(separateur);
    if (i > 0 && !ligne.startsWith(" ")) m.set(ligne.slice(0, i).trim(), ligne.slice(i + 1).trim());
  }
  return m;
}

const controleDu = (deb: string) => champs(reussir("dpkg-deb", ["-f", deb]), ":");
const dpkg = (...args: string[]) =>
  executer("dpkg", [
    `--root=${racine}`,
    `--log=${join(travail, "dpkg.log")}`,
    "--force-not-root",
    ...args,
  ]);
const installe = (chemin: string) => join(racine, chemin);

// What a user has made by the time the package is upgraded or removed.
const DONNEES_UTILISATEUR: Record<string, string> = {
  ".local/share/korvel-lustrado/WebsiteData/IndexedDB/base.sqlite3": "registres de l'entreprise",
  "Documents/KORVEL Lustrado/Facture-2026-001.pdf": "%PDF-1.7 facture",
  "Documents/KORVEL Lustrado/sauvegarde.korvel": "sauvegarde chiffrée",
  ".local/share/KORVEL/com.korvel.lustrado/wifi_state.json": '{"actif":false}',
};

function verifierDonneesIntactes() {
  for (const [chemin, contenu] of Object.entries(DONNEES_UTILISATEUR)) {
    expect(readFileSync(join(maison, chemin), "utf8"), chemin).toBe(contenu);
  }
}

beforeAll(() => {
  const debs = existsSync(DOSSIER_PAQUET)
    ? readdirSync(DOSSIER_PAQUET).filter((f) => f.endsWith(".deb"))
    : [];
  if (debs.length !== 1)
    throw new Error(`un seul paquet attendu dans ${DOSSIER_PAQUET} (make package) : ${debs}`);
  paquet = join(DOSSIER_PAQUET, debs[0]);
  reussir("dpkg-deb", ["-x", paquet, extrait]);
  reussir("dpkg-deb", ["-e", paquet, controle]);
});

afterAll(() => {
  rmSync(travail, { recursive: true, force: true });
});

describe("package contents", () => {
  it("holds exactly the executable, the menu entry, the icons, the AppStream data and the Debian documents", () => {
    const fichiers = reussir("find", [extrait, "-type", "f", "-printf", "%P %m\n"])
      .trim()
      .split("\n")
      .sort();
    expect(fichiers).toEqual(
      [
        "usr/bin/korvel-lustrado 755",
        `usr/share/applications/${ID}.desktop 644`,
        "usr/share/doc/korvel-lustrado/changelog.gz 644",
        "usr/share/doc/korvel-lustrado/copyright 644",
        `usr/share/icons/hicolor/256x256/apps/${ID}.png 644`,
        `usr/share/icons/hicolor/512x512/apps/${ID}.png 644`,
        `usr/share/icons/hicolor/scalable/apps/${ID}.svg 644`,
        "usr/share/man/man1/korvel-lustrado.1.gz 644",
        `usr/share/metainfo/${ID}.metainfo.xml 644`,
      ].sort(),
    );
    // Files owned by root whoever built the package.
    expect(reussir("dpkg-deb", ["-c", paquet])).not.toMatch(/^\S+ (?!root\/root)/m);
    // No maintainer script: nothing runs at install, upgrade or removal.
    expect(readdirSync(controle).sort()).toEqual(["control", "md5sums"]);
  });

  it("draws the icons at their folder's size", () => {
    for (const taille of [256, 512]) {
      const png = join(extrait, `usr/share/icons/hicolor/${taille}x${taille}/apps/${ID}.png`);
      expect(reussir("identify", ["-format", "%m %wx%h", png])).toBe(`PNG ${taille}x${taille}`);
    }
    const svg = readFileSync(
      join(extrait, `usr/share/icons/hicolor/scalable/apps/${ID}.svg`),
      "utf8",
    );
    expect(svg).toMatch(/^<svg [^>]*viewBox="0 0 256 256"/);
  });

  it("has a menu entry that desktop-file-validate accepts, in French, Office and Finance", () => {
    const fichier = join(extrait, `usr/share/applications/${ID}.desktop`);
    const r = executer("desktop-file-validate", [fichier]);
    expect(r.sortie + r.erreurs).toBe("");
    expect(r.code).toBe(0);
    const entree = champs(readFileSync(fichier, "utf8"), "=");
    expect(entree.get("Type")).toBe("Application");
    expect(entree.get("Name")).toBe("KORVEL Lustrado");
    expect(entree.get("Comment")).toMatch(/factures et caisse, même sans Internet/);
    expect(entree.get("GenericName")).toBe("Gestion d'entreprise de nettoyage");
    expect(entree.get("Categories")?.split(";")).toEqual(
      expect.arrayContaining(["Office", "Finance"]),
    );
    expect(entree.get("Terminal")).toBe("false");
    // The command and the icon it names are the package's own.
    expect(existsSync(join(extrait, "usr/bin", entree.get("Exec") ?? "?"))).toBe(true);
    expect(entree.get("Icon")).toBe(ID);
    // The window is matched to its entry by WM class (checked against the real window below).
    expect(entree.get("StartupWMClass")).toBe(ID);
  });

  it("has AppStream data that appstreamcli validates, naming the entry and this version", () => {
    const fichier = join(extrait, `usr/share/metainfo/${ID}.metainfo.xml`);
    const r = executer("appstreamcli", [
      "validate",
      "--no-net",
      "--pedantic",
      "--no-color",
      fichier,
    ]);
    expect(r.code, r.sortie + r.erreurs).toBe(0);
    expect(r.sortie).toContain("Validation was successful");
    const xml = readFileSync(fichier, "utf8");
    expect(xml).toContain(`<id>${ID}</id>`);
    expect(xml).toContain(`<launchable type="desktop-id">${ID}.desktop</launchable>`);
    expect(xml).toContain(`<release version="${controleDu(paquet).get("Version")}"`);
  });

  it("depends on exactly the packages of the libraries the executable links", () => {
    const depend = (controleDu(paquet).get("Depends") ?? "")
      .split(",")
      .map((d) => d.trim().split(" ")[0]);
    expect(depend).toEqual(expect.arrayContaining(["libgtk-3-0", "libwebkit2gtk-4.1-0"]));
    // Independently: each NEEDED library of the ELF file, and the Debian package holding it.
    const elf = reussir("readelf", ["-d", join(extrait, "usr/bin/korvel-lustrado")]);
    const bibliotheques = [...elf.matchAll(/\(NEEDED\)\s+Shared library: \[(.+)\]/g)].map(
      (m) => m[1],
    );
    expect(bibliotheques.length).toBeGreaterThan(3);
    // Lines "libfoo1:amd64: /usr/lib/x86_64-linux-gnu/libfoo.so.1", one query for all.
    const lignes = reussir("dpkg-query", ["-S", ...bibliotheques.map((b) => `*/${b}`)]).split("\n");
    const fournisseurs = new Set<string>();
    for (const biblio of bibliotheques) {
      const ligne = lignes.find((l) => !l.startsWith("diversion") && l.endsWith(`/${biblio}`));
      expect(ligne, biblio).toBeDefined();
      fournisseurs.add((ligne ?? "").split(":")[0].split(",")[0].trim());
    }
    expect([...new Set(depend)].sort()).toEqual([...fournisseurs].sort());
  });

  it("passes lintian with no error and no warning", () => {
    const r = executer("lintian", ["--no-tag-display-limit", paquet]);
    const lignes = (r.sortie + r.erreurs).split("\n");
    expect(lignes.filter((l) => /^[EW]: /.test(l))).toEqual([]);
    expect(r.code).toBe(0);
  });
});

describe("package build refusals", () => {
  it.each([
    ["no executable", null, "l'exécutable"],
    ["an executable of another version", "KORVEL Lustrado 0.0.9", "la version du journal"],
  ])("stops on %s, in French, without writing a package", (_cas, version, message) => {
    const build = mkdtempSync(join(travail, "build-"));
    if (version !== null) {
      writeFileSync(join(build, "korvel-lustrado"), `#!/bin/sh\necho "${version}"\n`, {
        mode: 0o755,
      });
    }
    const sortie = join(travail, "sortie-refus");
    const r = executer("bash", [join(RACINE, "packaging/construire-paquet.sh"), build, sortie]);
    expect(r.code).toBe(1);
    expect(r.erreurs).toMatch(new RegExp(`^Paquet : ${message}`));
    expect(existsSync(sortie)).toBe(false);
  });
});

describe("installed in a throw-away root", () => {
  beforeAll(() => {
    for (const d of ["info", "updates", "triggers"])
      mkdirSync(join(racine, "var/lib/dpkg", d), { recursive: true });
    writeFileSync(join(racine, "var/lib/dpkg/available"), "");
    // The root knows the dependencies as this system has them installed, so
    // dpkg checks the versions the package asks for instead of forcing.
    const depend = (controleDu(paquet).get("Depends") ?? "")
      .split(",")
      .map((d) => d.trim().split(" ")[0]);
    writeFileSync(join(racine, "var/lib/dpkg/status"), reussir("dpkg-query", ["-s", ...depend]));
    for (const [chemin, contenu] of Object.entries(DONNEES_UTILISATEUR)) {
      mkdirSync(join(maison, chemin, ".."), { recursive: true });
      writeFileSync(join(maison, chemin), contenu);
    }
  });

  it("installs with its dependencies satisfied, and its files are where the menu looks", () => {
    const r = dpkg("--install", paquet);
    expect(r.code, r.sortie + r.erreurs).toBe(0);
    expect(r.erreurs).not.toMatch(/dependency problems/);
    expect(dpkg("--status", "korvel-lustrado").sortie).toMatch(/^Status: install ok installed$/m);
    for (const f of [
      "usr/bin/korvel-lustrado",
      `usr/share/applications/${ID}.desktop`,
      `usr/share/icons/hicolor/512x512/apps/${ID}.png`,
    ]) {
      expect(existsSync(installe(f)), f).toBe(true);
    }
    verifierDonneesIntactes();
  });

  it("runs from any folder, reports its version and serves only its embedded interface", async () => {
    const executable = installe("usr/bin/korvel-lustrado");
    // A working folder with a "dist" beside it, as in a source checkout: never read.
    const ailleurs = join(travail, "ailleurs");
    mkdirSync(join(ailleurs, "dist"), { recursive: true });
    mkdirSync(join(ailleurs, "build"), { recursive: true });
    writeFileSync(join(ailleurs, "dist", "piege.js"), "piege");
    writeFileSync(join(ailleurs, "dist", "index.html"), "<html>piege</html>");
    const env = {
      ...process.env,
      HOME: maison,
      USERPROFILE: maison,
      XDG_DATA_HOME: join(maison, ".local/share"),
    };

    const version = controleDu(paquet).get("Version");
    expect(reussir(executable, ["--version"], { cwd: join(ailleurs, "build") }).trim()).toBe(
      `KORVEL Lustrado ${version}`,
    );

    const port = await portLibre();
    const hote = spawn(executable, ["--navigateur", "--port", String(port)], {
      cwd: join(ailleurs, "build"),
      env,
      stdio: ["ignore", "pipe", "pipe"],
    });
    try {
      const adresse = await adresseAnnoncee(hote, 15_000);
      expect(adresse).toMatch(new RegExp(`^http://127\\.0\\.0\\.1:${port}/#secret=[0-9a-f]{32}$`));
      const base = `http://127.0.0.1:${port}`;
      const page = await fetch(base + "/");
      expect(page.status).toBe(200);
      const html = await page.text();
      expect(html).toContain('<div id="root"></div>');
      expect(html).not.toContain("piege");
      const script = /src="\.\/(assets\/index-[^"]+\.js)"/.exec(html)?.[1];
      expect(script).toBeDefined();
      const js = await fetch(`${base}/${script}`);
      expect(js.status).toBe(200);
      expect(js.headers.get("content-type")).toBe("application/javascript; charset=utf-8");
      expect((await js.arrayBuffer()).byteLength).toBeGreaterThan(10_000);
      expect((await fetch(base + "/piege.js")).status).toBe(404);
      expect((await fetch(base + "/medias/logos/logo-lustrado-256.png")).status).toBe(200);
    } finally {
      await arreter(hote);
    }
    verifierDonneesIntactes();
  });

  it("opens its window with the WM class its menu entry names", async () => {
    const { processus: xvfb, affichage } = await demarrerXvfb("1280x800x24");
    const donneesFenetre = mkdtempSync(join(travail, "fenetre-"));
    let fenetre: ChildProcess | undefined;
    try {
      const x11 = (commande: string, args: string[]) =>
        executer(commande, args, { env: { ...process.env, DISPLAY: affichage } });
      fenetre = spawn(installe("usr/bin/korvel-lustrado"), [], {
        cwd: travail,
        env: {
          ...process.env,
          DISPLAY: affichage,
          HOME: donneesFenetre,
          XDG_DATA_HOME: donneesFenetre,
        },
        stdio: ["ignore", "ignore", "pipe"],
      });
      const classe = await attendre(() => {
        for (const ligne of x11("xwininfo", ["-root", "-tree"]).sortie.split("\n")) {
          const m = /^\s*(0x[0-9a-f]+) "KORVEL Lustrado"/.exec(ligne);
          if (!m || !x11("xwininfo", ["-id", m[1]]).sortie.includes("IsViewable")) continue;
          return x11("xprop", ["-id", m[1], "WM_CLASS"]).sortie.trim();
        }
        return undefined;
      }, 30_000);
      const entree = champs(
        readFileSync(installe(`usr/share/applications/${ID}.desktop`), "utf8"),
        "=",
      );
      expect(classe).toBe(`WM_CLASS(STRING) = "${ID}", "${entree.get("StartupWMClass")}"`);
    } finally {
      if (fenetre) await arreter(fenetre);
      await arreter(xvfb);
    }
  });

  it("upgrades to a newer version without touching the user's data", () => {
    // The same package under the next version number.
    const arbre = join(travail, "suivant");
    reussir("dpkg-deb", ["-R", paquet, arbre]);
    const fichierControle = join(arbre, "DEBIAN", "control");
    writeFileSync(
      fichierControle,
      readFileSync(fichierControle, "utf8").replace(/^Version: .*$/m, "Version: 99.0.0"),
    );
    const suivant = join(travail, "korvel-lustrado_99.0.0.deb");
    reussir("dpkg-deb", ["--root-owner-group", "-Zgzip", "-z1", "--build", arbre, suivant]);

    const r = dpkg("--install", suivant);
    expect(r.code, r.sortie + r.erreurs).toBe(0);
    expect(r.sortie).toMatch(/Unpacking korvel-lustrado \(99\.0\.0\) over \(/);
    expect(dpkg("--status", "korvel-lustrado").sortie).toMatch(/^Version: 99\.0\.0$/m);
    expect(existsSync(installe("usr/bin/korvel-lustrado"))).toBe(true);
    verifierDonneesIntactes();
  });

  it("removes and purges every file of its own and nothing of the user's", () => {
    expect(dpkg("--remove", "korvel-lustrado").code).toBe(0);
    verifierDonneesIntactes();
    expect(dpkg("--purge", "korvel-lustrado").code).toBe(0);
    verifierDonneesIntactes();
    expect(dpkg("--status", "korvel-lustrado").code).not.toBe(0);
    expect(existsSync(installe("usr/bin/korvel-lustrado"))).toBe(false);
    expect(existsSync(installe(`usr/share/applications/${ID}.desktop`))).toBe(false);
    expect(existsSync(installe("usr/share/icons/hicolor"))).toBe(false);
    expect(existsSync(installe("usr/share/doc/korvel-lustrado"))).toBe(false);
  });
});

async function arreter(processus: ChildProcess) {
  if (processus.exitCode !== null || processus.signalCode !== null) return;
  const fin = new Promise((ok) => processus.once("exit", ok));
  processus.kill("SIGTERM");
  await fin;
}
