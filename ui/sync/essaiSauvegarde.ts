// Test support: a backup file read by Node's own crypto module (PBKDF2 and
// AES-256-GCM from OpenSSL), not by the code that wrote it.
import { createDecipheriv, pbkdf2Sync } from "node:crypto";

export interface FichierLu {
  iterations: number;
  sel: number[];
  iv: number[];
  donnees: number[];
}

/** The plain text of a backup file object, decrypted with its passphrase. */
export function dechiffrerAvecNode(f: FichierLu, phrase: string): string {
  const cle = pbkdf2Sync(
    Buffer.from(phrase, "utf8"),
    Buffer.from(f.sel),
    f.iterations,
    32,
    "sha256",
  );
  const donnees = Buffer.from(f.donnees);
  const dechiffreur = createDecipheriv("aes-256-gcm", cle, Buffer.from(f.iv));
  dechiffreur.setAuthTag(donnees.subarray(donnees.length - 16));
  return Buffer.concat([
    dechiffreur.update(donnees.subarray(0, donnees.length - 16)),
    dechiffreur.final(),
  ]).toString("utf8");
}
