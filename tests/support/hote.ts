// Starts the real host in browser mode for end-to-end tests, and Debian's
// Chromium through playwright-core. Everything stays on 127.0.0.1.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser } from "playwright-core";

export const RACINE = fileURLToPath(new URL("../..", import.meta.url));
export const EXECUTABLE = join(RACINE, "build", "korvel-lustrado");

export function portLibre(): Promise<number> {
  return new Promise((ok, ko) => {
    const serveur = createServer();
    serveur.once("error", ko);
    serveur.listen(0, "127.0.0.1", () => {
      const adresse = serveur.address();
      const port = typeof adresse === "object" && adresse ? adresse.port : 0;
      serveur.close(() => ok(port));
    });
  });
}

export interface HoteLance {
  adresse: string;
  port: number;
  secret: string;
  profil: string;
  processus: ChildProcess;
  arreter(): Promise<void>;
  /** Stops the process as a user quitting would (SIGTERM); the profile stays for a restart. */
  fermer(): Promise<void>;
  /** Ends the process with SIGKILL, as a crash or a power cut would; the profile stays. */
  tuer(): Promise<void>;
}

/** The "http://…" line a host started in browser mode prints first. */
export function adresseAnnoncee(processus: ChildProcess, ms = 10_000): Promise<string> {
  let erreurs = "";
  processus.stderr?.on("data", (d) => (erreurs += String(d)));
  return new Promise<string>((ok, ko) => {
    let sortie = "";
    const delai = setTimeout(
      () => ko(new Error("l'hôte n'a pas donné son adresse : " + erreurs)),
      ms,
    );
    processus.stdout?.on("data", (d) => {
      sortie += String(d);
      const ligne = sortie.split("\n").find((l) => l.startsWith("http://"));
      if (ligne) {
        clearTimeout(delai);
        ok(ligne.trim());
      }
    });
    processus.once("exit", (code) => {
      clearTimeout(delai);
      ko(new Error(`l'hôte s'est arrêté (code ${code}) : ${erreurs}`));
    });
  });
}

/** Starts `korvel-lustrado --navigateur` with a fresh profile folder, or the one given (a restart). */
export async function demarrerHote(
  options: { port?: number; env?: Record<string, string>; profil?: string } = {},
): Promise<HoteLance> {
  const port = options.port ?? (await portLibre());
  const profil = options.profil ?? mkdtempSync(join(tmpdir(), "korvel-e2e-"));
  // The phones of the tests reach the team server as equipe.test (Chromium maps it to 127.0.0.1).
  const arguments_ = ["--navigateur", "--port", String(port), "--essai-nom-hote", "equipe.test"];
  const processus = spawn(EXECUTABLE, arguments_, {
    env: { ...process.env, USERPROFILE: profil, HOME: profil, ...options.env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  const adresse = await adresseAnnoncee(processus);
  const secret = adresse.split("#secret=")[1] ?? "";
  const finir = async (signal: NodeJS.Signals) => {
    if (processus.exitCode !== null || processus.signalCode !== null) return;
    const fin = new Promise((ok) => processus.once("exit", ok));
    processus.kill(signal);
    await fin;
  };
  return {
    adresse,
    port,
    secret,
    profil,
    processus,
    async arreter() {
      await finir("SIGTERM");
      rmSync(profil, { recursive: true, force: true });
    },
    fermer: () => finir("SIGTERM"),
    tuer: () => finir("SIGKILL"),
  };
}

/** Debian's Chromium, headless, with nothing that reaches the network. */
export function lancerChromium(argumentsEnPlus: string[] = []): Promise<Browser> {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-default-apps",
      "--disable-dev-shm-usage",
      ...argumentsEnPlus,
    ],
  });
}

export const TELEPHONE = { width: 390, height: 844 };
export const BUREAU = { width: 1280, height: 800 };

/** Calls a host command the way the page does in browser mode; JSON-text results are parsed. */
export async function commandeHote<T = unknown>(
  hote: HoteLance,
  nom: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const r = await fetch(`http://127.0.0.1:${hote.port}/__hote/invoquer`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Korvel-Secret": hote.secret },
    body: JSON.stringify({ commande: nom, args }),
  });
  const corps = (await r.json()) as { ok: boolean; resultat?: unknown; erreur?: string };
  if (!corps.ok) throw new Error(corps.erreur);
  return (typeof corps.resultat === "string" ? JSON.parse(corps.resultat) : corps.resultat) as T;
}
