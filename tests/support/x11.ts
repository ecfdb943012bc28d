// A virtual X server for window tests, and a poll for what appears on it.
import { spawn, type ChildProcess } from "node:child_process";

/** Starts Xvfb on a free display; resolves with the process and ":N". */
export function demarrerXvfb(
  ecran = "1400x1000x24",
): Promise<{ processus: ChildProcess; affichage: string }> {
  return new Promise((ok, ko) => {
    const processus = spawn(
      "Xvfb",
      ["-displayfd", "3", "-screen", "0", ecran, "-nolisten", "tcp"],
      {
        stdio: ["ignore", "ignore", "pipe", "pipe"],
      },
    );
    let numero = "";
    const delai = setTimeout(() => ko(new Error("Xvfb ne démarre pas")), 15_000);
    (processus.stdio[3] as NodeJS.ReadableStream).on("data", (d) => {
      numero += String(d);
      if (numero.includes("\n")) {
        clearTimeout(delai);
        ok({ processus, affichage: ":" + numero.trim() });
      }
    });
    processus.once("error", ko);
  });
}

/** Calls `essai` every 100 ms until it gives a value, for at most `ms`. */
export async function attendre<T>(essai: () => T | undefined, ms = 20_000): Promise<T> {
  const fin = Date.now() + ms;
  for (;;) {
    const r = essai();
    if (r !== undefined) return r;
    if (Date.now() > fin) throw new Error("délai dépassé");
    await new Promise((ok) => setTimeout(ok, 100));
  }
}
