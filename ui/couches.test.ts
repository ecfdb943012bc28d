// Every import in ui/ points down: a folder may import its own files and the
// folders below it, never one above. The order here is the order of the layers.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { describe, expect, it } from "vitest";

export const COUCHES = [
  "outils", // checks on values read as JSON, knowing nothing of the application
  "platform", // host bridge, crypto, storage, clock
  "modele", // module model, the five definitions, formats, dates
  "store", // database, record store, journal, identity
  "contexte", // what the shell offers the screens below it
  "documents", // A4 documents, alignment, outputs, viewer
  "access", // accounts, lock, rights, collaborators, QR code
  "espace", // the module workspace
  "sync", // backup, sync packages, conflicts
  "team", // principal coordination and the secondary client
  "training", // training, certificates, help
  "shell", // the application root and its screens
] as const;

const RACINE = resolve(__dirname);

function fichiers(dossier: string): string[] {
  return readdirSync(dossier).flatMap((nom) => {
    const chemin = join(dossier, nom);
    if (statSync(chemin).isDirectory()) return fichiers(chemin);
    return /\.tsx?$/.test(nom) ? [chemin] : [];
  });
}

function couche(chemin: string): number | "racine" {
  const rel = relative(RACINE, chemin).split(sep);
  if (rel.length === 1) return "racine";
  const rang = COUCHES.indexOf(rel[0] as (typeof COUCHES)[number]);
  return rang;
}

export function importsRelatifs(source: string): string[] {
  const motif =
    /(?:import|export)\s[^;]*?from\s+["'](\.{1,2}\/[^"']+)["']|import\(\s*["'](\.{1,2}\/[^"']+)["']\s*\)/g;
  const trouves: string[] = [];
  for (const m of source.matchAll(motif)) trouves.push((m[1] ?? m[2]) as string);
  return trouves;
}

describe("layers of the interface", () => {
  it("knows every folder of ui/", () => {
    const dossiers = readdirSync(RACINE).filter((n) => statSync(join(RACINE, n)).isDirectory());
    for (const d of dossiers)
      expect(COUCHES, `folder ui/${d} has no place in the layers`).toContain(d);
  });

  it("finds static and dynamic relative imports", () => {
    expect(
      importsRelatifs(
        `import { a } from "../x/y";\nimport type {\n B,\n} from './z';\nconst m = await import("../p/q");`,
      ),
    ).toEqual(["../x/y", "./z", "../p/q"]);
  });

  it("has every import pointing to the same layer or one below", () => {
    const fautes: string[] = [];
    for (const fichier of fichiers(RACINE)) {
      if (/\.test\.tsx?$/.test(fichier)) continue;
      const ici = couche(fichier);
      if (ici === "racine") continue;
      for (const cible of importsRelatifs(readFileSync(fichier, "utf8"))) {
        const la = couche(resolve(dirname(fichier), cible));
        if (la === "racine" || la > ici) fautes.push(`${relative(RACINE, fichier)} → ${cible}`);
      }
    }
    expect(fautes).toEqual([]);
  });
});
