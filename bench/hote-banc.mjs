// A stand-in for the host's file-in-pieces commands, for the benchmarks that
// hand a file to the host as the settings screen does.
import { randomBytes, randomUUID } from "node:crypto";
import {
  closeSync,
  fsyncSync,
  mkdtempSync,
  openSync,
  renameSync,
  rmSync,
  statSync,
  unlinkSync,
  writeSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

/**
 * A stand-in for the host's file-in-pieces commands, doing what the host
 * does with each piece: the secret checked, the JSON body parsed, the base64
 * decoded, the bytes appended to a temporary file and synced; the file moved
 * into place once whole (sizes kept in `ecrits`, files then removed).
 */
export function hoteDeFichiers() {
  const secret = randomBytes(16).toString("hex");
  const dossier = mkdtempSync(join(tmpdir(), "banc-hote-"));
  const ouverts = new Map();
  const ecrits = [];
  const executer = ({ commande, args }) => {
    const f = ouverts.get(args.jeton);
    switch (commande) {
      case "commencer_fichier_local": {
        const jeton = randomUUID();
        const chemin = join(dossier, `${jeton}.json`);
        ouverts.set(jeton, { chemin, fd: openSync(`${chemin}.partiel`, "w", 0o600) });
        return jeton;
      }
      case "ajouter_fichier_local": {
        const octets = Buffer.from(args.contenuBase64, "base64");
        writeSync(f.fd, octets);
        fsyncSync(f.fd);
        return null;
      }
      case "terminer_fichier_local":
        closeSync(f.fd);
        renameSync(`${f.chemin}.partiel`, f.chemin);
        ecrits.push(statSync(f.chemin).size);
        unlinkSync(f.chemin);
        ouverts.delete(args.jeton);
        return f.chemin;
      case "abandonner_fichier_local":
        closeSync(f.fd);
        unlinkSync(`${f.chemin}.partiel`);
        ouverts.delete(args.jeton);
        return null;
    }
    throw new Error(`commande inconnue : ${commande}`);
  };
  return {
    secret,
    ecrits,
    repondre(req, res) {
      const parties = [];
      req.on("data", (p) => parties.push(p));
      req.on("end", () => {
        let reponse;
        if (req.headers["x-korvel-secret"] !== secret) {
          res.writeHead(403).end();
          return;
        }
        try {
          reponse = { ok: true, resultat: executer(JSON.parse(Buffer.concat(parties).toString())) };
        } catch (e) {
          reponse = { ok: false, erreur: String(e) };
        }
        res.writeHead(200, { "content-type": "application/json" });
        res.end(JSON.stringify(reponse));
      });
    },
    fermer: () => rmSync(dossier, { recursive: true, force: true }),
  };
}
